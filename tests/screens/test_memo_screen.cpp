// The post editor in-process on the sample data and the real search module's memo
// store: phone numbers, a new post in edit mode, typed results per field, the local
// save read back through the module, ids of posts written within one second, a stored
// post loaded by the worker, the give-up question, and a server post whose download
// fails. Uploads and server posts against the sample server are tested with the
// program (tests/app/test_program_post_editor.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/AppHelpers.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "base/jpeg/mJpeg.h"
#include "include/ZefApi.h"
#include "screens/MemoScreen.h"
#include "tests/screens/ScreenFixture.h"

namespace {

// The page the helpers look the editor's own widgets up on; message and busy popups sit on the
// separate page "System".
constexpr char16_t kPage[] = u"MemoScreen";

// Runs each typed number through the check and then the grouping, as an accepted entry would go. A
// rejected number skips the grouping, so its shown text equals the typed one.
TEST(MemoPhoneNumbers, ValidityAndGrouping) {
  struct Case {
    const char16_t* typed;
    bool valid;
    const char16_t* shown;
  } cases[] = {
      {u"02-123-4567", true, u"02-123-4567"},
      {u"0212345678", true, u"02-1234-5678"},
      {u"0311234567", true, u"031-123-4567"},
      {u"01012345678", true, u"010-1234-5678"},
      {u"1234567", true, u"123-4567"},
      {u"12345678", true, u"1234-5678"},
      {u"123456789", false, u"123456789"},              // 9 digits not starting with 0
      {u"0-1-2-3-4-5-6-7", false, u"0-1-2-3-4-5-6-7"},  // 15 characters
      {u"010123456789", false, u"010123456789"},        // 12 digits
      {u"123456", false, u"123456"},                    // 6 digits
      {u"02-abc-4567", false, u"02-abc-4567"},          // letters
      {u"--------", false, u"--------"},                // only dashes
      {u"", false, u""},
  };
  for (const Case& c : cases) {
    // Narrowing each unit to char is lossless here because the table holds only ASCII.
    SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
    EXPECT_EQ(IsValidPhoneNumber(c.typed), c.valid ? 1 : 0);
    char16_t text[16] = {};
    // The copy leaves out the terminator; the zeroed buffer supplies it. The longest entry has 15
    // characters, which just fits the 16 units, so a longer case needs a larger buffer.
    std::char_traits<char16_t>::copy(text, c.typed, std::char_traits<char16_t>::length(c.typed));
    if (IsValidPhoneNumber(text)) FormatPhoneNumber(text, 16);
    EXPECT_EQ(std::u16string(text), c.shown);
  }
  EXPECT_EQ(IsValidPhoneNumber(nullptr), 0);
}

// Layer 0 must hold widgets 0 to 24 and layer 1 widgets 1, 3 and 4. Widgets are addressed by
// number alone, so a skin that drops or renumbers one breaks the editor and the tests below.
TEST(MemoScreenSkins, BothSkinsHoldEveryWidget) {
  std::vector<AddressedWidget> addressed;
  for (uint32_t w = 0; w <= 24; ++w) addressed.push_back({0, w, false});
  for (uint32_t w : {1u, 3u, 4u}) addressed.push_back({1, w, false});
  ExpectBothSkinsHold(kPage, addressed);
  // The picture is a box that draws a handed bitmap (kind 10); the icon a strip (kind 6).
  ForEachSampleSkin(kPage, [](CLayoutDocument& doc, int32_t, int32_t) {
    CWidget* picture = doc.GetWidget(kPage, 0, 6);
    CWidget* icon = doc.GetWidget(kPage, 0, 1);
    ASSERT_TRUE(picture && icon);
    EXPECT_EQ(picture->kind, 10);
    EXPECT_EQ(icon->kind, 6);
    ImageEntry* strip = doc.FindImage(u"icon_post2");
    ASSERT_NE(strip, nullptr);
    // The icon's state is 2 * (icon - 2), plus 1 for a changed post, as the tests below expect.
    // Sixteen frames therefore cover states 0 to 15: icon 3 uses frame 2 unchanged and frame 3
    // changed.
    EXPECT_EQ(strip->frameCount, 16) << "two frames for each of the eight icons";
  });
}

// A small JPEG of one colour.
std::vector<uint8_t> Jpeg(int w, int h) { return GreyJpeg(w, h); }

// Adds the real search module and its memo store to the screen fixture, so that posts can be put
// into the store directly and then opened, edited and read back through the editor.
class MemoScreenTest : public ScreenFixture {
 protected:
  void SetUp() override {
    // The libraries are added to the device tree before the base set-up runs and before the module
    // is loaded from it.
    ASSERT_TRUE(env_.AddLibraries({"ZEF.so", "Relavo.so"}));
    ScreenFixture::SetUp();
    // A failed ASSERT in the base set-up returns only from that function, so the failure has to be
    // checked here before its frame and modules are used.
    if (HasFatalFailure()) return;
    ASSERT_EQ(g_ModuleManager.Load(MODULE_ZEF), 1);
    ASSERT_EQ(g_ModuleManager.Open(MODULE_ZEF, 0), 1);
    ASSERT_NE(g_ModuleManager.memoStore, nullptr);
  }
  ZefModule* Zef() { return g_ModuleManager.Zef; }
  ZefMemoStore* Store() { return g_ModuleManager.memoStore; }

