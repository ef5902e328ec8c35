// Text through the module's table: measuring, glyphs, text lines with their effects,
// rotated text, text boxes and paragraphs. NanumGothicCoding has no kern table and at
// size 14 every Latin advance is 7 px and every Hangul one 14; NanumGothic kerns "AV";
// DejaVuSansMono has no Hangul.
#include <string>
#include <vector>

#include "tests/graphics/PixovaFixture.h"

namespace {

const std::string kCoding = "/usr/share/fonts/truetype/nanum/NanumGothicCoding.ttf";
const std::string kGothic = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class PixovaTextTest : public PixovaTest {
 protected:
  void SetUp() override {
    PixovaTest::SetUp();
    ASSERT_EQ(Init(200, 120), 1);
    ASSERT_EQ(UseFont(kCoding), 1);
    ops_->ResetTextAttributes(m_);  // size 14, no bold, no effect, black on white edge
  }
  PixovaColour Colour() {
    PixovaColour c{};
    ops_->GetColour(m_, &c);
    return c;
  }
  bool HasRed() const {
    for (int y = 0; y < ops_->GetHeight(m_); ++y) {
      for (int x = 0; x < ops_->GetWidth(m_); ++x) {
        if (At(x, y, 2) > 200 && At(x, y, 0) < 100) return true;
      }
    }
    return false;
  }
};

void ExpectBox(const PixovaRect& got, const PixovaRect& want) {
  EXPECT_EQ(got.left, want.left);
  EXPECT_EQ(got.top, want.top);
  EXPECT_EQ(got.right, want.right);
  EXPECT_EQ(got.bottom, want.bottom);
}

TEST_F(PixovaTextTest, MeasuringCountsGlyphsOnly) {
  struct Case {
    const char16_t* text;
    int width;
  };
  const Case cases[] = {
      {u"", 0},
      {u"AB", 14},
      {u"가나", 28},
      {u"A\uFFFDB", 14},
      {u"A\xD800"
       u"B",
       14},
      {u"\xDC00", 0},
      {u"A\nB", 21},
      {u"A\r\n\r\nB", 42},
  };
  for (const Case& c : cases) EXPECT_EQ(ops_->GetTextWidth(m_, c.text), c.width);
  EXPECT_EQ(ops_->GetTextWidth(m_, nullptr), 0);
  ops_->SetTextBold(m_, 2);
  EXPECT_EQ(ops_->GetTextWidth(m_, u""), 2);
  EXPECT_EQ(ops_->GetTextWidth(m_, u"AB"), 16);
  EXPECT_EQ(ops_->GetTextHeight(m_), 16);
  ops_->SetTextSize(m_, 20);
  EXPECT_EQ(ops_->GetTextHeight(m_), 22);

  ASSERT_EQ(UseFont(kGothic), 1);
  ops_->ResetTextAttributes(m_);
  EXPECT_EQ(ops_->GetTextWidth(m_, u"AV"), 19);  // no kerning in measuring
  ASSERT_EQ(UseFont(kDejaVu), 1);
  EXPECT_EQ(ops_->GetTextWidth(m_, u"한글"), 0);
}

TEST_F(PixovaTextTest, GlyphOperations) {
  double x = 10.0, y = 30.0;
  const PixovaColour black{0, 0, 0, 1};
  EXPECT_EQ(ops_->DrawGlyph(m_, u'A', &x, &y, 0, black), 1);
  EXPECT_DOUBLE_EQ(x, 17.0);
  EXPECT_EQ(ops_->DrawGlyphWithEdge(m_, u'가', &x, &y, 0, black, 1), 1);
  EXPECT_DOUBLE_EQ(x, 31.0);
  for (int ch : {10, 13, 0xFFFD, 0xD800, -1, 0x10000}) {
    EXPECT_EQ(ops_->DrawGlyph(m_, ch, &x, &y, 0, black), 0) << ch;
    EXPECT_EQ(ops_->DrawGlyphWithEdge(m_, ch, &x, &y, 1, black, 0), 0) << ch;
  }
  EXPECT_DOUBLE_EQ(x, 31.0);
  const PixovaRect box = PaintedBox();
  EXPECT_GE(box.left, 10);
  EXPECT_LE(box.right, 31);
  EXPECT_LE(box.bottom, 32);
  // The stroked rim leaves the inside of a big glyph empty where the fill covers it.
  ops_->ClearSurface(m_);
  ops_->SetTextSize(m_, 60);
  x = 20.0;
  y = 100.0;
  ops_->DrawGlyphWithEdge(m_, u'O', &x, &y, 0, black, 1);
  const int filled = PaintedCount();
  ops_->ClearSurface(m_);
  x = 20.0;
  ops_->DrawGlyphWithEdge(m_, u'O', &x, &y, 1, black, 0);
  EXPECT_GT(PaintedCount(), 0);
  ops_->ClearSurface(m_);
  x = 20.0;
  ops_->DrawGlyphWithEdge(m_, u'O', &x, &y, 3, black, 1);
  EXPECT_GT(PaintedCount(), filled);
}

TEST_F(PixovaTextTest, LineIsPlacedByItsTopLeftCorner) {
  // "A\nB" draws one line: LF is skipped without an advance.
  EXPECT_EQ(ops_->DrawText(m_, 10, 20, u"A\nB", 0), 24);
  const PixovaRect box = PaintedBox();
  EXPECT_GE(box.left, 10);
  EXPECT_LE(box.right, 23);
  EXPECT_GE(box.top, 20);
  EXPECT_LE(box.bottom, 20 + 14);
  // Centred: x - w / 2; the origin is added.
  ops_->ClearSurface(m_);
  ops_->SetOrigin(m_, 5, 0);
  EXPECT_EQ(ops_->DrawText(m_, 40, 20, u"AB", 1), 5 + 40 - 7 + 14);
  // Empty and absent texts draw nothing.
  ops_->ClearSurface(m_);
  ops_->DrawText(m_, 10, 10, u"", 0);
  ops_->DrawText(m_, 10, 10, nullptr, 0);
  ops_->DrawText(m_, 10, 10, u"\xD800\xFFFD\n\r", 0);
  EXPECT_EQ(PaintedCount(), 0);
}

TEST_F(PixovaTextTest, ClippedLineVisibilityTest) {
  PixovaRect old{};
  ops_->SetClipBox(m_, &old, 0, 0, 100, 100);
  const int w = ops_->GetTextWidth(m_, u"ABCD");
  ASSERT_EQ(w, 28);
  struct Case {
    int x, y, result;
  };
  const Case cases[] = {
      {-w - 1, 10, 0},   {100 + w + 1, 10, 0}, {100 + w, 10, 100 + 2 * w}, {10, -15, 0},
      {10, -14, 10 + w}, {10, 115, 0},         {10, 114, 10 + w},          {-w, 10, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ops_->DrawTextClipped(m_, c.x, c.y, u"ABCD", 0), c.result) << c.x << ", " << c.y;
  // Partly off the surface: clipped, never written outside (the sanitizer watches).
  ops_->ClearSurface(m_);
  EXPECT_EQ(ops_->DrawTextClipped(m_, -10, 110, u"ABCD가나다", 0), -10 + 28 + 42);
  EXPECT_EQ(ops_->DrawTextClipped(m_, -w + 3, 50, u"ABCD", 0), 3);
  EXPECT_TRUE(Painted(0, 55) || Painted(1, 55) || Painted(2, 55) || PaintedCount() > 0);
  // A negative final pen x comes back signed.
  ops_->SetClipBox(m_, &old, -500, 0, 100, 100);
  EXPECT_EQ(ops_->DrawTextClipped(m_, -100, 10, u"AB", 0), -86);
}

TEST_F(PixovaTextTest, EffectsDrawTheEdgeColourAtTheirOffsets) {
  ops_->SetEdgeColourRgb(m_, 0x0000FF);  // red
  ops_->DrawText(m_, 20, 20, u"HIJ", 0);
  const PixovaRect plain = PaintedBox();
  struct Case {
    int effect;
    int left, top, right, bottom;
  };
  const Case cases[] = {{1, 0, 0, 1, 1}, {2, -1, -1, 0, 0}, {3, -1, -1, 1, 1}};
  for (const Case& c : cases) {
    ops_->ClearSurface(m_);
    ops_->SetTextEffect(m_, c.effect);
    ops_->SetTextEdgeWeight(m_, 1);
    ops_->DrawText(m_, 20, 20, u"HIJ", 0);
    ExpectBox(PaintedBox(),
              PixovaRect{plain.left + c.left, plain.top + c.top, plain.right + c.right, plain.bottom + c.bottom});
    EXPECT_TRUE(HasRed()) << c.effect;
    // The same through the outline cache.
    ops_->ClearSurface(m_);
    ops_->DrawTextUnclipped(m_, 20, 20, u"HIJ", 0);
    EXPECT_TRUE(HasRed()) << c.effect;
  }
  // Effect 3 with edge weight 0: no outline.
  ops_->ClearSurface(m_);
  ops_->SetTextEdgeWeight(m_, 0);
  ops_->DrawText(m_, 20, 20, u"HIJ", 0);
  EXPECT_FALSE(HasRed());
}

TEST_F(PixovaTextTest, UnclippedTextIsEmboldenedByBold) {
  EXPECT_EQ(ops_->DrawTextUnclipped(m_, 10, 10, u"ABC", 0), 31);
  const int plain = PaintedCount();
  ops_->ClearSurface(m_);
  ops_->SetTextBold(m_, 2);
  EXPECT_EQ(ops_->DrawTextUnclipped(m_, 10, 10, u"ABC", 0), 31);
  EXPECT_GT(PaintedCount(), plain);
  // Off the surface: nothing written outside.
  ops_->DrawTextUnclipped(m_, -60000, -60000, u"ABC", 1);
  ops_->DrawTextUnclipped(m_, 190, 115, u"ABC가나다", 0);
}

TEST_F(PixovaTextTest, AlphaTextRestoresBothAlphas) {
  ops_->SetTextColour(m_, PixovaColour{0, 0, 0, 0.25f});
  ops_->SetEdgeColour(m_, PixovaColour{1, 1, 1, 0.5f});
  EXPECT_EQ(ops_->DrawTextAlpha(m_, 10, 10, u"AB", 0.5f, 0), 0);
  EXPECT_FLOAT_EQ(m_->textColour.a, 1.0f);
  EXPECT_FLOAT_EQ(m_->edgeColour.a, 1.0f);
  // Half alpha: no pixel is fully black.
  EXPECT_GT(PaintedCount(), 0);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) EXPECT_GE(At(x, y, 0), 100) << x << "," << y;
  }
}

