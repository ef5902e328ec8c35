// MapPainter: the drawing operations the layers of a frame share. Everything is
// drawn through the graphics module's table.
#include "display/MapPainter.h"

#include <cstdint>

#include "display/ThemeStyle.h"
#include "graphics/IntTrig.h"

// Returns 0 without a style; callers take 0 as the sign to skip the drawing that depends on it.
uint8_t MapPainter::SelectStyle(int32_t level, int32_t section, int32_t pass, int32_t cls, uint8_t adjustFont) {
  return style ? style->SelectStyle(level, section, pass, cls, pixova, adjustFont) : 0;
}

// Dashed wins over the start cap: flags 0x11 draw a dashed line without a cap.
void MapPainter::DrawPolyline(const PixovaPoint* points, int32_t count, uint32_t flags) {
  if (!pixova || !points || count <= 0) return;
  if (flags & PAINTER_LINE_DASHED) pixova->ops->DrawDashedPolyline(pixova, points, count);
  else if (flags & PAINTER_LINE_START_CAP) pixova->ops->DrawCappedPolyline(pixova, points, count, 1, 0);
  else pixova->ops->DrawThickPolyline(pixova, points, count);
}

void MapPainter::DrawDashedPolyline(const PixovaPoint* points, int32_t count) {
  if (pixova && points && count > 0) pixova->ops->DrawDashedPolyline(pixova, points, count);
}

void MapPainter::FillPolygon(const PixovaPoint* points, int32_t count) {
  if (pixova && points && count > 0) pixova->ops->FillPolygon(pixova, points, count);
}

void MapPainter::DrawCircle(int32_t x, int32_t y, int32_t size, int32_t steps) {
  if (!pixova) return;
  // Opaque black stands in should GetColour leave the colour unwritten.
  PixovaColour colour{0, 0, 0, 1};
  pixova->ops->GetColour(pixova, &colour);
  pixova->ops->DrawEllipseColour(pixova, x, y, size, size, colour, steps, 1);
}

PixovaRect MapPainter::GetTextBox(int32_t x, int32_t y, const char16_t* text, int32_t alignment) {
  PixovaRect box{x, y, x, y};
  if (!pixova || !text) return box;
  const int32_t width = pixova->ops->GetTextWidth(pixova, text);
  const int32_t height = pixova->ops->GetTextHeight(pixova);
  // Centring uses integer division and the right edge follows from the left, so the box keeps the
  // full width: x 100 and width 41 give 80 to 121. Without a module or text the box is empty at x,
  // y.
  box.left = alignment == 1 ? x - width / 2 : x;
  box.right = box.left + width;
  box.bottom = y + height;
  return box;
}

void MapPainter::SetTextAngle(int32_t degrees) {
  if (pixova) pixova->ops->SetTextAngle(pixova, degrees);
}

void MapPainter::DrawText(int32_t x, int32_t y, const char16_t* text, uint8_t centre) {
  if (!pixova || !text) return;
  // The outline effect is set for each text and remains set afterwards.
  pixova->ops->SetTextEffect(pixova, PIXOVA_EFFECT_OUTLINE);
  pixova->ops->DrawText(pixova, x, y, text, centre);
}

int32_t MapPainter::DrawSymbol(PixovaPoint point, int32_t symbol, int32_t frame) {
  return style ? style->DrawSymbol(point, symbol, frame, pixova) : 0;
}

int32_t MapPainter::DrawTextSymbol(PixovaPoint point, uint32_t symbol, int32_t* halfWidth, int32_t* halfHeight) {
  if (!style || !pixova) return 0;
  uint32_t size = 0;
  const uint8_t* bytes = style->KeptTextSymbol(symbol, &size);
  if (!bytes) return 0;
  int32_t result = 0;
  // The size bytes 12 to 15 may be read only when the entry holds a whole header.
  if (size >= kTgaHeaderSize) {
    // Width and height are little-endian 16-bit values of the TGA header: bytes 44 and 1 give 44 +
    // 256 = 300. The test below multiplies in 64 bits, as 65535 * 65535 * 4 does not fit in 32; a
    // 32 by 32 symbol needs 4096 bytes after the header.
    const int32_t width = bytes[12] | (bytes[13] << 8), height = bytes[14] | (bytes[15] << 8);
    // Blended only when its pixels lie inside the entry.
    if (width > 0 && height > 0 &&
        kTgaHeaderSize + static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 <= size) {
      // The half sizes are written only on success, so a caller must not use them after a result
      // of 0.
      pixova->ops->BlendImage(pixova, point.x - width / 2, point.y - height / 2, bytes + kTgaHeaderSize, width, height);
      if (halfWidth) *halfWidth = width / 2;
      if (halfHeight) *halfHeight = height / 2;
      result = 1;
    }
  }
  return result;
}

namespace {
// The turn arrow's outline; the last point closes it.
constexpr float kArrow[26][2] = {
    {3.1875f, 11},        {3.1875f, -1.75f},    {2.78125f, -3.3125f},  {1.90625f, -4.25f},     {0.28125f, -4.625f},
    {-1, -4.3125f},       {-1.875f, -3.15625f}, {-2.25f, -1.53125f},   {-2.25f, 3.40625f},     {-0.09375f, 3.40625f},
    {-4.4375f, 11},       {-8.75f, 3.40625f},   {-6.59375f, 3.40625f}, {-6.59375f, -2.34375f}, {-6.1875f, -4.46875f},
    {-5.125f, -6.46875f}, {-3.75f, -7.875f},    {-2, -8.75f},          {0.40625f, -9.21875f},  {3, -8.6875f},
    {4.90625f, -7.75f},   {6.46875f, -6},       {7.25f, -3.9375f},     {7.5f, -1.46875f},      {7.5f, 11},
    {3.1875f, 11},
};
}  // namespace

