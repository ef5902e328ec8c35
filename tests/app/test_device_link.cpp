// The key driver's answers as the program reads them, and the launcher link: the
// handle file's text, and the connect request to the fake launcher program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "app/DeviceLink.h"
#include "app/LauncherLink.h"
#include "ceplat/Window.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnv.h"

namespace {

// Checks the program's two device links: the key driver's text, which gives the link state and an
// identifier, and the launcher, found through the window number in a handle file. The driver tests
// rewrite dev/KEY1 between calls, so the readers must read it anew. The parser is tested on plain
// strings, while the launcher tests take the whole path from handle file to fake program and
// compare the logged reason with what the launcher printed. Each of them waits for the ready line
// before sending.
TEST(DeviceLink, LinkUpOnlyFor224) {
  TestEnv env;
  EXPECT_EQ(IsLinkUp(), 0);  // no driver
  struct Case {
    const char* text;
    int up;
  } cases[] = {
      {"link=224\n", 1}, {"link=225\n", 0}, {"link=0\n", 0}, {"link=0224\n", 1}, {"device_id=x\n", 0}, {"garbage", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    env.WriteFile("dev/KEY1", c.text);
    EXPECT_EQ(IsLinkUp(), c.up);
  }
}

// The buffer is filled with 'z' before each read, so a missing terminator would show up in the
// compared string. It holds 50 bytes, so the 60-character identifier is cut to 49 plus the
// terminator, and the returned length does not count the terminator.
TEST(DeviceLink, IdentifierIsTerminatedAndCut) {
  TestEnv env;
  char id[50];
  std::memset(id, 'z', sizeof id);
  EXPECT_EQ(ReadDeviceIdentifier(id), 0u);  // no driver: empty
  EXPECT_EQ(id[0], '\0');
  const std::string id60 = "0123456789ABCDEFGHIJ0123456789abcdefghij0123456789XYZ1234567";
  struct Case {
    std::string text;
    std::string id;
  } cases[] = {
      {"device_id=TVR-7\nlink=224\n", "TVR-7"},
      {"device_id=" + id60 + "\n", id60.substr(0, 49)},
      {"link=224\n", ""},
      {std::string(6000, 'x'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    env.WriteFile("dev/KEY1", c.text);
    std::memset(id, 'z', sizeof id);
    EXPECT_EQ(ReadDeviceIdentifier(id), c.id.size());
    EXPECT_EQ(std::string(id), c.id);
  }
}

// Blanks around the number are dropped, so "  42\t\r" gives 42, but signs, inner blanks and
// letters refuse the line. Up to 18 digits are accepted, which fits a 64-bit integer without
// overflow. The line limit counts blanks: 258 spaces and a 7 make 259 characters and pass, one
// more space fails.
TEST(LauncherHandle, ParsesTheFirstLineOnly) {
  struct Case {
    std::string text;
    long long handle;  // 0: refused
  } cases[] = {
      {"123\n", 123},
      {"123", 123},
      {"  42\t\r\nrest", 42},
      {"9\n8\n", 9},
      {"999999999999999999\n", 999999999999999999LL},
      {"", 0},
      {"\n123\n", 0},
      {"abc\n", 0},
      {"12a\n", 0},
      {"-5\n", 0},
      {"+5\n", 0},
      {"0\n", 0},
      {"1 2\n", 0},
      {"12345678901234567890\n", 0},  // 20 digits
      {"1000000000000000000\n", 0},   // 19 digits
      {std::string(259, ' ') + "\n", 0},
      {std::string(258, ' ') + "7\n", 7},
      {std::string(259, ' ') + "7\n", 0},   // the line is over 259 characters
      {"5\n" + std::string(5000, 'x'), 0},  // a file over 4 KB
      {std::string("5\0", 2), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30));
    // The value is compared only on success; after a refusal nothing is assumed about it.
    long long handle = -1;
    EXPECT_EQ(ParseLauncherHandle(c.text, &handle), c.handle != 0);
    if (c.handle != 0) EXPECT_EQ(handle, c.handle);
  }
}

class LauncherLinkTest : public ::testing::Test {
 protected:
  // The launcher leaves its handle file itself before it prints ready, so a test can send a
  // request without writing one.
  void SetUp() override {
    launcher_ = std::make_unique<ChildProcess>(std::vector<std::string>{TOVIRA_TESTBIN_DIR "/tovira-fakelauncher"});
    std::string line;
    ASSERT_TRUE(launcher_->ReadLine(&line));
    ASSERT_EQ(line.rfind("ready ", 0), 0u) << line;
    // Skips the six characters of "ready ", so "ready 17" leaves "17". It is kept as text because
    // tests write it back into the handle file.
    number_ = line.substr(6);
  }
  // Everything the launcher printed until now (it is stopped).
  std::string StopLauncher() {
    launcher_->Signal(SIGTERM);
    // Lines a test already took with ReadLine are not returned again.
    return launcher_->ReadRest();
  }
  TestEnv env_;
  LogCapture log_;
  std::unique_ptr<ChildProcess> launcher_;
  std::string number_;
  LauncherLink link_;
};

// Request returns 1 whether or not something is sent, so only the launcher's output tells the
// events apart.
TEST_F(LauncherLinkTest, ConnectReachesTheLauncherNamedInTheFile) {
  EXPECT_EQ(link_.Request(3, 1), 1);
  std::string line;
  ASSERT_TRUE(launcher_->ReadLine(&line));
  EXPECT_EQ(line, "connect 0 0");
  // Other events send nothing.
  for (int32_t event : {0, 1, 2, 4, -3}) EXPECT_EQ(link_.Request(event, 1), 1);
  EXPECT_EQ(StopLauncher(), "");
}

// The result is 1 for each bad file as well, so the one logged text shows where the request
// stopped. The case with number_ has a valid first line and is refused for its size alone; 4242
// parses, but no window has that number.
TEST_F(LauncherLinkTest, BadHandleFilesSendNothing) {
  const std::string path = "tabrix/temp/launcher_handle";
  struct Case {
    std::string text;  // "-" removes the file
    const char16_t* logged;
  } cases[] = {
      {"-", u"Launcher: no handle\n"},
      {"", u"Launcher: no handle\n"},
      {"abc\n", u"Launcher: no handle\n"},
      {"-5\n", u"Launcher: no handle\n"},
      {"12345678901234567890\n", u"Launcher: no handle\n"},
      {std::string(10 * 1024, '7'), u"Launcher: no handle\n"},
      {number_ + "\n" + std::string(10 * 1024, ' '), u"Launcher: no handle\n"},
      {"4242\n", u"Launcher: no window\n"},  // a number of nobody
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30));
    if (c.text == "-") std::remove(env_.Native(path).c_str());
    else env_.WriteFile(path, c.text);
    log_.Clear();
    EXPECT_EQ(link_.RequestConnect(), 1);
    std::vector<std::u16string> logged = log_.Drain();
    ASSERT_EQ(logged.size(), 1u) << JoinTexts(logged);
    EXPECT_EQ(logged[0], c.logged);
  }
  // The launcher heard nothing of them; the good number then reaches it once.
  env_.WriteFile(path, number_ + "\n");
  EXPECT_EQ(link_.RequestConnect(), 1);
  // A single line proves that none of the bad files above led to a message.
  EXPECT_EQ(StopLauncher(), "connect 0 0\n");
}

// The launcher prints the request before it hangs, so the message did arrive and only the answer
// is missing.
TEST(LauncherLinkBound, AHungLauncherDoesNotHoldTheCallerForever) {
  TestEnv env;
  LogCapture log;
  ChildProcess launcher({TOVIRA_TESTBIN_DIR "/tovira-fakelauncher", "--hang"});
  std::string line;
  ASSERT_TRUE(launcher.ReadLine(&line));
  ASSERT_EQ(line.rfind("ready ", 0), 0u);
  LauncherLink link;
  EXPECT_EQ(link.RequestConnect(), 1);  // returns at all: the send is bounded
  ASSERT_TRUE(launcher.ReadLine(&line));
  EXPECT_EQ(line, "connect 0 0");
  EXPECT_TRUE(log.Saw(u"Launcher: no answer\n"));
}

}  // namespace
