// CLineWidget: up to 100 points with a bounding box, a line colour and a width; the
// geometry that every box-family widget shares.
#include <cstdlib>
#include <cstring>

#include "ui/FrameServices.h"
#include "ui/RecordReader.h"
#include "ui/Widget.h"
#include "ui/WidgetHost.h"

CLineWidget::CLineWidget() { typeCode = WIDGET_LINE; }

// Outline mode draws with GDI and adds the point handles; otherwise Pixova draws the line. Either
// way only the first two points form the line, whatever the count.
void CLineWidget::Draw(HDC dc, HDC memoryDc, uint8_t direct, uint8_t flush) {
  if (flags & (WF_HIDDEN | WF_SUPPRESSED)) return;
  if (outlineMode) {
    if (!dc) return;
    PixovaPoint pts[kMaxWidgetPoints];
    if (direct) memcpy(pts, points, sizeof(PixovaPoint) * pointCount);
    else CopyScreenPoints(pts, points, pointCount);
    if (pointCount >= 2) {
      HPEN pen = CreatePen(PS_SOLID, 1, 0);
      HGDIOBJ old = SelectObject(dc, pen);
      POINT line[2] = {{pts[0].x, pts[0].y}, {pts[1].x, pts[1].y}};
      Polyline(dc, line, 2);
      // The old pen must go back first, because a pen still selected into a device context must
      // not be deleted.
      SelectObject(dc, old);
      DeleteObject(pen);
    }
    DrawPointHandles(dc, pts, pointCount);
    return;
  }
  const PixovaOps* ops = Pix();
  if (!ops) return;
  PixovaModule* px = g_PixovaInterface;
  PixovaPoint screen[kMaxWidgetPoints];
  const PixovaPoint* use = points;
  // The widget's own points are never changed for drawing; a shifted copy is used when the
  // conversion reports one.
  if (ToScreenPoints(screen, points, pointCount)) use = screen;
  const double alpha = alphaPercent != 100 ? alphaPercent * 0.01 : 1.0;
  ops->SetColour(px, ColourFromRgb(lineColour, alpha));
  ops->SetLineWidth(px, static_cast<float>(lineWidth * 0.3));
  if (pointCount >= 2) ops->DrawPixelPolyline(px, use, 2);
  // The result is copied to the window only on request. The 2 extra pixels take in the part of the
  // line's thickness that lies outside its bounds.
  if ((direct || flush) && dc) {
    RECT r = bounds;
    ToScreenRect(&r);
    InflateRect(&r, 2, 2);
    ops->BitBltTo(px, dc, r.left, r.top, r.right - r.left, r.bottom - r.top, r.left, r.top, SRCCOPY);
  }
}

void CLineWidget::DrawSelectionFrame() {
  const PixovaOps* ops = Pix();
  if (!ops) return;
  PixovaModule* px = g_PixovaInterface;
  ops->SetLineWidth(px, 2.0f);
  ops->SetColour(px, PixovaColour{1, 0, 0, 1});
  RECT r = bounds;
  ToScreenRect(&r);
  ops->DrawRect(px, r.left - 2, r.top - 2, r.right + 2, r.bottom + 2, 0);
}

// The margin of 5 pixels covers the point handles, which reach up to 3 pixels beyond a point.
void CLineWidget::Invalidate() {
  RECT r = bounds;
  InflateRect(&r, 5, 5);
  InvalidateRect(FrameWindow(ownerFrame), &r, 0);
}

// The scroll offset is taken off y because the bounds are kept in unscrolled coordinates. The
// edges themselves do not hit, unlike in ContainsPoint, which also ignores touchable.
int CLineWidget::HitTest(int32_t x, int32_t y) {
  if (!touchable) return 0;
  y -= ScrollOffset();
  return bounds.left < x && x < bounds.right && bounds.top < y && y < bounds.bottom;
}

// With contain set the bounds must lie wholly inside the rectangle, touching edges allowed;
// otherwise any overlap is enough.
int CLineWidget::TestRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t contain) {
  const int32_t off = ScrollOffset(false);
  top -= off;
  bottom -= off;
  if (contain) return left <= bounds.left && bounds.right <= right && top <= bounds.top && bounds.bottom <= bottom;
  RECT a = {left, top, right, bottom}, out;
  return IntersectRect(&out, &a, &bounds) ? 1 : 0;
}

