// The JPEG layer on pictures made by the JPEG writer, and on damaged or hostile data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "base/jpeg/mJpeg.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnv.h"
#include "tools/imgwriters/ImgWriters.h"

// Refused allocations return null under the sanitizer as in the plain build.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// Each test gets its own root directory and log capture, so files and logged texts do not carry
// over from one test to the next. Most pictures are synthetic: a colour function goes through
// MakeDib or JpegOf, then through the layer, and the pixels or bytes are compared. Members are
// destroyed in reverse order, so the log capture goes before the environment.
class Jpeg : public ::testing::Test {
 protected:
  // The whole list is compared in the tests, so a test that checks texts in several steps calls
  // console_.Clear() between them.
  std::vector<std::u16string> Logged() const { return console_.Logged(); }
  // Writes a file below the root and gives its device path.
  std::u16string Put(const std::string& name, const std::string& bytes) {
    env_.WriteFile(name, bytes);
    // Each char is widened on its own, so the name has to be plain ASCII. One backslash in front
    // makes it a path from the root: "photo.jpg" becomes "\photo.jpg".
    return u"\\" + std::u16string(name.begin(), name.end());
  }
  TestEnv env_;
  LogCapture console_;
};

// Header and pixel bytes travel together because the stride and the row order can only be worked
// out from the header. Empty bits stand for a failed decode.
struct Dib {
  BITMAPINFOHEADER header{};
  std::vector<uint8_t> bits;
  // DIB rows are padded to a multiple of four bytes. Six pixels at 24 bits are 144 bits, 18 bytes,
  // and so a stride of 20; at 16 bits they are 12 bytes and need no padding.
  int Stride() const { return ((header.biWidth * header.biBitCount + 7) / 8 + 3) & ~3; }
  // Blue, green, red at (x, y), y from the top.
  const uint8_t* At(int x, int y) const {
    const int h = std::abs(header.biHeight);
    // A positive height means the bottom row comes first in memory, a negative one the top row.
    // With height 16, y = 0 is memory row 15; with height -16 it is row 0. Tests can therefore
    // compare pictures of either order by the same coordinates.
    const int row = header.biHeight > 0 ? h - 1 - y : y;
    return &bits[static_cast<size_t>(row) * Stride() + x * header.biBitCount / 8];
  }
};

// A bottom-up DIB whose pixel (x, y from the top) is (r, g, b) of `colour`.
template <typename F>
Dib MakeDib(int width, int height, int bitCount, F colour) {
  Dib d;
  d.header.biSize = 40;
  d.header.biWidth = width;
  d.header.biHeight = height;
  d.header.biPlanes = 1;
  d.header.biBitCount = static_cast<WORD>(bitCount);
  // The fill value stays in the row padding and, at 32 bits, in the fourth byte of each pixel,
  // since the loop writes three bytes only. An encoder that let those bytes into the picture would
  // give different output for 24 and 32 bits.
  d.bits.assign(static_cast<size_t>(d.Stride()) * height, 0x5A);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto [r, g, b] = colour(x, y);
      // The rows are laid bottom-up by hand to match the positive height; At would give the same
      // place but only for reading.
      uint8_t* p = &d.bits[static_cast<size_t>(height - 1 - y) * d.Stride() + x * bitCount / 8];
      p[0] = static_cast<uint8_t>(b);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(r);
    }
  }
  return d;
}

// Red runs from 0 to 255 across and green from 0 to 255 down. Both sizes must be at least 2,
// because the divisor is the size less one; callers with a single row or column pass 2 instead.
// Coordinates past the given size exceed 255 and wrap when they are stored as bytes.
auto Gradient(int width, int height) {
  return [=](int x, int y) { return std::tuple<int, int, int>{x * 255 / (width - 1), y * 255 / (height - 1), 128}; };
}

// A JPEG file of width x height from the writer, colours from `colour`.
template <typename F>
std::string JpegOf(int width, int height, F colour, imgw::JpegOptions o = {}) {
  // Samples are interleaved, rows from the top without padding, which differs from the DIB layout
  // in order, stride and channel sequence.
  std::vector<uint8_t> samples;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto [r, g, b] = colour(x, y);
      const int c[3] = {r, g, b};
      if (o.components == 1) {
        samples.push_back(static_cast<uint8_t>(r));
      } else {
        // The modulo lets a fourth component repeat red, so four-component files can be made from
        // the same three-colour functions.
        for (int k = 0; k < o.components; ++k) samples.push_back(static_cast<uint8_t>(c[k % 3]));
      }
    }
  }
  return imgw::WriteJpeg(o, width, height, samples);
}

// Wraps the raw decode call and takes over its result: the array is copied into the Dib and
// released with delete[]. The defaults ask for 24 bits, bottom-up, with no effective limit on the
// pixel bytes.
Dib Decode(const uint8_t* data, uint32_t size, int bits = 24, int topDown = 0, uint32_t limit = 0xFFFFFFFFu) {
  Dib d;
  uint8_t* px = mJpeg::DecodeToDib(data, size, &d.header, bits, topDown, limit);
  if (px) {
    // The length comes from the header the decoder has just filled in. The absolute value is
    // needed because a top-down result carries a negative height.
    d.bits.assign(px, px + static_cast<size_t>(d.Stride()) * std::abs(d.header.biHeight));
    delete[] px;
  }
  return d;
}
Dib Decode(const std::string& jpeg, int bits = 24, int topDown = 0, uint32_t limit = 0xFFFFFFFFu) {
  return Decode(reinterpret_cast<const uint8_t*>(jpeg.data()), static_cast<uint32_t>(jpeg.size()), bits, topDown,
                limit);
}

