// Pen handling of the box family through the layout document: presses and clicks as
// window messages, the 100 ms debounce, drag outlines, toggles, quiet kinds, the
// pressed look drawn straight onto the window, animations from SetVisible and the
// digit strips.
#include <gtest/gtest.h>

#include "tests/ui/ScreenFixture.h"
#include "ui/Widget.h"

#include <string>

using namespace iutest;

namespace {

constexpr uint32_t kFill = 0x0000C0;     // red-ish, 0x00BBGGRR
constexpr uint32_t kPressed = 0xC0C000;  // blue-green

class BoxTouch : public UiTest {
 protected:
  // Page "Main": layer id 3 with widget 5 (kind 1) at (100,100)-(200,160), widget 6
  // (kind 2) at (300,100)-(400,160), widget 7 (kind 0) at (500,100)-(600,160),
  // widget 8 (kind 1) overlapping 5 at (150,120)-(250,180), widget 9 draggable.
  void LoadMain() {
    skinw::Skin skin;
    skinw::Page page;
    page.name = u"Main";
    skinw::Layer layer;
    layer.id = 3;
    // These five one-pixel boxes only fill places 0 to 4 of the layer, so that the box with id 5
    // sits at index 5 and W(), which looks up by index, can be called with a widget's id. Adding
    // or removing one here shifts every later W() call.
    for (uint8_t i = 0; i < 5; ++i) layer.widgets.push_back(Box(i, 0, 400 + i, 1, 401 + i, 3));
    skinw::Widget w5 = FilledBox(5, 100, 100, 200, 160, kFill, 1);
    w5.style.pressedColour = kPressed;
    layer.widgets.push_back(w5);
    layer.widgets.push_back(FilledBox(6, 300, 100, 400, 160, kFill, 2));
    layer.widgets.push_back(FilledBox(7, 500, 100, 600, 160, kFill, 0));
    layer.widgets.push_back(FilledBox(8, 150, 120, 250, 180, kFill, 1));
    // It starts out as a plain box; a test that wants to drag it has to call SetDraggable itself.
    layer.widgets.push_back(FilledBox(9, 600, 300, 700, 360, kFill, 1));
    page.layers.push_back(layer);
    skin.pages.push_back(page);
    LoadSkin(skin);
    ASSERT_NE(nullptr, Show(u"Main"));
  }
  CWidget* W(uint32_t i) { return doc().GetWidget(u"Main", 0, i); }
  // Expected wParam of a widget message: the layer's id in the high word, the widget's in the low
  // one, so Id(3, 5) is 0x30005.
  static WPARAM Id(uint8_t layer, uint8_t widget) { return (static_cast<WPARAM>(layer) << 16) | widget; }
  // Expected lParam: 0x100 + id in the high word and 0x200 + id in the low one, so widget 5 gives
  // 0x01050205. The two halves differ so that swapped command values would show.
  static LPARAM Cmd(uint8_t widget) {
    return static_cast<LPARAM>((static_cast<uint32_t>(0x100 + widget) << 16) | (0x200 + widget));
  }
};

// The point (120, 110) lies in widget 5 but above and left of widget 8, so the overlap plays no
// part here.
TEST_F(BoxTouch, PressAndClickOfKindOnePostTheWidgetMessages) {
  LoadMain();
  EXPECT_EQ(0, doc().OnPenDown(120, 110));
  EXPECT_EQ(0, doc().OnPenUp(120, 110));
  frame->Pump();
  auto pressed = frame->MessagesOf(WM_WIDGET_PRESSED);
  auto clicked = frame->MessagesOf(WM_WIDGET_CLICKED);
  ASSERT_EQ(1u, pressed.size());
  ASSERT_EQ(1u, clicked.size());
  EXPECT_EQ(Id(3, 5), pressed[0].wParam);
  EXPECT_EQ(Cmd(5), pressed[0].lParam);
  EXPECT_EQ(Id(3, 5), clicked[0].wParam);
  EXPECT_EQ(Cmd(5), clicked[0].lParam);
}

// The clock only moves when the test moves it, so both sides of the limit are hit exactly. Press
// and release share one clock reading, so the gap of 99 or 100 counts from either.
TEST_F(BoxTouch, PressesCloserThan100MsAreIgnored) {
  LoadMain();
  struct Case {
    uint32_t gap;
    size_t presses;
  } cases[] = {{99, 1}, {100, 2}};
  for (const Case& c : cases) {
    frame->messages.clear();
    // Puts the first press of each case well clear of the last press of the case before, which
    // would otherwise swallow it.
    ceplat::AdvanceClock(1000);
    ASSERT_EQ(0, doc().OnPenDown(120, 110));
    doc().OnPenUp(120, 110);
    ceplat::AdvanceClock(c.gap);
    EXPECT_EQ(0, doc().OnPenDown(120, 110)) << c.gap;  // taken either way
    doc().OnPenUp(120, 110);
    frame->Pump();
    EXPECT_EQ(c.presses, Count(WM_WIDGET_PRESSED)) << c.gap;
    EXPECT_EQ(c.presses, Count(WM_WIDGET_CLICKED)) << c.gap;
  }
}

// (170, 140) is inside both widget 5 and widget 8; 8 comes later in the layer and must be the only
// one to report.
TEST_F(BoxTouch, OverlappingWidgetsGiveThePressToTheLaterOne) {
  LoadMain();
  EXPECT_EQ(0, doc().OnPenDown(170, 140));
  frame->Pump();
  auto pressed = frame->MessagesOf(WM_WIDGET_PRESSED);
  ASSERT_EQ(1u, pressed.size());
  EXPECT_EQ(Id(3, 8), pressed[0].wParam);
}

// Calls the widget directly, so no hit test of the document takes part. OnPenUp outside the box
// answers -1, and the pressed flag must still be cleared.
TEST_F(BoxTouch, ReleaseOutsideRedrawsUnpressedWithoutAClick) {
  LoadMain();
  CWidget* w = W(5);
  ASSERT_EQ(0, w->OnPenDown(120, 110));
  EXPECT_TRUE(w->GetFlags() & WF_PRESSED);
  EXPECT_EQ(-1, w->OnPenUp(400, 400));
  EXPECT_FALSE(w->GetFlags() & WF_PRESSED);
  EXPECT_EQ(kFill, WindowPixel(150, 130));  // redrawn with its normal fill
  frame->Pump();
  EXPECT_EQ(0u, Count(WM_WIDGET_CLICKED));
}

TEST_F(BoxTouch, KindTwoStaysSelectedAfterAPress) {
  LoadMain();
  CWidget* w = W(6);
  ASSERT_EQ(0, w->OnPenDown(350, 130));
  EXPECT_EQ(0, w->OnPenUp(350, 130));
  // Masking with both flags checks two things at once: selected is set and pressed is gone.
  EXPECT_EQ(WF_SELECTED, w->GetFlags() & (WF_SELECTED | WF_PRESSED));
}

// Kind 0 takes the press and still posts its click, but its release answers 1 where the kinds
// tested above answer 0.
TEST_F(BoxTouch, KindZeroIsNotRedrawnAndItsReleaseAnswersOne) {
  LoadMain();
  const uint32_t before = WindowPixel(550, 130);
  CWidget* w = W(7);
  ASSERT_EQ(0, w->OnPenDown(550, 130));
  EXPECT_EQ(before, WindowPixel(550, 130));
  EXPECT_EQ(1, w->OnPenUp(550, 130));
  frame->Pump();
  EXPECT_EQ(1u, Count(WM_WIDGET_CLICKED));
}

TEST_F(BoxTouch, ThePressedLookReachesTheWindowBeforeAnyPageRedraw) {
  LoadMain();
  ASSERT_NE(kPressed, WindowPixel(150, 130));
  ASSERT_EQ(0, doc().OnPenDown(120, 110));
  EXPECT_EQ(kPressed, WindowPixel(120, 110));
  // No page redraw has been asked for at this point, so the pressed colour can only have been
  // drawn straight onto the window.
  EXPECT_EQ(0, frame->redraws);
  doc().OnPenUp(120, 110);
  EXPECT_EQ(kFill, WindowPixel(120, 110));
}

TEST_F(BoxTouch, AParagraphTallerThanItsBoxScrollsWithThePen) {
  LoadMain();
  CWidget* w = W(9);  // (600, 300) - (700, 360)
  WidgetFont font;
  w->GetFont(&font);
  font.size = 16;
  font.paragraph = 1;
  w->SetFont(font);
  std::u16string text;
  for (int i = 0; i < 40; ++i) text += u"line of a long paragraph ";
  w->SetText(text.c_str());
  ceplat::AdvanceClock(1000);
  ASSERT_EQ(0, w->OnPenDown(650, 340));
  // The text has to be taller than the 60 pixels of the box, or there would be nothing to scroll.
  ASSERT_GT(w->textHeight, 60);
  // The scroll follows the pen from where it went down at y = 340: 300 - 340 gives -40, and the
  // move back to 330 gives -10.
  EXPECT_EQ(0, w->OnPenMove(650, 300));
  EXPECT_EQ(-40, w->textScroll);
  EXPECT_EQ(0, w->OnPenMove(650, 330));
  EXPECT_EQ(-10, w->textScroll);
  const int redraws = frame->redraws;
  w->OnPenUp(650, 330);
  EXPECT_EQ(redraws + 1, frame->redraws);
  EXPECT_EQ(-1, w->OnPenMove(650, 200));  // no longer scrolling
}

struct Dragged {
  int count = 0;
  RECT outline{};
};
// The drag callback below captures nothing, so it reports through this global; the table loop
// resets it before each case.
Dragged g_dragged;

TEST_F(BoxTouch, DragOutlineMovesInStepsOf30AndDecidesClickOrDrag) {
  LoadMain();
  doc().onWidgetDragged = [](const char16_t*, uint8_t, uint8_t, uint16_t, uint16_t, int32_t l, int32_t t, int32_t r,
                             int32_t b) {
    ++g_dragged.count;
    g_dragged.outline = RECT{l, t, r, b};
  };
  auto* box = static_cast<CBoxWidget*>(W(9));
  box->SetDraggable(1);

  // A move of 29 in both directions leaves the outline; 30 moves it by the whole distance.
  ceplat::AdvanceClock(1000);
  ASSERT_EQ(0, box->OnPenDown(610, 310));
  EXPECT_EQ(-1, box->OnPenMove(639, 339));
  RECT outline;
  box->GetDragOutline(&outline);
  EXPECT_EQ(600, outline.left);
  // Only x has moved by 30, y by 10, yet the outline takes both: (600, 300) becomes (630, 310).
  // One axis reaching the step is enough.
  EXPECT_EQ(0, box->OnPenMove(640, 320));
  box->GetDragOutline(&outline);
  EXPECT_EQ(630, outline.left);
  EXPECT_EQ(310, outline.top);

  struct Case {
    int dx, dy;
    bool drag;
  } cases[] = {{29, 29, false}, {30, 0, true}, {0, 30, true}, {-30, 0, true}};
  // The limit holds for each axis alone and in both directions. With dx = -30 the pen is released
  // at x = 580, outside the box, and that still counts as a drag and answers 0.
  for (const Case& c : cases) {
    g_dragged = {};
    frame->messages.clear();
    ceplat::AdvanceClock(1000);
    ASSERT_EQ(0, box->OnPenDown(610, 310));
    RECT previous;
    // Sets the outline directly instead of through OnPenMove, because a move of 29 would never
    // shift it and that case could not be built.
    box->SetDragOutline(&previous, 600 + c.dx, 300 + c.dy, 700 + c.dx, 360 + c.dy);
    EXPECT_EQ(0, box->OnPenUp(610 + c.dx, 310 + c.dy));
    frame->Pump();
    EXPECT_EQ(c.drag ? 1 : 0, g_dragged.count) << c.dx << "," << c.dy;
    EXPECT_EQ(c.drag ? 0u : 1u, Count(WM_WIDGET_CLICKED)) << c.dx << "," << c.dy;
    if (c.drag) {
      EXPECT_EQ(600 + c.dx, g_dragged.outline.left);
    }
  }
}

TEST_F(BoxTouch, HidingAnAnimatedWidgetStopsItsTimerAndShowingStartsANewOne) {
  skinw::Skin skin;
  skin.images.push_back(LoadingImage());
  skinw::Page page;
  page.name = u"Main";
  skinw::Layer layer;
  skinw::Widget anim = Box(0, 10, 10, 70, 70, 6);
  // Ten frames a second, which gives the 100 ms tick used at the end of the test.
  anim.animationRate = 10;
  layer.widgets.push_back(anim);
  page.layers.push_back(layer);
  skin.pages.push_back(page);
  LoadSkin(skin);
  ASSERT_NE(nullptr, Show(u"Main"));
  CWidget* w = doc().GetWidget(u"Main", 0, 0);
  w->SetStripImage(doc().FindImage(u"icon_loading"));

  w->SetVisible(1);
  // The timer number is an index into the document's animations table; 0xFF stands for no timer.
  const uint8_t slot = w->GetAnimationTimer();
  ASSERT_LT(slot, 4);
  EXPECT_EQ(w, doc().animations[slot]);
  // Hiding must undo both sides of the link, the number held by the widget and the pointer held by
  // the table.
  w->SetVisible(0);
  EXPECT_EQ(0xFF, w->GetAnimationTimer());
  EXPECT_EQ(nullptr, doc().animations[slot]);
  w->SetVisible(1);
  ASSERT_LT(w->GetAnimationTimer(), 4);
  // The new timer ticks: every 100 ms the strip advances one frame.
  const uint8_t state = w->GetState();
  ceplat::AdvanceClock(100);
  // Moving the clock alone is not enough; the tick takes effect when the messages are pumped.
  frame->Pump();
  EXPECT_EQ((state + 1) % 4, w->GetState());
}

// Digit strips: 11 glyphs of 10 pixels ("0".."9", "."), each glyph its own colour.
uint32_t GlyphArgb(int g) { return 0xFF000000u | (static_cast<uint32_t>(20 * g + 10) << 16) | 0x4000u; }
// The same colour as GlyphArgb with red moved to the low byte. Red runs from 10 for "0" to 210 for
// ".", so a sampled pixel tells which glyph was drawn there; "1" is 0x00401E.
uint32_t GlyphRgb(int g) { return static_cast<uint32_t>(20 * g + 10) | 0x4000u; }  // 0x00BBGGRR

class Digits : public UiTest {
 protected:
  // Builds the same 110 x 20 strip in either format, so both drawing paths can be checked against
  // the same colours. Each call loads a new skin and replaces the widget pointer.
  void LoadDigits(uint8_t format) {
    std::vector<skinw::Picture> glyphs;
    for (int g = 0; g < 11; ++g) glyphs.push_back(Solid(10, 20, GlyphArgb(g)));
    skinw::DirectoryImage strip;
    strip.name = u"digits";
    strip.format = format;
    strip.frameCount = 11;
    strip.bytes = format == skinw::kBmp ? skinw::EncodeBmp24(skinw::SideBySide(glyphs))
                                        : skinw::EncodeTga32(skinw::SideBySide(glyphs));
    skinw::Skin skin;
    skin.images.push_back(strip);
    skinw::Page page;
    page.name = u"Main";
    page.backgroundFlag = 1;
    page.backgroundColour = 0xFFFFFF;
    skinw::Layer layer;
    skinw::Widget w = Box(0, 0, 50, 100, 70, 7);
    // The box covers (0, 50) to (100, 70) on a white page. Without a frame, a pixel that no glyph
    // covers stays white, which the tests rely on at row 60.
    w.style.frameWidth = 0;
    layer.widgets.push_back(w);
    page.layers.push_back(layer);
    skin.pages.push_back(page);
    LoadSkin(skin);
    ASSERT_NE(nullptr, Show(u"Main"));
    widget = doc().GetWidget(u"Main", 0, 0);
    widget->SetStripImage(doc().FindImage(u"digits"));
  }
  CWidget* widget = nullptr;
};

// Centring counts four full glyphs (40 pixels), but the point is drawn closer to its neighbours,
// so the run covers only 35. The samples for "2" and "." avoid the columns where glyphs overlap.
TEST_F(Digits, BitmapStripCentresTwelvePointFive) {
  LoadDigits(skinw::kBmp);
  widget->SetText(u"12.5");
  DrawDocument();
  // Starts at (100 - 40) / 2 + 7 = 37: "1" 37..46, "2" 47..56, "." at 55..64, "5" 62..71.
  EXPECT_EQ(0xFFFFFFu, frame->SurfacePixel(36, 60));
  EXPECT_EQ(GlyphRgb(1), frame->SurfacePixel(37, 60));
  EXPECT_EQ(GlyphRgb(2), frame->SurfacePixel(50, 60));
  EXPECT_EQ(GlyphRgb(10), frame->SurfacePixel(58, 60));
  EXPECT_EQ(GlyphRgb(5), frame->SurfacePixel(71, 60));
  EXPECT_EQ(0xFFFFFFu, frame->SurfacePixel(72, 60));
}

// The same 35-pixel run as for the bitmap strip, but starting 5 pixels further left; the two
// formats have their own start formulas.
TEST_F(Digits, PixelMapStripCentresTwelvePointFive) {
  LoadDigits(skinw::kTga);
  widget->SetText(u"12.5");
  DrawDocument();
  // Starts at (100 - 40 + 5) / 2 = 32: "1" 32..41, "2" 42..51, "." at 50..59, "5" 57..66.
  EXPECT_EQ(0xFFFFFFu, frame->SurfacePixel(31, 60));
  EXPECT_EQ(GlyphRgb(1), frame->SurfacePixel(32, 60));
  EXPECT_EQ(GlyphRgb(2), frame->SurfacePixel(45, 60));
  EXPECT_EQ(GlyphRgb(10), frame->SurfacePixel(54, 60));
  EXPECT_EQ(GlyphRgb(5), frame->SurfacePixel(66, 60));
  EXPECT_EQ(0xFFFFFFu, frame->SurfacePixel(67, 60));
}

TEST_F(Digits, LettersDrawNothing) {
  for (uint8_t format : {skinw::kBmp, skinw::kTga}) {
    LoadDigits(format);
    widget->SetText(u"AB");
    DrawDocument();
    // Steps of 3 cannot miss a glyph that is 10 pixels wide.
    for (int x = 0; x < 100; x += 3) ASSERT_EQ(0xFFFFFFu, frame->SurfacePixel(x, 60)) << x;
  }
}

TEST_F(Digits, AStripWithFrameCountZeroDividesAsOne) {
  LoadDigits(skinw::kBmp);
  ImageEntry* entry = doc().FindImage(u"digits");
  // Changes the document's own directory entry, which the widget's strip refers to, so no reload
  // is needed.
  entry->frameCount = 0;
  widget->SetText(u"0");
  DrawDocument();  // one glyph as wide as the strip: drawn from its start
  EXPECT_EQ(GlyphRgb(0), frame->SurfacePixel(5, 60));
  widget->SetKind(6);
  // Each draw now moves to the next frame. With a single frame the state has to wrap from 0 back
  // to 0.
  static_cast<CBoxWidget*>(widget)->SetAdvanceOnDraw(1);
  widget->SetState(0);
  entry->frameCount = 1;
  DrawDocument();
  EXPECT_EQ(0, widget->GetState());
}

}  // namespace
