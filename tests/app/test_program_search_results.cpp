// The search results in the program started headless on the sample data and the sample
// server, driven through the test control ("open 2 KEYWORD X Y [MODE]", read back with
// "list 0"): the 30 rows of "카페" with the more-results row at the end of the page
// after dragging through it, sorting online results (asked again) and local ones (asked
// nothing), a keyword found nowhere running the four search types, the post search
// without a session, a row opened on the map or taken as a route start, and a route to a
// place's details from the GPS position.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ProfileStore.h"
#include "tests/app/ProgramTestSupport.h"

namespace {

constexpr char kOpenCafe[] = "open 2 카페 45727800 13504800";

using programtest::ListView;
using programtest::ParseList;

class ProgramSearchResults : public programtest::ProgramTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LayDevice());
    // A stored user without a password: no session is had.
    ProfileImage img = programtest::UserProfile(u"hong");
    img.map.x = 45727800;
    img.map.y = 13504800;
    programtest::StoreProfile(env_, img);
    ASSERT_NO_FATAL_FAILURE(programtest::LinkGpsPort(env_, &gpsMaster_, &gpsSlave_));
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ASSERT_NO_FATAL_FAILURE(Start());
  }
  void TearDown() override {
    CloseIfRunning();
    if (gpsSlave_ >= 0) close(gpsSlave_);
    if (gpsMaster_ >= 0) close(gpsMaster_);
  }
  // One NMEA sentence on the device's GPS port.
  void SendGps(const std::string& sentence) {
    const std::string line = programtest::Checksummed(sentence);
    ASSERT_EQ(write(gpsMaster_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // The search requests the server received (the map's own requests left out).
  std::vector<std::string> Messages(size_t from = 0) {
    std::vector<std::string> out;
    const auto requests = server_->Requests();
    for (size_t i = from; i < requests.size(); ++i)
      if (requests[i].message.rfind("MPO", 0) == 0 || requests[i].message == "MME12")
        out.push_back(requests[i].message);
    return out;
  }
  size_t RouteRequests() { return programtest::RequestsOf(*server_, "", "MRP01").size(); }
  // Opens the results of `open` and waits until the search ended; the search data opens
  // after start-up, so an empty first answer is asked again. `opened_` is where the
  // server's requests of the open that answered begin.
  void OpenResults(const std::string& open, const std::string& count) {
    bool done = false;
    for (int i = 0; i < 40 && !done; ++i) {
      opened_ = server_->Requests().size();
      ASSERT_EQ(Ask(open), "ok");
      ASSERT_EQ(WaitFor("screen", "id 2 "), "id 2 page Search1");
      std::string popup = Ask("popup");
      for (int j = 0; j < 1200 && popup.rfind("shown 1 kind 1", 0) == 0; ++j) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        popup = Ask("popup");
      }
      done = popup == "shown 0" && Text("Search1", 1, 5) == count;
      if (!done) {
        // Before the search data is open the search fails with a message.
        if (popup.rfind("shown 1 kind 0", 0) == 0) {
          ASSERT_EQ(PopupButton(0), "ok");
        }
        ASSERT_EQ(WaitFor("popup", "shown 0"), "shown 0");
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ASSERT_EQ(Ask("command 104 0 0"), "ok");
        ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
      }
    }
    ASSERT_TRUE(done) << Text("Search1", 1, 5);
  }
  // Drags the list up by `pixels` in slow steps (the rows follow the pen).
  void DragUp(int pixels) {
    const int x = 300, y = 420;
    ASSERT_EQ(Ask("pen down " + std::to_string(x) + " " + std::to_string(y)), "ok");
    for (int moved = 10; moved <= pixels; moved += 10) {
      ASSERT_EQ(Ask("pen move " + std::to_string(x) + " " + std::to_string(y - moved)), "ok");
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // no flick
    ASSERT_EQ(Ask("pen up " + std::to_string(x) + " " + std::to_string(y - pixels)), "ok");
  }

  size_t opened_ = 0;
  int gpsMaster_ = -1;
  int gpsSlave_ = -1;
};

TEST_F(ProgramSearchResults, CafeShowsThirtyOfFortyWithTheMoreRowAtThePageEnd) {
  ASSERT_NO_FATAL_FAILURE(OpenResults(kOpenCafe, "1 / 40"));
  ListView list = ParseList(Ask("list 0"));
  EXPECT_EQ(list.head.substr(0, 17), "first 0 count 31 ") << list.head;
  ASSERT_GE(list.rows.size(), 6u);
  EXPECT_EQ(list.rows[0][1].rfind("[", 0), 0u) << "[distance] address";
  EXPECT_EQ(Messages(opened_), std::vector<std::string>{"MPO01"});
  // Dragging through the page: the window moves, its first rows drop out.
  for (int i = 0; i < 12 && list.head.rfind("first 2", 0) != 0 && list.head.rfind("first 3", 0) != 0; ++i) {
    ASSERT_NO_FATAL_FAILURE(DragUp(300));
    list = ParseList(Ask("list 0"));
    if (list.rows.size() > 1 && list.rows.back()[0] == "검색결과 더 보기..") break;
  }
  int guard = 0;
  while (!(list.rows.size() > 1 && list.rows.back()[0] == "검색결과 더 보기..") && ++guard < 20) {
    ASSERT_NO_FATAL_FAILURE(DragUp(300));
    list = ParseList(Ask("list 0"));
  }
  ASSERT_EQ(list.rows.back()[0], "검색결과 더 보기..") << list.head;
  EXPECT_NE(list.head.rfind("first 0 ", 0), 0u);
  EXPECT_EQ(list.head.find(" count 31 "), list.head.find(" count "));
  // Scrolling asks the server nothing: the page is held by the search module.
  EXPECT_EQ(Messages(opened_), std::vector<std::string>{"MPO01"});
}

TEST_F(ProgramSearchResults, SortingOnlineResultsAsksAgainLocalOnesDoNot) {
  ASSERT_NO_FATAL_FAILURE(OpenResults(kOpenCafe, "1 / 40"));
  EXPECT_EQ(Text("Search1", 2, 4), "명칭순");
  ASSERT_EQ(Tap(2, 4), "ok");
  ASSERT_EQ(WaitFor("widget Search1 2 4", "visible").substr(0, 7), "visible");
  for (int i = 0; i < 100 && Messages(opened_).size() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(WaitFor("popup", "shown 0", 60).substr(0, 7), "shown 0");
  EXPECT_EQ(Messages(opened_), (std::vector<std::string>{"MPO01", "MPO01"}));
  EXPECT_EQ(static_cast<uint8_t>(server_->Requests().back().body[91]), 2) << "by name";
  EXPECT_EQ(Text("Search1", 2, 4), "거리순");

  // The link goes down: the search falls back to the device's databases, and sorting
  // them asks nobody.
  env_.WriteFile("net/if.txt", "1 24 2\n");
  ASSERT_EQ(Ask("command 104 0 0"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  const size_t asked = server_->Requests().size();
  ASSERT_EQ(Ask(kOpenCafe), "ok");
  ASSERT_EQ(WaitFor("screen", "id 2 "), "id 2 page Search1");
  ASSERT_EQ(WaitFor("popup", "shown 0", 60).substr(0, 7), "shown 0");
  EXPECT_FALSE(Visible("Search1", 1, 4)) << "no online mark";
  const ListView byDistance = ParseList(Ask("list 0"));
  ASSERT_FALSE(byDistance.rows.empty());
  ASSERT_EQ(Tap(2, 4), "ok");
  std::string sort;
  for (int i = 0; i < 100 && sort.find("text 거리순") == std::string::npos; ++i) {
    sort = Ask("widget Search1 2 4");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(sort.find("text 거리순"), std::string::npos) << sort;
  const ListView byName = ParseList(Ask("list 0"));
  EXPECT_NE(byName.rows, byDistance.rows);
  EXPECT_EQ(server_->Requests().size(), asked);
}

TEST_F(ProgramSearchResults, AKeywordFoundNowhereRunsFourSearchesWithoutASession) {
  ASSERT_EQ(Ask("loggedin"), "0");
  // The search data opens after start-up: wait until a keyword search is answered.
  ASSERT_NO_FATAL_FAILURE(OpenResults(kOpenCafe, "1 / 40"));
  ASSERT_EQ(Ask("command 104 0 0"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  ASSERT_EQ(Ask("open 2 없는검색어 45727800 13504800"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 2 "), "id 2 page Search1");
  // The message ends the chain.
  std::string popup;
  for (int i = 0; i < 600 && popup.find("검색결과가 없습니다") == std::string::npos; ++i) {
    popup = Ask("popup");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(popup.find("text 검색결과가 없습니다"), std::string::npos) << popup;
  const std::vector<std::string> messages = Messages();
  ASSERT_GE(messages.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(messages.end() - 4, messages.end()),
            (std::vector<std::string>{"MPO01", "MPO02", "MPO02", "MME12"}));
  const std::string body = server_->Requests().back().body;
  ASSERT_GE(body.size(), 28u);
  EXPECT_EQ(body.substr(6, 4), std::string(4, '\0')) << "no session";
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_EQ(Ask("screen"), "id 2 page Search1");
}

TEST_F(ProgramSearchResults, ARowGoesToTheMapAndARoutePointBackToTheRoot) {
  ASSERT_NO_FATAL_FAILURE(OpenResults(kOpenCafe, "1 / 40"));
  ASSERT_EQ(Tap(0, 0), "ok");
  ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  EXPECT_NE(WaitFor("view", "centre").find(" zoom 9"), std::string::npos);

  // Opened to pick the start (mode 2): the row goes back to the root screen and the
  // point search ends.
  ASSERT_NO_FATAL_FAILURE(OpenResults("open 2 카페 45727800 13504800 2", "1 / 40"));
  ASSERT_EQ(Tap(0, 0), "ok");
  ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  // The results are gone from the stack: the map's back does nothing more.
  ASSERT_EQ(Ask("command 104 0 0"), "ok");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Ask("screen"), "id 0 page MapScreen");
}

TEST_F(ProgramSearchResults, RouteHereNeedsAStartOrAFixThenAsksTheServer) {
  ASSERT_NO_FATAL_FAILURE(OpenResults(kOpenCafe, "1 / 40"));
  ASSERT_EQ(Tap(0, 1), "ok");
  ASSERT_EQ(WaitFor("screen", "id 3 "), "id 3 page Search2");
  // No start and no fix: the user is asked to set a start on the map.
  ASSERT_EQ(Tap(0, 7), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 1 kind 0"),
            "shown 1 kind 0 buttons 0 text 지도 상에서 출발지를 설정해 주세요. (핀버튼 이용)");
  EXPECT_EQ(RouteRequests(), 0u);
  ASSERT_EQ(PopupButton(0), "ok");
  ASSERT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  // With a GPS fix the route starts there: the request goes out and the map shows it.
  bool fixed = false;
  for (int i = 0; i < 100 && !fixed; ++i) {
    ASSERT_NO_FATAL_FAILURE(SendGps("$GPRMC,083002.000,A,3730.9000,N,12701.3440,E,0.0,0.0,050109,,A"));
    fixed = Ask("gps").rfind("1 ", 0) == 0;
    if (!fixed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(fixed);
  ASSERT_EQ(Tap(0, 7), "ok");
  ASSERT_EQ(WaitFor("screen", "id 0 ", 60), "id 0 page MapScreen");
  EXPECT_EQ(RouteRequests(), 1u);
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  // Both ends of the route carry their pins, the start at the fix as well as the goal,
  // on the map below the route panel.
  const auto top = [&](int layer, int widget) {
    std::istringstream in(Widget("MapScreen", layer, widget));
    std::string word;
    int visible = 0, value = 0;
    long left = 0, top = -1;
    in >> word >> visible >> word >> value >> word >> value >> word >> left >> top;
    return visible ? top : -1;
  };
  const long panelBottom = [&] {
    std::istringstream in(Widget("MapScreen", 5, 0));
    std::string word;
    int value = 0;
    long bottom = -1;
    in >> word >> value >> word >> value >> word >> value >> word >> value >> value >> value >> bottom;
    return bottom;
  }();
  ASSERT_GT(panelBottom, 0);
  for (int i = 0; i < 100 && top(0, 4) < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(top(0, 4), panelBottom) << Widget("MapScreen", 0, 4);
  EXPECT_GE(top(0, 5), panelBottom) << Widget("MapScreen", 0, 5);
  ASSERT_EQ(Ask("open 17"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 17 "), "id 17 page RouteInfo");
}

}  // namespace
