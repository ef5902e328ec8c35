// Pages and layers: loading layer blocks on first show, unloading on a page switch,
// the control operations for screens, edge anchoring and scroll ranges, and layer
// blocks the loader refuses.
#include "tests/ui/LayoutFixture.h"

#include "tests/support/TestConsole.h"

using skinw::Skin;

namespace {
// Box 1 of layer 0 lies wholly inside box 0, which the pen test relies on. Layer 1 has the id 7,
// so a layer's id can be told from its index.
Skin TwoPages() {
  Skin s;
  skinw::Page a = OneLayerPage(u"A", {Box(0, 0, 100, 50, 0), Box(10, 10, 60, 40, 1), Box(200, 0, 300, 50, 2),
                                      Box(0, 100, 50, 150, 3), Box(60, 100, 90, 150, 4)});
  skinw::Layer second;
  second.id = 7;
  second.widgets = {Box(0, 200, 40, 240)};
  a.layers.push_back(second);
  s.pages.push_back(a);
  s.pages.push_back(OneLayerPage(u"B", {Box(5, 5, 15, 15)}));
  return s;
}
}  // namespace

TEST_F(UiTest, ShowPageReadsTheLayerBlockOnce) {
  ASSERT_EQ(Load(TwoPages()), 1);
  CLayoutPage* a = doc().FindPage(u"A");
  ASSERT_EQ(doc().ShowPage(u"A"), 1);
  CWidget* w = doc().GetWidget(u"A", 0, 1);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(doc().ShowPage(u"A"), 1);
  // One read served both layers, and the second ShowPage added none.
  EXPECT_EQ(a->layerBlockReads, 1u);
  EXPECT_EQ(doc().GetWidget(u"A", 0, 1), w);  // neither reloaded nor unloaded
  EXPECT_EQ(doc().currentPage, a);
  EXPECT_EQ(a->visible, 1);
  // Layers of a freshly loaded page are hidden.
  EXPECT_EQ(a->layers[0]->visible, 0);
  EXPECT_EQ(a->loadedLayerCount, 2);
  EXPECT_EQ(a->layers[1]->id, 7);
}

TEST_F(UiTest, ShowingAnotherPageDeletesTheWidgets) {
  ASSERT_EQ(Load(TwoPages()), 1);
  ASSERT_EQ(doc().ShowPage(u"A"), 1);
  ASSERT_NE(doc().GetWidget(u"A", 0, 0), nullptr);
  // Unloads page A and deletes its widgets, so a CWidget pointer fetched earlier must not be used
  // after this. The CLayoutPage object stays and can be shown again.
  ASSERT_EQ(doc().ShowPage(u"B"), 1);
  EXPECT_EQ(doc().GetWidget(u"A", 0, 0), nullptr);
  EXPECT_EQ(doc().FindPage(u"A")->loaded, 0);
  EXPECT_EQ(doc().SetWidgetText(u"A", 0, 0, u"x"), 0);
  ASSERT_EQ(doc().ShowPage(u"A"), 1);
  // Fetched anew, since showing the page builds new widgets.
  CWidget* again = doc().GetWidget(u"A", 0, 0);
  ASSERT_NE(again, nullptr);
  // The counter survives unloading: one read for each time the page was loaded.
  EXPECT_EQ(doc().FindPage(u"A")->layerBlockReads, 2u);
  EXPECT_EQ(doc().GetWidget(u"B", 0, 0), nullptr);
  EXPECT_EQ(doc().SetWidgetText(u"A", 0, 0, u"x"), 1);
  EXPECT_EQ(std::u16string(again->GetTextPointer()), u"x");
}