  // Opens screen 4 and waits for its load worker, if it has one, for at most 500 rounds of 10 ms,
  // about five seconds. Returns null when the top screen is not the editor. Running out of time is
  // not reported here; the editor is returned all the same.
  MemoScreen* OpenEditor(int32_t kind, int32_t own, int32_t writer, int32_t id) {
    request_ = MemoOpenRequest{kind, own, writer, id};
    Open(4, &request_);
    auto* editor = dynamic_cast<MemoScreen*>(Top());
    if (!editor) return nullptr;
    // Messages are pumped between the polls so that the UI side keeps running while the worker
    // loads. A zero timeout makes each wait a mere check of whether the thread has ended.
    for (int i = 0; i < 500 && editor->loadThread && WaitForSingleObject(editor->loadThread, 0) != WAIT_OBJECT_0; ++i) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Handles what the worker posted just before it ended, which the loop may have left in the
    // queue.
    Pump();
    return editor;
  }
  // A tap that opens a child screen; the child's result is then handed to the editor
  // as the child does, and the child goes back.
  void Answer(MemoScreen* editor, uint32_t layer, uint32_t widget, const ScreenResult& result) {
    // The tap comes first because it decides which field the editor takes the next result for. The
    // assertions here end only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // the test as well.
    Tap(kPage, layer, widget);
    ASSERT_NE(Top(), editor) << "the tap opened no screen";
    editor->OnResult(result);
    // The command is only queued; the pump carries it out, and only then is the editor on top
    // again.
    PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
    Pump();
    ASSERT_EQ(Top(), editor);
  }
  // A missing widget also counts as not enabled, so a false result alone does not prove that the
  // widget exists. The skin test above covers that.
  bool Enabled(uint32_t layer, uint32_t widget) {
    CWidget* w = Widget(kPage, layer, widget);
    return w && !(w->flags & WF_DISABLED);
  }
  // Looks only at the widget's own hidden flag, not at whether its layer is shown; missing widgets
  // count as not visible.
  bool Visible(uint32_t layer, uint32_t widget) {
    CWidget* w = Widget(kPage, layer, widget);
    return w && !(w->flags & WF_HIDDEN);
  }
  // True only if the message popup is up and one of the first eight widgets of its layer holds
  // exactly this text, line breaks included.
  bool MessageShown(const char16_t* text) {
    if (g_LayoutDocument.popupState != 0 || !LayerShown(u"System", 0)) return false;
    for (uint32_t i = 0; i < 8; ++i)
      if (Text(u"System", 0, i) == text) return true;
    return false;
  }
  // Stores a post of the device with one picture; its id.
  uint32_t StorePost(uint32_t id, const char16_t* title, uint8_t changed) {
    MemoRecordBuffer b{};
    ClearMemoPost(&b);
    b.record.memoId = id;
    std::u16string(title).copy(b.record.title, 20);
    std::u16string(u"0212345678").copy(b.record.phone, 15);
    // The picture in the image slot is the small one, 64 by 58; the thumb slot gets the larger
    // one, 464 by 348.
    const std::vector<uint8_t> image = Jpeg(64, 58), thumb = Jpeg(464, 348);
    // The buffer owns its pictures as new[] arrays, which FreeMemoPostPictures releases at the end
    // of this helper.
    b.images[0] = new uint8_t[image.size()];
    std::memcpy(b.images[0], image.data(), image.size());
    b.record.imageSize[0] = static_cast<uint32_t>(image.size());
    b.thumbs[0] = new uint8_t[thumb.size()];
    std::memcpy(b.thumbs[0], thumb.data(), thumb.size());
    b.record.thumbSize[0] = static_cast<uint32_t>(thumb.size());
    b.record.pictureCount = 1;
    EXPECT_EQ(Zef()->ops->AddMemo(Zef(), Store(), &b), 1);
    // Adding a post leaves it marked as changed, so an unchanged one takes a second write with the
    // mark cleared. For a changed post nothing more is needed.
    if (!changed) {
      b.record.changed = 0;
      EXPECT_EQ(Zef()->ops->UpdateMemo(Zef(), Store(), &b), 1);
    }
    FreeMemoPostPictures(&b);
    return id;
  }
  // On success the caller releases the pictures in the buffer with FreeMemoPostPictures, also
  // before reading into the same buffer again.
  bool ReadStored(uint32_t id, MemoRecordBuffer* out) {
    const bool ok = Zef()->ops->ReadMemo(Zef(), Store(), id, out) == 1;
    return ok;
  }

