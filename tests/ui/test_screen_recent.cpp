// CScreen::OpenDetail on a test frame with the real ZEF: the place goes into the
// recent list "RecentData.bin", as the recent places screen reads it back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "include/ZefApi.h"
#include "include/ZefRecords.h"
#include "tests/support/ModuleLibrary.h"
#include "tests/ui/ScreenFixture.h"
#include "ui/PlaceRecord.h"
#include "ui/Screen.h"

using namespace iutest;

namespace {

class DetailScreen : public CScreen {
 public:
  // CScreen gets an Activate that just forwards to StandardActivate, which is all this test needs
  // from a screen.
  void Activate(int32_t show) override { StandardActivate(show); }
};

class ScreenRecentTest : public UiTest {};

TEST_F(ScreenRecentTest, OpenDetailRecordsThePlaceInTheRecentList) {
  ModuleLibrary<ZefModule, ZefOps> zef(env, "ZEF.so");
  ASSERT_TRUE(zef.ok());
  const ZefOps* ops = zef.ops();
  std::filesystem::create_directories(env.Native("UserData"));
  ZefHistoryList* recent = ops->OpenRecentList(zef.module(), u"\\UserData\\RecentData.bin");
  ASSERT_NE(recent, nullptr);
  // The frame borrows the module and the list; the test keeps ownership and clears both pointers
  // before it closes the list.
  frame->zefModule = zef.module();
  frame->recentList = recent;

  PlaceRecord place{};
  // The name is longer than the 31 characters expected back, so the check on r.name also covers
  // the cut.
  const std::u16string name = u"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";  // 40 characters
  std::memcpy(place.name, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  std::memcpy(place.phone, u"02-345-6789", sizeof(u"02-345-6789"));
  place.x = 45727800;
  place.y = 13504800;
  place.categoryCode = 50102;
  place.areaCode = 1111000;
  for (int round = 0; round < 2; ++round) {  // the second time it is found, not added
    DetailScreen screen;
    screen.SetOwnerWindow(frame->GetWindow());
    screen.OpenDetail(&place, 1);
    frame->Pump();
    // Each recorded command carries a PlaceRecord in lParam, deleted here as its receiver would.
    // Clearing the messages afterwards keeps the second round from deleting the same pointers
    // again.
    for (const RecordedMessage& m : frame->MessagesOf(WM_FRAME_COMMAND))
      delete reinterpret_cast<PlaceRecord*>(m.lParam);
    frame->messages.clear();
  }
  EXPECT_EQ(ops->GetHistoryCount(zef.module(), recent), 1);

  ASSERT_EQ(ops->RecentFirst(zef.module(), recent), 1);
  PoiRecord r;
  // The 0xAB fill shows what GetRecentItem writes: byte 137 must turn into 0, while detailFlag
  // must keep the fill.
  std::memset(&r, 0xAB, sizeof(r));
  ASSERT_EQ(ops->GetRecentItem(zef.module(), recent, &r), 1);
  EXPECT_EQ(std::u16string(r.name), name.substr(0, 31));
  EXPECT_EQ(r.x, 45727800);
  EXPECT_EQ(r.y, 13504800);
  EXPECT_EQ(r.categoryCode, 50102);
  EXPECT_EQ(r.areaCode, 1111000);
  EXPECT_EQ(r.phoneArea, 2);
  // "02-345-6789" is split in three. Here 345 takes the low 14 bits and 2 sits above them: 345 +
  // 32768 = 33113.
  EXPECT_EQ(r.phoneExchange, 345 | 2 << 14);
  EXPECT_EQ(r.phoneLine, 6789);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&r)[137], 0);  // the kind OpenDetail gives
  EXPECT_EQ(r.detailFlag, 0xAB);

  frame->zefModule = nullptr;
  frame->recentList = nullptr;
  ops->CloseRecentList(zef.module(), recent);
}

}  // namespace
