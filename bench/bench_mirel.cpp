// Frame and pan costs of the map display module at 800 x 480, on the sample map (every
// zoom) and on the dense synthetic district of bench/district (zooms 8 to 10):
//   Frame/<map>/z<zoom>: one forced Disp::Render (parcels held), timed interleaved in the
//     same loop with AGG replaying what the library rasterized for that frame: fills,
//     thick and capped polylines as their quadrilaterals, dashed lines through AGG's dash
//     and stroke converters, texts with their centring and outline passes (coverage
//     glyphs; rotated road names as contoured outlines along their baseline with the
//     backing box), text symbols blended, rounded rectangles and ellipses. The frame's
//     primitives are recorded once through a recording table around PixovaU. The replay
//     is the fair reference because it draws exactly what the module drew, each
//     primitive with its real work (every symbol pixel blended by its own alpha), with
//     nothing of the module's own: no map reading, projection or layout. Disp::Render
//     hands the finished frame to the caller's buffer, so the replay ends the same way:
//     it draws into a buffer of its own laid out as the caller's (24-bit, blue first,
//     rows bottom-up, drawn through a negative stride at no cost) and copies that buffer
//     into a caller's buffer of the same size, the least a renderer that draws into its
//     own buffer must do to hand a frame over. Counters: mirel_us, agg_us and ratio
//     (Mirel / AGG).
//   Pan/<map>/z<zoom>/warm: Disp::MoveBy(16, 0) + Disp::Render along a path across cell
//     borders; /cold: the display parcels and the parcel cache dropped before each frame
//     (untimed). Counters: mean_ms, p95_ms, fps (from the mean).
// Run pinned to one core for figures that compare:
//   taskset -c 2 bench/bench_mirel --benchmark_repetitions=5 --benchmark_report_aggregates_only
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <agg_conv_contour.h>
#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_ellipse.h>
#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>
#include <agg_gamma_functions.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgb.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_rounded_rect.h>
#include <agg_scanline_u.h>
#include <agg_trans_single_path.h>
#include "base/mModule.h"
#include "bench/BenchMapDevice.h"
#include "ceplat/System.h"
#include "include/MirelApi.h"
#include "include/PixovaApi.h"
#include "include/TesselApi.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr int32_t kCentreX = 45727800;
constexpr int32_t kCentreY = 13504800;
// The frame the display hands over: 24-bit rows padded to 4 bytes, bottom-up.
constexpr int kRowBytes = (kWidth * 3 + 3) & ~3;
constexpr size_t kFrameBytes = static_cast<size_t>(kRowBytes) * kHeight;

// The machine these run on is shared: times are the thread's own processor time, so
// that a frame is not charged for the time others held its core.
struct Clock {
  using time_point = double;
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
};
double Seconds(double a, double b) { return b - a; }

// ---- the recorded primitives (absolute surface coordinates, the drawing state of the call)

struct Primitive {
  enum Kind { kFill, kThick, kCapped, kDash, kStroke, kText, kRect, kRoundRect, kEllipse, kImage } kind;
  std::vector<double> xy;
  PixovaColour colour{0, 0, 0, 1};
  double width = 1;
  int dash = 0;
  bool startCap = false, endCap = false, fill = true;
  int radius = 0, steps = 0;
  // text
  std::u16string text;
  int textSize = 14, angle = 0, bold = 0, edgeWeight = 0, effect = 0;
  bool centred = false, hinting = false;
  PixovaColour edgeColour{1, 1, 1, 1};
  PixovaRect clip{0, 0, kWidth, kHeight};
  // image
  std::vector<uint8_t> pixels;
  int imageWidth = 0, imageHeight = 0;
};

struct Recorder {
  const PixovaOps* real = nullptr;
  PixovaOps table{};
  std::vector<Primitive> frame;
};
Recorder g_rec;

