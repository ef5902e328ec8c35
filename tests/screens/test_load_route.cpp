// The saved-routes screen in-process on the sample skin: at most five route files in
// listing order, shown sorted by code units with their last extension cut; a row loads
// its file by the name it was listed under and goes back; the row buttons delete only
// in delete mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ceplat/Text.h"
#include "screens/LoadRoute.h"
#include "screens/RoutePlanner.h"
#include "tests/screens/HeldRoute.h"
#include "tests/screens/ScreenFixture.h"
#include "ui/ListLayer.h"

namespace {

constexpr char16_t kPage[] = u"LoadRoute";

TEST(RouteNames, CompareByCodeUnitsWithPrefixesFirst) {
  struct Case {
    std::u16string a, b;
    bool less;
  } cases[] = {
      {u"a", u"b", true},
      {u"B", u"a", true},  // upper case units are smaller
      {u"a", u"a.b", true},
      {u"a.b", u"a", false},
      {u"a.b.rp", u"ab.rp", true},
      {u"a", u"a", false},
      // A surrogate pair (U+1F600) sorts before U+FF01 by its first unit, though its code
      // point is larger.
      {u"\U0001F600", u"\uFF01", true},
      {u"가", u"z", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ceplat::ToUtf8(c.a) + " / " + ceplat::ToUtf8(c.b));
    EXPECT_EQ(CompareRouteNames(c.a, c.b), c.less);
  }
  EXPECT_EQ(RouteRowText(u"a.b.rp"), u"a.b");
  EXPECT_EQ(RouteRowText(u"X.RP"), u"X");
  EXPECT_EQ(RouteRowText(u".rp"), u".rp");
  EXPECT_EQ(RouteRowText(u"plain"), u"plain");
}

class LoadRouteTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(RouteDir());
    // A held route of two points and one segment to write files from.
    HoldTwoPointRoute();
    g_RoutePlanner.route.summary.lengthMetres = 4321;
  }
  void TearDown() override {
    g_RoutePlanner.Clear();
    ScreenFixture::TearDown();
  }
  std::string RouteDir() { return env_.root() + "/UserData/Route"; }
  std::string PathOf(const std::u16string& file) { return RouteDir() + "/" + ceplat::ToUtf8(file); }
  // A sound route file of the held route, named inside as `name`.
  void WriteRoute(const std::u16string& file, const char16_t* name) {
    const std::vector<uint8_t> bytes = g_RoutePlanner.RouteFileBytes(name, 20240101);
    std::ofstream(PathOf(file), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void WriteJunk(const std::u16string& file) { std::ofstream(PathOf(file)) << "not a route"; }
  CListLayer* List() { return dynamic_cast<CListLayer*>(g_LayoutDocument.GetLayer(kPage, 0)); }
  LoadRoute* Screen() { return dynamic_cast<LoadRoute*>(Top()); }
  std::vector<std::u16string> Rows() {
    std::vector<std::u16string> rows;
    CListLayer* list = List();
    for (int32_t i = 0; list && i < list->GetStoredCount(); ++i) {
      char16_t text[64];
      if (list->GetItemText(i, text, 64)) rows.emplace_back(text);
    }
    return rows;
  }
};

TEST_F(LoadRouteTest, SevenFilesListFiveSortedByCodeUnits) {
  for (const char16_t* f : {u"a.b.rp", u"ab.rp", u"B.rp", u"가.rp", u"b.rp", u"c.rp", u"d.rp"}) WriteJunk(f);
  std::filesystem::create_directories(RouteDir() + "/folder.rp");  // a folder is no route file
  Open(20, nullptr);
  ASSERT_NE(Screen(), nullptr);
  const std::vector<std::u16string> rows = Rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(List()->ItemCount, 5);
  EXPECT_TRUE(std::is_sorted(Screen()->fileNames.begin(), Screen()->fileNames.end(), CompareRouteNames));
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], RouteRowText(Screen()->fileNames[i]));
  EXPECT_EQ(std::count(Screen()->fileNames.begin(), Screen()->fileNames.end(), u"folder.rp"), 0);
  // The sample skin shows at least five rows.
  EXPECT_GE(List()->RowCount, 5);
}

TEST_F(LoadRouteTest, FiveFilesShowInCodeUnitOrderWithTheirLastExtensionCut) {
  for (const char16_t* f : {u"가.rp", u"b.rp", u"a.b.rp", u"ab.rp", u"B.rp"}) WriteJunk(f);
  Open(20, nullptr);
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"B", u"a.b", u"ab", u"b", u"가"}));
  EXPECT_EQ(Text(kPage, 1, 3), std::u16string(g_LayoutDocument.GetText(5)));
}

TEST_F(LoadRouteTest, RowLoadsItsListedFileAndGoesBack) {
  // Listed as "X.RP": loaded by that name, not by a rebuilt "X.rp".
  WriteRoute(u"X.RP", u"upper");
  WriteJunk(u"broken.rp");
  Open(20, nullptr);
  ASSERT_EQ(Rows(), (std::vector<std::u16string>{u"X", u"broken"}));

  g_RoutePlanner.route = HeldRoute();
  g_RoutePlanner.routePresent = 0;
  Tap(kPage, 0, 2);  // "broken": refused, the list stays and says so
  EXPECT_EQ(Top(), Screen());
  ASSERT_NE(Screen(), nullptr);
  EXPECT_EQ(g_RoutePlanner.routePresent, 0);
  EXPECT_EQ(g_LayoutDocument.popupState, POPUP_MESSAGE);
  EXPECT_EQ(Text(u"System", 0, 1), u"경로를 불러올 수 없습니다.");
  Screen()->OnPopupButton(0, 0);
  EXPECT_NE(g_LayoutDocument.popupState, POPUP_MESSAGE);

  Tap(kPage, 0, 0);
  Pump();
  EXPECT_EQ(Top(), recorder_);
  EXPECT_EQ(g_RoutePlanner.routePresent, 1);
  EXPECT_EQ(g_RoutePlanner.route.pointCount, 2);
  EXPECT_EQ(g_RoutePlanner.route.summary.lengthMetres, 4321u);
  EXPECT_EQ(std::u16string(g_RoutePlanner.route.name), u"upper");
}

