// The user posts list in the program against the sample server, driven through the test
// control ("open 31 USER X Y NAME"): the sample user with 45 posts in pages of 30 with
// the "more" row, the "MME18" bodies, a second "more" press during the fetch, the
// distance texts, a long name in the title, and a user without posts.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ProgramTestSupport.h"
#include "tools/testserver/TestServer.h"

namespace {

constexpr uint32_t kPostsUser = 2201;  // 한가람: 45 posts around the map centre
constexpr int32_t kCentreX = 45728050, kCentreY = 13504710;
const std::string kMoreRow = "검색결과 더 보기..";

using programtest::Le32At;
using programtest::ListView;
using programtest::ParseList;

class ProgramUserPosts : public programtest::ProgramTest<> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(LayDeviceWithUser()); }
  void TearDown() override { CloseIfRunning(); }

  // The "MME18" requests the server received, in order.
  std::vector<tovira_test::RecordedRequest> UserPostRequests() const {
    return programtest::RequestsOf(*server_, "KAV01", "MME18");
  }
  // The list once it stores `stored` rows (at most 20 s).
  ListView ListOf(size_t stored) {
    ListView v = ParseList(Ask("list 0"));
    for (int i = 0; i < 400 && v.rows.size() != stored; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      v = ParseList(Ask("list 0"));
    }
    return v;
  }
  int FirstRow() {
    const std::string head = ParseList(Ask("list 0")).head;
    return head.rfind("first ", 0) == 0 ? std::stoi(head.substr(6)) : -1;
  }
  // Drags the list up until it stands at its end (its first shown row stays).
  void ScrollToEnd() {
    int last = -1, same = 0;
    for (int drag = 0; drag < 40 && same < 2; ++drag) {
      std::this_thread::sleep_for(std::chrono::milliseconds(350));
      Ask("pen down 300 420");
      for (int i = 1; i <= 6; ++i) Ask("pen move 300 " + std::to_string(420 - i * 50));
      Ask("pen up 300 120");
      std::this_thread::sleep_for(std::chrono::milliseconds(800));  // a flick settles
      const int first = FirstRow();
      same = first == last ? same + 1 : 0;
      last = first;
    }
  }
};

TEST_F(ProgramUserPosts, ThirtyPostsAndTheMoreRowThenAllFortyFive) {
  // The second page's reply comes late: a press during its fetch must send nothing.
  tovira_test::Reply late;
  late.useHandlerBody = true;
  late.nth = 2;
  late.delayMs = 2500;
  server_->Script("KAV01", "MME18", late);
  ASSERT_NO_FATAL_FAILURE(StartLoggedIn());
  ASSERT_EQ(Ask("open 31 " + std::to_string(kPostsUser) + " " + std::to_string(kCentreX) + " " +
                std::to_string(kCentreY) + " 한가람"),
            "ok");
  ASSERT_EQ(WaitFor("screen", "id 31 "), "id 31 page ScreenFMList");
  ListView v = ListOf(31);
  ASSERT_EQ(v.rows.size(), 31u) << v.head;
  EXPECT_EQ(v.head, "first 0 count 31 stored 31");
  EXPECT_EQ(v.rows[30][0], kMoreRow);
  EXPECT_EQ(v.rows[30][1], "");
  const std::regex second("한가람 / \\[[0-9]+\\] / \\[[0-9]+\\] / ([0-9]+m|[0-9]+\\.[0-9]Km)");
  for (size_t i = 0; i < 30; ++i) {
    EXPECT_NE(v.rows[i][0].find("기록"), std::string::npos) << i;
    EXPECT_TRUE(std::regex_match(v.rows[i][1], second)) << i << ": " << v.rows[i][1];
  }
  EXPECT_EQ(Text("ScreenFMList", 1, 0), "한가람님의 포스트");
  EXPECT_EQ(Text("ScreenFMList", 1, 3), "1 / 45");

  std::vector<tovira_test::RecordedRequest> asked = UserPostRequests();
  ASSERT_EQ(asked.size(), 1u);
  ASSERT_GE(asked[0].body.size(), 20u);
  int32_t session = -1;
  server_->WithState([&](tovira_test::SampleState& state) {
    for (const auto& [number, user] : state.sessions)
      if (user == "hong") session = number;
  });
  EXPECT_EQ(static_cast<int32_t>(Le32At(asked[0].body, 6)), session);
  EXPECT_EQ(Le32At(asked[0].body, 10), kPostsUser);
  EXPECT_EQ(static_cast<uint8_t>(asked[0].body[14]), 30);
  EXPECT_EQ(static_cast<uint8_t>(asked[0].body[15]), 1);

  // The "more" row, pressed twice: one request, for page 2.
  ScrollToEnd();
  const int first = FirstRow();
  ASSERT_EQ(Tap(0, 2 * (30 - first)), "ok") << first;
  for (int i = 0; i < 300 && UserPostRequests().size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(UserPostRequests().size(), 2u) << Ask("screen");
  // The second press, while the fetch waits for its late reply.
  ASSERT_EQ(Tap(0, 2 * (30 - first)), "ok");
  v = ListOf(45);
  ASSERT_EQ(v.rows.size(), 45u) << v.head;
  EXPECT_NE(v.head.find(" count 45 stored 45"), std::string::npos) << v.head;
  for (const auto& row : v.rows) EXPECT_NE(row[0], kMoreRow);
  asked = UserPostRequests();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(asked[1].body[15]), 2);
  EXPECT_EQ(Le32At(asked[1].body, 10), kPostsUser);
  EXPECT_EQ(Ask("popup"), "shown 0");

  ASSERT_EQ(Tap(1, 1), "ok");
  EXPECT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  CloseProgram();
}

TEST_F(ProgramUserPosts, AUserWithoutPostsShowsTheCountTextAndALongNameIsFitted) {
  ASSERT_NO_FATAL_FAILURE(StartLoggedIn());
  const std::string name = "아주아주아주아주아주긴이름의사용자";
  ASSERT_EQ(Ask("open 31 9999 " + std::to_string(kCentreX) + " " + std::to_string(kCentreY) + " " + name), "ok");
  ASSERT_EQ(WaitFor("screen", "id 31 "), "id 31 page ScreenFMList");
  for (int i = 0; i < 200 && UserPostRequests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(UserPostRequests().size(), 1u);
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  const ListView v = ParseList(Ask("list 0"));
  EXPECT_EQ(v.head, "first 0 count 0 stored 0");
  std::string paging = Text("ScreenFMList", 1, 3);
  for (int i = 0; i < 100 && paging != "검색건수"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    paging = Text("ScreenFMList", 1, 3);
  }
  EXPECT_EQ(paging, "검색건수");
  const std::string title = Text("ScreenFMList", 1, 0);
  const std::string tail = "님의 포스트";
  ASSERT_GT(title.size(), tail.size());
  EXPECT_EQ(title.substr(title.size() - tail.size()), tail);
  EXPECT_LT(title.size(), name.size() + tail.size()) << "the name is fitted to 100 pixels: " << title;
  EXPECT_EQ(title.rfind("아주", 0), 0u) << title;
  CloseProgram();
}

}  // namespace