TEST_F(UiTest, ControlOperationsFailQuietly) {
  ASSERT_EQ(Load(TwoPages()), 1);
  // Page B not loaded yet.
  EXPECT_EQ(doc().SetWidgetText(u"B", 0, 0, u"x"), 0);
  RECT r;
  // On failure the caller's rectangle is still returned, with all edges at -1, so that it can be
  // told from a real position.
  EXPECT_EQ(doc().MoveWidgetEdge(&r, u"B", 0, 0, 0, 5), &r);
  EXPECT_EQ(r.left, -1);
  EXPECT_EQ(r.top, -1);
  EXPECT_EQ(r.right, -1);
  EXPECT_EQ(r.bottom, -1);
  // No current page: DrawWidget draws nothing.
  EXPECT_EQ(doc().DrawWidget(frame_->GetBackBufferDC(), u"A", 0, 0), 0);
  ASSERT_EQ(doc().ShowPage(u"A"), 1);
  EXPECT_EQ(doc().DrawWidget(frame_->GetBackBufferDC(), u"A", 0, 0), 1);
  EXPECT_EQ(doc().GetWidget(u"A", 0, 5), nullptr);  // index = widget count
  EXPECT_EQ(doc().FindPage(u"A")->GetWidget(0, 5), nullptr);
  EXPECT_EQ(doc().GetWidget(u"A", 2, 0), nullptr);
  EXPECT_EQ(doc().GetWidget(u"Z", 0, 0), nullptr);
  EXPECT_EQ(doc().ShowLayer(u"A", 2, 1), 0);
  EXPECT_EQ(doc().ShowLayer(u"A", 1, 1), 1);
  EXPECT_EQ(doc().FindPage(u"A")->layers[1]->visible, 1);
  EXPECT_EQ(doc().SetWidgetEnabled(u"A", 0, 9, 0), 0);

  // SetWidgetsVisible: first 3 and last 2 change nothing; a range past the layer is cut.
  for (int i = 0; i < 5; ++i) doc().GetWidget(u"A", 0, i)->SetVisible(0);
  // The arguments are first and last index. With 3 and 2 the range is empty, yet the call
  // succeeds; only a missing layer gives 0.
  EXPECT_EQ(doc().SetWidgetsVisible(u"A", 0, 3, 2, 1), 1);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(doc().GetWidget(u"A", 0, i)->IsVisible());
  // The last index is cut to 4, the layer's last widget, so 3 and 4 appear while 2 stays hidden.
  EXPECT_EQ(doc().SetWidgetsVisible(u"A", 0, 3, 200, 1), 1);
  EXPECT_FALSE(doc().GetWidget(u"A", 0, 2)->IsVisible());
  EXPECT_TRUE(doc().GetWidget(u"A", 0, 3)->IsVisible());
  EXPECT_TRUE(doc().GetWidget(u"A", 0, 4)->IsVisible());
  EXPECT_EQ(doc().SetWidgetsVisible(u"A", 9, 0, 1, 1), 0);

  EXPECT_EQ(doc().SetWidgetEnabled(u"A", 0, 1, 0), 1);
  EXPECT_EQ(doc().GetWidget(u"A", 0, 1)->GetFlags() & WF_DISABLED, WF_DISABLED);
  EXPECT_EQ(doc().SetWidgetSelected(u"A", 0, 1, 1), 1);
  // The flag bit itself is returned, not 1, so callers should test for non-zero.
  EXPECT_EQ(doc().GetWidget(u"A", 0, 1)->IsSelected(), 4u);
  EXPECT_EQ(doc().SetWidgetState(u"A", 0, 1, 3), 1);
  EXPECT_EQ(doc().GetWidget(u"A", 0, 1)->GetState(), 3);

  RECT prev;
  EXPECT_EQ(doc().GetWidgetRect(u"A", 0, 1, &r), 1);
  EXPECT_EQ(r.left, 10);
  // The old rectangle goes to the first argument: prev receives 10, 10, 60, 40 before the widget
  // takes 1, 2, 3, 4.
  doc().SetWidgetRect(&prev, u"A", 0, 1, 1, 2, 3, 4);
  EXPECT_EQ(prev.left, 10);
  EXPECT_EQ(prev.bottom, 40);
  // Edge 2 is the right one. Moving it to 50 shifts the widget instead of stretching it: the width
  // 3 - 1 = 2 is kept, so left becomes 48.
  doc().MoveWidgetEdge(&prev, u"A", 0, 1, 2, 50);
  EXPECT_EQ(prev.left, 1);
  doc().GetWidgetRect(u"A", 0, 1, &r);
  EXPECT_EQ(r.left, 48);
  EXPECT_EQ(r.right, 50);
  EXPECT_EQ(r.top, 2);
  // Hides both the layer and the widgets in it, where ShowLayer is only checked for the layer's
  // own flag.
  ASSERT_EQ(doc().ShowLayerWidgets(u"A", 0, 0), 1);
  EXPECT_EQ(doc().FindPage(u"A")->layers[0]->visible, 0);
  EXPECT_FALSE(doc().GetWidget(u"A", 0, 0)->IsVisible());
}

