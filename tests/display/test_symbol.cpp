// Symbol files over files made by the symbol writer: the index search, raw text
// symbols, bitmap symbols and their cache, pixel-map (car) symbols, the sky image,
// DrawSymbol, and damaged copies.
#include <cstring>
#include <fstream>

#include "display/MapPainter.h"
#include "tests/display/ThemeFixture.h"

namespace {

using Strings = std::vector<std::string>;
using symwriter::Entry;
using symwriter::Image;
using symwriter::Shape;
using symwriter::SymbolFile;

// A w x h image: a red square on a half-transparent blue background.
std::vector<uint32_t> Picture(int32_t w, int32_t h) {
  Image im;
  im.width = w;
  im.height = h;
  // Colours are packed as alpha, red, green, blue from the top byte down: 0x80 is the half alpha
  // and the last byte is blue. The command line tool's text colours at the end of these tests put
  // alpha last instead.
  im.background = 0x800000FF;
  Shape s;
  s.kind = Shape::kRect;
  s.x = 1;
  s.y = 1;
  s.w = w / 2;
  s.h = h / 2;
  s.colour = 0xFFFF0000;
  im.shapes.push_back(s);
  return symwriter::Render(im);
}
// The result is an 18-byte header followed by four bytes per pixel, so an entry is 18 + 4 * w * h
// bytes long. The size checks and the damaged copies below rely on that layout.
Entry Tga(uint32_t id, int32_t w, int32_t h) { return Entry{id, symwriter::WriteTga(w, h, Picture(w, h))}; }
Entry Bmp(uint32_t id, int32_t w, int32_t h, const symwriter::BmpOptions& o = {}) {
  return Entry{id, symwriter::WriteBmp(o, w, h, Picture(w, h))};
}

class Symbols : public themefix::ThemeTest {
 protected:
  // This runs before the base fixture's members are destroyed, so the style and the recording
  // module are still there to release into. It also runs after a failed assertion. Some tests have
  // already closed the files or freed the DC themselves, so these calls must bear being repeated.
  ~Symbols() override {
    style_->FreeSymbolDC();
    style_->CloseSymbolFiles();
    style_->DeleteSymbolHandles();
  }
  // The default name is the same for each call, so a second write within a test replaces the first
  // file. The test of kept text symbols depends on this.
  std::u16string Write(const SymbolFile& f, const std::string& name = "MapSymbols.brs") { return PutSymbols(f, name); }
};

TEST(SymbolIndex, BinarySearchFindsOnlyPresentIdentifiers) {
  // Each entry holds identifier, size and offset, in ascending order of identifier as the binary
  // search requires. Looking up 7 therefore gives size 70 and offset 200.
  const SymbolIndexEntry index[3] = {{3, 30, 100}, {7, 70, 200}, {9, 90, 300}};
  uint32_t size = 0, offset = 0;
  EXPECT_TRUE(SymbolIndexLookup(index, 3, 7, &size, &offset));
  EXPECT_EQ(size, 70u);
  EXPECT_EQ(offset, 200u);
  // The first and last entries are the ones a wrong search bound would miss. Both outputs may be
  // null when the caller just wants to know whether the identifier is there.
  for (uint32_t id : {3u, 9u}) EXPECT_TRUE(SymbolIndexLookup(index, 3, id, nullptr, nullptr)) << id;
  // The absent identifiers cover each place a search can end: below the first entry, in both gaps,
  // just above the last, and at the largest 32-bit value.
  for (uint32_t id : {0u, 2u, 4u, 8u, 10u, 0xFFFFFFFFu})
    EXPECT_FALSE(SymbolIndexLookup(index, 3, id, &size, &offset)) << id;
  EXPECT_FALSE(SymbolIndexLookup(index, 0, 3, &size, &offset));
  EXPECT_FALSE(SymbolIndexLookup(nullptr, 3, 3, &size, &offset));
  // Every identifier of a longer index is found, and none between them.
  std::vector<SymbolIndexEntry> big;
  // The identifiers are the odd numbers 1 to 201. The loop below runs past them, so 203 is odd but
  // must not be found, which is why the expectation has an upper limit as well as the odd test.
  for (uint32_t i = 0; i < 101; ++i) big.push_back({i * 2 + 1, i, i});
  for (uint32_t id = 0; id < 205; ++id)
    EXPECT_EQ(SymbolIndexLookup(big.data(), 101, id, &size, &offset), id % 2 == 1 && id < 203) << id;
}

TEST_F(Symbols, TextSymbolsReadTheirEntry) {
  SymbolFile f;
  // The entries are given as 9, 3, 7, while the lookup needs an ascending index. The expected
  // bytes are therefore taken from position 2 of this list, where 7 was put, and not from its rank
  // by identifier.
  f.entries = {Tga(9, 4, 4), Tga(3, 2, 2), Tga(7, 6, 5)};
  ASSERT_EQ(style_->OpenTextSymbols(Write(f).c_str()), 1);
  EXPECT_EQ(style_->textSymbols().count, 3u);
  uint32_t size = 0, offset = 0;
  EXPECT_EQ(style_->FindTextSymbol(7, &size, &offset), 1);
  EXPECT_EQ(size, 18u + 6 * 5 * 4);
  EXPECT_EQ(style_->FindTextSymbol(8, &size, &offset), 0);
  uint8_t* bytes = style_->GetTextSymbol(7, &size);
  ASSERT_NE(bytes, nullptr);
  // The returned bytes are the whole entry including its header, 18 + 120 = 138 bytes for a 6 x 5
  // image. The caller has to give them back with ReleaseTextSymbol, which also accepts null.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), f.entries[2].bytes);
  style_->ReleaseTextSymbol(bytes);
  style_->ReleaseTextSymbol(nullptr);

  console_.Clear();
  // Both identifiers are missing and both requests return null, but the log holds a line for 998
  // alone. A missing 999 is passed over silently.
  EXPECT_EQ(style_->GetTextSymbol(999), nullptr);
  EXPECT_EQ(style_->GetTextSymbol(998), nullptr);
  EXPECT_EQ(Logs(), std::vector<std::u16string>{u"GetTextSymbol_bin실패(998)\n"});

  // Nothing opened the bitmap handle: bitmap and pixel-map symbols are missing.
  EXPECT_EQ(style_->FindBitmapSymbol(7, &size, &offset), 0);
  EXPECT_EQ(style_->GetResImgInfo(7), nullptr);
}

TEST_F(Symbols, OpenRefusesMissingFilesAndLyingCounts) {
  EXPECT_EQ(style_->OpenTextSymbols(nullptr), 0);
  EXPECT_EQ(style_->OpenTextSymbols(u"\\Data\\NoSymbols.brs"), 0);
  SymbolFile f;
  f.entries = {Tga(3, 2, 2), Tga(7, 2, 2)};
  f.unchecked = true;
  // The file has two entries of 18 + 16 = 34 bytes each, far less than the 12016 bytes the claimed
  // index would need. The count has to be checked against the file size at opening, or the search
  // would read beyond the data.
  f.countOverride = 1000;  // 16 + 12 x 1000 bytes are not there
  EXPECT_EQ(style_->OpenTextSymbols(Write(f, "lying.brs").c_str()), 0);
  // Ten bytes are fewer than the 16 in front of the index, so there is no complete count to read.
  // Sixteen zero bytes, used next, are just enough and mean a count of 0.
  EXPECT_EQ(style_->OpenTextSymbols(Put("short.brs", std::string(10, '\0')).c_str()), 0);
  // An empty index opens and finds nothing.
  ASSERT_EQ(style_->OpenTextSymbols(Put("empty.brs", std::string(16, '\0')).c_str()), 1);
  EXPECT_EQ(style_->FindTextSymbol(0, nullptr, nullptr), 0);
  EXPECT_EQ(style_->GetTextSymbol(0), nullptr);
}

TEST_F(Symbols, EntriesPastTheEndAreMissing) {
  SymbolFile f;
  f.entries = {Tga(3, 2, 2), Tga(7, 2, 2), Tga(9, 2, 2)};
  f.unchecked = true;
  // An offset of 52, right after an index of 16 + 3 * 12 bytes, plus this size would wrap to 36 in
  // 32 bits and look as if it lay inside the file. The range check must not depend on such a sum.
  f.indexOverrides = {{0, std::nullopt, 0xFFFFFFF0u, std::nullopt},   // size wraps past 2^32
                      {1, std::nullopt, std::nullopt, 0xFFFFFFFFu}};  // offset past the end
  const std::u16string path = Write(f);
  // Opening succeeds because the index itself is complete; a bad range shows up when its entry is
  // requested. One damaged entry thus doesn't take the others with it, and 9 can still be read.
  ASSERT_EQ(style_->OpenTextSymbols(path.c_str()), 1);
  ASSERT_EQ(style_->OpenBitmapSymbols(path.c_str()), 1);
  console_.Clear();
  EXPECT_EQ(style_->GetTextSymbol(3), nullptr);
  EXPECT_EQ(style_->GetTextSymbol(7), nullptr);
  uint8_t* fine = style_->GetTextSymbol(9);
  EXPECT_NE(fine, nullptr);
  style_->ReleaseTextSymbol(fine);
  // The same two damaged entries are now tried through the bitmap handle, the one with the wrong
  // size as a pixel map and the one with the wrong offset as a bitmap, since each loader has to
  // refuse them too.
  EXPECT_EQ(style_->LoadPixelMapSymbol(3), 0);
  EXPECT_EQ(style_->GetResImgInfo(7), nullptr);
  EXPECT_EQ(rec_.Count("CreatePixelMapFromTga"), 0u);
}

TEST_F(Symbols, TextSymbolsBlendCentredWhenTheirPixelsFit) {
  SymbolFile f;
  Entry oversized = Tga(5, 4, 4);
  // Byte 12 is the low byte of the TGA width. The header now asks for 40 * 4 * 4 = 640 pixel bytes
  // where the entry has 64, so blending by the header would read past the buffer.
  oversized.bytes[12] = 40;  // claims 40 x 4 pixels
  Entry cut = Tga(6, 4, 4);
  // One byte less than the full 18 + 64 is kept, which is the smallest shortage the check has to
  // catch.
  cut.bytes.resize(18 + 4 * 4 * 4 - 1);
  f.entries = {Tga(4, 6, 4), oversized, cut};
  ASSERT_EQ(style_->OpenTextSymbols(Write(f).c_str()), 1);
  MapPainter painter(style_.get(), rec_.module(), &info_);
  // The starting values of -1 can't be a valid half size, so the 3 and 2 expected below must have
  // been written by the call. A 6 x 4 image centred on (100,50) then has its corner at (97,48).
  int32_t hw = -1, hh = -1;
  EXPECT_EQ(painter.DrawTextSymbol({100, 50}, 4, &hw, &hh), 1);
  EXPECT_EQ(hw, 3);
  EXPECT_EQ(hh, 2);
  const auto blend = rec_.Last("BlendImage").args;
  EXPECT_EQ(blend, (Strings{"97", "48", "ptr", "6", "4"}));
  rec_.Clear();
  EXPECT_EQ(painter.DrawTextSymbol({100, 50}, 5, &hw, &hh), 0);
  EXPECT_EQ(painter.DrawTextSymbol({100, 50}, 6, &hw, &hh), 0);
  EXPECT_EQ(painter.DrawTextSymbol({100, 50}, 999, &hw, &hh), 0);
  EXPECT_TRUE(rec_.calls().empty()) << rec_.Dump();
}

// Text symbols are read once per open file: a file opened again (here rewritten under
// the same name) is read afresh, a missing symbol is logged at every request.
TEST_F(Symbols, KeptTextSymbolsFollowTheOpenFile) {
  SymbolFile first;
  first.entries = {Tga(4, 6, 4)};
  const std::u16string path = Write(first);
  ASSERT_EQ(style_->OpenTextSymbols(path.c_str()), 1);
  MapPainter painter(style_.get(), rec_.module(), &info_);
  int32_t hw = -1, hh = -1;
  // The second round asks for a symbol that has been read before and must give the same size and
  // position as the first.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(painter.DrawTextSymbol({100, 50}, 4, &hw, &hh), 1);
    EXPECT_EQ(rec_.Last("BlendImage").args, (Strings{"97", "48", "ptr", "6", "4"}));
  }
  SymbolFile second;
  second.entries = {Tga(4, 10, 8)};
  // The path must be the same, or the test would prove nothing: a copy kept by file name and
  // identifier would then still return the old 6 x 4 image. The new one is 10 x 8, so its halves
  // are 5 and 4 and its corner is (95,46).
  ASSERT_EQ(Write(second), path);
  ASSERT_EQ(style_->OpenTextSymbols(path.c_str()), 1);
  EXPECT_EQ(painter.DrawTextSymbol({100, 50}, 4, &hw, &hh), 1);
  EXPECT_EQ(hw, 5);
  EXPECT_EQ(hh, 4);
  EXPECT_EQ(rec_.Last("BlendImage").args, (Strings{"95", "46", "ptr", "10", "8"}));
  // A failed open keeps the file that was open and what was read from it.
  EXPECT_EQ(style_->OpenTextSymbols(u"\\Data\\NoSymbols.brs"), 0);
  EXPECT_EQ(painter.DrawTextSymbol({100, 50}, 4, &hw, &hh), 1);
  EXPECT_EQ(hw, 5);
  Logs();
  EXPECT_EQ(painter.DrawTextSymbol({100, 50}, 998, &hw, &hh), 0);
  EXPECT_EQ(painter.DrawTextSymbol({100, 50}, 998, &hw, &hh), 0);
  EXPECT_EQ(Logs(), (std::vector<std::u16string>{u"GetTextSymbol_bin실패(998)\n", u"GetTextSymbol_bin실패(998)\n"}));
  style_->CloseSymbolFiles();
  // Symbol 4 was drawn a moment ago, yet it can't be drawn once the files are closed. Copies kept
  // in memory go away together with the file they came from.
  EXPECT_EQ(painter.DrawTextSymbol({100, 50}, 4, &hw, &hh), 0);
}

