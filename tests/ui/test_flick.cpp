// Drag scrolling and flick of a page's content band, in virtual time: the 30-pixel
// threshold, the step limit, the velocity decay per five ticks, taps that stop the
// content, and a page left mid-flick.
#include <gtest/gtest.h>

#include <vector>

#include "tests/ui/ScreenFixture.h"
#include "ui/LayoutDocument_touch.h"

using namespace iutest;

namespace {

class Flick : public UiTest {
 protected:
  // Page "Long": content band from y 80 to the bottom; a title widget above the band
  // (id 1), a widget inside it (id 2) and a tall filler whose bottom sets the range:
  // extent = bottom - 480 + 30.
  void LoadPages(uint16_t contentBottom) {
    skinw::Skin skin;
    for (const char16_t* name : {u"Long", u"Other"}) {
      skinw::Page page;
      page.name = name;
      page.bandTop = 80;
      skinw::Layer layer;
      skinw::Widget title = Box(1, 10, 10, 200, 60);
      title.fixed = 1;
      layer.widgets.push_back(title);
      layer.widgets.push_back(Box(2, 600, 200, 700, 260));
      skinw::Widget filler = Box(3, 0, 2000, 10, contentBottom, 3);
      filler.touchable = 0;
      layer.widgets.push_back(filler);
      page.layers.push_back(layer);
      skin.pages.push_back(page);
    }
    LoadSkin(skin);
    page = Show(u"Long");
    ASSERT_NE(nullptr, page);
    ASSERT_TRUE(page->scrollingAllowed);
    ASSERT_EQ(contentBottom - 480 + 30, page->scrollMax);
  }

  // Starts a flick at `speed` pixels per tick towards the end of the content.
  void StartFlick(int32_t speed) {
    ceplat::AdvanceClock(1000);
    ASSERT_EQ(-1, doc().OnPenDown(400, 400));
    doc().OnPenMove(400, 400 - speed);
    doc().OnPenUp(400, 400 - speed);
    ASSERT_TRUE(page->flickRunning);
    ASSERT_EQ(-speed, page->flickVelocity);
  }

  // One flick period: the timer fires and its procedure runs.
  void Tick() {
    ceplat::AdvanceClock(100);
    frame->Pump();
  }

