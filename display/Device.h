// Device: the display's drawing target, a 24-bit bottom-up DIB section selected into
// a memory device context, plus the ThemeStyle it owns. Whole frames move between the
// section and the graphics module's surface as single block copies.
#pragma once
#include <cstdint>

#include "ceplat/Gdi.h"
#include "include/PixovaApi.h"

struct DispInfo;
class ThemeStyle;

class Device {
 public:
  Device(DispInfo* info, uintptr_t createValue);
  virtual ~Device();  // 0: frees the theme style's symbol resources and the theme style
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // 1: creates the frame and loads theme and symbols. themeMode 0 loads the theme
  // file, 1 logs that it does not exist and keeps the empty style. Returns 0 (and
  // makes nothing usable) when the device context or the section cannot be made.
  virtual int32_t Initialise(int32_t width, int32_t height, HWND window, const char16_t* themePath, uintptr_t unused,
                             const char16_t* symbolPath, uint16_t themeMode);
  virtual void FreeFrame();                                        // 2
  virtual void ReloadTheme(const char16_t* path);                  // 3
  virtual void FillCanvas(int32_t level, uintptr_t unused);        // 4
  virtual void FrameToSurface(const uint8_t* bits);                // 5
  virtual void SurfaceToFrame(uint8_t* bits);                      // 6
  virtual void CopyFrame(uint8_t* target, const uint8_t* source);  // 7
  virtual int32_t Resize(int32_t width, int32_t height);           // 8: 1, 0 when the section cannot be made

  // True when filling the canvas of `level` inside the view rectangle sets every pixel of
  // the graphics surface outright (an opaque canvas over the whole surface), so that
  // what the surface held before cannot show through.
  bool CanvasCoversSurface(int32_t level, const PixovaRect& view) const;

  // The canvas fill of a frame whose canvas covers the surface, put off until the map
  // layer knows where its parcels' ground will cover it: the canvas style and the origin
  // are set now, as FillCanvas sets them, and the fill waits for SettleCanvas.
  void DeferCanvas(int32_t level);
  // Draws a pending canvas fill, all of it but `hole` (a rectangle that a later opaque
  // fill covers; null: the whole canvas). Nothing when no fill is pending.
  void SettleCanvas(const PixovaRect* hole);
  // Drops a pending canvas fill: a later opaque fill covers every pixel of it.
  void DropCanvas() { canvasPending_ = false; }
  bool canvasPending() const { return canvasPending_; }

  // SurfaceToFrame with the frame bits and CopyFrame of the frame to `target` done
  // together in one pass over the graphics surface: the frame bits and the target get
  // the surface's bytes, and the graphics origin and clip are reset. False (and nothing
  // done) when there is no surface, frame or target, or when the target overlaps the
  // surface or the frame bits: the caller then takes the two steps one by one.
  bool SurfaceToFrameAndTarget(uint8_t* target);

  // Row bytes and image size of a 24-bit frame of the given size.
  static uint32_t RowBytes(int32_t width) { return (static_cast<uint32_t>(width) * 3 + 3) & ~3u; }
  static uint32_t ImageSize(int32_t width, int32_t height) { return RowBytes(width) * static_cast<uint32_t>(height); }

  HDC dc() const { return dc_; }
  uint8_t* bits() const { return bits_; }
  HBITMAP section() const { return section_; }
  ThemeStyle* style() const { return style_; }
  HWND window() const { return window_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  PixovaModule* pixova() const { return pixova_; }

 private:
  bool MakeSection(int32_t width, int32_t height);

  HWND window_ = nullptr;
  uint8_t* bits_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP section_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  ThemeStyle* style_ = nullptr;
  int32_t frameHeight_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  PixovaModule* pixova_ = nullptr;
  DispInfo* info_ = nullptr;
  uintptr_t createValue_ = 0;
  bool canvasPending_ = false;
  int32_t canvasLevel_ = 0;
};
