// Internals of PixovaU shared by its source files: the process-wide drawing state,
// the pixel map, the surface record and the operation bodies each file supplies.
#pragma once
#include <cstdint>
#include <new>

#include "agg_conv_contour.h"
#include "agg_conv_curve.h"
#include "agg_conv_stroke.h"
#include "agg_font_cache_manager.h"
#include "agg_font_freetype.h"
#include "agg_path_storage.h"
#include "agg_rasterizer_scanline_aa.h"
#include "agg_rendering_buffer.h"
#include "agg_scanline_u.h"
#include "pixova_api.h"

namespace pixova {

using FontEngine = agg::font_engine_freetype_int32;
using FontCache = agg::font_cache_manager<FontEngine>;
using OutlineCurves = agg::conv_curve<FontCache::path_adaptor_type>;
using OutlineContour = agg::conv_contour<OutlineCurves>;
using OutlineStroke = agg::conv_stroke<OutlineCurves>;

// Drawing state shared by every module object of the process. The coverage cache
// sits on a second engine instance that renders 8-bit coverage glyphs, the outline
// cache on one that keeps outlines; both load the same face.
struct SharedState {
  agg::rasterizer_scanline_aa<> rasterizer;
  agg::scanline_u8 scanline;
  agg::path_storage path;
  FontEngine outlineEngine{32};
  FontEngine coverageEngine{32};
  FontCache outlineCache{outlineEngine, 32};
  FontCache coverageCache{coverageEngine, 64};
  OutlineCurves curves{outlineCache.path_adaptor()};
  OutlineContour contour{curves};
  OutlineStroke stroke{curves};
};
SharedState& Shared();

// AGG 2.6 renumbered its pixel formats; this is the module's own number for
// blue-green-red 24-bit pixels.
inline constexpr int kPixFormatBgr24 = 11;

// A Windows DIB: the header with its bits. A DIB section's bits belong to the
// section (deleted by its owner); plain memory maps own their bits.
class PixelMap {
 public:
  PixelMap() = default;
  ~PixelMap() { Destroy(); }
  PixelMap(const PixelMap&) = delete;
  PixelMap& operator=(const PixelMap&) = delete;

  // A DIB section on `dc`; every byte set to `fill`. Returns the section or null.
  HBITMAP CreateDibSection(HDC dc, int width, int height, int bitsPerPixel, uint8_t fill);
  // Plain memory, bottom-up; false when the size is refused or memory runs out.
  bool Create(int width, int height, int bitsPerPixel, uint8_t fill);
  void Destroy();
  // Draws the whole map at (0, 0) with SetDIBitsToDevice.
  void Draw(HDC dc) const;

