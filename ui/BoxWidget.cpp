// CBoxWidget: buttons, labels, panels, list rows, animated icons, digit displays and
// pictures. Its record, body drawing, geometry, and the box family's drawing by kind,
// press handling and frame and digit strips.
#include <cstdlib>
#include <cstring>

#include "base/DebugPrint.h"
#include "ui/DrawHelpers.h"
#include "ui/RecordReader.h"
#include "ui/Widget.h"
#include "ui/WidgetHost.h"

namespace {
// A widget without a layer reports layer 0.
uint8_t LayerId(CWidget* w) { return w->GetLayer() ? w->GetLayer()->GetLayerId() : 0; }
}  // namespace

CBoxWidget::CBoxWidget() {
  typeCode = WIDGET_BOX;
  kind = 1;
  lineColour = 0x00C800;
  lineWidth = 1;
  opacity = 1.0;
  // Tick treats 0xFF as no running timer, so a new box does not animate.
  animationTimer = 0xFF;
  animationRate = 0;
  pointCount = 0;
  selectedPoint = -1;
  outlineMode = 1;
  // Must come after the assignments above, because it reads lineColour for the frame colour.
  DeriveColours();
}

// Frees only the pixel copy made by SetBitmap. The strip image and the children are merely pointed
// to and are not freed here.
CBoxWidget::~CBoxWidget() {
  delete[] bitmap;
  bitmap = nullptr;
}

// Rebuilds the colours DrawBox uses from the raw ones. DrawBox reads only these derived values, so
// a changed raw colour or alphaPercent shows after the next call. An alphaPercent of 50 gives
// opacity 0.5.
void CBoxWidget::DeriveColours() {
  opacity = alphaPercent * 0.01;
  fillRgba = ColourFromRgb(fillColour, opacity);
  pressedRgba = ColourFromRgb(pressedColour, opacity);
  disabledRgba = ColourFromRgb(disabledColour, opacity);
  gradientRgba1 = ColourFromRgb(gradientColour1, opacity);
  gradientRgba2 = ColourFromRgb(gradientColour2, opacity);
  pressedGradientRgba1 = ColourFromRgb(pressedGradientColour1, opacity);
  pressedGradientRgba2 = ColourFromRgb(pressedGradientColour2, opacity);
  // The frame is always opaque, whatever alphaPercent says.
  frameRgba = ColourFromRgb(lineColour, 1.0);
}

// ---- record ----

void CBoxWidget::LoadStyle(mFile* stream) {
  // The fields have no tags, so order and widths must match SaveStyle exactly; a change to one
  // needs the same change in the other.
  ui::RecordReader r(stream);
  lineWidth = r.U8();
  lineColour = r.U32();
  hasFill = r.U8();
  // The three colours are in the stream only when the flag is set. Without it nothing is read and
  // the present colours stay.
  if (hasFill) {
    fillColour = r.U32();
    pressedColour = r.U32();
    disabledColour = r.U32();
  }
  hasGradient = r.U8();
  if (hasGradient) {
    gradientColour1 = r.U32();
    pressedGradientColour1 = r.U32();
    gradientStart = r.U8();
    gradientColour2 = r.U32();
    pressedGradientColour2 = r.U32();
    gradientEnd = r.U8();
  }
  // Edges are stored as unsigned 16-bit values, so a loaded edge lies between 0 and 65535.
  bounds.left = r.U16();
  bounds.top = r.U16();
  bounds.right = r.U16();
  bounds.bottom = r.U16();
  // The flag is only ever set here, not cleared, so a failure noted by an earlier part of the load
  // survives.
  if (!r.ok) loadFailed = 1;
}

