// Link search through Tessel's table, and the segment distance it measures with.
#include <cstring>

#include "base/MapMath.h"
#include "parceldata/MapSegment.h"
#include "tests/parceldata/DalFixture.h"

namespace {

using dalfix::DalTest;
using dalfix::json;

// South-west corner of the parcel that the links are put in. The search returns map positions with
// this corner added: the vertex (0, 1500) comes back as (45727200, 13506300).
constexpr int32_t kX0 = 45727200;
constexpr int32_t kY0 = 13504800;

MapPoint At(int32_t ux, int32_t uy) { return {kX0 + ux, kY0 + uy}; }

TEST(MapSegmentDistance, NearestPointCases) {
  struct Case {
    const char* what;
    MapPoint p, a, b, nearest;
  };
  // In the large slanted case the dot product is 6e10 and the squared length 8e10, both past 32
  // bits, so the foot lies at 0.75 of the way: -100000 + 150000 = 50000. In the last case B.x -
  // A.x is 4000000000, which does not fit an int32_t either. With A = B there is no direction to
  // project on, and the point itself is the answer.
  const Case cases[] = {
      {"A = B", {10, 10}, {4, 2}, {4, 2}, {4, 2}},
      {"foot inside", {5, 7}, {0, 0}, {10, 0}, {5, 0}},
      {"foot inside, slanted", {0, 10}, {0, 0}, {10, 10}, {5, 5}},
      {"beyond A", {-5, 3}, {0, 0}, {10, 0}, {0, 0}},
      {"beyond B", {15, -3}, {0, 0}, {10, 0}, {10, 0}},
      {"on the segment", {3, 0}, {0, 0}, {10, 0}, {3, 0}},
      {"large components", {100000, 70000}, {0, 0}, {200000, 0}, {100000, 0}},
      {"large slanted", {0, 100000}, {-100000, -100000}, {100000, 100000}, {50000, 50000}},
      {"far apart", {0, 0}, {-2000000000, 5}, {2000000000, 5}, {0, 5}},
  };
  for (const Case& c : cases) {
    // No case expects (-1, -1), so an output that is left unwritten fails the checks below.
    MapPoint n{-1, -1};
    const int32_t d = MapSegmentDistance(&c.p, &c.a, &c.b, &n);
    EXPECT_EQ(n.x, c.nearest.x) << c.what;
    EXPECT_EQ(n.y, c.nearest.y) << c.what;
    // The distance must be the one MapDistance gives to the expected point, so the two functions
    // have to agree on scale and rounding.
    EXPECT_EQ(d, MapDistance(&c.p, &c.nearest)) << c.what;
    // The nearest point is optional; leaving it out must not change the distance.
    EXPECT_EQ(MapSegmentDistance(&c.p, &c.a, &c.b, nullptr), d) << c.what;
  }
}

// The base map with links in two adjoining parcels. Flag 4 switches the archive to 3-byte
// vertices; with 0 the key is left out of the map.
json LinkMap(uint32_t flags) {
  json map = dalfix::BaseMap();
  if (flags) map["flags"] = flags;
  json withItems = dalfix::Link(5, json::array({{1500, 0}, {1500, 1000}, {1500, 2400}}));
  // These items are what NextLinkEx hands out as attributes; the other links have none.
  withItems["items2"] = {7, 8, 9};
  // The link of type 2 is built with a third argument of true, and it is the one the search
  // reports with copyFlag 1 and a vertex copy.
  map["levels"][1]["parcels"][1]["block"] = dalfix::Block(json::array(
      {dalfix::Layer(1, true, "polygons",
                     json::array({dalfix::Polygon(11680101, dalfix::Square(100, 100, 1000, 1000))})),
       dalfix::Layer(3, false, "lines",
                     json::array({dalfix::Link(2, json::array({{0, 1500}, {2400, 1500}}), true), withItems}))}));
  // The west neighbour has one link of class 4 near the shared edge.
  map["levels"][1]["parcels"][0]["block"] = dalfix::Block(json::array(
      {dalfix::Layer(4, false, "lines", json::array({dalfix::Link(9, json::array({{2399, 0}, {2399, 2400}}))}))}));
  return map;
}

// One search result, copied out of the library's blocks so that they can be freed before the
// checks run.
struct Found {
  int32_t layerClass, type, count, copyFlag;
  std::vector<MapPoint> points;
  std::vector<DalVertex> copy;
  std::vector<uint16_t> attributes;
};

class DalLink : public DalTest {
 protected:
  // Drains one search on level 7. Bit n of lo selects layer class n and bit n of hi class 32 + n,
  // so 1u << 3 in lo means class 3.
  std::vector<Found> All(const MapPoint& p, int32_t radius, uint32_t lo, uint32_t hi, uint8_t lines, uint8_t polygons,
                         bool ex) {
    std::vector<Found> out;
    DalLinkSearch* s = ops_->CreateLinkSearch(dal_, 7, &p, radius, lo, hi, lines, polygons);
    EXPECT_NE(s, nullptr);
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
    // so null is handled here.
    if (!s) return out;
    for (;;) {
      Found f{};
      DalVertex* copy = nullptr;
      int32_t attributeCount = -1;
      const uint16_t* attributes = nullptr;
      // Both calls advance the search by one link and return null at its end; the Ex form also
      // gives the attributes.
      MapPoint* points = ex ? ops_->NextLinkEx(dal_, s, &f.layerClass, &f.type, &f.count, &f.copyFlag, &copy,
                                               &attributeCount, &attributes)
                            : ops_->NextLink(dal_, s, &f.layerClass, &f.type, &f.count, &f.copyFlag, &copy);
      if (!points) break;
      f.points.assign(points, points + f.count);
      if (copy) f.copy.assign(copy, copy + f.count);
      EXPECT_EQ(copy != nullptr, f.copyFlag == 1);
      if (ex) {
        EXPECT_EQ(attributes != nullptr, attributeCount > 0);
        for (int32_t i = 0; i < attributeCount; ++i) {
          uint16_t v;
          // Copying the bytes avoids relying on the pointer being aligned for uint16_t.
          std::memcpy(&v, attributes + i, 2);
          f.attributes.push_back(v);
        }
      }
      // The caller owns the points and the vertex copy. The attributes are not freed, because they
      // stay part of the parcel. For a link without a copy, the second call passes null.
      ops_->FreeBlock(dal_, points);
      ops_->FreeBlock(dal_, copy);
      out.push_back(f);
    }
    ops_->DeleteLinkSearch(dal_, s);
    return out;
  }
};

TEST_F(DalLink, LinksNearAPointFromTheNineParcels) {
  for (uint32_t flags : {0u, 4u}) {  // 4- and 3-byte vertices give the same links
    ASSERT_EQ(OpenMap(LinkMap(flags)), 1);
    // Statistic 2 counts the parcels held; it must be back at this value once the searches are
    // deleted.
    const int32_t before = ops_->GetCacheStatistics(dal_, 2);
    // 10 units north of the horizontal link: MapDeltaDistance gives 3000.
    const MapPoint p = At(10, 1510);
    for (bool ex : {false, true}) {
      const std::vector<Found> found = All(p, 3000, ~0u, ~0u, 1, 0, ex);
      // Results follow the parcels, not the distance: the point's own parcel gives its link at
      // 3000 before the neighbour gives the one at 2600. The radius is inclusive.
      ASSERT_EQ(found.size(), 2u) << flags;
      EXPECT_EQ(found[0].layerClass, 3);
      EXPECT_EQ(found[0].type, 2);
      ASSERT_EQ(found[0].count, 2);
      EXPECT_EQ(found[0].points[0].x, kX0);
      EXPECT_EQ(found[0].points[0].y, kY0 + 1500);
      EXPECT_EQ(found[0].points[1].x, kX0 + 2400);
      EXPECT_EQ(found[0].copyFlag, 1);
      ASSERT_EQ(found[0].copy.size(), 2u);
      // The copy keeps coordinates relative to the parcel, 2400 here, where points holds kX0 +
      // 2400.
      EXPECT_EQ(found[0].copy[1].x, 2400);
      EXPECT_EQ(found[0].copy[1].y, 1500);
      // The west parcel's link 11 units west: 2600 away.
      EXPECT_EQ(found[1].layerClass, 4);
      EXPECT_EQ(found[1].copyFlag, 0);
      EXPECT_TRUE(found[1].copy.empty());
      if (ex) {
        EXPECT_TRUE(found[0].attributes.empty());
      }
    }
    // One unit less than the distance: only the nearer west link.
    const std::vector<Found> nearer = All(p, 2999, ~0u, ~0u, 1, 0, false);
    ASSERT_EQ(nearer.size(), 1u);
    EXPECT_EQ(nearer[0].layerClass, 4);
    EXPECT_EQ(All(p, 2599, ~0u, ~0u, 1, 0, false).size(), 0u);
    EXPECT_EQ(All(p, 3000, 1u << 3, 0, 1, 0, false).size(), 1u);  // class 3 only
    // Near the vertical link with 2-byte items.
    const MapPoint q = At(1490, 800);
    // The vertical link is 10 units east of this point, while the horizontal one is 700 units
    // north and out of reach.
    const std::vector<Found> v = All(q, 3000, 1u << 3, 0, 1, 0, true);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].type, 5);
    EXPECT_EQ(v[0].count, 3);
    EXPECT_EQ(v[0].attributes, (std::vector<uint16_t>{7, 8, 9}));
    // Polygon groups are searched when asked for: the square's edge.
    const MapPoint r = At(500, 90);
    // The point is 10 units below the square's lower edge at y = 100.
    EXPECT_EQ(All(r, 3000, ~0u, ~0u, 0, 1, false).size(), 1u);
    EXPECT_EQ(All(r, 3000, ~0u, ~0u, 0, 0, false).size(), 0u);
    // Filter 0: nothing after the nine parcels; the locks are back where they were.
    EXPECT_EQ(All(p, 1000000, 0, 0, 1, 1, false).size(), 0u);
    EXPECT_EQ(ops_->GetCacheStatistics(dal_, 2), before);
    ops_->Close(dal_);
  }
}

