#include "display/Device.h"

#include <algorithm>
#include <cstring>

#include "base/DebugPrint.h"
#include "display/ThemeStyle.h"
#include "include/MirelApi.h"

Device::Device(DispInfo* info, uintptr_t createValue) : info_(info), createValue_(createValue) {
  style_ = new ThemeStyle(info);
  pixova_ = info ? info->pixova : nullptr;
}

Device::~Device() {
  if (style_) {
    style_->FreeSymbolDC();
    style_->CloseSymbolFiles();
    style_->DeleteSymbolHandles();
    delete style_;
    style_ = nullptr;
  }
  // The owner frees the frame first (slot 2); a frame still standing is freed here so
  // that nothing leaks when it did not.
  FreeFrame();
}

bool Device::MakeSection(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  BITMAPINFO bmi;
  std::memset(&bmi, 0, sizeof bmi);
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  bmi.bmiHeader.biHeight = height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 24;
  bmi.bmiHeader.biCompression = BI_RGB;
  bmi.bmiHeader.biSizeImage = ImageSize(width, height);
  bmi.bmiHeader.biXPelsPerMeter = 3780;
  bmi.bmiHeader.biYPelsPerMeter = 3780;
  void* bits = nullptr;
  HBITMAP section = ::CreateDIBSection(dc_, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section || !bits) {
    if (section) ::DeleteObject(section);
    return false;
  }
  HGDIOBJ previous = ::SelectObject(dc_, section);
  if (!previous) {
    ::DeleteObject(section);
    return false;
  }
  section_ = section;
  bits_ = static_cast<uint8_t*>(bits);
  if (!previous_) previous_ = previous;
  width_ = width;
  height_ = height;
  return true;
}

int32_t Device::Initialise(int32_t width, int32_t height, HWND window, const char16_t* themePath, uintptr_t,
                           const char16_t* symbolPath, uint16_t themeMode) {
  frameHeight_ = height;
  window_ = window;
  FreeFrame();
  dc_ = ::CreateCompatibleDC(nullptr);
  if (!dc_) return 0;
  if (!MakeSection(width, height)) {
    ::DeleteDC(dc_);
    dc_ = nullptr;
    return 0;
  }
  style_->SetFrameHeight(frameHeight_);
  if (themeMode == 0) {
    style_->Load(themePath);
  } else if (themeMode == 1) {
    DebugPrint(u"{Disp} 테마스타일 파일이 존재하지 않습니다.\n");
  }
  if (!style_->OpenTextSymbols(symbolPath)) DebugPrint(u"{Disp} 지도 심볼 파일 로딩 실패");
  return 1;
}

void Device::FreeFrame() {
  if (dc_ && previous_) ::SelectObject(dc_, previous_);
  if (dc_) ::DeleteDC(dc_);
  if (section_) ::DeleteObject(section_);
  dc_ = nullptr;
  section_ = nullptr;
  previous_ = nullptr;
  bits_ = nullptr;
}

void Device::ReloadTheme(const char16_t* path) {
  style_->SetFrameHeight(frameHeight_);
  style_->Load(path);
}

void Device::FillCanvas(int32_t level, uintptr_t) { style_->FillCanvas(level, 0, 0, pixova_); }

void Device::DeferCanvas(int32_t level) {
  if (!pixova_) return;
  style_->SelectStyle(level, THEME_CANVAS, 0, 0, pixova_, 1);
  pixova_->ops->SetOrigin(pixova_, 0, 0);
  canvasLevel_ = level;
  canvasPending_ = true;
}

void Device::SettleCanvas(const PixovaRect* hole) {
  if (!canvasPending_) return;
  canvasPending_ = false;
  if (!hole) {
    FillCanvas(canvasLevel_, 0);
    return;
  }
  // The canvas around the hole as up to four bands. Their edges and the hole's lie on
  // pixel borders, so every pixel is covered wholly by one band or by none: the pixels
  // come out as one fill of the whole canvas would leave them once the hole is filled.
  style_->SelectStyle(canvasLevel_, THEME_CANVAS, 0, 0, pixova_, 1);
  const PixovaOps* ops = pixova_->ops;
  ops->SetOrigin(pixova_, 0, 0);
  const int32_t w = info_ ? info_->resX : 0, h = info_ ? info_->resY : 0;
  const int32_t l = std::clamp(hole->left, 0, w), r = std::clamp(hole->right, l, w);
  const int32_t t = std::clamp(hole->top, 0, h), b = std::clamp(hole->bottom, t, h);
  const PixovaRect bands[4] = {{0, 0, w, t}, {0, b, w, h}, {0, t, l, b}, {r, t, w, b}};
  for (const PixovaRect& band : bands) {
    if (band.left >= band.right || band.top >= band.bottom) continue;
    const PixovaPoint corners[4] = {
        {band.left, band.top}, {band.right, band.top}, {band.right, band.bottom}, {band.left, band.bottom}};
    ops->FillPolygon(pixova_, corners, 4);
  }
}