  // A member rather than a local of OpenEditor, because the screen is handed its address and the
  // request has to outlive that call.
  MemoOpenRequest request_;
};

TEST_F(MemoScreenTest, ANewPostOpensInEditModeWithTheCentresAreaAsAddress) {
  // A new post takes its id from the clock in seconds. Reading the time before and after opening
  // brackets the id without depending on the exact second.
  const uint32_t before = GetUnixTime(nullptr);
  MemoScreen* editor = OpenEditor(0, 1, 0, 0);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->editMode, 1);
  EXPECT_GE(editor->post.record.memoId, before);
  EXPECT_LE(editor->post.record.memoId, GetUnixTime(nullptr));
  int32_t x = 0, y = 0;
  map_->ctx.disp.GetCenter(&x, &y);
  char16_t area[64] = {};
  ASSERT_EQ(map_->ctx.dal.GetAreaName(MapPoint{x, y}, area, 64), 1);
  EXPECT_EQ(Text(kPage, 0, 12), area);
  EXPECT_EQ(Text(kPage, 0, 2), u"포스트제목");
  EXPECT_EQ(Text(kPage, 0, 19), u"1개월") << "a cleared post's period is 3";
  EXPECT_EQ(Text(kPage, 1, 3), u"저장");
  // These widgets belong to edit mode; the test of a stored post expects the same six to be hidden
  // in view mode.
  for (uint32_t w : {3u, 8u, 11u, 14u, 17u, 20u}) EXPECT_TRUE(Visible(0, w)) << w;
  EXPECT_FALSE(Enabled(0, 21));
  EXPECT_FALSE(Enabled(0, 22));
  EXPECT_FALSE(Enabled(0, 24)) << "nothing changed yet";
  EXPECT_FALSE(Enabled(1, 4)) << "no comments while editing";
  EXPECT_TRUE(Visible(0, 5)) << "no picture";
  EXPECT_EQ(Widget(kPage, 0, 1)->state, 2 * (3 - 2)) << "icon 3";
}

