// Image files and pixel maps through the graphics module's table: TGA files made
// by the test writer (and damaged copies), PNG files made with libpng, pixel maps
// drawn onto the surface.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/graphics/PixovaFixture.h"
#include "tools/imgwriters/ImgWriters.h"

namespace {

// Drives the image entries of the graphics module's function table on a small surface and checks
// the returned pixels, the return codes and the logged text. Image bytes are built in memory,
// written below the test root, opened and handed to the TGA or PNG reader, whose output is
// compared with pixels worked out by hand. The pixel-map tests load 32-bit TGA images into
// handles, draw them and read the surface back. Cases that check the log clear the console first,
// so that each sees just its own lines. The two readers differ in who closes the file and in the
// unit of the depth they report.
class Images : public PixovaTest {
 protected:
  // The surface is 16 x 12, so (15, 11) is its last pixel; the clipping tests below place their
  // maps by these limits.
  void SetUp() override {
    PixovaTest::SetUp();
    ASSERT_EQ(Init(16, 12), 1);
  }
  // Writes the bytes below the root and opens them for reading.
  FILE* Open(const std::string& bytes, const std::string& name = "image.bin") {
    env_.WriteFile(name, bytes);
    FILE* f = std::fopen(env_.Native(name).c_str(), "rb");
    EXPECT_NE(f, nullptr);
    return f;
  }
  // What one reader call gave back. The -1 values show an output the reader did not set, and
  // pixels stays empty when the read fails.
  struct Read {
    int result = -1;
    int width = -1;
    int height = -1;
    int depth = -1;
    std::vector<uint8_t> pixels;
  };
  // ReadTgaFile; the reader closes the file on success, the test on failure.
  Read Tga(const std::string& bytes) {
    Read r;
    FILE* f = Open(bytes);
    // Starts as a bogus non-null pointer, so the null check in the failure branch proves that the
    // reader cleared it and did not merely leave it alone.
    uint8_t* out = reinterpret_cast<uint8_t*>(1);
    r.result = ops_->ReadTgaFile(m_, f, &r.width, &r.height, &r.depth, &out);
    if (r.result) {
      // The TGA reader gives four bytes a pixel whatever the file stores, without row padding. Its
      // depth counts bytes (4), while the PNG reader's counts bits (24 or 32).
      r.pixels.assign(out, out + static_cast<size_t>(r.width) * r.height * 4);
      // The buffer belongs to the caller once the read has succeeded, and is released as an array.
      delete[] out;
    } else {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(r.depth, 0);
      EXPECT_EQ(std::fclose(f), 0);  // still open after a failure
    }
    return r;
  }
  // Reads a PNG and closes the file itself whether the read worked or not; this differs from the
  // TGA reader, which closes the file on success.
  Read Png(const std::string& bytes, int keepAlpha) {
    Read r;
    FILE* f = Open(bytes);
    uint8_t* out = nullptr;
    r.result = ops_->ReadPngFile(m_, f, &r.width, &r.height, &r.depth, &out, static_cast<uint8_t>(keepAlpha));
    std::fclose(f);
    if (r.result) {
      // PNG rows are padded to a multiple of four bytes. Five pixels at 24 bits take 15 bytes, and
      // (15 + 3) & ~3 gives 16; at 32 bits the row is already a multiple and nothing is added.
      const size_t stride = ((static_cast<size_t>(r.width) * r.depth / 8) + 3) & ~size_t{3};
      r.pixels.assign(out, out + stride * r.height);
      delete[] out;
    }
    return r;
  }
  // The count is the number of bytes the image may use: one less than the image needs makes the
  // load fail.
  PixovaHandle MapFromMemory(const std::string& tga, int count = 0) {
    return ops_->CreatePixelMapFromTga(m_, reinterpret_cast<const uint8_t*>(tga.data()), count);
  }
  // Channels come in surface order, blue first, so pure blue reads as {255, 0, 0} and pure red as
  // {0, 0, 255}.
  std::vector<int> Pixel(int x, int y) const { return {At(x, y, 0), At(x, y, 1), At(x, y, 2)}; }
};

// ---- TGA

// A 4 x 3 picture, rows from the top, with runs for the run-length types.
constexpr uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF, K = 0xFF000000, Y = 0xFFFFFF00,
                   C = 0xFF00FFFF;
// Every channel is 0 or 255, which lets the colours survive 15- and 16-bit storage in a
// predictable way. A colour with mixed channels could not be checked through Expected at those
// depths.
const std::vector<uint32_t> kPicture = {R, R, R, G, B, W, K, K, Y, C, C, C};

// What the reader gives for a picture colour stored at `bits` bits: 5- and 6-bit
// channels expand by 8.2258 and 4.0476, truncated (31 and 63 give 254).
uint32_t Expected(uint32_t c, int bits, bool grey) {
  // Knows the two extremes alone: 31 * 8.2258 and 63 * 4.0476 both fall just below 255 and
  // truncate to 254. Any value between would wrongly be expected as 0, so callers pass pure
  // colours at 15 and 16 bits.
  auto wide = [](uint32_t v) { return v == 255 ? 254u : 0u; };
  if (grey) {
    // The grey level is taken from the lowest byte, blue. Red is therefore expected as black, and
    // cyan as white.
    const uint32_t v = c & 0xFF;
    return 0xFF000000u | (v << 16) | (v << 8) | v;
  }
  // Only 32-bit pixels keep their own alpha; the other depths come out opaque.
  if (bits == 32) return c;
  if (bits == 24) return c | 0xFF000000u;
  return 0xFF000000u | (wide((c >> 16) & 0xFF) << 16) | (wide((c >> 8) & 0xFF) << 8) | wide(c & 0xFF);
}

// The reader's output for the picture: bottom-up rows of blue, green, red, alpha.
std::vector<uint8_t> BottomUp(const std::vector<uint32_t>& picture, int width, int height, int bits, bool grey) {
  std::vector<uint8_t> out;
  for (int row = height - 1; row >= 0; --row) {
    for (int x = 0; x < width; ++x) {
      const uint32_t v = Expected(picture[static_cast<size_t>(row) * width + x], bits, grey);
      // Emits the lowest byte first, which turns 0xAARRGGBB into blue, green, red, alpha:
      // 0xFF102030 becomes 0x30, 0x20, 0x10, 0xFF.
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
  }
  return out;
}

// Writes 16 variants in four pixel orders each. The expected pixels do not depend on the order, so
// the reader has to undo it.
TEST_F(Images, TgaWriterMatrixReadsBackInEveryTypeDepthAndOrder) {
  struct Variant {
    int type;
    int depth;
    int alphaBits;
    int mapEntryBits;
    int mapFirst;
    // For colour-mapped types this is the depth of the map entry's colour, not of the index: 8-bit
    // indices into 15-bit entries give 15. A 32-bit map entry is expected as 24 bits, that is,
    // opaque.
    int bits;  // the bits of the stored colour
  };
  const std::vector<Variant> variants = {
      {2, 32, 8, 0, 0, 32},  {2, 24, 0, 0, 0, 24},  {2, 16, 0, 0, 0, 16},  {2, 16, 1, 0, 0, 15},
      {2, 15, 0, 0, 0, 15},  {10, 32, 8, 0, 0, 32}, {10, 24, 0, 0, 0, 24}, {10, 16, 0, 0, 0, 16},
      {10, 15, 0, 0, 0, 15}, {3, 8, 0, 0, 0, 8},    {11, 8, 0, 0, 0, 8},   {1, 8, 0, 24, 0, 24},
      {1, 8, 0, 32, 3, 24},  {1, 16, 0, 16, 2, 16}, {9, 8, 0, 15, 0, 15},  {9, 16, 0, 24, 7, 24},
  };
  std::vector<uint32_t> picture = kPicture;
  picture[4] = 0x80123456;  // an alpha of its own for the 32-bit variants
  for (const Variant& v : variants) {
    for (int order = 0; order < 4; ++order) {
      imgw::TgaOptions o;
      o.type = v.type;
      o.depth = v.depth;
      o.alphaBits = v.alphaBits;
      o.mapEntryBits = v.mapEntryBits;
      // A first index above zero makes the stored indices start there, so the reader must subtract
      // it before looking up the entry.
      o.mapFirst = v.mapFirst;
      o.order = order;
      // A non-empty id puts bytes between the header and the map or pixels; a reader that did not
      // skip them would shift the whole picture.
      o.id = "id";
      const bool grey = v.type == 3 || v.type == 11;
      std::vector<uint32_t> source = picture;
      if (v.bits != 32) source[4] = B;  // only 32 bits carry other alphas or mixed channels
      const Read r = Tga(imgw::WriteTga(o, 4, 3, source));
      ASSERT_EQ(r.result, 1) << v.type << "/" << v.depth << "/" << order;
      EXPECT_EQ(r.width, 4);
      EXPECT_EQ(r.height, 3);
      EXPECT_EQ(r.depth, 4);
      EXPECT_EQ(r.pixels, BottomUp(source, 4, 3, v.bits, grey)) << v.type << "/" << v.depth << "/" << order;
    }
  }
  EXPECT_TRUE(Logged().empty());
}

TEST_F(Images, TgaPacketsAndFifteenBitWhite) {
  // A run packet 0x85 puts its pixel six times.
  const Read run = Tga(imgw::TgaHeader(0, 0, 10, 0, 0, 0, 6, 1, 24, 0) + std::string("\x85\x01\x02\x03", 4));
  // The high bit of 0x85 marks a run and its low seven bits hold the count less one: 5 + 1 = 6
  // pixels. The 24-bit pixel gains an alpha of 255.
  ASSERT_EQ(run.result, 1);
  std::vector<uint8_t> six;
  for (int i = 0; i < 6; ++i) six.insert(six.end(), {1, 2, 3, 255});
  EXPECT_EQ(run.pixels, six);
  // A packet never writes past the last pixel.
  const Read clipped = Tga(imgw::TgaHeader(0, 0, 10, 0, 0, 0, 2, 1, 24, 0) + std::string("\x85\x01\x02\x03", 4));
  // A run of six in a picture of two pixels is cut at the end and still counts as a success.
  ASSERT_EQ(clipped.result, 1);
  EXPECT_EQ(clipped.pixels, std::vector<uint8_t>({1, 2, 3, 255, 1, 2, 3, 255}));
  const Read white = Tga(imgw::TgaHeader(0, 0, 2, 0, 0, 0, 1, 1, 15, 0) + std::string("\xFF\x7F", 2));
  // The bytes FF 7F form 0x7FFF, three 5-bit channels of 31. Each expands to 254, not 255, while
  // alpha is set to a full 255.
  ASSERT_EQ(white.result, 1);
  EXPECT_EQ(white.pixels, std::vector<uint8_t>({254, 254, 254, 255}));
}

TEST_F(Images, TgaFaultsGiveTheirTextAndNoImage) {
  using imgw::TgaHeader;
  // A complete 2 x 2 picture: an 18-byte header and 12 bytes of pixels. Cutting it at 17 bytes
  // breaks the header; dropping the last byte breaks the pixels.
  const std::string rgb = TgaHeader(0, 0, 2, 0, 0, 0, 2, 2, 24, 0) + std::string(12, '\x10');
  // A header and a two-entry, 24-bit map whose first index is 4, so just 4 and 5 are valid. The
  // two index bytes are left for each case to append, as 6 and 3 fall right outside the range.
  const std::string mapped = TgaHeader(0, 1, 1, 4, 2, 24, 2, 1, 8, 0) + std::string(6, '\x20');
  struct Case {
    std::string name;
    std::string bytes;
    std::u16string text;
  };
  // Each case breaks one thing. Among the short ones, a map of four 24-bit entries needs 12 bytes
  // and has 5, and the raw packet 0x01 announces two pixels, 6 bytes, and has 4. These are regular
  // files whose size can be found, so the 65535 x 65535 pictures are reported as ending early; the
  // next test expects another text for streams without a size.
  const std::vector<Case> cases = {
      {"short header", rgb.substr(0, 17), u"TGA_ERR_BAD_HEADER"},
      {"no width", TgaHeader(0, 0, 2, 0, 0, 0, 0, 5, 24, 0) + std::string(30, '\0'), u"TGA_ERR_BAD_DIMENSIONS"},
      {"id past the end", TgaHeader(200, 0, 2, 0, 0, 0, 1, 1, 24, 0) + "abc", u"TGA_ERR_UNEXPECTED_EOF"},
      {"no image data", TgaHeader(0, 0, 0, 0, 0, 0, 1, 1, 24, 0), u"TGA_ERR_NODATA_IMAGE"},
      {"map for grey", TgaHeader(0, 1, 3, 0, 1, 24, 1, 1, 8, 0) + std::string(4, '\0'), u"TGA_ERR_COLORMAP_FOR_GRAY"},
      {"map entry of 8 bits", TgaHeader(0, 1, 1, 0, 1, 8, 1, 1, 8, 0) + std::string(2, '\0'),
       u"TGA_ERR_BAD_COLORMAP_ENTRY_SIZE"},
      {"map cut short", TgaHeader(0, 1, 1, 0, 4, 24, 1, 1, 8, 0) + std::string(5, '\0'), u"TGA_ERR_BAD_COLORMAP"},
      {"index past the map", mapped + "\x06\x04", u"TGA_ERR_BAD_COLORMAP"},
      {"index below the first entry", mapped + "\x03\x04", u"TGA_ERR_BAD_COLORMAP"},
      {"negative 16-bit index", TgaHeader(0, 1, 1, 0, 2, 24, 1, 1, 16, 0) + std::string(6, '\0') + "\xFF\xFF",
       u"TGA_ERR_BAD_COLORMAP"},
      {"image type 4", TgaHeader(0, 0, 4, 0, 0, 0, 1, 1, 24, 0) + std::string(3, '\0'), u"TGA_ERR_BAD_IMAGE_TYPE"},
      {"pixels cut short", rgb.substr(0, rgb.size() - 1), u"TGA_ERR_UNEXPECTED_EOF"},
      {"run-length cut short", TgaHeader(0, 0, 10, 0, 0, 0, 2, 2, 24, 0) + std::string("\x83\x01\x02", 3),
       u"TGA_ERR_UNEXPECTED_EOF"},
      {"raw packet cut short", TgaHeader(0, 0, 10, 0, 0, 0, 2, 1, 24, 0) + std::string("\x01\x01\x02\x03\x04", 5),
       u"TGA_ERR_UNEXPECTED_EOF"},
      {"huge picture in a tiny file", TgaHeader(0, 0, 2, 0, 0, 0, 65535, 65535, 32, 8) + std::string(64, '\0'),
       u"TGA_ERR_UNEXPECTED_EOF"},
      {"huge run-length picture", TgaHeader(0, 0, 10, 0, 0, 0, 65535, 65535, 32, 8) + std::string(64, '\0'),
       u"TGA_ERR_UNEXPECTED_EOF"},
  };
  for (const Case& c : cases) {
    console_.Clear();
    const Read r = Tga(c.bytes);
    EXPECT_EQ(r.result, 0) << c.name;
    ExpectLogged({u"{Pixova}" + c.text + u"\n"});
  }
  // The map's own indices, counted from the first entry, read fine.
  console_.Clear();
  const Read ok = Tga(mapped + "\x04\x05");
  ASSERT_EQ(ok.result, 1);
  EXPECT_EQ(ok.pixels, std::vector<uint8_t>({0x20, 0x20, 0x20, 255, 0x20, 0x20, 0x20, 255}));
  int w = -1, h = -1, d = -1;
  uint8_t* out = nullptr;
  // A null file fails before any reading and has its own text, in which the tag appears twice.
  EXPECT_EQ(ops_->ReadTgaFile(m_, nullptr, &w, &h, &d, &out), 0);
  ExpectLogged({u"{Pixova}{Pixova} File pointer is NULL\n"});
}

// Streams that cannot tell their size (a memory stream, a pipe): the picture size is
// bounded on its own (64 Mi pixels), and a stream that ends early fails with nothing
// kept. Through ReadTgaFile and the file pixel-map slot.
TEST_F(Images, TgaFromStreamsWithoutASize) {
  using imgw::TgaHeader;
  imgw::TgaOptions rgb;
  rgb.depth = 24;
  const std::string picture = imgw::WriteTga(rgb, 4, 3, kPicture);
  enum Kind { kMemory, kPipe };
  struct Case {
    const char* what;
    Kind kind;
    std::string bytes;
    std::u16string text;  // empty: the picture is read
  };
  // The bound is 64 Mi = 67,108,864 pixels, and 8193 x 8192 = 67,117,056 is just above it. That
  // case holds a header and no pixels, yet must report the dimensions, so the size has to be
  // judged before pixel data is asked for. The shortened pipe case has the 18-byte header and 5
  // bytes of pixels.
  const std::vector<Case> cases = {
      {"65535 x 65535 in memory", kMemory, TgaHeader(0, 0, 2, 0, 0, 0, 65535, 65535, 32, 8) + std::string(64, '\0'),
       u"TGA_ERR_BAD_DIMENSIONS"},
      {"65535 x 65535 run-length in a pipe", kPipe,
       TgaHeader(0, 0, 10, 0, 0, 0, 65535, 65535, 32, 8) + std::string(64, '\0'), u"TGA_ERR_BAD_DIMENSIONS"},
      {"one pixel over the bound", kPipe, TgaHeader(0, 0, 2, 0, 0, 0, 8193, 8192, 32, 8), u"TGA_ERR_BAD_DIMENSIONS"},
      {"cut short in memory", kMemory, picture.substr(0, picture.size() - 1), u"TGA_ERR_UNEXPECTED_EOF"},
      {"cut short in a pipe", kPipe, picture.substr(0, 18 + 5), u"TGA_ERR_UNEXPECTED_EOF"},
      {"whole picture in memory", kMemory, picture, u""},
      {"whole picture in a pipe", kPipe, picture, u""},
  };
  // Opens the bytes as a stream of the given kind, or returns null if that fails. The memory
  // stream reads straight from keep, so that string must outlive the stream and stay unchanged
  // while it is open.
  auto open = [](Kind kind, const std::string& bytes, std::string* keep) -> FILE* {
    if (kind == kMemory) {
      *keep = bytes;
      return fmemopen(keep->data(), keep->size(), "rb");
    }
    int fds[2];
    if (pipe(fds) != 0) return nullptr;
    // Everything is written before anyone reads, which works because the cases are small enough
    // for the pipe's buffer. A much larger image would block here for good.
    const bool written = write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // With the writing end closed, a reader that runs out of bytes sees the end of the stream;
    // left open, the shortened case would wait forever.
    close(fds[1]);
    if (!written) {
      close(fds[0]);
      return nullptr;
    }
    // The stream takes over the descriptor, so closing the stream closes the pipe's reading end
    // too.
    return fdopen(fds[0], "rb");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Runs each case through both entry points: false reads with ReadTgaFile, true creates a pixel
    // map from the file. Each run needs a new stream, since the previous one has been used up and
    // closed.
    for (bool slot23 : {false, true}) {
      console_.Clear();
      std::string keep;
      FILE* f = open(c.kind, c.bytes, &keep);
      ASSERT_NE(f, nullptr);
      bool read;
      if (slot23) {
        const PixovaHandle map = ops_->CreatePixelMapFromTgaFile(m_, f, 0);
        // 0xFFFF is the handle returned when no pixel map could be made.
        read = map != 0xFFFF;
        if (read) ops_->DeleteObject(m_, map);
      } else {
        int w = -1, h = -1, d = -1;
        uint8_t* out = reinterpret_cast<uint8_t*>(1);
        read = ops_->ReadTgaFile(m_, f, &w, &h, &d, &out) == 1;
        if (read) {
          EXPECT_EQ(std::vector<uint8_t>(out, out + 4 * 3 * 4), BottomUp(kPicture, 4, 3, 24, false));
          delete[] out;
        } else {
          EXPECT_EQ(out, nullptr);
          EXPECT_EQ(d, 0);
        }
      }
      EXPECT_EQ(read, c.text.empty());
      if (!read) {
        std::fclose(f);  // the reader leaves a file it failed on open
        ExpectLogged({u"{Pixova}" + c.text + u"\n"});
      }
    }
  }
}

// The samples go in as red, green, blue and come back as blue, green, red, alpha in the same pixel
// order. As the reader's output is bottom-up, the first row handed to the writer is the bottom
// one.
TEST_F(Images, SaveTgaWritesA24BitFileThatReadsBack) {
  const int w = 3, h = 2;
  std::vector<uint8_t> rgb;
  for (int i = 0; i < w * h; ++i)
    rgb.insert(rgb.end(), {static_cast<uint8_t>(10 * i), 100, static_cast<uint8_t>(200 + i)});
  ASSERT_EQ(ops_->SaveTga(m_, "\\saved.tga", w, h, rgb.data()), 1);
  const std::string file = env_.ReadFile("saved.tga");
  // An 18-byte header, the 21 characters of the id text and 3 * 2 pixels of 3 bytes: 57 in all,
  // with nothing after the pixels.
  ASSERT_EQ(file.size(), 18u + 21u + w * h * 3u);
  EXPECT_EQ(file.substr(18, 21), "written with libtarga");
  // Byte 16 of a TGA header holds the bits per pixel.
  EXPECT_EQ(static_cast<uint8_t>(file[16]), 24);
  const Read r = Tga(file);
  ASSERT_EQ(r.result, 1);
  std::vector<uint8_t> expected;
  for (int i = 0; i < w * h; ++i) expected.insert(expected.end(), {rgb[i * 3 + 2], rgb[i * 3 + 1], rgb[i * 3], 255});
  EXPECT_EQ(r.pixels, expected);

  FILE* f = std::fopen(env_.Native("second.tga").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ops_->SaveTgaToFile(m_, f, w, h, rgb.data()), 1);
  std::fclose(f);  // left open by the writer
  // Both writers must produce identical bytes for the same picture.
  EXPECT_EQ(env_.ReadFile("second.tga"), file);
  console_.Clear();
  // A null file and a path that cannot be opened share one text, so two equal lines are expected.
  EXPECT_EQ(ops_->SaveTgaToFile(m_, nullptr, w, h, rgb.data()), 0);
  EXPECT_EQ(ops_->SaveTga(m_, "\\no\\such\\..\\x.tga", w, h, rgb.data()), 0);
  ExpectLogged({u"{Pixova}TGA_ERR_OPEN_FAILS\n", u"{Pixova}TGA_ERR_OPEN_FAILS\n"});
}

// ---- PNG

std::vector<uint8_t> Row(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

TEST_F(Images, PngRgbaIsCompositedOnWhiteUnlessAlphaIsKept) {
  imgw::PngOptions o;
  o.colourType = 6;
  // 3 x 1: transparent red, black at alpha 128, opaque (10, 20, 30).
  const std::string png = imgw::WritePng(o, 3, 1, Row({255, 0, 0, 0, 0, 0, 0, 128, 10, 20, 30, 255}));
  // Without alpha the picture is blended onto white: the transparent red vanishes, black at alpha
  // 128 becomes 127, and the opaque pixel keeps its exact values. Three pixels take 9 bytes, and
  // 255 fills the row up to 12.
  const Read flat = Png(png, 0);
  ASSERT_EQ(flat.result, 1);
  EXPECT_EQ(flat.depth, 24);
  EXPECT_EQ(flat.pixels, Row({255, 255, 255, 127, 127, 127, 30, 20, 10, 255, 255, 255}));
  const Read kept = Png(png, 1);
  ASSERT_EQ(kept.result, 1);
  EXPECT_EQ(kept.depth, 32);
  // With alpha kept nothing is blended, so even the fully transparent pixel still has its red. The
  // 12 bytes are pixels alone, without padding.
  EXPECT_EQ(kept.pixels, Row({0, 0, 255, 0, 0, 0, 0, 128, 30, 20, 10, 255}));
  EXPECT_TRUE(Logged().empty());
}

TEST_F(Images, PngRowsComeOutBottomUpPaddedAndInterlacedAlike) {
  // 5 x 2 RGB: row size 15 padded to 16 with 255.
  std::vector<uint8_t> samples;
  for (int i = 0; i < 10; ++i)
    samples.insert(samples.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i + 100), 7});
  imgw::PngOptions o;
  const Read plain = Png(imgw::WritePng(o, 5, 2, samples), 0);
  ASSERT_EQ(plain.result, 1);
  EXPECT_EQ(plain.depth, 24);
  std::vector<uint8_t> expected;
  // The bottom row of the picture is expected first, and each row gets its own padding byte.
  for (int row : {1, 0}) {
    for (int x = 0; x < 5; ++x) {
      const int i = row * 5 + x;
      expected.insert(expected.end(), {7, static_cast<uint8_t>(i + 100), static_cast<uint8_t>(i)});
    }
    expected.push_back(255);
  }
  EXPECT_EQ(plain.pixels, expected);

  // Adam7 gives the same picture for a size that uses every pass.
  std::vector<uint8_t> big;
  for (int i = 0; i < 13 * 11; ++i)
    big.insert(big.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 3), static_cast<uint8_t>(i * 7)});
  // Both reads use the same samples and differ just in the interlace flag, so a row or pass put
  // back in the wrong place shows as a difference.
  const Read a = Png(imgw::WritePng(o, 13, 11, big), 1);
  o.interlace = true;
  const Read b = Png(imgw::WritePng(o, 13, 11, big), 1);
  ASSERT_EQ(a.result, 1);
  ASSERT_EQ(b.result, 1);
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST_F(Images, PngGreyAndSixteenBitSamplesComeOutAsEightBitBlueGreenRed) {
  struct Case {
    const char* name;
    imgw::PngOptions options;
    std::vector<uint8_t> samples;  // 2 x 1
    int keepAlpha;
    int depth;
    std::vector<uint8_t> pixels;
  };
  // The options begin with the colour type and the bits per sample. Of a 16-bit sample the high
  // byte comes out: 0x1234 gives 0x12 and 0xABCD gives 0xAB, and an alpha of 0x8000 blends as 128,
  // turning black on white into 127. Two 24-bit pixels take 6 bytes and are padded to 8 with 255;
  // two 32-bit pixels fill 8 exactly.
  const std::vector<Case> cases = {
      {"grey", {0, 8}, Row({9, 200}), 0, 24, Row({9, 9, 9, 200, 200, 200, 255, 255})},
      {"grey+alpha kept", {4, 8}, Row({9, 255, 200, 0}), 1, 32, Row({9, 9, 9, 255, 200, 200, 200, 0})},
      {"grey+alpha on white", {4, 8}, Row({9, 255, 200, 0}), 0, 24, Row({9, 9, 9, 255, 255, 255, 255, 255})},
      {"grey 16", {0, 16}, Row({0x12, 0x34, 0xAB, 0xCD}), 0, 24, Row({0x12, 0x12, 0x12, 0xAB, 0xAB, 0xAB, 255, 255})},
      {"grey+alpha 16",
       {4, 16},
       Row({0x12, 0x34, 0xFF, 0xFF, 0xAB, 0xCD, 0xFF, 0xFF}),
       1,
       32,
       Row({0x12, 0x12, 0x12, 0xFF, 0xAB, 0xAB, 0xAB, 0xFF})},
      {"rgb 16", {2, 16}, Row({1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}), 0, 24, Row({3, 2, 1, 6, 5, 4, 255, 255})},
      {"rgba 16 on white",
       {6, 16},
       Row({0, 0, 0, 0, 0, 0, 0x80, 0, 1, 0, 2, 0, 3, 0, 0xFF, 0xFF}),
       0,
       24,
       Row({127, 127, 127, 3, 2, 1, 255, 255})},
  };
  for (const Case& c : cases) {
    const Read r = Png(imgw::WritePng(c.options, 2, 1, c.samples), c.keepAlpha);
    ASSERT_EQ(r.result, 1) << c.name;
    EXPECT_EQ(r.depth, c.depth) << c.name;
    EXPECT_EQ(r.pixels, c.pixels) << c.name;
  }
  EXPECT_TRUE(Logged().empty());
}

