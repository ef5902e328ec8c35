// MapPainter: the small drawing context every layer of a frame receives: the
// painted rectangle, the ThemeStyle, the graphics module object and DispInfo. All
// drawing goes through the graphics module's table.
#pragma once
#include <cstdint>

#include "include/MapTypes.h"
#include "include/PixovaApi.h"

class ThemeStyle;
struct DispInfo;

// Polyline flags of MapPainter::DrawPolyline.
enum : uint32_t {
  PAINTER_LINE_DASHED = 0x01,
  PAINTER_LINE_START_CAP = 0x10,
};

struct MapPainter {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  ThemeStyle* style = nullptr;
  PixovaModule* pixova = nullptr;
  DispInfo* info = nullptr;

  MapPainter() = default;
  MapPainter(ThemeStyle* s, PixovaModule* p, DispInfo* i) : style(s), pixova(p), info(i) {}

  uint8_t SelectStyle(int32_t level, int32_t section, int32_t pass, int32_t cls, uint8_t adjustFont);
  void DrawPolyline(const PixovaPoint* points, int32_t count, uint32_t flags);
  void DrawDashedPolyline(const PixovaPoint* points, int32_t count);
  void FillPolygon(const PixovaPoint* points, int32_t count);
  void DrawCircle(int32_t x, int32_t y, int32_t size, int32_t steps);
  // Rectangle of the text in the current text size; alignment 0 = left edge at x,
  // 1 = centred on x (other values behave as 0).
  PixovaRect GetTextBox(int32_t x, int32_t y, const char16_t* text, int32_t alignment);
  void SetTextAngle(int32_t degrees);
  void DrawText(int32_t x, int32_t y, const char16_t* text, uint8_t centre);
  int32_t DrawSymbol(PixovaPoint point, int32_t symbol, int32_t frame);
  // Blends a raw text symbol centred on the point; 0 when the symbol is missing or
  // its pixels do not fit the entry. Half width and height go out (each may be null).
  int32_t DrawTextSymbol(PixovaPoint point, uint32_t symbol, int32_t* halfWidth, int32_t* halfHeight);
  void DrawTurnArrow(int32_t x, int32_t y, int32_t flag, int32_t angle, int32_t scale);
  void SetViewRect(int32_t l, int32_t t, int32_t r, int32_t b);
  void MoveOrigin(int32_t x, int32_t y);
  void SetColourAndWidth(PixovaColour colour, double width);
  void SetLineWidth(double width);
  void SetDash(int32_t length);
  void SetSize(int32_t width, int32_t height);
  // Strict: left - margin < x < right + margin and top - margin < y < bottom + margin.
  bool PointInRect(PixovaPoint p, int32_t margin) const;
  bool RectOverlaps(const PixovaRect& r, int32_t margin) const;
  void HighlightRect(int32_t l, int32_t t, int32_t r, int32_t b, uint8_t fill);
  void HighlightRoundRect(int32_t l, int32_t t, int32_t r, int32_t b, uint8_t fill);
  bool SegmentCrossesRect(PixovaPoint a, PixovaPoint b);
};

// 1 when left <= x <= right and top <= y <= bottom (all bounds inclusive), else 0.
int32_t PointInMapRect(int32_t x, int32_t y, const MapRect& rect);
