// The keyword search of slot 41 through ZEF's table over 200,000 generated POIs, no
// remote-access object (every search is local), a parcel-data stand-in that names
// 신사동 at every probe; each case reported as a ratio against a linear scan of the
// same data-file records computing the same set (match, radius, areas, sort by
// distance) in the same run. The scan reads the file in 64 KB blocks, parses each
// record in place and matches the name's words without building strings
// (bench/BenchPoiSupport.h): the fastest search without an index, so the ratio is
// what the index saves.
//   a category word ("주유소": five codes, every word "주유소…")   / scan
//   a consonant keyword ("ㅅㅅ")                                   / scan
//   a station and a word ("<station> 주유소")                       / scan
//   two words of a name, every word required                       / scan
// and slot 45 for a page near the end of the category word's result against page 0.
// Memory: the peak heap of the category word's search (the largest merge) beside its
// hit count.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/MapMath.h"
#include "base/mModule.h"
#include "bench/BenchHeap.h"
#include "bench/BenchPoiSupport.h"
#include "bench/BenchRatio.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "include/TesselApi.h"
#include "include/ZefApi.h"
#include "tools/poiwriter/PoiWriter.h"

namespace {

constexpr uint32_t kPois = 200000;
constexpr int32_t kRadius = 2000;
constexpr int32_t kPageSize = 30;
constexpr int32_t kArea = 11680107;  // what the stand-in names at every point
const std::set<int32_t> kGas = {50301, 50303, 50304, 50305, 50306};

std::string g_root;
mModule* g_module = nullptr;
ZefPoiDb* g_db = nullptr;
MapPoint g_point{};
std::vector<int32_t> g_codes, g_areas;
std::u16string g_station, g_twoWords;

ZefModule* Zef() { return reinterpret_cast<ZefModule*>(g_module->interface); }
const ZefOps* Ops() { return Zef()->ops; }

// The parcel-data stand-in: one area code for every point.
int32_t AreaCodeAt(ModuleInterface*, const MapPoint*) { return kArea; }
DalOps g_dalOps = [] {
  DalOps ops{};
  ops.GetAreaCode = AreaCodeAt;
  return ops;
}();
ModuleInterface g_dal{&g_dalOps};

uint32_t Metres(const MapPoint& a, int32_t x, int32_t y) {
  const MapPoint b{x, y};
  return static_cast<uint32_t>(MapDistance(&a, &b) / 1000);
}

// Reads the data file's records one after the other: each(index, x, y, name), the name
// a view of the record's UTF-16 units copied out of the read block.
template <typename Each>
void ScanRecords(Each each) {
  char16_t units[256];
  ScanPoiRecords(g_root + "/Data/Korea.vpd", kPois,
                 [&](uint32_t i, int32_t x, int32_t y, const uint8_t* bytes, uint32_t length) {
                   for (uint32_t k = 0; k < length; ++k)
                     units[k] = static_cast<char16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
                   each(i, x, y, std::u16string_view(units, length));
                 });
}

bool IsSyllable(char16_t c) { return c >= 0xAC00 && c <= 0xD7A3; }
char16_t Initial(char16_t c) { return IsSyllable(c) ? static_cast<char16_t>(0x1100 + (c - 0xAC00) / 588) : c; }
bool Kept(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || IsSyllable(c) || (c >= 0x1100 && c <= 0x1112) ||
         c == u'&';
}

// True when a word of the name (split at blanks, each reduced to its search characters)
// begins with the keyword of syllables and initial consonants, compared in place.
bool AnyWordBegins(std::u16string_view name, const std::u16string& keyword) {
  size_t matched = 0;
  bool alive = true;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == u' ') {
      if (alive && matched == keyword.size()) return true;
      matched = 0;
      alive = true;
      continue;
    }
    const char16_t c = name[i];
    if (!alive || !Kept(c) || matched == keyword.size()) continue;
    const char16_t k = keyword[matched];
    if (k >= 0x1100 && k <= 0x1112 ? Initial(c) != k : c != k) alive = false;
    else ++matched;
  }
  return false;
}
bool InCentreAreas(uint32_t i) { return g_areas[i] / 1000 == kArea / 1000; }

// The scan's result: (distance, index) pairs sorted.
using Found = std::vector<std::pair<uint32_t, uint32_t>>;

