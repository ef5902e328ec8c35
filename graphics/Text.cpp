// Text: glyphs from the outline and coverage caches, text lines with their shadow and
// outline effects, measuring, rotated text along a turned baseline, text boxes and
// wrapped paragraphs.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <agg_conv_transform.h>
#include <agg_renderer_scanline.h>
#include <agg_trans_single_path.h>
#include "graphics/IntTrig.h"
#include "graphics/PixovaInternal.h"

namespace pixova {
namespace {

constexpr char16_t kLineFeed = 10;
constexpr char16_t kCarriageReturn = 13;
constexpr char16_t kSpace = 0x20;

const char16_t* OrEmpty(const char16_t* text) { return text ? text : u""; }

int32_t GlyphWithEdge(PixovaModule* m, int32_t ch, double* x, double* y, int32_t weight, const PixovaColour& colour,
                      bool fill);
int32_t CoverageGlyph(PixovaModule* m, int32_t ch, double* x, double* y, const PixovaColour& colour);

// A glyph of the cache, or null for a character the font lacks: FreeType hands out
// glyph index 0 (.notdef) with an advance for those, which is no glyph here.
// A text size of 0 or below has no glyphs at all: FreeType would take a negative size
// as an enormous one.
const agg::glyph_cache* Lookup(FontCache& cache, char16_t ch) {
  if (Shared().preparedSize <= 0) return nullptr;
  const agg::glyph_cache* gl = cache.glyph(ch);
  return gl && gl->glyph_index != 0 ? gl : nullptr;
}

// Blends a coverage glyph at (x, y) in the colour.
void RenderCoverage(PixovaModule* m, const agg::glyph_cache* gl, double x, double y, const PixovaColour& colour) {
  SharedState& s = Shared();
  Canvas canvas(m);
  if (!canvas.ok || gl->data_type != agg::glyph_data_gray8) return;
  // A blank glyph (a space) has no coverage; its stored bounds are the empty marks,
  // which AGG's adaptor would overflow when it shifts them to the pen.
  if (gl->bounds.x1 > gl->bounds.x2 || gl->bounds.y1 > gl->bounds.y2) return;
  // The adaptor shifts the glyph's integer bounds by the pen: keep them in range.
  if (!(std::fabs(x) < 1.0e9 && std::fabs(y) < 1.0e9)) return;
  // Coverage glyphs bypass the rasterizer and its clip box: the renderer keeps them
  // inside the clip rectangle (right and bottom edges excluded, as the rasterizer's).
  const PixovaRect& c = m->clip;
  if (c.right <= c.left || c.bottom <= c.top) return;
  if (!canvas.base.clip_box(c.left, c.top, c.right - 1, c.bottom - 1)) return;
  s.fonts->coverageCache.init_embedded_adaptors(gl, x, y);
  agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_bgr24>> solid(canvas.base);
  solid.color(ToAgg(colour));
  agg::render_scanlines(s.fonts->coverageCache.gray8_adaptor(), s.fonts->coverageCache.gray8_scanline(), solid);
}

// Walks a text through the coverage cache from (x, y): every character with a glyph
// is drawn and advances the pen.
void CoverageWalk(PixovaModule* m, const char16_t* text, double& x, double& y, const PixovaColour& colour) {
  Shared().fonts->coverageCache.reset_last_glyph();
  for (const char16_t* p = text; *p; ++p) CoverageGlyph(m, *p, &x, &y, colour);
}

// Walks a text through the outline cache with DrawGlyphWithEdge.
void OutlineWalk(PixovaModule* m, const char16_t* text, double& x, double& y, int32_t weight,
                 const PixovaColour& colour, bool fill) {
  Shared().fonts->outlineCache.reset_last_glyph();
  for (const char16_t* p = text; *p; ++p) GlyphWithEdge(m, *p, &x, &y, weight, colour, fill);
}

// The outline effect of the single-line operations: every glyph at the four diagonal
// one-pixel offsets, the pen advancing by the glyph's advance.
template <class DrawAt>
void DiagonalWalk(PixovaModule* m, FontCache& cache, const char16_t* text, double x, double y, DrawAt draw) {
  cache.reset_last_glyph();
  for (const char16_t* p = text; *p; ++p) {
    if (*p == kLineFeed || *p == kCarriageReturn) continue;
    const agg::glyph_cache* gl = Lookup(cache, *p);
    if (!gl) continue;
    if (m->kerning) cache.add_kerning(&x, &y);
    draw(gl, x + 1, y + 1);
    draw(gl, x + 1, y - 1);
    draw(gl, x - 1, y + 1);
    draw(gl, x - 1, y - 1);
    x += gl->advance_x;
    y += gl->advance_y;
  }
}

// While a single-line outline text is drawn for the first time under its key, the
// coverage its glyphs sweep is kept here, pass by pass.
struct CoverageRecording {
  TextCoverage* entry = nullptr;
  bool edge = false;  // the pass being walked is an edge pass
};
CoverageRecording g_recording;

// Sweeps the shared rasterizer onto the surface in the colour as RenderSolid does,
// keeping every span in the recording's current pass.
void RenderRecorded(PixovaModule* m, const PixovaColour& colour) {
  SharedState& s = Shared();
  TextCoverage& e = *g_recording.entry;
  TextCoverage::Pass pass{g_recording.edge, static_cast<uint32_t>(e.spans.size()), 0};
  Canvas canvas(m);
  if (canvas.ok && s.rasterizer.rewind_scanlines()) {
    const agg::rgba8 c = ToAgg(colour);
    s.scanline.reset(s.rasterizer.min_x(), s.rasterizer.max_x());
    while (s.rasterizer.sweep_scanline(s.scanline)) {
      const int y = s.scanline.y();
      unsigned spans = s.scanline.num_spans();
      for (auto span = s.scanline.begin(); spans > 0; --spans, ++span) {
        e.spans.push_back(TextCoverage::Span{span->x, y, span->len, static_cast<uint32_t>(e.covers.size())});
        e.covers.insert(e.covers.end(), span->covers, span->covers + span->len);
        canvas.base.blend_solid_hspan(span->x, y, static_cast<unsigned>(span->len), c, span->covers);
      }
    }
  }
  s.rasterizer.reset();
  pass.spanCount = static_cast<uint32_t>(e.spans.size()) - pass.firstSpan;
  e.passes.push_back(pass);
}

// Fills the outline glyph placed at (x, y): plain, emboldened by `weight` or, with
// fill clear, only its rim stroked with `weight`.
void RenderOutline(PixovaModule* m, const agg::glyph_cache* gl, double x, double y, int32_t weight,
                   const PixovaColour& colour, bool fill) {
  SharedState& s = Shared();
  s.fonts->outlineCache.init_embedded_adaptors(gl, x, y);
  s.rasterizer.reset();
  if (fill && weight <= 0) {
    s.rasterizer.add_path(s.fonts->curves);
  } else if (fill) {
    s.fonts->contour.auto_detect_orientation(true);
    s.fonts->contour.width(weight);
    s.rasterizer.add_path(s.fonts->contour);
  } else {
    s.fonts->stroke.width(weight);
    s.rasterizer.add_path(s.fonts->stroke);
  }
  if (g_recording.entry) {
    RenderRecorded(m, colour);
  } else {
    RenderSolid(m, colour);
  }
}

int32_t Truncate(double v) {
  if (!(v > static_cast<double>(INT32_MIN))) return INT32_MIN;
  if (!(v < static_cast<double>(INT32_MAX))) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The baseline of a line whose top is at y.
double Baseline(PixovaModule* m, int64_t y) {
  return static_cast<double>(static_cast<int64_t>(static_cast<double>(y) + m->textSize / 1.2));
}

// Texts kept at most, and the coverage bytes one text may keep.
constexpr size_t kMaxKeptTexts = 64;
constexpr size_t kMaxKeptCovers = 1 << 14;

bool SameKey(const TextCoverage& e, PixovaModule* m, int64_t x, int64_t y, const char16_t* text, bool centred) {
  const SharedState& s = Shared();
  return e.x == x && e.y == y && e.size == m->textSize && e.bold == m->bold && e.edgeWeight == m->edgeWeight &&
         e.effect == m->textEffect && e.hinting == (m->hinting != 0) && e.kerning == (m->kerning != 0) &&
         e.flipY == (m->flipY != 0) && e.centred == centred && e.clipped == s.rasterClipped &&
         std::equal(e.clip, e.clip + 4, s.rasterClip) && e.text == text;
}

// Blends a kept text's coverage in the current text and edge colours.
void Replay(PixovaModule* m, const TextCoverage& e) {
  Canvas canvas(m);
  if (!canvas.ok) return;
  const agg::rgba8 text = ToAgg(m->textColour), edge = ToAgg(m->edgeColour);
  for (const TextCoverage::Pass& pass : e.passes) {
    const agg::rgba8& c = pass.edge ? edge : text;
    for (uint32_t i = pass.firstSpan; i < pass.firstSpan + pass.spanCount; ++i) {
      const TextCoverage::Span& span = e.spans[i];
      canvas.base.blend_solid_hspan(span.x, span.y, static_cast<unsigned>(span.len), c, e.covers.data() + span.covers);
    }
  }
}

int32_t UnclippedWalk(PixovaModule* m, int64_t x, int64_t y, const char16_t* text, bool centred);

// Single-line text through the outline cache (DrawTextUnclipped's passes). The
// coverage of a text drawn again at the same place under the same attributes, clip
// and font is blended from what its first drawing swept.
int32_t UnclippedAt(PixovaModule* m, int64_t x, int64_t y, const char16_t* text, bool centred) {
  text = OrEmpty(text);
  PrepareFontEngines(m);
  SharedState& s = Shared();
  Canvas canvas(m);
  if (!canvas.ok || g_recording.entry) return UnclippedWalk(m, x, y, text, centred);
  for (auto it = s.textCoverage.begin(); it != s.textCoverage.end(); ++it) {
    if (!SameKey(**it, m, x, y, text, centred)) continue;
    Replay(m, **it);
    s.rasterizer.reset();
    return (*it)->result;
  }
  auto entry = std::make_unique<TextCoverage>();
  entry->text = text;
  entry->x = x;
  entry->y = y;
  entry->size = m->textSize;
  entry->bold = m->bold;
  entry->edgeWeight = m->edgeWeight;
  entry->effect = m->textEffect;
  entry->hinting = m->hinting != 0;
  entry->kerning = m->kerning != 0;
  entry->flipY = m->flipY != 0;
  entry->centred = centred;
  entry->clipped = s.rasterClipped;
  std::copy(s.rasterClip, s.rasterClip + 4, entry->clip);
  g_recording.entry = entry.get();
  const int32_t result = UnclippedWalk(m, x, y, text, centred);
  g_recording = CoverageRecording{};
  entry->result = result;
  if (entry->covers.size() <= kMaxKeptCovers) {
    if (s.textCoverage.size() >= kMaxKeptTexts) s.textCoverage.erase(s.textCoverage.begin());
    s.textCoverage.push_back(std::move(entry));
  }
  return result;
}

int32_t UnclippedWalk(PixovaModule* m, int64_t x, int64_t y, const char16_t* text, bool centred) {
  if (centred) x -= GetTextWidth(m, text) / 2;
  const double b = Baseline(m, y);
  SharedState& s = Shared();
  double px, py;
  switch (m->textEffect) {
    case PIXOVA_EFFECT_SHADOW:
      px = x + 1.0;
      py = b + 1.0;
      g_recording.edge = true;
      OutlineWalk(m, text, px, py, 0, m->edgeColour, true);
      break;
    case PIXOVA_EFFECT_SHADOW_BACK:
      px = x - 1.0;
      py = b - 1.0;
      g_recording.edge = true;
      OutlineWalk(m, text, px, py, 0, m->edgeColour, true);
      break;
    case PIXOVA_EFFECT_OUTLINE:
      g_recording.edge = true;
      if (m->edgeWeight != 0) {
        DiagonalWalk(m, s.fonts->outlineCache, text, static_cast<double>(x), b,
                     [&](const agg::glyph_cache* gl, double gx, double gy) {
                       if (gl->data_type == agg::glyph_data_outline) {
                         RenderOutline(m, gl, gx, gy, 0, m->edgeColour, true);
                       }
                     });
      }
      break;
    default: break;
  }
  px = static_cast<double>(x);
  py = b;
  g_recording.edge = false;
  OutlineWalk(m, text, px, py, m->bold, m->textColour, true);
  return Truncate(px);
}

}  // namespace

void PrepareFontEngines(PixovaModule* m) {
  SharedState& s = Shared();
  const bool hinting = m->hinting != 0;
  const bool flipY = m->flipY != 0;
  if (s.enginesPrepared && s.preparedSize == m->textSize && s.preparedHinting == hinting && s.preparedFlipY == flipY) {
    return;
  }
  s.enginesPrepared = true;
  s.preparedSize = m->textSize;
  s.preparedHinting = hinting;
  s.preparedFlipY = flipY;
  if (m->textSize <= 0) return;
  auto apply = [&] {
    for (FontEngine* engine : {&s.fonts->outlineEngine, &s.fonts->coverageEngine}) {
      engine->hinting(m->hinting != 0);
      engine->flip_y(m->flipY != 0);
      engine->height(m->textSize);
      engine->width(m->textSize);
    }
  };
  apply();
  std::string signature = s.fonts->outlineEngine.font_signature() ? s.fonts->outlineEngine.font_signature() : "";
  if (s.fonts->signatures.count(signature)) return;
  if (s.fonts->signatures.size() >= FontSet::kMaxSignatures - 1) {
    // One more signature would make the caches drop their oldest: start a fresh set
    // with the same face instead.
    s.fonts = std::make_unique<FontSet>();
    if (!s.fontFile.empty()) LoadFace(*s.fonts, s.fontFile);
    apply();
    signature = s.fonts->outlineEngine.font_signature() ? s.fonts->outlineEngine.font_signature() : "";
  }
  s.fonts->signatures.insert(signature);
}

// Glyphs.
namespace {

int32_t GlyphWithEdge(PixovaModule* m, int32_t ch, double* x, double* y, int32_t weight, const PixovaColour& colour,
                      bool fill) {
  if (!x || !y || ch == kLineFeed || ch == kCarriageReturn || ch < 0 || ch > 0xFFFF) return 0;
  SharedState& s = Shared();
  const agg::glyph_cache* gl = Lookup(s.fonts->outlineCache, static_cast<char16_t>(ch));
  if (!gl) return 0;
  if (m->kerning) s.fonts->outlineCache.add_kerning(x, y);
  if (gl->data_type == agg::glyph_data_outline) RenderOutline(m, gl, *x, *y, weight, colour, fill);
  *x += gl->advance_x;
  *y += gl->advance_y;
  return 1;
}

int32_t CoverageGlyph(PixovaModule* m, int32_t ch, double* x, double* y, const PixovaColour& colour) {
  if (!x || !y || ch == kLineFeed || ch == kCarriageReturn || ch < 0 || ch > 0xFFFF) return 0;
  SharedState& s = Shared();
  const agg::glyph_cache* gl = Lookup(s.fonts->coverageCache, static_cast<char16_t>(ch));
  if (!gl) return 0;
  if (m->kerning) s.fonts->coverageCache.add_kerning(x, y);
  RenderCoverage(m, gl, *x, *y, colour);
  *x += gl->advance_x;
  *y += gl->advance_y;
  return 1;
}

}  // namespace

// The glyph slots set the engines first; the text walks call the bodies directly.
int32_t DrawGlyphWithEdge(PixovaModule* m, int32_t ch, double* x, double* y, int32_t weight, PixovaColour colour,
                          uint8_t fill) {
  PrepareFontEngines(m);
  return GlyphWithEdge(m, ch, x, y, weight, colour, fill != 0);
}

int32_t DrawGlyph(PixovaModule* m, int32_t ch, double* x, double* y, int32_t, PixovaColour colour) {
  PrepareFontEngines(m);
  return CoverageGlyph(m, ch, x, y, colour);
}

// Measuring.
int32_t GetTextWidth(PixovaModule* m, const char16_t* text) {
  text = OrEmpty(text);
  PrepareFontEngines(m);
  FontCache& cache = Shared().fonts->coverageCache;
  cache.reset_last_glyph();
  float width = 0.0f;
  for (const char16_t* p = text; *p; ++p) {
    if (const agg::glyph_cache* gl = Lookup(cache, *p)) width += static_cast<float>(gl->advance_x);
  }
  return Truncate(static_cast<double>(width + static_cast<float>(m->bold)));
}

int32_t GetTextHeight(PixovaModule* m) { return m->textSize + m->bold; }

int32_t MeasureWrappedText(PixovaModule* m, const char16_t* text, int32_t left, int32_t, int32_t right, int32_t,
                           int32_t gap) {
  text = OrEmpty(text);
  PrepareFontEngines(m);
  FontCache& cache = Shared().fonts->outlineCache;
  cache.reset_last_glyph();
  const double lineStart = static_cast<double>(left) + m->originX;
  const double wrapAt = static_cast<double>(right) + m->originX - m->textSize;
  const double step = static_cast<double>(m->textSize) + gap;
  double x = lineStart;
  double y = 0.0;
  bool wrapped = false;
  for (const char16_t* p = text; *p; ++p) {
    if (*p == kLineFeed) {
      x = lineStart;
      y += step;
      wrapped = false;
      continue;
    }
    if (*p == kCarriageReturn) continue;
    if (x >= wrapAt) {
      x = lineStart;
      y += step;
      wrapped = true;
    }
    if (wrapped && *p == kSpace) continue;  // a wrapped line starts at its first word
    wrapped = false;
    if (const agg::glyph_cache* gl = Lookup(cache, *p)) x += gl->advance_x;
  }
  return Truncate(y + step);
}

// Text lines.
int32_t DrawTextClipped(PixovaModule* m, int32_t x0, int32_t y0, const char16_t* text, uint8_t centred) {
  text = OrEmpty(text);
  const int64_t w = GetTextWidth(m, text);
  const int64_t size = m->textSize;
  int64_t x = x0;
  const int64_t y = y0;
  const PixovaRect& c = m->clip;
  if (x < c.left - w || x > c.right + w || y < c.top - size || y > c.bottom + size) return 0;
  if (centred) x -= w / 2;
  const double b = Baseline(m, y);
  PrepareFontEngines(m);
  SharedState& s = Shared();
  double px, py;
  switch (m->textEffect) {
    case PIXOVA_EFFECT_SHADOW:
      px = x + 1.0;
      py = b + 1.0;
      CoverageWalk(m, text, px, py, m->edgeColour);
      break;
    case PIXOVA_EFFECT_SHADOW_BACK:
      px = x - 1.0;
      py = b - 1.0;
      CoverageWalk(m, text, px, py, m->edgeColour);
      break;
    case PIXOVA_EFFECT_OUTLINE:
      if (m->edgeWeight != 0) {
        DiagonalWalk(
            m, s.fonts->coverageCache, text, static_cast<double>(x), b,
            [&](const agg::glyph_cache* gl, double gx, double gy) { RenderCoverage(m, gl, gx, gy, m->edgeColour); });
      }
      break;
    default: break;
  }
  px = static_cast<double>(x);
  py = b;
  CoverageWalk(m, text, px, py, m->textColour);
  return Truncate(px);
}

int32_t DrawTextUnclipped(PixovaModule* m, int32_t x, int32_t y, const char16_t* text, uint8_t centred) {
  return UnclippedAt(m, x, y, text, centred != 0);
}

int32_t DrawText(PixovaModule* m, int32_t x, int32_t y, const char16_t* text, uint8_t centred) {
  const int32_t sx =
      static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(x) + m->originX, INT32_MIN, INT32_MAX));
  const int32_t sy =
      static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(y) + m->originY, INT32_MIN, INT32_MAX));
  if (m->textAngle != 0) return DrawTextRotated(m, sx, sy, text, centred);
  return DrawTextClipped(m, sx, sy, text, centred);
}

