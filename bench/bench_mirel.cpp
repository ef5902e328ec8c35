// Frame costs of the map display module on the sample map, 800 x 480:
//   MirelFrame: one forced Disp::Render of the densest sample view (parcels held);
//   AggFrame:   the same frame's primitives (fills, thick, dashed and capped polylines,
//               texts), recorded once through a recording table around PixovaU, drawn
//               straight with AGG (AA scanline rasterizer, solid renderer on bgr24,
//               stroke and dash converters, its FreeType engine);
//   PanWarm:    Disp::MoveBy(16, 0) + Disp::Render along a path across cell borders;
//   PanCold:    the same with Disp::ClearParcels before every frame.
// The ratio table after the run gives each case against the AGG frame; the pan cases
// also count frames per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>
#include <agg_gamma_functions.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgb.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include "base/mModule.h"
#include "bench/bench_ratio.h"
#include "ceplat/system.h"
#include "include/mirel_api.h"
#include "include/pixova_api.h"
#include "include/tessel_api.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr int32_t kCentreX = 45727800;
constexpr int32_t kCentreY = 13504800;

// ---- the recorded primitives

struct Primitive {
  enum Kind { kFill, kStroke, kDash, kText } kind;
  std::vector<double> xy;  // absolute surface coordinates
  PixovaColour colour;
  double width = 1;
  int dash = 0;
  std::u16string text;
  int textSize = 14;
  bool centred = false;
};

struct Recorder {
  const PixovaOps* real = nullptr;
  PixovaOps table{};
  std::vector<Primitive> frame;
  PixovaColour colour{0, 0, 0, 1};
  PixovaColour textColour{0, 0, 0, 1};
  float width = 1;
  int dash = 0;
  int textSize = 14;
  PixovaPoint origin{0, 0};
};
Recorder g_rec;

void AddPoints(Primitive& p, const PixovaPoint* points, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    p.xy.push_back(points[i].x + g_rec.origin.x);
    p.xy.push_back(points[i].y + g_rec.origin.y);
  }
}
void Line(Primitive::Kind kind, const PixovaPoint* points, int32_t count) {
  Primitive p{kind, {}, g_rec.colour};
  p.width = g_rec.width;
  p.dash = g_rec.dash;
  AddPoints(p, points, count);
  g_rec.frame.push_back(std::move(p));
}

