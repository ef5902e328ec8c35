// libFuzzer target: TGA images through the graphics library's table. The input is
// read by ReadTgaFile from a regular file and from a memory stream (no file behind
// it, so the reader cannot tell its size in advance), and made into pixel maps from
// a file (slot 23) and from memory (slot 24).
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

struct Read {
  int32_t result = 0;
  int32_t width = -1, height = -1, depth = -1;
  uint8_t* pixels = nullptr;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// ReadTgaFile on an open stream; the reader closes it on success only.
Read ReadFrom(FILE* stream) {
  Read r;
  r.pixels = reinterpret_cast<uint8_t*>(1);
  r.result = g_pixova->ops->ReadTgaFile(g_pixova, stream, &r.width, &r.height, &r.depth, &r.pixels);
  if (r.result == 0) {
    Require(r.pixels == nullptr, "no pixels after a failed read");
    std::fclose(stream);
  }
  return r;
}

void CheckRead(const Read& r, const uint8_t* data, size_t size) {
  if (r.result == 0) return;
  Require(r.result == 1 && r.pixels != nullptr, "a read gives 1 and pixels");
  Require(size >= 18, "a picture needs a header");
  Require(r.width == Le16(data + 12) && r.height == Le16(data + 14), "the size read is the header's");
  Require(r.width > 0 && r.height > 0 && r.depth == 4, "a picture of four bytes per pixel");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("tgafuzz");
  g_module = contentfuzz::LoadModule("PixovaU", u"\\Tovira\\PixovaU.dll");
  g_pixova = reinterpret_cast<PixovaModule*>(g_module->interface);
  g_file = contentfuzz::Native("input.tga");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const PixovaOps* ops = g_pixova->ops;
  if (!contentfuzz::WriteFile(g_file, data, size)) return 0;

  // From a regular file.
  FILE* file = std::fopen(g_file.c_str(), "rb");
  if (!file) return 0;
  const Read fromFile = ReadFrom(file);
  CheckRead(fromFile, data, size);

  // From a stream with no file behind it: the same picture, or the same refusal.
  if (size > 0) {
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (stream) {
      const Read fromStream = ReadFrom(stream);
      CheckRead(fromStream, data, size);
      Require(fromStream.result == fromFile.result, "a stream reads as the file does");
      if (fromFile.result == 1) {
        const size_t bytes = static_cast<size_t>(fromFile.width) * static_cast<size_t>(fromFile.height) * 4;
        Require(std::memcmp(fromFile.pixels, fromStream.pixels, bytes) == 0, "a stream gives the file's pixels");
      }
      if (fromStream.result == 1) delete[] fromStream.pixels;
    }
  }
  if (fromFile.result == 1) delete[] fromFile.pixels;

  // Pixel maps from the file (format 0; the reader closes it on success) and from memory.
  file = std::fopen(g_file.c_str(), "rb");
  if (file) {
    const PixovaHandle handle = ops->CreatePixelMapFromTgaFile(g_pixova, file, 0);
    Require((handle != kPixovaNoObject) == (fromFile.result == 1), "slot 23 agrees with the reader");
    if (handle == kPixovaNoObject) {
      std::fclose(file);
    } else {
      int32_t w = 0, h = 0;
      Require(ops->GetPixelMapInfo(g_pixova, handle, &w, &h) == 1, "the map is there");
      Require(w == fromFile.width && h == fromFile.height, "the map has the picture's size");
      ops->DeleteObject(g_pixova, handle);
    }
  }
  if (size > 0) {
    const PixovaHandle handle = ops->CreatePixelMapFromTga(g_pixova, data, static_cast<int32_t>(size));
    if (handle != kPixovaNoObject) {
      int32_t w = 0, h = 0;
      Require(ops->GetPixelMapInfo(g_pixova, handle, &w, &h) == 1, "the map is there");
      Require(size >= 18 + static_cast<size_t>(w) * static_cast<size_t>(h) * 4, "the map lies inside the input");
      Require(w == Le16(data + 12) && h == Le16(data + 14), "the map has the header's size");
      ops->DeleteObject(g_pixova, handle);
    }
  }
  return 0;
}
