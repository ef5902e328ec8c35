// The recent places screen in-process on the sample skin and the real search module:
// rows with their distances from the search centre, "%ld 건", deletion by the history
// position each row keeps (also behind an entry the module cannot read), the edit
// button hidden with the last entry, and a row shown on the map.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/AppHelpers.h"
#include "base/MapMath.h"
#include "screens/RoutePlanner.h"
#include "screens/SearchRecent.h"
#include "tests/screens/SearchEntryFixture.h"
#include "ui/ListLayer.h"

namespace {

constexpr char16_t kPage[] = u"SearchRecent";

class SearchRecentTest : public SearchEntryFixture {
 protected:
  void SetUp() override {
    SearchEntryFixture::SetUp();
    if (HasFatalFailure()) return;
    g_realRecentScreen = true;
    query_.keyword = keyword_;
    query_.centre = MapPoint{kSampleCentreX, kSampleCentreY};
  }
  void TearDown() override {
    g_RoutePlanner.pointSearch = 0;
    SearchEntryFixture::TearDown();
  }
  // Three places east of the centre, added oldest first: "C" is the newest.
  void AddThree() {
    AddRecent(u"A", kSampleCentreX + 100, kSampleCentreY);
    AddRecent(u"B", kSampleCentreX + 2000, kSampleCentreY);
    AddRecent(u"C", kSampleCentreX + 60000, kSampleCentreY);
  }
  void OpenRecent() {
    Open(12, &query_);
    screen_ = dynamic_cast<SearchRecent*>(Top());
    ASSERT_NE(screen_, nullptr);
  }
  CListLayer* List() { return dynamic_cast<CListLayer*>(g_LayoutDocument.GetLayer(kPage, 0)); }
  std::vector<std::u16string> Rows() { return ListRows(kPage, 0); }
  bool EditButtonShown() {
    CWidget* w = Widget(kPage, 1, 3);
    return w && w->IsVisible();
  }

  char16_t keyword_[51] = u"카페";
  SearchQuery query_;
  SearchRecent* screen_ = nullptr;
};

TEST_F(SearchRecentTest, RowsShowThePlacesWithTheirDistances) {
  AddThree();
  ASSERT_NO_FATAL_FAILURE(OpenRecent());
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"C", u"B", u"A"}));
  EXPECT_EQ(Text(kPage, 1, 4), u"3 건");
  EXPECT_TRUE(EditButtonShown());
  EXPECT_EQ(Text(kPage, 1, 3), std::u16string(g_LayoutDocument.GetText(5)));
  EXPECT_GE(List()->RowCount, 5);
  // Each row's second text is its distance from the centre, as the place records it.
  const int32_t offsets[3] = {60000, 2000, 100};
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ListLayerItem* item = List()->GetItem(i);
    ASSERT_NE(item, nullptr);
    const auto* row = reinterpret_cast<const RecentRow*>(item->Value);
    const MapPoint centre{kSampleCentreX, kSampleCentreY}, at{kSampleCentreX + offsets[i], kSampleCentreY};
    const uint32_t metres = static_cast<uint32_t>(MapDistance(&centre, &at) / 1000);
    EXPECT_EQ(row->place.distance, metres);
    char16_t text[10];
    FormatDistance(metres, text, 10);
    ASSERT_NE(item->Text2, nullptr);
    EXPECT_EQ(std::u16string(item->Text2.get()), std::u16string(text));
    EXPECT_EQ(row->position, i);
    EXPECT_EQ(std::u16string(row->place.phone), u"02-123-4567");
  }
}

TEST_F(SearchRecentTest, EmptyListShowsZeroAndNoEditButton) {
  ASSERT_NO_FATAL_FAILURE(OpenRecent());
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(Text(kPage, 1, 4), u"0 건");
  EXPECT_FALSE(EditButtonShown());
  screen_->OnCommand(0, 0, 0, 0);
  screen_->OnCommand(0, 1, 0, 0);
  Pump();
  EXPECT_EQ(Top(), screen_);
}