Primitive Shape(PixovaSelf m, Primitive::Kind kind, const PixovaPoint* points, int32_t count) {
  Primitive p{kind};
  p.colour = m->colour;
  p.width = m->lineWidth;
  p.dash = m->dashLength;
  for (int32_t i = 0; i < count; ++i) {
    p.xy.push_back(static_cast<double>(points[i].x) + m->originX);
    p.xy.push_back(static_cast<double>(points[i].y) + m->originY);
  }
  return p;
}

void RecFillPolygon(PixovaSelf s, const PixovaPoint* p, int32_t n) {
  g_rec.frame.push_back(Shape(s, Primitive::kFill, p, n));
  g_rec.real->FillPolygon(s, p, n);
}
void RecDrawThickPolyline(PixovaSelf s, const PixovaPoint* p, int32_t n) {
  g_rec.frame.push_back(Shape(s, Primitive::kThick, p, n));
  g_rec.real->DrawThickPolyline(s, p, n);
}
void RecDrawCappedPolyline(PixovaSelf s, const PixovaPoint* p, int32_t n, uint8_t a, uint8_t b) {
  Primitive prim = Shape(s, Primitive::kCapped, p, n);
  prim.startCap = a;
  prim.endCap = b;
  g_rec.frame.push_back(std::move(prim));
  g_rec.real->DrawCappedPolyline(s, p, n, a, b);
}
void RecDrawDashedPolyline(PixovaSelf s, const PixovaPoint* p, int32_t n) {
  g_rec.frame.push_back(Shape(s, Primitive::kDash, p, n));
  g_rec.real->DrawDashedPolyline(s, p, n);
}
void RecDrawCrossTicks(PixovaSelf s, const PixovaPoint* p, int32_t n, int32_t spacing, int32_t half) {
  g_rec.frame.push_back(Shape(s, Primitive::kStroke, p, n));
  g_rec.real->DrawCrossTicks(s, p, n, spacing, half);
}
void Text(PixovaSelf m, int32_t x, int32_t y, PixovaText text, float alpha, uint8_t centred) {
  Primitive p{Primitive::kText};
  p.xy = {static_cast<double>(x) + m->originX, static_cast<double>(y) + m->originY};
  p.colour = m->textColour;
  p.colour.a = alpha;
  p.edgeColour = m->edgeColour;
  p.edgeColour.a = alpha;
  p.text = text ? text : u"";
  p.textSize = m->textSize;
  p.angle = m->textAngle;
  p.bold = m->bold;
  p.edgeWeight = m->edgeWeight;
  p.effect = m->textEffect;
  p.hinting = m->hinting;
  p.centred = centred;
  p.clip = m->clip;
  g_rec.frame.push_back(std::move(p));
}
int32_t RecDrawText(PixovaSelf s, int32_t x, int32_t y, PixovaText t, uint8_t c) {
  Text(s, x, y, t, s->textColour.a, c);
  return g_rec.real->DrawText(s, x, y, t, c);
}
int32_t RecDrawTextAlpha(PixovaSelf s, int32_t x, int32_t y, PixovaText t, float a, uint8_t c) {
  Text(s, x, y, t, a, c);
  return g_rec.real->DrawTextAlpha(s, x, y, t, a, c);
}
int32_t RecDrawRect(PixovaSelf s, int32_t l, int32_t t, int32_t r, int32_t b, uint8_t fill) {
  const PixovaPoint ring[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
  Primitive p = Shape(s, fill ? Primitive::kFill : Primitive::kCapped, ring, fill ? 4 : 5);
  p.startCap = p.endCap = true;
  g_rec.frame.push_back(std::move(p));
  return g_rec.real->DrawRect(s, l, t, r, b, fill);
}
int32_t RecDrawRoundRect(PixovaSelf s, int32_t l, int32_t t, int32_t r, int32_t b, int32_t radius, uint8_t fill) {
  const PixovaPoint corners[2] = {{l, t}, {r, b}};
  Primitive p = Shape(s, Primitive::kRoundRect, corners, 2);
  p.radius = radius;
  p.fill = fill;
  g_rec.frame.push_back(std::move(p));
  return g_rec.real->DrawRoundRect(s, l, t, r, b, radius, fill);
}
uint8_t RecDrawEllipseColour(PixovaSelf s, int32_t cx, int32_t cy, int32_t w, int32_t h, PixovaColour c, int32_t steps,
                             uint8_t fill) {
  const PixovaPoint centre[2] = {{cx, cy}, {w, h}};
  Primitive p = Shape(s, Primitive::kEllipse, centre, 1);
  p.xy.push_back(w);
  p.xy.push_back(h);
  p.colour = c;
  p.steps = steps;
  p.fill = fill;
  g_rec.frame.push_back(std::move(p));
  return g_rec.real->DrawEllipseColour(s, cx, cy, w, h, c, steps, fill);
}
void RecBlendImage(PixovaSelf s, int32_t x, int32_t y, const uint8_t* bytes, int32_t w, int32_t h) {
  const PixovaPoint at[1] = {{x, y}};
  Primitive p = Shape(s, Primitive::kImage, at, 1);
  if (bytes && w > 0 && h > 0) p.pixels.assign(bytes, bytes + static_cast<size_t>(w) * h * 4);
  p.imageWidth = w;
  p.imageHeight = h;
  g_rec.frame.push_back(std::move(p));
  g_rec.real->BlendImage(s, x, y, bytes, w, h);
}

void InstallRecorder(PixovaModule* m) {
  g_rec.real = m->ops;
  g_rec.table = *m->ops;
  g_rec.table.FillPolygon = RecFillPolygon;
  g_rec.table.DrawThickPolyline = RecDrawThickPolyline;
  g_rec.table.DrawCappedPolyline = RecDrawCappedPolyline;
  g_rec.table.DrawDashedPolyline = RecDrawDashedPolyline;
  g_rec.table.DrawCrossTicks = RecDrawCrossTicks;
  g_rec.table.DrawText = RecDrawText;
  g_rec.table.DrawTextAlpha = RecDrawTextAlpha;
  g_rec.table.DrawRect = RecDrawRect;
  g_rec.table.DrawRoundRect = RecDrawRoundRect;
  g_rec.table.DrawEllipseColour = RecDrawEllipseColour;
  g_rec.table.BlendImage = RecBlendImage;
  g_rec.frame.clear();
  m->ops = &g_rec.table;
}
void RemoveRecorder(PixovaModule* m) { m->ops = g_rec.real; }

// ---- the AGG reference

class Reference {
 public:
  using Base = agg::renderer_base<agg::pixfmt_bgr24>;
  using Engine = agg::font_engine_freetype_int32;
  using Cache = agg::font_cache_manager<Engine>;

  bool Open(const std::string& fontFile) {
    ras_.gamma(agg::gamma_power(0.4));
    ras_.clip_box(0, 0, kWidth, kHeight);
    return coverage_.load_font(fontFile.c_str(), 0, agg::glyph_ren_agg_gray8) &&
           outline_.load_font(fontFile.c_str(), 0, agg::glyph_ren_outline);
  }

  // Draws the frame and hands it to `target` (kFrameBytes bytes in the caller's layout).
  void Draw(const std::vector<Primitive>& frame, uint8_t* target) {
    DrawPrimitives(frame);
    std::memcpy(target, bytes_.data(), bytes_.size());
  }

 private:
  void DrawPrimitives(const std::vector<Primitive>& frame) {
    for (const Primitive& p : frame) {
      switch (p.kind) {
        case Primitive::kFill: Fill(p); break;
        case Primitive::kThick: Thick(p); break;
        case Primitive::kCapped: Capped(p); break;
        case Primitive::kDash: Dashed(p); break;
        case Primitive::kStroke: Stroked(p); break;
        case Primitive::kText: p.angle != 0 ? RotatedText(p) : Text(p); break;
        case Primitive::kRect: Fill(p); break;
        case Primitive::kRoundRect: RoundRect(p); break;
        case Primitive::kEllipse: Ellipse(p); break;
        case Primitive::kImage: Image(p); break;
      }
    }
  }

  static agg::rgba8 Colour(const PixovaColour& c) {
    auto hold = [](float v) { return v < 0.0f ? 0.0 : v > 1.0f ? 1.0 : static_cast<double>(v); };
    return agg::rgba8(agg::rgba(hold(c.r), hold(c.g), hold(c.b), hold(c.a)));
  }
  void Render(const PixovaColour& c) {
    agg::render_scanlines_aa_solid(ras_, sl_, base_, Colour(c));
    ras_.reset();
  }
  void Path(const Primitive& p) {
    path_.remove_all();
    path_.move_to(p.xy[0], p.xy[1]);
    for (size_t i = 2; i + 1 < p.xy.size(); i += 2) path_.line_to(p.xy[i], p.xy[i + 1]);
  }
  void Fill(const Primitive& p) {
    if (p.xy.size() < 6) return;
    ras_.reset();
    ras_.move_to_d(p.xy[0], p.xy[1]);
    for (size_t i = 2; i + 1 < p.xy.size(); i += 2) ras_.line_to_d(p.xy[i], p.xy[i + 1]);
    Render(p.colour);
  }
  // One quadrilateral per segment, filled together.
  void Thick(const Primitive& p) {
    ras_.reset();
    bool added = false;
    for (size_t i = 0; i + 3 < p.xy.size(); i += 2) {
      const double x0 = p.xy[i], y0 = p.xy[i + 1], x1 = p.xy[i + 2], y1 = p.xy[i + 3];
      const double len = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
      if (len < 1) continue;
      const double nx = p.width * (y1 - y0) / len, ny = p.width * (x1 - x0) / len;
      ras_.move_to_d(x0 - nx, y0 + ny);
      ras_.line_to_d(x1 - nx, y1 + ny);
      ras_.line_to_d(x1 + nx, y1 - ny);
      ras_.line_to_d(x0 + nx, y0 - ny);
      added = true;
    }
    if (added) Render(p.colour);
  }
  void Capped(const Primitive& p) {
    ras_.reset();
    bool added = false;
    const double k = 0.86602;
    for (size_t i = 0; i + 3 < p.xy.size(); i += 2) {
      const double ax = p.xy[i], ay = p.xy[i + 1], bx = p.xy[i + 2], by = p.xy[i + 3];
      const double len = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
      if (len < 1) continue;
      const double nx = p.width * (by - ay) / len, ny = p.width * (bx - ax) / len;
      const double fx = ny, fy = nx, sx = -nx, sy = ny;
      ras_.move_to_d(ax + sx, ay + sy);
      ras_.line_to_d(bx + sx, by + sy);
      if (p.endCap) {
        ras_.line_to_d(bx + 0.5 * sx + k * fx, by + 0.5 * sy + k * fy);
        ras_.line_to_d(bx - 0.5 * sx + k * fx, by - 0.5 * sy + k * fy);
      }
      ras_.line_to_d(bx - sx, by - sy);
      ras_.line_to_d(ax - sx, ay - sy);
      if (p.startCap) {
        ras_.line_to_d(ax - 0.5 * sx - k * fx, ay - 0.5 * sy - k * fy);
        ras_.line_to_d(ax + 0.5 * sx - k * fx, ay + 0.5 * sy - k * fy);
      }
      added = true;
    }
    if (added) Render(p.colour);
  }
  template <class Source>
  void Stroke(Source& source, const Primitive& p) {
    agg::conv_stroke<Source> stroke(source);
    stroke.width(p.width);
    stroke.line_cap(agg::square_cap);
    stroke.line_join(agg::round_join);
    ras_.reset();
    ras_.add_path(stroke);
    Render(p.colour);
  }
  void Dashed(const Primitive& p) {
    if (p.xy.size() < 4) return;
    Path(p);
    if (p.dash < 1) {
      Stroke(path_, p);
      return;
    }
    agg::conv_dash<agg::path_storage> dash(path_);
    dash.add_dash(p.dash, p.dash);
    Stroke(dash, p);
  }
  void Stroked(const Primitive& p) {
    if (p.xy.size() < 4) return;
    Path(p);
    Stroke(path_, p);
  }
  // Sets an engine's size and hinting when they change (as the library prepares its own).
  void Size(Engine& e, const Primitive& p) {
    int& kept = &e == &coverage_ ? coverageSize_ : outlineSize_;
    const int key = p.textSize * 2 + (p.hinting ? 1 : 0);
    if (kept == key) return;
    kept = key;
    e.hinting(p.hinting);
    e.flip_y(true);
    e.height(p.textSize);
    e.width(p.textSize);
  }
  double Width(const std::u16string& text) {
    coverageCache_.reset_last_glyph();
    double w = 0;
    for (char16_t ch : text) {
      const agg::glyph_cache* gl = coverageCache_.glyph(ch);
      if (gl && gl->glyph_index != 0) w += gl->advance_x;
    }
    return w;
  }
  void Walk(const std::u16string& text, double x, double y, const PixovaColour& c) {
    agg::renderer_scanline_aa_solid<Base> solid(base_);
    solid.color(Colour(c));
    coverageCache_.reset_last_glyph();
    for (char16_t ch : text) {
      const agg::glyph_cache* gl = coverageCache_.glyph(ch);
      if (!gl || gl->glyph_index == 0) continue;
      if (gl->bounds.x1 <= gl->bounds.x2) {
        coverageCache_.init_embedded_adaptors(gl, x, y);
        agg::render_scanlines(coverageCache_.gray8_adaptor(), coverageCache_.gray8_scanline(), solid);
      }
      x += gl->advance_x;
      y += gl->advance_y;
    }
  }
  // A text line: centred on x when asked, its baseline below y, the outline effect as
  // four diagonal passes in the edge colour under the text.
  void Text(const Primitive& p) {
    if (p.textSize <= 0) return;
    Size(coverage_, p);
    const double w = Width(p.text);
    double x = p.xy[0];
    const double y = p.xy[1];
    const PixovaRect& c = p.clip;
    if (x < c.left - w || x > c.right + w || y < c.top - p.textSize || y > c.bottom + p.textSize) return;
    if (p.centred) x -= std::floor(w) / 2;
    const double b = std::floor(y + p.textSize / 1.2);
    if (p.effect == PIXOVA_EFFECT_OUTLINE && p.edgeWeight != 0) {
      for (const auto& d : {std::pair{1, 1}, std::pair{1, -1}, std::pair{-1, 1}, std::pair{-1, -1}}) {
        Walk(p.text, x + d.first, b + d.second, p.edgeColour);
      }
    } else if (p.effect == PIXOVA_EFFECT_SHADOW || p.effect == PIXOVA_EFFECT_SHADOW_BACK) {
      const double d = p.effect == PIXOVA_EFFECT_SHADOW ? 1 : -1;
      Walk(p.text, x + d, b + d, p.edgeColour);
    }
    Walk(p.text, x, b, p.colour);
  }
  // A turned text: its translucent backing box, then its glyphs as contoured outlines
  // laid along the turned baseline (the outline pass wider, in the edge colour).
  void RotatedText(const Primitive& p) {
    if (p.textSize <= 0) return;
    Size(coverage_, p);
    Size(outline_, p);
    const double w = std::floor(Width(p.text));
    const double x = p.xy[0], y = p.xy[1];
    const PixovaRect& c = p.clip;
    if (x < c.left - w || x > c.right + w || y < c.top - p.textSize || y > c.bottom + p.textSize) return;
    const double a = p.angle * agg::pi / 180, sn = std::sin(a), cs = std::cos(a);
    const double h = std::floor(w / 2), a0 = p.centred ? -h : 0, a1 = p.centred ? h : 2 * h;
    auto mx = [&](double u, double v) { return x + u * cs - v * sn; };
    auto my = [&](double u, double v) { return y + u * sn + v * cs; };
    const double half = std::floor(p.textSize / 2.0);
    const double box[4][2] = {{a0 - 3, -half - 2}, {a1 + 3, -half - 2}, {a1 + 3, half + 2}, {a0 - 3, half + 2}};
    ras_.reset();
    ras_.move_to_d(mx(box[0][0], box[0][1]), my(box[0][0], box[0][1]));
    for (int i = 1; i < 4; ++i) ras_.line_to_d(mx(box[i][0], box[i][1]), my(box[i][0], box[i][1]));
    Render(PixovaColour{0.1f, 0.1f, 0.3f, 0.3f});
    if (a1 <= a0) return;
    agg::path_storage baseline;
    baseline.move_to(mx(a0, -2), my(a0, -2));
    baseline.line_to(mx(a1, -2), my(a1, -2));
    agg::trans_single_path along;
    along.add_path(baseline);
    agg::conv_curve<Cache::path_adaptor_type> curves(outlineCache_.path_adaptor());
    agg::conv_contour<agg::conv_curve<Cache::path_adaptor_type>> contour(curves);
    contour.auto_detect_orientation(true);
    agg::conv_transform<decltype(contour), agg::trans_single_path> placed(contour, along);
    auto pass = [&](int weight, const PixovaColour& colour) {
      contour.width(weight);
      outlineCache_.reset_last_glyph();
      double px = 0, py = half;
      for (char16_t ch : p.text) {
        const agg::glyph_cache* gl = outlineCache_.glyph(ch);
        if (!gl || gl->glyph_index == 0) continue;
        outlineCache_.init_embedded_adaptors(gl, px, py);
        ras_.reset();
        ras_.add_path(placed);
        Render(colour);
        px += gl->advance_x;
        py += gl->advance_y;
      }
    };
    if (p.effect == PIXOVA_EFFECT_OUTLINE && p.edgeWeight != 0) pass(p.bold + p.edgeWeight, p.edgeColour);
    pass(p.bold, p.colour);
  }
  template <class Shape>
  void FillOrStroke(Shape& shape, const Primitive& p) {
    ras_.reset();
    if (p.fill) {
      ras_.add_path(shape);
    } else {
      agg::conv_stroke<Shape> stroke(shape);
      stroke.width(p.width);
      ras_.add_path(stroke);
    }
    Render(p.colour);
  }
  void RoundRect(const Primitive& p) {
    agg::rounded_rect shape(p.xy[0], p.xy[1], p.xy[2], p.xy[3], p.radius);
    shape.normalize_radius();
    FillOrStroke(shape, p);
  }
  void Ellipse(const Primitive& p) {
    if (p.steps < 0) return;
    agg::ellipse shape(p.xy[0], p.xy[1], std::floor(p.xy[2] / 2), std::floor(p.xy[3] / 2), p.steps, false);
    FillOrStroke(shape, p);
  }
  void Image(const Primitive& p) {
    if (p.pixels.empty()) return;
    // Every pixel blended by its own alpha, row by row through the clipping renderer.
    // (The installed AGG's blend_from at full cover leaves every partly covered pixel
    // untouched, so it would time less than the work the module does.)
    row_.resize(static_cast<size_t>(p.imageWidth));
    const int x0 = static_cast<int>(p.xy[0]), y0 = static_cast<int>(p.xy[1]);
    for (int y = 0; y < p.imageHeight; ++y) {
      const uint8_t* src = p.pixels.data() + static_cast<size_t>(y) * p.imageWidth * 4;
      for (int x = 0; x < p.imageWidth; ++x, src += 4)
        row_[static_cast<size_t>(x)] = agg::rgba8(src[2], src[1], src[0], src[3]);
      base_.blend_color_hspan(x0, y0 + y, p.imageWidth, row_.data(), nullptr, agg::cover_full);
    }
  }

  // Rows bottom-up as in the caller's buffer: the first row in memory is the bottom one.
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kFrameBytes, 255);
  agg::rendering_buffer buffer_{bytes_.data(), kWidth, kHeight, -kRowBytes};
  agg::pixfmt_bgr24 pixf_{buffer_};
  Base base_{pixf_};
  agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> ras_;
  agg::scanline_u8 sl_;
  agg::path_storage path_;
  std::vector<agg::rgba8> row_;
  Engine coverage_{32};
  Engine outline_{32};
  Cache coverageCache_{coverage_, 64};
  Cache outlineCache_{outline_, 64};
  int coverageSize_ = -1, outlineSize_ = -1;
};

