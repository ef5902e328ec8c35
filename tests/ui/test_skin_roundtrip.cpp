// Round trip: a layer written by the skin writer, loaded by the layout document and
// saved again (CLayer::Save and each widget's Save) gives the writer's bytes, for the
// box, path and line records with every optional block on and off (and the list row
// and image records), and the sizes the records' rules give.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/mFile.h"
#include "tests/support/TestEnv.h"
#include "tools/skinc/SkinWriter.h"
#include "ui/LayoutDocument.h"
#include "ui/testing/TestFrame.h"

namespace {

using skinw::Widget;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, which then shows up as a difference in size.
std::string ReadNative(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Where two byte strings part, for a readable failure.
std::string Difference(const std::string& got, const std::string& expected) {
  // The scan stops at the first unequal byte or at the end of the shorter string, so the strings
  // are equal just when i has reached both ends. "ab" against "abc" stops at 2 and is reported as
  // -1 vs 99.
  size_t i = 0;
  while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
  if (i == got.size() && i == expected.size()) return "equal";
  char buf[160];
  // The casts print bytes as 0 to 255, which leaves -1 free to mean that this string has already
  // ended.
  std::snprintf(buf, sizeof buf, "%zu bytes saved, %zu expected, first difference at byte %zu (%d vs %d)", got.size(),
                expected.size(), i, i < got.size() ? static_cast<uint8_t>(got[i]) : -1,
                i < expected.size() ? static_cast<uint8_t>(expected[i]) : -1);
  return buf;
}

// The units run through 40 consecutive values and start over, so unit 40 equals unit 0. With 255
// units from U+AC00 the last is 254 % 40 = 14, U+AC0E.
std::u16string Units(size_t n, char16_t first) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(first + i % 40));
  return s;
}

struct Variant {
  const char* what;
  Widget widget;
  // Summed by hand in Variants and not taken from the writer, so it can check both RecordSize and
  // the count that Save returns.
  size_t size;  // the record size by the format's rules
};

