// The theme place list and the theme place screen in-process on the sample data, on
// theme place files the content writer made: the places by name with their area names
// and distances, the count text, a row on the map, a row's button to the place screen
// with its texts and the picture read at its offset, and damaged files (an empty list
// or no detail, no picture past the file's end).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/AppHelpers.h"
#include "app/GpsReceiver.h"
#include "app/ModuleManager.h"
#include "base/MapMath.h"
#include "base/jpeg/mJpeg.h"
#include "ceplat/Text.h"
#include "screens/RoutePlanner.h"
#include "screens/ThemeInfo.h"
#include "screens/ThemeList.h"
#include "tests/remote/RaTestSupport.h"
#include "tests/screens/ScreenFixture.h"
#include "tools/contentwriter/ThemePoiWriter.h"
#include "tools/testserver/TestServer.h"
#include "ui/ListLayer.h"

namespace {

using nlohmann::json;

// Drives the place list and the place screen through layout widgets and commands, and reads
// results back from the widgets, the screens' fields and the map centre. The place tests share one
// path: Model describes three places as JSON, Write turns them into a file in the device tree,
// OpenList opens it on screen 22 and waits for loading to end, and OpenInfo goes from a row to the
// place screen. Coordinates are offsets from the map centre taken in SetUp, so distances and
// positions follow from cx_ and cy_. The route tests add a local server and the remote module on
// top of that, and count what reaches the server.
constexpr char16_t kListPage[] = u"ThemeList";
constexpr char16_t kInfoPage[] = u"ThemeInfo";

// Writes two digits per byte, high half first, so 0x5A becomes "5A". Model hands a picture to the
// content writer in this form, as an attachment's "hex" value.
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::vector<uint8_t> Jpeg(int w, int h) { return GreyJpeg(w, h, 0x50); }

// The first two numbers are layer and widget: {1, 3} on the list page is where the count text is
// read, and {0, 3} on the place page is the picture box. A skin without one of them would leave
// the tests below, and the screens, with no widget to address.
TEST(ThemeScreenSkins, BothSkinsHoldTheAddressedWidgets) {
  ExpectBothSkinsHold(kListPage, {{0, 0, false}, {0, 1, false}, {1, 1, false}, {1, 3, false}});
  ExpectBothSkinsHold(kInfoPage, {{0, 0, false},
                                  {0, 1, false},
                                  {0, 2, false},
                                  {0, 3, false},
                                  {0, 4, false},
                                  {0, 5, false},
                                  {0, 7, false},
                                  {0, 9, false},
                                  {1, 1, false},
                                  {1, 3, false}});
}

// The place's name (and "POI명칭" in its stead) stands centred over the place's frame.
TEST(ThemeScreenSkins, PlaceNameIsCentredOverItsFrame) {
  ForEachSampleSkin(kInfoPage, [](CLayoutDocument& doc, int32_t, int32_t) {
    RECT frame{};
    doc.GetWidget(kInfoPage, 0, 1)->GetRect(&frame);
    for (uint32_t w : {0u, 2u}) {
      RECT r{};
      doc.GetWidget(kInfoPage, 0, w)->GetRect(&r);
      // Sums of the edges stand for twice the centre, which avoids halving. A frame from 10 to 110
      // and a text from 22 to 102 give 120 and 124: the difference of 4 just passes and means
      // centres 2 pixels apart.
      EXPECT_LE(std::abs((r.left + r.right) - (frame.left + frame.right)), 4) << "widget " << w;
      // Centring alone would let a text wider than the frame through, so both edges are held
      // inside it as well.
      EXPECT_TRUE(r.left >= frame.left && r.right <= frame.right) << "widget " << w;
    }
  });
}

TEST(ThemePicture, ReadsOnlyWhatTheFileHolds) {
  DeviceTree env;
  env.WriteFile("UserData/p.bin", "0123456789");
  const char16_t* path = u"\\UserData\\p.bin";
  std::vector<uint8_t> out;
  ASSERT_TRUE(ReadThemePicture(path, 2, 3, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "234");
  ASSERT_TRUE(ReadThemePicture(path, 8, 100, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "89") << "cut at the file's end";
  // The file has 10 bytes: offset 10 is exactly its end, 11 lies past it, and 0xFFFFFFFF plus the
  // length 4 would wrap to 3 in 32 bits. Having nothing to read still counts as success. out holds
  // "89" from the call before, so an empty result also shows that old bytes are dropped.
  for (uint32_t offset : {10u, 11u, 0xFFFFFFFFu}) {
    ASSERT_TRUE(ReadThemePicture(path, offset, 4, &out));
    EXPECT_TRUE(out.empty()) << offset;
  }
  ASSERT_TRUE(ReadThemePicture(path, 0, 0, &out));
  EXPECT_TRUE(out.empty());
  // A file that can't be opened is the failing case, which lets a caller tell it from a picture
  // with no bytes.
  EXPECT_FALSE(ReadThemePicture(u"\\UserData\\missing.bin", 0, 4, &out));
}

// Fixture for the list and the place screen, with the MODULE_ZEF library loaded and open. It holds
// the map centre that the sample places are laid around, and the file name handed to the list
// screen.
class ThemeScreensTest : public ScreenFixture {
 protected:
  // The library goes into the device tree before the base set-up runs. A failed ASSERT in the base
  // SetUp returns from that function alone, hence the check before the modules are used. The
  // centre comes last because map_ exists only after the base set-up.
  void SetUp() override {
    ASSERT_TRUE(env_.AddLibraries({"ZEF.so"}));
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(g_ModuleManager.Load(MODULE_ZEF), 1);
    ASSERT_EQ(g_ModuleManager.Open(MODULE_ZEF, 1), 1);
    map_->ctx.disp.GetCenter(&cx_, &cy_);
  }
  // Three places around the map's centre, written as UserData/Theme/<file>; the first
  // place (by name) has a JPEG as its first attachment.
  json Model() {
    json m = {{"format", "themepoi"}, {"version", 0x10000}, {"date", 91130}, {"name", "강남 산책"}};
    // The array order differs from the name order on purpose of the sorting check: the list must
    // show 가로수길, 도산공원, 신사공원. 신사공원, with the JPEG and all texts, therefore ends up in row 2. 가로수길
    // has neither phone, address, description nor attachment and leads to the placeholders.
    m["places"] = json::array({
        {{"name", "신사공원"},
         {"code", "1168010700"},
         {"kind", 0x1201},
         {"x", cx_ + 3000},
         {"y", cy_},
         {"phone", "02-3445-0000"},
         {"address", "서울 강남구 신사동 1"},
         {"description", "작은 공원"},
         {"attachments", json::array({{{"hex", Hex(Jpeg(40, 30))}}})}},
        {{"name", "가로수길"}, {"code", "1168010700"}, {"kind", 0x1202}, {"x", cx_}, {"y", cy_ + 2000}},
        {{"name", "도산공원"},
         {"code", "1168010800"},
         {"kind", 0x1203},
         {"x", cx_ - 1000},
         {"y", cy_ - 1000},
         {"address", "서울 강남구 신사동 649"}},
    });
    return m;
  }
  // Returns the file's bytes so that a test can cut them and write the pieces again. A failed
  // build is reported with EXPECT, since ASSERT can't be used in a function that returns a value;
  // the test then goes on.
  std::string Write(const std::string& file, const json& model, json* layout = nullptr) {
    std::string bytes, error;
    EXPECT_TRUE(contentwriter::BuildThemePoiFile(model, &bytes, layout, &error)) << error;
    env_.WriteFile("UserData/Theme/" + file, bytes);
    return bytes;
  }
  // Opens the list on a file below UserData/Theme and returns the screen, or null if another
  // screen is on top. Open gets a bare pointer, so the text is kept in name_, which outlives the
  // caller's temporary string.
  ThemeList* OpenList(const std::u16string& name) {
    name_ = name;
    Open(22, name_.c_str());
    auto* s = dynamic_cast<ThemeList*>(Top());
    if (!s) return nullptr;
    // Waits up to 500 times 10 ms, about 5 s. Messages are pumped in between because the loading
    // may need this thread to handle them. Running out of time is not reported here; the callers'
    // row checks then see what there is.
    for (int i = 0; i < 500 && s->Loading(); ++i) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Handles messages that were posted between the last round of the loop and the end of the
    // loading.
    Pump();
    s->Redraw();
    return s;
  }
  // Collects Text1 of the stored rows for text 1 and Text2 for another value. A row without the
  // text gives an empty string, so positions stay aligned with the rows; a missing list gives no
  // rows.
  std::vector<std::u16string> Rows(ThemeList* s, int text) {
    std::vector<std::u16string> out;
    for (int32_t i = 0; s->list && i < s->list->GetStoredCount(); ++i) {
      const ListLayerItem* item = s->list->GetItem(i);
      const auto& t = text == 1 ? item->Text1 : item->Text2;
      out.push_back(t ? std::u16string(t.get()) : std::u16string());
    }
    return out;
  }
  // Asks the module for the expected area name at a point, so that the checks don't depend on
  // literal names from the map data.
  std::u16string Area(int32_t x, int32_t y) {
    char16_t area[50] = {};
    g_ModuleManager.GetAreaName(MapPoint{x, y}, area, 50);
    return area;
  }
  // Sends the command straight to the list instead of tapping. In layer 0, row r has its body at
  // widget 2r and its button at 2r + 1, so row 2 opens with 5. The result is null when no place
  // screen came to the top.
  ThemeInfo* OpenInfo(ThemeList* list, uint32_t widget) {
    list->OnCommand(0, static_cast<uint8_t>(widget), 0, 0);
    Pump();
    return dynamic_cast<ThemeInfo*>(Top());
  }

  int32_t cx_ = 0, cy_ = 0;
  std::u16string name_;
};

TEST_F(ThemeScreensTest, PlacesByNameWithAreaNamesDistancesAndTheCount) {
  Write("gangnam.bin", Model());
  ThemeList* s = OpenList(u"gangnam.bin");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Rows(s, 1), (std::vector<std::u16string>{u"가로수길", u"도산공원", u"신사공원"}));
  EXPECT_EQ(Rows(s, 2),
            (std::vector<std::u16string>{Area(cx_, cy_ + 2000), Area(cx_ - 1000, cy_ - 1000), Area(cx_ + 3000, cy_)}));
  EXPECT_EQ(Text(kListPage, 1, 3), u"3 건");
  // Each row's place: its list position, the theme place kind and its distance text.
  const int32_t xs[3] = {cx_, cx_ - 1000, cx_ + 3000}, ys[3] = {cy_ + 2000, cy_ - 1000, cy_};
  for (int32_t i = 0; i < 3; ++i) {
    // The list keeps a pointer to the row's PlaceRecord in the item value, hence the cast back
    // from a number.
    const auto* place = reinterpret_cast<const PlaceRecord*>(s->list->GetItemValue(i));
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->listIndex, i);
    EXPECT_EQ(place->x, xs[i]);
    // This holds for 신사공원 too, although its file entry has a phone number: the list's record
    // carries the placeholder, and the real number appears on the place screen.
    EXPECT_EQ(std::u16string(place->phone), u"정보없음");
    const MapPoint c{cx_, cy_}, p{xs[i], ys[i]};
    char16_t distance[10] = {};
    // The expected text goes through the same formatter, from the distance between the map centre
    // and the place divided by 1000. The centre must still be the one read in SetUp, so this runs
    // before a row moves the map.
    FormatDistance(static_cast<uint32_t>(MapDistance(&c, &p) / 1000), distance, 10);
    EXPECT_EQ(std::u16string(place->distanceText), distance) << i;
  }

  // A row: the map, centred on the place.
  s->OnCommand(0, 2, 0, 0);
  Pump();
  EXPECT_EQ(Top(), map_);
  int32_t x = 0, y = 0;
  map_->ctx.disp.GetCenter(&x, &y);
  EXPECT_EQ(x, cx_ - 1000);
  EXPECT_EQ(y, cy_ - 1000);
}

TEST_F(ThemeScreensTest, RowButtonShowsThePlaceWithThePictureAtItsOffset) {
  Write("gangnam.bin", Model());
  ThemeList* list = OpenList(u"gangnam.bin");
  ASSERT_NE(list, nullptr);
  ThemeInfo* info = OpenInfo(list, 5);  // 신사공원
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(std::u16string(info->block.fileName), u"gangnam.bin");
  EXPECT_EQ(info->block.place.sourceKind, 6);
  EXPECT_EQ(Text(kInfoPage, 0, 0), u"신사공원");
  // Widgets 0 and 2 lie over the same frame, so the placeholder has to be empty while the name
  // shows; otherwise the two texts would overlap.
  EXPECT_EQ(Text(kInfoPage, 0, 2), u"");
  EXPECT_EQ(Text(kInfoPage, 0, 4), u"작은 공원");
  EXPECT_EQ(Text(kInfoPage, 0, 5), u"서울 강남구 신사동 1");
  EXPECT_EQ(Text(kInfoPage, 0, 7), u"02-3445-0000");
  auto* box = dynamic_cast<CBoxWidget*>(Widget(kInfoPage, 0, 3));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->kind, 10);
  ASSERT_NE(box->bitmap, nullptr);
  EXPECT_EQ(box->bitmapHeader.biWidth, 40);
  // A bitmap header may give a negative height for rows stored from the top down, so the size is
  // compared without its sign.
  EXPECT_EQ(box->bitmapHeader.biHeight < 0 ? -box->bitmapHeader.biHeight : box->bitmapHeader.biHeight, 30);
  EXPECT_TRUE(info->picture.empty()) << "the bytes go once decoded";

