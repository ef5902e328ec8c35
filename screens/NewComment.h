// One comment of a post (screen 14, page "NewComment"), opened from the comment list:
// an empty one to write (up to 150 characters, sent to the server as "MME15") or an
// existing one to read (send disabled).
//
// The send runs in a worker thread that only asks the server; what the page shows
// changes under the UI lock, and the edit control is hidden on the UI thread. The
// worker shares a small state block with the screen, so a worker that outlives a
// bounded join never touches a screen that is gone.
#pragma once
#include <memory>

#include "include/ZefRecords.h"
#include "screens/CommentList.h"
#include "screens/ScreenContext.h"
#include "ui/Screen.h"
#include "ui/ScreenEdit.h"

struct CommentSend;

class NewComment : public CScreen {
 public:
  explicit NewComment(const ScreenContext& context);
  ~NewComment() override;

  void SetOwnerWindow(HWND window) override;
  void Open(intptr_t parameter, int32_t flag) override;
  void Activate(int32_t show) override { StandardActivate(show); }
  void OnEnter(intptr_t parameter) override;
  void Hide(intptr_t parameter) override;
  void Redraw() override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  CScreenEdit* GetEdit() override { return &edit; }

  // Reads the control's text and starts the send: 0 when nothing was sent (an empty
  // text, a send already running, no post).
  int32_t StartSend();

  static constexpr int32_t kMaxLength = 150;
  static constexpr int32_t kControlId = 101;

  ScreenContext ctx;
  uint8_t mode = 1;  // 1 writing a new comment, 0 reading one
  CommentPostRequest request{};
  CScreenEdit edit;
  char16_t text[kMaxLength + 1] = {};
  char16_t* commentText = nullptr;  // the text of the last send, owned by the screen
  CommentList* list = nullptr;
  const CommentCopy* shown = nullptr;
  HANDLE worker = nullptr;

 private:
  void PlaceEdit();
  void StopWorker();
  // Takes what the worker left (UI thread, UI lock held).
  void TakeSent();
  std::shared_ptr<CommentSend> send_;
  bool closing_ = false;
};
