// The text entry opened for a route save (the planner's save dialogue) in-process on
// the sample skin: it offers "<start>~<goal>" of the last search, confirm saves the
// held route under the first 20 characters and leaves, an empty or unfit name is
// refused with the entry left open, and cancel saves nothing and ends the save.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ceplat/Edit.h"
#include "ceplat/Text.h"
#include "screens/InputScreen.h"
#include "screens/RoutePlanner.h"
#include "tests/screens/HeldRoute.h"
#include "tests/screens/ScreenFixture.h"

namespace {

constexpr char16_t kPage[] = u"InputScreen";

class RouteSaveTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(RouteDir());
    // A held route of two points and one segment, searched between two named points.
    HoldTwoPointRoute();
    g_RoutePlanner.searchedStart.Clear();
    g_RoutePlanner.searchedGoal.Clear();
    ceplat::CopyText(g_RoutePlanner.searchedStart.name, 50, u"서울 강남구 신사동");
    ceplat::CopyText(g_RoutePlanner.searchedGoal.name, 50, u"서울 서초구 반포동 아주 먼 곳");
    Open(6, g_RoutePlanner.PrepareSaveInput());
  }
  void TearDown() override {
    g_RoutePlanner.Clear();
    g_RoutePlanner.savePending = 0;
    ScreenFixture::TearDown();
  }
  std::string RouteDir() { return env_.root() + "/UserData/Route"; }
  size_t FileCount() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(RouteDir())) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  InputScreen* Entry() { return dynamic_cast<InputScreen*>(Top()); }
  void SetText(const char16_t* text) {
    ASSERT_NE(Entry(), nullptr);
    SetWindowTextW(Entry()->edit.GetSafeHwnd(), text);
  }
  std::u16string Message() {
    CWidget* w = g_LayoutDocument.GetWidget(u"System", 0, 1);
    return g_LayoutDocument.popupState == 0 && w && w->GetTextPointer() ? w->GetTextPointer() : u"";
  }
};

TEST_F(RouteSaveTest, ConfirmSavesTheFirstTwentyCharactersAndLeaves) {
  ASSERT_NE(Entry(), nullptr);
  const std::u16string offered = u"서울 강남구 신사동~서울 서초구 반포동 아주 먼 곳";
  EXPECT_EQ(Text(kPage, 1, 0), u"경로 저장");
  EXPECT_EQ(Entry()->edit.GetText(), offered);  // the limit binds typing; confirm reads 20
  Tap(kPage, 1, 3);
  Pump();
  const std::string name = ceplat::ToUtf8(offered.substr(0, 20)) + ".rp";
  EXPECT_TRUE(std::filesystem::is_regular_file(RouteDir() + "/" + name));
  EXPECT_EQ(std::filesystem::file_size(RouteDir() + "/" + name), 384u + 672u + 16u);
  EXPECT_EQ(g_RoutePlanner.savePending, 0);
  EXPECT_EQ(Top(), recorder_);
  EXPECT_TRUE(recorder_->texts.empty()) << "a route save hands no text to the screen below";
}

TEST_F(RouteSaveTest, EmptyOrUnfitNamesAreRefusedAndTheEntryStays) {
  for (const char16_t* name : {u"", u"../x", u"a/b", u".", u"c:\\d"}) {
    SCOPED_TRACE(ceplat::ToUtf8(name));
    g_LayoutDocument.ClosePopup(POPUP_MESSAGE);
    SetText(name);
    Tap(kPage, 1, 3);
    EXPECT_EQ(Message(), u"파일명이 저장되지 않았습니다.");
    EXPECT_EQ(Top(), Entry());
    ASSERT_NE(Entry(), nullptr);
    EXPECT_EQ(g_RoutePlanner.savePending, 1);
    EXPECT_EQ(FileCount(), 0u);
  }
}

TEST_F(RouteSaveTest, CancelSavesNothingAndEndsTheSave) {
  Tap(kPage, 1, 1);
  Pump();
  EXPECT_EQ(Top(), recorder_);
  EXPECT_EQ(g_RoutePlanner.savePending, 0);
  EXPECT_EQ(FileCount(), 0u);
}

}  // namespace