// A single-line text drawn again at the same place is blended from the coverage its
// first drawing swept: the same pixels, in the colours of the moment; a changed
// gamma, clip, face or attribute draws it afresh.
TEST_F(PixovaTextTest, RepeatedTextsKeepTheirPixels) {
  auto draw = [&]() {
    ops_->ClearSurface(m_);
    ops_->DrawTextAlpha(m_, 100, 40, u"tovira 가나", 1.0f, 1);
    return Snapshot();
  };
  const std::vector<uint8_t> first = draw();
  EXPECT_EQ(draw(), first);
  ops_->SetTextEffect(m_, PIXOVA_EFFECT_OUTLINE);
  ops_->SetTextEdgeWeight(m_, 1);
  ops_->SetEdgeColourRgb(m_, 0x0000FF);  // red edge
  const std::vector<uint8_t> outlined = draw();
  EXPECT_NE(outlined, first);
  EXPECT_TRUE(HasRed());
  EXPECT_EQ(draw(), outlined);
  ops_->SetEdgeColourRgb(m_, 0xFF0000);  // blue edge: the kept coverage in the new colour
  draw();
  EXPECT_FALSE(HasRed());
  ops_->SetEdgeColourRgb(m_, 0x0000FF);
  ops_->SetGamma(m_, 1.0f);
  const std::vector<uint8_t> linear = draw();
  EXPECT_NE(linear, outlined);
  ops_->SetGamma(m_, 0.4f);
  EXPECT_EQ(draw(), outlined);
  // A clip through the text cuts it; the whole text comes back with the clip.
  ops_->SetClipBox(m_, nullptr, 0, 0, 100, 120);
  draw();
  for (int y = 0; y < 120; ++y) {
    for (int x = 101; x < 200; ++x) ASSERT_FALSE(Painted(x, y)) << x << "," << y;
  }
  ops_->SetClipBox(m_, nullptr, 0, 0, 200, 120);
  EXPECT_EQ(draw(), outlined);
  // Another face.
  ASSERT_EQ(UseFont(kDejaVu), 1);
  EXPECT_NE(draw(), outlined);
}

