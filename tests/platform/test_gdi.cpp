// GDI: object handles, DIB formats, blits, transparent copies and drawing, checked
// against hand-computed pixels. Pictures are written as letter grids, rows joined
// by '/', one letter a pixel ('.' = the background).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ceplat/ceplat.h"
#include "tests/support/TestEnv.h"

namespace {

// Colours exact in every format (555 and 565 included): green 0 or 255, red and
// blue 0, 0x84 or 255.
struct Letter {
  char c;
  COLORREF colour;
};
// The order matters: MakeInfo uses this list as the default 8-bit palette, so '.' is index 0, 'A'
// 1 and 'B' 2. Zeroed 8-bit pixels therefore read as '.', while zeroed pixels of the other formats
// read as 'Z'.
const std::vector<Letter> kLetters = {
    {'.', RGB(0x84, 0xFF, 0x84)}, {'A', RGB(255, 0, 0)},     {'B', RGB(0, 255, 0)},     {'C', RGB(0, 0, 255)},
    {'D', RGB(255, 255, 0)},      {'E', RGB(0x84, 0, 0xFF)}, {'F', RGB(255, 255, 255)}, {'Z', RGB(0, 0, 0)},
};

// One DIB layout to run a test with. The masks, in red, green, blue order, count only with
// BI_BITFIELDS, and topDown becomes the sign of biHeight in MakeInfo.
struct Format {
  const char* name;
  int bpp;
  DWORD compression;
  bool topDown;
  DWORD masks[3];
};
const Format k8{"8", 8, BI_RGB, false, {}};
const Format k555{"555", 16, BI_RGB, true, {}};
const Format k565{"565", 16, BI_BITFIELDS, false, {0xF800, 0x07E0, 0x001F}};
// The same bit layout as k555, but spelled out with masks, so both ways of describing 5-5-5 pixels
// are covered.
const Format k555f{"555f", 16, BI_BITFIELDS, true, {0x7C00, 0x03E0, 0x001F}};
const Format k24{"24", 24, BI_RGB, false, {}};
const Format k24td{"24td", 24, BI_RGB, true, {}};
const Format k32{"32", 32, BI_RGB, true, {}};
const std::vector<Format> kFormats = {k8, k555, k565, k555f, k24, k24td, k32};

// A BITMAPINFO with room for a colour table or masks.
struct Info {
  BITMAPINFOHEADER h{};
  RGBQUAD colours[256]{};
  // The cast works because the header comes first and the table follows it directly, as in a
  // BITMAPINFO. 256 entries are enough for a full 8-bit palette, so h and colours must keep their
  // order and nothing may go between them.
  const BITMAPINFO* get() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// Builds a header that the supported formats accept; tests for refused headers start from it and
// spoil a field. The palette argument matters at 8 bits only, and an empty one means the kLetters
// colours.
Info MakeInfo(const Format& f, int w, int h, const std::vector<COLORREF>& palette = {}) {
  Info info;
  info.h.biSize = sizeof(BITMAPINFOHEADER);
  info.h.biWidth = w;
  // A negative height marks a top-down DIB, whose first row in memory is the top one.
  info.h.biHeight = f.topDown ? -h : h;
  info.h.biPlanes = 1;
  info.h.biBitCount = static_cast<WORD>(f.bpp);
  info.h.biCompression = f.compression;
  // With BI_BITFIELDS the three masks lie where the colour table would start, so they overwrite
  // its first three entries.
  if (f.compression == BI_BITFIELDS) std::memcpy(info.colours, f.masks, sizeof f.masks);
  if (f.bpp == 8) {
    std::vector<COLORREF> pal = palette;
    if (pal.empty())
      for (const Letter& l : kLetters) pal.push_back(l.colour);
    info.h.biClrUsed = static_cast<DWORD>(pal.size());
    // An RGBQUAD stores blue, green, red, the reverse of the RGB() argument order, hence the
    // swapped getters.
    for (size_t i = 0; i < pal.size(); ++i)
      info.colours[i] = {GetBValue(pal[i]), GetGValue(pal[i]), GetRValue(pal[i]), 0};
  }
  return info;
}

// Letters in extra are looked up before the standard ones. An unknown letter fails the test and
// yields black, so the rest of the picture is still painted.
COLORREF ColourOf(char c, const std::vector<Letter>& extra = {}) {
  for (const Letter& l : extra)
    if (l.c == c) return l.colour;
  for (const Letter& l : kLetters)
    if (l.c == c) return l.colour;
  ADD_FAILURE() << "no colour for " << c;
  return 0;
}

// The reverse of ColourOf, by exact match. A colour without a letter gives '?', which records no
// failure by itself but shows up in the compared grid.
char LetterOf(COLORREF colour, const std::vector<Letter>& extra = {}) {
  for (const Letter& l : extra)
    if (l.colour == colour) return l.c;
  for (const Letter& l : kLetters)
    if (l.colour == colour) return l.c;
  return '?';
}

// A memory DC with a DIB section of the given format selected, filled with '.'.
class Canvas {
 public:
  Canvas(const Format& f, int w, int h, const std::vector<COLORREF>& palette = {}) : w_(w), h_(h) {
    Info info = MakeInfo(f, w, h, palette);
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateDIBSection(dc_, info.get(), DIB_RGB_COLORS, &bits_, nullptr, 0);
    EXPECT_NE(bmp_, nullptr);
    // The bitmap that was selected at first is kept, since the destructor has to put it back
    // before the canvas bitmap can be deleted.
    old_ = SelectObject(dc_, bmp_);
    EXPECT_NE(old_, nullptr);
    HBRUSH bg = CreateSolidBrush(ColourOf('.'));
    RECT all{0, 0, w, h};
    FillRect(dc_, &all, bg);
    // The brush was handed to FillRect directly and never selected into the DC, so it can go at
    // once.
    DeleteObject(bg);
  }
  // The order matters: a bitmap that is still selected refuses DeleteObject. The checks make a
  // canvas whose bitmap or DC cannot be freed fail its test.
  ~Canvas() {
    SelectObject(dc_, old_);
    EXPECT_TRUE(DeleteObject(bmp_));
    EXPECT_TRUE(DeleteDC(dc_));
  }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bmp_; }
  // Points into the bitmap's own memory, rows in memory order and padded to the stride. It is good
  // only while the canvas lives.
  uint8_t* bits() const { return static_cast<uint8_t*>(bits_); }

  // Draws through SetPixel, so row 0 of the grid is the top row in every format. A slash starts
  // the next row, and pixels the grid does not reach keep their colour.
  void Paint(const std::string& grid, const std::vector<Letter>& extra = {}) {
    int x = 0, y = 0;
    for (char c : grid) {
      if (c == '/') {
        ++y, x = 0;
        continue;
      }
      SetPixel(dc_, x++, y, ColourOf(c, extra));
    }
  }
  // Reads back through GetPixel, so pictures in different formats and orientations can be compared
  // as equal text.
  std::string Grid(const std::vector<Letter>& extra = {}) const {
    std::string out;
    for (int y = 0; y < h_; ++y) {
      if (y) out += '/';
      for (int x = 0; x < w_; ++x) out += LetterOf(GetPixel(dc_, x, y), extra);
    }
    return out;
  }

 private:
  int w_, h_;
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

// ---------------------------------------------------------------------------

TEST(GdiObjects, HandlesOfTheWrongTypeOrDeletedAreRefused) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  Info info = MakeInfo(k24, 2, 2);
  HBITMAP bmp = CreateDIBSection(dc, info.get(), DIB_RGB_COLORS, nullptr, nullptr, 0);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
  ASSERT_TRUE(bmp && pen);

