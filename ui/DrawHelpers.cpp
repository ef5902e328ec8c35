// Drawing helpers of the program shell.
#include "ui/DrawHelpers.h"

#include <cstdlib>

#include "ui/RecordReader.h"

// Measures the text first and hands it to AbbreviateText only when it is wider than the box. Edge
// weight, boldness and size are set on the module beforehand because GetTextWidth takes no style
// of its own; they stay set after the call. A null module or text draws nothing and returns 0.
int32_t DrawTextInBox(PixovaModule* px, const char16_t* text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      int32_t flags, int32_t size, int32_t bold, uint32_t textColour, int32_t edgeWeight,
                      uint32_t edgeColour) {
  if (!px || !text) return 0;
  const PixovaOps* ops = px->ops;
  ops->SetTextEdgeWeight(px, edgeWeight);
  ops->SetTextBold(px, bold);
  ops->SetTextSize(px, size);
  if (ops->GetTextWidth(px, text) > right - left) {
    std::u16string shortened;
    AbbreviateText(px, right - left, 0, &shortened, text);
    return ops->DrawTextBoxStyled(px, shortened.c_str(), left, top, right, bottom, flags, size, bold, textColour,
                                  edgeWeight, edgeColour);
  }
  return ops->DrawTextBoxStyled(px, text, left, top, right, bottom, flags, size, bold, textColour, edgeWeight,
                                edgeColour);
}

// Drops one character at a time and measures again: "Hello" is tried as "Hell..", "Hel.." and so
// on. The first try already lacks the last character, so even a text that fits would be cut;
// DrawTextInBox and FitText therefore measure before calling.
int AbbreviateText(PixovaModule* px, int32_t width, int32_t, std::u16string* out, const char16_t* text) {
  if (!text) return 0;
  // Cleared before text is read, so text must not point into *out.
  out->clear();
  size_t n = ui::Length16(text);
  // An empty text or a missing module leaves *out empty and still returns 1.
  if (n == 0 || !px) return 1;
  std::u16string candidate;
  do {
    --n;
    candidate.assign(text, n);
    candidate += u"..";
  } while (px->ops->GetTextWidth(px, candidate.c_str()) > width && n > 0);
  *out = candidate;
  return 1;
}

void FitText(PixovaModule* px, int32_t width, const char16_t* text, std::u16string* out) {
  out->clear();
  if (!text || !px) return;
  if (px->ops->GetTextWidth(px, text) <= width) out->assign(text);
  else AbbreviateText(px, width, 0, out, text);
}

int StretchBitmap(HDC dc, int32_t bitsPerPixel, const BITMAPINFOHEADER* header, const uint8_t* pixels, int32_t x,
                  int32_t y, int32_t width, int32_t height, int32_t srcX, int32_t srcY, int32_t srcWidth,
                  int32_t srcHeight) {
  // Sizes of zero or less are refused, so StretchDIBits is not asked to mirror through a negative
  // extent.
  if (!dc || !header || !pixels || width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) return 0;
  // A header of our own: the caller's (a cached picture's) is never changed.
  BITMAPINFO info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = header->biWidth;
  info.bmiHeader.biHeight = header->biHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
  info.bmiHeader.biCompression = BI_RGB;
  // Computed in 64 bits, as width times height can exceed 32.
  const int64_t area = static_cast<int64_t>(header->biWidth) * std::llabs(header->biHeight);
  info.bmiHeader.biSizeImage = static_cast<DWORD>((((area + 1) * bitsPerPixel / 8) / 4) * 4);
  const int32_t rows = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  // srcY counts from the top, whereas a bottom-up DIB counts from its lowest row. With 100 rows,
  // srcY 10 and srcHeight 30, the source starts at row 60.
  return StretchDIBits(dc, x, y, width, height, srcX, rows - srcY - srcHeight, srcWidth, srcHeight, pixels, &info,
                       DIB_RGB_COLORS, SRCCOPY);
}

int DrawImageFit(HDC dc, int32_t bitsPerPixel, const BITMAPINFOHEADER* header, const uint8_t* pixels, int32_t x,
                 int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint8_t fill) {
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return 0;
  // With fill the source rectangle is enlarged around its centre, not cropped, until it has the
  // box's proportions. A 200x100 source at sy 0 for a 100x100 box becomes 200x200 at sy -50.
  if (fill) {
    if (static_cast<double>(sw) / sh > static_cast<double>(w) / h) {
      const int32_t nh = static_cast<int32_t>((static_cast<double>(h) / w) * sw);
      sy -= (nh - sh) / 2;
      sh = nh;
    } else {
      const int32_t nw = static_cast<int32_t>((static_cast<double>(w) / h) * sh);
      sx -= (nw - sw) / 2;
      sw = nw;
    }
    return StretchBitmap(dc, bitsPerPixel, header, pixels, x, y, w, h, sx, sy, sw, sh);
  }
  double scale = 1.0;
  int32_t dw, dh = sh;
  // Width is fitted first; a source no wider than the box keeps scale 1.0 and is not enlarged.
  if (w < sw) {
    scale = static_cast<double>(w) / sw;
    dw = w;
    dh = static_cast<int32_t>(sh * scale);
  } else {
    dw = sw;
  }
  // Checks the height left after the width step. A 200x400 source in a 100x100 box is first
  // 100x200, still too high, and ends as 50x100, placed 25 pixels in from the left.
  if (h < (w < sw ? dh : sh)) {
    dh = h;
    dw = static_cast<int32_t>((static_cast<double>(h) / sh) * sw);
  } else {
    dh = static_cast<int32_t>(sh * scale);
  }
  return StretchBitmap(dc, bitsPerPixel, header, pixels, x + (w - dw) / 2, y + (h - dh) / 2, dw, dh, sx, sy, sw, sh);
}

// Only the height matters, and each limit belongs to the next step: 13 gives 12, 14 gives 16, 39
// gives 20 and 40 gives 26.
int32_t FontSizeForHeight(int32_t, int32_t top, int32_t, int32_t bottom) {
  const int32_t h = bottom - top;
  if (h < 14) return 12;
  if (h < 20) return 16;
  if (h < 40) return 20;
  if (h < 60) return 26;
  if (h < 90) return 30;
  return 16;
}