// Peak signal-to-noise ratio in decibels over the three colour channels. Reading through At lets
// the two pictures differ in depth and row order, but both must cover width x height.
double Psnr(const Dib& a, const Dib& b, int width, int height) {
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < 3; ++k) {
        const double d = a.At(x, y)[k] - b.At(x, y)[k];
        sum += d * d;
      }
    }
  }
  const double mse = sum / (width * height * 3.0);
  // Identical pictures have no error to divide by, so they get a fixed high figure. A mean squared
  // error of 65 gives about 30 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(Jpeg, EncodedDibsDecodeCloseToTheOriginal) {
  for (int bits : {24, 32}) {
    const Dib source = MakeDib(97, 61, bits, Gradient(97, 61));
    // The count starts at a value no real file would have, so the check below fails if the encoder
    // leaves it alone.
    uint32_t count = 7;
    uint8_t* jpeg = mJpeg::EncodeDib(&source.header, source.bits.data(), &count, 90);
    ASSERT_NE(jpeg, nullptr) << bits;
    // A fatal check, because the end marker is read at count - 2 and a tiny count would index
    // before the array.
    ASSERT_GT(count, 100u);
    // A JPEG stream starts with the marker FF D8 and ends with FF D9; finding the latter at the
    // very end shows that count covers the whole file and nothing after it.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[count - 2], 0xFF);
    EXPECT_EQ(jpeg[count - 1], 0xD9);
    const Dib back = Decode(jpeg, count);
    delete[] jpeg;
    ASSERT_FALSE(back.bits.empty());
    EXPECT_EQ(back.header.biWidth, 97);
    EXPECT_EQ(back.header.biHeight, 61);
    // 30 dB allows a root mean square error of about 8 levels in 255, room for the loss at quality
    // 90 but not for swapped channels or flipped rows.
    EXPECT_GT(Psnr(source, back, 97, 61), 30.0) << bits;
  }
}

TEST_F(Jpeg, QualityAboveHundredIsTheLibraryDefault) {
  const Dib source = MakeDib(40, 24, 24, Gradient(40, 24));
  auto encode = [&](int quality) {
    uint32_t count = 0;
    uint8_t* jpeg = mJpeg::EncodeDib(&source.header, source.bits.data(), &count, quality);
    std::string s(reinterpret_cast<const char*>(jpeg), count);
    delete[] jpeg;
    return s;
  };
  // 75 is the quality libjpeg's own defaults use. The second comparison shows that quality changes
  // the bytes at all, without which the first would prove nothing.
  EXPECT_EQ(encode(101), encode(75));
  EXPECT_NE(encode(100), encode(75));
}

TEST_F(Jpeg, EncodeRefusesWhatItCannotTake) {
  Dib d = MakeDib(4, 4, 24, Gradient(4, 4));
  uint32_t count = 5;
  // Every case starts from a fresh copy of the valid header, so a refusal can be put down to the
  // one field that was changed.
  BITMAPINFOHEADER h = d.header;
  h.biHeight = -4;
  EXPECT_EQ(mJpeg::EncodeDib(&h, d.bits.data(), &count, 80), nullptr);
  // A refusal also resets the count, here from 5 to 0, so a caller cannot pair a null result with
  // an old length.
  EXPECT_EQ(count, 0u);
  h = d.header;
  h.biBitCount = 16;
  EXPECT_EQ(mJpeg::EncodeDib(&h, d.bits.data(), &count, 80), nullptr);
  h = d.header;
  h.biWidth = 0;
  EXPECT_EQ(mJpeg::EncodeDib(&h, d.bits.data(), &count, 80), nullptr);
  EXPECT_EQ(mJpeg::EncodeDib(nullptr, d.bits.data(), &count, 80), nullptr);
  EXPECT_EQ(mJpeg::EncodeDib(&d.header, nullptr, &count, 80), nullptr);
  // Above the library's largest dimension: the library's error, no output.
  h = d.header;
  // libjpeg's limit is 65500 pixels a side, so this width passes a plain positive check and fails
  // inside the library. The buffer below really holds the 210000 bytes of such a row, so the
  // refusal does not depend on short input.
  h.biWidth = 70000;
  h.biHeight = 1;
  std::vector<uint8_t> wide(70000 * 3 + 4, 0);
  EXPECT_EQ(mJpeg::EncodeDib(&h, wide.data(), &count, 80), nullptr);
  EXPECT_EQ(count, 0u);
}