  // The casts below hand a handle of one kind to a function that wants another. Each call must
  // answer with its own failure value: nullptr, FALSE or 0.
  EXPECT_EQ(SelectObject(dc, dc), nullptr);                           // a DC is not selectable
  EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(bmp), pen), nullptr);  // a bitmap is no DC
  EXPECT_FALSE(DeleteObject(dc));
  EXPECT_FALSE(DeleteDC(reinterpret_cast<HDC>(pen)));
  EXPECT_EQ(GetObjectW(pen, sizeof(BITMAP), nullptr), 0);
  EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(uintptr_t{0x12345})), nullptr);

  ASSERT_TRUE(DeleteObject(bmp));
  EXPECT_FALSE(DeleteObject(bmp));
  EXPECT_EQ(SelectObject(dc, bmp), nullptr);
  BITMAP bm;
  EXPECT_EQ(GetObjectW(bmp, sizeof bm, &bm), 0);
  // The freed slot is reused under a new handle; the old one stays dead.
  HBITMAP again = CreateDIBSection(dc, info.get(), DIB_RGB_COLORS, nullptr, nullptr, 0);
  ASSERT_NE(again, nullptr);
  // If the new bitmap got the old handle value, code still holding the deleted handle would reach
  // the wrong object.
  EXPECT_NE(again, bmp);
  EXPECT_EQ(SelectObject(dc, bmp), nullptr);

  EXPECT_TRUE(DeleteObject(again));
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  // The deleted DC handle must be refused by drawing calls too, not just by a second DeleteDC.
  EXPECT_EQ(SetPixel(dc, 0, 0, 0), CLR_INVALID);
}

TEST(GdiObjects, SelectedObjectsCannotBeDeletedAndSelectReturnsThePrevious) {
  HDC dc = CreateCompatibleDC(nullptr);
  // The second DC shows the difference between bitmaps, which can be in one DC at a time, and
  // pens, which can be in several.
  HDC other = CreateCompatibleDC(dc);
  Info info = MakeInfo(k24, 2, 2);
  HBITMAP a = CreateDIBSection(dc, info.get(), DIB_RGB_COLORS, nullptr, nullptr, 0);
  HBITMAP b = CreateCompatibleBitmap(dc, 2, 2);
  HPEN pen = CreatePen(PS_SOLID, 0, RGB(9, 9, 9));
  HBRUSH brush = CreateSolidBrush(RGB(7, 7, 7));
  ASSERT_TRUE(dc && other && a && b && pen && brush);

  HGDIOBJ defaultBitmap = SelectObject(dc, a);
  ASSERT_NE(defaultBitmap, nullptr);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), a);
  EXPECT_FALSE(DeleteObject(a));               // selected
  EXPECT_EQ(SelectObject(other, a), nullptr);  // already in another DC
  // Selecting b hands back a and thereby frees it: the delete that failed two lines above succeeds
  // on the next one.
  EXPECT_EQ(SelectObject(dc, b), a);
  EXPECT_TRUE(DeleteObject(a));
  EXPECT_EQ(SelectObject(dc, defaultBitmap), b);
  EXPECT_TRUE(DeleteObject(b));

  EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(other, pen), GetStockObject(BLACK_PEN));  // pens may be in several DCs
  EXPECT_EQ(SelectObject(dc, brush), GetStockObject(WHITE_BRUSH));
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(brush));
  // The pen sits in both DCs. Taking it out of dc is not enough; it can be deleted once
  // DeleteDC(other) has let go of it as well.
  SelectObject(dc, GetStockObject(NULL_PEN));
  EXPECT_FALSE(DeleteObject(pen));  // still in `other`
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_TRUE(DeleteObject(pen));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(DeleteObject(brush));

  // Stock objects survive DeleteObject.
  HGDIOBJ white = GetStockObject(WHITE_BRUSH);
  DeleteObject(white);
  // BLACK_BRUSH comes back because it was selected above; that the white brush can still be
  // selected shows the delete did not harm it.
  EXPECT_EQ(SelectObject(dc, white), GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(GetStockObject(99), nullptr);

  // Only 1-pixel solid or null pens.
  EXPECT_EQ(CreatePen(PS_SOLID, 2, 0), nullptr);
  EXPECT_EQ(CreatePen(1, 1, 0), nullptr);
  EXPECT_TRUE(DeleteDC(dc));
}

// Every kind of object moves its own count by one when handed out and back by one
// when taken back; refused deletes, stock objects and the default bitmap of a memory
// DC leave the counts as they are.
TEST(GdiObjects, LiveCountsFollowCreationAndDeletion) {
  using Counts = ceplat::GdiObjectCounts;
  Info info = MakeInfo(k24, 2, 2);
  // Two rows of two 16-bit pixels are 2 x 2 x 2 = 8 bytes, with no padding needed.
  const uint8_t pixels[8] = {};
  const LOGFONTW logFont{};
  struct Case {
    const char* name;
    // A pointer to member: it picks the counter that this kind of object is expected to move.
    long Counts::*count;
    std::function<HGDIOBJ()> create;
    std::function<BOOL(HGDIOBJ)> destroy;
  };
  const auto deleteObject = [](HGDIOBJ h) { return DeleteObject(h); };
  const Case cases[] = {
      {"memory DC", &Counts::dcs, [] { return HGDIOBJ(CreateCompatibleDC(nullptr)); },
       [](HGDIOBJ h) { return DeleteDC(static_cast<HDC>(h)); }},
      {"DIB section", &Counts::bitmaps,
       [&] { return HGDIOBJ(CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, nullptr, nullptr, 0)); },
       deleteObject},
      {"compatible bitmap", &Counts::bitmaps, [] { return HGDIOBJ(CreateCompatibleBitmap(nullptr, 3, 3)); },
       deleteObject},
      {"bitmap", &Counts::bitmaps, [&] { return HGDIOBJ(CreateBitmap(2, 2, 1, 16, pixels)); }, deleteObject},
      {"pen", &Counts::pens, [] { return HGDIOBJ(CreatePen(PS_SOLID, 1, RGB(1, 2, 3))); }, deleteObject},
      {"brush", &Counts::brushes, [] { return HGDIOBJ(CreateSolidBrush(RGB(4, 5, 6))); }, deleteObject},
      {"font", &Counts::fonts, [&] { return HGDIOBJ(CreateFontIndirectW(&logFont)); }, deleteObject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts are compared with a snapshot and not with zero, as other live objects may already be
    // counted.
    const Counts before = ceplat::GdiObjects();
    HGDIOBJ a = c.create();
    HGDIOBJ b = c.create();
    ASSERT_TRUE(a && b);
    const Counts held = ceplat::GdiObjects();
    EXPECT_EQ(held.*c.count, before.*c.count + 2);
    // The total must grow by the same 2 as the kind's own counter, which shows that creating the
    // object did not change the rest of the sum.
    EXPECT_EQ(held.Total(), before.Total() + 2);
    EXPECT_TRUE(c.destroy(a));
    EXPECT_FALSE(c.destroy(a));  // a second delete of the same handle takes nothing back
    EXPECT_EQ(ceplat::GdiObjects().*c.count, before.*c.count + 1);
    EXPECT_TRUE(c.destroy(b));
    EXPECT_EQ(ceplat::GdiObjects().Total(), before.Total());
  }

  // A selected object refuses DeleteObject and stays counted until it is free.
  const Counts before = ceplat::GdiObjects();
  HDC dc = CreateCompatibleDC(nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(7, 7, 7));
  ASSERT_TRUE(dc && brush);
  HGDIOBJ old = SelectObject(dc, brush);
  EXPECT_FALSE(DeleteObject(brush));
  DeleteObject(GetStockObject(WHITE_BRUSH));  // stock objects stay, uncounted
  // One more than before: the refused delete did not take the selected brush off the count, and
  // the stock brush delete did not lower it.
  EXPECT_EQ(ceplat::GdiObjects().brushes, before.brushes + 1);
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteDC(dc));
  const Counts after = ceplat::GdiObjects();
  EXPECT_EQ(after.Total(), before.Total());
  EXPECT_EQ(after.brushes, before.brushes);
}

