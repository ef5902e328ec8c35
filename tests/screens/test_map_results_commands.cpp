// The map screen's commands around a shown place: the label by its source kind, the
// result bar's close buttons, request modes 2 and 3 (route start and goal), the route
// search's link question and a post shown while the display setting hides posts.
#include "tests/screens/MapResultsFixture.h"

namespace {

TEST_F(MapResults, TheLabelActsByTheSourceKind) {
  struct Case {
    int32_t kind;
    // With kind 1 the tap leaves the map current, keeps the label up and turns the shown place's
    // kind into 5; kind 4 likewise ends as 3. Kind 0 keeps its value, hides the label and brings
    // back screen 2.
    int32_t kindAfter;
    bool back;  // CMD_BACK: the screen below comes back
  } cases[] = {{0, 0, true}, {1, 5, false}, {4, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ScriptResults(points_);
    ASSERT_NE(OpenResults(3), nullptr);
    ShowPlace(0, 1, c.kind);
    Tap(0, 1);
    EXPECT_EQ(map_->shownPlace.sourceKind, c.kindAfter);
    ASSERT_NE(frame_->currentScreen, nullptr);
    EXPECT_EQ(frame_->currentScreen->GetId(), c.back ? 2 : 0);
    EXPECT_EQ(map_->labelShown, c.back ? 0 : 1);
    // Each case opens the results anew, so the screens left by this one are dropped first.
    frame_->BackToMap(0, 0);
    Pump();
  }
}

TEST_F(MapResults, TheBarClosesBackOrToTheMapFreeingTheList) {
  ScriptResults(points_);
  ASSERT_NE(OpenResults(3), nullptr);
  ShowPlace(0);
  Tap(3, 1);
  EXPECT_EQ(map_->labelShown, 0);
  ASSERT_NE(frame_->currentScreen, nullptr);
  EXPECT_EQ(frame_->currentScreen->GetId(), 2);
  // Going back must not free the list: the same results serve the second ShowPlace below. Closing
  // to the map then frees it exactly once.
  EXPECT_EQ(g_freedLists, 0);
  ShowPlace(0);
  Tap(3, 3);
  EXPECT_EQ(map_->labelShown, 0);
  EXPECT_EQ(g_freedLists, 1);
  EXPECT_EQ(frame_->currentScreen, map_);
  EXPECT_EQ(frame_->GetStackDepth(), 1);
}

TEST_F(MapResults, RequestModesTwoAndThreeMakeThePlaceTheStartOrTheGoal) {
  // The planner is global, so an end left set by an earlier test could satisfy the checks below.
  g_RoutePlanner.Clear();
  // The first argument is a zero-based index and the second the request mode: index 1 is
  // points_[1], named "place 2".
  ShowPlace(1, 2);
  EXPECT_EQ(g_RoutePlanner.start.set, 1);
  EXPECT_EQ(g_RoutePlanner.start.x, points_[1].x);
  EXPECT_EQ(g_RoutePlanner.start.y, points_[1].y);
  EXPECT_EQ(Text(kPage, 5, 1), u"place 2");
  EXPECT_EQ(map_->labelShown, 0);
  frame_->BackToMap(0, 0);
  Pump();
  ShowPlace(2, 3);
  EXPECT_EQ(g_RoutePlanner.goal.set, 1);
  EXPECT_EQ(g_RoutePlanner.goal.x, points_[2].x);
  EXPECT_EQ(g_RoutePlanner.goal.y, points_[2].y);
  EXPECT_EQ(Text(kPage, 5, 4), u"place 3");
  g_RoutePlanner.Clear();
}

TEST_F(MapResults, TheRouteSearchWithoutALinkAsksAndTheFirstButtonConnects) {
  Script("RA.GetLinkStatus ret=0\n");
  ASSERT_EQ(g_ModuleManager.Load(MODULE_REMOTE), 1);
  g_ModuleManager.Open(MODULE_REMOTE, 0);
  Tap(1, 3);
  Tap(5, 8);
  EXPECT_EQ(map_->popupContext, 3);
  EXPECT_EQ(MessageBoxText(), u"인터넷 접속이 가능하지 않습니다.\n연결하시겠습니까?");
  // The link comes up once the frame asks for it.
  Script("RA.GetLinkStatus ret=4\n");
  // The wParam 1 stands for the first button. The context must still be 3 here, as it ties the
  // answer to the link question; it is 0 once answered.
  PostMessageW(frame_->hwnd, WM_POPUP_BUTTON, 1, 0);
  Pump();
  EXPECT_EQ(MessageBoxText(), u"통신연결이 성공했습니다.");
  EXPECT_EQ(map_->popupContext, 0);
}

TEST_F(MapResults, APostShownWhileTheSettingHidesPostsSaysWhy) {
  g_ProfileStore.image.screen.postDisplay = 4;
  Script("Zef.ReadMemoSummary ret=1 text=a post\n");
  // On the heap because the posted message is handled only after PostMessageW returns; the test
  // keeps no claim on it and never deletes it.
  auto* memo = new MemoSummary();
  memo->memoId = 7;
  memo->x = points_[0].x;
  memo->y = points_[0].y;
  memo->icon = 2;
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_SHOW_MEMO, reinterpret_cast<LPARAM>(memo));
  const std::u16string notice = u"설정에서 포스트 표시 설정이\n[표시 안함] 으로 되어 있습니다.";
  // The notice may take several pumps to appear, so the wait polls for up to 30 seconds; on a
  // timeout the final check reports the text found instead.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (MessageBoxText() != notice && std::chrono::steady_clock::now() < until) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(MessageBoxText(), notice);
}

}  // namespace