int CLineWidget::ContainsPoint(int32_t x, int32_t y) {
  y -= ScrollOffset(false);
  return bounds.left <= x && x <= bounds.right && bounds.top <= y && y <= bounds.bottom;
}

// The sums saturate, so a far-off point stops at the limit instead of wrapping to the other side.
void CLineWidget::Offset(int32_t dx, int32_t dy) {
  for (int i = 0; i < pointCount; ++i)
    points[i].x = ui::AddSat(points[i].x, dx), points[i].y = ui::AddSat(points[i].y, dy);
  UpdateBounds();
}

void CLineWidget::GetRect(RECT* out) { *out = bounds; }

// The buffer must have room for everything, as no length is passed. These fields add 14 bytes:
// with a text of 5 units the record takes 11 + 12 + 14 = 37.
void CLineWidget::ExportProperties(uint8_t* record) {
  CWidget::ExportProperties(record);
  // After the base fields (11 bytes and the text): left, top, width, height (16-bit),
  // kind, line width, line colour.
  uint8_t* p = record + 11 + 2 * (ui::Length16(text) + 1);
  // The box is cut to 16 bits, so only values from -32768 to 32767 come through unchanged.
  const int16_t v[4] = {static_cast<int16_t>(bounds.left), static_cast<int16_t>(bounds.top),
                        static_cast<int16_t>(bounds.right - bounds.left),
                        static_cast<int16_t>(bounds.bottom - bounds.top)};
  memcpy(p, v, 8), p += 8;
  *p++ = kind;
  *p++ = lineWidth;
  memcpy(p, &lineColour, 4);
}

void CLineWidget::MoveToOrigin() {
  const int32_t l = bounds.left, t = bounds.top;
  for (int i = 0; i < pointCount; ++i) points[i].x -= l, points[i].y -= t;
  UpdateBounds();
}

// Scales around the top left corner, which stays in place: with left 10 and factor 1.5, x 30
// becomes 40. A negative corner is first moved to 0, and the shape stays there.
void CLineWidget::ScaleSize(double factor) {
  int32_t left = bounds.left, top = bounds.top;
  if (left < 0) {
    for (int i = 0; i < pointCount; ++i) points[i].x -= left;
    left = 0;
  }
  if (top < 0) {
    for (int i = 0; i < pointCount; ++i) points[i].y -= top;
    top = 0;
  }
  for (int i = 0; i < pointCount; ++i) {
    points[i].x = static_cast<int32_t>((points[i].x - left) * factor + left);
    points[i].y = static_cast<int32_t>((points[i].y - top) * factor + top);
  }
  UpdateBounds();
}

// Scales position and size together: with left 10 and sx 1.5, x 30 becomes 20 * 1.5 + 15 = 45. The
// last parameter has no effect here.
void CLineWidget::Rescale(double sx, double sy, int32_t oldWidth, int32_t oldHeight, int32_t newWidth,
                          int32_t newHeight, uint8_t) {
  int32_t L = bounds.left, T = bounds.top;
  if (L < 0) {
    for (int i = 0; i < pointCount; ++i) points[i].x -= L;
    L = 0;
  }
  if (T < 0) {
    for (int i = 0; i < pointCount; ++i) points[i].y -= T;
    T = 0;
  }
  // This uses the corner from before the shift above, so a box starting at -20 with sx 2 lands at
  // -40 rather than at 0.
  const int32_t newLeft = static_cast<int32_t>(bounds.left * sx);
  const int32_t newTop = static_cast<int32_t>(bounds.top * sy);
  bounds.left = newLeft;
  bounds.top = newTop;
  for (int i = 0; i < pointCount; ++i) {
    // A point exactly on the old right edge goes to the new one directly, so rounding cannot leave
    // a gap there. The next line does the same for the bottom edge.
    points[i].x = points[i].x == oldWidth ? newWidth : static_cast<int32_t>((points[i].x - L) * sx + newLeft);
    points[i].y = points[i].y == oldHeight ? newHeight : static_cast<int32_t>((points[i].y - T) * sy + newTop);
  }
  UpdateBounds();
}