int32_t DrawTextAlpha(PixovaModule* m, int32_t x, int32_t y, const char16_t* text, float alpha, uint8_t centred) {
  m->textColour.a = alpha;
  m->edgeColour.a = alpha;
  const int32_t sx =
      static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(x) + m->originX, INT32_MIN, INT32_MAX));
  const int32_t sy =
      static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(y) + m->originY, INT32_MIN, INT32_MAX));
  int32_t result = 0;
  if (m->textAngle != 0) {
    result = DrawTextRotated(m, sx, sy, text, centred);
  } else {
    DrawTextUnclipped(m, sx, sy, text, centred);
  }
  m->textColour.a = 1.0f;
  m->edgeColour.a = 1.0f;
  return result;
}

// Demonstrations.
int32_t DrawTextSample(PixovaModule* m, const char16_t* text) {
  text = OrEmpty(text);
  PrepareFontEngines(m);
  SharedState& s = Shared();
  s.fonts->outlineCache.reset_last_glyph();
  const PixovaColour black{0.0f, 0.0f, 0.0f, 1.0f};
  const double lineStart = static_cast<double>(m->originX) + 100.0;
  const double wrapAt = GetWidth(m) / 2 + static_cast<double>(m->originX) - m->textSize;
  double x = lineStart;
  double y = static_cast<double>(m->originY) + 150.0 + m->textSize;
  int32_t drawn = 0;
  for (const char16_t* p = text; *p; ++p) {
    if (*p == kLineFeed || x >= wrapAt) {
      x = lineStart;
      y += m->textSize + 3;
      if (*p == kLineFeed) continue;
    }
    if (*p == kCarriageReturn) continue;
    const agg::glyph_cache* gl = Lookup(s.fonts->outlineCache, *p);
    if (!gl) continue;
    s.fonts->outlineCache.add_kerning(&x, &y);
    if (gl->data_type == agg::glyph_data_outline) RenderOutline(m, gl, x, y, 0, black, true);
    x += gl->advance_x;
    y += gl->advance_y;
    ++drawn;
  }
  return drawn;
}

