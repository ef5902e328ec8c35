// The national map archive bigdata writes, at each size that was made (1, 10 and 100 %;
// seed BIGDATA_SEED, default 1, under TOVIRA_BIGDATA, default the build's bigdata
// folder), through Tessel's table:
//   a level-7 parcel fetched from the cache, and fetched after the cache was cleared
//     (from the file, which the system holds in its page cache), each with release,
//     walking the archive's level-7 parcels;
//   the archive rebuilt with 100 updated level-7 parcels (ApplyUpdates) beside a plain
//     copy of the same archive file (copy_file_range, then fsync): the rebuild's floor;
// each with its growth from the smallest size made to the larger ones, and the fetches
// and the rebuild with the peak heap they took ("peak_heap", bytes above what was held
// before) beside the parcel cache's limit of 2 MB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/mModule.h"
#include "bench/BenchBigdata.h"
#include "bench/BenchHeap.h"
#include "bench/BenchLineBlock.h"
#include "bench/BenchRatio.h"
#include "include/TesselApi.h"
#include "tools/vmatool/VmaWriter.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kCacheLimit = 0x200000;  // the device's parcel cache
constexpr int kUpdated = 100;

struct SizeData {
  int percent;
  std::string archive;  // the tree's archive file
  std::string copy;     // its copy under the device root, which the rebuild changes
  std::u16string devicePath;
  std::vector<MapPoint> points;                                       // one point in each of the level-7 parcels found
  std::vector<std::pair<std::string, std::vector<uint8_t>>> updates;  // map/<name>.pc files
};

std::string g_root;
mModule* g_module = nullptr;
std::vector<SizeData> g_sizes;

ModuleInterface* Dal() { return g_module->interface; }
const DalOps* Ops() { return DalTable(g_module->interface); }

bool OpenArchive(const SizeData& s) {
  DalOpenParams params{};
  params.archivePath = s.devicePath.c_str();
  params.limit = kCacheLimit;
  if (Ops()->Open(Dal(), &params) != 1) return false;
  Ops()->SetCacheLimit(Dal(), kCacheLimit);
  return true;
}

// Copies the file with copy_file_range and syncs the copy; false on a failure.
bool CopyFile(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = in >= 0 && out >= 0;
  off_t size = ok ? lseek(in, 0, SEEK_END) : 0;
  off_t at = 0;
  while (ok && at < size) {
    const ssize_t n = copy_file_range(in, &at, out, nullptr, static_cast<size_t>(size - at), 0);
    ok = n > 0;
  }
  ok = ok && fsync(out) == 0;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  return ok;
}

// The level-7 parcels of the archive, one point in each, found on a grid over the map's
// bounds, in the order a pan over the country meets them; and the update files of the
// first 100 of them.
bool FindParcels(SizeData& s) {
  if (!OpenArchive(s)) return false;
  MapRect bounds{};
  Ops()->GetMapBounds(Dal(), &bounds);
  std::vector<ParcelId> ids;
  std::set<uint64_t> seen;
  constexpr int kSteps = 400;
  for (int row = 0; row < kSteps; ++row) {
    for (int col = 0; col < kSteps; ++col) {
      const MapPoint p{bounds.left + static_cast<int32_t>((static_cast<int64_t>(bounds.right - bounds.left) * col +
                                                           (bounds.right - bounds.left) / 2) /
                                                          kSteps),
                       bounds.top + static_cast<int32_t>((static_cast<int64_t>(bounds.bottom - bounds.top) * row +
                                                          (bounds.bottom - bounds.top) / 2) /
                                                         kSteps)};
      ParcelId id{};
      MapRect cell{};
      if (Ops()->HasParcelData(Dal(), 7, &p) != 1 || Ops()->LocateParcel(Dal(), 7, &p, &cell, &id) != 1) continue;
      uint64_t key = 0;
      std::memcpy(&key, &id, sizeof key);
      if (!seen.insert(key).second) continue;
      ids.push_back(id);
      s.points.push_back(p);
    }
  }
  Ops()->Close(Dal());
  if (ids.size() < kUpdated) {
    std::fprintf(stderr, "bench_country_map: %zu level-7 parcels found in the %d %% archive\n", ids.size(), s.percent);
    return false;
  }
  const uint32_t stamp = vmawriter::PackStamp(2030, 1, 1, 0, 0);
  std::string error;
  for (int n = 0; n < kUpdated; ++n) {
    std::vector<uint8_t> block;
    if (!vmawriter::BuildBlock(LineBlock(60, n), 0, &block, &error)) return false;
    const ParcelId& id = ids[n * ids.size() / kUpdated];
    char name[64];
    std::snprintf(name, sizeof name, "%d_%d_%d_%d_%d_%d_%d.pc", id.level, id.col1, id.row1, id.col2, id.row2, id.col3,
                  id.row3);
    s.updates.emplace_back(name, vmawriter::ParcelFile(stamp, 10000, block));
  }
  return true;
}

