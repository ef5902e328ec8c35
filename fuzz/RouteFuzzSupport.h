// Shared part of the route fuzz targets: the route planner bound to the map display
// (Mirel.so over Tessel.so with the sample map and PixovaU.so, initialised once with a
// small view), and what the program does with a route the planner took: the display's
// route and its runs drawn in a frame, the map fitted to the route's bounds, and the
// route summary screen's texts (its list rows, filled into a list layer of its own).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/ModuleClients.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/DisplayFuzz.h"
#include "fuzz/ShmFolder.h"
#include "screens/LoadRoute.h"
#include "screens/RouteInfo.h"
#include "screens/RoutePlanner.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"

namespace routefuzz {

using contentfuzz::Require;

struct State {
  bool ready = false;
  std::vector<uint8_t> target;
};

inline State& Get() {
  static State s;
  return s;
}

// The modules, the display initialised over the sample data with a small view, and the
// planner bound to them, to the first remote-access instance and to the profile's
// folder (without pins: the program's layout is not loaded).
inline void SetUp() {
  dispfuzz::SetUp({"Korea.vma", "MapSymbols.brs", "MapThemeStyle.bin", "font/Quellant_GTB.ttf"});
  contentfuzz::Root() = mapfuzz::Root();
  dispfuzz::Modules& m = dispfuzz::Get();
  DispInitParams p{};
  p.blockSize = sizeof(DispInitParams);
  p.resX = dispfuzz::kWidth;
  p.resY = dispfuzz::kHeight;
  p.dimX = dispfuzz::kWidth / 8;
  p.dimY = dispfuzz::kHeight / 8;
  p.fontAdjust = 2;
  p.levelCount = 12;
  p.themePath = u"\\Data\\MapThemeStyle.bin";
  p.dalModule = m.tessel;
  p.pixovaModule = m.pixova;
  Require(m.ops->Init(m.disp, &p) == 1, "the display starts");
  Require(m.ops->CreateView(m.disp, 0, 0, dispfuzz::kViewWidth, dispfuzz::kViewHeight, 45728100, 13504968, 11) == 1,
          "a view");
  ScreenContext bound;
  bound.disp = DispClient(m.disp);
  bound.dal = DalClient(m.tessel->interface);
  bound.remote = g_ModuleManager.remote();
  bound.profile = &g_ProfileStore;
  g_RoutePlanner.Bind(bound);
  Get().target.assign(static_cast<size_t>(dispfuzz::kWidth) * 3 * dispfuzz::kHeight, 0);
  Get().ready = true;
}

// The bounding box of the held points, as the display computes it.
inline bool PointsBox(const HeldRoute& r, MapRect* box) {
  if (r.pointCount == 0 || !r.points) return false;
  *box = MapRect{r.points[0].x, r.points[0].y, r.points[0].x, r.points[0].y};
  for (uint32_t i = 1; i < r.pointCount; ++i) {
    const MapPoint& p = r.points[i];
    if (p.x < box->left) box->left = p.x;
    if (p.x > box->right) box->right = p.x;
    if (p.y < box->top) box->top = p.y;
    if (p.y > box->bottom) box->bottom = p.y;
  }
  return true;
}

// The route summary screen's rows of the held route: the texts it shows, each read back.
inline void SummaryTexts() {
  ScreenContext ctx;
  ctx.layout = &g_LayoutDocument;
  ctx.route = &g_RoutePlanner;
  ctx.dal = DalClient(dispfuzz::Get().tessel->interface);
  RouteInfo screen(ctx);
  CListLayer list;
  screen.list = &list;
  screen.FillList();
  const HeldRoute& r = g_RoutePlanner.route;
  const bool segmentRows = r.segments && r.segmentCount >= 2;
  const int32_t rows = segmentRows ? r.segmentCount : 2;
  Require(screen.places.size() == (segmentRows ? static_cast<size_t>(rows) : 0u), "a place for each segment row");
  for (int32_t i = 0; i < rows; ++i) {
    char16_t text[512];
    Require(list.GetItemText(i, text, 512) == 1, "each row has its text");
    const uintptr_t value = list.GetItemValue(i);
    Require(value <= screen.places.size(), "a row's value names one of its places");
  }
  screen.list = nullptr;
}

// What follows a route the planner took: the display's route drawn in a frame (its
// runs built per parcel in view), and the summary screen's texts.
inline void ShowRoute() {
  dispfuzz::Modules& m = dispfuzz::Get();
  const HeldRoute& r = g_RoutePlanner.route;
  MapRect box{};
  if (PointsBox(r, &box)) {
    // One frame at the zoom the fit chose, centred on the route's middle point.
    const MapPoint& middle = r.points[r.pointCount / 2];
    m.ops->SetCenter(m.disp, middle.x, middle.y, 0);
    m.ops->Render(m.disp, 1, Get().target.data());
  }
  SummaryTexts();
}

// The display's route removed and the planner emptied again, the view back home.
inline void Forget() {
  dispfuzz::Modules& m = dispfuzz::Get();
  g_RoutePlanner.Clear();
  m.ops->SetCenter(m.disp, 45728100, 13504968, 0);
}

}  // namespace routefuzz
