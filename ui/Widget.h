// The widget classes of the retained-mode user interface: CWidget -> CLineWidget ->
// CBoxWidget -> CPathWidget (image and list-row widgets derive from CBoxWidget too).
// Virtual operations are declared in slot order; derived classes keep their base's
// order and append their own.
#pragma once
#include <cstdint>

#include "ceplat/Gdi.h"
#include "include/PixovaApi.h"
#include "ui/WidgetHost.h"

// Declares a chain of widget classes in which CWidget holds identity, text, font and state,
// CLineWidget adds points, CBoxWidget adds fill, press handling and children, and CPathWidget adds
// point editing. Code can call any slot through a CWidget pointer, because the base gives a
// neutral answer where it has no behaviour of its own. Attach supplies the layer and page and
// SetDocument the document; scrolling, press tracking and animation release go through those
// pointers and do nothing useful until they are set. Saving and loading start with one common
// record, whose field order both directions must share. Text is owned by the widget, while layer,
// page, document and frame are borrowed.
struct mFile;
class IFrameServices;

// Widget type codes of the skin archive.
enum WidgetType : uint32_t {
  // SaveCommon writes the code as a single byte at the head of a record, so a value must stay
  // below 256 and renumbering would change the meaning of stored records. Being 0, this is also
  // the default typeCode of a plain CWidget.
  WIDGET_IMAGE = 0,
  WIDGET_BOX = 1,
  WIDGET_PATH = 3,
  WIDGET_LINE = 4,
  WIDGET_LIST_ROW = 5,
};
// Flags word bits.
enum : uint32_t {
  // Affects the look: DrawText picks the pressed colours from it. The separate pressed field is
  // what SetPressed changes, and that call does not touch this bit.
  WF_PRESSED = 1,
  // Has no setter of its own in CWidget; SetFlags(WF_EXTRA, WF_EXTRA) turns it on and
  // SetFlags(WF_EXTRA, 0) turns it off.
  WF_EXTRA = 2,
  WF_SELECTED = 4,
  // Hidden and disabled are stored as the negative, so a flags word of 0 means visible and
  // enabled.
  WF_HIDDEN = 8,
  WF_DISABLED = 16,
  WF_FLAG64 = 64,
  WF_SUPPRESSED = 128,
};
// The three colour bytes are equal, so the value is the same grey in either byte order. DrawText
// uses it for both the letters and their edge.
inline constexpr uint32_t kDisabledTextColour = 0xC6C6C6;
// Sizes the array inside every line, box and path widget. pointCount is one byte, so a limit above
// 255 would need a wider counter as well.
inline constexpr int kMaxWidgetPoints = 100;
inline constexpr int kMaxWidgetChildren = 3;
// Colour key of transparent copies: red 0x99, green 0, blue 0xFF.
inline constexpr COLORREF kWidgetKeyColour = 0x00FF0099;

// Text attributes and text-box settings, copied whole by GetFont/SetFont.
struct WidgetFont {
  // Doubles as the marker for a stored font: with 0, SaveCommon leaves out the rest of the font,
  // and LoadCommon leaves the other members alone.
  uint8_t size = 0;
  uint8_t bold = 1;
  uint8_t edgeWeight = 0;
  uint32_t textColour = 0x000000;
  uint32_t edgeColour = 0xFFFFFF;
  // Used with pressedEdgeColour for a pressed or selected widget, but not in paragraph mode, which
  // draws with textColour and edgeColour.
  uint32_t pressedTextColour = 0xFFFFFF;
  uint32_t pressedEdgeColour = 0xFFFFFF;
  // DrawText sets the effect before drawing and puts it back to 0 afterwards, because it is a
  // setting of the shared graphics module and would carry over to the next text.
  uint8_t effect = 0;
  // Nonzero selects the scrollable paragraph drawing, where alignH, alignV, wrap and abbreviate
  // have no effect.
  int8_t paragraph = 0;
  // Sends box-mode text through DrawTextInBox instead of DrawTextBoxStyled.
  int8_t abbreviate = 0;
  // The record stores the margins as left, top, right, bottom, which is not the order declared
  // here. They must be read and written one by one, not as a block.
  uint16_t marginLeft = 0;
  uint16_t marginRight = 0;
  uint16_t marginTop = 0;
  uint16_t marginBottom = 0;
  // alignH, alignV and wrap are ORed into one flag word, so their values must not share bits:
  // centred both ways with several lines is 1 | 0x10 | 0x100 = 0x111.
  uint8_t alignH = 1;     // 1 centred, 2 right, 0 left
  uint8_t alignV = 0x10;  // 0x10 centred, 0x20 bottom, 0 top
  uint16_t wrap = 0;      // 0x100 = several lines
};

// 0x00BBGGRR to a graphics-module colour.
PixovaColour ColourFromRgb(uint32_t rgb, double alpha);

// Base of all widgets. New virtual operations belong after the last slot of the class that adds
// them; inserting one in the middle would move each slot behind it.
class CWidget {
 public:
  CWidget();
  // A member-wise copy would leave two widgets deleting the same text and holding the same
  // animation slot. CopyFrom duplicates the text and leaves the slot with its owner.
  CWidget(const CWidget&) = delete;
  CWidget& operator=(const CWidget&) = delete;

