// Drawing costs of the graphics module on an 800 x 480 surface. Each case times the
// module's operation (through its table) and a reference doing the same work with
// AGG directly, in the same run, and reports ratio = ours / reference as a counter:
//   thick_polyline: 1,000-point polyline, width 3, slot 86 / the same quadrilaterals,
//                   each worked out from its segment in the timed call as the module
//                   does, fed to AGG's rasterizer and renderer_scanline_aa_solid
//   fill_polygon:   200-point polygon, FillPolygon / AGG's rasterizer directly
//   text_line:      40 Korean and Latin characters, DrawText / AGG's font cache
//                   manager with the gray8 adaptor, same font and size
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>
#include <agg_gamma_functions.h>
#include <agg_pixfmt_rgb.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include "base/mModule.h"
#include "bench/BenchPixova.h"
#include "ceplat/System.h"
#include "include/PixovaApi.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr char16_t kLine[] = u"서울특별시 강남구 Teheran-ro 152 역삼동 Tower 12";

PixovaModule* g_module = nullptr;
std::string g_fontFile;

using Clock = std::chrono::steady_clock;

// The reference canvas: a bgr24 buffer of the surface's size with AGG's rasterizer at
// the module's default gamma.
struct Reference {
  Reference() : bytes(static_cast<size_t>(kWidth) * 3 * kHeight, 255) {
    buffer.attach(bytes.data(), kWidth, kHeight, kWidth * 3);
    base.reset_clipping(true);
    rasterizer.gamma(agg::gamma_power(0.4));
    rasterizer.clip_box(0, 0, kWidth, kHeight);
  }
  std::vector<uint8_t> bytes;
  agg::rendering_buffer buffer;
  agg::pixfmt_bgr24 pixf{buffer};
  agg::renderer_base<agg::pixfmt_bgr24> base{pixf};
  agg::rasterizer_scanline_aa<> rasterizer;
  agg::scanline_u8 scanline;
};

// Times `ours` and `reference` alternately; the iteration time is ours, the counter
// the ratio of the two totals.
template <class Ours, class Ref>
void Compare(benchmark::State& state, Ours ours, Ref reference) {
  double oursSeconds = 0.0;
  double referenceSeconds = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ours();
    const auto t1 = Clock::now();
    reference();
    const auto t2 = Clock::now();
    const double o = std::chrono::duration<double>(t1 - t0).count();
    oursSeconds += o;
    referenceSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(o);
  }
  state.counters["ratio"] = referenceSeconds > 0 ? oursSeconds / referenceSeconds : 0.0;
}

std::vector<PixovaPoint> Zigzag(int count) {
  std::vector<PixovaPoint> points;
  for (int i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / count;
    points.push_back(PixovaPoint{static_cast<int32_t>(20 + 760 * t),
                                 static_cast<int32_t>(240 + 200 * std::sin(t * 40.0) * ((i % 2) ? 1 : 0.8))});
  }
  return points;
}

