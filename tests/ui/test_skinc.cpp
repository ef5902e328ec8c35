// skinc and the skin writer: the CLI's refusals (message naming the JSON path, exit
// status, no output), the archive bytes at the offsets that are easy to get wrong, the
// pictures it writes, and the raw section for damaged fixtures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/TestEnv.h"
#include "tools/imgwriters/ImgWriters.h"
#include "tools/skinc/SkinJson.h"
#include "tools/skinc/SkinWriter.h"

namespace {

// Reads n bytes, at most 4, as a little-endian number by going from the highest address down: 12
// 34 56 00 gives 0x00563412. std::string::at throws past the end, so a wrong offset fails the test
// and does not read stray memory.
uint32_t Le(const std::string& s, uint64_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s.at(at + i));
  return v;
}
uint32_t U32(const std::string& s, uint64_t at) { return Le(s, at, 4); }
uint32_t U16(const std::string& s, uint64_t at) { return Le(s, at, 2); }
uint32_t U8(const std::string& s, uint64_t at) { return Le(s, at, 1); }

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A PNG of RGBA samples (libpng through the image writers).
std::string WriteRgbaPng(int width, int height, const std::vector<uint8_t>& samples) {
  imgw::PngOptions o;
  // Colour type 6 is truecolour with alpha, so samples must hold four bytes per pixel, row by row.
  o.colourType = 6;
  return imgw::WritePng(o, width, height, samples);
}

// A missing file gives an empty string, the same as an empty file; use Exists to tell them apart.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs the built skinc program as a separate process, so exit status, message and output file are
// tested as a user meets them. The description and the output lie in the test's own environment.
class SkincTest : public ::testing::Test {
 protected:
  // Runs skinc on `json`; returns the exit status, the output in *out.
  int Run(const std::string& json, std::string* out, std::string* bytes = nullptr) {
    env_.WriteFile("desc.json", json);
    const std::string target = env_.Native("out.skn");
    // A test may call Run several times. Removing the last output first means that a file found
    // afterwards comes from this run.
    std::remove(target.c_str());
    const int rc =
        RunProgram(std::string(TOVIRA_TESTBIN_DIR) + "/skinc " + env_.Native("desc.json") + " -o " + target, out);
    // With no output file *bytes becomes empty, so nothing from an earlier run stays in the
    // caller's string.
    if (bytes) *bytes = Exists(target) ? ReadAll(target) : std::string();
    return rc;
  }
  TestEnv env_;
};

// ---- refusals

TEST_F(SkincTest, RefusesBadDescriptionsNamingThePath) {
  // Both strings are one unit over their limit: 19 for a page name, which leaves room for a NUL in
  // its 20-unit field, and 255 for lengths kept in one byte.
  const std::string longName(20, 'n');
  const std::string long256(256, 'x');
  // Most fragments join the JSON path to the reason, so a message that gives the right reason for
  // the wrong element fails. A few name just the path or the file, where the rest of the wording
  // is left open.
  struct Case {
    const char* what;
    std::string json;
    std::string expected;  // in the message
  } cases[] = {
      {"syntax", R"({"width": 800, "height": )", "desc.json"},
      {"missing width", R"({"height": 480})", "width: missing"},
      {"missing page name", R"({"width": 800, "height": 480, "pages": [{"layers": []}]})", "pages[0].name: missing"},
      {"bad colour", R"({"width": 800, "height": 480, "pages": [{"name": "A", "backgroundColour": "#12345G"}]})",
       "pages[0].backgroundColour: not a colour"},
      {"colour without hash",
       R"({"width": 800, "height": 480, "pages": [{"name": "A", "layers": [{"widgets": [{"type": "box", "frameColour": "123456"}]}]}]})",
       "pages[0].layers[0].widgets[0].frameColour: not a colour"},
      {"font colour",
       R"({"width": 800, "height": 480, "globals": [{"type": "line", "font": {"size": 12, "textColour": "red"}}]})",
       "globals[0].font.textColour: not a colour"},
      {"page name of 20 units", R"({"width": 800, "height": 480, "pages": [{"name": ")" + longName + R"("}]})",
       "pages[0].name: longer than 19"},
      {"text of 256 units", R"({"width": 800, "height": 480, "texts": [{"id": 3, "text": ")" + long256 + R"("}]})",
       "texts[0].text: longer than 255"},
      {"widget text of 256 units",
       R"({"width": 800, "height": 480, "pages": [{"name": "A", "layers": [{"widgets": [{"type": "box", "text": ")" +
           long256 + R"("}]}]}]})",
       "pages[0].layers[0].widgets[0].text: longer than 255"},
      {"image name of 256 units",
       R"({"width": 800, "height": 480, "images": [{"name": ")" + long256 +
           R"(", "format": "bmp", "picture": {"width": 1, "height": 1}}]})",
       "images[0].name: longer than 255"},
      {"missing PNG",
       R"({"width": 800, "height": 480, "images": [{"name": "a", "format": "tga", "picture": {"png": "none.png"}}]})",
       "images[0].picture.png: cannot read PNG"},
      {"not a PNG",
       R"({"width": 800, "height": 480, "images": [{"name": "a", "format": "tga", "frames": [{"width": 2, "height": 2}, {"png": "desc.json"}]}]})",
       "images[0].frames[1].png"},
      {"unknown field", R"({"width": 800, "height": 480, "pages": [{"name": "A", "backgroundColor": "#FFFFFF"}]})",
       "pages[0].backgroundColor: unknown field"},
      {"byte out of range", R"({"width": 800, "height": 480, "pages": [{"name": "A", "layers": [{"id": 256}]}]})",
       "pages[0].layers[0].id: above 255"},
      {"duplicate text id",
       R"({"width": 800, "height": 480, "texts": [{"id": 1, "text": "a"}, {"id": 1, "text": "b"}]})",
       "texts[1].id: the id is used twice"},
      {"unknown anchor", R"({"width": 800, "height": 480, "raw": {"bytes": [{"at": "page[3]", "u8": 1}]}})",
       "raw.bytes[0].at: no anchor"},
      {"bad widget type", R"({"width": 800, "height": 480, "globals": [{"type": "button"}]})", "globals[0].type"},
      {"stroke point",
       R"({"width": 800, "height": 480, "images": [{"name": "a", "format": "tga", "picture": {"width": 8, "height": 8, "strokes": [{"width": 2, "points": [[1, 2, 3]]}]}}]})",
       "images[0].picture.strokes[0].points[0]: not a point"},
      {"stroke without width",
       R"({"width": 800, "height": 480, "images": [{"name": "a", "format": "tga", "picture": {"width": 8, "height": 8, "strokes": [{"points": [[1, 2]]}]}}]})",
       "images[0].picture.strokes[0].width: missing"},
  };
  for (const auto& c : cases) {
    std::string out, bytes;
    // Status 1 means that the description was refused; 2 is kept for a wrong command line, as
    // UsageErrors checks.
    EXPECT_EQ(Run(c.json, &out, &bytes), 1) << c.what << ": " << out;
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.what << ": " << out;
    // rfind with position 0 can match at the very start alone, so this tests for a prefix.
    EXPECT_EQ(out.rfind("skinc: ", 0), 0u) << c.what << ": " << out;
    EXPECT_FALSE(Exists(env_.Native("out.skn"))) << c.what;
    // The temporary file must be gone too. Run does not remove it, so one left by an earlier case
    // would make the later cases fail as well.
    EXPECT_FALSE(Exists(env_.Native("out.skn.tmp"))) << c.what;
  }
}