// Writes what LoadStyle reads and returns the count written. Without fill and gradient the fields
// take 15 bytes; fill adds 12 and gradient adds 18.
uint32_t CBoxWidget::SaveStyle(mFile* stream) {
  ui::RecordWriter w(stream);
  w.Put<uint8_t>(lineWidth);
  w.Put<uint32_t>(lineColour);
  w.Put<uint8_t>(hasFill);
  if (hasFill) {
    w.Put<uint32_t>(fillColour);
    w.Put<uint32_t>(pressedColour);
    w.Put<uint32_t>(disabledColour);
  }
  w.Put<uint8_t>(hasGradient);
  if (hasGradient) {
    w.Put<uint32_t>(gradientColour1);
    w.Put<uint32_t>(pressedGradientColour1);
    // The gradient positions are 32-bit in memory but one byte in the record, so only values from
    // 0 to 255 come back unchanged.
    w.Put<uint8_t>(static_cast<uint8_t>(gradientStart));
    w.Put<uint32_t>(gradientColour2);
    w.Put<uint32_t>(pressedGradientColour2);
    w.Put<uint8_t>(static_cast<uint8_t>(gradientEnd));
  }
  w.Put<uint16_t>(static_cast<uint16_t>(bounds.left));
  w.Put<uint16_t>(static_cast<uint16_t>(bounds.top));
  w.Put<uint16_t>(static_cast<uint16_t>(bounds.right));
  w.Put<uint16_t>(static_cast<uint16_t>(bounds.bottom));
  return w.written;
}

void CBoxWidget::LoadBoxPart(mFile* stream) {
  ui::RecordReader r(stream);
  ellipse = r.U8();
  rounded = r.U8();
  // The radii follow only when the flag is set; otherwise the present ones are kept.
  if (rounded)
    for (auto& c : cornerRadii) c = r.I32();
  anchor[0] = r.U16();
  anchor[1] = r.U16();
  if (!r.ok) loadFailed = 1;
  // LoadStyle opens its own reader on the same stream and continues where this one stopped, so
  // nothing may be read or skipped between the two.
  LoadStyle(stream);
  ui::RecordReader tail(stream);
  // The record ends with a 32-bit word whose value is dropped. It still has to be read, or
  // whatever follows in the stream would start four bytes early.
  tail.U32();
  if (!tail.ok || !r.ok) loadFailed = 1;
}

// Counterpart of LoadBoxPart. The result adds up three writers: this one, the one inside SaveStyle
// and the one for the closing word. The smallest record is 6 + 15 + 4 = 25 bytes.
uint32_t CBoxWidget::SaveBoxPart(mFile* stream) {
  ui::RecordWriter w(stream);
  w.Put<uint8_t>(ellipse);
  w.Put<uint8_t>(rounded);
  if (rounded)
    for (auto c : cornerRadii) w.Put<int32_t>(c);
  w.Put<uint16_t>(anchor[0]);
  w.Put<uint16_t>(anchor[1]);
  uint32_t n = w.written + SaveStyle(stream);
  ui::RecordWriter t(stream);
  t.Put<uint32_t>(0);
  return n + t.written;
}

uint32_t CBoxWidget::Save(mFile* stream) { return SaveCommon(stream) + SaveBoxPart(stream); }
// The common part comes first in the stream, then the box part. The drawing colours are derived
// last, from the values just read.
void CBoxWidget::Load(mFile* stream) {
  LoadCommon(stream, false);
  LoadBoxPart(stream);
  DeriveColours();
}
// Same path as Load, but tells LoadCommon that this is a reload.
void CBoxWidget::Reload(mFile* stream) {
  LoadCommon(stream, true);
  LoadBoxPart(stream);
  DeriveColours();
}

// ---- drawing ----