// Inside the search rectangle and the radius.
bool Within(const MapPoint& centre, int32_t x, int32_t y, uint32_t* d) {
  const int32_t dx = static_cast<int32_t>(kRadius * 4.098360655737705);
  const int32_t dy = static_cast<int32_t>(kRadius * 3.3333333333333335);
  if (x < centre.x - dx || x > centre.x + dx || y < centre.y - dy || y > centre.y + dy) return false;
  *d = Metres(centre, x, y);
  return *d <= static_cast<uint32_t>(kRadius);
}

Found ScanWord(const MapPoint& centre, const std::u16string& word, bool byCategory) {
  Found found;
  ScanRecords([&](uint32_t i, int32_t x, int32_t y, std::u16string_view name) {
    uint32_t d = 0;
    if (!Within(centre, x, y, &d)) return;
    if ((byCategory && kGas.count(g_codes[i])) || (InCentreAreas(i) && AnyWordBegins(name, word)))
      found.push_back({d, i});
  });
  std::sort(found.begin(), found.end());
  return found;
}

int32_t Search(const std::u16string& keyword) {
  int32_t kind = 0, loaded = 0, total = 0;
  Ops()->SearchPoiByKeyword(Zef(), g_db, nullptr, keyword.c_str(), g_point.x, g_point.y, kRadius, 1, &kind, &loaded,
                            &total, kPageSize);
  return total;
}

void BM_CategoryWord(benchmark::State& state) {
  int32_t hits = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t before = g_heap.load();
    g_peak = before;
    hits = Search(u"주유소");
    peak = g_peak.load() - before;
    benchmark::DoNotOptimize(hits);
  }
  state.counters["hits"] = hits;
  state.counters["peak_heap"] = static_cast<double>(peak);
}
void BM_ScanCategoryWord(benchmark::State& state) {
  size_t hits = 0;
  for (auto _ : state) hits = ScanWord(g_point, u"주유소", true).size();
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_ConsonantKeyword(benchmark::State& state) {
  int32_t hits = 0;
  for (auto _ : state) hits = Search(u"\u3145\u3145");
  state.counters["hits"] = hits;
}
void BM_ScanConsonantKeyword(benchmark::State& state) {
  size_t hits = 0;
  for (auto _ : state) hits = ScanWord(g_point, u"\u1109\u1109", false).size();
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_StationWord(benchmark::State& state) {
  int32_t hits = 0;
  for (auto _ : state) hits = Search(g_station + u" 주유소");
  state.counters["hits"] = hits;
}
void BM_ScanStationWord(benchmark::State& state) {
  size_t hits = 0;
  for (auto _ : state) {
    // The station: of the subway places whose name begins with it, the nearest.
    MapPoint centre = g_point;
    uint32_t best = UINT32_MAX;
    ScanRecords([&](uint32_t i, int32_t x, int32_t y, std::u16string_view name) {
      if (g_codes[i] / 100 != 501 || name.substr(0, g_station.size()) != g_station) return;
      const uint32_t d = Metres(g_point, x, y);
      if (d != 0 && d < best) {
        best = d;
        centre = {x, y};
      }
    });
    hits = ScanWord(centre, u"주유소", true).size();
  }
  state.counters["hits"] = static_cast<double>(hits);
}

void BM_TwoWords(benchmark::State& state) {
  int32_t hits = 0;
  for (auto _ : state) hits = Search(g_twoWords);
  state.counters["hits"] = hits;
  state.SetLabel(ceplat::ToUtf8(g_twoWords));
}
void BM_ScanTwoWords(benchmark::State& state) {
  const size_t blank = g_twoWords.find(u' ');
  const std::u16string first = g_twoWords.substr(0, blank), second = g_twoWords.substr(blank + 1);
  size_t hits = 0;
  for (auto _ : state) {
    Found found;
    ScanRecords([&](uint32_t i, int32_t x, int32_t y, std::u16string_view name) {
      uint32_t d = 0;
      if (Within(g_point, x, y, &d) && AnyWordBegins(name, first) && AnyWordBegins(name, second))
        found.push_back({d, i});
    });
    std::sort(found.begin(), found.end());
    hits = found.size();
  }
  state.counters["hits"] = static_cast<double>(hits);
}

// Pages are read behind the records held: the page near the end is read with every
// page before it held, as the result screen reaches it.
void LoadPage(benchmark::State& state, bool nearEnd) {
  const int32_t hits = Search(u"주유소");
  const int32_t page = nearEnd ? std::max(0, (hits - 1) / kPageSize) : 0;
  int32_t count = 0;
  for (auto _ : state) {
    if (nearEnd) {
      state.PauseTiming();
      for (int32_t p = 0; p < page; ++p) Ops()->LoadPoiResultPage(Zef(), g_db, 5, &count, kPageSize, p);
      state.ResumeTiming();
    }
    Ops()->LoadPoiResultPage(Zef(), g_db, 5, &count, kPageSize, page);
    benchmark::DoNotOptimize(count);
  }
  state.counters["hits"] = hits;
  state.counters["page"] = page;
  state.counters["held"] = count;
}
void BM_PageNearEnd(benchmark::State& state) { LoadPage(state, true); }
void BM_PageZero(benchmark::State& state) { LoadPage(state, false); }

BENCHMARK(BM_CategoryWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanCategoryWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsonantKeyword)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanConsonantKeyword)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StationWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanStationWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanTwoWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageNearEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageZero)->Unit(benchmark::kMicrosecond);

