// Parcel data module costs through Tessel's table, each reported as a ratio against
// a reference measured in the same run:
//   GetParcelAt / GetParcelById from the cache, with release       / memcpy of the block
//   GetParcelAt / GetParcelById read from the file, with release   / pread of the block
//   Open + Close                                                    / pread of what the open reads
// The fetches and their references time each call alone (manual time): the cache
// clear that makes the next fetch read the file stays out of the timed part.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/mModule.h"
#include "bench/BenchRatio.h"
#include "ceplat/System.h"
#include "include/TesselApi.h"
#include "tools/vmatool/VmaWriter.h"

namespace {

using nlohmann::json;

// West and south edge of the map. BenchMap's bounds and g_point are both derived from these two
// values, so the point stays inside its cell if they change.
constexpr int32_t kMinX = 45720000;
constexpr int32_t kMinY = 13500000;

std::string g_root;
mModule* g_module = nullptr;
// Filled by Prepare and kept for the whole run: the reference benchmarks take the block's offset,
// size and bytes, and the area and index sizes, from it.
vmawriter::Archive g_archive;
// Level 7 followed by the same six cell numbers BenchMap gives its only parcel. g_point must fall
// in that cell too, or the two kinds of fetch would no longer return the same block.
const ParcelId kId{7, 1, 1, 0, 1, 1, 0};
MapPoint g_point{};

// A level-7 map of 4 x 4 tier-1, 4 x 4 tier-2 and 2 x 2 tier-3 cells; the benchmarked parcel holds 200
// line features of 20 vertices and 20 area polygons.
json BenchMap() {
  json links = json::array(), polygons = json::array();
  for (int i = 0; i < 200; ++i) {
    json v = json::array();
    // The modulo keeps vertices inside the 2400 extent. For i = 199, k = 19 the x is 1393 + 950 =
    // 2343, while the y is 2189 + 570 = 2759 and wraps to 359.
    for (int k = 0; k < 20; ++k) v.push_back({(i * 7 + k * 50) % 2400, (i * 11 + k * 30) % 2400});
    links.push_back({{"type", i % 13}, {"code", 0}, {"vertices", v}});
  }
  for (int i = 0; i < 20; ++i) {
    // Squares of side 300 on a 400 grid, five to a row: i = 7 starts at (800, 400). The ring
    // repeats its first vertex to close, hence five vertices.
    const int x = (i % 5) * 400, y = (i / 5) * 400;
    polygons.push_back({{"type", 0},
                        {"code", 11680100 + i},
                        {"name", "동"},
                        {"vertices", {{x, y}, {x + 300, y}, {x + 300, y + 300}, {x, y + 300}, {x, y}}}});
  }
  const json block = {{"extent", {2400, 2400}},
                      {"layers",
                       {{{"class", 1}, {"area", true}, {"groups", {{{"kind", "polygons"}, {"features", polygons}}}}},
                        {{"class", 3}, {"groups", {{{"kind", "lines"}, {"features", links}}}}}}}};
  json parcels = json::array();
  parcels.push_back({{"cell", {1, 1, 0, 1, 1, 0}}, {"block", block}});
  json areas =
      json::array({{{"code", 11000000}, {"name", "서울"}, {"children", {{{"code", 11680000}, {"name", "강남구"}}}}}});
  // Each side is 4 * 4 * 4 * 2 * 300 = 38400 units: four tier-1 cells of 9600, each split into
  // four of 2400, each of those into two of 1200.
  return {{"format", "1.04.06"},
          {"date", "2024/05/13/09"},
          {"enciphered", true},
          {"bounds", {kMinX, kMinY, kMinX + 4 * 4 * 4 * 2 * 300, kMinY + 4 * 4 * 4 * 2 * 300}},
          {"areas", areas},
          {"levels",
           {{{"level", 7},
             {"tier1", {4, 4}},
             {"tier2", {4, 4}},
             {"tier3", {2, 2}},
             {"extent", {2400, 2400}},
             {"parcels", parcels}}}}};
}

ModuleInterface* Dal() { return g_module->interface; }
// Looks the table up through g_module on each call, so it works only once Prepare has loaded the
// module.
const DalOps* Ops() { return DalTable(g_module->interface); }

// Returns Open's own result, where 1 is success. The cache limit is set only on an open archive,
// and callers must Close only after a 1.
int OpenArchive() {
  DalOpenParams params{};
  params.archivePath = u"\\Data\\Korea.vma";
  params.reserve = 0;
  params.limit = 0x200000;
  const int r = Ops()->Open(Dal(), &params);
  if (r == 1) Ops()->SetCacheLimit(Dal(), 0x200000);
  return r;
}

using Clock = std::chrono::steady_clock;

void ReadParcel(benchmark::State& state, bool byId, bool cached) {
  if (OpenArchive() != 1) {
    state.SkipWithError("cannot open the archive");
    return;
  }
  for (auto _ : state) {
    // Runs before t0 to stay out of the measurement. The block fetched in the previous iteration
    // has been released by then.
    if (!cached) Ops()->ClearCache(Dal());
    const auto t0 = Clock::now();
    const uint8_t* block = byId ? Ops()->GetParcelById(Dal(), &kId, nullptr, 1)
                                : Ops()->GetParcelAt(Dal(), 7, &g_point, nullptr, nullptr, 1);
    // The release belongs to the measured cost, so it comes before t1; a null block has nothing to
    // release.
    if (block) Ops()->ReleaseParcel(Dal(), block);
    const auto t1 = Clock::now();
    // A failed fetch leaves the loop before a time is recorded, and the Close after the loop still
    // runs.
    if (!block) {
      state.SkipWithError("no parcel");
      break;
    }
    benchmark::DoNotOptimize(block);
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  Ops()->Close(Dal());
}

void BM_GetParcelAtCached(benchmark::State& state) { ReadParcel(state, false, true); }
void BM_GetParcelAtUncached(benchmark::State& state) { ReadParcel(state, false, false); }
void BM_GetParcelByIdCached(benchmark::State& state) { ReadParcel(state, true, true); }
void BM_GetParcelByIdUncached(benchmark::State& state) { ReadParcel(state, true, false); }

void BM_PreadBlock(benchmark::State& state) {
  const int fd = open((g_root + "/Data/Korea.vma").c_str(), O_RDONLY);
  const vmawriter::ParcelPlace& p = g_archive.parcels[0];
  std::vector<uint8_t> buffer(p.size);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // pread may return fewer bytes than asked, or -1, so only a full block counts as a read.
    const bool ok = pread(fd, buffer.data(), p.size, p.offset) == static_cast<ssize_t>(p.size);
    const auto t1 = Clock::now();
    if (!ok) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buffer.data());
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  close(fd);
}

// A copy of the block already in memory: what a cached fetch could cost at most.
void BM_MemcpyBlock(benchmark::State& state) {
  const vmawriter::ParcelPlace& p = g_archive.parcels[0];
  const std::vector<uint8_t> source(g_archive.bytes.begin() + p.offset, g_archive.bytes.begin() + p.offset + p.size);
  std::vector<uint8_t> buffer(p.size);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::memcpy(buffer.data(), source.data(), p.size);
    // A compiler barrier ahead of the second clock reading, so the copy cannot be moved past t1 or
    // dropped as unused.
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(buffer.data());
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}

// Uses the library's own timing, since the whole iteration is the work to measure. Each open is
// paired with a Close, so the next iteration opens afresh; a failed open leaves without one.
void BM_OpenClose(benchmark::State& state) {
  for (auto _ : state) {
    if (OpenArchive() != 1) {
      state.SkipWithError("cannot open the archive");
      break;
    }
    Ops()->Close(Dal());
  }
}

// The bytes the open reads: header and descriptor, area table, index.
void BM_PreadOpenBytes(benchmark::State& state) {
  const int fd = open((g_root + "/Data/Korea.vma").c_str(), O_RDONLY);
  std::vector<uint8_t> head(468), area(g_archive.areaSize + 4), index(g_archive.indexSize);
  for (auto _ : state) {
    // The area table follows directly after the first 468 bytes, while the index has its own
    // offset. Once a read falls short, the && chain skips the rest.
    bool ok = pread(fd, head.data(), 468, 0) == 468;
    ok = ok && pread(fd, area.data(), g_archive.areaSize, 468) == static_cast<ssize_t>(g_archive.areaSize);
    ok = ok && pread(fd, index.data(), g_archive.indexSize, g_archive.indexOffset) ==
                   static_cast<ssize_t>(g_archive.indexSize);
    if (!ok) state.SkipWithError("short read");
    benchmark::DoNotOptimize(index.data());
  }
  close(fd);
}

// UseManualTime makes the library take the times given to SetIterationTime and adds "/manual_time"
// to the reported name, which the pairs in main have to repeat.
BENCHMARK(BM_MemcpyBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreadBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetParcelAtCached)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetParcelAtUncached)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetParcelByIdCached)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetParcelByIdUncached)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreadOpenBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenClose)->Unit(benchmark::kMicrosecond);