TEST_F(Images, PngFaultsGiveTheirTextAndNoImage) {
  imgw::PngOptions palette;
  palette.colourType = 3;
  // Two entries of red, green and blue, enough for the indices 0 and 1 used below; the file is
  // valid and is refused for its colour type alone.
  palette.palette = {1, 2, 3, 4, 5, 6};
  const std::string good = imgw::WritePng(imgw::PngOptions{}, 8, 8, std::vector<uint8_t>(8 * 8 * 3, 77));
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string text;
  };
  // The texts tell the causes apart. Bytes that libpng rejects or that end too soon share the
  // error handler's text, while the 100000 x 100000 header must be refused as too large, not as
  // truncated data.
  const std::vector<Case> cases = {
      {"palette", imgw::WritePng(palette, 2, 1, Row({0, 1})), u"{PNG error} palette PNG does not suported\n"},
      {"not a PNG", "GIF89a and some more bytes", u"{PNG error} error call from png error handlers\n"},
      {"empty", "", u"{PNG error} error call from png error handlers\n"},
      {"truncated", good.substr(0, good.size() / 2), u"{PNG error} error call from png error handlers\n"},
      {"huge header, tiny data", imgw::PngWithHugeHeader(100000, 100000), u"{PNG error} image too large\n"},
  };
  for (const Case& c : cases) {
    console_.Clear();
    const Read r = Png(c.bytes, 0);
    EXPECT_EQ(r.result, 0) << c.name;
    ExpectLogged({c.text});
  }
  console_.Clear();
  int w, h, d;
  uint8_t* out = nullptr;
  // The null check logs under the module's own tag, with the same text as the TGA reader, not
  // under the PNG tag.
  EXPECT_EQ(ops_->ReadPngFile(m_, nullptr, &w, &h, &d, &out, 0), 0);
  ExpectLogged({u"{Pixova}{Pixova} File pointer is NULL\n"});
}

