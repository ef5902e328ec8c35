// The choice popup in-process on the sample skin: the row layer for the number of
// choices, the selected and disabled rows, the map-update note, the result handed to
// the screen below and the close, requests the program never makes, and the scroll
// range of rows below the visible page.
#include <gtest/gtest.h>

#include <string>

#include "screens/Option.h"
#include "screens/ScreenRequests.h"
#include "tests/screens/ScreenFixture.h"

namespace {

constexpr char16_t kPage[] = u"Option";

OptionRequest Request(const char16_t* title, uint8_t count, uint8_t current) {
  OptionRequest r;
  std::u16string t(title);
  t.copy(r.title, 29);
  r.count = count;
  r.current = current;
  const char16_t* texts[5] = {u"하나", u"둘", u"셋", u"넷", u"다섯"};
  for (int i = 0; i < 5; ++i) std::u16string(texts[i]).copy(r.choices[i], 29);
  return r;
}

class OptionTest : public ScreenFixture {};

TEST_F(OptionTest, ThreeChoicesShowLayerOneWithTheCurrentRowAndTheTappedRowGoesBelow) {
  OptionRequest r = Request(u"전송 간격", 3, 2);
  Open(8, &r);
  ASSERT_EQ(Top()->GetId(), 8);
  for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(LayerShown(kPage, l), l == 1) << l;
  EXPECT_TRUE(LayerShown(kPage, 4));
  EXPECT_EQ(Text(kPage, 4, 0), u"전송 간격");
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Widget(kPage, 1, i)->IsSelected() != 0, i == 1) << i;
  EXPECT_EQ(Text(kPage, 1, 0), u"하나");
  EXPECT_EQ(Text(kPage, 1, 2), u"셋");

  Tap(kPage, 1, 0);
  ASSERT_EQ(recorder_->choices.size(), 1u);
  EXPECT_EQ(recorder_->kinds[0], ScreenResult::kChoice);
  EXPECT_EQ(recorder_->choices[0], 1);
  EXPECT_EQ(Top(), recorder_) << "the popup closes itself";
}

TEST_F(OptionTest, TheMapUpdateTitleAloneShowsTheDataChargeNote) {
  struct Case {
    const char16_t* title;
    bool note;
  } cases[] = {{u"지도 업데이트", true}, {u"지도 업데이트 ", false}, {u"위치 전송", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.note ? "note" : "no note"));
    OptionRequest r = Request(c.title, 2, 1);
    Open(8, &r);
    CWidget* note = Widget(kPage, 0, 2);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->IsVisible() != 0, c.note);
    if (c.note) EXPECT_EQ(Text(kPage, 0, 2), Option::kUpdateNote);
    // The note is no row: tapping it chooses nothing.
    if (c.note) {
      Tap(kPage, 0, 2);
      EXPECT_TRUE(recorder_->choices.empty());
    }
    Tap(kPage, 4, 1);
    ASSERT_EQ(Top(), recorder_);
  }
  EXPECT_TRUE(recorder_->choices.empty()) << "cancel reports nothing";
}

TEST_F(OptionTest, ADisabledRowIsShownDisabledAndGivesNoChoice) {
  OptionRequest r = Request(u"전송 간격", 4, 1);
  r.disabled[2] = 1;
  Open(8, &r);
  EXPECT_FALSE(Widget(kPage, 2, 2)->IsEnabled());
  EXPECT_TRUE(Widget(kPage, 2, 3)->IsEnabled());
  Tap(kPage, 2, 2);
  EXPECT_TRUE(recorder_->choices.empty());
  EXPECT_EQ(Top()->GetId(), 8);
  static_cast<Option*>(Top())->Choose(2);  // not even when asked directly
  Pump();
  EXPECT_TRUE(recorder_->choices.empty());
  Tap(kPage, 2, 3);
  ASSERT_EQ(recorder_->choices.size(), 1u);
  EXPECT_EQ(recorder_->choices[0], 4);
}

// Requests the program never makes: no row layer for a count outside 2..5 (cancel still
// closes, reporting nothing), no selected row for a current choice outside the rows,
// texts without terminators read to their 30 units.
TEST_F(OptionTest, OddRequestsShowWhatTheyCanAndCancelReportsNothing) {
  struct Case {
    uint8_t count, current;
    int shownLayer;  // -1: none
  } cases[] = {{0, 1, -1}, {1, 1, -1}, {6, 1, -1}, {3, 0, 1}, {3, 9, 1}, {5, 5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " choices, current " + std::to_string(c.current));
    OptionRequest r = Request(u"", c.count, c.current);
    for (char16_t& u : r.title) u = u'가';
    for (char16_t& u : r.choices[0]) u = u'나';
    Open(8, &r);
    EXPECT_EQ(Text(kPage, 4, 0), std::u16string(30, u'가'));
    for (uint32_t l = 0; l < 4; ++l) EXPECT_EQ(LayerShown(kPage, l), static_cast<int>(l) == c.shownLayer) << l;
    if (c.shownLayer >= 0) {
      EXPECT_EQ(Text(kPage, c.shownLayer, 0), std::u16string(30, u'나'));
      for (uint32_t i = 0; i < c.count; ++i)
        EXPECT_EQ(Widget(kPage, c.shownLayer, i)->IsSelected() != 0, i + 1 == c.current) << i;
    }
    static_cast<Option*>(Top())->Cancel(1);
    Pump();
    ASSERT_EQ(Top(), recorder_);
    if (c.shownLayer < 0) EXPECT_TRUE(recorder_->choices.empty());
    recorder_->choices.clear();
  }
}

// Five rows reach below the 480-pixel page: the page scrolls far enough to show the
// last one with a margin; three rows fit and leave the page still.
TEST_F(OptionTest, RowsBelowTheVisiblePageWidenItsScrollRange) {
  OptionRequest five = Request(u"다섯", 5, 1);
  Open(8, &five);
  CLayoutPage* page = g_LayoutDocument.currentPage;
  ASSERT_NE(page, nullptr);
  RECT last{};
  Widget(kPage, 3, 4)->GetRect(&last);
  ASSERT_GT(last.bottom, 480);
  EXPECT_EQ(page->scrollingAllowed, 1);
  EXPECT_EQ(page->scrollMax, last.bottom + 30 - 480);
  Tap(kPage, 4, 1);

  OptionRequest three = Request(u"셋", 3, 1);
  Open(8, &three);
  EXPECT_EQ(g_LayoutDocument.currentPage->scrollingAllowed, 0);
}

TEST(OptionSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  std::vector<AddressedWidget> addressed = {{0, 2, false}, {4, 0, false}, {4, 1, false}};
  for (uint32_t l = 0; l < 4; ++l)
    for (uint32_t i = 0; i < l + 2; ++i) addressed.push_back({l, i, false});
  ExpectBothSkinsHold(kPage, addressed);
}

}  // namespace
