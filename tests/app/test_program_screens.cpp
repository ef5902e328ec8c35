// The program on a fresh device against the sample server, driven through the test
// control as a user would: the login screen after start-up, the id and password typed
// through the text entry, a refused and an accepted login, and the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/ProfileStore.h"
#include "tests/app/program_test_support.h"
#include "tests/support/device_tree.h"
#include "tests/support/test_console.h"
#include "tools/testserver/testserver.h"
#include "tools/toviractl/control_client.h"

namespace {

class ProgramScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.AddBuiltDevice());
    control_ = env_.runtime() + "/control";
    tovira_test::ServerOptions options;
    options.lifetimeMs = 300000;
    ASSERT_NO_FATAL_FAILURE(
        programtest::StartSampleServer(env_, options, TOVIRA_SOURCE_DIR "/data/sample/server", &server_));
    env_.WriteFile("net/if.txt", "1 24 5\n2 6 5\n");
  }

  std::unique_ptr<ChildProcess> Start() { return programtest::StartProgram(env_, control_); }

  // Asks until the answer begins with `prefix` (at most 15 s); the last answer.
  std::string WaitFor(const std::string& command, const std::string& prefix) {
    std::string answer;
    for (int i = 0; i < 300; ++i) {
      answer = TestControlAsk(control_, command);
      if (answer.rfind(prefix, 0) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return answer;
  }
  // A tap, apart from the last one by more than the frame's double-tap time.
  std::string Tap(int layer, int widget) {
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    return TestControlAsk(control_, "tap " + std::to_string(layer) + " " + std::to_string(widget));
  }
  std::string PopupButton(int n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    return TestControlAsk(control_, "popup-button " + std::to_string(n));
  }
  std::string WidgetText(const std::string& page, int layer, int widget) {
    const std::string a =
        TestControlAsk(control_, "widget " + page + " " + std::to_string(layer) + " " + std::to_string(widget));
    const size_t at = a.find(" text ");
    return at == std::string::npos ? "?" + a : a.substr(at + 6);
  }
  // Types into the login screen's row through the text entry.
  void TypeRow(int row, const std::string& text, const std::string& title) {
    ASSERT_EQ(Tap(0, row), "ok");
    ASSERT_EQ(WaitFor("screen", "id 6 "), "id 6 page InputScreen");
    EXPECT_EQ(WidgetText("InputScreen", 1, 0), title);
    ASSERT_EQ(TestControlAsk(control_, "type " + text), "ok");
    ASSERT_EQ(Tap(1, 3), "ok");
    ASSERT_EQ(WaitFor("screen", "id 32 "), "id 32 page LoginScreen");
  }
  std::vector<tovira_test::RecordedRequest> Logins() const { return programtest::LoginRequests(*server_); }

  DeviceTree env_;
  TestConsole console_;
  std::string control_;
  std::unique_ptr<tovira_test::TestServer> server_;
};

TEST_F(ProgramScreens, AFreshDeviceLogsInOnTheLoginScreen) {
  auto program = Start();
  ASSERT_EQ(WaitFor("started", "1"), "1") << program->ReadRest(1000);
  ASSERT_EQ(WaitFor("screen", "id 32 "), "id 32 page LoginScreen");

  TypeRow(1, "hong", "아이디");
  EXPECT_EQ(WidgetText("LoginScreen", 0, 2), "hong");
  TypeRow(4, "wrongpasswd1X", "비밀번호");  // 13 characters: the 13th is not taken
  EXPECT_EQ(WidgetText("LoginScreen", 0, 5), std::string(12, '*'));

  // A wrong password: the server's refusal, and the screen keeps its values.
  ASSERT_EQ(Tap(1, 1), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 1 kind 0"),
            "shown 1 kind 0 buttons 0 text 입력하신 아이디 혹은 비밀번호가 일치하지 않습니다.");
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_EQ(TestControlAsk(control_, "screen"), "id 32 page LoginScreen");
  EXPECT_EQ(WidgetText("LoginScreen", 0, 2), "hong");
  EXPECT_EQ(TestControlAsk(control_, "loggedin"), "0");

  // The entry starts with the typed password: twelve backspaces clear it first.
  TypeRow(4, std::string(12, '\b') + "hong1234", "비밀번호");
  ASSERT_EQ(Tap(1, 1), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 1 kind 0"), "shown 1 kind 0 buttons 0 text 로그인에 성공하였습니다.");
  EXPECT_EQ(TestControlAsk(control_, "loggedin"), "1");
  const auto logins = Logins();
  ASSERT_EQ(logins.size(), 2u);
  EXPECT_GT(logins[1].body.size(), 143u) << "the first login on a device sends its identifier";
  EXPECT_EQ(std::string(logins[1].body.c_str() + 6), "hong");
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");

  const std::string settings = env_.Native("UserData/ToviraConfig.bin");
  struct stat st {};
  ASSERT_EQ(stat(settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string file = env_.ReadFile("UserData/ToviraConfig.bin");
  ASSERT_GT(file.size(), 80u);
  EXPECT_EQ(file.substr(68, 8), std::string("h\0o\0n\0g\0", 8));

  EXPECT_EQ(TestControlAsk(control_, "close"), "ok");
  EXPECT_EQ(program->Wait(30000), 0);
  for (const std::u16string& text : console_.Texts())
    EXPECT_EQ(text.find(u"hong1234"), std::u16string::npos) << "the password is never logged";
}

}  // namespace