// ---- pixel maps

// A 32-bit TGA image from rows of colours given from the top.
std::string Tga32(int width, int height, const std::vector<uint32_t>& pixels) {
  // Pixel maps accept uncompressed 32-bit images, so the drawing tests build theirs here, with
  // eight alpha bits.
  imgw::TgaOptions o;
  o.depth = 32;
  o.alphaBits = 8;
  return imgw::WriteTga(o, width, height, pixels);
}

TEST_F(Images, PixelMapsFromTgaImagesInMemoryAndFiles) {
  const std::string tga = Tga32(19, 2, std::vector<uint32_t>(38, 0xFF102030));
  // Handles are 0x0300 plus the slot, and slots fill in order from 0. The exact expected values
  // therefore depend on how many maps the test has already made.
  EXPECT_EQ(MapFromMemory(tga, static_cast<int>(tga.size())), 0x0300);
  int w = 0, h = 0;
  EXPECT_EQ(ops_->GetPixelMapInfo(m_, 0x0300, &w, &h), 1);
  EXPECT_EQ(w, 19);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(MapFromMemory(tga, 0), 0x0301);  // 0: size unknown
  FILE* f = Open(tga);
  EXPECT_EQ(ops_->CreatePixelMapFromTgaFile(m_, f, 0), 0x0302);  // the reader closed the file
  EXPECT_TRUE(Logged().empty());

  struct Case {
    const char* name;
    std::string bytes;
    int count;
    std::u16string text;
  };
  imgw::TgaOptions rgb;
  // A format refusal ends with a line break of its own, and the loop adds another, so that text is
  // followed by two; the end-of-file text gets just one. The byte counts probe both limits: one
  // byte less than the image, and 17, one less than the header.
  const std::vector<Case> cases = {
      {"24 bits", imgw::WriteTga(rgb, 2, 2, std::vector<uint32_t>(4, R)), 0, u"TGA_ERR_NOT_SUPORTED_FORMAT\n"},
      {"run-length",
       [] {
         imgw::TgaOptions o;
         o.type = 10;
         o.depth = 32;
         return imgw::WriteTga(o, 2, 2, std::vector<uint32_t>(4, R));
       }(),
       0, u"TGA_ERR_NOT_SUPORTED_FORMAT\n"},
      {"no height", imgw::TgaHeader(0, 0, 2, 0, 0, 0, 4, 0, 32, 8), 0, u"TGA_ERR_NOT_SUPORTED_FORMAT\n"},
      {"short byte count", tga, static_cast<int>(tga.size()) - 1, u"TGA_ERR_UNEXPECTED_EOF"},
      {"shorter than a header", tga, 17, u"TGA_ERR_UNEXPECTED_EOF"},
  };
  for (const Case& c : cases) {
    console_.Clear();
    EXPECT_EQ(MapFromMemory(c.bytes, c.count), 0xFFFF) << c.name;
    ExpectLogged({u"{Pixova}" + c.text + u"\n"});
  }
  console_.Clear();
  EXPECT_EQ(ops_->CreatePixelMapFromTga(m_, nullptr, 0), 0xFFFF);
  f = Open(tga);
  // The last argument selects a format, and 1 is refused even though the file is good. The file
  // stays open, so the test closes it.
  EXPECT_EQ(ops_->CreatePixelMapFromTgaFile(m_, f, 1), 0xFFFF);
  std::fclose(f);
  EXPECT_EQ(ops_->CreatePixelMapFromTgaFile(m_, nullptr, 0), 0xFFFF);
  ExpectLogged({u"{Pixova}{Pixova} Invaildate file__file open error\n",
                u"{Pixova}{Pixova} Invaildate Pixelmap format\n", u"{Pixova}{Pixova} File pointer is NULL\n"});
  // The table holds 64 pixel maps.
  for (int i = 3; i < 64; ++i) ASSERT_EQ(MapFromMemory(tga), 0x0300 + i);
  console_.Clear();
  // The 65th map does not fit: the call returns the invalid handle and logs, and the existing maps
  // stay.
  EXPECT_EQ(MapFromMemory(tga), 0xFFFF);
  ExpectLogged({u"{Pixova} Pixova Pixel map object overflow\n"});
}