bool Device::CanvasCoversSurface(int32_t level, const PixovaRect& view) const {
  if (!pixova_ || !info_ || !style_ || !pixova_->target) return false;
  const PixovaOps* ops = pixova_->ops;
  const int32_t w = ops->GetWidth(pixova_), h = ops->GetHeight(pixova_);
  // Drawing goes to the surface itself, and the canvas rectangle and the clip hold it.
  if (pixova_->target->buffer != ops->GetBuffer(pixova_) || static_cast<int64_t>(pixova_->target->width) != w ||
      static_cast<int64_t>(pixova_->target->height) != h) {
    return false;
  }
  if (info_->resX < w || info_->resY < h || view.left > 0 || view.top > 0 || view.right < w || view.bottom < h) {
    return false;
  }
  PixovaColour colour{0, 0, 0, 0};
  return style_->GetStyleColour(level, THEME_CANVAS, 0, 0, &colour) == 1 && colour.a >= 1.0f;
}

void Device::FrameToSurface(const uint8_t* bits) {
  if (!pixova_ || !bits) return;
  const int32_t n = std::min<int64_t>(pixova_->ops->GetBufferSize(pixova_), ImageSize(width_, height_));
  pixova_->ops->CopyToSurface(pixova_, bits, n);
}

void Device::SurfaceToFrame(uint8_t* bits) {
  if (!pixova_) return;
  const int32_t n = std::min<int64_t>(pixova_->ops->GetBufferSize(pixova_), ImageSize(width_, height_));
  pixova_->ops->LoadSurface(pixova_, bits, bits ? n : 0);
}

namespace {

bool Overlap(const uint8_t* a, const uint8_t* b, size_t n) { return a < b + n && b < a + n; }

}  // namespace

bool Device::SurfaceToFrameAndTarget(uint8_t* target) {
  if (!pixova_ || !bits_ || !target) return false;
  const uint8_t* surface = pixova_->ops->GetBuffer(pixova_);
  const int64_t size = std::min<int64_t>(pixova_->ops->GetBufferSize(pixova_), ImageSize(width_, height_));
  if (!surface || size <= 0) return false;
  const size_t n = static_cast<size_t>(size);
  // A target that shares bytes with the surface or the frame takes the two copies
  // one after the other, which hand it the frame whatever the overlap.
  if (Overlap(target, surface, n) || Overlap(target, bits_, n)) return false;
  // One pass over the surface: each block goes to the frame and, while the processor
  // still holds it, to the target. The blocks are small enough that each of them is
  // read from memory once and copied with the library's short-copy code.
  constexpr size_t kBlock = 256;
  size_t at = 0;
  for (; at + kBlock <= n; at += kBlock) {
    std::memcpy(bits_ + at, surface + at, kBlock);
    std::memcpy(target + at, surface + at, kBlock);
  }
  std::memcpy(bits_ + at, surface + at, n - at);
  std::memcpy(target + at, surface + at, n - at);
  // What LoadSurface does after its copy: the origin and the clip box back to the whole
  // surface.
  pixova_->ops->LoadSurface(pixova_, nullptr, 0);
  return true;
}

void Device::CopyFrame(uint8_t* target, const uint8_t* source) {
  if (!pixova_ || !target || !source) return;
  // The target holds as many bytes as the graphics surface; never read past the frame.
  const int64_t n = std::min<int64_t>(pixova_->ops->GetBufferSize(pixova_), ImageSize(width_, height_));
  if (n > 0) std::memmove(target, source, static_cast<size_t>(n));
}

int32_t Device::Resize(int32_t width, int32_t height) {
  if (!dc_) return 0;
  if (previous_) ::SelectObject(dc_, previous_);
  if (section_) ::DeleteObject(section_);
  section_ = nullptr;
  bits_ = nullptr;
  HGDIOBJ keep = previous_;
  previous_ = nullptr;
  const bool ok = MakeSection(width, height);
  previous_ = keep;
  if (!ok) {
    width_ = 0;
    height_ = 0;
    return 0;
  }
  return 1;
}
