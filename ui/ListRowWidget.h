// The list row widget (widget type 5): the template a list layer draws each of its
// rows with, in one of three row layouts. Itself a box of kind 9 (row background
// and a separator along its top edge).
#pragma once
#include <cstdint>

#include "ui/Widget.h"

class CListRowWidget : public CBoxWidget {
 public:
  CListRowWidget();

  // The box's hit test, limited to the lines the owning list shows: a row scrolled
  // partly out of the content band (or the spare row below it) is hit only inside.
  int HitTest(int32_t x, int32_t y) override;  // 8
  // Slots 9 and 11: a press or release redraws the row alone, straight onto the window.
  int OnPenDown(int32_t x, int32_t y) override;  // 9
  int OnPenUp(int32_t x, int32_t y) override;    // 11

  // Draws one item into the row's rectangle on the graphics surface (the first four
  // arguments are those of every draw slot and are not used). Layout 1, 2 or 3;
  // icon mode 0 none, 1 one icon after the first text, 2 five rating stars, 3 yellow
  // drawing colour; rating 0..50 in tenths of a star.
  virtual void DrawRow(HDC dc, HDC memoryDc, uint8_t direct, uint8_t flush, int32_t layout, uint8_t indent,
                       int32_t textFlags, const char16_t* text1, const char16_t* text2, const char16_t* text3,
                       int32_t rightLimit, int32_t iconMode, PixovaHandle icon, int32_t iconWidth, int32_t iconHeight,
                       int32_t rating, int32_t ratingOnSecondLine);  // 187
  virtual void SetRowTextSize(int32_t index, int32_t size);          // 188

  uint32_t primaryTextColour = 0x000000;
  uint32_t secondaryTextColour = 0x787878;
  // 0: second text of layout 2; 1: first text of layout 2; 2: the text of layout 1.
  int32_t rowTextSizes[3] = {12, 12, 12};

 private:
  void RedrawRow();
};
