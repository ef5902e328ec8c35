// Style selection, style colours, the canvas fill and the map painter, recorded on
// the graphics module's table.
#include "display/MapPainter.h"
#include "tests/display/ThemeFixture.h"

namespace {

using themefix::ExpectColour;
using themefix::SmallTheme;
using themewriter::Block;
using themewriter::Theme;
using Strings = std::vector<std::string>;

class Selection : public themefix::ThemeTest {
 protected:
  // The recorder is cleared last, so the calls a test sees come from its own requests and not from
  // loading. A failed level count check returns from this helper only: the test body then goes on
  // with a recorder that was not cleared.
  void LoadTheme(const Theme& t) {
    style_->Load(PutTheme(t).c_str());
    ASSERT_EQ(style_->levelCount(), t.levelCount);
    rec_.Clear();
  }
  // The section comes before the pass and the class, and the font adjustment flag is off unless a
  // test asks for it. The result has to be read together with the recorded calls, because some
  // requests return 1 and select nothing.
  uint8_t Select(int level, int section, int pass, int cls, uint8_t adjust = 0) {
    return style_->SelectStyle(level, section, pass, cls, rec_.module(), adjust);
  }
};

TEST_F(Selection, PensBrushesAndFontsReachTheGraphicsModule) {
  LoadTheme(SmallTheme());
  struct Case {
    int section, pass, cls;
    Strings calls;  // "Name:args" in order
  };
  // The expected widths are scaled from the theme's own: pen 1 with width 9 arrives as 3 and pen 2
  // with width 6 as 2, a third of the stored value. Traffic takes half instead, so the same pen 1
  // gives 4.5 there. Traffic and translucent buildings also set alpha 0.5, after the colour.
  const Case cases[] = {
      // road class 0: pen 1 (width 9, red), pen 2 (width 6), brush 1
      {THEME_ROAD, 0, 0, {"SetLineWidth:3", "SetColour:(1,0,0,1)"}},
      {THEME_ROAD, 1, 0, {"SetLineWidth:2", "SetColour:(0,1,0,1)"}},
      {THEME_ROAD, 2, 0, {"SetColour:(0.752941,0.752941,0.752941,1)"}},
      {THEME_BACKGROUND, 0, 5, {"SetLineWidth:1", "SetColour:(0,0,1,1)"}},
      {THEME_ROUTE, 0, 0, {"SetLineWidth:3", "SetColour:(1,0,0,1)"}},
      {THEME_TRAFFIC, 0, 1, {"SetLineWidth:4.5", "SetColour:(1,0,0,1)", "SetAlpha:0.5"}},
      {THEME_GUIDE, 1, 99, {"SetLineWidth:3", "SetDashLength:6", "SetStrokeOption:0", "SetColour:(1,0,0,1)"}},
      {THEME_CANVAS, 0, 8, {"SetColour:(0.6,0.4,0.2,1)"}},
      {THEME_BUILDING, 1, 4, {"SetLineWidth:2", "SetColour:(0,1,0,1)"}},
      {THEME_BUILDING_TRANSLUCENT, 2, 4, {"SetColour:(0.6,0.4,0.2,1)", "SetAlpha:0.5"}},
      {THEME_BUILDING_TRANSLUCENT, 0, 4, {"SetLineWidth:3", "SetColour:(1,0,0,1)", "SetAlpha:0.5"}},
      // font class 2: font 1 (size 14, bold 2, flag 1, edge weight 3)
      {THEME_FONT,
       0,
       2,
       {"SetTextSize:14", "SetTextBold:2", "SetTextFlag1:1", "SetTextColourRgb:0", "SetEdgeColourRgb:16777215",
        "SetTextEdgeWeight:3"}},
      // font class 3: font 2 has edge weight 0: the edge colour stays
      {THEME_FONT,
       0,
       3,
       {"SetTextSize:10", "SetTextBold:0", "SetTextFlag1:0", "SetTextColourRgb:1056816", "SetTextEdgeWeight:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.section) + "/" + std::to_string(c.pass) + "/" + std::to_string(c.cls));
    rec_.Clear();
    EXPECT_EQ(Select(7, c.section, c.pass, c.cls), 1);
    Strings got;
    // The name and the first argument of each call are joined in recorded order, so a call that is
    // extra, absent or out of order fails the comparison. A call without arguments is written with
    // nothing after the colon, and later arguments are not compared.
    for (const auto& call : rec_.calls()) got.push_back(call.name + ":" + (call.args.empty() ? "" : call.args[0]));
    EXPECT_EQ(got, c.calls) << rec_.Dump();
  }
}

TEST_F(Selection, RequestsWithoutAnEntrySelectNothing) {
  Theme t = SmallTheme();
  t.unchecked = true;
  // Growing the list to 10 pens keeps those the small theme has and fills up with the given one.
  // The list is then long enough to be a real table, yet entry 40 still lies outside it.
  t.pens.resize(10, {0x111111, 3, 0});
  // Entry 40 of 10 pens, and a road class whose pass 1 entry is 0.
  t.sections[themewriter::kBackground] = {Block{{{5, {40, 1, 1}, ""}}}};
  LoadTheme(t);
  const struct {
    const char* what;
    int level, section, pass, cls;
    uint8_t result;
  } cases[] = {
      {"road entry 0", 3, THEME_ROAD, 1, 3, 0},
      {"background class 200", 3, THEME_BACKGROUND, 0, 200, 0},
      {"negative class", 3, THEME_ROAD, 0, -1, 0},
      {"entry 40 of 10 pens", 3, THEME_BACKGROUND, 0, 5, 0},
      {"level 0", 0, THEME_ROAD, 0, 0, 0},
      {"guide line pass 2", 3, THEME_GUIDE, 2, 0, 0},
      {"route pass 2", 3, THEME_ROUTE, 2, 0, 1},
      {"section 7", 3, 7, 0, 0, 1},
      {"section 10", 3, 10, 0, 0, 1},
  };
  // Return value and effect are separate here. Route pass 2 and sections 7 and 10 answer 1, the
  // other cases answer 0, but none of them may touch the graphics module. A caller therefore can't
  // take 1 as proof that a pen or brush was set.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rec_.Clear();
    EXPECT_EQ(Select(c.level, c.section, c.pass, c.cls), c.result);
    EXPECT_TRUE(rec_.calls().empty()) << rec_.Dump();
  }
}

TEST_F(Selection, TheEmptyStyleSelectsNothing) {
  style_->Load(nullptr);
  // Section 7 is left out of the list because it answers 1 without selecting anything even when a
  // theme is loaded, as the test above shows.
  for (int section : {0, 1, 2, 3, 4, 5, 6, 8, 9}) {
    EXPECT_EQ(Select(1, section, 0, 0), 0) << section;
    PixovaColour c{};
    // The condition binds before the question mark, so 1 is expected for sections 0 and 5 and 0
    // for the rest. For those two sections the colour query succeeds without a theme although
    // selecting the same style returns 0.
    EXPECT_EQ(style_->GetStyleColour(1, section, 0, 0, &c), section == 0 || section == 5 ? 1 : 0) << section;
  }
  EXPECT_TRUE(rec_.calls().empty()) << rec_.Dump();
}

TEST_F(Selection, LevelsAboveTheThemeUseItsLastLevel) {
  Theme t = SmallTheme();
  // Two road blocks are given for twelve levels, and the last block has to serve every level from
  // 2 on. Different pens in the two blocks make the recorded colour tell which block was used.
  t.sections[themewriter::kRoad] = {Block{{{0, {1, 1, 1}, ""}}}, Block{{{0, {3, 3, 1}, ""}}}};
  t.levelCount = 12;
  LoadTheme(t);
  // Blocks: level 1 pen 1, levels 2..12 pen 3 (width 3, blue).
  for (int level : {12, 15, 1000}) {
    rec_.Clear();
    EXPECT_EQ(Select(level, THEME_ROAD, 0, 0), 1);
    EXPECT_EQ(rec_.Last("SetColour").args, Strings{"(0,0,1,1)"}) << level;
  }
  rec_.Clear();
  Select(1, THEME_ROAD, 0, 0);
  EXPECT_EQ(rec_.Last("SetColour").args, Strings{"(1,0,0,1)"});
}

TEST_F(Selection, FontSizeAdjustmentAppliesOnlyWithTheFlag) {
  LoadTheme(SmallTheme());
  // The adjustment is kept in the style, while the flag is passed with each selection. Font class
  // 2 has size 14, so with the flag it becomes 14 - 2 = 12. The second selection gives 14 again,
  // which shows that the stored size was not changed by the first.
  style_->SetFontAdjust(-2);
  EXPECT_EQ(style_->GetFontAdjust(), -2);
  Select(4, THEME_FONT, 0, 2, 1);
  EXPECT_EQ(rec_.textSize, 12);
  Select(4, THEME_FONT, 0, 2, 0);
  EXPECT_EQ(rec_.textSize, 14);
}

TEST_F(Selection, StyleColoursFollowTheSelectionWithTheirOwnAlphas) {
  LoadTheme(SmallTheme());
  style_->AdjustColours(-5, 0);  // pens and brushes change; routes and traffic keep the base colours
  PixovaColour c{};
  // Traffic reports alpha 0.7 here, whereas selecting the same style sets 0.5 on the module.
  // Translucent buildings differ in the same way, with 0.6 here and 0.5 there, so the two paths
  // can't share one alpha value.
  EXPECT_EQ(style_->GetStyleColour(3, THEME_TRAFFIC, 0, 1, &c), 1);
  ExpectColour(c, 1, 0, 0, 0.7f);
  EXPECT_EQ(style_->GetStyleColour(3, THEME_ROUTE, 1, 0, &c), 1);
  ExpectColour(c, 0, 1, 0, 1);
  // For a building pen the return value is the width as stored in the theme, 6, and not the 2 that
  // selection sends to the module. The adjustment of -5 lowers the green of this pen from 1 to
  // 0.7, while the route using the same pen above keeps 1.
  EXPECT_EQ(style_->GetStyleColour(3, THEME_BUILDING, 1, 4, &c), 6);  // the pen's width
  ExpectColour(c, 0, 0.7f, 0, 1, 1e-4f);
  EXPECT_EQ(style_->GetStyleColour(3, THEME_BUILDING_TRANSLUCENT, 2, 4, &c), 1);
  EXPECT_NEAR(c.a, 0.6f, 1e-6f);
  EXPECT_EQ(style_->GetStyleColour(3, THEME_ROAD, 1, 3, &c), 0);
  // A null colour pointer makes the query fail with 0, even for a road class that has an entry.
  // The check below it adds that asking for colours leaves the module's current pen, brush and
  // alpha alone.
  EXPECT_EQ(style_->GetStyleColour(3, THEME_ROAD, 0, 0, nullptr), 0);
  EXPECT_TRUE(rec_.calls().empty());
}

TEST_F(Selection, FillCanvasCoversTheScreen) {
  LoadTheme(SmallTheme());
  // The origin starts away from zero so that the reset can be seen. Without it the polygon from
  // (0,0) to (480,272) would be shifted by (5,7) and leave part of the screen unfilled. The exact
  // list of calls also shows that the old origin is not put back, so whoever draws next must set
  // its own.
  rec_.origin = {5, 7};
  style_->FillCanvas(2, 0, 0, rec_.module());
  EXPECT_EQ(rec_.Names(), (Strings{"SetColour", "SetOrigin", "FillPolygon"})) << rec_.Dump();
  EXPECT_EQ(rec_.Last("SetColour").args, Strings{"(0.752941,0.752941,0.752941,1)"});
  EXPECT_EQ(rec_.Last("SetOrigin").args, (Strings{"0", "0"}));
  EXPECT_EQ(rec_.Last("FillPolygon").args, (Strings{"[(0,0),(480,0),(480,272),(0,272)]", "4"}));
}

// ---- MapPainter

class Painter : public Selection {
 protected:
  // The painter gets the plain pointer held by style_, so the base fixture must have created the
  // style before this constructor runs; creating it in SetUp would be too late. Tests that need
  // another theme load it into the same style object, which keeps this pointer valid.
  Painter() : painter_(style_.get(), rec_.module(), &info_) {}
  MapPainter painter_;
};

TEST_F(Painter, RectangleTests) {
  painter_.SetViewRect(0, 0, 100, 50);
  // With 0 as the last argument the edges count as outside, and with 1 a point or rectangle
  // touching the right edge at x = 100 is accepted. PointInMapRect has no such argument and
  // includes its edges: both corners (10,20) and (30,40) are inside, and one unit further is
  // outside.
  EXPECT_TRUE(painter_.PointInRect({99, 49}, 0));
  EXPECT_FALSE(painter_.PointInRect({100, 10}, 0));  // on the right edge
  EXPECT_FALSE(painter_.PointInRect({0, 10}, 0));    // on the left edge
  EXPECT_TRUE(painter_.PointInRect({100, 10}, 1));
  EXPECT_TRUE(painter_.RectOverlaps({90, 40, 120, 60}, 0));
  EXPECT_FALSE(painter_.RectOverlaps({100, 0, 120, 10}, 0));
  EXPECT_TRUE(painter_.RectOverlaps({100, 0, 120, 10}, 1));
  const MapRect r{10, 20, 30, 40};
  EXPECT_EQ(PointInMapRect(10, 20, r), 1);
  EXPECT_EQ(PointInMapRect(30, 40, r), 1);
  EXPECT_EQ(PointInMapRect(31, 40, r), 0);
  EXPECT_EQ(PointInMapRect(10, 19, r), 0);
}

TEST_F(Painter, DrawingOperationsCallTheirSlots) {
  const PixovaPoint pts[3] = {{1, 2}, {3, 4}, {5, 6}};
  // Five polylines are requested but three are recorded, since zero points and a null array are
  // dropped before the module is called. When both flags are given, dashing wins and the cap flag
  // doesn't change which function is used.
  painter_.DrawPolyline(pts, 3, PAINTER_LINE_DASHED | PAINTER_LINE_START_CAP);
  painter_.DrawPolyline(pts, 3, PAINTER_LINE_START_CAP);
  painter_.DrawPolyline(pts, 3, 0);
  painter_.DrawPolyline(pts, 0, 0);
  painter_.DrawPolyline(nullptr, 3, 0);
  painter_.FillPolygon(pts, 3);
  EXPECT_EQ(rec_.Names(), (Strings{"DrawDashedPolyline", "DrawCappedPolyline", "DrawThickPolyline", "FillPolygon"}));
  EXPECT_EQ(rec_.Last("DrawCappedPolyline").args, (Strings{"[(1,2),(3,4),(5,6)]", "3", "1", "0"}));

  rec_.Clear();
  // DrawCircle takes no colour of its own. The module's current colour is set first so that the
  // test can see it being read and handed on with the ellipse, whose two radii are both the 8
  // given.
  rec_.colour = {0.25f, 0.5f, 0.75f, 1};
  painter_.DrawCircle(10, 20, 8, 12);
  EXPECT_EQ(rec_.Last("DrawEllipseColour").args, (Strings{"10", "20", "8", "8", "(0.25,0.5,0.75,1)", "12", "1"}));

  rec_.Clear();
  painter_.DrawText(4, 5, u"Seoul", 1);
  EXPECT_EQ(rec_.Names(), (Strings{"SetTextEffect", "DrawText"}));
  EXPECT_EQ(rec_.Last("SetTextEffect").args, Strings{"3"});
  EXPECT_EQ(rec_.Last("DrawText").args, (Strings{"4", "5", "\"Seoul\"", "1"}));

  rec_.Clear();
  painter_.SetDash(7);
  painter_.SetColourAndWidth({1, 0, 0, 1}, 2.5);
  painter_.HighlightRect(10, 10, 20, 20, 1);
  painter_.HighlightRoundRect(10, 10, 20, 20, 0);
  EXPECT_EQ(rec_.Names(), (Strings{"SetDashLength", "SetStrokeOption", "SetColour", "SetLineWidth", "SetAlpha",
                                   "DrawRect", "SetAlpha", "SetAlpha", "DrawRoundRect", "SetAlpha"}));
  // The plain highlight grows the rectangle by 2 on each side, from 10..20 to 8..22. The rounded
  // one grows unevenly, by 5 at the left and right, 3 at the top and 4 at the bottom. Each sets
  // alpha 0.7 before drawing and 1 after it, so later drawing is opaque again.
  EXPECT_EQ(rec_.Of("DrawRect")[0].args, (Strings{"8", "8", "22", "22", "1"}));
  EXPECT_EQ(rec_.Of("DrawRoundRect")[0].args, (Strings{"5", "7", "25", "24", "12", "0"}));
  EXPECT_EQ(rec_.Of("SetAlpha")[0].args, Strings{"0.7"});
  EXPECT_EQ(rec_.Of("SetAlpha")[1].args, Strings{"1"});
}

TEST_F(Painter, TextBoxAlignments) {
  // A fixed width of 10 per character makes the boxes easy to work out. Four characters are 40
  // wide and run from 100 to 140; five centred ones are 50 wide and reach 25 to each side of 100,
  // giving 75 and 125. The height of 12 puts the bottom at 62.
  rec_.textWidth = [](const std::u16string& s) { return static_cast<int32_t>(10 * s.size()); };
  rec_.textHeight = 12;
  const PixovaRect left = painter_.GetTextBox(100, 50, u"abcd", 0);
  EXPECT_EQ(left.left, 100);
  EXPECT_EQ(left.right, 140);
  EXPECT_EQ(left.top, 50);
  EXPECT_EQ(left.bottom, 62);
  const PixovaRect centred = painter_.GetTextBox(100, 50, u"abcde", 1);
  EXPECT_EQ(centred.left, 75);
  EXPECT_EQ(centred.right, 125);
}

TEST_F(Painter, OriginAndViewRectangle) {
  painter_.SetViewRect(10, 20, 110, 70);
  EXPECT_EQ(rec_.Last("SetOrigin").args, (Strings{"-10", "20"}));
  // Moving the origin to (5,6) makes the view start at (-5,-6) and keeps its size of 100 x 50,
  // hence 95 and 44. SetSize then measures from that corner, so the right edge is -5 + 30 = 25 and
  // the bottom -6 + 40 = 34.
  painter_.MoveOrigin(5, 6);
  EXPECT_EQ(rec_.Last("SetOrigin").args, (Strings{"5", "6"}));
  EXPECT_EQ(painter_.left, -5);
  EXPECT_EQ(painter_.top, -6);
  EXPECT_EQ(painter_.right, 95);
  EXPECT_EQ(painter_.bottom, 44);
  painter_.SetSize(30, 40);
  EXPECT_EQ(painter_.right, 25);
  EXPECT_EQ(painter_.bottom, 34);
}

TEST_F(Painter, TurnArrowInsideTheRectangleOnly) {
  LoadTheme(SmallTheme());  // canvas classes 8 (brush 2) and 9 (brush 1) at level 12
  painter_.SetViewRect(0, 0, 200, 200);
  // SetViewRect itself records a SetOrigin call, which would spoil the check that nothing was
  // drawn.
  rec_.Clear();
  painter_.DrawTurnArrow(200, 100, 0, 0, 100);  // on the edge: nothing
  EXPECT_TRUE(rec_.calls().empty()) << rec_.Dump();

  painter_.DrawTurnArrow(100, 100, 0, 0, 100);
  // The arrow is filled first and outlined afterwards, each with its own canvas colour. In the
  // other order the fill would cover the inner half of the outline.
  EXPECT_EQ(rec_.Names(), (Strings{"SetLineWidth", "SetColour", "FillPolygon", "SetColour", "DrawThickPolyline"}))
      << rec_.Dump();
  EXPECT_EQ(rec_.Of("SetLineWidth")[0].args, Strings{"0.5"});
  const auto fill = rec_.Last("FillPolygon").args;
  EXPECT_EQ(fill[1], "26");
  // Angle 0, scale 100 %: (3.1875, 11) -> (+3, +11); (-8.75, 3.40625) -> (-8, +3).
  EXPECT_EQ(fill[0].substr(0, 20), "[(103,111),(103,99),");
  // Offsets are cut toward zero before the centre is added: -8.75 becomes -8 and gives x = 92.
  // Cutting the sum 91.25 instead would give 91.
  EXPECT_NE(fill[0].find("(92,103)"), std::string::npos) << fill[0];

  // 90 degrees: (x, y) -> (-y, x), scale 200 %.
  rec_.Clear();
  painter_.DrawTurnArrow(100, 100, 0, 90, 200);
  // The first point (3.1875, 11) doubles to (6.375, 22), turns to (-22, 6.375) and lands on
  // (78,106) around the centre (100,100).
  EXPECT_EQ(rec_.Last("FillPolygon").args[0].substr(0, 11), "[(78,106),(") << rec_.Dump();
}

TEST_F(Painter, TurnArrowWithoutCanvasEntriesDrawsNothing) {
  style_->Load(nullptr);
  painter_.SetViewRect(0, 0, 200, 200);
  rec_.Clear();
  painter_.DrawTurnArrow(100, 100, 0, 0, 100);
  // The line width is set before the colours are looked up, so this one call remains even though
  // the arrow is given up for lack of a fill or outline colour.
  EXPECT_EQ(rec_.Names(), Strings{"SetLineWidth"});
}

}  // namespace