TEST_F(Jpeg, DecodesToSixteenTwentyFourAndThirtyTwoBits) {
  // Top 8 rows (252, 4, 132), bottom 8 rows white.
  const std::string jpeg = JpegOf(
      6, 16,
      [](int, int y) {
        return y < 8 ? std::tuple<int, int, int>{252, 4, 132} : std::tuple<int, int, int>{255, 255, 255};
      },
      imgw::JpegOptions{3, 100});
  // Six pixels make an 18-byte row with two bytes of padding, so a decoder that forgets the stride
  // shows up here. The colour change at row 8 lies on a block edge, which keeps each 8 x 8 luma
  // block flat and the loss within the tolerance of 3.
  const Dib d24 = Decode(jpeg);
  ASSERT_FALSE(d24.bits.empty());
  const BITMAPINFOHEADER& h = d24.header;
  // The image size includes padding: a stride of 20 times 16 rows is 320 bytes, not the 288 of the
  // pixels alone.
  EXPECT_EQ(std::vector<int64_t>({h.biSize, h.biWidth, h.biHeight, h.biPlanes, h.biBitCount, h.biCompression,
                                  h.biSizeImage, h.biXPelsPerMeter, h.biClrUsed}),
            std::vector<int64_t>({40, 6, 16, 1, 24, 0, 20 * 16, 0, 0}));
  EXPECT_NEAR(d24.At(0, 0)[2], 252, 3);
  EXPECT_NEAR(d24.At(0, 0)[1], 4, 3);
  EXPECT_NEAR(d24.At(0, 0)[0], 132, 3);
  EXPECT_NEAR(d24.bits[0], 255, 3);  // bottom-up: the first row in memory is the bottom row

  const Dib d32 = Decode(jpeg, 32);
  ASSERT_EQ(d32.header.biSizeImage, 6u * 4 * 16);
  for (int x = 0; x < 6; ++x) {
    // The fourth byte is written as 0, and the colours must equal the 24-bit ones exactly, since
    // both come from the same decoded samples.
    EXPECT_EQ(d32.At(x, 3)[3], 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(d32.At(x, 3)[k], d24.At(x, 3)[k]);
  }
  const Dib d16 = Decode(jpeg, 16);
  ASSERT_EQ(d16.header.biSizeImage, 12u * 16);
  const uint8_t* p = d16.At(2, 2);
  // 252 >> 3 is 31, 4 >> 3 is 0 and 132 >> 3 is 16, so the value is 31 << 10 | 0 << 5 | 16 =
  // 0x7C10. Each channel sits mid-step, so an error of up to 3 from the lossy coding does not
  // change its five bits.
  EXPECT_EQ(p[0] | (p[1] << 8), 0x7C10);  // 5 bits each, blue lowest

  const Dib top = Decode(jpeg, 24, 1);
  // Top-down order is reported through the negative height, which At relies on to find its rows.
  EXPECT_EQ(top.header.biHeight, -16);
  EXPECT_NEAR(top.bits[2], 252, 3);  // the first decoded row at the start
  EXPECT_EQ(top.bits.size(), d24.bits.size());

  // The caller's limit on the pixel bytes.
  EXPECT_TRUE(Decode(jpeg, 24, 0, 20 * 16 - 1).bits.empty());
  // The limit is inclusive: 320 bytes are accepted for a picture of 320 bytes, while 319 are
  // refused.
  EXPECT_FALSE(Decode(jpeg, 24, 0, 20 * 16).bits.empty());
  BITMAPINFOHEADER unused{};
  // Depths other than 16, 24 and 32 give null, including 15, which is close to the layout used for
  // 16.
  for (int bits : {0, 8, 15, 48}) {
    EXPECT_EQ(mJpeg::DecodeToDib(reinterpret_cast<const uint8_t*>(jpeg.data()), static_cast<uint32_t>(jpeg.size()),
                                 &unused, bits, 0, 0xFFFFFFFFu),
              nullptr);
  }
}

TEST_F(Jpeg, HostileDataGivesAPictureOrNull) {
  const auto gradient = Gradient(64, 48);
  // Noise, so that most of the file is scan data.
  const std::string good = JpegOf(64, 48, [](int x, int y) {
    // Unsigned multiplication wraps by definition, so this noise is the same on every run and
    // platform with 32-bit unsigned.
    const unsigned v = (x * 2654435761u) ^ (y * 40503u);
    return std::tuple<int, int, int>{static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                                     static_cast<int>((v >> 16) & 0xFF)};
  });
  // The cases below depend on this size: the cut at 700 bytes must fall behind the headers, and
  // the middle of the file must be scan data.
  ASSERT_GT(good.size(), 3000u);
  // One input and its expected outcome. Width and height are compared only when a picture is
  // expected.
  struct Case {
    const char* name;
    std::string bytes;
    bool picture;
    int width;
    int height;
  };
  imgw::JpegOptions grey{1, 90};
  imgw::JpegOptions cmyk{4, 90};
  imgw::JpegOptions progressive{3, 90, true};
  imgw::JpegOptions restarts{3, 90, false, 1};
  std::string flipped = good;
  // Inverts 40 bytes in the middle of the scan. The headers stay whole, so the decoder still knows
  // the size and carries on with wrong pixels.
  for (size_t i = good.size() / 2; i < good.size() / 2 + 40; ++i) flipped[i] = static_cast<char>(~flipped[i]);
  // A progressive picture whose frame header claims 65500 x 30000: the decoder would
  // need gigabytes of coefficient buffers before reading a scan.
  std::string huge = JpegOf(33, 17, gradient, progressive);
  // FF C2 is the frame header marker of a progressive JPEG. After it come two length bytes and one
  // precision byte, so the height is at offsets 5 and 6 and the width at 7 and 8, high byte first:
  // 30000 is 75 30 and 65500 is FF DC.
  const size_t sof = huge.find("\xFF\xC2");
  ASSERT_NE(sof, std::string::npos);
  huge[sof + 5] = static_cast<char>(30000 >> 8);
  huge[sof + 6] = static_cast<char>(30000 & 0xFF);
  huge[sof + 7] = static_cast<char>(65500 >> 8);
  huge[sof + 8] = static_cast<char>(65500 & 0xFF);
  // Damage inside the scan still gives a picture of the header's size, while data without a usable
  // header gives null. A 65500 x 21858 picture has a stride of 196500 and needs 4295097000 bytes,
  // just over 2^32; in 32 bits that would wrap to 129704 and pass for a small buffer. One row
  // fewer would still fit.
  const std::vector<Case> cases = {
      {"cut in the middle", good.substr(0, good.size() / 2), true, 64, 48},
      {"cut after the headers", good.substr(0, 700), true, 64, 48},
      {"damaged scan", flipped, true, 64, 48},
      {"garbage", std::string(500, '\x37'), false, 0, 0},
      {"marker only", std::string("\xFF\xD8", 2), false, 0, 0},
      {"empty", std::string(), false, 0, 0},
      {"greyscale", JpegOf(16, 8, gradient, grey), true, 16, 8},
      {"progressive", JpegOf(33, 17, gradient, progressive), true, 33, 17},
      {"restart markers", JpegOf(40, 40, gradient, restarts), true, 40, 40},
      {"1 x 1", JpegOf(1, 1, gradient), true, 1, 1},
      {"1 x 300", JpegOf(1, 300, gradient), true, 1, 300},
      {"300 x 1", JpegOf(300, 1, gradient), true, 300, 1},
      {"header only 65500 x 21858", imgw::JpegHeaderOnly(65500, 21858), false, 0, 0},
      {"header only 65500 x 65500", imgw::JpegHeaderOnly(65500, 65500), false, 0, 0},
      {"progressive claiming 65500 x 30000", huge, false, 0, 0},
  };
  for (const Case& c : cases) {
    const Dib d = Decode(c.bytes);
    // Only the presence of a picture is checked for damaged data, since the pixels after the
    // damage have no defined value.
    EXPECT_EQ(!d.bits.empty(), c.picture) << c.name;
    if (c.picture) {
      EXPECT_EQ(d.header.biWidth, c.width) << c.name;
      EXPECT_EQ(d.header.biHeight, c.height) << c.name;
    }
  }
  // Greyscale comes out with blue = green = red.
  const Dib g = Decode(JpegOf(16, 8, gradient, grey));
  EXPECT_EQ(g.At(5, 3)[0], g.At(5, 3)[1]);
  EXPECT_EQ(g.At(5, 3)[1], g.At(5, 3)[2]);
  // CMYK: the library converts it or refuses it; never past a buffer.
  const Dib k = Decode(JpegOf(16, 8, gradient, cmyk));
  if (!k.bits.empty()) {
    EXPECT_EQ(k.header.biWidth, 16);
  }
  // A header alone of a picture that fits the 32-bit size is refused by the caller's limit.
  EXPECT_TRUE(Decode(imgw::JpegHeaderOnly(4000, 4000), 24, 0, 1 << 20).bits.empty());
}

// ---- libjpeg used directly, as the reference for the layer's rows and bytes
struct LibjpegError {
  // Must stay the first member: libjpeg keeps a pointer to this part only, and the exit handler
  // casts it back to the whole struct.
  jpeg_error_mgr pub;
  jmp_buf jump;
};
// libjpeg requires that error_exit does not return. The jump lands in the setjmp of the function
// that made the call, which releases the library object and returns an empty result.
void LibjpegErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<LibjpegError*>(cinfo->err)->jump, 1); }