TEST_F(SkincTest, UsageErrors) {
  std::string out;
  // No arguments, and an input without -o, are both usage errors. The third command is well formed
  // but names a file that does not exist, so it gets status 1 and must leave no output.
  EXPECT_EQ(RunProgram(std::string(TOVIRA_TESTBIN_DIR) + "/skinc", &out), 2);
  EXPECT_EQ(RunProgram(std::string(TOVIRA_TESTBIN_DIR) + "/skinc a.json", &out), 2);
  EXPECT_EQ(
      RunProgram(std::string(TOVIRA_TESTBIN_DIR) + "/skinc " + env_.Native("none.json") + " -o " + env_.Native("x.skn"),
                 &out),
      1);
  EXPECT_FALSE(Exists(env_.Native("x.skn")));
}

// ---- the bytes

TEST_F(SkincTest, HeaderPageHeaderAndDirectoryOffsets) {
  // The images and texts are listed out of order so that sorting shows in the archive. "Main" sets
  // the page fields while "System" leaves them to their defaults, and the one image widget brings
  // a picture of its own, apart from the image list.
  const std::string json = R"({
    "width": 800, "height": 480, "rowTextSizes": [11, 13, 17],
    "pages": [
      {"name": "Main", "backgroundFlag": 1, "backgroundColour": "#123456", "band": [1, 60, 799, 420],
       "layers": [{"id": 7, "widgets": [
         {"type": "image", "name": "w", "picture": {"width": 3, "height": 2, "colour": "#FF0000"}}]}]},
      {"name": "System", "layers": []}
    ],
    "images": [
      {"name": "b", "format": "bmp", "picture": {"width": 2, "height": 2}},
      {"format": "bmp", "picture": {"width": 1, "height": 1}},
      {"name": "B", "format": "tga", "picture": {"width": 1, "height": 1}},
      {"name": "ab", "format": "jpeg", "picture": {"width": 8, "height": 8, "colour": "#808080"}},
      {"name": "a", "format": "bmp", "picture": {"width": 1, "height": 1}}
    ],
    "texts": [{"id": 6, "text": "six"}, {"id": 0, "text": "zero"}, {"id": 2, "text": ""}]
  })";
  std::string out, s;
  ASSERT_EQ(Run(json, &out, &s), 0) << out;

  EXPECT_EQ(U32(s, 0), 5u);  // the constructor's format word
  EXPECT_EQ(U16(s, 8), 800u);
  EXPECT_EQ(U16(s, 10), 480u);
  EXPECT_EQ(U8(s, 12), 2u);
  // The three rowTextSizes lie in bytes 72 to 74. Byte 75 holds 12 although this description does
  // not set it.
  EXPECT_EQ(U8(s, 72), 11u);
  EXPECT_EQ(U8(s, 73), 13u);
  EXPECT_EQ(U8(s, 74), 17u);
  EXPECT_EQ(U8(s, 75), 12u);

  // Page header 0 at 88: colour at 41 and layer block at 54, both unaligned.
  const uint64_t p0 = 88;
  // The name is stored as UTF-16 in a fixed field of 40 bytes. "Main" fills bytes 0 to 7, and the
  // background flag follows the field at 40.
  EXPECT_EQ(U16(s, p0), uint32_t(u'M'));
  EXPECT_EQ(U16(s, p0 + 8), 0u);  // NUL padding after "Main"
  EXPECT_EQ(U8(s, p0 + 40), 1u);
  EXPECT_EQ(U32(s, p0 + 41), 0x00563412u);  // "#123456" -> 0x00BBGGRR
  EXPECT_EQ(U16(s, p0 + 45), 1u);
  EXPECT_EQ(U16(s, p0 + 47), 60u);
  EXPECT_EQ(U16(s, p0 + 49), 799u);
  EXPECT_EQ(U16(s, p0 + 51), 420u);
  EXPECT_EQ(U8(s, p0 + 53), 1u);
  // The layer block's position is an absolute file offset, unlike the picture offsets further
  // down, which count from a base in the header.
  const uint32_t layerBlock = U32(s, p0 + 54);
  EXPECT_EQ(U8(s, layerBlock), 7u);  // layer id
  EXPECT_EQ(U8(s, layerBlock + 2), 1u);
  // Page 1 without a band covers the whole page; no layers.
  EXPECT_EQ(U16(s, p0 + 66 + 49), 800u);
  // Page headers are 66 bytes long, so page 1 starts at 88 + 66 = 154. Its right and bottom edges
  // take the skin's own 800 and 480.
  EXPECT_EQ(U16(s, p0 + 66 + 51), 480u);
  EXPECT_EQ(U8(s, p0 + 66 + 53), 0u);

  // Directory: unnamed first, then by UTF-16 units ("B" < "a" < "ab" < "b").
  const uint32_t dir = U32(s, 24), count = U32(s, 28), dirBase = U32(s, 32), widgetBase = U32(s, 16);
  // Just the five entries of "images" are counted; the widget's picture is reached through its own
  // record. ASSERT is used because the loop below walks exactly five entries.
  ASSERT_EQ(count, 5u);
  // The two bases must differ, or the later check that the widget's picture counts from the right
  // one would prove nothing.
  EXPECT_NE(dirBase, widgetBase);
  // Comparison is by code unit, so "B" (0x42) comes before "a" (0x61), and "ab" before "b" in
  // spite of its length. The formats in the next array follow this sorted order, with 0 for BMP, 1
  // for TGA and 2 for JPEG.
  const char16_t* expected[] = {u"", u"B", u"a", u"ab", u"b"};
  const uint8_t formats[] = {0, 1, 0, 2, 0};
  uint64_t at = dir;
  for (int i = 0; i < 5; ++i) {
    // An entry is a length byte, the name at two bytes per unit, offset, size, format and frame
    // count: 11 + 2n bytes. The unnamed one takes 11 and "B" takes 13, so one misread length would
    // throw off the entries after it.
    const uint32_t n = U8(s, at);
    std::u16string name;
    for (uint32_t k = 0; k < n; ++k) name.push_back(static_cast<char16_t>(U16(s, at + 1 + 2 * k)));
    EXPECT_EQ(name, expected[i]) << i;
    at += 1 + 2 * n;
    const uint32_t offset = U32(s, at), size = U32(s, at + 4);
    EXPECT_EQ(U8(s, at + 8), formats[i]) << i;
    EXPECT_EQ(U8(s, at + 9), 1u) << i;
    // The offset counts from header@32. Cutting out exactly size bytes lets the signature checks
    // below look at this picture alone; TGA has no leading signature, so format 1 is not checked.
    const std::string data = s.substr(uint64_t(dirBase) + offset, size);
    if (formats[i] == 0) {
      EXPECT_EQ(data.substr(0, 2), "BM") << i;
    } else if (formats[i] == 2) {
      EXPECT_EQ(static_cast<uint8_t>(data.at(0)), 0xFF) << i;
    }
    at += 10;
  }

  // The image widget's bytes count from header@16, not from header@32.
  const uint64_t w0 = layerBlock + 13;
  // The layer header is 13 bytes, and the first widget follows with its type byte, 0 for an image.
  // The offsets below hold for that type, so the test stops here if it is another.
  ASSERT_EQ(U8(s, w0), 0u);
  const uint64_t imagePart = w0 + 54;     // no text, no font
  EXPECT_EQ(U16(s, imagePart + 4), 3u);   // rect right from the picture
  EXPECT_EQ(U16(s, imagePart + 12), 3u);  // frame width
  EXPECT_EQ(U16(s, imagePart + 14), 2u);  // frame height
  EXPECT_EQ(U8(s, imagePart + 21), 1u);   // name length
  // The one-unit name "w" takes the two bytes after its length, 22 and 23, which puts the offset
  // at 24 and the size at 28. A longer name would move both.
  const uint32_t wOffset = U32(s, imagePart + 24), wSize = U32(s, imagePart + 28);
  EXPECT_EQ(s.substr(uint64_t(widgetBase) + wOffset, 2), "BM");
  // A BMP holds its own file size at byte 2, which gives an independent check on the size in the
  // widget record.
  EXPECT_EQ(U32(s, uint64_t(widgetBase) + wOffset + 2), wSize);
  // The same offset taken from the directory's base must not land on a picture, so a writer that
  // mixed up the two bases would be noticed.
  EXPECT_NE(s.substr(uint64_t(dirBase) + wOffset, 2), "BM");

  // Texts sorted by id; an empty text has length 0.
  const uint32_t texts = U32(s, 64);
  EXPECT_EQ(U32(s, 68), 3u);
  // A text entry is a 16-bit id, a 16-bit length and the units. "zero" takes 4 + 8 = 12 bytes, so
  // id 2 starts at 12; being empty it takes 4, so id 6 starts at 16.
  EXPECT_EQ(U16(s, texts), 0u);
  EXPECT_EQ(U16(s, texts + 2), 4u);
  EXPECT_EQ(U16(s, texts + 12), 2u);
  EXPECT_EQ(U16(s, texts + 14), 0u);
  EXPECT_EQ(U16(s, texts + 16), 6u);
}