  // 0 deleting destructor: frees the text; releases a held animation slot.
  virtual ~CWidget();
  virtual void LoadFiles(const char16_t* folder) {}                                                              // 1
  virtual void Draw(HDC dc, HDC memoryDc, uint8_t direct, uint8_t flush) {}                                      // 2
  virtual RECT DrawText(int32_t left, int32_t top, int32_t right, int32_t bottom, HDC dc, uint8_t flush);        // 3
  virtual void Tick(HDC dc, HDC memoryDc) {}                                                                     // 4
  virtual void DrawSelectionFrame() {}                                                                           // 5
  virtual void RenderPreview(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {}                // 6
  virtual void Invalidate() {}                                                                                   // 7
  virtual int HitTest(int32_t x, int32_t y) { return 0; }                                                        // 8
  // The three pen handlers answer -1 here, which counts as true in a plain condition, so a caller
  // has to compare the value rather than test it.
  virtual int OnPenDown(int32_t x, int32_t y) { return -1; }                                                     // 9
  virtual int OnPenMove(int32_t x, int32_t y) { return -1; }                                                     // 10
  virtual int OnPenUp(int32_t x, int32_t y) { return -1; }                                                       // 11
  virtual int TestRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t contain) { return 0; }  // 12
  virtual int ContainsPoint(int32_t x, int32_t y) { return 0; }                                                  // 13
  virtual void Offset(int32_t dx, int32_t dy) {}                                                                 // 14
  virtual void Nudge(int32_t direction, int32_t amount) {}                                                       // 15
  virtual void Mirror(int32_t width) {}                                                                          // 16
  virtual void CancelPress() {}                                                                                  // 17
  virtual void ResetState() { state = 0; }                                                                       // 18
  virtual void SetParagraph(int8_t flag) { font.paragraph = flag; }                                              // 19
  // Any nonzero flag becomes 0x100, the bit DrawText passes on in its flag word.
  virtual void SetWrap(int flag) { font.wrap = flag ? 0x100 : 0; }                                               // 20
  virtual void ScrollText(int32_t delta, int32_t visibleHeight);                                                 // 21
  // Showing the bar takes more than this flag: DrawText also requires paragraph mode and a
  // measured, nonzero textHeight.
  virtual void SetScrollBarShown(int8_t flag) { scrollBarShown = flag; }                                         // 22
  virtual void SetId(uint8_t value) { id = value; }                                                              // 23
  virtual void SetParentId(uint8_t value) { parentId = value; }                                                  // 24
  virtual uint8_t GetId() { return id; }                                                                         // 25
  virtual uint8_t GetParentId() { return parentId; }                                                             // 26
  virtual void AddChild(CWidget* child) {}                                                                       // 27
  // 255 is the answer of a widget that cannot hold children, not a number to loop over; GetChild
  // returns null for such a widget. CBoxWidget returns its real count, which starts at 0.
  virtual uint8_t GetChildCount() { return 255; }                                                                // 28
  virtual CWidget* GetChild(int index) { return nullptr; }                                                       // 29
  // An index other than 0 or 1 is ignored.
  virtual void SetCommandValue(int index, uint16_t value);                                                       // 30
  // Returns the widget's own two-element array, so a write through the pointer changes the widget.
  virtual uint16_t* GetCommandValues() { return commandValues; }                                                 // 31
  // A bad index yields 0xFFFF, which is also the initial value, so the result does not tell the
  // two cases apart.
  virtual uint16_t GetCommandValue(int index);                                                                   // 32
  virtual void SetTransparency(uint8_t value) { transparency = value; }                                          // 33
  virtual uint8_t GetTransparency() { return transparency; }                                                     // 34
  // Takes the page from the layer at the time of the call. If the layer's page changes later, the
  // widget must be attached again; a null layer clears both pointers.
  virtual void Attach(IWidgetLayer* layer);                                                                      // 35
  // The base leaves *out untouched, so a caller that may hold a plain widget should fill the
  // rectangle first.
  virtual void GetRect(RECT* out) {}                                                                             // 36
  virtual const char16_t* GetImageName() { return nullptr; }                                                     // 37
  // The widget has no geometry at this level: the new edges are ignored and *previous becomes -1
  // in all four members. MoveEdge does the same.
  virtual RECT* SetRect(RECT* previous, int32_t left, int32_t top, int32_t right, int32_t bottom);               // 38
  virtual void CentreAt(int32_t x, int32_t y) {}                                                                 // 39
  virtual void SetWidth(int32_t width) {}                                                                        // 40
  virtual uint32_t GetType() { return typeCode; }                                                                // 41
  virtual void ExportProperties(uint8_t* record);                                                                // 42
  virtual RECT* MoveEdge(RECT* previous, uint8_t edge, int32_t value);                                           // 43
  virtual int32_t GetEdge(uint8_t edge) { return 0; }                                                            // 44
  // Takes state, font and text from the other widget. A subclass with more fields has to copy
  // those itself, since CopyBase covers CWidget members only.
  virtual void CopyFrom(CWidget* other);                                                                         // 45
  // Same as CopyFrom but keeps this widget's text.
  virtual void CopyAppearanceFrom(CWidget* other);                                                               // 46
  virtual void SetOwnerFrame(IFrameServices* frame) { ownerFrame = frame; }                                      // 47
  // Stores a borrowed pointer. The destructor calls through it, so set it to null if the document
  // goes first.
  virtual void SetDocument(IWidgetDocument* doc) { document = doc; }                                             // 48
  virtual IWidgetDocument* GetDocument() { return document; }                                                    // 49
  virtual void SetVisible(uint8_t flag);                                                                         // 50
  virtual int IsVisible() { return (flags & WF_HIDDEN) == 0; }                                                   // 51
  // Independent of WF_HIDDEN: a suppressed widget still reports itself as visible through
  // IsVisible.
  virtual void SetSuppressed(uint8_t flag) { SetFlagBit(WF_SUPPRESSED, flag); }                                  // 52
  virtual int IsEnabled() { return (flags & WF_DISABLED) == 0; }                                                 // 53
  virtual void SetSelected(uint8_t flag) { SetFlagBit(WF_SELECTED, flag); }                                      // 54
  // Returns the bit itself, so a selected widget gives 4 and not 1.
  virtual uint32_t IsSelected() { return flags & WF_SELECTED; }                                                  // 55
  // The argument is negated because the bit means disabled: SetEnabled(0) sets WF_DISABLED.
  virtual void SetEnabled(uint8_t flag) { SetFlagBit(WF_DISABLED, !flag); }                                      // 56
  // Stores its own copy. Null and an empty string both remove the text, leaving the pointer null.
  virtual void SetText(const char16_t* value);                                                                   // 57
  // The pointer is lent and stops being valid when the text is replaced, cleared or loaded, or
  // when the widget is destroyed.
  virtual const char16_t* GetTextPointer() { return text; }                                                      // 58
  // Copies the text, cut to `capacity` units with its terminator; nothing without a text.
  virtual void GetText(char16_t* buffer, uint32_t capacity);  // 59
  virtual void ClearText();                                   // 60
  // Sets the drawing colour and the remembered normal colour together. SetFont and LoadCommon
  // change only the one in the font.
  virtual void SetTextColour(uint32_t colour) {
    font.textColour = colour;
    normalTextColour = colour;
  }                                                                                                   // 61
  // Clears the mask bits, then ORs in the new ones. Flags 0x18 with mask 0x0C and bits 0x04 become
  // 0x10 and then 0x14. Bits outside the mask are still set, since bits is not limited by it.
  virtual void SetFlags(uint32_t mask, uint32_t bits) { flags = (flags & ~mask) | bits; }             // 62
  virtual uint32_t GetFlags() { return flags; }                                                       // 63
  virtual void SetKind(uint8_t value) { kind = value; }                                               // 64
  virtual uint8_t GetKind() { return kind; }                                                          // 65
  // Forwards through the virtual SetWidth, so overriding slot 40 is enough to change both.
  virtual void SetWidth2(int32_t width) { SetWidth(width); }                                          // 66 (same as 40)
  virtual void SetHeight(int32_t height) {}                                                           // 67
  virtual void SetLineColour(uint32_t colour) {}                                                      // 68
  virtual void SetFillColour(uint32_t colour) {}                                                      // 69
  virtual void SetPressedColour(uint32_t colour) {}                                                   // 70
  virtual void SetLineWidth(uint8_t width) {}                                                         // 71
  virtual void SetStripImage(ImageEntry* entry) {}                                                    // 72
  virtual void SetState(uint8_t value) { state = value; }                                             // 73
  virtual uint8_t GetState() { return state; }                                                        // 74
  virtual const char16_t* GetStripImageName() { return nullptr; }                                     // 75
  virtual IWidgetLayer* GetLayer() { return ownerLayer; }                                             // 76
  virtual IWidgetPage* GetPage() { return ownerPage; }                                                // 77
  // Stores the rate only; it neither starts nor stops an animation.
  virtual void SetAnimationRate(uint8_t fps) { animationRate = fps; }                                 // 78
  virtual uint8_t GetAnimationRate() { return animationRate; }                                        // 79
  // Keeps the percentage as given, without a limit at 100, and leaves the opacity field alone.
  virtual void SetAlpha(uint8_t percent) { alphaPercent = percent; }                                  // 80
  virtual uint8_t GetAlpha() { return alphaPercent; }                                                 // 81
  virtual void SetDraggable(uint8_t flag) {}                                                          // 82
  virtual void NoOperation83() {}                                                                     // 83
  // Copies 16 entries, so the source array must hold at least that many.
  virtual void SetLinks(const uint16_t* entries);                                                     // 84
  // Splits one 16-bit entry into bytes: 0x1234 gives high 0x12 and low 0x34. An unset entry or an
  // index outside 0 to 15 gives 0xFF for both.
  virtual void GetLink(int index, uint8_t* high, uint8_t* low);                                       // 85
  virtual uint16_t* GetLinks() { return links; }                                                      // 86
  // Keeps the low byte: 0x1FF is stored as 0xFF. CBoxWidget overrides this to do nothing.
  virtual void SetUserByte(uint32_t value) { userByte = static_cast<uint8_t>(value); }                // 87
  virtual void SetFlag64(uint8_t flag) { SetFlagBit(WF_FLAG64, flag); }                               // 88
  virtual int IntersectsRect(int32_t left, int32_t top, int32_t right, int32_t bottom) { return 0; }  // 89
  virtual void SetMovable(int8_t flag) { movable = flag; }                                            // 90
  virtual int8_t IsMovable() { return movable; }                                                      // 91
  // Also passes the flag to the owning layer, so assigning the field directly leaves the layer
  // unaware of the change.
  virtual void SetPressed(int8_t flag);                                                               // 92
  virtual int8_t IsPressed() { return pressed; }                                                      // 93
  virtual void SetAdvanceOnDraw(uint8_t flag) {}                                                      // 94
  virtual void BeginGrab(int32_t x, int32_t y) {}                                                     // 95
  virtual void MoveGrab(int32_t x, int32_t y) {}                                                      // 96
  virtual uint8_t GetUserByte() { return userByte; }                                                  // 97
  virtual uint32_t GetNormalTextColour() { return normalTextColour; }                                 // 98
  // 0xFF means that no slot is held.
  virtual uint8_t GetAnimationTimer() { return animationTimer; }                                      // 99
  virtual void SetSpareBytes(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e);                  // 100
  // Gives the first of the five bytes as a signed number, so 0xFF reads as -1.
  virtual int8_t GetSpareByte() { return static_cast<int8_t>(spare[0]); }                             // 101
  // out must have room for 5 bytes; the same pointer is returned.
  virtual uint8_t* GetSpareBytes(uint8_t* out);                                                       // 102
  virtual void GetFont(WidgetFont* out) { *out = font; }                                              // 103
  // Replaces the whole set, margins and paragraph flag included. To change one attribute, read the
  // font with GetFont, edit it and set it back.
  virtual void SetFont(WidgetFont value) { font = value; }                                            // 104
  virtual void MoveToOrigin() {}                                                                      // 105
  virtual void ScaleSize(double factor) {}                                                            // 106
  virtual void Rescale(double sx, double sy, int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight,
                       uint8_t keepSize) {}                                                       // 107
  virtual int ToScreenPoints(PixovaPoint* destination, const PixovaPoint* source, int count);     // 108
  virtual void CopyScreenPoints(PixovaPoint* destination, const PixovaPoint* source, int count);  // 109
  // Moves top and bottom in place and returns the offset applied, which a caller can subtract to
  // get back to page coordinates. Left and right do not change, as pages scroll vertically.
  virtual int32_t ToScreenRect(RECT* rect);                                                       // 110
  // Has no counterpart that clears the flag; loading a record or copying from another widget can
  // overwrite it.
  virtual void SetFixed() { fixed = 1; }                                                          // 111
  virtual int8_t IsFixed() { return fixed; }                                                      // 112
  virtual int8_t IsTouchable() { return touchable; }                                              // 113
  virtual void SetTouchable(int8_t flag) { touchable = flag; }                                    // 114
  virtual uint8_t GetFontSize() { return font.size; }                                             // 115
  virtual void SetBitmap(const uint8_t* bits, const BITMAPINFOHEADER* header, uint8_t fill) {}    // 116
  virtual void SetAnchor(uint16_t x, uint16_t y) {}                                               // 117
  virtual void GetAnchor(uint16_t* x, uint16_t* y) {}                                             // 118
  virtual void GetAnchorPoint(uint16_t* x, uint16_t* y) {}                                        // 119
  virtual void MoveAnchorTo(int32_t x, int32_t y) {}                                              // 120
  virtual void ResetTextScroll() { textScroll = 0; }                                              // 121
  virtual uint32_t Save(mFile* stream);                                                           // 122
  virtual void Load(mFile* stream);                                                               // 123
  // Differs from Load in one point: an existing text is kept instead of being replaced by the
  // stored one.
  virtual void Reload(mFile* stream);                                                             // 124
  virtual IFrameServices* GetOwnerFrame() { return ownerFrame; }                                  // 125
  // Raises a flag and measures nothing, since the text box is known only to the caller of
  // MeasureText. The base MeasureText does not lower the flag.
  virtual void RequestMeasure() { measurePending = 1; }                                           // 126
  virtual void SetEdgeAnchor(uint8_t value) { edgeAnchor = value; }                               // 127
  virtual uint8_t GetEdgeAnchor() { return edgeAnchor; }                                          // 128
  virtual void SetTagByte(uint8_t value) { tagByte = value; }                                     // 129
  virtual uint8_t GetTagByte() { return tagByte; }                                                // 130
  // Stores the wrapped height in textHeight, which the scroll bar in DrawText needs.
  virtual void MeasureText(int32_t left, int32_t top, int32_t right, int32_t bottom);             // 131

