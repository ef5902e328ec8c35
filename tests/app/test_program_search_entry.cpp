// The search entry and the recent places in the program started headless on the sample
// data, driven through the test control: "open 1 X Y MODE" with the two-character rule,
// one result screen per Enter and the searched keyword coming back as a completion;
// "open 12" over three places kept in "RecentData.bin" (written and read back through
// the search module), their distances, deleting the middle one and the last one, and a
// row shown on the map.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppHelpers.h"
#include "base/MapMath.h"
#include "ceplat/Text.h"
#include "include/ZefApi.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/ModuleLibrary.h"

namespace {

constexpr int32_t kX = 45727800, kY = 13504800;
const std::string kCentre = std::to_string(kX) + " " + std::to_string(kY);

using programtest::ListView;
using programtest::ParseList;

class ProgramSearchEntry : public programtest::ProgramTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LayDevice());
    ProfileImage img = programtest::UserProfile(u"hong");
    img.map.x = kX;
    img.map.y = kY;
    img.gps.follow = 0;
    programtest::StoreProfile(env_, img);
  }
  void TearDown() override { CloseIfRunning(); }

  // Enter on the keyboard: the press and the release reach the screen through the frame.
  void Enter() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(Ask("key 13 down"), "ok");
    ASSERT_EQ(Ask("key 13 up"), "ok");
  }
  // Three places east of the centre in the device's recent list, "C" the newest.
  void KeepThreePlaces() {
    ModuleLibrary<ZefModule, ZefOps> zef(env_, "ZEF.so");
    ASSERT_TRUE(zef.ok());
    ZefHistoryList* list = zef.ops()->OpenRecentList(zef.module(), u"\\UserData\\RecentData.bin");
    ASSERT_NE(list, nullptr);
    const char16_t* names[3] = {u"A", u"B", u"C"};
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(zef.ops()->AddRecentPlace(zef.module(), list, u"031-234-5678", kX + offsets_[i], kY, 0, 0, 0, names[i]),
                1);
    zef.ops()->CloseRecentList(zef.module(), list);
  }
  // The device's recent places, newest first, read through the search module.
  std::vector<std::string> RecentNames() {
    std::vector<std::string> names;
    ModuleLibrary<ZefModule, ZefOps> zef(env_, "ZEF.so");
    if (!zef.ok()) return names;
    const ZefOps* ops = zef.ops();
    ZefHistoryList* list = ops->OpenRecentList(zef.module(), u"\\UserData\\RecentData.bin");
    if (!list) return names;
    if (ops->RecentFirst(zef.module(), list)) {
      do {
        PoiRecord poi;
        std::memset(&poi, 0, sizeof poi);
        if (ops->GetRecentItem(zef.module(), list, &poi) == 1) names.push_back(ceplat::ToUtf8(poi.name));
      } while (ops->HistoryNext(zef.module(), list));
    }
    ops->CloseRecentList(zef.module(), list);
    return names;
  }
  // The distance text of the place `offset` east of the centre.
  static std::string DistanceText(int32_t offset) {
    const MapPoint centre{kX, kY}, at{kX + offset, kY};
    char16_t text[10];
    FormatDistance(static_cast<uint32_t>(MapDistance(&centre, &at) / 1000), text, 10);
    return ceplat::ToUtf8(text);
  }
  // The recent places opened from the map once the program's search data is open (it
  // opens after start-up): true when the screen shows `count` entries.
  bool OpenRecentPlaces(const std::string& count) {
    for (int i = 0; i < 40; ++i) {
      if (Ask("open 12 " + kCentre) != "ok" || !OnScreen(12)) return false;
      if (TextBecomes("SearchRecent", 1, 4, count) == count) return true;
      Ask("command 104 0 0");
      if (!OnScreen(0)) return false;
    }
    return false;
  }

  const int32_t offsets_[3] = {100, 2000, 60000};
};