// The order matters: directories before links and archive, and the links before the module is
// loaded. A false return can therefore leave g_module null.
bool Prepare() {
  std::filesystem::create_directories(g_root + "/Data");
  std::filesystem::create_directories(g_root + "/Tovira");
  std::error_code ec;
  std::filesystem::create_symlink(TOVIRA_PROGRAM_DIR "/Tessel.so", g_root + "/Tovira/Tessel.so", ec);
  if (ec) return false;
  std::filesystem::create_symlink(TOVIRA_PROGRAM_DIR "/libceplat.so", g_root + "/Tovira/libceplat.so", ec);
  std::string error;
  if (!vmawriter::Build(BenchMap(), {}, &g_archive, &error)) {
    std::fprintf(stderr, "bench_parceldata: %s\n", error.c_str());
    return false;
  }
  if (!vmawriter::WriteFile(g_root + "/Data/Korea.vma", g_archive.bytes)) return false;
  g_module = mModule::Load(u"\\Tovira\\Tessel.dll");
  // The parcel's cell: tier-1 (1, 1), tier-2 (0, 1), tier-3 (1, 0) of 9600, 2400 and
  // 1200-unit cells.
  g_point = {kMinX + 9600 + 0 * 2400 + 1 * 1200 + 10, kMinY + 9600 + 1 * 2400 + 0 * 1200 + 10};
  return g_module != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // Each pair names the measured case first and its reference second. g_root is passed by address
  // because Prepare builds its paths from it.
  return RunInTemporaryDeviceRoot(&argc, argv, "bench_parceldata", &g_root, Prepare,
                                  {{"BM_GetParcelAtCached/manual_time", "BM_MemcpyBlock/manual_time"},
                                   {"BM_GetParcelAtUncached/manual_time", "BM_PreadBlock/manual_time"},
                                   {"BM_GetParcelByIdCached/manual_time", "BM_MemcpyBlock/manual_time"},
                                   {"BM_GetParcelByIdUncached/manual_time", "BM_PreadBlock/manual_time"},
                                   {"BM_OpenClose", "BM_PreadOpenBytes"}},
                                  [] {
                                    // Prepare can fail before the module is loaded, so there may
                                    // be nothing to unload.
                                    if (g_module != nullptr) mModule::Unload(g_module);
                                  });
}
