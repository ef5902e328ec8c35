// Shared set-up of the place search tests: ZEF.so and Relavo.so as the program loads
// and initialises them, the sample POI database and map from the build's data folder,
// Tessel on the sample map attached to the database by slot 9, and the test server in
// sample mode; the sample model with each place's data offset; helpers to run the
// searches and read their records.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/MapMath.h"
#include "ceplat/Text.h"
#include "include/TesselApi.h"
#include "tests/remote/RaTestSupport.h"
#include "tests/zef/ZefTestSupport.h"
#include "tools/poiwriter/PoiWriter.h"

namespace placetest {

inline const std::string kSampleServer = std::string(TOVIRA_TESTBIN_DIR) + "/../sample/server";
constexpr const char16_t* kIndexPath = u"\\Data\\Korea.vpi";
constexpr const char16_t* kDataPath = u"\\Data\\Korea.vpd";
constexpr int32_t kRadius = 2000;
constexpr int32_t kPageSize = 30;

inline int32_t Units(double degrees) { return static_cast<int32_t>(std::llround(degrees * 360000.0)); }
// 신사역 and a point in 한남동 (한남 한정식).
inline const int32_t kSinsaX = Units(127.0203), kSinsaY = Units(37.5163);
inline const int32_t kHannamX = Units(127.012), kHannamY = Units(37.538);

inline uint32_t Metres(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const MapPoint a{x0, y0}, b{x1, y1};
  return static_cast<uint32_t>(MapDistance(&a, &b) / 1000);
}

// A place of the sample model as the writer laid it out.
struct ModelPlace {
  std::u16string name;
  int32_t code = 0, area = 0, x = 0, y = 0;
  uint32_t dataOffset = 0;
};

inline nlohmann::json SampleModel() {
  std::ifstream in(std::string(TOVIRA_SOURCE_DIR) + "/data/sample/poi/poi.json");
  return nlohmann::json::parse(in);
}

inline std::vector<ModelPlace> ModelPlaces(const nlohmann::json& model) {
  poiwriter::PoiFiles files;
  std::string error;
  EXPECT_TRUE(poiwriter::Build(model, &files, &error)) << error;
  std::vector<ModelPlace> out;
  for (const auto& p : files.model["pois"]) {
    ModelPlace m;
    m.name = ceplat::FromUtf8(p["name"].get<std::string>());
    m.code = p["code"];
    m.area = p["area"];
    m.x = Units(p["at"][0].get<double>());
    m.y = Units(p["at"][1].get<double>());
    m.dataOffset = p["dataOffset"];
    out.push_back(m);
  }
  return out;
}

struct Outcome {
  int32_t result = 0, kind = 0, loaded = 0, total = 0;
};

inline std::u16string Cut(const std::u16string& name) { return name.substr(0, 31); }

class PlaceSearchTest : public RaTest {
 protected:
  void SetUp() override {
    RaTest::SetUp();
    ASSERT_TRUE(zef_.ok());
    ASSERT_TRUE(tessel_.ok());
    ASSERT_TRUE(env_.AddData({"Korea.vpi", "Korea.vpd", "Korea.vma"}));
    DalOpenParams params{};
    params.archivePath = u"\\Data\\Korea.vma";
    params.keptFlag = 1;
    params.limit = 0x200000;
    ASSERT_EQ(DalTable(dal())->Open(dal(), &params), 1);
    db_ = z()->OpenPoiDatabase(m(), kIndexPath, kDataPath);
    ASSERT_NE(db_, nullptr);
    places_ = ModelPlaces(SampleModel());
  }
  void TearDown() override {
    if (db_ != nullptr) z()->ClosePoiDatabase(m(), db_);
  }

  ZefModule* m() { return zef_.module(); }
  const ZefOps* z() { return zef_.ops(); }
  ModuleInterface* dal() { return tessel_.module(); }
  ModuleInterface* ra() { return reinterpret_cast<ModuleInterface*>(ra_.object()); }

  // The sample server with the place search, attached as the program attaches it.
  void ServePlaces() {
    ServeSample(kSampleServer, {"KAV04"});
    Attach();
  }
  // The server refuses every connection.
  void RefuseConnections() {
    ASSERT_EQ(ra_.SetServer(u"127.0.0.1", refusing_.port()), 1);
    Attach();
  }
  void Attach() { z()->AttachModulesToPoiDatabase(m(), ra(), dal(), db_); }

  Outcome Keyword(const std::u16string& keyword, int32_t x = kSinsaX, int32_t y = kSinsaY, int32_t sort = 1,
                  int32_t pageSize = kPageSize, ZefAddressDb* address = nullptr) {
    Outcome o;
    o.result = z()->SearchPoiByKeyword(m(), db_, address, keyword.c_str(), x, y, kRadius, sort, &o.kind, &o.loaded,
                                       &o.total, pageSize);
    return o;
  }
  Outcome Name(int32_t trie, const std::u16string& keyword, int32_t pageSize = kPageSize) {
    Outcome o;
    o.result = z()->SearchPoiByName(m(), db_, trie, keyword.c_str(), &o.kind, &o.loaded, &o.total, pageSize);
    return o;
  }
  std::vector<PoiRecord> Records(int32_t kind) {
    std::vector<PoiRecord> out;
    for (int ok = z()->FirstPoiResult(m(), db_, kind); ok; ok = z()->NextPoiResult(m(), db_, kind)) {
      PoiRecord r;
      EXPECT_EQ(z()->GetPoiResult(m(), db_, &r, kind), 1);
      out.push_back(r);
    }
    return out;
  }
  static std::vector<std::u16string> Names(const std::vector<PoiRecord>& records) {
    std::vector<std::u16string> out;
    for (const PoiRecord& r : records) out.push_back(r.name);
    return out;
  }
  // The place search requests the server got.
  std::vector<tovira_test::RecordedRequest> PlaceRequests() const {
    std::vector<tovira_test::RecordedRequest> out;
    if (!server_) return out;
    for (const auto& r : server_->Requests())
      if (r.service == "KAV04") out.push_back(r);
    return out;
  }
  const ModelPlace* Place(const std::u16string& name) const {
    for (const ModelPlace& p : places_)
      if (p.name == name) return &p;
    ADD_FAILURE() << "no place " << ceplat::ToUtf8(name);
    return nullptr;
  }
  // The area leaves (by code) of the sigungus the nine probes of a centre hit on the map.
  std::set<int32_t> CentreSigungus(int32_t x, int32_t y, int32_t radius) {
    const int32_t dx = static_cast<int32_t>(radius * 4.098360655737705);
    const int32_t dy = static_cast<int32_t>(radius * 3.3333333333333335);
    const MapPoint probes[9] = {{x, y},      {x, y + dy}, {x, y - dy},      {x - dx, y - dy}, {x + dx, y - dy},
                                {x + dx, y}, {x - dx, y}, {x - dx, y + dy}, {x + dx, y + dy}};
    std::set<int32_t> sigungus;
    for (const MapPoint& p : probes) {
      const int32_t code = DalTable(dal())->GetAreaCode(dal(), &p);
      if (code > 0) sigungus.insert(code / 1000);
    }
    return sigungus;
  }

  ZefLibrary zef_{env_};
  ModuleLibrary<ModuleInterface, DalOps> tessel_{env_, "Tessel.so"};
  ZefPoiDb* db_ = nullptr;
  std::vector<ModelPlace> places_;
  tovira_test::RefusingPort refusing_;
};

}  // namespace placetest