TEST_F(Symbols, BitmapCacheKeepsSixAndEvictsByLoadOrder) {
  SymbolFile f;
  // Each bitmap is 4 + id pixels wide, so the width shows which entry was read. The width of 6
  // checked further down belongs to identifier 2.
  for (uint32_t id = 1; id <= 8; ++id) f.entries.push_back(Bmp(id, 4 + id, 3));
  ASSERT_EQ(style_->OpenBitmapSymbols(Write(f).c_str()), 1);
  std::vector<HBITMAP> made;
  for (uint32_t id = 1; id <= 6; ++id) made.push_back(style_->GetResImgInfo(id));
  for (HBITMAP b : made) ASSERT_NE(b, nullptr);
  // A hit returns the cached bitmap and changes nothing.
  EXPECT_EQ(style_->GetResImgInfo(6), made[5]);
  EXPECT_EQ(style_->GetResImgInfo(2), made[1]);
  // Slot 0 holds the oldest load. The hits on 6 and 2 leave the order as it was, so eviction goes
  // by age of loading and not by last use.
  EXPECT_EQ(style_->bitmapCache()[0].id, 1u);

  // The seventh deletes the first one's bitmap.
  HBITMAP seventh = style_->GetResImgInfo(7);
  ASSERT_NE(seventh, nullptr);
  BITMAP info{};
  // GetObjectW returns 0 for a handle that no longer names an object, which is how the deletion is
  // seen. A handle returned earlier becomes useless once its slot is pushed out, so a caller must
  // not keep it over further loads.
  EXPECT_EQ(GetObjectW(made[0], sizeof info, &info), 0);
  EXPECT_NE(GetObjectW(made[1], sizeof info, &info), 0);
  std::vector<uint32_t> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(style_->bitmapCache()[i].id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 4, 5, 6, 7}));

  // The second one is now the oldest: it is not searched, so it is read again.
  HBITMAP again = style_->GetResImgInfo(2);
  ASSERT_NE(again, nullptr);
  ids.clear();
  // Reading 2 again pushes out the oldest slot, which is its own old copy, and appends the new
  // one. The identifier therefore appears once in the cache and not twice.
  for (int i = 0; i < 6; ++i) ids.push_back(style_->bitmapCache()[i].id);
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 4, 5, 6, 7, 2}));
  EXPECT_NE(GetObjectW(again, sizeof info, &info), 0);
  EXPECT_EQ(info.bmWidth, 6);

  console_.Clear();
  EXPECT_EQ(style_->GetResImgInfo(42), nullptr);
  EXPECT_EQ(Logs(), std::vector<std::u16string>{u"GetResImgInfo실패(42)\n"});
}

