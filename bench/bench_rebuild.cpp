// The archive rebuild through Tessel's table, as a ratio against a plain chunked copy
// of the same file (pread / pwrite in 2,000,000-byte pieces, then fsync):
//   ApplyUpdates of a 64 MB archive with 20 updated parcels  / the plain copy
// Each case also reports the process's peak resident size while it ran (MB), and its
// rise over the size at the start (the benchmark keeps the 64 MB archive in memory).
// The archive: 24 level-7 parcels from the archive writer, then bytes up to 64 MB
// behind the last block (the rebuild copies them like any other).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/mModule.h"
#include "bench/BenchLineBlock.h"
#include "bench/BenchRatio.h"
#include "ceplat/System.h"
#include "include/TesselApi.h"
#include "tools/vmatool/VmaWriter.h"

namespace {

using nlohmann::json;

constexpr int32_t kMinX = 45720000;
constexpr int32_t kMinY = 13500000;
constexpr size_t kArchiveSize = 64u << 20;
constexpr size_t kChunk = 2000000;
constexpr int kParcels = 24;
constexpr int kUpdated = 20;

std::string g_root;
mModule* g_module = nullptr;
std::vector<uint8_t> g_archive;
std::vector<std::pair<std::string, std::vector<uint8_t>>> g_parcelFiles;

// Spreads n over the six cell numbers, a different cell for each n from 0 to 31: 13 has k = 5 and
// gives {1, 0, 1, 0, 1, 0}. From 32 on the second number would leave the 2 by 2 of tier 1.
json Cell(int n) {
  const int k = n % 8;
  return {n / 8 % 2, n / 16, k % 2, k / 2 % 2, k / 4 % 2, 0};
}

bool Prepare() {
  std::filesystem::create_directories(g_root + "/Data/map");
  std::filesystem::create_directories(g_root + "/Tovira");
  std::error_code ec;
  std::filesystem::create_symlink(TOVIRA_PROGRAM_DIR "/Tessel.so", g_root + "/Tovira/Tessel.so", ec);
  if (ec) return false;
  std::filesystem::create_symlink(TOVIRA_PROGRAM_DIR "/libceplat.so", g_root + "/Tovira/libceplat.so", ec);
  const uint32_t oldStamp = vmawriter::PackStamp(2024, 5, 13, 9, 0);
  json parcels = json::array();
  for (int n = 0; n < kParcels; ++n) {
    parcels.push_back({{"cell", Cell(n)}, {"stamp", oldStamp}, {"block", LineBlock(40, n)}});
  }
  // The three tiers fill the bounds exactly: 2 * 2 * 2 cells of 2400 make the 19200 of each side.
  const json map = {{"format", "1.04.06"},
                    {"date", "2024/05/13/09"},
                    {"bounds", {kMinX, kMinY, kMinX + 19200, kMinY + 19200}},
                    {"levels",
                     {{{"level", 7},
                       {"tier1", {2, 2}},
                       {"tier2", {2, 2}},
                       {"tier3", {2, 2}},
                       {"extent", {2400, 2400}},
                       {"parcels", parcels}}}}};
  vmawriter::Archive archive;
  std::string error;
  if (!vmawriter::Build(map, {}, &archive, &error)) {
    std::fprintf(stderr, "bench_rebuild: %s\n", error.c_str());
    return false;
  }
  g_archive = archive.bytes;
  const size_t size = g_archive.size();
  // resize adds zeros, which the loop then replaces with a varying pattern up to the full size.
  g_archive.resize(kArchiveSize);
  for (size_t i = size; i < kArchiveSize; ++i) g_archive[i] = static_cast<uint8_t>(i * 131 >> 3);
  const uint32_t newStamp = vmawriter::PackStamp(2024, 6, 2, 14, 30);
  // Cells 0 to 19 get a parcel file with a later stamp and another block than the archive's; cells
  // 20 to 23 get none.
  for (int n = 0; n < kUpdated; ++n) {
    std::vector<uint8_t> block;
    if (!vmawriter::BuildBlock(LineBlock(60, n + 1000), 0, &block, &error)) return false;
    const json c = Cell(n);
    char name[64];
    // The name carries the level and the cell, so both must agree with the archived parcel: n = 13
    // gives 7_1_0_1_0_1_0.pc.
    std::snprintf(name, sizeof name, "7_%d_%d_%d_%d_%d_%d.pc", c[0].get<int>(), c[1].get<int>(), c[2].get<int>(),
                  c[3].get<int>(), c[4].get<int>(), c[5].get<int>());
    g_parcelFiles.emplace_back(name, vmawriter::ParcelFile(newStamp, 10000, block));
  }
  g_module = mModule::Load(u"\\Tovira\\Tessel.dll");
  return g_module != nullptr;
}

ModuleInterface* Dal() { return g_module->interface; }
const DalOps* Ops() { return DalTable(g_module->interface); }

// A figure of /proc/self/status in MB: "VmHWM:" the peak resident size since the last
// reset (which starts a new peak at the present size), "VmRSS:" the present size.
double StatusMb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The field is passed with its colon and must begin the line; strtod skips the blanks and
    // stops at the unit. The file counts in kB, so 204800 becomes 200.
    if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
  }
  return 0;
}
// The temporary stream is closed, and its write delivered, before the function returns. If the
// write is refused, VmHWM keeps the earlier peak.
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Writes the archive and the parcel files anew before each rebuild, so that every iteration starts
// from the archive without the updates.
bool LayOut() {
  if (!vmawriter::WriteFile(g_root + "/Data/Korea.vma", g_archive)) return false;
  for (const auto& [name, bytes] : g_parcelFiles) {
    if (!vmawriter::WriteFile(g_root + "/Data/map/" + name, bytes)) return false;
  }
  DalOpenParams params{};
  params.archivePath = u"\\Data\\Korea.vma";
  params.limit = 0x200000;
  return Ops()->Open(Dal(), &params) == 1;
}

