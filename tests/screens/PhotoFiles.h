// Picture files for the photo and image picker tests: JPEGs of a given size made by the
// program's JPEG layer, and PNGs (RGB, RGBA, palette) written with libpng.
#pragma once
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/jpeg/mJpeg.h"

namespace photofiles {

// A w x h JPEG of a diagonal gradient.
inline std::string JpegBytes(int w, int h) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = w;
  header.biHeight = h;
  header.biPlanes = 1;
  header.biBitCount = 24;
  const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
  std::vector<uint8_t> pixels(stride * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &pixels[stride * static_cast<size_t>(y) + static_cast<size_t>(x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
      p[2] = 128;
    }
  uint32_t count = 0;
  uint8_t* jpeg = mJpeg::EncodeDib(&header, pixels.data(), &count, 90);
  std::string bytes(reinterpret_cast<const char*>(jpeg), count);
  delete[] jpeg;
  return bytes;
}

// The size a JPEG's header gives.
inline bool JpegSize(const uint8_t* data, uint32_t size, int* w, int* h) {
  BITMAPINFOHEADER header{};
  uint8_t* pixels = mJpeg::DecodeToDib(data, size, &header, 24, 0, 0xFFFFFFFFu);
  if (!pixels) return false;
  delete[] pixels;
  *w = header.biWidth;
  *h = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  return true;
}

enum class PngKind { kRgb, kRgba, kPalette };

// A w x h PNG file at a native path; the RGBA one is half transparent on its left half.
inline bool WritePng(const std::string& native, int w, int h, PngKind kind) {
  FILE* f = std::fopen(native.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  const int type = kind == PngKind::kRgb    ? PNG_COLOR_TYPE_RGB
                   : kind == PngKind::kRgba ? PNG_COLOR_TYPE_RGB_ALPHA
                                            : PNG_COLOR_TYPE_PALETTE;
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[2] = {{255, 0, 0}, {0, 0, 255}};
  if (kind == PngKind::kPalette) png_set_PLTE(png, info, palette, 2);
  png_write_info(png, info);
  const int channels = kind == PngKind::kRgba ? 4 : kind == PngKind::kRgb ? 3 : 1;
  std::vector<uint8_t> row(static_cast<size_t>(w) * channels);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &row[static_cast<size_t>(x) * channels];
      if (kind == PngKind::kPalette) {
        p[0] = static_cast<uint8_t>((x / 8 + y / 8) % 2);
        continue;
      }
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 200;
      if (channels == 4) p[3] = x < w / 2 ? 128 : 255;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace photofiles
