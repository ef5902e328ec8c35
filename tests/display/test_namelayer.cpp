// The name layer of a display parcel: names copied from a writer block, the point
// symbol and label passes through the recording PixovaU.
#include <gtest/gtest.h>

#include "tests/display/RenderFixture.h"
#include "tests/support/TestConsole.h"

namespace {

using renderfix::json;
using renderfix::ParcelHarness;

// Names sit in the middle of the cell unless dx moves them.
constexpr int32_t kMx = ParcelHarness::kCellW / 2;
constexpr int32_t kMy = ParcelHarness::kCellH / 2;

// A negative angle leaves the key out of the JSON altogether, which is different from writing an
// angle of 0.
json Name(int code, const char* text, int value = 2, int angle = -1, int32_t dx = 0) {
  json n = {{"class", code}, {"x", kMx + dx}, {"y", kMy}, {"text", text}, {"value", value}};
  if (angle >= 0) n["angle"] = angle;
  return n;
}
json Group(int g, const json& names) { return {{"group", g}, {"names", names}}; }
json NameTable(const json& groups, int cls = 1) { return {{"class", cls}, {"groups", groups}}; }
json Block(const json& layers) { return {{"names", layers}}; }

NameLayerTable* Names(ParcelHarness& h) {
  NameLayerTable* t = h.parcel_->data()->names();
  EXPECT_NE(t, nullptr);
  return t;
}

// Preparation as the frame does it: bounds of the surface relative to the view centre.
void Prepare(ParcelHarness& h) { Names(h)->Prepare(-240, -136, 240, 136); }

std::vector<std::string> Args(const RecordingPixova& rec, const char* name) {
  std::vector<std::string> out;
  for (const auto& c : rec.Of(name)) out.push_back(c.args.at(0));
  return out;
}

// The angle 100 in the block is held as 200 in the entry. Drawing adds 90 and subtracts the view's
// rotation: 200 + 90 = 290 unrotated and 290 - 30 = 260 at rotation 30. The angle is then set back
// to 0 so that later texts are not tilted. At level 9 the name is not drawn.
TEST(NameLayer, RotatedRoadNamesInThePointSymbolPass) {
  const json block =
      Block(json::array({NameTable(json::array({Group(0, json::array({Name(2501, "강남대로", 0, 100)}))}))}));
  struct Case {
    int level, rotation;
    std::vector<std::string> angles;  // SetTextAngle calls
  };
  const Case cases[] = {{10, 0, {"290", "0"}}, {12, 30, {"260", "0"}}, {9, {}, {}}};
  for (const Case& c : cases) {
    ParcelHarness h;
    h.Build(block);
    h.SetView(c.level, c.rotation);
    Prepare(h);
    EXPECT_EQ(Names(h)->layer(0)->group(0)->entry(0).angle, 200);
    h.rec_.Clear();
    MapPainter p = h.Painter();
    // Cleared again after the painter is made, so that the calls compared below come from
    // DrawSymbols alone.
    h.rec_.Clear();
    Names(h)->DrawSymbols(p);
    EXPECT_EQ(Args(h.rec_, "SetTextAngle"), c.angles) << c.level << "\n" << h.rec_.Dump();
    EXPECT_EQ(h.rec_.Count("DrawText"), c.angles.empty() ? 0u : 1u);
  }
}

// The class code decides which shapes go under the text, how far the text is shifted and whether
// it is centred. The order matters, since a shape drawn after its text would cover it. Codes with
// an empty list draw nothing in this pass; 2501, for one, is drawn by DrawSymbols.
TEST(NameLayer, LabelRulesByClassCode) {
  struct Case {
    int code;
    std::vector<std::string> draws;  // drawing slots called, in order
    std::string textY;               // y of the text, relative to the name's y; "" = no text
    std::string centre;
  };
  const Case cases[] = {
      {5, {"DrawText"}, "+2", "1"},  // no symbol file: half height 0
      {2203, {}, "", ""},
      {2201, {}, "", ""},
      {2301, {"DrawRoundRect", "DrawText"}, "+0", "1"},
      {2302, {"DrawText"}, "-8", "1"},
      {2303, {"DrawEllipseColour", "DrawEllipseColour", "DrawText"}, "-8", "1"},
      {2401, {"DrawText"}, "+0", "1"},
      {2403, {"DrawText"}, "+0", "0"},
      {2418, {"DrawText"}, "+0", "0"},
      {5001, {"DrawRect", "DrawText"}, "+0", "1"},
      {2404, {}, "", ""},
      {2501, {}, "", ""},
      {2001, {}, "", ""},
  };
  // Only these slots count as drawing; calls that merely set state, such as pens or text angles,
  // are left out of the comparison.
  const std::set<std::string> drawing = {"DrawText",    "DrawRoundRect", "DrawRect",          "DrawEllipseColour",
                                         "DrawEllipse", "BlendImage",    "DrawThickPolyline", "FillPolygon"};
  for (const Case& c : cases) {
    ParcelHarness h;
    TestConsole console;
    h.Build(Block(json::array({NameTable(json::array({Group(0, json::array({Name(c.code, "이름")}))}))})));
    Prepare(h);
    MapPainter p = h.Painter();
    h.rec_.Clear();
    LabelRectList labels;
    Names(h)->DrawLabels(p, &labels);
    std::vector<std::string> draws;
    for (const auto& call : h.rec_.calls()) {
      if (drawing.count(call.name)) draws.push_back(call.name);
    }
    EXPECT_EQ(draws, c.draws) << c.code << "\n" << h.rec_.Dump();
    if (!c.textY.empty()) {
      int32_t x = 0, y = 0;
      // The expected shift is measured from the projected point, so the cases do not depend on
      // where the view puts the cell.
      h.parcel_->Project(kMx, kMy, &x, &y);
      const auto text = h.rec_.Last("DrawText");
      // Stops the case here if too few arguments were recorded, before args[3] is read.
      ASSERT_GE(text.args.size(), 4u);
      EXPECT_EQ(text.args[0], std::to_string(x)) << c.code;
      EXPECT_EQ(std::stoi(text.args[1]) - y, std::stoi(c.textY)) << c.code;
      EXPECT_EQ(text.args[2], recfmt::Text(u"이름"));
      EXPECT_EQ(text.args[3], c.centre) << c.code;
    }
    // 2404 draws nothing and is also logged as out of range, which tells an unsupported code from
    // one that is left out of this pass on purpose.
    if (c.code == 2404) {
      EXPECT_TRUE(console.WaitForPart(u"{Disp} Out of Name Data drawing range [2404]\n"));
    }
  }
}

// Two limits work together. The level's group count says how many groups are visited, and its
// minimum drops names by value. At level 7 (2 groups, minimum 1) the value 0 name is dropped and
// group 2 is not reached. At level 11 (3 groups, minimum 2) group 2 is reached and the names of
// value 0 and 1 are dropped.
TEST(NameLayer, MinimumGroupAndGroupCountOfTheLevel) {
  // Level 7: groups 0 and 1 of every layer are drawn, names below value 1 are not labelled.
  const json block = Block(
      json::array({NameTable(json::array({Group(0, json::array({Name(2401, "영", 0), Name(2401, "일", 1, -1, 3)})),
                                          Group(2, json::array({Name(2401, "이", 2)}))}))}));
  ParcelHarness h;
  h.Build(block);
  h.SetView(7, 0);
  Prepare(h);
  MapPainter p = h.Painter();
  h.rec_.Clear();
  LabelRectList labels;
  Names(h)->DrawLabels(p, &labels);
  std::vector<std::string> texts;
  for (const auto& c : h.rec_.Of("DrawText")) texts.push_back(c.args.at(2));
  EXPECT_EQ(texts, std::vector<std::string>{recfmt::Text(u"일")});
  // Level 11: three groups, minimum 2.
  h.SetView(11, 0);
  // Prepare runs again after each change of view and before drawing.
  Prepare(h);
  h.rec_.Clear();
  Names(h)->DrawLabels(p, &labels);
  texts.clear();
  for (const auto& c : h.rec_.Of("DrawText")) texts.push_back(c.args.at(2));
  EXPECT_EQ(texts, std::vector<std::string>{recfmt::Text(u"이")});
}

TEST(NameLayer, TablesKeepNineLayersAndSkipBadGroups) {
  json layers = json::array();
  for (int i = 0; i < 12; ++i) layers.push_back(NameTable(json::array({Group(0, json::array({Name(2401, "가")}))}), i));
  ParcelHarness h;
  TestConsole console;
  h.Build(Block(layers));
  NameLayerTable* t = Names(h);
  // count() gives the 12 layers of the block although 9 are kept, so it must not be used as the
  // bound for layer().
  EXPECT_EQ(t->count(), 12);
  for (int i = 0; i < 9; ++i) ASSERT_NE(t->layer(i), nullptr) << i;
  Prepare(h);
  MapPainter p = h.Painter();
  h.rec_.Clear();
  LabelRectList labels;
  t->DrawLabels(p, &labels);
  // All names share one position and still nine texts are drawn, so labels of this class are not
  // dropped for overlapping.
  EXPECT_EQ(h.rec_.Count("DrawText"), 9u);

  // A group word whose group bits are 00 is logged and skipped; an empty group draws nothing.
  json block = Block(
      json::array({NameTable(json::array({Group(0, json::array({Name(2401, "가")})), Group(1, json::array())}))}));
  std::vector<uint8_t> bytes = renderfix::BlockBytes(block);
  parcelblock::Header hd;
  ASSERT_TRUE(parcelblock::DisplayHeader(parcelblock::Span{bytes.data(), static_cast<uint32_t>(bytes.size())}, &hd));
  // The offset stored 2 bytes into the name table counts from the table's own start, hence the
  // addition.
  const uint32_t layerPos = hd.nameTable + dalfix::Get32(&bytes[hd.nameTable + 2]);
  // The group word is little-endian, so bits 14 and 15 are the top two bits of its second byte.
  // 0x3F clears those and keeps the rest of the word.
  bytes[layerPos + 3] &= 0x3F;  // first group: bits 14-15 cleared
  // The parcel is given a pointer to this buffer, so the patched bytes are stored in the harness,
  // next to the parcel, and not left in the local vector.
  h.bytes_ = bytes;
  delete h.parcel_;
  h.parcel_ = new DispParcel(
      ParcelId{7, 0, 0, 0, 0, 0, 0}, h.bytes_.data(), &h.info_, &h.levels_,
      MapRect{ParcelHarness::kCellX, ParcelHarness::kCellY, ParcelHarness::kCellX + ParcelHarness::kCellW,
              ParcelHarness::kCellY + ParcelHarness::kCellH},
      nullptr, &h.transform_, 0xFFFF);
  // The parcel built by hand needs its projection before it can be prepared and drawn.
  h.parcel_->UpdateProjection(&h.transform_);
  EXPECT_TRUE(console.WaitForPart(u"{Disp} Name data display class Err[Log level:-1]\n"));
  ASSERT_NE(Names(h)->layer(0), nullptr);
  // A skipped group leaves a null slot, while an empty one has an object with count 0. Code that
  // walks the groups has to check for null first; both draw passes below go over such a slot.
  EXPECT_EQ(Names(h)->layer(0)->group(0), nullptr);
  ASSERT_NE(Names(h)->layer(0)->group(1), nullptr);
  EXPECT_EQ(Names(h)->layer(0)->group(1)->count(), 0);
  Prepare(h);
  h.rec_.Clear();
  Names(h)->DrawLabels(p, &labels);
  Names(h)->DrawSymbols(p);
  EXPECT_EQ(h.rec_.Count("DrawText"), 0u);
}

// Ten texts of 120 characters take 121 x 2 = 242 bytes each with their terminator, and ten of one
// character take 4 each: 2460 bytes in all. At 12 bytes per name, 20 names would get 240, so the
// buffer has to grow about tenfold.
TEST(NameLayer, TextBufferGrowsUntilEveryTextFits) {
  // Texts far longer than 12 bytes per name, then short ones.
  json names = json::array();
  std::vector<std::u16string> expected;
  for (int i = 0; i < 20; ++i) {
    // Every text repeats a character of its own, so a text stored in the wrong place is noticed.
    std::u16string text(i < 10 ? 120 : 1, static_cast<char16_t>(u'가' + i));
    expected.push_back(text);
    names.push_back(Name(2401, ceplat::ToUtf8(text).c_str()));
  }
  ParcelHarness h;
  h.Build(Block(json::array({NameTable(json::array({Group(0, names)}))})));
  NameData* d = Names(h)->layer(0)->group(0);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->count(), 20);
  // The texts are read back after all 20 are stored, so one lost or cut short while the buffer
  // grew would show here.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(std::u16string(d->text(i)), expected[i]) << i;
  EXPECT_GE(d->capacity(), 10u * 242 + 10u * 4);
}

}  // namespace
