// Internals of PixovaU shared by its source files: the process-wide drawing state,
// the pixel map, the surface record and the operation bodies each file supplies.
#pragma once
#include <cstdint>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <agg_conv_contour.h>
#include <agg_conv_curve.h>
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_font_cache_manager.h>
#include <agg_font_freetype.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgb.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include "include/PixovaApi.h"

namespace pixova {

using FontEngine = agg::font_engine_freetype_int32;
using FontCache = agg::font_cache_manager<FontEngine>;
using OutlineCurves = agg::conv_curve<FontCache::path_adaptor_type>;
using OutlineContour = agg::conv_contour<OutlineCurves>;
using OutlineStroke = agg::conv_stroke<OutlineCurves>;

// The font engines and their caches. The coverage cache sits on a second engine
// instance that renders 8-bit coverage glyphs, the outline cache on one that keeps
// outlines; both load the same face.
struct FontSet {
  static constexpr unsigned kMaxFaces = 32;
  FontEngine outlineEngine{kMaxFaces};
  FontEngine coverageEngine{kMaxFaces};
  FontCache outlineCache{outlineEngine, 32};
  FontCache coverageCache{coverageEngine, 64};
  OutlineCurves curves{outlineCache.path_adaptor()};
  OutlineContour contour{curves};
  OutlineStroke stroke{curves};
  // The font files the engines have opened. AGG drops its oldest face with an
  // overlapping memcpy once all slots are taken, so a full set is replaced by a fresh
  // one instead.
  std::set<std::string> files;
  // The font signatures (face, size, hinting, flip) the caches hold. Their pools drop
  // the oldest the same way once full (the outline pool holds 32), so a set about to
  // take one more is replaced too.
  static constexpr size_t kMaxSignatures = 32;
  std::set<std::string> signatures;
};

// The coverage of a single-line outline text as the rasterizer swept it: its spans in
// surface coordinates, pass by pass (edge passes in the edge colour, the last in the text
// colour), and the key it was drawn under. Blending the spans again in the pass colours
// puts down exactly the pixels the outline walk would.
struct TextCoverage {
  struct Span {
    int32_t x, y, len;
    uint32_t covers;  // offset into `covers`
  };
  struct Pass {
    bool edge;
    uint32_t firstSpan, spanCount;
  };
  // key
  std::u16string text;
  int64_t x = 0, y = 0;
  int32_t size = 0, bold = 0, edgeWeight = 0, effect = 0;
  bool hinting = false, kerning = false, flipY = false, centred = false;
  bool clipped = false;
  int32_t clip[4] = {};
  // value
  std::vector<Pass> passes;
  std::vector<Span> spans;
  std::vector<uint8_t> covers;
  int32_t result = 0;
};

// Drawing state shared by every module object of the process.
struct SharedState {
  // Clipping in double precision: coordinates far outside the surface (map lines at
  // high zoom) are clipped before AGG turns them into 24.8 fixed point.
  agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> rasterizer;
  agg::scanline_u8 scanline;
  // The rasterizer's clip box as last set (its coverage near the box depends on it).
  bool rasterClipped = false;
  int32_t rasterClip[4] = {};
  agg::path_storage path;
  // The dashed and stroked polylines' path and converters, kept so that a call
  // allocates nothing once their storage has grown.
  agg::path_storage linePath;
  agg::conv_dash<agg::path_storage> lineDash{linePath};
  agg::conv_stroke<agg::path_storage> lineStroke{linePath};
  agg::conv_stroke<agg::conv_dash<agg::path_storage>> dashStroke{lineDash};
  // Coverage of recently drawn single-line outline texts, oldest first; emptied when a
  // face is loaded or the gamma changes.
  std::vector<std::unique_ptr<TextCoverage>> textCoverage;
  std::unique_ptr<FontSet> fonts = std::make_unique<FontSet>();
  // The face loaded last, in the file system's encoding; loaded again into a fresh set.
  std::string fontFile;
  // The text size, hinting and flip-y the engines were last set to; cleared when a
  // face is loaded, so that the next text operation sets them again.
  bool enginesPrepared = false;
  int32_t preparedSize = 0;
  bool preparedHinting = false;
  bool preparedFlipY = false;
};
SharedState& Shared();

// Sets the shared rasterizer's clip box and remembers it.
void SetRasterClip(int32_t left, int32_t top, int32_t right, int32_t bottom);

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

// Operation bodies of the individual files, installed in the table by PixovaModule.cpp.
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

// Drawing helpers shared by the shape, line and text files.
// The surface as an AGG renderer; false when there is no surface to draw on.
struct Canvas {
  explicit Canvas(PixovaModule* m);
  bool ok = false;
  agg::rendering_buffer buffer;
  agg::pixfmt_bgr24 pixf{buffer};
  agg::renderer_base<agg::pixfmt_bgr24> base{pixf};
};
// A drawing-state colour as an AGG colour; components are held to 0..1.
agg::rgba8 ToAgg(const PixovaColour& c);
// Sweeps the shared rasterizer onto the surface in the colour, then empties it.
void RenderSolid(PixovaModule* m, const PixovaColour& colour);
// Floor of the square root of the truncated value; large values take a 64-bit root.
uint64_t SquareRoot(double value);
// Length of (dx, dy) as the polyline operations measure it: the square root of the
// single-precision sum of squares, truncated.
int64_t SegmentLength(int64_t dx, int64_t dy);
// Adds one thick-polyline quadrilateral for the segment a -> b (already in surface
// coordinates) to the shared rasterizer; false for a segment of zero length.
bool AddThickSegment(int64_t ax, int64_t ay, int64_t bx, int64_t by, float width);
// The text engines set to the drawing state: hinting, flip-y, height and width.
void PrepareFontEngines(PixovaModule* m);
// Loads a face into both engines of a set and records its file; false when refused.
bool LoadFace(FontSet& fonts, const std::string& native);

// Integer geometry (the trigonometry is in IntTrig.h).
uint8_t PointInRect(PixovaModule* m, int32_t x1, int32_t y1, int32_t x2, int32_t y2, PixovaPoint p);
uint8_t SegmentsIntersect(PixovaModule* m, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                          int32_t x4, int32_t y4);
uint8_t SegmentIntersectsRect(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, PixovaPoint p0,
                              PixovaPoint p1, PixovaPoint* out0, PixovaPoint* out1);
uint8_t LineIntersection(PixovaModule* m, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                         int32_t x4, int32_t y4, PixovaPoint* out);
uint8_t ClipSegment(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, PixovaPoint p0,
                    PixovaPoint p1, PixovaPoint* out0, PixovaPoint* out1);
void ClipPolygon(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, const PixovaPoint* points,
                 int32_t count, PixovaPoint** out, int32_t* outCount);
void FreePoints(PixovaModule* m, PixovaPoint* points);

// Polylines and polygons.
void DrawPixelLine(PixovaModule* m, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t* rgb);
void SetPixel(PixovaModule* m, int32_t x, int32_t row, const uint8_t* rgb);
void DrawDashedPolylineColour(PixovaModule* m, const PixovaPoint* points, int32_t count, PixovaColour colour);
void DrawDashedPolyline(PixovaModule* m, const PixovaPoint* points, int32_t count);
void DrawThickPolyline16Colour(PixovaModule* m, const PixovaPoint16* points, int32_t count, PixovaColour colour);
void DrawThickPolyline16(PixovaModule* m, const PixovaPoint16* points, int32_t count);
void DrawThickPolylineColour(PixovaModule* m, const PixovaPoint* points, int32_t count, PixovaColour colour);
void DrawThickPolyline(PixovaModule* m, const PixovaPoint* points, int32_t count);
void DrawCappedPolylineColour(PixovaModule* m, const PixovaPoint* points, int32_t count, PixovaColour colour,
                              uint8_t startCap, uint8_t endCap);
void DrawCappedPolyline(PixovaModule* m, const PixovaPoint* points, int32_t count, uint8_t startCap, uint8_t endCap);
void DrawCappedPolylineBoth(PixovaModule* m, const PixovaPoint* points, int32_t count, uint8_t caps);
void DrawPixelPolyline16Colour(PixovaModule* m, const PixovaPoint16* points, int32_t count, PixovaColour colour);
void DrawPixelPolyline16(PixovaModule* m, const PixovaPoint16* points, int32_t count);
void DrawPixelPolylineColour(PixovaModule* m, const PixovaPoint* points, int32_t count, PixovaColour colour);
void DrawPixelPolyline(PixovaModule* m, const PixovaPoint* points, int32_t count);
void FillPolygon16Colour(PixovaModule* m, const PixovaPoint16* points, int32_t count, PixovaColour colour);
void FillPolygon16(PixovaModule* m, const PixovaPoint16* points, int32_t count);
void FillPolygonColour(PixovaModule* m, const PixovaPoint* points, int32_t count, PixovaColour colour);
void FillPolygon(PixovaModule* m, const PixovaPoint* points, int32_t count);
void StrokePolylineColour(PixovaModule* m, const PixovaPoint* points, int32_t count, PixovaColour colour);
void StrokePolyline(PixovaModule* m, const PixovaPoint* points, int32_t count);

// Cross ticks.
void DrawCrossTicksColour(PixovaModule* m, const PixovaPoint* points, int32_t count, int32_t spacing,
                          int32_t halfLength, PixovaColour colour);
void DrawCrossTicks(PixovaModule* m, const PixovaPoint* points, int32_t count, int32_t spacing, int32_t halfLength);
void DrawPathCrossTicks(PixovaModule* m, int32_t spacing);
void DrawCrossTick(PixovaModule* m, int32_t x, int32_t y, float angle, int32_t halfLength);

// Rectangles, ellipses, the shared path and gradients.
uint8_t DrawEllipseInBox(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t fill);
uint8_t DrawEllipse(PixovaModule* m, int32_t cx, int32_t cy, int32_t width, int32_t height, int32_t steps,
                    uint8_t fill);
uint8_t DrawEllipseInBoxColour(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom,
                               PixovaColour colour, uint8_t fill);
uint8_t DrawEllipseColour(PixovaModule* m, int32_t cx, int32_t cy, int32_t width, int32_t height, PixovaColour colour,
                          int32_t steps, uint8_t fill);
int32_t DrawRect(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t fill);
int32_t DrawRoundRectCorners(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t rxTop,
                             int32_t ryTop, int32_t rxBottom, int32_t ryBottom, uint8_t fill);
int32_t DrawRoundRect(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t radius,
                      uint8_t fill);
void BeginPath(PixovaModule* m);
void AddPathPoints(PixovaModule* m, const PixovaPoint* points, int32_t count, uint8_t close);
void TranslatePath(PixovaModule* m, int32_t dx, int32_t dy);
void StrokePath(PixovaModule* m);
void StrokePathTest(PixovaModule* m);
void StrokePathDashedTest(PixovaModule* m, int32_t width);
void FillPathTest(PixovaModule* m);
void FillPolygonGradient(PixovaModule* m, const PixovaPoint* points, int32_t count, int32_t start, int32_t end,
                         PixovaColour startColour, PixovaColour endColour);
void FillRectGradient(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start,
                      int32_t end, PixovaColour startColour, PixovaColour endColour);
void FillRoundRectGradientCorners(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                  int32_t start, int32_t end, PixovaColour startColour, PixovaColour endColour,
                                  int32_t rxTop, int32_t ryTop, int32_t rxBottom, int32_t ryBottom);
void FillRoundRectGradient(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start,
                           int32_t end, PixovaColour startColour, PixovaColour endColour, int32_t radius);
void FillEllipseGradientInBox(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start,
                              int32_t end, PixovaColour startColour, PixovaColour endColour);
void FillEllipseGradient(PixovaModule* m, int32_t cx, int32_t cy, int32_t width, int32_t height, int32_t steps,
                         int32_t start, int32_t end, PixovaColour startColour, PixovaColour endColour);

// Text.
int32_t GetTextWidth(PixovaModule* m, const char16_t* text);
int32_t GetTextHeight(PixovaModule* m);
int32_t MeasureWrappedText(PixovaModule* m, const char16_t* text, int32_t left, int32_t top, int32_t right,
                           int32_t bottom, int32_t gap);
int32_t DrawText(PixovaModule* m, int32_t x, int32_t y, const char16_t* text, uint8_t centred);
int32_t DrawTextAlpha(PixovaModule* m, int32_t x, int32_t y, const char16_t* text, float alpha, uint8_t centred);
int32_t DrawTextBoxValues(PixovaModule* m, const char16_t* text, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, int32_t flags, int32_t spare);
int32_t DrawTextBox(PixovaModule* m, const char16_t* text, PixovaRect box, int32_t flags, int32_t spare);
int32_t DrawTextBoxStyled(PixovaModule* m, const char16_t* text, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, int32_t flags, int32_t size, int32_t bold, uint32_t textColour,
                          int32_t edgeWeight, uint32_t edgeColour);
int32_t DrawParagraph(PixovaModule* m, const char16_t* text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                      int32_t gap, int32_t offset);
int32_t DrawTextWrapped(PixovaModule* m, const char16_t* text, int32_t left, int32_t top, int32_t right, int32_t bottom,
                        int32_t flags, int32_t spare);
int32_t DrawTextSample(PixovaModule* m, const char16_t* text);
int32_t DrawTextTransformed(PixovaModule* m, const char16_t* text);
int32_t DrawTextUnclipped(PixovaModule* m, int32_t x, int32_t y, const char16_t* text, uint8_t centred);
int32_t DrawTextClipped(PixovaModule* m, int32_t x, int32_t y, const char16_t* text, uint8_t centred);
int32_t DrawGlyphWithEdge(PixovaModule* m, int32_t ch, double* x, double* y, int32_t weight, PixovaColour colour,
                          uint8_t fill);
int32_t DrawGlyph(PixovaModule* m, int32_t ch, double* x, double* y, int32_t weight, PixovaColour colour);
int32_t DrawTextRotated(PixovaModule* m, int32_t x, int32_t y, const char16_t* text, uint8_t centred);
int32_t DrawTextRotatedColour(PixovaModule* m, int32_t x, int32_t y, const char16_t* text, int32_t angle,
                              int32_t weight, PixovaColour colour, uint8_t centred);

}  // namespace pixova