  // Helpers (not slots).
  void SetFlagBit(uint32_t bit, int on) { flags = on ? (flags | bit) : (flags & ~bit); }
  // The page's vertical scroll offset that applies to this widget (0 when fixed).
  int32_t ScrollOffset(bool honourFixed = true);
  // Clears the animation slot this widget holds (timer killed, slot emptied).
  void ReleaseAnimation();

  // Fields, in record order.
  uint8_t id = 0;
  uint8_t parentId = 0xFF;
  // Owned array released with delete[], so a replacement must be allocated with new[]. Null means
  // no text.
  char16_t* text = nullptr;
  int32_t textHeight = 0;
  // Passed to DrawParagraph as the vertical offset: 0 at the start of the text, negative once
  // scrolled down.
  int32_t textScroll = 0;
  int8_t scrollBarShown = 0;
  WidgetFont font;
  // Kept apart from font.textColour so that the normal colour is still known when the font holds a
  // different one.
  uint32_t normalTextColour = 0;
  uint8_t transparency = 1;
  uint8_t alphaPercent = 100;
  double opacity = 1.0;
  // ExportProperties packs the pair into one 32-bit word with the first value in the low half: 1
  // and 2 become 0x00020001.
  uint16_t commandValues[2] = {0xFFFF, 0xFFFF};
  // Set together with ownerPage by Attach; neither is owned.
  IWidgetLayer* ownerLayer = nullptr;
  IWidgetPage* ownerPage = nullptr;
  // Has no initialiser here; the constructor fills it with 0xFFFF, the value for an unset link.
  uint16_t links[16];
  uint8_t userByte = 0;
  int8_t pressed = 0;
  // 32 bits here but one byte in the record.
  uint32_t typeCode = 0;
  IFrameServices* ownerFrame = nullptr;
  IWidgetDocument* document = nullptr;
  // Not part of the record: hidden, disabled and selected states are not saved by SaveCommon, and
  // LoadCommon leaves them as they are.
  uint32_t flags = 0;
  // A copy starts again at 0 and does not inherit the source's press time.
  uint32_t lastPressTime = 0;
  uint8_t kind = 0;
  uint8_t state = 0;
  uint8_t animationRate = 0;
  // Tested against 0xFF rather than 0, so slot number 0 can be used. A copy does not take the
  // number over, because two widgets would then release the same slot.
  uint8_t animationTimer = 0xFF;
  int8_t movable = 1;
  // Nonzero keeps the widget in place while its page scrolls: ScrollOffset then returns 0 by
  // default.
  int8_t fixed = 0;
  int8_t touchable = 1;
  // Neither stored in the record nor taken over by CopyBase.
  uint8_t spare[5] = {0, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t edgeAnchor = 0xFF;
  uint8_t tagByte = 0;
  int8_t measurePending = 0;
  // Set when a Load or Reload read past the end of the archive.
  uint8_t loadFailed = 0;

 protected:
  // Sets loadFailed when the stream runs short but does not reset it, so the mark of an earlier
  // failure survives a later good load.
  void LoadCommon(mFile* stream, bool reload);
  // Returns the writer's count for the common part; the type byte it writes first is not read back
  // by LoadCommon.
  uint32_t SaveCommon(mFile* stream);
  // Reads the source through its virtual getters, so an override in a subclass decides what is
  // copied.
  void CopyBase(CWidget* other, bool withText);
};

// Adds points and a bounding box to the base. It does not override the pen handlers, so a plain
// line answers -1 to them, and it keeps the base CopyFrom, which does not copy points;
// CopyPointsFrom is the separate operation for those.
class CLineWidget : public CWidget {
 public:
  CLineWidget();
  void Draw(HDC dc, HDC memoryDc, uint8_t direct, uint8_t flush) override;                           // 2
  void DrawSelectionFrame() override;                                                                // 5
  void Invalidate() override;                                                                        // 7
  int HitTest(int32_t x, int32_t y) override;                                                        // 8
  int TestRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t contain) override;  // 12
  int ContainsPoint(int32_t x, int32_t y) override;                                                  // 13
  void Offset(int32_t dx, int32_t dy) override;                                                      // 14
  void GetRect(RECT* out) override;                                                                  // 36
  void ExportProperties(uint8_t* record) override;                                                   // 42
  // Changes the stored value only and requests no redraw; the same holds for SetLineWidth.
  void SetLineColour(uint32_t colour) override { lineColour = colour; }                              // 68
  void SetLineWidth(uint8_t width) override { lineWidth = width; }                                   // 71
  void MoveToOrigin() override;                                                                      // 105
  void ScaleSize(double factor) override;                                                            // 106
  void Rescale(double sx, double sy, int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight,
               uint8_t keepSize) override;  // 107
  uint32_t Save(mFile* stream) override;    // 122
  void Load(mFile* stream) override;        // 123
  void Reload(mFile* stream) override;      // 124