// The filter names classes 0..63: a layer of a higher class is never searched. A line
// of one shape point has no segment and is passed over.
TEST_F(DalLink, ClassesPastTheFilterAndOnePointLinesAreNotFound) {
  const json line = json::array({{0, 1500}, {2400, 1500}});
  json layers = json::array();
  // Taken modulo 64, class 255 would fall on bit 63 and classes 64 and 128 on bit 0, so the
  // filters below would wrongly let them through.
  for (int layerClass : {64, 63, 128, 255})
    layers.push_back(dalfix::Layer(layerClass, false, "lines", json::array({dalfix::Link(layerClass, line)})));
  layers.push_back(dalfix::Layer(3, false, "lines",
                                 json::array({dalfix::Link(1, json::array({{10, 1510}})), dalfix::Link(2, line)})));
  json map = dalfix::BaseMap();
  map["levels"][1]["parcels"][1]["block"] = dalfix::Block(layers);
  ASSERT_EQ(OpenMap(map), 1);
  const MapPoint p = At(10, 1510);  // on the one-point line, 3000 from the others
  struct Case {
    uint32_t lo, hi;
    std::vector<std::pair<int32_t, int32_t>> found;  // class, type
  };
  // Found links keep the order of the layers in the block, so class 63 comes before class 3.
  const Case cases[] = {
      {~0u, ~0u, {{63, 63}, {3, 2}}},
      {0, 1u << 31, {{63, 63}}},
      {1u << 3, 0, {{3, 2}}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    for (bool ex : {false, true}) {
      std::vector<std::pair<int32_t, int32_t>> found;
      for (const Found& f : All(p, 3000, c.lo, c.hi, 1, 1, ex)) found.emplace_back(f.layerClass, f.type);
      EXPECT_EQ(found, c.found) << std::hex << c.lo << " " << c.hi << (ex ? " ex" : "");
    }
  }
}

TEST_F(DalLink, AttributesLiveWhileTheParcelIsHeldAndSearchesOutliveNothing) {
  ASSERT_EQ(OpenMap(LinkMap(0)), 1);
  const MapPoint q = At(1490, 800);
  DalLinkSearch* s = ops_->CreateLinkSearch(dal_, 7, &q, 3000, 1u << 3, 0, 1, 0);
  ASSERT_NE(s, nullptr);
  int32_t count = 0, n = 0;
  const uint16_t* attributes = nullptr;
  // Outputs the caller does not need may be null.
  MapPoint* points = ops_->NextLinkEx(dal_, s, nullptr, nullptr, &n, nullptr, nullptr, &count, &attributes);
  ASSERT_NE(points, nullptr);
  ops_->FreeBlock(dal_, points);
  EXPECT_EQ(ops_->GetCacheStatistics(dal_, 2), 1);  // the search holds its parcel
  // Clearing the cache must spare a held parcel, since attributes still points into it; the third
  // item is read afterwards.
  ops_->ClearCache(dal_);
  uint16_t third;
  std::memcpy(&third, attributes + 2, 2);
  EXPECT_EQ(third, 9);
  // The manager goes away under the search: it finds nothing and releases nothing.
  ops_->Close(dal_);
  EXPECT_EQ(ops_->NextLink(dal_, s, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  ASSERT_EQ(OpenMap(LinkMap(0)), 1);
  // A new manager on the same handle does not revive a search made under the old one.
  EXPECT_EQ(ops_->NextLink(dal_, s, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  ops_->DeleteLinkSearch(dal_, s);
  // Deleting the old search must not release a hold in the new manager's count.
  EXPECT_EQ(ops_->GetCacheStatistics(dal_, 2), 0);
  ops_->DeleteLinkSearch(dal_, nullptr);
  // A point off the map searches nothing.
  const MapPoint off{0, 0};
  DalLinkSearch* none = ops_->CreateLinkSearch(dal_, 7, &off, 1000000, ~0u, ~0u, 1, 1);
  // A point off the map still gets a search object, only an empty one; a level that does not
  // exist, such as 9 below, gets null.
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(ops_->NextLink(dal_, none, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
  ops_->DeleteLinkSearch(dal_, none);
  EXPECT_EQ(ops_->CreateLinkSearch(dal_, 9, &q, 10, ~0u, ~0u, 1, 1), nullptr);
}

}  // namespace