void BM_ThickPolyline(benchmark::State& state) {
  const std::vector<PixovaPoint> points = Zigzag(1000);
  const float width = 3.0f;
  Reference ref;
  g_module->ops->SetLineWidth(g_module, width);
  g_module->ops->SetColour(g_module, PixovaColour{0.2f, 0.3f, 0.8f, 1.0f});
  Compare(
      state,
      [&] {
        g_module->ops->DrawThickPolyline(g_module, points.data(), static_cast<int32_t>(points.size()));
        benchmark::ClobberMemory();
      },
      [&] {
        // Each segment's quadrilateral worked out here, as the module does per call.
        ref.rasterizer.reset();
        for (size_t i = 0; i + 1 < points.size(); ++i) {
          const int64_t dx = points[i + 1].x - points[i].x, dy = points[i + 1].y - points[i].y;
          if (dx == 0 && dy == 0) continue;
          const double len = std::floor(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
          const int64_t k = static_cast<int64_t>(width * 100000.0f);
          const double nx = static_cast<float>(k * dy / static_cast<int64_t>(len)) * 0.00001f;
          const double ny = static_cast<float>(k * dx / static_cast<int64_t>(len)) * 0.00001f;
          ref.rasterizer.move_to_d(points[i].x - nx, points[i].y + ny);
          ref.rasterizer.line_to_d(points[i + 1].x - nx, points[i + 1].y + ny);
          ref.rasterizer.line_to_d(points[i + 1].x + nx, points[i + 1].y - ny);
          ref.rasterizer.line_to_d(points[i].x + nx, points[i].y - ny);
        }
        agg::render_scanlines_aa_solid(ref.rasterizer, ref.scanline, ref.base, agg::rgba8(51, 77, 204, 255));
        benchmark::ClobberMemory();
      });
}

void BM_FillPolygon(benchmark::State& state) {
  std::vector<PixovaPoint> points;
  for (int i = 0; i < 200; ++i) {
    const double a = 2 * M_PI * i / 200;
    const double r = (i % 2) ? 220 : 150;
    points.push_back(
        PixovaPoint{static_cast<int32_t>(400 + r * std::cos(a)), static_cast<int32_t>(240 + r * std::sin(a))});
  }
  Reference ref;
  g_module->ops->SetColour(g_module, PixovaColour{0.2f, 0.3f, 0.8f, 0.7f});
  Compare(
      state,
      [&] {
        g_module->ops->FillPolygon(g_module, points.data(), static_cast<int32_t>(points.size()));
        benchmark::ClobberMemory();
      },
      [&] {
        ref.rasterizer.reset();
        ref.rasterizer.move_to_d(points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); ++i) ref.rasterizer.line_to_d(points[i].x, points[i].y);
        agg::render_scanlines_aa_solid(ref.rasterizer, ref.scanline, ref.base, agg::rgba8(51, 77, 204, 178));
        benchmark::ClobberMemory();
      });
}

void BM_TextLine(benchmark::State& state) {
  using Engine = agg::font_engine_freetype_int32;
  Engine engine(32);
  agg::font_cache_manager<Engine> cache(engine, 64);
  if (!engine.load_font(g_fontFile.c_str(), 0, agg::glyph_ren_agg_gray8)) {
    state.SkipWithError("the reference cannot load the font");
    return;
  }
  engine.hinting(false);
  engine.flip_y(true);
  engine.height(14);
  engine.width(14);
  Reference ref;
  g_module->ops->ResetTextAttributes(g_module);  // size 14, no effect
  g_module->ops->SetTextAngle(g_module, 0);
  Compare(
      state,
      [&] {
        g_module->ops->DrawText(g_module, 20, 200, kLine, 0);
        benchmark::ClobberMemory();
      },
      [&] {
        cache.reset_last_glyph();
        agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_bgr24>> solid(ref.base);
        solid.color(agg::rgba8(0, 0, 0, 255));
        double x = 20, y = 211;
        for (const char16_t* p = kLine; *p; ++p) {
          const agg::glyph_cache* gl = cache.glyph(*p);
          if (!gl || gl->glyph_index == 0) continue;
          cache.add_kerning(&x, &y);
          cache.init_embedded_adaptors(gl, x, y);
          agg::render_scanlines(cache.gray8_adaptor(), cache.gray8_scanline(), solid);
          x += gl->advance_x;
          y += gl->advance_y;
        }
        benchmark::ClobberMemory();
      });
}

BENCHMARK(BM_ThickPolyline)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillPolygon)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextLine)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int rc = 1;
  {
    PixovaBenchDevice device("bench_pixova_draw", kWidth, kHeight);
    g_fontFile = device.fontFile();
    g_module = device.module();
    if (g_module) {
      benchmark::RunSpecifiedBenchmarks();
      rc = 0;
    }
  }
  benchmark::Shutdown();
  return rc;
}