TEST_F(Symbols, BitmapPixelCountsFromTheHeaders) {
  // 20 x 20 at 24 bits: 1200 pixel bytes. Image size 0 with a file size that leaves
  // 1202 bytes after the bits offset copies 1200.
  symwriter::BmpOptions zero;
  // With an image size of 0 the reader has to work from the file size: 1256 in all less the 54
  // bytes of headers leaves 1202. That is 2 more than the bitmap has room for, so the number can't
  // be used as a copy length unchanged.
  zero.imageSize = 0;
  zero.extraBytes = 2;
  symwriter::BmpOptions palette;
  palette.bits = 8;
  SymbolFile f;
  // At 24 bits a row of 20 pixels is 60 bytes and needs no padding. The second bitmap covers what
  // the first doesn't: a colour table between headers and pixels, and rows of 7 bytes that are
  // padded to 8.
  f.entries = {Bmp(1, 20, 20, zero), Bmp(2, 7, 3, palette)};
  ASSERT_EQ(style_->OpenBitmapSymbols(Write(f).c_str()), 1);
  HBITMAP b = style_->GetResImgInfo(1);
  ASSERT_NE(b, nullptr);
  DIBSECTION ds{};
  // GetObjectW fills the larger structure only for a DIB section, so this also proves the kind of
  // bitmap returned. Its bits pointer lets the copied pixels be compared directly with the entry.
  ASSERT_NE(GetObjectW(b, sizeof ds, &ds), 0);
  const std::string& entry = f.entries[0].bytes;
  ASSERT_EQ(entry.size(), 54u + 1202);
  EXPECT_EQ(std::memcmp(ds.dsBm.bmBits, entry.data() + 54, 1200), 0);

  HBITMAP p = style_->GetResImgInfo(2);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(GetObjectW(p, sizeof ds, &ds), 0);
  EXPECT_EQ(ds.dsBm.bmWidth, 7);
  EXPECT_EQ(ds.dsBmih.biBitCount, 8);
}

