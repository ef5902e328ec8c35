// Graphics module costs through its table, each reported as a ratio against a
// reference measured in the same run:
//   CopyToSurface of the 480x272 frame / LoadSurface of the 480x272 frame
// (The pixel-map blend is measured against AGG in bench_blend.)
// The module is PixovaU.so of this build's device tree, loaded with mModule::Load.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/mModule.h"
#include "bench/BenchPixova.h"
#include "bench/BenchRatio.h"
#include "ceplat/System.h"
#include "include/PixovaApi.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 272;

PixovaModule* g_module = nullptr;
std::vector<uint8_t> g_frame;

void BM_LoadSurface(benchmark::State& state) {
  const int size = g_module->ops->GetBufferSize(g_module);
  for (auto _ : state) {
    g_module->ops->LoadSurface(g_module, g_frame.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

void BM_CopyToSurface(benchmark::State& state) {
  const int size = g_module->ops->GetBufferSize(g_module);
  for (auto _ : state) {
    g_module->ops->CopyToSurface(g_module, g_frame.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

BENCHMARK(BM_LoadSurface)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyToSurface)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int rc = 1;
  {
    PixovaBenchDevice device("bench_graphics", kWidth, kHeight);
    g_module = device.module();
    if (g_module) {
      g_frame.assign(static_cast<size_t>(g_module->ops->GetBufferSize(g_module)), 0x5A);
      RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{{"BM_CopyToSurface", "BM_LoadSurface"}});
      benchmark::RunSpecifiedBenchmarks(&reporter);
      reporter.PrintRatios();
      rc = reporter.AnyFailed() ? 1 : 0;
    }
  }
  benchmark::Shutdown();
  return rc;
}