// ---- the device: modules from this build, a map archive, the sample theme, symbols and font

struct Display : MapDevice {
  PixovaModule* pixova = nullptr;
  std::string fontFile;
  std::vector<uint8_t> target = std::vector<uint8_t>(kFrameBytes);

  // `archive`: the map archive file, linked as the device's Korea.vma.
  bool Open(const std::string& archive) {
    char tmpl[] = "/tmp/tovira-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    base = tmpl;
    const std::string program = std::filesystem::path(ceplat::ProgramDir()).parent_path().string() + "/device/Tovira";
    if (!Link(program, archive, "bench_mirel", "tovira_sample_data and bench_mirel")) return false;
    fontFile = std::filesystem::weakly_canonical(program + "/../Data/font/Quellant_GTB.ttf").string();
    if (!Load()) return false;
    pixova = reinterpret_cast<PixovaModule*>(pixovaLoaded->interface);
    return StartView(kWidth, kHeight, MapPoint{kCentreX, kCentreY});
  }
  void Close() {
    Unload();
    if (!base.empty()) std::filesystem::remove_all(base);
    base.clear();
  }
  ~Display() { Close(); }

  void Centre(int zoom) {
    ops->SetCenter(disp, kCentreX, kCentreY, 4);
    ops->SetZoom(disp, zoom);
  }
  void Render(uint8_t force) { ops->Render(disp, force, target.data()); }
  std::vector<Primitive> Record() {
    InstallRecorder(pixova);
    Render(1);
    RemoveRecorder(pixova);
    return g_rec.frame;
  }
};
Display* g_display = nullptr;

