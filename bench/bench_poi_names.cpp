// Name searches of the POI database (slots 37 and 36) over 200,000 generated POIs,
// each beside a linear scan of the same data-file records (sequential reads, the same
// prefix rule) timed in the same run. Memory: the heap the open database holds beside
// the index file's size, and the peak of a two-character search.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "base/mModule.h"
#include "bench/BenchHeap.h"
#include "bench/BenchPoiSupport.h"
#include "bench/BenchRatio.h"
#include "ceplat/System.h"
#include "include/ZefApi.h"
#include "search/PoiFormat.h"
#include "tools/poiwriter/PoiWriter.h"

namespace {

std::string g_root;
mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;
ZefPoiDb* g_db = nullptr;
// Byte offset just past the last record. The scan counts the bytes it has parsed against it and so
// stops before whatever lies behind the records.
uint32_t g_recordsEnd = 0;
uint32_t g_indexSize = 0;
int64_t g_heldAfterOpen = 0;
std::u16string g_five, g_eight;

const ZefOps* Z() { return g_zef->ops; }

// The linear scan: every record of the data file read in order, its name reduced to
// its search characters and compared with the keyword as the name search does.
int64_t LinearScan(const std::u16string& keyword) {
  const int fd = open((g_root + "/Data/Korea.vpd").c_str(), O_RDONLY);
  if (fd < 0) return -1;
  std::vector<uint8_t> buffer(1 << 16);
  size_t held = 0, at = 0;
  uint64_t consumed = 0;
  int64_t found = 0;
  // Makes n bytes readable from at: the unread tail moves to the front, then reads refill the
  // buffer, in a loop because read may return less than asked. Positions taken before a call are
  // stale after it. n must fit the 64 KB buffer; a head and a 255-unit name stay under 1 KB. False
  // at the end of the file or on a read error.
  auto need = [&](size_t n) {
    if (held - at >= n) return true;
    std::memmove(buffer.data(), buffer.data() + at, held - at);
    held -= at;
    at = 0;
    while (held < n) {
      const ssize_t r = read(fd, buffer.data() + held, buffer.size() - held);
      if (r <= 0) return false;
      held += static_cast<size_t>(r);
    }
    return true;
  };
  std::u16string name;
  // 32 bytes cover a head with every optional field present: 8 + 6 + 1 + 2 + 8 + 1 is 26, which
  // leaves 6 for the land bytes.
  while (consumed < g_recordsEnd && need(32)) {
    const size_t start = at;
    at += 8;
    const uint16_t phone = static_cast<uint16_t>(buffer[at] | (buffer[at + 1] << 8));
    at += phone != zef::poi::kNoPhone ? 6 : 2;
    const uint8_t shape = buffer[at++];
    if (zef::poi::LandKindOf(shape) != zef::poi::kLandNone)
      at += static_cast<size_t>(zef::poi::LandMainBytes(shape) + zef::poi::LandSubBytes(shape));
    const uint8_t children = buffer[at++], points = buffer[at++];
    at += (children ? 4 : 0) + (points ? 4 : 0);
    const uint8_t length = buffer[at++];
    const size_t head = at - start;
    // The first pass only measures the head. Going back to the start lets need bring in the whole
    // record, and as need may move the bytes, the head is kept as a length, not a position.
    at = start;
    if (!need(head + 2u * length + 1)) break;
    at += head;
    name.clear();
    for (size_t i = 0; i < length; ++i) {
      const char16_t c = static_cast<char16_t>(buffer[at + 2 * i] | (buffer[at + 2 * i + 1] << 8));
      if (IsSearchChar(c)) name += c;
    }
    at += 2u * length + 1;
    // Counted apart from the file position, which runs ahead of the parsing by whatever the buffer
    // still holds.
    consumed += head + 2u * length + 1;
    // The keyword must be a prefix of the reduced name. A letter in U+1100..U+1112 matches any
    // syllable with that initial, so ᄉᄉᄋ finds 신사역; an empty keyword would match every record.
    bool match = name.size() >= keyword.size();
    for (size_t i = 0; match && i < keyword.size(); ++i)
      match = keyword[i] >= 0x1100 && keyword[i] <= 0x1112 ? Initial(name[i]) == keyword[i] : name[i] == keyword[i];
    found += match ? 1 : 0;
  }
  close(fd);
  return found;
}

// The benchmark argument is the keyword's length in characters; 0, like any number without a case,
// picks the consonants. g_five and g_eight hold text only after Prepare.
const std::u16string& KeywordOf(int which) {
  static const std::u16string two = u"신사", consonants = u"ᄉᄉᄋ";
  switch (which) {
    case 2: return two;
    case 5: return g_five;
    case 8: return g_eight;
    default: return consonants;
  }
}

void BM_SearchName(benchmark::State& state) {
  const std::u16string& k = KeywordOf(static_cast<int>(state.range(0)));
  int32_t found = 0;
  for (auto _ : state) found = Z()->SearchPoiName(g_zef, g_db, 0, k.c_str());
  state.counters["hits"] = found;
}

void BM_LinearScan(benchmark::State& state) {
  const std::u16string& k = KeywordOf(static_cast<int>(state.range(0)));
  int64_t found = 0;
  // Each pass opens and reads the file anew; a hit count of -1 means it could not be opened.
  for (auto _ : state) found = LinearScan(k);
  state.counters["hits"] = static_cast<double>(found);
}

const std::vector<std::u16string> kTyped = {u"ᄉ", u"ᄉᄉ", u"ᄉᄉᄋ", u"신", u"신사", u"신사역"};

// One iteration is six searches, one per stage of the typing. The total restarts each time, so the
// counter shows a single pass.
void BM_TypedCount(benchmark::State& state) {
  int64_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (const std::u16string& k : kTyped) total += Z()->SearchPoiNameIncremental(g_zef, g_db, 0, k.c_str());
  }
  state.counters["hits"] = static_cast<double>(total);
}

