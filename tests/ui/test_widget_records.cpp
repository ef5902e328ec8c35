// Widget records: Load then Save gives the writer's bytes; record sizes; the text
// operations; the numeric rules of the widget, line, box and path classes.
#include <cmath>

#include "base/mFile.h"
#include "tests/ui/LayoutFixture.h"

using skinw::Skin;

namespace {
// Saves through the widget's or layer's Save into a file and returns the bytes.
template <class Saver>
std::string SavedBytes(TestEnv& env, Saver save, uint32_t* reported) {
  // The file name is the same for every call, so it must be created empty each time; the tail of a
  // longer earlier record would otherwise end up in the returned bytes.
  mFile* f = mFile::Create(u"\\Data\\saved.bin", MFILE_CREATE_ALWAYS);
  // EXPECT rather than ASSERT, since the ASSERT macros cannot be used in a function that returns a
  // value.
  EXPECT_NE(f, nullptr);
  *reported = save(f);
  // Closed before the file is read back, so that everything written is in it.
  mFile::Close(f);
  return env.ReadFile("Data/saved.bin");
}

// One widget for each combination of optional record parts worth testing. The same box is changed
// and pushed again, so later variants keep the text, font and commands set earlier unless a line
// resets them.
std::vector<skinw::Widget> RecordVariants() {
  std::vector<skinw::Widget> out;
  skinw::Widget box = Box(10, 20, 110, 60, 1);
  out.push_back(box);  // no text, no font
  box.text = u"Hello";
  box.font.size = 18;
  box.font.marginLeft = 1, box.font.marginTop = 2, box.font.marginRight = 3, box.font.marginBottom = 4;
  box.font.textColour = 0x112233;
  box.command[0] = 7, box.command[1] = 0x8001;
  box.links[3] = 0x0102;
  box.kind = 2;
  box.rounded = 1;
  box.cornerRadii[0] = 5, box.cornerRadii[3] = 9;
  box.anchorX = 4, box.anchorY = 6;
  out.push_back(box);
  box.style.hasFill = 1;
  box.style.fillColour = 0x0000FF;
  // The radii stay set while rounded is off, so this variant also checks that radii are not
  // written for a box that is not rounded.
  box.rounded = 0;
  out.push_back(box);
  box.style.hasGradient = 1;
  box.style.gradientColour1 = 0x123456, box.style.gradientStart = 20, box.style.gradientEnd = 200;
  box.style.hasFill = 0;
  box.ellipse = 1;
  out.push_back(box);
  skinw::Widget line = skinw::LineWidget();
  line.points = {{10, 20}, {110, 20}, {-5, 7}};
  line.lineColour = 0x445566;
  line.lineWidth = 3;
  out.push_back(line);
  // A line with text but neither points nor a font: the parts must be optional independently of
  // each other.
  line.points.clear();
  line.text = u"line";
  out.push_back(line);
  skinw::Widget path = skinw::PathWidget();
  path.points = {{0, 0}, {50, 0}, {25, 40}, {3, 3}, {4, 4}};
  path.style.left = 1, path.style.top = 2, path.style.right = 60, path.style.bottom = 45;
  path.style.hasFill = 1;
  path.style.hasGradient = 1;
  path.font.size = 12;
  out.push_back(path);
  // The same path without fill and gradient, so that the points and the font are also saved
  // without those parts.
  path.style.hasFill = 0;
  path.style.hasGradient = 0;
  out.push_back(path);
  return out;
}
}  // namespace