  virtual void DrawPointHandles(HDC dc, const PixovaPoint* pts, int count);   // 132
  virtual void AddPoint(PixovaPoint point);                                   // 133
  virtual void UpdateBounds();                                                // 134
  // Like the counter itself, limited to one byte, which is enough for kMaxWidgetPoints.
  virtual uint8_t GetPointCount() { return pointCount; }                      // 135
  virtual uint8_t GetLineWidth() { return lineWidth; }                        // 136
  virtual uint32_t GetLineColour() { return lineColour; }                     // 137
  virtual int32_t GetSelectedPoint() { return selectedPoint; }                // 138
  // The index is stored unchecked; -1 is the initial value, for no selection.
  virtual void SetSelectedPoint(int32_t index) { selectedPoint = index; }     // 139
  virtual void SetOutlineMode(uint8_t flag) { outlineMode = flag; }           // 140
  virtual int32_t PointIndexAt(int32_t x, int32_t y);                         // 141
  virtual int32_t NoOperation142() { return -1; }                             // 142
  // Returns 0 and inserts nothing on lines and boxes. Only CPathWidget overrides it, as it does
  // DrawRubberBand and DeleteSelectedPoint.
  virtual int InsertPoint(int32_t index, int32_t x, int32_t y) { return 0; }  // 143
  virtual void DrawRubberBand(int32_t x, int32_t y) {}                        // 144
  virtual void MoveSelectedPoint(int32_t x, int32_t y);                       // 145
  virtual void SetPointFromScreen(int32_t index, int32_t x, int32_t y);       // 146
  virtual void NudgeSelectedPoint(int32_t direction, int32_t amount);         // 147
  virtual PixovaPoint* GetPoint(PixovaPoint* out, int32_t index);             // 148
  virtual void SetPoint(int32_t index, int32_t x, int32_t y);                 // 149
  virtual void DeleteSelectedPoint() {}                                       // 150
  virtual int CopyPoints(PixovaPoint* out);                                   // 151
  virtual void CopyPointsFrom(CWidget* other);                                // 152
  virtual void SetPoints(const PixovaPoint* source, int count);               // 153
  virtual void SelectNextPoint();                                             // 154
  virtual void SelectPreviousPoint();                                         // 155