void Frame(benchmark::State& state, int zoom) {
  Display& d = *g_display;
  d.Centre(zoom);
  d.Render(1);  // parcels held from here on
  const std::vector<Primitive> frame = d.Record();
  Reference reference;
  if (!reference.Open(d.fontFile)) {
    state.SkipWithError("the reference cannot load the font");
    return;
  }
  std::vector<uint8_t> target(kFrameBytes);  // the replay's caller's buffer
  double mirel = 0, agg = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    d.Render(1);
    benchmark::ClobberMemory();
    const Clock::time_point t1 = Clock::now();
    reference.Draw(frame, target.data());
    benchmark::ClobberMemory();
    const Clock::time_point t2 = Clock::now();
    mirel += Seconds(t0, t1);
    agg += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t0, t1));
  }
  const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["mirel_us"] = mirel / n * 1e6;
  state.counters["agg_us"] = agg / n * 1e6;
  state.counters["ratio"] = agg > 0 ? mirel / agg : 0;
  state.counters["primitives"] = static_cast<double>(frame.size());
}

// Pans east from the centre: 60 steps of 16 pixels, then back to the start (untimed).
void Pan(benchmark::State& state, int zoom, bool cold) {
  Display& d = *g_display;
  d.Centre(zoom);
  d.Render(1);
  std::vector<double> frames;
  int step = 0;
  for (auto _ : state) {
    if (++step == 60) {
      step = 0;
      d.Centre(zoom);
    }
    if (cold) {
      d.ops->ClearParcels(d.disp, 0, 0);
      DalTable(d.dal)->ClearCache(d.dal);
    }
    const Clock::time_point t0 = Clock::now();
    d.ops->MoveBy(d.disp, 16, 0);
    d.Render(0);
    benchmark::ClobberMemory();
    const double t = Seconds(t0, Clock::now());
    state.SetIterationTime(t);
    frames.push_back(t);
  }
  if (frames.empty()) return;
  double sum = 0;
  for (double f : frames) sum += f;
  std::sort(frames.begin(), frames.end());
  const double mean = sum / static_cast<double>(frames.size());
  state.counters["mean_ms"] = mean * 1e3;
  state.counters["p95_ms"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)] * 1e3;
  state.counters["fps"] = 1.0 / mean;
}