TEST_F(Symbols, DamagedBitmapsAndImagesAreMissing) {
  // Each damaged entry starts from the same 8 x 8 bitmap and has its options edited for one kind
  // of damage, so a refusal can be traced to that change.
  auto bmp = [](uint32_t id, auto edit) {
    symwriter::BmpOptions o;
    edit(o);
    return Bmp(id, 8, 8, o);
  };
  SymbolFile f;
  // Offset 53 falls one byte inside the 54 bytes of headers, and 100000 lies beyond the entry. The
  // third claims far more pixel bytes than there are. The fourth has image size 0, which makes the
  // reader fall back on a file size that is just as wrong.
  f.entries = {
      bmp(1, [](symwriter::BmpOptions& o) { o.bitsOffset = 53; }),
      bmp(2, [](symwriter::BmpOptions& o) { o.bitsOffset = 100000; }),
      bmp(3, [](symwriter::BmpOptions& o) { o.imageSize = 1u << 30; }),
      bmp(4, [](symwriter::BmpOptions& o) { o.imageSize = 0, o.fileSize = 0xFFFFFFF0u; }),
      bmp(5,
          [](symwriter::BmpOptions& o) {
            // The 2000 extra bytes keep the offset of 1082 and the 192 pixel bytes after it within
            // the entry. What is left to refuse is the colour table of 1028 bytes, more than 256
            // entries of four bytes.
            o.bitsOffset = 54 + 1028, o.extraBytes = 2000;
          }),                                    // colour table > 1024 bytes
      Entry{6, std::string("BM\x10\0\0\0", 6)},  // shorter than the headers
      bmp(7, [](symwriter::BmpOptions& o) { o.imageSize = 8 * 3 * 8 + 4, o.extraBytes = 8; }),  // more than the section
  };
  Entry wide = Bmp(8, 8, 8);
  // Bytes 18 to 21 are the little-endian width, now 0x7FFFFFFF. A row length computed from it in
  // 32 bits would overflow, and a small wrapped result could pass a size check.
  wide.bytes[18] = '\xFF', wide.bytes[19] = '\xFF', wide.bytes[20] = '\xFF', wide.bytes[21] = '\x7F';
  f.entries.push_back(wide);
  // TGA entries for pixel maps: wrong type, wrong depth, pixels past the entry.
  Entry rle = Tga(50001, 4, 4);
  rle.bytes[2] = 10;
  Entry deep = Tga(50003, 4, 4);
  deep.bytes[16] = 24;
  Entry big = Tga(50011, 4, 4);
  // Byte 14 is the low byte of the TGA height, so the image claims 4 x 255 pixels, or 4080 bytes,
  // with 64 present. The last entry of this group has four bytes and can't even hold the header.
  big.bytes[14] = '\xFF';
  f.entries.insert(f.entries.end(), {rle, deep, big, Entry{50013, "tiny"}});
  ASSERT_EQ(style_->OpenBitmapSymbols(Write(f).c_str()), 1);
  for (uint32_t id = 1; id <= 8; ++id) EXPECT_EQ(style_->GetResImgInfo(id), nullptr) << id;
  for (uint32_t id : {50001u, 50003u, 50011u, 50013u}) EXPECT_EQ(style_->LoadPixelMapSymbol(id), 0) << id;
  EXPECT_EQ(rec_.Count("CreatePixelMapFromTga"), 0u);
}

