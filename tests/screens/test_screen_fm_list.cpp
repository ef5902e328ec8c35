// The user posts list in-process on the sample data: the widgets it addresses in both
// skins, its distance texts, a fetch that fails (no search module here), and the rows'
// commands on rows laid as a fetch lays them: the row button opens the post editor with
// a list request, a row shows the post on the map, the "more" row's button does
// nothing. The fetches against the sample server are tested with the program
// (tests/app/test_program_user_posts.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "screens/Profile.h"
#include "screens/ScreenFMList.h"
#include "tests/screens/ScreenFixture.h"
#include "ui/ListLayer.h"

namespace {

constexpr char16_t kPage[] = u"ScreenFMList";

TEST(ScreenFMListSkins, BothSkinsHoldTheAddressedWidgets) {
  ExpectBothSkinsHold(kPage, {{1, 0, false}, {1, 1, false}, {1, 3, false}, {0, 0, false}, {0, 1, false}});
}

TEST(ScreenFMListTexts, Distances) {
  struct Case {
    uint32_t metres;
    const char16_t* text;
  } cases[] = {{999, u"999m"}, {1500, u"1.5Km"}, {1000, u"1.0Km"}, {0, u"0m"}, {12345, u"12.3Km"}};
  for (const Case& c : cases) EXPECT_EQ(PostDistanceText(c.metres), c.text) << c.metres;
}

// Stands for the post editor: keeps the request it was opened with.
class EditorStandIn : public CScreen {
 public:
  void Open(intptr_t parameter, int32_t flag) override {
    if (flag && parameter) request = *reinterpret_cast<const MemoOpenRequest*>(parameter);
    opened = true;
  }
  MemoOpenRequest request;
  bool opened = false;
};
EditorStandIn* g_editor = nullptr;

CScreen* Factory(int32_t id) {
  if (id == 4) return g_editor = new EditorStandIn();
  if (id == kRecorderId) return new RecordingScreen();
  SetScreenFactory(nullptr);
  CScreen* s = CreateScreen(id, g_pMainFrame);
  SetScreenFactory(Factory);
  return s;
}

class ScreenFMListTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    g_editor = nullptr;
    SetScreenFactory(Factory);
    request_.session = 7001;
    request_.userNumber = 2201;
    map_->ctx.disp.GetCenter(&request_.x, &request_.y);
    request_.name = name_.c_str();
  }
  // Opens the list and lets its fetch end.
  ScreenFMList* OpenList() {
    Open(31, &request_);
    auto* s = dynamic_cast<ScreenFMList*>(Top());
    if (!s) return nullptr;
    for (int i = 0; i < 500 && s->Fetching(); ++i) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Pump();
    return s;
  }
  bool MessageShown() { return g_LayoutDocument.popupState == 0 && LayerShown(u"System", 0); }
  // Two posts and the "more" row, as a fetch of 2 of 3 lays them.
  void LayRows(ScreenFMList* s) {
    ceplat::UiLockGuard lock;
    s->FreeRows();
    for (uint32_t i = 0; i < 2; ++i) {
      auto* m = new MemoSummary{};
      m->userNumber = 2201;
      m->memoId = 3100001 + i;
      m->x = request_.x + 1000 * static_cast<int32_t>(i + 1);
      m->y = request_.y;
      m->icon = 3;
      std::u16string(u"산책 기록").copy(m->title, 50);
      s->rowRecords.push_back(m);
      s->list->AddItem(static_cast<uint16_t>(0), m->title, u"한가람", nullptr, reinterpret_cast<uintptr_t>(m));
    }
    auto* more = new MemoSummary{};
    more->moreRow = 1;
    s->rowRecords.push_back(more);
    s->list->AddItem(static_cast<uint16_t>(1), u"검색결과 더 보기..", nullptr, nullptr,
                     reinterpret_cast<uintptr_t>(more));
    s->list->SetItemCount(3);
    s->loadedCount = 2;
    s->total = 3;
    s->shownCount = 2;
  }

  std::u16string name_ = u"한가람";
  UserPostsRequest request_;
};

TEST_F(ScreenFMListTest, AFailedFetchShowsItsMessageTheCountTextAndItsButtonLeaves) {
  ScreenFMList* s = OpenList();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(MessageShown());
  EXPECT_EQ(Text(kPage, 1, 0), u"한가람님의 포스트");
  s->Redraw();
  EXPECT_EQ(Text(kPage, 1, 3), u"검색건수");
  EXPECT_EQ(s->list->GetStoredCount(), 0);
  Tap(u"System", 0, 2);
  Pump();
  EXPECT_EQ(Top(), recorder_) << "the message's button closes the list";
  EXPECT_FALSE(MessageShown());
}

TEST_F(ScreenFMListTest, RowButtonOpensTheEditorWithAListRequestAndARowShowsThePostOnTheMap) {
  ScreenFMList* s = OpenList();
  ASSERT_NE(s, nullptr);
  g_LayoutDocument.ClosePopup(POPUP_MESSAGE);
  s->popupContext = ScreenFMList::kMessage;
  LayRows(s);
  s->Redraw();
  Pump();
  EXPECT_EQ(Text(kPage, 1, 3), u"1 / 3");

  // The "more" row's button (widget 5) opens nothing.
  ASSERT_EQ(s->OnCommand(0, 5, 0, 0), 1);
  Pump();
  EXPECT_EQ(Top(), s);
  EXPECT_EQ(g_editor, nullptr);

  // The second row's button: the editor with kind 2, not own, the post's user and id.
  Tap(kPage, 0, 3);
  Pump();
  ASSERT_NE(g_editor, nullptr);
  EXPECT_TRUE(g_editor->opened);
  EXPECT_EQ(g_editor->request.kind, 2);
  EXPECT_EQ(g_editor->request.ownPost, 0);
  EXPECT_EQ(g_editor->request.userNumber, 2201);
  EXPECT_EQ(g_editor->request.postId, 3100002);
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);  // the editor's back
  Pump();
  ASSERT_EQ(Top(), s);

  // The first row: the map, centred on the post.
  s->OnCommand(0, 0, 0, 0);
  Pump();
  EXPECT_EQ(Top(), map_);
  int32_t x = 0, y = 0;
  map_->ctx.disp.GetCenter(&x, &y);
  EXPECT_EQ(x, request_.x + 1000);
  EXPECT_EQ(y, request_.y);
}

TEST_F(ScreenFMListTest, ARowPastTheLastOrAnotherListTypeDoesNothing) {
  ScreenFMList* s = OpenList();
  ASSERT_NE(s, nullptr);
  g_LayoutDocument.ClosePopup(POPUP_MESSAGE);
  s->popupContext = ScreenFMList::kMessage;
  LayRows(s);
  s->OnCommand(0, 7, 0, 0);  // row 3: past the last
  s->listType = 3;
  s->OnCommand(0, 1, 0, 0);
  Pump();
  EXPECT_EQ(Top(), s);
  EXPECT_EQ(g_editor, nullptr);
}

}  // namespace
