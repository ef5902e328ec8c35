// The GDI's pixel model and object table, shared by its files: pixel formats and
// views, pixel reads and writes, and the table of DCs, bitmaps, pens and brushes
// behind the handles. Not installed, not for callers outside Gdi.cpp and its parts.
//
// Pixels are addressed through a View: row 0 is the top row whatever the bitmap's
// orientation, `pitch` is the signed byte step from one row to the next below it.
// Colours here are 0x00RRGGBB ("rgb"), which is how a 24/32-bit DIB pixel reads as
// a little-endian number; COLORREF (0x00BBGGRR) is converted at the boundary.
#pragma once
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "ceplat/Gdi.h"
#include "platform/src/Internal.h"

namespace ceplat::internal::gdi {

enum class Fmt : uint8_t { Pal8, X555, R565, B24, B32 };
constexpr int kFmtCount = 5;

constexpr uint32_t RgbOf(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
constexpr COLORREF ColorrefOf(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }
constexpr uint32_t Expand555(uint32_t v) {
  uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
  return (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}
constexpr uint32_t Expand565(uint32_t v) {
  uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}
constexpr uint32_t Pack555(uint32_t rgb) {
  return (((rgb >> 19) & 31) << 10) | (((rgb >> 11) & 31) << 5) | ((rgb >> 3) & 31);
}
constexpr uint32_t Pack565(uint32_t rgb) {
  return (((rgb >> 19) & 31) << 11) | (((rgb >> 10) & 63) << 5) | ((rgb >> 3) & 31);
}
static_assert(Pack565(RgbOf(RGB(255, 0, 255))) == 0xF81F);

// Bits of a pixel value that belong to the colour (the alpha byte of a 32-bit
// pixel does not).
constexpr uint32_t ValueMask(Fmt f) {
  switch (f) {
    case Fmt::Pal8: return 0xFF;
    case Fmt::X555: return 0x7FFF;
    case Fmt::R565: return 0xFFFF;
    default: return 0xFFFFFF;
  }
}

struct View {
  Fmt fmt = Fmt::B24;
  int width = 0;
  int height = 0;
  uint8_t* top = nullptr;  // first byte of row 0 (the top row)
  ptrdiff_t pitch = 0;
  const uint32_t* palette = nullptr;  // rgb entries (8-bit only)
  int paletteSize = 0;
  const uint8_t* storage = nullptr;  // lowest address of the pixel memory
  size_t storageSize = 0;
  uint8_t* Row(int y) const { return top + static_cast<ptrdiff_t>(y) * pitch; }
};

// Nearest palette entry by squared RGB distance, with a small cache.
class Nearest {
 public:
  explicit Nearest(const View& v) : pal_(v.palette), n_(v.paletteSize) { keys_.fill(0); }
  uint32_t Index(uint32_t rgb) {
    size_t slot = ((rgb * 2654435761u) >> 22) & (keys_.size() - 1);
    if (keys_[slot] == (rgb | 0x80000000u)) return vals_[slot];
    uint32_t best = 0;
    int bestD = 1 << 30;
    int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    for (int i = 0; i < n_; ++i) {
      int dr = r - static_cast<int>((pal_[i] >> 16) & 0xFF);
      int dg = g - static_cast<int>((pal_[i] >> 8) & 0xFF);
      int db = b - static_cast<int>(pal_[i] & 0xFF);
      int d = dr * dr + dg * dg + db * db;
      if (d < bestD) {
        bestD = d;
        best = static_cast<uint32_t>(i);
        if (d == 0) break;
      }
    }
    keys_[slot] = rgb | 0x80000000u;
    vals_[slot] = static_cast<uint8_t>(best);
    return best;
  }

 private:
  const uint32_t* pal_;
  int n_;
  std::array<uint32_t, 1024> keys_;
  std::array<uint8_t, 1024> vals_{};
};

template <Fmt F>
inline uint32_t LoadRaw(const uint8_t* row, int x) {
  if constexpr (F == Fmt::Pal8) {
    return row[x];
  } else if constexpr (F == Fmt::X555 || F == Fmt::R565) {
    const uint8_t* p = row + 2 * static_cast<ptrdiff_t>(x);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
  } else if constexpr (F == Fmt::B24) {
    const uint8_t* p = row + 3 * static_cast<ptrdiff_t>(x);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
  } else {
    uint32_t v;
    std::memcpy(&v, row + 4 * static_cast<ptrdiff_t>(x), 4);
    return v;
  }
}

template <Fmt F>
inline void StoreRaw(uint8_t* row, int x, uint32_t v) {
  if constexpr (F == Fmt::Pal8) {
    row[x] = static_cast<uint8_t>(v);
  } else if constexpr (F == Fmt::X555 || F == Fmt::R565) {
    uint8_t* p = row + 2 * static_cast<ptrdiff_t>(x);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  } else if constexpr (F == Fmt::B24) {
    uint8_t* p = row + 3 * static_cast<ptrdiff_t>(x);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
  } else {
    std::memcpy(row + 4 * static_cast<ptrdiff_t>(x), &v, 4);
  }
}

inline uint32_t PaletteRgb(const View& v, uint32_t index) {
  return static_cast<int>(index) < v.paletteSize ? v.palette[index] : 0;
}

template <Fmt F>
inline uint32_t ToRgb(uint32_t raw, const View& v) {
  if constexpr (F == Fmt::Pal8) return PaletteRgb(v, raw);
  else if constexpr (F == Fmt::X555) return Expand555(raw);
  else if constexpr (F == Fmt::R565) return Expand565(raw);
  else return raw & 0xFFFFFF;
}

// The pixel value that stands for `rgb` in the view's format.
inline uint32_t NativeOf(const View& v, uint32_t rgb) {
  switch (v.fmt) {
    case Fmt::Pal8: return Nearest(v).Index(rgb);
    case Fmt::X555: return Pack555(rgb);
    case Fmt::R565: return Pack565(rgb);
    default: return rgb;
  }
}

inline uint32_t ReadRaw(const View& v, int x, int y) {
  const uint8_t* row = v.Row(y);
  switch (v.fmt) {
    case Fmt::Pal8: return LoadRaw<Fmt::Pal8>(row, x);
    case Fmt::X555:
    case Fmt::R565: return LoadRaw<Fmt::R565>(row, x);
    case Fmt::B24: return LoadRaw<Fmt::B24>(row, x);
    case Fmt::B32: return LoadRaw<Fmt::B32>(row, x);
  }
  return 0;
}

inline uint32_t RgbOfRaw(const View& v, uint32_t raw) {
  switch (v.fmt) {
    case Fmt::Pal8: return PaletteRgb(v, raw & 0xFF);
    case Fmt::X555: return Expand555(raw);
    case Fmt::R565: return Expand565(raw);
    default: return raw & 0xFFFFFF;
  }
}

// Writes the colour bits of one pixel; a 32-bit pixel keeps its alpha byte unless
// `clearAlpha` (plain colour writes leave 0 there, as blits from other formats do).
inline void WriteRaw(const View& v, int x, int y, uint32_t raw, bool clearAlpha) {
  uint8_t* row = v.Row(y);
  switch (v.fmt) {
    case Fmt::Pal8: StoreRaw<Fmt::Pal8>(row, x, raw); break;
    case Fmt::X555:
    case Fmt::R565: StoreRaw<Fmt::R565>(row, x, raw); break;
    case Fmt::B24: StoreRaw<Fmt::B24>(row, x, raw); break;
    case Fmt::B32:
      if (clearAlpha) StoreRaw<Fmt::B32>(row, x, raw & 0xFFFFFF);
      else StoreRaw<Fmt::B24>(row + static_cast<ptrdiff_t>(x), x, raw);  // 4x: the low three bytes only
      break;
  }
}

// One pixel with a raster mode; outside the view nothing happens.
inline void Plot(const View& v, int64_t x, int64_t y, uint32_t raw, int rop) {
  if (x < 0 || y < 0 || x >= v.width || y >= v.height) return;
  int xi = static_cast<int>(x), yi = static_cast<int>(y);
  uint32_t mask = ValueMask(v.fmt);
  if (rop == R2_COPYPEN) {
    WriteRaw(v, xi, yi, raw & mask, true);
    return;
  }
  uint32_t cur = ReadRaw(v, xi, yi) & mask;
  uint32_t out = cur ^ (raw & mask);
  if (rop == R2_NOTXORPEN) out = ~out & mask;
  WriteRaw(v, xi, yi, out, false);
}

// ---------------------------------------------------------------------------
// Objects

enum class Kind : uint8_t { Free, Dc, Bitmap, Pen, Brush };

struct Bitmap {
  Fmt fmt = Fmt::B24;
  int width = 0;
  int height = 0;  // rows (positive)
  bool topDown = false;
  int stride = 0;
  int bpp = 24;
  uint8_t* bits = nullptr;
  size_t size = 0;
  std::vector<uint32_t> palette;  // rgb
  BITMAPINFOHEADER header{};
  DWORD masks[3] = {0, 0, 0};
  HDC selectedIn = nullptr;
  bool stock = false;
  Bitmap() = default;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap() { std::free(bits); }
};

struct Pen {
  bool null = false;
  COLORREF colour = 0;
  int selected = 0;
  bool stock = false;
};

struct Brush {
  bool null = false;
  COLORREF colour = 0;
  int selected = 0;
  bool stock = false;
};

struct Dc {
  bool window = false;
  HWND hwnd = nullptr;
  std::shared_ptr<ceplat::internal::Surface> surface;
  HBITMAP bitmap = nullptr;
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  int rop2 = R2_COPYPEN;
  POINT pos{0, 0};
  COLORREF textColour = 0;
  COLORREF bkColour = 0xFFFFFF;
  int bkMode = OPAQUE;
};

struct Slot {
  Kind kind = Kind::Free;
  uint32_t gen = 1;
  std::unique_ptr<Dc> dc;
  std::unique_ptr<Bitmap> bitmap;
  std::unique_ptr<Pen> pen;
  std::unique_ptr<Brush> brush;
};

class Table {
 public:
  Table() {
    auto brush = [&](COLORREF c, bool null) {
      auto b = std::make_unique<Brush>();
      b->colour = c;
      b->null = null;
      b->stock = true;
      return Add(std::move(b));
    };
    auto pen = [&](COLORREF c, bool null) {
      auto p = std::make_unique<Pen>();
      p->colour = c;
      p->null = null;
      p->stock = true;
      return Add(std::move(p));
    };
    stock_[WHITE_BRUSH] = brush(RGB(255, 255, 255), false);
    stock_[BLACK_BRUSH] = brush(0, false);
    stock_[NULL_BRUSH] = brush(0, true);
    stock_[WHITE_PEN] = pen(RGB(255, 255, 255), false);
    stock_[BLACK_PEN] = pen(0, false);
    stock_[NULL_PEN] = pen(0, true);
    auto bmp = std::make_unique<Bitmap>();
    bmp->width = bmp->height = 1;
    bmp->stride = 4;
    bmp->size = 4;
    bmp->bits = static_cast<uint8_t*>(std::calloc(1, 4));
    bmp->header.biSize = sizeof(BITMAPINFOHEADER);
    bmp->header.biWidth = 1;
    bmp->header.biHeight = 1;
    bmp->header.biPlanes = 1;
    bmp->header.biBitCount = 24;
    bmp->stock = true;
    defaultBitmap_ = Add(std::move(bmp));
  }

  std::mutex mutex;

  // Handle: generation in the high half, a tag that tells GDI handles from other
  // handle kinds, and the slot index + 1. Null when the table is full.
  static constexpr uintptr_t kTag = 0x6D000000u, kTagMask = 0xFF000000u, kIndexMask = 0x00FFFFFFu;

  template <typename T>
  void* Add(std::unique_ptr<T> obj) {
    uint32_t index;
    if (free_.empty() && slots_.size() >= kIndexMask) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      index = static_cast<uint32_t>(slots_.size());
      slots_.emplace_back();
    }
    Slot& s = slots_[index];
    if constexpr (std::is_same_v<T, Dc>) {
      s.kind = Kind::Dc;
      s.dc = std::move(obj);
    } else if constexpr (std::is_same_v<T, Bitmap>) {
      s.kind = Kind::Bitmap;
      s.bitmap = std::move(obj);
    } else if constexpr (std::is_same_v<T, Pen>) {
      s.kind = Kind::Pen;
      s.pen = std::move(obj);
    } else {
      s.kind = Kind::Brush;
      s.brush = std::move(obj);
    }
    return reinterpret_cast<void*>((static_cast<uintptr_t>(s.gen) << 32) | kTag | (index + 1));
  }

  Slot* Find(const void* handle) {
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    if ((v & kTagMask) != kTag) return nullptr;
    uint32_t index = static_cast<uint32_t>(v & kIndexMask);
    uint32_t gen = static_cast<uint32_t>(v >> 32);
    if (index == 0 || index > slots_.size()) return nullptr;
    Slot& s = slots_[index - 1];
    if (s.kind == Kind::Free || s.gen != gen) return nullptr;
    return &s;
  }

  void Remove(const void* handle) {
    Slot* s = Find(handle);
    if (!s) return;
    s->kind = Kind::Free;
    s->dc.reset();
    s->bitmap.reset();
    s->pen.reset();
    s->brush.reset();
    if (++s->gen == 0) s->gen = 1;
    free_.push_back(static_cast<uint32_t>(s - slots_.data()));
  }

  Dc* GetDc(HDC h) {
    Slot* s = Find(h);
    return s && s->kind == Kind::Dc ? s->dc.get() : nullptr;
  }
  Bitmap* GetBitmap(const void* h) {
    Slot* s = Find(h);
    return s && s->kind == Kind::Bitmap ? s->bitmap.get() : nullptr;
  }
  Pen* GetPen(const void* h) {
    Slot* s = Find(h);
    return s && s->kind == Kind::Pen ? s->pen.get() : nullptr;
  }
  Brush* GetBrush(const void* h) {
    Slot* s = Find(h);
    return s && s->kind == Kind::Brush ? s->brush.get() : nullptr;
  }

  // Live objects by kind, stock objects left out (the caller holds the mutex).
  ceplat::GdiObjectCounts Count() const {
    ceplat::GdiObjectCounts c;
    for (const Slot& s : slots_) {
      switch (s.kind) {
        case Kind::Dc: c.dcs++; break;
        case Kind::Bitmap: c.bitmaps += s.bitmap->stock ? 0 : 1; break;
        case Kind::Pen: c.pens += s.pen->stock ? 0 : 1; break;
        case Kind::Brush: c.brushes += s.brush->stock ? 0 : 1; break;
        case Kind::Free: break;
      }
    }
    return c;
  }

  void* Stock(int index) const {
    if (index < 0 || index >= static_cast<int>(stock_.size())) return nullptr;
    return stock_[static_cast<size_t>(index)];
  }
  HBITMAP DefaultBitmap() const { return static_cast<HBITMAP>(defaultBitmap_); }

 private:
  std::vector<Slot> slots_;  // grows only: slot addresses move, handles stay valid
  std::vector<uint32_t> free_;
  std::array<void*, NULL_PEN + 1> stock_{};
  void* defaultBitmap_ = nullptr;
};

// Lives for the whole process: objects may be released by other libraries'
// static destructors after ours would have run.
inline Table& Objects() {
  static Table* table = new Table;
  return *table;
}

inline View ViewOf(const Bitmap& b) {
  View v;
  v.fmt = b.fmt;
  v.width = b.width;
  v.height = b.height;
  v.pitch = b.topDown ? b.stride : -static_cast<ptrdiff_t>(b.stride);
  v.top = b.topDown ? b.bits : b.bits + static_cast<size_t>(b.height - 1) * b.stride;
  v.palette = b.palette.data();
  v.paletteSize = static_cast<int>(b.palette.size());
  v.storage = b.bits;
  v.storageSize = b.size;
  return v;
}

inline View ViewOf(ceplat::internal::Surface& s) {
  View v;
  v.fmt = Fmt::B24;
  if (s.width <= 0 || s.height <= 0 || s.bits.size() < static_cast<size_t>(s.stride) * s.height) return v;
  v.width = s.width;
  v.height = s.height;
  v.pitch = -static_cast<ptrdiff_t>(s.stride);
  v.top = s.bits.data() + static_cast<size_t>(s.height - 1) * s.stride;
  v.storage = s.bits.data();
  v.storageSize = s.bits.size();
  return v;
}

// The pixels a DC draws on (empty view for a window whose surface is gone).
inline View TargetOf(Table& t, const Dc& dc) {
  if (dc.window) return dc.surface ? ViewOf(*dc.surface) : View{};
  Bitmap* b = t.GetBitmap(dc.bitmap);
  return b ? ViewOf(*b) : View{};
}

}  // namespace ceplat::internal::gdi