  int Width() const { return info_.bmiHeader.biWidth; }
  int Height() const { return info_.bmiHeader.biHeight; }
  int BitsPerPixel() const { return info_.bmiHeader.biBitCount; }
  uint32_t Stride() const { return StrideOf(Width(), BitsPerPixel()); }
  uint8_t* Bits() const { return bits_; }
  BITMAPINFO* Info() { return &info_; }
  static uint32_t StrideOf(int width, int bitsPerPixel) {
    return static_cast<uint32_t>(((static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32) * 4);
  }

 private:
  void SetHeader(int width, int height, int bitsPerPixel);
  BITMAPINFO info_{};
  uint8_t* bits_ = nullptr;
  bool ownsBits_ = false;
};

}  // namespace pixova

struct PixovaSurface {
  int pixelFormat = pixova::kPixFormatBgr24;
  int bitsPerPixel = 24;
  pixova::PixelMap map;
};

struct PixovaPixelMap {
  pixova::PixelMap map;
};

namespace pixova {

void Log(const char16_t* format, ...);
// Points a target at a pixel map's bits with the negated stride (row 0 = top row).
void AttachTarget(PixovaTarget* target, PixelMap& map);

// Operation bodies of the individual files, installed in the table by module.cpp.
// Object tables.
int32_t ClearObjectTables(PixovaModule* m);
int32_t DeleteAllObjects(PixovaModule* m);
PixovaHandle CreatePen(PixovaModule* m, float width, PixovaColour colour);
PixovaHandle CreateFont(PixovaModule* m, int32_t size, int32_t bold, int32_t edgeWeight, int32_t flag1, int32_t flag2,
                        uint32_t textColour, int32_t effect, uint32_t edgeColour, int32_t angle, int32_t scale);
int32_t SelectObject(PixovaModule* m, PixovaHandle handle);
int32_t DeleteObject(PixovaModule* m, PixovaHandle handle);
int32_t GetPixelMapInfo(PixovaModule* m, PixovaHandle handle, int32_t* width, int32_t* height);
int32_t ApplyPen(PixovaModule* m, int32_t index);
int32_t ApplyFont(PixovaModule* m, int32_t index);
// Finds the first free pixel-map entry (-1 with the overflow text when full).
int FreePixelMapIndex(PixovaModule* m);
// The pixel map behind a handle, or null when the handle is not a live pixel map.
PixovaPixelMap* LookupPixelMap(PixovaModule* m, PixovaHandle handle);

// Drawing state.
void SetGamma(PixovaModule* m, float g);
PixovaRect* SetClipBox(PixovaModule* m, PixovaRect* out, int32_t left, int32_t top, int32_t right, int32_t bottom);
PixovaRect* SetClipRect(PixovaModule* m, PixovaRect* out, PixovaRect rect);
void SetOrigin(PixovaModule* m, int32_t x, int32_t y);
void ResetTextAttributes(PixovaModule* m);
void SetColour(PixovaModule* m, PixovaColour colour);
void SetColourComponents(PixovaModule* m, float r, float g, float b, float a);
void SetAlpha(PixovaModule* m, float a);
void SetLineWidth(PixovaModule* m, float width);
void SetDashLength(PixovaModule* m, int32_t length);
void SetStrokeOption(PixovaModule* m, int32_t option);
void SetTextSize(PixovaModule* m, int32_t size);
void SetTextBold(PixovaModule* m, int32_t bold);
int32_t SetTextFlag1(PixovaModule* m, int32_t flag);
int32_t SetTextFlag2(PixovaModule* m, int32_t flag);
void SetTextColour(PixovaModule* m, PixovaColour colour);
void SetTextColourRgb(PixovaModule* m, uint32_t rgb);
void SetEdgeColour(PixovaModule* m, PixovaColour colour);
void SetEdgeColourRgb(PixovaModule* m, uint32_t rgb);
void SetTextEffect(PixovaModule* m, int32_t effect);
void SetTextEdgeWeight(PixovaModule* m, int32_t weight);
void SetTextAngle(PixovaModule* m, int32_t degrees);
int32_t SetTextScale(PixovaModule* m, int32_t percent);
PixovaPoint* GetOrigin(PixovaModule* m, PixovaPoint* out);
PixovaRect* GetClipRect(PixovaModule* m, PixovaRect* out);
PixovaColour* GetColour(PixovaModule* m, PixovaColour* out);
PixovaColour ColourFromRgb(uint32_t rgb);

// Fonts.
int32_t OpenFont(PixovaModule* m, int32_t unused, const char16_t* path);
int32_t LoadFont(PixovaModule* m, const char16_t* path, int32_t unused);

// Surface and blits.
bool CreateSurface(PixovaModule* m, int width, int height);
void ClearSurface(PixovaModule* m);
int32_t CopyToSurface(PixovaModule* m, const uint8_t* bytes, int32_t n);
int32_t SwapSurfaceSize(PixovaModule* m, uint8_t swap);
int32_t GetBitsPerPixel(PixovaModule* m);
int32_t GetWidth(PixovaModule* m);
int32_t GetHeight(PixovaModule* m);
int32_t GetStride(PixovaModule* m);
int32_t GetBufferSize(PixovaModule* m);
PixovaTarget* SetTargetPixelMap(PixovaModule* m, PixovaTarget* target);
BITMAPINFO* GetBitmapInfo(PixovaModule* m);
HDC GetDeviceContext(PixovaModule* m);
int32_t TransparentBlt(PixovaModule* m, int32_t x, int32_t y, int32_t width, int32_t height, HANDLE source, int32_t sx,
                       int32_t sy, int32_t sw, int32_t sh, uint32_t transparent);
int32_t BitBltFrom(PixovaModule* m, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                   int32_t sy, uint32_t rop);
int32_t StretchBltFrom(PixovaModule* m, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                       int32_t sy, int32_t sw, int32_t sh, uint32_t rop);
int32_t StretchDIBitsFrom(PixovaModule* m, const uint8_t* bytes, int32_t bitsPerPixel, BITMAPINFOHEADER* header,
                          int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy, int32_t sw,
                          int32_t sh);
int32_t BitBltTo(PixovaModule* m, HDC target, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx,
                 int32_t sy, uint32_t rop);
void DisplaySurface(PixovaModule* m, HDC dc);
void LoadSurface(PixovaModule* m, uint8_t* bytes, int32_t n);
uint8_t* GetBuffer(PixovaModule* m);
void ClearRect(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom);

// Image files.
int32_t SaveTgaToFile(PixovaModule* m, FILE* file, int32_t width, int32_t height, const uint8_t* bytes);
int32_t SaveTga(PixovaModule* m, const char* fileName, int32_t width, int32_t height, const uint8_t* bytes);
int32_t ReadTgaFile(PixovaModule* m, FILE* file, int32_t* width, int32_t* height, int32_t* bytesPerPixel,
                    uint8_t** pixels);
int32_t ReadPngFile(PixovaModule* m, FILE* file, int32_t* width, int32_t* height, int32_t* bitsPerPixel,
                    uint8_t** pixels, uint8_t keepAlpha);

// Pixel maps and blends.
PixovaHandle CreatePixelMapFromTgaFile(PixovaModule* m, FILE* file, int32_t format);
PixovaHandle CreatePixelMapFromTga(PixovaModule* m, const uint8_t* image, int32_t byteCount);
int32_t DrawPixelmapList(PixovaModule* m, int32_t x, int32_t y, PixovaHandle handle, int32_t first, int32_t count,
                         uint8_t mirrored);
int32_t DrawPixelmap(PixovaModule* m, int32_t x, int32_t y, PixovaHandle handle);
void BlendImage(PixovaModule* m, int32_t x, int32_t y, const uint8_t* bytes, int32_t width, int32_t height);
void DrawPixelmapSlice(PixovaModule* m, int32_t x, int32_t y, PixovaPixelMap* map, int32_t first, int32_t count);
void DrawPixelmapAt(PixovaModule* m, int32_t x, int32_t y, PixovaPixelMap* map);
void DrawPixelmapSliceMirrored(PixovaModule* m, int32_t x, int32_t y, PixovaPixelMap* map, int32_t first,
                               int32_t count);
void BlendPixel4(PixovaModule* m, uint8_t* d0, uint8_t* d1, uint8_t* d2, uint8_t* d3, int32_t s0, int32_t s1,
                 int32_t s2, int32_t alpha);
void BlendPixel(PixovaModule* m, uint8_t* d0, uint8_t* d1, uint8_t* d2, int32_t s2, int32_t s1, int32_t s0,
                int32_t alpha);
void DrawPixelmapTransformed(PixovaModule* m, PixovaHandle handle, uint8_t filtered, int32_t scale);

}  // namespace pixova
