// Drawing of pages, boxes, paths and bitmap boxes through PixovaU, probed on the
// graphics surface: colours by shape, fill, gradient and state, opacity, frames,
// list-row separators, paths, pictures and clipping at the content band.
#include <cstdlib>

#include "tests/ui/LayoutFixture.h"

using skinw::Rgb;
using skinw::Skin;

namespace {
// The colours lie far apart, so one sampled pixel tells which style colour was used even where a
// tolerance is allowed.
constexpr uint32_t kRed = Rgb(255, 0, 0), kBlue = Rgb(0, 0, 255), kGreen = Rgb(0, 200, 0), kGrey = Rgb(128, 128, 128),
                   kYellow = Rgb(255, 255, 0), kWhite = 0xFFFFFF;

// Compares the three low bytes one by one and ignores the top one. The tolerance is inclusive and
// per channel: 255 against 224 passes with 31 and fails with 30.
bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(d) > tolerance) return false;
  }
  return true;
}

class DrawTest : public UiTest {
 protected:
  // Loads one page holding `widgets`, shows it with its layer, clears to white and draws.
  void DrawPage(std::vector<skinw::Widget> widgets, skinw::Page* custom = nullptr) {
    // A custom page replaces `widgets` altogether, so it must itself be named P and hold layer 0,
    // which are shown below. A failed ASSERT leaves this helper but not the calling test.
    Skin s;
    s.pages.push_back(custom ? *custom : OneLayerPage(u"P", std::move(widgets)));
    ASSERT_EQ(Load(s), 1);
    ASSERT_EQ(doc().ShowPage(u"P"), 1);
    ASSERT_EQ(doc().ShowLayer(u"P", 0, 1), 1);
    Redraw();
  }
  void Redraw() {
    // Without the clear, pixels of the state drawn before would survive and could satisfy the next
    // check.
    frame_->ClearSurface(kWhite);
    doc().Draw(frame_->GetBackBufferDC(), nullptr);
  }
  uint32_t At(int x, int y) { return frame_->SurfacePixel(x, y); }
  // The index follows the order in which the widgets were given to the page's single layer.
  CWidget* W(int i) { return doc().GetWidget(u"P", 0, i); }
};

// Frame width 0 leaves the edge pixels to the fill, and the normal, pressed and disabled states
// get different colours.
skinw::Widget FilledBox(uint16_t l, uint16_t t, uint16_t r, uint16_t b) {
  skinw::Widget w = Box(l, t, r, b);
  w.style.frameWidth = 0;
  w.style.hasFill = 1;
  w.style.fillColour = kRed;
  w.style.pressedColour = kBlue;
  w.style.disabledColour = kGrey;
  return w;
}
}  // namespace

TEST_F(DrawTest, PageBackgroundFillsThePage) {
  skinw::Page p = OneLayerPage(u"P", {});
  p.backgroundFlag = 1;
  p.backgroundColour = Rgb(10, 20, 30);
  DrawPage({}, &p);
  for (auto [x, y] : {std::pair{0, 0}, {799, 479}, {400, 240}}) EXPECT_EQ(At(x, y), Rgb(10, 20, 30));
  doc().FindPage(u"P")->Show(0);
  Redraw();
  EXPECT_EQ(At(400, 240), kWhite);  // a hidden page draws nothing
}