// Fetches the parcel of one point after another: from the cache (each fetched once
// before the timing), or after the cache was cleared.
void Fetch(benchmark::State& state, SizeData& s, bool cached) {
  if (!OpenArchive(s)) {
    state.SkipWithError("cannot open the archive");
    return;
  }
  // The cached case walks as many parcels as the cache holds at once.
  const size_t walk = cached ? std::min<size_t>(s.points.size(), 8) : s.points.size();
  for (size_t i = 0; i < walk && cached; ++i) {
    const uint8_t* block = Ops()->GetParcelAt(Dal(), 7, &s.points[i], nullptr, nullptr, 1);
    if (block != nullptr) Ops()->ReleaseParcel(Dal(), block);
  }
  size_t next = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    if (!cached) Ops()->ClearCache(Dal());
    const int64_t before = g_heap.load();
    g_peak = before;
    const auto t0 = Clock::now();
    const uint8_t* block = Ops()->GetParcelAt(Dal(), 7, &s.points[next], nullptr, nullptr, 1);
    if (block != nullptr) Ops()->ReleaseParcel(Dal(), block);
    const auto t1 = Clock::now();
    peak = std::max<int64_t>(peak, g_peak.load() - before);
    if (block == nullptr) {
      state.SkipWithError("no parcel at a point that has parcel data");
      break;
    }
    next = (next + 1) % walk;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["parcels"] = static_cast<double>(walk);
  state.counters["peak_heap"] = static_cast<double>(peak);
  state.counters["cached_bytes"] = Ops()->GetCachedBytes(Dal());
  Ops()->Close(Dal());
}

// Lays out a fresh copy of the archive with its update files (not timed), then times
// the rebuild.
void Rebuild(benchmark::State& state, SizeData& s) {
  const std::string folder = std::filesystem::path(s.copy).parent_path().string();
  int64_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bool ok = CopyFile(s.archive, s.copy);
    std::filesystem::create_directories(folder + "/map");
    for (const auto& [name, bytes] : s.updates) ok = ok && vmawriter::WriteFile(folder + "/map/" + name, bytes);
    ok = ok && OpenArchive(s);
    if (!ok) {
      state.SkipWithError("cannot lay out the archive and its updates");
      break;
    }
    const int64_t before = g_heap.load();
    g_peak = before;
    state.ResumeTiming();
    ok = Ops()->ApplyUpdates(Dal(), nullptr) == 1;
    state.PauseTiming();
    peak = std::max<int64_t>(peak, g_peak.load() - before);
    Ops()->Close(Dal());
    const bool consumed = !std::filesystem::exists(folder + "/map/" + s.updates.front().first);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("the rebuild failed");
      break;
    }
    state.counters["updates_consumed"] = consumed ? 1 : 0;
  }
  state.counters["peak_heap"] = static_cast<double>(peak);
  state.counters["archive_bytes"] = static_cast<double>(std::filesystem::file_size(s.archive));
}

void CopyArchive(benchmark::State& state, SizeData& s) {
  const std::string to = s.copy + ".plain";
  for (auto _ : state) {
    if (!CopyFile(s.archive, to)) {
      state.SkipWithError("the copy failed");
      break;
    }
  }
  std::filesystem::remove(to);
}

void Register(const std::string& name, size_t i, std::function<void(benchmark::State&, SizeData&)> body,
              bool manualTime = false) {
  auto* b = benchmark::RegisterBenchmark((name + "/p" + std::to_string(g_sizes[i].percent)).c_str(),
                                         [i, body](benchmark::State& state) { body(state, g_sizes[i]); });
  b->Unit(manualTime ? benchmark::kMicrosecond : benchmark::kMillisecond);
  if (manualTime) b->UseManualTime();
}

bool Prepare() {
  std::filesystem::create_directories(g_root + "/Tovira");
  std::error_code ec;
  for (const char* f : {"Tessel.so", "libceplat.so"}) {
    std::filesystem::create_symlink(std::string(TOVIRA_PROGRAM_DIR "/") + f, g_root + "/Tovira/" + f, ec);
    if (ec) return false;
  }
  g_module = mModule::Load(u"\\Tovira\\Tessel.dll");
  if (g_module == nullptr) return false;
  for (const BigdataTree& t : BigdataTrees("bench_country_map")) {
    const std::string p = "p" + std::to_string(t.percent);
    std::filesystem::create_directories(g_root + "/Data/" + p);
    SizeData s{t.percent, t.tree + "/Data/Korea.vma", g_root + "/Data/" + p + "/Korea.vma",
               u"\\Data\\" + std::u16string(p.begin(), p.end()) + u"\\Korea.vma"};
    if (!CopyFile(s.archive, s.copy) || !FindParcels(s)) return false;
    g_sizes.push_back(std::move(s));
  }
  for (size_t i = 0; i < g_sizes.size(); ++i) {
    Register(
        "BM_FetchCached", i, [](benchmark::State& state, SizeData& s) { Fetch(state, s, true); }, true);
    Register(
        "BM_FetchUncached", i, [](benchmark::State& state, SizeData& s) { Fetch(state, s, false); }, true);
    Register("BM_Rebuild", i, Rebuild);
    Register("BM_CopyArchive", i, CopyArchive);
  }
  return !g_sizes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const char* sizes[] = {"/p1", "/p10", "/p100"};
  for (const char* p : sizes) pairs.push_back({std::string("BM_Rebuild") + p, std::string("BM_CopyArchive") + p});
  // The fetches are timed by hand: their names end in "/manual_time".
  for (const char* op : {"BM_FetchCached", "BM_FetchUncached", "BM_Rebuild", "BM_CopyArchive"}) {
    const std::string tail = std::string(op).rfind("BM_Fetch", 0) == 0 ? "/manual_time" : "";
    pairs.push_back({std::string(op) + "/p10" + tail, std::string(op) + "/p1" + tail});
    pairs.push_back({std::string(op) + "/p100" + tail, std::string(op) + "/p1" + tail});
  }
  return RunInTemporaryDeviceRoot(&argc, argv, "bench_country_map", &g_root, Prepare, pairs, [] {
    if (g_module != nullptr) mModule::Unload(g_module);
  });
}
