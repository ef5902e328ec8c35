// Graphics module costs through its table, each reported as a ratio against a
// reference measured in the same run:
//   DrawPixelmap 480x272, every pixel at alpha 128 / LoadSurface of the 480x272 frame
//   CopyToSurface of the 480x272 frame           / LoadSurface of the 480x272 frame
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
#include "bench/bench_pixova.h"
#include "bench/bench_ratio.h"
#include "ceplat/system.h"
#include "include/pixova_api.h"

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

void BM_DrawPixelmap(benchmark::State& state) {
  // A 32-bit TGA image of the surface's size, every pixel at alpha 128.
  std::vector<uint8_t> tga(18 + static_cast<size_t>(kWidth) * kHeight * 4, 0);
  tga[2] = 2;
  tga[12] = kWidth & 0xFF;
  tga[13] = kWidth >> 8;
  tga[14] = kHeight & 0xFF;
  tga[15] = kHeight >> 8;
  tga[16] = 32;
  tga[17] = 8;
  for (size_t i = 18; i + 3 < tga.size(); i += 4) {
    tga[i] = 10;
    tga[i + 1] = 20;
    tga[i + 2] = 30;
    tga[i + 3] = 128;
  }
  const PixovaHandle h = g_module->ops->CreatePixelMapFromTga(g_module, tga.data(), static_cast<int32_t>(tga.size()));
  if (h == kPixovaNoObject) {
    state.SkipWithError("cannot make the pixel map");
    return;
  }
  for (auto _ : state) {
    g_module->ops->DrawPixelmap(g_module, 0, 0, h);
    benchmark::ClobberMemory();
  }
  g_module->ops->DeleteObject(g_module, h);
}

BENCHMARK(BM_LoadSurface)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyToSurface)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawPixelmap)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int rc = 1;
  {
    PixovaBenchDevice device("bench_graphics", kWidth, kHeight);
    g_module = device.module();
    if (g_module) {
      g_frame.assign(static_cast<size_t>(g_module->ops->GetBufferSize(g_module)), 0x5A);
      RatioReporter reporter({{"BM_DrawPixelmap", "BM_LoadSurface"}, {"BM_CopyToSurface", "BM_LoadSurface"}});
      benchmark::RunSpecifiedBenchmarks(&reporter);
      reporter.PrintRatios();
      rc = 0;
    }
  }
  benchmark::Shutdown();
  return rc;
}
