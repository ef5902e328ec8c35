// Drawing helpers of the program shell: text in a box, text abbreviation, pictures
// fitted into a box, DIB stretching and a text size for a box height.
#pragma once
#include <cstdint>
#include <string>

#include "ceplat/Gdi.h"
#include "include/PixovaApi.h"

// Draws `text` in the box with the given style; a text wider than the box is drawn
// abbreviated. Colours are 0x00BBGGRR. Returns DrawTextBoxStyled's result.
int32_t DrawTextInBox(PixovaModule* pixova, const char16_t* text, int32_t left, int32_t top, int32_t right,
                      int32_t bottom, int32_t flags, int32_t size, int32_t bold, uint32_t textColour,
                      int32_t edgeWeight, uint32_t edgeColour);
// The longest prefix of `text` followed by ".." that fits `width` ("..": nothing fits).
// 0 for a null text, else 1. Any length; `out` receives the result.
int AbbreviateText(PixovaModule* pixova, int32_t width, int32_t measuredWidth, std::u16string* out,
                   const char16_t* text);
// `text` when it fits `width`, else its abbreviation.
void FitText(PixovaModule* pixova, int32_t width, const char16_t* text, std::u16string* out);
// Copies a DIB into the DC (SRCCOPY). The caller's header is never changed.
int StretchBitmap(HDC dc, int32_t bitsPerPixel, const BITMAPINFOHEADER* header, const uint8_t* pixels, int32_t x,
                  int32_t y, int32_t width, int32_t height, int32_t srcX, int32_t srcY, int32_t srcWidth,
                  int32_t srcHeight);
// Fits the source rectangle into the box keeping proportions (fill 0: scaled down only,
// centred; fill 1: covering the whole box). Nothing for an empty box or source.
int DrawImageFit(HDC dc, int32_t bitsPerPixel, const BITMAPINFOHEADER* header, const uint8_t* pixels, int32_t x,
                 int32_t y, int32_t width, int32_t height, int32_t srcX, int32_t srcY, int32_t srcWidth,
                 int32_t srcHeight, uint8_t fill);
int32_t FontSizeForHeight(int32_t left, int32_t top, int32_t right, int32_t bottom);
