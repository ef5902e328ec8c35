// The map screen's input while its zoom animation runs, in-process on the real
// libraries and the sample data: pens and zoom keys start no second animation and
// change nothing. The test holds the UI lock, so the animation thread stays at its
// first step until the input has been handled.
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "app/ModuleManager.h"
#include "ceplat/thread.h"
#include "screens/MapScreen.h"
#include "tests/app/sample_map_frame.h"
#include "tests/support/device_tree.h"

namespace {

class MapScreenTouch : public ::testing::Test {
 protected:
  void SetUp() override { StartSampleMapFrame(env_, 800, 480, &frame_, &map_); }
  void TearDown() override { StopSampleMapFrame(frame_, map_); }

  double Zoom() {
    double z = 0;
    g_ModuleManager.dispOps()->GetZoom(g_ModuleManager.Disp, &z);
    return z;
  }
  MapPoint Centre() {
    MapPoint c{};
    g_ModuleManager.dispOps()->GetCenter(g_ModuleManager.Disp, &c.x, &c.y);
    return c;
  }

  DeviceTree env_;
  CMainFrame* frame_ = nullptr;
  MapScreen* map_ = nullptr;
};

TEST_F(MapScreenTouch, InputDuringAnAnimationStartsNoSecondOne) {
  const MapPoint before = Centre();
  {
    ceplat::UiLockGuard lock;
    map_->ZoomBySteps(1);
    ASSERT_EQ(map_->animating.load(), 1);
    EXPECT_EQ(map_->OnKeyUp(0x6B), 1);
    EXPECT_EQ(map_->OnKeyUp(0x6D), 1);
    EXPECT_EQ(map_->OnPenDown(0, 600, 300), -1);
    EXPECT_EQ(map_->OnPenUp(0, 600, 300), -1);
    EXPECT_EQ(map_->dragging, 0);
  }
  map_->StopAnimation();
  EXPECT_EQ(Zoom(), 10.0);
  EXPECT_EQ(Centre().x, before.x);
  EXPECT_EQ(Centre().y, before.y);
  // Once it has ended, a key zooms again.
  {
    ceplat::UiLockGuard lock;
    EXPECT_EQ(map_->OnKeyUp(0x6D), 1);
  }
  map_->StopAnimation();
  EXPECT_EQ(Zoom(), 9.0);
}

}  // namespace