  // Back, and a place without a picture or texts: the placeholders.
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
  Pump();
  ASSERT_EQ(Top(), list);
  info = OpenInfo(list, 1);  // 가로수길
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Text(kInfoPage, 0, 0), u"가로수길");
  EXPECT_EQ(Text(kInfoPage, 0, 4), u"정보없음");
  EXPECT_EQ(Text(kInfoPage, 0, 7), u"정보없음");
  box = dynamic_cast<CBoxWidget*>(Widget(kInfoPage, 0, 3));
  ASSERT_NE(box, nullptr);
  // The same widget showed the first place's bitmap a moment ago, so null also proves that the old
  // picture doesn't stay behind.
  EXPECT_EQ(box->bitmap, nullptr);

  // Show on the map from the place screen over the list: the map, centred on it.
  info->OnCommand(1, 3, 0, 0);
  Pump();
  EXPECT_EQ(Top(), map_);
  EXPECT_EQ(list->placeOpened, 1);
}

TEST_F(ThemeScreensTest, NoPlacesOrNoFileShowTheCountText) {
  json empty = Model();
  empty["places"] = json::array();
  Write("empty.bin", empty);
  // A sound file with no places and a file that was never written must look alike: no rows, and
  // the plain label 검색건수 instead of a count of 0.
  for (const char16_t* name : {u"empty.bin", u"missing.bin", u""}) {
    ThemeList* s = OpenList(name);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->list->GetStoredCount(), 0) << ceplat::ToUtf8(name);
    EXPECT_EQ(Text(kListPage, 1, 3), u"검색건수");
    // Leaves the list so that the next name opens from the same starting screen.
    PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
    Pump();
  }
}

