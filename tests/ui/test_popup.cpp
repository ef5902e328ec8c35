// Popups on the page "System": button sets, modal touches, the busy and progress
// layer, closing by layer, the message box time-out in virtual time, and skins or
// calls that lack what a popup needs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/ScreenFixture.h"
#include "ui/LayoutDocument_popup.h"

using namespace iutest;

namespace {

// Fixture that loads "System" and "Main", shows "Main", and lets the tests open popups over it.
// Layer 0 of the popup page holds the message box and layer 1 the busy and progress widgets;
// popupState is the shown layer's index, or -1 for none.
class Popups : public UiTest {
 protected:
  // The page "System" plus a page "Main" with a widget under the middle of the screen.
  void LoadWithSystem(bool withBusyLayer = true) {
    skinw::Skin skin;
    skin.images.push_back(LoadingImage());
    skinw::Page system = SystemPage();
    // The busy layer is the last one of the page, so dropping it leaves only layer 0.
    if (!withBusyLayer) system.layers.pop_back();
    skin.pages.push_back(system);
    skinw::Page main;
    main.name = u"Main";
    skinw::Layer layer;
    // Covers the whole screen, so a touch that slips past a popup would press this widget and show
    // up in the WM_WIDGET_PRESSED count.
    layer.widgets.push_back(Box(0, 0, 0, 800, 480));
    main.layers.push_back(layer);
    skin.pages.push_back(main);
    LoadSkin(skin);
    // A failure here returns from this helper only; the calling test goes on.
    ASSERT_NE(nullptr, Show(u"Main"));
  }
  // Needs popupPage, which is null until the first ShowPopup that finds "System", so call it only
  // after that.
  CLayer* Layer(uint32_t i) { return doc().popupPage->layers[i]; }
  std::vector<uint32_t> VisibleOf(uint32_t layer) {
    std::vector<uint32_t> out;
    CLayer* l = Layer(layer);
    for (uint32_t i = 0; i < l->widgetCount; ++i)
      if (l->widgets[i]->IsVisible()) out.push_back(i);
    return out;
  }
  std::u16string TextOf(uint32_t layer, uint32_t widget) {
    const char16_t* t = Layer(layer)->widgets[widget]->GetTextPointer();
    return t ? t : u"";
  }
};

TEST_F(Popups, ButtonSetsShowTheirButtons) {
  LoadWithSystem();
  struct Case {
    int32_t set;
    // Widgets 0 and 1 belong to every set. The sets add 2, then 3 and 4, then 5 to 7; the unknown
    // set 9 hides nothing, so all eight remain.
    std::vector<uint32_t> visible;
  } cases[] = {{0, {0, 1, 2}}, {1, {0, 1, 3, 4}}, {2, {0, 1, 5, 6, 7}}, {9, {0, 1, 2, 3, 4, 5, 6, 7}}};
  for (const Case& c : cases) {
    // The box is not closed between cases, so each call must also bring back buttons that the
    // previous set hid, such as 3 and 4 after set 0.
    doc().ShowPopup(POPUP_MESSAGE, u"Question?", c.set, 0);
    EXPECT_EQ(c.visible, VisibleOf(0)) << c.set;
    EXPECT_EQ(u"Question?", TextOf(0, 1));
    EXPECT_EQ(0, doc().popupState);
    EXPECT_TRUE(doc().popupPage->visible);
    EXPECT_TRUE(Layer(0)->visible);
    EXPECT_FALSE(Layer(1)->visible);
  }
}

TEST_F(Popups, ASecondButtonReportsIndexTwoAndItsReleaseClosesTheBox) {
  LoadWithSystem();
  doc().ShowPopup(POPUP_MESSAGE, u"Delete?", 1, 0);
  // Widget 4 lies at (260, 300)-(330, 360).
  EXPECT_EQ(0, doc().OnPenDown(300, 330));
  EXPECT_NE(-1, doc().OnPenUp(300, 330));
  frame->Pump();
  auto buttons = frame->MessagesOf(WM_POPUP_BUTTON);
  ASSERT_EQ(1u, buttons.size());
  // Set 1 shows widgets 3 and 4, and the index counts from 1 within the set, so widget 4 reports
  // 2.
  EXPECT_EQ(2u, buttons[0].wParam);
  EXPECT_FALSE(Layer(0)->visible);
  EXPECT_FALSE(doc().popupPage->visible);
  EXPECT_EQ(1u, Count(WM_WIDGET_PRESSED));  // the button's own press
}

TEST_F(Popups, ATapOutsideTheBoxIsRefusedAndLeavesItOpen) {
  LoadWithSystem();
  doc().ShowPopup(POPUP_MESSAGE, u"Note", 0, 0);
  // -2 marks a touch refused by the open box, as opposed to -1, where nothing was hit.
  EXPECT_EQ(-2, doc().OnPenDown(20, 20));
  EXPECT_EQ(-2, doc().OnPenUp(20, 20));
  EXPECT_TRUE(doc().popupPage->visible);
  frame->Pump();
  EXPECT_EQ(0u, Count(WM_WIDGET_PRESSED));
}

TEST_F(Popups, BusySwallowsTouchesAndAnimatesUntilClosed) {
  LoadWithSystem();
  doc().ShowPopup(POPUP_BUSY, nullptr, 0, 0);
  EXPECT_EQ(1, doc().popupState);
  // Only the animation is visible; widget 1, which holds the percentage, stays hidden for this
  // kind.
  EXPECT_EQ(std::vector<uint32_t>{0}, VisibleOf(1));
  CWidget* busy = Layer(1)->widgets[0];
  EXPECT_NE(nullptr, busy->GetStripImageName());
  // A running animation has a small timer value; 0xFF, checked after closing, means it is stopped.
  EXPECT_LT(busy->GetAnimationTimer(), 4);
  EXPECT_EQ(0, doc().OnPenDown(400, 240));
  EXPECT_EQ(0, doc().OnPenUp(400, 240));
  frame->Pump();
  EXPECT_EQ(0u, Count(WM_WIDGET_PRESSED));  // the page below saw nothing

  doc().ClosePopup(POPUP_BUSY);
  EXPECT_FALSE(doc().popupPage->visible);
  EXPECT_EQ(-1, doc().popupState);
  EXPECT_EQ(0xFF, busy->GetAnimationTimer());
}

TEST_F(Popups, ProgressStartsAtZeroAndShowsThePercentage) {
  LoadWithSystem();
  doc().ShowPopup(POPUP_PROGRESS, nullptr, 0, 0);
  EXPECT_EQ(u"0%", TextOf(1, 1));
  doc().SetPopupProgress(42);
  EXPECT_EQ(u"42%", TextOf(1, 1));
  // Screens close it by its kind, 2: that is layer 1.
  doc().ClosePopup(POPUP_PROGRESS);
  EXPECT_FALSE(doc().popupPage->visible);
  EXPECT_EQ(-1, doc().popupState);
}

TEST_F(Popups, AMessageReplacesTheBusyPopupAndClosingOneLayerKeepsTheOther) {
  LoadWithSystem();
  doc().ShowPopup(POPUP_BUSY, nullptr, 0, 0);
  doc().ShowPopup(POPUP_MESSAGE, u"Done", 0, 0);
  EXPECT_FALSE(Layer(1)->visible);
  EXPECT_TRUE(Layer(0)->visible);
  EXPECT_EQ(0, doc().popupState);

  doc().ShowPopup(POPUP_BUSY, nullptr, 0, 0);
  // Closing a layer hides the page only when no other layer is still showing, so state 1 must
  // survive this call.
  doc().ClosePopup(0);  // the message layer is hidden already; the busy one stays
  EXPECT_TRUE(doc().popupPage->visible);
  EXPECT_EQ(1, doc().popupState);
}

TEST_F(Popups, ATimeoutClosesTheBoxAndRedrawsButNotALaterBox) {
  LoadWithSystem();
  doc().ShowPopup(POPUP_MESSAGE, u"Saved", 0, 1500);
  // One millisecond short of the 1500, so the box must still be open; the next step of 1 reaches
  // the limit exactly.
  ceplat::AdvanceClock(1499);
  frame->Pump();
  EXPECT_TRUE(doc().popupPage->visible);
  ceplat::AdvanceClock(1);
  frame->Pump();
  EXPECT_FALSE(doc().popupPage->visible);
  EXPECT_EQ(-1, doc().popupState);
  EXPECT_EQ(1u, Count(WM_FRAME_REDRAW));

  doc().ShowPopup(POPUP_MESSAGE, u"First", 0, 1500);
  ceplat::AdvanceClock(1000);
  frame->Pump();
  // Replaces the first box after 1000 ms, with no time-out of its own. The clock then reaches
  // 2000, past the first box's 1500, and a timer left over from it would close this one.
  doc().ShowPopup(POPUP_MESSAGE, u"Second", 0, 0);
  ceplat::AdvanceClock(1000);
  frame->Pump();
  EXPECT_TRUE(doc().popupPage->visible);
  EXPECT_EQ(u"Second", TextOf(0, 1));
}

TEST_F(Popups, CallsWithoutAPopupPageOrItsLayersDoNothing) {
  LoadWithSystem(false);
  // Both calls come before any popup, when popupPage is still null, and they must not build it.
  doc().ClosePopup(0);
  doc().SetPopupProgress(10);
  EXPECT_EQ(nullptr, doc().popupPage);
  doc().ShowPopup(POPUP_BUSY, nullptr, 0, 0);  // "System" has no layer 1
  EXPECT_EQ(-1, doc().popupState);
  // The failed busy popup must not leave the screen modal: a point off the 800 by 480 screen gives
  // -1, not -2.
  EXPECT_EQ(-1, doc().OnPenDown(900, 900));
  doc().ShowPopup(POPUP_MESSAGE, u"Still works", 0, 0);
  EXPECT_EQ(0, doc().popupState);
  // Names a layer that this page lacks; the message box must stay closable by the next call.
  doc().ClosePopup(1);
  doc().ClosePopup(0);
  EXPECT_FALSE(doc().popupPage->visible);
}

TEST_F(Popups, ASkinWithoutTheSystemPageShowsNothing) {
  skinw::Skin skin;
  skinw::Page main;
  main.name = u"Main";
  skin.pages.push_back(main);
  LoadSkin(skin);
  doc().ShowPopup(POPUP_MESSAGE, u"x", 0, 1000);
  EXPECT_EQ(nullptr, doc().popupPage);
  EXPECT_EQ(-1, doc().popupState);
}

}  // namespace