TEST_F(ProgramSearchEntry, ShortKeywordIsRefusedEnterOpensOneResultScreenAndTheKeywordComesBack) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(Ask("open 1 " + kCentre + " 1"), "ok");
  ASSERT_TRUE(OnScreen(1)) << Ask("screen");
  EXPECT_EQ(Text("Search0", 1, 0), "검색");

  ASSERT_EQ(Ask("type a"), "ok");
  ASSERT_NO_FATAL_FAILURE(Enter());
  std::string popup = WaitFor("popup", "shown 1 kind 0");
  EXPECT_EQ(popup, "shown 1 kind 0 buttons 0 text 2글자 이상 입력하시기 바랍니다.");
  // The control takes nothing until the message is answered: Enter after the answer
  // still finds one character.
  ASSERT_EQ(Ask("type x"), "ok");
  ASSERT_NO_FATAL_FAILURE(Enter());
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  ASSERT_NO_FATAL_FAILURE(Enter());
  popup = WaitFor("popup", "shown 1 kind 0");
  EXPECT_NE(popup.find("2글자 이상"), std::string::npos) << popup;
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  EXPECT_TRUE(OnScreen(1));

  // Two characters: one result screen above the entry, above the map.
  ASSERT_EQ(Ask("type \b스타벅스"), "ok");
  ASSERT_NO_FATAL_FAILURE(Enter());
  ASSERT_TRUE(OnScreen(2)) << Ask("screen");
  EXPECT_EQ(WaitFor("popup", "shown 0", 60), "shown 0");  // the search ended
  ASSERT_EQ(Ask("command 104 0 0"), "ok");
  ASSERT_TRUE(OnScreen(1)) << Ask("screen");
  ASSERT_EQ(Ask("command 104 0 0"), "ok");
  ASSERT_TRUE(OnScreen(0)) << Ask("screen");

  // The searched keyword, which names no category, is offered as a completion.
  ASSERT_EQ(Ask("open 1 " + kCentre + " 2"), "ok");
  ASSERT_TRUE(OnScreen(1));
  EXPECT_EQ(Text("Search0", 1, 0), "출발지 검색");
  ASSERT_EQ(Ask("type 스"), "ok");
  ListView v;
  for (int i = 0; i < 100; ++i) {
    v = ParseList(Ask("list 0"));
    if (!v.rows.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(v.rows.empty()) << v.head;
  EXPECT_EQ(v.rows[0][0], "스타벅스");
  CloseProgram();
}

TEST_F(ProgramSearchEntry, RecentPlacesWithDistancesDeleteTheMiddleThenTheRest) {
  ASSERT_NO_FATAL_FAILURE(KeepThreePlaces());
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(OpenRecentPlaces("3 건")) << Text("SearchRecent", 1, 4);
  ListView v = ParseList(Ask("list 0"));
  ASSERT_EQ(v.rows.size(), 3u) << v.head;
  const char* names[3] = {"C", "B", "A"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(v.rows[i][0], names[i]);
    EXPECT_EQ(v.rows[i][1], DistanceText(offsets_[2 - i]));
  }
  EXPECT_TRUE(Visible("SearchRecent", 1, 3));

  ASSERT_EQ(Tap(1, 3), "ok");  // edit mode
  EXPECT_EQ(TextBecomes("SearchRecent", 1, 3, "완료"), "완료");
  ASSERT_EQ(Tap(0, 3), "ok");  // the middle row's button
  EXPECT_EQ(TextBecomes("SearchRecent", 1, 4, "2 건"), "2 건");
  CloseProgram();
  EXPECT_EQ(RecentNames(), (std::vector<std::string>{"C", "A"}));

  // Through the search entry this time: deleting the last one hides the edit button.
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(Ask("open 1 " + kCentre + " 1"), "ok");
  ASSERT_TRUE(OnScreen(1));
  ASSERT_EQ(Tap(1, 3), "ok");
  ASSERT_TRUE(OnScreen(12)) << Ask("screen");
  ASSERT_EQ(TextBecomes("SearchRecent", 1, 4, "2 건"), "2 건");
  ASSERT_EQ(Tap(1, 3), "ok");
  ASSERT_EQ(Tap(0, 1), "ok");
  EXPECT_EQ(TextBecomes("SearchRecent", 1, 4, "1 건"), "1 건");
  ASSERT_EQ(Tap(0, 1), "ok");
  EXPECT_EQ(TextBecomes("SearchRecent", 1, 4, "0 건"), "0 건");
  EXPECT_FALSE(Visible("SearchRecent", 1, 3));
  EXPECT_TRUE(ParseList(Ask("list 0")).rows.empty());
  CloseProgram();
  EXPECT_TRUE(RecentNames().empty());
}

TEST_F(ProgramSearchEntry, RecentRowIsShownOnTheMapAndGoesFirst) {
  ASSERT_NO_FATAL_FAILURE(KeepThreePlaces());
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(OpenRecentPlaces("3 건")) << Text("SearchRecent", 1, 4);
  ASSERT_EQ(Tap(0, 4), "ok");  // "A"
  ASSERT_TRUE(OnScreen(0)) << Ask("screen");
  const std::string view = Ask("view");
  EXPECT_NE(view.find(" zoom 9.0 "), std::string::npos) << view;
  CloseProgram();
  EXPECT_EQ(RecentNames(), (std::vector<std::string>{"A", "C", "B"}));
}

}  // namespace