  uint32_t lineColour = 0;
  uint8_t lineWidth = 1;
  // Stored inside the object, so a widget with two points still takes the space of 100. Entries
  // start at zero.
  PixovaPoint points[kMaxWidgetPoints] = {};
  uint8_t pointCount = 0;
  // Kept separately from points: writing to the array directly leaves this rectangle as it was
  // until it is recomputed.
  RECT bounds = {0, 0, 0, 0};
  int32_t selectedPoint = -1;
  uint8_t outlineMode = 1;

 protected:
  // The record part after the common record; `withBounds` derives the box from the first two points.
  void LoadLinePart(mFile* stream);
  uint32_t SaveLinePart(mFile* stream);
  void BoundsFromFirstTwo();
};

// Adds fill, images, press and drag handling and up to three children. Paths, images and list rows
// build on it, so a change to a shared handler here reaches them unless they override it.
class CBoxWidget : public CLineWidget {
 public:
  CBoxWidget();
  ~CBoxWidget() override;                                                                         // 0
  void Draw(HDC dc, HDC memoryDc, uint8_t direct, uint8_t flush) override;                        // 2
  void Tick(HDC dc, HDC memoryDc) override;                                                       // 4
  void RenderPreview(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) override;  // 6
  int HitTest(int32_t x, int32_t y) override;                                                     // 8
  int OnPenDown(int32_t x, int32_t y) override;                                                   // 9
  int OnPenMove(int32_t x, int32_t y) override;                                                   // 10
  int OnPenUp(int32_t x, int32_t y) override;                                                     // 11
  void Offset(int32_t dx, int32_t dy) override;                                                   // 14
  void Nudge(int32_t direction, int32_t amount) override;                                         // 15
  void Mirror(int32_t width) override;                                                            // 16
  void CancelPress() override;                                                                    // 17
  // A parent id naming no earlier widget and a fourth child are refused (logged) by the layer loader.
  void AddChild(CWidget* child) override;                  // 27
  // Replaces the base's 255, so a box without children reports 0 and a loop over the count is
  // valid.
  uint8_t GetChildCount() override { return childCount; }  // 28
  CWidget* GetChild(int index) override;                   // 29 (null past ChildCount)
  RECT* SetRect(RECT* previous, int32_t left, int32_t top, int32_t right, int32_t bottom) override;  // 38
  void CentreAt(int32_t x, int32_t y) override;                                                      // 39
  // Slot 66 needs no override of its own, because the base forwards it to this one.
  void SetWidth(int32_t width) override;                                                             // 40, 66
  void ExportProperties(uint8_t* record) override;                                                   // 42
  RECT* MoveEdge(RECT* previous, uint8_t edge, int32_t value) override;                              // 43
  int32_t GetEdge(uint8_t edge) override;                                                            // 44
  void CopyFrom(CWidget* other) override;                                                            // 45
  void CopyAppearanceFrom(CWidget* other) override;                                                  // 46
  void SetVisible(uint8_t flag) override;                                                            // 50
  void SetHeight(int32_t height) override;                                                           // 67
  // Updates the packed colour only. fillRgba is a separate field and keeps its old value here; the
  // pressed and disabled colours work the same way.
  void SetFillColour(uint32_t colour) override { fillColour = colour; }                              // 69
  void SetPressedColour(uint32_t colour) override { pressedColour = colour; }                        // 70
  // Keeps the pointer and not the image, so the entry has to stay valid for as long as the widget
  // uses it. Null means no strip image.
  void SetStripImage(ImageEntry* entry) override { stripImage = entry; }                             // 72
  const char16_t* GetStripImageName() override;                                                      // 75
  void SetDraggable(uint8_t flag) override { draggable = flag; }                                     // 82
  // Deliberately empty in effect: calls through the base pointer do not change a box's userByte.
  // CopyBase still can, because it assigns the field itself.
  void SetUserByte(uint32_t value) override {}                                                       // 87
  int IntersectsRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;             // 89
  void SetAdvanceOnDraw(uint8_t flag) override { advanceOnDraw = flag; }                             // 94
  void BeginGrab(int32_t x, int32_t y) override;                                                     // 95
  void MoveGrab(int32_t x, int32_t y) override;                                                      // 96
  void MoveToOrigin() override;                                                                      // 105
  void ScaleSize(double factor) override;                                                            // 106
  void Rescale(double sx, double sy, int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight,
               uint8_t keepSize) override;                                                     // 107
  void SetBitmap(const uint8_t* bits, const BITMAPINFOHEADER* header, uint8_t fill) override;  // 116
  // Stores the two coordinates without moving the widget; MoveAnchorTo is a separate operation.
  void SetAnchor(uint16_t x, uint16_t y) override {
    anchor[0] = x;
    anchor[1] = y;
  }  // 117
  void GetAnchor(uint16_t* x, uint16_t* y) override {
    *x = anchor[0];
    *y = anchor[1];
  }                                                        // 118
  void GetAnchorPoint(uint16_t* x, uint16_t* y) override;  // 119
  void MoveAnchorTo(int32_t x, int32_t y) override;        // 120
  uint32_t Save(mFile* stream) override;                   // 122
  void Load(mFile* stream) override;                       // 123
  void Reload(mFile* stream) override;                     // 124