TEST_F(UiTest, LoadThenSaveGivesTheWriterBytes) {
  Skin s;
  s.pages.push_back(OneLayerPage(u"P", RecordVariants(), 3));
  s.pages[0].layers[0].flagA = 1;
  s.pages[0].layers[0].inactive = 1;
  ASSERT_EQ(Load(s), 1);
  ASSERT_EQ(doc().ShowPage(u"P"), 1);
  // RecordVariants builds the same list on every call, so variants[i] describes the widget at
  // index i of the page.
  const auto variants = RecordVariants();
  for (size_t i = 0; i < variants.size(); ++i) {
    CWidget* w = doc().GetWidget(u"P", 0, static_cast<uint32_t>(i));
    ASSERT_NE(w, nullptr);
    uint32_t reported = 0;
    const std::string bytes = SavedBytes(
        env_, [&](mFile* f) { return w->Save(f); }, &reported);
    // The expected bytes come from the writer that built the skin, not from the widget, so a field
    // that Load drops or Save reorders shows up. The size Save returns is checked against these
    // bytes and against RecordSize.
    const std::string expected = skinw::WidgetRecord(variants[i]);
    EXPECT_EQ(bytes, expected) << "widget " << i;
    EXPECT_EQ(reported, expected.size()) << "widget " << i;
    EXPECT_EQ(reported, skinw::RecordSize(variants[i]));
  }
  uint32_t reported = 0;
  const std::string layer = SavedBytes(
      env_, [&](mFile* f) { return doc().GetLayer(u"P", 0)->Save(f); }, &reported);
  // The layer's two flags were set above so that its record differs from a default one.
  EXPECT_EQ(layer, skinw::LayerRecord(s.pages[0].layers[0]));
  EXPECT_EQ(reported, layer.size());
}

