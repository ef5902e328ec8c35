// Loading the skin archive: header, pages, image directory, global widgets, texts,
// and the refusal of damaged archives.
#include "tests/ui/LayoutFixture.h"

#include "tests/support/TestConsole.h"

using skinw::Skin;

namespace {
// The format only fills the directory field. The bytes are a 4 x 2 BMP whatever is passed, so a
// test that wants real TGA data must replace them.
skinw::DirectoryImage Image(const std::u16string& name, uint8_t format = skinw::kBmp) {
  skinw::DirectoryImage im;
  im.name = name;
  im.format = format;
  im.bytes = skinw::EncodeBmp24(skinw::MakeFill({4, 2, 0xFF102030}));
  return im;
}
}  // namespace

TEST_F(UiTest, EmptyArchiveHasNoPagesAndNoTexts) {
  Skin s;
  s.hasTextTable = false;
  // No pages is a valid archive: the load succeeds, and the lookups answer with null or 0.
  ASSERT_EQ(Load(s), 1);
  EXPECT_EQ(doc().pageCount, 0u);
  EXPECT_EQ(doc().FindPage(u"Main"), nullptr);
  EXPECT_EQ(doc().ShowPage(u"Main"), 0);
  EXPECT_EQ(doc().GetText(0), nullptr);
  EXPECT_EQ(doc().FindImage(u"x"), nullptr);
}

TEST_F(UiTest, ThreePagesWithoutTextTable) {
  Skin s;
  s.hasTextTable = false;
  // The texts are given but the table is switched off, so no id may find one, not even id 1.
  s.texts = {{1, u"ignored"}};
  for (auto n : {u"A", u"B", u"C"}) s.pages.push_back(OneLayerPage(n, {Box(0, 0, 10, 10)}));
  ASSERT_EQ(Load(s), 1);
  EXPECT_EQ(doc().pageCount, 3u);
  EXPECT_EQ(doc().FindPage(u"B"), doc().pages[1]);
  for (uint32_t id : {0u, 1u, 65535u}) EXPECT_EQ(doc().GetText(id), nullptr);
  // Headers only: no layer block was read.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(doc().pages[i]->layerBlockReads, 0u);
}

TEST_F(UiTest, TextsAreFoundById) {
  Skin s;
  // The ids are deliberately out of order and reach above 32767, so a lookup that treated them as
  // signed 16-bit values would miss 40000.
  s.texts = {{7, u"seven"}, {2, u"two"}, {40000, u"big"}, {9, u""}};
  ASSERT_EQ(Load(s), 1);
  EXPECT_EQ(std::u16string(doc().GetText(2)), u"two");
  EXPECT_EQ(std::u16string(doc().GetText(7)), u"seven");
  EXPECT_EQ(std::u16string(doc().GetText(40000)), u"big");
  EXPECT_EQ(doc().GetText(9), nullptr);  // length 0: no text
  // 0x10002 has 2 in its low 16 bits; an id cut to 16 bits would wrongly return "two".
  for (uint32_t id : {0u, 3u, 8u, 40001u, 0x10002u}) EXPECT_EQ(doc().GetText(id), nullptr) << id;
}

TEST_F(UiTest, ContentBandBottomFollowsTheWindowHeight) {
  Skin s;
  skinw::Page p = OneLayerPage(u"P", {Box(0, 0, 10, 10)});
  p.bandTop = 60;
  p.bandBottom = 420;
  s.pages.push_back(p);
  ASSERT_EQ(Load(s), 1);
  EXPECT_EQ(doc().pages[0]->contentBand.bottom, 420);  // design height: as stored
  // The window is 520 - 480 = 40 pixels taller than the design, so the band's bottom moves from
  // 420 to 460 while its top stays at 60. The skin is loaded again because the new frame needs its
  // own document content.
  MakeFrame(800, 520);
  ASSERT_EQ(Load(s), 1);
  EXPECT_EQ(doc().pages[0]->contentBand.top, 60);
  EXPECT_EQ(doc().pages[0]->contentBand.bottom, 460);  // 40 taller
}

TEST_F(UiTest, FindImageSearchesTheSortedDirectory) {
  Skin s;
  for (auto n : {u"icon_b", u"icon_d", u"icon_f", u"icon_h", u"icon_j"}) s.images.push_back(Image(n));
  // Added last, yet entry 0 after loading, which is why icon_b is expected at index 1.
  s.images.push_back(Image(u""));  // unnamed: first in the directory
  ASSERT_EQ(Load(s), 1);
  ASSERT_EQ(doc().imageCount, 6u);
  EXPECT_EQ(doc().imageDirectory[0].name, nullptr);
  // The hits cover every named entry, both ends included. The misses fall before, between and
  // after the names; "icon_" is a mere prefix, and the empty name must not return the unnamed
  // entry.
  struct Case {
    const char16_t* name;
    int index;  // -1: not found
  } cases[] = {{u"icon_b", 1},  {u"icon_j", 5},  {u"icon_f", 3},  {u"icon_d", 2}, {u"icon_h", 4},
               {u"icon_c", -1}, {u"icon_a", -1}, {u"icon_z", -1}, {u"", -1},      {u"icon_", -1}};
  for (const Case& c : cases) {
    ImageEntry* e = doc().FindImage(c.name);
    // The name is narrowed unit by unit for the failure message, which works because the names are
    // ASCII.
    if (c.index < 0) EXPECT_EQ(e, nullptr) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    else EXPECT_EQ(e, &doc().imageDirectory[c.index]);
  }
  EXPECT_EQ(doc().FindImage(nullptr), nullptr);
}