// A file saved without a route (no points) is refused like a damaged one: the map stays
// where it is, the held route stays, and the list says why nothing was loaded.
TEST_F(LoadRouteTest, FileWithoutPointsLeavesTheMapWhereItIs) {
  g_RoutePlanner.route = HeldRoute();
  g_RoutePlanner.routePresent = 0;
  WriteRoute(u"empty.rp", u"empty");
  HoldTwoPointRoute();
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double zoom0 = 0, zoom1 = 0;
  map_->ctx.disp.GetCenter(&x0, &y0);
  map_->ctx.disp.GetZoom(&zoom0);
  Open(20, nullptr);
  ASSERT_EQ(Rows(), (std::vector<std::u16string>{u"empty"}));
  Tap(kPage, 0, 0);
  Pump();
  EXPECT_EQ(Top(), Screen());
  EXPECT_EQ(Text(u"System", 0, 1), u"경로를 불러올 수 없습니다.");
  EXPECT_EQ(g_RoutePlanner.routePresent, 1);
  EXPECT_EQ(g_RoutePlanner.route.pointCount, 2);
  map_->ctx.disp.GetCenter(&x1, &y1);
  map_->ctx.disp.GetZoom(&zoom1);
  EXPECT_EQ(x1, x0);
  EXPECT_EQ(y1, y0);
  EXPECT_EQ(zoom1, zoom0);
}

TEST_F(LoadRouteTest, RowButtonsDeleteOnlyInDeleteMode) {
  for (const char16_t* f : {u"a.rp", u"b.rp", u"c.RP"}) WriteRoute(f, u"r");
  Open(20, nullptr);
  ASSERT_NE(Screen(), nullptr);
  const std::u16string offLabel = g_LayoutDocument.GetText(5), onLabel = g_LayoutDocument.GetText(6);

  // Off: the button is neither shown nor taken, and a direct command deletes nothing.
  EXPECT_EQ(Widget(kPage, 0, 3)->IsTouchable(), 0);
  Screen()->OnCommand(0, 3, 0, 0);
  EXPECT_TRUE(std::filesystem::exists(PathOf(u"b.rp")));
  EXPECT_EQ(Rows().size(), 3u);

  Tap(kPage, 1, 3);
  EXPECT_EQ(Screen()->deleteMode, 1);
  EXPECT_EQ(Text(kPage, 1, 3), onLabel);
  EXPECT_EQ(List()->RowButtonsVisible, 1);
  Tap(kPage, 0, 3);  // the button of row 1, "b"
  EXPECT_FALSE(std::filesystem::exists(PathOf(u"b.rp")));
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"a", u"c"}));
  EXPECT_EQ(Top(), Screen());
  // The row that moved up deletes by its own listed name.
  Tap(kPage, 0, 3);
  EXPECT_FALSE(std::filesystem::exists(PathOf(u"c.RP")));
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"a"}));

  Tap(kPage, 1, 3);
  EXPECT_EQ(Screen()->deleteMode, 0);
  EXPECT_EQ(Text(kPage, 1, 3), offLabel);
  EXPECT_EQ(List()->RowButtonsVisible, 0);
  Screen()->OnCommand(0, 1, 0, 0);
  EXPECT_TRUE(std::filesystem::exists(PathOf(u"a.rp")));

  // A re-layout keeps the mode and the rows; a new entry starts out of delete mode.
  Tap(kPage, 1, 3);
  frame_->relayoutActive = 1;
  Top()->OnEnter(0);
  frame_->relayoutActive = 0;
  EXPECT_EQ(Screen()->deleteMode, 1);
  EXPECT_EQ(Text(kPage, 1, 3), onLabel);
  EXPECT_EQ(Rows().size(), 1u);
  Top()->OnEnter(0);
  EXPECT_EQ(Screen()->deleteMode, 0);
  EXPECT_EQ(Text(kPage, 1, 3), offLabel);

  Tap(kPage, 1, 1);
  Pump();
  EXPECT_EQ(Top(), recorder_);
}

TEST_F(LoadRouteTest, NoRouteFolderShowsAnEmptyList) {
  std::filesystem::remove_all(RouteDir());
  Open(20, nullptr);
  ASSERT_NE(Screen(), nullptr);
  EXPECT_TRUE(Rows().empty());
  Screen()->OnCommand(0, 0, 0, 0);  // an empty row does nothing
  EXPECT_EQ(Top(), Screen());
}

TEST(LoadRouteSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  std::vector<AddressedWidget> widgets = {{1, 1, false}, {1, 3, false}};
  for (uint32_t w = 0; w < 12; ++w) widgets.push_back({0, w, false});
  ExpectBothSkinsHold(kPage, widgets);
}

}  // namespace