// The picture's rows from the top as libjpeg gives them in red, green, blue, one row
// per call from its own memory source; empty on a library error.
std::vector<std::vector<uint8_t>> LibjpegRgbRows(const std::string& jpeg, int* width) {
  std::vector<std::vector<uint8_t>> rows;
  jpeg_decompress_struct dec;
  LibjpegError err;
  // The error manager has to be in place before the create call, which already reports its own
  // failures through it.
  dec.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = LibjpegErrorExit;
  // Truncated input raises warnings that libjpeg would print to stderr; an empty handler keeps the
  // test output quiet while decoding continues.
  err.pub.output_message = [](j_common_ptr) {};
  // setjmp gives 0 when first called and 1 after a library error, so this branch is the shared
  // failure path for all the calls below.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&dec);
    return {};
  }
  jpeg_create_decompress(&dec);
  // The source reads straight from the string, which has to stay alive until decoding is finished.
  jpeg_mem_src(&dec, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&dec, TRUE);
  // Must come after jpeg_read_header, which sets a default output space, and before
  // jpeg_start_decompress, which fixes it. Greyscale pictures thus also come out with three
  // samples a pixel.
  dec.out_color_space = JCS_RGB;
  jpeg_start_decompress(&dec);
  *width = static_cast<int>(dec.output_width);
  // jpeg_read_scanlines advances output_scanline itself. For a cut file the library fills in the
  // missing rows, so the loop still reaches the full height.
  while (dec.output_scanline < dec.output_height) {
    rows.emplace_back(static_cast<size_t>(dec.output_width) * 3);
    JSAMPROW row = rows.back().data();
    jpeg_read_scanlines(&dec, &row, 1);
  }
  // Allowed only once all rows have been read; finishing earlier is a library error.
  jpeg_finish_decompress(&dec);
  jpeg_destroy_decompress(&dec);
  return rows;
}

