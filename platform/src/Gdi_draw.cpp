// GDI drawing: rectangles filled and outlined, lines, pixels, raster modes and the
// DC's text and background settings.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "ceplat/Gdi.h"
#include "platform/src/Gdi_objects.h"

using namespace ceplat::internal::gdi;

namespace {

// Pixels of the 1-pixel outline of [l, r) x [t, b), each once.
template <typename F>
void ForOutline(int64_t l, int64_t t, int64_t r, int64_t b, const View& v, F&& f) {
  if (r <= l || b <= t) return;
  // Clip the spans to the view (plus one pixel) so huge rectangles cost nothing.
  auto span = [&](int64_t a, int64_t z, int64_t limit, auto&& each) {
    // Only the walked coordinate is clipped here. The fixed one may still lie outside the view, so
    // f has to drop such pixels, as Plot does.
    for (int64_t i = std::max<int64_t>(a, 0); i < std::min<int64_t>(z, limit); ++i) each(i);
  };
  span(l, r, v.width, [&](int64_t x) { f(x, t); });
  // In a one-row outline the top and bottom rows coincide, and drawing both would cancel out under
  // an XOR mode.
  if (b - t > 1) span(l, r, v.width, [&](int64_t x) { f(x, b - 1); });
  // The corner rows are already drawn, so the sides skip them: a 3 x 3 outline takes 3 + 3 pixels
  // from the rows and 2 from the sides.
  span(t + 1, b - 1, v.height, [&](int64_t y) {
    f(l, y);
    if (r - l > 1) f(r - 1, y);
  });
}

// Fills [l, r) x [t, b), with raw already in the view's format. The memcpy calls below bypass the
// bounds check in Plot, so they depend on the clipping done first.
void FillArea(const View& v, int64_t l, int64_t t, int64_t r, int64_t b, uint32_t raw, int rop) {
  int64_t x0 = std::max<int64_t>(l, 0), x1 = std::min<int64_t>(r, v.width);
  int64_t y0 = std::max<int64_t>(t, 0), y1 = std::min<int64_t>(b, v.height);
  if (x0 >= x1 || y0 >= y1) return;
  // The XOR modes need the old value of each pixel, so they cannot copy finished ones.
  if (rop != R2_COPYPEN) {
    for (int64_t y = y0; y < y1; ++y)
      for (int64_t x = x0; x < x1; ++x) Plot(v, x, y, raw, rop);
    return;
  }
  // Plain fills: one pixel, doubled along the first row, then whole rows copied.
  const size_t bpp = v.fmt == Fmt::Pal8 ? 1 : v.fmt == Fmt::B24 ? 3 : v.fmt == Fmt::B32 ? 4 : 2;
  const size_t bytes = static_cast<size_t>(x1 - x0) * bpp;
  Plot(v, x0, y0, raw, R2_COPYPEN);
  uint8_t* first = v.Row(static_cast<int>(y0)) + static_cast<size_t>(x0) * bpp;
  // The copy never exceeds what is already filled, so source and destination do not overlap. Five
  // 24-bit pixels are 15 bytes: done goes 3, 6, 12, 15.
  for (size_t done = bpp; done < bytes;) {
    size_t n = std::min(done, bytes - done);
    std::memcpy(first + done, first, n);
    done += n;
  }
  for (int64_t y = y0 + 1; y < y1; ++y)
    std::memcpy(v.Row(static_cast<int>(y)) + static_cast<size_t>(x0) * bpp, first, bytes);
}

// The pixels from (x0, y0) towards (x1, y1), the end point excluded: step i of n
// lies at the major coordinate + i and the minor coordinate + round(i * minor / n).
// Only the steps whose major coordinate is inside the view are walked.
void DrawLine(const View& v, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t raw, int rop) {
  int64_t dx = x1 - x0, dy = y1 - y0;
  int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  int64_t n = std::max(adx, ady);
  // A zero-length line has no pixels once its end point is excluded, and n is a divisor below.
  if (n == 0) return;
  bool xMajor = adx >= ady;
  int64_t m0 = xMajor ? x0 : y0, s = xMajor ? (dx < 0 ? -1 : 1) : (dy < 0 ? -1 : 1);
  int64_t minor0 = xMajor ? y0 : x0, minorD = xMajor ? ady : adx, ms = xMajor ? (dy < 0 ? -1 : 1) : (dx < 0 ? -1 : 1);
  int64_t limit = xMajor ? v.width : v.height;
  // Steps with 0 <= m0 + s * i < limit.
  int64_t lo, hi;
  // Solves the range for i in each direction. With limit 10, m0 = -5 going up gives steps 5 to 14,
  // and m0 = 12 going down gives steps 3 to 12, which are coordinates 9 to 0.
  if (s > 0) {
    lo = -m0;
    hi = limit - m0;
  } else {
    lo = m0 - limit + 1;
    hi = m0 + 1;
  }
  lo = std::max<int64_t>(lo, 0);
  hi = std::min<int64_t>(hi, n);
  for (int64_t i = lo; i < hi; ++i) {
    // Adding n before dividing by 2n rounds halves up. From (0, 0) to (4, 2), n is 4 and minorD is
    // 2, so steps 0 to 3 give 0, 1, 1, 2. Both factors can approach 2^32, so the doubled product
    // needs more than 64 bits.
    __int128 q = (static_cast<__int128>(2) * i * minorD + n) / (2 * static_cast<__int128>(n));
    int64_t minor = minor0 + ms * static_cast<int64_t>(q);
    int64_t major = m0 + s * i;
    if (xMajor) Plot(v, major, minor, raw, rop);
    else Plot(v, minor, major, raw, rop);
  }
}

// The modes Plot implements. It would treat any other value as plain XOR, so SetROP2 has to refuse
// them.
bool ValidRop2(int mode) { return mode == R2_COPYPEN || mode == R2_XORPEN || mode == R2_NOTXORPEN; }

}  // namespace

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  Table& t = Objects();
  // Held until drawing ends, because dc, b and the view point into objects the table owns. The
  // mutex is not recursive, so nothing called under it may lock it again.
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  Brush* b = t.GetBrush(brush);
  if (!dc || !b || !rect) {
    // A bad handle is reported ahead of a null rectangle.
    SetLastError(dc && b ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  if (b->null) return 1;
  View v = TargetOf(t, *dc);
  if (!v.top) return 1;
  // The DC's raster mode and selected brush play no part here. Unlike in Rectangle, inverted
  // corners are not swapped and so paint nothing.
  FillArea(v, rect->left, rect->top, rect->right, rect->bottom, NativeOf(v, RgbOf(b->colour)), R2_COPYPEN);
  return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  View v = TargetOf(t, *dc);
  if (!v.top) return TRUE;
  // Corners may come in any order. The 64-bit type keeps l + 1 and r - 1 below from overflowing at
  // the int limits.
  int64_t l = std::min(left, right), r = std::max(left, right);
  int64_t tp = std::min(top, bottom), b = std::max(top, bottom);
  Pen* pen = t.GetPen(dc->pen);
  Brush* brush = t.GetBrush(dc->brush);
  bool outline = pen && !pen->null;
  // The fill stays off the outline's pixels, which an XOR mode would otherwise change twice. For
  // corners 0 and 4, the pen covers the border of 0 to 3 and the fill covers 1 to 2, or 0 to 2
  // with a null pen.
  if (brush && !brush->null) {
    uint32_t raw = NativeOf(v, RgbOf(brush->colour));
    // With a null pen the shape is one pixel smaller on the right and bottom.
    if (outline) FillArea(v, l + 1, tp + 1, r - 1, b - 1, raw, dc->rop2);
    else FillArea(v, l, tp, r - 1, b - 1, raw, dc->rop2);
  }
  if (outline) {
    uint32_t raw = NativeOf(v, RgbOf(pen->colour));
    int rop = dc->rop2;
    ForOutline(l, tp, r, b, v, [&](int64_t x, int64_t y) { Plot(v, x, y, raw, rop); });
  }
  return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (previous) *previous = dc->pos;
  dc->pos = {x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  View v = TargetOf(t, *dc);
  Pen* pen = t.GetPen(dc->pen);
  if (v.top && pen && !pen->null) DrawLine(v, dc->pos.x, dc->pos.y, x, y, NativeOf(v, RgbOf(pen->colour)), dc->rop2);
  // The position moves even when nothing was drawn. The end point was left unplotted, so a
  // following LineTo draws it once, as its start.
  dc->pos = {x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!points || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  View v = TargetOf(t, *dc);
  Pen* pen = t.GetPen(dc->pen);
  if (!v.top || !pen || pen->null) return TRUE;
  // Converted once for all segments, since an 8-bit view searches its palette for the colour.
  uint32_t raw = NativeOf(v, RgbOf(pen->colour));
  // Each inner point is drawn only as the start of its segment, and the last point is not drawn.
  // The DC's current position is neither used nor changed.
  for (int i = 1; i < count; ++i)
    DrawLine(v, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, raw, dc->rop2);
  return TRUE;
}

int SetROP2(HDC hdc, int mode) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc || !ValidRop2(mode)) {
    SetLastError(dc ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return 0;
  }
  int previous = dc->rop2;
  dc->rop2 = mode;
  return previous;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc || !rect) {
    SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  View v = TargetOf(t, *dc);
  if (!v.top) return TRUE;
  // Every other pixel of the outline, chosen by position so it is the same each time.
  ForOutline(rect->left, rect->top, rect->right, rect->bottom, v, [&](int64_t x, int64_t y) {
    // XOR with all ones inverts the pixel's colour bits, so a second call with the same rectangle
    // restores them. On an 8-bit view it is the palette index that is inverted.
    if (((x + y) & 1) == 0) Plot(v, x, y, 0xFFFFFFFF, R2_XORPEN);
  });
  return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return CLR_INVALID;
  }
  View v = TargetOf(t, *dc);
  // A point outside the view fails without setting the last error.
  if (!v.top || x < 0 || y < 0 || x >= v.width || y >= v.height) return CLR_INVALID;
  Plot(v, x, y, NativeOf(v, RgbOf(colour)), R2_COPYPEN);
  // Reads the pixel back, so the result is the colour the format could hold: red 100 in a 5-bit
  // channel is stored as 12 and returns as 99.
  return ColorrefOf(RgbOfRaw(v, ReadRaw(v, x, y)));
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return CLR_INVALID;
  }
  View v = TargetOf(t, *dc);
  if (!v.top || x < 0 || y < 0 || x >= v.width || y >= v.height) return CLR_INVALID;
  return ColorrefOf(RgbOfRaw(v, ReadRaw(v, x, y)));
}

namespace {
// Sets one of a DC's colours; the one it replaces, or CLR_INVALID for no DC.
COLORREF SwapColour(HDC hdc, COLORREF Dc::*member, COLORREF colour) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return CLR_INVALID;
  }
  COLORREF previous = dc->*member;
  // Stored as given, without rounding to the target's pixel format.
  dc->*member = colour;
  return previous;
}
}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF colour) { return SwapColour(hdc, &Dc::textColour, colour); }

COLORREF SetBkColor(HDC hdc, COLORREF colour) { return SwapColour(hdc, &Dc::bkColour, colour); }

int SetBkMode(HDC hdc, int mode) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) {
    SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}
