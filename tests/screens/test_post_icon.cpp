// The post icon choice in-process on the sample skin: the icon the post has shown
// selected (a server's icon outside 2..9 as the nearest one), a tap on an icon or its
// label, the choice handed to the screen below, and leaving without a result.
#include <gtest/gtest.h>

#include <vector>

#include "screens/PostIconScreen.h"
#include "tests/screens/ScreenFixture.h"

namespace {

constexpr char16_t kPage[] = u"PostIconScreen";

class PostIconTest : public ScreenFixture {
 protected:
  PostIconScreen* Open(uint8_t icon) {
    request_ = PostIconRequest();
    request_.icon = icon;
    ScreenFixture::Open(5, &request_);
    return dynamic_cast<PostIconScreen*>(Top());
  }
  // The even icon widgets that are selected.
  std::vector<uint32_t> Selected() {
    std::vector<uint32_t> out;
    for (uint32_t w = 0; w < 16; ++w) {
      CWidget* widget = Widget(kPage, 0, w);
      if (widget && (widget->flags & WF_SELECTED)) out.push_back(w);
    }
    return out;
  }
  PostIconRequest request_;
};

TEST_F(PostIconTest, ThePostsIconIsShownSelectedAndAServersOddIconAsTheNearest) {
  struct Case {
    uint8_t icon;
    std::vector<uint32_t> selected;
    uint8_t chosen;
  } cases[] = {{4, {4}, 4}, {2, {0}, 2}, {9, {14}, 9}, {0, {}, 0}, {1, {0}, 2}, {12, {14}, 9}, {255, {14}, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.icon));
    PostIconScreen* s = Open(c.icon);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Selected(), c.selected);
    EXPECT_EQ(s->chosen, c.chosen);
    Tap(kPage, 1, 1);  // back: nothing is handed over
    ASSERT_EQ(Top(), recorder_);
  }
  EXPECT_TRUE(recorder_->choices.empty());
}

TEST_F(PostIconTest, ATappedIconOrItsLabelIsHandedBackOnConfirm) {
  ASSERT_NE(Open(4), nullptr);
  Tap(kPage, 0, 15);  // the label of icon 9
  EXPECT_EQ(Selected(), std::vector<uint32_t>{14});
  Tap(kPage, 0, 8);  // icon 6
  EXPECT_EQ(Selected(), std::vector<uint32_t>{8});
  Tap(kPage, 1, 3);
  ASSERT_EQ(Top(), recorder_);
  ASSERT_EQ(recorder_->choices.size(), 1u);
  EXPECT_EQ(recorder_->kinds[0], ScreenResult::kChoice);
  EXPECT_EQ(recorder_->choices[0], 6);

  // Confirmed as it opened: the post's own icon comes back.
  ASSERT_NE(Open(3), nullptr);
  Tap(kPage, 1, 3);
  ASSERT_EQ(recorder_->choices.size(), 2u);
  EXPECT_EQ(recorder_->choices[1], 3);
}

TEST_F(PostIconTest, ConfirmedWithoutAChoiceGoesBackWithoutAResult) {
  ASSERT_NE(Open(0), nullptr);
  EXPECT_TRUE(Selected().empty());
  Tap(kPage, 1, 3);
  ASSERT_EQ(Top(), recorder_);
  EXPECT_TRUE(recorder_->choices.empty());
}

TEST(PostIconSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  std::vector<AddressedWidget> addressed;
  for (uint32_t w = 0; w < 16; ++w) addressed.push_back({0, w, false});
  addressed.push_back({1, 1, false});
  addressed.push_back({1, 3, false});
  ExpectBothSkinsHold(kPage, addressed);
}

}  // namespace
