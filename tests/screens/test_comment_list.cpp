// The comment list in-process on the sample skin: the page as it opens, a fetch that
// fails (its message takes the screen with it), rows built from comments with and
// without a picture (the skin's default picture for none, for a blob that is no JPEG
// and for one that claims more than 4096 x 4096 pixels), a row opening its comment
// read-only, a row button doing nothing, and the new-comment button without login or
// link. The fetch against the sample server is tested with the program
// (tests/app/test_program_comments.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/AppHelpers.h"
#include "app/ProfileStore.h"
#include "base/jpeg/mJpeg.h"
#include "screens/CommentList.h"
#include "screens/NewComment.h"
#include "tests/screens/ScreenFixture.h"
#include "ui/ListLayer.h"

namespace {

constexpr char16_t kPage[] = u"CommentList";

class HeldPost : public CommentedPost {
 public:
  const char16_t* CommentPostTitle() const override { return u"신사역 카페"; }
  const uint8_t* CommentRequestBlock() const override { return block; }
  uint8_t block[kCommentRequestSize] = {};
};

std::vector<uint8_t> Jpeg(int w, int h) { return GreyJpeg(w, h); }

// A small JPEG whose frame header claims `w` x `h` pixels.
std::vector<uint8_t> JpegClaiming(int w, int h) {
  std::vector<uint8_t> jpeg = Jpeg(16, 16);
  for (size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<uint8_t>(h >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(h);
      jpeg[i + 7] = static_cast<uint8_t>(w >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(w);
      break;
    }
  }
  return jpeg;
}

CommentRecord Comment(const std::u16string& writer, const std::u16string& text, std::vector<uint8_t>* blob) {
  CommentRecord c{};
  writer.copy(c.writer, 20);
  text.copy(c.text, 300);
  if (blob && !blob->empty()) {
    c.blob = blob->data();
    c.blobSize = static_cast<uint32_t>(blob->size());
  }
  return c;
}

class CommentListTest : public ScreenFixture {
 protected:
  // Opens the list for the held post and lets its first fetch end (it fails here: the
  // search module is not loaded).
  CommentList* OpenList() {
    Open(13, static_cast<const CommentedPost*>(&post_));
    auto* s = dynamic_cast<CommentList*>(Top());
    if (!s) return nullptr;
    for (int i = 0; i < 500 && s->worker && WaitForSingleObject(s->worker, 0) != WAIT_OBJECT_0; ++i) {
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Pump();
    return s;
  }
  bool MessageShown() { return g_LayoutDocument.popupState == 0 && LayerShown(u"System", 0); }
  void CloseMessage() {
    g_LayoutDocument.ClosePopup(POPUP_MESSAGE);
    Pump();
  }
  // The width of row `i`'s picture, 0 without one.
  int32_t PictureWidth(CommentList* s, size_t i) {
    if (!s->list || i >= s->list->Items.size() || !s->list->Items[i].Pixels) return 0;
    return static_cast<int32_t>(s->list->Items[i].PixelHeader[1]);
  }

  HeldPost post_;
};

TEST_F(CommentListTest, AFailedFetchShowsTheMessageAndItsButtonLeaves) {
  CommentList* s = OpenList();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Text(kPage, 1, 5), u"신사역 카페");
  for (uint32_t w = 6; w <= 10; ++w) EXPECT_FALSE(Widget(kPage, 1, w)->IsVisible()) << w;
  RECT first{}, label{};
  Widget(kPage, 1, 6)->GetRect(&first);
  Widget(kPage, 1, 11)->GetRect(&label);
  EXPECT_EQ(label.left, first.left) << "the count label starts where the hidden widgets did";
  ASSERT_TRUE(MessageShown());
  // Without the search module the module's own failure (-2000) is reported.
  EXPECT_EQ(Text(u"System", 0, 1), NetworkErrorText(-2000));
  EXPECT_EQ(s->count, 0);
  Tap(u"System", 0, 2);
  EXPECT_EQ(Top(), recorder_);
}

TEST_F(CommentListTest, RowsShowTheWritersPictureOrTheDefaultOne) {
  CommentList* s = OpenList();
  ASSERT_NE(s, nullptr);
  CloseMessage();
  s->popupContext = CommentList::kMessage;
  ASSERT_NE(s->list, nullptr);

  std::vector<uint8_t> face = Jpeg(64, 58), text = {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'},
                       huge = JpegClaiming(5000, 5000);
  struct Row {
    CommentRecord comment;
    int32_t width;  // of the row's picture: 64 the writer's, 96 the skin's default
  } rows[] = {{Comment(u"김철수", u"좋은 정보 감사합니다.", &face), 64},
              {Comment(u"이영희", u"주말에 가볼게요.", nullptr), 96},
              {Comment(u"박지민", u"글자만", &text), 96},
              {Comment(u"최수원", u"아주 큰 사진", &huge), 96}};
  {
    ceplat::UiLockGuard lock;
    s->list->SetItemCount(4);
    for (const Row& r : rows) EXPECT_EQ(s->AddCommentRow(r.comment), 1);
  }
  ASSERT_EQ(s->list->GetStoredCount(), 4);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(PictureWidth(s, i), rows[i].width);
    EXPECT_EQ(std::u16string(s->list->Items[i].Text1.get()), std::u16string(rows[i].comment.writer));
    EXPECT_EQ(std::u16string(s->list->Items[i].Text2.get()), std::u16string(rows[i].comment.text));
    const auto* copy = reinterpret_cast<const CommentCopy*>(s->list->GetItemValue(static_cast<int32_t>(i)));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->record.blobSize, rows[i].comment.blobSize);
    if (rows[i].comment.blob) {
      EXPECT_NE(copy->record.blob, rows[i].comment.blob) << "the row holds its own copy";
      EXPECT_EQ(std::memcmp(copy->record.blob, rows[i].comment.blob, copy->record.blobSize), 0);
    }
  }

  // A row button does nothing; the second row opens its comment read-only.
  EXPECT_EQ(s->OnCommand(0, 3, 0, 0), 1);  // the row buttons take no touch in the skin
  Pump();
  EXPECT_EQ(Top(), s);
  Tap(kPage, 0, 2);
  auto* read = dynamic_cast<NewComment*>(Top());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->mode, 0);
  EXPECT_EQ(Text(u"NewComment", 0, 6), u"주말에 가볼게요.");
  EXPECT_EQ(Text(u"NewComment", 0, 0), u"신사역 카페");
  CWidget* send = Widget(u"NewComment", 1, 3);
  ASSERT_NE(send, nullptr);
  EXPECT_TRUE(send->flags & WF_DISABLED);
  Tap(u"NewComment", 1, 1);
  EXPECT_EQ(Top(), s);
  EXPECT_EQ(s->list->GetStoredCount(), 4) << "back without a send keeps the rows";
}