TEST_F(UiTest, LaterWidgetTakesThePenFirst) {
  ASSERT_EQ(Load(TwoPages()), 1);
  ASSERT_EQ(doc().ShowPage(u"A"), 1);
  CLayer* layer = doc().GetLayer(u"A", 0);
  EXPECT_EQ(layer->OnPenDown(20, 20), nullptr);  // hidden layer
  layer->SetVisible(1);
  // The point lies in boxes 0 and 1; the later one is drawn on top and so gets the pen. At (80,
  // 20) box 1 has ended, at 60, and box 0 takes it.
  EXPECT_EQ(layer->OnPenDown(20, 20), doc().GetWidget(u"A", 0, 1));
  EXPECT_EQ(layer->OnPenDown(80, 20), doc().GetWidget(u"A", 0, 0));
  EXPECT_EQ(layer->OnPenDown(500, 400), nullptr);
}

TEST_F(UiTest, InactiveLayerNeitherDrawsNorTakesThePen) {
  Skin s;
  skinw::Page p = OneLayerPage(u"P", {Box(0, 0, 100, 100)});
  p.layers[0].inactive = 1;
  p.layers[0].widgets[0].style.hasFill = 1;
  p.layers[0].widgets[0].style.fillColour = skinw::Rgb(255, 0, 0);
  s.pages.push_back(p);
  ASSERT_EQ(Load(s), 1);
  ASSERT_EQ(doc().ShowPage(u"P"), 1);
  // Showing the layer succeeds, so what keeps it from drawing below is the inactive flag and not a
  // hidden layer.
  ASSERT_EQ(doc().ShowLayer(u"P", 0, 1), 1);
  // White differs from the widget's red fill, so any drawing would be seen at (50, 50).
  frame_->ClearSurface(0xFFFFFF);
  doc().Draw(frame_->GetBackBufferDC(), nullptr);
  EXPECT_EQ(frame_->SurfacePixel(50, 50), 0xFFFFFFu);
  EXPECT_EQ(doc().GetLayer(u"P", 0)->OnPenDown(50, 50), nullptr);
}

TEST_F(UiTest, BottomAnchoredWidgetFollowsTheScreen) {
  Skin s;
  skinw::Widget bottom = Box(0, 430, 100, 480);
  bottom.edgeAnchor = 3;
  s.pages.push_back(OneLayerPage(u"P", {bottom, Box(0, 0, 10, 10)}));
  ASSERT_EQ(Load(s), 1);
  ASSERT_EQ(doc().ShowPage(u"P"), 1);
  RECT r;
  doc().GetWidgetRect(u"P", 0, 0, &r);
  EXPECT_EQ(r.top, 430);
  EXPECT_EQ(r.bottom, 480);
  MakeFrame(800, 560);
  ASSERT_EQ(Load(s), 1);
  ASSERT_EQ(doc().ShowPage(u"P"), 1);
  doc().GetWidgetRect(u"P", 0, 0, &r);
  // The window is 560 - 480 = 80 pixels taller than the design, so both edges move by 80: 430 to
  // 510 and 480 to 560. The second box has no such anchor and stays at the top.
  EXPECT_EQ(r.top, 510);
  EXPECT_EQ(r.bottom, 560);
  doc().GetWidgetRect(u"P", 0, 1, &r);
  EXPECT_EQ(r.top, 0);
}