// Scales the outline, turns it about its own origin and moves it to x, y. The third argument is
// ignored. The test is on x, y alone, so an arrow whose point lies outside the painted rectangle
// is dropped even if part of it would show.
void MapPainter::DrawTurnArrow(int32_t x, int32_t y, int32_t, int32_t angle, int32_t scale) {
  if (!pixova || !PointInRect(PixovaPoint{x, y}, 0)) return;
  const double s = IntSinDeg(angle), c = IntCosDeg(angle);
  PixovaPoint points[26];
  for (int i = 0; i < 26; ++i) {
    const double px = static_cast<double>(kArrow[i][0]) * scale, py = static_cast<double>(kArrow[i][1]) * scale;
    // The sine and cosine are scaled by 100000 and scale is a percentage, hence the division by
    // 10000000. The first point at scale 100 and angle 0 gives 318.75 * 100000 / 10000000, cut to
    // 3, and 11 for y; at 90 degrees it becomes -11, 3, a clockwise turn on the screen.
    const int64_t sx = static_cast<int64_t>(px * c - py * s), sy = static_cast<int64_t>(px * s + py * c);
    points[i] = PixovaPoint{x + static_cast<int32_t>(sx / 10000000), y + static_cast<int32_t>(sy / 10000000)};
  }
  pixova->ops->SetLineWidth(pixova, 0.5f);
  // Fill first, then the outline over its edge. The level is fixed at 12, so the arrow looks the
  // same at each map level.
  if (SelectStyle(12, THEME_CANVAS, 0, 8, 1)) pixova->ops->FillPolygon(pixova, points, 26);
  if (SelectStyle(12, THEME_CANVAS, 0, 9, 1)) pixova->ops->DrawThickPolyline(pixova, points, 26);
}

void MapPainter::SetViewRect(int32_t l, int32_t t, int32_t r, int32_t b) {
  left = l;
  top = t;
  right = r;
  bottom = b;
  if (pixova) pixova->ops->SetOrigin(pixova, -l, t);
}

// Restates the same painted area relative to the new origin: 800 by 480 moved to 400, 240 becomes
// -400, -240, 400, 240. x and y are absolute, so calls do not add up. The size is taken before the
// edges are overwritten, and SetSize must have given it.
void MapPainter::MoveOrigin(int32_t x, int32_t y) {
  if (pixova) pixova->ops->SetOrigin(pixova, x, y);
  const int32_t width = right - left, height = bottom - top;
  left = -x;
  top = -y;
  right = width - x;
  bottom = height - y;
}

void MapPainter::SetColourAndWidth(PixovaColour colour, double width) {
  if (!pixova) return;
  pixova->ops->SetColour(pixova, colour);
  pixova->ops->SetLineWidth(pixova, static_cast<float>(width));
}

void MapPainter::SetLineWidth(double width) {
  if (pixova) pixova->ops->SetLineWidth(pixova, static_cast<float>(width));
}

void MapPainter::SetDash(int32_t length) {
  if (!pixova) return;
  pixova->ops->SetDashLength(pixova, length);
  pixova->ops->SetStrokeOption(pixova, 0);
}

void MapPainter::SetSize(int32_t width, int32_t height) {
  right = left + width;
  bottom = top + height;
}

bool MapPainter::PointInRect(PixovaPoint p, int32_t margin) const {
  return left - margin < p.x && p.x < right + margin && top - margin < p.y && p.y < bottom + margin;
}

// Rectangles that only touch do not overlap: with right at 800, a rectangle starting at 800 fails
// at margin 0 and passes at margin 1, since 800 < 801.
bool MapPainter::RectOverlaps(const PixovaRect& r, int32_t margin) const {
  return r.left < right + margin && left - margin < r.right && r.top < bottom + margin && top - margin < r.bottom;
}

// Draws 2 pixels beyond the given rectangle on each side. The opacity ends at 1, whatever it was
// before the call; HighlightRoundRect does the same.
void MapPainter::HighlightRect(int32_t l, int32_t t, int32_t r, int32_t b, uint8_t fill) {
  if (!pixova) return;
  pixova->ops->SetAlpha(pixova, 0.7f);
  pixova->ops->DrawRect(pixova, l - 2, t - 2, r + 2, b + 2, fill);
  pixova->ops->SetAlpha(pixova, 1.0f);
}

void MapPainter::HighlightRoundRect(int32_t l, int32_t t, int32_t r, int32_t b, uint8_t fill) {
  if (!pixova) return;
  pixova->ops->SetAlpha(pixova, 0.7f);
  pixova->ops->DrawRoundRect(pixova, l - 5, t - 3, r + 5, b + 4, 12, fill);
  pixova->ops->SetAlpha(pixova, 1.0f);
}

bool MapPainter::SegmentCrossesRect(PixovaPoint a, PixovaPoint b) {
  if (!pixova) return false;
  // The graphics call reports the intersection points through these; only its yes or no is used.
  PixovaPoint out0{}, out1{};
  return pixova->ops->SegmentIntersectsRect(pixova, left, top, right, bottom, a, b, &out0, &out1) != 0;
}

int32_t PointInMapRect(int32_t x, int32_t y, const MapRect& rect) {
  return rect.left <= x && x <= rect.right && rect.top <= y && y <= rect.bottom ? 1 : 0;
}
