// The text-entry control that screens with input fields create: the platform's edit
// control, showing the input panel while it has the focus and reporting keys and
// text changes to its owner screen.
#pragma once
#include "ceplat/Edit.h"

class CScreen;

class CScreenEdit : public CEdit {
 public:
  CScreenEdit() = default;
  ~CScreenEdit() override = default;

  // WM_SETFOCUS shows the input panel, WM_KILLFOCUS hides it; key-down goes to the
  // owner's OnKeyDown, key-up and characters to its OnKeyUp; then the control's own
  // procedure handles the message as it is.
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  // The reflected EN_CHANGE: the owner's OnTextChanged.
  void OnChange() override;
  void Disable() override;
  void Enable() override;

  CScreen* owner = nullptr;
};
