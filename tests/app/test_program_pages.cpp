// Every page the program builds, read back end to end: the program started headless
// on the real libraries and the sample data against the sample server, logged in as
// "hong" from its stored settings, each screen opened as a user would (through the
// settings screen's rows, or "open" for the login screen) and the texts of its widgets
// read through the test control's "widget".
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "app/ProfileStore.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/TestConsole.h"
#include "tools/testserver/TestServer.h"
#include "tools/toviractl/ControlClient.h"

namespace {

// Entry `id` of the text table of the sample skin `file` (data/sample/skin).
std::string SkinText(const std::string& file, int id) {
  std::ifstream in(std::string(TOVIRA_SOURCE_DIR "/data/sample/skin/") + file);
  const nlohmann::json skin = nlohmann::json::parse(in, nullptr, false);
  if (skin.is_discarded()) return "?unreadable skin";
  for (const auto& t : skin.value("texts", nlohmann::json::array()))
    if (t.value("id", -1) == id) return t.value("text", "");
  return "?no text " + std::to_string(id);
}

class ProgramPages : public programtest::ProgramTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LayDevice());
    ASSERT_NO_FATAL_FAILURE(StartServer());
  }
  void TearDown() override { CloseIfRunning(); }

  // Taps `layer`, `widget` and waits for screen `id` with page `page` on top.
  void Go(int layer, int widget, int id, const std::string& page) {
    ASSERT_EQ(Tap(layer, widget), "ok");
    ASSERT_EQ(WaitFor("screen", "id " + std::to_string(id) + " "), "id " + std::to_string(id) + " page " + page);
  }
  // A message the settings screen showed on entry (a status fetch that failed) is
  // reported and closed.
  void NoPopup() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string popup = Ask("popup");
    EXPECT_EQ(popup, "shown 0");
    if (popup.rfind("shown 1 kind 0", 0) == 0) {
      PopupButton(0);
      WaitFor("popup", "shown 0");
    }
  }
};

