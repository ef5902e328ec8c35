// Colour adjustment of the loaded theme: brightness and saturation steps from the
// base colours, through HSV.
#include "tests/display/ThemeFixture.h"

namespace {

using themefix::ExpectColour;
using themewriter::Theme;

class Colours : public themefix::ThemeTest {
 protected:
  // A theme whose pens and brushes carry the given colours (0x00BBGGRR).
  void LoadColours(const std::vector<uint32_t>& pens, const std::vector<uint32_t>& brushes) {
    // Theme colours are 0x00BBGGRR, so 0x0000E5 is a red of 229/255 = 0.898 and 0x606000 has green
    // and blue at 96/255 with no red.
    Theme t;
    t.levelCount = 1;
    for (uint32_t c : pens) t.pens.push_back({c, 3, 0});
    for (uint32_t c : brushes) t.brushes.push_back({c, 0});
    style_->Load(PutTheme(t).c_str());
    ASSERT_EQ(style_->penCount(), pens.size());
  }
};

TEST_F(Colours, StepsChangeColoursFromTheirBase) {
  // red, a red of value 0.9, grey 0x80, dark teal
  LoadColours({0x0000FF, 0x0000E5, 0x808080, 0x606000}, {0x0000FF});
  const ThemePaletteEntry* pens = style_->pens();
  const float grey = 128 / 255.f;

  // Step -5 scales saturation by 0.1. Full red keeps its value of 1 and drops to saturation 0.1,
  // so green and blue rise to 1 x (1 - 0.1) = 0.9. Grey has saturation 0, which no factor can
  // change.
  style_->AdjustColours(0, -5);
  ExpectColour(pens[0].colour, 1, 0.9f, 0.9f, 1);
  ExpectColour(style_->brushes()[0].colour, 1, 0.9f, 0.9f, 1);
  ExpectColour(pens[2].colour, grey, grey, grey, 1);  // grey keeps its grey
  ExpectColour(pens[0].baseColour, 1, 0, 0, 1);       // the base stays

  // Saturation step 0 brings pen 0 back from pale to full red, which works because the result is
  // computed from baseColour and not from the last colour.
  style_->AdjustColours(5, 0);
  ExpectColour(pens[1].colour, 1, 0, 0, 1);  // value 0.898 x 1.3 clamps to 1
  const float bright = grey * 1.3f;
  ExpectColour(pens[2].colour, bright, bright, bright, 1, 1e-4f);
  ExpectColour(pens[0].colour, 1, 0, 0, 1);

  style_->AdjustColours(0, 0);
  for (int i = 0; i < 4; ++i)
    ExpectColour(pens[i].colour, pens[i].baseColour.r, pens[i].baseColour.g, pens[i].baseColour.b, 1);
  ExpectColour(pens[3].colour, 0, 0x60 / 255.f, 0x60 / 255.f, 1);
}

TEST_F(Colours, RepeatsAndOutOfRangeStepsAreStable) {
  LoadColours({0x3366CC, 0x20A040}, {0x808000});
  auto snapshot = [&] {
    std::vector<PixovaColour> out;
    for (int i = 0; i < 2; ++i) out.push_back(style_->pens()[i].colour);
    out.push_back(style_->brushes()[0].colour);
    return out;
  };
  auto same = [](const std::vector<PixovaColour>& a, const std::vector<PixovaColour>& b) {
    for (size_t i = 0; i < a.size(); ++i) ExpectColour(a[i], b[i].r, b[i].g, b[i].b, b[i].a, 1e-6f);
  };
  style_->AdjustColours(3, -2);
  const auto once = snapshot();
  style_->AdjustColours(3, -2);
  same(snapshot(), once);  // always from the base colours

  // Steps beyond 5 in either direction must act like the nearest limit. INT32_MIN has no positive
  // counterpart in 32 bits, so a clamp that negated or took the absolute value first would
  // overflow.
  const struct { int big, clamped; } steps[] = {{9, 5}, {-9, -5}, {1000, 5}, {INT32_MIN, -5}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.big);
    style_->AdjustColours(s.clamped, s.clamped);
    const auto expected = snapshot();
    style_->AdjustColours(s.big, s.big);
    same(snapshot(), expected);
  }
  // The factors are floats widened to double. 0.7f is not the same double as 0.7, so the expected
  // value has to take the same route.
  EXPECT_DOUBLE_EQ(ThemeStyle::BrightnessFactor(-5), static_cast<double>(0.7f));
  EXPECT_DOUBLE_EQ(ThemeStyle::SaturationFactor(5), static_cast<double>(3.5f));
  EXPECT_DOUBLE_EQ(ThemeStyle::SaturationFactor(77), static_cast<double>(3.5f));
}

// Each colour goes to HSV and back. Hue is in degrees and stays non-negative: for (1, 0, 0.25) it
// is 60 x (0 - 0.25) = -15, stored as 345. Greys and black have no hue and report 0.
TEST_F(Colours, HsvConversions) {
  const struct {
    float r, g, b;
    double h, s, v;
  } cases[] = {
      {1, 0, 0, 0, 1, 1},     {0, 1, 0, 120, 1, 1},         {0, 0, 1, 240, 1, 1},          {1, 0, 1, 300, 1, 1},
      {1, 1, 0, 60, 1, 1},    {0, 0.5f, 0.5f, 180, 1, 0.5}, {0.5f, 0.5f, 0.5f, 0, 0, 0.5}, {0, 0, 0, 0, 0, 0},
      {1, 0.5f, 0, 30, 1, 1}, {1, 0, 0.25f, 345, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
    HsvColour hsv{};
    // The hue comes back both as the return value and in hsv.h, and alpha passes through
    // unchanged.
    EXPECT_NEAR(style_->RgbToHsv(c.r, c.g, c.b, 0.25f, &hsv), c.h, 1e-9);
    EXPECT_NEAR(hsv.h, c.h, 1e-9);
    EXPECT_NEAR(hsv.s, c.s, 1e-9);
    EXPECT_NEAR(hsv.v, c.v, 1e-9);
    EXPECT_DOUBLE_EQ(hsv.a, 0.25);
    PixovaColour back{};
    style_->HsvToRgb(hsv.h, hsv.s, hsv.v, hsv.a, &back);
    ExpectColour(back, c.r, c.g, c.b, 0.25f);
  }
  // A hue of exactly 360 counts as 0.
  PixovaColour c{};
  // 360 / 60 gives sector 6, one past the sectors 0 to 5, so it has to wrap to red.
  style_->HsvToRgb(360.0, 1.0, 1.0, 1.0, &c);
  ExpectColour(c, 1, 0, 0, 1);
}

}  // namespace
