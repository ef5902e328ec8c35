// The parcel index through Tessel's table: points to cells, identifiers, stepping
// across tiers, rings and the list of every parcel.
#include <set>
#include <tuple>

#include "tests/parceldata/DalFixture.h"

namespace {

using dalfix::DalTest;
using dalfix::json;
using dalfix::kMinX;
using dalfix::kMinY;
using dalfix::kSpan;

std::tuple<int, int, int, int, int, int, int> T(const ParcelId& id) {
  return {id.level, id.col1, id.row1, id.col2, id.row2, id.col3, id.row3};
}

// The base map with a parcel in every tier-1 cell of level 7, so that every cell
// of that level is located.
json FullGridMap() {
  json map = dalfix::BaseMap();
  json& parcels = map["levels"][1]["parcels"];
  parcels.push_back({{"cell", {1, 0, 1, 0, 1, 0}}, {"block", dalfix::Block(json::array())}});
  parcels.push_back({{"cell", {0, 1, 0, 1, 0, 1}}, {"block", dalfix::Block(json::array())}});
  return map;
}

class DalGrid : public DalTest {};

TEST_F(DalGrid, PointsToCellsOnTheHalfOpenGrid) {
  for (bool exact : {true, false}) {
    json map = FullGridMap();
    if (!exact) {
      // 19205 wide: tier-1 cells of 9602, tier-2 of 4801, parcels of 2400; the last
      // cells end before maxX and the points up to maxX - 1 map into them.
      map["inexact"] = true;
      map["bounds"][2] = kMinX + kSpan + 5;
    }
    ASSERT_EQ(OpenMap(map), 1);
    const int32_t maxX = kMinX + kSpan + (exact ? 0 : 5);
    struct Case {
      MapPoint p;
      int located;
      std::tuple<int, int, int, int, int, int, int> id;
    };
    const Case cases[] = {
        {{kMinX, kMinY}, 1, {7, 0, 0, 0, 0, 0, 0}},
        {{kMinX - 1, kMinY}, 0, {}},
        {{kMinX, kMinY - 1}, 0, {}},
        {{maxX, kMinY + 10}, 0, {}},
        {{maxX - 1, kMinY + 10}, 1, {7, 1, 0, 1, 0, 1, 0}},
        {{kMinX + 10, kMinY + kSpan}, 0, {}},
        {{kMinX + 10, kMinY + kSpan - 1}, 1, {7, 0, 1, 0, 1, 0, 1}},
        {{45727800, 13504800}, 1, {7, 0, 0, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
      ParcelId id{};
      MapRect r{};
      const int located = ops_->LocateParcel(dal_, 7, &c.p, &r, &id);
      EXPECT_EQ(located, c.located) << c.p.x << "," << c.p.y << " exact " << exact;
      if (located) {
        EXPECT_EQ(T(id), c.id) << c.p.x;
        EXPECT_LE(r.left, c.p.x);
        EXPECT_EQ(r.right - r.left, dalfix::kCell7);
      }
    }
    // The last cell's bounds end before maxX on the inexact grid.
    ParcelId last{};
    MapRect r{};
    const MapPoint edge{maxX - 1, kMinY};
    ASSERT_EQ(ops_->LocateParcel(dal_, 7, &edge, &r, &last), 1);
    EXPECT_EQ(r.right, exact ? maxX : kMinX + 9602 + 4801 + 2400 + 2400);
    EXPECT_LT(r.right, maxX - 1 + (exact ? 2 : 0));
    EXPECT_EQ(ops_->LocateParcel(dal_, 3, &edge, &r, &last), 0);  // no such level
    EXPECT_EQ(ops_->LocateParcel(dal_, 9, &edge, &r, &last), 0);
    EXPECT_EQ(ops_->LocateParcel(dal_, -1, &edge, &r, &last), 0);
    ops_->Close(dal_);
  }
}

TEST_F(DalGrid, RecordsEmptyCellsAndAddresses) {
  json map = dalfix::BaseMap();
  map["levels"][1]["parcels"][1]["extra"] = json::array({9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6});
  const vmawriter::Archive a = dalfix::BuildOrDie(map);
  ASSERT_EQ(OpenBytes(a.bytes), 1);
  const MapPoint seoul{45727800, 13504800};
  // A record of size 0 beside parcels: located, but no parcel.
  const MapPoint empty{45727800, 13504800 + 2400};
  // A tier-1 cell without a tier-2 table.
  const MapPoint noTier2{kMinX + 10000, kMinY + 10};
  EXPECT_EQ(ops_->HasParcelData(dal_, 7, &seoul), 1);
  EXPECT_EQ(ops_->HasParcelData(dal_, 7, &empty), 0);
  EXPECT_EQ(ops_->LocateParcel(dal_, 7, &empty, nullptr, nullptr), 1);
  EXPECT_EQ(ops_->HasParcelData(dal_, 7, &noTier2), 0);
  EXPECT_EQ(ops_->LocateParcel(dal_, 7, &noTier2, nullptr, nullptr), 0);

  uint8_t address[32];
  ParcelId id{};
  ASSERT_EQ(ops_->GetParcelAddress(dal_, 7, &seoul, address, &id), 1);
  const vmawriter::ParcelPlace& place = a.parcels[2];  // level 2 first, then the level-7 cells in order
  ASSERT_EQ(place.cell[4], 1);
  EXPECT_EQ(dalfix::Get32(address), place.offset);
  EXPECT_EQ(dalfix::Get32(address + 4), place.size);
  EXPECT_EQ(dalfix::Get32(address + 8), place.stamp);
  EXPECT_EQ(dalfix::Get32(address + 12), 10000u);
  EXPECT_EQ(address[16], 9);
  EXPECT_EQ(address[31], 6);
  EXPECT_EQ(ops_->GetParcelAddress(dal_, 7, &empty, address, &id), 0);

  // Identifier form: tier bytes out of range find nothing.
  MapRect r{};
  const ParcelId bad1{7, 2, 0, 0, 0, 0, 0}, bad2{7, 0, 0, 2, 0, 0, 0}, bad3{7, 0, 0, 0, 0, 0, 9},
      bad9{9, 0, 0, 0, 0, 0, 0};
  for (const ParcelId& b : {bad1, bad2, bad3, bad9}) EXPECT_EQ(ops_->GetParcelById(dal_, &b, &r, 0), nullptr);

  DalParcelList list{};
  EXPECT_EQ(ops_->ListAllParcels(dal_, &list), 4);
  ASSERT_EQ(list.count, 4u);
  size_t i = 0;
  for (DalParcelEntry* e = list.head; e; e = e->next, ++i) {
    const vmawriter::ParcelPlace& p = a.parcels[i];
    EXPECT_EQ(T(e->id), std::make_tuple(int(p.level), int(p.cell[0]), int(p.cell[1]), int(p.cell[2]), int(p.cell[3]),
                                        int(p.cell[4]), int(p.cell[5])));
    EXPECT_EQ(e->offset, p.offset);
    EXPECT_EQ(e->size, p.size);
    EXPECT_EQ(e->stamp, p.stamp);
    if (e->next) {
      EXPECT_EQ(e->next->prev, e);
    }
  }
  EXPECT_EQ(list.tail->next, nullptr);
  EXPECT_EQ(ops_->FreeParcelList(dal_, &list), 1);
  EXPECT_EQ(list.head, nullptr);
  EXPECT_EQ(list.count, 0u);
}

TEST_F(DalGrid, DamagedDirectoryBlocks) {
  const vmawriter::Archive a = dalfix::BuildOrDie(dalfix::BaseMap());
  // The Seoul record (cell 1 of its tier-2 block) lies outside a directory block cut
  // to one record; a block past the end cannot be read.
  const vmawriter::ParcelPlace& seoul = a.parcels[2];
  const uint32_t dirPos = seoul.recordPos - 4 - 16;
  std::vector<uint8_t> cut = a.bytes;
  bool patched = false;
  for (uint32_t at = a.indexOffset; at + 6 <= a.indexOffset + a.indexSize; at += 2) {
    if (dalfix::Get32(&cut[at]) == dirPos && (cut[at + 4] | cut[at + 5] << 8) == 4 + 16 * 4) {
      dalfix::Put16(cut, at + 4, 4 + 16);
      patched = true;
      break;
    }
  }
  ASSERT_TRUE(patched);
  const MapPoint p{45727800, 13504800};
  ASSERT_EQ(OpenBytes(cut, "cut.vma"), 1);
  EXPECT_EQ(ops_->HasParcelData(dal_, 7, &p), 0);
  EXPECT_EQ(ops_->LocateParcel(dal_, 7, &p, nullptr, nullptr), 1);
  const ParcelId id{7, 0, 0, 1, 1, 1, 0};
  EXPECT_EQ(ops_->GetParcelById(dal_, &id, nullptr, 0), nullptr);
  ops_->Close(dal_);

  std::vector<uint8_t> past = a.bytes;
  for (uint32_t at = a.indexOffset; at + 6 <= a.indexOffset + a.indexSize; at += 2) {
    if (dalfix::Get32(&past[at]) == dirPos) {
      dalfix::Put32(past, at, static_cast<uint32_t>(past.size() - 8));
      break;
    }
  }
  ASSERT_EQ(OpenBytes(past, "past.vma"), 1);
  EXPECT_EQ(ops_->LocateParcel(dal_, 7, &p, nullptr, nullptr), 0);
  EXPECT_EQ(ops_->GetParcelById(dal_, &id, nullptr, 0), nullptr);
}

TEST_F(DalGrid, SteppingCarriesAndBorrowsAcrossTiers) {
  ASSERT_EQ(OpenMap(FullGridMap()), 1);
  struct Case {
    ParcelId from;
    int direction;
    int ok;
    std::tuple<int, int, int, int, int, int, int> to;
  };
  const Case cases[] = {
      {{7, 0, 0, 1, 1, 1, 0}, 2, 1, {7, 1, 0, 0, 1, 0, 0}},  // east carries into the next tier-1 column
      {{7, 1, 0, 0, 1, 0, 0}, 6, 1, {7, 0, 0, 1, 1, 1, 0}},  // west borrows back
      {{7, 0, 0, 1, 1, 1, 0}, 4, 1, {7, 0, 0, 1, 0, 1, 1}},  // south borrows from the tier-2 row
      {{7, 0, 0, 1, 1, 1, 1}, 0, 1, {7, 0, 1, 1, 0, 1, 0}},  // north carries into the next tier-1 row
      {{7, 0, 1, 0, 1, 0, 1}, 0, 0, {}},                     // top row
      {{7, 0, 1, 0, 1, 0, 1}, 1, 0, {}},
      {{7, 0, 0, 0, 0, 0, 0}, 4, 0, {}},  // bottom row
      {{7, 0, 0, 0, 0, 0, 0}, 6, 0, {}},  // west edge
      {{7, 1, 1, 1, 1, 1, 1}, 2, 0, {}},  // east edge
      {{7, 0, 0, 0, 0, 0, 0}, 1, 1, {7, 0, 0, 0, 0, 1, 1}},
      {{7, 0, 0, 1, 1, 1, 1}, 1, 1, {7, 1, 1, 0, 0, 0, 0}},  // both carries at once
      {{7, 0, 0, 0, 0, 0, 0}, 8, 0, {}},
      {{3, 0, 0, 0, 0, 0, 0}, 0, 0, {}},  // no such level
      {{7, 5, 0, 0, 0, 0, 0}, 0, 0, {}},  // outside the grid
  };
  for (const Case& c : cases) {
    ParcelId out{};
    MapRect r{};
    EXPECT_EQ(ops_->StepParcelId(dal_, &c.from, c.direction, &out), c.ok) << c.direction;
    if (c.ok) {
      EXPECT_EQ(T(out), c.to);
      ASSERT_EQ(ops_->StepParcelIdWithBounds(dal_, &c.from, c.direction, &out, &r), 1);
      MapRect expected{};
      const MapPoint inside{r.left, r.top};
      ParcelId located{};
      ASSERT_EQ(ops_->LocateParcel(dal_, 7, &inside, &expected, &located), 1);
      EXPECT_EQ(T(located), c.to);
      EXPECT_EQ(expected.right, r.right);
    }
  }
}

TEST_F(DalGrid, RingsGoClockwiseFromTheNorthWest) {
  ASSERT_EQ(OpenMap(dalfix::BaseMap()), 1);
  const ParcelId centre{7, 0, 0, 1, 1, 1, 0};
  ParcelId ring[16];
  ASSERT_EQ(ops_->GetParcelRings(dal_, &centre, 1, ring), 8);
  const int directions[8] = {7, 0, 1, 2, 3, 4, 5, 6};  // NW, N, NE, E, SE, S, SW, W
  for (int i = 0; i < 8; ++i) {
    ParcelId expected{};
    ASSERT_EQ(ops_->StepParcelId(dal_, &centre, directions[i], &expected), 1);
    EXPECT_EQ(T(ring[i]), T(expected)) << i;
  }
  ASSERT_EQ(ops_->GetParcelRings(dal_, &centre, 2, ring), 16);
  std::set<std::tuple<int, int, int, int, int, int, int>> distinct;
  for (const ParcelId& id : ring) distinct.insert(T(id));
  EXPECT_EQ(distinct.size(), 16u);
  ASSERT_EQ(ops_->GetParcelRings(dal_, &centre, 0, ring), 1);
  EXPECT_EQ(T(ring[0]), T(centre));
  // A ring leaving the grid keeps valid identifiers and reads nothing outside.
  const ParcelId corner{7, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(ops_->GetParcelRings(dal_, &corner, 2, ring), 16);
  for (const ParcelId& id : ring) {
    EXPECT_LE(id.col1, 1);
    EXPECT_LE(id.row3, 1);
  }
}

}  // namespace