// Reads the width, colour, point count, points and a closing 32-bit value. The last is not used
// but must be consumed, or the following record would start 4 bytes early.
void CLineWidget::LoadLinePart(mFile* stream) {
  ui::RecordReader r(stream);
  lineWidth = r.U8();
  lineColour = r.U32();
  const uint8_t n = r.U8();
  // BoundsFromFirstTwo reads two entries whatever the count, so old points must not remain.
  memset(points, 0, sizeof(points));
  const uint8_t keep = n > kMaxWidgetPoints ? kMaxWidgetPoints : n;
  for (int i = 0; i < keep; ++i) {
    points[i].x = r.I32();
    points[i].y = r.I32();
  }
  // Points beyond the 100th do not fit the table: skipped.
  if (n > keep) r.Skip(8u * (n - keep));
  // A record that breaks off among its points yields none rather than a partial shape.
  pointCount = r.ok ? keep : 0;
  r.U32();
  if (!r.ok) loadFailed = 1;
}

// Mirrors LoadLinePart, with 0 as the closing value. Two points take 1 + 4 + 1 + 16 + 4 = 26
// bytes.
uint32_t CLineWidget::SaveLinePart(mFile* stream) {
  ui::RecordWriter w(stream);
  w.Put<uint8_t>(lineWidth);
  w.Put<uint32_t>(lineColour);
  w.Put<uint8_t>(pointCount);
  for (int i = 0; i < pointCount; ++i) {
    w.Put<int32_t>(points[i].x);
    w.Put<int32_t>(points[i].y);
  }
  w.Put<uint32_t>(0);
  return w.written;
}

// Further points do not count here, unlike in UpdateBounds, which takes in all of them.
void CLineWidget::BoundsFromFirstTwo() {
  // Entries the record did not fill are 0.
  // left + |x0 - x1| is the larger x (taken directly, so that no sum can wrap).
  const PixovaPoint a = points[0], b = points[1];
  bounds.left = a.x < b.x ? a.x : b.x;
  bounds.right = a.x < b.x ? b.x : a.x;
  bounds.top = a.y < b.y ? a.y : b.y;
  bounds.bottom = a.y < b.y ? b.y : a.y;
}

uint32_t CLineWidget::Save(mFile* stream) { return SaveCommon(stream) + SaveLinePart(stream); }
// The order of the steps follows the record, and the bounds come last because they are derived
// from the points just read.
void CLineWidget::Load(mFile* stream) {
  LoadCommon(stream, false);
  LoadLinePart(stream);
  BoundsFromFirstTwo();
}
void CLineWidget::Reload(mFile* stream) {
  LoadCommon(stream, true);
  LoadLinePart(stream);
  BoundsFromFirstTwo();
}

// The points must already be in screen coordinates. The selected one is drawn last and larger, so
// it stays visible over its neighbours.
void CLineWidget::DrawPointHandles(HDC dc, const PixovaPoint* pts, int count) {
  if (!dc) return;
  HBRUSH red = CreateSolidBrush(0x0000FF);
  HBRUSH yellow = CreateSolidBrush(0x11E6FD);
  HGDIOBJ old = SelectObject(dc, red);
  for (int i = 0; i < count; ++i) Rectangle(dc, pts[i].x - 2, pts[i].y - 2, pts[i].x + 2, pts[i].y + 2);
  if (selectedPoint >= 0 && selectedPoint < count) {
    SelectObject(dc, yellow);
    const PixovaPoint& p = pts[selectedPoint];
    Rectangle(dc, p.x - 3, p.y - 3, p.x + 3, p.y + 3);
  }
  // This releases the brushes from the device context, so that both can be deleted.
  SelectObject(dc, old);
  DeleteObject(red);
  DeleteObject(yellow);
}

// A full table ignores the new point without any report.
void CLineWidget::AddPoint(PixovaPoint point) {
  if (pointCount >= kMaxWidgetPoints) return;
  points[pointCount++] = point;
  UpdateBounds();
}

// The start values lie beyond normal coordinates so that the first point sets every side. A
// straight vertical or horizontal line gets an extent of 1: x 50 alone gives 50 to 51. Without
// points the box stays inverted and HitTest finds nothing.
void CLineWidget::UpdateBounds() {
  RECT b = {100000, 100000, -1, -1};
  for (int i = 0; i < pointCount; ++i) {
    if (points[i].x <= b.left) b.left = points[i].x;
    if (points[i].y <= b.top) b.top = points[i].y;
    if (points[i].x >= b.right) b.right = points[i].x;
    if (points[i].y >= b.bottom) b.bottom = points[i].y;
  }
  if (b.left == b.right) b.right = ui::AddSat(b.left, 1);
  if (b.top == b.bottom) b.bottom = ui::AddSat(b.top, 1);
  bounds = b;
}