// libjpeg encoding the DIB's rows, top first, given to it in red, green, blue one row
// per call, into its own memory destination.
std::string LibjpegEncode(const Dib& dib, int quality) {
  jpeg_compress_struct comp;
  LibjpegError err;
  comp.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = LibjpegErrorExit;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&comp);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&comp);
  // The destination allocates and enlarges its buffer with malloc, so the result is released with
  // free and not delete[].
  jpeg_mem_dest(&comp, &out, &size);
  comp.image_width = static_cast<JDIMENSION>(dib.header.biWidth);
  comp.image_height = static_cast<JDIMENSION>(dib.header.biHeight);
  comp.input_components = 3;
  comp.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; calling this later would
  // also discard a quality already chosen.
  jpeg_set_defaults(&comp);
  // A quality above 100 leaves the default tables in place, the same rule the layer follows. TRUE
  // keeps the table entries within the baseline range.
  if (quality <= 100) jpeg_set_quality(&comp, quality, TRUE);
  jpeg_start_compress(&comp, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(dib.header.biWidth) * 3);
  // The bound is the signed height, so this reference takes bottom-up DIBs only. At turns the rows
  // round, and the copy below turns blue, green, red into red, green, blue.
  for (int y = 0; y < dib.header.biHeight; ++y) {
    for (int x = 0; x < dib.header.biWidth; ++x) {
      const uint8_t* p = dib.At(x, y);
      row[x * 3 + 0] = p[2];
      row[x * 3 + 1] = p[1];
      row[x * 3 + 2] = p[0];
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&comp, &r, 1);
  }
  // The pointer and size are final only after this call, which flushes the last bytes; the copy
  // into the string follows it for that reason.
  jpeg_finish_compress(&comp);
  jpeg_destroy_compress(&comp);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

TEST_F(Jpeg, DecodedRowsAreLibjpegsOwnInEveryDepthAndOrder) {
  const auto noise = [](int x, int y) {
    const unsigned v = (x * 2654435761u) ^ (y * 40503u);
    return std::tuple<int, int, int>{static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                                     static_cast<int>((v >> 16) & 0xFF)};
  };
  // An odd width makes the padding differ by depth: 999 bytes become 1000 at 24 bits and 666
  // become 668 at 16 bits, while 32 bits needs none.
  const std::string photo = JpegOf(333, 47, noise, imgw::JpegOptions{3, 85});
  const std::vector<std::pair<const char*, std::string>> pictures = {
      {"baseline 333 x 47", photo},
      {"gradient 97 x 61", JpegOf(97, 61, Gradient(97, 61))},
      {"greyscale", JpegOf(40, 19, Gradient(40, 19), imgw::JpegOptions{1, 90})},
      {"progressive", JpegOf(65, 33, noise, imgw::JpegOptions{3, 90, true})},
      {"restart markers", JpegOf(40, 40, Gradient(40, 40), imgw::JpegOptions{3, 90, false, 1})},
      {"1 x 300", JpegOf(1, 300, Gradient(2, 300))},
      {"cut in the middle", photo.substr(0, photo.size() / 2)},
  };
  for (const auto& [name, jpeg] : pictures) {
    int width = 0;
    const std::vector<std::vector<uint8_t>> rows = LibjpegRgbRows(jpeg, &width);
    // An empty reference would make the row loop below run zero times and the test pass without
    // comparing anything.
    ASSERT_FALSE(rows.empty()) << name;
    const int height = static_cast<int>(rows.size());
    for (int bits : {16, 24, 32}) {
      for (int topDown : {0, 1}) {
        const Dib d = Decode(jpeg, bits, topDown);
        ASSERT_FALSE(d.bits.empty()) << name << " " << bits;
        ASSERT_EQ(d.header.biWidth, width) << name;
        ASSERT_EQ(d.header.biHeight, topDown ? -height : height) << name;
        for (int y = 0; y < height; ++y) {
          std::vector<uint8_t> expected;
          for (int x = 0; x < width; ++x) {
            const uint8_t* s = &rows[y][x * 3];
            if (bits == 16) {
              // The top five bits of each channel are kept: red moves from bits 3-7 to 10-14,
              // green to 5-9 and blue to 0-4. The low byte is then stored first.
              const unsigned v = ((s[0] & 0xF8u) << 7) | ((s[1] & 0xF8u) << 2) | (s[2] >> 3);
              expected.insert(expected.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
            } else {
              expected.insert(expected.end(), {s[2], s[1], s[0]});
              if (bits == 32) expected.push_back(0);
            }
          }
          const uint8_t* got = d.At(0, y);
          // Only the pixel bytes are compared, so the padding at the end of a row may hold
          // anything. At finds the row in both orders, which lets one reference serve both.
          ASSERT_EQ(std::vector<uint8_t>(got, got + expected.size()), expected)
              << name << ", " << bits << " bits, top-down " << topDown << ", row " << y;
        }
      }
    }
  }
}

TEST_F(Jpeg, EncodedBytesAreLibjpegsOwnAcrossTheOutputBufferGrowth) {
  // Noise 48 pixels wide, taller and taller: the outputs step from under 4 KB (the
  // first output buffer) past 8 KB and 16 KB, where the buffer grows.
  const auto noise = [](int x, int y) {
    const unsigned v = (x * 2246822519u) ^ (y * 3266489917u);
    return std::tuple<int, int, int>{static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                                     static_cast<int>((v >> 16) & 0xFF)};
  };
  size_t smallest = SIZE_MAX, largest = 0;
  // Growing by four rows a step gives many output sizes near each buffer boundary. The height
  // limit ends the loop even if the files stay small.
  for (int height = 1; largest < 20000 && height < 400; height += 4) {
    for (int bits : {24, 32}) {
      const Dib dib = MakeDib(48, height, bits, noise);
      uint32_t count = 0;
      uint8_t* jpeg = mJpeg::EncodeDib(&dib.header, dib.bits.data(), &count, 95);
      ASSERT_NE(jpeg, nullptr) << height;
      const std::string ours(reinterpret_cast<const char*>(jpeg), count);
      delete[] jpeg;
      // The reference is made from the 24-bit picture in both passes, so the 32-bit pass also
      // shows that the fourth byte has no effect on the output.
      ASSERT_EQ(ours, LibjpegEncode(MakeDib(48, height, 24, noise), 95))
          << "48 x " << height << ", " << bits << " bits";
      smallest = std::min(smallest, ours.size());
      largest = std::max(largest, ours.size());
    }
  }
  // These two checks prove that the sizes really spanned the growth steps; without them a change
  // in compression could leave the growth untested.
  EXPECT_LT(smallest, 4096u);
  EXPECT_GT(largest, 16384u);
  // The library's default quality and a wide picture in one go.
  const Dib wide = MakeDib(700, 90, 24, noise);
  uint32_t count = 0;
  uint8_t* jpeg = mJpeg::EncodeDib(&wide.header, wide.bits.data(), &count, 101);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(jpeg), count), LibjpegEncode(wide, 101));
  delete[] jpeg;
}