TEST(GdiObjects, OnlySourceCopyIsAccepted) {
  Canvas a(k24, 2, 2), b(k24, 2, 2);
  b.Paint("AB/CD");
  EXPECT_FALSE(BitBlt(a.dc(), 0, 0, 2, 2, b.dc(), 0, 0, 0x00EE0086 /* SRCPAINT */));
  EXPECT_FALSE(StretchBlt(a.dc(), 0, 0, 2, 2, b.dc(), 0, 0, 2, 2, 0));
  Info info = MakeInfo(k24, 1, 1);
  uint8_t px[4] = {};
  EXPECT_EQ(StretchDIBits(a.dc(), 0, 0, 1, 1, 0, 0, 1, 1, px, info.get(), DIB_RGB_COLORS, 0x00330008), 0);
  // None of the three refused raster operations may have touched the target, so it still shows
  // plain background.
  EXPECT_EQ(a.Grid(), "../..");
  EXPECT_TRUE(BitBlt(a.dc(), 0, 0, 2, 2, b.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(a.Grid(), "AB/CD");
}

// ---------------------------------------------------------------------------

TEST(GdiDib, CallerHeadersOutsideTheSupportedSetAreRefused) {
  struct Case {
    const char* what;
    void (*edit)(Info&);
  };
  // Each edit spoils a valid 2x2 24-bit header. In the 2^31 case a row takes 65536 x 4 = 262144
  // bytes, and 8192 of them make exactly 2147483648, which is refused; 8191 rows are accepted
  // further down.
  const Case cases[] = {
      {"width 0", [](Info& i) { i.h.biWidth = 0; }},
      {"negative width", [](Info& i) { i.h.biWidth = -4; }},
      {"height 0", [](Info& i) { i.h.biHeight = 0; }},
      {"most negative height", [](Info& i) { i.h.biHeight = INT32_MIN; }},
      {"1 bit", [](Info& i) { i.h.biBitCount = 1; }},
      {"4 bits", [](Info& i) { i.h.biBitCount = 4; }},
      {"15 bits", [](Info& i) { i.h.biBitCount = 15; }},
      {"RLE8", [](Info& i) { i.h.biBitCount = 8, i.h.biCompression = 1; }},
      {"bit fields at 24 bits", [](Info& i) { i.h.biCompression = BI_BITFIELDS; }},
      {"16-bit masks 444",
       [](Info& i) {
         i.h.biBitCount = 16, i.h.biCompression = BI_BITFIELDS;
         DWORD m[3] = {0x0F00, 0x00F0, 0x000F};
         std::memcpy(i.colours, m, sizeof m);
       }},
      {"257 colours", [](Info& i) { i.h.biBitCount = 8, i.h.biClrUsed = 257; }},
      {"stride x height = 2^31", [](Info& i) { i.h.biBitCount = 32, i.h.biWidth = 65536, i.h.biHeight = 8192; }},
      {"stride x height > 2^31", [](Info& i) { i.h.biWidth = 0x7FFFFFFF, i.h.biHeight = -2; }},
      {"2 planes", [](Info& i) { i.h.biPlanes = 2; }},
      {"core header size", [](Info& i) { i.h.biSize = 12; }},
  };
  Canvas dst(k24, 2, 2);
  uint8_t pixels[64] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Info info = MakeInfo(k24, 2, 2);
    c.edit(info);
    // Starts as a non-null value, so the check below proves that a failed call sets the pointer to
    // null and does not simply leave it.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(StretchDIBits(dst.dc(), 0, 0, 1, 1, 0, 0, 1, 1, pixels, info.get(), DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(SetDIBitsToDevice(dst.dc(), 0, 0, 1, 1, 0, 0, 0, 1, pixels, info.get(), DIB_RGB_COLORS), 0);
  }
  // The target is shared by the whole loop, so one look at the end shows that no refused header
  // drew a pixel.
  EXPECT_EQ(dst.Grid(), "../..");
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
  Info ok = MakeInfo(k24, 2, 2);
  EXPECT_EQ(CreateDIBSection(nullptr, ok.get(), 1 /* palette indices */, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, 0, 5), nullptr);

  // The largest accepted: just under 2^31 bytes (biSizeImage is not looked at).
  Info big = MakeInfo(k32, 65536, 8191);
  big.h.biSizeImage = 1;
  void* bits = nullptr;
  HBITMAP h = CreateDIBSection(nullptr, big.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_NE(bits, nullptr);
  EXPECT_TRUE(DeleteObject(h));
}

// Each format: row padding, orientation, zeroed bits, and how a pixel's bits read.
TEST(GdiDib, LayoutAndPixelValuesOfEachFormat) {
  struct Case {
    Format f;
    int width;
    // Rows are rounded up to a multiple of 4 bytes: three 24-bit pixels are 9 bytes and take 12,
    // three 16-bit pixels are 6 and take 8.
    int stride;
    std::vector<uint8_t> topLeft;  // bytes of pixel (0, 0)
    COLORREF colour;               // what those bytes are
  };
  // 16-bit values are stored low byte first. {0x10, 0x84} is 0x8410: red 16, green 32, blue 16.
  // Widened to 8 bits, the 5-bit 16 becomes 0x84 but the 6-bit 32 becomes 0x82, which is why green
  // differs in that case.
  const Case cases[] = {
      {k8, 3, 4, {2}, ColourOf('B')},
      {k555, 3, 8, {0x00, 0x7C}, RGB(255, 0, 0)},
      {k555f, 1, 4, {0xE0, 0x03}, RGB(0, 255, 0)},
      {k565, 3, 8, {0x00, 0xF8}, RGB(255, 0, 0)},
      {k565, 2, 4, {0x10, 0x84}, RGB(0x84, 0x82, 0x84)},
      {k24, 3, 12, {0x11, 0x22, 0x33}, RGB(0x33, 0x22, 0x11)},
      {k24td, 1, 4, {0x11, 0x22, 0x33}, RGB(0x33, 0x22, 0x11)},
      {k32, 3, 12, {0x11, 0x22, 0x33, 0x44}, RGB(0x33, 0x22, 0x11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f.name) + " width " + std::to_string(c.width));
    const int height = 3;
    Info info = MakeInfo(c.f, c.width, height);
    info.h.biSizeImage = 7;  // ignored
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    DIBSECTION ds{};
    // The size passed in decides what is filled: a full DIBSECTION here, just the BITMAP part
    // further down. The return value is the number of bytes written.
    ASSERT_EQ(GetObjectW(bmp, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmWidthBytes, c.stride);
    EXPECT_EQ(ds.dsBm.bmHeight, height);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, c.f.bpp);
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBmih.biHeight, info.h.biHeight);
    if (c.f.compression == BI_BITFIELDS) {
      EXPECT_EQ(ds.dsBitfields[0], c.f.masks[0]);
    }
    BITMAP bm{};
    EXPECT_EQ(GetObjectW(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, c.width);

    uint8_t* p = static_cast<uint8_t*>(bits);
    size_t size = static_cast<size_t>(c.stride) * height;
    // The whole buffer is counted, padding bytes included, so a new section must be zero from end
    // to end.
    EXPECT_EQ(std::count(p, p + size, 0), static_cast<ptrdiff_t>(size));
    // The top row is the first in memory only for a top-down bitmap.
    uint8_t* top = c.f.topDown ? p : p + static_cast<size_t>(c.stride) * (height - 1);
    std::memcpy(top, c.topLeft.data(), c.topLeft.size());

    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    EXPECT_EQ(GetPixel(dc, 0, 0), c.colour);
    // The bottom row was never written. Its zero bits mean palette entry 0, the background letter,
    // at 8 bits and black in the other formats.
    EXPECT_EQ(GetPixel(dc, 0, height - 1), c.f.bpp == 8 ? ColourOf('.') : RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, c.width, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, 0, -1), CLR_INVALID);
    // Writing the colour back gives the same bytes.
    std::memset(top, 0, c.topLeft.size());
    EXPECT_EQ(SetPixel(dc, 0, 0, c.colour), c.colour);
    // The fourth byte of a 32-bit pixel is no part of its colour, so it is set by hand and the
    // comparison rests on the three colour bytes.
    if (c.f.bpp == 32) top[3] = 0x44;
    EXPECT_EQ(std::vector<uint8_t>(top, top + c.topLeft.size()), c.topLeft);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
}

TEST(GdiDib, CreateBitmapTakesEvenPaddedTopDownRows) {
  // 3x2 at 24 bits: rows of 9 bytes padded to 10, top row first.
  const uint8_t rows[20] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 0xEE, 0, 255, 255, 0xFF, 0, 0x84, 255, 255, 255, 0xEE};
  // The 0xEE bytes are padding. If rows were taken as 9 or 12 bytes long, the second row would
  // start at the wrong byte and its letters would not be D, E, F.
  HBITMAP bmp = CreateBitmap(3, 2, 1, 24, rows);
  ASSERT_NE(bmp, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  std::string grid;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) grid += LetterOf(GetPixel(dc, x, y));
  EXPECT_EQ(grid, "ABCDEF");
  BITMAP bm{};
  // A buffer one byte too small for a BITMAP gets nothing, not a shortened copy.
  EXPECT_EQ(GetObjectW(bmp, sizeof bm - 1, &bm), 0);
  EXPECT_EQ(GetObjectW(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
  // The bitmap keeps its own rows padded to 4 bytes, so 9 bytes of pixels take 12 here although
  // the caller's rows were 10 bytes long.
  EXPECT_EQ(bm.bmWidthBytes, 12);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bmp);
  // Refused in turn: 1 bit per pixel, 2 planes and a width of 0.
  EXPECT_EQ(CreateBitmap(3, 2, 1, 1, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(3, 2, 2, 24, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(0, 2, 1, 24, nullptr), nullptr);
}

// ---------------------------------------------------------------------------

// Geometry of BitBlt/StretchBlt, for every source and destination format. The
// source is 3x2 "ABC/DEF", the destination 4x4.
TEST(GdiBlit, StretchMirrorAndClipInEveryFormatPair) {
  struct Case {
    const char* what;
    // Target box, then source box. A negative extent runs backwards from its start: x = 3 with w =
    // -3 covers columns 2, 1, 0 and so mirrors the picture.
    int x, y, w, h, sx, sy, sw, sh;
    const char* expected;
  };
  // Scaling samples at pixel centres: shrinking 3x2 to one pixel takes column 0.5 x 3 = 1 and row
  // 0.5 x 2 = 1, which is E. Target pixels whose source lies outside the picture keep their
  // background.
  const Case cases[] = {
      {"copy", 1, 1, 3, 2, 0, 0, 3, 2, "..../.ABC/.DEF/...."},
      {"mirror across", 3, 0, -3, 2, 0, 0, 3, 2, "CBA./FED./..../...."},
      {"mirror down", 0, 2, 3, -2, 0, 0, 3, 2, "DEF./ABC./..../...."},
      {"mirror by the source", 0, 0, 3, 2, 3, 0, -3, 2, "CBA./FED./..../...."},
      {"mirror both ways", 4, 4, -4, -4, 0, 0, 2, 2, "EEDD/EEDD/BBAA/BBAA"},
      {"double", 0, 0, 4, 4, 1, 0, 2, 2, "BBCC/BBCC/EEFF/EEFF"},
      {"shrink", 0, 0, 1, 1, 0, 0, 3, 2, "E.../..../..../...."},
      {"source partly outside", 0, 0, 4, 2, 1, -1, 4, 2, "..../BC../..../...."},
      {"destination partly outside", -1, 3, 3, 2, 0, 0, 3, 2, "..../..../..../BC.."},
      {"doubled, source partly outside", 0, 0, 4, 4, 2, 1, 2, 2, "FF../FF../..../...."},
      {"nothing visible", 5, 0, 3, 2, 0, 0, 3, 2, "..../..../..../...."},
      {"empty source", 0, 0, 3, 2, 0, 0, 0, 2, "..../..../..../...."},
  };
  for (const Format& sf : kFormats) {
    Canvas src(sf, 3, 2);
    src.Paint("ABC/DEF");
    ASSERT_EQ(src.Grid(), "ABC/DEF") << sf.name;
    for (const Format& df : {k8, k565, k24, k24td, k32}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + sf.name + " to " + df.name);
        Canvas dst(df, 4, 4);
        // Must succeed in each case, also when nothing is visible or the source is empty; drawing
        // no pixel is not an error.
        EXPECT_TRUE(StretchBlt(dst.dc(), c.x, c.y, c.w, c.h, src.dc(), c.sx, c.sy, c.sw, c.sh, SRCCOPY));
        EXPECT_EQ(dst.Grid(), c.expected);
        // BitBlt can neither scale nor mirror, so it is compared only where both boxes have the
        // same positive size. There it must give the same picture as StretchBlt.
        if (c.w == c.sw && c.h == c.sh && c.w > 0 && c.h > 0) {
          Canvas again(df, 4, 4);
          EXPECT_TRUE(BitBlt(again.dc(), c.x, c.y, c.w, c.h, src.dc(), c.sx, c.sy, SRCCOPY));
          EXPECT_EQ(again.Grid(), c.expected);
        }
      }
    }
  }
}

TEST(GdiBlit, EightBitTargetsTakeTheNearestPaletteEntry) {
  Canvas src(k24, 2, 1);
  src.Paint("AB");
  SetPixel(src.dc(), 0, 0, RGB(250, 10, 5));   // nearest to A
  SetPixel(src.dc(), 1, 0, RGB(10, 200, 30));  // nearest to B
  // A palette in its own order: A is entry 1 and B entry 2. RGB(250, 10, 5) is off A by just 5, 10
  // and 5, so it must be stored as index 1.
  Canvas dst(k8, 2, 1, {RGB(0, 0, 0), ColourOf('A'), ColourOf('B'), ColourOf('.')});
  EXPECT_TRUE(BitBlt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, SRCCOPY));
  // Looks at the stored indices themselves, so the choice of palette entry is checked and not just
  // the colour it shows.
  EXPECT_EQ(dst.bits()[0], 1);
  EXPECT_EQ(dst.bits()[1], 2);
}

// Copies inside one bitmap (scrolling) read every pixel before overwriting it.
TEST(GdiBlit, OverlappingCopiesWithinOneBitmap) {
  struct Case {
    Format f;
    int x, y, w, h, sx, sy, sw, sh;
    const char* expected;
  };
  // Shifting "ABCD" right by one must give "AABC"; copying in place from left to right would smear
  // it to "AAAA". Moves in both directions, both memory orders and a stretch over its own source
  // are covered, as each needs a different safe order.
  const Case cases[] = {
      {k24, 1, 0, 3, 3, 0, 0, 3, 3, "AABC/DDEF/ZZZB/...."},  {k24, 0, 0, 3, 3, 1, 0, 3, 3, "BCDD/EFAA/ZBAA/...."},
      {k24, 0, 1, 4, 3, 0, 0, 4, 3, "ABCD/ABCD/DEFA/ZZBA"},  {k24td, 0, 0, 4, 3, 0, 1, 4, 3, "DEFA/ZZBA/..../...."},
      {k565, 0, 1, 4, 3, 0, 0, 4, 3, "ABCD/ABCD/DEFA/ZZBA"}, {k24, 0, 0, 4, 4, 0, 0, 2, 2, "AABB/AABB/DDEE/DDEE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Canvas cv(c.f, 4, 4);
    cv.Paint("ABCD/DEFA/ZZBA/....");
    EXPECT_TRUE(StretchBlt(cv.dc(), c.x, c.y, c.w, c.h, cv.dc(), c.sx, c.sy, c.sw, c.sh, SRCCOPY));
    EXPECT_EQ(cv.Grid(), c.expected);
  }
}

// A 3x2 bottom-up DIB: its first row in memory is the bottom row.
TEST(GdiBlit, BottomUpDibToAMemoryDc) {
  Info info = MakeInfo(k24, 3, 2);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  const uint8_t rows[2][12] = {{0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0},             // bottom: A B C
                               {0, 255, 255, 0xFF, 0, 0x84, 255, 255, 255, 0, 0, 0}};  // top: D E F
  // Each row is 9 bytes of blue, green, red triples plus 3 bytes of padding, so the array matches
  // the section's stride of 12 and can be copied in one go.
  std::memcpy(bits, rows, sizeof rows);
  HDC src = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(src, bmp);
  Canvas dst(k24, 4, 3);
  EXPECT_TRUE(BitBlt(dst.dc(), 1, 1, 3, 2, src, 0, 0, SRCCOPY));
  // The row stored last, DEF, must come out on top, moved by (1, 1) to the place asked for.
  EXPECT_EQ(dst.Grid(), "..../.DEF/.ABC");
  SelectObject(src, old);
  DeleteDC(src);
  DeleteObject(bmp);
}

// ---------------------------------------------------------------------------

// Source y of a bottom-up DIB counts from its bottom row; the picture is upright.
TEST(GdiBlit, StretchDIBitsSourceY) {
  // For bottom-up pictures sy = 0 is CDE and sy = 3 is ABC. So sy = 1 with sh = 2 takes FAB and
  // DEF, and columns 1 and 2 of them show as "EF" over "AB". For top-down pictures sy counts from
  // the top.
  struct Case {
    Format f;
    int sx, sy, sw, sh, w, h;
    const char* expected;
  };
  // Source picture, top to bottom: "ABC/DEF/FAB/CDE".
  const Case cases[] = {
      {k24, 0, 0, 3, 2, 3, 2, "FAB./CDE./..../...."},
      {k24td, 0, 0, 3, 2, 3, 2, "ABC./DEF./..../...."},
      {k24, 1, 1, 2, 2, 2, 2, "EF../AB../..../...."},
      {k24, 1, 3, 2, 1, 4, 2, "BBCC/BBCC/..../...."},
      {k565, 0, 2, 3, 2, 3, -2, "DEF./ABC./..../...."},
      {k8, 2, 3, 2, 2, 2, 2, "..../C.../..../...."},    // partly above the picture and right of it
      {k32, 0, -1, 3, 2, 3, 2, "..../ABC./..../...."},  // top-down: one row above the picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f.name) + " " + c.expected);
    // Build the caller's memory by drawing into a DIB section of the same layout.
    Canvas picture(c.f, 3, 4);
    picture.Paint("ABC/DEF/FAB/CDE");
    Info info = MakeInfo(c.f, 3, 4);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(picture.bitmap(), sizeof ds, &ds), static_cast<int>(sizeof ds));
    // A plain copy of the four padded rows, so the call reads caller memory and not a bitmap it
    // knows.
    std::vector<uint8_t> memory(picture.bits(), picture.bits() + ds.dsBm.bmWidthBytes * 4);
    Canvas dst(k24, 4, 4);
    // A negative height is drawn upwards from its start, so that case begins at row 2 to fill rows
    // 1 and 0, like the other cases at the top.
    int y = c.h < 0 ? -c.h : 0;
    EXPECT_NE(StretchDIBits(dst.dc(), 0, y, c.w, c.h, c.sx, c.sy, c.sw, c.sh, memory.data(), info.get(), DIB_RGB_COLORS,
                            SRCCOPY),
              0);
    EXPECT_EQ(dst.Grid(), c.expected);
  }
}

// The caller hands `lines` scans starting at scan `startScan` of a picture of
// biHeight rows; only those are drawn, at the places of the whole picture.
TEST(GdiBlit, SetDIBitsToDeviceStartScan) {
  struct Case {
    // y and height place the box on the target, srcY is its lower edge in a bottom-up picture and
    // its upper edge in a top-down one. returned is the number of scans the call reports as set.
    Format f;
    int y, height, srcY;
    UINT startScan, lines;
    int returned;
    const char* expected;
  };
  // Picture 3x6, top to bottom "ABC/DEF/FAB/CDE/BCA/EFD": bottom-up scan 0 is
  // "EFD", scan 2 "CDE", scan 3 "FAB"; top-down scan 0 is "ABC".
  const Case cases[] = {
      {k24, 0, 6, 0, 2, 2, 2, ".../.../FAB/CDE/.../..."},
      {k24, 0, 3, 1, 2, 2, 2, "FAB/CDE/.../.../.../..."},  // rows 3..1 from the bottom
      {k24, 1, 6, 0, 5, 3, 1, ".../ABC/.../.../.../..."},  // only scan 5 exists
      {k24, 0, 6, 0, 6, 1, 0, ".../.../.../.../.../..."},
      {k24td, 0, 6, 0, 2, 2, 2, ".../.../FAB/CDE/.../..."},
      {k24td, 0, 2, 3, 2, 2, 2, "CDE/.../.../.../.../..."},
      {k565, 0, 6, 0, 2, 2, 2, ".../.../FAB/CDE/.../..."},
      {k8, 0, 6, 0, 0, 1, 1, ".../.../.../.../.../EFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f.name) + " " + c.expected);
    Canvas picture(c.f, 3, 6);
    picture.Paint("ABC/DEF/FAB/CDE/BCA/EFD");
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(picture.bitmap(), sizeof ds, &ds), static_cast<int>(sizeof ds));
    size_t stride = static_cast<size_t>(ds.dsBm.bmWidthBytes);
    // Only the handed scans are in the caller's buffer, so a read of any other
    // scan leaves it.
    UINT have = std::min<UINT>(c.lines, 6 > c.startScan ? 6 - c.startScan : 0);
    // Scans are numbered in memory order for both orientations, so the same offset works for
    // bottom-up and top-down pictures.
    const uint8_t* first = picture.bits() + stride * c.startScan;
    std::vector<uint8_t> scans(first, first + stride * have);
    Info info = MakeInfo(c.f, 3, 6);
    Canvas dst(k24, 3, 6);
    // For srcY = 1 and height 3 the box holds, from the bottom, scans 1, 2 and 3. Just 2 (CDE) and
    // 3 (FAB) are handed over, so they fill the two upper rows and the third stays background.
    EXPECT_EQ(SetDIBitsToDevice(dst.dc(), 0, c.y, 3, static_cast<DWORD>(c.height), 0, c.srcY, c.startScan, have,
                                scans.data(), info.get(), DIB_RGB_COLORS),
              c.returned);
    EXPECT_EQ(dst.Grid(), c.expected);
  }
  // A start scan past the picture sets nothing.
  Canvas dst(k24, 1, 1);
  Info info = MakeInfo(k24, 1, 2);
  uint8_t px[8] = {};
  // A height of 2 has scans 0 and 1, so start scan 2 is the first one past the end.
  EXPECT_EQ(SetDIBitsToDevice(dst.dc(), 0, 0, 1, 1, 0, 0, 2, 1, px, info.get(), DIB_RGB_COLORS), 0);
}

// ---------------------------------------------------------------------------

// Source 3x2 "AKN/BCK", K = the key colour, N = a colour one step away that packs
// to the same 16-bit value as the key. Drawn 2x from (1, -1, 3, 3): column 3 and row -1
// lie outside the source.
TEST(GdiTransparent, KeyComparedInTheSourceFormat) {
  struct Case {
    Format f;
    COLORREF key;
    bool asDc;
    const char* expected;
  };
  // The box starts at target column 1 and each source pixel is 2x2. Rows 0 and 1 fall on source
  // row -1 and stay empty; rows 2 and 3 show K (skipped) and N; rows 4 and 5 show C and K
  // (skipped).
  const char* drawnN = "......../......../...NN.../...NN.../.CC...../.CC.....";
  // The same picture for 16-bit sources, where N vanishes with the key. For the key 0x00FF0099 red
  // is 0x99 and N has 0x98; both become 19 in five bits.
  const char* hiddenN = "......../......../......../......../.CC...../.CC.....";
  const Case cases[] = {
      {k8, 0x00FF0099, false, drawnN},        {k8, RGB(255, 0, 255), true, drawnN},
      {k565, 0x00FF0099, false, hiddenN},     {k565, RGB(255, 0, 255), true, hiddenN},
      {k24, 0x00FF0099, true, drawnN},        {k24, RGB(255, 0, 255), false, drawnN},
      {k32, RGB(255, 0, 255), false, drawnN}, {k555, RGB(255, 0, 255), true, hiddenN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.f.name) + (c.asDc ? " DC" : " bitmap") + " key " + std::to_string(c.key));
    // N flips the lowest bit of the key's red, the smallest possible difference from it.
    std::vector<Letter> extra = {{'K', c.key}, {'N', c.key ^ 0x01}};
    std::vector<COLORREF> palette;
    for (const Letter& l : kLetters) palette.push_back(l.colour);
    // The key and its neighbour get palette entries of their own, so an 8-bit source can hold both
    // colours exactly and keep them apart.
    palette.push_back(c.key);
    palette.push_back(c.key ^ 0x01);
    Canvas src(c.f, 3, 2, palette);
    src.Paint("AKN/BCK", extra);
    Canvas dst(k24, 8, 6);
    // The bitmap is passed while it is still selected into the canvas DC, so that must not get in
    // the way.
    HANDLE handle = c.asDc ? static_cast<HANDLE>(src.dc()) : static_cast<HANDLE>(src.bitmap());
    EXPECT_TRUE(TransparentImage(dst.dc(), 1, 0, 6, 6, handle, 1, -1, 3, 3, c.key));
    EXPECT_EQ(dst.Grid(extra), c.expected);
    Canvas blt(k24, 8, 6);
    // The same copy through TransparentBlt, which is given a DC in each case; both functions must
    // agree on what counts as the key.
    EXPECT_TRUE(TransparentBlt(blt.dc(), 1, 0, 6, 6, src.dc(), 1, -1, 3, 3, c.key));
    EXPECT_EQ(blt.Grid(extra), c.expected);
  }
}

