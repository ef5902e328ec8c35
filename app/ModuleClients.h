// Typed clients over the libraries' operation tables, one per library the screens
// use: `disp.SetZoom(9.0)` instead of the table and the module object spelled out at
// each call. A client holds the module object; the table is read through the object's
// first word at each call, so a table the module swaps (or a test wraps) is the one
// called. A default client holds no module and tests false.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "include/map_types.h"
#include "include/mirel_api.h"
#include "include/pixova_api.h"
#include "include/tessel_api.h"

// The map display module (Mirel).
class DispClient {
 public:
  DispClient() = default;
  explicit DispClient(ModuleInterface* module) : module_(module) {}
  explicit operator bool() const { return module_ != nullptr; }
  ModuleInterface* module() const { return module_; }
  const DispOps* ops() const { return reinterpret_cast<const DispOps*>(module_->ops); }

  int32_t GetZoom(double* zoom) const { return ops()->GetZoom(module_, zoom); }
  int32_t SetZoom(double zoom) const { return ops()->SetZoom(module_, zoom); }
  int32_t ZoomBySteps(int32_t steps) const { return ops()->ZoomBySteps(module_, steps); }
  int32_t GetLevelScale(uint16_t level) const { return ops()->GetLevelScale(module_, level); }
  int32_t GetCenter(int32_t* x, int32_t* y) const { return ops()->GetCenter(module_, x, y); }
  int32_t SetCenter(int32_t x, int32_t y, uint8_t flags) const { return ops()->SetCenter(module_, x, y, flags); }
  int32_t GetViewRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const {
    return ops()->GetViewRect(module_, x, y, width, height);
  }
  int32_t MapToScreenChecked(int32_t x, int32_t y, int32_t* sx, int32_t* sy) const {
    return ops()->MapToScreenChecked(module_, x, y, sx, sy);
  }
  void SetDistanceRingCentre(int32_t x, int32_t y) const { ops()->SetDistanceRingCentre(module_, x, y); }
  int32_t MoveBy(int32_t dx, int32_t dy) const { return ops()->MoveBy(module_, dx, dy); }
  int32_t MapToScreen(int32_t x, int32_t y, int32_t* sx, int32_t* sy) const {
    return ops()->MapToScreen(module_, x, y, sx, sy);
  }
  int32_t ScreenToMap(int32_t sx, int32_t sy, int32_t* x, int32_t* y) const {
    return ops()->ScreenToMap(module_, sx, sy, x, y);
  }
  int32_t ClearRoute(int32_t slot) const { return ops()->ClearRoute(module_, slot); }
  uint8_t IsDirty() const { return ops()->IsDirty(module_); }
  uint8_t Render(uint8_t force, uint8_t* target) const { return ops()->Render(module_, force, target); }
  HDC GetFrameDC() const { return ops()->GetFrameDC(module_); }

 private:
  ModuleInterface* module_ = nullptr;
};

// The graphics module (PixovaU): the surface every screen draws on.
class PixovaClient {
 public:
  PixovaClient() = default;
  explicit PixovaClient(PixovaModule* module) : module_(module) {}
  explicit operator bool() const { return module_ != nullptr; }
  PixovaModule* module() const { return module_; }
  const PixovaOps* ops() const { return module_->ops; }

  HDC GetDeviceContext() const { return ops()->GetDeviceContext(module_); }
  void ClearSurface() const { ops()->ClearSurface(module_); }
  void SetColour(PixovaColour colour) const { ops()->SetColour(module_, colour); }
  void SetTextSize(int32_t size) const { ops()->SetTextSize(module_, size); }
  int32_t GetTextWidth(PixovaText text) const { return ops()->GetTextWidth(module_, text); }
  int32_t DrawRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t fill) const {
    return ops()->DrawRectangle(module_, left, top, right, bottom, fill);
  }
  int32_t BitBltFrom(int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx, int32_t sy,
                     uint32_t rop) const {
    return ops()->BitBltFrom(module_, x, y, width, height, source, sx, sy, rop);
  }
  int32_t StretchBltFrom(int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx, int32_t sy,
                         int32_t sw, int32_t sh, uint32_t rop) const {
    return ops()->StretchBltFrom(module_, x, y, width, height, source, sx, sy, sw, sh, rop);
  }
  int32_t BitBltTo(HDC target, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy,
                   uint32_t rop) const {
    return ops()->BitBltTo(module_, target, x, y, width, height, sx, sy, rop);
  }
  // A PNG file as bottom-up BGR pixels (new[]; 24 bits unless `keepAlpha` keeps a
  // fourth byte): 1, or 0 for a file the module refuses.
  int32_t ReadPngFile(FILE* file, int32_t* width, int32_t* height, int32_t* bitsPerPixel, uint8_t** pixels,
                      uint8_t keepAlpha) const {
    return ops()->ReadPngFile(module_, file, width, height, bitsPerPixel, pixels, keepAlpha);
  }

 private:
  PixovaModule* module_ = nullptr;
};

// The parcel data module (Tessel).
class DalClient {
 public:
  DalClient() = default;
  explicit DalClient(ModuleInterface* module) : module_(module) {}
  explicit operator bool() const { return module_ != nullptr; }
  ModuleInterface* module() const { return module_; }
  const DalOps* ops() const { return reinterpret_cast<const DalOps*>(module_->ops); }

  // The administrative area's text of a point (kDalAddressTextMax units); its code, <= 0
  // outside every area.
  int32_t GetAddressText(const MapPoint* point, char16_t* out) const {
    return ops()->GetAddressText(module_, point, out);
  }
  // The area of a point as "<short province> <city> <town>", cut to `outCap` units: 1;
  // "행정계" and 0 outside every area and without a module.
  int GetAreaName(MapPoint point, char16_t* out, size_t outCap) const;

 private:
  ModuleInterface* module_ = nullptr;
};
