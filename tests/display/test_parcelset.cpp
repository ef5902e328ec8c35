// The parcel set on the real parcel data module: which cells are held for a view, in
// which order, what is fetched again, dropped and refused.
#include <gtest/gtest.h>

#include "tests/display/RenderFixture.h"
#include "tests/support/TestConsole.h"

namespace {

using dalfix::json;

// Level-7 cells are 2400 map units; cell (3, 2) spans x 45727200..45729600,
// y 13504800..13507200.
constexpr int32_t kCell = dalfix::kCell7;
constexpr int32_t kCx = dalfix::kMinX + 3 * kCell;
constexpr int32_t kCy = dalfix::kMinY + 2 * kCell;

// Three 2x2 tiers address an 8x8 grid: the first pair picks the 4x4 quadrant, the second the 2x2
// group inside it, the third the cell. Cell (3, 2) gives {0,0,1,1,1,0} and cell (4, 2) gives
// {1,0,0,1,0,0}. This holds only while every tier of level 7 in Map() is 2x2 and cx and cy stay in
// 0..7.
json CellIndex(int cx, int cy) { return json::array({cx / 4, cy / 4, (cx / 2) % 2, (cy / 2) % 2, cx % 2, cy % 2}); }

// One layer with one polygon and one name is the least a block can carry here: the damage tests
// read entry 0 of every table and need each to exist.
json CellBlock(int tag) {
  return {
      {"extent", {kCell, kCell}},
      {"layers", json::array({dalfix::Layer(5, true, "polygons",
                                            json::array({dalfix::Polygon(tag, dalfix::Square(100, 100, 900, 900))}))})},
      {"names",
       json::array(
           {json{{"class", 1},
                 {"groups",
                  json::array({json{
                      {"group", 0},
                      {"names", json::array({json{{"class", 2401}, {"x", 500}, {"y", 500}, {"text", "동"}}})}}})}}})}};
}

// Cells (2..5, 1..4) have data.
json Map() {
  json parcels = json::array();
  for (int cx = 2; cx <= 5; ++cx) {
    for (int cy = 1; cy <= 4; ++cy)
      parcels.push_back({{"cell", CellIndex(cx, cy)}, {"block", CellBlock(cx * 10 + cy)}});
  }
  // Level 2 holds a single empty block. Its 4x4 cells of 4800 units cover the same 19200 units as
  // the 8x8 level-7 cells of 2400.
  json level2 = {
      {"level", 2},
      {"tier1", {1, 1}},
      {"tier2", {2, 2}},
      {"tier3", {2, 2}},
      {"extent", {4800, 4800}},
      {"parcels", json::array({json{{"cell", {0, 0, 0, 0, 0, 0}}, {"block", dalfix::Block(json::array())}}})}};
  json level7 = {{"level", 7},      {"tier1", {2, 2}},          {"tier2", {2, 2}},
                 {"tier3", {2, 2}}, {"extent", {kCell, kCell}}, {"parcels", parcels}};
  return {{"format", "1.04.06"},
          {"date", "2024/05/13/09"},
          {"bounds", {dalfix::kMinX, dalfix::kMinY, dalfix::kMinX + dalfix::kSpan, dalfix::kMinY + dalfix::kSpan}},
          {"levels", {level2, level7}}};
}

// A stand-in module object whose parcel calls are counted and passed to the real one.
struct CountingDal {
  // The entries of DalOps are plain function pointers without room for state, so the real module
  // and the fetch list are static. They outlive a test, hence the reset in Prepare().
  static inline ModuleInterface* real = nullptr;
  static inline const DalOps* realOps = nullptr;
  static inline std::vector<ParcelId> fetched;