int32_t DrawTextTransformed(PixovaModule* m, const char16_t* text) {
  text = OrEmpty(text);
  const int32_t keptSize = m->textSize;
  m->textSize = 20;
  PrepareFontEngines(m);
  m->textSize = keptSize;
  SharedState& s = Shared();
  const PixovaColour black{0.0f, 0.0f, 0.0f, 1.0f};
  double x = m->originX;
  double y = static_cast<double>(m->originY) + 120.0;
  int32_t drawn = 0;
  int index = 0;
  for (const char16_t* p = text; *p; ++p, ++index) {
    if (*p == kLineFeed || *p == kCarriageReturn) continue;
    // Each glyph is turned by 0.1 radian per position in the text.
    s.fonts->outlineEngine.transform(agg::trans_affine_rotation(0.1 * index));
    s.fonts->outlineCache.reset_last_glyph();
    const agg::glyph_cache* gl = Lookup(s.fonts->outlineCache, *p);
    if (!gl) continue;
    if (gl->data_type == agg::glyph_data_outline) RenderOutline(m, gl, x, y, 0, black, true);
    x += gl->advance_x;
    y += gl->advance_y;
    ++drawn;
  }
  s.fonts->outlineEngine.transform(agg::trans_affine());
  return drawn;
}

// Rotated text.
int32_t DrawTextRotatedColour(PixovaModule* m, int32_t x0, int32_t y0, const char16_t* text, int32_t angle,
                              int32_t weight, PixovaColour colour, uint8_t centred) {
  text = OrEmpty(text);
  const int64_t w = GetTextWidth(m, text);
  const int64_t size = m->textSize;
  const int64_t x = x0;
  const int64_t y = y0;
  const PixovaRect& c = m->clip;
  if (x < c.left - w || x > c.right + w || y < c.top - size || y > c.bottom + size) return 0;
  const int64_t sn = IntSinDeg(angle);
  const int64_t cs = IntCosDeg(angle);
  const int64_t h = w / 2;
  const int64_t a0 = centred ? -h : 0;
  const int64_t a1 = centred ? h : 2 * h;
  auto mapX = [&](int64_t u, int64_t v) { return x + (u * cs - v * sn) / 100000; };
  auto mapY = [&](int64_t u, int64_t v) { return y + (u * sn + v * cs) / 100000; };
  // The translucent backing box; FillPolygon adds the origin back.
  const int64_t half = size / 2;
  const int64_t corners[4][2] = {{a0 - 3, -half - 2}, {a1 + 3, -half - 2}, {a1 + 3, half + 2}, {a0 - 3, half + 2}};
  PixovaPoint box[4];
  for (int i = 0; i < 4; ++i) {
    box[i].x = static_cast<int32_t>(
        std::clamp<int64_t>(mapX(corners[i][0], corners[i][1]) - m->originX, INT32_MIN, INT32_MAX));
    box[i].y = static_cast<int32_t>(
        std::clamp<int64_t>(mapY(corners[i][0], corners[i][1]) - m->originY, INT32_MIN, INT32_MAX));
  }
  SetColourComponents(m, 0.1f, 0.1f, 0.3f, 0.3f);
  FillPolygon(m, box, 4);
  // The glyphs laid along the turned baseline.
  agg::path_storage baseline;
  baseline.move_to(static_cast<double>(mapX(a0, -2)), static_cast<double>(mapY(a0, -2)));
  baseline.line_to(static_cast<double>(mapX(a1, -2)), static_cast<double>(mapY(a1, -2)));
  agg::trans_single_path along;
  along.add_path(baseline);
  PrepareFontEngines(m);
  SharedState& s = Shared();
  s.fonts->outlineCache.reset_last_glyph();
  double px = 0.0;
  double py = static_cast<double>(size / 2);
  s.fonts->contour.auto_detect_orientation(true);
  s.fonts->contour.width(weight);
  agg::conv_transform<OutlineContour, agg::trans_single_path> placed(s.fonts->contour, along);
  // A baseline of no length (a text narrower than two pixels) carries no glyphs.
  for (const char16_t* p = text; a1 > a0 && *p; ++p) {
    const agg::glyph_cache* gl = Lookup(s.fonts->outlineCache, *p);
    if (!gl) continue;
    s.fonts->outlineCache.add_kerning(&px, &py);
    s.fonts->outlineCache.init_embedded_adaptors(gl, px, py);
    if (gl->data_type == agg::glyph_data_outline) {
      s.rasterizer.reset();
      s.rasterizer.add_path(placed);
      RenderSolid(m, colour);
    }
    px += gl->advance_x;
    py += gl->advance_y;
  }
  return 1;
}

