// Colour adjustment: every pen and brush colour recomputed from its base colour
// with a brightness and a saturation factor, through HSV.
#include "display/ThemeStyle_colour.h"

#include <cmath>

#include "display/ThemeStyle.h"

// Step 0 lands on entry 5, factor 1.0; step -2 reads entry 3, which is 0.88.
double ThemeStyle::BrightnessFactor(int32_t step) {
  return static_cast<double>(kThemeBrightnessFactors[ColourStepIndex(step)]);
}
double ThemeStyle::SaturationFactor(int32_t step) {
  return static_cast<double>(kThemeSaturationFactors[ColourStepIndex(step)]);
}

namespace {
double Clamp01(double v) { return v > 1.0 ? 1.0 : (v < 0.0 ? 0.0 : v); }
}  // namespace

// Results are computed from baseColour and written to colour, so repeated calls do not accumulate
// and an earlier adjustment leaves no trace.
void ThemeStyle::AdjustColours(int32_t brightnessStep, int32_t saturationStep) {
  // Steps outside the tables are clamped to their ends.
  const double fb = brightness_[ColourStepIndex(brightnessStep)];
  const double fs = saturation_[ColourStepIndex(saturationStep)];
  auto adjust = [&](ThemePaletteEntry* table, int count) {
    for (int i = 0; i < count; ++i) {
      const PixovaColour& base = table[i].baseColour;
      HsvColour hsv{};
      RgbToHsv(base.r, base.g, base.b, base.a, &hsv);
      // A factor above 1 can overshoot: 0.9 * 1.3 = 1.17 is cut to 1.
      hsv.v = Clamp01(hsv.v * fb);
      // A grey has saturation 0 and stays grey whatever the factor.
      hsv.s = Clamp01(hsv.s * fs);
      HsvToRgb(hsv.h, hsv.s, hsv.v, hsv.a, &table[i].colour);
    }
  };
  adjust(brushes_, brushCount_);
  adjust(pens_, penCount_);
}

double ThemeStyle::RgbToHsv(float r, float g, float b, float a, HsvColour* out) {
  const double R = r, G = g, B = b;
  const double max = R > G ? (R > B ? R : B) : (G > B ? G : B);
  const double min = R < G ? (R < B ? R : B) : (G < B ? G : B);
  HsvColour hsv{0.0, 0.0, max, static_cast<double>(a)};
  // Black has max 0, so the division is skipped and it counts as unsaturated.
  hsv.s = max == 0.0 ? 0.0 : (max - min) / max;
  if (hsv.s != 0.0) {
    const double d = max - min;
    // The largest channel picks the sector, with red winning ties. For (1, 0, 0.5) this gives -30,
    // which the wrap below turns into 330.
    if (R == max) hsv.h = 60.0 * (G - B) / d;
    else if (G == max) hsv.h = 120.0 + 60.0 * (B - R) / d;
    else hsv.h = 240.0 + 60.0 * (R - G) / d;
    if (hsv.h < 0.0) hsv.h += 360.0;
  }
  if (out) *out = hsv;
  return hsv.h;
}

void ThemeStyle::HsvToRgb(double h, double s, double v, double a, PixovaColour* out) {
  if (!out) return;
  double r = v, g = v, b = v;
  if (s != 0.0) {
    // The inner fmod keeps the sign, so -30 needs the added 360 to become 330. The result keeps
    // the sector index within 0..5.
    if (h >= 360.0 || h < 0.0) h = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0);  // 360 counts as 0
    const double hh = h / 60.0;
    const int i = static_cast<int>(hh);
    const double f = hh - i;
    // Hue 90 with s = v = 1 gives i = 1, f = 0.5, p = 0 and q = 0.5, hence (0.5, 1, 0).
    const double p = v * (1.0 - s), q = v * (1.0 - s * f), t = v * (1.0 - s * (1.0 - f));
    switch (i) {
      case 0: r = v, g = t, b = p; break;
      case 1: r = q, g = v, b = p; break;
      case 2: r = p, g = v, b = t; break;
      case 3: r = p, g = q, b = v; break;
      case 4: r = t, g = p, b = v; break;
      default: r = v, g = p, b = q; break;
    }
  }
  *out = PixovaColour{static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a)};
}