TEST_F(ThemeScreensTest, DamagedFilesGiveAnEmptyListOrNoDetailWithoutAPicturePastTheEnd) {
  // The picture's offset lies past the file's end: the texts, no picture.
  json model = Model();
  // Giving size and offset instead of "hex" makes the entry point at 0x7FFFFF, over 8 million
  // bytes in, while the file itself is small. The place's texts must not suffer from that.
  model["places"][0]["attachments"] = json::array({{{"size", 1000}, {"offset", 0x7FFFFF}}});
  Write("far.bin", model);
  ThemeList* list = OpenList(u"far.bin");
  ASSERT_NE(list, nullptr);
  ThemeInfo* info = OpenInfo(list, 5);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Text(kInfoPage, 0, 0), u"신사공원");
  auto* box = dynamic_cast<CBoxWidget*>(Widget(kInfoPage, 0, 3));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->bitmap, nullptr);
  // The first back leaves the place screen, the second the list.
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
  Pump();

  // Cut copies of the file: every place screen reached shows without crashing.
  json layout;
  const std::string whole = Write("whole.bin", Model(), &layout);
  // The cuts leave an empty file, 10 bytes, half of the file, and all but its last byte.
  for (size_t cut : {size_t{0}, size_t{10}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    env_.WriteFile("UserData/Theme/cut.bin", whole.substr(0, cut));
    ThemeList* s = OpenList(u"cut.bin");
    ASSERT_NE(s, nullptr);
    const int32_t rows = s->list->GetStoredCount();
    const std::u16string count = Text(kListPage, 1, 3);
    // How many rows survive a cut is left open; what must hold is that the count text agrees with
    // the list. No rows go with the plain label, and otherwise the text ends in a space and 건, the
    // two units compared.
    if (rows == 0) EXPECT_EQ(count, u"검색건수");
    else EXPECT_EQ(count.substr(count.size() - 2), u" 건") << ceplat::ToUtf8(count.c_str());
    for (int32_t r = 0; r < rows && r < 5; ++r) {
      // A row that opens no place screen must skip the back below: sent from the list itself, it
      // would leave the list while the loop still uses it.
      if (!OpenInfo(s, static_cast<uint32_t>(2 * r + 1))) continue;
      PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
      Pump();
    }
    PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
    Pump();
  }
}

