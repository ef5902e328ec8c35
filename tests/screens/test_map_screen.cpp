// The map screen in-process on the real libraries and the sample data: the frames the
// zoom and pan animation puts on the window, the single render at its end, the stop on
// a re-layout request, and the drag preview. The graphics module's BitBltTo (how every
// animation and preview frame reaches the window) and the display's Render are counted
// through wrapped operation tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/MainFrame.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "app/UiFonts.h"
#include "base/mFile.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "screens/MapScreen.h"
#include "tests/app/SampleMapFrame.h"
#include "tests/support/DeviceTree.h"
#include "ui/ImageWidget.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace {

constexpr int32_t kW = 800, kH = 480;
constexpr int32_t kCentreX = kSampleCentreX, kCentreY = kSampleCentreY;

// What reached the window or the display, in order: 'B' a graphics-module blit to a
// device context, 'R' a display render.
std::mutex g_eventsLock;
std::string g_events;
std::function<void()> g_afterBlit;
const PixovaOps* g_realPix = nullptr;
const DispOps* g_realDisp = nullptr;
PixovaOps g_countingPix;
DispOps g_countingDisp;

void Note(char c) {
  std::lock_guard<std::mutex> lock(g_eventsLock);
  g_events.push_back(c);
}

int32_t CountingBitBltTo(PixovaSelf self, HDC target, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                         int32_t sy, uint32_t rop) {
  const int32_t r = g_realPix->BitBltTo(self, target, x, y, w, h, sx, sy, rop);
  Note('B');
  if (g_afterBlit) g_afterBlit();
  return r;
}

uint8_t CountingRender(ModuleInterface* self, uint8_t force, uint8_t* target) {
  Note('R');
  return g_realDisp->Render(self, force, target);
}

struct Rgb {
  int r, g, b;
};

bool Near(Rgb a, Rgb b, int tolerance = 2) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class MapScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartSampleMapFrame(env_, kW, kH, &frame_, &map_);
    if (HasFatalFailure()) return;
    // The content overlay's worker redraws when its lists arrive: stopped, the events
    // counted are those of the view alone.
    map_->overlay.Stop();
    // Count from here on.
    g_realPix = g_ModuleManager.Pixova->ops;
    g_countingPix = *g_realPix;
    g_countingPix.BitBltTo = CountingBitBltTo;
    g_ModuleManager.Pixova->ops = &g_countingPix;
    g_realDisp = g_ModuleManager.dispOps();
    g_countingDisp = *g_realDisp;
    g_countingDisp.Render = CountingRender;
    g_ModuleManager.Disp->ops = &g_countingDisp;
    Events();
  }

  void TearDown() override {
    if (map_) map_->StopAnimation();
    g_afterBlit = nullptr;
    if (g_realPix && g_ModuleManager.Pixova) g_ModuleManager.Pixova->ops = g_realPix;
    if (g_realDisp && g_ModuleManager.Disp) g_ModuleManager.Disp->ops = g_realDisp;
    g_realPix = nullptr;
    g_realDisp = nullptr;
    StopSampleMapFrame(frame_, map_);
  }

  // The events so far; the record starts again empty.
  static std::string Events() {
    std::lock_guard<std::mutex> lock(g_eventsLock);
    std::string e;
    e.swap(g_events);
    return e;
  }
  double Zoom() {
    double z = 0;
    g_ModuleManager.dispOps()->GetZoom(g_ModuleManager.Disp, &z);
    return z;
  }
  void SetZoom(double z) {
    ASSERT_EQ(g_ModuleManager.dispOps()->SetZoom(g_ModuleManager.Disp, z), 1);
    {
      ceplat::UiLockGuard lock;
      map_->Redraw();
    }
    Events();
  }
  // The window surface, top-down rows of 24-bit pixels.
  std::vector<Rgb> Window() {
    std::vector<Rgb> out;
    ceplat::UiLockGuard lock;
    ceplat::SurfaceView v{};
    if (!ceplat::GetWindowSurface(frame_->hwnd, &v)) return out;
    out.resize(static_cast<size_t>(v.width) * v.height);
    for (int y = 0; y < v.height; ++y)
      for (int x = 0; x < v.width; ++x) {
        const uint8_t* p = v.bits + static_cast<size_t>(v.height - 1 - y) * v.stride + x * 3;
        out[static_cast<size_t>(y) * v.width + x] = Rgb{p[2], p[1], p[0]};
      }
    return out;
  }
  static Rgb At(const std::vector<Rgb>& surface, int x, int y) { return surface[static_cast<size_t>(y) * kW + x]; }

  DeviceTree env_;
  CMainFrame* frame_ = nullptr;
  MapScreen* map_ = nullptr;
};

