// Route runs: the part of the route that lies in one display parcel, clipped at the
// cell's border, and their drawing with a pointed start cap.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "display/RouteStore.h"
#include "tests/display/RenderFixture.h"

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

// The first point and point count of each run.
std::vector<std::pair<int32_t, int32_t>> Spans(const DispParcel* p) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (const RouteRun& r : Runs(p)) out.emplace_back(r.first, r.count);
  return out;
}

// The polylines a parcel's runs draw, as the recorder writes their points.
std::vector<std::string> Drawn(ParcelHarness& h, const DispParcel* p) {
  MapPainter painter = h.Painter();
  painter.MoveOrigin(0, 0);
  h.rec_.Clear();
  if (p->routeRuns()) p->routeRuns()->Draw(painter);
  std::vector<std::string> out;
  for (const auto& c : h.rec_.Of("DrawCappedPolyline")) out.push_back(c.args[0]);
  return out;
}

// The points of a recorded polyline "[(x,y),(x,y),...]".
std::vector<PixovaPoint> Points(const std::string& text) {
  std::vector<PixovaPoint> out;
  PixovaPoint p{};
  for (size_t at = text.find('('); at != std::string::npos; at = text.find('(', at + 1)) {
    if (std::sscanf(text.c_str() + at, "(%d,%d)", &p.x, &p.y) == 2) out.push_back(p);
  }
  return out;
}

// True when `drawn` is within a pixel of map point `m` on the screen.
::testing::AssertionResult Near(const ViewTransform& t, const PixovaPoint& drawn, const MapPoint& m) {
  int32_t x = 0, y = 0;
  t.MapToScreen(m, &x, &y);
  if (std::abs(drawn.x - x) <= 1 && std::abs(drawn.y - y) <= 1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "drawn at (" << drawn.x << "," << drawn.y << "), the point is at (" << x
                                       << "," << y << ")";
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

// A leg from a point in one cell to a point in its neighbour is drawn in both, each up
// to the shared border, where both pieces meet; a leg that cuts a cell's corner with
// neither end inside is drawn there too.
TEST(RouteRuns, LegsAcrossCellBordersAreDrawnInEveryCellTheyCross) {
  ParcelHarness h;
  h.SetView(9, 0);
  RouteStore route(nullptr);
  // Start in the cell, a leg east across the border at y = kY0 + 200, then a leg that
  // stays in the east cell.
  const MapPoint pts[] = {{kX0 + kW - 1000, kY0 + 100}, {kX0 + kW + 1000, kY0 + 300}, {kX0 + kW + 2000, kY0 + 300}};
  MapRect bbox{};
  ASSERT_EQ(route.Set(pts, 3, &bbox), 1);
  h.Build(json::object(), &route);
  DispParcel* east = Neighbour(h, &route, kW);
  EXPECT_EQ(Spans(h.parcel_), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}}));
  EXPECT_EQ(Spans(east), (std::vector<std::pair<int32_t, int32_t>>{{1, 2}}));
  ASSERT_EQ(Runs(h.parcel_).size(), 1u);
  ASSERT_EQ(Runs(east).size(), 1u);
  const RouteRun west = Runs(h.parcel_)[0], eastRun = Runs(east)[0];
  EXPECT_TRUE(west.leaves && !west.enters);
  EXPECT_TRUE(eastRun.enters && !eastRun.leaves);
  EXPECT_DOUBLE_EQ(west.exit, 0.5);
  EXPECT_DOUBLE_EQ(eastRun.entry, 0.5);

  route.ToScreen(h.transform_);
  const std::vector<std::string> westDrawn = Drawn(h, h.parcel_), eastDrawn = Drawn(h, east);
  ASSERT_EQ(westDrawn.size(), 1u);
  ASSERT_EQ(eastDrawn.size(), 1u);
  const std::vector<PixovaPoint> a = Points(westDrawn[0]), b = Points(eastDrawn[0]);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 3u);
  const MapPoint border{kX0 + kW, kY0 + 200};
  EXPECT_TRUE(Near(h.transform_, a[0], pts[0]));
  EXPECT_TRUE(Near(h.transform_, a[1], border));
  EXPECT_EQ(b[0].x, a[1].x);  // the two pieces meet
  EXPECT_EQ(b[0].y, a[1].y);
  EXPECT_TRUE(Near(h.transform_, b[1], pts[1]));
  EXPECT_TRUE(Near(h.transform_, b[2], pts[2]));
  delete east;

  // From west of the cell to north of it, cutting its corner: one piece from the west
  // edge to the north edge, in the cell only.
  const MapPoint corner[] = {{kX0 - 1000, kY0 + 1500}, {kX0 + 1500, kY0 - 1000}};
  ASSERT_EQ(route.Set(corner, 2, &bbox), 1);
  h.Build(json::object(), &route);
  const std::vector<RouteRun> through = Runs(h.parcel_);
  ASSERT_EQ(through.size(), 1u);
  EXPECT_EQ(through[0].first, 1);
  EXPECT_EQ(through[0].count, 0);
  EXPECT_TRUE(through[0].enters && through[0].leaves);
  route.ToScreen(h.transform_);
  const std::vector<std::string> cut = Drawn(h, h.parcel_);
  ASSERT_EQ(cut.size(), 1u);
  const std::vector<PixovaPoint> c = Points(cut[0]);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_TRUE(Near(h.transform_, c[0], MapPoint{kX0, kY0 + 500}));
  EXPECT_TRUE(Near(h.transform_, c[1], MapPoint{kX0 + 500, kY0}));
  // Passing the corner outside: nothing in the cell.
  const MapPoint past[] = {{kX0 - 1000, kY0 + 900}, {kX0 + 900, kY0 - 1000}};
  ASSERT_EQ(route.Set(past, 2, &bbox), 1);
  h.Build(json::object(), &route);
  EXPECT_TRUE(Runs(h.parcel_).empty());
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
  EXPECT_EQ(Spans(h.parcel_), (std::vector<std::pair<int32_t, int32_t>>{{0, 35000}, {36000, 4000}}));
  route.ToScreen(h.transform_);
  MapPainter p = h.Painter();
  h.rec_.Clear();
  h.parcel_->routeRuns()->Draw(p);
  const auto calls = h.rec_.Of("DrawCappedPolyline");
  ASSERT_EQ(calls.size(), 2u);
  // Each run reaches the border it leaves or enters by: one point more each.
  EXPECT_EQ(calls[0].args[1], "35001");
  EXPECT_EQ(calls[1].args[1], "4001");

  // 60 runs in and out of the cell: the first 50 are kept.
  std::vector<MapPoint> zig;
  for (int i = 0; i < 60; ++i) {
    zig.push_back({kX0 + 100 + i, kY0 + 100});
    zig.push_back({kX0 + 110 + i, kY0 + 100});
    zig.push_back({kX0 - 100, kY0 + 100});
  }
  ASSERT_EQ(route.Set(zig.data(), static_cast<int32_t>(zig.size()), &bbox), 1);
  h.Build(json::object(), &route);
  const auto runs = Spans(h.parcel_);
  ASSERT_EQ(runs.size(), 50u);
  EXPECT_EQ(runs[49], (std::pair<int32_t, int32_t>{147, 2}));
}

}  // namespace