TEST_F(Jpeg, FitSizeTable) {
  // Source size, box size, fill flag and the expected result, in that order.
  struct Case {
    int sw, sh, bw, bh, fill, w, h;
  };
  // Without fill the smaller ratio is used, with fill the larger, and fractions are dropped: 640 x
  // 480 covering 320 x 320 is 640 * 320 / 480 = 426 wide. Small sources are enlarged. A side that
  // would become 0 is raised to 1, as in 1 x 1000 fitted to 320. A negative box side returns the
  // source size, while a box or source of 0 x 0 gives 1 x 1.
  const std::vector<Case> cases = {
      {640, 480, 320, 320, 0, 320, 240}, {640, 480, 320, 320, 1, 426, 320}, {100, 50, 200, 200, 0, 200, 100},
      {640, 480, -1, 320, 0, 640, 480},  {640, 480, 320, -5, 1, 640, 480},  {1, 1000, 320, 320, 0, 1, 320},
      {1000, 1, 320, 320, 0, 320, 1},    {20, 20, 64, 58, 1, 64, 64},       {1, 1000, 64, 58, 1, 64, 64000},
      {0, 0, 10, 10, 0, 1, 1},           {10, 10, 0, 0, 0, 1, 1},           {480, 640, 320, 320, 0, 240, 320},
  };
  for (const Case& c : cases) {
    int w = -1, h = -1;
    mJpeg::FitSize(c.sw, c.sh, c.bw, c.bh, &w, &h, c.fill);
    EXPECT_EQ(w, c.w) << c.sw << "x" << c.sh << " in " << c.bw << "x" << c.bh << " fill " << c.fill;
    EXPECT_EQ(h, c.h) << c.sw << "x" << c.sh << " in " << c.bw << "x" << c.bh << " fill " << c.fill;
  }
}

TEST_F(Jpeg, CropCentreKeepsTheMiddleRowsAndColumns) {
  // 5 x 5: every pixel holds its own column and row.
  const Dib source = MakeDib(5, 5, 24, [](int x, int y) { return std::tuple<int, int, int>{x, y, 9}; });
  // The source stride is 16, 15 bytes of pixels and one of padding, and the crop's is 12. A copy
  // that mixed up the two would shift the columns from the second row on.
  uint8_t* crop = mJpeg::CropCentre(source.bits.data(), 5, 5, 3, 3);
  ASSERT_NE(crop, nullptr);
  Dib d;
  // The crop call returns bytes only, so the header is built here from the source's with the new
  // size.
  d.header = source.header;
  d.header.biWidth = 3;
  d.header.biHeight = 3;
  d.bits.assign(crop, crop + 12 * 3);
  delete[] crop;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      // The margin is (5 - 3) / 2 = 1 on each side, so pixel (0, 0) of the crop holds column 1 and
      // row 1 of the source.
      EXPECT_EQ(d.At(x, y)[2], x + 1);
      EXPECT_EQ(d.At(x, y)[1], y + 1);
    }
    EXPECT_EQ(d.bits[y * 12 + 9], 0xFF);  // padding stays white
  }
  // A crop larger than the source in either direction is refused and not padded; a zero size and
  // null bits are refused too.
  EXPECT_EQ(mJpeg::CropCentre(source.bits.data(), 5, 5, 6, 3), nullptr);
  EXPECT_EQ(mJpeg::CropCentre(source.bits.data(), 5, 5, 3, 6), nullptr);
  EXPECT_EQ(mJpeg::CropCentre(source.bits.data(), 5, 5, 0, 3), nullptr);
  EXPECT_EQ(mJpeg::CropCentre(nullptr, 5, 5, 3, 3), nullptr);
}

