/*
 * Reads and writes PNG files through libpng's simplified interface and compares two pictures pixel
 * by pixel. MatchesExpectedImage reads the actual picture first, then either stores it as the
 * expected one or reads the stored one and passes both to CompareImages. The counts that come back
 * are judged there against the pixel tolerance, so CompareImages itself decides nothing about
 * passing.
 */
#include "tests/support/ImageCompare.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

bool ReadPngImage(const std::string& path, RgbImage* out, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    *error = path + ": " + image.message;
    return false;
  }
  // Set between the two read calls: the first fills in the file's own format, and this asks for
  // conversion to three bytes a pixel. PNG_IMAGE_SIZE below depends on it, giving 18 bytes for a
  // 3x2 picture.
  image.format = PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr)) {
    *error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

bool WritePngImage(const std::string& path, const RgbImage& in, std::string* error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(in.width);
  image.height = static_cast<png_uint_32>(in.height);
  image.format = PNG_FORMAT_RGB;
  // The zero stride means rows without padding, which is how RgbImage::At addresses them.
  if (!png_image_write_to_file(&image, path.c_str(), 0, in.rgb.data(), 0, nullptr)) {
    *error = path + ": " + image.message;
    return false;
  }
  return true;
}

ImageDifference CompareImages(const RgbImage& expected, const RgbImage& actual, int channelTolerance) {
  ImageDifference d;
  // The buffer lengths are compared too, so equal dimensions with unequal data count as a size
  // mismatch.
  d.sizesAgree =
      expected.width == actual.width && expected.height == actual.height && expected.rgb.size() == actual.rgb.size();
  if (!d.sizesAgree) return d;
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x) {
      const uint8_t* e = expected.At(x, y);
      const uint8_t* a = actual.At(x, y);
      // The largest of the three channel differences stands for the pixel: (10,20,30) against
      // (12,20,25) gives 5, which counts at tolerance 4 but not at 5.
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int{e[c]} - int{a[c]}));
      // Taken before the tolerance test, so d.worst can be above zero while d.pixels is 0.
      d.worst = std::max(d.worst, worst);
      if (worst <= channelTolerance) continue;
      // The old count is tested, so the position is stored once, for the first differing pixel in
      // row order.
      if (d.pixels++ == 0) {
        d.firstX = x;
        d.firstY = y;
      }
    }
  return d;
}

::testing::AssertionResult MatchesExpectedImage(const std::string& actualPng, const std::string& expectedPng,
                                                ImageTolerance tolerance) {
  std::string error;
  RgbImage actual, expected;
  if (!ReadPngImage(actualPng, &actual, &error)) return ::testing::AssertionFailure() << error;
  const char* update = std::getenv("TOVIRA_UPDATE_EXPECTED");
  // Values other than exactly "1" leave the comparison in force.
  if (update && std::strcmp(update, "1") == 0) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(expectedPng).parent_path(), ec);
    // A folder that could not be made shows up as the failure of this write.
    if (!WritePngImage(expectedPng, actual, &error)) return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess() << "rewrote " << expectedPng;
  }
  if (!ReadPngImage(expectedPng, &expected, &error))
    return ::testing::AssertionFailure() << error << " (run with TOVIRA_UPDATE_EXPECTED=1 to store the picture)";
  const ImageDifference d = CompareImages(expected, actual, tolerance.channel);
  if (!d.sizesAgree)
    return ::testing::AssertionFailure() << actualPng << " is " << actual.width << "x" << actual.height << ", "
                                         << expectedPng << " is " << expected.width << "x" << expected.height;
  if (d.pixels > tolerance.pixels)
    return ::testing::AssertionFailure() << d.pixels << " pixels differ by more than " << tolerance.channel
                                         << " in a channel (at most " << tolerance.pixels << " may), the first at ("
                                         << d.firstX << "," << d.firstY << "), the largest difference " << d.worst
                                         << ": " << actualPng << " against " << expectedPng;
  return ::testing::AssertionSuccess() << d.pixels << " pixels differ";
}