// Finds a point within 3 pixels in both directions. The search runs backwards, so of two
// overlapping handles the one drawn later wins.
int32_t CLineWidget::PointIndexAt(int32_t x, int32_t y) {
  y -= ScrollOffset(false);
  for (int i = pointCount - 1; i >= 0; --i)
    if (std::abs(points[i].x - x) <= 3 && std::abs(points[i].y - y) <= 3) return i;
  return -1;
}

// The limit is the table size, not the count: a point past the count is stored but does not affect
// the bounds.
void CLineWidget::MoveSelectedPoint(int32_t x, int32_t y) {
  if (selectedPoint < 0 || selectedPoint >= kMaxWidgetPoints) return;
  points[selectedPoint] = PixovaPoint{x, y};
  UpdateBounds();
}

// Turns a screen position into a stored one: y 200 with a scroll offset of -50 is kept as 250.
void CLineWidget::SetPointFromScreen(int32_t index, int32_t x, int32_t y) {
  if (index < 0 || index >= kMaxWidgetPoints) return;
  points[index] = PixovaPoint{x, y - ScrollOffset(false)};
  UpdateBounds();
}

// The directions are 0 left, 1 up, 2 right and 3 down; others leave the point alone.
void CLineWidget::NudgeSelectedPoint(int32_t direction, int32_t amount) {
  if (selectedPoint < 0 || selectedPoint >= pointCount) return;
  PixovaPoint& p = points[selectedPoint];
  switch (direction) {
    case 0: p.x -= amount; break;
    case 1: p.y -= amount; break;
    case 2: p.x += amount; break;
    case 3: p.y += amount; break;
    default: break;
  }
  UpdateBounds();
}

PixovaPoint* CLineWidget::GetPoint(PixovaPoint* out, int32_t index) {
  *out = (index >= 0 && index < kMaxWidgetPoints) ? points[index] : PixovaPoint{0, 0};
  return out;
}

// The bounds are not updated here, so several points can be set before one call of UpdateBounds.
void CLineWidget::SetPoint(int32_t index, int32_t x, int32_t y) {
  if (index >= 0 && index < kMaxWidgetPoints) points[index] = PixovaPoint{x, y};
}

// The target must have room for pointCount entries, at most kMaxWidgetPoints.
int CLineWidget::CopyPoints(PixovaPoint* out) {
  memcpy(out, points, sizeof(PixovaPoint) * pointCount);
  return pointCount;
}

// Does nothing if the other widget is not of the line family. The bounds keep their old values
// until the next update.
void CLineWidget::CopyPointsFrom(CWidget* other) {
  auto* o = dynamic_cast<CLineWidget*>(other);
  if (!o) return;
  const uint8_t n = o->GetPointCount();
  pointCount = n > kMaxWidgetPoints ? kMaxWidgetPoints : n;
  for (int i = 0; i < pointCount && i < kMaxWidgetPoints; ++i) {
    PixovaPoint p{};
    o->GetPoint(&p, i);
    points[i] = p;
  }
}

// Counts outside the table's range are clamped, and a count of 0 allows a null source. The source
// must not be this widget's own table, which is cleared before the copy.
void CLineWidget::SetPoints(const PixovaPoint* source, int count) {
  if (count < 0) count = 0;
  if (count > kMaxWidgetPoints) count = kMaxWidgetPoints;
  memset(points, 0, sizeof(points));
  if (count) memcpy(points, source, sizeof(PixovaPoint) * count);
  pointCount = static_cast<uint8_t>(count);
  UpdateBounds();
}

// Wraps from the last point to the first; with nothing selected it starts at the first.
void CLineWidget::SelectNextPoint() {
  if (selectedPoint < 0 || selectedPoint >= pointCount - 1) selectedPoint = 0;
  else ++selectedPoint;
}

// Wraps from the first point to the last. With nothing selected it also begins at the first, not
// at the last.
void CLineWidget::SelectPreviousPoint() {
  if (selectedPoint < 0) selectedPoint = 0;
  else if (selectedPoint == 0) selectedPoint = pointCount - 1;
  else --selectedPoint;
}