TEST(GdiTransparent, SourceHandlesAndExtents) {
  Canvas src(k565, 2, 1), dst(k24, 2, 1), into8(k8, 2, 1);
  src.Paint("AB");
  // TransparentBlt takes DCs only; TransparentImage a DC or a bitmap.
  EXPECT_FALSE(TransparentBlt(dst.dc(), 0, 0, 2, 1, reinterpret_cast<HDC>(src.bitmap()), 0, 0, 2, 1, 0));
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  EXPECT_FALSE(TransparentImage(dst.dc(), 0, 0, 2, 1, pen, 0, 0, 2, 1, 0));
  DeleteObject(pen);
  // Unlike StretchBlt, a negative extent is refused here and does not mirror.
  EXPECT_FALSE(TransparentImage(dst.dc(), 0, 0, -2, 1, src.dc(), 0, 0, 2, 1, 0));
  EXPECT_EQ(dst.Grid(), "..");
  // A 565 source onto an 8-bit target.
  EXPECT_TRUE(TransparentImage(into8.dc(), 0, 0, 2, 1, src.bitmap(), 0, 0, 2, 1, ColourOf('B')));
  // B is the key and leaves the background in place; A finds its colour in the 8-bit target's
  // palette.
  EXPECT_EQ(into8.Grid(), "A.");
}

