// The main frame with the map part of start-up run on the test's own thread, on the
// real libraries and the sample data laid out in the test's device tree.
#pragma once
#include <gtest/gtest.h>

#include "app/MainFrame.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "ceplat/Window.h"
#include "screens/MapScreen.h"
#include "tests/support/DeviceTree.h"

inline constexpr int32_t kSampleCentreX = 45727800, kSampleCentreY = 13504800;

// Starts the frame at width x height, the view at the sample centre at zoom 9. The
// frame's posted CMD_STARTUP is taken away: no start-up thread runs.
inline void StartSampleMapFrame(const DeviceTree& env, int32_t width, int32_t height, CMainFrame** frame,
                                MapScreen** map) {
  ASSERT_TRUE(env.AddLibraries({"PixovaU.so", "Tessel.so", "Mirel.so"}));
  ASSERT_TRUE(env.AddFont());
  ASSERT_TRUE(env.AddData({"Korea.vma", "MapSymbols.brs", "MapSymbols_320.brs", "MapThemeStyle.bin",
                           "MapThemeStyle_320.bin", "ToviraR61.skn", "ToviraR62.skn"}));
  g_ScreenWidth = width;
  g_ScreenHeight = height;
  g_ProfileStore = ProfileStore();
  g_ProfileStore.CreateAppFoldersFrom(u"\\Tovira");
  g_ProfileStore.image.map.x = kSampleCentreX;
  g_ProfileStore.image.map.y = kSampleCentreY;
  g_ProfileStore.image.map.zoom = 9.0;
  *frame = new CMainFrame();
  ASSERT_TRUE((*frame)->Create());
  g_pMainFrame = *frame;
  MSG m;
  while (PeekMessageW(&m, (*frame)->hwnd, WM_FRAME_COMMAND, WM_FRAME_COMMAND, PM_REMOVE)) {
  }
  g_ModuleManager.Init();
  const uint32_t groups = MODULE_DAL | MODULE_PIXOVA | MODULE_DISP;
  ASSERT_EQ(g_ModuleManager.Load(groups), 1);
  ASSERT_EQ(g_ModuleManager.Open(groups, 1), 1) << "the sample data did not open";
  (*frame)->ShowMapScreen();
  IMapView* view = (*frame)->BottomMap();
  *map = view ? dynamic_cast<MapScreen*>(view->MapScreenObject()) : nullptr;
  ASSERT_NE(*map, nullptr);
  (*frame)->started = 1;
}

// Stops the animation, shuts the frame down (closing and unloading the libraries) and
// deletes it.
inline void StopSampleMapFrame(CMainFrame*& frame, MapScreen* map) {
  if (map) map->StopAnimation();
  if (!frame) return;
  frame->relayoutActive = 0;
  frame->Shutdown(100);
  DestroyWindow(frame->hwnd);
  delete frame;
  frame = nullptr;
}
