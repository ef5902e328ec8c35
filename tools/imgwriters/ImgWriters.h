// Test tools: writers of TGA, PNG and JPEG files with the variants the readers must
// handle, and helpers to build damaged or hand-made files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace imgw {

// ---- TGA
struct TgaOptions {
  int type = 2;           // 1, 2, 3 (raw) or 9, 10, 11 (run-length)
  int depth = 24;         // pixel depth: 8 (grey or index), 15, 16, 24, 32
  int order = 0;          // 0 bottom-left, 1 bottom-right, 2 top-left, 3 top-right first
  int alphaBits = 0;      // descriptor bits 0-3
  int mapFirst = 0;       // colour-mapped types: the first entry's index
  int mapEntryBits = 24;  // 15, 16, 24 or 32
  std::string id;         // the id field
};
// `pixels`: width x height colours 0xAARRGGBB, rows from the top of the picture.
// Grey types write the blue byte; colour-mapped types index a map of the distinct
// colours (8-bit indices when depth is 8, else 16-bit). 16 bits without alpha bits
// are 5-6-5, with one alpha bit (and 15 bits) 1-5-5-5.
std::string WriteTga(const TgaOptions& options, int width, int height, const std::vector<uint32_t>& pixels);
// An 18-byte header with the given fields.
std::string TgaHeader(int idLength, int mapType, int imageType, int mapFirst, int mapLength, int mapEntryBits,
                      int width, int height, int depth, int descriptor);
// The packed value a TGA pixel of `bits` bits holds for a colour.
uint32_t TgaPack(uint32_t argb, int bits, int alphaBits);

// ---- PNG (libpng)
struct PngOptions {
  int colourType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  int bitDepth = 8;    // 8 or 16
  bool interlace = false;
  std::vector<uint8_t> palette;  // RGB triples for colour type 3
};
// `samples`: rows from the top, as libpng takes them (16-bit samples big-endian).
std::string WritePng(const PngOptions& options, int width, int height, const std::vector<uint8_t>& samples);
// One chunk with its length and CRC.
std::string PngChunk(const std::string& type, const std::string& data);
// A PNG whose IHDR claims width x height RGB pixels, with one tiny IDAT.
std::string PngWithHugeHeader(uint32_t width, uint32_t height);

// ---- JPEG (libjpeg)
struct JpegOptions {
  int components = 3;  // 1 grey, 3 RGB, 4 CMYK
  int quality = 90;
  bool progressive = false;
  int restartRows = 0;  // restart markers every n MCU rows (0 none)
};
// `samples`: rows from the top, `components` bytes per pixel.
std::string WriteJpeg(const JpegOptions& options, int width, int height, const std::vector<uint8_t>& samples);
// The headers of a baseline JPEG claiming width x height, ending after the scan header.
std::string JpegHeaderOnly(int width, int height);

bool SaveFile(const std::string& path, const std::string& bytes);

}  // namespace imgw