void CBoxWidget::DrawBox(HDC dc, HDC, uint8_t flush) {
  const PixovaOps* ops = Pix();
  if (!ops) return;
  PixovaModule* px = g_PixovaInterface;
  // Works on a copy, so that bounds keeps its own coordinates while r is turned into screen
  // coordinates.
  RECT r = bounds;
  ToScreenRect(&r);
  const bool isPressed = flags & (WF_PRESSED | WF_SELECTED);
  // Pressed or selected wins over disabled: a box with both states is drawn in its pressed
  // colours.
  const bool isDisabled = !isPressed && (flags & WF_DISABLED);
  const int32_t* cr = cornerRadii;
  // A gradient takes precedence over a plain fill. A disabled gradient box is drawn flat in
  // disabledRgba, even if hasFill is off. In each branch rounded is tested before ellipse, so a
  // box with both flags is drawn rounded.
  if (hasGradient) {
    const PixovaColour c1 = isPressed ? pressedGradientRgba1 : gradientRgba1;
    const PixovaColour c2 = isPressed ? pressedGradientRgba2 : gradientRgba2;
    if (rounded) {
      if (isDisabled) {
        ops->SetColour(px, disabledRgba);
        ops->DrawRoundRectCorners(px, r.left, r.top, r.right, r.bottom, cr[0], cr[1], cr[2], cr[3], 1);
      } else {
        ops->FillRoundRectGradientCorners(px, r.left, r.top, r.right, r.bottom, gradientStart, gradientEnd, c1, c2,
                                          cr[0], cr[1], cr[2], cr[3]);
      }
    } else if (ellipse) {
      if (isDisabled) {
        ops->SetColour(px, disabledRgba);
        ops->DrawEllipseInBox(px, r.left, r.top, r.right, r.bottom, 1);
      } else {
        ops->FillEllipseGradientInBox(px, r.left, r.top, r.right, r.bottom, gradientStart, gradientEnd, c1, c2);
      }
    } else {
      if (isDisabled) {
        ops->SetColour(px, disabledRgba);
        ops->DrawRect(px, r.left, r.top, r.right, r.bottom, 1);
      } else {
        ops->FillRectGradient(px, r.left, r.top, r.right, r.bottom, gradientStart, gradientEnd, c1, c2);
      }
    }
  } else if (hasFill) {
    ops->SetColour(px, isPressed ? pressedRgba : isDisabled ? disabledRgba : fillRgba);
    if (rounded) ops->DrawRoundRectCorners(px, r.left, r.top, r.right, r.bottom, cr[0], cr[1], cr[2], cr[3], 1);
    else if (ellipse) ops->DrawEllipseInBox(px, r.left, r.top, r.right, r.bottom, 1);
    else ops->DrawRect(px, r.left, r.top, r.right, r.bottom, 1);
  }
  // The frame is drawn after the body so that it lies on top; width 0 means no frame. The final
  // argument 0 asks for an outline where the fills above pass 1.
  if (lineWidth != 0) {
    ops->SetLineWidth(px, static_cast<float>(lineWidth));
    ops->SetColour(px, frameRgba);
    if (rounded) {
      ops->DrawRoundRectCorners(px, r.left, r.top, r.right, r.bottom, cr[0], cr[1], cr[2], cr[3], 0);
    } else if (ellipse) {
      ops->DrawEllipseInBox(px, r.left, r.top, r.right, r.bottom, 0);
    } else if (kind == 9) {
      const PixovaPoint line[2] = {{r.left, r.top}, {r.right, r.top}};
      ops->DrawPixelPolyline(px, line, 2);
    } else {
      ops->DrawRect(px, r.left, r.top, r.right, r.bottom, 0);
    }
  }
  // The shapes above go to the drawing module's own surface; this copies the box from there to the
  // window.
  if (flush && dc) ops->BitBltTo(px, dc, r.left, r.top, r.right - r.left, r.bottom - r.top, r.left, r.top, SRCCOPY);
}

