// The lists screen in the program against the sample server, driven through the test
// control ("open 11 X Y"): the posts nearby with their request block, the friends of the
// sample user, the synchronisation of the own posts, the theme files of the device, and
// the connect question with the link down.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/ProgramTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tools/testserver/TestServer.h"
#include "tools/toviractl/ControlClient.h"

namespace {

constexpr int32_t kX = 45727800, kY = 13504800;

std::string Le32(uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

class ProgramScreenList : public programtest::ProgramTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LayDevice());
    // The sample folder with only the 45 posts around the map centre.
    const std::string dir = env_.Native("sample-server");
    std::filesystem::create_directories(dir);
    const std::string source = TOVIRA_SOURCE_DIR "/data/sample/server";
    for (const auto& e : std::filesystem::directory_iterator(source))
      std::filesystem::copy(
          e.path(), dir + "/" + e.path().filename().string(),
          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(source + "/memos.json");
    nlohmann::json memos = nlohmann::json::parse(in);
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& p : memos["posts"])
      if (p.value("writer_no", 0) == 2201) kept.push_back(p);
    ASSERT_EQ(kept.size(), 45u);
    memos["posts"] = kept;
    memos["comments"] = nlohmann::json::array();
    std::ofstream(dir + "/memos.json") << memos.dump();
    ASSERT_NO_FATAL_FAILURE(StartServer(programtest::SampleServerOptions(), dir));
    ProfileImage img = programtest::UserProfile(u"hong", u"hong1234");
    img.map.x = kX;
    img.map.y = kY;
    img.gps.follow = 0;
    programtest::StoreProfile(env_, img);
  }
  void TearDown() override { CloseIfRunning(); }

  int32_t SessionOfHong() {
    int32_t session = -1;
    server_->WithState([&](tovira_test::SampleState& state) {
      for (const auto& [number, user] : state.sessions)
        if (user == "hong") session = number;
    });
    return session;
  }
  void OpenList() {
    ASSERT_EQ(Ask("open 11 " + std::to_string(kX) + " " + std::to_string(kY)), "ok");
    ASSERT_EQ(WaitFor("screen", "id 11 "), "id 11 page ScreenList");
    ASSERT_EQ(WaitFor("popup", "shown 0", 30), "shown 0");
  }
  // Waits until the list holds `stored` items and no popup is up; the list's answer.
  std::string ListOf(size_t stored, int seconds = 30) {
    const std::string prefix = " stored " + std::to_string(stored);
    std::string answer;
    for (int i = 0; i < seconds * 20; ++i) {
      answer = Ask("list 0");
      if (answer.find(prefix) != std::string::npos && Ask("popup") == "shown 0") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return answer;
  }
  std::vector<tovira_test::RecordedRequest> Sent(const std::string& message) const {
    return programtest::RequestsOf(*server_, "", message);
  }
  std::string PopupText() {
    const std::string p = Ask("popup");
    const size_t at = p.find(" text ");
    return at == std::string::npos ? "" : p.substr(at + 6);
  }
};

