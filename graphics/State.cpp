// The drawing state: colours, line width, origin, clip, gamma and text attributes.
#include <agg_gamma_functions.h>
#include "graphics/PixovaInternal.h"

namespace pixova {

// Red is the lowest byte, as in a Windows COLORREF: 0xFF8000 gives red 0, green 0.5 and blue 1.
// The result is opaque.
PixovaColour ColourFromRgb(uint32_t rgb) {
  return PixovaColour{static_cast<float>(rgb & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                      static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, 1.0f};
}

// The curve belongs to the shared rasterizer and so applies to each module that draws with it.
// textCoverage is emptied along with the change, so nothing kept there under the earlier curve is
// used with the new one.
void SetGamma(PixovaModule*, float g) {
  SharedState& s = Shared();
  s.rasterizer.gamma(agg::gamma_power(g));
  s.textCoverage.clear();
}

void SetRasterClip(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  SharedState& s = Shared();
  s.rasterizer.clip_box(left, top, right, bottom);
  // This record mirrors the box just given to the rasterizer; the two must be changed together.
  s.rasterClipped = true;
  s.rasterClip[0] = left;
  s.rasterClip[1] = top;
  s.rasterClip[2] = right;
  s.rasterClip[3] = bottom;
}

PixovaRect* SetClipBox(PixovaModule* m, PixovaRect* out, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // The old clip is copied out before it is overwritten, so a caller can restore it later. out may
  // be null.
  if (out) *out = m->clip;
  m->clip = PixovaRect{left, top, right, bottom};
  // The clip is in target pixels: the origin is not added to it.
  SetRasterClip(left, top, right, bottom);
  return out;
}

PixovaRect* SetClipRect(PixovaModule* m, PixovaRect* out, PixovaRect rect) {
  return SetClipBox(m, out, rect.left, rect.top, rect.right, rect.bottom);
}

void SetOrigin(PixovaModule* m, int32_t x, int32_t y) {
  m->originX = x;
  m->originY = y;
}

// Goes through the setters, so their limits and conversions hold for the defaults too: upright
// black text of size 14 with a white edge colour and an edge weight of 0.
void ResetTextAttributes(PixovaModule* m) {
  SetTextAngle(m, 0);
  SetTextBold(m, 0);
  SetTextFlag1(m, 0);
  SetTextFlag2(m, 0);
  SetTextSize(m, 14);
  SetTextEffect(m, PIXOVA_EFFECT_NONE);
  SetTextEdgeWeight(m, 0);
  SetTextColourRgb(m, 0x000000);
  SetEdgeColourRgb(m, 0xFFFFFF);
  SetTextScale(m, 100);
}

void SetColour(PixovaModule* m, PixovaColour colour) { m->colour = colour; }
void SetColourComponents(PixovaModule* m, float r, float g, float b, float a) { m->colour = PixovaColour{r, g, b, a}; }
// Leaves red, green and blue as they are; a later SetColour replaces this alpha as well.
void SetAlpha(PixovaModule* m, float a) { m->colour.a = a; }
void SetLineWidth(PixovaModule* m, float width) { m->lineWidth = width; }
void SetDashLength(PixovaModule* m, int32_t length) { m->dashLength = length; }
void SetStrokeOption(PixovaModule*, int32_t) {}
void SetTextSize(PixovaModule* m, int32_t size) { m->textSize = size; }

void SetTextBold(PixovaModule* m, int32_t bold) {
  // Larger values are cut to 5 and logged; smaller ones, negative included, are stored unchanged.
  if (bold >= 6) {
    bold = 5;
    Log(u"{Pixova} Warnning! text bold limit : 5 pixel\n");
  }
  m->bold = bold;
}

int32_t SetTextFlag1(PixovaModule*, int32_t flag) { return flag; }
int32_t SetTextFlag2(PixovaModule*, int32_t flag) { return flag; }
void SetTextColour(PixovaModule* m, PixovaColour colour) { m->textColour = colour; }
void SetTextColourRgb(PixovaModule* m, uint32_t rgb) { m->textColour = ColourFromRgb(rgb); }
void SetEdgeColour(PixovaModule* m, PixovaColour colour) { m->edgeColour = colour; }
void SetEdgeColourRgb(PixovaModule* m, uint32_t rgb) { m->edgeColour = ColourFromRgb(rgb); }
void SetTextEffect(PixovaModule* m, int32_t effect) { m->textEffect = effect; }

void SetTextEdgeWeight(PixovaModule* m, int32_t weight) {
  if (weight >= 6) {
    weight = 5;
    Log(u"{Pixova} Warnning! text edge weight limit : 5 pixel\n");
  }
  m->edgeWeight = weight;
}

// Angles between 91 and 269 degrees are turned by half a turn so that rotated text
// never stands upside down.
void SetTextAngle(PixovaModule* m, int32_t a) {
  if (a == 0) {
    m->textAngle = 0;
    return;
  }
  // Brings a negative angle into the range tested below: -90 becomes 270 and is kept.
  if (a < 0) a += 360;
  if (a < 91 || a > 269) {
    // The remainder takes off full turns: 450 is stored as 90.
    m->textAngle = a % 360;
  } else {
    // 120 is stored as 300. The sum is not reduced, so 200 is stored as 380, the same direction as
    // 20.
    m->textAngle = a + 180;
  }
}

int32_t SetTextScale(PixovaModule*, int32_t percent) { return percent; }

PixovaPoint* GetOrigin(PixovaModule* m, PixovaPoint* out) {
  if (out) *out = PixovaPoint{m->originX, m->originY};
  return out;
}

PixovaRect* GetClipRect(PixovaModule* m, PixovaRect* out) {
  if (out) *out = m->clip;
  return out;
}

PixovaColour* GetColour(PixovaModule* m, PixovaColour* out) {
  if (out) *out = m->colour;
  return out;
}

}  // namespace pixova
