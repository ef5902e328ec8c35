// libFuzzer target: the program's JPEG layer mJpeg, called directly. The input is
// decoded at 16, 24 and 32 bits in both row orders; as a file it is measured, resized
// into a box (fit and cover) and made into a thumbnail, and what those give back is
// decoded again to check its size against FitSize.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/jpeg/mJpeg.h"
#include "fuzz/ContentFuzzSupport.h"

using contentfuzz::Require;

namespace {

constexpr uint32_t kPixelLimit = 8u << 20;     // bytes of decoded pixels
constexpr int64_t kResizeLimit = 1024 * 1024;  // pixels of a picture we resize
const char16_t* const kPath = u"\\input.jpg";
std::string g_file;

size_t Stride(const BITMAPINFOHEADER& h) {
  return ((static_cast<size_t>(h.biWidth) * h.biBitCount / 8) + 3) & ~size_t{3};
}

// Decodes and checks the header against the picture's rows; returns the size.
bool Decode(const uint8_t* data, size_t size, int bits, int topDown, mJpegSize* out) {
  BITMAPINFOHEADER header{};
  uint8_t* pixels = mJpeg::DecodeToDib(data, static_cast<uint32_t>(size), &header, bits, topDown, kPixelLimit);
  if (!pixels) return false;
  Require(header.biBitCount == bits && header.biWidth > 0 && header.biHeight != 0, "a decoded header");
  Require((header.biHeight < 0) == (topDown != 0), "the row order asked for");
  const size_t rows = static_cast<size_t>(std::abs(header.biHeight));
  Require(header.biSizeImage == Stride(header) * rows, "the image size is stride x rows");
  Require(header.biSizeImage <= kPixelLimit, "the caller's limit holds");
  volatile uint8_t last = pixels[header.biSizeImage - 1];  // a short buffer shows here
  (void)last;
  delete[] pixels;
  if (out) *out = mJpegSize{header.biWidth, static_cast<int32_t>(rows)};
  return true;
}

// A JPEG made by ResizeFile or MakeThumbnail decodes to `width` x `height`.
void CheckMade(uint8_t* jpeg, uint32_t count, int width, int height) {
  if (!jpeg) return;
  Require(count > 0, "a made JPEG has bytes");
  mJpegSize made{};
  Require(Decode(jpeg, count, 24, 0, &made), "a made JPEG decodes");
  Require(made.width == width && made.height == height, "a made JPEG has the size asked for");
  delete[] jpeg;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("jpegfuzz");
  g_file = contentfuzz::Native("input.jpg");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mJpegSize decoded{0, 0};
  bool any = false;
  for (int bits : {16, 24, 32}) {
    for (int topDown : {0, 1}) {
      mJpegSize s{};
      if (!Decode(data, size, bits, topDown, &s)) continue;
      Require(!any || (s.width == decoded.width && s.height == decoded.height), "every depth gives one size");
      decoded = s;
      any = true;
    }
  }

  if (!contentfuzz::WriteFile(g_file, data, size)) return 0;
  mJpegSize measured{-1, -1};
  Require(mJpeg::GetImageSize(&measured, kPath) == &measured, "GetImageSize answers its output");
  Require(measured.width >= 0 && measured.height >= 0, "a size is never negative");
  if (any) Require(measured.width == decoded.width && measured.height == decoded.height, "the size is the picture's");
  if (measured.width == 0 || measured.height == 0) return 0;
  if (static_cast<int64_t>(measured.width) * measured.height > kResizeLimit) return 0;

  // A box from the input's size, so that different inputs try different boxes.
  const int boxWidth = 1 + static_cast<int>(size % 97);
  const int boxHeight = 1 + static_cast<int>((size / 97) % 89);
  for (int fill : {0, 1}) {
    int w = 0, h = 0;
    mJpeg::FitSize(measured.width, measured.height, boxWidth, boxHeight, &w, &h, fill);
    Require(w >= 1 && h >= 1, "a fitted size is at least 1");
    uint32_t count = 0;
    CheckMade(mJpeg::ResizeFile(kPath, boxWidth, boxHeight, &count, fill), count, w, h);
    count = 0;
    uint8_t* thumb = mJpeg::MakeThumbnail(kPath, boxWidth, boxHeight, &count, fill);
    if (fill) {
      CheckMade(thumb, count, boxWidth, boxHeight);
    } else {
      CheckMade(thumb, count, w, h);
    }
  }
  return 0;
}