TEST_F(PixovaTextTest, KerningAppliesWithinOneTextOnly) {
  ASSERT_EQ(UseFont(kGothic), 1);
  EXPECT_EQ(ops_->DrawText(m_, 10, 10, u"AV", 0), 28);  // advance 18, kerned
  // "V" drawn after "A" lands where a fresh "V" does.
  ops_->ClearSurface(m_);
  ops_->DrawText(m_, 60, 60, u"V", 0);
  const std::vector<uint8_t> fresh = Snapshot();
  ops_->ClearSurface(m_);
  ops_->DrawText(m_, 10, 10, u"A", 0);
  ops_->ClearRect(m_, 0, 0, 200, 50);
  ops_->DrawText(m_, 60, 60, u"V", 0);
  EXPECT_EQ(Snapshot(), fresh);
  // The text pass is not kerned against the effect pass's last glyph: with a white
  // shadow on white the picture is that of the plain text, on both glyph paths.
  for (const bool unclipped : {false, true}) {
    ops_->SetTextEffect(m_, PIXOVA_EFFECT_NONE);
    ops_->ClearSurface(m_);
    unclipped ? ops_->DrawTextUnclipped(m_, 60, 60, u"VAV", 0) : ops_->DrawText(m_, 60, 60, u"VAV", 0);
    const std::vector<uint8_t> plain = Snapshot();
    ops_->SetTextEffect(m_, PIXOVA_EFFECT_SHADOW);
    ops_->SetEdgeColourRgb(m_, 0xFFFFFF);
    ops_->ClearSurface(m_);
    unclipped ? ops_->DrawTextUnclipped(m_, 60, 60, u"VAV", 0) : ops_->DrawText(m_, 60, 60, u"VAV", 0);
    EXPECT_EQ(Snapshot(), plain) << unclipped;
  }
  ops_->SetTextEffect(m_, PIXOVA_EFFECT_NONE);
  // Korean inside its box.
  ops_->ClearSurface(m_);
  ops_->SetClipBox(m_, nullptr, 10, 10, 150, 40);
  const int32_t end = ops_->DrawTextBoxValues(m_, u"한글 지도", 10, 10, 150, 40, 0, 0);
  EXPECT_GT(end, 10);
  const PixovaRect box = PaintedBox();
  EXPECT_GE(box.left, 10);
  EXPECT_LE(box.right, end);
  EXPECT_GE(box.top, 10);
  EXPECT_LT(box.bottom, 40);
  // A font without Hangul measures 0 and draws nothing.
  ASSERT_EQ(UseFont(kDejaVu), 1);
  ops_->ClearSurface(m_);
  ops_->DrawText(m_, 10, 10, u"한글", 0);
  ops_->DrawTextUnclipped(m_, 10, 10, u"한글", 0);
  EXPECT_EQ(PaintedCount(), 0);
}