// With no texts the offset is 0, not the position of an empty table. The run also shows that width
// and height are enough for a valid description with no pages.
TEST_F(SkincTest, NoTextTableGivesOffsetZero) {
  std::string out, s;
  ASSERT_EQ(Run(R"({"width": 480, "height": 800})", &out, &s), 0) << out;
  EXPECT_EQ(U32(s, 64), 0u);
  EXPECT_EQ(U32(s, 68), 0u);
  EXPECT_EQ(U8(s, 12), 0u);
}

TEST(SkinWriter, CommonRecordFontBlockAndMargins) {
  skinw::Widget w = skinw::BoxWidget();
  w.text = u"Hi";
  std::string plain = skinw::WidgetRecord(w);
  // type, id, parent, length, text, font size 0, then the rest: 2n + 54 with the box part.
  EXPECT_EQ(skinw::CommonRecordSize(w), 2 * 2 + 54u);
  EXPECT_EQ(U8(plain, 8), 0u);  // font size 0: no font block
  EXPECT_EQ(U8(plain, 9), 1u);  // transparency follows at once

  w.font.size = 20;
  w.font.textColour = skinw::Rgb(0x11, 0x22, 0x33);
  w.font.marginLeft = 10;
  w.font.marginTop = 20;
  w.font.marginRight = 30;
  w.font.marginBottom = 40;
  std::string font = skinw::WidgetRecord(w);
  EXPECT_EQ(skinw::CommonRecordSize(w), 2 * 2 + 87u);
  // The font block adds 33 bytes straight after the size byte and pushes back what follows it:
  // transparency moves from 9 to 42.
  EXPECT_EQ(font.size(), plain.size() + 33);
  const uint64_t f = 8;  // font size byte
  EXPECT_EQ(U8(font, f), 20u);
  EXPECT_EQ(U8(font, f + 1), 1u);  // bold default
  // Rgb keeps red in the lowest byte, so 0x11, 0x22, 0x33 is read back as 0x00332211.
  EXPECT_EQ(U32(font, f + 3), 0x00332211u);
  EXPECT_EQ(U32(font, f + 7), 0xFFFFFFu);
  // Margins in the file: left, top, right, bottom.
  EXPECT_EQ(U16(font, f + 22), 10u);
  EXPECT_EQ(U16(font, f + 24), 20u);
  EXPECT_EQ(U16(font, f + 26), 30u);
  EXPECT_EQ(U16(font, f + 28), 40u);
  EXPECT_EQ(U8(font, f + 30), 1u);     // horizontal alignment
  EXPECT_EQ(U8(font, f + 31), 0x10u);  // vertical alignment
}