TEST_F(Images, PixelMapsBlendByTheirAlphaAtTheOrigin) {
  // 3 x 2: the top row alphas 0, 255 and 128 over the white surface; the bottom row opaque blue.
  const uint32_t colour = 0x001E140A;  // red 30, green 20, blue 10
  const PixovaHandle h = MapFromMemory(Tga32(3, 2, {colour, 0xFF000000 | colour, 0x80000000 | colour, B, B, B}));
  ASSERT_EQ(h, 0x0300);
  // The origin is added to the drawing position: (3, 4) with origin (1, 2) puts the map's top left
  // pixel at (4, 6).
  ops_->SetOrigin(m_, 1, 2);
  EXPECT_EQ(ops_->DrawPixelmap(m_, 3, 4, h), 1);
  // Its top row lands on row y + origin y = 6, from column 4.
  EXPECT_EQ(Pixel(4, 6), std::vector<int>({255, 255, 255}));
  // At alpha 255 over white the colour arrives exactly: 255 + ((10 - 255) * 255 >> 8) = 255 - 245
  // = 10, because the shift of a negative number rounds down.
  EXPECT_EQ(Pixel(5, 6), std::vector<int>({10, 20, 30}));
  EXPECT_EQ(Pixel(6, 6), std::vector<int>({132, 137, 142}));  // d + ((s - d) * 128 >> 8)
  EXPECT_EQ(Pixel(4, 7), std::vector<int>({255, 0, 0}));
  // The pixels just above and just right of the map must keep the white ground.
  EXPECT_EQ(Pixel(4, 5), std::vector<int>({255, 255, 255}));
  EXPECT_EQ(Pixel(7, 7), std::vector<int>({255, 255, 255}));
  // Partly or wholly outside the surface: only the inside is touched.
  ops_->SetOrigin(m_, 0, 0);
  // Two columns and the top row fall outside, so the map's bottom right pixel, opaque blue, is the
  // one that lands on (0, 0).
  EXPECT_EQ(ops_->DrawPixelmap(m_, -2, -1, h), 1);
  EXPECT_EQ(Pixel(0, 0), std::vector<int>({255, 0, 0}));
  EXPECT_EQ(ops_->DrawPixelmap(m_, 15, 11, h), 1);
  EXPECT_EQ(ops_->DrawPixelmap(m_, -100, 500, h), 1);
  // The same pixels as a raw block.
  std::vector<uint8_t> block = {255, 0, 0, 255, 0, 255, 0, 0};  // bottom-up: blue opaque, then green at alpha 0
  // The block's first pixel belongs to its bottom row, so the blue lands on row 1. The green above
  // it has alpha 0 and leaves row 0 white.
  ops_->BlendImage(m_, 10, 0, block.data(), 1, 2);
  EXPECT_EQ(Pixel(10, 1), std::vector<int>({255, 0, 0}));
  EXPECT_EQ(Pixel(10, 0), std::vector<int>({255, 255, 255}));
  EXPECT_TRUE(Logged().empty());
}

