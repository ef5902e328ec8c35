// The map screen in-process on the real display libraries and the sample data, with the
// fake search module (tools/fakemods, its scripted result list) behind a test screen
// that stands as the result screen (id 2): places handed back with CMD_SHOW_PLACE and
// the results around them. Each test program holds few tests: the graphics library's
// font cache fills with the fonts of every test's own device tree.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/MainFrame.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/ZefRecords.h"
#include "screens/MapScreen.h"
#include "screens/RoutePlanner.h"
#include "screens/ScreenFactory.h"
#include "screens/SearchResultSource.h"
#include "tests/app/SampleMapFrame.h"
#include "tests/support/DeviceTree.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

constexpr const char16_t* kPage = u"MapScreen";
constexpr int32_t kW = 800, kH = 480;

// Stands for the result screen: the search's fields and the fake module's lists.
inline int g_freedLists = 0;
inline char g_poiDbStandIn;

class TestResultScreen : public SearchResultSource {
 public:
  TestResultScreen() {
    searchType = kKeywordSearch;
    resultKind = 5;
    zef = g_ModuleManager.zef();
    poiDb = reinterpret_cast<ZefPoiDb*>(&g_poiDbStandIn);
    memoStore = g_ModuleManager.memoStore;
  }
  void FreeListItems() override { ++g_freedLists; }
};

inline CScreen* ResultScreenFactory(int32_t id) { return id == 2 ? new TestResultScreen() : nullptr; }

struct Rgb {
  int r, g, b;
};

inline bool Near(Rgb a, Rgb b, int tolerance = 12) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The result marker's states in the sample skin: other results red, the shown one orange;
// the post marker blue, the shown post green.
constexpr Rgb kOtherResult{0xE5, 0x39, 0x35}, kShownResult{0xFB, 0x8C, 0x00};
constexpr Rgb kOtherPost{0x3C, 0xA0, 0xF0}, kShownPost{0x50, 0xC8, 0x78};

class MapResults : public ::testing::Test {
 protected:
  void SetUp() override {
    g_freedLists = 0;
    for (const char* name : {"ZEF.so", "Relavo.so", "libfakemod_common.so"})
      ASSERT_TRUE(env_.AddFile(std::string(TOVIRA_TESTBIN_DIR "/fakemods/") + name, std::string("Tovira/") + name));
    script_ = env_.Native("script.txt");
    Script("");
    setenv("FAKEMOD_SCRIPT", script_.c_str(), 1);
    setenv("FAKEMOD_LOG", env_.Native("calls.log").c_str(), 1);
    StartSampleMapFrame(env_, kW, kH, &frame_, &map_);
    if (HasFatalFailure()) return;
    ASSERT_EQ(g_ModuleManager.Load(MODULE_ZEF), 1);
    ASSERT_EQ(g_ModuleManager.Open(MODULE_ZEF, 0), 1);
    SetScreenFactory(ResultScreenFactory);
    // Three results around the sample centre: the first at the centre itself.
    points_ = {Under(400, 240), Under(250, 150), Under(600, 330)};
  }
  void TearDown() override {
    SetScreenFactory(nullptr);
    StopSampleMapFrame(frame_, map_);
    unsetenv("FAKEMOD_SCRIPT");
    unsetenv("FAKEMOD_LOG");
  }

