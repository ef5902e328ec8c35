// The map information screen in-process on the sample data: the date texts, the file
// count, and the rebuild's progress reported from another thread as the parcel data
// module's update thread does.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "screens/MapInfo.h"
#include "tests/screens/ScreenFixture.h"

namespace {

constexpr char16_t kPage[] = u"MapInfo";

TEST(MapInfoDates, SplitIntoFourFields) {
  struct Case {
    uint32_t value;
    const char16_t* text;
  } cases[] = {{2009111701, u"2009/11/17/01"},
               {91117, u"0000/09/11/17"},
               {0, u"0000/00/00/00"},
               {4294967295u, u"4294/96/72/95"}};
  for (const Case& c : cases) {
    char16_t out[32];
    FormatDataDate(c.value, out, 32);
    EXPECT_EQ(std::u16string(out), c.text) << c.value;
  }
}

class MapInfoTest : public ScreenFixture {
 protected:
  void Report(int32_t value) {
    std::thread updateThread([value] { MapInfoProgress(value); });
    updateThread.join();
    Pump();
  }
  std::u16string Progress() { return Text(u"System", 1, 1); }
};

TEST_F(MapInfoTest, ThePageAndTheRebuildProgress) {
  Open(18, nullptr);
  ASSERT_EQ(Top()->GetId(), 18);
  EXPECT_EQ(Text(kPage, 0, 2), u"Tovira 1.0.5");
  EXPECT_EQ(Text(kPage, 0, 8), u"0개 도엽");
  EXPECT_FALSE(Text(kPage, 0, 9).empty());

  // No progress popup: progress changes nothing.
  Report(40);
  EXPECT_NE(g_LayoutDocument.popupState, 1);

  g_LayoutDocument.ShowPopup(POPUP_PROGRESS, nullptr, 0, 0);
  Report(40);
  EXPECT_EQ(Progress(), u"40%");
  g_LayoutDocument.SetWidgetText(kPage, 0, 2, u"-");
  Report(100);
  EXPECT_EQ(Text(u"System", 0, 1), u"지도파일이 성공적으로\n생성되었습니다");
  EXPECT_EQ(Text(kPage, 0, 2), u"Tovira 1.0.5") << "the page is read again";
  Tap(u"System", 0, 2);

  Report(-2);
  EXPECT_EQ(Text(u"System", 0, 1), u"디스크 용량이 부족합니다.");
  EXPECT_EQ(Top()->popupContext, 2);
  Tap(u"System", 0, 2);
  EXPECT_EQ(g_LayoutDocument.popupState, -1);
}

// While another screen is current the success message shows, but only the map
// information screen reads its page again.
TEST_F(MapInfoTest, SuccessOverAnotherScreenLeavesItsPage) {
  Open(18, nullptr);
  Tap(kPage, 1, 1);
  ASSERT_EQ(Top(), recorder_);
  g_LayoutDocument.ShowPopup(POPUP_PROGRESS, nullptr, 0, 0);
  Report(100);
  EXPECT_EQ(Text(u"System", 0, 1), u"지도파일이 성공적으로\n생성되었습니다");
  EXPECT_EQ(Top(), recorder_);
  EXPECT_EQ(recorder_->popupContext, 2);
}

TEST(MapInfoSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  ExpectBothSkinsHold(kPage,
                      {{0, 2, false}, {0, 4, false}, {0, 6, false}, {0, 8, false}, {0, 9, false}, {1, 1, false}});
}

}  // namespace
