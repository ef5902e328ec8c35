// The settings screen in-process on the sample data: the rows from the profile, each
// choice row through the choice popup into the profile and the settings file, the
// status message without a session, a picture handed over while it is on top, and the
// deletion of the input history behind its question.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/ProfileStore.h"
#include "screens/Setting.h"
#include "tests/screens/ScreenFixture.h"

namespace {

constexpr char16_t kPage[] = u"Setting";

class SettingTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    ProfileImage& im = g_ProfileStore.image;
    im.screen.postDisplay = 3;
    im.screen.friendPosition = 1;
    im.misc.locationInterval = 2;
    im.gps.follow = 1;
    im.map.mapUpdate = 0;
    g_ProfileStore.sessionNumber = -1;
  }
  std::string SettingsFile() {
    std::ifstream in(env_.Native("UserData/ToviraConfig.bin"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool PopupShown() { return g_LayoutDocument.popupState == 0 && LayerShown(u"System", 0); }
};

TEST_F(SettingTest, ChoiceRowsWriteTheProfileAndTheSettingsFile) {
  Open(16, nullptr);
  ASSERT_EQ(Top()->GetId(), 16);
  EXPECT_EQ(Text(kPage, 0, 3), u"나는 지금?");
  EXPECT_EQ(Text(kPage, 0, 1), u"로그인");
  EXPECT_EQ(Text(kPage, 0, 7), u"모두 표시");
  EXPECT_EQ(Text(kPage, 0, 14), u"10분마다");
  EXPECT_EQ(Text(kPage, 0, 24), u"끄기");
  struct Case {
    uint32_t command, text;
    int choices, chosenRow;
    size_t offset;
    uint8_t stored;
    const char16_t* shown;
  } cases[] = {
      {6, 7, 4, 0, 822, 1, u"내 포스트만 표시"},
      {9, 10, 2, 1, 823, 2, u"표시안함"},
      {13, 14, 5, 4, 870, 5, u"전송안함"},
      {16, 17, 2, 1, 868, 2, u"따라감"},
      {23, 24, 2, 1, 28, 1, u"켜기"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Tap(kPage, 0, c.command);
    ASSERT_EQ(Top()->GetId(), 8);
    ASSERT_TRUE(LayerShown(u"Option", c.choices - 2));
    Tap(u"Option", c.choices - 2, c.chosenRow);
    ASSERT_EQ(Top()->GetId(), 16);
    EXPECT_EQ(Text(kPage, 0, c.text), c.shown);
    const std::string file = SettingsFile();
    ASSERT_GT(file.size(), c.offset);
    EXPECT_EQ(static_cast<uint8_t>(file[c.offset]), c.stored);
  }
  EXPECT_EQ(frame_->sendLocationCountdown, -1) << "never sending: the countdown stopped";

  // A picture handed over while the settings are on top changes no setting.
  const std::string before = SettingsFile();
  SendMessageW(frame_->hwnd, WM_REPLY_PICTURE_READY, 0, 0);
  Pump();
  EXPECT_EQ(SettingsFile(), before);
}

TEST_F(SettingTest, StatusMessageWithoutASessionSendsNothing) {
  Open(16, nullptr);
  Tap(kPage, 0, 3);
  ASSERT_TRUE(PopupShown());
  EXPECT_EQ(Text(u"System", 0, 1), u"로그인되어 있지 않습니다.");
  EXPECT_EQ(Top()->GetId(), 16);
  Tap(u"System", 0, 2);
  EXPECT_FALSE(PopupShown());
}

TEST_F(SettingTest, TheInputHistoryGoesOnlyOnTheFirstButton) {
  env_.WriteFile("UserData/InputHistory.bin", std::string(64, 'x'));
  Open(16, nullptr);
  Tap(kPage, 0, 19);
  ASSERT_TRUE(PopupShown());
  Tap(u"System", 0, 4);  // button 2
  EXPECT_TRUE(std::ifstream(env_.Native("UserData/InputHistory.bin")).good());
  Tap(kPage, 0, 19);
  Tap(u"System", 0, 3);  // button 1
  EXPECT_FALSE(std::ifstream(env_.Native("UserData/InputHistory.bin")).good());
  EXPECT_FALSE(PopupShown());
}

TEST(SettingSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  std::vector<AddressedWidget> addressed = {{1, 1, false}};
  for (uint32_t w : {1, 3, 6, 7, 9, 10, 13, 14, 16, 17, 19, 20, 21, 22, 23, 24}) addressed.push_back({0, w, false});
  ExpectBothSkinsHold(kPage, addressed);
}

}  // namespace
