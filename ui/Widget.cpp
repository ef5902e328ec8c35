// CWidget: the base of every widget: identity, text and font, command values,
// state bits, links to layer, page, frame and document, and the common record.
#include "ui/Widget.h"

#include <cstring>

#include "ui/DrawHelpers.h"
#include "ui/FrameServices.h"
#include "ui/RecordReader.h"
#include "ui/WidgetHost.h"

using ui::Copy16;
using ui::Length16;

// Red sits in the lowest byte: 0x00FF0099 gives r = 153/255 = 0.6, g = 0 and b = 1. The top byte
// is ignored, and alpha is passed through without clamping.
PixovaColour ColourFromRgb(uint32_t rgb, double alpha) {
  PixovaColour c;
  c.r = static_cast<float>((rgb & 0xFF) / 255.0);
  c.g = static_cast<float>(((rgb >> 8) & 0xFF) / 255.0);
  c.b = static_cast<float>(((rgb >> 16) & 0xFF) / 255.0);
  c.a = static_cast<float>(alpha);
  return c;
}

CWidget::CWidget() {
  for (auto& l : links) l = 0xFFFF;
}

// The document can still refer to this widget through an animation slot and its pressed-widget
// pointer. Both references are dropped before the memory goes, so the document must still be alive
// here, or the pointer null.
CWidget::~CWidget() {
  ReleaseAnimation();
  if (document && document->GetPressedWidget() == this) document->SetPressedWidget(nullptr);
  delete[] text;
  text = nullptr;
}

// The slot is given up before StopAnimation is called, so a nested call for the same widget
// returns at once.
void CWidget::ReleaseAnimation() {
  if (animationTimer == 0xFF) return;
  const uint8_t slot = animationTimer;
  animationTimer = 0xFF;
  if (document) document->StopAnimation(slot, this);
}

int32_t CWidget::ScrollOffset(bool honourFixed) {
  if (honourFixed && fixed) return 0;
  return ownerPage ? ownerPage->GetScrollOffset() : 0;
}

// Returns the box the text was laid out in, moved by the page scroll and reduced by the margins.
// With no text the arguments come back unchanged, with neither step applied.
RECT CWidget::DrawText(int32_t left, int32_t top, int32_t right, int32_t bottom, HDC dc, uint8_t flush) {
  RECT r = {left, top, right, bottom};
  if (!text || !text[0]) return r;
  ToScreenRect(&r);
  const PixovaOps* ops = Pix();
  RECT box = {r.left + font.marginLeft, r.top + font.marginTop, r.right - font.marginRight,
              r.bottom - font.marginBottom};
  if (!ops) return box;
  PixovaModule* px = g_PixovaInterface;
  ops->SetTextEffect(px, font.effect);
  // Paragraph mode uses the normal colours whatever the state flags say and honours textScroll;
  // the other branch picks colours by state and uses the alignment bits instead.
  if (font.paragraph) {
    ops->SetTextSize(px, font.size);
    ops->SetTextBold(px, font.bold);
    ops->SetTextColourRgb(px, font.textColour);
    ops->SetTextEdgeWeight(px, font.edgeWeight);
    ops->SetEdgeColourRgb(px, font.edgeColour);
    const int32_t gap = document ? document->GetParagraphLineGap() : 5;
    ops->DrawParagraph(px, text, box.left, box.top, box.right, box.bottom, gap, textScroll);
    // textHeight is the divisor below and is 0 until MeasureText has run, so this test also
    // prevents a division by zero.
    if (textHeight != 0 && scrollBarShown) {
      ops->SetLineWidth(px, 2.0f);
      ops->SetColourComponents(px, 0, 0, 0, 1.0f);
      ops->SetAlpha(px, 0.5f);
      const int32_t h = box.bottom - box.top;
      // textScroll is negative when scrolled down, hence the subtraction. With h = 100, textHeight
      // = 400 and textScroll = -200 the thumb starts 50 below the top and is 100 * 100 / 400 = 25
      // high. The products are 64-bit so that they cannot overflow.
      const int32_t thumbTop = box.top - static_cast<int32_t>((static_cast<int64_t>(h) * textScroll) / textHeight);
      const int32_t thumbBottom = thumbTop + static_cast<int32_t>((static_cast<int64_t>(h) * h) / textHeight);
      ops->DrawRoundRect(px, box.right - 16, thumbTop, box.right - 8, thumbBottom, 3, 1);
      ops->SetAlpha(px, 1.0f);
    }
  } else {
    uint32_t tc, ec;
    // The order matters: a widget that is both selected and disabled gets the pressed colours, not
    // the grey.
    if (flags & (WF_PRESSED | WF_SELECTED)) {
      tc = font.pressedTextColour;
      ec = font.pressedEdgeColour;
    } else if (flags & WF_DISABLED) {
      tc = ec = kDisabledTextColour;
    } else {
      tc = font.textColour;
      ec = font.edgeColour;
    }
    const int32_t fl = font.alignH | font.alignV | font.wrap;
    if (font.abbreviate)
      DrawTextInBox(px, text, box.left, box.top, box.right, box.bottom, fl, font.size, font.bold, tc, font.edgeWeight,
                    ec);
    else
      ops->DrawTextBoxStyled(px, text, box.left, box.top, box.right, box.bottom, fl, font.size, font.bold, tc,
                             font.edgeWeight, ec);
  }
  // Copies just the text box, to the same position in dc. Without flush or dc the text stays in
  // the graphics module's surface.
  if (flush && dc)
    ops->BitBltTo(px, dc, box.left, box.top, box.right - box.left, box.bottom - box.top, box.left, box.top, SRCCOPY);
  ops->SetTextEffect(px, 0);
  return box;
}