// Draws in layers: the body chosen by kind, then the text over it, then an optional copy to the
// window. Pending paragraph text is measured first, because the result decides whether a scroll
// bar is needed. Hidden or suppressed widgets skip all of it, the measuring included.
void CBoxWidget::Draw(HDC dc, HDC memoryDc, uint8_t direct, uint8_t flush) {
  if (flags & (WF_HIDDEN | WF_SUPPRESSED)) return;
  if (font.paragraph && measurePending == 1) {
    MeasureText(bounds.left, bounds.top, bounds.right, bounds.bottom);
    // Text taller than the box asks for scrolling and starts again from the top.
    if (textHeight > bounds.bottom - bounds.top) {
      textScrollPending = 1;
      textScrollOffset = 0;
    }
  }
  if (textScrollPending) {
    SetScrollBarShown(1);
    measurePending = 0;
  }
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 9: DrawBox(dc, memoryDc, direct); break;
    case 5:
      // Kind 5 has no body of its own: the document's hook receives the layer, id, rectangle, text
      // and colour. The rectangle is passed as stored, not in screen coordinates.
      if (document)
        document->NotifyDrawHook(LayerId(this), id, bounds.left, bounds.top, bounds.right, bounds.bottom, text,
                                 normalTextColour);
      break;
    case 6:
      // Kind 6 draws nothing without a strip image or with a format other than 0 or 1. Kind 7
      // below differs: everything except format 0, a missing image included, goes to
      // DrawDigitsPixelMap.
      if (stripImage && stripImage->format == 0) DrawStripBitmap(dc, memoryDc, direct);
      else if (stripImage && stripImage->format == 1) DrawStripPixelMap(dc, memoryDc, direct);
      break;
    case 7:
      if (stripImage && stripImage->format == 0) DrawDigitsBitmap(dc, memoryDc, direct);
      else DrawDigitsPixelMap(dc, memoryDc, direct);
      break;
    case 10: DrawBitmap(dc, memoryDc, direct); break;
    // Other kinds have no body, but their text is still drawn below.
    default: break;
  }
  DrawText(bounds.left, bounds.top, bounds.right, bounds.bottom, dc, direct);
  if (flush && dc && Pix()) {
    RECT r = bounds, clipped = bounds;
    ToScreenRect(&r);
    clipped = r;
    // Limits the copy to the page's content band, so that a partly scrolled-out widget does not
    // paint outside it. Without an owner page the whole rectangle is copied.
    if (ownerPage) ownerPage->ClipToContentBand(r.left, r.top, r.right, r.bottom, &clipped);
    if (clipped.bottom > clipped.top)
      Pix()->BitBltTo(g_PixovaInterface, dc, clipped.left, clipped.top, clipped.right - clipped.left,
                      clipped.bottom - clipped.top, clipped.left, clipped.top, SRCCOPY);
  }
}

void CBoxWidget::Tick(HDC dc, HDC memoryDc) {
  if (flags & (WF_HIDDEN | WF_SUPPRESSED)) return;
  // Runs only for a loaded strip with frames, a timer other than 0xFF and a rate other than 0.
  if (!stripImage || stripImage->size == 0 || animationTimer == 0xFF || animationRate == 0 ||
      stripImage->frameCount == 0)
    return;
  if (stripImage->format == 0) DrawStripBitmap(dc, memoryDc, 1);
  else if (stripImage->format == 1) DrawStripPixelMap(dc, memoryDc, 1);
  // The first child is drawn again after the new frame, which would otherwise cover it where they
  // overlap.
  if (childCount > 0 && children[0]) children[0]->Draw(dc, memoryDc, 1, 0);
}

void CBoxWidget::SetBitmap(const uint8_t* bits, const BITMAPINFOHEADER* header, uint8_t fill) {
  // Keeps its own copy of the pixels, so the caller may free bits afterwards. The old copy is
  // deleted first, so bits must not point into it. Null bits or a null header just removes the
  // picture.
  bitmapFill = fill;
  delete[] bitmap;
  bitmap = nullptr;
  if (!bits || !header) return;
  bitmapHeader = *header;
  // Drawn as 24 bits per pixel: never keep fewer bytes than such a draw reads.
  const int64_t bpp = header->biBitCount > 24 ? header->biBitCount : 24;
  // Rows are padded to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, giving (120 +
  // 31) / 32 = 4 words or 16 bytes.
  const int64_t stride = ((static_cast<int64_t>(header->biWidth) * bpp + 31) / 32) * 4;
  // A negative height marks a top-down bitmap. The 64-bit type lets even the lowest 32-bit value
  // be negated without overflow.
  const int64_t rows = header->biHeight < 0 ? -static_cast<int64_t>(header->biHeight) : header->biHeight;
  // Leaves bitmap null for an empty or oversized picture, and DrawBitmap then draws nothing.
  if (header->biWidth <= 0 || rows == 0 || stride * rows > 0x7FFFFFFF) return;
  // At most stride x |height| bytes: what a draw reads.
  const uint64_t whole = static_cast<uint64_t>(stride * rows);
  const int64_t ownBpp = header->biBitCount ? header->biBitCount : 24;
  // The size at the picture's own depth, which can be below the allocation: 5 pixels at 8 bits
  // take 8 bytes a row against 16 at 24 bits.
  const uint64_t own = static_cast<uint64_t>(((static_cast<int64_t>(header->biWidth) * ownBpp + 31) / 32) * 4 * rows);
  // biSizeImage may be 0, and then the computed size is used. A larger stated size is cut to the
  // allocation.
  uint64_t copy = header->biSizeImage ? header->biSizeImage : own;
  if (copy > whole) copy = whole;
  // The parentheses zero the buffer, so the bytes beyond the copied ones have a defined value.
  bitmap = new uint8_t[whole]();
  memcpy(bitmap, bits, copy);
}

