// The box family's pen handling (press, drag outline, text drag scrolling, release:
// click or drag), visibility with animations, and the frame-strip and digit-strip
// drawing out of skin-archive images. The Draw dispatch and CancelPress live with
// the box widget.
#include <cstdlib>

#include "base/DebugPrint.h"
#include "ceplat/System.h"
#include "ui/FrameServices.h"
#include "ui/RecordReader.h"
#include "ui/Widget.h"
#include "ui/WidgetHost.h"

namespace {

// Milliseconds counted from the last accepted press. With an accepted press at 1000, one at 1099
// is swallowed by OnPenDown and one at 1100 goes through.
constexpr uint32_t kPressDebounceMs = 100;
// Pixels on either axis. OnPenMove uses it as the smallest outline step, OnPenUp as the limit
// between a click and a drag.
constexpr int32_t kDragStep = 30;

// Kinds whose press and release do not redraw the widget.
bool QuietKind(uint8_t kind) { return kind == 0 || kind == 5 || kind == 6 || kind == 7; }

const char16_t* OwnPageName(CWidget* w) { return w->ownerPage ? w->ownerPage->GetPageName() : u""; }
// A widget outside a layer reports layer 0.
uint8_t LayerId(CWidget* w) { return w->ownerLayer ? w->ownerLayer->GetLayerId() : 0; }

// The archive offset of a directory entry's bytes; false when it leaves 32 bits.
bool EntryOffset(IWidgetDocument* doc, const ImageEntry* entry, uint32_t* out) {
  // The drawing methods dereference document straight after a true result without testing it
  // themselves, so this check has to stay.
  if (!doc || !entry) return false;
  const uint64_t sum = doc->DirectoryImageOffset(entry);
  // The sum is held in 64 bits so that an offset too large shows up here instead of wrapping. On
  // false, *out is left unwritten.
  if (sum > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(sum);
  return true;
}

bool HasDot(const char16_t* text) {
  for (const char16_t* p = text; *p; ++p)
    if (*p == u'.') return true;
  return false;
}

// Frame counts of 0 divide as 1.
int32_t FrameDivisor(const ImageEntry* entry) { return entry->frameCount ? entry->frameCount : 1; }

// A window DC and a memory DC for drawing straight onto the frame's window.
struct WindowDraw {
  // Kept because ReleaseDC needs the same window that GetDC was given.
  HWND window;
  HDC dc = nullptr;
  HDC memory = nullptr;
  explicit WindowDraw(IFrameServices* frame) : window(FrameWindow(frame)) {
    dc = GetDC(window);
    if (dc) memory = CreateCompatibleDC(dc);
  }
  // Runs on every exit path, also when ok() is false because only the window DC was obtained. The
  // memory DC goes first, as it was made from the other.
  ~WindowDraw() {
    if (memory) DeleteDC(memory);
    if (dc) ReleaseDC(window, dc);
  }
  bool ok() const { return dc && memory; }
};

}  // namespace

// Picks the frame added for the current state, in the order pressed, disabled, extra; 0xFF marks a
// state without a frame. Pressed wins even when its own frame is 0xFF: with stateFrames {0, 0xFF,
// 2, 3}, pressed and disabled together give 0, disabled alone gives 2.
uint8_t CBoxWidget::StateFrameOffset() {
  uint8_t offset = 0xFF;
  if (flags & WF_PRESSED) {
    offset = stateFrames[1];
  } else if ((flags & WF_DISABLED) && stateFrames[2] != 0xFF) {
    offset = stateFrames[2];
  } else if ((flags & (WF_EXTRA | WF_FLAG64)) && stateFrames[3] != 0xFF) {
    offset = stateFrames[3];
  }
  return offset == 0xFF ? 0 : offset;
}

// Draws at once instead of waiting for a paint message. The widget's own WF_PRESSED must already
// be set or cleared by the caller, since only the children's flag is changed here.
void CBoxWidget::RedrawOnWindow(bool pressedLook, bool releasing) {
  WindowDraw w(ownerFrame);
  if (!w.ok()) return;
  // A release, or a widget with text, is drawn into the graphics module's buffer and then flushed
  // to the window; a press on a widget without text goes directly to the window.
  if (releasing || (text && text[0])) Draw(w.dc, w.memory, 0, 1);
  else Draw(w.dc, w.memory, 1, 0);
  for (int i = 0; i < childCount && i < kMaxWidgetChildren; ++i) {
    CWidget* child = children[i];
    if (!child) continue;
    // Set before the child draws, so that its state frame matches the parent's.
    child->SetFlags(WF_PRESSED, pressedLook ? static_cast<uint32_t>(WF_PRESSED) : 0u);
    child->Draw(w.dc, w.memory, 0, 1);
  }
}

// Returns -1 when the point misses the widget and 0 when the press is taken. A disabled widget or
// a press that comes too soon also gives 0, but without any notification.
int CBoxWidget::OnPenDown(int32_t x, int32_t y) {
  if (!HitTest(x, y)) return -1;
  if (flags & WF_DISABLED) return 0;
  const uint32_t now = GetTickCount();
  // 0: no press yet. The difference is unsigned, so the tick count may wrap.
  if (lastPressTime != 0 && now - lastPressTime < kPressDebounceMs) return 0;
  // Stored for accepted presses only, so swallowed ones do not prolong the wait: of presses at
  // 1000, 1060 and 1120 the third is accepted.
  lastPressTime = now;
  flags |= WF_PRESSED;
  if (!QuietKind(kind)) RedrawOnWindow(true, false);
  // Sent for quiet kinds too; they skip the redraw, not the notification.
  if (document) document->NotifyPressed(LayerId(this), id, commandValues[0], commandValues[1]);
  RECT r;
  GetRect(&r);
  if (draggable) {
    // The outline starts on the widget's own box, and OnPenUp compares it with that box later. The
    // widget itself stays where it is during the drag.
    dragOutline = r;
    lastPenPoint = POINT{x, y};
    dragTracking = 1;
  }
  if (font.paragraph) {
    MeasureText(r.left, r.top, r.right, r.bottom);
    // Only a text taller than its box turns pen moves into scrolling: 160 pixels of text in a box
    // 100 high scrolls, 90 does not.
    if (textHeight > r.bottom - r.top) {
      textDragScroll = 1;
      lastPenPoint = POINT{x, y};
      textScrollOffset = 0;
    }
  }
  return 0;
}

// Text scrolling comes before outline dragging and reacts to every move, while the outline waits
// for a full step. Returns 0 when the move was used and -1 otherwise.
int CBoxWidget::OnPenMove(int32_t x, int32_t y) {
  if (textDragScroll) {
    RECT r;
    GetRect(&r);
    ScrollText(y - lastPenPoint.y, (r.bottom - r.top) - 10);
    WindowDraw w(ownerFrame);
    // The scroll bar is switched on for this one draw and off again right after, so other draws
    // leave it out.
    SetScrollBarShown(1);
    if (w.ok()) Draw(w.dc, w.memory, 0, 1);
    SetScrollBarShown(0);
    // Makes the next scroll distance relative to this move rather than to the press.
    lastPenPoint = POINT{x, y};
    return 0;
  }
  // lastPenPoint stays put until a step is reached, so slow movement adds up: from x 100, moves to
  // 115 and 125 do nothing, and 130 shifts the outline by 30.
  if (dragTracking && (std::abs(x - lastPenPoint.x) >= kDragStep || std::abs(y - lastPenPoint.y) >= kDragStep)) {
    HWND window = FrameWindow(ownerFrame);
    HDC dc = GetDC(window);
    if (dc) DrawFocusRect(dc, &dragOutline);  // erases the old outline
    // Done even without a DC, so that OnPenUp still gets the right rectangle. DrawFocusRect works
    // by XOR, so the call before this line needs the old rectangle and the call after it the new
    // one.
    OffsetRect(&dragOutline, x - lastPenPoint.x, y - lastPenPoint.y);
    if (dc) {
      DrawFocusRect(dc, &dragOutline);
      ReleaseDC(window, dc);
    }
    lastPenPoint = POINT{x, y};
    return 0;
  }
  return -1;
}

// Ends the press in a fixed order: look, drag, text scrolling, then click. Returns 0 after a drag
// or a normal click, 1 after a click on a quiet kind, and -1 when the pen left the widget.
int CBoxWidget::OnPenUp(int32_t x, int32_t y) {
  if (flags & WF_PRESSED) {
    if (kind == 2) flags |= WF_SELECTED;
    // Cleared before the redraw, because StateFrameOffset would otherwise still choose the pressed
    // frame.
    flags &= ~WF_PRESSED;
    if (!QuietKind(kind)) RedrawOnWindow(false, true);
  }
  // Decided before the hit test, since a drag usually ends outside the widget's box.
  if (draggable && dragTracking) {
    dragTracking = 0;
    RECT r;
    GetRect(&r);
    // The outline's distance from the box counts, not the path of the pen. Moved 35 right and then
    // 30 back, it is 5 away and gives a click; left at 35 it gives NotifyDragged with the new
    // rectangle.
    if (std::abs(dragOutline.left - r.left) < kDragStep && std::abs(dragOutline.top - r.top) < kDragStep) {
      if (document) document->NotifyClicked(OwnPageName(this), LayerId(this), id, commandValues[0], commandValues[1]);
    } else if (document) {
      document->NotifyDragged(LayerId(this), id, commandValues[0], commandValues[1], dragOutline.left, dragOutline.top,
                              dragOutline.right, dragOutline.bottom);
    }
    return 0;
  }
  if (textDragScroll) {
    if (ownerFrame) ownerFrame->RedrawCurrentScreen();
    textDragScroll = 0;
  }
  // Lifting the pen outside cancels the click, but the pressed look has already been removed
  // above.
  if (!HitTest(x, y)) return -1;
  if (!QuietKind(kind)) {
    if (document) {
      document->NotifyReleased(LayerId(this), id, commandValues[0], commandValues[1]);
      document->NotifyClicked(OwnPageName(this), LayerId(this), id, commandValues[0], commandValues[1]);
    }
    return 0;
  }
  // Quiet kinds get the click without a NotifyReleased before it.
  if (document) document->NotifyClicked(OwnPageName(this), LayerId(this), id, commandValues[0], commandValues[1]);
  return 1;
}

void CBoxWidget::SetVisible(uint8_t flag) {
  if (flag) {
    CWidget::SetVisible(1);
    // 0xFF means that no timer is held. Testing for it keeps a widget that is shown twice from
    // starting a second timer.
    if (kind == 6 && animationRate != 0 && animationTimer == 0xFF && document)
      animationTimer = document->StartAnimation(this, animationRate);
    return;
  }
  CWidget::SetVisible(0);
  // Stopped exactly as a cancelled press stops it, so that showing the widget again
  // starts a new timer.
  if (animationTimer != 0xFF) ReleaseAnimation();
}

void CBoxWidget::DrawStripBitmap(HDC dc, HDC memoryDc, uint8_t direct) {
  if (!stripImage || stripImage->size == 0) return;
  uint32_t offset;
  if (!EntryOffset(document, stripImage, &offset)) return;
  // The bitmap belongs to the document: it is selected and deselected here, not deleted.
  HBITMAP bitmap = document->GetBitmap(stripImage->name, offset, stripImage->size);
  if (!bitmap) return;
  HDC ownMemory = nullptr;
  if (!memoryDc) memoryDc = ownMemory = CreateCompatibleDC(dc);
  if (!memoryDc) return;
  RECT r;
  GetRect(&r);
  ToScreenRect(&r);
  const int32_t w = r.right - r.left;
  const int32_t h = r.bottom - r.top;
  HGDIOBJ previous = SelectObject(memoryDc, bitmap);
  // Each draw moves the strip on by one frame while a timer runs or advanceOnDraw is set. With 4
  // frames, state runs 1, 2, 3, 0; the step comes before the copy, so state 0 is followed by frame
  // 1 on screen.
  if (animationTimer != 0xFF || (advanceOnDraw && stripImage->frameCount != 0)) {
    state = static_cast<uint8_t>(state + 1);
    if (state >= FrameDivisor(stripImage)) state = 0;
  }
  // Frames are taken to be as wide as the widget's box: state 2 in a box 40 wide reads from column
  // 80.
  const int32_t sourceX = state * w;
  if (direct) {
    if (dc) {
      if (transparency == 1) TransparentImage(dc, r.left, r.top, w, h, memoryDc, sourceX, 0, w, h, kWidgetKeyColour);
      else BitBlt(dc, r.left, r.top, w, h, memoryDc, sourceX, 0, SRCCOPY);
    }
  } else if (Pix()) {
    if (transparency == 1)
      Pix()->TransparentBlt(g_PixovaInterface, r.left, r.top, w, h, memoryDc, sourceX, 0, w, h, kWidgetKeyColour);
    else Pix()->BitBltFrom(g_PixovaInterface, r.left, r.top, w, h, memoryDc, sourceX, 0, SRCCOPY);
  }
  // The caller's DC gets its former bitmap back, and our own DC must not be deleted with the
  // document's bitmap still selected.
  SelectObject(memoryDc, previous);
  if (ownMemory) DeleteDC(ownMemory);
}

void CBoxWidget::DrawStripPixelMap(HDC dc, HDC memoryDc, uint8_t direct) {
  if (!stripImage || stripImage->size == 0 || !Pix()) return;
  uint32_t offset;
  if (!EntryOffset(document, stripImage, &offset)) return;
  const PixovaHandle map = document->GetImage(stripImage->name, offset, stripImage->size, 0, 0);
  // Both 0 and kPixovaNoObject stand for no picture.
  if (map == 0 || map == kPixovaNoObject) return;
  RECT r;
  GetRect(&r);
  ToScreenRect(&r);
  const int32_t w = r.right - r.left;
  const int32_t h = r.bottom - r.top;
  if (animationTimer != 0xFF) {
    state = static_cast<uint8_t>(state + 1);
    if (state >= FrameDivisor(stripImage)) state = 0;
  }
  // Unlike the bitmap version, this adds the state's frame: state 1 with a disabled offset of 4
  // shows frame 5, which starts at column 200 when the box is 40 wide.
  const uint8_t frame = static_cast<uint8_t>(state + StateFrameOffset());
  Pix()->DrawPixelmapList(g_PixovaInterface, r.left, r.top, map, frame * w, w, 0);
  // The frame is drawn into the graphics module's buffer first; a direct draw then copies the box
  // from there to the DC.
  if (direct && dc) Pix()->BitBltTo(g_PixovaInterface, dc, r.left, r.top, w, h, r.left, r.top, SRCCOPY);
}

// Draws text from a strip whose cells 0 to 9 are the digits and cell 10 the dot. Cells are copied
// unscaled in width, so a long text runs past the box.
void CBoxWidget::DrawDigitsBitmap(HDC dc, HDC memoryDc, uint8_t direct) {
  if (!stripImage || stripImage->size == 0 || !text || !text[0] || !Pix()) return;
  uint32_t offset;
  if (!EntryOffset(document, stripImage, &offset)) return;
  HBITMAP bitmap = document->GetBitmap(stripImage->name, offset, stripImage->size);
  if (!bitmap) return;
  HDC ownMemory = nullptr;
  if (!memoryDc) memoryDc = ownMemory = CreateCompatibleDC(dc);
  if (!memoryDc) return;
  HGDIOBJ previous = SelectObject(memoryDc, bitmap);
  BITMAP bm{};
  GetObjectW(bitmap, sizeof(bm), &bm);
  // The cell width comes from the bitmap, not from the box: 220 pixels with 11 frames give 20.
  const int64_t c = bm.bmWidth / FrameDivisor(stripImage);
  RECT r;
  GetRect(&r);
  ToScreenRect(&r);
  const int64_t width = r.right - r.left;
  const int32_t h = r.bottom - r.top;
  const int64_t n = static_cast<int64_t>(ui::Length16(text));
  int64_t x = r.left;
  if (n * c < width) {
    x = r.left + (width - n * c) / 2;
    if (HasDot(text)) x += (3 * c) / 4;
  }
  bool skipped = false;
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'.') {
      // The dot is pulled a quarter cell left, towards the digit before it, and x gains half a
      // cell in total. With c 20 and x 50 it is drawn at 45, and the next digit starts at 60.
      Pix()->TransparentBlt(g_PixovaInterface, static_cast<int32_t>(x - c / 4), r.top, static_cast<int32_t>(c), h,
                            memoryDc, static_cast<int32_t>(10 * c), 0, static_cast<int32_t>(c), h, kWidgetKeyColour);
      x = (x - c / 4) + (3 * c) / 4;
    } else {
      if (*p >= u'0' && *p <= u'9')
        Pix()->TransparentBlt(g_PixovaInterface, static_cast<int32_t>(x), r.top, static_cast<int32_t>(c), h, memoryDc,
                              static_cast<int32_t>((*p - u'0') * c), 0, static_cast<int32_t>(c), h, kWidgetKeyColour);
      else skipped = true;
      // A character without a cell leaves a blank of one cell, and the message after the loop
      // reports it once per draw.
      x += c;
    }
  }
  if (skipped) DebugPrint(u"digit strip: text \"%s\" holds characters that are not digits\n", text);
  SelectObject(memoryDc, previous);
  if (ownMemory) DeleteDC(ownMemory);
}

