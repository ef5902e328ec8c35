// The 24-bit surface: a bottom-up DIB section on the module's memory DC, the
// drawing target over it, whole-buffer copies and blits.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/PixovaInternal.h"

namespace pixova {

// Starts from zero, so biSizeImage stays 0 until the caller sets it. A positive height marks the
// rows as bottom-up.
void PixelMap::SetHeader(int width, int height, int bitsPerPixel) {
  std::memset(&info_, 0, sizeof info_);
  info_.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info_.bmiHeader.biWidth = width;
  info_.bmiHeader.biHeight = height;
  info_.bmiHeader.biPlanes = 1;
  info_.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
  info_.bmiHeader.biCompression = BI_RGB;
}

// The caller owns the returned bitmap and must delete it; the pixels belong to that bitmap and
// last only as long as it does.
HBITMAP PixelMap::CreateDibSection(HDC dc, int width, int height, int bitsPerPixel, uint8_t fill) {
  Destroy();
  SetHeader(width, height, bitsPerPixel);
  void* bits = nullptr;
  HBITMAP dib = ::CreateDIBSection(dc, &info_, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) {
    if (dib) ::DeleteObject(dib);
    // The header was filled in before the attempt, so it is cleared again and does not describe
    // pixels that are not there.
    SetHeader(0, 0, 0);
    return nullptr;
  }
  bits_ = static_cast<uint8_t*>(bits);
  // Keeps Destroy from calling delete[] on memory that GDI allocated.
  ownsBits_ = false;
  info_.bmiHeader.biSizeImage = Stride() * static_cast<uint32_t>(height);
  std::memset(bits_, fill, static_cast<size_t>(Stride()) * static_cast<size_t>(height));
  return dib;
}

bool PixelMap::Create(int width, int height, int bitsPerPixel, uint8_t fill) {
  // The old pixels go first, so they are lost even when the new size is refused.
  Destroy();
  if (width <= 0 || height <= 0) return false;
  const uint64_t size = static_cast<uint64_t>(StrideOf(width, bitsPerPixel)) * static_cast<uint64_t>(height);
  // Keeps the byte count within a signed 32-bit value; the product itself is formed in 64 bits.
  if (size > 0x7FFFFFFFu) return false;
  auto* bits = new (std::nothrow) uint8_t[size];
  if (!bits) return false;
  SetHeader(width, height, bitsPerPixel);
  info_.bmiHeader.biSizeImage = static_cast<DWORD>(size);
  std::memset(bits, fill, size);
  bits_ = bits;
  ownsBits_ = true;
  return true;
}

// Releases only pixels from Create. The header keeps its old size, so the null bits_ is the sign
// of an empty map.
void PixelMap::Destroy() {
  if (ownsBits_) delete[] bits_;
  bits_ = nullptr;
  ownsBits_ = false;
}

void PixelMap::Draw(HDC dc) const {
  if (!bits_) return;
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(Width()), static_cast<DWORD>(std::abs(Height())), 0, 0, 0,
                    static_cast<UINT>(std::abs(Height())), bits_, &info_, DIB_RGB_COLORS);
}

void AttachTarget(PixovaTarget* target, PixelMap& map) {
  const int32_t stride = static_cast<int32_t>(map.Stride());
  const uint32_t height = static_cast<uint32_t>(map.Height());
  target->buffer = map.Bits();
  target->width = static_cast<uint32_t>(map.Width());
  target->height = height;
  // The rows lie bottom-up in memory while the target counts from the top, so its stride is
  // negative. With 3 rows of 12 bytes, firstRow is at byte 24 and the next row down at 12. buffer
  // still holds the lowest address.
  target->stride = -stride;
  // A height of 0 is kept out, as height - 1 would wrap around in unsigned arithmetic.
  target->firstRow = height ? map.Bits() + static_cast<size_t>(stride) * (height - 1) : map.Bits();
}