TEST(SkinWriter, RecordSizesFollowTheOptionalBlocks) {
  using skinw::Widget;
  // Starts from the default box and applies one change, so a case differs from the plain box just
  // in the block it names.
  auto box = [](auto change) {
    Widget w = skinw::BoxWidget();
    change(w);
    return w;
  };
  // The common part without text or font. The plain box comes to 79 bytes, and with corner radii,
  // fill and gradient to 79 + 16 + 12 + 18 = 125.
  const size_t common = 54;
  struct Case {
    const char* what;
    Widget w;
    size_t size;
  } cases[] = {
      {"plain box", box([](Widget&) {}), common + 2 + 4 + 6 + 1 + 8 + 4},
      {"rounded", box([](Widget& w) { w.rounded = 1; }), common + 2 + 16 + 4 + 6 + 1 + 8 + 4},
      {"fill", box([](Widget& w) { w.style.hasFill = 1; }), common + 2 + 4 + 6 + 12 + 1 + 8 + 4},
      {"gradient", box([](Widget& w) { w.style.hasGradient = 1; }), common + 2 + 4 + 6 + 1 + 18 + 8 + 4},
      {"all", box([](Widget& w) { w.rounded = w.style.hasFill = w.style.hasGradient = 1; }),
       common + 2 + 16 + 4 + 6 + 12 + 1 + 18 + 8 + 4},
      {"list row", [] { return skinw::ListRowWidget(); }(), common + 2 + 4 + 6 + 1 + 8 + 4},
      {"line, 3 points",
       [] {
         Widget w = skinw::LineWidget();
         w.points = {{1, 2}, {3, 4}, {5, 6}};
         return w;
       }(),
       common + 6 + 8 * 3 + 4},
      {"path, 2 points, fill",
       [] {
         Widget w = skinw::PathWidget();
         w.points = {{1, 2}, {3, 4}};
         w.style.hasFill = 1;
         return w;
       }(),
       common + 6 + 16 + 4 + 6 + 12 + 1 + 8 + 4},
      {"image named",
       [] {
         Widget w = skinw::ImageWidget();
         // The name adds two bytes per unit, 6 for "abc", between the fixed 22 and 14 bytes of the
         // image part.
         w.imageName = u"abc";
         return w;
       }(),
       common + 22 + 6 + 14},
      {"unknown type 2",
       [] {
         Widget w = skinw::BoxWidget();
         // A type the writer has no record for counts as one byte, its type alone; even the common
         // part is left out.
         w.type = 2;
         return w;
       }(),
       1},
  };
  for (const auto& c : cases) EXPECT_EQ(skinw::RecordSize(c.w), c.size) << c.what;
}