int32_t DrawTextRotated(PixovaModule* m, int32_t x, int32_t y, const char16_t* text, uint8_t centred) {
  const int32_t angle = m->textAngle;
  // The effect offsets, held inside the int range.
  auto shift = [](int32_t v, int d) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} + d, INT32_MIN, INT32_MAX));
  };
  switch (m->textEffect) {
    case PIXOVA_EFFECT_SHADOW:
      DrawTextRotatedColour(m, shift(x, 1), shift(y, 1), text, angle, m->bold, m->edgeColour, centred);
      break;
    case PIXOVA_EFFECT_SHADOW_BACK:
      DrawTextRotatedColour(m, shift(x, -1), shift(y, -1), text, angle, m->bold, m->edgeColour, centred);
      break;
    case PIXOVA_EFFECT_OUTLINE:
      if (m->edgeWeight != 0) {
        DrawTextRotatedColour(m, x, y, text, angle, m->bold + m->edgeWeight, m->edgeColour, centred);
      }
      break;
    default: break;
  }
  DrawTextRotatedColour(m, x, y, text, angle, m->bold, m->textColour, centred);
  return x;
}

// Text boxes.
int32_t DrawTextBox(PixovaModule* m, const char16_t* text, PixovaRect box, int32_t flags, int32_t spare) {
  if (flags & 0x100) return DrawTextWrapped(m, text, box.left, box.top, box.right, box.bottom, flags, spare);
  text = OrEmpty(text);
  PixovaRect kept;
  const int64_t L = static_cast<int64_t>(box.left) + m->originX;
  const int64_t T = static_cast<int64_t>(box.top) + m->originY;
  const int64_t R = static_cast<int64_t>(box.right) + m->originX;
  const int64_t B = static_cast<int64_t>(box.bottom) + m->originY;
  auto narrow = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  SetClipBox(m, &kept, narrow(L), narrow(T), narrow(R), narrow(B));
  int64_t x = L;
  if (flags & 0x1) {
    x = L + (R - L) / 2 - GetTextWidth(m, text) / 2;
  } else if (flags & 0x2) {
    x = R - GetTextWidth(m, text);
  }
  int64_t y = T;
  if (flags & 0x10) {
    y = T + (B - T) / 2 - GetTextHeight(m) / 2;
  } else if (flags & 0x20) {
    y = B - GetTextHeight(m);
  }
  const int32_t result = DrawTextClipped(m, narrow(x), narrow(y), text, 0);
  SetClipRect(m, nullptr, kept);
  return result;
}