namespace {

// Makes the DIB section, attaches the target and selects it into the DC.
bool MakeSurfaceBitmap(PixovaModule* m, int width, int height) {
  HBITMAP dib = m->surface->map.CreateDibSection(m->dc, width, height, 24, 255);
  if (!dib) return false;
  AttachTarget(m->target, m->surface->map);
  // GDI hands back the bitmap that was selected before. It is kept in previousBitmap, because it
  // must be selected again before this one can be deleted.
  HGDIOBJ previous = ::SelectObject(m->dc, dib);
  if (!previous) {
    m->surface->map.Destroy();
    ::DeleteObject(dib);
    return false;
  }
  m->dib = dib;
  m->previousBitmap = static_cast<HBITMAP>(previous);
  return true;
}

// Size of the whole pixel buffer with padding, or 0 when there is no target or buffer; the copying
// and clearing functions use that 0 as their signal to leave the pixels alone.
size_t SurfaceBytes(PixovaModule* m) {
  if (!m->target || !m->target->buffer) return 0;
  return static_cast<size_t>(std::abs(m->target->stride)) * m->target->height;
}

}  // namespace

// A failure part-way releases nothing: whatever was made stays on the module for the caller to
// clean up.
bool CreateSurface(PixovaModule* m, int width, int height) {
  m->target = new (std::nothrow) PixovaTarget{};
  m->surface = new (std::nothrow) PixovaSurface;
  if (!m->target || !m->surface) return false;
  m->dc = CreateCompatibleDC(nullptr);
  if (!m->dc) return false;
  return MakeSurfaceBitmap(m, width, height);
}

void ClearSurface(PixovaModule* m) {
  const size_t size = SurfaceBytes(m);
  if (size) std::memset(m->target->buffer, 255, size);
}

int32_t CopyToSurface(PixovaModule* m, const uint8_t* bytes, int32_t n) {
  const size_t size = SurfaceBytes(m);
  if (!size) return 0;
  // The bytes must have the surface's own layout, with bottom-up padded rows. The smaller of the
  // two sizes is copied; a null or empty source copies nothing yet still returns 1.
  if (bytes && n > 0) std::memcpy(m->surface->map.Bits(), bytes, std::min(static_cast<size_t>(n), size));
  return 1;
}

void LoadSurface(PixovaModule* m, uint8_t* bytes, int32_t n) {
  const size_t size = SurfaceBytes(m);
  // Copies from the surface into bytes, so n is the room available there.
  if (size && bytes && n > 0) std::memcpy(bytes, m->surface->map.Bits(), std::min(static_cast<size_t>(n), size));
  m->originX = 0;
  m->originY = 0;
  // Opens the rasterizer's clip to the full target. This and the origin reset happen even if no
  // pixels were copied.
  if (m->target) SetRasterClip(0, 0, m->target->width, m->target->height);
}

int32_t SwapSurfaceSize(PixovaModule* m, uint8_t swap) {
  if (!swap || !m->target || !m->surface || !m->dc) return 0;
  const int newWidth = static_cast<int>(m->target->height);
  const int newHeight = static_cast<int>(m->target->width);
  ::SelectObject(m->dc, m->previousBitmap);
  // The old bitmap is out of the DC by now, so it can be deleted. The map lets go of the pixels
  // first, since they vanish with the bitmap. The picture is not carried over: the new surface
  // starts white.
  m->surface->map.Destroy();
  if (m->dib) ::DeleteObject(m->dib);
  m->dib = nullptr;
  *m->target = PixovaTarget{};
  return MakeSurfaceBitmap(m, newWidth, newHeight) ? 1 : 0;
}

int32_t GetBitsPerPixel(PixovaModule* m) { return m->surface ? m->surface->bitsPerPixel : 0; }
int32_t GetWidth(PixovaModule* m) { return m->target ? static_cast<int32_t>(m->target->width) : 0; }
int32_t GetHeight(PixovaModule* m) { return m->target ? static_cast<int32_t>(m->target->height) : 0; }
// The stored stride is negative for bottom-up rows; callers get its size only.
int32_t GetStride(PixovaModule* m) { return m->target ? std::abs(m->target->stride) : 0; }
int32_t GetBufferSize(PixovaModule* m) { return static_cast<int32_t>(SurfaceBytes(m)); }