TEST_F(UiTest, TallContentMakesThePageScrollable) {
  Skin s;
  s.pages.push_back(OneLayerPage(u"Tall", {Box(0, 0, 10, 10), Box(0, 400, 10, 520)}));
  s.pages.push_back(OneLayerPage(u"Short", {Box(0, 0, 10, 480)}));
  // Design height 480; the window is 20 pixels taller.
  MakeFrame(800, 500);
  ASSERT_EQ(Load(s), 1);
  ASSERT_EQ(doc().ShowPage(u"Tall"), 1);
  CLayoutPage* tall = doc().FindPage(u"Tall");
  EXPECT_EQ(tall->scrollingAllowed, 1);
  // The lowest widget ends at 520: less the design height 480 and the 20 extra pixels, plus a
  // margin of 30, that leaves a range of 50.
  EXPECT_EQ(tall->scrollMax, 520 - 480 - 20 + 30);
  EXPECT_EQ(tall->scrollMin, 0);
  ASSERT_EQ(doc().ShowPage(u"Short"), 1);
  // Its content ends at 480, within the 500-pixel window.
  EXPECT_EQ(doc().FindPage(u"Short")->scrollingAllowed, 0);
}

TEST_F(UiTest, DamagedLayerBlocksLeaveThePageUnloaded) {
  TestConsole console;
  struct Case {
    const char* what;
    std::function<void(Skin&)> damage;
  } cases[] = {
      {"61 widgets",
       [](Skin& s) {
         // These come on top of the box the page already has, so the layer is over the limit of
         // 60.
         for (int i = 0; i < 61; ++i) s.pages[1].layers[0].widgets.push_back(Box(0, 0, 1, 1));
       }},
      {"widget type 2",
       [](Skin& s) {
         skinw::Widget w;
         w.type = 2;
         s.pages[1].layers[0].widgets.push_back(w);
       }},
      {"list layer type", [](Skin& s) { s.pages[1].layers[0].type = 9; }},
      {"truncated", [](Skin& s) { s.formatWord = 77; }},
  };
  for (auto& c : cases) {
    Skin s;
    s.pages.push_back(OneLayerPage(u"Good", {Box(0, 0, 10, 10)}));
    s.pages.push_back(OneLayerPage(u"Bad", {Box(0, 0, 10, 10)}));
    c.damage(s);
    std::string bytes, error;
    skinw::Layout layout;
    ASSERT_TRUE(skinw::Build(s, &bytes, &error, &layout)) << error;
    // The format word 77 only marks this case. The archive is cut 20 bytes into the bad page's
    // first widget record, which leaves the page headers whole.
    if (s.formatWord == 77) bytes.resize(layout.At("page[1].layer[0].widget[0]") + 20);
    // The load succeeds in all cases, because layer blocks are not read until their page is shown.
    ASSERT_EQ(frame_->LoadSkinBytes(bytes), 1) << c.what;
    ASSERT_EQ(doc().ShowPage(u"Good"), 1);
    EXPECT_EQ(doc().ShowPage(u"Bad"), 0) << c.what;
    // The failed switch must not cost the user the current page: it stays current and keeps its
    // widgets.
    EXPECT_EQ(doc().currentPage, doc().FindPage(u"Good")) << c.what;
    EXPECT_EQ(doc().FindPage(u"Bad")->loaded, 0);
    EXPECT_EQ(doc().GetWidget(u"Bad", 0, 0), nullptr);
    EXPECT_NE(doc().GetWidget(u"Good", 0, 0), nullptr);
  }
  // Checked after the loop, as the console has gathered the messages of all cases by then.
  EXPECT_TRUE(console.WaitForPart(u"widgets, at most 60"));
  EXPECT_TRUE(console.WaitForPart(u"widget type 2 has no class"));
}

TEST_F(UiTest, ForwardParentAndFourthChildAreIgnored) {
  Skin s;
  std::vector<skinw::Widget> w;
  w.push_back(Box(0, 0, 100, 100, 0));
  for (int i = 1; i <= 4; ++i) {
    w.push_back(Box(0, 0, 10, 10, static_cast<uint8_t>(i)));
    w.back().parentId = 0;
  }
  w.push_back(Box(0, 0, 10, 10, 5));
  // Widgets are linked while the records are read in order, so a parent must come before its
  // children. Id 6 is not there yet, and the link is dropped.
  w.back().parentId = 6;  // names a later widget
  w.push_back(Box(0, 0, 10, 10, 6));
  s.pages.push_back(OneLayerPage(u"P", w));
  ASSERT_EQ(Load(s), 1);
  ASSERT_EQ(doc().ShowPage(u"P"), 1);
  CWidget* parent = doc().GetWidget(u"P", 0, 0);
  // Four widgets name id 0 as parent but only three are taken. They keep record order, so child 2
  // is widget 3 and the fourth is left without a parent.
  EXPECT_EQ(parent->GetChildCount(), 3);
  EXPECT_EQ(parent->GetChild(2), doc().GetWidget(u"P", 0, 3));
  EXPECT_EQ(parent->GetChild(3), nullptr);
  EXPECT_EQ(doc().GetWidget(u"P", 0, 6)->GetChildCount(), 0);
  EXPECT_EQ(doc().GetWidget(u"P", 0, 1)->GetChildCount(), 0);
}

