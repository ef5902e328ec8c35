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

#include "bench_ratio.h"
#include "base/mModule.h"
#include "ceplat/system.h"
#include "pixova_api.h"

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
  const PixovaHandle h =
      g_module->ops->CreatePixelMapFromTga(g_module, tga.data(), static_cast<int32_t>(tga.size()));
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
  // A private device root whose program folder links this build's module.
  char tmpl[] = "/tmp/tovira-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string base = tmpl;
  const std::string program = std::filesystem::path(ceplat::ProgramDir()).parent_path().string() + "/device/Tovira";
  std::filesystem::create_directories(base + "/Tovira");
  std::filesystem::create_directories(base + "/Data/font");
  int rc = 0;
  if (symlink((program + "/PixovaU.so").c_str(), (base + "/Tovira/PixovaU.so").c_str()) != 0 ||
      symlink((program + "/libceplat.so").c_str(), (base + "/Tovira/libceplat.so").c_str()) != 0 ||
      symlink((program + "/../Data/font/Quellant_GTB.ttf").c_str(), (base + "/Data/font/Quellant_GTB.ttf").c_str()) !=
          0) {
    std::perror("symlink");
    rc = 1;
  }
  ceplat::SetDeviceRoot(base);
  mModule* module = rc == 0 ? mModule::Load(u"\\Tovira\\PixovaU.dll") : nullptr;
  if (module) {
    g_module = reinterpret_cast<PixovaModule*>(module->interface);
    PixovaInitParams params{24, kWidth, kHeight, 24, nullptr, u"\\Data\\font\\Quellant_GTB.ttf"};
    if (g_module->ops->Init(g_module, &params) == 1) {
      g_frame.assign(static_cast<size_t>(g_module->ops->GetBufferSize(g_module)), 0x5A);
      RatioReporter reporter({{"BM_DrawPixelmap", "BM_LoadSurface"}, {"BM_CopyToSurface", "BM_LoadSurface"}});
      benchmark::RunSpecifiedBenchmarks(&reporter);
      reporter.PrintRatios();
    } else {
      std::fprintf(stderr, "bench_graphics: Init failed\n");
      rc = 1;
    }
    mModule::Unload(module);
  } else {
    std::fprintf(stderr, "bench_graphics: cannot load %s/PixovaU.so\n", program.c_str());
    rc = 1;
  }
  std::filesystem::remove_all(base);
  benchmark::Shutdown();
  return rc;
}
