// The POI database's grid and category searches through ZEF's table over 200,000
// generated POIs, each reported as a ratio against a linear scan of the same data-file
// records in the same run: the file read in 64 KB blocks and each record parsed in
// place, no call or allocation per field (bench/BenchPoiSupport.h), then the same rule.
// That is the fastest search without an index, so the ratio is what the index saves:
//   slot 30, 2000 m around a POI, sorted by distance   / scan of every record's position
//   slot 49, one class in every sido                    / scan of every record with its code
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/MapMath.h"
#include "base/mModule.h"
#include "bench/BenchPoiSupport.h"
#include "bench/BenchRatio.h"
#include "ceplat/System.h"
#include "include/ZefApi.h"
#include "tools/poiwriter/PoiWriter.h"

namespace {

constexpr uint32_t kPois = 200000;
constexpr int32_t kRadius = 2000;
constexpr int32_t kClass = 50300;

std::string g_root;
mModule* g_module = nullptr;
ZefPoiDb* g_db = nullptr;
MapPoint g_centre{};
// The category code of each data record, in file order: what the scan's rule needs
// beside the record itself.
std::vector<int32_t> g_codes;

ZefModule* Zef() { return reinterpret_cast<ZefModule*>(g_module->interface); }
const ZefOps* Ops() { return Zef()->ops; }

// Reads the data file's records one after the other, calling `each(index, x, y)`.
template <typename Each>
void ScanRecords(Each each) {
  ScanPoiRecords(g_root + "/Data/Korea.vpd", kPois,
                 [&](uint32_t i, int32_t x, int32_t y, const uint8_t*, uint32_t) { each(i, x, y); });
}

void BM_SearchAround(benchmark::State& state) {
  int32_t hits = 0;
  for (auto _ : state) {
    hits = Ops()->SearchPoiAround(Zef(), g_db, g_centre.x, g_centre.y, kRadius, 1, 1);
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = hits;
}

void BM_ScanAround(benchmark::State& state) {
  const int32_t dx = static_cast<int32_t>(kRadius * 4.098360655737705);
  const int32_t dy = static_cast<int32_t>(kRadius * 3.3333333333333335);
  size_t hits = 0;
  for (auto _ : state) {
    std::vector<std::pair<uint32_t, uint32_t>> found;
    ScanRecords([&](uint32_t i, int32_t x, int32_t y) {
      if (x < g_centre.x - dx || x > g_centre.x + dx || y < g_centre.y - dy || y > g_centre.y + dy) return;
      const MapPoint at{x, y};
      const uint32_t d = static_cast<uint32_t>(MapDistance(&g_centre, &at) / 1000);
      if (d <= static_cast<uint32_t>(kRadius)) found.push_back({d, i});
    });
    std::sort(found.begin(), found.end());
    hits = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_SearchCategory(benchmark::State& state) {
  int32_t hits = 0;
  for (auto _ : state) {
    hits = Ops()->SearchPoiByCategory(Zef(), g_db, kClass, 0);
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = hits;
}

void BM_ScanCategory(benchmark::State& state) {
  size_t hits = 0;
  for (auto _ : state) {
    std::vector<uint32_t> found;
    ScanRecords([&](uint32_t i, int32_t, int32_t) {
      if (g_codes[i] / 100 == kClass / 100) found.push_back(i);
    });
    hits = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["hits"] = static_cast<double>(hits);
}

BENCHMARK(BM_SearchAround)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanAround)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCategory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanCategory)->Unit(benchmark::kMillisecond);

bool Prepare() {
  if (!PrepareDeviceRoot(g_root)) return false;
  poiwriter::PoiFiles files;
  std::string error;
  if (!poiwriter::Build(poiwriter::Generate(kPois, 1), &files, &error)) {
    std::fprintf(stderr, "bench_poi_records: %s\n", error.c_str());
    return false;
  }
  for (const auto& poi : files.model["pois"]) g_codes.push_back(poi["code"].get<int32_t>());
  const auto& first = files.model["pois"][0]["at"];
  g_centre = {static_cast<int32_t>(first[0].get<double>() * 360000.0),
              static_cast<int32_t>(first[1].get<double>() * 360000.0)};
  if (!poiwriter::SaveFile(g_root + "/Data/Korea.vpi", files.index) ||
      !poiwriter::SaveFile(g_root + "/Data/Korea.vpd", files.data))
    return false;
  g_module = mModule::Load(u"\\Tovira\\ZEF.dll");
  if (g_module == nullptr) return false;
  g_db = Ops()->OpenPoiDatabase(Zef(), u"\\Data\\Korea.vpi", u"\\Data\\Korea.vpd");
  return g_db != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  return RunInTemporaryDeviceRoot(&argc, argv, "bench_poi_records", &g_root, Prepare,
                                  {{"BM_SearchAround", "BM_ScanAround"}, {"BM_SearchCategory", "BM_ScanCategory"}}, [] {
                                    if (g_db != nullptr) Ops()->ClosePoiDatabase(Zef(), g_db);
                                    if (g_module != nullptr) mModule::Unload(g_module);
                                  });
}