// For text taller than the visible height, scrolling stops at both ends. With textHeight 400,
// visibleHeight 100 and textScroll -280, a delta of -50 gives -330, which leaves 70 units showing,
// so the offset is set to 100 - 400 = -300.
void CWidget::ScrollText(int32_t delta, int32_t visibleHeight) {
  textScroll += delta;
  if (textScroll > 0) textScroll = 0;
  else if (delta < 0 && textHeight + textScroll < visibleHeight) textScroll = visibleHeight - textHeight;
}

void CWidget::SetCommandValue(int index, uint16_t value) {
  if (index >= 0 && index < 2) commandValues[index] = value;
}
uint16_t CWidget::GetCommandValue(int index) { return (index >= 0 && index < 2) ? commandValues[index] : 0xFFFF; }

void CWidget::Attach(IWidgetLayer* layer) {
  ownerLayer = layer;
  ownerPage = layer ? layer->GetHostPage() : nullptr;
}

RECT* CWidget::SetRect(RECT* previous, int32_t, int32_t, int32_t, int32_t) {
  *previous = RECT{-1, -1, -1, -1};
  return previous;
}
RECT* CWidget::MoveEdge(RECT* previous, uint8_t, int32_t) {
  *previous = RECT{-1, -1, -1, -1};
  return previous;
}

// The caller supplies the buffer and no size is checked. It needs 13 bytes plus 2 for each text
// unit, so a two-letter text takes 17. No length is stored; the zero unit marks the end of the
// text.
void CWidget::ExportProperties(uint8_t* record) {
  // id (16), transparency, command values (one 32-bit word), movable, fixed, touchable,
  // edge anchor, then the text with its terminator.
  uint8_t* p = record;
  uint16_t id16 = id;
  memcpy(p, &id16, 2), p += 2;
  *p++ = transparency;
  uint32_t cmd = static_cast<uint32_t>(commandValues[0]) | (static_cast<uint32_t>(commandValues[1]) << 16);
  memcpy(p, &cmd, 4), p += 4;
  *p++ = static_cast<uint8_t>(movable);
  *p++ = static_cast<uint8_t>(fixed);
  *p++ = static_cast<uint8_t>(touchable);
  *p++ = edgeAnchor;
  const size_t n = Length16(text);
  if (n) memcpy(p, text, n * 2);
  p += n * 2;
  *p++ = 0;
  *p++ = 0;
}

// Leaves id, parentId, layer, page, scroll position and spare bytes as they are, so the copy keeps
// its own place in its layer.
void CWidget::CopyBase(CWidget* o, bool withText) {
  // Fields are assigned directly because the setters do other things: CBoxWidget's SetUserByte is
  // empty, and SetPressed would notify the layer.
  userByte = o->GetUserByte();
  movable = o->IsMovable();
  pressed = o->IsPressed();
  touchable = o->IsTouchable();
  normalTextColour = o->GetNormalTextColour();
  memcpy(links, o->GetLinks(), sizeof(links));
  edgeAnchor = o->GetEdgeAnchor();
  state = o->GetState();
  kind = o->GetKind();
  tagByte = o->GetTagByte();
  animationRate = o->GetAnimationRate();
  // The animation slot stays with the widget that started it: a copy holds none.
  commandValues[0] = o->GetCommandValue(0);
  commandValues[1] = o->GetCommandValue(1);
  flags = o->GetFlags();
  lastPressTime = 0;
  alphaPercent = o->GetAlpha();
  transparency = o->GetTransparency();
  typeCode = o->GetType();
  document = o->GetDocument();
  fixed = o->IsFixed();
  // A source without text leaves this widget's old text in place; it does not clear it.
  if (withText && o->GetTextPointer() && o != this) {
    char16_t* copy = Copy16(o->GetTextPointer());
    delete[] text;
    text = copy;
  }
  o->GetFont(&font);
  ownerFrame = o->GetOwnerFrame();
}
void CWidget::CopyFrom(CWidget* other) { CopyBase(other, true); }
void CWidget::CopyAppearanceFrom(CWidget* other) { CopyBase(other, false); }