TEST_F(Jpeg, ResizeFileFitsTheBoxAndFollowsThePicture) {
  const std::u16string path = Put("photo.jpg", JpegOf(640, 480, Gradient(640, 480)));
  // Starting values that match neither side show that both fields are written.
  mJpegSize size{9, 9};
  EXPECT_EQ(mJpeg::GetImageSize(&size, path.c_str()), &size);
  EXPECT_EQ(size.width, 640);
  EXPECT_EQ(size.height, 480);

  uint32_t count = 0;
  uint8_t* jpeg = mJpeg::ResizeFile(path.c_str(), 320, 320, &count, 0);
  ASSERT_NE(jpeg, nullptr);
  // The result is stored as a file again so that GetImageSize reads its dimensions from the
  // encoded bytes, apart from the decoder used for the pixels.
  const std::u16string small = Put("small.jpg", std::string(reinterpret_cast<const char*>(jpeg), count));
  const Dib d = Decode(jpeg, count);
  delete[] jpeg;
  EXPECT_EQ(mJpeg::GetImageSize(&size, small.c_str())->width, 320);
  EXPECT_EQ(size.height, 240);
  ASSERT_FALSE(d.bits.empty());
  for (auto [x, y] : std::vector<std::pair<int, int>>{{10, 10}, {160, 120}, {300, 200}}) {
    // The picture is halved, so output column x shows source column 2x: at x = 160 red should be
    // 320 * 255 / 639 = 127. The tolerance of 8 covers the resampling and two lossy encodings.
    EXPECT_NEAR(d.At(x, y)[2], 2 * x * 255 / 639, 8) << x << "," << y;
    EXPECT_NEAR(d.At(x, y)[1], 2 * y * 255 / 479, 8) << x << "," << y;
  }
  EXPECT_TRUE(Logged().empty());
}

TEST_F(Jpeg, ResizeEnlargesAndTakesSingleRowsAndColumns) {
  struct Case {
    int w, h, bw, bh, outW, outH;
  };
  // 50 x 40 in a box of 100 doubles to 100 x 80, and 30 x 1 in 60 becomes 60 x 2. With one source
  // row or column there is no neighbour to blend with, and with one output pixel no span between
  // first and last, which are the cases where scaling code divides by zero.
  for (const Case& c : std::vector<Case>{{50, 40, 100, 100, 100, 80},
                                         {30, 1, 60, 60, 60, 2},
                                         {1, 30, 60, 60, 2, 60},
                                         {1, 1, 16, 16, 16, 16},
                                         {640, 480, 1, 1, 1, 1}}) {
    const std::u16string path = Put("in.jpg", JpegOf(c.w, c.h, [](int, int) {
                                      return std::tuple<int, int, int>{200, 100, 50};
                                    }));
    uint32_t count = 0;
    uint8_t* jpeg = mJpeg::ResizeFile(path.c_str(), c.bw, c.bh, &count, 0);
    ASSERT_NE(jpeg, nullptr) << c.w << "x" << c.h;
    const Dib d = Decode(jpeg, count);
    delete[] jpeg;
    EXPECT_EQ(d.header.biWidth, c.outW);
    EXPECT_EQ(d.header.biHeight, c.outH);
    // A flat picture stays flat, up to the right and bottom edges.
    EXPECT_NEAR(d.At(c.outW - 1, c.outH - 1)[2], 200, 6);
    // The colour is 200, 100, 50 everywhere, so samples taken from outside the picture would show
    // as a deviation at the corners.
    EXPECT_NEAR(d.At(0, 0)[0], 50, 6);
  }
}

TEST_F(Jpeg, ThumbnailsFillTheBoxExactly) {
  const std::vector<std::pair<int, int>> sources = {{640, 480}, {20, 20}, {1, 1000}};
  for (auto [w, h] : sources) {
    // The gradient gets at least 2 for each side to avoid dividing by zero; a one-column picture
    // simply uses its column 0.
    const std::u16string path = Put("source.jpg", JpegOf(w, h, Gradient(w < 2 ? 2 : w, h < 2 ? 2 : h)));
    uint32_t count = 0;
    // With fill set the picture covers the box and the excess is cut off. FitSize gives 64 x 64
    // for the 20 x 20 source and 64 x 64000 for 1 x 1000, and both must still come out 58 high.
    uint8_t* jpeg = mJpeg::MakeThumbnail(path.c_str(), 64, 58, &count, 1);
    ASSERT_NE(jpeg, nullptr) << w << "x" << h;
    const Dib d = Decode(jpeg, count);
    delete[] jpeg;
    EXPECT_EQ(d.header.biWidth, 64) << w << "x" << h;
    EXPECT_EQ(d.header.biHeight, 58) << w << "x" << h;
  }
  const std::u16string path = Put("fit.jpg", JpegOf(640, 480, Gradient(640, 480)));
  uint32_t count = 0;
  uint8_t* jpeg = mJpeg::MakeThumbnail(path.c_str(), 64, 58, &count, 0);
  ASSERT_NE(jpeg, nullptr);
  const Dib d = Decode(jpeg, count);
  delete[] jpeg;
  EXPECT_EQ(d.header.biWidth, 64);
  // Without fill the shape is kept and the box is an upper bound: 640 x 480 at one tenth is 64 x
  // 48, not 58 high.
  EXPECT_EQ(d.header.biHeight, 48);
}

