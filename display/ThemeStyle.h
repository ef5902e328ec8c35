// ThemeStyle: the Device's holder of everything that decides how the map looks:
// the theme loaded from the theme style file (palette of pens, brushes and fonts and
// seven per-level class tables), the symbol files and symbol bitmaps, the colour
// factor tables and the font size adjustment. Its virtual operations keep the
// slot order of the display's theme style object (32 slots, no virtual destructor).
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "ceplat/Gdi.h"
#include "ceplat/Thread.h"
#include "display/SymbolFile.h"
#include "include/PixovaApi.h"

struct DispInfo;

// Section codes of the style selection.
enum ThemeSection : int32_t {
  THEME_GUIDE = 0,       // guide line: passes 0, 1 (the pens of route class 7)
  THEME_ROAD = 1,        // passes 0, 1 (pens), 2 (brush)
  THEME_BACKGROUND = 2,  // passes 0, 1 (pens), 2 (brush)
  THEME_ROUTE = 3,       // passes 0, 1 (pens, base colours)
  THEME_TRAFFIC = 4,     // passes 0, 1 (pens, base colours, alpha 0.5)
  THEME_FONT = 5,        // pass 0
  THEME_CANVAS = 6,      // pass 0 (brush)
  THEME_BUILDING = 8,    // passes 0, 1 (pens), 2 (brush)
  THEME_BUILDING_TRANSLUCENT = 9,
};

inline constexpr int kThemeMaxLevels = 12;
inline constexpr int kThemeMaxPalette = 1024;
inline constexpr int kThemeMaxDesc = 255;
inline constexpr int kThemeRoadClasses = 8;
inline constexpr int kThemeBgClasses = 128;
inline constexpr int kThemeRouteClasses = 8;
inline constexpr int kThemeTrafficClasses = 4;
inline constexpr int kThemeFontClasses = 20;
inline constexpr int kThemeCanvasClasses = 32;
inline constexpr int kThemeBldgClasses = 64;

// A pen or brush of the palette. Brushes have style and width 0.
struct ThemePaletteEntry {
  uint16_t style;
  uint16_t width;
  PixovaColour colour;      // what the selection sets; the colour adjustment changes it
  PixovaColour baseColour;  // as read from the file
};

struct ThemeFont {
  uint16_t size;
  uint16_t bold;        // flags bits 0-3
  uint16_t edgeWeight;  // flags bits 6-9
  uint8_t flag1;        // flags bit 4
  uint8_t present;      // always 1
  uint32_t textColour;  // 0x00BBGGRR
  uint32_t edgeColour;  // 0x00BBGGRR
};

struct HsvColour {
  double h;  // degrees, [0, 360)
  double s;  // [0, 1]
  double v;  // [0, 1]
  double a;
};

// 0x00BBGGRR -> colour with alpha 1.0.
PixovaColour ThemeColourFromRgb(uint32_t rgb);

class ThemeStyle final {
 public:
  explicit ThemeStyle(DispInfo* info);
  ~ThemeStyle();  // frees the palette tables and deletes the lock
  ThemeStyle(const ThemeStyle&) = delete;
  ThemeStyle& operator=(const ThemeStyle&) = delete;

  // Loads a theme style file (device path, or null for the empty style), replacing
  // what was loaded before. Every message goes to the debug log.
  void Load(const char16_t* path);

  // --- virtual operations, in slot order ---
  virtual void SetFrameHeight(int32_t height);  // 0
  // 1 when the graphics module was set up or the request selects nothing; 0 when
  // the theme has no entry for it (nothing is to be drawn).
  virtual uint8_t SelectStyle(int32_t level, int32_t section, int32_t pass, int32_t cls, PixovaModule* pixova,
                              uint8_t adjustFont);  // 1
  virtual int32_t GetStyleColour(int32_t level, int32_t section, int32_t pass, int32_t cls,
                                 PixovaColour* out);                                                   // 2
  virtual void Unused3();                                                                              // 3
  virtual void FillCanvas(int32_t level, uint16_t word1, uint16_t word2, PixovaModule* pixova);        // 4
  virtual void CreateSymbolDC();                                                                       // 5
  virtual void Unused6();                                                                              // 6
  virtual void FreeSymbolDC();                                                                         // 7
  virtual void DeleteSymbolHandles();                                                                  // 8
  virtual int32_t LoadSkyImage(uint32_t id);                                                           // 9
  virtual void LoadCarSymbols(int32_t carKind);                                                        // 10
  virtual int32_t FreeBitmapEntry(int32_t index);                                                      // 11
  virtual void DeleteCarHandles();                                                                     // 12
  virtual int32_t GetBitmapEntryHeight(int32_t index);                                                 // 13
  virtual int32_t GetBitmapEntryFrameWidth(int32_t index);                                             // 14
  virtual int32_t IsBitmapEntryLoaded(int32_t index);                                                  // 15
  virtual int32_t DrawSymbol(PixovaPoint point, int32_t symbol, int32_t frame, PixovaModule* pixova);  // 16
  virtual int32_t OpenTextSymbols(const char16_t* path);                                               // 17
  virtual uint8_t* GetTextSymbol(uint32_t id, uint32_t* sizeOut = nullptr);                            // 18
  virtual void ReleaseTextSymbol(uint8_t* buffer);                                                     // 19
  virtual int32_t FindTextSymbol(uint32_t id, uint32_t* size, uint32_t* offset);                       // 20
  virtual int32_t OpenBitmapSymbols(const char16_t* path);                                             // 21
  virtual HBITMAP GetResImgInfo(uint32_t id);                                                          // 22
  virtual HBITMAP GetResImgInfoSized(uint32_t id, BITMAPINFOHEADER* out);                              // 23
  virtual int32_t FindBitmapSymbol(uint32_t id, uint32_t* size, uint32_t* offset);                     // 24
  virtual PixovaHandle LoadPixelMapSymbol(uint32_t id);                                                // 25
  virtual void CloseSymbolFiles();                                                                     // 26
  virtual int32_t GetFontAdjust();                                                                     // 27
  virtual void SetFontAdjust(int32_t value);                                                           // 28
  virtual void AdjustColours(int32_t brightnessStep, int32_t saturationStep);                          // 29
  virtual double RgbToHsv(float r, float g, float b, float a, HsvColour* out);                         // 30
  virtual void HsvToRgb(double h, double s, double v, double a, PixovaColour* out);                    // 31

