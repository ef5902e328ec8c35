// A recording stand-in for the graphics module PixovaU: a module object whose
// 153-slot table logs every call (slot name and arguments as texts) into a list the
// test inspects. A few slots keep the drawing state the callers read back (colour,
// origin, clip, text size, pixel maps); the answers of the others are configurable.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "include/PixovaApi.h"

class RecordingPixova {
 public:
  struct Call {
    std::string name;               // the slot's name, e.g. "SetLineWidth"
    std::vector<std::string> args;  // one text per argument (see the formats below)
  };

  RecordingPixova();
  ~RecordingPixova();
  RecordingPixova(const RecordingPixova&) = delete;
  RecordingPixova& operator=(const RecordingPixova&) = delete;

  // The module object to hand to the code under test.
  PixovaModule* module() { return &module_; }
  static RecordingPixova* From(PixovaModule* module);

  // --- the log ---
  // Argument texts: integers in decimal; floats and doubles with %g ("3", "4.5");
  // colours "(r,g,b,a)" with %g each; points "(x,y)"; rectangles "(l,t,r,b)";
  // point arrays "[(x,y),(x,y)]"; UTF-16 texts as UTF-8 in quotes ("\"200 m\"");
  // other pointers "ptr" or "null".
  const std::vector<Call>& calls() const { return calls_; }
  void Clear() { calls_.clear(); }
  std::vector<std::string> Names() const;
  size_t Count(const std::string& name) const;
  // The calls of one slot in order.
  std::vector<Call> Of(const std::string& name) const;
  // The last call of a slot; a Call with an empty name when there was none.
  Call Last(const std::string& name) const;
  // One line per call, "Name(a, b, c)", for failure messages.
  std::string Dump() const;

  // --- answers ---
  // Result of a slot that keeps no state (default 1; slots returning pointers answer
  // null unless their behaviour is described below).
  std::map<std::string, int64_t> answers;
  // GetTextWidth: default 8 units per UTF-16 unit; GetTextHeight: default 16.
  std::function<int32_t(const std::u16string&)> textWidth;
  int32_t textHeight = 16;
  // GetWidth / GetHeight / GetBitsPerPixel; GetStride and GetBufferSize follow them.
  int32_t width = 480;
  int32_t height = 272;
  // GetDeviceContext.
  HDC deviceContext = nullptr;
  // Pixel maps: GetPixelMapInfo answers from here. CreatePixelMapFromTga adds
  // (width at 12, height at 14 of the image when byteCount >= 18 or 0) under the next
  // handle 0x0300 + n, unless failPixelMaps is set (then kPixovaNoObject).
  struct PixelMap {
    int32_t width;
    int32_t height;
  };
  std::map<PixovaHandle, PixelMap> pixelMaps;
  bool failPixelMaps = false;
  PixovaHandle AddPixelMap(int32_t w, int32_t h);

  // --- state kept by the slots that set it ---
  PixovaColour colour{0, 0, 0, 1};
  float lineWidth = 1.0f;
  int32_t dashLength = 0;
  PixovaPoint origin{0, 0};
  PixovaRect clip{0, 0, 480, 272};
  int32_t textSize = 0;
  int32_t textAngle = 0;
  int32_t textEffect = 0;

  // Used by the table's functions.
  void Log(const char* name, std::vector<std::string> args);
  int64_t Answer(const char* name, int64_t fallback = 1) const;

 private:
  PixovaModule module_{};
  std::vector<Call> calls_;
  uint16_t nextPixelMap_ = 0;
};

// Argument formatting shared with the table (also handy in tests).
namespace recfmt {
std::string Num(double v);
std::string Colour(const PixovaColour& c);
std::string Point(const PixovaPoint& p);
std::string Rect(const PixovaRect& r);
std::string Text(const char16_t* text);
}  // namespace recfmt