TEST_F(Symbols, CarKindsLoadTheirPixelMapsAndDrawThem) {
  SymbolFile f;
  f.entries = {Tga(50001, 64, 10), Tga(50003, 96, 12), Tga(50011, 32, 8), Tga(50013, 32, 8), Tga(50021, 50, 20)};
  ASSERT_EQ(style_->OpenBitmapSymbols(Write(f).c_str()), 1);
  console_.Clear();
  style_->LoadCarSymbols(0);
  EXPECT_EQ(rec_.Count("CreatePixelMapFromTga"), 2u);
  // The different widths identify the sources: 50001 is 64 wide and goes to handle 4, 50003 is 96
  // wide and goes to handle 6. Handle 5 stays empty for this kind, which the failing request for
  // symbol 105 uses below.
  const PixovaHandle h4 = style_->symbolHandle(4), h6 = style_->symbolHandle(6);
  EXPECT_EQ(rec_.pixelMaps.at(h4).width, 64);
  EXPECT_EQ(rec_.pixelMaps.at(h6).width, 96);
  EXPECT_EQ(style_->symbolHandle(5), kPixovaNoObject);

  // Symbol 104: handle 4, 32 frames of 2 pixels, centred; frame 3.
  rec_.Clear();
  EXPECT_EQ(style_->DrawSymbol({100, 60}, 104, 3, rec_.module()), 1);
  // The strip of 64 pixels has 32 frames, each 2 wide, so frame 3 starts at 6. Centring a 2 x 10
  // frame on (100,60) puts its corner at (99,55).
  EXPECT_EQ(rec_.Last("DrawPixelmapList").args, (Strings{"99", "55", std::to_string(h4), "6", "2", "0"}));
  EXPECT_EQ(style_->DrawSymbol({100, 60}, 105, 0, rec_.module()), 0);  // no pixel map
  EXPECT_EQ(style_->DrawSymbol({100, 60}, 101, 0, rec_.module()), 0);
  EXPECT_EQ(style_->DrawSymbol({100, 60}, 50, 0, rec_.module()), 0);
  EXPECT_EQ(style_->DrawSymbol({100, 60}, 108, 0, rec_.module()), 0);

  // Kind 100 replaces handle 4 and keeps handle 6; other kinds change nothing.
  rec_.Clear();
  style_->LoadCarSymbols(100);
  // Exactly one deletion means the old pixel map of handle 4 was released and that of handle 6 was
  // not touched. Without the release each change of car kind would leave a pixel map behind in the
  // module.
  EXPECT_EQ(rec_.Of("DeleteObject").size(), 1u);
  EXPECT_EQ(rec_.pixelMaps.at(style_->symbolHandle(4)).width, 50);
  EXPECT_EQ(style_->symbolHandle(6), h6);
  rec_.Clear();
  style_->LoadCarSymbols(7);
  EXPECT_TRUE(rec_.calls().empty());

  // Kind 110's symbol is not in the file.
  style_->LoadCarSymbols(110);
  EXPECT_TRUE(Has(Logs(), u"GetResImgInfo실패(50031)\n"));
  // The load failed, and handle 4 is empty afterwards and does not fall back to the car shown
  // before. Callers must expect symbol 104 to draw nothing after such a change.
  EXPECT_EQ(style_->DrawSymbol({100, 60}, 104, 0, rec_.module()), 0);

  style_->DeleteCarHandles();
  for (int i = 4; i < 8; ++i) EXPECT_EQ(style_->symbolHandle(i), kPixovaNoObject);
  EXPECT_EQ(rec_.pixelMaps.count(h6), 0u);
}

