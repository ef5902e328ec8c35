// Writes 24-bit bottom-up BGR pixels (rows padded to `stride` bytes) as an RGB PNG.
#pragma once
#include <cstdint>
#include <string>

bool WritePngFile(const std::string& nativePath, const uint8_t* bottomRow, int width, int height, int stride,
                  std::string* error);