// Widgets of types 1, 3 and 4 with each optional block on and off, then types 5 and 0.
std::vector<Variant> Variants() {
  // The order matters to LoadThenSaveGivesTheWrittenBytes: it uses the index as layer and widget
  // id and makes entries 3 and 4 children of entry 0, which must stay a box.
  std::vector<Variant> v;
  auto box = [] {
    Widget w = skinw::BoxWidget();
    w.style.left = 10;
    w.style.top = 20;
    w.style.right = 110;
    w.style.bottom = 60;
    return w;
  };
  // Frame width, frame colour and fill flag take 1 + 4 + 1 bytes, the gradient flag 1, and the
  // four 16-bit rect edges 8: 15 in all.
  const size_t style = 6 + 1 + 8;
  {
    Widget w = box();
    // 54 is the common part with neither text nor font, 2 the ellipse and rounded flags, and the
    // first 4 the anchor. With the style and the closing 4 bytes this makes 79.
    v.push_back({"box, nothing optional", w, 54 + 2 + 4 + style + 4});
  }
  {
    Widget w = box();
    w.text = u"Label";
    // Text costs two bytes per unit with no terminator, so "Label" adds 10 to the plain box's 79.
    v.push_back({"box, text", w, 2 * 5 + 54 + 2 + 4 + style + 4});
  }
  {
    Widget w = box();
    // 255 is the longest text skinc accepts. With the font block, which raises 54 to 87, the
    // record is 510 + 87 + 25 = 622 bytes.
    w.text = Units(255, u'\xAC00');
    w.font.size = 18;
    w.font.bold = 3;
    w.font.edgeWeight = 2;
    w.font.textColour = 0x010203;
    w.font.edgeColour = 0x040506;
    w.font.pressedTextColour = 0x070809;
    w.font.pressedEdgeColour = 0x0A0B0C;
    w.font.textEffect = 3;
    w.font.paragraph = 1;
    w.font.abbreviate = 1;
    w.font.marginLeft = 5;
    w.font.marginTop = 4;
    w.font.marginRight = 3;
    w.font.marginBottom = 6;
    w.font.hAlign = 2;
    w.font.vAlign = 0x20;
    w.font.wrap = 0x100;
    v.push_back({"box, 255-unit text and font", w, 2 * 255 + 87 + 2 + 4 + style + 4});
  }
  {
    Widget w = box();
    // A nonzero size alone brings in the 33-byte font block; an empty text does not suppress it.
    w.font.size = 12;
    v.push_back({"box, font without text", w, 87 + 2 + 4 + style + 4});
  }
  {
    Widget w = box();
    w.rounded = 1;
    w.cornerRadii[0] = 3;
    w.cornerRadii[1] = 5;
    w.cornerRadii[2] = 7;
    w.cornerRadii[3] = 9;
    v.push_back({"box, rounded", w, 54 + 2 + 16 + 4 + style + 4});
  }
  {
    Widget w = box();
    // The fill block is three 32-bit colours, 12 bytes.
    w.style.hasFill = 1;
    w.style.fillColour = 0x112233;
    w.style.pressedColour = 0x445566;
    w.style.disabledColour = 0x778899;
    v.push_back({"box, fill", w, 54 + 2 + 4 + style + 12 + 4});
  }
  {
    Widget w = box();
    // The gradient block is four 32-bit colours and two one-byte stops, 18 bytes.
    w.style.hasGradient = 1;
    w.style.gradientColour1 = 0x0000FF;
    w.style.pressedGradientColour1 = 0x00FF00;
    w.style.gradientStart = 20;
    w.style.gradientColour2 = 0xFF0000;
    w.style.pressedGradientColour2 = 0xFFFF00;
    w.style.gradientEnd = 255;
    v.push_back({"box, gradient", w, 54 + 2 + 4 + style + 18 + 4});
  }
  {
    Widget w = box();
    w.id = 9;
    w.ellipse = 1;
    w.rounded = 1;
    w.cornerRadii[2] = 4;
    w.anchorX = 12;
    w.anchorY = 34;
    w.style.frameWidth = 0;
    w.style.frameColour = 0xABCDEF;
    w.style.hasFill = 1;
    w.style.hasGradient = 1;
    // 65535 is the top of the 16-bit range, so a save that narrowed or clamped the edge would
    // show.
    w.style.right = 65535;
    w.style.bottom = 65535;
    w.kind = 6;
    w.animationRate = 10;
    w.transparency = 0;
    w.alpha = 50;
    w.command[0] = 1234;
    w.command[1] = 0;
    // Multiplying by 257 puts the index in both bytes, 3 giving 0x0303, so a link saved in the
    // wrong slot can be recognised.
    for (int i = 0; i < 16; ++i) w.links[i] = static_cast<uint16_t>(i * 257);
    w.movable = 0;
    w.fixed = 1;
    w.touchable = 0;
    w.tagByte = 77;
    v.push_back({"box, every block and field", w, 54 + 2 + 16 + 4 + style + 12 + 18 + 4});
  }
  {
    Widget w = skinw::LineWidget();
    w.points = {{10, 20}, {110, 20}};
    w.lineWidth = 2;
    w.lineColour = 0x0000FF;
    v.push_back({"line, 2 points", w, 54 + 6 + 8 * 2 + 4});
  }
  {
    Widget w = skinw::LineWidget();
    // Negative coordinates make sure that the sign survives loading and saving.
    w.points = {{-5, 7}, {0, 0}, {800, 480}, {3, -9}, {12, 12}};
    w.text = u"rule";
    v.push_back({"line, 5 points and a text", w, 2 * 4 + 54 + 6 + 8 * 5 + 4});
  }
  {
    Widget w = skinw::LineWidget();
    v.push_back({"line, no points", w, 54 + 6 + 4});
  }
  {
    Widget w = skinw::PathWidget();
    w.points = {{100, 100}, {200, 100}, {150, 180}};
    w.style.left = 100;
    w.style.top = 100;
    w.style.right = 200;
    w.style.bottom = 180;
    // A path has the point list of a line and also the style of a box, so width and colour are set
    // alike in both groups of fields.
    w.style.frameWidth = w.lineWidth = 3;
    w.style.frameColour = w.lineColour = 0x102030;
    w.style.hasFill = 1;
    v.push_back({"path, 3 points and fill", w, 54 + 6 + 8 * 3 + 4 + style + 12 + 4});
  }
  {
    Widget w = skinw::PathWidget();
    w.points = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    w.style.hasGradient = 1;
    w.style.gradientStart = 10;
    w.style.gradientEnd = 90;
    w.font.size = 14;
    w.text = u"p";
    v.push_back({"path, gradient and font", w, 2 + 87 + 6 + 8 * 4 + 4 + style + 18 + 4});
  }
  {
    Widget w = skinw::PathWidget();
    v.push_back({"path, no points", w, 54 + 6 + 4 + style + 4});
  }
  {
    Widget w = skinw::ListRowWidget();
    w.style.right = 480;
    w.style.bottom = 60;
    w.style.hasFill = 1;
    v.push_back({"list row, fill", w, 54 + 2 + 4 + style + 12 + 4});
  }
  {
    Widget w = skinw::ImageWidget();
    w.style.left = 5;
    w.style.top = 6;
    w.style.right = 45;
    w.style.bottom = 46;
    w.anchorX = 20;
    w.anchorY = 40;
    w.frameWidth = 40;
    w.frameHeight = 40;
    w.frameCount = 3;
    w.stateFrames[1] = 1;
    w.stateFrames[2] = 2;
    w.imageName = u"icon_star_s";
    w.archiveOffset = 123;
    w.archiveSize = 456;
    w.isTga = 1;
    w.noMirror = 0;
    // An image has no box style. Its name of 11 units adds 22 bytes between the fixed 22 and 14,
    // giving 112.
    v.push_back({"image, named", w, 54 + 22 + 2 * 11 + 14});
  }
  {
    Widget w = skinw::ImageWidget();
    w.text = u"caption";
    w.font.size = 10;
    // The caption belongs to the common part, so it adds its 14 bytes there, while the empty image
    // name adds none.
    v.push_back({"image, unnamed with a caption", w, 2 * 7 + 87 + 22 + 14});
  }
  return v;
}