TEST(SkinWriter, BoxPartFieldOrder) {
  skinw::Widget w = skinw::BoxWidget();
  w.rounded = 1;
  w.cornerRadii[0] = 1;
  // A negative radius shows that the radii are stored as signed 32-bit values.
  w.cornerRadii[3] = -4;
  w.anchorX = 7;
  w.anchorY = 9;
  w.style.frameWidth = 3;
  w.style.hasGradient = 1;
  w.style.gradientColour1 = 0x010203;
  w.style.pressedGradientColour1 = 0x040506;
  w.style.gradientStart = 25;
  w.style.gradientColour2 = 0x070809;
  w.style.pressedGradientColour2 = 0x0A0B0C;
  w.style.gradientEnd = 75;
  w.style.left = 10;
  w.style.top = 20;
  w.style.right = 300;
  w.style.bottom = 65535;
  const std::string r = skinw::WidgetRecord(w);
  // With neither text nor font the common part is 54 bytes, so the box part starts here.
  uint64_t at = 54;
  EXPECT_EQ(U8(r, at), 0u);      // ellipse
  EXPECT_EQ(U8(r, at + 1), 1u);  // rounded
  EXPECT_EQ(U32(r, at + 2), 1u);
  // The four radii lie at 2, 6, 10 and 14. The last one, -4, reads back in two's complement as
  // 0xFFFFFFFC.
  EXPECT_EQ(U32(r, at + 14), 0xFFFFFFFCu);
  // Steps over the two flags and the 16 bytes of radii. An unrounded box would need just 2 here,
  // and the offsets after this point would stay the same.
  at += 18;
  EXPECT_EQ(U16(r, at), 7u);
  EXPECT_EQ(U16(r, at + 2), 9u);
  EXPECT_EQ(U8(r, at + 4), 3u);
  EXPECT_EQ(U32(r, at + 5), 0x00C800u);  // frame colour default
  // The fill colours would stand between this flag and the gradient flag. Without a fill the
  // gradient flag follows at once, at 10.
  EXPECT_EQ(U8(r, at + 9), 0u);          // no fill
  EXPECT_EQ(U8(r, at + 10), 1u);         // gradient
  EXPECT_EQ(U32(r, at + 11), 0x010203u);
  EXPECT_EQ(U32(r, at + 15), 0x040506u);
  // The start stop lies between the two colour pairs and not next to the end stop, so the second
  // pair begins at the unaligned offset 20.
  EXPECT_EQ(U8(r, at + 19), 25u);
  EXPECT_EQ(U32(r, at + 20), 0x070809u);
  EXPECT_EQ(U32(r, at + 24), 0x0A0B0Cu);
  EXPECT_EQ(U8(r, at + 28), 75u);
  EXPECT_EQ(U16(r, at + 29), 10u);
  EXPECT_EQ(U16(r, at + 35), 65535u);
  EXPECT_EQ(U32(r, at + 37), 0u);
  // 54 + 18 + 41 = 113, which agrees with the plain box's 79 plus 16 for the radii and 18 for the
  // gradient.
  EXPECT_EQ(r.size(), at + 41);
}

// ---- pictures

TEST(SkinWriter, BmpIsBottomUpWithKeyColourAndStride) {
  skinw::Picture p;
  p.width = 5;  // stride 16
  p.height = 2;
  // Two rows of five pixels, stored from the top: index 0 is the top-left pixel and index 9 the
  // bottom-right. They get different values so that a picture written upside down fails.
  p.argb.assign(10, 0xFF102030);
  p.argb[0] = 0x00000000;  // top-left transparent
  p.argb[9] = 0xFFAABBCC;  // bottom-right
  const std::string b = skinw::EncodeBmp24(p);
  EXPECT_EQ(b.substr(0, 2), "BM");
  // 54 is the 14-byte file header plus the 40-byte info header. Two rows of 5 x 3 = 15 bytes,
  // padded to 16, add 32 and give 86.
  EXPECT_EQ(U32(b, 2), 54u + 32);
  EXPECT_EQ(U32(b, 10), 54u);
  EXPECT_EQ(U32(b, 14), 40u);
  EXPECT_EQ(U32(b, 18), 5u);
  EXPECT_EQ(U32(b, 22), 2u);  // positive height: bottom-up
  EXPECT_EQ(U16(b, 28), 24u);
  EXPECT_EQ(U32(b, 34), 32u);  // biSizeImage = stride x height
  ASSERT_EQ(b.size(), 54u + 32);
  // First stored row is the bottom row: its last pixel is 0xAABBCC as B, G, R.
  EXPECT_EQ(U8(b, 54 + 12), 0xCCu);
  // The fifth pixel starts at 4 x 3 = 12 within its row, and byte 15 of the row is padding.
  EXPECT_EQ(U8(b, 54 + 13), 0xBBu);
  EXPECT_EQ(U8(b, 54 + 14), 0xAAu);
  // Second stored row is the top row: its first pixel is the key colour R 0x99 G 0 B 0xFF.
  EXPECT_EQ(U8(b, 54 + 16), 0xFFu);
  // 24-bit pixels have no alpha, so a transparent pixel is written as the key colour instead of
  // its own black.
  EXPECT_EQ(U8(b, 54 + 17), 0x00u);
  EXPECT_EQ(U8(b, 54 + 18), 0x99u);
}

TEST(SkinWriter, TgaAndJpegHeaders) {
  skinw::Picture p = skinw::MakeFill({4, 3, 0x80FF0000, std::nullopt, false});
  const std::string t = skinw::EncodeTga32(p);
  EXPECT_EQ(U8(t, 0), 0u);  // id length
  EXPECT_EQ(U8(t, 2), 2u);  // uncompressed true colour
  EXPECT_EQ(U16(t, 12), 4u);
  EXPECT_EQ(U16(t, 14), 3u);
  EXPECT_EQ(U8(t, 16), 32u);
  // The low four bits give 8 bits of alpha, and bit 5 is clear, which in TGA means that the rows
  // start at the bottom.
  EXPECT_EQ(U8(t, 17), 0x08u);
  EXPECT_EQ(t.size(), 18u + 4 * 12);
  // Pixels are stored as B, G, R, A, so red is the third byte and alpha the fourth. The fill is
  // uniform, so the row order does not matter here.
  EXPECT_EQ(U8(t, 18 + 2), 0xFFu);  // red
  EXPECT_EQ(U8(t, 18 + 3), 0x80u);  // alpha

  const std::string j = skinw::EncodeJpeg(skinw::MakeFill({16, 8, 0xFF336699, std::nullopt, false}));
  ASSERT_GT(j.size(), 4u);
  // A JPEG starts with FF D8; read as a little-endian 16-bit number this is 0xD8FF.
  EXPECT_EQ(U16(j, 0), 0xD8FFu);
  EXPECT_NE(j.find("\xFF\xC0", 0, 2), std::string::npos);  // baseline frame
  EXPECT_EQ(j.find("\xFF\xC2", 0, 2), std::string::npos);  // not progressive
}