int32_t DrawTextBoxValues(PixovaModule* m, const char16_t* text, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, int32_t flags, int32_t spare) {
  return DrawTextBox(m, text, PixovaRect{left, top, right, bottom}, flags, spare);
}

int32_t DrawTextBoxStyled(PixovaModule* m, const char16_t* text, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, int32_t flags, int32_t size, int32_t bold, uint32_t textColour,
                          int32_t edgeWeight, uint32_t edgeColour) {
  if (!text || !*text) return 0;
  SetTextBold(m, bold);
  SetTextColourRgb(m, textColour);
  SetEdgeColourRgb(m, edgeColour);
  SetTextSize(m, size);
  SetTextEdgeWeight(m, edgeWeight);
  return DrawTextBoxValues(m, text, left, top, right, bottom, flags, 0);
}

int32_t DrawTextWrapped(PixovaModule* m, const char16_t* text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        int32_t flags, int32_t) {
  text = OrEmpty(text);
  const int32_t plain = flags & ~0x100;
  const std::u16string all(text);
  const int64_t width = static_cast<int64_t>(right) - left;
  // The line starts; the line buffer's width is kept as the running sum of its
  // advances, which is GetTextWidth of the buffer.
  std::vector<size_t> starts{0};
  PrepareFontEngines(m);
  FontCache& cache = Shared().fonts->coverageCache;
  cache.reset_last_glyph();
  float advances = 0.0f;
  bool empty = true;
  bool wrapped = false;  // the current line was started by a break, not by LF
  for (size_t p = 0; p < all.size(); ++p) {
    const char16_t ch = all[p];
    if (ch == kLineFeed) {
      starts.push_back(p);
      advances = 0.0f;
      empty = true;
      wrapped = false;
      continue;
    }
    // Spaces where a line was broken are dropped: the line starts at its first word.
    if (wrapped && empty && ch == kSpace) {
      starts.back() = p + 1;
      continue;
    }
    const agg::glyph_cache* gl = Lookup(cache, ch);
    const float advance = gl ? static_cast<float>(gl->advance_x) : 0.0f;
    const float grown = advances + advance;
    // A character that does not fit starts the next line, unless it is the line's
    // first: a box narrower than one glyph holds one character per line.
    if (!empty && Truncate(static_cast<double>(grown + static_cast<float>(m->bold))) > width) {
      wrapped = true;
      if (ch == kSpace) {
        starts.push_back(p + 1);
        advances = 0.0f;
        empty = true;
        continue;
      }
      starts.push_back(p);
      advances = advance;
    } else {
      advances = grown;
    }
    empty = false;
  }
  // Spaces that ran to the end leave no empty last line.
  if (starts.size() > 1 && starts.back() >= all.size()) starts.pop_back();
  if (starts.size() == 1) return DrawTextBox(m, text, PixovaRect{left, top, right, bottom}, plain, 0);
  const int64_t k = static_cast<int64_t>(starts.size());
  const int64_t size = m->textSize;
  int32_t lineFlags = plain;
  int64_t y = top;
  if (plain & 0x10) {
    y = (static_cast<int64_t>(bottom) + top) / 2 - (k * size) / 2;
    lineFlags &= ~0x10;
  } else if (plain & 0x20) {
    y = bottom - k * size;
    lineFlags &= ~0x20;
  }
  int32_t result = 0;
  starts.push_back(all.size());
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    const std::u16string line = all.substr(starts[i], starts[i + 1] - starts[i]);
    const int32_t lineTop = static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    const int32_t lineBottom = static_cast<int32_t>(std::clamp<int64_t>(y + size, INT32_MIN, INT32_MAX));
    result = DrawTextBox(m, line.c_str(), PixovaRect{left, lineTop, right, lineBottom}, lineFlags, 0);
    y += size;
  }
  return result;
}

