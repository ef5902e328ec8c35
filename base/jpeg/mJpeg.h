// The program's JPEG layer on libjpeg: DIBs to and from JPEG data in memory, image
// sizes, resizing by bilinear resampling, centre crops and thumbnails. Every buffer
// returned is allocated with new[] and belongs to the caller (delete[]).
#pragma once
#include <cstdint>

#include "ceplat/Gdi.h"

struct jpeg_compress_struct;
struct jpeg_decompress_struct;

struct mJpegSize {
  int32_t width;
  int32_t height;
};

struct mJpeg {
  // A bottom-up DIB of 24 or 32 bits to JPEG; quality above 100 = the library's
  // default. The byte count goes to *count. Null on refusal or error.
  static uint8_t* EncodeDib(const BITMAPINFOHEADER* header, const uint8_t* pixels, uint32_t* count, int quality);
  // JPEG data to pixels of 16, 24 or 32 bits; the header is filled. topDown 0 gives
  // bottom-up rows and a positive height. Null when the pixels would exceed `limit`
  // bytes (0xFFFFFFFF = no limit), on error, or without memory.
  static uint8_t* DecodeToDib(const uint8_t* data, uint32_t size, BITMAPINFOHEADER* header, int bitsPerPixel,
                              int topDown, uint32_t limit);
  // The size of a picture fitted into (fill 0) or covering (fill 1) a box; at least 1.
  static void FitSize(int sourceWidth, int sourceHeight, int boxWidth, int boxHeight, int* outWidth, int* outHeight,
                      int fill);
  // Bilinear resampling from a decompressor with its header read into a compressor
  // with a destination. 0, or -1.
  static int Resample(jpeg_decompress_struct* source, jpeg_compress_struct* target, int outWidth, int outHeight);
  // A JPEG file (device path) resized to fit or cover a box.
  static uint8_t* ResizeFile(const char16_t* path, int boxWidth, int boxHeight, uint32_t* count, int fill);
  // The picture size of a JPEG file; (0, 0) when it cannot be read.
  static mJpegSize* GetImageSize(mJpegSize* out, const char16_t* path);
  // The centre target width x height of a 24-bit picture (rows keep their order).
  static uint8_t* CropCentre(const uint8_t* pixels, int width, int height, int targetWidth, int targetHeight);
  // A thumbnail JPEG: fit mode as ResizeFile; fill mode exactly the box size.
  static uint8_t* MakeThumbnail(const char16_t* path, int boxWidth, int boxHeight, uint32_t* count, int fill);
  // Two thumbnails of one file from one decode, each what MakeThumbnail makes for its
  // box and mode, with its byte count. When either cannot be made both are null.
  static void MakeThumbnails(const char16_t* path, const int boxWidth[2], const int boxHeight[2], const int fill[2],
                             uint8_t* out[2], uint32_t count[2]);
};