  // --- read access for the layers and the tests ---
  uint16_t version() const { return version_; }
  uint16_t levelCount() const { return levelCount_; }
  uint16_t penCount() const { return penCount_; }
  uint16_t brushCount() const { return brushCount_; }
  uint16_t reservedCount() const { return reservedCount_; }
  uint16_t fontCount() const { return fontCount_; }
  const ThemePaletteEntry* pens() const { return pens_; }
  const ThemePaletteEntry* brushes() const { return brushes_; }
  const ThemeFont* fonts() const { return fonts_; }
  int32_t frameHeight() const { return frameHeight_; }
  DispInfo* info() const { return info_; }
  // The class table byte of a table (0 road, 1 background, 2 route, 3 traffic, 4 font,
  // 5 canvas, 6 building) for a level index 0..11; 0 when out of range.
  uint8_t Entry(int32_t table, int32_t levelIndex, int32_t cls, int32_t pass) const;
  PixovaHandle symbolHandle(int i) const { return (i >= 0 && i < 8) ? symbolHandles_[i] : kPixovaNoObject; }
  void setSymbolHandle(int i, PixovaHandle h) {
    if (i >= 0 && i < 8) symbolHandles_[i] = h;
  }
  const SymbolBitmapEntry& bitmapEntry() const { return bitmapEntry_; }
  const SymbolCacheEntry* bitmapCache() const { return cache_; }  // 6 entries, oldest first
  HDC symbolDC() const { return symbolDC_; }
  const SymbolFileHandle& textSymbols() const { return textSymbols_; }
  // A text symbol's entry as GetTextSymbol reads it, read once per open symbol file and
  // kept until the file is opened again or closed; null (logged as GetTextSymbol logs)
  // when it cannot be read.
  const uint8_t* KeptTextSymbol(uint32_t id, uint32_t* sizeOut);
  const SymbolFileHandle& bitmapSymbols() const { return bitmapSymbols_; }
  static double BrightnessFactor(int32_t step);  // step clamped to -5..5
  static double SaturationFactor(int32_t step);

 private:
  void Clear();
  bool ReadSections(struct ThemeReader& r);
  PixovaModule* Pixova() const;
  uint8_t* ReadEntry(SymbolFileHandle& handle, uint32_t size, uint32_t offset);
  HBITMAP MakeBitmap(uint32_t id, bool logMissing, BITMAPINFOHEADER* headerOut);
  const uint8_t* EntryPtr(int32_t section, int32_t levelIndex, int32_t cls, int32_t pass) const;

  DispInfo* info_;
  // loaded theme
  uint16_t version_ = 0;
  uint16_t levelCount_ = 0;
  uint16_t penCount_ = 0;
  uint16_t brushCount_ = 0;
  uint16_t reservedCount_ = 0;
  uint16_t fontCount_ = 0;
  uint8_t road_[kThemeMaxLevels][kThemeRoadClasses][3] = {};
  uint8_t background_[kThemeMaxLevels][kThemeBgClasses][3] = {};
  uint8_t route_[kThemeMaxLevels][kThemeRouteClasses][2] = {};
  uint8_t traffic_[kThemeMaxLevels][kThemeTrafficClasses][2] = {};
  uint8_t font_[kThemeMaxLevels][kThemeFontClasses][1] = {};
  uint8_t canvas_[kThemeMaxLevels][kThemeCanvasClasses][1] = {};
  uint8_t building_[kThemeMaxLevels][kThemeBldgClasses][3] = {};
  ThemePaletteEntry* pens_ = nullptr;
  ThemePaletteEntry* brushes_ = nullptr;
  ThemeFont* fonts_ = nullptr;
  // symbol state
  HDC symbolDC_ = nullptr;
  HGDIOBJ symbolDCPrevious_ = nullptr;
  SymbolBitmapEntry bitmapEntry_;
  PixovaHandle symbolHandles_[8];
  int32_t fontAdjust_ = 0;
  int32_t frameHeight_ = 0;
  SymbolFileHandle textSymbols_;
  std::map<uint32_t, std::vector<uint8_t>> keptTextSymbols_;  // of textSymbols_
  SymbolFileHandle bitmapSymbols_;
  HBITMAP lastBitmap_ = nullptr;
  CRITICAL_SECTION lock_;
  SymbolCacheEntry cache_[6];
  double brightness_[11];
  double saturation_[11];
};