TEST_F(ProgramPages, EachPageShowsItsTexts) {
  // "hong" stored with known choices: all posts, friends shown, the position every
  // hour, the map not following the GPS, the map update off.
  ProfileImage img = programtest::UserProfile(u"hong", u"hong1234");
  img.screen.postDisplay = 3;
  img.screen.friendPosition = 1;
  img.misc.locationInterval = 4;
  img.gps.follow = 1;
  img.map.mapUpdate = 0;
  programtest::StoreProfile(env_, img);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  ASSERT_EQ(WaitFor("loggedin", "1"), "1");
  // The map's content overlay has fetched its lists: its worker no longer holds the
  // link that the settings screen's status request uses.
  std::string overlay;
  for (int i = 0; i < 1200; ++i) {
    overlay = Ask("overlay");
    if (overlay.rfind("loaded 1 ", 0) == 0 && overlay.find(" running 0") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(overlay.find(" running 0"), std::string::npos) << overlay;

  // The settings screen (the map's settings button): the rows show the profile, the
  // status message the server holds for "hong".
  Go(1, 5, 16, "Setting");
  NoPopup();
  struct Row {
    int widget;
    const char* text;
  } rows[] = {{1, "hong"},       {3, "오늘도 안전 운전!"}, {7, "모두 표시"}, {10, "표시함"},
              {14, "1시간마다"}, {17, "따라가지 않음"},    {24, "끄기"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.widget);
    EXPECT_EQ(Text("Setting", 0, r.widget), r.text);
  }

  // The choice popup of the position interval: its title and five rows; cancelled, the
  // row keeps its value.
  Go(0, 13, 8, "Option");
  EXPECT_EQ(Text("Option", 4, 0), "위치 전송");
  const char* intervals[] = {"5분마다", "10분마다", "30분마다", "1시간마다", "전송안함"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Text("Option", 3, i), intervals[i]);
    EXPECT_TRUE(Visible("Option", 3, i));
  }
  Go(4, 1, 16, "Setting");
  EXPECT_EQ(Text("Setting", 0, 14), "1시간마다");

  // The map update's choice: two rows and the data-charge note under them.
  Go(0, 23, 8, "Option");
  EXPECT_EQ(Text("Option", 4, 0), "지도 업데이트");
  EXPECT_EQ(Text("Option", 0, 0), "끄기");
  EXPECT_EQ(Text("Option", 0, 1), "켜기");
  EXPECT_TRUE(Visible("Option", 0, 2));
  // (The readback gives a line break as a space.)
  EXPECT_EQ(Text("Option", 0, 2), "켜기로 설정해 놓으면 지도 자동업데이트시 데이터 요금이 과다 청구될 수 있습니다.");
  Go(4, 1, 16, "Setting");

  // The status message's text entry: its title.
  Go(0, 3, 6, "InputScreen");
  EXPECT_EQ(Text("InputScreen", 1, 0), "내 상태 메세지");
  Go(1, 1, 16, "Setting");

  // The account screen of the settings: the stored id, the password as stars.
  Go(0, 1, 24, "Login");
  EXPECT_EQ(Text("Login", 0, 1), "hong");
  EXPECT_EQ(Text("Login", 0, 4), "********");
  Go(1, 1, 16, "Setting");

  // Help: the skin's text 0, previous disabled; next shows text 1.
  Go(0, 21, 19, "Help");
  EXPECT_EQ(Text("Help", 0, 0), SkinText("ToviraR61.json", 0));
  EXPECT_NE(Widget("Help", 1, 3).find(" enabled 0 "), std::string::npos) << Widget("Help", 1, 3);
  ASSERT_EQ(Tap(1, 4), "ok");
  EXPECT_EQ(WaitFor("widget Help 1 3", "visible 1 enabled 1").rfind("visible 1 enabled 1", 0), 0u);
  EXPECT_EQ(Text("Help", 0, 0), SkinText("ToviraR61.json", 1));
  Go(1, 1, 16, "Setting");

  // The map information: the version, the data dates as year/month/day/number (the
  // sample data's, read at start-up), no downloaded parcels, the notice line.
  Go(0, 20, 18, "MapInfo");
  EXPECT_EQ(Text("MapInfo", 0, 2), "Tovira 1.0.5");
  const std::regex date("[0-9]{4}/[0-9]{2}/[0-9]{2}/[0-9]{2}");
  const std::string mapDate = Text("MapInfo", 0, 4), searchDate = Text("MapInfo", 0, 6);
  EXPECT_TRUE(std::regex_match(mapDate, date)) << mapDate;
  EXPECT_NE(mapDate, "0000/00/00/00");
  EXPECT_TRUE(std::regex_match(searchDate, date)) << searchDate;
  EXPECT_EQ(searchDate.substr(0, 5), "0000/") << "the search data date is a YYMMDD number";
  EXPECT_EQ(Text("MapInfo", 0, 8), "0개 도엽");
  EXPECT_EQ(Text("MapInfo", 0, 9), "지도 데이터는 Tovira 프로젝트가 만든 견본 데이터입니다.");
  Go(1, 1, 16, "Setting");

  // The login screen of a fresh device, opened over the map: empty rows; the id row's
  // text entry is titled "아이디", the password row's "비밀번호", and what was typed
  // shows in the rows.
  ASSERT_EQ(Ask("command 106 0 0"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
  ASSERT_EQ(Ask("open 32"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 32 "), "id 32 page LoginScreen");
  EXPECT_EQ(Text("LoginScreen", 0, 2), "");
  EXPECT_EQ(Text("LoginScreen", 0, 5), "");
  struct Entry {
    int row;
    const char *title, *typed, *shown;
  } entries[] = {{1, "아이디", "kimcs", "kimcs"}, {4, "비밀번호", "kim1234", "*******"}};
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.title);
    Go(0, e.row, 6, "InputScreen");
    EXPECT_EQ(Text("InputScreen", 1, 0), e.title);
    ASSERT_EQ(Ask(std::string("type ") + e.typed), "ok");
    Go(1, 3, 32, "LoginScreen");
    EXPECT_EQ(Text("LoginScreen", 0, e.row + 1), e.shown);
  }
  ASSERT_EQ(Ask("command 104 0 0"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");

  CloseProgram();
}

}  // namespace