void CWidget::SetVisible(uint8_t flag) {
  if (flag) {
    flags &= ~WF_HIDDEN;
    return;
  }
  flags |= WF_HIDDEN;
  // A hidden widget must not stay pressed. If the document names another widget as pressed, that
  // one is released too, because the document's pointer is cleared below. Showing the widget again
  // does not restore the press.
  if (pressed) {
    CWidget* held = document ? document->GetPressedWidget() : nullptr;
    if (held && held != this) held->SetPressed(0);
    SetPressed(0);
    if (document) document->SetPressedWidget(nullptr);
  }
}

void CWidget::SetText(const char16_t* value) {
  if (!value || !value[0]) {
    delete[] text;
    text = nullptr;
    return;
  }
  // Copy first: the widget's own text may be passed in.
  char16_t* copy = Copy16(value);
  delete[] text;
  text = copy;
}

void CWidget::GetText(char16_t* buffer, uint32_t capacity) {
  if (!text || !buffer || capacity == 0) return;
  size_t n = Length16(text);
  // One unit is kept for the terminator: "Menu" with a capacity of 3 comes out as "Me".
  if (n > capacity - 1) n = capacity - 1;
  memcpy(buffer, text, n * sizeof(char16_t));
  buffer[n] = 0;
}

void CWidget::ClearText() {
  delete[] text;
  text = nullptr;
}

void CWidget::SetLinks(const uint16_t* entries) { memcpy(links, entries, sizeof(links)); }
void CWidget::GetLink(int index, uint8_t* high, uint8_t* low) {
  const uint16_t v = (index >= 0 && index < 16) ? links[index] : 0xFFFF;
  *high = static_cast<uint8_t>(v >> 8);
  *low = static_cast<uint8_t>(v & 0xFF);
}

void CWidget::SetPressed(int8_t flag) {
  pressed = flag;
  if (ownerLayer) ownerLayer->SetPressedFlag(static_cast<uint8_t>(flag));
}

void CWidget::SetSpareBytes(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e) {
  spare[0] = a, spare[1] = b, spare[2] = c, spare[3] = d, spare[4] = e;
}
uint8_t* CWidget::GetSpareBytes(uint8_t* out) {
  memcpy(out, spare, 5);
  return out;
}

// Tests the raw page offset, ignoring fixed. On 0 the destination is not written and the caller
// must use the source points. A fixed widget on a scrolled page gets 1 and an unshifted copy.
int CWidget::ToScreenPoints(PixovaPoint* destination, const PixovaPoint* source, int count) {
  if (ScrollOffset(false) == 0) return 0;
  CopyScreenPoints(destination, source, count);
  return 1;
}
void CWidget::CopyScreenPoints(PixovaPoint* destination, const PixovaPoint* source, int count) {
  if (count < 1) return;
  const int32_t off = ScrollOffset();
  for (int i = 0; i < count; ++i) destination[i] = PixovaPoint{source[i].x, source[i].y + off};
}
int32_t CWidget::ToScreenRect(RECT* rect) {
  const int32_t off = ScrollOffset();
  if (off != 0) {
    rect->top += off;
    rect->bottom += off;
  }
  return off;
}

// Wrapping depends on size, weight and margins, so these are set as DrawText sets them. Without a
// text or graphics module the previous textHeight stays.
void CWidget::MeasureText(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!text) return;
  const PixovaOps* ops = Pix();
  if (!ops) return;
  PixovaModule* px = g_PixovaInterface;
  ops->SetTextSize(px, font.size);
  ops->SetTextBold(px, font.bold);
  ops->SetTextColourRgb(px, font.textColour);
  ops->SetTextEdgeWeight(px, font.edgeWeight);
  ops->SetEdgeColourRgb(px, font.edgeColour);
  textHeight = ops->MeasureWrappedText(px, text, left + font.marginLeft, top + font.marginTop, right - font.marginRight,
                                       bottom - font.marginBottom, 6);
}