TEST_F(Symbols, PixelMapSymbolPlacements) {
  // The placement depends on the symbol. With frames 20 wide, 100 is centred at x = 90 while 101
  // has its corner on the point itself. 102 starts half a frame of 30 to the right, at 115, and
  // 107 is centred with frames of 12, at 94.
  const struct {
    int symbol, handle, frames;
    int x, y;  // expected corner for point (100, 60), a 60 x 10 strip, frame 1
  } cases[] = {
      {100, 1, 3, 90, 55}, {101, 3, 3, 100, 60},  {102, 2, 2, 115, 60},
      {103, 0, 2, 87, 60}, {106, 6, 32, 100, 55}, {107, 7, 5, 94, 55},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    const PixovaHandle h = rec_.AddPixelMap(60, 10);
    style_->setSymbolHandle(c.handle, h);
    rec_.Clear();
    EXPECT_EQ(style_->DrawSymbol({100, 60}, c.symbol, 1, rec_.module()), 1);
    // The division drops the remainder: 60 pixels in 32 frames give a width of 1, whose half is 0,
    // so symbol 106 stays at x = 100. Frame 1 is drawn in each case, which makes the source
    // position equal to the frame width.
    const int fw = 60 / c.frames;
    EXPECT_EQ(rec_.Last("DrawPixelmapList").args, (Strings{std::to_string(c.x), std::to_string(c.y), std::to_string(h),
                                                           std::to_string(fw), std::to_string(fw), "0"}));
  }
}

