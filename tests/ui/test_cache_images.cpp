// The document's image caches: bitmaps, pixel maps and JPEG pictures read from the
// archive, their eviction order and pins, and damaged image bytes.
#include <cstring>

#include "tests/ui/LayoutFixture.h"

using skinw::Skin;

namespace {
// Pads to two digits, so 7 gives "bmp07" and 12 gives "bmp12". Widening char by char is enough
// because the names are ASCII.
std::u16string Name(const char* prefix, int i) {
  std::string s = std::string(prefix) + (i < 10 ? "0" : "") + std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

skinw::DirectoryImage Bmp(const std::u16string& name, int w = 4, int h = 2) {
  skinw::DirectoryImage im;
  im.name = name;
  im.format = skinw::kBmp;
  im.bytes = skinw::EncodeBmp24(skinw::MakeFill({w, h, 0xFF102030}));
  return im;
}
skinw::DirectoryImage Tga(const std::u16string& name) {
  skinw::DirectoryImage im;
  im.name = name;
  im.format = skinw::kTga;
  im.bytes = skinw::EncodeTga32(skinw::MakeFill({2, 2, 0xFF00FF00}));
  return im;
}

class CacheTest : public UiTest {
 protected:
  // Null means either that the name is not in the directory, which also records a failure, or that
  // GetBitmap refused the bytes. The second case is what the damage tests look for.
  HBITMAP Bitmap(const std::u16string& name) {
    ImageEntry* e = doc().FindImage(name.c_str());
    EXPECT_NE(e, nullptr);
    return e ? doc().GetBitmap(e->name, doc().DirectoryImageOffset(e), e->size) : nullptr;
  }
  // With both flags left at 0 the call is a plain request that keeps an existing pin as it is.
  PixovaHandle Image(const std::u16string& name, uint8_t update = 0, uint8_t pin = 0) {
    ImageEntry* e = doc().FindImage(name.c_str());
    EXPECT_NE(e, nullptr);
    return e ? doc().GetImage(e->name, doc().DirectoryImageOffset(e), e->size, update, pin) : 0;
  }
  // Empty slots are listed as "-", so an index in the result is also the slot number in the cache.
  std::vector<std::u16string> PixelMapNames() {
    std::vector<std::u16string> out;
    for (auto* e : doc().pixelMapCache) out.push_back(e ? std::u16string(e->name) : u"-");
    return out;
  }
};
}  // namespace

TEST_F(CacheTest, ThirteenthBitmapEvictsTheFirst) {
  Skin s;
  for (int i = 0; i < 13; ++i) s.images.push_back(Bmp(Name("bmp", i)));
  ASSERT_EQ(Load(s), 1);
  HBITMAP first = Bitmap(Name("bmp", 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Bitmap(Name("bmp", 0)), first);  // a hit reads nothing
  EXPECT_EQ(doc().imageReads, 1u);
  // The cache has 12 slots and new entries come in at the last one, pushing the others down, so
  // after twelve loads the oldest sits in slot 0.
  for (int i = 1; i < 12; ++i) ASSERT_NE(Bitmap(Name("bmp", i)), nullptr);
  EXPECT_EQ(doc().imageReads, 12u);
  EXPECT_EQ(std::u16string(doc().bitmapCache[0]->name), Name("bmp", 0));
  ASSERT_NE(Bitmap(Name("bmp", 12)), nullptr);
  EXPECT_EQ(std::u16string(doc().bitmapCache[0]->name), Name("bmp", 1));
  EXPECT_EQ(std::u16string(doc().bitmapCache[11]->name), Name("bmp", 12));
  EXPECT_NE(Bitmap(Name("bmp", 0)), nullptr);
  // Twelve reads filled the cache, the thirteenth brought in bmp12, and the evicted bmp00 costs
  // the fourteenth.
  EXPECT_EQ(doc().imageReads, 14u);  // read again
}

TEST_F(CacheTest, OddPixelLengthCopiesTwoBytesFewer) {
  Skin s;
  s.images.push_back(Bmp(u"odd", 20, 20));  // stride 60, 1200 bytes of pixels
  skinw::Layout layout;
  std::string bytes, error;
  // The archive is built by hand rather than through Load, because its bytes have to be patched
  // before loading.
  ASSERT_TRUE(skinw::Build(s, &bytes, &error, &layout)) << error;
  const uint64_t at = layout.At("imagedata[0]");
  // The pixels start after the 14-byte file header and the 40-byte info header. The 0xAB pattern
  // tells copied bytes from ones that were left at 0.
  std::memset(&bytes[at + 54], 0xAB, 1200);
  // The length is smaller than the real 1200 bytes and no multiple of 4. Of the 1154 bytes stated
  // 1152 arrive, so bytes 1152 and 1153 stay 0 although the file holds 0xAB there.
  const uint32_t stated = 1154;
  std::memcpy(&bytes[at + 34], &stated, 4);  // biSizeImage
  ASSERT_EQ(frame_->LoadSkinBytes(bytes), 1);
  HBITMAP bmp = Bitmap(u"odd");
  ASSERT_NE(bmp, nullptr);
  DIBSECTION ds{};
  // For a DIB section GetObjectW also reports the address of the pixels, so they can be read
  // without a DC.
  ASSERT_NE(GetObjectW(bmp, sizeof(ds), &ds), 0);
  const uint8_t* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
  EXPECT_EQ(bits[1151], 0xAB);
  EXPECT_EQ(bits[1152], 0);
  EXPECT_EQ(bits[1153], 0);
}

TEST_F(CacheTest, DamagedBitmapsAreRefused) {
  // Each case overwrites one header field of an otherwise valid 8 x 8 bitmap. The bit count at 28
  // is two bytes wide; writing four would also change the compression field at 30.
  struct Case {
    const char* what;
    uint32_t at;  // offset in the BMP
    uint32_t value;
    int width;  // bytes written
  } cases[] = {{"bits offset below 54", 10, 40, 4},
               {"bits offset past the end", 10, 5000, 4},
               {"info size 41", 14, 41, 4},
               {"width 0", 18, 0, 4},
               {"negative width", 18, 0xFFFFFFFF, 4},
               {"height 0", 22, 0, 4},
               {"7 bits", 28, 7, 2},
               {"300 palette entries", 46, 300, 4},
               {"compressed", 30, 1, 4}};
  for (const Case& c : cases) {
    Skin s;
    s.images.push_back(Bmp(u"bad", 8, 8));
    skinw::Layout layout;
    std::string bytes, error;
    ASSERT_TRUE(skinw::Build(s, &bytes, &error, &layout)) << error;
    std::memcpy(&bytes[layout.At("imagedata[0]") + c.at], &c.value, c.width);
    // Loading still succeeds: the damage is noticed when the bitmap is asked for, not when the
    // archive is opened.
    ASSERT_EQ(frame_->LoadSkinBytes(bytes), 1);
    EXPECT_EQ(Bitmap(u"bad"), nullptr) << c.what;
    // A refused bitmap takes no slot; the newest entry would be in slot 11.
    EXPECT_EQ(doc().bitmapCache[11], nullptr) << c.what;
  }
  // Shorter than a BMP header: the directory says 53 bytes.
  Skin s;
  s.images.push_back(Bmp(u"bad"));
  skinw::Layout layout;
  std::string bytes, error;
  ASSERT_TRUE(skinw::Build(s, &bytes, &error, &layout)) << error;
  ASSERT_EQ(frame_->LoadSkinBytes(bytes), 1);
  ImageEntry* e = doc().FindImage(u"bad");
  EXPECT_EQ(doc().GetBitmap(e->name, doc().DirectoryImageOffset(e), 53), nullptr);
  // Past the end of the archive.
  EXPECT_EQ(doc().GetBitmap(e->name, doc().DirectoryImageOffset(e) + 1000000, e->size), nullptr);
  // This offset is 0x100000007. Cut to 32 bits it would become 7 and point back into the archive,
  // so the bounds check has to work on the full 64 bits.
  EXPECT_EQ(doc().GetBitmap(e->name, 0xFFFFFFFFull + 8, e->size), nullptr);
}

TEST_F(CacheTest, PinnedPixelMapsSurviveTheTwentyFirstImage) {
  Skin s;
  for (int i = 0; i < 21; ++i) s.images.push_back(Tga(Name("tga", i)));
  ASSERT_EQ(Load(s), 1);
  const PixovaHandle pinned0 = Image(Name("tga", 0), 1, 1);
  const PixovaHandle pinned1 = Image(Name("tga", 1), 1, 1);
  ASSERT_NE(pinned0, 0);
  ASSERT_NE(pinned0, kPixovaNoObject);
  for (int i = 2; i < 20; ++i) Image(Name("tga", i));
  EXPECT_EQ(PixelMapNames()[0], Name("tga", 0));
  // All 20 slots are taken, with the pinned tga00 and tga01 the oldest. Making room moves both to
  // the new end and drops tga02, the first unpinned entry; then tga20 goes in behind them.
  Image(Name("tga", 20));
  const auto names = PixelMapNames();
  EXPECT_EQ(names[19], Name("tga", 20));
  EXPECT_EQ(names[18], Name("tga", 1));
  EXPECT_EQ(names[17], Name("tga", 0));
  EXPECT_EQ(names[0], Name("tga", 3));  // tga02 left
  for (const auto& n : names) EXPECT_NE(n, Name("tga", 2));
  const uint32_t reads = doc().imageReads;
  EXPECT_EQ(Image(Name("tga", 0)), pinned0);
  EXPECT_EQ(Image(Name("tga", 1)), pinned1);
  EXPECT_EQ(doc().imageReads, reads);
}

// The pin changes only when the update flag is set: (1, 1) pins, (0, 0) leaves the pin alone and
// (1, 0) clears it. The handle stays the same throughout.
TEST_F(CacheTest, UpdateWithPinZeroUnpinsWithoutReading) {
  Skin s;
  s.images.push_back(Tga(u"icon"));
  ASSERT_EQ(Load(s), 1);
  const PixovaHandle h = Image(u"icon", 1, 1);
  EXPECT_EQ(doc().pixelMapCache[19]->pin, 1);
  const uint32_t reads = doc().imageReads;
  EXPECT_EQ(Image(u"icon", 0, 0), h);
  EXPECT_EQ(doc().pixelMapCache[19]->pin, 1);  // update flag 0 keeps the pin
  EXPECT_EQ(Image(u"icon", 1, 0), h);
  EXPECT_EQ(doc().pixelMapCache[19]->pin, 0);
  EXPECT_EQ(doc().imageReads, reads);
}

TEST_F(CacheTest, ReleaseImageClosesTheGap) {
  Skin s;
  for (int i = 0; i < 5; ++i) s.images.push_back(Tga(Name("tga", i)));
  ASSERT_EQ(Load(s), 1);
  for (int i = 0; i < 5; ++i) Image(Name("tga", i));
  // The five images fill slots 15 to 19, with tga02 in 17. Removing it moves the two older ones up
  // by one and frees slot 15; the newer ones stay where they are.
  doc().ReleaseImage(Name("tga", 2).c_str());
  const auto names = PixelMapNames();
  EXPECT_EQ(names[15], u"-");
  EXPECT_EQ(names[16], Name("tga", 0));
  EXPECT_EQ(names[17], Name("tga", 1));
  EXPECT_EQ(names[18], Name("tga", 3));
  EXPECT_EQ(names[19], Name("tga", 4));
  doc().ReleaseImage(u"none");
  EXPECT_EQ(PixelMapNames(), names);
}

TEST_F(CacheTest, RejectedTgaIsCachedAsNoObject) {
  Skin s;
  skinw::DirectoryImage bad = Tga(u"bad");
  bad.bytes[2] = 9;  // image type the module does not take
  s.images.push_back(bad);
  ASSERT_EQ(Load(s), 1);
  // Unlike a damaged bitmap, a rejected TGA is remembered: the no-object handle is stored, so
  // asking again costs no second read.
  EXPECT_EQ(Image(u"bad"), kPixovaNoObject);
  const uint32_t reads = doc().imageReads;
  EXPECT_EQ(Image(u"bad"), kPixovaNoObject);
  EXPECT_EQ(doc().imageReads, reads);
}

TEST_F(CacheTest, JpegIsDecodedOnce) {
  Skin s;
  skinw::DirectoryImage jpeg;
  jpeg.name = u"image_resource_profile";
  jpeg.format = skinw::kJpeg;
  jpeg.bytes = skinw::EncodeJpeg(skinw::MakeFill({16, 8, 0xFF808080}));
  s.images.push_back(jpeg);
  skinw::DirectoryImage broken = jpeg;
  broken.name = u"broken";
  broken.bytes = broken.bytes.substr(0, 40);
  s.images.push_back(broken);
  ASSERT_EQ(Load(s), 1);
  ImageEntry* e = doc().FindImage(u"image_resource_profile");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->format, 2);
  uint8_t* p1 = nullptr;
  uint8_t* p2 = nullptr;
  BITMAPINFOHEADER h1{}, h2{};
  // The caller gets a pointer to the cache's own buffer, not a copy, so the second call returns
  // the same address and the test frees neither.
  ASSERT_EQ(doc().GetJpegImage(e->name, doc().DirectoryImageOffset(e), e->size, &p1, &h1), 1);
  ASSERT_EQ(doc().GetJpegImage(e->name, doc().DirectoryImageOffset(e), e->size, &p2, &h2), 1);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(doc().imageReads, 1u);
  EXPECT_EQ(h1.biWidth, 16);
  EXPECT_EQ(h1.biHeight, -8);  // top-down rows
  ImageEntry* b = doc().FindImage(u"broken");
  uint8_t* p3 = nullptr;
  EXPECT_EQ(doc().GetJpegImage(b->name, doc().DirectoryImageOffset(b), b->size, &p3, &h2), 0);
  // Had the broken picture been stored, the good one would have been pushed down into slot 8.
  EXPECT_EQ(doc().jpegCache[8], nullptr);
  doc().ReleaseImages();
  EXPECT_EQ(doc().jpegCache[9], nullptr);
}