// Expects the stream just past the type byte that SaveCommon writes first. The read order must
// match the write order there field by field.
void CWidget::LoadCommon(mFile* stream, bool reload) {
  ui::RecordReader r(stream);
  id = r.U8();
  parentId = r.U8();
  const uint8_t n = r.U8();
  if (n) {
    if (reload && text) {
      // The current text wins on a reload, but its bytes must still be passed over or the fields
      // after it would be read from the wrong place.
      r.Skip(2u * n);
    } else {
      // The length byte allows at most 255 units, or 510 bytes, which fits. The units carry no
      // terminator, so the count is passed to Copy16.
      char16_t buf[256];
      r.Bytes(buf, 2u * n);
      if (r.ok) {
        char16_t* copy = Copy16(buf, n);
        delete[] text;
        text = copy;
      }
    }
  }
  font.size = r.U8();
  // Size 0 means the record holds no font block; the other font fields then keep their present
  // values.
  if (font.size) {
    font.bold = r.U8();
    font.edgeWeight = r.U8();
    font.textColour = r.U32();
    font.edgeColour = r.U32();
    font.pressedTextColour = r.U32();
    font.pressedEdgeColour = r.U32();
    font.effect = r.U8();
    font.paragraph = static_cast<int8_t>(r.U8());
    font.abbreviate = static_cast<int8_t>(r.U8());
    font.marginLeft = r.U16();
    font.marginTop = r.U16();
    font.marginRight = r.U16();
    font.marginBottom = r.U16();
    font.alignH = r.U8();
    font.alignV = r.U8();
    font.wrap = r.U16();
  }
  transparency = r.U8();
  alphaPercent = r.U8();
  commandValues[0] = r.U16();
  commandValues[1] = r.U16();
  kind = r.U8();
  for (auto& l : links) l = r.U16();
  animationRate = r.U8();
  movable = static_cast<int8_t>(r.U8());
  fixed = static_cast<int8_t>(r.U8());
  edgeAnchor = r.U8();
  touchable = static_cast<int8_t>(r.U8());
  tagByte = r.U8();
  r.U32();
  // Nothing is rolled back on failure: the fields above have already been assigned, so a caller
  // has to look at loadFailed.
  if (!r.ok) loadFailed = 1;
}

// A record without text or font block takes 54 bytes; the font block adds 33 and each text unit 2.
uint32_t CWidget::SaveCommon(mFile* stream) {
  ui::RecordWriter w(stream);
  w.Put<uint8_t>(static_cast<uint8_t>(typeCode));
  w.Put<uint8_t>(id);
  w.Put<uint8_t>(parentId);
  size_t n = Length16(text);
  if (n > 255) n = 255;  // the record's length is one byte
  w.Put<uint8_t>(static_cast<uint8_t>(n));
  w.Bytes(text, static_cast<uint32_t>(2 * n));
  w.Put<uint8_t>(font.size);
  if (font.size) {
    w.Put<uint8_t>(font.bold);
    w.Put<uint8_t>(font.edgeWeight);
    w.Put<uint32_t>(font.textColour);
    w.Put<uint32_t>(font.edgeColour);
    w.Put<uint32_t>(font.pressedTextColour);
    w.Put<uint32_t>(font.pressedEdgeColour);
    w.Put<uint8_t>(font.effect);
    w.Put<int8_t>(font.paragraph);
    w.Put<int8_t>(font.abbreviate);
    w.Put<uint16_t>(font.marginLeft);
    w.Put<uint16_t>(font.marginTop);
    w.Put<uint16_t>(font.marginRight);
    w.Put<uint16_t>(font.marginBottom);
    w.Put<uint8_t>(font.alignH);
    w.Put<uint8_t>(font.alignV);
    w.Put<uint16_t>(font.wrap);
  }
  w.Put<uint8_t>(transparency);
  w.Put<uint8_t>(alphaPercent);
  w.Put<uint16_t>(commandValues[0]);
  w.Put<uint16_t>(commandValues[1]);
  w.Put<uint8_t>(kind);
  for (auto l : links) w.Put<uint16_t>(l);
  w.Put<uint8_t>(animationRate);
  w.Put<int8_t>(movable);
  w.Put<int8_t>(fixed);
  w.Put<uint8_t>(edgeAnchor);
  w.Put<int8_t>(touchable);
  w.Put<uint8_t>(tagByte);
  w.Put<uint32_t>(0);
  return w.written;
}

uint32_t CWidget::Save(mFile* stream) { return SaveCommon(stream); }
void CWidget::Load(mFile* stream) { LoadCommon(stream, false); }
void CWidget::Reload(mFile* stream) { LoadCommon(stream, true); }