  CLayoutPage* page = nullptr;
};

TEST_F(Flick, AMoveOf29PixelsScrollsNothingAnd30ScrollsBy30) {
  LoadPages(3000);
  ASSERT_EQ(-1, doc().OnPenDown(400, 300));
  doc().OnPenMove(400, 271);
  EXPECT_EQ(0, page->scrollOffset);
  EXPECT_EQ(0, frame->redraws);
  doc().OnPenMove(400, 270);
  EXPECT_EQ(-30, page->scrollOffset);
  EXPECT_EQ(1, frame->redraws);
  // Larger moves scroll at most a tenth of the page height.
  doc().OnPenMove(400, 170);
  EXPECT_EQ(-78, page->scrollOffset);
  doc().OnPenUp(400, 170);
}

TEST_F(Flick, VelocityNeverExceedsATenthOfThePageHeight) {
  LoadPages(3000);
  ceplat::AdvanceClock(1000);
  doc().OnPenDown(400, 450);
  doc().OnPenMove(400, 250);
  EXPECT_EQ(-48, page->flickVelocity);
  doc().OnPenUp(400, 250);
  EXPECT_EQ(-48, page->flickVelocity);
  Tick();
  EXPECT_EQ(-96, page->scrollOffset);
}

TEST_F(Flick, VelocityDecaysEveryFiveTicksWithARedrawPerTick) {
  LoadPages(3000);
  StartFlick(40);
  std::vector<int32_t> steps;
  for (int i = 0; i < 200 && page->flickRunning; ++i) {
    const int32_t before = page->scrollOffset;
    const int redraws = frame->redraws;
    Tick();
    steps.push_back(before - page->scrollOffset);
    EXPECT_EQ(redraws + 1, frame->redraws);
  }
  std::vector<int32_t> expected;
  for (int32_t v : {40, 32, 25, 20, 16, 12, 9, 7, 5, 4, 3, 2, 1})
    for (int k = 0; k < 5; ++k) expected.push_back(v);
  EXPECT_EQ(expected, steps);
  EXPECT_FALSE(page->flickRunning);
  // The timer is gone: more time moves nothing.
  const int32_t at = page->scrollOffset;
  Tick();
  EXPECT_EQ(at, page->scrollOffset);
}

TEST_F(Flick, StopsAtTheEndOfTheRange) {
  LoadPages(2600);  // extent 2150: the flick runs out of content
  page->scrollOffset = -2000;
  StartFlick(40);
  for (int i = 0; i < 50 && page->flickRunning; ++i) Tick();
  EXPECT_FALSE(page->flickRunning);
  EXPECT_EQ(-page->scrollMax, page->scrollOffset);
}

TEST_F(Flick, ATapInTheBandStopsTheContentUnseenAndATapAboveReachesItsWidget) {
  LoadPages(3000);
  StartFlick(40);
  frame->messages.clear();
  // Above the band: the title gets the press, the content keeps running.
  EXPECT_EQ(0, doc().OnPenDown(100, 30));
  doc().OnPenUp(100, 30);
  EXPECT_TRUE(page->flickRunning);
  frame->Pump();
  EXPECT_EQ(1u, Count(WM_WIDGET_PRESSED));
  // Inside the band, on a widget: the tap only stops the content.
  ceplat::AdvanceClock(200);
  frame->messages.clear();
  const int32_t offset = page->scrollOffset;
  const int redraws = frame->redraws;
  EXPECT_EQ(0, doc().OnPenDown(650, 230 + offset));
  EXPECT_FALSE(page->flickRunning);
  EXPECT_EQ(redraws + 1, frame->redraws);  // the content shown at rest, without the scroll bar
  frame->Pump();
  EXPECT_EQ(0u, Count(WM_WIDGET_PRESSED));
  Tick();
  EXPECT_EQ(offset, page->scrollOffset);
}

TEST_F(Flick, APageLeftMidFlickTakesItsFirstTapOnReturn) {
  LoadPages(3000);
  StartFlick(40);
  ASSERT_EQ(1, doc().ShowPage(u"Other"));
  Tick();
  EXPECT_EQ(0, doc().currentPage->scrollOffset);  // the other page does not move
  page = Show(u"Long");
  ASSERT_NE(nullptr, page);
  EXPECT_FALSE(page->flickRunning);
  frame->messages.clear();
  ceplat::AdvanceClock(500);
  EXPECT_EQ(0, doc().OnPenDown(650, 230 + page->scrollOffset));
  frame->Pump();
  EXPECT_EQ(1u, Count(WM_WIDGET_PRESSED));
}

TEST_F(Flick, ADragThatStartsOnAWidgetTakesItsPressAway) {
  LoadPages(3000);
  ceplat::AdvanceClock(1000);
  ASSERT_EQ(0, doc().OnPenDown(650, 230));
  CWidget* w = doc().GetWidget(u"Long", 0, 1);
  EXPECT_TRUE(w->GetFlags() & WF_PRESSED);
  doc().OnPenMove(650, 200);
  EXPECT_FALSE(w->GetFlags() & WF_PRESSED);
  EXPECT_EQ(-30, page->scrollOffset);
  doc().OnPenUp(650, 200);
  frame->Pump();
  EXPECT_EQ(1u, Count(WM_WIDGET_PRESSED));
  EXPECT_EQ(0u, Count(WM_WIDGET_CLICKED));
}

TEST_F(Flick, AReleaseWithASlowLastStepDoesNotFlick) {
  LoadPages(3000);
  ceplat::AdvanceClock(1000);
  doc().OnPenDown(400, 400);
  doc().OnPenMove(400, 360);
  // The last step's speed decays with the time the pen rested: 40 / (400 ms x 0.0025 + 1) = 20,
  // and a step below 5 pixels does not flick at all.
  ceplat::AdvanceClock(400);
  doc().OnPenUp(400, 360);
  EXPECT_EQ(-20, page->flickVelocity);
  EXPECT_TRUE(page->flickRunning);
  page->StopFlick();

  doc().OnPenDown(400, 400);
  page->flickVelocity = 4;  // as a last step of 4 pixels leaves it
  page->dragging = 1;
  const int redraws = frame->redraws;
  doc().OnPenUp(400, 400);
  EXPECT_FALSE(page->flickRunning);
  EXPECT_EQ(redraws + 1, frame->redraws);
}

}  // namespace