TEST_F(Images, PixelMapSlicesAndMirroredSlices) {
  const PixovaHandle h = MapFromMemory(Tga32(3, 1, {R, G, B}));
  ASSERT_EQ(h, 0x0300);
  // The arguments after the handle are the first column, the number of columns and the mirror
  // flag. Mirrored in full, red, green, blue is drawn as blue, green, red.
  EXPECT_EQ(ops_->DrawPixelmapList(m_, 0, 0, h, 0, 3, 1), 1);
  EXPECT_EQ(Pixel(0, 0), std::vector<int>({255, 0, 0}));  // blue first
  EXPECT_EQ(Pixel(2, 0), std::vector<int>({0, 0, 255}));
  EXPECT_EQ(ops_->DrawPixelmapList(m_, 0, 1, h, 1, 2, 0), 1);
  EXPECT_EQ(Pixel(0, 1), std::vector<int>({0, 255, 0}));
  EXPECT_EQ(Pixel(1, 1), std::vector<int>({255, 0, 0}));
  EXPECT_EQ(Pixel(2, 1), std::vector<int>({255, 255, 255}));
  // Mirroring reverses the chosen slice, not the whole map: columns 1 and 2 are still the ones
  // drawn, in the order blue, green.
  EXPECT_EQ(ops_->DrawPixelmapList(m_, 0, 2, h, 1, 2, 1), 1);
  EXPECT_EQ(Pixel(0, 2), std::vector<int>({255, 0, 0}));
  EXPECT_EQ(Pixel(1, 2), std::vector<int>({0, 255, 0}));
  EXPECT_EQ(ops_->DrawPixelmapList(m_, 0, 3, h, 1, 0, 1), 1);  // nothing
  EXPECT_TRUE(Logged().empty());

  // Valid columns are 0 to 18. The bad slices end one past the edge (10 + 10 = 20), start before
  // or after the map, or have a negative count. With 0x7FFFFFFF and 2 the sum overflows a 32-bit
  // int, so a range check that simply added them could let the slice through.
  const PixovaHandle wide = MapFromMemory(Tga32(19, 1, std::vector<uint32_t>(19, R)));
  std::vector<uint8_t> before(ops_->GetBuffer(m_), ops_->GetBuffer(m_) + ops_->GetBufferSize(m_));
  for (auto [first, count, mirrored] : std::vector<std::tuple<int, int, int>>{
           {10, 10, 0}, {10, 10, 1}, {-1, 3, 0}, {2, -1, 1}, {19, 1, 0}, {0x7FFFFFFF, 2, 0}}) {
    console_.Clear();
    // A bad slice still returns 1; the logged line and the unchanged surface are the signs that it
    // was refused.
    EXPECT_EQ(ops_->DrawPixelmapList(m_, 0, 5, wide, first, count, static_cast<uint8_t>(mirrored)), 1);
    ExpectLogged({u"{Pixova}tga size error\n"});
  }
  EXPECT_EQ(std::vector<uint8_t>(ops_->GetBuffer(m_), ops_->GetBuffer(m_) + ops_->GetBufferSize(m_)), before);
}