// Points the given target at the module's surface and puts it in use. The module keeps the
// pointer, so the target must stay alive, and the previous one goes back to the caller.
PixovaTarget* SetTargetPixelMap(PixovaModule* m, PixovaTarget* target) {
  if (!target || !m->surface) return nullptr;
  AttachTarget(target, m->surface->map);
  PixovaTarget* previous = m->target;
  m->target = target;
  return previous;
}

BITMAPINFO* GetBitmapInfo(PixovaModule* m) { return m->surface ? m->surface->map.Info() : nullptr; }
HDC GetDeviceContext(PixovaModule* m) { return m->dc; }
uint8_t* GetBuffer(PixovaModule* m) { return m->surface ? m->surface->map.Bits() : nullptr; }

void DisplaySurface(PixovaModule* m, HDC dc) {
  if (m->surface) m->surface->map.Draw(dc);
}

void ClearRect(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!SurfaceBytes(m)) return;
  const int64_t w = m->target->width;
  const int64_t h = m->target->height;
  // The edges are shifted by the origin in 64 bits and then cut to the surface: left -5 and right
  // 10 at origin 0 become 0 and 10. right and bottom are not included.
  const int64_t l = std::clamp<int64_t>(static_cast<int64_t>(left) + m->originX, 0, w);
  const int64_t r = std::clamp<int64_t>(static_cast<int64_t>(right) + m->originX, 0, w);
  const int64_t t = std::clamp<int64_t>(static_cast<int64_t>(top) + m->originY, 0, h);
  const int64_t b = std::clamp<int64_t>(static_cast<int64_t>(bottom) + m->originY, 0, h);
  if (l >= r) return;
  for (int64_t y = t; y < b; ++y) {
    // y counts from the top of the picture; the negative stride steps back through memory.
    uint8_t* row = m->target->firstRow + static_cast<ptrdiff_t>(m->target->stride) * y;
    std::memset(row + l * 3, 255, static_cast<size_t>((r - l) * 3));
  }
}

int32_t BitBltFrom(PixovaModule* m, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                   int32_t sy, uint32_t rop) {
  // The origin moves the destination only; sx and sy are used as given.
  return BitBlt(m->dc, x + m->originX, y + m->originY, width, height, source, sx, sy, rop) ? 1 : 0;
}

int32_t StretchBltFrom(PixovaModule* m, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
                       int32_t sy, int32_t sw, int32_t sh, uint32_t rop) {
  return StretchBlt(m->dc, x + m->originX, y + m->originY, width, height, source, sx, sy, sw, sh, rop) ? 1 : 0;
}

int32_t TransparentBlt(PixovaModule* m, int32_t x, int32_t y, int32_t width, int32_t height, HANDLE source, int32_t sx,
                       int32_t sy, int32_t sw, int32_t sh, uint32_t transparent) {
  // Source pixels of the colour transparent are left out, and the rest is stretched to the
  // destination size.
  return TransparentImage(m->dc, x + m->originX, y + m->originY, width, height, source, sx, sy, sw, sh, transparent)
             ? 1
             : 0;
}

int32_t BitBltTo(PixovaModule* m, HDC target, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx,
                 int32_t sy, uint32_t rop) {
  return BitBlt(target, x, y, width, height, m->dc, sx - m->originX, sy - m->originY, rop) ? 1 : 0;
}

int32_t StretchDIBitsFrom(PixovaModule* m, const uint8_t* bytes, int32_t bitsPerPixel, BITMAPINFOHEADER* header,
                          int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy, int32_t sw,
                          int32_t sh) {
  // The smallest int32 cannot be negated, so it is refused before the sign is removed below.
  if (!header || header->biHeight == INT32_MIN) return 0;
  // This changes the caller's header: a negative height comes back positive.
  header->biHeight = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  // Only the width and height come from the caller's header; the depth is the argument, and the
  // data is taken as uncompressed.
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = header->biWidth;
  info.bmiHeader.biHeight = header->biHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
  info.bmiHeader.biCompression = BI_RGB;
  // sy counts from the top, while GDI counts a bottom-up source from its lowest row: height 100,
  // sh 20 and sy 10 give 70. The result is GDI's count of copied lines, not 1.
  return StretchDIBits(m->dc, x + m->originX, y + m->originY, width, height, sx, header->biHeight - sh - sy, sw, sh,
                       bytes, &info, DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace pixova
