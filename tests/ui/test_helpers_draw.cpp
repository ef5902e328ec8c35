// The shell's drawing helpers: pictures fitted into boxes, DIB stretching that leaves
// the caller's header alone, text abbreviation and the text size for a box height.
#include <vector>

#include "tests/ui/LayoutFixture.h"
#include "ui/DrawHelpers.h"

namespace {
// A memory DC over a 24-bit DIB section, filled white.
struct Target {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  int w, h;
  // The DIB section is selected into the DC for the whole life of the object, so drawing and
  // GetPixel both work on it directly.
  Target(int width, int height) : w(width), h(height) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader = {40, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    bmp = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bmp);
    RECT r = {0, 0, width, height};
    HBRUSH white = CreateSolidBrush(0xFFFFFF);
    FillRect(dc, &r, white);
    DeleteObject(white);
  }
  ~Target() {
    // A bitmap cannot be deleted while it is selected into a DC, so the original one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  // Lists the pixels row by row from the top, so two targets of equal size can be compared with
  // ==.
  std::vector<COLORREF> Pixels() const {
    std::vector<COLORREF> out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.push_back(GetPixel(dc, x, y));
    return out;
  }
};

// A 24-bit picture; rows given from the top; `topDown` stores them top-down.
struct Picture {
  BITMAPINFOHEADER header{};
  std::vector<uint8_t> bits;
  Picture(int w, int h, bool topDown, COLORREF (*colourAt)(int x, int y)) {
    // DIB rows are padded to a multiple of 4 bytes: a width of 10 needs 30 bytes and takes 32.
    const int stride = ((w * 3 + 3) / 4) * 4;
    bits.assign(static_cast<size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y) {
      // In a bottom-up picture the top row is stored last: with h = 4, y = 0 goes to row 3.
      const int row = topDown ? y : h - 1 - y;
      for (int x = 0; x < w; ++x) {
        const COLORREF c = colourAt(x, y);
        uint8_t* p = &bits[static_cast<size_t>(row) * stride + 3 * x];
        // A COLORREF keeps red in its low byte, while a 24-bit DIB stores blue first, so the order
        // is reversed here.
        p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c);
      }
    }
    // A negative height is how the header marks top-down rows.
    header = {40, w, topDown ? -h : h, 1, 24, BI_RGB, static_cast<DWORD>(stride * h), 0, 0, 0, 0};
  }
};
}  // namespace

TEST(Helpers, FontSizeForHeightTable) {
  // Pairs of box height and text size, taken on both sides of the steps at 14, 20, 40, 60 and 90.
  // From 90 on the size falls back to 16 instead of growing further.
  const int cases[][2] = {{0, 12},  {13, 12}, {14, 16}, {19, 16}, {20, 20}, {39, 20},
                          {40, 26}, {59, 26}, {60, 30}, {89, 30}, {90, 16}, {500, 16}};
  for (const auto& c : cases) EXPECT_EQ(FontSizeForHeight(5, 100, 50, 100 + c[0]), c[1]) << c[0];
}

TEST(Helpers, TopDownPictureDrawnTwiceStaysUpright) {
  // Only the top row is red, so a picture drawn upside down would show at once.
  Picture pic(4, 4, true, [](int, int y) -> COLORREF { return y == 0 ? 0x0000FF : 0xFF0000; });
  const BITMAPINFOHEADER before = pic.header;
  // Two targets are needed because the harm would show in the second draw: if the first call
  // flipped the height's sign in the caller's header, the second would read the rows the other way
  // up.
  Target a(4, 4), b(4, 4);
  EXPECT_NE(DrawImageFit(a.dc, 24, &pic.header, pic.bits.data(), 0, 0, 4, 4, 0, 0, 4, 4, 0), 0);
  EXPECT_NE(DrawImageFit(b.dc, 24, &pic.header, pic.bits.data(), 0, 0, 4, 4, 0, 0, 4, 4, 0), 0);
  EXPECT_EQ(pic.header.biHeight, before.biHeight);
  EXPECT_EQ(memcmp(&pic.header, &before, sizeof(before)), 0);
  EXPECT_EQ(a.Pixels(), b.Pixels());
  EXPECT_EQ(GetPixel(a.dc, 1, 0), 0x0000FFu);  // red on top
  EXPECT_EQ(GetPixel(a.dc, 1, 3), 0xFF0000u);
  StretchBitmap(b.dc, 24, &pic.header, pic.bits.data(), 0, 0, 4, 4, 0, 0, 4, 4);
  EXPECT_EQ(pic.header.biHeight, -4);
  EXPECT_EQ(GetPixel(b.dc, 2, 0), 0x0000FFu);
}