void Register(const std::string& map, int firstZoom, int lastZoom, const std::vector<int>& coldZooms) {
  for (int z = firstZoom; z <= lastZoom; ++z) {
    benchmark::RegisterBenchmark(("Frame/" + map + "/z" + std::to_string(z)).c_str(),
                                 [z](benchmark::State& s) { Frame(s, z); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  for (int z = firstZoom; z <= lastZoom; ++z) {
    benchmark::RegisterBenchmark(("Pan/" + map + "/z" + std::to_string(z) + "/warm").c_str(),
                                 [z](benchmark::State& s) { Pan(s, z, false); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
  for (int z : coldZooms) {
    benchmark::RegisterBenchmark(("Pan/" + map + "/z" + std::to_string(z) + "/cold").c_str(),
                                 [z](benchmark::State& s) { Pan(s, z, true); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }
}

// The program's arguments as given, before benchmark::Initialize took its flags out.
std::vector<std::string> g_args;

// Takes the benchmark flags again in a map's child process, with the JSON output (if
// one was asked for) in a file of the map's own, <out>.<map>.json for <out>.json: the
// children would otherwise each write the same file and only the last map would stay.
void InitializeForMap(const std::string& map) {
  const std::string flag = "--benchmark_out=";
  // The library keeps pointers to the arguments (the program's name goes into the JSON
  // output): they live as long as the process.
  static std::vector<std::string> args;
  static std::vector<char*> argv;
  args = g_args;
  for (std::string& arg : args) {
    if (arg.compare(0, flag.size(), flag) != 0) continue;
    std::string out = arg.substr(flag.size());
    const size_t slash = out.rfind('/');
    const size_t dot = out.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
      out.insert(dot, "." + map);
    } else {
      out += "." + map;
    }
    arg = flag + out;
  }
  argv.clear();
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  benchmark::Initialize(&argc, argv.data());
}

// Runs the registered benchmarks on a display of `archive` (empty: the sample map) in a
// child process of its own, so that each map starts with freshly loaded modules.
bool RunOn(const std::string& map, const std::string& archive) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    InitializeForMap(map);
    int rc = 1;
    {
      Display display;
      if (display.Open(archive)) {
        g_display = &display;
        benchmark::RunSpecifiedBenchmarks();
        g_display = nullptr;
        rc = 0;
      } else {
        std::fprintf(stderr, "bench_mirel: the display could not be set up on %s\n",
                     archive.empty() ? "the sample map" : archive.c_str());
      }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(rc);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  benchmark::ClearRegisteredBenchmarks();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  g_args.assign(argv, argv + argc);
  benchmark::Initialize(&argc, argv);
  Register("sample", 1, 12, {9});
  bool ok = RunOn("sample", "");
  Register("district", 8, 10, {8, 9, 10});
  ok = RunOn("district", std::string(ceplat::ProgramDir()) + "/district/District.vma") && ok;
  benchmark::Shutdown();
  return ok ? 0 : 1;
}
