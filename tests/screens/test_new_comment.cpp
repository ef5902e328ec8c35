// One comment in-process on the sample skin: writing (the control over the text area,
// 150 characters at most, the title of the post), an empty text that sends nothing, a
// send that fails (the message, the text kept, the request filled from the post's
// block, the earlier text freed on the next try), and reading a comment (send
// disabled, no control). The send against the sample server is tested with the
// program (tests/app/test_program_comments.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/AppHelpers.h"
#include "ceplat/Edit.h"
#include "screens/CommentList.h"
#include "screens/NewComment.h"
#include "screens/ScreenFactory.h"
#include "tests/screens/ScreenFixture.h"

namespace {

constexpr char16_t kPage[] = u"NewComment";

// A post as the post editor presents it to the comment list.
class HeldPost : public CommentedPost {
 public:
  HeldPost(uint32_t session, uint32_t writer, uint32_t memoId) {
    const uint32_t words[3] = {session, writer, memoId};
    std::memcpy(block + 6, words, sizeof words);  // little-endian on this machine
    block[19] = 1;
  }
  const char16_t* CommentPostTitle() const override { return u"신사역 카페"; }
  const uint8_t* CommentRequestBlock() const override { return block; }
  uint8_t block[kCommentRequestSize] = {};
};

class NewCommentTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    // The list that opens the comment, not on the stack: the comment reaches the post
    // through it.
    holder_.reset(dynamic_cast<CommentList*>(CreateScreen(13, g_pMainFrame)));
    ASSERT_NE(holder_, nullptr);
    holder_->post = &post_;
  }
  void TearDown() override {
    holder_.reset();
    ScreenFixture::TearDown();
  }
  NewComment* OpenComment(const CommentCopy* comment) {
    request_.comment = comment;
    request_.list = holder_.get();
    Open(14, &request_);
    return dynamic_cast<NewComment*>(Top());
  }
  HWND Control() {
    auto* s = dynamic_cast<NewComment*>(Top());
    return s ? s->edit.GetSafeHwnd() : nullptr;
  }
  void Type(const std::u16string& text) {
    ceplat::InjectText(Control(), text.c_str());
    Pump();
  }
  // Lets the send worker end and takes what it left.
  void AwaitSend(NewComment* s) {
    for (int i = 0; i < 500 && s->worker && WaitForSingleObject(s->worker, 0) != WAIT_OBJECT_0; ++i) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Pump();
  }
  bool MessageShown() { return g_LayoutDocument.popupState == 0 && LayerShown(u"System", 0); }
  bool Enabled(uint32_t layer, uint32_t widget) {
    CWidget* w = Widget(kPage, layer, widget);
    return w && !(w->flags & WF_DISABLED);
  }

  HeldPost post_{7001, 1003, 3000002};
  std::unique_ptr<CommentList> holder_;
  NewCommentRequest request_;
};

TEST_F(NewCommentTest, WritingPutsTheControlOverTheTextAreaAndTakes150Characters) {
  RECT title{}, area{};
  // The text area as the skin has it, before the screen moves it.
  {
    NewComment* s = OpenComment(nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mode, 1);
    ASSERT_NE(Control(), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(Control(), GWL_ID), NewComment::kControlId);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(Control(), GWL_STYLE));
    EXPECT_EQ(style & (ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL),
              static_cast<DWORD>(ES_MULTILINE | ES_AUTOVSCROLL));
    EXPECT_TRUE(IsWindowVisible(Control()));
    EXPECT_EQ(Text(kPage, 0, 0), u"신사역 카페");
    for (uint32_t w = 1; w <= 5; ++w) EXPECT_FALSE(Widget(kPage, 0, w)->IsVisible()) << w;
    EXPECT_TRUE(Enabled(1, 3));

    // The text area starts where the title does, with its height; the control lies
    // 5 pixels inside it.
    Widget(kPage, 0, 0)->GetRect(&title);
    Widget(kPage, 0, 6)->GetRect(&area);
    EXPECT_EQ(area.top, title.top);
    RECT control{};
    GetWindowRect(Control(), &control);
    EXPECT_EQ(control.left, area.left + 5);
    EXPECT_EQ(control.top, area.top + 5);
    EXPECT_EQ(control.right - control.left, area.right - area.left - 10);
    EXPECT_EQ(control.bottom - control.top, area.bottom - area.top - 10);

    Type(std::u16string(151, u'좋'));
    EXPECT_EQ(s->edit.GetText(), std::u16string(150, u'좋')) << "the 151st character is not taken";
  }
  // Back: nothing was sent.
  Tap(kPage, 1, 1);
  EXPECT_EQ(Top(), recorder_);
}