TEST_F(UiTest, OverlongPointListKeepsTheFirstHundred) {
  Skin s;
  skinw::Widget path = skinw::PathWidget();
  for (int i = 0; i < 101; ++i) path.points.push_back({i, 2 * i});
  path.style.left = 1, path.style.top = 2, path.style.right = 3, path.style.bottom = 4;
  s.pages.push_back(OneLayerPage(u"P", {path, Box(7, 8, 9, 10, 1)}));
  ASSERT_EQ(Load(s), 1);
  ASSERT_EQ(doc().ShowPage(u"P"), 1);
  auto* p = dynamic_cast<CPathWidget*>(doc().GetWidget(u"P", 0, 0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetPointCount(), 100);
  PixovaPoint pt;
  // Index 99 is the last point kept: y = 2 * 99 = 198.
  EXPECT_EQ(p->GetPoint(&pt, 99)->y, 198);
  RECT r;
  p->GetRect(&r);
  // The points begin at x = 0, so a left of 1 shows that the rectangle was not computed from them.
  EXPECT_EQ(r.left, 1);  // the style block's rectangle
  doc().GetWidgetRect(u"P", 0, 1, &r);
  // The point beyond the limit must still be consumed from the block, or this record would be read
  // from the wrong position.
  EXPECT_EQ(r.left, 7);  // the next record was read in step
  EXPECT_EQ(r.bottom, 10);
}

TEST_F(UiTest, HidingAPageStopsItsAnimations) {
  Skin s;
  skinw::DirectoryImage strip;
  strip.name = u"anim";
  strip.frameCount = 3;
  strip.bytes = skinw::EncodeBmp24(skinw::MakeFill({30, 10, 0xFF00FF00}));
  s.images.push_back(strip);
  skinw::Widget w = Box(0, 0, 10, 10);
  w.kind = 6;
  w.animationRate = 10;
  s.pages.push_back(OneLayerPage(u"P", {w}));
  ASSERT_EQ(Load(s), 1);
  ASSERT_EQ(doc().ShowPage(u"P"), 1);
  CWidget* widget = doc().GetWidget(u"P", 0, 0);
  widget->SetStripImage(doc().FindImage(u"anim"));
  const uint8_t slot = doc().StartAnimation(widget, 10);
  ASSERT_EQ(slot, 0);
  // The test stores the slot in the widget itself; hiding the page must reset it to 0xFF, the
  // value for no timer, and free the slot in the document.
  widget->animationTimer = slot;
  EXPECT_EQ(doc().FindPage(u"P")->animating, 1);
  doc().FindPage(u"P")->Show(0);
  EXPECT_EQ(widget->GetAnimationTimer(), 0xFF);
  EXPECT_EQ(doc().animations[0], nullptr);
  EXPECT_EQ(doc().FindPage(u"P")->animating, 0);
}

TEST_F(UiTest, CallbacksPostTheWidgetMessages) {
  Skin s;
  s.pages.push_back(OneLayerPage(u"System", {Box(0, 0, 5, 5)}));
  ASSERT_EQ(Load(s), 1);
  // The page is not named in the message. Layer and index go into wParam, 3 in the high word and 9
  // in the low one, and the last two arguments form lParam the same way.
  doc().onWidgetPressed(u"Main", 3, 9, 0x8001, 0xFFFF);
  doc().NotifyClicked(u"Main", 3, 9, 0x8001, 2);
  // On the page System a click becomes a popup message instead: widget 4 arrives as button 2.
  // Widgets 1 and 8 post nothing.
  doc().NotifyClicked(u"System", 0, 4, 5, 6);
  doc().NotifyClicked(u"System", 0, 1, 5, 6);  // not a button of the popup
  doc().NotifyClicked(u"System", 0, 8, 5, 6);
  frame_->Pump();
  const auto pressed = frame_->MessagesOf(WM_WIDGET_PRESSED);
  ASSERT_EQ(pressed.size(), 1u);
  EXPECT_EQ(pressed[0].wParam, (3u << 16) | 9u);
  // The top bit of 0x8001 is set, so packing through a signed 32-bit value would give
  // 0xFFFFFFFF8001FFFF on a 64-bit build.
  EXPECT_EQ(static_cast<uint64_t>(pressed[0].lParam), 0x8001FFFFull);  // 32 bits, no sign extension
  const auto clicked = frame_->MessagesOf(WM_WIDGET_CLICKED);
  // One message only: the clicks on System must not be posted as widget clicks as well.
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(static_cast<uint64_t>(clicked[0].lParam), 0x80010002ull);
  const auto popup = frame_->MessagesOf(WM_POPUP_BUTTON);
  ASSERT_EQ(popup.size(), 1u);
  EXPECT_EQ(popup[0].wParam, 2u);
  EXPECT_EQ(static_cast<uint64_t>(popup[0].lParam), 0x00050006ull);
}

TEST_F(UiTest, APageThatStopsBeingCurrentStopsItsFlick) {
  ASSERT_EQ(Load(TwoPages()), 1);
  ASSERT_EQ(doc().ShowPage(u"A"), 1);
  CLayoutPage* a = doc().FindPage(u"A");
  // Set by hand, so no pen movement or timer is needed to have a flick running.
  a->flickRunning = 1;
  ASSERT_EQ(doc().ShowPage(u"B"), 1);
  EXPECT_EQ(a->flickRunning, 0);
  CLayoutPage* b = doc().FindPage(u"B");
  b->flickRunning = 1;
  // Unlike ShowPage with another page, this ends the flick but leaves the widgets loaded.
  doc().SetCurrentPage(nullptr);
  EXPECT_EQ(b->flickRunning, 0);
  EXPECT_EQ(b->loaded, 1);  // not unloaded
  EXPECT_EQ(doc().currentPage, nullptr);
}

TEST_F(UiTest, ExtremeCoordinatesSaturate) {
  Skin s;
  skinw::Widget line = skinw::LineWidget();
  // The extreme values make the anchor shift overflow unless it is clamped.
  line.points = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}};
  line.edgeAnchor = 3;
  skinw::Widget low = skinw::PathWidget();
  low.points = {{0, INT32_MIN}, {5, INT32_MIN}, {9, INT32_MIN}};
  low.edgeAnchor = 3;
  s.pages.push_back(OneLayerPage(u"P", {line, low}));
  MakeFrame(800, 400);  // 80 pixels shorter than the design height
  ASSERT_EQ(Load(s), 1);
  ASSERT_EQ(doc().ShowPage(u"P"), 1);
  RECT r;
  doc().GetWidgetRect(u"P", 0, 0, &r);
  EXPECT_EQ(r.left, INT32_MIN);
  EXPECT_EQ(r.right, INT32_MAX);
  // The shift is 400 - 480 = -80. INT32_MIN can't go lower and stays, while the bottom has room
  // and moves to INT32_MAX - 80.
  EXPECT_EQ(r.top, INT32_MIN);
  EXPECT_EQ(r.bottom, INT32_MAX - 80);
  // The same sum as for the tall page, with -80 as the extra height: subtracting it adds 80. Taken
  // from left to right, no step exceeds INT32_MAX.
  EXPECT_EQ(doc().FindPage(u"P")->scrollMax, INT32_MAX - 80 - 480 + 80 + 30);
  auto* path = dynamic_cast<CPathWidget*>(doc().GetWidget(u"P", 0, 1));
  PixovaPoint p;
  // The points are shifted along with the rectangle, so each coordinate has to be clamped too.
  EXPECT_EQ(path->GetPoint(&p, 0)->y, INT32_MIN);
}
