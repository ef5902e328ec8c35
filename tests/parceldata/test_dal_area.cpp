// Areas through Tessel's table: the polygon tests at chosen points, address texts
// from the area tree, distances and the fixed name tables.
#include <climits>
#include <cstring>

#include "tests/parceldata/DalFixture.h"

namespace {

using dalfix::DalTest;
using dalfix::json;

// The Seoul cell's corner: parcel units are map units from here.
constexpr int32_t kX0 = 45727200;
// At(0, 0) is the lowest corner of the cell, and the cell runs 2400 units each way, so At(500,
// 2900) lies 500 units into the next cell along y.
constexpr int32_t kY0 = 13504800;
// These seven numbers, joined by underscores, also name the cell's parcel file in the cache tests.
const ParcelId kSeoul{7, 0, 0, 1, 1, 1, 0};

MapPoint At(int32_t ux, int32_t uy) { return {kX0 + ux, kY0 + uy}; }

// The base map with the Seoul cell holding only the given layers.
json MapWith(const json& layers) {
  json map = dalfix::BaseMap();
  // Entry 1 of the second level is the Seoul cell. The other parcels and the area tree stay as in
  // the base map, so area codes still resolve to city and district names.
  map["levels"][1]["parcels"][1]["block"] = dalfix::Block(layers);
  return map;
}

class DalArea : public DalTest {
 protected:
};

TEST_F(DalArea, CodesAndAddressTexts) {
  for (uint32_t flags : {0u, 1u}) {  // UTF-16 and CP949 names give the same texts
    json map = dalfix::BaseMap();
    if (flags) map["flags"] = flags;
    ASSERT_EQ(OpenMap(map), 1);
    char16_t text[kDalAddressTextMax];
    // Three kinds of place in one cell: a polygon with a code and a name, one with a code but no
    // name, and ground that no polygon covers.
    const MapPoint named = At(500, 500), unnamed = At(1500, 500), nothing = At(2200, 2200);
    EXPECT_EQ(ops_->GetAreaCode(dal_, &named), 11680101);
    EXPECT_EQ(ops_->GetAreaCode(dal_, &unnamed), 11680102);
    EXPECT_EQ(ops_->GetAreaCode(dal_, &nothing), 0);
    EXPECT_EQ(ops_->GetAddressText(dal_, &named, text), 11680101);
    EXPECT_EQ(std::u16string(text), u"서울 강남구 역삼동");
    text[0] = u'x';
    // The unnamed polygon still has a code, 11680102, yet the call gives 0 and leaves the buffer
    // alone. The x put in beforehand shows that not even a terminator is written.
    EXPECT_EQ(ops_->GetAddressText(dal_, &unnamed, text), 0);  // only named polygons give a text
    EXPECT_EQ(text[0], u'x');
    // This point is 100 units inside the far corner of the map, so it lands in the last cell and
    // checks that the upper bounds are handled.
    const MapPoint jeju{dalfix::kMinX + dalfix::kSpan - 100, dalfix::kMinY + dalfix::kSpan - 100};
    EXPECT_EQ(ops_->GetAddressText(dal_, &jeju, text), 39010250);
    EXPECT_EQ(std::u16string(text), u"제주 제주시 애월읍");
    // A cell without a parcel, a point off the map.
    const MapPoint empty = At(500, 2400 + 500), off{0, 0};
    // The two misses differ: At(500, 2900) is on the map in a cell with no parcel, while 0,0 is
    // outside the map. Both give 0 and neither is an error.
    EXPECT_EQ(ops_->GetAreaCode(dal_, &empty), 0);
    EXPECT_EQ(ops_->GetAddressText(dal_, &off, text), 0);

    struct Code {
      int32_t code;
      const char16_t* plain;
      const char16_t* full;
    };
    // The full form differs from the plain one in the province name alone. For 11680101 the plain
    // text has 2+1+3+1+3 = 10 characters and the full one 5+1+3+1+3 = 13, and those lengths are
    // the return values, without the terminator.
    const Code codes[] = {
        {11680101, u"서울 강남구 역삼동", u"서울특별시 강남구 역삼동"},
        {11680102, u"서울 강남구 삼성동", u"서울특별시 강남구 삼성동"},
        {39010250, u"제주 제주시 애월읍", u"제주도 제주시 애월읍"},
        {39010251, u"", u""},  // town absent
        {11000000, u"", u""},  // no city, no town
        {-11680101, u"", u""},
    };
    for (const Code& c : codes) {
      // Unlike GetAddressText, the lookups by code write an empty string when they find nothing.
      // The x would survive if they left the buffer untouched.
      text[0] = u'x';
      EXPECT_EQ(ops_->GetAddressByCode(dal_, c.code, text), static_cast<int32_t>(std::u16string(c.plain).size()));
      EXPECT_EQ(std::u16string(text), c.plain);
      EXPECT_EQ(ops_->GetFullAddressByCode(dal_, c.code, text), static_cast<int32_t>(std::u16string(c.full).size()));
      EXPECT_EQ(std::u16string(text), c.full);
    }
    // The second pass opens another archive on the same dal_, so the first one is closed here.
    ops_->Close(dal_);
  }
}

TEST_F(DalArea, UnconvertibleCp949NamesAreEmpty) {
  json map = dalfix::BaseMap();
  map["flags"] = 1;
  vmawriter::Archive a = dalfix::BuildOrDie(map);
  // "역삼동" in CP949, in the area table and in the polygon, becomes bytes that
  // are no CP949 text.
  const std::string name = ceplat::ToCp949(u"역삼동");
  // Three Hangul syllables take two bytes each. The overwrite below keeps this length, so no size
  // or offset in the archive changes.
  ASSERT_EQ(name.size(), 6u);
  int replaced = 0;
  // The bound keeps the whole six-byte comparison inside the archive.
  for (size_t at = 0; at + name.size() <= a.bytes.size(); ++at) {
    if (std::memcmp(&a.bytes[at], name.data(), name.size()) == 0) {
      std::memset(&a.bytes[at], 0x80, name.size());
      ++replaced;
    }
  }
  // A different count would mean that the name occurs somewhere else too, and the damage would
  // then reach more than the two places under test.
  ASSERT_EQ(replaced, 2);
  ASSERT_EQ(OpenBytes(a.bytes), 1);
  char16_t text[kDalAddressTextMax];
  const MapPoint p = At(500, 500);
  // The code comes from the polygon, not from its name, so a name that cannot be converted does
  // not turn the hit into a miss.
  EXPECT_EQ(ops_->GetAddressText(dal_, &p, text), 11680101);
  EXPECT_EQ(std::u16string(text), u"서울 강남구 ");
  // The separator before the lost town name stays: 2+1+3+1 = 7 characters, the last one a space.
  EXPECT_EQ(ops_->GetAddressByCode(dal_, 11680101, text), 7);
  EXPECT_EQ(std::u16string(text), u"서울 강남구 ");
}

TEST_F(DalArea, ProvinceNamesDuplicatesAndTheRawTable) {
  json map = dalfix::BaseMap();
  // Both districts have the code 11680000 and each holds a town 11680101, so the lookup meets
  // equal keys at two depths.
  map["areas"] = json::array(
      {dalfix::Area(11000000, "서울",
                    json::array({dalfix::Area(11680000, "강남구", json::array({dalfix::Area(11680101, "역삼동")})),
                                 dalfix::Area(11680000, "중복구", json::array({dalfix::Area(11680101, "다른동")}))})),
       dalfix::Area(26000000, "부산시",
                    json::array({dalfix::Area(26110000, "중구", json::array({dalfix::Area(26110001, "중앙동")}))}))});
  const vmawriter::Archive a = dalfix::BuildOrDie(map);
  ASSERT_EQ(OpenBytes(a.bytes), 1);
  char16_t text[kDalAddressTextMax];
  ops_->GetAddressByCode(dal_, 11680101, text);
  EXPECT_EQ(std::u16string(text), u"서울 강남구 역삼동");  // the first of two equal keys
  ops_->GetFullAddressByCode(dal_, 26110001, text);
  EXPECT_EQ(std::u16string(text), u"부산시 중구 중앙동");  // not a short name: kept
  EXPECT_EQ(ops_->GetAreaTableSize(dal_), a.areaSize);
  std::vector<uint8_t> raw(a.areaSize);
  EXPECT_EQ(ops_->ReadAreaTable(dal_, raw.data(), a.areaSize), a.areaSize);
  // The raw table is a plain copy of the archive's bytes from offset 468 on, with no conversion of
  // names or numbers.
  EXPECT_EQ(std::memcmp(raw.data(), a.bytes.data() + 468, a.areaSize), 0);
  // The buffer really has the size asked for below. The 0 therefore comes from asking for more
  // than the table holds, and a partial copy is not given.
  std::vector<uint8_t> big(a.bytes.size());
  EXPECT_EQ(ops_->ReadAreaTable(dal_, big.data(), static_cast<uint32_t>(a.bytes.size())), 0u);
}

TEST_F(DalArea, PointInPolygon) {
  struct Case {
    const char* what;
    json vertices;
    int32_t ux, uy;
    bool inside;
  };
  // The closing vertex repeats the first, so the square has four edges and x and y both run from
  // 100 to 1000. The edges themselves count as inside.
  const json square = dalfix::Square(100, 100, 1000, 1000);
  // Edges 100,100 -> 300,500 -> 200,900 rise on both sides of the vertex at y 500.
  const json twoRising = json::array({{100, 100}, {300, 500}, {200, 900}, {900, 900}, {900, 100}, {100, 100}});
  // A peak at 500,900 between a rising and a falling edge.
  const json peak = json::array({{100, 100}, {500, 900}, {900, 100}, {100, 100}});
  // A ray going left from 600,500 in twoRising meets two edges at 300,500. They must count as one
  // crossing, since two would make the point outside. From 1000,900 the ray touches the peak,
  // where the two edges must count as none or two. At y 800 the peak's sides are at x 450 and 550,
  // so 500 is inside.
  const Case cases[] = {
      {"inside", square, 500, 500, true},
      {"outside left", square, 50, 500, false},
      {"outside right", square, 1100, 500, false},
      {"outside above", square, 500, 1100, false},
      {"on the left edge", square, 100, 500, true},
      {"on the right edge", square, 1000, 500, true},
      {"on a vertex", square, 1000, 1000, true},
      {"on the closing vertex", square, 100, 100, true},
      {"on the bottom edge", square, 500, 100, true},
      {"left of a horizontal edge", square, 50, 100, false},
      {"ray through a vertex between two rising edges", twoRising, 600, 500, true},
      {"ray through a peak", peak, 1000, 900, false},
      {"below the peak", peak, 500, 800, true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(OpenMap(MapWith(json::array(
                  {dalfix::Layer(1, true, "polygons", json::array({dalfix::Polygon(7, c.vertices, "동")}))}))),
              1);
    const MapPoint p = At(c.ux, c.uy);
    // Code 7 belongs to the sole polygon of the map, so 7 means that it was hit and 0 that no
    // polygon was.
    EXPECT_EQ(ops_->GetAreaCode(dal_, &p), c.inside ? 7 : 0) << c.what;
    ops_->Close(dal_);
  }
  // Layers without the area bit and line groups are not searched.
  ASSERT_EQ(OpenMap(MapWith(json::array({dalfix::Layer(1, false, "polygons", json::array({dalfix::Polygon(7, square)})),
                                         dalfix::Layer(2, true, "lines", json::array({dalfix::Link(1, square)}))}))),
            1);
  // The point is well inside the square used in both layers, so the 0 below can come only from the
  // layers being skipped.
  const MapPoint p = At(500, 500);
  EXPECT_EQ(ops_->GetAreaCode(dal_, &p), 0);
}

TEST_F(DalArea, Layer56Polygons) {
  struct Case {
    const char* what;
    int layerClass;
    uint32_t type;
    int32_t ux;
    int32_t expected;
  };
  // A polygon across the whole cell width: its left edge at x 0.
  const Case cases[] = {
      {"inside", 56, 4768, 500, 1},
      {"crossing 2000 units left", 56, 4768, 2000, 1},
      {"crossing 2001 units left", 56, 4768, 2001, 0},
      {"other type", 56, 4767, 500, 0},
      {"other class", 55, 4768, 500, 0},
  };
  // Each point lies inside the rectangle, which spans x 0 to 2400 and y 100 to 900. The results
  // differ by layer class, by type, or by how far left the crossed edge is: at x 2000 it still
  // counts, at 2001 it no longer does. The area bit is off throughout, so this query does not
  // depend on it.
  for (const Case& c : cases) {
    ASSERT_EQ(OpenMap(MapWith(json::array({dalfix::Layer(
                  c.layerClass, false, "polygons",
                  json::array({dalfix::Polygon(0, dalfix::Square(0, 100, 2400, 900), nullptr, c.type)}))}))),
              1);
    const MapPoint p = At(c.ux, 500);
    EXPECT_EQ(ops_->IsInLayer56Area(dal_, &p), c.expected) << c.what;
    ops_->Close(dal_);
  }
  ASSERT_EQ(OpenMap(dalfix::BaseMap()), 1);
  // The second point is in the named area polygon of the same parcel, which shows that the two
  // queries do not mix their layers. The third has no parcel at all.
  const MapPoint in = At(500, 1500), out = At(500, 500), none = At(500, 2400 + 500);
  EXPECT_EQ(ops_->IsInLayer56Area(dal_, &in), 1);
  EXPECT_EQ(ops_->IsInLayer56Area(dal_, &out), 0);
  EXPECT_EQ(ops_->IsInLayer56Area(dal_, &none), 0);
}

TEST_F(DalArea, QueriesOnAHeldLayerTable) {
  ASSERT_EQ(OpenMap(dalfix::BaseMap()), 1);
  MapRect r{};
  const uint8_t* block = ops_->GetParcelById(dal_, &kSeoul, &r, 0);
  ASSERT_NE(block, nullptr);
  // The four bytes at offset 14 of a block hold the distance from the block's start to its layer
  // table.
  const uint8_t* table = block + dalfix::Get32(block + 14);
  const MapPoint named = At(500, 500), in56 = At(500, 1500);
  // The caller passes the rectangle along with the table, because polygon vertices are relative to
  // the cell and the point is in map units.
  EXPECT_EQ(ops_->GetAreaCodeInParcel(dal_, 7, table, r, &named), 11680101);
  EXPECT_EQ(ops_->IsInLayer56AreaInParcel(dal_, 7, table, r, &in56), 1);
  EXPECT_EQ(ops_->GetAreaCodeInParcel(dal_, 7, nullptr, r, &named), 0);
  // This table lies outside any fetched block. The query answers 0 for it, as it does for null.
  const uint8_t foreign[64] = {};
  EXPECT_EQ(ops_->GetAreaCodeInParcel(dal_, 7, foreign, r, &named), 0);
  // Far points and rectangles: the packing wraps, no overflow.
  const MapRect far{INT32_MIN, INT32_MIN, INT32_MIN + 10, INT32_MIN + 10};
  const MapPoint farPoint{INT32_MAX, INT32_MAX};
  // The difference of the coordinates, 2147483647 - (-2147483648) = 4294967295, does not fit in 32
  // signed bits. Where the wrapped point lands is left open, so the check asks merely for a result
  // that is not negative.
  EXPECT_GE(ops_->GetAreaCodeInParcel(dal_, 7, table, far, &farPoint), 0);
  EXPECT_GE(ops_->IsInLayer56AreaInParcel(dal_, 7, table, far, &farPoint), 0);
  ops_->ReleaseParcel(dal_, block);
  // One release brings the lock count to 0, so the queries on the held table took no locks of
  // their own.
  EXPECT_EQ(ops_->GetCacheStatistics(dal_, 2), 0);
}

TEST_F(DalArea, LongPolygonNameIsCut) {
  std::string name;
  for (int i = 0; i < 150; ++i) name += "가";  // 300 bytes in UTF-16
  json polygon = dalfix::Polygon(11680101, dalfix::Square(100, 100, 1000, 1000), name.c_str());
  polygon["longName"] = true;
  ASSERT_EQ(OpenMap(MapWith(json::array({dalfix::Layer(1, true, "polygons", json::array({polygon}))}))), 1);
  char16_t text[kDalAddressTextMax];
  const MapPoint p = At(500, 500);
  EXPECT_EQ(ops_->GetAddressText(dal_, &p, text), 11680101);
  // The polygon's name is cut at 127 characters, or 254 bytes, while the names from the area tree
  // stay whole: 7 + 127 = 134 characters in the buffer.
  EXPECT_EQ(std::u16string(text), u"서울 강남구 " + std::u16string(127, u'가'));
}

TEST_F(DalArea, Distances) {
  ASSERT_EQ(OpenMap(dalfix::BaseMap()), 1);
  // Extent words 2400 mean 240000 units over a 2400-unit cell: (100)^2 x 10^6 per axis.
  struct Case {
    MapPoint a, b;
    uint32_t expected;
  };
  // For steps of 3 and 4 units the result is the root of (9 + 16) x 10^4 x 10^6, which is 500000,
  // and the signs do not matter. In the saturating case the x values average to kX0 + 1200, the
  // middle of the Seoul cell, so a parcel is found although the ends are some 4.09 billion units
  // apart. That result stops at 0xFFFFFFFE, because 0xFFFFFFFF means no distance.
  const Case cases[] = {
      {At(100, 100), At(100, 100), 0},
      {At(100, 100), At(103, 104), 500000},
      {At(100, 100), At(97, 96), 500000},
      {{-2000000000, kY0 + 10}, {2 * kX0 + 2400 + 2000000000, kY0 + 10}, 0xFFFFFFFEu},  // saturates
      {{0, 0}, {10, 10}, 0xFFFFFFFFu},                                                  // midpoint off the map
      {At(100, 2400 + 100), At(100, 2400 + 110), 0xFFFFFFFFu},                          // no parcel there
  };
  for (const Case& c : cases) EXPECT_EQ(ops_->GetDistance(dal_, 7, &c.a, &c.b), c.expected) << c.b.x;
  // Distances look up a parcel for the scale. Its lock is given back on the failing paths too.
  EXPECT_EQ(ops_->GetCacheStatistics(dal_, 2), 0);
}

TEST_F(DalArea, NameTables) {
  struct Case {
    // A pointer to a member that is itself a function pointer: it picks an entry of the table, and
    // the call then goes through that entry.
    const char16_t* (*DalOps::*slot)(ModuleInterface*, int32_t);
    int32_t index;
    const char16_t* text;
  };
  // No map is opened first, so the names do not depend on an archive. Indexes past the end are
  // treated differently by each table: road classes 13 and -1 fall back to entry 0, link type 12
  // and node type 10 give a filler text, and facility 5 gives null.
  const Case cases[] = {
      {&DalOps::GetRoadClassName, 0, u"고속도로"},     {&DalOps::GetRoadClassName, 3, u"국가지원 지방도"},
      {&DalOps::GetRoadClassName, 12, u"단지내 도로"}, {&DalOps::GetRoadClassName, 13, u"고속도로"},
      {&DalOps::GetRoadClassName, -1, u"고속도로"},    {&DalOps::GetLinkTypeName, 11, u"U-Turn 링크"},
      {&DalOps::GetLinkTypeName, 12, u"(reserved)"},   {&DalOps::GetLinkTypeName, 7, u"SA 레이어"},
      {&DalOps::GetNodeTypeName, 9, u"행정계 노드"},   {&DalOps::GetNodeTypeName, 10, u"정보없음"},
      {&DalOps::GetFacilityName, 4, u"공사중"},        {&DalOps::GetFacilityName, 0, u"지하차도"},
      {&DalOps::GetFacilityName, 5, nullptr},
  };
  for (const Case& c : cases) {
    const char16_t* got = (ops_->*c.slot)(dal_, c.index);
    // Null is checked apart because a string cannot be built from a null pointer.
    if (!c.text) {
      EXPECT_EQ(got, nullptr) << c.index;
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(std::u16string(got), c.text) << c.index;
    }
  }
}

}  // namespace