// Route here from the place screen with a start set: the route request to the sample
// server on 127.0.0.1 through the real remote access library, then the map (109 with 2);
// without a start or a fix: the message, nothing sent.
class ThemeRouteTest : public ThemeScreensTest {
 protected:
  // Adds its library before the parent's set-up, then brings up the interfaces and the server
  // before the remote module is loaded and opened. The route planner is global, so it is cleared
  // here and again in TearDown to keep a start or goal from reaching another test.
  void SetUp() override {
    ASSERT_TRUE(env_.AddLibraries({"Relavo.so"}));
    ThemeScreensTest::SetUp();
    if (HasFatalFailure()) return;
    SetInterfaces(env_, "1 24 5\n2 6 5\n");
    StartSampleServer(env_, &server_);
    if (HasFatalFailure()) return;
    ASSERT_EQ(g_ModuleManager.Load(MODULE_REMOTE), 1);
    ASSERT_EQ(g_ModuleManager.Open(MODULE_REMOTE, 0), 1);
    g_RoutePlanner.Clear();
  }
  void TearDown() override {
    g_RoutePlanner.Clear();
    // The screens go first and the server last, so the server is still there for whatever the
    // teardown ends.
    ThemeScreensTest::TearDown();
    server_.reset();
  }
  // Counts over all requests the server has recorded since it started, so the numbers add up
  // within a test.
  size_t RouteRequests() {
    size_t n = 0;
    for (const auto& r : server_->Requests()) n += r.message == "MRP01";
    return n;
  }
  // The layer and popup state are checked as well as the text, because a widget can still hold its
  // text after the box is closed. An empty string means that no message is showing.
  std::u16string PopupText() {
    CWidget* w = g_LayoutDocument.GetWidget(u"System", 0, 1);
    return w && w->GetTextPointer() && g_LayoutDocument.popupState == 0 && LayerShown(u"System", 0)
               ? std::u16string(w->GetTextPointer())
               : std::u16string();
  }
  std::unique_ptr<tovira_test::TestServer> server_;
};

