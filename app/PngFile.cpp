/*
 * Checks the picture's measures, opens the target file, then feeds libpng one converted row at a
 * time. Every failure after the file is opened closes it and reports false, with a text when the
 * caller passed an error string.
 */
#include "app/PngFile.h"

#include <png.h>

#include <cstdio>
#include <vector>

bool WritePngFile(const std::string& path, const uint8_t* bottomRow, int width, int height, int stride,
                  std::string* error) {
  if (!bottomRow || width <= 0 || height <= 0 || stride < width * 3) {
    if (error) *error = "no picture";
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    if (error) *error = "out of memory";
    return false;
  }
  // Built before setjmp, so a jump back from libpng does not skip its construction or destructor.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    if (error) *error = "write failed";
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    // PNG rows run top down, so the last stored row goes first: with height 3, y 0 reads row 2.
    const uint8_t* src = bottomRow + static_cast<size_t>(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      row[x * 3] = src[x * 3 + 2];
      row[x * 3 + 1] = src[x * 3 + 1];
      row[x * 3 + 2] = src[x * 3];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
  const bool closed = std::fclose(f) == 0;
  if (!closed && error) *error = "write failed";
  return closed;
}