// ---------------------------------------------------------------------------

TEST(GdiDraw, RectanglesFillsAndPixels) {
  struct Case {
    const char* what;
    // Stock object numbers are not negative, so -1 is free to ask for the coloured pen or brush
    // made in the loop.
    int pen;    // stock pen or -1 for a red pen
    int brush;  // stock brush or -1 for a blue brush
    RECT r;
    const char* expected;
  };
  // The right and bottom edges are exclusive: (1, 1)-(5, 5) covers pixels 1 to 4, leaving a 2x2
  // inside. With the null pen the box loses one more column and row, so the fill is 3x3.
  const Case cases[] = {
      {"4x4 round (3, 3)", -1, -1, {1, 1, 5, 5}, "....../.AAAA./.ACCA./.ACCA./.AAAA./......"},
      {"reversed corners", -1, -1, {5, 5, 1, 1}, "....../.AAAA./.ACCA./.ACCA./.AAAA./......"},
      {"null brush", -1, NULL_BRUSH, {1, 1, 5, 4}, "....../.AAAA./.A..A./.AAAA./....../......"},
      {"null pen: one smaller", NULL_PEN, -1, {1, 1, 5, 5}, "....../.CCC../.CCC../.CCC../....../......"},
      {"one pixel wide", -1, -1, {2, 1, 3, 4}, "....../..A.../..A.../..A.../....../......"},
      {"clipped", -1, -1, {-2, -2, 2, 2}, "CA..../AA..../....../....../....../......"},
      {"empty", -1, -1, {2, 2, 2, 5}, "....../....../....../....../....../......"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas cv(k24, 6, 6);
    HPEN red = CreatePen(PS_SOLID, 1, ColourOf('A'));
    HBRUSH blue = CreateSolidBrush(ColourOf('C'));
    SelectObject(cv.dc(), c.pen < 0 ? red : GetStockObject(c.pen));
    SelectObject(cv.dc(), c.brush < 0 ? blue : GetStockObject(c.brush));
    EXPECT_TRUE(Rectangle(cv.dc(), c.r.left, c.r.top, c.r.right, c.r.bottom));
    EXPECT_EQ(cv.Grid(), c.expected);
    // The stock pen and brush go back in first, because the two objects could not be deleted while
    // selected.
    SelectObject(cv.dc(), GetStockObject(BLACK_PEN));
    SelectObject(cv.dc(), GetStockObject(WHITE_BRUSH));
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(blue));
  }

  Canvas cv(k565, 4, 3);
  HBRUSH b = CreateSolidBrush(ColourOf('B'));
  // The bottom edge 5 lies below the 3-row canvas; the fill is clipped and still reports success.
  RECT r{1, 1, 3, 5};
  EXPECT_EQ(FillRect(cv.dc(), &r, b), 1);
  EXPECT_EQ(cv.Grid(), "..../.BB./.BB.");
  EXPECT_EQ(FillRect(cv.dc(), &r, reinterpret_cast<HBRUSH>(cv.bitmap())), 0);
  EXPECT_EQ(FillRect(cv.dc(), nullptr, b), 0);
  DeleteObject(b);
  EXPECT_EQ(SetPixel(cv.dc(), 4, 0, 0), CLR_INVALID);
  // SetPixel returns what the format can hold: red 0x12 is cut to 2 in five bits and widens to
  // 0x10, green 0x34 survives six bits, and blue 0x56 becomes 10 and then 0x52.
  EXPECT_EQ(SetPixel(cv.dc(), 3, 0, RGB(0x12, 0x34, 0x56)), RGB(0x10, 0x34, 0x52));  // as stored in 565
}