void BM_TypedLinearScan(benchmark::State& state) {
  int64_t total = 0;
  for (auto _ : state) {
    total = 0;
    for (const std::u16string& k : kTyped) total += LinearScan(k);
  }
  state.counters["hits"] = static_cast<double>(total);
}

void BM_Memory(benchmark::State& state) {
  int64_t peak = 0;
  for (auto _ : state) {
    Z()->SearchPoiName(g_zef, g_db, 0, u"신사");  // the file's pages read once
    Z()->ReleasePoiResults(g_zef, g_db);
    const int64_t before = g_heap.load();
    // Lowers the peak mark to the present level; a higher one left by earlier work, such as
    // building the POIs in Prepare, would otherwise be reported.
    g_peak = before;
    Z()->SearchPoiName(g_zef, g_db, 0, u"신사");
    peak = g_peak.load() - before;
  }
  state.counters["index_bytes"] = g_indexSize;
  state.counters["heap_after_open"] = static_cast<double>(g_heldAfterOpen);
  state.counters["peak_2char_search"] = static_cast<double>(peak);
}

// The arguments become part of the names (BM_SearchName/2), which main's pairs must spell exactly.
// The differing units affect the console only: the ratio divides seconds per iteration.
BENCHMARK(BM_SearchName)->Arg(2)->Arg(5)->Arg(8)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearScan)->Arg(2)->Arg(5)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypedCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypedLinearScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memory)->Iterations(1);