// Each tap notes the field that is waiting, and OnResult accepts only a result of that field's
// kind and range. The steps build on each other: the icon chosen near the end is the one the last
// check expects to survive.
TEST_F(MemoScreenTest, EachFieldTakesOnlyItsKindOfResult) {
  MemoScreen* editor = OpenEditor(0, 1, 0, 0);
  ASSERT_NE(editor, nullptr);
  // The title: the text entry is asked for one line of at most 20 characters.
  Tap(kPage, 0, 2);
  ASSERT_NE(Top(), editor);
  EXPECT_EQ(std::u16string(editor->inputRequest.title), u"제목");
  EXPECT_EQ(editor->inputRequest.maxLength, 20);
  EXPECT_EQ(editor->inputRequest.oneLine, 1);
  // The text has 24 characters. The first 20 end after the sixth word, so the last space and word
  // are dropped. The result is handed over by hand instead of through Answer because the request
  // is inspected between tap and result.
  editor->OnResult(ScreenResult::Text(u"한강 공원 벤치가 새로 생겼어요 정말 좋아요"));
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
  Pump();
  EXPECT_EQ(Text(kPage, 0, 2), u"한강 공원 벤치가 새로 생겼어요 정말") << "cut to 20 characters";
  EXPECT_EQ(editor->changedInVisit, 1);
  EXPECT_TRUE(Enabled(0, 24)) << "a new post with changes may be uploaded";

  // A picture handed over while the editor is on top changes nothing.
  const std::u16string title = editor->post.record.title;
  editor->OnResult(ScreenResult::PicturePath(u"\\My Documents\\a.jpg"));
  EXPECT_EQ(std::u16string(editor->post.record.title), title);

  // The phone number is formatted; a choice handed to a text field changes nothing.
  ASSERT_NO_FATAL_FAILURE(Answer(editor, 0, 9, ScreenResult::Choice(2)));
  EXPECT_EQ(Text(kPage, 0, 9), u"전화번호");
  ASSERT_NO_FATAL_FAILURE(Answer(editor, 0, 9, ScreenResult::Text(u"0212345678")));
  EXPECT_EQ(Text(kPage, 0, 9), u"02-1234-5678");
  ASSERT_NO_FATAL_FAILURE(Answer(editor, 0, 9, ScreenResult::Text(u"02-abc")));
  // Too few digits and letters fail the check, so the text is stored without grouping instead of
  // being refused.
  EXPECT_EQ(Text(kPage, 0, 9), u"02-abc") << "kept as typed";

  // Period "영구", then icon 6: the period becomes "1개월".
  Tap(kPage, 0, 19);
  ASSERT_NE(Top(), editor);
  EXPECT_EQ(editor->optionRequest.count, 4);
  EXPECT_EQ(std::u16string(editor->optionRequest.choices[3]), u"영구");
  // Choices count from 1, so 4 selects choices[3], the permanent period checked just above.
  editor->OnResult(ScreenResult::Choice(4));
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
  Pump();
  EXPECT_EQ(Text(kPage, 0, 19), u"영구");
  Tap(kPage, 0, 0);
  ASSERT_NE(Top(), editor);
  EXPECT_EQ(std::u16string(editor->iconRequest.title), u"아이콘");
  EXPECT_EQ(editor->iconRequest.icon, 3);
  editor->OnResult(ScreenResult::Choice(6));
  PostMessageW(frame_->hwnd, WM_FRAME_COMMAND, CMD_BACK, 0);
  Pump();
  EXPECT_EQ(Text(kPage, 0, 19), u"1개월");
  // Icon 6 gives state 8; the mark for a changed post is not added while the new post is unsaved.
  EXPECT_EQ(Widget(kPage, 0, 1)->state, 2 * (6 - 2));
  // Out-of-range choices change nothing.
  ASSERT_NO_FATAL_FAILURE(Answer(editor, 0, 16, ScreenResult::Choice(4)));
  EXPECT_EQ(Text(kPage, 0, 16), u"전체공개");
  ASSERT_NO_FATAL_FAILURE(Answer(editor, 0, 16, ScreenResult::Choice(2)));
  EXPECT_EQ(Text(kPage, 0, 16), u"친구공개");
  ASSERT_NO_FATAL_FAILURE(Answer(editor, 0, 0, ScreenResult::Choice(12)));
  EXPECT_EQ(editor->post.record.icon, 6);
}