TEST_F(Symbols, SkyImageFramesAndDrawing) {
  SymbolFile f;
  f.entries = {Bmp(10000, 2400, 6), Bmp(9999, 1200, 6)};
  ASSERT_EQ(style_->OpenBitmapSymbols(Write(f).c_str()), 1);
  style_->CreateSymbolDC();
  console_.Clear();
  EXPECT_EQ(style_->DrawSymbol({10, 0}, 0, 0, rec_.module()), 0);
  EXPECT_EQ(Logs(), std::vector<std::u16string>{u"{Disp} No Sky Image\n"});

  // The picture is not what fails here: a bitmap 1200 wide is accepted as a single frame under
  // identifier 10001 in the last test. 9999 is refused for its number, and the refusal leaves no
  // entry loaded.
  EXPECT_EQ(style_->LoadSkyImage(9999), 0);
  EXPECT_EQ(style_->IsBitmapEntryLoaded(0), 0);
  ASSERT_EQ(style_->LoadSkyImage(10000), 1);
  // A frame is 1200 wide, so the 2400 pixels of this image make two frames.
  EXPECT_EQ(style_->GetBitmapEntryFrameWidth(0), 1200);
  EXPECT_EQ(style_->GetBitmapEntryHeight(0), 6);
  EXPECT_EQ(style_->bitmapEntry().frameCount, 2);
  EXPECT_EQ(style_->bitmapEntry().totalWidth, 2400);
  EXPECT_EQ(style_->bitmapEntry().transparent, -1);
  EXPECT_EQ(style_->IsBitmapEntryLoaded(1), 0);

  rec_.Clear();
  EXPECT_EQ(style_->DrawSymbol({10, 4}, 0, 1, rec_.module()), 1);
  // Frame 1 is read from x = 1200 in the source. The point's x of 10 becomes 0, since a positive
  // start would leave a gap at the left, while the -30 tried next is passed on unchanged.
  EXPECT_EQ(rec_.Last("BitBltFrom").args, (Strings{"0", "4", "1200", "6", "ptr", "1200", "0", "13369376"}));
  style_->DrawSymbol({-30, 4}, 0, 0, rec_.module());
  EXPECT_EQ(rec_.Last("BitBltFrom").args[0], "-30");

  // Loading it again replaces the entry; freeing and closing leave nothing behind.
  ASSERT_EQ(style_->LoadSkyImage(10000), 1);
  EXPECT_EQ(style_->FreeBitmapEntry(0), 1);
  EXPECT_EQ(style_->FreeBitmapEntry(0), 0);
  // The entry is loaded once more so that closing the files and freeing the DC have something to
  // release. The earlier explicit call to FreeBitmapEntry had already emptied it, and its second
  // call returned 0 for that reason.
  ASSERT_EQ(style_->LoadSkyImage(10000), 1);
  style_->CloseSymbolFiles();
  style_->FreeSymbolDC();
  EXPECT_EQ(style_->IsBitmapEntryLoaded(0), 0);
}