TEST(Helpers, FitWithoutFillCentresAScaledDownPicture) {
  Picture pic(640, 480, false, [](int, int) -> COLORREF { return 0x00FF00; });
  Target t(400, 400);
  DrawImageFit(t.dc, 24, &pic.header, pic.bits.data(), 40, 20, 320, 320, 0, 0, 640, 480, 0);
  // 320 x 240 at (40, 20 + 40).
  EXPECT_EQ(GetPixel(t.dc, 40, 59), 0xFFFFFFu);
  // The tighter side decides the scale: 320 / 640 is 0.5, 320 / 480 about 0.67. The samples take
  // corners of the scaled picture and pixels just outside it.
  EXPECT_EQ(GetPixel(t.dc, 40, 60), 0x00FF00u);
  EXPECT_EQ(GetPixel(t.dc, 359, 299), 0x00FF00u);
  EXPECT_EQ(GetPixel(t.dc, 360, 299), 0xFFFFFFu);
  EXPECT_EQ(GetPixel(t.dc, 100, 300), 0xFFFFFFu);
  EXPECT_EQ(pic.header.biHeight, 480);
  // A small picture is never enlarged.
  Picture small(10, 10, false, [](int, int) -> COLORREF { return 0x0000FF; });
  Target u(100, 100);
  DrawImageFit(u.dc, 24, &small.header, small.bits.data(), 0, 0, 100, 100, 0, 0, 10, 10, 0);
  // At its own size the picture is centred at (100 - 10) / 2 = 45 and covers 45 to 54 in both
  // directions.
  EXPECT_EQ(GetPixel(u.dc, 45, 45), 0x0000FFu);
  EXPECT_EQ(GetPixel(u.dc, 44, 45), 0xFFFFFFu);
  EXPECT_EQ(GetPixel(u.dc, 55, 45), 0xFFFFFFu);
}

TEST(Helpers, FitWithFillCoversTheBox) {
  Picture pic(40, 20, false, [](int x, int) -> COLORREF { return x < 20 ? 0x0000FF : 0xFF0000; });
  Target t(30, 30);
  DrawImageFit(t.dc, 24, &pic.header, pic.bits.data(), 0, 0, 30, 30, 0, 0, 40, 20, 1);
  // The two halves differ in colour, so red at the left edge and blue at the right show that the
  // division between them still falls inside the box.
  EXPECT_EQ(GetPixel(t.dc, 0, 15), 0x0000FFu);
  EXPECT_EQ(GetPixel(t.dc, 29, 15), 0xFF0000u);
}

TEST(Helpers, EmptyBoxOrSourceDrawsNothing) {
  Picture pic(4, 4, false, [](int, int) -> COLORREF { return 0; });
  Target t(8, 8);
  // Zero box width, zero source height and negative box height must each return 0 before a pixel
  // is touched.
  EXPECT_EQ(DrawImageFit(t.dc, 24, &pic.header, pic.bits.data(), 0, 0, 0, 8, 0, 0, 4, 4, 0), 0);
  EXPECT_EQ(DrawImageFit(t.dc, 24, &pic.header, pic.bits.data(), 0, 0, 8, 8, 0, 0, 4, 0, 1), 0);
  EXPECT_EQ(StretchBitmap(t.dc, 24, &pic.header, pic.bits.data(), 0, 0, 8, -1, 0, 0, 4, 4), 0);
  for (COLORREF c : t.Pixels()) ASSERT_EQ(c, 0xFFFFFFu);
}

TEST_F(UiTest, AbbreviateTextFitsAnyLength) {
  PixovaModule* px = frame_->pixova();
  // The size has to be set before measuring, since the widths compared below depend on it.
  px->ops->SetTextSize(px, 16);
  std::u16string out;
  const std::u16string longText(400, u'가');
  ASSERT_EQ(AbbreviateText(px, 100, 0, &out, longText.c_str()), 1);
  EXPECT_LE(px->ops->GetTextWidth(px, out.c_str()), 100);
  // At least one character must be kept besides the two dots; this also keeps the substr below in
  // range.
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out.substr(out.size() - 2), u"..");
  // One more character would not fit.
  std::u16string longer = longText.substr(0, out.size() - 1) + u"..";
  // The result is the longest that fits: if it keeps 5 characters before the dots, 6 with the dots
  // must be wider than 100.
  EXPECT_GT(px->ops->GetTextWidth(px, longer.c_str()), 100);
  // When not even the dots fit, the result is still the two dots and the call succeeds.
  ASSERT_EQ(AbbreviateText(px, 1, 0, &out, u"abcdef"), 1);
  EXPECT_EQ(out, u"..");
  // Null text is reported as 0, whereas empty text is valid and replaces the earlier content of
  // `out` with an empty string.
  EXPECT_EQ(AbbreviateText(px, 100, 0, &out, nullptr), 0);
  ASSERT_EQ(AbbreviateText(px, 100, 0, &out, u""), 1);
  EXPECT_EQ(out, u"");
  FitText(px, 1000, u"short", &out);
  EXPECT_EQ(out, u"short");
  // DrawTextInBox draws an overlong text shortened inside its box.
  frame_->ClearSurface(0xFFFFFF);
  DrawTextInBox(px, longText.c_str(), 10, 10, 110, 40, 1 | 0x10, 16, 1, 0x000000, 0, 0xFFFFFF);
  bool inked = false;
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 110; ++x) inked |= frame_->SurfacePixel(x, y) != 0xFFFFFFu;
  EXPECT_TRUE(inked);
  // Column 115 lies five pixels right of the box, where an unshortened text would have run on.
  for (int y = 0; y < 60; ++y) EXPECT_EQ(frame_->SurfacePixel(115, y), 0xFFFFFFu);
}