  void Script(const std::string& text) { std::ofstream(script_) << text; }
  // The fake module's result list: the points with their post icons.
  void ScriptResults(const std::vector<MapPoint>& points, const std::vector<int>& icons = {},
                     const std::string& more = "") {
    std::string list;
    for (size_t i = 0; i < points.size(); ++i) {
      list += (i ? ";" : "") + std::to_string(points[i].x) + "," + std::to_string(points[i].y);
      if (i < icons.size()) list += "," + std::to_string(icons[i]);
    }
    Script("Zef.Results text=" + list + "\n" + more);
  }
  void Pump() {
    MSG m;
    for (int round = 0; round < 3; ++round)
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  MapPoint Under(int32_t sx, int32_t sy) {
    MapPoint p{};
    EXPECT_EQ(g_ModuleManager.dispOps()->ScreenToMap(g_ModuleManager.Disp, sx, sy, &p.x, &p.y), 1);
    return p;
  }
  POINT OnScreen(MapPoint p) {
    int32_t sx = 0, sy = 0;
    EXPECT_EQ(g_ModuleManager.dispOps()->MapToScreenChecked(g_ModuleManager.Disp, p.x, p.y, &sx, &sy), 1);
    return POINT{sx, sy};
  }
  MapPoint Centre() {
    MapPoint c{};
    g_ModuleManager.dispOps()->GetCenter(g_ModuleManager.Disp, &c.x, &c.y);
    return c;
  }
  double Zoom() {
    double z = 0;
    g_ModuleManager.dispOps()->GetZoom(g_ModuleManager.Disp, &z);
    return z;
  }
  // The result screen on top, as the search left it.
  TestResultScreen* OpenResults(int32_t loaded, int32_t searchType = SearchResultSource::kKeywordSearch) {
    frame_->ChangeScreen(2, 0, -1);
    Pump();
    auto* results = dynamic_cast<TestResultScreen*>(frame_->currentScreen);
    EXPECT_NE(results, nullptr);
    if (!results) return nullptr;
    results->loadedCount = loaded;
    results->searchType = searchType;
    results->resultKind = searchType == SearchResultSource::kPostSearch ? 81 : 5;
    results->searchCentre = points_[0];
    return results;
  }
  // A place handed to the map as a screen does (CMD_SHOW_PLACE) with the request mode
  // the map opened that screen with.
  void ShowPlace(int32_t index, int32_t requestMode = 1, int32_t sourceKind = 1) {
    auto* place = new PlaceRecord();
    PlaceRecord::Clear(place);
    place->x = points_[index].x;
    place->y = points_[index].y;
    const std::u16string name = ceplat::FromUtf8("place " + std::to_string(index + 1));
    const std::u16string distance = ceplat::FromUtf8(std::to_string(100 * (index + 1)) + "m");
    ceplat::CopyText(place->name, 50, name.c_str());
    ceplat::CopyText(place->distanceText, 10, distance.c_str());
    place->listIndex = index;
    place->sourceKind = sourceKind;
    map_->request.mode = requestMode;
    PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_SHOW_PLACE, reinterpret_cast<LPARAM>(place));
    Pump();
    map_->StopAnimation();
    Pump();
  }
  CWidget* Widget(uint32_t layer, uint32_t index) { return g_LayoutDocument.GetWidget(kPage, layer, index); }
  std::u16string Text(const char16_t* page, uint32_t layer, uint32_t index) {
    CWidget* w = g_LayoutDocument.GetWidget(page, layer, index);
    return w && w->GetTextPointer() ? std::u16string(w->GetTextPointer()) : std::u16string();
  }
  bool Enabled(uint32_t layer, uint32_t index) {
    CWidget* w = Widget(layer, index);
    return w && w->IsEnabled();
  }
  // Pen down and up through the frame's window, kept apart from the last press.
  void Pen(int32_t downX, int32_t downY, int32_t upX, int32_t upY) {
    std::this_thread::sleep_for(std::chrono::milliseconds(320));
    ceplat::InjectPen(frame_->hwnd, ceplat::PenAction::Down, downX, downY);
    Pump();
    ceplat::InjectPen(frame_->hwnd, ceplat::PenAction::Up, upX, upY);
    Pump();
    map_->StopAnimation();
    Pump();
  }
  void Tap(uint32_t layer, uint32_t index) {
    CWidget* w = Widget(layer, index);
    ASSERT_NE(w, nullptr) << layer << "," << index;
    RECT r{};
    w->GetRect(&r);
    Pen((r.left + r.right) / 2, (r.top + r.bottom) / 2, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // What the window shows at a point.
  Rgb WindowAt(int32_t x, int32_t y) {
    ceplat::UiLockGuard lock;
    ceplat::SurfaceView v{};
    if (!ceplat::GetWindowSurface(frame_->hwnd, &v) || x < 0 || y < 0 || x >= v.width || y >= v.height)
      return Rgb{-1, -1, -1};
    const uint8_t* p = v.bits + static_cast<size_t>(v.height - 1 - y) * v.stride + x * 3;
    return Rgb{p[2], p[1], p[0]};
  }
  std::u16string MessageBoxText() { return Text(u"System", 0, 1); }

  DeviceTree env_;
  std::string script_;
  CMainFrame* frame_ = nullptr;
  MapScreen* map_ = nullptr;
  std::vector<MapPoint> points_;
};
