// Route runs: the part of the route that lies in one display parcel, and their drawing
// with a pointed start cap.
#include <gtest/gtest.h>

#include "display/RouteStore.h"
#include "tests/display/test_render_fixture.h"

namespace {

using renderfix::json;
using renderfix::ParcelHarness;

constexpr int32_t kX0 = ParcelHarness::kCellX;
constexpr int32_t kY0 = ParcelHarness::kCellY;
constexpr int32_t kW = ParcelHarness::kCellW;
constexpr int32_t kH = ParcelHarness::kCellH;

std::vector<RouteRun> Runs(const DispParcel* p) {
  std::vector<RouteRun> out;
  if (!p->routeRuns()) return out;
  for (int i = 0; i < p->routeRuns()->runCount; ++i) out.push_back(p->routeRuns()->runs[i]);
  return out;
}

DispParcel* Neighbour(ParcelHarness& h, RouteStore* route, int32_t dx) {
  return new DispParcel(ParcelId{7, 0, 0, 1, 0, 0, 0}, nullptr, &h.info_, &h.levels_,
                        MapRect{kX0 + dx, kY0, kX0 + dx + kW, kY0 + kH}, route, &h.transform_, 2);
}

TEST(RouteRuns, RouteInsideOneCellIsOneRun) {
  ParcelHarness h;
  RouteStore route(nullptr);
  const MapPoint pts[] = {{kX0 + 100, kY0 + 100}, {kX0 + 5000, kY0 + 300}, {kX0 + 5600, kY0 + 3700}};
  MapRect bbox{};
  ASSERT_EQ(route.Set(pts, 3, &bbox), 1);
  h.Build(json::object(), &route);
  EXPECT_EQ(Runs(h.parcel_), (std::vector<RouteRun>{{0, 3}}));
  EXPECT_EQ(h.parcel_->routeRunsBuilt(), 1);
  // Drawn from the store's screen points with a start cap and no end cap.
  route.ToScreen(h.transform_);
  MapPainter p = h.Painter();
  p.MoveOrigin(0, 0);
  h.rec_.Clear();
  h.parcel_->routeRuns()->Draw(p);
  const auto calls = h.rec_.Of("DrawCappedPolyline");
  ASSERT_EQ(calls.size(), 1u) << h.rec_.Dump();
  EXPECT_EQ(calls[0].args[1], "3");
  EXPECT_EQ(calls[0].args[2], "1");
  EXPECT_EQ(calls[0].args[3], "0");
  // A route wholly outside gives no runs; no route gives none either.
  const MapPoint far[] = {{kX0 + kW + 10, kY0 + 10}, {kX0 + kW + 20, kY0 + 20}};
  ASSERT_EQ(route.Set(far, 2, &bbox), 1);
  h.Build(json::object(), &route);
  EXPECT_EQ(h.parcel_->routeRuns(), nullptr);
  EXPECT_EQ(h.parcel_->routeRunsBuilt(), 0);
  h.Build(json::object(), nullptr);
  EXPECT_EQ(h.parcel_->routeRuns(), nullptr);
  route.Clear();
  h.Build(json::object(), &route);
  EXPECT_EQ(h.parcel_->routeRuns(), nullptr);
}

TEST(RouteRuns, SegmentAcrossACellBorderBelongsToNeitherCell) {
  ParcelHarness h;
  RouteStore route(nullptr);
  const MapPoint pts[] = {
      {kX0 + 100, kY0 + 100}, {kX0 + kW - 100, kY0 + 100}, {kX0 + kW + 100, kY0 + 200}, {kX0 + kW + 900, kY0 + 300}};
  MapRect bbox{};
  ASSERT_EQ(route.Set(pts, 4, &bbox), 1);
  h.Build(json::object(), &route);
  EXPECT_EQ(Runs(h.parcel_), (std::vector<RouteRun>{{0, 2}}));
  DispParcel* east = Neighbour(h, &route, kW);
  EXPECT_EQ(Runs(east), (std::vector<RouteRun>{{2, 2}}));
  delete east;
}

TEST(RouteRuns, RunsReachPointsPastInt16AndStopAtFifty) {
  ParcelHarness h;
  RouteStore route(nullptr);
  std::vector<MapPoint> pts(40000);
  for (int i = 0; i < 40000; ++i) {
    const bool out = i >= 35000 && i < 36000;
    pts[i] = {kX0 + (out ? kW + 50 : 10 + i % 1000), kY0 + 10 + i % 5000};
  }
  MapRect bbox{};
  ASSERT_EQ(route.Set(pts.data(), 40000, &bbox), 1);
  h.Build(json::object(), &route);
  EXPECT_EQ(Runs(h.parcel_), (std::vector<RouteRun>{{0, 35000}, {36000, 4000}}));
  route.ToScreen(h.transform_);
  MapPainter p = h.Painter();
  h.rec_.Clear();
  h.parcel_->routeRuns()->Draw(p);
  const auto calls = h.rec_.Of("DrawCappedPolyline");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].args[1], "4000");

  // 60 runs in and out of the cell: the first 50 are kept.
  std::vector<MapPoint> zig;
  for (int i = 0; i < 60; ++i) {
    zig.push_back({kX0 + 100 + i, kY0 + 100});
    zig.push_back({kX0 + 110 + i, kY0 + 100});
    zig.push_back({kX0 - 100, kY0 + 100});
  }
  ASSERT_EQ(route.Set(zig.data(), static_cast<int32_t>(zig.size()), &bbox), 1);
  h.Build(json::object(), &route);
  const auto runs = Runs(h.parcel_);
  ASSERT_EQ(runs.size(), 50u);
  EXPECT_EQ(runs[49], (RouteRun{147, 2}));
}

}  // namespace