void RecSetOrigin(PixovaSelf s, int32_t x, int32_t y) {
  g_rec.origin = {x, y};
  g_rec.real->SetOrigin(s, x, y);
}
void RecSetColour(PixovaSelf s, PixovaColour c) {
  g_rec.colour = c;
  g_rec.real->SetColour(s, c);
}
void RecSetColourComponents(PixovaSelf s, float r, float g, float b, float a) {
  g_rec.colour = {r, g, b, a};
  g_rec.real->SetColourComponents(s, r, g, b, a);
}
void RecSetAlpha(PixovaSelf s, float a) {
  g_rec.colour.a = a;
  g_rec.real->SetAlpha(s, a);
}
void RecSetLineWidth(PixovaSelf s, float w) {
  g_rec.width = w;
  g_rec.real->SetLineWidth(s, w);
}
void RecSetDashLength(PixovaSelf s, int32_t d) {
  g_rec.dash = d;
  g_rec.real->SetDashLength(s, d);
}
void RecSetTextSize(PixovaSelf s, int32_t size) {
  g_rec.textSize = size;
  g_rec.real->SetTextSize(s, size);
}
void RecSetTextColourRgb(PixovaSelf s, uint32_t rgb) {
  g_rec.textColour = {(rgb & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, ((rgb >> 16) & 0xFF) / 255.0f, 1};
  g_rec.real->SetTextColourRgb(s, rgb);
}
void RecFillPolygon(PixovaSelf s, const PixovaPoint* p, int32_t n) {
  Line(Primitive::kFill, p, n);
  g_rec.real->FillPolygon(s, p, n);
}
void RecDrawThickPolyline(PixovaSelf s, const PixovaPoint* p, int32_t n) {
  Line(Primitive::kStroke, p, n);
  g_rec.real->DrawThickPolyline(s, p, n);
}
void RecDrawCappedPolyline(PixovaSelf s, const PixovaPoint* p, int32_t n, uint8_t a, uint8_t b) {
  Line(Primitive::kStroke, p, n);
  g_rec.real->DrawCappedPolyline(s, p, n, a, b);
}
void RecDrawDashedPolyline(PixovaSelf s, const PixovaPoint* p, int32_t n) {
  Line(Primitive::kDash, p, n);
  g_rec.real->DrawDashedPolyline(s, p, n);
}
void Text(int32_t x, int32_t y, PixovaText text, float alpha, uint8_t centred) {
  Primitive p{Primitive::kText, {double(x + g_rec.origin.x), double(y + g_rec.origin.y)}, g_rec.textColour};
  p.colour.a = alpha;
  p.text = text ? text : u"";
  p.textSize = g_rec.textSize;
  p.centred = centred;
  g_rec.frame.push_back(std::move(p));
}
int32_t RecDrawText(PixovaSelf s, int32_t x, int32_t y, PixovaText t, uint8_t c) {
  Text(x, y, t, 1.0f, c);
  return g_rec.real->DrawText(s, x, y, t, c);
}
int32_t RecDrawTextAlpha(PixovaSelf s, int32_t x, int32_t y, PixovaText t, float a, uint8_t c) {
  Text(x, y, t, a, c);
  return g_rec.real->DrawTextAlpha(s, x, y, t, a, c);
}

void InstallRecorder(PixovaModule* m) {
  g_rec.real = m->ops;
  g_rec.table = *m->ops;
  g_rec.table.SetOrigin = RecSetOrigin;
  g_rec.table.SetColour = RecSetColour;
  g_rec.table.SetColourComponents = RecSetColourComponents;
  g_rec.table.SetAlpha = RecSetAlpha;
  g_rec.table.SetLineWidth = RecSetLineWidth;
  g_rec.table.SetDashLength = RecSetDashLength;
  g_rec.table.SetTextSize = RecSetTextSize;
  g_rec.table.SetTextColourRgb = RecSetTextColourRgb;
  g_rec.table.FillPolygon = RecFillPolygon;
  g_rec.table.DrawThickPolyline = RecDrawThickPolyline;
  g_rec.table.DrawCappedPolyline = RecDrawCappedPolyline;
  g_rec.table.DrawDashedPolyline = RecDrawDashedPolyline;
  g_rec.table.DrawText = RecDrawText;
  g_rec.table.DrawTextAlpha = RecDrawTextAlpha;
  g_rec.frame.clear();
  m->ops = &g_rec.table;
}
void RemoveRecorder(PixovaModule* m) { m->ops = g_rec.real; }

// ---- the device: modules from this build, sample data, one display

struct Display {
  std::string base;
  mModule* tessel = nullptr;
  mModule* pixovaLoaded = nullptr;
  mModule* mirel = nullptr;
  PixovaModule* pixova = nullptr;
  ModuleInterface* disp = nullptr;
  const DispOps* ops = nullptr;
  std::string fontFile;
  std::vector<uint8_t> target = std::vector<uint8_t>(static_cast<size_t>(kWidth) * 3 * kHeight);

  bool Open() {
    char tmpl[] = "/tmp/tovira-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    base = tmpl;
    const std::string program = std::filesystem::path(ceplat::ProgramDir()).parent_path().string() + "/device/Tovira";
    const std::string data = program + "/../Data";
    std::filesystem::create_directories(base + "/Tovira");
    std::filesystem::create_directories(base + "/Data/font");
    for (const char* lib : {"Tessel.so", "PixovaU.so", "Mirel.so", "libceplat.so"}) {
      if (symlink((program + "/" + lib).c_str(), (base + "/Tovira/" + lib).c_str()) != 0) return false;
    }
    for (const char* f : {"Korea.vma", "MapThemeStyle.bin", "MapSymbols.brs", "font/Quellant_GTB.ttf"}) {
      const std::string from = std::filesystem::weakly_canonical(data + "/" + f).string();
      if (!std::filesystem::exists(from)) {
        std::fprintf(stderr, "bench_mirel: %s is missing (build tovira_sample_data)\n", from.c_str());
        return false;
      }
      if (symlink(from.c_str(), (base + "/Data/" + f).c_str()) != 0) return false;
    }
    fontFile = std::filesystem::weakly_canonical(data + "/font/Quellant_GTB.ttf").string();
    ceplat::SetDeviceRoot(base);
    tessel = mModule::Load(u"\\Tovira\\Tessel.dll");
    pixovaLoaded = mModule::Load(u"\\Tovira\\PixovaU.dll");
    mirel = mModule::Load(u"\\Tovira\\Mirel.dll");
    if (!tessel || !pixovaLoaded || !mirel) return false;
    ModuleInterface* dal = tessel->interface;
    DalOpenParams dp{};
    dp.archivePath = u"\\Data\\Korea.vma";
    dp.keptFlag = 1;
    dp.reserve = 0x300000;
    dp.limit = 0x200000;
    if (DalTable(dal)->Open(dal, &dp) != 1) return false;
    pixova = reinterpret_cast<PixovaModule*>(pixovaLoaded->interface);
    PixovaInitParams pp{24, kWidth, kHeight, 24, nullptr, u"\\Data\\font\\Quellant_GTB.ttf"};
    if (pixova->ops->Init(pixova, &pp) != 1) return false;
    disp = mirel->interface;
    ops = DispTable(disp);
    DispInitParams ip{};
    ip.blockSize = sizeof ip;
    ip.resX = kWidth;
    ip.resY = kHeight;
    ip.dimX = 100;
    ip.dimY = 60;
    ip.fontAdjust = 2;
    ip.levelCount = 12;
    ip.themePath = u"\\Data\\MapThemeStyle.bin";
    ip.dalModule = tessel;
    ip.pixovaModule = pixovaLoaded;
    if (ops->Init(disp, &ip) != 1) return false;
    return ops->CreateView(disp, 0, 0, kWidth, kHeight, kCentreX, kCentreY, 9) == 1;
  }
  ~Display() {
    if (mirel) mModule::Unload(mirel);
    if (pixovaLoaded) mModule::Unload(pixovaLoaded);
    if (tessel) mModule::Unload(tessel);
    if (!base.empty()) std::filesystem::remove_all(base);
  }
};
Display* g_display = nullptr;
double g_zoom = 9;

// Records one forced frame at the view's current zoom.
std::vector<Primitive> RecordFrame() {
  InstallRecorder(g_display->pixova);
  g_display->ops->Render(g_display->disp, 1, g_display->target.data());
  RemoveRecorder(g_display->pixova);
  return g_rec.frame;
}

// The densest view: the zoom (5..12) whose frame has the most primitives.
void PickDensestView() {
  size_t best = 0;
  for (int z = 5; z <= 12; ++z) {
    g_display->ops->SetCenter(g_display->disp, kCentreX, kCentreY, 4);
    g_display->ops->SetZoom(g_display->disp, z);
    const size_t n = RecordFrame().size();
    if (n > best) {
      best = n;
      g_zoom = z;
    }
  }
  g_display->ops->SetCenter(g_display->disp, kCentreX, kCentreY, 4);
  g_display->ops->SetZoom(g_display->disp, g_zoom);
  std::fprintf(stderr, "bench_mirel: densest view at zoom %g, %zu primitives\n", g_zoom, best);
}

void BM_MirelFrame(benchmark::State& state) {
  g_display->ops->SetCenter(g_display->disp, kCentreX, kCentreY, 4);
  g_display->ops->SetZoom(g_display->disp, g_zoom);
  g_display->ops->Render(g_display->disp, 1, g_display->target.data());  // parcels held from here on
  for (auto _ : state) {
    g_display->ops->Render(g_display->disp, 1, g_display->target.data());
    benchmark::ClobberMemory();
  }
}

void BM_AggFrame(benchmark::State& state) {
  g_display->ops->SetCenter(g_display->disp, kCentreX, kCentreY, 4);
  g_display->ops->SetZoom(g_display->disp, g_zoom);
  const std::vector<Primitive> frame = RecordFrame();
  std::vector<uint8_t> bytes(static_cast<size_t>(kWidth) * 3 * kHeight, 255);
  agg::rendering_buffer buffer(bytes.data(), kWidth, kHeight, kWidth * 3);
  agg::pixfmt_bgr24 pixf(buffer);
  agg::renderer_base<agg::pixfmt_bgr24> base(pixf);
  agg::rasterizer_scanline_aa<> ras;
  ras.gamma(agg::gamma_power(0.4));
  ras.clip_box(0, 0, kWidth, kHeight);
  agg::scanline_u8 sl;
  using Engine = agg::font_engine_freetype_int32;
  Engine engine(32);
  agg::font_cache_manager<Engine> cache(engine, 64);
  if (!engine.load_font(g_display->fontFile.c_str(), 0, agg::glyph_ren_agg_gray8)) {
    state.SkipWithError("the reference cannot load the font");
    return;
  }
  engine.hinting(false);
  engine.flip_y(true);
  auto rgba = [](const PixovaColour& c) {
    return agg::rgba8(static_cast<unsigned>(c.r * 255), static_cast<unsigned>(c.g * 255),
                      static_cast<unsigned>(c.b * 255), static_cast<unsigned>(c.a * 255));
  };
  agg::path_storage path;
  for (auto _ : state) {
    for (const Primitive& p : frame) {
      if (p.kind == Primitive::kText) {
        engine.height(p.textSize);
        engine.width(p.textSize);
        agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_bgr24>> solid(base);
        solid.color(rgba(p.colour));
        double x = p.xy[0], y = p.xy[1] + p.textSize * 0.8;
        cache.reset_last_glyph();
        for (char16_t ch : p.text) {
          const agg::glyph_cache* gl = cache.glyph(ch);
          if (!gl) continue;
          cache.add_kerning(&x, &y);
          cache.init_embedded_adaptors(gl, x, y);
          agg::render_scanlines(cache.gray8_adaptor(), cache.gray8_scanline(), solid);
          x += gl->advance_x;
          y += gl->advance_y;
        }
        continue;
      }
      if (p.xy.size() < 4) continue;
      path.remove_all();
      path.move_to(p.xy[0], p.xy[1]);
      for (size_t i = 2; i + 1 < p.xy.size(); i += 2) path.line_to(p.xy[i], p.xy[i + 1]);
      ras.reset();
      if (p.kind == Primitive::kFill) {
        path.close_polygon();
        ras.add_path(path);
      } else if (p.kind == Primitive::kDash) {
        agg::conv_dash<agg::path_storage> dash(path);
        dash.add_dash(p.dash > 0 ? p.dash : 2, p.dash > 0 ? p.dash : 2);
        agg::conv_stroke<agg::conv_dash<agg::path_storage>> stroke(dash);
        stroke.width(p.width);
        ras.add_path(stroke);
      } else {
        agg::conv_stroke<agg::path_storage> stroke(path);
        stroke.width(p.width);
        stroke.line_join(agg::round_join);
        ras.add_path(stroke);
      }
      agg::render_scanlines_aa_solid(ras, sl, base, rgba(p.colour));
    }
    benchmark::ClobberMemory();
  }
  state.counters["primitives"] = static_cast<double>(frame.size());
}

// Pans east along the sample's middle: 60 steps of 16 pixels, then back to the start.
void Pan(benchmark::State& state, bool cold) {
  g_display->ops->SetZoom(g_display->disp, g_zoom);
  g_display->ops->SetCenter(g_display->disp, kCentreX, kCentreY, 4);
  int step = 0;
  for (auto _ : state) {
    if (++step == 60) {
      step = 0;
      g_display->ops->SetCenter(g_display->disp, kCentreX, kCentreY, 4);
    }
    g_display->ops->MoveBy(g_display->disp, 16, 0);
    if (cold) g_display->ops->ClearParcels(g_display->disp, 0, 0);
    g_display->ops->Render(g_display->disp, 0, g_display->target.data());
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_PanWarm(benchmark::State& state) { Pan(state, false); }
void BM_PanCold(benchmark::State& state) { Pan(state, true); }

BENCHMARK(BM_MirelFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AggFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PanCold)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  int rc = 1;
  {
    Display display;
    if (display.Open()) {
      g_display = &display;
      PickDensestView();
      RatioReporter reporter(
          {{"BM_MirelFrame", "BM_AggFrame"}, {"BM_PanWarm", "BM_AggFrame"}, {"BM_PanCold", "BM_AggFrame"}});
      benchmark::RunSpecifiedBenchmarks(&reporter);
      reporter.PrintRatios();
      rc = 0;
    } else {
      std::fprintf(stderr, "bench_mirel: the display could not be set up\n");
    }
  }
  benchmark::Shutdown();
  return rc;
}
