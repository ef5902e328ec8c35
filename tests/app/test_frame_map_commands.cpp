// The frame's post and friend commands on the real map screen, libraries and sample
// data: the zoom rule, the overlay's refetch byte, the title, the centre and the
// freeing of the sender's record (LeakSanitizer checks the last).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/MainFrame.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "app/UiFonts.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/ZefRecords.h"
#include "screens/MapScreen.h"
#include "tests/app/SampleMapFrame.h"
#include "tests/support/DeviceTree.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kCentreX = kSampleCentreX, kCentreY = kSampleCentreY;

class FrameMapCommands : public ::testing::Test {
 protected:
  void SetUp() override { StartSampleMapFrame(env_, 800, 480, &frame_, &map_); }
  void TearDown() override { StopSampleMapFrame(frame_, map_); }
  void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  double Zoom() {
    double z = 0;
    g_ModuleManager.dispOps()->GetZoom(g_ModuleManager.Disp, &z);
    return z;
  }
  std::u16string TitleText() {
    CWidget* w = g_LayoutDocument.GetWidget(u"MapScreen", 2, 4);
    const char16_t* t = w ? w->GetTextPointer() : nullptr;
    return t ? t : u"";
  }
  DeviceTree env_;
  CMainFrame* frame_ = nullptr;
  MapScreen* map_ = nullptr;
};

TEST_F(FrameMapCommands, PostsAndFriendsAreShownOnTheMapAndTheirRecordsFreed) {
  ASSERT_NE(g_LayoutDocument.GetWidget(u"MapScreen", 2, 4), nullptr) << "the sample skin lacks the title widget";
  struct Case {
    uint32_t code;
    double zoomBefore, zoomAfter;
    uint8_t refetch;
  } cases[] = {
      {CMD_SHOW_MEMO, 7.5, 7.5, 0},        {CMD_SHOW_MEMO, 4.0, 6.0, 1},   {CMD_SHOW_MEMO_REDRAW, 7.5, 7.5, 1},
      {CMD_SHOW_MEMO_REDRAW, 4.0, 6.0, 1}, {CMD_SHOW_FRIEND, 4.0, 6.0, 1}, {CMD_SHOW_FRIEND, 7.5, 7.5, 0},
  };
  // The overlay's worker would take the refetch flag at once: stopped, the flag shows
  // what each command asked for.
  map_->overlay.Stop();
  int32_t shift = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " at " + std::to_string(c.zoomBefore));
    ASSERT_EQ(g_ModuleManager.dispOps()->SetZoom(g_ModuleManager.Disp, c.zoomBefore), 1);
    map_->overlay.forceRefetch = 0;
    map_->followGps = 1;
    shift += 3600;
    const int32_t x = kCentreX + shift, y = kCentreY - shift;
    std::u16string want;
    LPARAM record;
    if (c.code == CMD_SHOW_FRIEND) {
      auto* mate = new FriendRecord();
      mate->x = x;
      mate->y = y;
      std::memcpy(mate->name, u"친구", sizeof u"친구");
      want = u"친구";
      record = reinterpret_cast<LPARAM>(mate);
    } else {
      auto* memo = new MemoSummary();
      memo->x = x;
      memo->y = y;
      for (char16_t& ch : memo->title) ch = u'가';  // a full field without a terminator
      want.assign(51, u'가');
      record = reinterpret_cast<LPARAM>(memo);
    }
    PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, c.code, record);
    Pump();
    EXPECT_DOUBLE_EQ(Zoom(), c.zoomAfter);
    EXPECT_EQ(map_->overlay.forceRefetch, c.refetch);
    EXPECT_EQ(TitleText(), want);
    int32_t cx = 0, cy = 0;
    ASSERT_EQ(g_ModuleManager.dispOps()->GetCenter(g_ModuleManager.Disp, &cx, &cy), 1);
    EXPECT_EQ(cx, x);
    EXPECT_EQ(cy, y);
    EXPECT_EQ(map_->centre.x, x);
    EXPECT_EQ(map_->centre.y, y);
    EXPECT_EQ(map_->followGps, 0);
    EXPECT_EQ(frame_->currentScreen, map_);
    EXPECT_EQ(g_LayoutDocument.popupState, -1);  // no busy popup left open
    frame_->BackToMap(0, 0);
  }
  // Without a record nothing changes; records still queued at the end are freed.
  const double zoom = Zoom();
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_SHOW_MEMO, 0);
  Pump();
  EXPECT_EQ(frame_->topIndex, 0);
  EXPECT_DOUBLE_EQ(Zoom(), zoom);
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_SHOW_MEMO, reinterpret_cast<LPARAM>(new MemoSummary()));
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_SHOW_FRIEND, reinterpret_cast<LPARAM>(new FriendRecord()));
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_SHOW_MEMO_REDRAW, reinterpret_cast<LPARAM>(new MemoSummary()));
  map_->StopAnimation();
  map_ = nullptr;  // shut-down deletes the screens
  frame_->Shutdown(0);
  EXPECT_FALSE(IsWindow(frame_->hwnd));
}

}  // namespace