TEST_F(PixovaTextTest, RotatedText) {
  ops_->SetColour(m_, PixovaColour{0, 1, 0, 1});
  ops_->SetTextAngle(m_, 30);
  EXPECT_EQ(ops_->DrawText(m_, 100, 60, u"AB", 1), 100);
  // The rotated path leaves its backing box colour as the drawing colour.
  const PixovaColour after = Colour();
  EXPECT_FLOAT_EQ(after.r, 0.1f);
  EXPECT_FLOAT_EQ(after.g, 0.1f);
  EXPECT_FLOAT_EQ(after.b, 0.3f);
  EXPECT_FLOAT_EQ(after.a, 0.3f);
  EXPECT_GT(PaintedCount(), 0);

  // Angle 90, centred, width 40: a tall thin picture around x + 2 from y - 20 to y + 20.
  ops_->ClearSurface(m_);
  ops_->SetTextAngle(m_, 90);
  ops_->SetTextBold(m_, 5);
  ASSERT_EQ(ops_->GetTextWidth(m_, u"ABCDE"), 40);
  ops_->DrawText(m_, 100, 60, u"ABCDE", 1);
  const PixovaRect box = PaintedBox();
  EXPECT_GE(box.left, 100 - 12);
  EXPECT_LE(box.right, 100 + 12);
  EXPECT_LE(box.top, 60 - 20);
  EXPECT_GE(box.bottom, 60 + 19);
  EXPECT_GE(box.top, 60 - 24);
  EXPECT_LE(box.bottom, 60 + 24);

  // Outside the clip by more than the width: 0 and the colour unchanged.
  ops_->SetColour(m_, PixovaColour{0, 1, 0, 1});
  EXPECT_EQ(ops_->DrawTextRotatedColour(m_, 1000, 60, u"AB", 45, 0, PixovaColour{0, 0, 0, 1}, 0), 0);
  EXPECT_FLOAT_EQ(Colour().g, 1.0f);
  EXPECT_EQ(ops_->DrawTextRotatedColour(m_, 100, 60, u"AB", 45, 0, PixovaColour{0, 0, 0, 1}, 0), 1);

  // With a shadow the backing box is drawn twice: darker.
  ops_->SetTextBold(m_, 0);
  ops_->ClearSurface(m_);
  ops_->DrawTextRotated(m_, 100, 60, u"", 1);
  const uint8_t once = At(100, 60, 1);
  ops_->ClearSurface(m_);
  ops_->SetTextEffect(m_, 1);
  ops_->DrawTextRotated(m_, 100, 60, u"", 1);
  EXPECT_LT(At(100, 60, 1), once);
  EXPECT_LT(once, 255);
  // Alpha text on the rotated path returns the rotated result.
  EXPECT_EQ(ops_->DrawTextAlpha(m_, 50, 50, u"AB", 0.5f, 0), 50);
  EXPECT_FLOAT_EQ(m_->textColour.a, 1.0f);
  ops_->DrawText(m_, -60000, 60000, u"AB", 0);
}

