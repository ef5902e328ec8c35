// CPathWidget: a closed shape through the line widget's points, filled with a colour
// or a vertical gradient and outlined with the box's frame.
#include <cstring>

#include "ui/FrameServices.h"
#include "ui/RecordReader.h"
#include "ui/Widget.h"
#include "ui/WidgetHost.h"

// Keeps a polygon in the point array inherited from the line widget and paints it in one of two
// ways chosen by outlineMode: a thin GDI outline with point handles, or a filled shape on the
// graphics surface. A new widget starts in outline mode, and CopyFrom switches the copy to the
// filled form. The editing methods change the points directly and then call UpdateBounds, because
// flushing and the preview work from the bounds and not from the points. Loading reports a short
// record through loadFailed.
CPathWidget::CPathWidget() {
  typeCode = WIDGET_PATH;
  id = 0;
  pointCount = 0;
  memset(points, 0, sizeof(points));
  selectedPoint = -1;
  outlineMode = 1;
}

void CPathWidget::Draw(HDC dc, HDC, uint8_t direct, uint8_t flush) {
  if (flags & (WF_HIDDEN | WF_SUPPRESSED)) return;
  // Fewer than three points enclose no area, so nothing is drawn in either mode.
  if (pointCount < 3) return;
  if (outlineMode) {
    // The outline is pure GDI and needs a device context; the filled form below can do without one
    // and uses it only for the flush.
    if (!dc) return;
    PixovaPoint pts[kMaxWidgetPoints];
    if (direct) memcpy(pts, points, sizeof(PixovaPoint) * pointCount);
    else CopyScreenPoints(pts, points, pointCount);
    POINT gdi[kMaxWidgetPoints];
    for (int i = 0; i < pointCount; ++i) gdi[i] = POINT{pts[i].x, pts[i].y};
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, gdi, pointCount);
    // The old pen goes back first, because GDI does not delete a pen that is still selected into a
    // device context.
    SelectObject(dc, old);
    DeleteObject(pen);
    DrawPointHandles(dc, pts, pointCount);
    return;
  }
  const PixovaOps* ops = Pix();
  if (!ops) return;
  PixovaModule* px = g_PixovaInterface;
  PixovaPoint screen[kMaxWidgetPoints];
  const PixovaPoint* use = points;
  if (ToScreenPoints(screen, points, pointCount)) use = screen;
  // A percentage becomes a factor, 50 giving 0.5. It applies to the fill alone; the line is drawn
  // at full opacity, and before the fill, so the fill is painted over it where they overlap.
  const double alpha = alphaPercent != 100 ? alphaPercent * 0.01 : 1.0;
  if (lineWidth != 0) {
    ops->SetLineWidth(px, static_cast<float>(lineWidth));
    ops->SetColour(px, ColourFromRgb(lineColour, 1.0));
    ops->DrawThickPolyline(px, use, pointCount);
  }
  const bool isPressed = flags & WF_PRESSED;
  // A gradient takes precedence over a plain fill when both are set.
  if (hasGradient) {
    ops->FillPolygonGradient(px, use, pointCount, gradientStart, gradientEnd,
                             ColourFromRgb(isPressed ? pressedGradientColour1 : gradientColour1, alpha),
                             ColourFromRgb(isPressed ? pressedGradientColour2 : gradientColour2, alpha));
  } else if (hasFill) {
    ops->SetColour(px, ColourFromRgb(isPressed ? pressedColour : fillColour, alpha));
    ops->FillPolygon(px, use, pointCount);
  }
  if (flush && dc) {
    RECT r = bounds;
    ToScreenRect(&r);
    ops->BitBltTo(px, dc, r.left, r.top, r.right - r.left, r.bottom - r.top, r.left, r.top, SRCCOPY);
  }
}