// A mark over a button: drawn inside the fill's shape, antialiased at its edges, and
// never over the transparent corners outside an ellipse.
TEST(SkinWriter, StrokesAreDrawnInsideTheFill) {
  // The last value makes the fill an ellipse, whose corners stay transparent; the other pictures
  // in these tests pass false and are plain rectangles.
  skinw::Fill fill{20, 20, 0xFF0000FF, std::nullopt, true};
  fill.strokes.push_back({{{0.0, 10.0}, {20.0, 10.0}}, 3.0, 0xFFFFFFFF});  // rows 8.5 to 11.5
  const skinw::Picture p = skinw::MakeFill(fill);
  auto at = [&](int x, int y) { return p.argb[size_t(y) * p.width + x]; };
  EXPECT_EQ(at(10, 10), 0xFFFFFFFFu);  // on the line
  EXPECT_EQ(at(10, 3), 0xFF0000FFu);   // the fill beside it
  EXPECT_EQ(at(0, 0) >> 24, 0u);       // outside the ellipse
  const uint32_t edge = at(10, 8);     // half covered: between blue and white
  // Blue is full in both colours, so red carries the blend: 0 in the fill and 0xFF in the stroke.
  // Row 8 is covered from 8.5 to 9, so its red must lie strictly between them.
  EXPECT_GT(edge & 0xFF, 0x00u);
  EXPECT_LT((edge >> 16) & 0xFF, 0xFFu);
  EXPECT_GT((edge >> 16) & 0xFF, 0x00u);
  // A single point is a dot of the stroke's diameter.
  fill.strokes = {{{{10.0, 10.0}}, 6.0, 0xFFFF0000}};
  const skinw::Picture dot = skinw::MakeFill(fill);
  // The dot has radius 3 around (10, 10). Pixel (10, 10) is inside it, while pixel (15, 10) lies 5
  // or more to the right and keeps the fill's blue.
  EXPECT_EQ(dot.argb[10 * 20 + 10], 0xFFFF0000u);
  EXPECT_EQ(dot.argb[10 * 20 + 15], 0xFF0000FFu);
}

TEST(SkinWriter, StripsAreSideBySide) {
  std::vector<skinw::Picture> frames = {skinw::MakeFill({2, 2, 0xFF0000FF, std::nullopt, false}),
                                        skinw::MakeFill({2, 2, 0xFF00FF00, std::nullopt, false}),
                                        skinw::MakeFill({2, 2, 0xFFFF0000, std::nullopt, false})};
  const skinw::Picture s = skinw::SideBySide(frames);
  ASSERT_EQ(s.width, 6);
  ASSERT_EQ(s.height, 2);
  // Columns 0 and 1 come from frame 0, 2 and 3 from frame 1, 4 and 5 from frame 2, hence x / 2. A
  // frame has a single colour, so its first pixel stands for the whole of it.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(s.argb[size_t(y) * 6 + x], frames[size_t(x / 2)].argb[0]) << x << "," << y;
}

TEST_F(SkincTest, PngSourceAndFrameCount) {
  // A 2 x 1 PNG with a transparent second pixel, written as a BMP strip of two frames.
  const std::vector<uint8_t> samples = {0, 255, 0, 255, 0, 0, 0, 0};
  // The picture is put beside desc.json, and the JSON names it without a directory. Using it for
  // both frames makes the pixel pattern repeat in the strip.
  env_.WriteFile("pic.png", WriteRgbaPng(2, 1, samples));
  std::string out, s;
  ASSERT_EQ(Run(R"({"width": 800, "height": 480, "images": [
      {"name": "icon", "format": "bmp", "frames": [{"png": "pic.png"}, {"png": "pic.png"}]}]})",
                &out, &s),
            0)
      << out;
  const uint32_t dir = U32(s, 24), base = U32(s, 32);
  // "icon" takes 8 bytes after its length byte, so the entry has its offset at 9, size at 13,
  // format at 17 and frame count at 18.
  EXPECT_EQ(U8(s, dir + 1 + 8 + 8), 0u);  // format
  EXPECT_EQ(U8(s, dir + 1 + 8 + 9), 2u);  // frame count
  const uint32_t offset = U32(s, dir + 9);
  const std::string bmp = s.substr(uint64_t(base) + offset, U32(s, dir + 13));
  // Two frames of two pixels make one picture 4 wide; just the directory entry says that it is a
  // strip.
  EXPECT_EQ(U32(bmp, 18), 4u);
  // Pixels: green, key, green, key.
  EXPECT_EQ(U8(bmp, 54 + 1), 0xFFu);
  EXPECT_EQ(U8(bmp, 54 + 3), 0xFFu);
  EXPECT_EQ(U8(bmp, 54 + 5), 0x99u);
}

// ---- the JSON fields reach the records