TEST_F(DrawTest, BoxColoursByShapeFillAndState) {
  struct Shape {
    const char* name;
    uint8_t rounded, ellipse;
    bool cornerBlank;  // the rectangle's corner stays background
  } shapes[] = {{"rect", 0, 0, false}, {"rounded", 1, 0, true}, {"ellipse", 0, 1, true}};
  // Selected together with disabled is expected to look pressed: selection outranks the disabled
  // grey.
  struct State {
    const char* name;
    uint32_t flags;
    uint32_t fill;  // expected body colour with a plain fill
    bool gradientPressed;
  } states[] = {{"normal", 0, kRed, false},
                {"pressed", WF_PRESSED, kBlue, true},
                {"selected+disabled", WF_SELECTED | WF_DISABLED, kBlue, true},
                {"disabled", WF_DISABLED, kGrey, false}};
  for (const Shape& sh : shapes) {
    skinw::Widget fill = FilledBox(100, 100, 200, 200);
    fill.rounded = sh.rounded;
    fill.ellipse = sh.ellipse;
    // With radius 20 the corner arc is centred at (120,120); the sample (101,101) is about 27
    // pixels away from it and stays white. In the ellipse that sample is about 69 pixels from the
    // centre, where the radius is 50.
    for (int& r : fill.cornerRadii) r = 20;
    skinw::Widget grad = fill;
    grad.style.left = 300, grad.style.right = 400;
    grad.style.hasFill = 0;
    grad.style.hasGradient = 1;
    grad.style.gradientColour1 = kRed, grad.style.gradientColour2 = kBlue;
    grad.style.pressedGradientColour1 = kGreen, grad.style.pressedGradientColour2 = kYellow;
    grad.style.gradientStart = 0, grad.style.gradientEnd = 100;
    DrawPage({fill, grad});
    for (const State& st : states) {
      // The same two widgets go through all the states without a reload, so flags must not linger:
      // the last state, disabled alone, has to lose the selected look of the one before.
      W(0)->SetFlags(0xFF, st.flags);
      W(1)->SetFlags(0xFF, st.flags);
      Redraw();
      const std::string what = std::string(sh.name) + " " + st.name;
      EXPECT_EQ(At(150, 150), st.fill) << what;
      if (sh.cornerBlank) {
        EXPECT_EQ(At(101, 101), kWhite) << what;
        EXPECT_EQ(At(301, 101), kWhite) << what;
      } else {
        EXPECT_EQ(At(101, 101), st.fill) << what;
      }
      // Both samples lie 12 pixels inside a box 100 high, about 12% from either end of the
      // gradient. Red to blue has moved by roughly 31 per channel there, which the tolerance of 40
      // admits. Column 350 is the middle of the box, so the rounded and elliptic shapes cover it
      // too.
      const uint32_t top = At(350, 112), bottom = At(350, 188);
      if (st.flags == WF_DISABLED) {
        // Without a fill block the record keeps the default disabled colour.
        EXPECT_EQ(top, 0xE4E4E4u) << what;
        EXPECT_EQ(bottom, 0xE4E4E4u) << what;
      } else {
        const uint32_t first = st.gradientPressed ? kGreen : kRed, second = st.gradientPressed ? kYellow : kBlue;
        EXPECT_TRUE(Near(top, first, 40)) << what << std::hex << " " << top;
        EXPECT_TRUE(Near(bottom, second, 40)) << what << std::hex << " " << bottom;
      }
      EXPECT_EQ(At(250, 150), kWhite) << what;
    }
  }
}

TEST_F(DrawTest, NoFillNoGradientDrawsOnlyTheFrame) {
  skinw::Widget w = Box(100, 100, 200, 200);
  w.style.frameWidth = 2;
  w.style.frameColour = kBlue;
  w.style.fillColour = kRed;  // not used without HasFill
  DrawPage({w});
  EXPECT_EQ(At(150, 150), kWhite);
  // The frame straddles the box edge at x = 100, and its pixels may be blended with the white
  // around them, hence the wide tolerance.
  EXPECT_TRUE(Near(At(100, 150), kBlue, 60)) << std::hex << At(100, 150);
  EXPECT_EQ(At(95, 150), kWhite);
}

TEST_F(DrawTest, HalfOpacityFillUnderAnOpaqueFrame) {
  skinw::Widget w = FilledBox(100, 100, 200, 200);
  w.alpha = 50;
  w.style.frameWidth = 4;
  w.style.frameColour = kBlue;
  DrawPage({w});
  // Half red over white gives 255 in red and 127.5 in the other two channels; the tolerance takes
  // up the rounding.
  EXPECT_TRUE(Near(At(150, 150), Rgb(255, 128, 128), 3)) << std::hex << At(150, 150);
  EXPECT_EQ(At(100, 150), kBlue);  // the frame stays opaque
  auto* box = dynamic_cast<CBoxWidget*>(W(0));
  // The widget's alpha is a percentage: 50 becomes 0.5 in the fill and gradient colours, even
  // though this box has no gradient, while the frame colour keeps 1.0.
  EXPECT_FLOAT_EQ(box->fillRgba.a, 0.5f);
  EXPECT_FLOAT_EQ(box->gradientRgba2.a, 0.5f);
  EXPECT_FLOAT_EQ(box->frameRgba.a, 1.0f);
}

TEST_F(DrawTest, FrameWidthZeroDrawsNoFrame) {
  skinw::Widget w = FilledBox(100, 100, 200, 200);
  w.style.frameColour = kBlue;
  DrawPage({w});
  EXPECT_EQ(At(100, 150), kRed);
  EXPECT_EQ(At(199, 150), kRed);
  EXPECT_EQ(At(150, 100), kRed);
}