void CPathWidget::RenderPreview(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int32_t ww = bounds.right - bounds.left, wh = bounds.bottom - bounds.top;
  // The width and height are divisors below, so an empty bounding box has to leave here.
  if (!dc || ww <= 0 || wh <= 0 || pointCount == 0) return;
  const double s1 = static_cast<double>(right - left) / ww, s2 = static_cast<double>(bottom - top) / wh;
  // The smaller ratio keeps the proportions and fits both directions. Bounds of 200 by 100 in a
  // 100 by 100 area give 0.5 and 1.0; the shape is scaled by 0.5 to 100 by 50 and starts 25 below
  // the top.
  const double s = s1 < s2 ? s1 : s2;
  const int32_t sw = static_cast<int32_t>(ww * s), sh = static_cast<int32_t>(wh * s);
  const int32_t x0 = left + (right - left) / 2 - sw / 2, y0 = top + (bottom - top) / 2 - sh / 2;
  POINT gdi[kMaxWidgetPoints];
  for (int i = 0; i < pointCount; ++i)
    gdi[i] = POINT{x0 + static_cast<int32_t>((points[i].x - bounds.left) * s),
                   y0 + static_cast<int32_t>((points[i].y - bounds.top) * s)};
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  HGDIOBJ old = SelectObject(dc, pen);
  Polyline(dc, gdi, pointCount);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void CPathWidget::Offset(int32_t dx, int32_t dy) { CLineWidget::Offset(dx, dy); }

void CPathWidget::Nudge(int32_t direction, int32_t amount) {
  int32_t dx = 0, dy = 0;
  // Directions 0 to 3 are left, up, right and down; any other value leaves the points where they
  // are.
  switch (direction) {
    case 0: dx = -amount; break;
    case 1: dy = -amount; break;
    case 2: dx = amount; break;
    case 3: dy = amount; break;
    default: break;
  }
  for (int i = 0; i < pointCount; ++i)
    points[i].x = ui::AddSat(points[i].x, dx), points[i].y = ui::AddSat(points[i].y, dy);
  UpdateBounds();
}

void CPathWidget::Mirror(int32_t width) {
  if (!movable || (flags & WF_SUPPRESSED)) return;
  // Each x is reflected as width - x, so 20 in a width of 320 becomes 300. The subtraction is done
  // in 64 bits and held to the 32-bit range, as loaded coordinates can be extreme.
  for (int i = 0; i < pointCount; ++i) points[i].x = ui::Saturate(static_cast<int64_t>(width) - points[i].x);
  UpdateBounds();
}

void CPathWidget::CopyFrom(CWidget* other) {
  CBoxWidget::CopyFrom(other);
  CopyPointsFrom(other);
  CopyStyleFrom(other);
  // A copy is drawn filled even when its source is in outline mode.
  outlineMode = 0;
}

void CPathWidget::CopyAppearanceFrom(CWidget* other) {
  CBoxWidget::CopyAppearanceFrom(other);
  CopyStyleSizeFrom(other);
}

void CPathWidget::MoveToOrigin() { CLineWidget::MoveToOrigin(); }
void CPathWidget::ScaleSize(double factor) { CLineWidget::ScaleSize(factor); }
void CPathWidget::Rescale(double sx, double sy, int32_t oldWidth, int32_t oldHeight, int32_t newWidth,
                          int32_t newHeight, uint8_t keepSize) {
  CLineWidget::Rescale(sx, sy, oldWidth, oldHeight, newWidth, newHeight, keepSize);
}

uint32_t CPathWidget::Save(mFile* stream) {
  uint32_t n = SaveCommon(stream) + SaveLinePart(stream) + SaveStyle(stream);
  ui::RecordWriter w(stream);
  // Four zero bytes end the record. Load and Reload read past them, so leaving them out would put
  // whatever is read next four bytes off.
  w.Put<uint32_t>(0);
  return n + w.written;
}

void CPathWidget::Load(mFile* stream) {
  LoadCommon(stream, false);
  LoadLinePart(stream);
  BoundsFromFirstTwo();
  LoadStyle(stream);
  ui::RecordReader r(stream);
  // The value is dropped, but the read moves the stream to the record's end and shows whether the
  // record was cut short.
  r.U32();
  if (!r.ok) loadFailed = 1;
  DeriveColours();
}

// Takes the same steps as Load and differs only in the flag passed to LoadCommon.
void CPathWidget::Reload(mFile* stream) {
  LoadCommon(stream, true);
  LoadLinePart(stream);
  BoundsFromFirstTwo();
  LoadStyle(stream);
  ui::RecordReader r(stream);
  r.U32();
  if (!r.ok) loadFailed = 1;
  DeriveColours();
}

int CPathWidget::InsertPoint(int32_t index, int32_t x, int32_t y) {
  // The new point goes after `index`, so an existing point is required and an empty shape cannot
  // be started here.
  if (index < 0 || index >= pointCount) return 0;
  if (pointCount >= kMaxWidgetPoints) {
    MessageBoxW(FrameWindow(ownerFrame), u"보간점을 더 이상 추가할 수 없습니다", u"", MB_OK);
    return 0;
  }
  // Runs from the end so that no point is overwritten before it has moved. With 4 points and index
  // 1, points 3 and 2 move to 4 and 3, and the new one takes slot 2.
  for (int i = pointCount; i > index + 1; --i) points[i] = points[i - 1];
  // Points are stored without the scroll offset; DrawRubberBand adds it to the stored neighbours
  // again.
  points[index + 1] = PixovaPoint{x, y - ScrollOffset(false)};
  ++pointCount;
  UpdateBounds();
  return 1;
}

void CPathWidget::DeleteSelectedPoint() {
  // Without a valid selection there is nothing to delete.
  if (selectedPoint < 0 || selectedPoint >= pointCount) return;
  // With 5 points and point 1 selected, points 2 to 4 move down one slot, the last slot is zeroed
  // and 4 remain.
  for (int i = selectedPoint; i < pointCount - 1; ++i) points[i] = points[i + 1];
  points[pointCount - 1] = PixovaPoint{0, 0};
  --pointCount;
  UpdateBounds();
}

void CPathWidget::DrawRubberBand(int32_t x, int32_t y) {
  if (selectedPoint < 0 || selectedPoint >= pointCount || pointCount < 3) return;
  const int32_t off = ScrollOffset(false);
  // The neighbours wrap around, since the shape is closed: for point 0 of 4 they are points 3 and
  // 1.
  const PixovaPoint prev = points[selectedPoint == 0 ? pointCount - 1 : selectedPoint - 1];
  const PixovaPoint next = points[selectedPoint == pointCount - 1 ? 0 : selectedPoint + 1];
  HWND hwnd = FrameWindow(ownerFrame);
  HDC dc = GetDC(hwnd);
  if (!dc) return;
  HPEN pen = CreatePen(PS_SOLID, 1, 0xD2D2D2);
  HGDIOBJ old = SelectObject(dc, pen);
  // XOR drawing lets a second call with the same position erase the lines without repainting what
  // lies beneath.
  const int oldRop = SetROP2(dc, R2_XORPEN);
  MoveToEx(dc, prev.x, prev.y + off, nullptr);
  LineTo(dc, x, y - off);
  LineTo(dc, next.x, next.y + off);
  SetROP2(dc, oldRop);
  SelectObject(dc, old);
  DeleteObject(pen);
  ReleaseDC(hwnd, dc);
}
