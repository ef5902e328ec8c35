// TGA files: the reader (to 3- or 4-byte pixels, rows bottom-up) and the 24-bit writer.
#include <sys/stat.h>
#include <cstring>

#include <string>

#include "ceplat/FileIo.h"
#include "ceplat/Text.h"

#include "graphics/PixovaInternal.h"

namespace pixova {
namespace {

// Turns a TGA stream into a packed pixel buffer, and writes packed pixels out again as an
// uncompressed picture. ReadTga checks the header, then a Reader takes one stored value at a time,
// converts it to a colour and places it in the buffer. The file position is shared by these steps,
// so header, id text, colour map and pixels must be consumed in that order. Failures are logged
// here and reach the exported functions as null or false, which they turn into 0.
void TgaError(const char16_t* text) { Log(u"{Pixova}%s\n", text); }

// Filled from the 18 raw bytes by offset, not by reading into the struct: the compiler pads around
// the 16-bit fields, and raw bytes 8 to 11 are skipped.
struct TgaHeader {
  uint8_t idLength;
  uint8_t mapType;
  uint8_t imageType;
  uint16_t mapFirst;
  uint16_t mapLength;
  uint8_t mapEntryBits;
  uint16_t width;
  uint16_t height;
  uint8_t depth;
  // The low four bits count alpha bits; bits 4 and 5 give the pixel order used by Put.
  uint8_t descriptor;
};

// The most pixels a picture may have (256 MiB at 4 bytes a pixel): far above any
// screen or symbol sheet. It bounds the buffer also for a stream that cannot tell
// its size (a pipe, a memory stream).
constexpr uint64_t kMaxPixels = uint64_t{64} << 20;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Bytes left in the file from the current position, or -1 when it cannot be told.
int64_t BytesLeft(FILE* file) {
  struct stat st;
  const long position = std::ftell(file);
  // A pipe fails in ftell and a device is no regular file; -1 then makes ReadTga skip its size
  // check.
  if (position < 0 || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size > position ? st.st_size - position : 0;
}

// One pixel value: `bytes` little-endian bytes; false at the end of the file.
bool ReadValue(FILE* file, int bytes, uint32_t* value) {
  // Zeroed so that bytes not read count as zero in the result. `bytes` must be 1 to 4.
  uint8_t b[4] = {0, 0, 0, 0};
  if (std::fread(b, 1, static_cast<size_t>(bytes), file) != static_cast<size_t>(bytes)) return false;
  *value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
  return true;
}

// The colour as 0xAARRGGBB from a value of `bits` bits.
uint32_t Convert(uint32_t value, int bits, int alphaBits, bool grey, int format) {
  // A width without a branch below keeps its raw value.
  uint32_t c = value;
  if (bits == 32) {
    // With no alpha bits declared the top byte means nothing, so the pixel is made opaque.
    if (alphaBits == 0) c |= 0xFF000000u;
  } else if (bits == 24) {
    c |= 0xFF000000u;
  } else if (bits == 16 && alphaBits != 1) {
    // 5-6-5 layout. The cast truncates, so full intensity gives 254: 0xF800 has red 31, 31 *
    // 8.2258 = 254.9998, and the result is 0xFFFE0000.
    const auto r = static_cast<uint32_t>(static_cast<float>((value >> 11) & 0x1F) * 8.2258f);
    const auto g = static_cast<uint32_t>(static_cast<float>((value >> 5) & 0x3F) * 4.0476f);
    const auto b = static_cast<uint32_t>(static_cast<float>(value & 0x1F) * 8.2258f);
    c = 0xFF000000u | (r << 16) | (g << 8) | b;
  } else if (bits == 15 || bits == 16) {
    // 5-5-5 layout; the top bit is ignored and the pixel is opaque.
    const auto r = static_cast<uint32_t>(static_cast<float>((value >> 10) & 0x1F) * 8.2258f);
    const auto g = static_cast<uint32_t>(static_cast<float>((value >> 5) & 0x1F) * 8.2258f);
    const auto b = static_cast<uint32_t>(static_cast<float>(value & 0x1F) * 8.2258f);
    c = 0xFF000000u | (r << 16) | (g << 8) | b;
  } else if (bits == 8 && grey) {
    const uint32_t v = value & 0xFF;
    c = 0xFF000000u | (v << 16) | (v << 8) | v;
  }
  if (format == 3) c &= 0x00FFFFFFu;
  return c;
}

// The state of one decode. It owns `map`, which the destructor frees on every return from ReadTga,
// but neither `file` nor `out`.
struct Reader {
  FILE* file;
  TgaHeader h;
  int format;
  int pixelBytes;
  int alphaBits;
  bool grey;
  uint32_t* map = nullptr;  // colour map entries, already as read values
  uint8_t* out = nullptr;
  uint64_t count = 0;

  ~Reader() { delete[] map; }

  // Reads one pixel and turns it into a colour; false with the error text.
  bool Pixel(uint32_t* colour) {
    uint32_t value = 0;
    if (!ReadValue(file, pixelBytes, &value)) {
      TgaError(u"TGA_ERR_UNEXPECTED_EOF");
      return false;
    }
    int bits = h.depth;
    if (h.mapType) {
      int64_t index = pixelBytes == 2 ? static_cast<int16_t>(value) : static_cast<int64_t>(value);
      // Indices count from mapFirst: with mapFirst 16 and mapLength 240, value 20 picks entry 4,
      // while value 10 gives -6 and is refused. 64 bits keep a large 4-byte value from turning
      // negative.
      index -= h.mapFirst;
      if (index < 0 || index >= h.mapLength) {
        TgaError(u"TGA_ERR_BAD_COLORMAP");
        return false;
      }
      value = map[index];
      bits = h.mapEntryBits;
    }
    *colour = Convert(value, bits, alphaBits, grey, format);
    return true;
  }

  // Places the n-th pixel in file order. In a 4 x 3 picture pixel 1 is column 1, row 0; order 2
  // moves it to row 2, so at 4 bytes a pixel it starts at offset (2 * 4 + 1) * 4 = 36. The width
  // must not be zero, which ReadTga ensures.
  void Put(uint64_t n, uint32_t colour) {
    const uint64_t w = h.width;
    const uint64_t hh = h.height;
    uint64_t col = n % w;
    uint64_t row = n / w;
    const int order = (h.descriptor >> 4) & 3;
    if (order == 1 || order == 3) col = w - 1 - col;
    if (order == 2 || order == 3) row = hh - 1 - row;
    uint8_t* p = out + (row * w + col) * static_cast<uint64_t>(format);
    // Low byte first, so memory holds blue, green, red and then alpha.
    for (int k = 0; k < format; ++k) p[k] = static_cast<uint8_t>(colour >> (8 * k));
  }

  bool Decode() {
    if (h.imageType < 9) {
      for (uint64_t n = 0; n < count; ++n) {
        uint32_t colour;
        if (!Pixel(&colour)) return false;
        Put(n, colour);
      }
      return true;
    }
    uint64_t n = 0;
    while (n < count) {
      const int packet = std::fgetc(file);
      if (packet == EOF) {
        TgaError(u"TGA_ERR_UNEXPECTED_EOF");
        return false;
      }
      // The low seven bits hold the length less one: 0x83 repeats one colour over 4 pixels, 0x03
      // is followed by 4 separate pixels.
      const uint64_t run = static_cast<uint64_t>(packet & 0x7F) + 1;
      if (packet & 0x80) {
        uint32_t colour;
        if (!Pixel(&colour)) return false;
        // Runs may cross row ends because n is linear; the test against count keeps an overlong
        // last run inside the buffer.
        for (uint64_t k = 0; k < run && n < count; ++k) Put(n++, colour);
      } else {
        for (uint64_t k = 0; k < run && n < count; ++k) {
          uint32_t colour;
          if (!Pixel(&colour)) return false;
          Put(n++, colour);
        }
      }
    }
    return true;
  }
};

// The reader: a new buffer of width x height pixels of `format` bytes, or null with
// the error's text. Closes the file on success only.
uint8_t* ReadTga(FILE* file, int format, int* width, int* height) {
  if (format != 3 && format != 4) {
    TgaError(u"TGA_ERR_BAD_FORMAT");
    return nullptr;
  }
  uint8_t raw[18];
  if (std::fread(raw, 1, sizeof raw, file) != sizeof raw) {
    TgaError(u"TGA_ERR_BAD_HEADER");
    return nullptr;
  }
  Reader r{file, {}, format, 0, 0, false};
  r.h = TgaHeader{raw[0], raw[1],         raw[2],         Le16(raw + 3), Le16(raw + 5),
                  raw[7], Le16(raw + 12), Le16(raw + 14), raw[16],       raw[17]};
  // Computed in 64 bits, since 65535 x 65535 does not fit a signed 32-bit int.
  r.count = static_cast<uint64_t>(r.h.width) * r.h.height;
  if (r.count == 0) {
    TgaError(u"TGA_ERR_BAD_DIMENSIONS");
    return nullptr;
  }
  r.alphaBits = r.h.descriptor & 0x0F;
  uint8_t id[255];
  // Read rather than seeked over, so pipes work too; a one-byte length cannot exceed the buffer.
  if (r.h.idLength && std::fread(id, 1, r.h.idLength, file) != r.h.idLength) {
    TgaError(u"TGA_ERR_UNEXPECTED_EOF");
    return nullptr;
  }
  if (r.h.imageType == 0) {
    TgaError(u"TGA_ERR_NODATA_IMAGE");
    return nullptr;
  }
  r.grey = r.h.imageType == 3 || r.h.imageType == 11;
  if (r.h.mapType) {
    if (r.grey) {
      TgaError(u"TGA_ERR_COLORMAP_FOR_GRAY");
      return nullptr;
    }
    const int e = r.h.mapEntryBits;
    if (e != 15 && e != 16 && e != 24 && e != 32) {
      TgaError(u"TGA_ERR_BAD_COLORMAP_ENTRY_SIZE");
      return nullptr;
    }
    const int entryBytes = (e + 7) / 8;
    r.map = new (std::nothrow) uint32_t[r.h.mapLength ? r.h.mapLength : 1];
    if (!r.map) return nullptr;
    // Entries stay raw here; Pixel converts them on use, with the entry size as the bit count.
    for (int i = 0; i < r.h.mapLength; ++i) {
      if (!ReadValue(file, entryBytes, &r.map[i])) {
        TgaError(u"TGA_ERR_BAD_COLORMAP");
        return nullptr;
      }
    }
  }
  const int t = r.h.imageType;
  if (t != 1 && t != 2 && t != 3 && t != 9 && t != 10 && t != 11) {
    TgaError(u"TGA_ERR_BAD_IMAGE_TYPE");
    return nullptr;
  }
  // Rounded up to whole bytes, so 15 bits take 2. The clamp keeps ReadValue within its four-byte
  // array.
  r.pixelBytes = (r.h.depth + 7) / 8;
  if (r.pixelBytes < 1) r.pixelBytes = 1;
  if (r.pixelBytes > 4) r.pixelBytes = 4;
  // Refuse before allocating when the file cannot hold the pixels: every packet
  // of a run-length image covers at most 128 pixels.
  const int64_t left = BytesLeft(file);
  // For 640 x 480 at 24 bits, raw data needs 921600 bytes, but run-length data may need only 2400
  // packets of 4 bytes, 9600 in all.
  const uint64_t least = t < 9 ? r.count * static_cast<uint64_t>(r.pixelBytes)
                               : (r.count + 127) / 128 * static_cast<uint64_t>(1 + r.pixelBytes);
  if (left >= 0 && static_cast<uint64_t>(left) < least) {
    TgaError(u"TGA_ERR_UNEXPECTED_EOF");
    return nullptr;
  }
  if (r.count > kMaxPixels) {
    TgaError(u"TGA_ERR_BAD_DIMENSIONS");
    return nullptr;
  }
  r.out = new (std::nothrow) uint8_t[r.count * static_cast<uint64_t>(format)];
  if (!r.out) {
    TgaError(u"TGA_ERR_MEM");
    return nullptr;
  }
  // A failed decode frees the partly filled buffer and leaves the file open for the caller.
  if (!r.Decode()) {
    delete[] r.out;
    return nullptr;
  }
  std::fclose(file);
  *width = r.h.width;
  *height = r.h.height;
  return r.out;
}

void Put16(FILE* file, int v) {
  std::fputc(v & 0xFF, file);
  std::fputc((v >> 8) & 0xFF, file);
}

// Expects sizes already passed by ValidImage and leaves the file open. Single writes go unchecked
// because the stream's error flag is sticky and is tested once at the end.
bool WriteTga(FILE* file, int32_t width, int32_t height, const uint8_t* bytes) {
  static const char kId[] = "written with libtarga";
  // Id length 21, no colour map, type 2 (uncompressed colour), and an empty map description.
  const uint8_t head[8] = {21, 0, 2, 0, 0, 0, 0, 0};
  std::fwrite(head, 1, sizeof head, file);
  Put16(file, 0);
  Put16(file, 0);
  Put16(file, width);
  Put16(file, height);
  std::fputc(24, file);
  // Descriptor 0 means the first row in `bytes` is the bottom row.
  std::fputc(0, file);
  std::fwrite(kId, 1, 21, file);
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  for (uint64_t n = 0; n < count; ++n) {
    const uint8_t* p = bytes + n * 3;
    // The input is red, green, blue without row padding, the reverse of the reader's byte order.
    const uint8_t px[3] = {p[2], p[1], p[0]};
    std::fwrite(px, 1, 3, file);
  }
  return !std::ferror(file);
}

// The upper limit comes from the header's 16-bit size fields.
bool ValidImage(int32_t width, int32_t height, const uint8_t* bytes) {
  return bytes && width > 0 && height > 0 && width <= 0xFFFF && height <= 0xFFFF;
}

}  // namespace

// On success the file is closed and the caller owns the new[] buffer. When decoding fails the file
// stays open, and width and height keep their old values.
int32_t ReadTgaFile(PixovaModule*, FILE* file, int32_t* width, int32_t* height, int32_t* bytesPerPixel,
                    uint8_t** pixels) {
  if (!file) {
    Log(u"{Pixova}%s\n", u"{Pixova} File pointer is NULL");
    return 0;
  }
  int w = 0;
  int h = 0;
  uint8_t* out = ReadTga(file, 4, &w, &h);
  if (!out) {
    if (bytesPerPixel) *bytesPerPixel = 0;
    if (pixels) *pixels = nullptr;
    return 0;
  }
  if (width) *width = w;
  if (height) *height = h;
  if (bytesPerPixel) *bytesPerPixel = 4;
  if (pixels) {
    *pixels = out;
  } else {
    // Without a place to hand the buffer over, it would leak.
    delete[] out;
  }
  return 1;
}

int32_t SaveTgaToFile(PixovaModule*, FILE* file, int32_t width, int32_t height, const uint8_t* bytes) {
  if (!file) {
    TgaError(u"TGA_ERR_OPEN_FAILS");
    return 0;
  }
  if (!ValidImage(width, height, bytes)) {
    TgaError(u"TGA_ERR_BAD_DIMENSIONS");
    return 0;
  }
  return WriteTga(file, width, height, bytes) ? 1 : 0;
}

int32_t SaveTga(PixovaModule*, const char* fileName, int32_t width, int32_t height, const uint8_t* bytes) {
  // Checked before opening, because mode "wb" would already have emptied an existing file.
  if (!ValidImage(width, height, bytes)) {
    TgaError(u"TGA_ERR_BAD_DIMENSIONS");
    return 0;
  }
  // The name is a device path in UTF-8.
  std::string native;
  FILE* file = nullptr;
  if (fileName && ceplat::ResolvePath(ceplat::FromUtf8(fileName), native)) file = std::fopen(native.c_str(), "wb");
  if (!file) {
    TgaError(u"TGA_ERR_OPEN_FAILS");
    return 0;
  }
  const bool ok = WriteTga(file, width, height, bytes);
  // fclose comes first so that the file is closed even after a failed write; it also reports
  // errors from the last flush.
  return (std::fclose(file) == 0 && ok) ? 1 : 0;
}

}  // namespace pixova