TEST_F(PixovaTextTest, TextBoxesAlignInTheirBox) {
  EXPECT_EQ(ops_->DrawTextBoxValues(m_, u"ABCD", 0, 0, 100, 40, 0x11, 0), 64);
  PixovaRect box = PaintedBox();
  EXPECT_GE(box.left, 36);
  EXPECT_LE(box.left, 37);
  EXPECT_GE(box.top, 13);
  EXPECT_LE(box.bottom, 13 + 14);
  const std::vector<uint8_t> centred = Snapshot();
  ops_->ClearSurface(m_);
  EXPECT_EQ(ops_->DrawTextBox(m_, u"ABCD", PixovaRect{0, 0, 100, 40}, 0x3 | 0x10, 0), 64);
  EXPECT_EQ(Snapshot(), centred);
  // A wrapped text that fits is the plain box.
  ops_->ClearSurface(m_);
  EXPECT_EQ(ops_->DrawTextWrapped(m_, u"ABCD", 0, 0, 100, 40, 0x111, 0), 64);
  EXPECT_EQ(Snapshot(), centred);
  // Right and bottom; the clip rectangle comes back.
  ops_->ClearSurface(m_);
  PixovaRect old{};
  ops_->SetClipBox(m_, &old, 1, 2, 199, 119);
  EXPECT_EQ(ops_->DrawTextBoxValues(m_, u"AB", 0, 0, 100, 40, 0x22, 0), 100);
  PixovaRect clip{};
  ops_->GetClipRect(m_, &clip);
  ExpectBox(clip, PixovaRect{1, 2, 199, 119});
  box = PaintedBox();
  EXPECT_LE(box.right, 99);
  EXPECT_GE(box.top, 40 - 14);
  EXPECT_LE(box.bottom, 39);
}

// A text wider or taller than its box is cut at the box's edges, in every effect the
// single-line glyphs are drawn with; the clip rectangle bounds a plain line the same way.
TEST_F(PixovaTextTest, TextBoxesCutWhatDoesNotFit) {
  const PixovaRect box{20, 30, 70, 44};  // 50 px: "서울 강남구 신사동" is 126 px at size 14
  for (const int effect : {PIXOVA_EFFECT_NONE, PIXOVA_EFFECT_SHADOW, PIXOVA_EFFECT_OUTLINE}) {
    SCOPED_TRACE(effect);
    ops_->ClearSurface(m_);
    ops_->SetTextEffect(m_, effect);
    ops_->SetTextEdgeWeight(m_, 1);
    ops_->SetTextSize(m_, 14);
    ops_->DrawTextBox(m_, u"서울 강남구 신사동", box, 0, 0);
    const PixovaRect painted = PaintedBox();
    EXPECT_GT(PaintedCount(), 0);
    EXPECT_GE(painted.left, box.left);
    EXPECT_LT(painted.right, box.right);
    // Size 20 in a box 14 px high: the glyphs' tops and bottoms are cut too.
    ops_->ClearSurface(m_);
    ops_->SetTextSize(m_, 20);
    ops_->DrawTextBox(m_, u"가나다", box, 0x10, 0);
    const PixovaRect tall = PaintedBox();
    EXPECT_GE(tall.top, box.top);
    EXPECT_LT(tall.bottom, box.bottom);
  }
  ops_->SetTextEffect(m_, PIXOVA_EFFECT_NONE);
  ops_->SetTextSize(m_, 14);
  ops_->ClearSurface(m_);
  PixovaRect old{};
  ops_->SetClipBox(m_, &old, 0, 0, 100, 120);
  ops_->DrawTextClipped(m_, 80, 10, u"ABCDEF", 0);
  EXPECT_GT(PaintedCount(), 0);
  EXPECT_LT(PaintedBox().right, 100);
  ops_->SetClipBox(m_, nullptr, old.left, old.top, old.right, old.bottom);
}

