// The scrolling list layer (layer type 1): a fixed set of row slots (row widget 2r,
// its button 2r + 1, plus one spare row) filled from an array of items that the
// screens supply, with page-wise and window-mode navigation and its own drawing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/LayoutDocument.h"
#include "ui/WidgetHost.h"

class CListRowWidget;

// One item of a list layer. The list owns the texts and the thumbnail pixels;
// `Value` is the caller's and never read through.
struct ListLayerItem {
  uint16_t Number = 0;
  std::unique_ptr<uint8_t[]> Pixels;                // thumbnail bits (24 bits per pixel, bottom-up) or null
  uint32_t PixelHeader[10] = {};                    // BITMAPINFOHEADER as ten 32-bit values
  std::unique_ptr<char16_t[]> Text1, Text2, Text3;  // null = absent
  uintptr_t Value = 0;                              // pointer-width: a row can carry a record its screen owns
  uint8_t RatingKind = 0;                           // 0 none, 1 a single rating icon, 2 five stars
  uint8_t RatingValue = 0;                          // tenths of a star, 0..50
  uint8_t IconFrame = 0;                            // frame of the list's item icon strip
  uint8_t Centred = 0;                              // a message row: centred, no icon, no button
  uint8_t RatingLine = 0;                           // 0 the rating follows the first line, 1 it stands on the second
};

using ListScrollCallback = void (*)();

class CListLayer : public CLayer, public IListRowHost {
 public:
  CListLayer();
  ~CListLayer() override;  // 0

  void AfterLoad() override;                                                      // 1
  int Reserved5() override { return 0; }                                          // 5
  void Draw(HDC windowDc, HDC memoryDc, int32_t direct, int32_t flush) override;  // 6
  int Load(CLayoutDocument* doc, IFrameServices* frame, mFile* stream) override;  // 8

  // The list's own table, in order. Index arguments are stored-item indices; a bad
  // index (below 0 or not below the number of stored items) changes nothing.
  // Copies Text1 cut to `capacity` units with its terminator; 0 for a bad index or no text.
  virtual int GetItemText(int32_t index, char16_t* buffer, uint32_t capacity);
  virtual uintptr_t GetItemValue(int32_t index);
  virtual int32_t AddItem(const char16_t* text1, uintptr_t value);
  virtual int32_t AddItem(const char16_t* text1, const char16_t* text2, uintptr_t value);
  virtual int32_t AddItem(const char16_t* text1, const char16_t* text2, const char16_t* text3, uintptr_t value);
  virtual int SetItem(int32_t index, const char16_t* text1, const char16_t* text2, const char16_t* text3,
                      uintptr_t value);
  // Window mode: at the front (0) or the end (non-zero). Returns the new item's index, -1 when refused.
  virtual int32_t PushItem(int32_t atEnd, const char16_t* text1, const char16_t* text2, const char16_t* text3,
                           uintptr_t value);
  virtual int32_t RemoveFirstItem();
  virtual int32_t AddItem(uint16_t number, const char16_t* text1, const char16_t* text2, const char16_t* text3,
                          uintptr_t value);
  // Copies the thumbnail (at most stride x |height| bytes of 24-bit rows) and the ten header values.
  virtual int32_t AddItem(const uint8_t* pixels, const uint32_t* header, const char16_t* text1, const char16_t* text2,
                          const char16_t* text3, uintptr_t value);
  virtual void SetItemRating(int32_t index, int32_t kind, int32_t line);
  virtual void SetItemRatingValue(int32_t index, int32_t value);
  virtual void SetItemIconFrame(int32_t index, int32_t frame);
  virtual void SetItemCentred(int32_t index, int32_t flag);
  virtual int32_t GetStoredCount();
  virtual int32_t DeleteItem(int32_t index);
  virtual void ClearItems();
  virtual void ClearItemsAndPictures();
  virtual int32_t GetSelectedIndex();
  virtual int SetSelectedIndex(int32_t index);
  virtual void SetTag(int32_t value) { Tag = value; }
  virtual int32_t GetTag() { return Tag; }
  virtual void ResetScroll();
  virtual void GoToPage(uint32_t page, int32_t noRefresh);
  virtual void EmptyHandler() {}