TEST(GdiDraw, LinesExcludeTheirEndPoint) {
  struct Case {
    const char* what;
    std::vector<POINT> points;  // MoveToEx to the first, LineTo the others
    const char* expected;
  };
  // In the corner case (3, 0) is left out as an end point but drawn as the start of the second
  // line. The shallow line moves down at the half step: y = 0.5 becomes 1 and y = 1.5 becomes 2.
  // The far lines span up to 4000000000, more than 32 signed bits hold.
  const Case cases[] = {
      {"across", {{0, 0}, {4, 0}}, "AAAA./...../...../....."},
      {"backwards", {{4, 1}, {0, 1}}, "...../.AAAA/...../....."},
      {"down", {{2, 0}, {2, 3}}, "..A../..A../..A../....."},
      {"diagonal", {{0, 0}, {3, 3}}, "A..../.A.../..A../....."},
      {"shallow", {{0, 0}, {4, 2}}, "A..../.AA../...A./....."},
      {"corner", {{0, 0}, {3, 0}, {3, 3}}, "AAAA./...A./...A./....."},
      {"from far outside", {{-1000000000, 3}, {1000000000, 3}}, "...../...../...../AAAAA"},
      {"steep from far outside", {{1, -2000000000}, {1, 2000000000}}, ".A.../.A.../.A.../.A..."},
      {"zero length", {{2, 2}, {2, 2}}, "...../...../...../....."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Canvas cv(k24, 5, 4);
    HPEN pen = CreatePen(PS_SOLID, 1, ColourOf('A'));
    SelectObject(cv.dc(), pen);
    EXPECT_TRUE(MoveToEx(cv.dc(), c.points[0].x, c.points[0].y, nullptr));
    for (size_t i = 1; i < c.points.size(); ++i) EXPECT_TRUE(LineTo(cv.dc(), c.points[i].x, c.points[i].y));
    EXPECT_EQ(cv.Grid(), c.expected);
    POINT at{};
    // MoveToEx hands back the old position. It must be the unclipped end point, although that
    // pixel was not drawn.
    MoveToEx(cv.dc(), 0, 0, &at);  // the current position moved to the last end point
    EXPECT_EQ(at.x, c.points.back().x);
    EXPECT_EQ(at.y, c.points.back().y);

    Canvas poly(k24, 5, 4);
    SelectObject(poly.dc(), pen);
    if (c.points.size() >= 2) {
      // Polyline must draw the same pixels as MoveToEx with a chain of LineTo calls, shared
      // corners and the missing last point included.
      EXPECT_TRUE(Polyline(poly.dc(), c.points.data(), static_cast<int>(c.points.size())));
      EXPECT_EQ(poly.Grid(), c.expected);
    }
    // The pen is selected in two canvases and has to leave both before it can be deleted.
    SelectObject(cv.dc(), GetStockObject(BLACK_PEN));
    SelectObject(poly.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
}

// XOR and NOT-XOR lines, and the focus rectangle, restore the picture when drawn
// twice, in every format.
TEST(GdiDraw, XorDrawingTwiceRestores) {
  const char* picture = "ABCDEF/FEDCBA/AABBCC/DDEEFF/ZZAABB/CCDDEE";
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    Canvas cv(f, 6, 6);
    cv.Paint(picture);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xFF, 0, 0x84));
    SelectObject(cv.dc(), pen);
    for (int mode : {R2_XORPEN, R2_NOTXORPEN}) {
      // SetROP2 returns the mode it replaces. Each round ends by setting R2_COPYPEN again, so the
      // next one finds it here.
      EXPECT_EQ(SetROP2(cv.dc(), mode), R2_COPYPEN);
      MoveToEx(cv.dc(), 0, 1, nullptr);
      LineTo(cv.dc(), 6, 1);
      // At 24 bits the result is the plain XOR of the colour bytes: white with the pen (0xFF, 0,
      // 0x84) gives (0x00, 0xFF, 0x7B), and red gives (0x00, 0, 0x84).
      if (f.bpp == 24 && mode == R2_XORPEN) {
        // Row 1 is "FEDCBA": F = white, so the first pixel turns to ~pen.
        EXPECT_EQ(GetPixel(cv.dc(), 0, 1), RGB(0x00, 0xFF, 0x7B));
        EXPECT_EQ(GetPixel(cv.dc(), 5, 1), RGB(0x00, 0, 0x84));  // A = red
      }
      // Changed pixels often match no letter and read as '?', which is enough to show that the
      // line was drawn.
      EXPECT_NE(cv.Grid(), picture);
      MoveToEx(cv.dc(), 0, 1, nullptr);
      LineTo(cv.dc(), 6, 1);
      EXPECT_EQ(cv.Grid(), picture);
      EXPECT_EQ(SetROP2(cv.dc(), R2_COPYPEN), mode);
    }
    // An unsupported mode is refused with 0, not with the previous mode.
    EXPECT_EQ(SetROP2(cv.dc(), 4 /* R2_NOT */), 0);

    RECT r{0, 0, 5, 4};
    EXPECT_TRUE(DrawFocusRect(cv.dc(), &r));
    std::string once = cv.Grid();
    int changed = 0;
    // The slashes sit at the same places in both strings, so just pixels are counted. The 5x4
    // outline has 5 + 5 + 2 + 2 = 14 of them.
    for (size_t i = 0; i < once.size(); ++i) changed += once[i] != picture[i];
    EXPECT_EQ(changed, 7);           // 14 outline pixels, every other one
    EXPECT_NE(once[2], picture[2]);  // (2, 0) is dotted
    EXPECT_EQ(once[1], 'B');         // (1, 0) is not
    EXPECT_TRUE(DrawFocusRect(cv.dc(), &r));
    EXPECT_EQ(cv.Grid(), picture);
    SelectObject(cv.dc(), GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
}

TEST(GdiDraw, DcStateIsStored) {
  HDC dc = CreateCompatibleDC(nullptr);
  // The first call on a new DC shows the default, here black text. Each setter returns the value
  // it replaces, so the next call proves that the earlier one was stored.
  EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(0, 0, 0));
  EXPECT_EQ(SetTextColor(dc, 0), RGB(1, 2, 3));
  EXPECT_EQ(SetBkColor(dc, RGB(4, 5, 6)), RGB(255, 255, 255));
  EXPECT_EQ(SetBkColor(dc, 0), RGB(4, 5, 6));
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(dc, OPAQUE), TRANSPARENT);
  // An unknown background mode is refused with 0.
  EXPECT_EQ(SetBkMode(dc, 9), 0);
  DeleteDC(dc);
  EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
}