TEST_F(PixovaTextTest, WrappedTextStacksItsLines) {
  // Width 21 holds three Latin characters: three lines, bottom aligned.
  ops_->DrawTextWrapped(m_, u"ABCDEFGHI", 0, 0, 21, 100, 0x20, 0);
  const std::vector<uint8_t> wrapped = Snapshot();
  ops_->ClearSurface(m_);
  for (int i = 0; i < 3; ++i) {
    const std::u16string line = std::u16string(u"ABCDEFGHI").substr(i * 3, 3);
    ops_->DrawTextBox(m_, line.c_str(), PixovaRect{0, 58 + 14 * i, 21, 72 + 14 * i}, 0, 0);
  }
  EXPECT_EQ(Snapshot(), wrapped);
  // LF breaks a line too; vertical centring of two lines.
  ops_->ClearSurface(m_);
  ops_->DrawTextWrapped(m_, u"AB\nCD", 0, 0, 100, 100, 0x10, 0);
  const std::vector<uint8_t> twoLines = Snapshot();
  ops_->ClearSurface(m_);
  ops_->DrawTextBox(m_, u"AB", PixovaRect{0, 36, 100, 50}, 0, 0);
  ops_->DrawTextBox(m_, u"\nCD", PixovaRect{0, 50, 100, 64}, 0, 0);
  EXPECT_EQ(Snapshot(), twoLines);
  // A box narrower than one glyph: one character per line, and it ends.
  ops_->ClearSurface(m_);
  ops_->DrawTextWrapped(m_, u"ABC", 0, 0, 3, 100, 0x20, 0);
  const std::vector<uint8_t> narrow = Snapshot();
  ops_->ClearSurface(m_);
  for (int i = 0; i < 3; ++i) {
    const char16_t one[2] = {static_cast<char16_t>(u'A' + i), 0};
    ops_->DrawTextBox(m_, one, PixovaRect{0, 58 + 14 * i, 3, 72 + 14 * i}, 0, 0);
  }
  EXPECT_EQ(Snapshot(), narrow);
  // A line broken at a space starts at the next word: the spaces are not drawn.
  ops_->ClearSurface(m_);
  ops_->DrawTextWrapped(m_, u"ABC  DEF", 0, 0, 21, 100, 0x20, 0);
  const std::vector<uint8_t> words = Snapshot();
  ops_->ClearSurface(m_);
  ops_->DrawTextBox(m_, u"ABC", PixovaRect{0, 72, 21, 86}, 0, 0);
  ops_->DrawTextBox(m_, u"DEF", PixovaRect{0, 86, 21, 100}, 0, 0);
  EXPECT_EQ(Snapshot(), words);
  // Ten thousand characters.
  std::u16string longText;
  for (int i = 0; i < 10000; ++i) longText += (i % 37 == 36) ? u'\n' : static_cast<char16_t>(u'가' + i % 50);
  ops_->DrawTextWrapped(m_, longText.c_str(), 0, 0, 190, 110, 0, 0);
  ops_->DrawTextWrapped(m_, u"", 0, 0, 190, 110, 0x100, 0);
  ops_->DrawTextWrapped(m_, nullptr, 0, 0, 190, 110, 0x100, 0);
}

