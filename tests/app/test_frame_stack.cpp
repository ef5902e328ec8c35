// The main frame without start-up: its screen stack, redraw requests, pen filtering,
// the slide and the partial blit, with test screens from a factory of the test.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "app/MainFrame.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "screens/ScreenFactory.h"
#include "tests/support/DeviceTree.h"
#include "ui/LayoutDocument.h"
#include "ui/Screen.h"

namespace {

// Fills the frame's back buffer (24-bit rows padded to 4 bytes) with one colour.
void FillBackBuffer(uint8_t b, uint8_t g, uint8_t r) {
  uint8_t* bits = TheFrame()->GetBackBufferBits();
  if (!bits) return;
  const int64_t stride = (int64_t{g_ScreenWidth} * 3 + 3) & ~int64_t{3};
  for (int64_t y = 0; y < g_ScreenHeight; ++y)
    for (int64_t x = 0; x < g_ScreenWidth; ++x) {
      uint8_t* p = bits + y * stride + x * 3;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
}

std::map<int, int> g_deleted;  // screen serial -> destructor runs
int g_serial = 0;

class TestScreen : public CScreen {
 public:
  explicit TestScreen(int32_t id) : serial(++g_serial) { screenId = id; }
  ~TestScreen() override { ++g_deleted[serial]; }
  void Redraw() override { ++redraws; }
  void Open(intptr_t, int32_t) override { ++opens; }
  void OnEnter(intptr_t) override { ++enters; }
  void Show(intptr_t) override { ++shows; }
  void Hide(intptr_t) override { ++hides; }
  void UnloadPage() override {}
  void OnRelayout() override { ++relayouts; }
  void PaintToBackBuffer() override {
    FillBackBuffer(0, 0, 255);  // the new picture: red
  }
  int32_t OnPenDown(uint32_t, int32_t, int32_t) override { return ++downs; }
  int32_t OnPenUp(uint32_t, int32_t, int32_t) override { return ++ups; }
  int serial;
  int redraws = 0, opens = 0, enters = 0, shows = 0, hides = 0, relayouts = 0, downs = 0, ups = 0;
};

CScreen* Factory(int32_t id) { return id <= 30 ? new TestScreen(id) : nullptr; }

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ScreenWidth = 800;
    g_ScreenHeight = 480;
    g_ProfileStore = ProfileStore();
    g_ProfileStore.CreateAppFoldersFrom(u"\\Tovira");
    SetScreenFactory(Factory);
    frame_ = new CMainFrame();
    ASSERT_TRUE(frame_->Create());
    // No start-up here: the posted CMD_STARTUP is taken away.
    MSG m;
    while (PeekMessageW(&m, frame_->hwnd, WM_FRAME_COMMAND, WM_FRAME_COMMAND, PM_REMOVE)) {
    }
    frame_->CreateBackBuffer();
    frame_->started = 1;
    frame_->ChangeScreen(0, 0, -1);
  }
  void TearDown() override {
    frame_->Shutdown(100);
    DestroyWindow(frame_->hwnd);
    delete frame_;
    SetScreenFactory(nullptr);
    g_ModuleManager.Unload(31);
  }
  TestScreen* At(int i) { return static_cast<TestScreen*>(frame_->stack[i]); }
  void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  uint32_t WindowPixel(int x, int y) {
    ceplat::SurfaceView v{};
    if (!ceplat::GetWindowSurface(frame_->hwnd, &v)) return 0xFFFFFFFF;
    const uint8_t* p = v.bits + static_cast<size_t>(v.height - 1 - y) * v.stride + x * 3;
    return p[0] << 16 | p[1] << 8 | p[2];  // 0x00BBGGRR
  }
  DeviceTree env_;
  CMainFrame* frame_ = nullptr;
};

TEST_F(Frame, RedrawRequestsCollapseAndYieldToPresses) {
  TestScreen* map = At(0);
  const int before = map->redraws;
  for (int i = 0; i < 10; ++i) PostMessageW(frame_->hwnd, WM_FRAME_REDRAW, 0, 0);
  Pump();
  EXPECT_EQ(map->redraws, before + 1);
  // A press waiting in the queue: the redraw is left out.
  ceplat::InjectPen(frame_->hwnd, ceplat::PenAction::Down, 10, 10);
  EXPECT_EQ(frame_->OnFrameRedraw(), 1);
  EXPECT_EQ(map->redraws, before + 1);
}

TEST_F(Frame, APenUpWithin300MsOfAnAcceptedPressIsDropped) {
  ceplat::UseVirtualClock(100000);
  TestScreen* map = At(0);
  frame_->OnLButtonDown(0, 5, 5);
  frame_->OnLButtonUp(0, 5, 5);
  ceplat::AdvanceClock(250);
  frame_->OnLButtonDown(0, 5, 5);  // reaches the screen, its release does not
  frame_->OnLButtonUp(0, 5, 5);
  EXPECT_EQ(map->downs, 2);
  EXPECT_EQ(map->ups, 1);
  ceplat::AdvanceClock(300);
  frame_->OnLButtonDown(0, 5, 5);
  frame_->OnLButtonUp(0, 5, 5);
  EXPECT_EQ(map->downs, 3);
  EXPECT_EQ(map->ups, 2);
  // Before start-up nothing reaches a screen.
  frame_->started = 0;
  ceplat::AdvanceClock(1000);
  frame_->OnLButtonDown(0, 5, 5);
  EXPECT_EQ(map->downs, 3);
  ceplat::UseRealClock();
}

