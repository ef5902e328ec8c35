// libFuzzer target: PNG files through the graphics library's read slot, with the
// alpha channel kept and dropped.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/ContentFuzzSupport.h"
#include "include/PixovaApi.h"

using contentfuzz::Require;

namespace {

mModule* g_module = nullptr;
PixovaModule* g_pixova = nullptr;
std::string g_file;

// Widening each byte before its shift keeps a high first byte out of a signed int's sign bit.
// Bytes 00 00 01 2C give 300.
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

struct Read {
  int32_t result = 0;
  int32_t width = -1, height = -1, bits = -1;
};

// Opens g_file afresh, so each call reads from the start; `data` must hold the same bytes, as the
// header checks look there. A file that cannot be opened also gives result 0.
Read ReadPng(const uint8_t* data, size_t size, uint8_t keepAlpha) {
  Read r;
  FILE* file = std::fopen(g_file.c_str(), "rb");
  if (!file) return r;
  uint8_t* pixels = nullptr;
  r.result = g_pixova->ops->ReadPngFile(g_pixova, file, &r.width, &r.height, &r.bits, &pixels, keepAlpha);
  std::fclose(file);
  if (r.result == 0) {
    Require(pixels == nullptr, "no pixels after a failed read");
    return r;
  }
  Require(r.result == 1 && pixels != nullptr, "a read gives 1 and pixels");
  // The size is the header's: the signature, then IHDR's length and type, width, height.
  Require(size >= 24, "a picture needs a header");
  Require(static_cast<uint32_t>(r.width) == Be32(data + 16) && static_cast<uint32_t>(r.height) == Be32(data + 20),
          "the size read is the header's");
  // Must come before the last-byte index below: a height of 0 would make it wrap around.
  Require(r.width > 0 && r.height > 0, "a picture has pixels");
  Require(r.bits == 24 || r.bits == 32, "24 or 32 bits per pixel");
  // Rows of 4-byte multiples, bottom-up: touching the last byte finds a short buffer.
  const size_t stride = ((static_cast<size_t>(r.width) * static_cast<size_t>(r.bits) / 8) + 3) & ~size_t{3};
  // Width 3 at 24 bits is 9 bytes, padded to a stride of 12; with height 2 the byte touched is 23.
  // Volatile keeps the unused read from being optimised away.
  volatile uint8_t last = pixels[stride * static_cast<size_t>(r.height) - 1];
  (void)last;
  // The caller owns the pixels after a successful read.
  delete[] pixels;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("pngfuzz");
  g_module = contentfuzz::LoadModule("PixovaU", u"\\Tovira\\PixovaU.dll");
  g_pixova = reinterpret_cast<PixovaModule*>(g_module->interface);
  g_file = contentfuzz::Native("input.png");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both reads below share this one file, which each input overwrites.
  if (!contentfuzz::WriteFile(g_file, data, size)) return 0;
  const Read flat = ReadPng(data, size, 0);
  const Read kept = ReadPng(data, size, 1);
  Require(flat.result == kept.result, "keeping the alpha does not change what is read");
  if (flat.result == 1) {
    Require(flat.width == kept.width && flat.height == kept.height, "the same size either way");
    // Kept bits may be 24 too, so only a lower depth fails.
    Require(flat.bits == 24 && kept.bits >= flat.bits, "a dropped alpha gives 24 bits");
  }
  return 0;
}
