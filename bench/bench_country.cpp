// Name searches of the POI database (slot 37) over the country-sized data bigdata
// writes, at each size that was made (1, 10 and 100 %; seed BIGDATA_SEED, default 1,
// under TOVIRA_BIGDATA, default the build's bigdata folder), each beside a linear scan
// of the same data file's records with the same prefix rule, timed in the same run:
//   a brand ("스타벅스") and the initial consonants of a brand ("ᄉᄐᄇᄉ")
// and the growth of each search from the smallest size made to the larger ones.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/mModule.h"
#include "bench/bench_poi_support.h"
#include "bench/bench_ratio.h"
#include "include/zef_api.h"

namespace {

struct SizeData {
  int percent;
  uint32_t pois;
  ZefPoiDb* db = nullptr;
  std::string dataFile;
};

std::string g_root;
mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;
std::vector<SizeData> g_sizes;

const ZefOps* Z() { return g_zef->ops; }

// The records whose name, reduced to its search characters, starts with the keyword
// (an initial consonant of the keyword matches a syllable with that initial).
int64_t Scan(const SizeData& s, const std::u16string& keyword) {
  int64_t found = 0;
  std::u16string name;
  ScanPoiRecords(s.dataFile, s.pois, [&](uint32_t, int32_t, int32_t, const uint8_t* bytes, uint32_t length) {
    name.clear();
    for (uint32_t i = 0; i < length; ++i) {
      const char16_t c = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      if (IsSearchChar(c)) name += c;
    }
    bool match = name.size() >= keyword.size();
    for (size_t i = 0; match && i < keyword.size(); ++i) {
      match = keyword[i] >= 0x1100 && keyword[i] <= 0x1112 ? Initial(name[i]) == keyword[i] : name[i] == keyword[i];
    }
    found += match ? 1 : 0;
  });
  return found;
}

const std::u16string kBrand = u"스타벅스";
const std::u16string kInitials = u"ᄉᄐᄇᄉ";

// The POI count of a tree, from the first line of its report naming the POI files.
uint32_t PoiCount(const std::string& tree) {
  std::ifstream in(tree + "/report.txt");
  std::string path, line;
  while (std::getline(in, line)) {
    if (line.rfind("Data/Korea.vpi", 0) == 0) {
      unsigned long long bytes = 0;
      double seconds = 0;
      unsigned long count = 0;
      char name[64];
      if (std::sscanf(line.c_str(), "%63s %llu bytes %lf s %lu", name, &bytes, &seconds, &count) == 4) {
        return static_cast<uint32_t>(count);
      }
    }
  }
  return 0;
}

bool Prepare() {
  if (!PrepareDeviceRoot(g_root)) return false;
  const char* folder = std::getenv("TOVIRA_BIGDATA");
  const char* seed = std::getenv("BIGDATA_SEED");
  const std::string base = folder ? folder : BIGDATA_FOLDER;
  g_module = mModule::Load(u"\\Tovira\\ZEF.dll");
  if (g_module == nullptr) return false;
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  for (int percent : {1, 10, 100}) {
    const std::string tree = base + "/s" + (seed ? seed : "1") + "-p" + std::to_string(percent);
    const uint32_t pois = PoiCount(tree);
    if (pois == 0) {
      std::fprintf(stderr, "bench_country: no data of %d %% in %s (bigdata --percent %d makes it)\n", percent,
                   tree.c_str(), percent);
      continue;
    }
    const std::string p = std::to_string(percent);
    std::filesystem::create_directories(g_root + "/Data/p" + p);
    for (const char* f : {"Korea.vpi", "Korea.vpd"}) {
      std::error_code ec;
      std::filesystem::create_symlink(tree + "/Data/" + f, g_root + "/Data/p" + p + "/" + f, ec);
      if (ec) return false;
    }
    const std::u16string index = u"\\Data\\p" + std::u16string(p.begin(), p.end()) + u"\\Korea.vpi";
    const std::u16string data = u"\\Data\\p" + std::u16string(p.begin(), p.end()) + u"\\Korea.vpd";
    SizeData s{percent, pois};
    s.db = Z()->OpenPoiDatabase(g_zef, index.c_str(), data.c_str());
    s.dataFile = tree + "/Data/Korea.vpd";
    if (s.db == nullptr) return false;
    g_sizes.push_back(s);
  }
  if (g_sizes.empty()) return false;
  for (size_t i = 0; i < g_sizes.size(); ++i) {
    for (const auto& [what, keyword] :
         {std::pair<std::string, const std::u16string*>{"Brand", &kBrand}, {"Initials", &kInitials}}) {
      const std::string p = "/p" + std::to_string(g_sizes[i].percent);
      const std::u16string* k = keyword;
      benchmark::RegisterBenchmark(("BM_Search" + what + p).c_str(), [i, k](benchmark::State& state) {
        int32_t found = 0;
        for (auto _ : state) found = Z()->SearchPoiName(g_zef, g_sizes[i].db, 0, k->c_str());
        state.counters["hits"] = found;
      })->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_Scan" + what + p).c_str(), [i, k](benchmark::State& state) {
        int64_t found = 0;
        for (auto _ : state) found = Scan(g_sizes[i], *k);
        state.counters["hits"] = static_cast<double>(found);
      })->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}

void Finish() {
  for (SizeData& s : g_sizes) Z()->ClosePoiDatabase(g_zef, s.db);
  if (g_module != nullptr) mModule::Unload(g_module);
}

}  // namespace

int main(int argc, char** argv) {
  // Every pair of every size; those of sizes not made are left out of the table.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const char* what : {"Brand", "Initials"}) {
    const std::string search = std::string("BM_Search") + what, scan = std::string("BM_Scan") + what;
    for (const char* p : {"/p1", "/p10", "/p100"}) pairs.push_back({search + p, scan + p});
    pairs.push_back({search + "/p10", search + "/p1"});
    pairs.push_back({search + "/p100", search + "/p1"});
    pairs.push_back({search + "/p100", search + "/p10"});
  }
  return RunInTemporaryDeviceRoot(&argc, argv, "bench_country", &g_root, Prepare, pairs, Finish);
}