TEST_F(UiTest, DirectoryEntriesKeepOffsetSizeFormatAndFrames) {
  Skin s;
  skinw::DirectoryImage strip = Image(u"icon_star_s", skinw::kTga);
  strip.frameCount = 3;
  // Replaces the helper's BMP with a real TGA strip, 30 pixels wide for 3 frames.
  strip.bytes = skinw::EncodeTga32(skinw::MakeFill({30, 10, 0xFF00FF00}));
  s.images.push_back(strip);
  skinw::Layout layout;
  ASSERT_EQ(Load(s, &layout), 1);
  ImageEntry* e = doc().FindImage(u"icon_star_s");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->format, 1);
  EXPECT_EQ(e->frameCount, 3);
  EXPECT_EQ(e->size, strip.bytes.size());
  // The layout holds the offsets at which the writer placed each part, so the expected position
  // isn't a fixed number.
  EXPECT_EQ(doc().DirectoryImageOffset(e), layout.At("imagedata[0]"));
}

TEST_F(UiTest, GlobalTypeBytesWithoutRecordTakeOneByte) {
  Skin s;
  skinw::Widget zero;
  zero.type = 0;  // an image type byte alone in the global list
  skinw::Widget two;
  two.type = 2;
  skinw::Widget line = skinw::LineWidget();
  line.points = {{1, 2}, {30, 4}};
  line.text = u"after";
  s.globals = {zero, two, Box(5, 6, 7, 8, 3), two, line};
  // The writer writes type 0 with an image record; the global list holds the type byte alone.
  std::string bytes, error;
  skinw::Layout layout;
  ASSERT_TRUE(skinw::Build(s, &bytes, &error, &layout)) << error;
  // Re-lay the list so that entries 0 and 1 are single bytes.
  const uint64_t g = layout.At("globals");
  // The length 2 is passed explicitly because the literal starts with a NUL, which would otherwise
  // end it at once.
  std::string rebuilt = bytes.substr(0, g) + std::string("\x00\x02", 2) + skinw::WidgetRecord(Box(5, 6, 7, 8, 3)) +
                        std::string("\x02", 1) + skinw::WidgetRecord(line);
  // The rebuilt list may be shorter than the written one but not longer. The next step appends the
  // original bytes from the same position on, so whatever follows the list keeps its offset.
  ASSERT_LE(rebuilt.size() - g, bytes.size() - g);
  rebuilt += bytes.substr(rebuilt.size());
  ASSERT_EQ(frame_->LoadSkinBytes(rebuilt), 1);
  // Five entries give two widgets: the lone type bytes 0, 2 and 2 are stepped over. Box and line
  // are read correctly only if each of them took exactly one byte.
  ASSERT_EQ(doc().globalWidgetCount, 2);
  RECT r;
  doc().globalWidgets[0]->GetRect(&r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.bottom, 8);
  EXPECT_EQ(doc().globalWidgets[0]->GetId(), 3);
  EXPECT_EQ(std::u16string(doc().globalWidgets[1]->GetTextPointer()), u"after");
  // Global widgets get no layer and no page.
  EXPECT_EQ(doc().globalWidgets[1]->GetLayer(), nullptr);
}

TEST_F(UiTest, HugeCountsAndWrappingOffsetsAreRefused) {
  Skin s;
  s.pages.push_back(OneLayerPage(u"P", {Box(0, 0, 10, 10)}));
  s.images.push_back(Image(u"a"));
  s.texts = {{1, u"t"}};
  s.globals = {Box(0, 0, 1, 1)};
  struct Case {
    uint64_t at;
    uint32_t value;
  } cases[] = {{28, 0xFFFFFFFF}, {24, 0xFFFFFFF0}, {60, 0xFFFFFFFF}, {56, 0xFFFFFFFF},
               {68, 0xFFFFFFFF}, {64, 0xFFFFFFFE}, {28, 0x10000000}};
  for (const Case& c : cases) {
    // Assigned, not appended, so each pass damages one 32-bit word of an otherwise intact archive.
    s.patches = {{c.at, skinw::U32(c.value)}};
    EXPECT_EQ(Load(s), 0) << c.at;
    // A refused load leaves an empty document: no part that was read before the refusal stays
    // reachable.
    EXPECT_EQ(doc().pageCount, 0u);
    EXPECT_EQ(doc().imageCount, 0u);
    EXPECT_EQ(doc().FindImage(u"a"), nullptr);
    EXPECT_EQ(doc().GetText(1), nullptr);
    EXPECT_EQ(doc().header.format, 5u);  // the empty document's header
  }
}

