// The help screen in-process on the sample skin: the skin's texts page by page, the
// buttons at the first and last page, and a re-layout that keeps the page.
#include <gtest/gtest.h>

#include <string>

#include "screens/Help.h"
#include "tests/screens/ScreenFixture.h"

namespace {

constexpr char16_t kPage[] = u"Help";

class HelpTest : public ScreenFixture {
 protected:
  std::u16string SkinText(uint32_t i) {
    const char16_t* t = g_LayoutDocument.GetText(i);
    return t ? t : u"";
  }
  bool Enabled(uint32_t w) { return Widget(kPage, 1, w)->IsEnabled() != 0; }
};

TEST_F(HelpTest, PagesFollowTheButtonsAndAReLayoutKeepsThePage) {
  Open(19, nullptr);
  ASSERT_EQ(Top()->GetId(), 19);
  EXPECT_EQ(Text(kPage, 0, 0), SkinText(0));
  EXPECT_FALSE(Enabled(3));
  EXPECT_TRUE(Enabled(4));
  for (int i = 0; i < 4; ++i) Tap(kPage, 1, 4);
  EXPECT_EQ(Text(kPage, 0, 0), SkinText(4));
  EXPECT_FALSE(Enabled(4));
  // Asked past the last page, it stays there (skin text 5 is no help text).
  Top()->OnCommand(1, 4, 0, 0);
  EXPECT_EQ(static_cast<Help*>(Top())->index, 4);
  EXPECT_EQ(Text(kPage, 0, 0), SkinText(4));
  Tap(kPage, 1, 3);
  EXPECT_EQ(Text(kPage, 0, 0), SkinText(3));
  EXPECT_TRUE(Enabled(4));
  Tap(kPage, 1, 3);

  frame_->relayoutActive = 1;
  Top()->OnEnter(0);
  frame_->relayoutActive = 0;
  EXPECT_EQ(static_cast<Help*>(Top())->index, 2);
  EXPECT_EQ(Text(kPage, 0, 0), SkinText(2));
  EXPECT_TRUE(Enabled(3));
  EXPECT_TRUE(Enabled(4));

  Tap(kPage, 1, 1);
  EXPECT_EQ(Top(), recorder_);
}

TEST(HelpSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  ExpectBothSkinsHold(kPage, {{0, 0, false}, {1, 1, false}, {1, 3, false}, {1, 4, false}});
}

// In both sample skins the page buttons say which way they turn, apart from the back
// button, and the help names the settings' rows in the settings page's own words.
TEST(HelpSkin, ButtonsSayWhereTheyGoAndTheHelpUsesTheSettingsWords) {
  ForEachSampleSkin(kPage, [](CLayoutDocument& doc, int32_t, int32_t) {
    auto text = [&doc](uint32_t layer, uint32_t index) {
      CWidget* w = doc.GetWidget(kPage, layer, index);
      const char16_t* t = w ? w->GetTextPointer() : nullptr;
      return std::u16string(t ? t : u"");
    };
    EXPECT_EQ(text(1, 3), u"이전 페이지");
    EXPECT_EQ(text(1, 4), u"다음 페이지");
    EXPECT_NE(text(1, 1), text(1, 3));
    bool named = false;
    for (uint32_t i = 0; i < 5; ++i) {
      const char16_t* help = doc.GetText(i);
      const std::u16string page = help ? help : u"";
      EXPECT_EQ(page.find(u"상태 메시지"), std::u16string::npos) << "help page " << i;
      named = named || page.find(u"상태 메세지") != std::u16string::npos;
    }
    ASSERT_EQ(doc.ShowPage(u"Setting"), 1);
    CWidget* status = doc.GetWidget(u"Setting", 0, 2);
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(std::u16string(status->GetTextPointer() ? status->GetTextPointer() : u""), u"상태 메세지");
    EXPECT_TRUE(named);
  });
}

}  // namespace