TEST_F(DrawTest, ListRowKindDrawsOnlyATopLine) {
  skinw::Widget w = Box(100, 100, 200, 200);
  w.kind = 9;
  w.style.frameWidth = 1;
  w.style.frameColour = kBlue;
  DrawPage({w});
  bool line = false;
  // The scan accepts the line on any row from 98 to 102, so the test does not depend on how a
  // one-pixel line is rounded at y = 100.
  for (int y = 98; y <= 102; ++y) line |= At(150, y) != kWhite;
  EXPECT_TRUE(line);
  EXPECT_EQ(At(100, 150), kWhite);
  EXPECT_EQ(At(150, 199), kWhite);
  EXPECT_EQ(At(199, 150), kWhite);
}

TEST_F(DrawTest, PathsFillAndFrame) {
  skinw::Widget two = skinw::PathWidget();
  // Two points enclose no area, so neither the fill nor the frame may appear. The sampling grid
  // below includes points on the diagonal itself, such as (50,50), where a stroked line would
  // show.
  two.points = {{10, 10}, {100, 100}};
  two.style.hasFill = 1;
  two.style.fillColour = kRed;
  two.style.frameWidth = 3;
  two.style.left = 10, two.style.top = 10, two.style.right = 100, two.style.bottom = 100;
  skinw::Widget tri = skinw::PathWidget();
  tri.points = {{200, 100}, {400, 100}, {400, 300}};  // last edge (400,300)->(200,100) not framed
  tri.style.hasFill = 1;
  tri.style.fillColour = kRed;
  tri.style.pressedColour = kBlue;
  tri.style.frameWidth = 3;
  tri.style.frameColour = kGreen;
  tri.style.left = 200, tri.style.top = 100, tri.style.right = 400, tri.style.bottom = 300;
  DrawPage({two, tri});
  for (int y = 0; y < 120; y += 5)
    for (int x = 0; x < 120; x += 5) ASSERT_EQ(At(x, y), kWhite) << x << "," << y;
  EXPECT_EQ(At(370, 150), kRed);
  // The frame's inner half lies under the fill; its outer half shows above the top edge.
  EXPECT_EQ(At(300, 98), kGreen);
  EXPECT_EQ(At(300, 101), kRed);
  EXPECT_EQ(At(300, 96), kWhite);
  // No frame along the closing edge: just outside it stays white.
  EXPECT_EQ(At(298, 202), kWhite);
  W(1)->SetFlags(0xFF, WF_PRESSED);
  Redraw();
  EXPECT_EQ(At(370, 150), kBlue);
  // Paths differ from boxes here: selected with disabled keeps the plain fill, where a box would
  // take the pressed colour.
  W(1)->SetFlags(0xFF, WF_SELECTED | WF_DISABLED);
  Redraw();
  EXPECT_EQ(At(370, 150), kRed);
}

TEST_F(DrawTest, BitmapKindFitsAPictureIntoTheBox) {
  skinw::Widget w = Box(100, 50, 420, 370);
  w.kind = 10;
  w.style.frameWidth = 0;
  DrawPage({w});
  // A row takes 640 * 3 = 1920 bytes, already a multiple of 4, so the buffer needs no row padding.
  std::vector<uint8_t> bits(640 * 3 * 480);
  for (size_t i = 0; i < bits.size(); i += 3) bits[i] = 0, bits[i + 1] = 0xFF, bits[i + 2] = 0;
  BITMAPINFOHEADER h = {40, 640, 480, 1, 24, BI_RGB, static_cast<DWORD>(bits.size()), 0, 0, 0, 0};
  W(0)->SetBitmap(bits.data(), &h, 0);
  bits.assign(bits.size(), 0);  // the widget keeps its own copy
  Redraw();
  // The picture is halved to 320 x 240 to fit the 320 x 320 box and centred, which leaves (320 -
  // 240) / 2 = 40 rows free above and below: it covers rows 90 to 329.
  EXPECT_EQ(At(260, 89), kWhite);
  EXPECT_EQ(At(260, 90), Rgb(0, 255, 0));
  EXPECT_EQ(At(100, 329), Rgb(0, 255, 0));
  EXPECT_EQ(At(260, 330), kWhite);
}