TEST_F(MapScreenTest, AnimationFramesThenOneRender) {
  struct Case {
    const char* what;
    double zoomBefore;
    std::function<void(MapScreen*)> act;
    std::string events;  // on the window and the display, in order
    double zoomAfter;
  } cases[] = {
      {"one level in", 9.0, [](MapScreen* m) { m->ZoomBySteps(1); }, "BBBR", 10.0},
      {"one level out", 9.0, [](MapScreen* m) { m->ZoomBySteps(-1); }, "BBBR", 8.0},
      {"past the top, cut to 12", 11.0, [](MapScreen* m) { m->ZoomBySteps(3); }, "BBBR", 12.0},
      {"in at 12.0", 12.0, [](MapScreen* m) { m->ZoomBySteps(1); }, "", 12.0},
      {"out at 1.0", 1.0, [](MapScreen* m) { m->ZoomBySteps(-1); }, "", 1.0},
      {"pan of 50 x 50 pixels", 9.0, [](MapScreen* m) { m->PanToScreenPoint(kW / 2 + 50, kH / 2 + 50); }, "BBR", 9.0},
      {"pan of 200 x 60 pixels", 9.0, [](MapScreen* m) { m->PanToScreenPoint(kW / 2 + 200, kH / 2 + 60); }, "BBBR",
       9.0},
      {"pan to the centre itself", 9.0, [](MapScreen* m) { m->PanToScreenPoint(kW / 2, kH / 2); }, "", 9.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetZoom(c.zoomBefore);
    {
      ceplat::UiLockGuard lock;  // as the UI thread runs its commands
      c.act(map_);
    }
    map_->StopAnimation();
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(Zoom(), c.zoomAfter);
    // Zoom in (1,8) only below 12.0, zoom out (1,9) only above 1.0.
    CWidget* in = g_LayoutDocument.GetWidget(u"MapScreen", 1, 8);
    CWidget* out = g_LayoutDocument.GetWidget(u"MapScreen", 1, 9);
    ASSERT_TRUE(in && out);
    EXPECT_EQ(in->IsEnabled() != 0, c.zoomAfter != 12.0);
    EXPECT_EQ(out->IsEnabled() != 0, c.zoomAfter != 1.0);
    EXPECT_EQ(map_->animating.load(), 0);
    EXPECT_EQ(frame_->mapBusy.load(), 0);
  }
}

TEST_F(MapScreenTest, AReLayoutRequestStopsTheAnimationWithoutItsEnd) {
  // The request comes while the first frame is on the window.
  g_afterBlit = [this] { frame_->relayoutActive = 1; };
  {
    ceplat::UiLockGuard lock;
    map_->ZoomBySteps(1);
  }
  map_->StopAnimation();
  g_afterBlit = nullptr;
  // One frame, then nothing: no render of the new level (FinishAnimation did not run).
  EXPECT_EQ(Events(), "B");
  EXPECT_EQ(map_->animating.load(), 0);
  EXPECT_EQ(frame_->mapBusy.load(), 0);
  // The display changed its zoom at once all the same.
  EXPECT_EQ(Zoom(), 10.0);
  frame_->relayoutActive = 0;
}

TEST_F(MapScreenTest, AfterARotationTheScreenDrawsAndAnimatesAtTheNewSize) {
  {
    ceplat::UiLockGuard lock;
    frame_->Relayout();
    frame_->relayoutActive = 0;
    map_->Redraw();
  }
  ASSERT_EQ(g_ScreenWidth, kH);
  ASSERT_EQ(g_ScreenHeight, kW);
  Events();
  // The frame copy was made again at 480 x 800: a zoom animates and ends as before.
  {
    ceplat::UiLockGuard lock;
    map_->ZoomBySteps(1);
  }
  map_->StopAnimation();
  EXPECT_EQ(Events(), "BBBR");
  EXPECT_EQ(Zoom(), 10.0);
  ceplat::SurfaceView v{};
  {
    ceplat::UiLockGuard lock;
    ASSERT_TRUE(ceplat::GetWindowSurface(frame_->hwnd, &v));
    ASSERT_EQ(v.width, kH);
    ASSERT_EQ(v.height, kW);
    // The portrait skin's zoom-in button (1,8) is on the window.
    const uint8_t* p = v.bits + static_cast<size_t>(v.height - 1 - 110) * v.stride + 25 * 3;
    EXPECT_TRUE(Near(Rgb{p[2], p[1], p[0]}, Rgb{0x2A, 0x5C, 0xAA}))
        << int(p[2]) << "," << int(p[1]) << "," << int(p[0]);
  }
  RECT r{};
  CWidget* search = g_LayoutDocument.GetWidget(u"MapScreen", 1, 2);
  ASSERT_NE(search, nullptr);
  search->GetRect(&r);
  EXPECT_LE(r.right, kH);
}

TEST_F(MapScreenTest, DragPreviewShiftsTheLastFrame) {
  int32_t cx0 = 0, cy0 = 0;
  ASSERT_EQ(g_ModuleManager.dispOps()->GetCenter(g_ModuleManager.Disp, &cx0, &cy0), 1);
  const std::vector<Rgb> before = Window();
  ASSERT_EQ(before.size(), static_cast<size_t>(kW) * kH);
  // A pen down on the bare map (the touch handling sets the drag flag there).
  map_->dragging = 1;
  map_->pressPoint[0] = map_->lastDragX = 400;
  map_->pressPoint[1] = map_->lastDragY = 240;

  // 29 pixels: nothing moves, nothing is drawn.
  EXPECT_EQ(map_->OnPenMove(0, 371, 211), 0);
  EXPECT_EQ(Events(), "");
  const std::vector<Rgb> still = Window();
  int changed = 0;
  for (size_t i = 0; i < still.size(); ++i) changed += !Near(still[i], before[i], 0);
  EXPECT_EQ(changed, 0);

  // 40 pixels left: the last frame shifted left by 40 with a 5-pixel grey strip at its
  // right edge, white beyond; the display is neither moved nor asked for a frame (no
  // render is counted).
  EXPECT_EQ(map_->OnPenMove(0, 360, 240), 1);
  EXPECT_EQ(Events(), "B");
  const std::vector<Rgb> after = Window();
  int differ = 0, compared = 0;
  for (int y = 60; y < 400; y += 7)
    for (int x = 120; x < 650; x += 5) {
      ++compared;
      differ += !Near(At(after, x, y), At(before, x + 40, y));
    }
  EXPECT_EQ(differ, 0) << "of " << compared << " pixels of the map area";
  const Rgb grey{102, 102, 102}, white{255, 255, 255};
  for (int x = kW - 40; x < kW - 35; ++x)
    EXPECT_TRUE(Near(At(after, x, 400), grey)) << x << ": " << At(after, x, 400).r;
  EXPECT_TRUE(Near(At(after, kW - 34, 400), white));
  EXPECT_TRUE(Near(At(after, kW - 20, 400), white));
  int32_t cx1 = 0, cy1 = 0;
  ASSERT_EQ(g_ModuleManager.dispOps()->GetCenter(g_ModuleManager.Disp, &cx1, &cy1), 1);
  EXPECT_EQ(cx1, cx0);
  EXPECT_EQ(cy1, cy0);
  EXPECT_EQ(map_->lastDragX, 360);

  // 40 pixels up: shifted up, the grey strip 5 pixels high along the bottom edge.
  EXPECT_EQ(map_->OnPenMove(0, 400, 200), 1);
  EXPECT_EQ(Events(), "B");
  const std::vector<Rgb> up = Window();
  differ = 0;
  for (int y = 60; y < 380; y += 7)
    for (int x = 120; x < 650; x += 5) differ += !Near(At(up, x, y), At(before, x, y + 40));
  EXPECT_EQ(differ, 0);
  for (int y = kH - 40; y < kH - 35; ++y) EXPECT_TRUE(Near(At(up, 400, y), grey)) << y;
  EXPECT_TRUE(Near(At(up, 400, kH - 20), white));
  ASSERT_EQ(g_ModuleManager.dispOps()->GetCenter(g_ModuleManager.Disp, &cx1, &cy1), 1);
  EXPECT_EQ(cx1, cx0);
  EXPECT_EQ(cy1, cy0);
  EXPECT_EQ(Events(), "");
}

// The screen shows the area box (1,10) itself, only while its centre lies in an area;
// and the frame heard of the first map frame from the screen.
// The marker mode's hint stands over the map through later redraws until the marker's
// menu opens or the mode ends, and comes back when the menu closes.
TEST_F(MapScreenTest, MarkerHintStaysOnTheMapWhileTheMarkerModeWaitsForThePin) {
  CWidget* hint = g_LayoutDocument.GetWidget(u"MapScreen", 0, 3);
  ASSERT_NE(hint, nullptr);
  RECT r{};
  hint->GetRect(&r);
  const int hx = r.left + 4, hy = (r.top + r.bottom) / 2;  // the hint's fill, left of its text
  const Rgb fill{0xFF, 0xFF, 0xE0};
  auto command = [&](uint8_t layer, uint8_t widget) {
    ceplat::UiLockGuard lock;
    map_->OnCommand(layer, widget, 0, 0);
  };
  auto redraw = [&] {
    ceplat::UiLockGuard lock;
    map_->Redraw();
  };
  auto shown = [&] {
    const std::vector<Rgb> w = Window();
    return hint->IsVisible() != 0 && !w.empty() && Near(At(w, hx, hy), fill);
  };
  ASSERT_FALSE(shown());
  command(1, 6);  // marker mode on
  EXPECT_EQ(map_->markerMode, 1);
  EXPECT_TRUE(shown());
  redraw();
  redraw();
  EXPECT_TRUE(shown()) << "a later redraw keeps the hint";
  command(4, 0);  // the centred marker pressed: its menu
  EXPECT_EQ(map_->markerMenuShown, 1);
  EXPECT_FALSE(shown());
  command(4, 0);  // pressed again: the menu closes, the hint is back
  EXPECT_TRUE(shown());
  command(1, 6);  // marker mode off
  EXPECT_FALSE(shown());
}

TEST_F(MapScreenTest, TheAreaBoxShowsOnlyInsideAnAreaAndTheFrameHearsOfTheFirstFrame) {
  EXPECT_GE(frame_->FirstFrameMilliseconds(), 0);
  CWidget* box = g_LayoutDocument.GetWidget(u"MapScreen", 1, 10);
  ASSERT_NE(box, nullptr);
  struct Case {
    const char* what;
    MapPoint centre;
    bool shown;
  } cases[] = {
      {"outside every area", MapPoint{1000, 1000}, false},
      {"the sample centre", MapPoint{kCentreX, kCentreY}, true},
      {"outside again", MapPoint{1000, 1000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    map_->centre = c.centre;
    {
      ceplat::UiLockGuard lock;
      map_->Redraw();
    }
    EXPECT_EQ(box->IsVisible() != 0, c.shown);
  }
}

}  // namespace

namespace {

// Both sample skins hold the page with its six layers and every widget the map screen
// addresses, of the kind it uses there (markers and pins images, texts and buttons boxes).
TEST(MapScreenSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  DeviceTree env;
  ASSERT_TRUE(env.AddData({"ToviraR61.skn", "ToviraR62.skn"}));
  struct Widget {
    uint32_t layer, index;
    bool image;
  };
  const std::vector<Widget> addressed = {
      {0, 0, true},  {0, 1, false},  {0, 2, true},   {0, 3, false}, {0, 4, true},   {0, 5, true},
      {0, 6, true},  {0, 7, true},   {1, 0, false},  {1, 2, false}, {1, 3, false},  {1, 4, false},
      {1, 5, false}, {1, 6, true},   {1, 8, false},  {1, 9, false}, {1, 10, false}, {2, 3, true},
      {2, 4, false}, {2, 10, false}, {2, 11, false}, {3, 1, false}, {3, 3, false},  {3, 5, false},
      {3, 6, false}, {3, 7, false},  {3, 8, false},  {4, 0, true},  {4, 1, false},  {4, 4, false},
      {5, 1, false}, {5, 4, false},  {5, 3, false},  {5, 6, false}, {5, 8, false},  {5, 13, false},
  };
  struct Skin {
    const char* file;
    int32_t w, h;
  } skins[] = {{"ToviraR61.skn", 800, 480}, {"ToviraR62.skn", 480, 800}};
  for (const Skin& s : skins) {
    SCOPED_TRACE(s.file);
    const std::u16string path = u"\\Data\\" + std::u16string(s.file, s.file + std::strlen(s.file));
    mFile* archive = mFile::Open(path.c_str(), MFILE_READ_ONLY);
    ASSERT_NE(archive, nullptr);
    {
      CLayoutDocument doc;
      doc.windowWidth = s.w;
      doc.windowHeight = s.h;
      ASSERT_EQ(doc.Load(archive), 1);
      ASSERT_EQ(doc.ShowPage(u"MapScreen"), 1);
      CLayoutPage* page = doc.FindPage(u"MapScreen");
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(page->loadedLayerCount, 6);
      // The map shows through: no page background.
      EXPECT_EQ(page->backgroundFlag, 0);
      for (const Widget& w : addressed) {
        CWidget* widget = doc.GetWidget(u"MapScreen", w.layer, w.index);
        ASSERT_NE(widget, nullptr) << w.layer << "," << w.index;
        RECT r{};
        widget->GetRect(&r);
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= s.w && r.bottom <= s.h && r.left < r.right)
            << w.layer << "," << w.index << " lies outside the screen";
        EXPECT_EQ(dynamic_cast<CImageWidget*>(widget) != nullptr, w.image) << w.layer << "," << w.index;
      }
      doc.Destroy();
    }
    mFile::Close(archive);
  }
}

}  // namespace