// Same cell layout as DrawDigitsBitmap, but with a pixel map and with a text too wide for its box
// centred as well.
void CBoxWidget::DrawDigitsPixelMap(HDC dc, HDC memoryDc, uint8_t direct) {
  if (!stripImage || stripImage->size == 0 || !text || !text[0] || !Pix()) return;
  uint32_t offset;
  if (!EntryOffset(document, stripImage, &offset)) return;
  const PixovaHandle map = document->GetImage(stripImage->name, offset, stripImage->size, 0, 0);
  if (map == 0 || map == kPixovaNoObject) return;
  int32_t mapWidth = 0, mapHeight = 0;
  if (!Pix()->GetPixelMapInfo(g_PixovaInterface, map, &mapWidth, &mapHeight)) return;
  const int64_t c = mapWidth / FrameDivisor(stripImage);
  RECT r;
  GetRect(&r);
  ToScreenRect(&r);
  const int64_t width = r.right - r.left;
  const int64_t total = static_cast<int64_t>(ui::Length16(text)) * c;
  const bool dot = HasDot(text);
  int64_t x;
  // total counts the dot as a full cell although it takes half of one, hence the c / 2. "1.5" with
  // c 20 in a box 100 wide: total 60, x = left + (100 - 60 + 10) / 2 = left + 25, and the 50
  // pixels drawn leave 25 on each side.
  if (total < width) x = dot ? r.left + (width - total + c / 2) / 2 : r.left + (width - total) / 2;
  else x = dot ? r.left - (total - c / 2 - width) / 2 : r.left - (total - width) / 2;
  bool skipped = false;
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'.') {
      x -= c / 4;
      Pix()->DrawPixelmapList(g_PixovaInterface, static_cast<int32_t>(x), r.top, map, static_cast<int32_t>(10 * c),
                              static_cast<int32_t>(c), 0);
      x += (3 * c) / 4;
      continue;
    }
    if (*p >= u'0' && *p <= u'9')
      Pix()->DrawPixelmapList(g_PixovaInterface, static_cast<int32_t>(x), r.top, map,
                              static_cast<int32_t>((*p - u'0') * c), static_cast<int32_t>(c), 0);
    else skipped = true;
    x += c;
  }
  if (skipped) DebugPrint(u"digit strip: text \"%s\" holds characters that are not digits\n", text);
}
