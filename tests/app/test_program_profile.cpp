// The user profile screen in the program against the sample server, driven through the
// test control: the "MPS05" request, a friend's page, a private user, the viewer's own
// profile, show on map, a server that never answers, and leaving during such a fetch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ProgramTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/TestConsole.h"
#include "tools/testserver/TestServer.h"
#include "tools/toviractl/ControlClient.h"

namespace {

// The sample user ohsj: 1.5 km north of the default map centre, seen 90 minutes before
// the server started; choisw keeps the location private; hong is the device's user.
constexpr uint32_t kNearFriend = 1007, kPrivateUser = 1005, kHong = 1001;

int32_t Units(double degrees) { return static_cast<int32_t>(degrees * 360000.0); }

std::string Le32(uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

uint32_t Le32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

class ProgramProfile : public programtest::ProgramTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LayDevice());
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ProfileImage img = programtest::UserProfile(u"hong", u"hong1234");
    img.gps.follow = 0;
    programtest::StoreProfile(env_, img);
  }

  // Starts the program and waits for the start-up login; the session number the
  // server handed out for it (the test control never answers it).
  std::string StartLoggedIn() {
    Start();
    EXPECT_EQ(WaitFor("loggedin", "1"), "1");
    int32_t session = -1;
    server_->WithState([&](tovira_test::SampleState& state) {
      for (const auto& [number, user] : state.sessions)
        if (user == "hong") session = number;
    });
    return std::to_string(session);
  }
  // Opens the profile of `user` (kind 0) and waits until the fetch has ended.
  void OpenProfile(const std::string& session, uint32_t user) {
    ASSERT_EQ(TestControlAsk(control_, "open 15 0 " + session + " " + std::to_string(user)), "ok");
    ASSERT_EQ(WaitFor("screen", "id 15 "), "id 15 page Profile");
    for (int i = 0; i < 300 && Text("Profile", 0, 5).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(TestControlAsk(control_, "popup"), "shown 0");
  }
  void BackToMap() {
    ASSERT_EQ(TestControlAsk(control_, "command 104 0 0"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  }
  // How many texts of the log hold `line`.
  int Joined(const std::u16string& line) {
    int n = 0;
    for (const std::u16string& text : console_.Texts()) n += text.find(line) != std::u16string::npos;
    return n;
  }
  std::vector<tovira_test::RecordedRequest> Details() const {
    std::vector<tovira_test::RecordedRequest> out;
    for (const auto& r : server_->Requests())
      if (r.service == "KAV02" && r.message == "MPS05") out.push_back(r);
    return out;
  }
};

TEST_F(ProgramProfile, AFriendAPrivateUserTheOwnProfileAndShowOnMap) {
  const std::string session = StartLoggedIn();
  ASSERT_NE(session, "-1");

  // A user seen 90 minutes ago, 1.5 km from the map's centre.
  OpenProfile(session, kNearFriend);
  auto details = Details();
  ASSERT_EQ(details.size(), 1u);
  ASSERT_EQ(details[0].body.size(), 18u);
  EXPECT_EQ(details[0].byte5, 1);
  EXPECT_EQ(std::to_string(Le32At(details[0].body, 6)), session);
  EXPECT_EQ(Le32At(details[0].body, 10), kNearFriend);
  EXPECT_EQ(Text("Profile", 0, 5), "서울 강남구 신사동 / 1.5Km / 1시간 전");
  EXPECT_EQ(Text("Profile", 0, 3), "오세진  신사동에서 한강까지 매일 걸어요.");  // the line break reads as a space
  EXPECT_EQ(Text("Profile", 0, 6), "서울 강남구");
  EXPECT_EQ(Text("Profile", 0, 8), "한강 산책 중");
  EXPECT_EQ(Text("Profile", 0, 10), "산책, 사진");
  EXPECT_EQ(Text("Profile", 0, 13), "2개");
  EXPECT_EQ(Text("Profile", 0, 16), "오세진님이 작성한 포스트 보기");
  BackToMap();

  // A user who keeps the location private.
  OpenProfile(session, kPrivateUser);
  EXPECT_EQ(Text("Profile", 0, 5), "위치정보 비공개");
  for (int w : {6, 8, 10}) EXPECT_EQ(Text("Profile", 0, w), "비공개") << w;
  BackToMap();

  // The viewer's own profile: the record's number is the viewer's session number (the
  // sample server numbers sessions apart from users: its reply is patched for that).
  tovira_test::Reply own;
  own.useHandlerBody = true;
  own.bodyPatches = {{6, Le32(static_cast<uint32_t>(std::stoul(session)))}};
  server_->Script("KAV02", "MPS05", own);
  OpenProfile(session, kHong);
  EXPECT_EQ(Text("Profile", 0, 16), "작성한 포스트 보기");
  EXPECT_NE(Widget("Profile", 0, 16).find(" enabled 0 "), std::string::npos) << Widget("Profile", 0, 16);
  EXPECT_NE(Widget("Profile", 1, 3).find(" enabled 0 "), std::string::npos) << Widget("Profile", 1, 3);
  EXPECT_NE(Text("Profile", 0, 5), "위치정보 비공개");
  BackToMap();

  // Show on map: the map comes back centred on the user.
  tovira_test::Reply asSent;
  asSent.useHandlerBody = true;
  server_->Script("KAV02", "MPS05", asSent);
  OpenProfile(session, kNearFriend);
  ASSERT_EQ(Tap(1, 3), "ok");
  ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  const std::string centre =
      "centre " + std::to_string(Units(127.0223612)) + " " + std::to_string(Units(37.5269723)) + " ";
  EXPECT_EQ(WaitFor("view", centre).substr(0, centre.size()), centre);
  CloseProgram();
}

TEST_F(ProgramProfile, ASilentServerShowsTheNetworkMessageAndLeavingJoinsTheWorker) {
  tovira_test::Reply silent;
  silent.silent = true;
  server_->Script("KAV02", "MPS05", silent);
  const std::string session = StartLoggedIn();

  // The fetch gives up: the network message, whose button goes back.
  ASSERT_EQ(TestControlAsk(control_, "open 15 0 " + session + " " + std::to_string(kNearFriend)), "ok");
  ASSERT_EQ(WaitFor("screen", "id 15 "), "id 15 page Profile");
  EXPECT_EQ(WaitFor("popup", "shown 1 kind 1"), "shown 1 kind 1") << "busy while the fetch runs";
  const std::string failed = WaitFor("popup", "shown 1 kind 0", 90);
  EXPECT_EQ(failed.rfind("shown 1 kind 0 buttons 0 text ", 0), 0u) << failed;
  EXPECT_GT(failed.size(), std::string("shown 1 kind 0 buttons 0 text ").size()) << "the network message";
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");

  // Leaving while the fetch waits: the worker is stopped and joined, the busy popup goes.
  // The first fetch's worker was joined as its screen went; its line reaches the log a
  // little later, and is counted before the second fetch starts.
  for (int i = 0; i < 100 && Joined(u"___Thread 정상종료\n") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const size_t before = Details().size();
  const int joinedBefore = Joined(u"___Thread 정상종료\n");
  ASSERT_GT(joinedBefore, 0) << "the first fetch's worker was joined";
  ASSERT_EQ(TestControlAsk(control_, "open 15 0 " + session + " " + std::to_string(kNearFriend)), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 1 kind 1"), "shown 1 kind 1");
  for (int i = 0; i < 100 && Details().size() == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(Details().size(), before + 1) << "the request is out";
  ASSERT_EQ(TestControlAsk(control_, "command 104 0 0"), "ok");
  EXPECT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  for (int i = 0; i < 100 && Joined(u"___Thread 정상종료\n") == joinedBefore; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Joined(u"___Thread 정상종료\n"), joinedBefore + 1);
  EXPECT_EQ(Joined(u"___Thread 비정상종료\n"), 0);
  CloseProgram();
}

}  // namespace