class SkinRoundTrip : public ::testing::Test {
 protected:
  // Saves through `save` into a fresh file and returns its bytes and the count returned.
  template <typename Fn>
  std::string SaveToFile(Fn save, uint32_t* returned) {
    env_.WriteFile("UserData/saved.bin", "");
    // mFile takes the path with backslashes and ReadNative the host's path; both name the same
    // file.
    mFile* out = mFile::Create(u"\\UserData\\saved.bin", MFILE_CREATE_ALWAYS);
    EXPECT_NE(out, nullptr);
    *returned = save(out);
    // Closing comes before reading, so that what was written has reached the file.
    mFile::Close(out);
    return ReadNative(env_.Native("UserData/saved.bin"));
  }

  TestEnv env_;
};

TEST_F(SkinRoundTrip, RecordSizesFollowTheRules) {
  for (const auto& v : Variants()) EXPECT_EQ(skinw::RecordSize(v.widget), v.size) << v.what;
}

TEST_F(SkinRoundTrip, LoadThenSaveGivesTheWrittenBytes) {
  const auto variants = Variants();
  // One layer per variant, so that a difference names its case, then one layer with
  // all of them (parents included).
  skinw::Skin skin;
  skinw::Page page;
  page.name = u"RoundTrip";
  for (size_t i = 0; i < variants.size(); ++i) {
    skinw::Layer layer;
    layer.id = static_cast<uint8_t>(i);
    // The two flags vary independently: layers 0 to 3 already cover the four combinations.
    layer.flagA = static_cast<uint8_t>(i & 1);
    layer.inactive = static_cast<uint8_t>(i % 3 == 0);
    layer.widgets = {variants[i].widget};
    page.layers.push_back(layer);
  }
  skinw::Layer all;
  all.id = 200;
  for (size_t i = 0; i < variants.size(); ++i) {
    Widget w = variants[i].widget;
    // Ids are replaced by the index to make them unique within the layer, and so parent 0 below
    // means the first box.
    w.id = static_cast<uint8_t>(i);
    if (i == 3 || i == 4) w.parentId = 0;  // children of the first box
    all.widgets.push_back(w);
  }
  page.layers.push_back(all);
  skin.pages = {page};
  std::string bytes, error;
  ASSERT_TRUE(skinw::Build(skin, &bytes, &error)) << error;

  TestFrame frame(800, 480);
  ASSERT_EQ(frame.LoadSkinBytes(bytes), 1);
  ASSERT_EQ(g_LayoutDocument.ShowPage(u"RoundTrip"), 1);
  CLayoutPage* loaded = g_LayoutDocument.FindPage(u"RoundTrip");
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->loadedLayerCount, page.layers.size());

  for (size_t l = 0; l < page.layers.size(); ++l) {
    const std::string what = l < variants.size() ? variants[l].what : "all widgets in one layer";
    CLayer* layer = loaded->layers[l];
    ASSERT_NE(layer, nullptr) << what;
    uint32_t returned = 0;
    const std::string saved = SaveToFile([&](mFile* f) { return layer->Save(f); }, &returned);
    // The expected bytes come from the description and not from the loaded skin, so a field lost
    // in loading cannot cancel itself out.
    const std::string expected = skinw::LayerRecord(page.layers[l]);
    EXPECT_EQ(Difference(saved, expected), "equal") << what;
    EXPECT_EQ(returned, expected.size()) << what;
    // The combined layer is left out here because its widgets carry changed ids and parents and
    // would not match the variants.
    if (l < variants.size()) {
      const std::string widget = SaveToFile([&](mFile* f) { return layer->widgets[0]->Save(f); }, &returned);
      EXPECT_EQ(returned, variants[l].size) << what;
      EXPECT_EQ(Difference(widget, skinw::WidgetRecord(variants[l].widget)), "equal") << what;
    }
  }
  frame.CloseSkin();
}

}  // namespace