// The order matters: folders first, both files saved before the database is opened, and the module
// loaded before its table is used.
bool Prepare() {
  if (!PrepareDeviceRoot(g_root)) return false;
  std::string error;
  poiwriter::PoiFiles files;
  {
    const nlohmann::json model = poiwriter::Generate(200000, 1);
    if (!poiwriter::Build(model, &files, &error)) {
      std::fprintf(stderr, "bench_poi_names: %s\n", error.c_str());
      return false;
    }
  }
  // The records come first in the data file; the scan stops after the last one.
  uint32_t last = 0;
  // The highest offset is sought, so the order of the model's entries does not matter.
  for (const auto& p : files.model["pois"]) last = std::max(last, p["dataOffset"].get<uint32_t>());
  // Keywords of 5 and 8 characters cut from a name that has them.
  for (const auto& p : files.model["pois"]) {
    std::u16string keys;
    const std::string utf8 = p["name"].get<std::string>();
    std::u16string name;
    for (size_t i = 0; i < utf8.size();) {  // the names are BMP UTF-8
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        name += c;
        i += 1;
      } else if ((c & 0xE0) == 0xC0) {
        name += static_cast<char16_t>(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F));
        i += 2;
      } else {
        // For example 신, bytes EC 8B A0: 0xC000 | 0x2C0 | 0x20 gives U+C2E0.
        name += static_cast<char16_t>(((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F));
        i += 3;
      }
    }
    for (char16_t c : name)
      if (IsSearchChar(c)) keys += c;
    // Cut from the start of the reduced name, so the prefix rule finds at least this POI. A name
    // of eight or more characters may supply both keywords.
    if (g_five.empty() && keys.size() >= 5 && IsSyllable(keys[0])) g_five = keys.substr(0, 5);
    if (g_eight.empty() && keys.size() >= 8 && IsSyllable(keys[0])) g_eight = keys.substr(0, 8);
  }
  if (g_five.empty() || g_eight.empty()) return false;
  if (!poiwriter::SaveFile(g_root + "/Data/Korea.vpi", files.index) ||
      !poiwriter::SaveFile(g_root + "/Data/Korea.vpd", files.data))
    return false;
  g_indexSize = static_cast<uint32_t>(files.index.size());
  // Walks the last record by the same layout as LinearScan; a change of the record format has to
  // be made in both.
  const uint8_t* r = reinterpret_cast<const uint8_t*>(files.data.data()) + last;
  size_t at = 8;
  const uint16_t phone = static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
  at += phone != zef::poi::kNoPhone ? 6 : 2;
  const uint8_t shape = r[at++];
  if (zef::poi::LandKindOf(shape) != zef::poi::kLandNone)
    at += static_cast<size_t>(zef::poi::LandMainBytes(shape) + zef::poi::LandSubBytes(shape));
  const uint8_t children = r[at++], points = r[at++];
  at += (children ? 4 : 0) + (points ? 4 : 0);
  // Here at stands on the length byte, with the name and one closing byte behind it. A record
  // without phone, land, children or points and with a three-character name has at = 13, and 13 +
  // 1 + 6 + 1 makes 21 bytes.
  g_recordsEnd = last + static_cast<uint32_t>(at + 1 + 2u * r[at] + 1);

  g_module = mModule::Load(u"\\Tovira\\ZEF.dll");
  if (g_module == nullptr) return false;
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  // Taken after the module is loaded, so that loading it stays out of the figure.
  const int64_t before = g_heap.load();
  g_db = Z()->OpenPoiDatabase(g_zef, u"\\Data\\Korea.vpi", u"\\Data\\Korea.vpd");
  g_heldAfterOpen = g_heap.load() - before;
  return g_db != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  return RunInTemporaryDeviceRoot(&argc, argv, "bench_poi_names", &g_root, Prepare,
                                  {{"BM_SearchName/2", "BM_LinearScan/2"},
                                   {"BM_SearchName/5", "BM_LinearScan/5"},
                                   {"BM_SearchName/8", "BM_LinearScan/8"},
                                   {"BM_SearchName/0", "BM_LinearScan/0"},
                                   {"BM_TypedCount", "BM_TypedLinearScan"}},
                                  [] {
                                    // The database is closed through the module's table, so this
                                    // comes before the unload. Both pointers are still null when
                                    // Prepare stopped early.
                                    if (g_db != nullptr) Z()->ClosePoiDatabase(g_zef, g_db);
                                    if (g_module != nullptr) mModule::Unload(g_module);
                                  });
}
