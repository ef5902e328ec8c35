// GDI subset: device contexts, DIB sections, bitmaps, pens, brushes and blits.
// Pixels are BGR(A) as in Windows DIBs; COLORREF is 0x00BBGGRR.
#pragma once
#include "ceplat/Types.h"

#pragma pack(push, 1)
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // > 0 bottom-up, < 0 top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
// For BI_BITFIELDS the three colour masks follow the header in bmiColors.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};
struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

enum : DWORD { BI_RGB = 0, BI_BITFIELDS = 3 };
enum : UINT { DIB_RGB_COLORS = 0 };
enum : DWORD { SRCCOPY = 0x00CC0020 };
enum : int { R2_XORPEN = 7, R2_NOTXORPEN = 10, R2_COPYPEN = 13 };
enum : int { PS_SOLID = 0, PS_NULL = 5 };
enum : int { WHITE_BRUSH = 0, BLACK_BRUSH = 4, NULL_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8 };
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
#define CLR_INVALID 0xFFFFFFFFu

// Device contexts. A window DC draws on the window's surface (ceplat::GetWindowSurface).
CEPLAT_API HDC CreateCompatibleDC(HDC hdc);  // a memory DC holding a 1x1 default bitmap
CEPLAT_API BOOL DeleteDC(HDC hdc);
CEPLAT_API HDC GetDC(HWND hwnd);
CEPLAT_API int ReleaseDC(HWND hwnd, HDC hdc);

// Bitmaps. DIB sections: 8-bit palette, 16-bit (BI_RGB = 555, BI_BITFIELDS 565 or
// 555), 24 and 32 bits, bottom-up or top-down; rows padded to 4 bytes. Refused
// (null): width <= 0, height 0, another depth or compression, biClrUsed > 256,
// stride x height >= 2^31. biSizeImage is ignored.
CEPLAT_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                    DWORD offset);
CEPLAT_API HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);  // 24-bit bottom-up
// 16 (555), 24 or 32 bits, one plane; `bits` (may be null) holds top-down rows
// padded to an even number of bytes.
CEPLAT_API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);

CEPLAT_API HPEN CreatePen(int style, int width, COLORREF colour);  // PS_SOLID/PS_NULL, width 0 or 1
CEPLAT_API HBRUSH CreateSolidBrush(COLORREF colour);
CEPLAT_API HGDIOBJ GetStockObject(int index);

// Wrong-type or deleted handles fail (0). Deleting an object selected into a DC fails;
// deleting a stock object succeeds and leaves it in place. A bitmap is selected into
// at most one memory DC; a window DC has no bitmap.
CEPLAT_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
CEPLAT_API BOOL DeleteObject(HGDIOBJ object);
CEPLAT_API int GetObjectW(HGDIOBJ object, int size, void* out);  // BITMAP or DIBSECTION
CEPLAT_API HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
enum : UINT { OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_BITMAP = 7 };

// Blits: SRCCOPY only (another ROP fails). Source and destination rectangles are
// clipped to their bitmaps; source pixels outside the source leave the destination
// as it was. Scaling is nearest neighbour. A rectangle with a negative extent spans
// origin + extent .. origin - 1, and mirrors when its sign differs from the other
// rectangle's: StretchBlt(dst, x + w, y, -w, h, src, ...) draws src mirrored into x..x+w-1.
CEPLAT_API BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
CEPLAT_API BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                           int srcHeight, DWORD rop);
// Source y counts from the bottom of a bottom-up source, as in Windows; the picture
// is drawn upright. Returns |srcHeight| (0 on failure).
CEPLAT_API int StretchDIBits(HDC dst, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                             int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// Start-scan semantics: `lines` scans of `bits` begin at scan `startScan` of the
// whole (virtual) source image: scan 0 is the bottom row of a bottom-up source, and
// srcY counts from the bottom too. Only those scans are read. Returns the number of
// the caller's scans inside the image (0 on failure).
CEPLAT_API int SetDIBitsToDevice(HDC dst, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan,
                                 UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// Stretched copy skipping source pixels equal to the key colour; the key is compared
// in the source's own format (8-bit: the palette entry's colour; 16-bit: the packed
// key; 24/32: the RGB). `src` is an HDC or an HBITMAP. Negative extents fail.
CEPLAT_API BOOL TransparentImage(HDC dst, int x, int y, int width, int height, HANDLE src, int srcX, int srcY,
                                 int srcWidth, int srcHeight, COLORREF key);
CEPLAT_API BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                               int srcHeight, UINT key);

// Drawing. Rectangle and FillRect cover left..right-1 x top..bottom-1 (Rectangle with
// a null pen fills one pixel less to the right and bottom); LineTo excludes its end
// point; pens are 1 pixel wide. The ROP2 modes apply to pen and brush in Rectangle
// and to lines; XOR works on the pixel value: the pen colour in the target's format
// (for 8 bits the nearest palette entry's index; an index past the palette reads as
// black). DrawFocusRect inverts the outline pixels with x + y even. Writes to 8-bit
// targets take the nearest palette entry; 16-bit targets keep the top bits.
CEPLAT_API int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
CEPLAT_API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
CEPLAT_API BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
CEPLAT_API BOOL LineTo(HDC hdc, int x, int y);
CEPLAT_API BOOL Polyline(HDC hdc, const POINT* points, int count);
CEPLAT_API int SetROP2(HDC hdc, int mode);
CEPLAT_API BOOL DrawFocusRect(HDC hdc, const RECT* rect);  // XOR dotted outline; twice restores
CEPLAT_API COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour);
CEPLAT_API COLORREF GetPixel(HDC hdc, int x, int y);
CEPLAT_API COLORREF SetTextColor(HDC hdc, COLORREF colour);
CEPLAT_API COLORREF SetBkColor(HDC hdc, COLORREF colour);
CEPLAT_API int SetBkMode(HDC hdc, int mode);

// Fonts. Only the edit control draws text with them (height in pixels; 0 or a
// null font: 16). LOGFONTW's face name is kept; the glyphs always come from the
// UI font file.
struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char16_t lfFaceName[32];
};
enum : LONG { FW_NORMAL = 400, FW_BOLD = 700 };
CEPLAT_API HFONT CreateFontIndirectW(const LOGFONTW* font);
// GetObjectW on a font fills a LOGFONTW; DeleteObject frees it.

// Rectangles.
CEPLAT_API BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
CEPLAT_API BOOL SetRectEmpty(RECT* rect);
CEPLAT_API BOOL IsRectEmpty(const RECT* rect);
CEPLAT_API BOOL PtInRect(const RECT* rect, POINT pt);
CEPLAT_API BOOL OffsetRect(RECT* rect, int dx, int dy);
CEPLAT_API BOOL InflateRect(RECT* rect, int dx, int dy);
CEPLAT_API BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
CEPLAT_API BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
CEPLAT_API BOOL EqualRect(const RECT* a, const RECT* b);
CEPLAT_API BOOL CopyRect(RECT* dst, const RECT* src);

namespace ceplat {
// The GDI objects the process holds at this moment: what the Create* calls and
// GetDC handed out and DeleteObject, DeleteDC and ReleaseDC have not taken back yet.
// Stock objects and the default bitmap of memory DCs are not counted.
struct GdiObjectCounts {
  long dcs = 0;
  long bitmaps = 0;
  long pens = 0;
  long brushes = 0;
  long fonts = 0;
  long Total() const { return dcs + bitmaps + pens + brushes + fonts; }
};
CEPLAT_API GdiObjectCounts GdiObjects();
}  // namespace ceplat
