// Symbol file writer: builds ".brs" symbol archives for the display: u32 count,
// 12 zero bytes, count index entries {u32 identifier, u32 size, u32 offset from the
// file start} sorted ascending and unique, then the entries' bytes.
//
// Entries are drawn from simple shapes (filled rectangles, circles, polygons) on a
// background colour, and written as
// - an uncompressed 32-bit TGA (text symbols and pixel-map symbols): byte 2 = 2,
//   u16 width at 12, u16 height at 14, byte 16 = 32, byte 17 = 0x08, pixels from
//   18 as B, G, R, A with the rows bottom-up; size 18 + w*h*4;
// - a BMP (bitmap symbols, e.g. the sky strips 10000..19999, width = frames x 1200):
//   14-byte file header ("BM", file size, 0, bits offset), 40-byte info header with
//   biSizeImage, an optional colour table (8-bit: up to 256 entries), rows bottom-up
//   padded to 4 bytes.
// Raw bytes and header overrides make damaged fixtures.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace symwriter {

// A shape on the image; coordinates in pixels from the top-left corner, y down.
struct Shape {
  enum Kind { kRect, kCircle, kPolygon } kind = kRect;
  int32_t x = 0, y = 0, w = 0, h = 0;               // rect
  int32_t cx = 0, cy = 0, r = 0;                    // circle (pixels whose centre lies within r)
  std::vector<std::pair<int32_t, int32_t>> points;  // polygon (even-odd, pixel centres)
  uint32_t colour = 0xFF000000;                     // 0xAARRGGBB
};

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t background = 0x00000000;  // 0xAARRGGBB
  std::vector<Shape> shapes;
};
// width x height colours 0xAARRGGBB, rows from the top.
std::vector<uint32_t> Render(const Image& image);

struct BmpOptions {
  int bits = 24;                            // 24 or 8 (colour table of the distinct colours)
  std::optional<uint32_t> imageSize;        // biSizeImage instead of the true size (e.g. 0)
  std::optional<uint32_t> fileSize;         // file header size field instead of the true size
  std::optional<uint32_t> bitsOffset;       // file header bits offset instead of the true one
  std::optional<uint32_t> colourTableSize;  // biClrUsed instead of the true count
  uint32_t extraBytes = 0;                  // zero bytes appended after the pixels
};
std::string WriteTga(int32_t width, int32_t height, const std::vector<uint32_t>& pixels);
std::string WriteBmp(const BmpOptions& options, int32_t width, int32_t height, const std::vector<uint32_t>& pixels);

struct Entry {
  uint32_t id = 0;
  std::string bytes;
};
struct IndexOverride {
  size_t position = 0;  // index entry number
  std::optional<uint32_t> id, size, offset;
};
struct SymbolFile {
  std::vector<Entry> entries;  // written sorted by identifier
  bool unchecked = false;      // allow duplicate identifiers and overrides
  std::optional<uint32_t> countOverride;
  std::vector<IndexOverride> indexOverrides;
  int64_t truncateTo = -1;
  std::string extra;
};
bool Build(const SymbolFile& file, std::string* out, std::string* error);
// Reads the JSON description (format in main.cpp).
bool FromJson(const nlohmann::json& json, SymbolFile* file, std::string* error);
bool SaveFile(const std::string& path, const std::string& bytes);

}  // namespace symwriter
