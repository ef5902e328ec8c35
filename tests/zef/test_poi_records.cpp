// The POI database's grid and category searches through the ZEF table, on files the POI
// writer made from the sample model and from generated ones: the search around a point
// against a model of the same rule, points off the plane, the category filter, the
// rectangle cells, result pages and their cursor (kinds without pages, the name
// section's release), records against the model, the category words and the category
// search with the filtering, the search centre with its area probes, the related
// lists, the operations left for later, and damaged copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/MapMath.h"
#include "ceplat/Text.h"
#include "include/TesselApi.h"
#include "search/PoiFormat.h"
#include "tests/support/LogCapture.h"
#include "tests/zef/ZefTestSupport.h"
#include "tools/poiwriter/PoiWriter.h"

namespace {

using nlohmann::json;

// OpenFiles writes the pair as Data/Korea.vpi and Data/Korea.vpd in the device tree, and the
// module opens them by these device paths. If one spelling changes, the other has to follow.
constexpr const char16_t* kIndexPath = u"\\Data\\Korea.vpi";
constexpr const char16_t* kDataPath = u"\\Data\\Korea.vpd";

// Each call parses the file again, so a test may add POIs or dictionary words to the result
// without changing what the next test sees.
json SampleModel() {
  std::ifstream in(std::string(TOVIRA_SOURCE_DIR) + "/data/sample/poi/poi.json");
  return json::parse(in);
}

// A POI of the built model as the reader must see it.
struct ModelPoi {
  std::u16string name;
  // x and y are in units of 1/360000 degree, the scale Build applies to "at" pairs.
  int32_t code = 0, area = 0, x = 0, y = 0;
  // Place of the record in the data file. The tests use it as the POI's identity, since names and
  // positions need not be unique.
  uint32_t dataOffset = 0;
  uint16_t areaIndex = 0, categoryIndex = 0;
  // The POI's whole JSON object. Expected takes the phone, land number, lists and detail flag from
  // it.
  json source;
};

// The two files of one database together with what they should contain. pois keeps the order of
// the model, so the numbers in a POI's "children" list are indexes into it.
struct Built {
  poiwriter::PoiFiles files;
  std::vector<ModelPoi> pois;
  std::map<int32_t, std::u16string> areaNames;
};

// Runs the writer and turns its model into ModelPoi entries. A failed build is reported but does
// not stop the function, because a function that returns a value cannot use ASSERT.
Built Build(const json& model) {
  Built b;
  std::string error;
  EXPECT_TRUE(poiwriter::Build(model, &b.files, &error)) << error;
  // The POIs come from the model the writer hands back, where each carries the dataOffset it was
  // written at. The area names further down come from the model passed in.
  for (const json& p : b.files.model["pois"]) {
    ModelPoi m;
    m.name = ceplat::FromUtf8(p["name"].get<std::string>());
    m.code = p["code"];
    m.area = p["area"];
    // A position is given either as degrees in "at" or as ready plane units in x and y. Degrees
    // are rounded, not cut: 127.02 times 360000 is 45727200, and a product that lands a hair below
    // it must not become 45727199.
    if (p.contains("at")) {
      m.x = static_cast<int32_t>(std::llround(p["at"][0].get<double>() * 360000.0));
      m.y = static_cast<int32_t>(std::llround(p["at"][1].get<double>() * 360000.0));
    } else {
      m.x = p["x"];
      m.y = p["y"];
    }
    m.dataOffset = p["dataOffset"];
    m.areaIndex = p["areaIndex"];
    m.categoryIndex = p["categoryIndex"];
    m.source = p;
    b.pois.push_back(m);
  }
  for (const json& a : model["areas"]) b.areaNames[a["code"]] = ceplat::FromUtf8(a["name"].get<std::string>());
  return b;
}

// A thousandth of MapDistance with the fraction dropped: 2000999 gives 2000, which still counts as
// inside a radius of 2000. The tests expect the same cut in the distances of the records.
uint32_t Metres(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MapPoint a{x0, y0}, b{x1, y1};
  return static_cast<uint32_t>(MapDistance(&a, &b) / 1000);
}

// The POIs a search around (x, y) must find: inside the radius's rectangle and not
// farther than the radius, of the flagged categories.
std::multiset<std::pair<uint32_t, uint32_t>> Around(const Built& b, int32_t x, int32_t y, int32_t radius,
                                                    bool (*keep)(int32_t code)) {
  // Half the width and height of the search rectangle in plane units, cut to whole units. Radius
  // 2000 gives dx 8196 (from 8196.72) and dy 6666 (from 6666.67). Radius 0 gives 0 for both, so
  // only POIs exactly on the point remain.
  const int32_t dx = static_cast<int32_t>(radius * 4.098360655737705);
  const int32_t dy = static_cast<int32_t>(radius * 3.3333333333333335);
  // A multiset of (data offset, distance), so that a POI returned twice does not compare equal to
  // one returned once.
  std::multiset<std::pair<uint32_t, uint32_t>> out;
  for (const ModelPoi& p : b.pois) {
    // The rectangle is tested before the distance, with its edges counted as inside. Both tests
    // have to pass, so a POI just outside the rectangle is dropped even if its cut distance equals
    // the radius.
    if (p.x < x - dx || p.x > x + dx || p.y < y - dy || p.y > y + dy || !keep(p.code)) continue;
    const uint32_t d = Metres(x, y, p.x, p.y);
    if (d <= static_cast<uint32_t>(radius)) out.insert({p.dataOffset, d});
  }
  return out;
}

// Returns the first POI of that name as a reference into b.pois, so the Built must outlive it. A
// missing name fails the test and yields the first POI, which keeps the reference valid as long as
// the model has any POI.
const ModelPoi& Named(const Built& b, const std::u16string& name) {
  for (const ModelPoi& p : b.pois)
    if (p.name == name) return p;
  ADD_FAILURE() << "no POI " << ceplat::ToUtf8(name);
  return b.pois.front();
}

// The memset clears the padding as well as the fields, because whole records are compared with
// memcmp. landKind 2 is the value of a POI without a land number, so it is the starting state and
// not 0.
PoiRecord Zeroed() {
  PoiRecord r;
  std::memset(&r, 0, sizeof(r));
  r.landKind = 2;
  return r;
}

// The record the reader must give for a model POI (distance and detail as given).
PoiRecord Expected(const Built& b, const ModelPoi& p, uint32_t distance, bool detail) {
  PoiRecord r = Zeroed();
  // At most 31 characters are copied into the zeroed array, so name[31] stays 0 and ends the
  // string even for a longer name.
  const std::u16string name = p.name.substr(0, 31);
  std::copy(name.begin(), name.end(), r.name);
  r.categoryCode = p.code;
  r.x = p.x;
  r.y = p.y;
  r.areaCode = p.area;
  r.distance = distance;
  // at() throws if the POI's area code is not among the model's areas, so a model must list every
  // area its POIs use.
  const std::u16string area = b.areaNames.at(p.area).substr(0, 20);
  std::copy(area.begin(), area.end(), r.areaName);
  // 0xFFFF stands for "no phone", with exchange and line left at 0. It is overwritten only when
  // the model has a phone.
  r.phoneArea = 0xFFFF;
  if (p.source.contains("phone")) {
    int a = 0, e = 0, l = 0;
    // %d reads decimal and drops leading zeros, so "02-545-0001" becomes 2, 545 and 1.
    std::sscanf(p.source["phone"].get<std::string>().c_str(), "%d-%d-%d", &a, &e, &l);
    r.phoneArea = static_cast<uint16_t>(a);
    r.phoneExchange = static_cast<uint16_t>(e);
    r.phoneLine = static_cast<uint16_t>(l);
  }
  if (p.source.contains("land")) {
    const json& land = p.source["land"];
    // A land entry without a kind counts as kind 0. Kind 2 keeps main and sub at 0 even if the
    // model gives numbers.
    r.landKind = static_cast<uint8_t>(land.value("kind", 0));
    if (r.landKind != 2) {
      r.landMain = static_cast<uint16_t>(land.value("main", 0));
      r.landSub = static_cast<uint16_t>(land.value("sub", 0));
    }
  }
  // The record holds only the lengths of the two lists, one byte each. The entries themselves are
  // read through GetLinkedPois and GetLinkedPoints.
  r.childCount = static_cast<uint8_t>(p.source.value("children", json::array()).size());
  r.pointCount = static_cast<uint8_t>(p.source.value("points", json::array()).size());
  // Records read from a result page carry the detail flag, while those filled by GetLinkedPois are
  // expected with 0 there. The caller says which of the two it compares against.
  if (detail) r.detailFlag = static_cast<uint8_t>(p.source.value("detail", 0));
  return r;
}

std::string Describe(const PoiRecord& r) {
  return ceplat::ToUtf8(std::u16string(r.name)) + " code " + std::to_string(r.categoryCode) + " area " +
         std::to_string(r.areaCode) + " d " + std::to_string(r.distance);
}

// A parcel-data module whose GetAreaCode answers by probe, recording the points asked.
struct FakeDal {
  // Has to stay the first member: the module passes back a pointer to base, and GetAreaCode casts
  // it to the whole FakeDal.
  ModuleInterface base{};
  DalOps ops{};
  std::vector<MapPoint> asked;
  // One answer per probe, in the order the probes arrive. Probes beyond the list get 0, so an
  // empty list answers 0 throughout.
  std::vector<int32_t> answers;
  static int32_t GetAreaCode(ModuleInterface* self, const MapPoint* p) {
    auto* fake = reinterpret_cast<FakeDal*>(self);
    fake->asked.push_back(*p);
    const size_t i = fake->asked.size() - 1;
    return i < fake->answers.size() ? fake->answers[i] : 0;
  }
  // base.ops points into this same object, so a copied FakeDal would still use the operations of
  // the one it was copied from. Tests keep it as a local and pass &dal.base. Only GetAreaCode is
  // set; the other operations stay zero.
  FakeDal() {
    ops.GetAreaCode = &FakeDal::GetAreaCode;
    base.ops = &ops;
  }
};

// Gives each test its own device tree and library and at most one open database. A test calls Open
// or OpenFiles, runs a search, and then reads the hits through a loaded page and its cursor.
class PoiRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib_.ok()); }
  // The fault plan goes first: an ASSERT that fails between Install and Remove leaves the test
  // with the plan still installed, and closing the database must not run under it.
  void TearDown() override {
    FaultPlan::Remove();
    Close();
  }

  ZefModule* m() { return lib_.module(); }
  const ZefOps* z() { return lib_.ops(); }

  ZefPoiDb* Open(const Built& b) { return OpenFiles(b.files.index, b.files.data); }
  // Replaces the open database with one made from these bytes and returns null if the module
  // refuses them. It may be called several times in a test; each call starts without the results
  // and filters of the handle before.
  ZefPoiDb* OpenFiles(const std::string& index, const std::string& data) {
    // Closing comes before writing, so the files are not replaced under an open database and the
    // old handle is not lost when db_ is overwritten.
    Close();
    env_.WriteFile("Data/Korea.vpi", index);
    env_.WriteFile("Data/Korea.vpd", data);
    db_ = z()->OpenPoiDatabase(m(), kIndexPath, kDataPath);
    return db_;
  }
  // Setting db_ to null makes a second call harmless, as when TearDown follows a test in which
  // OpenFiles failed.
  void Close() {
    if (db_ != nullptr) z()->ClosePoiDatabase(m(), db_);
    db_ = nullptr;
  }

  // Every record of kind 5, page by page.
  std::vector<PoiRecord> AllRecords(int pageSize = 30) {
    // Loaded pages add up: with a page size of 30 and 75 hits, count reads 30, then 60, then 75.
    // out.size() is therefore both the number already read and the index of the first new record,
    // which is where the cursor is moved.
    std::vector<PoiRecord> out;
    for (int page = 0;; ++page) {
      // Starts at -1 so that a load which leaves count untouched ends the loop instead of reusing
      // the value of the page before.
      int32_t count = -1;
      EXPECT_EQ(z()->LoadPoiResultPage(m(), db_, 5, &count, pageSize, page), 1);
      // A page past the hit count reports the count; one whose records could not be read
      // holds no more than before.
      if (count <= static_cast<int32_t>(out.size()) ||
          z()->MoveToPoiResult(m(), db_, static_cast<int32_t>(out.size()), 5) == 0)
        break;
      // The cursor already stands on the first new record, so the record is read before stepping.
      // NextPoiResult stops at the end of what is held, not at the hit count.
      do {
        PoiRecord r;
        EXPECT_EQ(z()->GetPoiResult(m(), db_, &r, 5), 1);
        out.push_back(r);
      } while (z()->NextPoiResult(m(), db_, 5) == 1);
      // Stops a reader that keeps reporting growing counts, so that the damaged copies cannot make
      // this loop endless.
      if (out.size() > 100000) break;
    }
    return out;
  }

  // The records of kind 5 held now, through the cursor, without loading.
  std::vector<PoiRecord> AllRecordsHeld() {
    // Walks the cursor from the first record to the last, so a position set earlier is lost. The
    // lists are later compared with memcmp although r starts unset; this relies on GetPoiResult
    // writing the whole record, which the page test checks.
    std::vector<PoiRecord> out;
    for (int ok = z()->FirstPoiResult(m(), db_, 5); ok; ok = z()->NextPoiResult(m(), db_, 5)) {
      PoiRecord r;
      EXPECT_EQ(z()->GetPoiResult(m(), db_, &r, 5), 1);
      out.push_back(r);
    }
    return out;
  }

  // The order of these members matters: lib_ is constructed from env_, so env_ comes first and is
  // destroyed last. TearDown closes db_ while both still exist.
  DeviceTree env_;
  ZefLibrary lib_{env_};
  ZefPoiDb* db_ = nullptr;
};