bool Prepare() {
  if (!PrepareDeviceRoot(g_root)) return false;
  poiwriter::PoiFiles files;
  std::string error;
  if (!poiwriter::Build(poiwriter::Generate(kPois, 1), &files, &error)) {
    std::fprintf(stderr, "bench_place_search: %s\n", error.c_str());
    return false;
  }
  g_point = {static_cast<int32_t>(127.0203 * 360000.0), static_cast<int32_t>(37.5163 * 360000.0)};
  for (const auto& poi : files.model["pois"]) {
    g_codes.push_back(poi["code"].get<int32_t>());
    g_areas.push_back(poi["area"].get<int32_t>());
    const std::u16string name = ceplat::FromUtf8(poi["name"].get<std::string>());
    const auto& at = poi["at"];
    const MapPoint p{static_cast<int32_t>(std::llround(at[0].get<double>() * 360000.0)),
                     static_cast<int32_t>(std::llround(at[1].get<double>() * 360000.0))};
    if (poi["area"] != kArea || Metres(g_point, p.x, p.y) > kRadius / 2) continue;
    if (g_station.empty() && poi["code"] == 50102 && name.find(u' ') == std::u16string::npos) g_station = name;
    const size_t blank = name.find(u' ');
    // Two words of two to five characters: the word trie alone decides them.
    if (g_twoWords.empty() && blank != std::u16string::npos && blank >= 2 && blank <= 5 && name[blank - 1] != u'역' &&
        name.find(u' ', blank + 1) == std::u16string::npos && name.size() - blank - 1 >= 2 &&
        name.size() - blank - 1 <= 5 && name.substr(blank + 1) != u"주유소")
      g_twoWords = name;
  }
  if (g_station.empty() || g_twoWords.empty()) return false;
  if (!poiwriter::SaveFile(g_root + "/Data/Korea.vpi", files.index) ||
      !poiwriter::SaveFile(g_root + "/Data/Korea.vpd", files.data))
    return false;
  g_module = mModule::Load(u"\\Tovira\\ZEF.dll");
  if (g_module == nullptr) return false;
  g_db = Ops()->OpenPoiDatabase(Zef(), u"\\Data\\Korea.vpi", u"\\Data\\Korea.vpd");
  if (g_db == nullptr) return false;
  Ops()->AttachModulesToPoiDatabase(Zef(), nullptr, &g_dal, g_db);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  return RunInTemporaryDeviceRoot(&argc, argv, "bench_place_search", &g_root, Prepare,
                                  {{"BM_CategoryWord", "BM_ScanCategoryWord"},
                                   {"BM_ConsonantKeyword", "BM_ScanConsonantKeyword"},
                                   {"BM_StationWord", "BM_ScanStationWord"},
                                   {"BM_TwoWords", "BM_ScanTwoWords"},
                                   {"BM_PageNearEnd", "BM_PageZero"}},
                                  [] {
                                    if (g_db != nullptr) Ops()->ClosePoiDatabase(Zef(), g_db);
                                    if (g_module != nullptr) mModule::Unload(g_module);
                                  });
}