void BM_ApplyUpdates(benchmark::State& state) {
  double peak = 0, base = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!LayOut()) {
      state.SkipWithError("cannot lay out the archive");
      break;
    }
    // Comes after LayOut, so that a peak reached while writing and opening the files is not
    // charged to the rebuild.
    ResetPeakRss();
    base = StatusMb("VmRSS:");
    state.ResumeTiming();
    if (Ops()->ApplyUpdates(Dal(), nullptr) != 1) {
      // RatioReporter passes over a run with an error, so no ratio is printed for it.
      state.SkipWithError("the rebuild failed");
      break;
    }
    state.PauseTiming();
    peak = std::max(peak, StatusMb("VmHWM:"));
    state.ResumeTiming();
  }
  Ops()->Close(Dal());
  state.counters["peak_rss_mb"] = peak;
  state.counters["rise_mb"] = peak - base;
}

// Opening, allocating the buffer, fsync and closing are timed with the copy; writing the source
// file is not.
void BM_ChunkedCopy(benchmark::State& state) {
  double peak = 0, base = 0;
  const std::string from = g_root + "/Data/Korea.vma", to = g_root + "/Data/copy.vma";
  for (auto _ : state) {
    state.PauseTiming();
    if (!vmawriter::WriteFile(from, g_archive)) {
      state.SkipWithError("cannot write the archive");
      break;
    }
    ResetPeakRss();
    base = StatusMb("VmRSS:");
    state.ResumeTiming();
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<uint8_t> buffer(kChunk);
    bool ok = in >= 0 && out >= 0;
    // 64 MB is 67108864 bytes: 33 full pieces and a last one of 1108864. A short read or write
    // counts as a failure and ends the loop.
    for (size_t at = 0; ok && at < kArchiveSize; at += kChunk) {
      const size_t n = std::min(kChunk, kArchiveSize - at);
      ok = pread(in, buffer.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n) &&
           pwrite(out, buffer.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
    }
    // Without fsync the timing could end while the data is still only in the page cache.
    ok = ok && fsync(out) == 0;
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    if (!ok) {
      state.SkipWithError("the copy failed");
      break;
    }
    state.PauseTiming();
    peak = std::max(peak, StatusMb("VmHWM:"));
    state.ResumeTiming();
  }
  state.counters["peak_rss_mb"] = peak;
  state.counters["rise_mb"] = peak - base;
}

// The fixed count adds /iterations:3 to the reported name, which main's pair has to spell. If the
// two differ, the lookup misses and the ratio is left out without a message.
BENCHMARK(BM_ChunkedCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ApplyUpdates)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return RunInTemporaryDeviceRoot(&argc, argv, "bench_rebuild", &g_root, Prepare,
                                  {{"BM_ApplyUpdates/iterations:3", "BM_ChunkedCopy/iterations:3"}}, [] {
                                    if (g_module != nullptr) mModule::Unload(g_module);
                                  });
}