  virtual void DrawBox(HDC dc, HDC memoryDc, uint8_t flush);              // 156
  virtual void DrawStripBitmap(HDC dc, HDC memoryDc, uint8_t direct);     // 157
  virtual void DrawStripPixelMap(HDC dc, HDC memoryDc, uint8_t direct);   // 158
  virtual void DrawDigitsBitmap(HDC dc, HDC memoryDc, uint8_t direct);    // 159
  virtual void DrawDigitsPixelMap(HDC dc, HDC memoryDc, uint8_t direct);  // 160
  virtual void DrawBitmap(HDC dc, HDC memoryDc, uint8_t direct);          // 161
  virtual void CopyStyleFrom(CWidget* other);                             // 162
  virtual void CopyStyleSizeFrom(CWidget* other);                         // 163
  // Clears the child entries; the layer owns and deletes every widget.
  virtual void DeleteChildren();                                                                           // 164
  virtual void SetDisabledColour(uint32_t colour) { disabledColour = colour; }                             // 165
  // Signed view of an unsigned field: 1 stays 1, while 0xFF would come back as -1.
  virtual int8_t GetDraggable() { return static_cast<int8_t>(draggable); }                                 // 166
  virtual uint32_t GetFillColour() { return fillColour; }                                                  // 167
  virtual uint32_t GetPressedColour() { return pressedColour; }                                            // 168
  virtual uint32_t GetDisabledColour() { return disabledColour; }                                          // 169
  virtual void SetHasFill(uint8_t flag) { hasFill = flag; }                                                // 170
  virtual uint8_t GetHasFill() { return hasFill; }                                                         // 171
  virtual uint8_t GetAdvanceOnDraw() { return advanceOnDraw; }                                             // 172
  // Points at the widget's own four entries, so writing through it changes the widget.
  virtual uint8_t* GetStateFrames() { return stateFrames; }                                                // 173
  virtual void GetGrabOffset(POINT* out) { *out = grabOffset; }                                            // 174
  virtual uint32_t SaveStyle(mFile* stream);                                                               // 175
  virtual void LoadStyle(mFile* stream);                                                                   // 176
  virtual uint8_t GetStyleOption() { return styleOption; }                                                 // 177
  virtual ImageEntry* GetStripImage() { return stripImage; }                                               // 178
  virtual void GetDragOutline(RECT* out) { *out = dragOutline; }                                           // 179
  virtual RECT* SetDragOutline(RECT* previous, int32_t left, int32_t top, int32_t right, int32_t bottom);  // 180
  virtual void SetRounded(uint8_t flag, int32_t r1, int32_t r2, int32_t r3, int32_t r4);                   // 181
  virtual void GetRounded(uint8_t* flag, int32_t* r1, int32_t* r2, int32_t* r3, int32_t* r4);              // 182
  // The arguments run stop by stop: colour, pressed colour and position of the first, then the
  // same for the second. The fields below are grouped differently, so match them by name and not
  // by position.
  virtual void SetGradient(uint8_t flag, uint32_t colour1, uint32_t pressedColour1, int32_t start, uint32_t colour2,
                           uint32_t pressedColour2, int32_t end);  // 183
  virtual void GetGradient(uint8_t* flag, uint32_t* colour1, uint32_t* pressedColour1, int32_t* start,
                           uint32_t* colour2, uint32_t* pressedColour2, int32_t* end);  // 184
  virtual void SetEllipse(uint8_t flag) { ellipse = flag; }                             // 185
  virtual uint8_t GetEllipse() { return ellipse; }                                      // 186