bool AnyCode(int32_t) { return true; }

// Runs the same search on the reader and on Around and compares offsets and distances. The cases
// take in radius 0, the largest radius of 50000, centres away from any chosen POI, and both sort
// values.
TEST_F(PoiRecordsTest, SearchAroundFindsTheModelsPoisByDistance) {
  const Built sample = Build(SampleModel());
  const Built generated = Build(poiwriter::Generate(3000, 7));
  const ModelPoi& station = Named(sample, u"신사역");
  const ModelPoi& far = generated.pois[17];

  struct Case {
    const Built* built;
    int32_t x, y, radius;
    // With 1 the records must come in order of distance. With 0 only the set of records is
    // checked, not its order.
    int32_t sort;
  };
  const Case cases[] = {
      {&sample, station.x, station.y, 2000, 1},
      {&sample, station.x, station.y, 300, 0},
      {&sample, station.x, station.y, 0, 1},
      {&sample, station.x + 123456, station.y, 50000, 1},
      {&generated, far.x, far.y, 2000, 1},
      {&generated, far.x, far.y, 9000, 1},
      {&generated, far.x - 20000, far.y + 9000, 700, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("radius " + std::to_string(c.radius) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    ASSERT_NE(Open(*c.built), nullptr);
    const auto expected = Around(*c.built, c.x, c.y, c.radius, AnyCode);
    ASSERT_EQ(z()->SearchPoiAround(m(), db_, c.x, c.y, c.radius, 1, c.sort), static_cast<int32_t>(expected.size()));
    std::vector<PoiRecord> records = AllRecords();
    std::multiset<std::pair<uint32_t, uint32_t>> got;
    std::map<uint32_t, const ModelPoi*> byOffset;
    for (const ModelPoi& p : c.built->pois) byOffset[p.dataOffset] = &p;
    for (const PoiRecord& r : records) {
      // A record does not carry its data offset, so the POI is recovered from its position and its
      // name cut to 31 characters, the length a record can hold.
      const ModelPoi* p = nullptr;
      for (const auto& [offset, poi] : byOffset)
        if (poi->x == r.x && poi->y == r.y && std::u16string(r.name) == poi->name.substr(0, 31)) p = poi;
      ASSERT_NE(p, nullptr) << Describe(r);
      got.insert({p->dataOffset, r.distance});
    }
    // Equal counts were checked above, but this also catches a POI that appears twice in place of
    // another, and a wrong distance.
    EXPECT_EQ(got, expected);
    if (c.sort == 1) {
      EXPECT_TRUE(std::is_sorted(records.begin(), records.end(),
                                 [](const PoiRecord& a, const PoiRecord& b) { return a.distance < b.distance; }));
    }
  }

  // Without the radius flag every POI of the cells counts, at distance 0.
  ASSERT_NE(Open(sample), nullptr);
  const int32_t inCells = z()->SearchPoiAround(m(), db_, station.x, station.y, 300, 0, 1);
  // The search takes whole grid cells, which cover the radius's rectangle and usually more, so the
  // count may exceed that of the radius search but not fall below it.
  EXPECT_GE(inCells, static_cast<int32_t>(Around(sample, station.x, station.y, 300, AnyCode).size()));
  for (const PoiRecord& r : AllRecords()) EXPECT_EQ(r.distance, 0u);

  // Points in 1/36000 degree are taken ten times over.
  EXPECT_EQ(z()->SearchPoiAround(m(), db_, station.x / 10, station.y / 10, 2000, 1, 1),
            static_cast<int32_t>(Around(sample, station.x / 10 * 10, station.y / 10 * 10, 2000, AnyCode).size()));
}

// Fixes 50000 as the largest radius accepted. 50001, 65535 and a negative radius must be turned
// down before any file access.
TEST_F(PoiRecordsTest, RadiusPastTheLimitAnswersZeroWithoutReading) {
  const Built sample = Build(SampleModel());
  const ModelPoi& station = Named(sample, u"신사역");
  ASSERT_NE(Open(sample), nullptr);
  // The limit itself finds POIs here, so the zeros below come from the radius and not from an
  // empty place.
  ASSERT_GT(z()->SearchPoiAround(m(), db_, station.x, station.y, 50000, 1, 1), 0);
  FaultPlan plan;
  plan.Install();
  for (int32_t radius : {50001, 65535, -1})
    EXPECT_EQ(z()->SearchPoiAround(m(), db_, station.x, station.y, radius, 1, 1), 0);
  FaultPlan::Remove();
  // The plan counts file steps while it is installed; 0 shows that the radius was refused before
  // the files were touched.
  EXPECT_EQ(plan.steps, 0);
}

// Compares filtered searches with Around under the matching condition. The zeros at the end of a
// code set how wide it selects: 50301 is one kind, 50300 takes every code with code / 100 == 503,
// and 50000 every code with code / 10000 == 5.
TEST_F(PoiRecordsTest, CategoryFilterNarrowsTheSearchAround) {
  const Built sample = Build(SampleModel());
  const ModelPoi& station = Named(sample, u"신사역");
  ASSERT_NE(Open(sample), nullptr);
  struct Case {
    const char* what;
    std::vector<int32_t> select;  // one code: slot 23, several: slot 24
    bool (*keep)(int32_t);
  };
  const Case cases[] = {
      {"kind", {50301}, [](int32_t c) { return c == 50301; }},
      {"class", {50300}, [](int32_t c) { return c / 100 == 503; }},
      {"group", {50000}, [](int32_t c) { return c / 10000 == 5; }},
      {"code 0 clears", {0}, AnyCode},
      {"one code through 24 clears", {40101}, AnyCode},
      {"two kinds of one group", {50301, 50302}, [](int32_t c) { return c == 50301 || c == 50302; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The filter outlives a search, so without this each case would add to the selection of the
    // one before.
    z()->ClearCategoryFilter(m(), db_);
    // A kind is selected first, so that the single code passed to SelectCategories has something
    // to clear. Without it the case would pass even if the call did nothing.
    if (std::string(c.what) == "one code through 24 clears") {
      z()->SelectCategory(m(), db_, 50301);
      z()->SelectCategories(m(), db_, 1, c.select.data());
    } else if (c.select.size() == 1) {
      z()->SelectCategory(m(), db_, c.select[0]);
    } else {
      z()->SelectCategories(m(), db_, static_cast<int32_t>(c.select.size()), c.select.data());
    }
    const auto expected = Around(sample, station.x, station.y, 2000, c.keep);
    EXPECT_EQ(z()->SearchPoiAround(m(), db_, station.x, station.y, 2000, 1, 1), static_cast<int32_t>(expected.size()));
    for (const PoiRecord& r : AllRecords()) EXPECT_TRUE(c.keep(r.categoryCode)) << Describe(r);
  }
  // A whole group stays selected: a later kind changes nothing.
  z()->ClearCategoryFilter(m(), db_);
  z()->SelectCategory(m(), db_, 50000);
  z()->SelectCategory(m(), db_, 50301);
  EXPECT_EQ(z()->SearchPoiAround(m(), db_, station.x, station.y, 2000, 1, 1),
            static_cast<int32_t>(
                Around(sample, station.x, station.y, 2000, [](int32_t c) { return c / 10000 == 5; }).size()));
  // The spare filter byte is kept and read by no search.
  EXPECT_EQ(z()->SetSpareFilterByte(m(), db_, 0x1234), 1);
  EXPECT_EQ(z()->ClearSpareFilterByte(m(), db_), 1);
}

// The search and the change check both work on whole grid cells, not on the exact edges of the
// rectangle. After a search, the same rectangle counts as unchanged until ResetPoiArea.
TEST_F(PoiRecordsTest, RectangleCellsAreRememberedUntilReset) {
  const Built generated = Build(poiwriter::Generate(2000, 3));
  ASSERT_NE(Open(generated), nullptr);
  const ModelPoi& p = generated.pois[5];
  const int32_t left = p.x - 15000, right = p.x + 15000, bottom = p.y - 12000, top = p.y + 12000;
  // Counts each POI whose cell lies between the cells of the two corners, even if the POI itself
  // is outside the rectangle.
  int32_t inCells = 0;
  for (const ModelPoi& q : generated.pois) {
    const int c = zef::poi::GridColumn(q.x), r = zef::poi::GridRow(q.y);
    inCells += c >= zef::poi::GridColumn(left) && c <= zef::poi::GridColumn(right) && r >= zef::poi::GridRow(bottom) &&
               r <= zef::poi::GridRow(top);
  }
  // The corners are passed as right, top, left, bottom; the checks below use the same order.
  EXPECT_EQ(z()->SearchPoiInRect(m(), db_, right, top, left, bottom), inCells);
  EXPECT_EQ(z()->IsPoiAreaChanged(m(), db_, right, top, left, bottom), 0);
  // Moving one edge far enough must be noticed on either axis: first the right edge, then the
  // bottom one.
  EXPECT_EQ(z()->IsPoiAreaChanged(m(), db_, right + 10200, top, left, bottom), 1);
  EXPECT_EQ(z()->IsPoiAreaChanged(m(), db_, right, top, left, bottom - 10000), 1);
  EXPECT_EQ(z()->ResetPoiArea(m(), db_), 1);
  // This rectangle answered 0 before the reset, so the 1 comes from the forgotten area and not
  // from a different rectangle.
  EXPECT_EQ(z()->IsPoiAreaChanged(m(), db_, right, top, left, bottom), 1);
}

// Follows one result list through its life: pages adding up, each record compared with the model,
// the cursor at both ends, a page past the hits, a restart at page 0 and the release.
TEST_F(PoiRecordsTest, PagesAndCursorHoldRecordsEqualToTheModel) {
  const Built sample = Build(SampleModel());
  const ModelPoi& station = Named(sample, u"신사역");
  ASSERT_NE(Open(sample), nullptr);
  const int32_t h = z()->SearchPoiAround(m(), db_, station.x, station.y, 50000, 1, 1);
  // More than 60 hits are needed so that the third page of 30 still has something to add.
  ASSERT_GT(h, 60);

  int32_t count = -1;
  for (int page = 0; page < 3; ++page) {
    ASSERT_EQ(z()->LoadPoiResultPage(m(), db_, 5, &count, 30, page), 1);
    // count is the number of records held so far, not the size of the last page. With 75 hits the
    // three loads give 30, 60 and 75.
    EXPECT_EQ(count, std::min(h, 30 * (page + 1))) << "page " << page;
  }
  // Every record held is the model's POI, byte for byte.
  std::map<std::pair<int32_t, int32_t>, const ModelPoi*> at;
  for (const ModelPoi& p : sample.pois) at[{p.x, p.y}] = &p;
  ASSERT_EQ(z()->FirstPoiResult(m(), db_, 5), 1);
  int32_t seen = 0;
  uint32_t last = 0;
  do {
    PoiRecord r;
    // Filling the record with 0xEE first makes the memcmp fail if the reader leaves any byte
    // unwritten, padding and the rest of the name included.
    std::memset(&r, 0xEE, sizeof(r));
    ASSERT_EQ(z()->GetPoiResult(m(), db_, &r, 5), 1);
    auto it = at.find({r.x, r.y});
    ASSERT_NE(it, at.end()) << Describe(r);
    // The expected record borrows the distance from the one read, so the memcmp says nothing about
    // it. The next two checks do: the distance must equal Metres and must not fall from one record
    // to the next.
    const PoiRecord want = Expected(sample, *it->second, r.distance, true);
    EXPECT_EQ(0, std::memcmp(&r, &want, sizeof(r))) << Describe(r) << " vs " << Describe(want);
    EXPECT_EQ(r.distance, Metres(station.x, station.y, r.x, r.y));
    EXPECT_GE(r.distance, last);
    last = r.distance;
    ++seen;
  } while (z()->NextPoiResult(m(), db_, 5) == 1);
  EXPECT_EQ(seen, count);

  // The cursor's ends.
  EXPECT_EQ(z()->NextPoiResult(m(), db_, 5), 0);
  EXPECT_EQ(z()->LastPoiResult(m(), db_, 5), 1);
  // Valid positions are 0 to count - 1, so count is the first one refused. The refusals are
  // followed by a move to 0, before which there is no record.
  EXPECT_EQ(z()->MoveToPoiResult(m(), db_, count, 5), 0);
  EXPECT_EQ(z()->MoveToPoiResult(m(), db_, -1, 5), 0);
  EXPECT_EQ(z()->MoveToPoiResult(m(), db_, 0, 5), 1);
  EXPECT_EQ(z()->PreviousPoiResult(m(), db_, 5), 0);
  for (int32_t kind : {0, 2, 16}) {
    PoiRecord r;
    EXPECT_EQ(z()->GetPoiResult(m(), db_, &r, kind), 0) << kind;
    EXPECT_EQ(z()->FirstPoiResult(m(), db_, kind), 0) << kind;
  }
  EXPECT_EQ(z()->FirstPoiResult(m(), db_, 20), 1) << "the online kinds read the same page";

  // A page that starts at or past the hit count reads nothing and reports the count.
  FaultPlan plan;
  plan.Install();
  // (h + 29) / 30 is the first page number with no hits on it. With 75 hits it is 3, which starts
  // at 90; with 90 hits it is also 3, which starts exactly at the count.
  ASSERT_EQ(z()->LoadPoiResultPage(m(), db_, 5, &count, 30, (h + 29) / 30), 1);
  FaultPlan::Remove();
  EXPECT_EQ(count, h);
  EXPECT_EQ(plan.steps, 0);

  // Page 0 starts again; releasing leaves nothing to read.
  ASSERT_EQ(z()->LoadPoiResultPage(m(), db_, 5, &count, 10, 0), 1);
  // Page 0 replaces the pages held instead of adding to them, so the count falls from h to 10.
  EXPECT_EQ(count, 10);
  z()->ReleasePoiRecordResults(m(), db_);
  PoiRecord r;
  EXPECT_EQ(z()->GetPoiResult(m(), db_, &r, 5), 0);
  EXPECT_EQ(z()->LoadPoiResultPage(m(), db_, 5, &count, 30, 0), 1);
  // After the release a load still answers 1 but finds no hits, so success has to be judged by the
  // count and not by the return value.
  EXPECT_EQ(count, 0);
}

// Pages are loaded for kind 5 (the grid section) and kind 1 (the name section) only; a
// load of any other kind holds no records and leaves the grid section's page as it was.
TEST_F(PoiRecordsTest, OtherKindsLoadNoPageAndKeepTheRecordsHeld) {
  const Built sample = Build(SampleModel());
  const ModelPoi& station = Named(sample, u"신사역");
  ASSERT_NE(Open(sample), nullptr);
  ASSERT_GT(z()->SearchPoiAround(m(), db_, station.x, station.y, 50000, 1, 1), 60);
  int32_t count = -1;
  ASSERT_EQ(z()->LoadPoiResultPage(m(), db_, 5, &count, 30, 0), 1);
  ASSERT_EQ(count, 30);
  // A copy of the page before the other kinds are tried; the loads below must leave these bytes as
  // they are.
  const std::vector<PoiRecord> held = AllRecordsHeld();
  ASSERT_EQ(held.size(), 30u);
  for (int32_t kind : {0, 2, 4, 6, 16, 17, 20, 22, 255, -1, INT32_MIN}) {
    for (int32_t page : {0, 1, 2}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " page " + std::to_string(page));
      // Reset for each load, so that the 0 checked below must have been written by this call.
      count = -1;
      EXPECT_EQ(z()->LoadPoiResultPage(m(), db_, kind, &count, 30, page), 1);
      EXPECT_EQ(count, 0);
      const std::vector<PoiRecord> after = AllRecordsHeld();
      ASSERT_EQ(after.size(), held.size());
      EXPECT_EQ(std::memcmp(after.data(), held.data(), sizeof(PoiRecord) * held.size()), 0);
    }
  }
}

// Slot 65 releases the name section's hits, page and cursor; the grid section's page
// stays.
TEST_F(PoiRecordsTest, ReleasingTheNameResultsEmptiesOnlyTheNameSection) {
  // Fills both sections, releases the name section, and checks that each way into it is empty
  // while the grid page is unchanged byte for byte.
  const Built sample = Build(SampleModel());
  const ModelPoi& station = Named(sample, u"신사역");
  ASSERT_NE(Open(sample), nullptr);
  ASSERT_GT(z()->SearchPoiAround(m(), db_, station.x, station.y, 2000, 1, 1), 0);
  int32_t count = -1;
  ASSERT_EQ(z()->LoadPoiResultPage(m(), db_, 5, &count, 30, 0), 1);
  const std::vector<PoiRecord> grid = AllRecordsHeld();
  ASSERT_FALSE(grid.empty());

  const int32_t hits = z()->SearchPoiName(m(), db_, 0, u"신사");
  // At least two hits are needed so that the cursor can be moved to index 1, away from its
  // starting place, before the release.
  ASSERT_GT(hits, 1);
  ASSERT_EQ(z()->LoadPoiResultPage(m(), db_, 1, &count, 30, 0), 1);
  ASSERT_GT(count, 1);
  ASSERT_EQ(z()->MoveToPoiResult(m(), db_, 1, 1), 1);

  z()->ReleaseNameResults(m(), db_, 0);
  PoiRecord r;
  EXPECT_EQ(z()->GetPoiResult(m(), db_, &r, 1), 0);
  EXPECT_EQ(z()->FirstPoiResult(m(), db_, 1), 0);
  EXPECT_EQ(z()->ApplyPoiFilters(m(), db_, 1), 0) << "no hits left to filter";
  count = -1;
  EXPECT_EQ(z()->LoadPoiResultPage(m(), db_, 1, &count, 30, 0), 1);
  EXPECT_EQ(count, 0) << "no page to reload";
  EXPECT_EQ(z()->GetPoiResult(m(), db_, &r, 1), 0);

  const std::vector<PoiRecord> after = AllRecordsHeld();
  ASSERT_EQ(after.size(), grid.size());
  EXPECT_EQ(std::memcmp(after.data(), grid.data(), sizeof(PoiRecord) * grid.size()), 0);
}

// A point in 1/36000 degree is taken ten times over; a point whose tenfold leaves the
// 32-bit plane is out of range and nothing is sought around it: not by slot 30, nor by
// the keyword search around a station whose record holds such a point. A centre near
// the plane's edge asks the parcel data module only for probes that lie on it.
TEST_F(PoiRecordsTest, PointsOffThePlaneFindNothingAroundThem) {
  const Built sample = Build(SampleModel());
  const ModelPoi& station = Named(sample, u"신사역");
  // Ten times this x wraps in 32 bits onto the station's x (the y is scaled as it is).
  int64_t wide = station.x;
  while (wide % 10 != 0) wide += int64_t{1} << 32;
  // 2^32 ends in 6, so each step above shifts the last digit, and an even x reaches a multiple of
  // 10 within four steps; an odd x never would. For 45727202 it takes three: 12930629090, whose
  // tenth, 1293062909, fits in 32 bits, and ten times that wraps back to 45727202.
  const int32_t wrapsOntoStation = static_cast<int32_t>(wide / 10);
  // Fails if the station's x is itself a multiple of 10, since the loop then adds nothing and the
  // tenfold stays on the plane.
  ASSERT_GT(int64_t{wrapsOntoStation} * 10, INT32_MAX);
  ASSERT_NE(Open(sample), nullptr);
  ASSERT_GT(z()->SearchPoiAround(m(), db_, station.x / 10, station.y / 10, 2000, 1, 1), 0) << "scaled in range";

  struct Point {
    int32_t x, y;
  };
  const Point offPlane[] = {
      {wrapsOntoStation, station.y / 10},
      {1824871680, station.y / 10},
      {-300000000, station.y},
      {station.x, -300000000},
      {INT32_MIN, INT32_MIN},
  };
  for (const Point& p : offPlane) {
    SCOPED_TRACE("at " + std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(z()->SearchPoiAround(m(), db_, p.x, p.y, 2000, 1, 1), 0);
    EXPECT_TRUE(AllRecords().empty());
  }

  const Point stations[] = {
      {wrapsOntoStation, station.y / 10},
      {1824871680, station.y / 10},
      {INT32_MAX - 3000, station.y},  // its centre's probes east of it leave the plane
  };
  for (const Point& p : stations) {
    SCOPED_TRACE("station at " + std::to_string(p.x) + "," + std::to_string(p.y));
    // Each case takes a fresh model and adds one station. Its position is given as raw x and y,
    // because the writer has to store exactly these off-plane values.
    json model = SampleModel();
    model["pois"].push_back({{"name", "가나역"}, {"code", 50102}, {"area", 11680107}, {"x", p.x}, {"y", p.y}});
    ASSERT_NE(Open(Build(model)), nullptr);
    FakeDal dal;
    z()->AttachModulesToPoiDatabase(m(), nullptr, &dal.base, db_);
    int32_t kind = 0, loaded = -1, total = -1;
    // The point passed in is that of 신사역, which lies on the plane. The keyword names 가나역, so the
    // search has to go around that station and find nothing; total and loaded start at -1 to show
    // that both are written.
    ASSERT_EQ(z()->SearchPoiByKeyword(m(), db_, nullptr, u"가나역 주유소", station.x, station.y, 2000, 1, &kind,
                                      &loaded, &total, 30),
              1);
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(loaded, 0);
    EXPECT_TRUE(AllRecords().empty());
    // For the station at INT32_MAX - 3000, x + 8196 would wrap to -2147478453. That is far below
    // p.x - dx, the smallest x a proper probe can have, so the comparison in 64 bits exposes it.
    const int32_t dx = static_cast<int32_t>(2000 * 4.098360655737705);
    for (const MapPoint& asked : dal.asked) EXPECT_GE(int64_t{asked.x}, int64_t{p.x} - dx) << "a wrapped probe";
  }
}

// A word matches a dictionary name as a whole: 카 and 카페라떼 both find nothing although 카페 is a name.
// ATM and atm give the same codes. One word can stand for several codes, and 셀프주유소 has its own
// code apart from those of 주유소.
TEST_F(PoiRecordsTest, CategoryWordsAndCodes) {
  const Built sample = Build(SampleModel());
  ASSERT_NE(Open(sample), nullptr);
  struct Case {
    const char16_t* word;
    std::vector<int32_t> codes;
  };
  const Case cases[] = {
      {u"병원", {60301, 60302, 60303}},
      {u"주유소", {50301, 50303, 50304, 50305, 50306}},
      {u"충전소", {50307, 50309, 50310, 50311, 50312, 50313}},
      {u"주차장", {50401, 50402}},
      {u"ATM", {60901, 60902}},
      {u"atm", {60901, 60902}},
      {u"카페", {40101}},
      {u"셀프주유소", {50302}},
      {u"카", {}},
      {u"카페라떼", {}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    // The call gets no buffer size, so the vector must be large enough for the longest answer. It
    // is then cut to the returned count, and the -7 filling shows up if the count is larger than
    // the number of codes written.
    std::vector<int32_t> out(40, -7);
    const int32_t n = z()->FindCategoryByName(m(), db_, c.word, out.data());
    out.resize(static_cast<size_t>(std::max(n, 0)));
    EXPECT_EQ(out, c.codes) << ceplat::ToUtf8(c.word);
  }
  EXPECT_EQ(z()->FindCategoryCode(m(), db_, u"셀프주유소"), 50302);
  EXPECT_EQ(z()->FindCategoryCode(m(), db_, u"커피"), 40101);
  // Part of a name is treated like an unknown name: both give -1.
  EXPECT_EQ(z()->FindCategoryCode(m(), db_, u"주유"), -1);
  EXPECT_EQ(z()->FindCategoryCode(m(), db_, u"없는이름"), -1);

  // Equal names on both sides of the binary search's match all count.
  json model = SampleModel();
  // Four more entries under the name 커피, next to the sample's 40101, so that a search that stops
  // at its first match, or looks to one side of it only, loses codes.
  for (int code : {40103, 40104, 40105, 40106}) model["dictionary"].push_back({{"name", "커피"}, {"code", code}});
  model["kinds"].push_back({{"code", 40103}, {"name", "a"}});
  ASSERT_NE(Open(Build(model)), nullptr);
  std::vector<int32_t> out(40, 0);
  out.resize(static_cast<size_t>(z()->FindCategoryByName(m(), db_, u"커피", out.data())));
  // Sorted because only the set of codes is checked here, not the order in which equal names are
  // returned.
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out, (std::vector<int32_t>{40101, 40103, 40104, 40105, 40106}));
}

// The category search works in two steps. SearchPoiByCategory finds hits by code and, of the area,
// only its sido; ApplyPoiFilters then narrows them by the finer area, the category filter or the
// search centre. Kind 5 applies those filters and kind 1 does not.
TEST_F(PoiRecordsTest, CategorySearchThenFiltering) {
  const Built sample = Build(SampleModel());
  ASSERT_NE(Open(sample), nullptr);
  auto count = [&](bool (*keep)(const ModelPoi&)) {
    return static_cast<int32_t>(std::count_if(sample.pois.begin(), sample.pois.end(), keep));
  };
  // found and kept differ where the area is finer than a sido: for 50301 in 11680000, found counts
  // all POIs of the code, and kept only those with area / 1000 == 11680.
  struct Case {
    int32_t code, area;
    int32_t found;  // slot 49
    int32_t kept;   // slot 58, kind 5
  };
  const Case cases[] = {
      {50301, 11680000, count([](const ModelPoi& p) { return p.code == 50301; }),
       count([](const ModelPoi& p) { return p.code == 50301 && p.area / 1000 == 11680; })},
      {50300, 0, count([](const ModelPoi& p) { return p.code / 100 == 503; }),
       count([](const ModelPoi& p) { return p.code / 100 == 503; })},
      {50000, 11000000, count([](const ModelPoi& p) { return p.code / 10000 == 5; }),
       count([](const ModelPoi& p) { return p.code / 10000 == 5; })},
      {40101, 11650106, count([](const ModelPoi& p) { return p.code == 40101; }),
       count([](const ModelPoi& p) { return p.code == 40101 && p.area == 11650106; })},
      {50301, 26000000, 0, 0},  // no POI in that sido
      {9999, 0, 0, 0},
      {50501, 0, 0, 0},  // no such code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " in " + std::to_string(c.area));
    z()->ReleasePoiResults(m(), db_);
    // The area given to a category search goes on narrowing ApplyPoiFilters afterwards, so it is
    // cleared before the next case.
    z()->ClearAreaFilter(m(), db_);
    // A case that finds hits must also keep some; otherwise a filter that drops everything could
    // pass. Cases with found 0 are let through by the added 1.
    ASSERT_GT(c.kept + (c.found == 0 ? 1 : 0), 0) << "the sample has such POIs";
    EXPECT_EQ(z()->SearchPoiByCategory(m(), db_, c.code, c.area), c.found);
    EXPECT_EQ(z()->ApplyPoiFilters(m(), db_, 5), c.kept);
    // Kind 1 takes every hit.
    EXPECT_EQ(z()->ApplyPoiFilters(m(), db_, 1), c.found);
  }
  // The category filter decides too, with or without the area filter.
  z()->ClearAreaFilter(m(), db_);
  z()->SelectCategory(m(), db_, 50303);
  EXPECT_EQ(z()->SearchPoiByCategory(m(), db_, 50300, 0), count([](const ModelPoi& p) { return p.code / 100 == 503; }));
  EXPECT_EQ(z()->ApplyPoiFilters(m(), db_, 5), count([](const ModelPoi& p) { return p.code == 50303; }));
  z()->ClearCategoryFilter(m(), db_);
  z()->ReleaseCategoryResults(m(), db_);
  EXPECT_EQ(z()->ApplyPoiFilters(m(), db_, 5), 0);

  // Area filters add up until a sigungu sets the level that locks them.
  const int32_t cafes = count([](const ModelPoi& p) { return p.code == 40101; });
  // filters are the codes set, in order; areas are those expected to take effect. Returned are the
  // kept count and the model's count. A code ending in 000 stands for a whole sigungu, so 11680000
  // is compared by area / 1000, and any other code must match exactly.
  auto cafesIn = [&](std::vector<int32_t> areas, std::vector<int32_t> filters) {
    z()->ClearAreaFilter(m(), db_);
    for (int32_t a : filters) z()->SetAreaFilter(m(), db_, a);
    EXPECT_EQ(z()->SearchPoiByCategory(m(), db_, 40101, 0), cafes);
    int32_t want = 0;
    for (const ModelPoi& p : sample.pois)
      want += p.code == 40101 && std::any_of(areas.begin(), areas.end(), [&](int32_t a) {
                return a % 1000 == 0 ? p.area / 1000 == a / 1000 : p.area == a;
              });
    return std::make_pair(z()->ApplyPoiFilters(m(), db_, 5), want);
  };
  // Two dong codes add up, but after the sigungu 11680000 the second one, 11650000, is ignored. A
  // filter with an unknown code is still on and keeps nothing. The calls share one database and
  // run in the order written.
  for (const auto& [got, want] :
       {cafesIn({11680107, 11650106}, {11680107, 11650106}), cafesIn({11680000}, {11680000, 11650000}),
        cafesIn({11650000}, {11650000}), cafesIn({}, {99000000})}) {
    EXPECT_EQ(got, want);
  }
  // Releasing everything empties the list but leaves the filter on.
  z()->ClearAreaFilter(m(), db_);
  z()->SetAreaFilter(m(), db_, 11680000);
  z()->ReleasePoiResults(m(), db_);
  EXPECT_EQ(z()->SearchPoiByCategory(m(), db_, 40101, 0), cafes);
  // The search itself still finds every cafe, but the filter is on with no areas left, and so it
  // keeps none. ClearAreaFilter would turn it off.
  EXPECT_EQ(z()->ApplyPoiFilters(m(), db_, 5), 0);
}

// The category search's hits come in data-file order whatever runs of the index they
// come from: many runs of a generated model, each in order, and a damaged copy in which
// one run has two hits swapped.
TEST_F(PoiRecordsTest, CategoryHitsComeInDataFileOrder) {
  // Each POI carries one point named after its place in the model, so that a hit's
  // linked point tells which POI it is.
  json model = poiwriter::Generate(3000, 7);
  // The point takes its position from the POI in whichever form the POI has, and replaces any
  // points already there, so each POI ends up with exactly one, such as "p17" for index 17.
  for (size_t i = 0; i < model["pois"].size(); ++i) {
    json& poi = model["pois"][i];
    json point = {{"name", "p" + std::to_string(i)}};
    if (poi.contains("at")) {
      point["at"] = poi["at"];
    } else {
      point["x"] = poi["x"];
      point["y"] = poi["y"];
    }
    poi["points"] = json::array({point});
  }
  const Built generated = Build(model);
  // The names hold indexes of the input model, while offsets are looked up in generated.pois. Both
  // lists must have the same length for an index to mean the same POI.
  ASSERT_EQ(generated.pois.size(), model["pois"].size());
  // The query's key bytes that are not 0 must match the POI's (the group's always).
  auto matches = [](const ModelPoi& p, int32_t code, int32_t area) {
    const uint32_t want = zef::poi::CategoryTrieKey(code, zef::poi::SidoOf(area));
    const uint32_t have = zef::poi::CategoryTrieKey(p.code, zef::poi::SidoOf(p.area));
    // Goes through the four key bytes from the top. A zero byte in the query accepts any value,
    // except in the top byte, where zero has to match as well.
    for (int shift = 24; shift >= 0; shift -= 8) {
      const uint32_t byte = (want >> shift) & 0xFF;
      if ((shift == 24 || byte != 0) && byte != ((have >> shift) & 0xFF)) return false;
    }
    return true;
  };
  // The data offsets of the hits, in the order of their indexes.
  auto found = [&](int32_t code, int32_t area) {
    std::vector<uint32_t> offsets;
    const int32_t n = z()->SearchPoiByCategory(m(), db_, code, area);
    // GetLinkedPoints takes an index into the filtered hits, so the filter step has to run first.
    // It must keep all n here for the indexes to cover the whole search.
    EXPECT_EQ(z()->ApplyPoiFilters(m(), db_, 5), n);
    // The point count of a record is one byte, so 255 records have room for any list.
    std::vector<PoiRecord> points(255, Zeroed());
    for (int32_t i = 0; i < n; ++i) {
      // Emptied before each call, so that a call which writes nothing leaves an empty name instead
      // of the one from the hit before.
      points[0] = Zeroed();
      EXPECT_EQ(z()->GetLinkedPoints(m(), db_, points.data(), i), 1) << i;
      const std::string name = ceplat::ToUtf8(points[0].name);
      // "p17" gives 17. A name too short to hold a number gives the size of the list, which fails
      // the check below instead of throwing in stoul.
      const size_t at = name.size() > 1 ? std::stoul(name.substr(1)) : generated.pois.size();
      EXPECT_LT(at, generated.pois.size()) << name;
      if (at < generated.pois.size()) offsets.push_back(generated.pois[at].dataOffset);
    }
    return offsets;
  };
  auto expected = [&](int32_t code, int32_t area) {
    std::vector<uint32_t> offsets;
    for (const ModelPoi& p : generated.pois)
      if (matches(p, code, area)) offsets.push_back(p.dataOffset);
    // The data offset is the place in the data file, so ascending offsets are the order the search
    // has to produce.
    std::sort(offsets.begin(), offsets.end());
    return offsets;
  };

  // Two neighbouring hits of the same run of (code, area) swapped in the index.
  std::string swapped = generated.files.index;
  zef::poi::IndexHeader header;
  // The header is copied out with memcpy, so it does not matter how the string's bytes are
  // aligned.
  std::memcpy(&header, swapped.data(), sizeof header);
  std::map<uint32_t, const ModelPoi*> byOffset;
  for (const ModelPoi& p : generated.pois) byOffset[p.dataOffset] = &p;
  const size_t hitBytes = sizeof(zef::poi::CategoryHit);
  bool didSwap = false;
  // Looks at each pair of neighbouring hits, reading the first four bytes of a hit as its data
  // offset. An offset that belongs to no POI means the hits have ended, and the search for a pair
  // stops.
  for (size_t at = header.categoryHitOffset; !didSwap && at + 2 * hitBytes <= swapped.size(); at += hitBytes) {
    uint32_t first = 0, second = 0;
    std::memcpy(&first, swapped.data() + at, 4);
    std::memcpy(&second, swapped.data() + at + hitBytes, 4);
    auto a = byOffset.find(first), b = byOffset.find(second);
    if (a == byOffset.end() || b == byOffset.end()) break;
    // The same code and sido mean that both hits belong to one run, so swapping them puts that run
    // itself out of order. The pair must also match 50300, or the searches below would not meet
    // it.
    if (a->second->code != b->second->code || zef::poi::SidoOf(a->second->area) != zef::poi::SidoOf(b->second->area) ||
        !matches(*a->second, 50300, 0))
      continue;
    std::string hit = swapped.substr(at, hitBytes);
    swapped.replace(at, hitBytes, swapped, at + hitBytes, hitBytes);
    swapped.replace(at + hitBytes, hitBytes, hit);
    didSwap = true;
  }
  ASSERT_TRUE(didSwap) << "the model has a run of two hits or more";

  struct Case {
    const std::string* index;
    int32_t code, area;
  };
  const Case cases[] = {
      {&generated.files.index, 50300, 0},
      {&generated.files.index, 40000, 0},
      {&generated.files.index, 50300, 11000000},
      {&swapped, 50300, 0},
      {&swapped, 50000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " in " + std::to_string(c.area) +
                 (c.index == &swapped ? ", one run out of order" : ""));
    ASSERT_NE(OpenFiles(*c.index, generated.files.data), nullptr);
    const std::vector<uint32_t> want = expected(c.code, c.area);
    // A list of one hit is in order whatever the reader does, so at least two are needed.
    ASSERT_GT(want.size(), 1u);
    EXPECT_EQ(found(c.code, c.area), want);
    // Searched again: the same list, not one added to the last.
    EXPECT_EQ(found(c.code, c.area), want);
  }
}

// Setting a centre asks the parcel-data module for the areas at nine points, and afterwards kind 5
// keeps only category hits inside the radius. Clearing the centre brings all hits back.
TEST_F(PoiRecordsTest, SearchCentreCollectsTheProbedAreasAndKeepsHitsInItsRadius) {
  const Built sample = Build(SampleModel());
  const ModelPoi& station = Named(sample, u"신사역");
  ASSERT_NE(Open(sample), nullptr);

  // All POIs of the group, which is what the category search returns with or without a centre;
  // only the filter step looks at the radius.
  const int32_t group4 = static_cast<int32_t>(
      std::count_if(sample.pois.begin(), sample.pois.end(), [](const ModelPoi& p) { return p.code / 10000 == 4; }));
  // Before a parcel-data module is attached the centre is set without areas.
  z()->SetSearchCentre(m(), db_, station.x, station.y, 2000);
  EXPECT_EQ(z()->SearchPoiByCategory(m(), db_, 40000, 0), group4);

  FakeDal dal;
  // The first probe hits a dong of 강남구, another 서초구's dong, one a whole sido; the rest
  // nothing, an unknown code and a repeat.
  dal.answers = {11680107, 0, 11650107, -1, 99999999, 11680110, 0, 0, 0};
  z()->AttachModulesToPoiDatabase(m(), nullptr, &dal.base, db_);
  z()->SetSearchCentre(m(), db_, station.x, station.y, 2000);
  const int32_t dx = static_cast<int32_t>(2000 * 4.098360655737705),
                dy = static_cast<int32_t>(2000 * 3.3333333333333335);
  const int32_t x = station.x, y = station.y;
  // The centre itself, then the corners and edge middles of the same rectangle that Around uses.
  // The order matters because FakeDal pairs its answers with the probes by position.
  const std::vector<std::pair<int32_t, int32_t>> probes = {{x, y},           {x, y + dy},      {x, y - dy},
                                                           {x - dx, y - dy}, {x + dx, y - dy}, {x + dx, y},
                                                           {x - dx, y},      {x - dx, y + dy}, {x + dx, y + dy}};
  ASSERT_EQ(dal.asked.size(), probes.size());
  for (size_t i = 0; i < probes.size(); ++i) {
    EXPECT_EQ(dal.asked[i].x, probes[i].first) << i;
    EXPECT_EQ(dal.asked[i].y, probes[i].second) << i;
  }

  // With the centre set and no filter on, kind 5 keeps the hits inside the radius.
  auto inRadius = [&](int32_t radius, bool (*keep)(int32_t)) {
    return static_cast<int32_t>(Around(sample, station.x, station.y, radius, keep).size());
  };
  for (int32_t radius : {2000, 500, 0}) {
    // This asks the module again, but the nine answers are used up and FakeDal now returns 0, so
    // the centre has a radius and no areas.
    z()->SetSearchCentre(m(), db_, station.x, station.y, radius);
    ASSERT_GT(z()->SearchPoiByCategory(m(), db_, 40000, 0), 0);
    EXPECT_EQ(z()->ApplyPoiFilters(m(), db_, 5), inRadius(radius, [](int32_t c) { return c / 10000 == 4; }))
        << "radius " << radius;
  }
  z()->ClearSearchCentre(m(), db_);
  // The hits of the last search are still held, so the filter can be applied again without a new
  // search.
  EXPECT_EQ(z()->ApplyPoiFilters(m(), db_, 5), group4) << "no centre: every hit";
}

// Reads the lists attached to a hit, first through the hits of an around search and then through
// those of a category search.
TEST_F(PoiRecordsTest, RelatedListsOfTheStation) {
  const Built sample = Build(SampleModel());
  const ModelPoi& station = Named(sample, u"신사역");
  ASSERT_NE(Open(sample), nullptr);
  // A radius of 5 leaves one hit, so index 0 below is certain to be the station.
  ASSERT_EQ(z()->SearchPoiAround(m(), db_, station.x, station.y, 5, 1, 1), 1);

  // GetLinkedPois gets no buffer size and writes the entire list, so the buffer must hold every
  // child. The station has four, which is checked against the model below.
  std::vector<PoiRecord> related(4, Zeroed());
  ASSERT_EQ(z()->GetLinkedPois(m(), db_, related.data(), 0), 1);
  const std::vector<int> children = station.source["children"];
  ASSERT_EQ(children.size(), related.size());
  for (size_t i = 0; i < children.size(); ++i) {
    // Linked POIs are expected with distance 0 and without the detail flag, whatever the search
    // that led to them.
    const PoiRecord want = Expected(sample, sample.pois[children[i]], 0, false);
    EXPECT_EQ(0, std::memcmp(&related[i], &want, sizeof(PoiRecord))) << Describe(related[i]);
  }
  std::vector<PoiRecord> points(4, Zeroed());
  ASSERT_EQ(z()->GetLinkedPoints(m(), db_, points.data(), 0), 1);
  for (size_t i = 0; i < points.size(); ++i) {
    const json& p = station.source["points"][i];
    EXPECT_EQ(std::u16string(points[i].name), ceplat::FromUtf8(p["name"].get<std::string>()));
    const int32_t px = p.contains("at") ? static_cast<int32_t>(std::llround(p["at"][0].get<double>() * 360000.0))
                                        : p["x"].get<int32_t>();
    EXPECT_EQ(points[i].x, px);
  }
  uint32_t ref = 0xFFFFFFFF;
  EXPECT_EQ(z()->GetLinkedPointsOffset(m(), db_, &ref, 0), 1);
  EXPECT_EQ(ref, 0u) << "the only point list";
  // There is one hit, so 1 is the first index past the end; -1 is refused too.
  EXPECT_EQ(z()->GetLinkedPois(m(), db_, related.data(), 1), 0);
  EXPECT_EQ(z()->GetLinkedPointsOffset(m(), db_, &ref, -1), 0);

  // On the category section the index is that of its filtered hits.
  ASSERT_EQ(z()->SearchPoiByCategory(m(), db_, 50102, 0), 3);
  EXPECT_EQ(z()->GetLinkedPois(m(), db_, related.data(), 0), 0) << "not filtered yet";
  ASSERT_EQ(z()->ApplyPoiFilters(m(), db_, 1), 3);
  EXPECT_EQ(z()->GetLinkedPois(m(), db_, related.data(), 0), 1) << "신사역 is the first station written";
  EXPECT_EQ(std::u16string(related[0].name), u"신사역 1번출구");
}

// The remote object is null throughout. The purely online requests fail with -2000 but still set
// the kind, while the searches by name and by keyword answer from the local files under kinds 1
// and 5.
TEST_F(PoiRecordsTest, WithoutRemoteAccessTheSearchesStayLocal) {
  const Built sample = Build(SampleModel());
  ASSERT_NE(Open(sample), nullptr);
  int32_t kind = 0, loaded = 0, total = 0;
  // The online requests need the remote-access object; the searches fall back to the files.
  EXPECT_EQ(z()->SearchPoiOnline(m(), db_, nullptr, u"카페", &kind, &loaded, 0, 0, 2000, 1, 30, 0), -2000);
  EXPECT_EQ(kind, 20);
  EXPECT_EQ(z()->SearchPoiOnlineByName(m(), db_, 0, u"카페", &kind, &loaded, 30, 0), -2000);
  EXPECT_EQ(kind, 22);
  EXPECT_EQ(z()->SearchPoiByName(m(), db_, 0, u"신사", &kind, &loaded, &total, 30), 1);
  EXPECT_EQ(kind, 1);
  EXPECT_GT(total, 0);
  EXPECT_EQ(z()->SearchPoiByKeyword(m(), db_, nullptr, u"카페", 0, 0, 2000, 1, &kind, &loaded, &total, 30), 1);
  EXPECT_EQ(kind, 5);
}

// A null database is accepted by these operations, which answer 0 instead of failing.
TEST_F(PoiRecordsTest, WithoutDatabaseTheSlotsAnswerEmpty) {
  int32_t codes[8] = {};
  // Starts at 5 so that the 0 checked below shows that the load cleared it.
  int32_t count = 5;
  PoiRecord r;
  EXPECT_EQ(z()->SearchPoiAround(m(), nullptr, 1, 1, 100, 1, 1), 0);
  EXPECT_EQ(z()->SearchPoiByCategory(m(), nullptr, 50301, 0), 0);
  EXPECT_EQ(z()->FindCategoryByName(m(), nullptr, u"주유소", codes), 0);
  // Without a database the answer is 0, whereas an unknown name in an open one gives -1.
  EXPECT_EQ(z()->FindCategoryCode(m(), nullptr, u"주유소"), 0);
  EXPECT_EQ(z()->LoadPoiResultPage(m(), nullptr, 5, &count, 30, 0), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(z()->GetPoiResult(m(), nullptr, &r, 5), 0);
  EXPECT_EQ(z()->ApplyPoiFilters(m(), nullptr, 5), 0);
  EXPECT_EQ(z()->ResetPoiArea(m(), nullptr), 0);
  EXPECT_EQ(z()->SetSpareFilterByte(m(), nullptr, 1), 0);
}

// Damaged copies: every search stays inside the files and answers with what it could
// read. The sanitizer build sees any read past a buffer.
TEST_F(PoiRecordsTest, DamagedCopiesGiveBoundedAnswers) {
  const Built sample = Build(SampleModel());
  const ModelPoi& station = Named(sample, u"신사역");
  const json& offsets = sample.files.model["offsets"];
  // The writer reports where it put each table, so the damage follows the layout of the built file
  // instead of fixed positions.
  auto at = [&](const char* field) { return offsets[field].get<uint32_t>(); };
  auto le = [](uint32_t v) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
  };
  // Describes a patch, a cut, or neither. index chooses the file to patch, and empty bytes mean no
  // patch. cutIndex is the new length with 0 for no cut; cutData is the new length plus one, so
  // that 1 can ask for an empty data file.
  struct Damage {
    const char* what;
    bool index;
    uint32_t offset;
    std::string bytes;
    size_t cutIndex = 0, cutData = 0;
  };
  const uint32_t grid = at("gridDirectoryOffset"), trie = at("categoryTrieOffset");
  // A POI with neither phone nor land number nor lists: its name length is at byte 13.
  const ModelPoi* plain = nullptr;
  // The last POI that fits is used. If none does, plain stays null and the entry for the long name
  // has no bytes, so the files stay whole in that case.
  for (const ModelPoi& p : sample.pois)
    if (!p.source.contains("phone") && p.source.contains("land") && p.source["land"].value("kind", 0) == 2 &&
        !p.source.contains("children") && !p.source.contains("points"))
      plain = &p;
  // The byte to change lies behind the phone part, which takes 6 bytes with a phone and 2 without,
  // so its place depends on the station's own entry.
  const uint32_t shapeAt = station.dataOffset + 8 + (station.source.contains("phone") ? 6 : 2);
  const Damage damages[] = {
      {"grid directory past the end", true, 27, le(0x7FFFFFF0)},
      {"grid directory before the header", true, 27, le(3)},
      {"column count past the file", true, grid, std::string("\xFF\xFF", 2)},
      {"a column's rows past the file", true, grid + 2 + 1, le(0xFFFFFF00)},
      {"a column's row count overflowing", true, grid + 2 + 5, le(0x20000000)},
      {"grid entries past the end", true, 31, le(0xFFFFFFF0)},
      {"category trie past the end", true, 67, le(0x7FFFFFFF)},
      {"category level count overflowing", true, trie, std::string("\xFF\xFF", 2)},
      {"category hits past the end", true, 71, le(0xFFFFFF00)},
      {"dictionary count past the file", true, at("categoryDictionaryOffset"), std::string("\xFF\xFF", 2)},
      {"area leaves past the end", true, 23, le(0x7FFFFFFF)},
      {"a 255-character name", false, plain != nullptr ? plain->dataOffset + 13 : 0,
       plain != nullptr ? std::string("\xFF", 1) : std::string()},
      {"station's land kind 3 with byte counts", false, shapeAt, std::string("\xDB", 1)},
      {"station's land kind 2 with byte counts", false, shapeAt, std::string("\x9B", 1)},
      {"child list past the data file", false, 95, le(0xFFFFFFF0)},
      {"index cut inside the grid", true, 0, "", grid + 40, 0},
      {"data file cut inside the station", false, 0, "", 0, station.dataOffset + 12},
      {"data file empty", false, 0, "", 0, 1},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // Each case damages fresh copies, so the effects do not pile up.
    std::string index = sample.files.index, data = sample.files.data;
    std::string& file = d.index ? index : data;
    if (!d.bytes.empty()) {
      // The patch must lie wholly inside the file; replacing at its end would make the string
      // longer instead of only changing bytes.
      ASSERT_LE(d.offset + d.bytes.size(), file.size());
      file.replace(d.offset, d.bytes.size(), d.bytes);
    }
    if (d.cutIndex != 0) index.resize(d.cutIndex);
    if (d.cutData != 0) data.resize(d.cutData - 1);
    // Opening is expected to succeed for every kind of damage, so it is the searches that have to
    // cope with bad offsets and counts.
    ASSERT_NE(OpenFiles(index, data), nullptr);
    const int32_t around = z()->SearchPoiAround(m(), db_, station.x, station.y, 50000, 1, 1);
    // Damage may change the number of hits, so no exact count is expected. Twice the number of
    // POIs is a loose ceiling that a runaway count would break.
    EXPECT_LE(around, static_cast<int32_t>(sample.pois.size()) * 2);
    std::vector<PoiRecord> records = AllRecords();
    EXPECT_LE(records.size(), static_cast<size_t>(std::max(around, 0)));
    // The last character must be 0 even when the stored name length is 255, because code such as
    // Describe reads the name up to its terminator.
    for (const PoiRecord& r : records) EXPECT_EQ(r.name[31], 0);
    std::vector<PoiRecord> related(255, Zeroed());
    // The answers are not checked here: the calls only have to stay within the files and the
    // buffer, which has room for the 255 entries a one-byte count can announce.
    for (int32_t i = 0; i < std::min(around, 5); ++i) {
      z()->GetLinkedPois(m(), db_, related.data(), i);
      z()->GetLinkedPoints(m(), db_, related.data(), i);
    }
    int32_t codes[40];
    z()->FindCategoryByName(m(), db_, u"카페", codes);
    z()->FindCategoryCode(m(), db_, u"카페");
    EXPECT_LE(z()->SearchPoiByCategory(m(), db_, 40000, 0), static_cast<int32_t>(sample.pois.size()) * 2);
    // Filters a damaged hit list in both ways, by area with kind 5 and taking every hit with kind
    // 1, and then follows the lists of the first hit left.
    z()->SetAreaFilter(m(), db_, 11680000);
    z()->ApplyPoiFilters(m(), db_, 5);
    z()->ApplyPoiFilters(m(), db_, 1);
    z()->GetLinkedPois(m(), db_, related.data(), 0);
    z()->SearchPoiInRect(m(), db_, station.x + 100000, station.y + 100000, station.x - 100000, station.y - 100000);
    z()->ReleasePoiResults(m(), db_);
  }
}

}  // namespace