TEST_F(UiTest, RefusalIsLoggedWithOffsetAndRule) {
  TestConsole console;
  Skin s;
  s.patches = {{28, skinw::U32(0xFFFFFFFF)}};
  EXPECT_EQ(Load(s), 0);
  // The message names offset 24 although the patched word is at 28.
  EXPECT_TRUE(console.WaitForPart(u"{UI} skin archive refused at offset 24: the image directory does not fit"));
}

TEST_F(UiTest, MoreThanSixtyGlobalWidgetsAreRefused) {
  Skin s;
  for (int i = 0; i < 61; ++i) s.globals.push_back(Box(0, 0, 1, 1, static_cast<uint8_t>(i)));
  EXPECT_EQ(Load(s), 0);
  EXPECT_EQ(doc().globalWidgetCount, 0);
  // One less makes 60, which loads: the limit is inclusive.
  s.globals.pop_back();
  EXPECT_EQ(Load(s), 1);
  EXPECT_EQ(doc().globalWidgetCount, 60);
}

TEST_F(UiTest, PageNameWithoutTerminatorIsCutTo19Units) {
  Skin s;
  s.pages.push_back(OneLayerPage(u"ABCDEFGHIJKLMNOPQRS", {}));
  skinw::Layout layout;
  std::string bytes, error;
  ASSERT_TRUE(skinw::Build(s, &bytes, &error, &layout)) << error;
  // Unit 19 starts at byte 2 * 19 = 38. Only its low byte needs writing, as the high byte of a
  // little-endian 'T' is 0. The loader must drop this unit to make room for the terminator.
  bytes[layout.At("page[0]") + 38] = 'T';  // unit 19 filled: no NUL in the 40 bytes
  ASSERT_EQ(frame_->LoadSkinBytes(bytes), 1);
  EXPECT_EQ(std::u16string(doc().pages[0]->name), u"ABCDEFGHIJKLMNOPQRS");
}

// Every truncation of a small skin: Load refuses or yields a document whose pages,
// images and texts are usable; nothing reads outside a buffer (ASan).
TEST_F(UiTest, EveryTruncationIsSafe) {
  Skin s;
  skinw::Widget line = skinw::LineWidget();
  line.points = {{0, 0}, {20, 0}};
  skinw::Widget path = skinw::PathWidget();
  path.points = {{0, 0}, {20, 0}, {10, 20}};
  path.style.hasFill = 1;
  skinw::Widget box = Box(0, 0, 30, 30, 1);
  box.text = u"label";
  box.font.size = 14;
  box.rounded = 1;
  box.style.hasGradient = 1;
  s.pages.push_back(OneLayerPage(u"Main", {line, path, box}));
  s.pages.push_back(OneLayerPage(u"Other", {Box(1, 1, 5, 5)}));
  s.images.push_back(Image(u"bmp"));
  s.globals = {Box(0, 0, 3, 3)};
  s.texts = {{0, u"zero"}, {5, u"five"}};
  std::string bytes, error;
  ASSERT_TRUE(skinw::Build(s, &bytes, &error)) << error;
  int loaded = 0;
  // Stops one byte short of the whole archive, which is loaded separately at the end.
  for (size_t n = 0; n < bytes.size(); ++n) {
    const int ok = frame_->LoadSkinBytes(bytes.substr(0, n));
    if (!ok) {
      EXPECT_EQ(doc().pageCount, 0u);
      EXPECT_EQ(doc().FindPage(u"Main"), nullptr);
      continue;
    }
    ++loaded;
    for (uint32_t p = 0; p < doc().pageCount; ++p) {
      // Loading reads only the page headers, so a cut inside a layer block first shows up here.
      // ShowPage must then fail and leave the page without widgets.
      const int shown = doc().ShowPage(doc().pages[p]->name);
      if (!shown) {
        EXPECT_EQ(doc().pages[p]->loaded, 0);
        EXPECT_EQ(doc().GetWidget(doc().pages[p]->name, 0, 0), nullptr);
      }
    }
    // The results are ignored: these calls only make the lookups and the bitmap decoder read the
    // shortened data.
    doc().FindImage(u"bmp");
    doc().GetText(5);
    if (ImageEntry* e = doc().FindImage(u"bmp")) doc().GetBitmap(e->name, doc().DirectoryImageOffset(e), e->size);
  }
  // Without this the loop would pass even if every truncation were refused and the checks on
  // loaded documents never ran.
  EXPECT_GT(loaded, 0);
  ASSERT_EQ(frame_->LoadSkinBytes(bytes), 1);
  EXPECT_EQ(doc().ShowPage(u"Main"), 1);
}