  // Helpers (not slots).
  void DeriveColours();
  // Redraws the widget and its children straight onto the frame's window (press look).
  void RedrawOnWindow(bool pressedLook, bool releasing);
  // State-frame offset: pressed, else disabled, else flag 2/64; 0xFF = none -> 0.
  uint8_t StateFrameOffset();

  POINT grabOffset = {0, 0};
  // In 0x00BBGGRR order only the green byte is set, to 200. ColourFromRgb would turn it into r =
  // 0, g = 200/255 = 0.78, b = 0.
  uint32_t fillColour = 0x00C800;
  // Red and green are both 150 and blue is 0, in the same byte order as fillColour.
  uint32_t pressedColour = 0x009696;
  uint32_t disabledColour = 0xE4E4E4;
  // Floating-point colours in the graphics module's form, held beside the packed ones. They start
  // at zero, alpha included, so they do not match the packed defaults until they have been filled
  // in.
  PixovaColour fillRgba{}, pressedRgba{}, disabledRgba{}, gradientRgba1{}, gradientRgba2{}, pressedGradientRgba1{},
      pressedGradientRgba2{}, frameRgba{};
  uint8_t hasFill = 0;
  uint8_t bitmapFill = 0;
  uint8_t styleOption = 0;
  ImageEntry* stripImage = nullptr;
  uint8_t draggable = 0;
  uint8_t dragTracking = 0;
  RECT dragOutline = {0, 0, 0, 0};
  POINT lastPenPoint = {0, 0};
  // Borrowed pointers; only the first childCount entries count as children.
  CWidget* children[kMaxWidgetChildren] = {nullptr, nullptr, nullptr};
  uint8_t childCount = 0;
  uint8_t stateFrames[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t advanceOnDraw = 0;
  uint8_t rounded = 0;
  int32_t cornerRadii[4] = {0, 0, 0, 0};
  uint8_t hasGradient = 0;
  uint32_t gradientColour1 = 0;
  uint32_t gradientColour2 = 0;
  uint32_t pressedGradientColour1 = 0;
  uint32_t pressedGradientColour2 = 0;
  int32_t gradientStart = 0;
  int32_t gradientEnd = 0;
  uint8_t ellipse = 0;
  uint8_t textDragScroll = 0;
  uint8_t textScrollPending = 0;
  int32_t textScrollOffset = 0;
  uint8_t* bitmap = nullptr;
  BITMAPINFOHEADER bitmapHeader = {};
  // Held as unsigned 16-bit values, so a negative coordinate cannot be stored.
  uint16_t anchor[2] = {0, 0};

 protected:
  void LoadBoxPart(mFile* stream);
  uint32_t SaveBoxPart(mFile* stream);
};

// Keeps the box's hit test and pen handlers, as it overrides neither, and replaces drawing,
// moving, scaling, copying and storage. It is also the class that makes the point-editing slots of
// CLineWidget do something.
class CPathWidget : public CBoxWidget {
 public:
  CPathWidget();
  void Draw(HDC dc, HDC memoryDc, uint8_t direct, uint8_t flush) override;                        // 2
  void RenderPreview(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) override;  // 6
  void Offset(int32_t dx, int32_t dy) override;                                                   // 14
  void Nudge(int32_t direction, int32_t amount) override;                                         // 15
  void Mirror(int32_t width) override;                                                            // 16
  void CopyFrom(CWidget* other) override;                                                         // 45
  void CopyAppearanceFrom(CWidget* other) override;                                               // 46
  void MoveToOrigin() override;                                                                   // 105
  void ScaleSize(double factor) override;                                                         // 106
  void Rescale(double sx, double sy, int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight,
               uint8_t keepSize) override;                        // 107
  uint32_t Save(mFile* stream) override;                          // 122
  void Load(mFile* stream) override;                              // 123
  void Reload(mFile* stream) override;                            // 124
  // Gives slot 143 a body; callers holding a CLineWidget pointer get 0 from the other classes here
  // and can use that to tell that nothing was inserted.
  int InsertPoint(int32_t index, int32_t x, int32_t y) override;  // 143
  void DrawRubberBand(int32_t x, int32_t y) override;             // 144
  // Overrides an operation that is empty for lines and boxes, so a delete request sent to those
  // leaves their points alone.
  void DeleteSelectedPoint() override;                            // 150
};
