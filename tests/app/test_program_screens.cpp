// The program on a fresh device against the sample server, driven through the test
// control as a user would: the login screen after start-up, the id and password typed
// through the text entry, a refused and an accepted login, and the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/ProfileStore.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/TestConsole.h"
#include "tools/testserver/TestServer.h"
#include "tools/toviractl/ControlClient.h"

namespace {

class ProgramScreens : public programtest::ProgramTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LayDevice());
    ASSERT_NO_FATAL_FAILURE(StartServer());
  }

  // Types into the login screen's row through the text entry.
  void TypeRow(int row, const std::string& text, const std::string& title) {
    ASSERT_EQ(Tap(0, row), "ok");
    ASSERT_EQ(WaitFor("screen", "id 6 "), "id 6 page InputScreen");
    EXPECT_EQ(Text("InputScreen", 1, 0), title);
    ASSERT_EQ(TestControlAsk(control_, "type " + text), "ok");
    ASSERT_EQ(Tap(1, 3), "ok");
    ASSERT_EQ(WaitFor("screen", "id 32 "), "id 32 page LoginScreen");
  }
  std::vector<tovira_test::RecordedRequest> Logins() const { return programtest::LoginRequests(*server_); }
};

TEST_F(ProgramScreens, AFreshDeviceLogsInOnTheLoginScreen) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(WaitFor("screen", "id 32 "), "id 32 page LoginScreen");

  TypeRow(1, "hong", "아이디");
  EXPECT_EQ(Text("LoginScreen", 0, 2), "hong");
  TypeRow(4, "wrongpasswd1X", "비밀번호");  // 13 characters: the 13th is not taken
  EXPECT_EQ(Text("LoginScreen", 0, 5), std::string(12, '*'));

  // A wrong password: the server's refusal, and the screen keeps its values.
  ASSERT_EQ(Tap(1, 1), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 1 kind 0"),
            "shown 1 kind 0 buttons 0 text 입력하신 아이디 혹은 비밀번호가 일치하지 않습니다.");
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_EQ(TestControlAsk(control_, "screen"), "id 32 page LoginScreen");
  EXPECT_EQ(Text("LoginScreen", 0, 2), "hong");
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

  CloseProgram();
  for (const std::u16string& text : console_.Texts())
    EXPECT_EQ(text.find(u"hong1234"), std::u16string::npos) << "the password is never logged";
}

}  // namespace
