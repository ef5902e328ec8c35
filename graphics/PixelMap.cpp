// Pixel maps: 32-bit images made from TGA images, drawn with per-pixel alpha.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <agg_image_accessors.h>
#include <agg_pixfmt_rgb.h>
#include <agg_pixfmt_rgba.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_span_allocator.h>
#include <agg_span_image_filter_rgba.h>
#include <agg_span_interpolator_linear.h>
#include <agg_trans_affine.h>
#include "graphics/PixovaInternal.h"

namespace pixova {
namespace {

// Makes pixel maps from 32-bit TGA images and blends them onto the 24-bit surface. Creating one
// finds a free slot, checks the image and lets StoreNewMap copy the pixels; the slot is filled
// last, so a failure leaves it empty. The plain, sliced and mirrored drawing calls add the
// module's origin and meet in BlendColumns, which clips and blends. DrawPixelmapTransformed
// instead uses AGG to fill the shared path with a scaled picture. Map and surface rows are both
// bottom-up in memory, so BlendColumns needs no vertical flip.
PixovaHandle StoreNewMap(PixovaModule* m, int index, int width, int height, const uint8_t* pixels) {
  auto* map = new (std::nothrow) PixovaPixelMap;
  if (!map) return kPixovaNoObject;
  if (!map->map.Create(width, height, 32, 0)) {
    delete map;
    return kPixovaNoObject;
  }
  // Rows of 4-byte pixels need no padding, so one copy takes the whole picture. The caller must
  // supply width x height x 4 bytes and keeps ownership of them.
  std::memcpy(map->map.Bits(), pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  m->pixelMaps[index] = map;
  // 0x0300 is the pixel-map type in the high byte, so slot 5 becomes 0x0305, which LookupPixelMap
  // accepts.
  return static_cast<PixovaHandle>(0x0300 + index);
}

// Moves d towards s by a / 256. Because of the 256, full alpha can fall one short: from 0 to 255
// with alpha 255 gives 65025 >> 8 = 254.
inline void Blend(uint8_t& d, int s, int a) { d = static_cast<uint8_t>(d + ((s - d) * a >> 8)); }

// The fourth source byte is the alpha, and the first three are in the same order as the surface
// bytes. Leaving early on alpha 0 only saves work, as the blend would change nothing.
inline void BlendOnto(uint8_t* d, const uint8_t* s) {
  const int a = s[3];
  if (a == 0) return;
  Blend(d[0], s[0], a);
  Blend(d[1], s[1], a);
  Blend(d[2], s[2], a);
}

// Blends columns [first, first + count) of a bottom-up 4-byte picture onto the
// surface; `mirrored` takes them right to left. (x, y) is the top-left corner on
// the surface, origin already added. The rectangle is clipped to the surface once,
// so the loops touch only pixels on it.
void BlendColumns(PixovaModule* m, int64_t x, int64_t y, const uint8_t* bits, int width, int height, int first,
                  int count, bool mirrored) {
  if (!m->target || !m->target->buffer || !bits) return;
  const int64_t surfaceWidth = m->target->width;
  const int64_t surfaceHeight = m->target->height;
  const size_t surfaceStride = static_cast<size_t>(std::abs(m->target->stride));
  const size_t mapStride = static_cast<size_t>(width) * 4;
  // Map row j lands on surface memory row rowOffset + j (bottom-up); drawn column k
  // on surface column x + k.
  const int64_t rowOffset = surfaceHeight - y - height;
  // j0 .. j1 are the map rows that land on the surface. With surface height 100, y 90 and map
  // height 20, rowOffset is -10, so only map rows 10 .. 19, the upper half of the picture, are
  // drawn on memory rows 0 .. 9.
  const int64_t j0 = std::max<int64_t>(0, -rowOffset);
  const int64_t j1 = std::min<int64_t>(height, surfaceHeight - rowOffset);
  // The same for columns: x = -5 starts at k0 = 5.
  const int64_t k0 = std::max<int64_t>(0, -x);
  const int64_t k1 = std::min<int64_t>(count, surfaceWidth - x);
  // Also catches an empty slice; past this point the unsigned column count cannot wrap.
  if (j0 >= j1 || k0 >= k1) return;
  const size_t columns = static_cast<size_t>(k1 - k0);
  for (int64_t j = j0; j < j1; ++j) {
    uint8_t* d =
        m->target->buffer + surfaceStride * static_cast<size_t>(rowOffset + j) + static_cast<size_t>(x + k0) * 3;
    const uint8_t* row = bits + mapStride * static_cast<size_t>(j);
    if (mirrored) {
      // The slice is read from its right end: with first 10 and count 4, drawn column 0 takes map
      // column 13 and column 3 takes 10. Clipping at the left edge therefore drops the slice's
      // rightmost columns.
      const uint8_t* s = row + static_cast<size_t>(first + count - 1 - k0) * 4;
      for (size_t n = 0; n < columns; ++n) BlendOnto(d + n * 3, s - n * 4);
    } else {
      const uint8_t* s = row + static_cast<size_t>(first + k0) * 4;
      for (size_t n = 0; n < columns; ++n) BlendOnto(d + n * 3, s + n * 4);
    }
  }
}

// The sum is made in 64 bits so that large arguments cannot wrap past the width check. A count of
// 0 fits and simply draws nothing.
bool SliceFits(PixovaPixelMap* map, int32_t first, int32_t count) {
  if (first < 0 || count < 0 || static_cast<int64_t>(first) + count > map->map.Width()) {
    Log(u"{Pixova}tga size error\n");
    return false;
  }
  return true;
}

}  // namespace

PixovaHandle CreatePixelMapFromTgaFile(PixovaModule* m, FILE* file, int32_t format) {
  const int index = FreePixelMapIndex(m);
  // A full table ends the call before anything is read from the file.
  if (index < 0) return kPixovaNoObject;
  if (format != 0) {
    Log(u"{Pixova}%s\n", u"{Pixova} Invaildate Pixelmap format");
    return kPixovaNoObject;
  }
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerPixel = 0;
  uint8_t* pixels = nullptr;
  if (!ReadTgaFile(m, file, &width, &height, &bytesPerPixel, &pixels)) return kPixovaNoObject;
  const PixovaHandle handle = StoreNewMap(m, index, width, height, pixels);
  // StoreNewMap has made its own copy, so the buffer is freed whether or not that succeeded.
  delete[] pixels;
  return handle;
}

// Reads the image straight from memory. A byteCount of 0 means the length is not given: both
// length checks are skipped, and the caller must make sure the header and all pixels are there.
PixovaHandle CreatePixelMapFromTga(PixovaModule* m, const uint8_t* image, int32_t byteCount) {
  if (!image) {
    Log(u"{Pixova}%s\n", u"{Pixova} Invaildate file__file open error");
    return kPixovaNoObject;
  }
  const int index = FreePixelMapIndex(m);
  if (index < 0) return kPixovaNoObject;
  // A TGA header is 18 bytes, and the fields read below lie within it.
  if (byteCount != 0 && byteCount < 18) {
    Log(u"{Pixova}%s\n", u"TGA_ERR_UNEXPECTED_EOF");
    return kPixovaNoObject;
  }
  // Width and height are little-endian 16-bit values: the bytes 0x40, 0x01 give 320.
  const int width = image[12] | (image[13] << 8);
  const int height = image[14] | (image[15] << 8);
  // Only image type 2, uncompressed true colour, with 32 bits per pixel is taken, because the
  // pixels are copied as they are.
  if (static_cast<int64_t>(width) * height == 0 || image[16] != 32 || image[2] != 2) {
    Log(u"{Pixova}%s\n", u"TGA_ERR_NOT_SUPORTED_FORMAT\n");
    return kPixovaNoObject;
  }
  // Computed in 64 bits, since two 16-bit sides times 4 can exceed 32 bits. A 64 x 32 image needs
  // 18 + 8192 = 8210 bytes.
  const uint64_t needed = 18 + static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (byteCount != 0 && static_cast<uint64_t>(byteCount) < needed) {
    Log(u"{Pixova}%s\n", u"TGA_ERR_UNEXPECTED_EOF");
    return kPixovaNoObject;
  }
  // The pixels are taken from right behind the header, so the image must not carry an ID field or
  // a colour map.
  return StoreNewMap(m, index, width, height, image + 18);
}

void DrawPixelmapAt(PixovaModule* m, int32_t x, int32_t y, PixovaPixelMap* map) {
  if (!map) return;
  BlendColumns(m, static_cast<int64_t>(x) + m->originX, static_cast<int64_t>(y) + m->originY, map->map.Bits(),
               map->map.Width(), map->map.Height(), 0, map->map.Width(), false);
}

void DrawPixelmapSlice(PixovaModule* m, int32_t x, int32_t y, PixovaPixelMap* map, int32_t first, int32_t count) {
  if (!map || !SliceFits(map, first, count)) return;
  BlendColumns(m, static_cast<int64_t>(x) + m->originX, static_cast<int64_t>(y) + m->originY, map->map.Bits(),
               map->map.Width(), map->map.Height(), first, count, false);
}

void DrawPixelmapSliceMirrored(PixovaModule* m, int32_t x, int32_t y, PixovaPixelMap* map, int32_t first,
                               int32_t count) {
  if (!map || !SliceFits(map, first, count) || count == 0) return;
  BlendColumns(m, static_cast<int64_t>(x) + m->originX, static_cast<int64_t>(y) + m->originY, map->map.Bits(),
               map->map.Width(), map->map.Height(), first, count, true);
}

// The result tells whether the handle named a pixel map; it is 1 even if the picture lies wholly
// off the surface.
int32_t DrawPixelmap(PixovaModule* m, int32_t x, int32_t y, PixovaHandle handle) {
  PixovaPixelMap* map = LookupPixelMap(m, handle);
  if (!map) {
    Log(u"{Pixova} Invalidate object.(DrawPixelmap)\n");
    return 0;
  }
  DrawPixelmapAt(m, x, y, map);
  return 1;
}

// `first` and `count` choose a range of map columns, and (x, y) is where the slice's own left edge
// goes. A range outside the map is logged and not drawn, yet the result is still 1.
int32_t DrawPixelmapList(PixovaModule* m, int32_t x, int32_t y, PixovaHandle handle, int32_t first, int32_t count,
                         uint8_t mirrored) {
  PixovaPixelMap* map = LookupPixelMap(m, handle);
  if (!map) {
    Log(u"{Pixova} Invalidate object.(DrawPixelmap List)\n");
    return 0;
  }
  if (mirrored) {
    DrawPixelmapSliceMirrored(m, x, y, map, first, count);
  } else {
    DrawPixelmapSlice(m, x, y, map, first, count);
  }
  return 1;
}

// Blends a picture the caller holds, without making a pixel map. The bytes must be laid out like
// one: 4 per pixel with alpha last, rows bottom-up and unpadded.
void BlendImage(PixovaModule* m, int32_t x, int32_t y, const uint8_t* bytes, int32_t width, int32_t height) {
  if (!bytes || width <= 0 || height <= 0) return;
  BlendColumns(m, static_cast<int64_t>(x) + m->originX, static_cast<int64_t>(y) + m->originY, bytes, width, height, 0,
               width, false);
}

// The source values come in reverse order: s2 is first in the list and s0 last, but each is still
// blended into the destination of the same number. BlendPixel4 lists them in ascending order.
void BlendPixel(PixovaModule*, uint8_t* d0, uint8_t* d1, uint8_t* d2, int32_t s2, int32_t s1, int32_t s0,
                int32_t alpha) {
  Blend(*d0, s0, alpha);
  Blend(*d1, s1, alpha);
  Blend(*d2, s2, alpha);
}

void BlendPixel4(PixovaModule*, uint8_t* d0, uint8_t* d1, uint8_t* d2, uint8_t* d3, int32_t s0, int32_t s1, int32_t s2,
                 int32_t alpha) {
  Blend(*d0, s0, alpha);
  Blend(*d1, s1, alpha);
  Blend(*d2, s2, alpha);
  // The alpha is both the value aimed at and the weight: a d3 of 0 with alpha 128 becomes 128 *
  // 128 >> 8 = 64.
  Blend(*d3, alpha, alpha);
}

// Fills the shared path with the pixel map's picture, scaled by `scale`.
void DrawPixelmapTransformed(PixovaModule* m, PixovaHandle handle, uint8_t filtered, int32_t scale) {
  PixovaPixelMap* map = LookupPixelMap(m, handle);
  if (!map) {
    Log(u"{Pixova} Invalidate object.(DrawPixelmap)\n");
    return;
  }
  // A scale of 0 or less maps nothing onto the path.
  if (!m->target || !m->target->buffer || scale <= 0) return;
  agg::rendering_buffer surface(m->target->buffer, m->target->width, m->target->height, m->target->stride);
  agg::pixfmt_bgr24 pixf(surface);
  agg::renderer_base<agg::pixfmt_bgr24> base(pixf);
  // The pixel map's rows are bottom-up: a negative stride makes row 0 its top.
  const int mapStride = static_cast<int>(map->map.Stride());
  agg::rendering_buffer image(map->map.Bits(), map->map.Width(), map->map.Height(), -mapStride);
  agg::pixfmt_bgra32 imagePixf(image);
  // The interpolator goes from surface pixels back to picture pixels, so the scaling has to be
  // inverted: at scale 2, surface position (10, 6) reads near (5, 3). The matrix has no offset, so
  // the picture is anchored at the surface's corner and not at the path.
  agg::trans_affine matrix = agg::trans_affine_scaling(scale);
  matrix.invert();
  agg::span_interpolator_linear<> interpolator(matrix);
  agg::span_allocator<agg::rgba8> allocator;
  using Source = agg::image_accessor_clip<agg::pixfmt_bgra32>;
  // Positions beyond the picture read as fully transparent, so parts of the path it does not cover
  // leave the surface unchanged.
  Source source(imagePixf, agg::rgba8(0, 0, 0, 0));
  SharedState& s = Shared();
  s.rasterizer.reset();
  // The path must have been built before this call and is not cleared here. It is used in surface
  // coordinates as it stands, with no origin added.
  s.rasterizer.add_path(s.path);
  // `filtered` blends neighbouring picture pixels for a smooth result; otherwise the nearest pixel
  // is taken, which keeps hard edges when enlarging.
  if (filtered) {
    agg::span_image_filter_rgba_bilinear_clip<agg::pixfmt_bgra32, agg::span_interpolator_linear<>> span(
        imagePixf, agg::rgba8(0, 0, 0, 0), interpolator);
    agg::render_scanlines_aa(s.rasterizer, s.scanline, base, allocator, span);
  } else {
    agg::span_image_filter_rgba_nn<Source, agg::span_interpolator_linear<>> span(source, interpolator);
    agg::render_scanlines_aa(s.rasterizer, s.scanline, base, allocator, span);
  }
}

}  // namespace pixova