namespace {

// One pass of a paragraph: LF starts the next line, CR draws nothing, a pen at or
// beyond the wrap column starts the next line before the character.
void ParagraphPass(PixovaModule* m, const char16_t* text, double lineStart, double baseline, double wrapAt, double step,
                   int32_t weight, const PixovaColour& colour, bool fill) {
  Shared().fonts->outlineCache.reset_last_glyph();
  double x = lineStart;
  double y = baseline;
  bool wrapped = false;
  for (const char16_t* p = text; *p; ++p) {
    if (*p == kLineFeed) {
      x = lineStart;
      y += step;
      wrapped = false;
      continue;
    }
    if (*p == kCarriageReturn) continue;
    if (x >= wrapAt) {
      x = lineStart;
      y += step;
      wrapped = true;
    }
    if (wrapped && *p == kSpace) continue;  // a wrapped line starts at its first word
    wrapped = false;
    GlyphWithEdge(m, *p, &x, &y, weight, colour, fill);
  }
}

}  // namespace

int32_t DrawParagraph(PixovaModule* m, const char16_t* text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      int32_t gap, int32_t offset) {
  text = OrEmpty(text);
  PixovaRect kept;
  const int64_t L = static_cast<int64_t>(left) + m->originX;
  const int64_t T = static_cast<int64_t>(top) + m->originY;
  const int64_t R = static_cast<int64_t>(right) + m->originX;
  const int64_t B = static_cast<int64_t>(bottom) + m->originY;
  auto narrow = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  SetClipBox(m, &kept, narrow(L), narrow(T), narrow(R), narrow(B));
  const double x0 = static_cast<double>(L);
  const double b0 = Baseline(m, T + offset);
  const double step = static_cast<double>(m->textSize) + gap;
  const double wrapAt = static_cast<double>(R - m->textSize);
  PrepareFontEngines(m);
  switch (m->textEffect) {
    case PIXOVA_EFFECT_SHADOW:
      ParagraphPass(m, text, x0 + 1, b0 + 1, wrapAt, step, m->bold, m->edgeColour, true);
      break;
    case PIXOVA_EFFECT_SHADOW_BACK:
      ParagraphPass(m, text, x0 - 1, b0 - 1, wrapAt, step, m->bold, m->edgeColour, true);
      break;
    case PIXOVA_EFFECT_OUTLINE:
      if (m->edgeWeight != 0) {
        ParagraphPass(m, text, x0, b0, wrapAt, step, m->bold + m->edgeWeight, m->edgeColour, false);
      }
      break;
    default: break;
  }
  ParagraphPass(m, text, x0, b0, wrapAt, step, m->bold, m->textColour, true);
  SetClipRect(m, nullptr, kept);
  return 0;
}

}  // namespace pixova