  // The first argument is the proxy, which the real module must not be given as its own object, so
  // each call is passed on with `real`. Only this function records; locating, stepping and
  // releasing leave no trace in `fetched`.
  static const uint8_t* GetParcelById(ModuleInterface*, const ParcelId* id, MapRect* bounds, int32_t request) {
    fetched.push_back(*id);
    return realOps->GetParcelById(real, id, bounds, request);
  }
  static int32_t StepParcelId(ModuleInterface*, const ParcelId* from, int32_t d, ParcelId* out) {
    return realOps->StepParcelId(real, from, d, out);
  }
  static void ReleaseParcel(ModuleInterface*, const uint8_t* block) { realOps->ReleaseParcel(real, block); }
  static int32_t LocateParcel(ModuleInterface*, int32_t level, const MapPoint* p, MapRect* b, ParcelId* id) {
    return realOps->LocateParcel(real, level, p, b, id);
  }
};

// A bytewise comparison also covers any padding, so ids compared here should start out zeroed, as
// IdOf() does.
bool Same(const ParcelId& a, const ParcelId& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class ParcelSetTest : public dalfix::DalTest {
 protected:
  // A failed ASSERT in the base SetUp returns only from that function, so the failure has to be
  // checked again here.
  void SetUp() override {
    DalTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
  }
  // A failed ASSERT leaves only this helper, with set_ still null. A test that calls it directly
  // must check HasFatalFailure() before Update().
  void OpenAndPrepare(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(OpenBytes(bytes), 1);
    Prepare();
  }
  // Needs an open map, because the bounds and the parcel geometry are read from it. The level
  // table gets the real module, while the parcel set reaches it through info_.dal, the proxy, so
  // its fetches are counted.
  void Prepare() {
    CountingDal::real = dal_;
    CountingDal::realOps = ops_;
    CountingDal::fetched.clear();
    // Copying the whole table first keeps the entries that are not replaced below pointing at real
    // functions instead of null.
    table_ = *ops_;
    table_.GetParcelById = CountingDal::GetParcelById;
    table_.StepParcelId = CountingDal::StepParcelId;
    table_.ReleaseParcel = CountingDal::ReleaseParcel;
    table_.LocateParcel = CountingDal::LocateParcel;
    proxy_.ops = &table_;
    info_.levelCount = 12;
    info_.coordSize = 4;
    info_.dal = &proxy_;
    ops_->GetMapBounds(dal_, &info_.mapBounds);
    levels_ = std::make_unique<LevelTable>(12, dal_);
    levels_->ReadParcelGeometry();
    transform_ = std::make_unique<ViewTransform>(&info_, levels_.get());
    transform_->SetScreenRect(0, 0, 480, 272);
    transform_->SetLevel(9);
    transform_->Recompute(0);
    set_ = std::make_unique<ParcelSet>(&info_, levels_.get());
  }

  // The extent is passed separately from the centre, so a test can move one edge by a single unit
  // without changing the centre cell. After each update no block may remain locked in the module's
  // cache.
  int32_t Update(int32_t x, int32_t y, MapRect extent) {
    transform_->SetCentre(x, y);
    const int32_t n = set_->Update(nullptr, transform_.get(), extent, nullptr);
    EXPECT_EQ(ops_->GetCacheStatistics(dal_, 2), 0) << "blocks still locked after the update";
    return n;
  }
  // Looks up the middle of the cell, so the answer doesn't depend on which cell owns a shared
  // edge. It asks the real module directly and adds nothing to the fetch list.
  ParcelId IdOf(int cx, int cy) {
    ParcelId id{};
    MapRect r{};
    const MapPoint p{dalfix::kMinX + cx * kCell + kCell / 2, dalfix::kMinY + cy * kCell + kCell / 2};
    EXPECT_EQ(ops_->LocateParcel(dal_, 7, &p, &r, &id), 1);
    return id;
  }
  // Counts every fetch of the id, repeats included, since Prepare() or the last clear of the list.
  size_t Fetches(const ParcelId& id) const {
    size_t n = 0;
    for (const ParcelId& f : CountingDal::fetched) n += Same(f, id);
    return n;
  }

  // Members are destroyed in reverse order, so the set, the transform and the level table go
  // before info_, the proxy and its table, to which they hold pointers.
  DalOps table_{};
  ModuleInterface proxy_{};
  DispInfo info_{};
  std::unique_ptr<LevelTable> levels_;
  std::unique_ptr<ViewTransform> transform_;
  std::unique_ptr<ParcelSet> set_;
};

constexpr int32_t kMidX = kCx + kCell / 2;
constexpr int32_t kMidY = kCy + kCell / 2;

class ParcelSetMapTest : public ParcelSetTest {
 protected:
  void SetUp() override {
    ParcelSetTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    OpenAndPrepare(dalfix::BuildOrDie(Map()).bytes);
  }
};

TEST_F(ParcelSetMapTest, ViewInsideOneCellThenTouchingTheEastNeighbour) {
  // The cell arithmetic below is for level 7, so display level 9 has to map to it.
  ASSERT_EQ(levels_->GetDalLevel(9), 7);
  EXPECT_EQ(Update(kMidX, kMidY, MapRect{kMidX - 300, kMidY - 300, kMidX + 300, kMidY + 300}), 1);
  EXPECT_EQ(set_->GetParcel(0)->direction(), kCentreDirection);
  EXPECT_TRUE(Same(set_->GetParcel(0)->id(), IdOf(3, 2)));
  ASSERT_NE(set_->GetParcel(0)->data(), nullptr);
  EXPECT_NE(set_->GetParcel(0)->data()->background(), nullptr);
  EXPECT_NE(set_->GetParcel(0)->data()->names(), nullptr);
  // An unfilled slot within the set gives null; only a slot number outside the set ends the
  // program.
  EXPECT_EQ(set_->GetParcel(1), nullptr);
  // Kept to tell a reused parcel from a rebuilt one by its address.
  DispParcel* centre = set_->GetParcel(0);

  // Touching the east edge exactly is not an overlap; passing it is.
  EXPECT_EQ(Update(kMidX, kMidY, MapRect{kMidX - 300, kMidY - 300, kCx + kCell, kMidY + 300}), 1);
  // The cell ends at x 45729600 and this extent at 45729601, so one unit is enough to bring in the
  // east neighbour.
  EXPECT_EQ(Update(kMidX, kMidY, MapRect{kMidX - 300, kMidY - 300, kCx + kCell + 1, kMidY + 300}), 2);
  // Neighbours come before the centre: the east cell, direction 2, takes slot 0 and moves the
  // centre to slot 1.
  EXPECT_EQ(set_->GetParcel(0)->direction(), 2);
  EXPECT_TRUE(Same(set_->GetParcel(0)->id(), IdOf(4, 2)));
  EXPECT_EQ(set_->GetParcel(1), centre) << "the centre cell is reused";
  // Three updates so far had this cell as centre, giving three fetches although the parcel object
  // stayed the same.
  EXPECT_EQ(Fetches(IdOf(3, 2)), 3u) << "the centre block is fetched at every update";
  EXPECT_EQ(Fetches(IdOf(4, 2)), 1u);
  DispParcel* east = set_->GetParcel(0);

  // Pan so that the east cell is the centre: reused, fetched again, not rebuilt.
  CountingDal::fetched.clear();
  // The middle of cell (4, 2). The extent below starts 10 units west of the shared border, so cell
  // (3, 2) stays in view as a neighbour.
  const int32_t x2 = kMidX + kCell;
  EXPECT_EQ(Update(x2, kMidY, MapRect{kCx + kCell - 10, kMidY - 300, x2 + 300, kMidY + 300}), 2);
  EXPECT_EQ(set_->GetParcel(1), east);
  EXPECT_EQ(set_->GetParcel(0), centre);
  EXPECT_EQ(set_->GetParcel(0)->direction(), kCentreDirection) << "a reused parcel keeps its direction";
  // Only the new centre is fetched. The old centre is already held and is now a neighbour, so it
  // needs no block.
  EXPECT_EQ(CountingDal::fetched.size(), 1u);
  EXPECT_EQ(Fetches(IdOf(4, 2)), 1u);

  // All nine around the centre.
  EXPECT_EQ(Update(kMidX, kMidY, MapRect{kCx - 10, kCy - 10, kCx + kCell + 10, kCy + kCell + 10}), 9);
  // An extent 10 units beyond each side touches columns 2..4 and rows 1..3, and the centre is
  // again last, in slot 8. Cell (5, 2) lies one column further out and is not held.
  EXPECT_TRUE(Same(set_->GetParcel(8)->id(), IdOf(3, 2)));
  EXPECT_EQ(set_->Find(IdOf(2, 1)) >= 0, true);
  EXPECT_EQ(set_->Find(IdOf(5, 2)), -1);
}

TEST_F(ParcelSetMapTest, DropAndClear) {
  TestConsole console;
  const MapRect inside{kMidX - 300, kMidY - 300, kMidX + 300, kMidY + 300};
  EXPECT_EQ(Update(kMidX, kMidY, inside), 1);
  // Drop reports whether the cell was held: 0 for one outside the view, 1 for the one in slot 0.
  EXPECT_EQ(set_->Drop(IdOf(5, 4)), 0);
  EXPECT_EQ(set_->Drop(IdOf(3, 2)), 1);
  EXPECT_EQ(set_->GetParcel(0), nullptr);
  CountingDal::fetched.clear();
  EXPECT_EQ(Update(kMidX, kMidY, inside), 1);
  EXPECT_EQ(Fetches(IdOf(3, 2)), 1u);
  ASSERT_NE(set_->GetParcel(0), nullptr);
  EXPECT_EQ(set_->ClearAll(), 1);
  EXPECT_TRUE(console.WaitForPart(u"{Disp} Clear all disp parcel\n"));
  // A second clear finds nothing to remove and returns 0.
  EXPECT_EQ(set_->ClearAll(), 0);
  // The rebuild flag rebuilds every parcel in view once.
  EXPECT_EQ(Update(kMidX, kMidY, inside), 1);
  set_->RebuildRouteRuns(1);
  // The request stays pending until the next update, which carries it out and resets the flag.
  EXPECT_EQ(set_->rebuild(), 1);
  EXPECT_EQ(Update(kMidX, kMidY, inside), 1);
  EXPECT_EQ(set_->rebuild(), 0);
  EXPECT_NE(set_->GetParcel(0), nullptr);
}

TEST_F(ParcelSetMapTest, SlotOutsideTheSetEndsTheProgramWithCode3) {
  // Each statement runs in a child process, so the exit does not end the test run. Slots 0..8 are
  // valid, one for the centre and eight for its neighbours.
  EXPECT_EXIT(set_->GetParcel(9), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(set_->GetParcel(-1), ::testing::ExitedWithCode(3), "");
}

TEST_F(ParcelSetMapTest, NoGridForTheLevelGivesNoParcels) {
  levels_->SetDalLevel(9, 5);  // the map has no level 5
  EXPECT_EQ(Update(kMidX, kMidY, MapRect{kMidX - 300, kMidY - 300, kMidX + 300, kMidY + 300}), 0);
  EXPECT_EQ(set_->GetParcel(0), nullptr);
}

// Damaged copies of one cell's block: that cell is held without data and logged, its
// neighbours are drawn from their own blocks.
struct Damage {
  const char* what;
  int field;  // which part of the block to break
  // True breaks cell (3, 2), the centre of the view; false breaks its east neighbour (4, 2).
  bool centre;
};

// Built on ParcelSetTest because the bytes have to be damaged before the map is opened, and
// ParcelSetMapTest opens it in SetUp.
class ParcelSetDamage : public ParcelSetTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(ParcelSetDamage, RefusedBlockLeavesTheCellEmpty) {
  const Damage& c = GetParam();
  vmawriter::Archive a = dalfix::BuildOrDie(Map());
  const json target = CellIndex(c.centre ? 3 : 4, 2);
  const vmawriter::ParcelPlace* place = nullptr;
  for (const auto& p : a.parcels) {
    if (p.level == 7 && json(std::vector<int>(p.cell, p.cell + 6)) == target) place = &p;
  }
  ASSERT_NE(place, nullptr);
  uint8_t* b = a.bytes.data() + place->offset;
  // Offsets read through this span count from the start of the block, so put16 can use them
  // directly on b.
  const parcelblock::Span s{b, place->size};
  parcelblock::Header h;
  // Every reader has to accept the block while it is intact; a later refusal then comes from the
  // damage alone.
  ASSERT_TRUE(parcelblock::DisplayHeader(s, &h));
  parcelblock::NameTable nt;
  ASSERT_TRUE(parcelblock::ReadNameTable(s, h.nameTable, &nt));
  parcelblock::NameLayer nl;
  ASSERT_TRUE(parcelblock::ReadNameLayer(s, nt, 0, &nl));
  parcelblock::NameGroup ng;
  ASSERT_TRUE(parcelblock::ReadNameGroup(s, nl, 0, &ng));
  parcelblock::LayerTable lt;
  ASSERT_TRUE(parcelblock::ReadLayerTable(s, h.layerTable, &lt));
  parcelblock::Layer ly;
  ASSERT_TRUE(parcelblock::ReadLayer(s, lt, 0, &ly));
  parcelblock::Group g;
  ASSERT_TRUE(parcelblock::ReadGroup(s, ly, 0, &g));
  // Writes the low byte first: 0xFFF is stored as FF 0F.
  auto put16 = [b](uint32_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  switch (c.field) {
    case 0: put16(ng.firstRecord, 6); break;
    case 1: put16(ng.firstRecord + 8, 3); break;
    case 2: put16(ng.firstRecord, 0xFFF); break;
    case 3: put16(g.firstFeature + 2, 0x7FF); break;
    default:
      // Together the two halves form 0x00FFFFF0 as a little-endian 32-bit value, far beyond the
      // block.
      put16(nl.pos + 4, 0xFFF0);
      put16(nl.pos + 6, 0x00FF);
      break;
  }
  TestConsole console;
  OpenAndPrepare(a.bytes);
  ASSERT_FALSE(HasFatalFailure());
  // The damaged cell still counts: it keeps its slot, with null data, so the total is 2 in every
  // case.
  EXPECT_EQ(Update(kMidX, kMidY, MapRect{kMidX - 300, kMidY - 300, kCx + kCell + 1, kMidY + 300}), 2);
  // The centre is last, so slot 1 is cell (3, 2) and slot 0 its east neighbour.
  DispParcel* broken = set_->GetParcel(c.centre ? 1 : 0);
  DispParcel* good = set_->GetParcel(c.centre ? 0 : 1);
  ASSERT_NE(broken, nullptr);
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(broken->data(), nullptr);
  EXPECT_NE(good->data(), nullptr);
  EXPECT_TRUE(console.WaitForPart(c.centre ? u"{Disp} WARNING: Center Parcel Loading fail\n"
                                           : u"{Disp} parcel loading fail\n"));
}

// The short record is tried in both positions because a failing centre and a failing neighbour log
// different messages.
INSTANTIATE_TEST_SUITE_P(Blocks, ParcelSetDamage,
                         ::testing::Values(Damage{"short name record", 0, true}, Damage{"short name record", 0, false},
                                           Damage{"odd text length", 1, false},
                                           Damage{"name record past the block", 2, true},
                                           Damage{"vertex count past the block", 3, false},
                                           Damage{"name group past the block", 4, false}));

}  // namespace
