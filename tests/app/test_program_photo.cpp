// The photo screen in the program started as a process: the device launcher (the
// fake launcher) asked for a picture and for a memo with the frame's window, and
// pictures handed over by other programs (1040, 1041) added or refused, with the
// picture folder kept in the settings file at shut-down.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "app/ProfileStore.h"
#include "ceplat/Window.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/screens/PhotoFiles.h"
#include "tests/support/TestConsole.h"

namespace {

class ProgramPhoto : public programtest::ProgramTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LayDevice());
    programtest::StoreProfile(env_, programtest::UserProfile(u"hong"));
    std::filesystem::create_directories(env_.Native("tabrix/temp"));
  }
  void TearDown() override { CloseIfRunning(); }
  // Another program's hand-over, sent (the frame has handled it when wmsend returns).
  void HandOver(int message) {
    ChildProcess wmsend({std::string(TOVIRA_TESTBIN_DIR) + "/wmsend", "--title", "Atlavo", std::to_string(message)});
    ASSERT_EQ(wmsend.Wait(15000), 0);
  }
  // Pictures on the screen: the slots whose placeholder is hidden.
  int Pictures() {
    int n = 0;
    for (int i = 0; i < 5; ++i) n += Visible("Photo", 0, 6 + 3 * i) ? 0 : 1;
    return n;
  }
  std::string ReadNative(const std::string& relative) {
    std::ifstream in(env_.Native(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(ProgramPhoto, LauncherIsAskedWithTheFramesWindow) {
  ChildProcess launcher({TOVIRA_TESTBIN_DIR "/tovira-fakelauncher"});
  std::string line;
  ASSERT_TRUE(launcher.ReadLine(&line));
  ASSERT_EQ(line.rfind("ready ", 0), 0u) << line;
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(Ask("open 7 edit"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 7 "), "id 7 page Photo");
  ASSERT_EQ(Tap(0, 3), "ok");
  ASSERT_TRUE(launcher.ReadLine(&line, 15000));
  std::istringstream picture(line);
  std::string word;
  unsigned long long msg = 0, wParam = 0;
  long long lParam = 0;
  picture >> word >> msg >> wParam >> lParam;
  EXPECT_EQ(word, "message");
  EXPECT_EQ(msg, 0x400u + 2);
  EXPECT_EQ(wParam, 1030u);
  // lParam names the program's main frame: a window other programs can reach.
  EXPECT_NE(ceplat::WindowFromHandleNumber(lParam), nullptr) << line;
  ASSERT_EQ(Tap(0, 20), "ok");
  ASSERT_TRUE(launcher.ReadLine(&line, 15000));
  EXPECT_EQ(line, "message " + std::to_string(0x400 + 4) + " 4 " + std::to_string(lParam));

  // A viewer sends nothing.
  ASSERT_EQ(Ask("command 104 0 0"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  ASSERT_EQ(Ask("open 7 view"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 7 "), "id 7 page Photo");
  ASSERT_EQ(Tap(0, 3), "ok");
  ASSERT_EQ(Tap(0, 1), "ok");
  CloseProgram();
  launcher.Signal(SIGKILL);
  EXPECT_EQ(launcher.ReadRest(), "");
}

TEST_F(ProgramPhoto, HandedOverPicturesAreAddedOrRefused) {
  env_.WriteFile("Pictures/a.jpg", photofiles::JpegBytes(1000, 500));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(Ask("open 7 edit"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 7 "), "id 7 page Photo");

  // Hand-over files that name no picture add nothing.
  struct Case {
    const char* what;
    bool present;
    std::string text;
  } refused[] = {
      {"no hand-over file", false, ""},
      {"an empty file", true, ""},
      {"a 10000-byte line", true, std::string(10000, 'a') + "\n"},
      {"a missing picture", true, "\\Pictures\\missing.jpg\r\n"},
      {"text named as a picture", true, "\\Pictures\\notes.jpg\n"},
  };
  env_.WriteFile("Pictures/notes.jpg", "not a picture");
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(env_.Native("tabrix/temp/blog_write_picture.txt"));
    if (c.present) env_.WriteFile("tabrix/temp/blog_write_picture.txt", c.text);
    ASSERT_NO_FATAL_FAILURE(HandOver(1041));
    EXPECT_EQ(Pictures(), 0);
    EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  }
  // The first line needs no line end.
  env_.WriteFile("tabrix/temp/blog_write_picture.txt", "\\Pictures\\a.jpg");
  ASSERT_NO_FATAL_FAILURE(HandOver(1041));
  EXPECT_EQ(Pictures(), 1);
  EXPECT_EQ(Text("Photo", 1, 3), "a.jpg");

  // An RGBA PNG becomes a JPEG picture; nothing is left beside it or in the temporary folder.
  ASSERT_TRUE(photofiles::WritePng(env_.Native("tabrix/temp/blog_reply.png"), 300, 200, photofiles::PngKind::kRgba));
  env_.WriteFile("tabrix/temp/blog_reply.jpg", "kept as it is");
  ASSERT_NO_FATAL_FAILURE(HandOver(1040));
  EXPECT_EQ(Pictures(), 2);
  EXPECT_EQ(Text("Photo", 1, 3), "blog_reply.jpg");
  EXPECT_EQ(ReadNative("tabrix/temp/blog_reply.jpg"), "kept as it is");
  const std::string temp = env_.Native("UserData/Temp");
  EXPECT_TRUE(!std::filesystem::exists(temp) || std::filesystem::is_empty(temp));
  // A palette PNG is not.
  ASSERT_TRUE(photofiles::WritePng(env_.Native("tabrix/temp/blog_reply.png"), 30, 20, photofiles::PngKind::kPalette));
  ASSERT_NO_FATAL_FAILURE(HandOver(1040));
  EXPECT_EQ(Pictures(), 2);
  CloseProgram();

  // The picture folder kept at shut-down: a leading '\\', no trailing one.
  const std::string settings = ReadNative("UserData/ToviraConfig.bin");
  ASSERT_GE(settings.size(), 914u + 520u);
  std::u16string folder;
  for (size_t i = 914; i + 1 < 914 + 520; i += 2) {
    const char16_t c =
        static_cast<char16_t>(static_cast<uint8_t>(settings[i]) | static_cast<uint8_t>(settings[i + 1]) << 8);
    if (!c) break;
    folder.push_back(c);
  }
  EXPECT_EQ(folder, u"\\TABRIX\\temp\\blog_reply.png");
}

}  // namespace