// Each sum lists the parts of a record in bytes, so a failure points to the part that changed
// size.
TEST_F(UiTest, RecordSizesFollowTheirParts) {
  auto saved = [&](CWidget& w) {
    uint32_t n = 0;
    SavedBytes(
        env_, [&](mFile* f) { return w.Save(f); }, &n);
    return n;
  };
  CLineWidget line;
  // An empty line takes 64 bytes. Three characters add 6 and two points 16, giving 86; a font size
  // other than 0 then adds 33 bytes of font data, hence 87 instead of 54.
  EXPECT_EQ(saved(line), 54u + 6 + 4);
  line.SetText(u"abc");
  line.AddPoint({1, 2});
  line.AddPoint({3, 4});
  EXPECT_EQ(saved(line), 54u + 6 + 6 + 8 * 2 + 4);
  line.font.size = 10;
  EXPECT_EQ(saved(line), 87u + 6 + 6 + 16 + 4);
  CBoxWidget box;
  const uint32_t common = 54;
  // 79 bytes for a bare box. Rounding adds 16, fill and gradient together 30, which makes the 125
  // expected below.
  EXPECT_EQ(saved(box), common + 2 + 4 + 6 + 1 + 8 + 4);
  box.SetRounded(1, 1, 2, 3, 4);
  box.SetHasFill(1);
  box.SetGradient(1, 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(saved(box), common + 2 + 16 + 4 + 6 + 12 + 1 + 18 + 8 + 4);
  CPathWidget path;
  path.AddPoint({0, 0});
  EXPECT_EQ(saved(path), common + 6 + 8 + 4 + (6 + 1 + 8) + 4);
  // Save cuts a text over 255 units.
  std::u16string longText(400, u'x');
  box.SetText(longText.c_str());
  // 255 units of two bytes each are the 510. The cut applies to the record only; the widget itself
  // keeps longer texts whole.
  EXPECT_EQ(saved(box), common + 510 + 2 + 16 + 4 + 6 + 12 + 1 + 18 + 8 + 4);
}

TEST_F(UiTest, ReloadKeepsAHeldTextAndLoadReplacesIt) {
  Skin s;
  skinw::Widget box = Box(1, 2, 3, 4);
  box.text = u"stored";
  skinw::Widget plain = Box(1, 2, 3, 4);
  s.pages.push_back(OneLayerPage(u"P", {box, plain}));
  std::string bytes;
  skinw::Layout layout;
  ASSERT_EQ(Load(s, &layout, &bytes), 1);
  // The document's own open archive, used here only to read records into a widget that belongs to
  // no page.
  mFile* f = g_LayoutDocument.archive;
  CBoxWidget w;
  w.SetText(u"mine");
  // Reading starts one byte past the offset the layout gives for the widget, for Reload and Load
  // alike.
  mFile::Seek(f, static_cast<uint32_t>(layout.At("page[0].layer[0].widget[0]") + 1));
  w.Reload(f);
  EXPECT_EQ(std::u16string(w.GetTextPointer()), u"mine");
  RECT r;
  w.GetRect(&r);
  // Reload has to read past the stored text even though it does not keep it; otherwise the
  // rectangle would be taken from the wrong bytes.
  EXPECT_EQ(r.right, 3);  // the rest of the record was read in step
  mFile::Seek(f, static_cast<uint32_t>(layout.At("page[0].layer[0].widget[0]") + 1));
  w.Load(f);
  EXPECT_EQ(std::u16string(w.GetTextPointer()), u"stored");
  // A record without text leaves the widget's text.
  mFile::Seek(f, static_cast<uint32_t>(layout.At("page[0].layer[0].widget[1]") + 1));
  w.Load(f);
  EXPECT_EQ(std::u16string(w.GetTextPointer()), u"stored");
}

TEST(WidgetText, SetTextOwnsOneCopy) {
  CBoxWidget w;
  w.SetText(u"a");
  EXPECT_EQ(std::u16string(w.GetTextPointer()), u"a");
  // An empty string and null both leave the widget without text, so callers test the pointer and
  // not the first character.
  w.SetText(u"");
  EXPECT_EQ(w.GetTextPointer(), nullptr);
  w.SetText(u"b");
  EXPECT_EQ(std::u16string(w.GetTextPointer()), u"b");
  w.SetText(nullptr);
  EXPECT_EQ(w.GetTextPointer(), nullptr);
  w.SetText(u"own");
  // SetText has to take its copy before it lets go of the old text, because here both are the same
  // memory.
  w.SetText(w.GetTextPointer());  // its own pointer
  EXPECT_EQ(std::u16string(w.GetTextPointer()), u"own");
  const std::u16string big(400, u'가');
  w.SetText(big.c_str());
  EXPECT_EQ(std::u16string(w.GetTextPointer()), big);
  char16_t buf[8];
  std::fill(std::begin(buf), std::end(buf), u'#');
  // The size counts the terminator: 8 units give 7 characters and a zero. The buffer was filled
  // with '#', so that zero can only come from GetText.
  w.GetText(buf, 8);
  EXPECT_EQ(std::u16string(buf), std::u16string(7, u'가'));
  w.ClearText();
  buf[0] = u'z';
  // Callers that may meet a widget without text have to fill the buffer beforehand.
  w.GetText(buf, 8);  // no text: the buffer stays
  EXPECT_EQ(buf[0], u'z');
  CBoxWidget copy;
  w.SetText(big.c_str());
  copy.CopyFrom(&w);
  EXPECT_EQ(std::u16string(copy.GetTextPointer()), big);  // copied whole
}

TEST(WidgetBase, StateBitsAndDefaults) {
  CLineWidget line;
  // A line answers 255 children where a box answers 0; GetChild gives null for both.
  EXPECT_EQ(line.GetChildCount(), 255);
  EXPECT_EQ(line.GetChild(0), nullptr);
  line.SetEnabled(0);
  // Only the disabled state has a bit, so an enabled widget has no flag set.
  EXPECT_EQ(line.GetFlags(), WF_DISABLED);
  line.SetEnabled(1);
  EXPECT_EQ(line.GetFlags(), 0u);
  CBoxWidget box;
  EXPECT_EQ(box.GetKind(), 1);
  EXPECT_EQ(box.GetLineColour(), 0x00C800u);
  EXPECT_EQ(box.GetFillColour(), 0x00C800u);
  EXPECT_EQ(box.GetCommandValue(0), 0xFFFF);
  EXPECT_EQ(box.GetAnimationTimer(), 0xFF);
  EXPECT_EQ(box.GetEdgeAnchor(), 0xFF);
  EXPECT_EQ(box.GetChildCount(), 0);
  EXPECT_EQ(box.GetChild(0), nullptr);
}

// The scroll stays between visible - height and 0. For 300 and 100 that is -200 to 0: 0 - 250
// stops at -200, and -10 + 50 stops at 0.
TEST(WidgetBase, ScrollTextTable) {
  struct Case {
    int32_t height, start, delta, visible, expected;
  } cases[] = {{300, 0, -250, 100, -200}, {300, -10, 50, 100, 0},       {300, -100, -50, 100, -150},
               {300, 0, -50, 100, -50},   {300, -150, -100, 100, -200}, {300, -200, -1, 100, -200}};
  for (const Case& c : cases) {
    CBoxWidget w;
    w.textHeight = c.height;
    w.textScroll = c.start;
    w.ScrollText(c.delta, c.visible);
    EXPECT_EQ(w.textScroll, c.expected) << c.start << " by " << c.delta;
  }
}

TEST(LineWidget, BoundsTable) {
  CLineWidget w;
  w.SetPoints(nullptr, 0);
  RECT r;
  w.GetRect(&r);
  // Without points the bounds come out inverted, left beyond right, so the rectangle contains
  // nothing.
  EXPECT_EQ(r.left, 100000);
  EXPECT_EQ(r.right, -1);
  const PixovaPoint one[] = {{5, 5}};
  w.SetPoints(one, 1);
  w.GetRect(&r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.top, 5);
  // An extent of zero is widened to 1 so that the rectangle is not empty; the horizontal line
  // below gets bottom 21 but keeps right at 110.
  EXPECT_EQ(r.right, 6);
  EXPECT_EQ(r.bottom, 6);
  const PixovaPoint two[] = {{10, 20}, {110, 20}};
  w.SetPoints(two, 2);
  w.GetRect(&r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 110);
  EXPECT_EQ(r.bottom, 21);
  const PixovaPoint near[] = {{100, 100}, {104, 100}};
  w.SetPoints(near, 2);
  // (102, 101) is equally far from both points, and the later one wins.
  EXPECT_EQ(w.PointIndexAt(102, 101), 1);
  EXPECT_EQ(w.PointIndexAt(97, 100), 0);
  EXPECT_EQ(w.PointIndexAt(50, 50), -1);
  w.SetSelectedPoint(1);
  // Next and previous wrap around at the ends, and next from -1, no selection, goes to point 0.
  w.SelectNextPoint();
  EXPECT_EQ(w.GetSelectedPoint(), 0);
  w.SelectPreviousPoint();
  EXPECT_EQ(w.GetSelectedPoint(), 1);
  w.SetSelectedPoint(-1);
  w.SelectNextPoint();
  EXPECT_EQ(w.GetSelectedPoint(), 0);
}

// Bounds of a loaded line differ from those SetPoints computes: the third point (500, 500) is
// ignored, and a flat line keeps top and bottom both at 20 instead of being widened.
TEST_F(UiTest, LineRecordBoundsComeFromTheFirstTwoPoints) {
  Skin s;
  skinw::Widget line = skinw::LineWidget();
  line.points = {{110, 20}, {10, 20}, {500, 500}};
  skinw::Widget single = skinw::LineWidget();
  single.points = {{30, 40}};
  s.pages.push_back(OneLayerPage(u"P", {line, single}));
  ASSERT_EQ(Load(s), 1);
  ASSERT_EQ(doc().ShowPage(u"P"), 1);
  RECT r;
  doc().GetWidgetRect(u"P", 0, 0, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right, 110);
  EXPECT_EQ(r.bottom, 20);
  // One point: the unfilled second point is (0, 0).
  doc().GetWidgetRect(u"P", 0, 1, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.bottom, 40);
}

TEST(LineWidget, RescaleKeepsScreenEdges) {
  CLineWidget w;
  const PixovaPoint pts[] = {{0, 0}, {480, 272}, {240, 136}};
  w.SetPoints(pts, 3);
  // The point (480, 272) on the old screen's far edges has to land exactly on (800, 480). The
  // expected y of the middle point uses the same truncated product, so rounding cannot make the
  // two differ.
  w.Rescale(800.0 / 480, 480.0 / 272, 480, 272, 800, 480, 0);
  PixovaPoint p;
  EXPECT_EQ(w.GetPoint(&p, 1)->x, 800);
  EXPECT_EQ(p.y, 480);
  EXPECT_EQ(w.GetPoint(&p, 2)->x, 400);
  EXPECT_EQ(p.y, static_cast<int32_t>(136 * (480.0 / 272)));
  EXPECT_EQ(w.GetPoint(&p, 0)->x, 0);
}

TEST(BoxWidget, RescaleTable) {
  struct Case {
    RECT before;
    double sx, sy;
    int32_t ow, oh, nw, nh;
    RECT after;
  } cases[] = {
      {{100, 50, 480, 100}, 800.0 / 480, 480.0 / 272, 480, 272, 800, 480, {166, 88, 800, 176}},
      {{10, 10, 110, 272}, 800.0 / 480, 480.0 / 272, 480, 272, 800, 480, {16, 17, 182, 480}},
      {{100, 100, 800, 200}, 0.5, 2.0, 800, 480, 400, 960, {50, 200, 400, 400}},
      {{100, 100, 300, 480}, 0.5, 2.0, 800, 480, 400, 960, {50, 200, 150, 960}},
  };
  for (const Case& c : cases) {
    CBoxWidget w;
    RECT prev;
    w.SetRect(&prev, c.before.left, c.before.top, c.before.right, c.before.bottom);
    w.font.size = 21;
    w.SetRounded(1, 10, 11, 7, 0);
    // Position and size are scaled and truncated separately. In the second row left 10 becomes 16
    // and width 100 becomes 166, so right is 182, while 110 scaled directly would give 183. An
    // edge that lay on the old screen border is placed on the new one.
    w.Rescale(c.sx, c.sy, c.ow, c.oh, c.nw, c.nh, 0);
    RECT r;
    w.GetRect(&r);
    EXPECT_EQ(r.left, c.after.left);
    EXPECT_EQ(r.top, c.after.top);
    EXPECT_EQ(r.right, c.after.right);
    EXPECT_EQ(r.bottom, c.after.bottom);
    // Font size and radii follow the smaller factor, so they still fit the narrower direction.
    // With 0.5 and 2.0 a font of 21 becomes 10 and a radius of 7 becomes 3.
    const double s = std::min(c.sx, c.sy);
    EXPECT_EQ(w.GetFontSize(), static_cast<int>(21 * s));
    EXPECT_EQ(w.cornerRadii[0], static_cast<int>(10 * s));
    EXPECT_EQ(w.cornerRadii[2], static_cast<int>(7 * s));
  }
}

TEST(BoxWidget, GeometryTable) {
  CBoxWidget w;
  RECT prev, r;
  w.SetRect(&prev, 10, 20, 110, 60);
  EXPECT_EQ(prev.left, 0);
  // HitTest: strictly inside.
  struct Hit {
    int x, y, expected;
  } hits[] = {{10, 30, 0}, {110, 30, 0}, {50, 20, 0}, {50, 60, 0}, {11, 21, 1}, {109, 59, 1}};
  for (const Hit& h : hits) EXPECT_EQ(w.HitTest(h.x, h.y), h.expected) << h.x << "," << h.y;
  // Kind 7 and hidden boxes are never hit, even at a point well inside.
  w.SetKind(7);
  EXPECT_EQ(w.HitTest(50, 40), 0);
  w.SetKind(1);
  w.SetVisible(0);
  EXPECT_EQ(w.HitTest(50, 40), 0);
  w.SetVisible(1);
  // IntersectsRect: corner inside, containment either way, a plus sign gives 0.
  struct Cross {
    RECT r;
    int expected;
  } crosses[] = {{{0, 0, 10, 20}, 1},   {{5, 15, 200, 100}, 1},   {{20, 30, 30, 40}, 1},
                 {{50, 0, 60, 100}, 0}, {{111, 61, 200, 100}, 0}, {{110, 60, 120, 70}, 1}};
  // Unlike HitTest, touching counts here: a rectangle starting at (110, 60) meets the box, one
  // starting at (111, 61) does not.
  for (const Cross& c : crosses) EXPECT_EQ(w.IntersectsRect(c.r.left, c.r.top, c.r.right, c.r.bottom), c.expected);
  // MoveAnchorTo without an anchor does not move.
  w.MoveAnchorTo(300, 300);
  w.GetRect(&r);
  EXPECT_EQ(r.left, 10);
  w.SetAnchor(5, 50);
  // The anchor is an offset from the box's left edge, so left becomes 300 - 5 = 295. A coordinate
  // of -1 leaves that direction as it is.
  w.MoveAnchorTo(300, -1);
  w.GetRect(&r);
  EXPECT_EQ(r.left, 295);
  EXPECT_EQ(r.right, 395);
  EXPECT_EQ(r.top, 20);
  w.CentreAt(0, 0);
  w.GetRect(&r);
  EXPECT_EQ(r.left, -50);
  EXPECT_EQ(r.top, -20);
  // Edge 3 is the bottom. The whole box moves with it and keeps its height of 40, and prev
  // receives the rectangle from before the move.
  w.MoveEdge(&prev, 3, 100);
  w.GetRect(&r);
  EXPECT_EQ(r.top, 60);
  EXPECT_EQ(r.bottom, 100);
  EXPECT_EQ(prev.top, -20);
  // Left and right swap roles: the new left is 800 - 50 and the new right 800 + 50, which keeps
  // the width.
  w.Mirror(800);
  w.GetRect(&r);
  EXPECT_EQ(r.left, 750);
  EXPECT_EQ(r.right, 850);
}

TEST(PathWidget, PointEditingTable) {
  auto make = [](int n) {
    auto p = std::make_unique<CPathWidget>();
    for (int i = 0; i < n; ++i) p->AddPoint({10 * i, 5 * i});
    return p;
  };
  auto p = make(3);
  // The new point goes in behind the given index, so the old point 1 moves to 2. The index must
  // name an existing point, which is why an empty path refuses even 0 and has to start with
  // AddPoint.
  EXPECT_EQ(p->InsertPoint(0, 99, 98), 1);
  PixovaPoint pt;
  EXPECT_EQ(p->GetPoint(&pt, 1)->x, 99);
  EXPECT_EQ(pt.y, 98);
  EXPECT_EQ(p->GetPoint(&pt, 2)->x, 10);
  EXPECT_EQ(p->GetPointCount(), 4);
  EXPECT_EQ(p->InsertPoint(4, 1, 1), 0);  // index = count
  EXPECT_EQ(p->InsertPoint(-1, 1, 1), 0);
  auto empty = make(0);
  EXPECT_EQ(empty->InsertPoint(0, 1, 1), 0);
  // Deleting without a valid selection does nothing.
  p->SetSelectedPoint(-1);
  p->DeleteSelectedPoint();
  p->SetSelectedPoint(9);
  p->DeleteSelectedPoint();
  EXPECT_EQ(p->GetPointCount(), 4);
  p->SetSelectedPoint(1);
  p->DeleteSelectedPoint();
  EXPECT_EQ(p->GetPointCount(), 3);
  EXPECT_EQ(p->GetPoint(&pt, 1)->x, 10);
  // The selection keeps its index and so now names the point that followed the deleted one.
  EXPECT_EQ(p->GetSelectedPoint(), 1);
  // Each x becomes 100 - x: 0, 10 and 20 turn into 100, 90 and 80, and the bounds must be
  // recomputed.
  p->Mirror(100);
  RECT r;
  p->GetRect(&r);
  EXPECT_EQ(r.left, 80);
  EXPECT_EQ(r.right, 100);
}
