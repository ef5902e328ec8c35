// Pixel-map blend of the graphics module against AGG blending the same pixels, each
// pair timed alternately on the thread's CPU clock (bench/BenchInterleaved.h); the
// "ratio" counter is ours / AGG:
//   BM_Blend:        DrawPixelmap through the table of an 800 x 480 map of 32-bit
//                    pixels onto the 800 x 480 surface at (0, 0) / AGG's pixfmt_bgr24
//                    blending the same pixels onto a buffer of the surface's size
//   BM_BlendClipped: the same map at (-200, -120), a quarter of it off the surface on
//                    two sides / AGG blending the 600 x 360 pixels that land on it
// Alpha runs along a ramp (x + y) so that every value, 0 and 255 included, occurs
// often. AGG blends each row with blend_color_hspan, the per-pixel copy_or_blend_pix
// of AGG's blend_from: this AGG's blend_from at full cover tests alpha the wrong way
// round and leaves every pixel whose alpha is above 0 as it was, which would time no
// blending at all.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include <agg_color_rgba.h>
#include <agg_pixfmt_rgb.h>
#include <agg_rendering_buffer.h>
#include "bench/BenchInterleaved.h"
#include "bench/BenchPixova.h"
#include "bench/BenchRatio.h"
#include "include/PixovaApi.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;

PixovaModule* g_module = nullptr;

// The picture: blue, green, red, alpha of (x, y), y from the top.
void PixelAt(int x, int y, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>(x * 7 + y);
  out[1] = static_cast<uint8_t>(x + y * 3);
  out[2] = static_cast<uint8_t>(x * 5 ^ y);
  out[3] = static_cast<uint8_t>(x + y);
}

// A 32-bit TGA of the picture (bottom-up rows, as the module keeps them).
std::vector<uint8_t> MakeTga() {
  std::vector<uint8_t> tga(18 + static_cast<size_t>(kWidth) * kHeight * 4, 0);
  tga[2] = 2;
  tga[12] = kWidth & 0xFF;
  tga[13] = kWidth >> 8;
  tga[14] = kHeight & 0xFF;
  tga[15] = kHeight >> 8;
  tga[16] = 32;
  tga[17] = 8;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      PixelAt(x, y, &tga[18 + (static_cast<size_t>(kHeight - 1 - y) * kWidth + x) * 4]);
    }
  }
  return tga;
}

// The same pixels as AGG colours, rows from the top.
std::vector<agg::rgba8> AggColours() {
  std::vector<agg::rgba8> colours(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t p[4];
      PixelAt(x, y, p);
      colours[static_cast<size_t>(y) * kWidth + x] = agg::rgba8(p[2], p[1], p[0], p[3]);
    }
  }
  return colours;
}

// The map drawn at (x, y) with x, y <= 0 through the table / AGG blending the part of
// it that lands on the surface onto a buffer of the surface's size.
void BlendAt(benchmark::State& state, int x, int y) {
  const std::vector<uint8_t> tga = MakeTga();
  const PixovaHandle h = g_module->ops->CreatePixelMapFromTga(g_module, tga.data(), static_cast<int32_t>(tga.size()));
  if (h == kPixovaNoObject) {
    state.SkipWithError("cannot make the pixel map");
    return;
  }
  const std::vector<agg::rgba8> colours = AggColours();
  const int stride = (kWidth * 3 + 3) & ~3;
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * kHeight, 0x5A);
  const std::vector<uint8_t> before = bytes;
  agg::rendering_buffer buffer(bytes.data(), kWidth, kHeight, stride);
  agg::pixfmt_bgr24 pixf(buffer);
  CompareInterleaved(
      state,
      [&] {
        const bool drawn = g_module->ops->DrawPixelmap(g_module, x, y, h) == 1;
        benchmark::ClobberMemory();
        return drawn;
      },
      [&] {
        for (int row = 0; row < kHeight + y; ++row) {
          pixf.blend_color_hspan(0, row, kWidth + x, &colours[static_cast<size_t>(row - y) * kWidth - x], nullptr,
                                 agg::cover_full);
        }
        benchmark::ClobberMemory();
        return true;
      });
  g_module->ops->DeleteObject(g_module, h);
  if (bytes == before) state.SkipWithError("the reference blended nothing");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kWidth + x) * (kHeight + y));
}

void BM_Blend(benchmark::State& state) { BlendAt(state, 0, 0); }
void BM_BlendClipped(benchmark::State& state) { BlendAt(state, -200, -120); }

BENCHMARK(BM_Blend)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendClipped)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int rc = 1;
  {
    PixovaBenchDevice device("bench_blend", kWidth, kHeight);
    g_module = device.module();
    if (g_module) {
      RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
          {"BM_PixelmapBlend/manual_time", "BM_AggBlend/manual_time"}});
      benchmark::RunSpecifiedBenchmarks(&reporter);
      rc = reporter.AnyFailed() ? 1 : 0;
    }
  }
  benchmark::Shutdown();
  return rc;
}