// Widget 3 of layer 1 is one button with two roles: it saves in edit mode and returns to edit mode
// afterwards, and its label changes with it. A save without a title is refused and leaves the mode
// alone.
TEST_F(MemoScreenTest, SavingNeedsATitleAndStoresThePostAtTheCentre) {
  MemoScreen* editor = OpenEditor(0, 1, 0, 0);
  ASSERT_NE(editor, nullptr);
  Tap(kPage, 1, 3);
  EXPECT_TRUE(MessageShown(u"포스트 제목을 입력하십시오."));
  EXPECT_EQ(editor->editMode, 1) << "the mode stays";
  // The message has to be closed before the next tap can reach the editor's own widgets.
  g_LayoutDocument.ClosePopup(POPUP_MESSAGE);
  Pump();

  ASSERT_NO_FATAL_FAILURE(Answer(editor, 0, 2, ScreenResult::Text(u"벤치")));
  const uint32_t before = GetUnixTime(nullptr);
  Tap(kPage, 1, 3);
  EXPECT_EQ(editor->editMode, 0);
  EXPECT_EQ(editor->savedInVisit, 1);
  EXPECT_EQ(editor->changedInVisit, 0);
  EXPECT_EQ(Text(kPage, 1, 3), u"편집");
  EXPECT_TRUE(Enabled(1, 3)) << "an own post may be edited again";
  EXPECT_FALSE(Enabled(1, 4)) << "no comments before the upload";
  EXPECT_TRUE(Enabled(0, 24));

  alignas(8) MemoRecordBuffer stored{};
  ASSERT_TRUE(ReadStored(editor->post.record.memoId, &stored));
  int32_t x = 0, y = 0;
  // The map has not moved since the editor was opened, so its centre now is the position the save
  // should have stored.
  map_->ctx.disp.GetCenter(&x, &y);
  EXPECT_EQ(std::u16string(stored.record.title), u"벤치");
  EXPECT_EQ(stored.record.x, x);
  EXPECT_EQ(stored.record.y, y);
  const MapPoint centre{x, y};
  EXPECT_EQ(static_cast<int32_t>(stored.record.areaCode),
            map_->ctx.dal.ops()->GetAreaCode(map_->ctx.dal.module(), &centre));
  EXPECT_GE(stored.record.revision, before);
  EXPECT_EQ(stored.record.changed, 1);
  // Frees the pictures of the first read, since the buffer is filled a second time below and their
  // pointers would be lost.
  FreeMemoPostPictures(&stored);

  // Edited again and saved: the store's copy is updated, not added twice.
  Tap(kPage, 1, 3);
  ASSERT_EQ(editor->editMode, 1);
  ASSERT_NO_FATAL_FAILURE(Answer(editor, 0, 7, ScreenResult::Text(u"새 벤치")));
  Tap(kPage, 1, 3);
  ASSERT_TRUE(ReadStored(editor->post.record.memoId, &stored));
  EXPECT_EQ(std::u16string(stored.record.body), u"새 벤치");
  FreeMemoPostPictures(&stored);

  // Back without unsaved changes leaves the editor.
  Tap(kPage, 1, 1);
  EXPECT_EQ(Top(), recorder_);
}

TEST_F(MemoScreenTest, PostsOpenedWithinOneSecondKeepTheirOwnIds) {
  const uint32_t now = GetUnixTime(nullptr);
  // Takes the ids now, now + 1 and now + 2, so an editor opened within that time has to step past
  // them to now + 3. The check allows more, because the clock may have moved further on by then.
  for (uint32_t id = now; id < now + 3; ++id) StorePost(id, u"먼저", 1);
  MemoScreen* editor = OpenEditor(0, 1, 0, 0);
  ASSERT_NE(editor, nullptr);
  EXPECT_GE(editor->post.record.memoId, now + 3) << "ids the store holds are passed";
}

TEST_F(MemoScreenTest, AStoredPostIsLoadedInViewMode) {
  // The store marks every saved post as changed until it is uploaded.
  const uint32_t id = StorePost(1700000000, u"저장된 포스트", 1);
  MemoScreen* editor = OpenEditor(1, 1, 0, static_cast<int32_t>(id));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->editMode, 0);
  EXPECT_EQ(Text(kPage, 0, 2), u"저장된 포스트");
  // The store holds the bare digits 0212345678; the grouping is applied when the post is shown.
  EXPECT_EQ(Text(kPage, 0, 9), u"02-1234-5678");
  EXPECT_EQ(Text(kPage, 0, 21), u"내 프로필 보기");
  EXPECT_FALSE(Visible(0, 5)) << "the picture decoded";
  EXPECT_EQ(Widget(kPage, 0, 1)->state, 2 * (3 - 2) + 1) << "icon 3, changed";
  EXPECT_TRUE(Enabled(1, 3));
  EXPECT_FALSE(Enabled(1, 4)) << "no comments while changes are not uploaded";
  EXPECT_TRUE(Enabled(0, 24)) << "a changed post of the device may be uploaded";
  for (uint32_t w : {3u, 8u, 11u, 14u, 17u, 20u}) EXPECT_FALSE(Visible(0, w)) << w;
  EXPECT_FALSE(LayerShown(u"System", 1)) << "the busy popup went with the worker";

  // With the link down the upload asks to connect; another button only closes it.
  Tap(kPage, 0, 24);
  EXPECT_TRUE(MessageShown(u"인터넷 접속이 가능하지 않습니다.\n연결하시겠습니까?"));
  EXPECT_EQ(editor->popupState, MemoScreen::kAskConnect);
  editor->OnPopupButton(2, 0);
  Pump();
  EXPECT_EQ(editor->popupState, MemoScreen::kNoPopup);
  EXPECT_FALSE(LayerShown(u"System", 0));
  EXPECT_EQ(Top(), editor);
}