TEST_F(ProgramScreenList, NearbyFriendsSyncAndThemesThroughTheTestControl) {
  std::filesystem::create_directories(env_.Native("UserData/Theme"));
  env_.WriteFile("UserData/Theme/강남 맛집.bin", "theme");
  env_.WriteFile("UserData/Theme/a.b.bin", "theme");
  Start();
  ASSERT_EQ(WaitFor("loggedin", "1"), "1");
  const int32_t session = SessionOfHong();
  ASSERT_NE(session, -1);
  ASSERT_NO_FATAL_FAILURE(OpenList());
  EXPECT_EQ(Text("ScreenList", 1, 6), "검색건수") << "the device holds no own posts";

  // Posts nearby: the block as the server received it, 30 rows and the more row.
  ASSERT_EQ(Tap(2, 2), "ok");
  const std::string nearby = ListOf(31);
  ASSERT_NE(nearby.find("count 31 stored 31"), std::string::npos) << nearby;
  EXPECT_NE(nearby.find("검색결과 더 보기.."), std::string::npos);
  EXPECT_EQ(Text("ScreenList", 1, 6), "1 / 45");
  auto sent = Sent("MME14");
  ASSERT_EQ(sent.size(), 1u);
  std::string golden(41, '\0');
  golden.replace(0, 5, "MME14");
  golden.replace(6, 4, Le32(static_cast<uint32_t>(session)));
  golden.replace(10, 4, Le32(kX));
  golden.replace(14, 4, Le32(kY));
  golden.replace(18, 4, Le32(kX - 3000));
  golden.replace(22, 4, Le32(kY + 3000));
  golden.replace(26, 4, Le32(kX + 3000));
  golden.replace(30, 4, Le32(kY - 3000));
  golden[34] = 1;
  golden[35] = 30;
  golden[36] = 1;
  EXPECT_EQ(sent[0].body.substr(6), golden.substr(6));

  // Friends of the sample user: the one keeping the location private is sent without a
  // position, the one without a picture gets the default picture.
  ASSERT_EQ(Tap(2, 3), "ok");
  const std::string friends = ListOf(4);
  EXPECT_NE(friends.find("stored 4"), std::string::npos) << friends;
  EXPECT_NE(friends.find("최수원\t\t위치정보없음"), std::string::npos) << friends;
  EXPECT_NE(friends.find("김철수\t강남역 근처에 있어요\t"), std::string::npos) << friends;
  ASSERT_EQ(Sent("MPS02").size(), 1u);
  EXPECT_EQ(Sent("MPS02")[0].body.size(), 14u);

  // Synchronisation of the own posts.
  ASSERT_EQ(Tap(2, 1), "ok");
  ASSERT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  ASSERT_EQ(Tap(2, 5), "ok");
  ASSERT_EQ(WaitFor("popup", "shown 1 kind 0 buttons 1 2"), "shown 1 kind 0 buttons 1 2 text 동기화를 하시겠습니까?");
  ASSERT_EQ(PopupButton(1), "ok");
  for (int i = 0; i < 400 && PopupText() != "동기화에 성공하였습니다."; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(PopupText(), "동기화에 성공하였습니다.");
  EXPECT_EQ(Sent("MME04").size(), 1u);
  ASSERT_EQ(PopupButton(0), "ok");

  // The theme files, sorted by their names, shown without ".bin".
  ASSERT_EQ(Tap(2, 4), "ok");
  const std::string themes = ListOf(2);
  EXPECT_NE(themes.find("stored 2\ta.b\t\t\t0\t강남 맛집\t"), std::string::npos) << themes;
  EXPECT_TRUE(Visible("ScreenList", 1, 5)) << "the shop button on the theme tab";

  // A theme downloaded in the shop: its back button tells the lists, which read the
  // theme folder again and show the new theme with its preview.
  ASSERT_EQ(Tap(1, 5), "ok");
  ASSERT_EQ(WaitFor("screen", "id 21 "), "id 21 page ThemeShop");
  ASSERT_EQ(WaitFor("popup", "shown 0", 30), "shown 0");
  ASSERT_EQ(Tap(0, 1), "ok");
  ASSERT_EQ(WaitFor("popup", "shown 1 kind 0 buttons 1 2").substr(0, 26), "shown 1 kind 0 buttons 1 2");
  ASSERT_EQ(PopupButton(1), "ok");
  ASSERT_EQ(WaitFor("popup", "shown 1 kind 0 buttons 0 ", 30).substr(0, 25), "shown 1 kind 0 buttons 0 ");
  ASSERT_EQ(PopupButton(0), "ok");
  ASSERT_EQ(Tap(1, 1), "ok");
  ASSERT_EQ(WaitFor("screen", "id 11 "), "id 11 page ScreenList");
  const std::string after = ListOf(3);
  EXPECT_NE(after.find("stored 3"), std::string::npos) << after;
  size_t previews = 0;
  for (const auto& e : std::filesystem::directory_iterator(env_.Native("UserData/Theme")))
    previews += e.path().extension() == ".jpg";
  EXPECT_EQ(previews, 1u) << "the downloaded theme's preview";

  // The link down: the connect question for the shop.
  env_.WriteFile("net/if.txt", "1 24 5\n2 6 2\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  ASSERT_EQ(Tap(1, 5), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 1 kind 0 buttons 1 2"),
            "shown 1 kind 0 buttons 1 2 text 인터넷 접속이 가능하지 않습니다. 연결하시겠습니까?");
  ASSERT_EQ(PopupButton(2), "ok");
  EXPECT_EQ(WaitFor("screen", "id 11 "), "id 11 page ScreenList");
  CloseProgram();
}

}  // namespace
