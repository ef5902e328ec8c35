// The comments of one post (screen 13, page "CommentList"): each row the writer's
// picture, name and text, fetched from the server ("MME16") by a worker when the
// screen is entered and again after a comment was sent. A row opens the comment
// read-only and the new-comment button opens an empty one (screen 14).
//
// The worker only asks the server and fills rows under the UI lock; destruction and
// UnloadPage stop it (its request cancelled, joined within a bound) before the rows
// are freed.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "ceplat/Gdi.h"
#include "include/ZefRecords.h"
#include "screens/ScreenContext.h"
#include "ui/OpenRequests.h"
#include "ui/Screen.h"

class CListLayer;

// A row's comment: the module's record with its own copy of the picture blob.
struct CommentCopy {
  CommentRecord record{};  // record.blob is this copy's
};

// What screen 14 is opened with: the comment to show read-only (null: a new comment)
// and the list, through which it reaches the post.
struct NewCommentRequest {
  const CommentCopy* comment = nullptr;
  class CommentList* list = nullptr;
};

struct CommentFetch;

class CommentList : public CScreen {
 public:
  explicit CommentList(const ScreenContext& context);
  ~CommentList() override;

  void UnloadPage() override;
  void OnEnter(intptr_t parameter) override;
  void Show(intptr_t parameter) override;
  void Activate(int32_t show) override;
  void OnPopupButton(WPARAM button, LPARAM values) override;
  void Open(intptr_t parameter, int32_t flag) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  int32_t StartWorker() override;
  void OnRelayout() override { StandardRelayout(); }

  // Adds one row for `comment` (UI lock held): the copy becomes the row's value; its
  // picture is the blob when that is a JPEG of at most 4096 × 4096 pixels, else the
  // skin's "image_resource_profile". 0 when the row could not be added.
  int32_t AddCommentRow(const CommentRecord& comment);
  // The same with the picture already decoded (null: none that could be shown).
  int32_t AddCommentRow(const CommentRecord& comment, const uint8_t* pixels, const BITMAPINFOHEADER* header);
  // Frees the rows and their copies (UI lock held).
  void FreeRows();

  enum PopupPurpose : uint8_t { kMessage = 0, kFetchFailed = 1 };

  ScreenContext ctx;
  const CommentedPost* post = nullptr;
  CListLayer* list = nullptr;
  HANDLE worker = nullptr;
  int32_t count = 0;
  uint8_t replyHead[21] = {};
  NewCommentRequest newComment;

 private:
  void StopWorker();
  void ResetList();
  std::shared_ptr<CommentFetch> fetch_;
};

// A copy of `comment` with its own blob (the module's record is left as it is); null
// when memory runs out. FreeCommentCopy frees it.
CommentCopy* CopyComment(const CommentRecord& comment);
void FreeCommentCopy(CommentCopy* copy);