TEST_F(CommentListTest, TheNewCommentButtonWantsALoginAndTheLink) {
  CommentList* s = OpenList();
  ASSERT_NE(s, nullptr);
  CloseMessage();
  s->popupContext = CommentList::kMessage;
  ASSERT_NE(s->ctx.profile, nullptr);
  const int32_t session = s->ctx.profile->sessionNumber;
  s->ctx.profile->sessionNumber = -1;
  Tap(kPage, 1, 3);
  ASSERT_TRUE(MessageShown());
  EXPECT_EQ(Text(u"System", 0, 1), u"로그인되어 있지 않습니다.");
  Tap(u"System", 0, 2);
  EXPECT_EQ(Top(), s) << "the message leaves the screen where it is";

  // Logged in, the link down (no network here).
  s->ctx.profile->sessionNumber = 7001;
  Tap(kPage, 1, 3);
  ASSERT_TRUE(MessageShown());
  EXPECT_EQ(Text(u"System", 0, 1), u"인터넷에 연결되어 있지 않습니다.");
  Tap(u"System", 0, 2);
  EXPECT_EQ(Top(), s);
  s->ctx.profile->sessionNumber = session;
}

TEST(CommentListSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  std::vector<AddressedWidget> addressed = {{0, 0, false}, {0, 1, false}, {1, 1, false},
                                            {1, 3, false}, {1, 5, false}, {1, 11, false}};
  for (uint32_t w = 6; w <= 10; ++w) addressed.push_back({1, w, false});
  ExpectBothSkinsHold(kPage, addressed);
}

}  // namespace
