/*
 * Encodes small pictures as TGA, PNG or JPEG bytes held in a std::string. The three Write
 * functions compare the sample count with the dimensions before they index anything, and throw
 * when it differs. TgaHeader and PngChunk are building blocks that accept any values, and two
 * further functions produce files whose headers claim a size unrelated to their data. Only
 * SaveFile touches the disk.
 */
#include "tools/imgwriters/ImgWriters.h"

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

namespace imgw {
namespace {

// Little-endian, as TGA stores its numbers: 0x1234 in two bytes becomes 34 12. Higher bits that do
// not fit are dropped.
void Put(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// Gives the 18 header bytes in file order, without checking that the values agree.
std::string TgaHeader(int idLength, int mapType, int imageType, int mapFirst, int mapLength, int mapEntryBits,
                      int width, int height, int depth, int descriptor) {
  std::string s;
  Put(s, idLength, 1);
  Put(s, mapType, 1);
  Put(s, imageType, 1);
  Put(s, mapFirst, 2);
  Put(s, mapLength, 2);
  Put(s, mapEntryBits, 1);
  Put(s, 0, 2);
  Put(s, 0, 2);
  Put(s, width, 2);
  Put(s, height, 2);
  Put(s, depth, 1);
  Put(s, descriptor, 1);
  return s;
}

// Reduces 8-bit channels by dropping low bits. 0xFFFF8000 at 16 bits becomes 0xFC00 as 5-6-5, or
// 0xFE00 with one alpha bit, which is set from alpha 128 upwards.
uint32_t TgaPack(uint32_t argb, int bits, int alphaBits) {
  const uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  switch (bits) {
    case 32: return argb;
    case 24: return argb & 0xFFFFFF;
    case 16:
      if (alphaBits != 1) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      return ((a >= 128 ? 1u : 0u) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    case 15: return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    // Other depths keep the blue byte alone, which is the grey level when all three channels are
    // equal.
    default: return b;
  }
}

std::string WriteTga(const TgaOptions& o, int width, int height, const std::vector<uint32_t>& pixels) {
  if (pixels.size() != static_cast<size_t>(width) * height) throw std::invalid_argument("pixel count");
  const bool mapped = o.type == 1 || o.type == 9;
  // Rounds up to whole bytes, so depth 15 takes two.
  const int pixelBytes = (o.depth + 7) / 8;
  // File order of the picture's pixels.
  std::vector<uint32_t> values;
  std::map<uint32_t, int> palette;
  std::vector<uint32_t> entries;
  for (int n = 0; n < width * height; ++n) {
    int col = n % width;
    const int rowFromBottom = n / width;
    // Order 0 starts at the bottom left: in a 2x2 picture n = 0 reads row 1, column 0. Order 1
    // mirrors the columns, 2 starts at the top and 3 does both.
    int row = height - 1 - rowFromBottom;
    if (o.order == 1 || o.order == 3) col = width - 1 - col;
    if (o.order == 2 || o.order == 3) row = rowFromBottom;
    const uint32_t c = pixels[static_cast<size_t>(row) * width + col];
    if (mapped) {
      auto it = palette.find(c);
      if (it == palette.end()) {
        // Colours are numbered as they first appear. With mapFirst 10 the third distinct colour is
        // stored as 12.
        it = palette.emplace(c, static_cast<int>(entries.size())).first;
        entries.push_back(c);
      }
      values.push_back(static_cast<uint32_t>(o.mapFirst + it->second));
    } else {
      values.push_back(TgaPack(c, o.depth, o.alphaBits));
    }
  }
  // The descriptor holds the order in bits 4 and 5 and the alpha bits below: order 2 with 8 alpha
  // bits gives 0x28.
  std::string s = TgaHeader(static_cast<int>(o.id.size()), mapped ? 1 : 0, o.type, mapped ? o.mapFirst : 0,
                            mapped ? static_cast<int>(entries.size()) : 0, mapped ? o.mapEntryBits : 0, width, height,
                            o.depth, (o.order << 4) | o.alphaBits);
  s += o.id;
  for (uint32_t e : entries) Put(s, TgaPack(e, o.mapEntryBits, o.alphaBits), (o.mapEntryBits + 7) / 8);
  if (o.type < 9) {
    for (uint32_t v : values) Put(s, v, pixelBytes);
    return s;
  }
  size_t i = 0;
  while (i < values.size()) {
    // A packet stores its length less one in seven bits, hence the limit of 128. A run of 128 has
    // the header byte 0xFF.
    size_t run = 1;
    while (i + run < values.size() && run < 128 && values[i + run] == values[i]) ++run;
    if (run >= 2) {
      Put(s, 0x80 | static_cast<uint32_t>(run - 1), 1);
      Put(s, values[i], pixelBytes);
      i += run;
      continue;
    }
    // Literals stop before the next equal pair, leaving it to a run packet. A B C C becomes 01 A
    // B, then 81 C.
    size_t raw = 1;
    while (i + raw < values.size() && raw < 128 &&
           !(i + raw + 1 < values.size() && values[i + raw] == values[i + raw + 1])) {
      ++raw;
    }
    Put(s, static_cast<uint32_t>(raw - 1), 1);
    for (size_t k = 0; k < raw; ++k) Put(s, values[i + k], pixelBytes);
    i += raw;
  }
  return s;
}

namespace {

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Does nothing, but has to be passed: libpng's default flush would treat the string pointer as a
// FILE.
void PngFlush(png_structp) {}
// libpng's error callback must not return. Throwing takes control to the catch block in WritePng,
// which frees the structures.
void PngFail(png_structp, png_const_charp message) { throw std::runtime_error(message); }
void PngQuiet(png_structp, png_const_charp) {}

int Channels(int colourType) {
  switch (colourType) {
    case 0:
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 3;
  }
}

}  // namespace

std::string WritePng(const PngOptions& o, int width, int height, const std::vector<uint8_t>& samples) {
  // The depth must be 8 or 16, as smaller ones divide to 0. 16-bit samples are expected high byte
  // first, libpng's default.
  const size_t rowBytes = static_cast<size_t>(width) * Channels(o.colourType) * (o.bitDepth / 8);
  if (samples.size() != rowBytes * height) throw std::invalid_argument("sample count");
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
  png_infop info = png_create_info_struct(png);
  try {
    png_set_write_fn(png, &out, PngWrite, PngFlush);
    png_set_IHDR(png, info, width, height, o.bitDepth, o.colourType,
                 o.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // An incomplete last triple is ignored: 7 bytes give two colours.
    for (size_t i = 0; i + 2 < o.palette.size(); i += 3) {
      palette.push_back(png_color{o.palette[i], o.palette[i + 1], o.palette[i + 2]});
    }
    if (o.colourType == 3) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    // libpng gets all rows at once, so png_write_image can make the several passes that
    // interlacing needs.
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(samples.data() + rowBytes * y);
    png_write_image(png, rows.data());
    png_write_end(png, info);
  } catch (...) {
    png_destroy_write_struct(&png, &info);
    throw;
  }
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string PngChunk(const std::string& type, const std::string& data) {
  std::string s;
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  // The checksum covers type and data, while the length written above counts the data alone. An
  // empty IEND has length 0 but still a checksum.
  const std::string body = type + data;
  s += body;
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
  return s;
}

std::string PngWithHugeHeader(uint32_t width, uint32_t height) {
  std::string ihdr;
  for (uint32_t v : {width, height}) {
    for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
  // The explicit length keeps the zero bytes. They follow bit depth 8 and colour type 2, which is
  // RGB.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  // A deflate stream of a few zero bytes.
  const std::string raw(16, '\0');
  uLongf size = compressBound(raw.size());
  std::string idat(size, '\0');
  // size goes in as the capacity and comes back as the bytes used, hence the resize.
  compress(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  idat.resize(size);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) + PngChunk("IEND", "");
}

std::string WriteJpeg(const JpegOptions& o, int width, int height, const std::vector<uint8_t>& samples) {
  if (samples.size() != static_cast<size_t>(width) * height * o.components) throw std::invalid_argument("samples");
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager must be set before jpeg_create_compress, which may already report through
  // it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = o.components;
  c.in_color_space = o.components == 1 ? JCS_GRAYSCALE : o.components == 4 ? JCS_CMYK : JCS_RGB;
  // The defaults depend on the input colour space and overwrite earlier settings, so quality,
  // progression and restart rows come after.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.quality, TRUE);
  if (o.progressive) jpeg_simple_progression(&c);
  c.restart_in_rows = o.restartRows;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<size_t>(c.next_scanline) * width * o.components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  // jpeg_mem_dest allocated this buffer with malloc, so the caller has to free it once the bytes
  // are copied.
  free(buffer);
  return out;
}

// Encodes a real 8x8 picture, overwrites its dimensions and cuts it off where the compressed data
// would begin.
std::string JpegHeaderOnly(int width, int height) {
  std::string j = WriteJpeg(JpegOptions{}, 8, 8, std::vector<uint8_t>(8 * 8 * 3, 128));
  const size_t sof = j.find("\xFF\xC0", 0, 2);
  const size_t sos = j.find("\xFF\xDA", 0, 2);
  if (sof == std::string::npos || sos == std::string::npos) throw std::runtime_error("no markers");
  // Marker, length and precision take five bytes, then come height and width, high byte first. A
  // height of 600 is stored as 02 58.
  j[sof + 5] = static_cast<char>(height >> 8);
  j[sof + 6] = static_cast<char>(height & 0xFF);
  j[sof + 7] = static_cast<char>(width >> 8);
  j[sof + 8] = static_cast<char>(width & 0xFF);
  // The segment length includes its own two bytes but not the marker, so sos + 2 + length is the
  // first byte after the scan header.
  const size_t length = (static_cast<uint8_t>(j[sos + 2]) << 8) | static_cast<uint8_t>(j[sos + 3]);
  return j.substr(0, sos + 2 + length);
}

bool SaveFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace imgw
