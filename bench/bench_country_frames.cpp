// Map frames while panning over the national archive bigdata writes, at each size that
// was made (1, 10 and 100 %; seed BIGDATA_SEED, default 1, under TOVIRA_BIGDATA, default
// the build's bigdata folder): Mirel, Tessel and PixovaU of this build at 800 x 480 with
// the sample theme, symbols and font, centred on the level-7 parcel nearest the sample
// map's centre.
//   Pan/zN/pP: MoveBy(16, 0) + Render at zoom N (1 to 12), 60 steps east, then back to
//     the start (untimed); Pan/z9/cold/pP: the display's parcels and the parcel cache
//     dropped before each frame (untimed).
// Each frame is timed alone with the thread's processor time (the machine is shared),
// with the peak heap a frame took ("peak_heap", bytes above what was held before), and
// its growth from the smallest size made to the larger ones.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/mModule.h"
#include "bench/BenchBigdata.h"
#include "bench/BenchHeap.h"
#include "bench/BenchMapDevice.h"
#include "bench/BenchRatio.h"
#include "ceplat/System.h"
#include "include/MirelApi.h"
#include "include/PixovaApi.h"
#include "include/TesselApi.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr int32_t kSampleCentreX = 45727800;
constexpr int32_t kSampleCentreY = 13504800;
constexpr int kColdZoom = 9;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string g_root;  // the benchmark's own temporary root; each display makes its own

// A display on one archive: the modules loaded under a device root of its own.
struct Display : MapDevice {
  MapPoint centre{kSampleCentreX, kSampleCentreY};
  std::vector<uint8_t> target = std::vector<uint8_t>(static_cast<size_t>(kWidth) * 3 * kHeight);

  bool Open(const std::string& archive, const std::string& name) {
    base = g_root + "/" + name;
    return Link(TOVIRA_PROGRAM_DIR, archive, "bench_country_frames", "tovira_sample_data") && Load() && FindCentre() &&
           StartView(kWidth, kHeight, centre);
  }
  // The point with level-7 parcel data nearest the sample map's centre, on a grid over
  // the map's bounds.
  bool FindCentre() {
    const DalOps* t = DalTable(dal);
    MapRect bounds{};
    t->GetMapBounds(dal, &bounds);
    const MapPoint sample = centre;
    int64_t best = INT64_MAX;
    constexpr int kSteps = 400;
    for (int row = 0; row < kSteps; ++row) {
      for (int col = 0; col < kSteps; ++col) {
        const MapPoint p{
            bounds.left + static_cast<int32_t>(static_cast<int64_t>(bounds.right - bounds.left) * col / kSteps),
            bounds.top + static_cast<int32_t>(static_cast<int64_t>(bounds.bottom - bounds.top) * row / kSteps)};
        const int64_t dx = p.x - sample.x, dy = p.y - sample.y;
        if (dx * dx + dy * dy >= best || t->HasParcelData(dal, 7, &p) != 1) continue;
        best = dx * dx + dy * dy;
        centre = p;
      }
    }
    return best != INT64_MAX;
  }
  void Close() { Unload(); }
  void Centre(int zoom) {
    ops->SetCenter(disp, centre.x, centre.y, 4);
    ops->SetZoom(disp, zoom);
  }
  void Render(uint8_t force) { ops->Render(disp, force, target.data()); }
};

struct SizeData {
  int percent;
  std::string archive;
};
std::vector<SizeData> g_sizes;
Display* g_display = nullptr;
int g_open = -1;  // the size whose display is open

// The display of size i, opened when another size's is open (the benchmarks run size by
// size, so each opens once).
Display* DisplayOf(size_t i) {
  if (g_open == static_cast<int>(i)) return g_display;
  if (g_display != nullptr) {
    g_display->Close();
    delete g_display;
    g_display = nullptr;
    g_open = -1;
  }
  auto* d = new Display;
  if (!d->Open(g_sizes[i].archive, "p" + std::to_string(g_sizes[i].percent))) {
    d->Close();
    delete d;
    return nullptr;
  }
  std::fprintf(stderr, "bench_country_frames: %d %%: centre (%d, %d)\n", g_sizes[i].percent, d->centre.x, d->centre.y);
  g_display = d;
  g_open = static_cast<int>(i);
  return d;
}

// Pans east from the centre: 60 steps of 16 pixels, then back to the start (untimed).
void Pan(benchmark::State& state, size_t i, int zoom, bool cold) {
  Display* d = DisplayOf(i);
  if (d == nullptr) {
    state.SkipWithError("the display could not be set up");
    return;
  }
  d->Centre(zoom);
  d->Render(1);
  int step = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    if (++step == 60) {
      step = 0;
      d->Centre(zoom);
    }
    if (cold) {
      d->ops->ClearParcels(d->disp, 0, 0);
      DalTable(d->dal)->ClearCache(d->dal);
    }
    const int64_t before = g_heap.load();
    g_peak = before;
    const double t0 = ThreadSeconds();
    d->ops->MoveBy(d->disp, 16, 0);
    d->Render(0);
    benchmark::ClobberMemory();
    state.SetIterationTime(ThreadSeconds() - t0);
    peak = std::max<int64_t>(peak, g_peak.load() - before);
  }
  state.counters["peak_heap"] = static_cast<double>(peak);
  state.counters["cached_bytes"] = DalTable(d->dal)->GetCachedBytes(d->dal);
}

std::string Name(int zoom, bool cold, int percent) {
  return "Pan/z" + std::to_string(zoom) + (cold ? "/cold" : "") + "/p" + std::to_string(percent);
}

bool Prepare() {
  for (const BigdataTree& t : BigdataTrees("bench_country_frames"))
    g_sizes.push_back({t.percent, t.tree + "/Data/Korea.vma"});
  for (size_t i = 0; i < g_sizes.size(); ++i) {
    for (int zoom = 1; zoom <= 12; ++zoom) {
      for (bool cold : {false, true}) {
        if (cold && zoom != kColdZoom) continue;
        benchmark::RegisterBenchmark(Name(zoom, cold, g_sizes[i].percent).c_str(),
                                     [i, zoom, cold](benchmark::State& s) { Pan(s, i, zoom, cold); })
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
      }
    }
  }
  return !g_sizes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int zoom = 1; zoom <= 12; ++zoom) {
    for (bool cold : {false, true}) {
      if (cold && zoom != kColdZoom) continue;
      // Benchmarks timed by hand carry "/manual_time" in their names.
      pairs.push_back({Name(zoom, cold, 10) + "/manual_time", Name(zoom, cold, 1) + "/manual_time"});
      pairs.push_back({Name(zoom, cold, 100) + "/manual_time", Name(zoom, cold, 1) + "/manual_time"});
    }
  }
  return RunInTemporaryDeviceRoot(&argc, argv, "bench_country_frames", &g_root, Prepare, pairs, [] {
    if (g_display != nullptr) {
      g_display->Close();
      delete g_display;
    }
  });
}