TEST_F(Images, ClippedAndMirroredBlendsMatchAPixelByPixelBlend) {
  // 7 x 5, every pixel its own colour, alphas 0, 255 and values between.
  constexpr int kW = 7, kH = 5;
  std::vector<uint32_t> picture;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // Of every five steps one is fully transparent and one opaque; the rest get 40, 90, 140 or
      // 190. Red grows with x, green with y and blue falls with x, so no two pixels share a colour
      // and a swapped row or column cannot go unnoticed.
      const uint32_t alpha = (x + 3 * y) % 5 == 0 ? 0 : (x + 3 * y) % 5 == 1 ? 255 : 40 + 50 * ((x + y) % 4);
      picture.push_back(alpha << 24 | static_cast<uint32_t>(30 * x) << 16 | static_cast<uint32_t>(40 * y) << 8 |
                        static_cast<uint32_t>(200 - 20 * x));
    }
  }
  const PixovaHandle h = MapFromMemory(Tga32(kW, kH, picture));
  ASSERT_NE(h, 0xFFFF);
  struct Case {
    int x, y, first, count, mirrored;
  };
  const int sw = ops_->GetWidth(m_), sh = ops_->GetHeight(m_);
  // On the 16 x 12 surface (9, 7) fits exactly into the bottom right corner. Other cases cross one
  // or two edges, and those using -kW, sw, -kH and sh lie just outside, where an off-by-one would
  // draw a line of pixels. At (-6, -4) a single pixel remains.
  const std::vector<Case> cases = {
      {0, 0, 0, kW, 0},   {9, 7, 0, kW, 0},  {-3, -2, 0, kW, 0}, {12, 9, 0, kW, 0},   {-3, 4, 1, 5, 1},
      {13, 0, 0, kW, 1},  {-1, -4, 2, 4, 1}, {14, 11, 0, kW, 1}, {-kW, 0, 0, kW, 0},  {sw, 3, 0, kW, 1},
      {3, -kH, 0, kW, 0}, {3, sh, 0, kW, 1}, {-6, -4, 0, kW, 1}, {-40, 50, 0, kW, 0},
  };
  // A surface whose every byte differs, so that a pixel blended in the wrong place shows.
  std::vector<uint8_t> ground(static_cast<size_t>(ops_->GetBufferSize(m_)));
  // Since 37 is odd, the values repeat only after 256 bytes, so neighbouring pixels and rows
  // differ.
  for (size_t i = 0; i < ground.size(); ++i) ground[i] = static_cast<uint8_t>(i * 37 + 11);
  for (const Case& c : cases) {
    // The ground is loaded again for each case, because the previous blend has changed it.
    ops_->LoadSurface(m_, ground.data(), static_cast<int32_t>(ground.size()));
    // The expected surface: every drawn column of every row blended where it lands.
    std::vector<std::vector<int>> expected(static_cast<size_t>(sw * sh));
    for (int y = 0; y < sh; ++y) {
      // The start values are read back through Pixel, so the expectation needs no knowledge of how
      // the buffer orders its rows.
      for (int x = 0; x < sw; ++x) expected[static_cast<size_t>(y * sw + x)] = Pixel(x, y);
    }
    for (int j = 0; j < kH; ++j) {
      for (int k = 0; k < c.count; ++k) {
        const int x = c.x + k, y = c.y + j;
        if (x < 0 || x >= sw || y < 0 || y >= sh) continue;
        // Mirrored, the drawn column k takes column first + count - 1 - k: a slice of 4 from 2
        // gives 5, 4, 3, 2. Clipping drops surface pixels and must not shift this mapping.
        const uint32_t p =
            picture[static_cast<size_t>(j * kW + (c.mirrored ? c.first + c.count - 1 - k : c.first + k))];
        const int a = static_cast<int>(p >> 24);
        std::vector<int>& d = expected[static_cast<size_t>(y * sw + x)];
        for (int ch = 0; ch < 3; ++ch) {
          const int s = static_cast<int>(p >> (8 * ch) & 0xFF);
          // The difference has to stay signed, and its shift rounds down; this must match the
          // module's blend bit for bit, as the comparison allows no tolerance.
          d[ch] = static_cast<uint8_t>(d[ch] + ((s - d[ch]) * a >> 8));
        }
      }
    }
    EXPECT_EQ(ops_->DrawPixelmapList(m_, c.x, c.y, h, c.first, c.count, static_cast<uint8_t>(c.mirrored)), 1);
    for (int y = 0; y < sh; ++y) {
      for (int x = 0; x < sw; ++x) {
        ASSERT_EQ(Pixel(x, y), expected[static_cast<size_t>(y * sw + x)])
            << "at " << x << "," << y << " drawing at " << c.x << "," << c.y << " first " << c.first << " count "
            << c.count << " mirrored " << c.mirrored;
      }
    }
  }
  EXPECT_TRUE(Logged().empty());
}