TEST_F(Symbols, CommandLineToolWritesWhatTheReaderReads) {
  const std::string json = env_.Native("sym.json");
  // The stream is a temporary and is closed at the end of this statement. The JSON is therefore
  // completely on disk before the tool is started.
  std::ofstream(json) << R"({"symbols": [
    {"id": 7, "width": 4, "height": 2, "background": "00FF0080",
     "shapes": [{"type": "rect", "x": 0, "y": 0, "w": 1, "h": 1, "colour": "FF0000"}]},
    {"id": 3, "width": 5, "height": 5, "shapes": [{"type": "circle", "cx": 2, "cy": 2, "r": 2, "colour": "0000FF"},
                                                  {"type": "polygon", "points": [[0,0],[4,0],[0,4]], "colour": "FFFFFF"}]},
    {"id": 10001, "format": "bmp", "width": 1200, "height": 2, "bits": 8, "background": "336699"},
    {"id": 2201, "raw": "0102030405"}
  ]})";
  Put("placeholder", "");  // makes the data folder
  const std::string out = env_.Native("Data/FromCli.brs");
  std::string output;
  ASSERT_EQ(RunProgram(std::string(TOVIRA_TESTBIN_DIR) + "/symwriter " + json + " -o " + out, &output), 0) << output;
  // One file serves both handles. Text symbols, raw bytes and a bitmap can share it because the
  // index holds just identifiers, sizes and offsets, and the kind is decided by the function that
  // reads an entry.
  ASSERT_EQ(style_->OpenTextSymbols(u"\\Data\\FromCli.brs"), 1);
  ASSERT_EQ(style_->OpenBitmapSymbols(u"\\Data\\FromCli.brs"), 1);
  uint32_t size = 0;
  uint8_t* t = style_->GetTextSymbol(7, &size);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(size, 18u + 4 * 2 * 4);
  // These header bytes fix the form of the pixels: type 2 is uncompressed true colour, at 32 bits
  // per pixel. The descriptor 0x08 states 8 alpha bits and leaves the top-down flag clear, so the
  // bottom row is stored first.
  EXPECT_EQ(t[2], 2);
  EXPECT_EQ(t[16], 32);
  EXPECT_EQ(t[17], 0x08);
  // Rows bottom-up: the top-left red pixel is the first of the second row.
  const uint8_t* topLeft = t + 18 + 4 * 4;
  EXPECT_EQ((Strings{std::to_string(topLeft[0]), std::to_string(topLeft[1]), std::to_string(topLeft[2]),
                     std::to_string(topLeft[3])}),
            (Strings{"0", "0", "255", "255"}));
  EXPECT_EQ(t[18 + 1], 255);  // bottom-left: green background, alpha 0x80
  EXPECT_EQ(t[18 + 3], 0x80);
  style_->ReleaseTextSymbol(t);
  uint8_t* raw = style_->GetTextSymbol(2201, &size);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(size, 5u);
  style_->ReleaseTextSymbol(raw);
  // This bitmap has 8 bits per pixel and is exactly one frame wide, so the sky image also works
  // with a colour table and without a second frame.
  EXPECT_EQ(style_->LoadSkyImage(10001), 1);
  EXPECT_EQ(style_->bitmapEntry().frameCount, 1);

  std::ofstream(json) << R"({"symbols": [{"id": 1, "raw": "00"}, {"id": 1, "raw": "00"}]})";
  // Two symbols with the same identifier make the tool fail with a non-zero exit code, because a
  // lookup by identifier could reach just one of them.
  EXPECT_NE(RunProgram(std::string(TOVIRA_TESTBIN_DIR) + "/symwriter " + json + " -o " + out, &output), 0);
}

}  // namespace
