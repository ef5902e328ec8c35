// The map screen's input while its zoom animation runs, in-process on the real
// libraries and the sample data: pens and zoom keys start no second animation and
// change nothing. The test holds the UI lock, so the animation thread stays at its
// first step until the input has been handled.
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "app/ModuleManager.h"
#include "ceplat/Thread.h"
#include "screens/MapScreen.h"
#include "tests/app/SampleMapFrame.h"
#include "tests/support/DeviceTree.h"
#include "ui/LayoutDocument.h"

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

// The labels the skins draw over the map take a tap themselves: a tap on the north
// mark, on the zoom bar beside its buttons or on the area name leaves the map where it
// was, at both screen sizes.
TEST(MapScreenLabels, TapsOnLabelsOverTheMapLeaveTheMap) {
  for (auto [w, h] : {std::pair{800, 480}, std::pair{480, 800}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    DeviceTree env;
    CMainFrame* frame = nullptr;
    MapScreen* map = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartSampleMapFrame(env, w, h, &frame, &map));
    MapPoint before{};
    g_ModuleManager.dispOps()->GetCenter(g_ModuleManager.Disp, &before.x, &before.y);
    struct Label {
      uint32_t layer, widget;
      bool belowTheZoomButtons;
    } labels[] = {{1, 1, false}, {1, 7, true}, {1, 10, false}};
    for (const Label& l : labels) {
      SCOPED_TRACE(std::to_string(l.layer) + " " + std::to_string(l.widget));
      RECT r{};
      {
        ceplat::UiLockGuard lock;
        CWidget* widget = g_LayoutDocument.GetWidget(u"MapScreen", l.layer, l.widget);
        ASSERT_NE(widget, nullptr);
        widget->GetRect(&r);
      }
      // The zoom bar's own pixels: its left margin, beside the buttons.
      const int32_t x = l.belowTheZoomButtons ? r.left + 2 : (r.left + r.right) / 2;
      const int32_t y = (r.top + r.bottom) / 2;
      {
        ceplat::UiLockGuard lock;
        EXPECT_EQ(map->OnPenDown(0, x, y), 1);
        EXPECT_EQ(map->dragging, 0);
        EXPECT_EQ(map->OnPenUp(0, x, y), 1);
      }
      map->StopAnimation();
      MapPoint after{};
      g_ModuleManager.dispOps()->GetCenter(g_ModuleManager.Disp, &after.x, &after.y);
      EXPECT_EQ(after.x, before.x);
      EXPECT_EQ(after.y, before.y);
    }
    StopSampleMapFrame(frame, map);
  }
}

}  // namespace