TEST_F(SkincTest, JsonFieldsMatchTheWriterFields) {
  // Sets nearly every field, mostly to values that differ from their neighbours, so that a field
  // stored in the wrong place changes the bytes.
  const std::string json = R"({"width": 640, "height": 360, "format": 7, "rowTextSizes": [9, 10, 11],
    "pages": [{"name": "P", "backgroundFlag": 1, "backgroundColour": "#010203", "band": [1, 2, 3, 4],
      "layers": [{"id": 3, "type": "list", "flagA": 1, "inactive": 1, "widgets": [
        {"type": "box", "id": 1, "parent": 0, "text": "가a", "transparency": 0, "alpha": 40, "command": [5, 6],
         "kind": 2, "links": [1, 2, 3], "rate": 4, "movable": 0, "fixed": 1, "edgeAnchor": 3, "touchable": 0,
         "tag": 9, "ellipse": 1, "rounded": [1, 2, 3, -4], "anchor": [7, 8], "frameWidth": 2,
         "frameColour": "#102030", "fill": {"colour": "#111111", "pressed": "#222222", "disabled": "#333333"},
         "gradient": {"colour1": "#440000", "pressed1": "#004400", "start": 12, "colour2": "#000044",
                      "pressed2": "#445566", "end": 88},
         "rect": [10, 20, 30, 40],
         "font": {"size": 15, "bold": 2, "edgeWeight": 1, "textColour": "#ABCDEF", "edgeColour": "#FEDCBA",
                  "pressedTextColour": "#0A0B0C", "pressedEdgeColour": "#C0B0A0", "textEffect": 2,
                  "paragraph": 1, "abbreviate": 1, "margins": [1, 2, 3, 4], "hAlign": 2, "vAlign": 32,
                  "wrap": 256}},
        {"type": "line", "lineWidth": 3, "lineColour": "#FF0000", "points": [[-1, 2], [3, -4]]},
        {"type": "path", "points": [[0, 0], [5, 0], [0, 5]], "frameWidth": 4, "frameColour": "#00FF00"},
        {"type": "listrow", "kind": 1},
        {"type": "image", "name": "n", "format": "tga", "rect": [1, 2, 3, 4], "anchor": [5, 6],
         "stateFrames": [0, 1, 2, 3], "noMirror": 0, "offset": 77, "size": 88,
         "frameWidth": 10, "frameHeight": 11, "frameCount": 12}]}]}],
    "texts": [{"id": 2, "text": "x"}]})";
  std::string out, s;
  ASSERT_EQ(Run(json, &out, &s), 0) << out;

  // The same skin is built by hand through the writer's structures. Both archives come from the
  // same writer, so a difference points at the JSON reader; the other tests check the writer's own
  // layout.
  skinw::Skin skin;
  skin.formatWord = 7;
  skin.width = 640;
  skin.designHeight = 360;
  skin.rowTextSizes[0] = 9;
  skin.rowTextSizes[1] = 10;
  skin.rowTextSizes[2] = 11;
  skinw::Page page;
  page.name = u"P";
  page.backgroundFlag = 1;
  // "#010203" has red first, while the record keeps red in the lowest byte, so the digits pairs
  // appear reversed. The same holds for the other colours below.
  page.backgroundColour = 0x030201;
  page.bandLeft = 1;
  page.bandTop = 2;
  page.bandRight = 3;
  page.bandBottom = 4;
  skinw::Layer layer;
  layer.id = 3;
  // The JSON's "list" is layer type 1.
  layer.type = 1;
  layer.flagA = 1;
  layer.inactive = 1;
  skinw::Widget box = skinw::BoxWidget();
  box.id = 1;
  box.parentId = 0;
  // The JSON holds this character as UTF-8, and it must become the single unit U+AC00.
  box.text = u"\uAC00a";
  box.transparency = 0;
  box.alpha = 40;
  box.command[0] = 5;
  box.command[1] = 6;
  box.kind = 2;
  box.links[0] = 1;
  box.links[1] = 2;
  box.links[2] = 3;
  box.animationRate = 4;
  box.movable = 0;
  box.fixed = 1;
  box.edgeAnchor = 3;
  box.touchable = 0;
  box.tagByte = 9;
  box.ellipse = 1;
  // The JSON has no separate flag: giving the list of radii is what turns rounding on.
  box.rounded = 1;
  box.cornerRadii[0] = 1;
  box.cornerRadii[1] = 2;
  box.cornerRadii[2] = 3;
  box.cornerRadii[3] = -4;
  box.anchorX = 7;
  box.anchorY = 8;
  box.style.frameWidth = 2;
  box.style.frameColour = 0x302010;
  box.style.hasFill = 1;
  box.style.fillColour = 0x111111;
  box.style.pressedColour = 0x222222;
  box.style.disabledColour = 0x333333;
  box.style.hasGradient = 1;
  box.style.gradientColour1 = 0x000044;
  box.style.pressedGradientColour1 = 0x004400;
  box.style.gradientStart = 12;
  box.style.gradientColour2 = 0x440000;
  box.style.pressedGradientColour2 = 0x665544;
  box.style.gradientEnd = 88;
  box.style.left = 10;
  box.style.top = 20;
  box.style.right = 30;
  box.style.bottom = 40;
  // The values stand in the order of the JSON's font object: size, bold, edge weight, four
  // colours, effect, paragraph, abbreviate, four margins, the two alignments and wrap. Reordering
  // the structure's members would silently change their meaning here.
  box.font = {15, 2, 1, 0xEFCDAB, 0xBADCFE, 0x0C0B0A, 0xA0B0C0, 2, 1, 1, 1, 2, 3, 4, 2, 32, 256};
  skinw::Widget line = skinw::LineWidget();
  line.lineWidth = 3;
  line.lineColour = 0x0000FF;
  line.points = {{-1, 2}, {3, -4}};
  skinw::Widget path = skinw::PathWidget();
  path.points = {{0, 0}, {5, 0}, {0, 5}};
  // The JSON path has a single frameWidth and frameColour; the expected widget carries them in
  // both the line fields and the style fields.
  path.style.frameWidth = path.lineWidth = 4;
  path.style.frameColour = path.lineColour = 0x00FF00;
  skinw::Widget row = skinw::ListRowWidget();
  row.kind = 1;
  skinw::Widget image = skinw::ImageWidget();
  image.imageName = u"n";
  image.isTga = 1;
  image.style.left = 1;
  image.style.top = 2;
  image.style.right = 3;
  image.style.bottom = 4;
  image.anchorX = 5;
  image.anchorY = 6;
  image.stateFrames[1] = 1;
  image.stateFrames[2] = 2;
  image.stateFrames[3] = 3;
  image.noMirror = 0;
  // With no picture given, the JSON's offset and size go into the record as they are.
  image.archiveOffset = 77;
  image.archiveSize = 88;
  image.frameWidth = 10;
  image.frameHeight = 11;
  image.frameCount = 12;
  layer.widgets = {box, line, path, row, image};
  page.layers = {layer};
  skin.pages = {page};
  skin.texts = {{2, u"x"}};
  std::string expected, error;
  ASSERT_TRUE(skinw::Build(skin, &expected, &error)) << error;
  // Equal sizes are required first, so that the loop stays inside both strings. ASSERT in the loop
  // then stops at the first different byte and does not report the ones after it.
  ASSERT_EQ(s.size(), expected.size());
  for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(U8(s, i), U8(expected, i)) << "byte " << i;
}