void CBoxWidget::DrawBitmap(HDC dc, HDC, uint8_t direct) {
  if (!bitmap) return;
  RECT r = bounds;
  ToScreenRect(&r);
  // Direct drawing goes to the caller's dc, otherwise to the drawing module's surface. Without a
  // target nothing is drawn.
  HDC target = direct ? dc : (Pix() ? Pix()->GetDeviceContext(g_PixovaInterface) : nullptr);
  if (!target) return;
  // The source height is passed as a positive number, while the header still carries the sign that
  // gives the row order.
  DrawImageFit(target, 24, &bitmapHeader, bitmap, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0,
               bitmapHeader.biWidth, bitmapHeader.biHeight < 0 ? -bitmapHeader.biHeight : bitmapHeader.biHeight,
               bitmapFill);
}

void CBoxWidget::RenderPreview(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  const int32_t ww = bounds.right - bounds.left, wh = bounds.bottom - bounds.top;
  if (!dc || ww <= 0 || wh <= 0) return;
  // Uses the smaller of the two scales, so the outline keeps its proportions and fits. A 200 x 100
  // box in a 100 x 100 area gets scales 0.5 and 1, becomes 100 x 50 and starts 25 below the top.
  const double s1 = static_cast<double>(right - left) / ww, s2 = static_cast<double>(bottom - top) / wh;
  const double s = s1 < s2 ? s1 : s2;
  const int32_t sw = static_cast<int32_t>(ww * s), sh = static_cast<int32_t>(wh * s);
  const int32_t x = left + (right - left) / 2 - sw / 2, y = top + (bottom - top) / 2 - sh / 2;
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // The GDI subset outlines rounded rectangles and ellipses by their bounding rectangle.
  Rectangle(dc, x, y, x + sw, y + sh);
  // The old objects go back into the dc before the pen is deleted, since a pen must not be deleted
  // while selected. The stock brush needs no deletion.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

// ---- hit tests and geometry ----

int CBoxWidget::HitTest(int32_t x, int32_t y) {
  if (flags & (WF_HIDDEN | WF_SUPPRESSED)) return 0;
  // Kinds 7 and 8 never take a touch, even when touchable is set.
  if (!touchable || kind == 7 || kind == 8) return 0;
  // A widget that is not fixed moves with the page, so the point is shifted into its coordinates
  // instead of moving bounds.
  if (!fixed) y -= ScrollOffset(false);
  // The edges themselves do not count: a box from 10 to 20 is hit from 11 to 19.
  return bounds.left < x && x < bounds.right && bounds.top < y && y < bounds.bottom;
}

// Returns 1 when a corner of the box lies in the given rectangle, edges included, or when one of
// the two lies strictly inside the other.
int CBoxWidget::IntersectsRect(int32_t L, int32_t T, int32_t R, int32_t B) {
  auto in = [&](int32_t x, int32_t y) { return L <= x && x <= R && T <= y && y <= B; };
  const RECT& b = bounds;
  if (in(b.left, b.top) || in(b.right, b.top) || in(b.left, b.bottom) || in(b.right, b.bottom)) return 1;
  if (L < b.left && b.right < R && T < b.top && b.bottom < B) return 1;
  if (b.left < L && R < b.right && b.top < T && B < b.bottom) return 1;
  return 0;
}

void CBoxWidget::Offset(int32_t dx, int32_t dy) {
  bounds.left = ui::AddSat(bounds.left, dx), bounds.right = ui::AddSat(bounds.right, dx);
  bounds.top = ui::AddSat(bounds.top, dy), bounds.bottom = ui::AddSat(bounds.bottom, dy);
}

// Directions are 0 left, 1 up, 2 right and 3 down, the same order as the edge numbers in MoveEdge
// and GetEdge. Other values move nothing.
void CBoxWidget::Nudge(int32_t direction, int32_t amount) {
  switch (direction) {
    case 0: Offset(-amount, 0); break;
    case 1: Offset(0, -amount); break;
    case 2: Offset(amount, 0); break;
    case 3: Offset(0, amount); break;
    default: break;
  }
}

void CBoxWidget::Mirror(int32_t width) {
  if (!movable || (flags & WF_SUPPRESSED)) return;
  // The width is taken before left is overwritten. With a page width of 800, a box from 100 to 250
  // moves to 550 to 700.
  const int32_t w = bounds.right - bounds.left;
  bounds.left = width - bounds.right;
  bounds.right = bounds.left + w;
}

// Stores the bare pointer. When the box is full the child is not stored, and the caller learns
// this only from the debug message.
void CBoxWidget::AddChild(CWidget* child) {
  if (childCount >= kMaxWidgetChildren) {
    DebugPrint(u"{UI} widget %d: a fourth child is ignored\n", static_cast<int>(id));
    return;
  }
  children[childCount++] = child;
}

CWidget* CBoxWidget::GetChild(int index) { return (index >= 0 && index < childCount) ? children[index] : nullptr; }

// Hands the old rectangle back through previous, which must not be null.
RECT* CBoxWidget::SetRect(RECT* previous, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  *previous = bounds;
  bounds = RECT{left, top, right, bottom};
  return previous;
}

// A coordinate of -1 leaves that axis alone, so -1 cannot be used as a centre. An odd size puts
// the extra pixel right or below: width 51 centred at 100 runs from 75 to 126.
void CBoxWidget::CentreAt(int32_t x, int32_t y) {
  const int32_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  if (x != -1) bounds.left = x - w / 2, bounds.right = bounds.left + w;
  if (y != -1) bounds.top = y - h / 2, bounds.bottom = bounds.top + h;
}

void CBoxWidget::SetWidth(int32_t width) { bounds.right = bounds.left + width; }
void CBoxWidget::SetHeight(int32_t height) { bounds.bottom = bounds.top + height; }

void CBoxWidget::ExportProperties(uint8_t* record) {
  CLineWidget::ExportProperties(record);
  // Skips what the base class has written, whose length depends on the text. With two characters
  // the offset is 11 + 2 * 3 + 14 = 31, and the 15 bytes added here end the record at 46. The
  // caller's buffer must have room for them.
  uint8_t* p = record + 11 + 2 * (ui::Length16(text) + 1) + 14;
  *p++ = hasFill;
  memcpy(p, &fillColour, 4), p += 4;
  memcpy(p, &pressedColour, 4), p += 4;
  memcpy(p, &disabledColour, 4), p += 4;
  *p++ = animationRate;
  *p++ = alphaPercent;
}

// Puts one edge at value and moves the opposite one along, so the size stays the same. An unknown
// edge changes nothing, but previous is still filled.
RECT* CBoxWidget::MoveEdge(RECT* previous, uint8_t edge, int32_t value) {
  *previous = bounds;
  const int32_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  switch (edge) {
    case 0: bounds.left = value, bounds.right = value + w; break;
    case 1: bounds.top = value, bounds.bottom = value + h; break;
    case 2: bounds.right = value, bounds.left = value - w; break;
    case 3: bounds.bottom = value, bounds.top = value - h; break;
    default: break;
  }
  return previous;
}

int32_t CBoxWidget::GetEdge(uint8_t edge) {
  switch (edge) {
    case 0: return bounds.left;
    case 1: return bounds.top;
    case 2: return bounds.right;
    case 3: return bounds.bottom;
    default: return 0;
  }
}

void CBoxWidget::CopyFrom(CWidget* other) {
  CopyBase(other, true);
  auto* o = dynamic_cast<CBoxWidget*>(other);
  // A source that is not a box contributes only what CopyBase takes over.
  if (!o) return;
  ellipse = o->ellipse;
  rounded = o->rounded;
  memcpy(cornerRadii, o->cornerRadii, sizeof(cornerRadii));
  CopyStyleFrom(o);
  draggable = o->draggable;
  advanceOnDraw = o->advanceOnDraw;
  memcpy(stateFrames, o->stateFrames, sizeof(stateFrames));
  // Copies pointers, not widgets, so both boxes then refer to the same children. The strip image
  // below is shared in the same way.
  for (int i = 0; i < childCount; ++i) children[i] = o->GetChild(i);
  stripImage = o->stripImage;
  o->GetRect(&bounds);
}

// Like CopyFrom, but keeps this box's top left corner, taking only the source's size, and has no
// step that copies children.
void CBoxWidget::CopyAppearanceFrom(CWidget* other) {
  CopyBase(other, false);
  auto* o = dynamic_cast<CBoxWidget*>(other);
  if (!o) return;
  ellipse = o->ellipse;
  rounded = o->rounded;
  memcpy(cornerRadii, o->cornerRadii, sizeof(cornerRadii));
  CopyStyleSizeFrom(o);
  draggable = o->draggable;
  advanceOnDraw = o->advanceOnDraw;
  memcpy(stateFrames, o->stateFrames, sizeof(stateFrames));
  stripImage = o->stripImage;
}

// Shared by both style copies. It transfers the raw colours and not the derived ones that DrawBox
// reads; DeriveColours produces those.
static void CopyStyleFields(CBoxWidget* self, CBoxWidget* o) {
  self->lineWidth = o->GetLineWidth();
  self->lineColour = o->GetLineColour();
  self->hasFill = o->GetHasFill();
  self->fillColour = o->GetFillColour();
  self->pressedColour = o->GetPressedColour();
  self->disabledColour = o->GetDisabledColour();
  o->GetGradient(&self->hasGradient, &self->gradientColour1, &self->pressedGradientColour1, &self->gradientStart,
                 &self->gradientColour2, &self->pressedGradientColour2, &self->gradientEnd);
  o->GetGrabOffset(&self->grabOffset);
  self->styleOption = o->GetStyleOption();
}

void CBoxWidget::CopyStyleFrom(CWidget* other) {
  auto* o = dynamic_cast<CBoxWidget*>(other);
  if (!o) return;
  CopyStyleFields(this, o);
  o->GetRect(&bounds);
}

void CBoxWidget::CopyStyleSizeFrom(CWidget* other) {
  auto* o = dynamic_cast<CBoxWidget*>(other);
  if (!o) return;
  CopyStyleFields(this, o);
  // Only width and height are taken from the source; left and top stay.
  RECT r;
  o->GetRect(&r);
  bounds.right = bounds.left + (r.right - r.left);
  bounds.bottom = bounds.top + (r.bottom - r.top);
}

// Only forgets the pointers. The child widgets are not destroyed, so whoever owns them still has
// to do that.
void CBoxWidget::DeleteChildren() {
  for (auto& c : children) c = nullptr;
  childCount = 0;
}

const char16_t* CBoxWidget::GetStripImageName() { return stripImage ? stripImage->name : nullptr; }

// Remembers where the box was gripped. With left at 100 and a grip at 130 the offset is -30, so
// MoveGrab to 150 puts left at 120 and the box does not jump to the pointer.
void CBoxWidget::BeginGrab(int32_t x, int32_t y) { grabOffset = POINT{bounds.left - x, bounds.top - y}; }
// Relies on the offset stored by BeginGrab or copied in with a style. The size is read first
// because left and top are overwritten.
void CBoxWidget::MoveGrab(int32_t x, int32_t y) {
  const int32_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  bounds.left = x + grabOffset.x, bounds.top = y + grabOffset.y;
  bounds.right = bounds.left + w, bounds.bottom = bounds.top + h;
}

void CBoxWidget::MoveToOrigin() {
  // Right and bottom must be reduced before left and top are cleared, or the size would be lost.
  bounds.right -= bounds.left, bounds.bottom -= bounds.top;
  bounds.left = bounds.top = 0;
}

// The top left corner stays, and fractions are cut off: 15 scaled by 0.5 gives 7.
void CBoxWidget::ScaleSize(double factor) {
  bounds.right = bounds.left + static_cast<int32_t>((bounds.right - bounds.left) * factor);
  bounds.bottom = bounds.top + static_cast<int32_t>((bounds.bottom - bounds.top) * factor);
}

void CBoxWidget::Rescale(double sx, double sy, int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight,
                         uint8_t) {
  // The old rectangle is kept because each new edge is computed from it while bounds is being
  // overwritten.
  const RECT o = bounds;
  const int32_t w = static_cast<int32_t>((o.right - o.left) * sx);
  const int32_t h = static_cast<int32_t>((o.bottom - o.top) * sy);
  bounds.left = static_cast<int32_t>(o.left * sx);
  bounds.top = static_cast<int32_t>(o.top * sy);
  // An edge that touched the old page limit is set to the new one, since rounding could leave a
  // gap. From width 480 to 800, a box from 100 to 480 gets left 166 and width 633, which would end
  // at 799.
  bounds.right = o.right == oldWidth ? newWidth : bounds.left + w;
  bounds.bottom = o.bottom == oldHeight ? newHeight : bounds.top + h;
  // Font and radii have a single size for both directions, so they follow the smaller factor.
  const double s = sx < sy ? sx : sy;
  if (font.size) font.size = static_cast<uint8_t>(static_cast<int32_t>(font.size * s));
  for (auto& c : cornerRadii) c = static_cast<int32_t>(c * s);
}

// The anchor is an offset from the top left corner, so the point moves with the box. The result is
// cut to 16 bits.
void CBoxWidget::GetAnchorPoint(uint16_t* x, uint16_t* y) {
  *x = static_cast<uint16_t>(bounds.left + anchor[0]);
  *y = static_cast<uint16_t>(bounds.top + anchor[1]);
}

void CBoxWidget::MoveAnchorTo(int32_t x, int32_t y) {
  // An anchor of 0, 0 means that none is set, and the box stays where it is. As in CentreAt, -1
  // leaves an axis alone.
  if (anchor[0] == 0 && anchor[1] == 0) return;
  const int32_t w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
  if (x != -1) bounds.left = x - anchor[0], bounds.right = bounds.left + w;
  if (y != -1) bounds.top = y - anchor[1], bounds.bottom = bounds.top + h;
}

// Works like SetRect but on the drag outline; bounds is not touched.
RECT* CBoxWidget::SetDragOutline(RECT* previous, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  *previous = dragOutline;
  dragOutline = RECT{left, top, right, bottom};
  return previous;
}

void CBoxWidget::SetRounded(uint8_t flag, int32_t r1, int32_t r2, int32_t r3, int32_t r4) {
  rounded = flag;
  if (flag) {
    cornerRadii[0] = r1, cornerRadii[1] = r2, cornerRadii[2] = r3, cornerRadii[3] = r4;
  } else {
    // Switching rounding off also clears the radii, so the earlier values are gone when it is
    // switched on again.
    cornerRadii[0] = cornerRadii[1] = cornerRadii[2] = cornerRadii[3] = 0;
  }
}
// Writes through every pointer without a test, so none may be null.
void CBoxWidget::GetRounded(uint8_t* flag, int32_t* r1, int32_t* r2, int32_t* r3, int32_t* r4) {
  *flag = rounded, *r1 = cornerRadii[0], *r2 = cornerRadii[1], *r3 = cornerRadii[2], *r4 = cornerRadii[3];
}
void CBoxWidget::SetGradient(uint8_t flag, uint32_t c1, uint32_t pc1, int32_t start, uint32_t c2, uint32_t pc2,
                             int32_t end) {
  // Sets the raw values only; DrawBox shows new colours once DeriveColours has run.
  hasGradient = flag, gradientColour1 = c1, pressedGradientColour1 = pc1, gradientStart = start;
  gradientColour2 = c2, pressedGradientColour2 = pc2, gradientEnd = end;
}
void CBoxWidget::GetGradient(uint8_t* flag, uint32_t* c1, uint32_t* pc1, int32_t* start, uint32_t* c2, uint32_t* pc2,
                             int32_t* end) {
  *flag = hasGradient, *c1 = gradientColour1, *pc1 = pressedGradientColour1, *start = gradientStart;
  *c2 = gradientColour2, *pc2 = pressedGradientColour2, *end = gradientEnd;
}

// ---- touch, visibility, animation ----

void CBoxWidget::CancelPress() { ReleaseAnimation(); }
