// The settings screen in the program, driven through the test control: the status
// message read and written against the sample server (and a failed write), the account
// screen opened from the login row, pictures handed over while the settings are on top,
// the status row without a login, and on the fake libraries the map update switch and
// the deletion of the input history as the libraries see them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ceplat/Text.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/TestConsole.h"
#include "tools/testserver/TestServer.h"
#include "tools/toviractl/ControlClient.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kStatusOffset = 176;  // the status message in the settings file (UTF-16)

std::string Utf16Le(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// The program driven through its test control.
class Driven : public programtest::ProgramTest<> {
 protected:
  void OpenSettings() {
    ASSERT_EQ(TestControlAsk(control_, "open 16"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 16 "), "id 16 page Setting");
  }
  std::string SettingsFile() { return env_.ReadFile("UserData/ToviraConfig.bin"); }
};

class ProgramSettings : public Driven {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LayDevice());
    ASSERT_NO_FATAL_FAILURE(StartServer());
  }
  std::vector<tovira_test::RecordedRequest> Sent(const std::string& code) const {
    std::vector<tovira_test::RecordedRequest> out;
    for (const auto& r : server_->Requests())
      if (r.service == "KAV07" && r.message == code) out.push_back(r);
    return out;
  }
  // Types a new status message over the old one of `oldLength` characters.
  void TypeStatus(size_t oldLength, const std::string& text) {
    ASSERT_EQ(Tap(0, 3), "ok");
    ASSERT_EQ(WaitFor("screen", "id 6 "), "id 6 page InputScreen");
    ASSERT_EQ(TestControlAsk(control_, "type " + std::string(oldLength, '\b') + text), "ok");
    ASSERT_EQ(Tap(1, 3), "ok");
    ASSERT_EQ(WaitFor("screen", "id 16 "), "id 16 page Setting");
  }
  // Hands a picture to the program as the other programs do (messages 1040 and 1041).
  void HandPictures() {
    env_.WriteFile("tabrix/temp/blog_write_picture.txt", "\\UserData\\picture.jpg\r\n");
    for (const char* message : {"1040", "1041"}) {
      ChildProcess wmsend({std::string(TOVIRA_TESTBIN_DIR) + "/wmsend", "--title", "Atlavo", message});
      EXPECT_EQ(wmsend.Wait(15000), 0) << message;
    }
  }
};

TEST_F(ProgramSettings, StatusMessageLoginRowAndPicturesAgainstTheServer) {
  programtest::StoreProfile(env_, programtest::UserProfile(u"hong", u"hong1234"));
  Start();
  ASSERT_EQ(WaitFor("loggedin", "1"), "1");

  // On entry the status message is read ("ZEF02") and shown.
  OpenSettings();
  for (int i = 0; i < 400 && Sent("ZEF02").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Sent("ZEF02").size(), 1u);
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0") << "the message was read";
  EXPECT_EQ(Text("Setting", 0, 3), "오늘도 안전 운전!");
  EXPECT_EQ(Text("Setting", 0, 1), "hong");

  // A new message goes out as "ZEF03" and is stored at offset 176.
  const std::u16string message = u"한강 산책 중입니다";
  TypeStatus(10, ceplat::ToUtf8(message));
  const auto set = Sent("ZEF03");
  ASSERT_EQ(set.size(), 1u);
  ASSERT_EQ(set[0].body.size(), 79u);
  const std::string wire = ceplat::ToCp949(message);
  EXPECT_EQ(set[0].body.substr(14, wire.size() + 1), wire + '\0');
  EXPECT_EQ(TestControlAsk(control_, "popup"), "shown 0");
  EXPECT_EQ(Text("Setting", 0, 3), ceplat::ToUtf8(message));
  std::string file = SettingsFile();
  ASSERT_GT(file.size(), kStatusOffset + 2 * message.size() + 2);
  EXPECT_EQ(file.substr(kStatusOffset, 2 * message.size() + 2), Utf16Le(message) + std::string(2, '\0'));

  // A failed "ZEF03": the registration message, and the file stays as it was.
  tovira_test::Reply damaged;
  damaged.useHandlerBody = true;
  damaged.badMagicHeader = 1;
  server_->Script("KAV07", "ZEF03", damaged);
  const std::string before = SettingsFile();
  ASSERT_EQ(Tap(0, 3), "ok");
  ASSERT_EQ(WaitFor("screen", "id 6 "), "id 6 page InputScreen");
  ASSERT_EQ(TestControlAsk(control_, "type " + std::string(message.size(), '\b') + "다른 메세지"), "ok");
  ASSERT_EQ(Tap(1, 3), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 1 kind 0"), "shown 1 kind 0 buttons 0 text 등록에 실패하였습니다.");
  EXPECT_EQ(Sent("ZEF03").size(), 2u);
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  // The entry stays for another try; cancelled, the settings come back unchanged.
  EXPECT_EQ(TestControlAsk(control_, "screen"), "id 6 page InputScreen");
  ASSERT_EQ(Tap(1, 1), "ok");
  ASSERT_EQ(WaitFor("screen", "id 16 "), "id 16 page Setting");
  EXPECT_EQ(SettingsFile(), before);
  EXPECT_EQ(Text("Setting", 0, 3), ceplat::ToUtf8(message));

  // Pictures handed over while the settings are on top change no setting.
  HandPictures();
  EXPECT_EQ(TestControlAsk(control_, "screen"), "id 16 page Setting");
  EXPECT_EQ(SettingsFile(), before);
  EXPECT_EQ(Text("Setting", 0, 1), "hong");

  // The login row opens the account screen with the stored id; its check ("ZEF01")
  // reports the id back to the row.
  ASSERT_EQ(Tap(0, 1), "ok");
  ASSERT_EQ(WaitFor("screen", "id 24 "), "id 24 page Login");
  EXPECT_EQ(Text("Login", 0, 1), "hong");
  EXPECT_EQ(Text("Login", 0, 4), std::string(8, '*'));
  ASSERT_EQ(Tap(1, 3), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 1 kind 0"), "shown 1 kind 0 buttons 0 text 로그인 완료");
  const auto checks = Sent("ZEF01");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(std::string(checks[0].body.c_str() + 6), "hong");
  ASSERT_EQ(PopupButton(0), "ok");
  ASSERT_EQ(WaitFor("screen", "id 16 "), "id 16 page Setting");
  EXPECT_EQ(Text("Setting", 0, 1), "hong");
  CloseProgram();
}

TEST_F(ProgramSettings, TheStatusRowWithoutALoginSendsNothing) {
  Start();  // a fresh device: no user, the login screen
  ASSERT_EQ(WaitFor("screen", "id 32 "), "id 32 page LoginScreen");
  OpenSettings();
  ASSERT_EQ(Tap(0, 3), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 1 kind 0"), "shown 1 kind 0 buttons 0 text 로그인되어 있지 않습니다.");
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_EQ(TestControlAsk(control_, "screen"), "id 16 page Setting");
  EXPECT_TRUE(Sent("ZEF02").empty());
  EXPECT_TRUE(Sent("ZEF03").empty());
  CloseProgram();
}

// On the fake libraries: what the settings call in the libraries.
class FakeSettings : public Driven {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.AddLibraries({"Tovira"}, DeviceTree::Mode::kCopy));
    ASSERT_TRUE(env_.AddFakeLibraries());
    ASSERT_TRUE(env_.AddFile(TOVIRA_DATA_DIR "/ToviraR61.skn", "Data/ToviraR61.skn"));
    ASSERT_TRUE(env_.AddFont());
    control_ = env_.runtime() + "/control";
    log_ = env_.Native("calls.log");
    const std::string script = env_.Native("script.txt");
    std::ofstream(script) << "";
    setenv("FAKEMOD_LOG", log_.c_str(), 1);
    setenv("FAKEMOD_SCRIPT", script.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("FAKEMOD_LOG");
    unsetenv("FAKEMOD_SCRIPT");
  }
  int Calls(const std::string& prefix) {
    int n = 0;
    std::ifstream in(log_);
    for (std::string l; std::getline(in, l);) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  // The count of calls with `prefix` once it is `n` (at most 10 s): the popup is closed
  // before the screen handles its button.
  int CallsBecome(const std::string& prefix, int n) {
    int calls = Calls(prefix);
    for (int i = 0; i < 200 && calls != n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      calls = Calls(prefix);
    }
    return calls;
  }
  std::string log_;
};

TEST_F(FakeSettings, MapUpdateSwitchAndHistoryDeletionReachTheLibraries) {
  Start();
  OpenSettings();

  // "켜기": the parcel data module's updates are switched on.
  ASSERT_EQ(Tap(0, 23), "ok");
  ASSERT_EQ(WaitFor("screen", "id 8 "), "id 8 page Option");
  ASSERT_EQ(Tap(0, 1), "ok");  // two choices: layer 0, the second row
  ASSERT_EQ(WaitFor("screen", "id 16 "), "id 16 page Setting");
  EXPECT_EQ(Text("Setting", 0, 24), "켜기");
  EXPECT_EQ(CallsBecome("Dal.EnableUpdates(1)", 1), 1);

  // Deleting the history: only the question's first button empties the open list.
  ASSERT_GE(Calls("Zef.OpenInputHistory("), 1) << "the network-open thread opened it";
  ASSERT_EQ(Tap(0, 19), "ok");
  ASSERT_EQ(WaitFor("popup", "shown 1 kind 0"),
            "shown 1 kind 0 buttons 1 2 text 검색 입력어 기록을  삭제하시겠습니까?");
  ASSERT_EQ(PopupButton(2), "ok");  // the second button
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_EQ(Calls("Zef.ClearInputHistory("), 0);
  ASSERT_EQ(Tap(0, 19), "ok");
  ASSERT_EQ(WaitFor("popup", "shown 1 kind 0"),
            "shown 1 kind 0 buttons 1 2 text 검색 입력어 기록을  삭제하시겠습니까?");
  ASSERT_EQ(PopupButton(1), "ok");  // the first button
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_EQ(CallsBecome("Zef.ClearInputHistory(", 1), 1);
  CloseProgram();
}

}  // namespace