// ---- raw section

TEST_F(SkincTest, RawSectionOverridesAndTruncates) {
  // The closing brace is left off so that a run can add it alone or put a raw section before it.
  const std::string base = R"({"width": 800, "height": 480,
    "pages": [{"name": "A", "layers": [{"id": 1, "widgets": [{"type": "box"}, {"type": "line"}]}]}],
    "texts": [{"id": 1, "text": "x"}])";
  std::string out, plain, patched;
  ASSERT_EQ(Run(base + "}", &out, &plain), 0) << out;
  ASSERT_EQ(Run(base + R"(, "raw": {
      "header": {"directoryCount": 4294967295, "textOffset": 12345, "pageCount": 9},
      "bytes": [{"at": "page[0].layer[0]", "add": 2, "u8": 61},
                {"at": "page[0]", "add": 54, "u32": 4294967290},
                {"at": 6, "hex": "ab cd"}]}})",
                &out, &patched),
            0)
      << out;
  // Patches overwrite bytes in place and insert none, so offsets found in the plain archive also
  // hold in the patched one.
  ASSERT_EQ(plain.size(), patched.size());
  EXPECT_EQ(U32(patched, 28), 0xFFFFFFFFu);
  EXPECT_EQ(U32(patched, 64), 12345u);
  EXPECT_EQ(U8(patched, 12), 9u);
  // Hex bytes are written in the order given, ab then cd, which reads back as 0xCDAB.
  EXPECT_EQ(U16(patched, 6), 0xCDABu);
  // Taken from the plain archive, because the third patch has replaced this very pointer in the
  // other one with 4294967290, or 0xFFFFFFFA.
  const uint32_t layer = U32(plain, 88 + 54);
  EXPECT_EQ(U8(patched, layer + 2), 61u);
  EXPECT_EQ(U32(patched, 88 + 54), 0xFFFFFFFAu);
  // Everything else is unchanged.
  std::string expect = plain;
  // The patched fields, already checked above, are copied into the plain bytes. If the strings are
  // then equal, nothing outside those fields has changed.
  for (uint64_t at : {uint64_t(28), uint64_t(64), uint64_t(88 + 54)}) expect.replace(at, 4, patched.substr(at, 4));
  expect[12] = patched[12];
  expect.replace(6, 2, patched.substr(6, 2));
  expect[layer + 2] = patched[layer + 2];
  EXPECT_EQ(expect, patched);

  std::string cut;
  ASSERT_EQ(Run(base + R"(, "raw": {"truncate": 100}})", &out, &cut), 0) << out;
  // The archive is cut after it has been built, so the first 100 bytes are the normal ones. The
  // cut falls inside the first page header, which runs from 88 to 153.
  EXPECT_EQ(cut, plain.substr(0, 100));
}

TEST(SkinWriter, LayoutAnchorsPointAtTheRecords) {
  skinw::Skin skin;
  skinw::Page page;
  page.name = u"P";
  skinw::Layer layer;
  layer.id = 4;
  layer.type = 1;
  skinw::Widget a = skinw::ListRowWidget();
  // The text gives the first widget a size of its own, so the anchors after it are right only if
  // its real length was counted.
  a.text = u"abc";
  layer.widgets = {a, skinw::BoxWidget(), skinw::LineWidget()};
  page.layers = {layer};
  skin.pages = {page};
  skin.globals = {skinw::ImageWidget(), skinw::PathWidget()};
  std::string s, error;
  skinw::Layout layout;
  ASSERT_TRUE(skinw::Build(skin, &s, &error, &layout)) << error;
  const uint64_t l = layout.At("page[0].layer[0]");
  // A layer is its 13-byte header followed by its widget records with no gaps, so cutting that
  // length at the anchor must give the whole layer record.
  EXPECT_EQ(s.substr(l, 13 + skinw::RecordSize(a) + skinw::RecordSize(layer.widgets[1]) +
                            skinw::RecordSize(layer.widgets[2])),
            skinw::LayerRecord(layer));
  // The distance is the list row's size: 6 for the text, 54 for the common part and 25 for the box
  // part, 85 in all.
  EXPECT_EQ(layout.At("page[0].layer[0].widget[1]") - layout.At("page[0].layer[0].widget[0]"), 2 * 3 + 54 + 25u);
  EXPECT_EQ(U8(s, layout.At("page[0].layer[0].widget[0]")), 5u);
  // Global list: the image widget is its type byte alone.
  EXPECT_EQ(layout.At("global[1]") - layout.At("global[0]"), 1u);
  // The path's type byte, 3, must stand at its anchor. In a page's layer the image before it would
  // have taken a full record, so the global list needs its own size rule.
  EXPECT_EQ(U8(s, layout.At("global[1]")), 3u);
  EXPECT_EQ(U32(s, 60), 2u);
}

}  // namespace
