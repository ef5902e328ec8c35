// Expected images: a screen's picture (a PNG the program's test control wrote) compared
// with the one stored beside its tests. With TOVIRA_UPDATE_EXPECTED=1 in the environment
// the stored image is rewritten from the picture instead, and the comparison passes.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Top-down rows of 8-bit RGB.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint8_t* At(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

bool ReadPngImage(const std::string& path, RgbImage* out, std::string* error);
bool WritePngImage(const std::string& path, const RgbImage& image, std::string* error);

// A pixel differs when one of its channels is off by more than `channel`; the images
// match when at most `pixels` pixels differ (and their sizes agree).
struct ImageTolerance {
  int channel;
  size_t pixels;
};

struct ImageDifference {
  bool sizesAgree = false;
  size_t pixels = 0;  // pixels that differ
  int worst = 0;      // the largest channel difference
  int firstX = -1, firstY = -1;
};
ImageDifference CompareImages(const RgbImage& expected, const RgbImage& actual, int channelTolerance);

// Compares the picture `actualPng` with the stored `expectedPng` (or rewrites the stored
// one under TOVIRA_UPDATE_EXPECTED=1). A missing stored image fails and says how to make it.
::testing::AssertionResult MatchesExpectedImage(const std::string& actualPng, const std::string& expectedPng,
                                                ImageTolerance tolerance);