TEST_F(SearchRecentTest, RowButtonsDeleteInEditModeUntilTheLastHidesTheButton) {
  AddThree();
  ASSERT_NO_FATAL_FAILURE(OpenRecent());
  // Out of edit mode the buttons take nothing.
  screen_->OnCommand(0, 3, 0, 0);
  EXPECT_EQ(RecentNames().size(), 3u);

  Tap(kPage, 1, 3);
  EXPECT_EQ(screen_->editMode, 1);
  EXPECT_EQ(Text(kPage, 1, 3), std::u16string(g_LayoutDocument.GetText(6)));
  EXPECT_EQ(List()->RowButtonsVisible, 1);
  Tap(kPage, 0, 3);  // the middle row, "B"
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"C", u"A"}));
  EXPECT_EQ(RecentNames(), (std::vector<std::u16string>{u"C", u"A"}));
  EXPECT_EQ(Text(kPage, 1, 4), u"2 건");
  // "A" moved up: it deletes by its new place in the list.
  Tap(kPage, 0, 3);
  EXPECT_EQ(RecentNames(), (std::vector<std::u16string>{u"C"}));
  EXPECT_TRUE(EditButtonShown());
  Tap(kPage, 0, 1);
  EXPECT_TRUE(RecentNames().empty());
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(Text(kPage, 1, 4), u"0 건");
  EXPECT_FALSE(EditButtonShown());

  // Edit mode ends with the button; a new entry starts out of it.
  screen_->OnEnter(0);
  EXPECT_EQ(screen_->editMode, 0);
}

// The module reads every entry but "B".
const ZefOps* g_realOps = nullptr;
int32_t ReadAllButB(ZefModule* module, ZefHistoryList* list, PoiRecord* out) {
  if (g_realOps->GetRecentItem(module, list, out) != 1) return 0;
  return std::u16string(out->name) == u"B" ? 0 : 1;
}

TEST_F(SearchRecentTest, DeletesByTheKeptPositionBehindAnUnreadableEntry) {
  AddThree();
  AddRecent(u"D", kSampleCentreX, kSampleCentreY + 500);  // newest: D, C, B, A
  g_realOps = RealOps();
  static ZefOps ops;
  ops = *g_realOps;
  ops.GetRecentItem = ReadAllButB;
  WrapOps(&ops);
  ASSERT_NO_FATAL_FAILURE(OpenRecent());
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"D", u"C", u"A"}));
  // The count shown is the list's.
  EXPECT_EQ(Text(kPage, 1, 4), u"4 건");

  Tap(kPage, 1, 3);
  Tap(kPage, 0, 5);  // row 2, "A", at position 3 behind "B"
  EXPECT_EQ(RecentNames(), (std::vector<std::u16string>{u"D", u"C", u"B"}));
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"D", u"C"}));
  EXPECT_EQ(Text(kPage, 1, 4), u"3 건");
  Tap(kPage, 0, 1);  // "D"
  EXPECT_EQ(RecentNames(), (std::vector<std::u16string>{u"C", u"B"}));
  Tap(kPage, 0, 1);  // "C", now at position 0
  EXPECT_EQ(RecentNames(), (std::vector<std::u16string>{u"B"}));
  EXPECT_EQ(Text(kPage, 1, 4), u"1 건");
}

TEST_F(SearchRecentTest, RowShowsItsPlaceOnTheMap) {
  AddThree();
  ASSERT_NO_FATAL_FAILURE(OpenRecent());
  const int32_t depth = StackDepth();
  Tap(kPage, 0, 4);  // "A"
  Pump();
  EXPECT_EQ(Top(), map_);
  EXPECT_EQ(StackDepth(), depth + 1);
  EXPECT_EQ(std::u16string(map_->shownPlace.name), u"A");
  EXPECT_EQ(map_->shownPlace.x, kSampleCentreX + 100);
  // Shown places go first in the recent list.
  EXPECT_EQ(RecentNames().front(), u"A");
}

TEST_F(SearchRecentTest, RowWhilePickingARoutePointGoesBackToTheMap) {
  AddThree();
  g_RoutePlanner.pointSearch = 1;
  ASSERT_NO_FATAL_FAILURE(OpenRecent());
  Tap(kPage, 0, 2);  // "B"
  Pump();
  EXPECT_EQ(Top(), map_);
  EXPECT_EQ(StackDepth(), 1);
  EXPECT_EQ(g_RoutePlanner.pointSearch, 0);
  EXPECT_EQ(std::u16string(map_->shownPlace.name), u"B");
}

TEST_F(SearchRecentTest, ReLayoutKeepsTheRowsAndTheEditMode) {
  AddThree();
  ASSERT_NO_FATAL_FAILURE(OpenRecent());
  Tap(kPage, 1, 3);
  frame_->relayoutActive = 1;
  screen_->OnEnter(0);
  frame_->relayoutActive = 0;
  EXPECT_EQ(screen_->editMode, 1);
  EXPECT_EQ(List()->RowButtonMode, 2);
  EXPECT_EQ(Rows().size(), 3u);
  Tap(kPage, 1, 1);
  Pump();
  EXPECT_EQ(Top(), recorder_);
}

TEST(SearchRecentSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  std::vector<AddressedWidget> widgets = {{1, 1, false}, {1, 3, false}, {1, 4, false}};
  for (uint32_t w = 0; w < 12; ++w) widgets.push_back({0, w, false});
  ExpectBothSkinsHold(kPage, widgets);
}

}  // namespace