TEST_F(DrawTest, ScrolledWidgetIsClippedAtTheBand) {
  skinw::Widget title = FilledBox(0, 0, 800, 50);
  title.style.fillColour = kBlue;
  title.fixed = 1;
  skinw::Widget body = FilledBox(100, 60, 300, 200);
  skinw::Page p = OneLayerPage(u"P", {title, body});
  p.bandTop = 50;
  p.bandBottom = 480;
  DrawPage({}, &p);
  // The offset moves the body from rows 60..200 up to 30..170, while the fixed title stays at
  // 0..50.
  doc().FindPage(u"P")->scrollOffset = -30;
  Redraw();
  // The surface itself is not clipped at the band: the body, drawn after the title, covers it from
  // row 30 down.
  EXPECT_EQ(At(200, 40), kRed);  // drawn on the surface at 30..170
  EXPECT_EQ(At(200, 20), kBlue);
  // Flushed to a window DC: only the part inside the band is copied.
  HDC dc = frame_->GetBackBufferDC();
  RECT all = {0, 0, 800, 480};
  HBRUSH white = CreateSolidBrush(kWhite);
  // The DC is painted white first, so that what is found in it afterwards comes from the
  // single-widget draws below.
  FillRect(dc, &all, white);
  DeleteObject(white);
  W(1)->Draw(dc, nullptr, 0, 1);
  EXPECT_EQ(GetPixel(dc, 200, 45), kWhite);
  EXPECT_EQ(GetPixel(dc, 200, 55), kRed);
  EXPECT_EQ(GetPixel(dc, 200, 169), kRed);
  EXPECT_EQ(GetPixel(dc, 200, 171), kWhite);
  // A fixed widget is not held to the band: row 20 lies above bandTop and is still copied.
  W(0)->Draw(dc, nullptr, 0, 1);
  EXPECT_EQ(GetPixel(dc, 200, 20), kBlue);
}

TEST_F(DrawTest, TextIsDrawnInsideTheMargins) {
  skinw::Widget w = Box(10, 20, 110, 60);
  w.style.frameWidth = 0;
  w.text = u"WW";
  w.font.size = 20;
  w.font.marginLeft = 5, w.font.marginRight = 3, w.font.marginTop = 4, w.font.marginBottom = 6;
  w.font.hAlign = 0;
  DrawPage({w});
  // The returned rectangle is the box less its margins: 10 + 5, 20 + 4, 110 - 3 and 60 - 6.
  const RECT box = W(0)->DrawText(10, 20, 110, 60, nullptr, 0);
  EXPECT_EQ(box.left, 15);
  EXPECT_EQ(box.top, 24);
  EXPECT_EQ(box.right, 107);
  EXPECT_EQ(box.bottom, 54);
  // Left-aligned: the ink starts inside the left margin.
  int firstInk = -1;
  // The columns are scanned from the left. The break leaves the inner loop, and the outer one then
  // stops because firstInk is set; with no ink at all it stays -1 and the first check below fails.
  for (int x = 0; x < 120 && firstInk < 0; ++x)
    for (int y = 20; y < 60; ++y)
      if (At(x, y) != kWhite) {
        firstInk = x;
        break;
      }
  EXPECT_GE(firstInk, 15);
  EXPECT_LT(firstInk, 20);
  W(0)->SetEnabled(0);
  Redraw();
  bool grey = false;
  for (int y = 24; y < 54; ++y)
    for (int x = 15; x < 107; ++x) grey |= Near(At(x, y), 0xC6C6C6, 8);
  EXPECT_TRUE(grey);
}

TEST_F(DrawTest, BitmapKeepsWhatADrawReads) {
  skinw::Widget w = Box(0, 0, 40, 40);
  w.kind = 10;
  DrawPage({w});
  // An 8-bit header without image size: the widget copies the caller's 16 bytes only
  // and still holds what a 24-bit draw reads (ASan checks both sides).
  std::vector<uint8_t> small(16, 0x40);
  // Without an image size the length has to come from the dimensions: 4 rows of 4 bytes make 16.
  // Read as 24-bit, the same picture would take 4 rows of 12 bytes, 48 in all.
  BITMAPINFOHEADER h = {40, 4, -4, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  W(0)->SetBitmap(small.data(), &h, 1);
  EXPECT_EQ(doc().DrawWidget(frame_->GetBackBufferDC(), u"P", 0, 0), 1);
  Redraw();
  // Null bits with a valid header must leave the widget drawable. No pixel is checked; the redraw
  // has to finish.
  W(0)->SetBitmap(nullptr, &h, 0);
  Redraw();
}
