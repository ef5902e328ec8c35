// PNG files through libpng: rows bottom-up, blue-green-red(-alpha) order.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "graphics/PixovaInternal.h"

namespace pixova {
namespace {

// libpng requires an error handler that never returns to it. The jump lands on the setjmp in
// Decode, which then returns -1, so a damaged file ends the read instead of the process.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are dropped here; without a handler of its own libpng would print them to stderr.
void PngWarning(png_structp, png_const_charp) {}

// Everything the read allocates, released on every path. It lives outside the
// frame that holds the jump point, so nothing with a destructor is skipped.
struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // The finished rows. On success they outlive this struct and pass to the caller.
  uint8_t* out = nullptr;
  // Set just when alpha is blended away: the four-byte pixels before blending.
  uint8_t* decoded = nullptr;
  // One pointer per file row, into decoded or out, owning no pixels itself.
  png_bytep* rows = nullptr;

  // Clears out even when keepOut is true, so the caller must copy that pointer first or the pixels
  // leak.
  void Free(bool keepOut) {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    png = nullptr;
    info = nullptr;
    delete[] decoded;
    decoded = nullptr;
    delete[] rows;
    rows = nullptr;
    if (!keepOut) delete[] out;
    out = nullptr;
  }
};

// Returns 1 on success, 0 after a refused file (text logged), -1 after a libpng error.
int Decode(PngRead& r, FILE* file, bool keepAlpha, int32_t* width, int32_t* height, int32_t* bitsPerPixel) {
  // Catches errors from the libpng calls below. The buffers hang on r, which belongs to the
  // caller, so the pointers set after this point are still there to be freed after a jump.
  if (setjmp(png_jmpbuf(r.png))) return -1;
  png_init_io(r.png, file);
  png_read_info(r.png, r.info);
  const png_uint_32 w = png_get_image_width(r.png, r.info);
  const png_uint_32 h = png_get_image_height(r.png, r.info);
  const int depth = png_get_bit_depth(r.png, r.info);
  const int type = png_get_color_type(r.png, r.info);
  if (type == PNG_COLOR_TYPE_PALETTE) {
    Log(u"{PNG error} palette PNG does not suported\n");
    return 0;
  }
  if (depth == 16) png_set_strip_16(r.png);
  // Palette files are already refused, so a depth below 8 can only be grey here.
  if (depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  // Grey pictures come out as blue-green-red too.
  if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r.png);
  png_set_bgr(r.png);
  png_set_interlace_handling(r.png);
  // Applies the conversions above to the info, so the channel count and row size read next
  // describe the delivered pixels, not those in the file.
  png_read_update_info(r.png, r.info);

  const int channels = png_get_channels(r.png, r.info);
  const uint64_t rowBytes = png_get_rowbytes(r.png, r.info);
  const int pixelBits = channels * 8;  // as delivered
  // Rounds a row up to a multiple of four bytes: 5 pixels of 3 bytes take 15, stored as 16.
  const uint64_t stride = (rowBytes + 3) & ~uint64_t{3};
  const bool composite = pixelBits == 32 && !keepAlpha;
  const uint64_t outStride = composite ? ((static_cast<uint64_t>(w) * 3 + 3) & ~uint64_t{3}) : stride;
  if (static_cast<uint64_t>(h) * stride > INT32_MAX || static_cast<uint64_t>(h) * outStride > INT32_MAX) {
    Log(u"{PNG error} image too large\n");
    return 0;
  }
  r.out = new (std::nothrow) uint8_t[h * outStride];
  r.rows = new (std::nothrow) png_bytep[h];
  if (composite) r.decoded = new (std::nothrow) uint8_t[h * stride];
  if (!r.out || !r.rows || (composite && !r.decoded)) {
    Log(u"{PNG error} out of memory\n");
    return 0;
  }
  // Also gives the padding at the end of each row a defined value, which neither decoding nor
  // blending writes.
  std::memset(r.out, 255, h * outStride);
  // The file's first row is the picture's top, the last row of the output.
  uint8_t* target = composite ? r.decoded : r.out;
  for (png_uint_32 y = 0; y < h; ++y) r.rows[y] = target + (h - 1 - y) * stride;
  png_read_image(r.png, r.rows);
  png_read_end(r.png, nullptr);
  if (composite) {
    for (png_uint_32 y = 0; y < h; ++y) {
      const uint8_t* src = r.decoded + y * stride;
      uint8_t* dst = r.out + y * outStride;
      for (png_uint_32 x = 0; x < w; ++x) {
        const int a = src[x * 4 + 3];
        // Blends over white. The shift rounds down, so alpha 255 gives the source back exactly (0:
        // -65025 >> 8 is -255, result 0), and alpha 0 gives 255.
        for (int k = 0; k < 3; ++k) dst[x * 3 + k] = static_cast<uint8_t>(255 + ((src[x * 4 + k] - 255) * a >> 8));
      }
    }
  }
  *width = static_cast<int32_t>(w);
  *height = static_cast<int32_t>(h);
  *bitsPerPixel = composite ? 24 : pixelBits;
  return 1;
}

}  // namespace

int32_t ReadPngFile(PixovaModule*, FILE* file, int32_t* width, int32_t* height, int32_t* bitsPerPixel, uint8_t** pixels,
                    uint8_t keepAlpha) {
  if (!file) {
    Log(u"{Pixova}%s\n", u"{Pixova} File pointer is NULL");
    return 0;
  }
  PngRead r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!r.png) {
    Log(u"{PNG error} Failed to create PNG structure\n");
    return 0;
  }
  r.info = png_create_info_struct(r.png);
  if (!r.info) {
    Log(u"{PNG error} Failed to initialize PNG info structure\n");
    r.Free(false);
    return 0;
  }
  int32_t w = 0;
  int32_t h = 0;
  int32_t bits = 0;
  const int result = Decode(r, file, keepAlpha != 0, &w, &h, &bits);
  // Decode has already logged the reason for a 0, so only the jump needs a text here.
  if (result < 0) Log(u"{PNG error} error call from png error handlers\n");
  if (result <= 0) {
    r.Free(false);
    return 0;
  }
  uint8_t* out = r.out;
  r.Free(true);
  if (width) *width = w;
  if (height) *height = h;
  if (bitsPerPixel) *bitsPerPixel = bits;
  // The caller now owns the array and must release it with delete[]; the file is left open.
  if (pixels) {
    *pixels = out;
  } else {
    delete[] out;
  }
  return 1;
}

}  // namespace pixova