TEST_F(Frame, ScreensAreReusedAndDeletedOnce) {
  frame_->ChangeScreen(1, 0, 1);
  frame_->ChangeScreen(2, 0, 1);
  frame_->ChangeScreen(1, 0, 1);
  ASSERT_EQ(frame_->topIndex, 3);
  EXPECT_EQ(frame_->stack[1], frame_->stack[3]);
  EXPECT_EQ(frame_->stack[1]->GetRefCount(), 2);
  TestScreen* search = At(1);
  frame_->Back(0, 0);
  EXPECT_EQ(frame_->topIndex, 2);
  EXPECT_EQ(search->GetRefCount(), 1);
  EXPECT_EQ(g_deleted[search->serial], 0);
  EXPECT_EQ(At(2)->shows, 1);

  // The post editor (4) is always a new object.
  frame_->ChangeScreen(4, 0, 1);
  frame_->ChangeScreen(4, 0, 1);
  EXPECT_NE(frame_->stack[3], frame_->stack[4]);
  const std::vector<int> serials = {At(1)->serial, At(2)->serial, At(3)->serial, At(4)->serial};
  const int mapSerial = At(0)->serial;
  frame_->BackToMap(0, 0);
  EXPECT_EQ(frame_->topIndex, 0);
  EXPECT_EQ(frame_->currentScreen, frame_->stack[0]);
  for (int s : serials) EXPECT_EQ(g_deleted[s], 1) << s;
  EXPECT_EQ(g_deleted[mapSerial], 0);
  EXPECT_EQ(frame_->FindScreen(0), frame_->stack[0]);
  EXPECT_EQ(frame_->FindScreen(1), nullptr);
}

TEST_F(Frame, RefusedChangesLeaveTheStackAsItWas) {
  TestScreen* map = At(0);
  // Back with the map alone, an id without a class, an eleventh entry: nothing changes.
  frame_->Back(0, 0);
  EXPECT_EQ(frame_->topIndex, 0);
  EXPECT_EQ(map->hides, 0);
  frame_->ChangeScreen(31, 0, 1);
  EXPECT_EQ(frame_->topIndex, 0);
  EXPECT_EQ(map->hides, 0);
  for (int id = 1; id <= 9; ++id) frame_->ChangeScreen(id, 0, 1);
  ASSERT_EQ(frame_->topIndex, 9);
  TestScreen* top = At(9);
  frame_->ChangeScreen(10, 0, 1);
  EXPECT_EQ(frame_->topIndex, 9);
  EXPECT_EQ(frame_->currentScreen, top);
  EXPECT_EQ(top->hides, 0);
  // A screen covered during a re-layout is re-laid out when uncovered.
  At(8)->width = 480;
  frame_->Back(0, 0);
  EXPECT_EQ(At(8)->relayouts, 1);
  EXPECT_EQ(At(8)->redraws, 0);
}

TEST_F(Frame, SlideLeavesTheRemainderColumnsForTheNextRedraw) {
  frame_->Shutdown(100);
  DestroyWindow(frame_->hwnd);
  delete frame_;
  g_ScreenWidth = 854;
  frame_ = new CMainFrame();
  ASSERT_TRUE(frame_->Create());
  frame_->CreateBackBuffer();
  frame_->started = 1;
  frame_->ChangeScreen(0, 0, -1);
  // The old picture blue, the new one red: after the slide the first 854 - 850 = 4
  // columns still show the old picture.
  FillBackBuffer(255, 0, 0);
  frame_->ChangeScreen(1, 0, 2);
  EXPECT_EQ(WindowPixel(0, 100), 0x00FF0000u);
  EXPECT_EQ(WindowPixel(3, 100), 0x00FF0000u);
  EXPECT_EQ(WindowPixel(4, 100), 0x000000FFu);
  EXPECT_EQ(WindowPixel(853, 479), 0x000000FFu);
}

TEST_F(Frame, PartialBlitShowsWhatWasDrawnOnTheSurface) {
  ASSERT_TRUE(env_.AddFont());
  ASSERT_TRUE(env_.AddLibraries({"PixovaU.so"}));
  ASSERT_EQ(g_ModuleManager.Load(MODULE_PIXOVA), 1);
  ASSERT_EQ(g_ModuleManager.Open(MODULE_PIXOVA, 0), 1);
  PixovaModule* pix = g_ModuleManager.Pixova;
  pix->ops->SetColour(pix, PixovaColour{0, 1, 0, 1});
  pix->ops->DrawRectangle(pix, 10, 10, 50, 50, 1);
  frame_->BlitRect(0, 0, 30, 30);
  EXPECT_EQ(WindowPixel(20, 20), 0x0000FF00u);  // green, inside both
  EXPECT_NE(WindowPixel(40, 40), 0x0000FF00u);  // drawn, but outside the blit
  g_ModuleManager.Close(MODULE_PIXOVA);
}

}  // namespace