TEST_F(MemoScreenTest, AStoredPostThatCannotBeReadEndsTheLoadSilently) {
  // The store is empty, so id 42 cannot be found. The load ends with the placeholder title in
  // place, and the back button still works.
  MemoScreen* editor = OpenEditor(1, 1, 0, 42);
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(LayerShown(u"System", 0)) << "no message";
  EXPECT_EQ(Text(kPage, 0, 2), u"포스트제목");
  Tap(kPage, 1, 1);
  EXPECT_EQ(Top(), recorder_);
}

TEST_F(MemoScreenTest, AnotherUsersPostIsViewOnly) {
  const uint32_t id = StorePost(1700000100, u"남의 포스트", 0);
  MemoScreen* editor = OpenEditor(2, 0, 0, static_cast<int32_t>(id));
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(Enabled(1, 3)) << "not own: no editing";
  EXPECT_FALSE(Enabled(0, 21)) << "kind 2: no profile";
  // The tap goes to a disabled button, so the mode must not change.
  Tap(kPage, 1, 3);
  EXPECT_EQ(editor->editMode, 0);

  // Route to here without a start and without a GPS position: the hint, nothing else.
  Tap(kPage, 0, 23);
  EXPECT_TRUE(MessageShown(u"지도 상에서 출발지를 설정해 주세요.\n(핀버튼 이용)"));
  EXPECT_FALSE(LayerShown(u"System", 1)) << "the busy popup is closed";
  editor->OnPopupButton(0, 0);
  Pump();
  EXPECT_EQ(Top(), editor);

  // Show on map: the map comes up with the post (the frame frees the summary).
  Tap(kPage, 0, 22);
  // The summary is filled from the loaded post before the map screen comes up, and it is read here
  // from the editor, which is still alive below the map.
  EXPECT_EQ(editor->summary.memoId, id);
  EXPECT_EQ(std::u16string(editor->summary.title), u"남의 포스트");
  EXPECT_NE(dynamic_cast<MapScreen*>(Top()), nullptr);
}

TEST_F(MemoScreenTest, UnsavedChangesAskBeforeLeaving) {
  MemoScreen* editor = OpenEditor(0, 1, 0, 0);
  ASSERT_NE(editor, nullptr);
  ASSERT_NO_FATAL_FAILURE(Answer(editor, 0, 2, ScreenResult::Text(u"임시")));
  Tap(kPage, 1, 1);
  EXPECT_TRUE(MessageShown(u"포스트 작성을 취소하시겠습니까?"));
  EXPECT_EQ(editor->popupState, MemoScreen::kGiveUp);
  // Only button 1 confirms giving up. Button 2 closes the question and keeps the changes, so the
  // next tap on back has to ask again.
  editor->OnPopupButton(2, 0);
  Pump();
  EXPECT_EQ(Top(), editor) << "another button stays";
  Tap(kPage, 1, 1);
  editor->OnPopupButton(1, 0);
  Pump();
  EXPECT_EQ(Top(), recorder_);
}

TEST_F(MemoScreenTest, AFailedDownloadShowsTheErrorAndAnyButtonLeaves) {
  // No remote access in this process: the download fails at once.
  MemoScreen* editor = OpenEditor(1, 0, 1002, 3000001);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->popupState, MemoScreen::kLoadFailed);
  EXPECT_TRUE(g_LayoutDocument.popupState == 0 && LayerShown(u"System", 0));
  // Button 2, which keeps the editor open in the give-up question, leaves it here, because after a
  // failed load there is no post to stay for.
  editor->OnPopupButton(2, 0);
  Pump();
  EXPECT_EQ(Top(), recorder_);
}

TEST_F(MemoScreenTest, UploadWithoutASessionSaysSo) {
  MemoScreen* editor = OpenEditor(0, 1, 0, 0);
  ASSERT_NE(editor, nullptr);
  g_ProfileStore.sessionNumber = -1;
  // Called directly, because the upload button is disabled while a new post has no changes.
  // Without a session the upload returns -1 and leaves the post in edit mode.
  EXPECT_EQ(editor->UploadPost(), -1);
  EXPECT_TRUE(MessageShown(u"로그인되어 있지 않습니다."));
  EXPECT_EQ(editor->editMode, 1);
}

}  // namespace
