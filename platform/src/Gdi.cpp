// GDI: device contexts, DIB sections, pens, brushes and blits. The pixel model and
// the object table are in Gdi_objects.h, drawing in Gdi_draw.cpp, rectangles in
// Gdi_rect.cpp.
//
// Every object lives in one table; a handle carries the slot index and the slot's
// generation, so a deleted or wrong-type handle is looked up and refused. One lock
// guards the table and every pixel operation.
#include "ceplat/Gdi.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/src/Gdi_objects.h"
#include "platform/src/Internal.h"

using namespace ceplat::internal::gdi;

namespace {

// ---------------------------------------------------------------------------
// Caller DIB headers

struct DibLayout {
  Fmt fmt = Fmt::B24;
  int width = 0;
  int height = 0;
  // Records the sign of the caller's biHeight; `height` itself is kept positive, so this flag is
  // what tells the two row orders apart.
  bool topDown = false;
  int stride = 0;
  int bpp = 0;
  // Entries are packed as 0xRRGGBB with the top byte zero. Filled just for 8-bit DIBs, empty
  // otherwise.
  std::vector<uint32_t> palette;
  // Red, green and blue masks, set for 16-bit layouts even when the caller passed BI_RGB and no
  // masks. They stay zero at other depths, and GetObjectW reports them from the bitmap's copy.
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
  // Width must be positive, while a negative height is legal and means top-down rows. The limits
  // on biSize matter because that field is used below as the offset of the colour table.
  bool ok = h.biSize >= sizeof(BITMAPINFOHEADER) && h.biSize <= 1024 && h.biPlanes == 1 && h.biWidth > 0 &&
            h.biHeight != 0 && h.biHeight != INT32_MIN;
  if (ok) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(info);
    // Fields of `out` are filled as the checks proceed, so after a false return it may be half
    // written. Its contents count only when the function returns true.
    out->bpp = h.biBitCount;
    switch (h.biBitCount) {
      case 8: {
        ok = h.biCompression == BI_RGB && h.biClrUsed <= 256;
        if (!ok) break;
        out->fmt = Fmt::Pal8;
        // A biClrUsed of 0 means the full 256 entries, so the caller's structure must then really
        // hold 256 RGBQUADs after the header. A smaller count gives a palette of just that size.
        uint32_t n = h.biClrUsed ? h.biClrUsed : 256;
        out->palette.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
          RGBQUAD q;
          // Copied out with memcpy, because biSize need not be a multiple of four and the entry
          // may be unaligned.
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
          DWORD m[3];
          std::memcpy(m, base + sizeof(BITMAPINFOHEADER), sizeof m);
          // Two layouts are accepted, 5-6-5 and 5-5-5. Any other set of masks is refused, since
          // the pixel code has no format to read it with.
          if (m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) out->fmt = Fmt::R565;
          else if (m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) out->fmt = Fmt::X555;
          else ok = false;
        } else {
          ok = false;
        }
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
    // Rows are padded to a multiple of four bytes. For example, 5 pixels at 24 bits are 120 bits;
    // (120 + 31) / 32 = 4 words, so the stride is 16 bytes for 15 bytes of pixels.
    int64_t stride = ((static_cast<int64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    // Widened before negating, so the sign change is done in 64 bits.
    int64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    ok = stride * rows < (int64_t{1} << 31);
    if (ok) {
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
  View v;
  v.fmt = d.fmt;
  v.width = d.width;
  v.height = rows;
  uint8_t* p = static_cast<uint8_t*>(const_cast<void*>(bits));
  // A view counts rows from the top of the picture. Bottom-up memory is therefore entered at its
  // last row and walked with a negative pitch: with stride 16 and 3 rows, `top` is p + 32 and the
  // rows lie at offsets 32, 16 and 0.
  v.pitch = d.topDown ? d.stride : -static_cast<ptrdiff_t>(d.stride);
  v.top = d.topDown ? p : p + static_cast<size_t>(rows - 1) * d.stride;
  // Borrowed from `d`, not copied: the layout must outlive the view, as must the caller's bits.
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
  // Destination and source spans, normalised to a low end and a non-negative length. With d = 10
  // and dw = -4, dlo is 6 and dn is 4, covering 6 to 9. The fields are 64-bit so that origin plus
  // extent cannot overflow for the int and DWORD values the callers pass in.
  int64_t dlo = 0, dn = 0, slo = 0, sn = 0;
  bool mirror = false;
  Axis(int64_t d, int64_t dw, int64_t s, int64_t sw) {
    dlo = dw < 0 ? d + dw : d;
    dn = dw < 0 ? -dw : dw;
    slo = sw < 0 ? s + sw : s;
    sn = sw < 0 ? -sw : sw;
    // Two negative extents cancel out: the copy is mirrored only when exactly one side is
    // negative.
    mirror = (dw < 0) != (sw < 0);
  }
  // Equal lengths that are mirrored still need the map, because the source then runs backwards
  // against the destination.
  bool Identity() const { return dn == sn && !mirror; }
  // Visible destination range [v0, v1) and the source column of each (-1: the
  // source pixel lies outside the source). False when nothing is visible.
  bool Map(int dstLimit, int srcLimit, int* v0, int* v1, std::vector<int>* map) const {
    // An empty span shows nothing, and a dn of 0 would be a division by zero below.
    if (dn == 0 || sn == 0) return false;
    // The loop runs over the clipped range but measures X from dlo, so a partly hidden rectangle
    // samples the same source pixels as it would in full view.
    int64_t a = std::max<int64_t>(dlo, 0), b = std::min<int64_t>(dlo + dn, dstLimit);
    if (a >= b) return false;
    map->resize(static_cast<size_t>(b - a));
    bool any = false;
    for (int64_t X = a; X < b; ++X) {
      // 128 bits, because both factors can pass 32 bits and their product would not fit in 64.
      unsigned __int128 i = static_cast<uint64_t>(X - dlo);
      // Samples at the centre of each destination pixel, which keeps k in [0, sn). Stretching 2
      // pixels onto 4 gives k = 0, 0, 1, 1; shrinking 4 onto 2 gives 1, 3. With equal lengths k is
      // simply the offset X - dlo.
      uint64_t k = static_cast<uint64_t>(((2 * i + 1) * static_cast<uint64_t>(sn)) / (2 * static_cast<uint64_t>(dn)));
      // Counts from the far end instead, so the 0, 0, 1, 1 above becomes 1, 1, 0, 0.
      if (mirror) k = static_cast<uint64_t>(sn) - 1 - k;
      int64_t sc = slo + static_cast<int64_t>(k);
      bool in = sc >= 0 && sc < srcLimit;
      (*map)[static_cast<size_t>(X - a)] = in ? static_cast<int>(sc) : -1;
      any = any || in;
    }
    *v0 = static_cast<int>(a);
    *v1 = static_cast<int>(b);
    // True guarantees at least one entry that is not -1. Copy depends on this when it looks for
    // the first valid column.
    return any;
  }
  // For an identity axis: the visible destination range whose source is inside.
  bool IdentityRange(int dstLimit, int srcLimit, int* v0, int* v1, int* s0) const {
    int64_t off = slo - dlo;  // source = destination + off
    // Source column 0 falls on destination -off, and the source ends at srcLimit - off. With dlo =
    // 5, slo = 0, dn = 10, dstLimit = 12 and srcLimit = 8, off is -5, so the range is [5, 12) and
    // *s0 is 0.
    int64_t a = std::max({dlo, int64_t{0}, -off});
    int64_t b = std::min({dlo + dn, int64_t{dstLimit}, int64_t{srcLimit} - off});
    if (a >= b) return false;
    *v0 = static_cast<int>(a);
    *v1 = static_cast<int>(b);
    *s0 = static_cast<int>(a + off);
    return true;
  }
};

// One prepared copy, filled by Copy and read by RunJob. The destination ranges are half-open, and
// `rows` is indexed from dy0, so dy0 must not move once the table is built. `cols` is indexed from
// dx0 in the same way, but is ignored when `straight` is set.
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

// Format and key tests are settled at compile time, so each instantiation holds only the branch it
// needs. `nearest` may be null: it is used only for a non-palette source written to an 8-bit
// destination, the same case in which RunJob creates it.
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
      // The top byte of a 32-bit pixel is not part of the colour, so it must not stop a match with
      // the key.
      if ((raw & 0xFFFFFF) == keyRaw) return;
    }
  }
  // This test comes before S == D on purpose: two 8-bit images can have different palettes, so
  // even 8-bit to 8-bit goes through the table rather than copying the index.
  if constexpr (S == Fmt::Pal8) {
    StoreRaw<D>(drow, X, lut[raw]);
  } else if constexpr (S == D) {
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
  // Built once per job from the destination. An 8-bit source does not need it here, because Copy
  // has already resolved its colours into `lut`.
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
    // A row mapped outside the source leaves the destination row as it was; it is not cleared.
    if (sy < 0) continue;
    const uint8_t* srow = src.Row(sy);
    uint8_t* drow = dst.Row(Y);
    if (straight) {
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

// The order is unkeyed, then keyed, and must match the last index that Copy uses on kJobs.
template <int S, int D>
constexpr std::array<JobFn, 2> JobPair() {
  return {&RunJob<static_cast<Fmt>(S), static_cast<Fmt>(D), false>,
          &RunJob<static_cast<Fmt>(S), static_cast<Fmt>(D), true>};
}

// One row of the table: a fixed source format against each destination format.
template <int S, int... D>
constexpr std::array<std::array<JobFn, 2>, kFmtCount> JobRow(std::integer_sequence<int, D...>) {
  return {JobPair<S, D>()...};
}

// Expands to the whole table, one JobRow per source format.
template <int... S>
constexpr std::array<std::array<std::array<JobFn, 2>, kFmtCount>, kFmtCount> JobTable(
    std::integer_sequence<int, S...>) {
  return {JobRow<S>(std::make_integer_sequence<int, kFmtCount>())...};
}

// Indexed [source format][destination format][key on]. The integers are cast to Fmt, so the
// enumerators must run from 0 to kFmtCount - 1 without gaps; a new format has to raise kFmtCount
// too.
constexpr auto kJobs = JobTable(std::make_integer_sequence<int, kFmtCount>());

// Compares whole buffers, not the rectangles, so two separate areas of one bitmap also count as
// overlapping. That can cost an extra snapshot but does not change the result.
bool Overlaps(const View& a, const View& b) {
  return a.storage && b.storage && a.storage < b.storage + b.storageSize && b.storage < a.storage + a.storageSize;
}

// Equal palettes mean an index stands for the same colour on both sides, so 8-bit rows can be
// moved unchanged. The size is compared first because std::equal reads as many entries from `b` as
// `a` has.
bool SamePalette(const View& a, const View& b) {
  return a.paletteSize == b.paletteSize && std::equal(a.palette, a.palette + a.paletteSize, b.palette);
}

// `rgb` is in the 0xRRGGBB order of the pixel code, not in COLORREF order, and has no effect while
// `on` is false.
struct KeyColour {
  bool on = false;
  uint32_t rgb = 0;
};

// Copies the source rectangle onto the destination rectangle, nearest neighbour,
// clipped on both sides.
void Copy(const View& dst, int64_t x, int64_t y, int64_t w, int64_t h, const View& srcIn, int64_t sx, int64_t sy,
          int64_t sw, int64_t sh, KeyColour key) {
  // A view without pixels makes the copy a silent no-op. Copy returns nothing, so its callers
  // report success for this and for a fully clipped rectangle alike.
  if (!dst.top || !srcIn.top) return;
  Axis ax(x, w, sx, sw), ay(y, h, sy, sh);

  // Same format, no scaling, no key: whole rows at a time.
  if (!key.on && ax.Identity() && ay.Identity() && dst.fmt == srcIn.fmt &&
      (dst.fmt != Fmt::Pal8 || SamePalette(dst, srcIn))) {
    // Both ranges are clipped before any pointer is formed, so the row copies below stay inside
    // both images.
    int x0, x1, sx0, y0, y1, sy0;
    if (!ax.IdentityRange(dst.width, srcIn.width, &x0, &x1, &sx0) ||
        !ay.IdentityRange(dst.height, srcIn.height, &y0, &y1, &sy0))
      return;
    int bpp = dst.fmt == Fmt::Pal8 ? 1 : dst.fmt == Fmt::B24 ? 3 : dst.fmt == Fmt::B32 ? 4 : 2;
    size_t bytes = static_cast<size_t>(x1 - x0) * bpp;
    int n = y1 - y0;
    // Within one buffer, walk the rows so that none is overwritten before it is read.
    bool reverse = false;
    if (Overlaps(dst, srcIn)) {
      // Two views of one bitmap share a pitch, so this tells which way the copy moves. Moving down
      // by 2 rows with pitch 16 gives delta = 32: the rows must go last to first. With pitch -16
      // the same move gives -32, and the test again yields reverse. An upward move goes first to
      // last.
      ptrdiff_t delta = dst.Row(y0) - srcIn.Row(sy0);
      reverse = (delta > 0) == (dst.pitch > 0);
    }
    for (int k = 0; k < n; ++k) {
      int r = reverse ? n - 1 - k : k;
      // memmove, not memcpy: in a purely sideways move within one bitmap, the source and
      // destination parts of the same row can overlap.
      std::memmove(dst.Row(y0 + r) + static_cast<ptrdiff_t>(x0) * bpp,
                   srcIn.Row(sy0 + r) + static_cast<ptrdiff_t>(sx0) * bpp, bytes);
    }
    return;
  }

  Job j;
  j.dst = dst;
  if (!ax.Map(dst.width, srcIn.width, &j.dx0, &j.dx1, &j.cols) ||
      !ay.Map(dst.height, srcIn.height, &j.dy0, &j.dy1, &j.rows))
    return;

  // Unscaled columns: the visible part is one run, read without the table.
  if (ax.Identity()) {
    // At least one valid column exists because Map returned true, so `first` can be dereferenced.
    // Invalid columns lie only at the two ends, since unscaled columns increase by one.
    auto first = std::find_if(j.cols.begin(), j.cols.end(), [](int c) { return c >= 0; });
    auto last = std::find_if(j.cols.rbegin(), j.cols.rend(), [](int c) { return c >= 0; });
    int lead = static_cast<int>(first - j.cols.begin()), trail = static_cast<int>(last - j.cols.rbegin());
    // Example: copying 10 columns from sx = -3 to x = 0 maps to -1, -1, -1, 0, 1 and so on. `lead`
    // is 3, colShift is 0 - (0 + 3) = -3, and drawing starts at column 3.
    j.colShift = *first - (j.dx0 + lead);
    // From here `cols` no longer lines up with dx0, which is why `straight` has to be set along
    // with it.
    j.dx0 += lead;
    j.dx1 -= trail;
    j.straight = true;
  }

  // Reading and writing one buffer pixel by pixel: read from a snapshot.
  std::vector<uint8_t> snapshot;
  j.src = srcIn;
  if (Overlaps(dst, srcIn)) {
    // Without the copy, a stretch or mirror inside one bitmap would read pixels it had already
    // written. `snapshot` is a local of this function and so lives until the job has run.
    snapshot.assign(srcIn.storage, srcIn.storage + srcIn.storageSize);
    // `top` need not be the start of the buffer: in a bottom-up image it is the last row in
    // memory. Its offset is carried over, and the pitch stays valid as it is.
    j.src.top = snapshot.data() + (srcIn.top - srcIn.storage);
    j.src.storage = snapshot.data();
  }

  const View& src = j.src;
  if (src.fmt == Fmt::Pal8) {
    // Colour conversion for an 8-bit source is done here, once per index, instead of once per
    // pixel.
    Nearest nearest(dst);
    for (int i = 0; i < 256; ++i) {
      uint32_t rgb = PaletteRgb(src, static_cast<uint32_t>(i));
      // The key is compared by colour, so if several palette entries hold the key colour, they are
      // all transparent.
      j.keyIdx[static_cast<size_t>(i)] = key.on && rgb == key.rgb;
      switch (dst.fmt) {
        case Fmt::Pal8: j.lut[static_cast<size_t>(i)] = nearest.Index(rgb); break;
        case Fmt::X555: j.lut[static_cast<size_t>(i)] = Pack555(rgb); break;
        case Fmt::R565: j.lut[static_cast<size_t>(i)] = Pack565(rgb); break;
        default: j.lut[static_cast<size_t>(i)] = rgb; break;
      }
    }
  } else if (src.fmt == Fmt::X555) {
    // The key is packed into the source's own format so that raw pixels can be compared without
    // unpacking. It can therefore match every key colour that packs to the same 16 bits.
    j.keyRaw = Pack555(key.rgb);
  } else if (src.fmt == Fmt::R565) {
    j.keyRaw = Pack565(key.rgb);
  } else {
    j.keyRaw = key.rgb;
  }
  kJobs[static_cast<size_t>(src.fmt)][static_cast<size_t>(dst.fmt)][key.on ? 1 : 0](j);
}

}  // namespace

// ---------------------------------------------------------------------------
// Device contexts

HDC CreateCompatibleDC(HDC hdc) {
  // A non-null `hdc` is checked for validity but nothing is taken from it: the new DC starts with
  // the default bitmap, a black pen and a white brush.
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  if (hdc && !t.GetDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto dc = std::make_unique<Dc>();
  dc->bitmap = t.DefaultBitmap();
  dc->pen = static_cast<HPEN>(t.Stock(BLACK_PEN));
  dc->brush = static_cast<HBRUSH>(t.Stock(WHITE_BRUSH));
  // Even the stock pen and brush are counted, since ReleaseSelections and SelectObject decrement
  // whatever was selected.
  t.GetPen(dc->pen)->selected++;
  t.GetBrush(dc->brush)->selected++;
  return static_cast<HDC>(t.Add(std::move(dc)));
}

namespace {
// Undoes the bookkeeping of a DC that is about to go; call it with the lock held and before
// Table::Remove. If it were skipped, pens and brushes would stay counted as selected and
// DeleteObject would keep refusing them. The lookups may find nothing, as a window DC is given no
// bitmap.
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
  // The DC shares ownership of the surface, so the surface object lives at least as long as the DC
  // does.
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
    // The inner block ends the lock before the edit controls are redrawn, so that call runs
    // without the table held.
    Table& t = Objects();
    std::lock_guard lock(t.mutex);
    Dc* dc = t.GetDc(hdc);
    // The window must be the one passed to GetDC; a memory DC is refused here and belongs to
    // DeleteDC.
    if (!dc || !dc->window || dc->hwnd != hwnd) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    ReleaseSelections(t, *dc);
    t.Remove(hdc);
  }
  ceplat::internal::DrawEditOverlays(ceplat::internal::TopLevelOf(hwnd));
  return 1;
}

// ---------------------------------------------------------------------------
// Bitmaps

namespace {
// Turns a parsed layout into a table entry; the caller holds the lock. The palette is moved out of
// `d`, while the scalar fields stay usable, as CreateBitmap needs d.stride afterwards. On failure
// `*bits` is left untouched.
HBITMAP AddBitmap(Table& t, DibLayout& d, const BITMAPINFOHEADER& h, void** bits) {
  auto b = std::make_unique<Bitmap>();
  // calloc zeroes the pixels, so a new bitmap starts with every byte 0.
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
  b->header = h;
  // The stored header is normalised to the plain 40-byte form, whatever longer header the caller
  // passed, with the size and colour count that were really used. biHeight keeps its sign.
  b->header.biSize = sizeof(BITMAPINFOHEADER);
  b->header.biSizeImage = static_cast<DWORD>(d.size);
  if (d.fmt == Fmt::Pal8) b->header.biClrUsed = static_cast<DWORD>(b->palette.size());
  std::memcpy(b->masks, d.masks, sizeof b->masks);
  if (bits) *bits = b->bits;
  return static_cast<HBITMAP>(t.Add(std::move(b)));
}
}  // namespace

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
  // Cleared first, so that each failure below leaves the caller with null rather than a stale
  // pointer.
  if (bits) *bits = nullptr;
  if (section) {  // file-mapping sections are not offered
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  DibLayout d;
  // Parsing reads only the caller's memory, so it is done before the lock is taken.
  if (!ParseDib(info, usage, &d)) return nullptr;
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  if (hdc && !t.GetDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return AddBitmap(t, d, info->bmiHeader, bits);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  // 24 bits whatever `hdc` is; the DC is only checked for validity by CreateDIBSection. A zero
  // width or height is refused there too, by ParseDib.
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
  // Negated to make the bitmap top-down, so source rows and stored rows run in the same order and
  // can be copied one for one.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
  info.bmiHeader.biCompression = BI_RGB;
  DibLayout d;
  // Also refuses a width of zero or less, which must happen before `width` is cast to size_t
  // below.
  if (!ParseDib(&info, DIB_RGB_COLORS, &d)) return nullptr;
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  void* out = nullptr;
  HBITMAP h = AddBitmap(t, d, info.bmiHeader, &out);
  // Null `bits` is allowed and leaves the bitmap zeroed.
  if (h && bits) {
    size_t rowBytes = static_cast<size_t>(width) * (bitsPerPixel / 8);
    // The two paddings differ, so rows are copied singly. At 3 pixels of 24 bits a row has 9
    // bytes; the source steps by 10 and the bitmap by 12.
    size_t srcStride = (rowBytes + 1) & ~size_t{1};
    for (int y = 0; y < height; ++y)
      std::memcpy(static_cast<uint8_t*>(out) + static_cast<size_t>(y) * d.stride,
                  static_cast<const uint8_t*>(bits) + static_cast<size_t>(y) * srcStride, rowBytes);
  }
  return h;
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  // Widths 0 and 1 are accepted and treated alike: the width is not stored.
  if ((style != PS_SOLID && style != PS_NULL) || width < 0 || width > 1) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto p = std::make_unique<Pen>();
  p->null = style == PS_NULL;
  // Keeps the three colour bytes and drops the top byte of the COLORREF.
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
  void* h = t.Stock(index);
  if (!h) SetLastError(ERROR_INVALID_PARAMETER);
  return h;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* dc = t.GetDc(hdc);
  Slot* s = t.Find(object);
  // Fonts kept outside this table are not found here, and a DC cannot be selected into a DC.
  if (!dc || !s || s->kind == Kind::Dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HGDIOBJ previous = nullptr;
  switch (s->kind) {
    case Kind::Bitmap: {
      Bitmap* b = s->bitmap.get();
      // A window DC draws on its surface and takes no bitmap. Selecting a bitmap again into the DC
      // that already holds it is allowed, and stock bitmaps are exempt from the one-DC rule.
      if (dc->window || (!b->stock && b->selectedIn && b->selectedIn != hdc)) {
        SetLastError(ERROR_INVALID_PARAMETER);  // a bitmap is in at most one memory DC
        return nullptr;
      }
      previous = dc->bitmap;
      // The old bitmap is released before the new one is marked. When both are the same bitmap,
      // the reverse order would leave selectedIn null, and DeleteObject would then remove a bitmap
      // still in use.
      if (Bitmap* old = t.GetBitmap(dc->bitmap); old && !old->stock) old->selectedIn = nullptr;
      if (!b->stock) b->selectedIn = hdc;
      dc->bitmap = static_cast<HBITMAP>(object);
      break;
    }
    case Kind::Pen:
      previous = dc->pen;
      // Pens and brushes may be in several DCs at once, so they carry a count where a bitmap has a
      // single owner. Reselecting the same pen goes down and up by one and leaves the count
      // unchanged.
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
  // Fonts are tried first and outside the GDI lock, as they are not in this table.
  if (ceplat::internal::DeleteFontHandle(object)) return TRUE;
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Slot* s = t.Find(object);
  // DCs are refused because they must first release their selections, which DeleteDC and ReleaseDC
  // do.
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
  // The object stays alive and the handle valid; the caller has to select something else into the
  // DC and delete again.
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
  // With no buffer the call answers how many bytes the full description needs.
  if (!out) return static_cast<int>(sizeof(DIBSECTION));
  // `size` picks the result: below a BITMAP it fails, from there up to a DIBSECTION just the
  // BITMAP part is written, and beyond that the whole DIBSECTION. The return value is the number
  // of bytes written.
  if (size < static_cast<int>(sizeof(BITMAP))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  DIBSECTION ds{};
  ds.dsBm.bmType = 0;
  ds.dsBm.bmWidth = b.width;
  // Positive even for a top-down bitmap; the row order shows only in the sign of dsBmih.biHeight.
  ds.dsBm.bmHeight = b.height;
  ds.dsBm.bmWidthBytes = b.stride;
  ds.dsBm.bmPlanes = 1;
  ds.dsBm.bmBitsPixel = static_cast<WORD>(b.bpp);
  // Points at the live pixels, not a copy, so it must not be used after the bitmap is deleted.
  ds.dsBm.bmBits = b.bits;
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
    case OBJ_BITMAP: return dc->bitmap;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Blits

namespace {
// Copies from a DC, or unless `dcOnly` from a bitmap, onto a DC under the table's lock.
BOOL CopyFromHandle(HDC dst, int x, int y, int width, int height, HANDLE src, bool dcOnly, int srcX, int srcY,
                    int srcWidth, int srcHeight, KeyColour key) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  Dc* d = t.GetDc(dst);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The views point straight into table objects, which is why the lock is held until Copy has
  // finished. Source and target may be the same DC; Copy deals with the overlap.
  View from;
  if (Dc* s = t.GetDc(static_cast<HDC>(src))) {
    from = TargetOf(t, *s);
  } else if (Bitmap* b = dcOnly ? nullptr : t.GetBitmap(src)) {
    from = ViewOf(*b);
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  Copy(TargetOf(t, *d), x, y, width, height, from, srcX, srcY, srcWidth, srcHeight, key);
  return TRUE;
}

// Checks a caller's DIB and its bits, then runs `draw(target, layout)` on the DC's
// pixels under the table's lock; 0 where the DIB, the bits or the DC is refused.
template <typename Draw>
int CopyFromDib(HDC dst, const void* bits, const BITMAPINFO* info, UINT usage, Draw&& draw) {
  // Lives until `draw` returns, as the view made from it borrows its palette.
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
  return draw(TargetOf(t, *d), layout);
}
}  // namespace

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                DWORD rop) {
  if (rop != SRCCOPY) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // The empty key leaves transparency off, and `true` limits the source to a DC handle.
  return CopyFromHandle(dst, x, y, width, height, src, true, srcX, srcY, srcWidth, srcHeight, {});
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  return StretchBlt(dst, x, y, width, height, src, srcX, srcY, width, height, rop);
}

int StretchDIBits(HDC dst, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (rop != SRCCOPY) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  return CopyFromDib(dst, bits, info, usage, [&](const View& target, const DibLayout& layout) {
    View src = CallerView(layout, bits, layout.height);
    // A bottom-up source counts y from its bottom row; the picture stays upright.
    int64_t top = layout.topDown ? srcY : int64_t{layout.height} - srcY - srcHeight;
    // For a bottom-up source of height 100 with srcY = 10 and srcHeight = 20, `top` is 100 - 10 -
    // 20 = 70: rows 70 to 89 of the view, which are rows 10 to 29 counted from the bottom.
    Copy(target, x, y, width, height, src, srcX, top, srcWidth, srcHeight, {});
    // Reports the rows asked for, not the rows left after clipping.
    return srcHeight < 0 ? -srcHeight : srcHeight;
  });
}

int SetDIBitsToDevice(HDC dst, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
  return CopyFromDib(dst, bits, info, usage, [&](const View& target, const DibLayout& layout) {
    int64_t H = layout.height;
    if (startScan >= H || lines == 0) return 0;
    // Scans beyond the end of the image are ignored: with a height of 100, startScan 95 and 10
    // lines, 5 are used.
    int64_t have = std::min<int64_t>(lines, H - startScan);
    // The caller's scans as a view; `base` is the virtual row (from the top) of its
    // first row.
    View src = CallerView(layout, bits, static_cast<int>(have));
    // Example, bottom-up: H = 100, startScan = 20 and 10 lines give base = 70. Drawing the full
    // image then passes 0 - 70 = -70 as the source row, so Copy clips away all but destination
    // rows 70 to 79. Successive bands thus land in the right place with the same x, y and size.
    int64_t base = layout.topDown ? int64_t{startScan} : H - startScan - have;
    // The sizes are unsigned, so this call cannot mirror; widening to 64 bits keeps large values
    // positive.
    int64_t w = width, h = height;
    int64_t top = layout.topDown ? int64_t{srcY} : H - srcY - h;
    Copy(target, x, y, w, h, src, srcX, top - base, w, h, {});
    return static_cast<int>(have);
  });
}

namespace {
BOOL Transparent(HDC dst, int x, int y, int width, int height, HANDLE src, int srcX, int srcY, int srcWidth,
                 int srcHeight, COLORREF key, bool dcOnly) {
  // Negative extents, which would mirror in StretchBlt, are refused here. Zero is let through, and
  // the call then succeeds without drawing.
  if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // RgbOf converts the COLORREF to the order in which Copy compares colours.
  return CopyFromHandle(dst, x, y, width, height, src, dcOnly, srcX, srcY, srcWidth, srcHeight, {true, RgbOf(key)});
}
}  // namespace

BOOL TransparentImage(HDC dst, int x, int y, int width, int height, HANDLE src, int srcX, int srcY, int srcWidth,
                      int srcHeight, COLORREF key) {
  // `false` lets the source be a bitmap handle as well as a DC, so the bitmap need not be selected
  // anywhere.
  return Transparent(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, key, false);
}

BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                    int srcHeight, UINT key) {
  return Transparent(dst, x, y, width, height, src, srcX, srcY, srcWidth, srcHeight, key, true);
}

ceplat::GdiObjectCounts ceplat::GdiObjects() {
  GdiObjectCounts counts;
  {
    Table& t = Objects();
    std::lock_guard lock(t.mutex);
    counts = t.Count();
  }
  // Fonts are counted after the GDI lock is released, so the two parts may be from slightly
  // different moments if other threads create or delete objects.
  counts.fonts = ceplat::internal::FontCount();
  return counts;
}