TEST_F(PixovaTextTest, StyledBoxSetsTheAttributes) {
  EXPECT_EQ(ops_->DrawTextBoxStyled(m_, u"", 0, 0, 100, 40, 0, 20, 3, 0x0000FF, 2, 0x00FF00), 0);
  EXPECT_EQ(ops_->DrawTextBoxStyled(m_, nullptr, 0, 0, 100, 40, 0, 20, 3, 0x0000FF, 2, 0x00FF00), 0);
  EXPECT_EQ(m_->textSize, 14);
  EXPECT_EQ(m_->bold, 0);
  EXPECT_EQ(m_->edgeWeight, 0);
  EXPECT_FLOAT_EQ(m_->textColour.r, 0.0f);
  EXPECT_EQ(ops_->DrawTextBoxStyled(m_, u"AB", 0, 0, 100, 40, 0, 20, 3, 0x0000FF, 2, 0x00FF00), 20);
  EXPECT_EQ(m_->textSize, 20);
  EXPECT_EQ(m_->bold, 3);
  EXPECT_EQ(m_->edgeWeight, 2);
  EXPECT_FLOAT_EQ(m_->textColour.r, 1.0f);
  EXPECT_FLOAT_EQ(m_->edgeColour.g, 1.0f);
  EXPECT_TRUE(HasRed());
}

TEST_F(PixovaTextTest, Paragraphs) {
  struct Case {
    const char16_t* text;
    int right;
    int height;
  };
  const Case cases[] = {
      {u"AB", 100, 14 + 6},
      {u"A\nB", 100, 2 * (14 + 6)},
      {u"", 100, 14 + 6},
      // Wrap when the pen is at or beyond right - size: 28 >= 42 - 14.
      {u"ABCDEF", 42, 2 * (14 + 6)},
      {u"A\r\rB", 100, 14 + 6},
  };
  for (const Case& c : cases) EXPECT_EQ(ops_->MeasureWrappedText(m_, c.text, 0, 0, c.right, 0, 6), c.height) << c.right;

  PixovaRect old{};
  ops_->SetClipBox(m_, &old, 3, 4, 150, 110);
  ops_->SetTextEffect(m_, 3);
  ops_->SetTextEdgeWeight(m_, 1);
  ops_->SetEdgeColourRgb(m_, 0x0000FF);
  EXPECT_EQ(ops_->DrawParagraph(m_, u"ABCDEF\nGH", 10, 10, 52, 100, 6, 0), 0);
  PixovaRect clip{};
  ops_->GetClipRect(m_, &clip);
  ExpectBox(clip, PixovaRect{3, 4, 150, 110});
  const PixovaRect box = PaintedBox();
  EXPECT_GE(box.left, 9);
  EXPECT_LE(box.right, 52);
  EXPECT_GE(box.top, 10);
  // Three lines: "ABCD", "EF", "GH".
  EXPECT_GT(box.bottom, 10 + 2 * 20);
  EXPECT_LE(box.bottom, 10 + 3 * 20);
  EXPECT_TRUE(HasRed());
  // Shadow passes and an empty paragraph.
  for (int effect : {1, 2}) {
    ops_->SetTextEffect(m_, effect);
    ops_->DrawParagraph(m_, u"AB", 10, 10, 52, 100, 6, 3);
  }
  ops_->DrawParagraph(m_, u"", 10, 10, 52, 100, 6, 0);
  ops_->DrawParagraph(m_, nullptr, 10, 10, 52, 100, 6, 0);

  // A wrap at a space: the next line starts at the next word, as after a line feed.
  ops_->SetTextEffect(m_, 0);
  EXPECT_EQ(ops_->MeasureWrappedText(m_, u"ABCD  EF", 0, 0, 42, 0, 6), 2 * (14 + 6));
  ops_->ClearSurface(m_);
  ops_->DrawParagraph(m_, u"ABCD  EF", 10, 10, 52, 100, 6, 0);
  const std::vector<uint8_t> wrapped = Snapshot();
  ops_->ClearSurface(m_);
  ops_->DrawParagraph(m_, u"ABCD\nEF", 10, 10, 52, 100, 6, 0);
  EXPECT_EQ(Snapshot(), wrapped);
}