// ---------------------------------------------------------------------------

TEST(GdiRect, Helpers) {
  struct Case {
    RECT a, b;
    bool intersects;
    RECT intersection;
    bool unionOk;
    RECT unionRect;
  };
  // A rectangle whose right is not beyond its left, or bottom not below its top, counts as empty.
  // UnionRect skips an empty one and returns the other unchanged; with two empty ones it fails and
  // gives all zeros.
  const Case cases[] = {
      {{0, 0, 4, 4}, {2, 2, 6, 6}, true, {2, 2, 4, 4}, true, {0, 0, 6, 6}},
      {{0, 0, 4, 4}, {4, 0, 8, 4}, false, {0, 0, 0, 0}, true, {0, 0, 8, 4}},   // touching edges
      {{0, 0, 4, 4}, {9, 9, 9, 12}, false, {0, 0, 0, 0}, true, {0, 0, 4, 4}},  // empty b ignored
      {{5, 5, 3, 9}, {1, 1, 2, 2}, false, {0, 0, 0, 0}, true, {1, 1, 2, 2}},   // inverted a is empty
      {{0, 0, 0, 0}, {3, 3, 3, 3}, false, {0, 0, 0, 0}, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Filled with sevens so that an output left untouched would be noticed: a failed call must
    // still write an empty rectangle.
    RECT out{7, 7, 7, 7};
    EXPECT_EQ(IntersectRect(&out, &c.a, &c.b) != 0, c.intersects);
    EXPECT_TRUE(EqualRect(&out, &c.intersection));
    out = {7, 7, 7, 7};
    EXPECT_EQ(UnionRect(&out, &c.a, &c.b) != 0, c.unionOk);
    EXPECT_TRUE(EqualRect(&out, &c.unionRect));
  }

  RECT r;
  SetRect(&r, 1, 2, 4, 6);
  struct Pt {
    POINT p;
    bool in;
  };
  // The left and top edges belong to the rectangle, the right and bottom ones do not: for {1, 2,
  // 4, 6} the corner (3, 5) is in, while x = 4 or y = 6 is out.
  for (const Pt& t : {Pt{{1, 2}, true}, Pt{{3, 5}, true}, Pt{{4, 2}, false}, Pt{{1, 6}, false}, Pt{{0, 3}, false}})
    EXPECT_EQ(PtInRect(&r, t.p) != 0, t.in) << t.p.x << "," << t.p.y;
  OffsetRect(&r, -1, 1);
  InflateRect(&r, 1, -1);
  // {1, 2, 4, 6} moved by (-1, 1) is {0, 3, 3, 7}. Growing by 1 across and shrinking by 1 down
  // makes it {-1, 4, 4, 6}.
  RECT expected{-1, 4, 4, 6};
  EXPECT_TRUE(EqualRect(&r, &expected));
  RECT copy;
  CopyRect(&copy, &r);
  EXPECT_TRUE(EqualRect(&copy, &r));
  EXPECT_FALSE(IsRectEmpty(&r));
  SetRectEmpty(&r);
  EXPECT_TRUE(IsRectEmpty(&r));
  RECT wide{INT32_MAX - 1, 0, INT32_MAX, 1};
  OffsetRect(&wide, 2, 0);  // wraps, as 32-bit numbers do
  // INT32_MAX - 1 plus 2 is one past the largest value and comes round to the smallest.
  EXPECT_EQ(wide.left, INT32_MIN);
  // A null rectangle is treated as empty and contains no point.
  EXPECT_TRUE(IsRectEmpty(nullptr));
  EXPECT_FALSE(PtInRect(nullptr, POINT{0, 0}));
}

// ---------------------------------------------------------------------------

LRESULT PlainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST(GdiWindow, BitBltOfABottomUpDibOntoTheWindowSurface) {
  TestEnv env;
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainWindowProc;
  wc.lpszClassName = u"GdiTestWindow";
  ASSERT_TRUE(RegisterClassW(&wc));
  // A popup without caption or border, so that the surface is exactly the 5x4 pixels asked for, as
  // the width and height checks below expect.
  HWND hwnd = CreateWindowExW(0, u"GdiTestWindow", u"gdi", WS_POPUP | WS_VISIBLE, 0, 0, 5, 4, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(hwnd, nullptr);
  HDC wdc = GetDC(hwnd);
  ASSERT_NE(wdc, nullptr);

  // Source: 3x2 bottom-up, memory rows bottom "ABC", top "DEF".
  Info info = MakeInfo(k24, 3, 2);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, info.get(), DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bmp, nullptr);
  const uint8_t rows[2][12] = {{0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0},
                               {0, 255, 255, 0xFF, 0, 0x84, 255, 255, 255, 0, 0, 0}};
  std::memcpy(bits, rows, sizeof rows);
  HDC src = CreateCompatibleDC(wdc);
  HGDIOBJ old = SelectObject(src, bmp);
  EXPECT_EQ(SelectObject(wdc, bmp), nullptr);  // a window DC has no bitmap to replace

  EXPECT_TRUE(BitBlt(wdc, 1, 1, 3, 2, src, 0, 0, SRCCOPY));
  // Starts at the last row, two columns from the right edge, so just D and E of the top row fit; F
  // and the whole lower row fall outside.
  EXPECT_TRUE(BitBlt(wdc, 3, 3, 3, 2, src, 0, 0, SRCCOPY));  // clipped at the window's edge

  // Read the surface itself: 24-bit bottom-up, so window row 3 is the first in memory.
  ceplat::SurfaceView view{};
  ASSERT_TRUE(ceplat::GetWindowSurface(hwnd, &view));
  ASSERT_EQ(view.width, 5);
  ASSERT_EQ(view.height, 4);
  // Turns window coordinates into a memory address: row 3 is at offset 0 and row 0 at 3 strides.
  // The three bytes are blue, green, red.
  auto at = [&](int x, int y) {
    const uint8_t* p = view.bits + static_cast<ptrdiff_t>(view.height - 1 - y) * view.stride + 3 * x;
    return RGB(p[2], p[1], p[0]);
  };
  const COLORREF D = RGB(255, 255, 0), E = RGB(0x84, 0, 0xFF), F = RGB(255, 255, 255);
  const COLORREF A = RGB(255, 0, 0), B = RGB(0, 255, 0), C = RGB(0, 0, 255);
  EXPECT_EQ(at(1, 1), D);
  EXPECT_EQ(at(2, 1), E);
  EXPECT_EQ(at(3, 1), F);
  EXPECT_EQ(at(1, 2), A);
  EXPECT_EQ(at(2, 2), B);
  EXPECT_EQ(at(3, 2), C);
  EXPECT_EQ(at(3, 3), D);
  EXPECT_EQ(at(4, 3), E);
  // A pixel that neither copy reached, still black.
  EXPECT_EQ(at(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(wdc, 4, 3), E);

  // And back from the window into a memory DC.
  Canvas copy(k24, 5, 4);
  EXPECT_TRUE(BitBlt(copy.dc(), 0, 0, 5, 4, wdc, 0, 0, SRCCOPY));
  // The two copies as one picture: Z is the black surface, the upright DEF over ABC sits at (1,
  // 1), and the clipped DE is in the last row.
  EXPECT_EQ(copy.Grid(), "ZZZZZ/ZDEFZ/ZABCZ/ZZZDE");

  EXPECT_FALSE(DeleteDC(wdc));  // a window DC is ended by ReleaseDC
  EXPECT_EQ(ReleaseDC(hwnd, wdc), 1);
  // A window DC can be released once; the second call finds nothing to release and returns 0.
  EXPECT_EQ(ReleaseDC(hwnd, wdc), 0);
  SelectObject(src, old);
  DeleteDC(src);
  DeleteObject(bmp);
  EXPECT_TRUE(DestroyWindow(hwnd));
  // After DestroyWindow the old handle must be refused and give no drawing context.
  EXPECT_EQ(GetDC(hwnd), nullptr);
}

}  // namespace