TEST_F(Images, TransformedPixelMapNeedsAPathToFill) {
  const PixovaHandle h = MapFromMemory(Tga32(2, 2, {R, G, B, W}));
  ASSERT_EQ(h, 0x0300);
  const std::vector<uint8_t> before(ops_->GetBuffer(m_), ops_->GetBuffer(m_) + ops_->GetBufferSize(m_));
  // No path has been added in this process: nothing is covered, filtered or not.
  for (int filtered : {0, 1}) {
    // Scales of 0 and -2 are included to show that they neither draw nor log anything here.
    for (int scale : {1, 3, 0, -2}) ops_->DrawPixelmapTransformed(m_, h, static_cast<uint8_t>(filtered), scale);
  }
  EXPECT_EQ(std::vector<uint8_t>(ops_->GetBuffer(m_), ops_->GetBuffer(m_) + ops_->GetBufferSize(m_)), before);
  EXPECT_TRUE(Logged().empty());
}

TEST_F(Images, PixelBlends) {
  struct Case {
    int d;
    int s;
    int alpha;
    int result;
  };
  // Blending computes d + ((s - d) * alpha >> 8), which is uneven at full alpha: going up from 0
  // to 255 stops at 254, as 65025 >> 8 = 254, while going down from 255 reaches 0. Alpha 0 or
  // equal colours leave the target as it was.
  for (const Case& c : std::vector<Case>{
           {255, 0, 255, 0}, {0, 255, 255, 254}, {10, 200, 0, 10}, {255, 30, 128, 142}, {100, 100, 77, 100}}) {
    uint8_t d0 = static_cast<uint8_t>(c.d), d1 = d0, d2 = d0;
    ops_->BlendPixel(m_, &d0, &d1, &d2, c.s, c.s, c.s, c.alpha);
    EXPECT_EQ(std::vector<int>({d0, d1, d2}), std::vector<int>(3, c.result)) << c.d << " " << c.s << " " << c.alpha;
  }
  // Source bytes come third byte first.
  uint8_t b0 = 0, b1 = 0, b2 = 0;
  // The first target takes the last source value: 10 * 255 >> 8 = 9, then 20 gives 19 and 30 gives
  // 29, each one short as above.
  ops_->BlendPixel(m_, &b0, &b1, &b2, 30, 20, 10, 255);
  EXPECT_EQ(std::vector<int>({b0, b1, b2}), std::vector<int>({9, 19, 29}));
  // The fourth byte of BlendPixel4 moves towards the alpha itself.
  uint8_t q0 = 255, q1 = 255, q2 = 255, q3 = 0;
  // The target alpha goes from 0 towards 128 by the same formula, 128 * 128 >> 8 = 64, while the
  // colours fall from 255 to 127.
  ops_->BlendPixel4(m_, &q0, &q1, &q2, &q3, 0, 0, 0, 128);
  EXPECT_EQ(std::vector<int>({q0, q1, q2, q3}), std::vector<int>({127, 127, 127, 64}));
}

}  // namespace
