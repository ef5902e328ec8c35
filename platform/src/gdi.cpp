// GDI: device contexts, DIB sections, pens, brushes, blits and simple drawing.
//
// Every object lives in one table; a handle carries the slot index and the slot's
// generation, so a deleted or wrong-type handle is looked up and refused. One lock
// guards the table and every pixel operation.
//
// Pixels are addressed through a View: row 0 is the top row whatever the bitmap's
// orientation, `pitch` is the signed byte step from one row to the next below it.
// Colours inside this file are 0x00RRGGBB ("rgb"), which is how a 24/32-bit DIB
// pixel reads as a little-endian number; COLORREF (0x00BBGGRR) is converted at the
// boundary.
#include "ceplat/gdi.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/src/internal.h"

namespace {

// The enumerator values are used as indexes into kJobs, first for the source and then for the
// destination, so a new format must be added together with kFmtCount and the switches over Fmt.
enum class Fmt : uint8_t { Pal8, X555, R565, B24, B32 };
// Must equal the number of Fmt enumerators: the job table is generated by casting 0 to kFmtCount -
// 1 back to Fmt.
constexpr int kFmtCount = 5;

// Swaps the first and third bytes and drops the top one: 0x00112233 becomes 0x332211. ColorrefOf
// does the same swap, so the two undo each other.
constexpr uint32_t RgbOf(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
constexpr COLORREF ColorrefOf(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }
// Widens five bits to eight by repeating the top bits at the bottom, so that 0 stays 0 and 31
// becomes 255 rather than 248; 16 becomes 128 | 4 = 132. Bit 15 is ignored.
constexpr uint32_t Expand555(uint32_t v) {
  uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
  return (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}
constexpr uint32_t Expand565(uint32_t v) {
  uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}
// Keeps the top five bits of each channel. Packing an expanded value gives the same 15 bits back
// (132 >> 3 = 16), so reading and rewriting a pixel does not drift.
constexpr uint32_t Pack555(uint32_t rgb) {
  return (((rgb >> 19) & 31) << 10) | (((rgb >> 11) & 31) << 5) | ((rgb >> 3) & 31);
}
// Like Pack555, but green keeps six bits, hence the shift by 10 and the mask 63.
constexpr uint32_t Pack565(uint32_t rgb) {
  return (((rgb >> 19) & 31) << 11) | (((rgb >> 10) & 63) << 5) | ((rgb >> 3) & 31);
}
// Full red is 31 << 11 = 0xF800 and full blue is 31 = 0x1F; the check fails to compile if RgbOf or
// Pack565 mixes up the channels.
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

// A borrowed window on pixel memory. It owns neither the pixels nor the palette, so it must not
// outlive the bitmap, surface or caller layout it was made from. A default view has a null `top`
// and zero size, which callers test for before they draw.
struct View {
  Fmt fmt = Fmt::B24;
  int width = 0;
  int height = 0;
  uint8_t* top = nullptr;  // first byte of row 0 (the top row)
  // Negative for bottom-up memory, where the next row down the picture lies at a lower address.
  ptrdiff_t pitch = 0;
  const uint32_t* palette = nullptr;  // rgb entries (8-bit only)
  int paletteSize = 0;
  // Kept apart from `top`, which points at the last row in memory for a bottom-up bitmap. Overlaps
  // and the snapshot in Copy need the true start of the buffer.
  const uint8_t* storage = nullptr;  // lowest address of the pixel memory
  size_t storageSize = 0;
  uint8_t* Row(int y) const { return top + static_cast<ptrdiff_t>(y) * pitch; }
};

// Nearest palette entry by squared RGB distance, with a small cache.
class Nearest {
 public:
  explicit Nearest(const View& v) : pal_(v.palette), n_(v.paletteSize) { keys_.fill(0); }
  uint32_t Index(uint32_t rgb) {
    // The 32-bit product shifted right by 22 leaves ten bits, 0 to 1023, which matches the 1024
    // cache entries. Colours that collide simply replace each other.
    size_t slot = ((rgb * 2654435761u) >> 22) & (keys_.size() - 1);
    // Bit 31 marks a filled entry. Colours use only 24 bits, so black is stored as 0x80000000 and
    // cannot be mistaken for an entry that is still 0.
    if (keys_[slot] == (rgb | 0x80000000u)) return vals_[slot];
    uint32_t best = 0;
    // Larger than the greatest possible distance, 3 * 255 * 255 = 195075, so the first entry is
    // always taken. The strict comparison below keeps the lowest index on a tie; an empty palette
    // yields index 0.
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

// Reads the stored value of pixel x without converting it. The 16-bit and 24-bit cases join single
// bytes, so rows need no alignment; the 32-bit value still contains the alpha byte. x is not
// checked, so callers must clip first.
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

// Counterpart of LoadRaw. The 24-bit case writes exactly three bytes, so the next pixel is not
// touched; WriteRaw relies on that to change a 32-bit pixel without its alpha.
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

// A palette may have fewer than 256 entries while pixels can hold any byte, so an index past the
// end reads as black instead of running off the table.
inline uint32_t PaletteRgb(const View& v, uint32_t index) {
  return static_cast<int>(index) < v.paletteSize ? v.palette[index] : 0;
}

// Resolved at compile time for the blit loops; RgbOfRaw does the same conversion with a switch at
// run time.
template <Fmt F>
inline uint32_t ToRgb(uint32_t raw, const View& v) {
  if constexpr (F == Fmt::Pal8) return PaletteRgb(v, raw);
  else if constexpr (F == Fmt::X555) return Expand555(raw);
  else if constexpr (F == Fmt::R565) return Expand565(raw);
  else return raw & 0xFFFFFF;
}

// The pixel value that stands for `rgb` in the view's format.
uint32_t NativeOf(const View& v, uint32_t rgb) {
  switch (v.fmt) {
    // This builds a fresh Nearest, with an empty cache, for one lookup. The shape functions
    // therefore convert their colour once and pass the raw value on, rather than calling this per
    // pixel.
    case Fmt::Pal8: return Nearest(v).Index(rgb);
    case Fmt::X555: return Pack555(rgb);
    case Fmt::R565: return Pack565(rgb);
    default: return rgb;
  }
}

// Both 16-bit formats are two little-endian bytes, so one load serves them; telling them apart is
// left to RgbOfRaw. Coordinates must already lie inside the view.
uint32_t ReadRaw(const View& v, int x, int y) {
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

uint32_t RgbOfRaw(const View& v, uint32_t raw) {
  switch (v.fmt) {
    case Fmt::Pal8: return PaletteRgb(v, raw & 0xFF);
    case Fmt::X555: return Expand555(raw);
    case Fmt::R565: return Expand565(raw);
    default: return raw & 0xFFFFFF;
  }
}

// Writes the colour bits of one pixel; a 32-bit pixel keeps its alpha byte unless
// `clearAlpha` (plain colour writes leave 0 there, as blits from other formats do).
void WriteRaw(const View& v, int x, int y, uint32_t raw, bool clearAlpha) {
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
void Plot(const View& v, int64_t x, int64_t y, uint32_t raw, int rop) {
  // The coordinates are 64-bit so that the range test happens before they are narrowed; a far-off
  // position is dropped instead of wrapping back into the picture.
  if (x < 0 || y < 0 || x >= v.width || y >= v.height) return;
  int xi = static_cast<int>(x), yi = static_cast<int>(y);
  uint32_t mask = ValueMask(v.fmt);
  // Copy mode needs no read of the old pixel and leaves 0 in the alpha byte of a 32-bit pixel; the
  // XOR modes below keep that byte.
  if (rop == R2_COPYPEN) {
    WriteRaw(v, xi, yi, raw & mask, true);
    return;
  }
  // The operation works on stored values, which for an 8-bit view means palette indexes, not
  // colours. With old 0x0F and pen 0xFF, XOR gives 0xF0 and NOTXOR its complement within the mask,
  // 0x0F. Doing the same XOR twice restores the pixel.
  uint32_t cur = ReadRaw(v, xi, yi) & mask;
  uint32_t out = cur ^ (raw & mask);
  if (rop == R2_NOTXORPEN) out = ~out & mask;
  WriteRaw(v, xi, yi, out, false);
}

// ---------------------------------------------------------------------------
// Objects

enum class Kind : uint8_t { Free, Dc, Bitmap, Pen, Brush };

// Owns its pixel buffer, which comes from calloc and is freed by the destructor; copying is
// disabled so that the buffer is freed once. Slots hold it through a unique_ptr, so its address
// stays put when the slot vector grows.
struct Bitmap {
  Fmt fmt = Fmt::B24;
  int width = 0;
  int height = 0;  // rows (positive)
  bool topDown = false;
  int stride = 0;
  int bpp = 24;
  // CreateDIBSection hands this address to the program, so the buffer must not be moved or
  // replaced while the bitmap exists.
  uint8_t* bits = nullptr;
  size_t size = 0;
  std::vector<uint32_t> palette;  // rgb
  BITMAPINFOHEADER header{};
  DWORD masks[3] = {0, 0, 0};
  // The memory DC that currently holds this bitmap, or null. It is not maintained for the stock
  // bitmap, which can sit in many DCs at once.
  HDC selectedIn = nullptr;
  bool stock = false;
  Bitmap() = default;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  ~Bitmap() { std::free(bits); }
};

// `selected` counts the DCs that hold the pen. DeleteObject refuses while it is above zero, so
// each selection must be paired with a decrement, in SelectObject or ReleaseSelections.
struct Pen {
  bool null = false;
  COLORREF colour = 0;
  int selected = 0;
  bool stock = false;
};

// Counted like a pen: `selected` is the number of DCs holding the brush. A null brush fills
// nothing.
struct Brush {
  bool null = false;
  COLORREF colour = 0;
  int selected = 0;
  bool stock = false;
};

// Comes in two forms: a window DC draws on `surface` and has no bitmap, a memory DC draws on
// `bitmap` and has no surface. TargetOf chooses between them. Objects are kept as handles and
// looked up again on each use.
struct Dc {
  bool window = false;
  HWND hwnd = nullptr;
  // Shared ownership keeps the surface object alive until the DC is released, even if the window
  // layer lets go of it earlier.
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

// Exactly the pointer that matches `kind` is set; a free slot has none. `gen` changes when the
// object is removed, which is what turns old handles stale.
struct Slot {
  Kind kind = Kind::Free;
  uint32_t gen = 1;
  std::unique_ptr<Dc> dc;
  std::unique_ptr<Bitmap> bitmap;
  std::unique_ptr<Pen> pen;
  std::unique_ptr<Brush> brush;
};

// The methods do not lock: callers hold `mutex` for the lookup and for as long as they use the
// returned pointer. A Slot pointer must not be kept across Add, which may move the slots, whereas
// the objects behind the unique_ptrs stay where they are.
class Table {
 public:
  // Fills in the stock objects. Positions of stock_ that are not assigned here stay null, and
  // Stock reports them as unavailable.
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
    // The 1x1 bitmap a new memory DC starts with. One 24-bit pixel takes three bytes, padded to a
    // row of four.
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

  // Takes ownership and returns the handle, reusing the most recently freed slot before growing
  // the vector. The first object, slot 0 in generation 1, gets 0x16D000001. The shift by 32 needs
  // 64-bit pointers. When the table is full the object is destroyed with the argument.
  template <typename T>
  void* Add(std::unique_ptr<T> obj) {
    uint32_t index;
    // The handle has 24 bits for the index + 1, so the vector may not grow past that count; freed
    // slots can still be reused.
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

  // A null or foreign value already fails the tag test. After that the index must exist, the slot
  // must be in use, and the generation must match, so a handle to a deleted object is refused even
  // when its slot has been given to a new one.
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
    // The new generation invalidates handles already given out for this slot. Zero is skipped on
    // wrap-around, so a valid handle has a non-zero upper half.
    if (++s->gen == 0) s->gen = 1;
    free_.push_back(static_cast<uint32_t>(s - slots_.data()));
  }

  // The typed getters return null for a handle of another kind as well as for a dead one. The
  // pointer stays valid until Remove is called for that handle.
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
  // Used as a stack of free slot indexes.
  std::vector<uint32_t> free_;
  // Sized by NULL_PEN, the highest stock index stored; larger indexes are turned away by the range
  // test in Stock.
  std::array<void*, NULL_PEN + 1> stock_{};
  void* defaultBitmap_ = nullptr;
};

// Lives for the whole process: objects may be released by other libraries'
// static destructors after ours would have run.
Table& Objects() {
  static Table* table = new Table;
  return *table;
}

// With three bottom-up rows of 8 bytes, `top` is bits + 16 and the pitch -8, so Row(2) comes to
// the start of the buffer. The palette pointer refers to the bitmap's own vector.
View ViewOf(const Bitmap& b) {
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

View ViewOf(ceplat::internal::Surface& s) {
  View v;
  v.fmt = Fmt::B24;
  // A surface with no area, or whose buffer is smaller than its stated size, gives an empty view,
  // so drawing on it does nothing.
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
View TargetOf(Table& t, const Dc& dc) {
  // The view is made anew for each operation, under the lock, and therefore follows the DC's
  // current bitmap or surface.
  if (dc.window) return dc.surface ? ViewOf(*dc.surface) : View{};
  Bitmap* b = t.GetBitmap(dc.bitmap);
  return b ? ViewOf(*b) : View{};
}

// ---------------------------------------------------------------------------
// Caller DIB headers

struct DibLayout {
  Fmt fmt = Fmt::B24;
  int width = 0;
  int height = 0;
  bool topDown = false;
  int stride = 0;
  int bpp = 0;
  std::vector<uint32_t> palette;
  // Filled for 16-bit layouts only; GetObjectW reports them in the DIBSECTION.
  DWORD masks[3] = {0, 0, 0};
  size_t size = 0;
};

// Checks a caller's BITMAPINFO. The colour table starts biSize bytes into the
// structure; BI_BITFIELDS masks follow the 40-byte header.
bool ParseDib(const BITMAPINFO* info, UINT usage, DibLayout* out) {
  if (!info || usage != DIB_RGB_COLORS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // The lowest 32-bit height is refused because its positive row count would not fit an int. The
  // cap on biSize bounds how far into the caller's structure the colour table can start.
  bool ok = h.biSize >= sizeof(BITMAPINFOHEADER) && h.biSize <= 1024 && h.biPlanes == 1 && h.biWidth > 0 &&
            h.biHeight != 0 && h.biHeight != INT32_MIN;
  if (ok) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(info);
    out->bpp = h.biBitCount;
    switch (h.biBitCount) {
      case 8: {
        ok = h.biCompression == BI_RGB && h.biClrUsed <= 256;
        if (!ok) break;
        out->fmt = Fmt::Pal8;
        // A count of 0 means the full 256 entries. A shorter table is kept at its real length, and
        // PaletteRgb handles the indexes beyond it.
        uint32_t n = h.biClrUsed ? h.biClrUsed : 256;
        out->palette.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
          RGBQUAD q;
          // Copied instead of read through a pointer, because biSize need not leave the table
          // aligned.
          std::memcpy(&q, base + h.biSize + 4 * i, 4);
          out->palette[i] =
              (static_cast<uint32_t>(q.rgbRed) << 16) | (static_cast<uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
        }
        break;
      }
      case 16:
        if (h.biCompression == BI_RGB) {
          out->fmt = Fmt::X555;
        } else if (h.biCompression == BI_BITFIELDS) {
          // Just two mask sets are accepted, 5-6-5 and 5-5-5, since the pixel code has those two
          // 16-bit formats only.
          DWORD m[3];
          std::memcpy(m, base + sizeof(BITMAPINFOHEADER), sizeof m);
          if (m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) out->fmt = Fmt::R565;
          else if (m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) out->fmt = Fmt::X555;
          else ok = false;
        } else {
          ok = false;
        }
        // The masks are recorded for plain BI_RGB too, which means 5-5-5 at this depth, so the
        // layout describes itself the same way however it was given.
        if (ok && out->fmt == Fmt::R565) {
          out->masks[0] = 0xF800, out->masks[1] = 0x07E0, out->masks[2] = 0x001F;
        } else if (ok) {
          out->masks[0] = 0x7C00, out->masks[1] = 0x03E0, out->masks[2] = 0x001F;
        }
        break;
      case 24:
        ok = h.biCompression == BI_RGB;
        out->fmt = Fmt::B24;
        break;
      case 32:
        ok = h.biCompression == BI_RGB;
        out->fmt = Fmt::B32;
        break;
      default: ok = false;
    }
  }
  if (ok) {
    // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // units, so 16 bytes for 15 bytes of pixels.
    int64_t stride = ((static_cast<int64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    int64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    ok = stride * rows < (int64_t{1} << 31);
    if (ok) {
      // These fields are written on success only, while format, depth and palette may already have
      // been touched on a failure; a caller must drop the layout when false comes back.
      out->width = h.biWidth;
      out->height = static_cast<int>(rows);
      out->topDown = h.biHeight < 0;
      out->stride = static_cast<int>(stride);
      out->size = static_cast<size_t>(stride * rows);
    }
  }
  if (!ok) SetLastError(ERROR_INVALID_PARAMETER);
  return ok;
}

// A read-only view over caller memory laid out as `d` (rows [0, rows) of memory).
View CallerView(const DibLayout& d, const void* bits, int rows) {
  // `rows` can be fewer than the layout's height, because SetDIBitsToDevice passes a band of
  // scans; it must be at least 1. The palette stays owned by `d`, which has to outlive the view.
  // The const_cast exists because View has one pointer type; these views are used only as sources.
  View v;
  v.fmt = d.fmt;
  v.width = d.width;
  v.height = rows;
  uint8_t* p = static_cast<uint8_t*>(const_cast<void*>(bits));
  v.pitch = d.topDown ? d.stride : -static_cast<ptrdiff_t>(d.stride);
  v.top = d.topDown ? p : p + static_cast<size_t>(rows - 1) * d.stride;
  v.palette = d.palette.data();
  v.paletteSize = static_cast<int>(d.palette.size());
  v.storage = p;
  v.storageSize = static_cast<size_t>(rows) * d.stride;
  return v;
}

// ---------------------------------------------------------------------------
// Blit engine

// One axis of a (possibly stretched, possibly mirrored) copy. A rectangle with a
// negative extent spans [origin + extent, origin).
struct Axis {
  int64_t dlo = 0, dn = 0, slo = 0, sn = 0;
  bool mirror = false;
  Axis(int64_t d, int64_t dw, int64_t s, int64_t sw) {
    // Turns a negative extent into a low end and a positive length: origin 10 with extent -4
    // becomes dlo 6, dn 4.
    dlo = dw < 0 ? d + dw : d;
    dn = dw < 0 ? -dw : dw;
    slo = sw < 0 ? s + sw : s;
    sn = sw < 0 ? -sw : sw;
    // Mirrored only when exactly one side is negative; two negative extents cancel out.
    mirror = (dw < 0) != (sw < 0);
  }
  // True when each source position is the destination position plus one constant, which allows the
  // faster paths in Copy.
  bool Identity() const { return dn == sn && !mirror; }
  // Visible destination range [v0, v1) and the source column of each (-1: the
  // source pixel lies outside the source). False when nothing is visible.
  bool Map(int dstLimit, int srcLimit, int* v0, int* v1, std::vector<int>* map) const {
    if (dn == 0 || sn == 0) return false;
    // Clipping to the destination first bounds the table by the size of the target, however large
    // the requested rectangle is.
    int64_t a = std::max<int64_t>(dlo, 0), b = std::min<int64_t>(dlo + dn, dstLimit);
    if (a >= b) return false;
    map->resize(static_cast<size_t>(b - a));
    bool any = false;
    for (int64_t X = a; X < b; ++X) {
      // Samples at pixel centres: k = (2i + 1) * sn / (2 * dn), rounded down. Stretching 2 source
      // pixels to 4 gives 2/8, 6/8, 10/8 and 14/8, so columns 0, 0, 1, 1. The 128-bit type keeps
      // the product from overflowing.
      unsigned __int128 i = static_cast<uint64_t>(X - dlo);
      uint64_t k = static_cast<uint64_t>(((2 * i + 1) * static_cast<uint64_t>(sn)) / (2 * static_cast<uint64_t>(dn)));
      // Counts from the other end, which turns 0, 0, 1, 1 into 1, 1, 0, 0.
      if (mirror) k = static_cast<uint64_t>(sn) - 1 - k;
      int64_t sc = slo + static_cast<int64_t>(k);
      bool in = sc >= 0 && sc < srcLimit;
      (*map)[static_cast<size_t>(X - a)] = in ? static_cast<int>(sc) : -1;
      any = any || in;
    }
    *v0 = static_cast<int>(a);
    *v1 = static_cast<int>(b);
    return any;
  }
  // For an identity axis: the visible destination range whose source is inside.
  bool IdentityRange(int dstLimit, int srcLimit, int* v0, int* v1, int* s0) const {
    // Intersects three ranges: the rectangle, the destination and the shifted source. With dlo -2,
    // slo 0, length 10 and a source of 8, off is 2 and the range is [0, 6), read from source
    // position 2 on.
    int64_t off = slo - dlo;  // source = destination + off
    int64_t a = std::max({dlo, int64_t{0}, -off});
    int64_t b = std::min({dlo + dn, int64_t{dstLimit}, int64_t{srcLimit} - off});
    if (a >= b) return false;
    *v0 = static_cast<int>(a);
    *v1 = static_cast<int>(b);
    *s0 = static_cast<int>(a + off);
    return true;
  }
};

// What a pixel loop needs, prepared by Copy. `rows` is indexed from dy0 and `cols` from dx0; once
// `straight` is set, dx0 may have moved and `cols` must no longer be used.
struct Job {
  View dst, src;
  int dx0 = 0, dx1 = 0, dy0 = 0, dy1 = 0;
  std::vector<int> cols, rows;
  std::array<uint32_t, 256> lut{};    // 8-bit source: index -> destination value
  std::array<uint8_t, 256> keyIdx{};  // 8-bit source: index is the key
  uint32_t keyRaw = 0;                // 16-bit source: packed key; 24/32: rgb
  bool straight = false;              // source column = destination column + colShift
  int colShift = 0;
};

// Handles one pixel, with the format and key choices settled at compile time. A pixel equal to the
// key leaves the destination as it was. `nearest` is null unless a non-palette source is written
// to an 8-bit target.
template <Fmt S, Fmt D, bool Key>
inline void CopyPixel(const uint8_t* srow, int sx, uint8_t* drow, int X, uint32_t keyRaw, const uint8_t* keyIdx,
                      const uint32_t* lut, const View& src, Nearest* nearest) {
  uint32_t raw = LoadRaw<S>(srow, sx);
  if constexpr (Key) {
    if constexpr (S == Fmt::Pal8) {
      if (keyIdx[raw]) return;
    } else if constexpr (S == Fmt::X555 || S == Fmt::R565) {
      if (raw == keyRaw) return;
    } else {
      if ((raw & 0xFFFFFF) == keyRaw) return;
    }
  }
  // Tested before the same-format case because two 8-bit bitmaps can have different palettes, so
  // the index has to go through the lookup table.
  if constexpr (S == Fmt::Pal8) {
    StoreRaw<D>(drow, X, lut[raw]);
  } else if constexpr (S == D) {
    // Same format: the stored value is copied whole, including the alpha byte of a 32-bit pixel.
    // Conversions to 32 bits leave 0 there.
    StoreRaw<D>(drow, X, raw);
  } else if constexpr (D == Fmt::Pal8) {
    StoreRaw<D>(drow, X, nearest->Index(ToRgb<S>(raw, src)));
  } else if constexpr (D == Fmt::X555) {
    StoreRaw<D>(drow, X, Pack555(ToRgb<S>(raw, src)));
  } else if constexpr (D == Fmt::R565) {
    StoreRaw<D>(drow, X, Pack565(ToRgb<S>(raw, src)));
  } else {
    StoreRaw<D>(drow, X, ToRgb<S>(raw, src));
  }
}

// Pixel writes may alias anything, so everything the loops read is held in locals.
template <Fmt S, Fmt D, bool Key>
void RunJob(const Job& j) {
  std::unique_ptr<Nearest> nearest;
  // One matcher serves the whole job, so repeated colours come from its cache. An 8-bit source
  // does not need it, as its lookup table already holds destination indexes.
  if constexpr (D == Fmt::Pal8 && S != Fmt::Pal8) nearest = std::make_unique<Nearest>(j.dst);
  const View src = j.src, dst = j.dst;
  const int* cols = j.cols.data();
  const int* rows = j.rows.data();
  const int dx0 = j.dx0, dx1 = j.dx1, dy0 = j.dy0, dy1 = j.dy1;
  const int colShift = j.colShift;
  const bool straight = j.straight;
  const uint32_t keyRaw = j.keyRaw;
  const uint8_t* keyIdx = j.keyIdx.data();
  const uint32_t* lut = j.lut.data();
  for (int Y = dy0; Y < dy1; ++Y) {
    int sy = rows[Y - dy0];
    // -1 marks a row whose source lies outside the source view; the destination row is left
    // unchanged.
    if (sy < 0) continue;
    const uint8_t* srow = src.Row(sy);
    uint8_t* drow = dst.Row(Y);
    if (straight) {
      // No test for -1 is needed here: Copy has trimmed the range to columns that have a source.
      for (int X = dx0; X < dx1; ++X)
        CopyPixel<S, D, Key>(srow, X + colShift, drow, X, keyRaw, keyIdx, lut, src, nearest.get());
    } else {
      for (int X = dx0; X < dx1; ++X) {
        int sx = cols[X - dx0];
        if (sx >= 0) CopyPixel<S, D, Key>(srow, sx, drow, X, keyRaw, keyIdx, lut, src, nearest.get());
      }
    }
  }
}

using JobFn = void (*)(const Job&);

// Index 0 is the loop without a key and index 1 the loop with one, matching the lookup at the end
// of Copy.
template <int S, int D>
constexpr std::array<JobFn, 2> JobPair() {
  return {&RunJob<static_cast<Fmt>(S), static_cast<Fmt>(D), false>,
          &RunJob<static_cast<Fmt>(S), static_cast<Fmt>(D), true>};
}

// One row of the table: a fixed source format against each destination format in enumerator order.
template <int S, int... D>
constexpr std::array<std::array<JobFn, 2>, kFmtCount> JobRow(std::integer_sequence<int, D...>) {
  return {JobPair<S, D>()...};
}

template <int... S>
constexpr std::array<std::array<std::array<JobFn, 2>, kFmtCount>, kFmtCount> JobTable(
    std::integer_sequence<int, S...>) {
  return {JobRow<S>(std::make_integer_sequence<int, kFmtCount>())...};
}

// Indexed by source format, destination format and key flag: 5 * 5 * 2 = 50 loops. The choice is
// made once per blit instead of once per pixel.
constexpr auto kJobs = JobTable(std::make_integer_sequence<int, kFmtCount>());

// Compares whole buffers as half-open address ranges, so two separate rectangles of one bitmap
// also count as overlapping. Empty views have null storage and overlap nothing.
bool Overlaps(const View& a, const View& b) {
  return a.storage && b.storage && a.storage < b.storage + b.storageSize && b.storage < a.storage + a.storageSize;
}

// Indexes may be copied unchanged only if both tables have the same length and the same colours in
// the same order.
bool SamePalette(const View& a, const View& b) {
  return a.paletteSize == b.paletteSize && std::equal(a.palette, a.palette + a.paletteSize, b.palette);
}

// The default is off, which is what the plain blits pass as {}.
struct KeyColour {
  bool on = false;
  uint32_t rgb = 0;
};

// Copies the source rectangle onto the destination rectangle, nearest neighbour,
// clipped on both sides.
void Copy(const View& dst, int64_t x, int64_t y, int64_t w, int64_t h, const View& srcIn, int64_t sx, int64_t sy,
          int64_t sw, int64_t sh, KeyColour key) {
  if (!dst.top || !srcIn.top) return;
  Axis ax(x, w, sx, sw), ay(y, h, sy, sh);

  // Same format, no scaling, no key: whole rows at a time.
  if (!key.on && ax.Identity() && ay.Identity() && dst.fmt == srcIn.fmt &&
      (dst.fmt != Fmt::Pal8 || SamePalette(dst, srcIn))) {
    int x0, x1, sx0, y0, y1, sy0;
    if (!ax.IdentityRange(dst.width, srcIn.width, &x0, &x1, &sx0) ||
        !ay.IdentityRange(dst.height, srcIn.height, &y0, &y1, &sy0))
      return;
    // Bytes per pixel; the final 2 covers both 16-bit formats.
    int bpp = dst.fmt == Fmt::Pal8 ? 1 : dst.fmt == Fmt::B24 ? 3 : dst.fmt == Fmt::B32 ? 4 : 2;
    size_t bytes = static_cast<size_t>(x1 - x0) * bpp;
    int n = y1 - y0;
    // Within one buffer, walk the rows so that none is overwritten before it is read.
    bool reverse = false;
    if (Overlaps(dst, srcIn)) {
      // When the destination lies in the direction the rows advance in memory, the walk must start
      // at the last row. Scrolling a top-down bitmap down by one row gives a positive delta and
      // pitch, so it runs backwards. A bottom-up bitmap has both negative and also runs backwards.
      ptrdiff_t delta = dst.Row(y0) - srcIn.Row(sy0);
      reverse = (delta > 0) == (dst.pitch > 0);
    }
    for (int k = 0; k < n; ++k) {
      int r = reverse ? n - 1 - k : k;
      // memmove rather than memcpy, since a sideways shift within one row makes source and target
      // bytes overlap.
      std::memmove(dst.Row(y0 + r) + static_cast<ptrdiff_t>(x0) * bpp,
                   srcIn.Row(sy0 + r) + static_cast<ptrdiff_t>(sx0) * bpp, bytes);
    }
    return;
  }

  Job j;
  j.dst = dst;
  // False means that no destination pixel on that axis has a source, so there is nothing to copy.
  if (!ax.Map(dst.width, srcIn.width, &j.dx0, &j.dx1, &j.cols) ||
      !ay.Map(dst.height, srcIn.height, &j.dy0, &j.dy1, &j.rows))
    return;

  // Unscaled columns: the visible part is one run, read without the table.
  if (ax.Identity()) {
    // Both searches find something, because Map returned true only if some column has a source;
    // that is what makes *first valid below.
    auto first = std::find_if(j.cols.begin(), j.cols.end(), [](int c) { return c >= 0; });
    auto last = std::find_if(j.cols.rbegin(), j.cols.rend(), [](int c) { return c >= 0; });
    int lead = static_cast<int>(first - j.cols.begin()), trail = static_cast<int>(last - j.cols.rbegin());
    // If dx0 is 0 and the columns are -1, -1, 0, 1, 2, then lead is 2 and the shift is 0 - 2 = -2;
    // the loop now starts at column 2 and reads source column 0.
    j.colShift = *first - (j.dx0 + lead);
    j.dx0 += lead;
    j.dx1 -= trail;
    j.straight = true;
  }

  // Reading and writing one buffer pixel by pixel: read from a snapshot.
  std::vector<uint8_t> snapshot;
  j.src = srcIn;
  if (Overlaps(dst, srcIn)) {
    // The whole buffer is copied, and `top` is moved to the same offset in the copy, so the
    // unchanged pitch still works for either orientation. The vector has to live until the job
    // below has run.
    snapshot.assign(srcIn.storage, srcIn.storage + srcIn.storageSize);
    j.src.top = snapshot.data() + (srcIn.top - srcIn.storage);
    j.src.storage = snapshot.data();
  }

  const View& src = j.src;
  // All 256 possible indexes are converted up front, so the loop only looks them up. Each index
  // whose colour equals the key becomes transparent, duplicates included. Indexes past the palette
  // read as black and therefore match a black key.
  if (src.fmt == Fmt::Pal8) {
    Nearest nearest(dst);
    for (int i = 0; i < 256; ++i) {
      uint32_t rgb = PaletteRgb(src, static_cast<uint32_t>(i));
      j.keyIdx[static_cast<size_t>(i)] = key.on && rgb == key.rgb;
      switch (dst.fmt) {
        case Fmt::Pal8: j.lut[static_cast<size_t>(i)] = nearest.Index(rgb); break;
        case Fmt::X555: j.lut[static_cast<size_t>(i)] = Pack555(rgb); break;
        case Fmt::R565: j.lut[static_cast<size_t>(i)] = Pack565(rgb); break;
        default: j.lut[static_cast<size_t>(i)] = rgb; break;
      }
    }
  } else if (src.fmt == Fmt::X555) {
    j.keyRaw = Pack555(key.rgb);
  } else if (src.fmt == Fmt::R565) {
    // The key is reduced to the source's precision before comparing: 0xFF00FA packs to 0xF81F, the
    // same as 0xFF00FF, so both keys hide the same pixels.
    j.keyRaw = Pack565(key.rgb);
  } else {
    j.keyRaw = key.rgb;
  }
  // The row was chosen by the source format, so keyRaw and keyIdx are in the form that this loop
  // compares with.
  kJobs[static_cast<size_t>(src.fmt)][static_cast<size_t>(dst.fmt)][key.on ? 1 : 0](j);
}

// ---------------------------------------------------------------------------
// Drawing helpers

// Pixels of the 1-pixel outline of [l, r) x [t, b), each once.
template <typename F>
void ForOutline(int64_t l, int64_t t, int64_t r, int64_t b, const View& v, F&& f) {
  // A rectangle without area has no outline.
  if (r <= l || b <= t) return;
  // Clip the spans to the view (plus one pixel) so huge rectangles cost nothing.
  auto span = [&](int64_t a, int64_t z, int64_t limit, auto&& each) {
    for (int64_t i = std::max<int64_t>(a, 0); i < std::min<int64_t>(z, limit); ++i) each(i);
  };
  span(l, r, v.width, [&](int64_t x) { f(x, t); });
  // Skipped when the rectangle is one row high, and the side columns leave out the top and bottom
  // rows. Without this a pixel would be drawn twice and an XOR would cancel itself. A 3x3
  // rectangle gives 3 + 3 + 2 = 8 pixels.
  if (b - t > 1) span(l, r, v.width, [&](int64_t x) { f(x, b - 1); });
  span(t + 1, b - 1, v.height, [&](int64_t y) {
    f(l, y);
    // A rectangle one pixel wide has its left and right edges in the same column.
    if (r - l > 1) f(r - 1, y);
  });
}

void FillArea(const View& v, int64_t l, int64_t t, int64_t r, int64_t b, uint32_t raw, int rop) {
  int64_t x0 = std::max<int64_t>(l, 0), x1 = std::min<int64_t>(r, v.width);
  int64_t y0 = std::max<int64_t>(t, 0), y1 = std::min<int64_t>(b, v.height);
  if (x0 >= x1 || y0 >= y1) return;
  // The other modes depend on the old value of each pixel, so they cannot use the row copy below.
  if (rop != R2_COPYPEN) {
    for (int64_t y = y0; y < y1; ++y)
      for (int64_t x = x0; x < x1; ++x) Plot(v, x, y, raw, rop);
    return;
  }
  // Plain fills: one pixel, doubled along the first row, then whole rows copied.
  const size_t bpp = v.fmt == Fmt::Pal8 ? 1 : v.fmt == Fmt::B24 ? 3 : v.fmt == Fmt::B32 ? 4 : 2;
  const size_t bytes = static_cast<size_t>(x1 - x0) * bpp;
  Plot(v, x0, y0, raw, R2_COPYPEN);
  uint8_t* first = v.Row(static_cast<int>(y0)) + static_cast<size_t>(x0) * bpp;
  // The filled part doubles each time: five 24-bit pixels are 15 bytes and grow 3, 6, 12, 15. Each
  // chunk is no longer than what is already filled, so source and target do not overlap in memcpy.
  for (size_t done = bpp; done < bytes;) {
    size_t n = std::min(done, bytes - done);
    std::memcpy(first + done, first, n);
    done += n;
  }
  for (int64_t y = y0 + 1; y < y1; ++y)
    std::memcpy(v.Row(static_cast<int>(y)) + static_cast<size_t>(x0) * bpp, first, bytes);
}

// The pixels from (x0, y0) towards (x1, y1), the end point excluded: step i of n
// lies at the major coordinate + i and the minor coordinate + round(i * minor / n).
// Only the steps whose major coordinate is inside the view are walked.
void DrawLine(const View& v, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t raw, int rop) {
  int64_t dx = x1 - x0, dy = y1 - y0;
  int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  // The longer side sets the number of steps, one pixel each, so the line has no gaps. Zero means
  // that start and end coincide, and nothing is drawn.
  int64_t n = std::max(adx, ady);
  if (n == 0) return;
  bool xMajor = adx >= ady;
  int64_t m0 = xMajor ? x0 : y0, s = xMajor ? (dx < 0 ? -1 : 1) : (dy < 0 ? -1 : 1);
  int64_t minor0 = xMajor ? y0 : x0, minorD = xMajor ? ady : adx, ms = xMajor ? (dy < 0 ? -1 : 1) : (dx < 0 ? -1 : 1);
  int64_t limit = xMajor ? v.width : v.height;
  // Steps with 0 <= m0 + s * i < limit.
  int64_t lo, hi;
  // Solves for the steps that fall inside the view. Going backwards from 12 with a limit of 10, lo
  // is 3 (pixel 9) and hi is 13, so the last step, 12, reaches pixel 0. The clamps below then hold
  // the range within the line.
  if (s > 0) {
    lo = -m0;
    hi = limit - m0;
  } else {
    lo = m0 - limit + 1;
    hi = m0 + 1;
  }
  lo = std::max<int64_t>(lo, 0);
  hi = std::min<int64_t>(hi, n);
  for (int64_t i = lo; i < hi; ++i) {
    // Rounds to nearest with halves going up: for n = 4 and a minor distance of 2, steps 0 to 3
    // give 0, 1, 1, 2. The distance is rounded before its sign is applied, so mirrored lines have
    // mirrored pixels. Plot drops steps whose minor coordinate is outside.
    __int128 q = (static_cast<__int128>(2) * i * minorD + n) / (2 * static_cast<__int128>(n));
    int64_t minor = minor0 + ms * static_cast<int64_t>(q);
    int64_t major = m0 + s * i;
    if (xMajor) Plot(v, major, minor, raw, rop);
    else Plot(v, minor, major, raw, rop);
  }
}

// Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648 without signed overflow in the
// callers.
LONG Wrap(int64_t v) { return static_cast<LONG>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Lists the modes Plot implements. Plot would treat another value as XOR, so SetROP2 has to reject
// it.
bool ValidRop2(int mode) { return mode == R2_COPYPEN || mode == R2_XORPEN || mode == R2_NOTXORPEN; }

}  // namespace

// ---------------------------------------------------------------------------
// Device contexts

HDC CreateCompatibleDC(HDC hdc) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  // The given DC is only checked, and null is accepted; the new DC takes nothing from it and
  // starts with the stock pen, brush and 1x1 bitmap.
  if (hdc && !t.GetDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto dc = std::make_unique<Dc>();
  dc->bitmap = t.DefaultBitmap();
  dc->pen = static_cast<HPEN>(t.Stock(BLACK_PEN));
  dc->brush = static_cast<HBRUSH>(t.Stock(WHITE_BRUSH));
  t.GetPen(dc->pen)->selected++;
  t.GetBrush(dc->brush)->selected++;
  return static_cast<HDC>(t.Add(std::move(dc)));
}

namespace {
// Undoes the bookkeeping of a DC's selections so that the objects can be deleted afterwards. It
// must run before Remove, which destroys `dc`.
void ReleaseSelections(Table& t, Dc& dc) {
  if (Bitmap* b = t.GetBitmap(dc.bitmap); b && !b->stock) b->selectedIn = nullptr;
  if (Pen* p = t.GetPen(dc.pen)) p->selected--;
  if (Brush* b = t.GetBrush(dc.brush)) b->selected--;
}
}  // namespace

BOOL DeleteDC(HDC hdc) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc || dc->window) {  // a window DC is ended by ReleaseDC
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ReleaseSelections(t, *dc);
  t.Remove(hdc);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  // Asked before taking the GDI lock: the window layer has its own.
  std::shared_ptr<ceplat::internal::Surface> surface = hwnd ? ceplat::internal::WindowSurface(hwnd) : nullptr;
  if (!surface) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  auto dc = std::make_unique<Dc>();
  dc->window = true;
  dc->hwnd = hwnd;
  // From here the DC shares ownership of the surface; its `bitmap` stays null, which is why
  // SelectObject refuses bitmaps for it.
  dc->surface = std::move(surface);
  dc->pen = static_cast<HPEN>(t.Stock(BLACK_PEN));
  dc->brush = static_cast<HBRUSH>(t.Stock(WHITE_BRUSH));
  t.GetPen(dc->pen)->selected++;
  t.GetBrush(dc->brush)->selected++;
  return static_cast<HDC>(t.Add(std::move(dc)));
}

// Edit controls lie over the window surface: they are drawn again once a window
// DC is released, so that what was painted through it never hides them.
int ReleaseDC(HWND hwnd, HDC hdc) {
  {
    Table& t = Objects();
    std::lock_guard lock(t.mutex);
    Dc* dc = t.GetDc(hdc);
    // The window must be the one the DC was obtained for. A memory DC is refused here, as a window
    // DC is in DeleteDC.
    if (!dc || !dc->window || dc->hwnd != hwnd) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    ReleaseSelections(t, *dc);
    t.Remove(hdc);
  }
  // Called after the block has released the GDI lock. The mutex is not recursive, so drawing from
  // there through a GDI function would otherwise block on itself.
  ceplat::internal::DrawEditOverlays(ceplat::internal::TopLevelOf(hwnd));
  return 1;
}

// ---------------------------------------------------------------------------
// Bitmaps

namespace {
// Takes the palette out of `d`, so the layout is used up by this call. The caller holds the
// table's mutex.
HBITMAP AddBitmap(Table& t, DibLayout& d, const BITMAPINFOHEADER& h, void** bits) {
  auto b = std::make_unique<Bitmap>();
  // Zeroed memory: a new bitmap starts black, or filled with palette entry 0 at 8 bits.
  b->bits = static_cast<uint8_t*>(std::calloc(d.size ? d.size : 1, 1));
  if (!b->bits) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  b->fmt = d.fmt;
  b->width = d.width;
  b->height = d.height;
  b->topDown = d.topDown;
  b->stride = d.stride;
  b->bpp = d.bpp;
  b->size = d.size;
  b->palette = std::move(d.palette);
  // The stored header is normalised: the size is that of the plain structure even if the caller
  // passed a longer one, and the image size is the computed one.
  b->header = h;
  b->header.biSize = sizeof(BITMAPINFOHEADER);
  b->header.biSizeImage = static_cast<DWORD>(d.size);
  if (d.fmt == Fmt::Pal8) b->header.biClrUsed = static_cast<DWORD>(b->palette.size());
  std::memcpy(b->masks, d.masks, sizeof b->masks);
  if (bits) *bits = b->bits;
  return static_cast<HBITMAP>(t.Add(std::move(b)));
}
}  // namespace

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
  // Cleared first, so that the early returns below leave the caller a null pointer.
  if (bits) *bits = nullptr;
  if (section) {  // file-mapping sections are not offered
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  DibLayout d;
  if (!ParseDib(info, usage, &d)) return nullptr;
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  if (hdc && !t.GetDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return AddBitmap(t, d, info->bmiHeader, bits);
}

// The result is 24-bit whatever the DC holds. Window surfaces use the same format, so unscaled
// copies between the two go through the row-wise path in Copy. A zero width or height is refused
// by ParseDib.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  if (height < 0) {  // a compatible bitmap is always bottom-up
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateDIBSection(hdc, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
}

// Source rows are top-down, each padded to an even number of bytes.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (planes != 1 || (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) || height <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // Stored top-down to match the order of the source rows. The height is known to be positive
  // here, so the negation cannot overflow.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
  info.bmiHeader.biCompression = BI_RGB;
  DibLayout d;
  if (!ParseDib(&info, DIB_RGB_COLORS, &d)) return nullptr;
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  void* out = nullptr;
  HBITMAP h = AddBitmap(t, d, info.bmiHeader, &out);
  if (h && bits) {
    // Source rows are padded to 2 bytes and stored rows to 4, hence the copy row by row. Three
    // 24-bit pixels take 9 bytes, with a source step of 10 and a stored step of 12. Only the 9 are
    // read, so the last source row needs no padding.
    size_t rowBytes = static_cast<size_t>(width) * (bitsPerPixel / 8);
    size_t srcStride = (rowBytes + 1) & ~size_t{1};
    for (int y = 0; y < height; ++y)
      std::memcpy(static_cast<uint8_t*>(out) + static_cast<size_t>(y) * d.stride,
                  static_cast<const uint8_t*>(bits) + static_cast<size_t>(y) * srcStride, rowBytes);
  }
  return h;
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  // Widths 0 and 1 both draw one-pixel lines; dashed and wider pens are refused.
  if ((style != PS_SOLID && style != PS_NULL) || width < 0 || width > 1) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto p = std::make_unique<Pen>();
  p->null = style == PS_NULL;
  p->colour = colour & 0xFFFFFF;
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  return static_cast<HPEN>(t.Add(std::move(p)));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto b = std::make_unique<Brush>();
  b->colour = colour & 0xFFFFFF;
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  return static_cast<HBRUSH>(t.Add(std::move(b)));
}

HGDIOBJ GetStockObject(int index) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  // Only the three brushes and three pens set up by the Table constructor exist; another index is
  // an invalid parameter.
  void* h = t.Stock(index);
  if (!h) SetLastError(ERROR_INVALID_PARAMETER);
  return h;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  Slot* s = t.Find(object);
  if (!dc || !s || s->kind == Kind::Dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HGDIOBJ previous = nullptr;
  switch (s->kind) {
    case Kind::Bitmap: {
      Bitmap* b = s->bitmap.get();
      // Selecting the bitmap again into the DC that already holds it is allowed. The stock bitmap
      // is exempt, so it can be put back into several DCs.
      if (dc->window || (!b->stock && b->selectedIn && b->selectedIn != hdc)) {
        SetLastError(ERROR_INVALID_PARAMETER);  // a bitmap is in at most one memory DC
        return nullptr;
      }
      previous = dc->bitmap;
      // The old bitmap is released before the new one is marked. When both are the same, the
      // reverse order would leave it looking unselected, and DeleteObject would free it while in
      // use.
      if (Bitmap* old = t.GetBitmap(dc->bitmap); old && !old->stock) old->selectedIn = nullptr;
      if (!b->stock) b->selectedIn = hdc;
      dc->bitmap = static_cast<HBITMAP>(object);
      break;
    }
    case Kind::Pen:
      previous = dc->pen;
      // Decrement, then increment: selecting the same pen again leaves its count unchanged.
      if (Pen* old = t.GetPen(dc->pen)) old->selected--;
      s->pen->selected++;
      dc->pen = static_cast<HPEN>(object);
      break;
    case Kind::Brush:
      previous = dc->brush;
      if (Brush* old = t.GetBrush(dc->brush)) old->selected--;
      s->brush->selected++;
      dc->brush = static_cast<HBRUSH>(object);
      break;
    default: break;
  }
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  // Fonts are kept outside this table, so they are tried first, before the GDI lock is taken.
  if (ceplat::internal::DeleteFontHandle(object)) return TRUE;
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Slot* s = t.Find(object);
  if (!s || s->kind == Kind::Dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  bool stock = false, selected = false;
  switch (s->kind) {
    case Kind::Bitmap: stock = s->bitmap->stock, selected = s->bitmap->selectedIn != nullptr; break;
    case Kind::Pen: stock = s->pen->stock, selected = s->pen->selected > 0; break;
    case Kind::Brush: stock = s->brush->stock, selected = s->brush->selected > 0; break;
    default: break;
  }
  if (stock) return TRUE;  // stock objects stay
  // Refusing selected objects means that the handles stored in a live DC keep resolving.
  if (selected) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  t.Remove(object);
  return TRUE;
}

int GetObjectW(HGDIOBJ object, int size, void* out) {
  if (ceplat::internal::IsFontHandle(object)) return ceplat::internal::GetFontObject(object, size, out);
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Slot* s = t.Find(object);
  if (!s || s->kind == Kind::Dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (s->kind != Kind::Bitmap) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  const Bitmap& b = *s->bitmap;
  // Without a buffer the answer is the size of the largest structure available.
  if (!out) return static_cast<int>(sizeof(DIBSECTION));
  if (size < static_cast<int>(sizeof(BITMAP))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  DIBSECTION ds{};
  ds.dsBm.bmType = 0;
  ds.dsBm.bmWidth = b.width;
  ds.dsBm.bmHeight = b.height;
  ds.dsBm.bmWidthBytes = b.stride;
  ds.dsBm.bmPlanes = 1;
  ds.dsBm.bmBitsPixel = static_cast<WORD>(b.bpp);
  ds.dsBm.bmBits = b.bits;
  // A buffer large enough for a DIBSECTION gets the full description with header and masks; a
  // smaller one that still holds a BITMAP gets that part only. The return value tells which was
  // written.
  if (size >= static_cast<int>(sizeof(DIBSECTION))) {
    ds.dsBmih = b.header;
    std::memcpy(ds.dsBitfields, b.masks, sizeof ds.dsBitfields);
    std::memcpy(out, &ds, sizeof ds);
    return static_cast<int>(sizeof(DIBSECTION));
  }
  std::memcpy(out, &ds.dsBm, sizeof(BITMAP));
  return static_cast<int>(sizeof(BITMAP));
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  switch (type) {
    case OBJ_PEN: return dc->pen;
    case OBJ_BRUSH: return dc->brush;
    // Null for a window DC, which has no bitmap; no error is set in that case.
    case OBJ_BITMAP: return dc->bitmap;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Blits

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                DWORD rop) {
  if (rop != SRCCOPY) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* d = t.GetDc(dst);
  Dc* s = t.GetDc(src);
  if (!d || !s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Both views are used under one lock, and source and destination may be the same DC because Copy
  // deals with overlap. A rectangle that is clipped away entirely still counts as success.
  Copy(TargetOf(t, *d), x, y, width, height, TargetOf(t, *s), srcX, srcY, srcWidth, srcHeight, {});
  return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  // Equal extents on both sides make each axis an identity, so no scaling or mirroring takes
  // place.
  return StretchBlt(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

int StretchDIBits(HDC dst, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (rop != SRCCOPY) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  DibLayout layout;
  if (!ParseDib(info, usage, &layout)) return 0;
  if (!bits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* d = t.GetDc(dst);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  View src = CallerView(layout, bits, layout.height);
  // A bottom-up source counts y from its bottom row; the picture stays upright.
  int64_t top = layout.topDown ? srcY : int64_t{layout.height} - srcY - srcHeight;
  // With 100 bottom-up rows, srcY 10 and srcHeight 20, `top` is 70: rows 70 to 89 from the top are
  // rows 10 to 29 from the bottom. `layout` must still exist here, as the view borrows its
  // palette.
  Copy(TargetOf(t, *d), x, y, width, height, src, srcX, top, srcWidth, srcHeight, {});
  // Reports the requested number of source rows, whether or not clipping removed some.
  return srcHeight < 0 ? -srcHeight : srcHeight;
}

int SetDIBitsToDevice(HDC dst, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
  DibLayout layout;
  if (!ParseDib(info, usage, &layout)) return 0;
  if (!bits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* d = t.GetDc(dst);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  int64_t H = layout.height;
  // Nothing to draw: 0 is returned without setting an error.
  if (startScan >= H || lines == 0) return 0;
  int64_t have = std::min<int64_t>(lines, H - startScan);
  // The caller's scans as a view; `base` is the virtual row (from the top) of its
  // first row.
  View src = CallerView(layout, bits, static_cast<int>(have));
  // Of 100 bottom-up rows, scans 20 to 49 are picture rows 50 to 79 from the top, so base is 100 -
  // 20 - 30 = 50. Subtracting it from `top` gives a row within the band, and Copy skips rows that
  // fall outside the band.
  int64_t base = layout.topDown ? int64_t{startScan} : H - startScan - have;
  int64_t w = width, h = height;
  int64_t top = layout.topDown ? int64_t{srcY} : H - srcY - h;
  Copy(TargetOf(t, *d), x, y, w, h, src, srcX, top - base, w, h, {});
  return static_cast<int>(have);
}

namespace {
BOOL Transparent(HDC dst, int x, int y, int width, int height, HANDLE src, int srcX, int srcY, int srcWidth,
                 int srcHeight, COLORREF key, bool dcOnly) {
  // Negative extents would mean mirroring in Copy; the keyed blits refuse them.
  if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* d = t.GetDc(dst);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  View from;
  // The source handle is tried as a DC first and then, unless `dcOnly` is set, as a bitmap. The
  // two public functions below differ only in that flag.
  if (Dc* s = t.GetDc(static_cast<HDC>(src))) {
    from = TargetOf(t, *s);
  } else if (Bitmap* b = dcOnly ? nullptr : t.GetBitmap(src)) {
    from = ViewOf(*b);
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Copy(TargetOf(t, *d), x, y, width, height, from, srcX, srcY, srcWidth, srcHeight, {true, RgbOf(key)});
  return TRUE;
}
}  // namespace

BOOL TransparentImage(HDC dst, int x, int y, int width, int height, HANDLE src, int srcX, int srcY, int srcWidth,
                      int srcHeight, COLORREF key) {
  return Transparent(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, key, false);
}

BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                    int srcHeight, UINT key) {
  return Transparent(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, key, true);
}

// ---------------------------------------------------------------------------
// Drawing

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  Brush* b = t.GetBrush(brush);
  if (!dc || !b || !rect) {
    // A bad handle is reported in preference to a missing rectangle.
    SetLastError(dc && b ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  if (b->null) return 1;
  View v = TargetOf(t, *dc);
  if (!v.top) return 1;
  // Uses copy mode whatever mode the DC has set; Rectangle, in contrast, follows rop2.
  FillArea(v, rect->left, rect->top, rect->right, rect->bottom, NativeOf(v, RgbOf(b->colour)), R2_COPYPEN);
  return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  View v = TargetOf(t, *dc);
  if (!v.top) return TRUE;
  // The corners may come in either order. After sorting, right and bottom are exclusive.
  int64_t l = std::min(left, right), r = std::max(left, right);
  int64_t tp = std::min(top, bottom), b = std::max(top, bottom);
  Pen* pen = t.GetPen(dc->pen);
  Brush* brush = t.GetBrush(dc->brush);
  bool outline = pen && !pen->null;
  if (brush && !brush->null) {
    // The fill stops short of the outline, so in XOR mode no pixel is combined twice. For (0, 0,
    // 4, 4) the outline has 12 pixels and the fill covers the inner 2x2; with a null pen the fill
    // is 3x3.
    uint32_t raw = NativeOf(v, RgbOf(brush->colour));
    // With a null pen the shape is one pixel smaller on the right and bottom.
    if (outline) FillArea(v, l + 1, tp + 1, r - 1, b - 1, raw, dc->rop2);
    else FillArea(v, l, tp, r - 1, b - 1, raw, dc->rop2);
  }
  if (outline) {
    uint32_t raw = NativeOf(v, RgbOf(pen->colour));
    int rop = dc->rop2;
    ForOutline(l, tp, r, b, v, [&](int64_t x, int64_t y) { Plot(v, x, y, raw, rop); });
  }
  return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (previous) *previous = dc->pos;
  dc->pos = {x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  View v = TargetOf(t, *dc);
  Pen* pen = t.GetPen(dc->pen);
  if (v.top && pen && !pen->null) DrawLine(v, dc->pos.x, dc->pos.y, x, y, NativeOf(v, RgbOf(pen->colour)), dc->rop2);
  // The position moves even when nothing was drawn, for a null pen or an empty view, so a
  // following LineTo starts at the right place.
  dc->pos = {x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!points || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  View v = TargetOf(t, *dc);
  Pen* pen = t.GetPen(dc->pen);
  if (!v.top || !pen || pen->null) return TRUE;
  uint32_t raw = NativeOf(v, RgbOf(pen->colour));
  // Each segment leaves out its end point and the next one starts there, so joints are drawn once,
  // which matters for XOR. The final point stays undrawn. The DC's current position is neither
  // used nor changed.
  for (int i = 1; i < count; ++i)
    DrawLine(v, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, raw, dc->rop2);
  return TRUE;
}

int SetROP2(HDC hdc, int mode) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc || !ValidRop2(mode)) {
    // 0 signals failure, so the last error tells a bad DC from an unsupported mode.
    SetLastError(dc ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE);
    return 0;
  }
  int previous = dc->rop2;
  dc->rop2 = mode;
  return previous;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc || !rect) {
    SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  View v = TargetOf(t, *dc);
  if (!v.top) return TRUE;
  // Every other pixel of the outline, chosen by position so it is the same each time.
  ForOutline(rect->left, rect->top, rect->right, rect->bottom, v, [&](int64_t x, int64_t y) {
    // Inverts the chosen pixels, so a second call with the same rectangle erases the first. Plot
    // masks the all-ones value to the bits of the format.
    if (((x + y) & 1) == 0) Plot(v, x, y, 0xFFFFFFFF, R2_XORPEN);
  });
  return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return CLR_INVALID;
  }
  View v = TargetOf(t, *dc);
  if (!v.top || x < 0 || y < 0 || x >= v.width || y >= v.height) return CLR_INVALID;
  Plot(v, x, y, NativeOf(v, RgbOf(colour)), R2_COPYPEN);
  // Reads the pixel back, so the result is the colour the format could hold: RGB(10, 10, 10) on a
  // 5-6-5 bitmap returns RGB(8, 8, 8).
  return ColorrefOf(RgbOfRaw(v, ReadRaw(v, x, y)));
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return CLR_INVALID;
  }
  View v = TargetOf(t, *dc);
  // A position outside the target returns CLR_INVALID without setting a last error.
  if (!v.top || x < 0 || y < 0 || x >= v.width || y >= v.height) return CLR_INVALID;
  return ColorrefOf(RgbOfRaw(v, ReadRaw(v, x, y)));
}

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return CLR_INVALID;
  }
  COLORREF previous = dc->textColour;
  dc->textColour = colour;
  return previous;
}

COLORREF SetBkColor(HDC hdc, COLORREF colour) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return CLR_INVALID;
  }
  COLORREF previous = dc->bkColour;
  dc->bkColour = colour;
  return previous;
}

int SetBkMode(HDC hdc, int mode) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) {
    SetLastError(dc ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return 0;
  }
  int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}

// ---------------------------------------------------------------------------
// Rectangles (coordinates wrap as 32-bit numbers, as on the device)

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = {left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(RECT* rect) {
  if (!rect) return FALSE;
  *rect = {0, 0, 0, 0};
  return TRUE;
}

// A null rectangle counts as empty, and so does one with reversed edges.
BOOL IsRectEmpty(const RECT* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

BOOL PtInRect(const RECT* rect, POINT pt) {
  // Left and top are inside, right and bottom are not, so adjoining rectangles share no point.
  return rect && pt.x >= rect->left && pt.x < rect->right && pt.y >= rect->top && pt.y < rect->bottom;
}

BOOL OffsetRect(RECT* rect, int dx, int dy) {
  if (!rect) return FALSE;
  // The sum is formed in 64 bits and then cut down by Wrap, because overflowing a signed 32-bit
  // addition would be undefined.
  rect->left = Wrap(int64_t{rect->left} + dx);
  rect->right = Wrap(int64_t{rect->right} + dx);
  rect->top = Wrap(int64_t{rect->top} + dy);
  rect->bottom = Wrap(int64_t{rect->bottom} + dy);
  return TRUE;
}

BOOL InflateRect(RECT* rect, int dx, int dy) {
  if (!rect) return FALSE;
  // Negative amounts shrink the rectangle. The edges may cross, and IsRectEmpty then reports it as
  // empty.
  rect->left = Wrap(int64_t{rect->left} - dx);
  rect->right = Wrap(int64_t{rect->right} + dx);
  rect->top = Wrap(int64_t{rect->top} - dy);
  rect->bottom = Wrap(int64_t{rect->bottom} + dy);
  return TRUE;
}

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // Built in a local first, so `out` may be the same object as `a` or `b`. [0, 10) and [5, 15)
  // give [5, 10); rectangles that only touch give an empty result and FALSE.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *out = {0, 0, 0, 0};
    return FALSE;
  }
  *out = r;
  return TRUE;
}

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // Both tests are made before `out` is written, since it may be one of the inputs. An empty
  // rectangle is ignored, so its coordinates do not stretch the union.
  bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    *out = {0, 0, 0, 0};
    return FALSE;
  }
  if (ea) {
    *out = *b;
  } else if (eb) {
    *out = *a;
  } else {
    *out = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
  }
  return TRUE;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
  // Compares coordinates only: two empty rectangles at different places are not equal, and a null
  // argument makes the result false.
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL CopyRect(RECT* dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}

ceplat::GdiObjectCounts ceplat::GdiObjects() {
  GdiObjectCounts counts;
  {
    Table& t = Objects();
    std::lock_guard lock(t.mutex);
    counts = t.Count();
  }
  // Fonts are counted after the GDI lock is released, so the totals are not one single snapshot if
  // other threads create objects meanwhile.
  counts.fonts = ceplat::internal::FontCount();
  return counts;
}
