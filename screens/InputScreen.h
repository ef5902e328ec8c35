// The text entry (screen 6, page "InputScreen"): a title, an edit control over the
// page's field and a cancel and a confirm button. It hands the typed text to the screen
// below it on the stack.
#pragma once
#include "screens/ScreenContext.h"
#include "screens/ScreenRequests.h"
#include "ui/Screen.h"
#include "ui/ScreenEdit.h"

class InputScreen : public CScreen {
 public:
  explicit InputScreen(const ScreenContext& context);
  ~InputScreen() override;

  void SetOwnerWindow(HWND window) override;
  void OnEnter(intptr_t parameter) override;
  void Show(intptr_t parameter) override;
  void Hide(intptr_t parameter) override;
  void Activate(int32_t show) override;
  void Open(intptr_t parameter, int32_t flag) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  CScreenEdit* GetEdit() override { return &edit; }

  static constexpr int32_t kControlId = 101;
  static constexpr int32_t kTextUnits = 301;

  ScreenContext ctx;
  CScreenEdit edit;
  char16_t text[kTextUnits] = {};
  InputRequest* request = nullptr;

 private:
  // The control's limit: the request's maximum length within what the buffer holds.
  int32_t Limit() const;
  void Confirm();
  void Leave();
};