TEST_F(NewCommentTest, AnEmptyTextSendsNothingAndAFailedSendKeepsTheText) {
  NewComment* s = OpenComment(nullptr);
  ASSERT_NE(s, nullptr);
  Tap(kPage, 1, 3);
  EXPECT_EQ(s->worker, nullptr) << "an empty text is not sent";
  EXPECT_FALSE(MessageShown());

  // The search module is not loaded here: the send fails with the module's own failure
  // (-2000).
  const uint32_t before = GetUnixTime(nullptr);
  Type(u"저도 가봤어요!");
  Tap(kPage, 1, 3);
  AwaitSend(s);
  ASSERT_EQ(Top(), s) << "a failed send stays";
  ASSERT_TRUE(MessageShown());
  EXPECT_EQ(Text(u"System", 0, 1), NetworkErrorText(-2000));
  EXPECT_EQ(s->edit.GetText(), u"저도 가봤어요!");
  // The record is packed: its fields are read by value.
  CommentPostRequest sent = s->request;
  EXPECT_EQ(uint32_t{sent.writer}, 1003u);
  EXPECT_EQ(uint32_t{sent.memoId}, 3000002u);
  EXPECT_EQ(uint32_t{sent.sessionNumber}, 7001u);
  EXPECT_GE(uint32_t{sent.time}, before);
  EXPECT_EQ(uint32_t{sent.last}, 0u);
  const char16_t* text = sent.text;
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"저도 가봤어요!");
  EXPECT_EQ(text, s->commentText);

  // A second try takes the text as it stands now; the first one's copy is freed (the
  // sanitizer build would report it otherwise).
  Tap(u"System", 0, 2);
  EXPECT_FALSE(MessageShown());
  Type(u" 또");
  Tap(kPage, 1, 3);
  AwaitSend(s);
  EXPECT_EQ(std::u16string(s->commentText), u"저도 가봤어요! 또");
  sent = s->request;
  text = sent.text;
  EXPECT_EQ(text, s->commentText);
  EXPECT_TRUE(MessageShown());
  Tap(u"System", 0, 2);
  EXPECT_EQ(Top(), s);
}

TEST_F(NewCommentTest, AnExistingCommentIsReadWithSendDisabled) {
  CommentCopy comment;
  comment.record.id1 = 5;
  comment.record.id2 = 1002;
  std::u16string(u"김철수").copy(comment.record.writer, 20);
  std::u16string(u"좋은 정보 감사합니다.").copy(comment.record.text, 300);
  NewComment* s = OpenComment(&comment);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mode, 0);
  EXPECT_EQ(Control(), nullptr) << "reading makes no control";
  EXPECT_EQ(Text(kPage, 0, 6), u"좋은 정보 감사합니다.");
  EXPECT_EQ(Text(kPage, 0, 0), u"신사역 카페");
  EXPECT_FALSE(Enabled(1, 3));
  s->OnCommand(1, 3, 0, 0);  // even if it came through
  EXPECT_EQ(s->worker, nullptr);
  Tap(kPage, 0, 2);  // a hidden detail widget: nothing
  EXPECT_EQ(Top(), s);
  Tap(kPage, 1, 1);
  EXPECT_EQ(Top(), recorder_);
}

TEST(NewCommentSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  std::vector<AddressedWidget> addressed;
  for (uint32_t w = 0; w <= 6; ++w) addressed.push_back({0, w, false});
  addressed.push_back({1, 1, false});
  addressed.push_back({1, 3, false});
  ExpectBothSkinsHold(kPage, addressed);
}

}  // namespace