TEST_F(ThemeRouteTest, RouteHereWithAStartAsksTheServerAndGoesToTheMap) {
  Write("gangnam.bin", Model());
  ThemeList* list = OpenList(u"gangnam.bin");
  ASSERT_NE(list, nullptr);
  ThemeInfo* info = OpenInfo(list, 5);  // 신사공원
  ASSERT_NE(info, nullptr);
  // A valid fix can serve as the start, so the message is expected only without one. This part
  // must come before SetStart, since a start would also keep the message away.
  if (g_GpsReceiver.FixValid() == 0) {
    Tap(kInfoPage, 0, 9);
    EXPECT_EQ(PopupText(), u"지도 상에서 출발지를 설정해 주세요.\n(핀버튼 이용)");
    EXPECT_EQ(RouteRequests(), 0u);
    Tap(u"System", 0, 2);
    ASSERT_EQ(Top(), info);
  }
  const MapPoint start{cx_ - 2000, cy_ - 1000};
  g_RoutePlanner.SetStart(&start);
  Tap(kInfoPage, 0, 9);
  Pump();
  // The count covers the whole test, so 1 means that the second tap sent one request and the
  // earlier one, if made, sent none.
  EXPECT_EQ(RouteRequests(), 1u);
  EXPECT_EQ(g_RoutePlanner.goal.set, 1);
  EXPECT_EQ(g_RoutePlanner.goal.x, cx_ + 3000);
  EXPECT_EQ(std::u16string(g_RoutePlanner.goal.name), u"신사공원");
  EXPECT_EQ(Top(), map_) << "back to the map";
}

}  // namespace
