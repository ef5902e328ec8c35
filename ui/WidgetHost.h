// What a widget asks of the places that hold it: the document it was loaded into (the
// press, animation timers, the screens' callbacks, the archive's pictures and text
// metrics), its page (name, scroll offset, content band), its layer (id, press) and, for
// a list row, the list that draws it. The layout document, its pages and layers and the
// list layer implement these; widgets include this header and never the document's.
#pragma once
#include <cstdint>

#include "ceplat/Gdi.h"
#include "include/PixovaApi.h"

class CWidget;
class CListRowWidget;

// An entry of the skin archive's image directory.
struct ImageEntry {
  char16_t* name = nullptr;  // null when the archive gives no name
  uint32_t offset = 0;       // relative to the header's directory image base
  uint32_t size = 0;
  uint8_t format = 0;  // 0 BMP, 1 TGA, 2 JPEG
  uint8_t frameCount = 1;
};

// The graphics module widgets draw with (null before start-up).
extern PixovaModule* g_PixovaInterface;
// Shorthand for the graphics module's operations.
inline const PixovaOps* Pix() { return g_PixovaInterface ? g_PixovaInterface->ops : nullptr; }

class IWidgetDocument {
 public:
  virtual ~IWidgetDocument() = default;

  // The widget holding the current press, null when none does.
  virtual CWidget* GetPressedWidget() = 0;
  virtual void SetPressedWidget(CWidget* widget) = 0;

  // Takes a free animation slot and starts its timer; 255 when none is free or the rate is 0.
  virtual uint8_t StartAnimation(CWidget* widget, uint8_t frameRate) = 0;
  // Stops the timer of `slot` (nothing above the last slot) and empties the slot while
  // `widget` holds it.
  virtual void StopAnimation(uint8_t slot, CWidget* widget) = 0;

  // The screens' callbacks, each called only when set. Pressed, released and dragged
  // name the current page; clicked names the page given.
  virtual void NotifyPressed(uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2) = 0;
  virtual void NotifyReleased(uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2) = 0;
  virtual void NotifyClicked(const char16_t* page, uint8_t layerId, uint8_t widgetId, uint16_t command1,
                             uint16_t command2) = 0;
  virtual void NotifyDragged(uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2, int32_t left,
                             int32_t top, int32_t right, int32_t bottom) = 0;
  virtual void NotifyDrawHook(uint8_t layerId, uint8_t widgetId, int32_t left, int32_t top, int32_t right,
                              int32_t bottom, const char16_t* text, uint32_t textColour) = 0;

  // Absolute archive offsets (64 bits) of a directory entry's and of an image widget's bytes.
  virtual uint64_t DirectoryImageOffset(const ImageEntry* entry) const = 0;
  virtual uint64_t WidgetImageOffset(uint32_t offset) const = 0;
  // The picture at an absolute offset from the document's caches.
  virtual HBITMAP GetBitmap(const char16_t* name, uint64_t offset, uint32_t size) = 0;
  virtual PixovaHandle GetImage(const char16_t* name, uint64_t offset, uint32_t size, uint8_t update, uint8_t pin) = 0;

  // Text metrics of the skin: the gap between paragraph lines and the short text width.
  virtual int32_t GetParagraphLineGap() = 0;
  virtual int32_t GetShortTextWidth() = 0;
};

class IWidgetPage {
 public:
  virtual ~IWidgetPage() = default;
  // The page's name ("" for none).
  virtual const char16_t* GetPageName() = 0;
  // The vertical scroll offset of the page's content.
  virtual int32_t GetScrollOffset() = 0;
  // The rectangle cut to the content band when it crosses one of its edges; 1 when cut.
  virtual int ClipToContentBand(int32_t left, int32_t top, int32_t right, int32_t bottom, RECT* out) = 0;
};

class IWidgetLayer {
 public:
  virtual ~IWidgetLayer() = default;
  virtual uint8_t GetLayerId() = 0;
  // The page the layer belongs to, null for none.
  virtual IWidgetPage* GetHostPage() = 0;
  // A widget of the layer was pressed (1) or let go (0).
  virtual void SetPressedFlag(uint8_t flag) = 0;
  // An animation of one of the layer's widgets started: the layer and its page animate.
  virtual void SetAnimating() = 0;
};

// A layer that draws list rows (its widgets of type list row).
class IListRowHost {
 public:
  virtual ~IListRowHost() = default;
  // 1 when line y of the screen is one the list's rows are shown on.
  virtual int ShowsLine(int32_t y) const = 0;
  // Draws one row (and its button) with the item it shows now.
  virtual void DrawRow(CListRowWidget* row, CWidget* button, HDC dc, HDC memoryDc, uint8_t direct, uint8_t flush) = 0;
};