  // Outside the table.
  void SetItemCount(int32_t count);
  void ShiftRows(int direction, int32_t step);
  int AdvanceWindowPage();
  void SetRowButtonsVisible(uint8_t flag) { RowButtonsVisible = flag; }
  void SetRowButtonMode(uint8_t mode);
  // Icon strips; a name the archive lacks (or a rating kind other than 1 or 2) sets no icon.
  void SetItemIcon(const char16_t* name, uint8_t pin = 1);
  void SetRatingIcon(int32_t kind, uint8_t pin = 1);
  void ClearItemIcon();

  // Touch: outside the lines the list shows (its page's content band) no row or row
  // button takes a press; the tap goes on to the layers under the list.
  CWidget* OnPenDown(int32_t x, int32_t y) override;  // 2
  // A release outside those lines ends a press without a click.
  int OnPenUp(int32_t x, int32_t y) override;  // 4
  // 1 when line y of the screen is one the list's rows are shown on: inside the content
  // band, with the limits the list's drawing keeps to.
  int ShowsLine(int32_t y) const override;

  // Drawing (list layer drawing).
  void DrawRow(CListRowWidget* row, CWidget* button, HDC dc, HDC memoryDc, uint8_t direct, uint8_t flush) override;
  void DrawScrollBar(HDC dc, HDC memoryDc);
  // DrawRow without keeping the surface outside the content band (Draw keeps it once
  // for all rows).
  void DrawRowInBand(CListRowWidget* row, CWidget* button, HDC dc, HDC memoryDc, uint8_t direct, uint8_t flush);

  const ListLayerItem* GetItem(int32_t index) const;

  ListScrollCallback ScrollBackCallback = nullptr;
  ListScrollCallback ScrollForwardCallback = nullptr;
  int32_t RowCount = 0;
  int32_t WindowPage = 0;
  int32_t SelectedRow = -1;
  int32_t SelectedPage = -1;
  int32_t ItemHeight = 0;
  uint8_t TextOffset = 10;
  RECT LastRowRect = {0, 0, 0, 0};
  // Icon strips are kept by name: a cached pixel map can be evicted, so the handle is
  // fetched again before each draw.
  PixovaHandle RatingIcon = 0;  // 0 = none; the handle of the last fetch
  int32_t RatingFrameWidth = 0;
  int32_t RatingIconHeight = 0;
  PixovaHandle ItemIcon = 0;
  int32_t ItemIconFrameWidth = 0;
  int32_t ItemIconHeight = 0;
  std::vector<ListLayerItem> Items;
  uint8_t ScrollBarVisible = 0;
  uint8_t IndexFromFirstItem = 1;
  int32_t CurrentPage = 1;
  int32_t FirstItem = 0;
  int32_t ItemCount = 0;
  int32_t Tag = -1;
  uint8_t RowButtonsVisible = 0;
  uint8_t RowButtonMode = 0;

 private:
  struct IconStrip {
    std::u16string name;  // empty = none
    uint8_t pin = 1;
  };
  // Fetches the strip's pixel map and frame size; 0 when there is none.
  PixovaHandle FetchIcon(const IconStrip& strip, int32_t* frameWidth, int32_t* height);
  bool BadIndex(int32_t index) const { return index < 0 || static_cast<size_t>(index) >= Items.size(); }
  void ApplyScrollRange(bool scroll, int32_t count);
  // The surface lines the list's rows and buttons can reach at the page's scroll offset.
  void RowReach(int32_t* top, int32_t* bottom);

  IconStrip itemIconStrip_;
  IconStrip ratingIconStrip_;
};