// Two thumbnails from one decode are byte for byte what two MakeThumbnail calls make,
// over pictures larger and smaller than the boxes, single rows and columns, and either
// order of a fitted and a filled box; when one of them cannot be made, neither is given.
TEST_F(Jpeg, TwoThumbnailsFromOneDecodeAreTheSingleOnes) {
  struct Box {
    int width, height, fill;
  };
  const std::vector<std::pair<int, int>> sources = {{640, 480}, {333, 777}, {20, 20}, {30, 1}, {1, 30}, {1, 1}};
  // The second box may be larger or smaller than the first, so a decode reduced to suit just one
  // of them would change the other's bytes.
  const std::vector<std::pair<Box, Box>> pairs = {{{130, 98, 0}, {464, 348, 1}},
                                                  {{464, 348, 1}, {60, 40, 0}},
                                                  {{64, 58, 1}, {700, 700, 1}},
                                                  {{98, 130, 0}, {16, 16, 0}}};
  for (auto [w, h] : sources) {
    const std::u16string path = Put("pair.jpg", JpegOf(w, h, Gradient(w < 2 ? 2 : w, h < 2 ? 2 : h)));
    for (const auto& [a, b] : pairs) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " into " << a.width << "x" << a.height << " and " << b.width
                                      << "x" << b.height);
      // MakeThumbnails takes parallel arrays: index t of widths, heights and fills describes the
      // thumbnail returned in made[t] and counts[t].
      const int widths[2] = {a.width, b.width}, heights[2] = {a.height, b.height}, fills[2] = {a.fill, b.fill};
      uint8_t* made[2] = {};
      uint32_t counts[2] = {};
      mJpeg::MakeThumbnails(path.c_str(), widths, heights, fills, made, counts);
      for (int t = 0; t < 2; ++t) {
        uint32_t count = 0;
        uint8_t* single = mJpeg::MakeThumbnail(path.c_str(), widths[t], heights[t], &count, fills[t]);
        ASSERT_NE(single, nullptr) << t;
        ASSERT_NE(made[t], nullptr) << t;
        // Building strings with explicit lengths compares size and content in one step, zero bytes
        // included.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(made[t]), counts[t]),
                  std::string(reinterpret_cast<char*>(single), count))
            << t;
        // Both results are separate arrays owned by the caller, and each is released on its own.
        delete[] single;
        delete[] made[t];
      }
    }
  }
  // A one-column picture covering a wide box would be taller than JPEG allows: the
  // fitted thumbnail alone could be made, the pair is refused whole.
  const std::u16string column = Put("column.jpg", JpegOf(1, 500, Gradient(2, 500)));
  // Covering 464 x 348 from 1 x 500 scales by 464 and would need 232000 rows, far above libjpeg's
  // 65500. The fitted box comes first, so its thumbnail must be withdrawn when the second fails.
  const int widths[2] = {130, 464}, heights[2] = {98, 348}, fills[2] = {0, 1};
  uint8_t* made[2] = {};
  // Nonzero starting counts show that both are reset on refusal.
  uint32_t counts[2] = {7, 7};
  mJpeg::MakeThumbnails(column.c_str(), widths, heights, fills, made, counts);
  EXPECT_EQ(made[0], nullptr);
  EXPECT_EQ(made[1], nullptr);
  EXPECT_EQ(counts[0], 0u);
  EXPECT_EQ(counts[1], 0u);
  console_.Clear();
}

TEST_F(Jpeg, FilesThatCannotBeReadGiveTheirTexts) {
  uint32_t count = 3;
  EXPECT_EQ(mJpeg::ResizeFile(u"\\nothere.jpg", 10, 10, &count, 0), nullptr);
  EXPECT_EQ(count, 0u);
  mJpegSize size{5, 5};
  mJpeg::GetImageSize(&size, u"\\nothere.jpg");
  EXPECT_EQ(size.width, 0);
  EXPECT_EQ(size.height, 0);
  // The two calls log the same text once each, and the console is not cleared between them, hence
  // the pair.
  EXPECT_EQ(Logged(), (std::vector<std::u16string>{u"{mJpeg} cannot open src jpeg (\\nothere.jpg)\n",
                                                   u"{mJpeg} cannot open src jpeg (\\nothere.jpg)\n"}));
  console_.Clear();

  const std::u16string garbage = Put("garbage.jpg", std::string(300, 'x'));
  // This call gives size 0 without a text: the list below holds only the one line from ResizeFile.
  mJpeg::GetImageSize(&size, garbage.c_str());
  EXPECT_EQ(size.width, 0);
  EXPECT_EQ(mJpeg::ResizeFile(garbage.c_str(), 10, 10, &count, 0), nullptr);
  EXPECT_EQ(Logged(), (std::vector<std::u16string>{u"{mJpeg} resize error\n"}));
  console_.Clear();

  imgw::JpegOptions grey{1, 90};
  const std::u16string path = Put("grey.jpg", JpegOf(16, 16, Gradient(16, 16), grey));
  // Thumbnails refuse greyscale files although DecodeToDib accepts them. The specific text comes
  // first and the general one follows.
  EXPECT_EQ(mJpeg::MakeThumbnail(path.c_str(), 8, 8, &count, 1), nullptr);
  EXPECT_EQ(Logged(),
            (std::vector<std::u16string>{u"{mJpeg} not supported type of jpeg file\n", u"{mJpeg} resize error\n"}));
  console_.Clear();
  const std::string good = JpegOf(64, 64, Gradient(64, 64));
  // 200 bytes is well short of the 700 that the damaged data test needs to get past the headers,
  // so no picture can be started and the resize fails instead of giving a partial one.
  const std::u16string cut = Put("cut.jpg", good.substr(0, 200));
  EXPECT_EQ(mJpeg::ResizeFile(cut.c_str(), 10, 10, &count, 0), nullptr);
  EXPECT_EQ(Logged(), (std::vector<std::u16string>{u"{mJpeg} resize error\n"}));
}

}  // namespace