TEST_F(PixovaTextTest, OddSizesAndBoxesEnd) {
  for (int size : {0, -5, 1, 200}) {
    ops_->SetTextSize(m_, size);
    ops_->DrawText(m_, 10, 10, u"AB가", 0);
    ops_->DrawTextUnclipped(m_, 10, 10, u"AB가", 1);
    ops_->GetTextWidth(m_, u"AB가");
    ops_->MeasureWrappedText(m_, u"AB\n가나다라", 50, 0, 10, 0, 6);
    ops_->DrawParagraph(m_, u"AB\n가나다라", 50, 0, 10, 100, 6, 0);
    ops_->DrawTextWrapped(m_, u"ABCDEFGH", 50, 0, 10, 100, 0x110, 0);
    ops_->DrawTextBoxValues(m_, u"AB", 100, 100, 0, 0, 0x22, 0);
  }
  // A size of 0 or below has no glyphs: nothing drawn, width = bold.
  ops_->ClearSurface(m_);
  ops_->SetTextBold(m_, 1);
  for (int size : {0, -5}) {
    ops_->SetTextSize(m_, size);
    EXPECT_EQ(ops_->GetTextWidth(m_, u"AB"), 1);
    ops_->DrawText(m_, 10, 10, u"AB", 0);
    ops_->DrawTextUnclipped(m_, 10, 10, u"AB", 0);
  }
  EXPECT_EQ(PaintedCount(), 0);
  ops_->SetTextSize(m_, 14);
  EXPECT_EQ(ops_->GetTextWidth(m_, u"AB"), 15);
}

TEST_F(PixovaTextTest, ManyFontFilesInOneProcess) {
  // More distinct files than the engines hold faces: each load still takes effect.
  for (int i = 0; i < 40; ++i) {
    const std::string link = env_.Native("Data/font/f" + std::to_string(i) + ".ttf");
    ASSERT_EQ(symlink((i % 2 ? kCoding : kDejaVu).c_str(), link.c_str()), 0);
    const std::string name = "\\Data\\font\\f" + std::to_string(i) + ".ttf";
    ASSERT_EQ(ops_->LoadFont(m_, std::u16string(name.begin(), name.end()).c_str(), 0), 1);
    EXPECT_EQ(ops_->GetTextWidth(m_, u"가"), i % 2 ? 14 : 0) << i;
  }
  ASSERT_EQ(UseFont(kCoding), 1);
  EXPECT_EQ(ops_->DrawText(m_, 10, 10, u"AB", 0), 24);
  EXPECT_GT(PaintedCount(), 0);
}

TEST_F(PixovaTextTest, ManySizesAndFilesInOneProcess) {
  // Every (face, size) is one entry of the glyph caches; far more of them than the
  // caches hold, each still measured and drawn as the first time.
  ASSERT_EQ(UseFont(kCoding), 1);
  std::vector<int32_t> widths;
  for (int size = 8; size < 48; ++size) {
    ops_->SetTextSize(m_, size);
    widths.push_back(ops_->GetTextWidth(m_, u"가나"));
    EXPECT_GT(widths.back(), 0) << size;
  }
  for (int i = 0; i < 12; ++i) {
    const std::string link = env_.Native("Data/font/s" + std::to_string(i) + ".ttf");
    ASSERT_EQ(symlink(kCoding.c_str(), link.c_str()), 0);
    const std::string name = "\\Data\\font\\s" + std::to_string(i) + ".ttf";
    ASSERT_EQ(ops_->LoadFont(m_, std::u16string(name.begin(), name.end()).c_str(), 0), 1);
    for (int size = 8; size < 48; size += 5) {
      ops_->SetTextSize(m_, size);
      EXPECT_EQ(ops_->GetTextWidth(m_, u"가나"), widths[static_cast<size_t>(size - 8)]) << i << " " << size;
    }
  }
  ops_->SetTextSize(m_, 20);
  EXPECT_GT(ops_->DrawText(m_, 10, 10, u"AB", 0), 0);
  EXPECT_GT(PaintedCount(), 0);
}

TEST_F(PixovaTextTest, DemonstrationSlotsCountTheirGlyphs) {
  ops_->SetOrigin(m_, -90, -100);  // the sample starts at (origin + 100, origin + 150 + size)
  EXPECT_EQ(ops_->DrawTextSample(m_, u"AB\nC\xFFFD"), 3);
  EXPECT_GT(PaintedCount(), 0);
  EXPECT_EQ(ops_->DrawTextTransformed(m_, u"AB\nC"), 3);
  EXPECT_EQ(ops_->DrawTextSample(m_, u""), 0);
  // The engine's transform is back: measuring is unchanged.
  EXPECT_EQ(ops_->GetTextWidth(m_, u"AB"), 14);
}

}  // namespace
