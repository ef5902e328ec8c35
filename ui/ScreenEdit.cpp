// The screens' edit control.
#include "ui/ScreenEdit.h"

#include "ui/Screen.h"

// Passes an edit control's focus, key and change events to its owner screen, or to nobody while
// owner is null; the owner's return values are dropped, so the platform control still handles the
// message.
LRESULT CScreenEdit::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETFOCUS: SipShowIM(SIPF_ON); break;
    case WM_KILLFOCUS: SipShowIM(SIPF_OFF); break;
    case WM_KEYDOWN:
      if (owner) owner->OnKeyDown(wParam);
      break;
    case WM_KEYUP:
    case WM_CHAR:
      if (owner) owner->OnKeyUp(wParam);
      break;
    default: break;
  }
  return CEdit::WindowProc(msg, wParam, lParam);
}

void CScreenEdit::OnChange() {
  if (owner) owner->OnTextChanged();
}

void CScreenEdit::Disable() { EnableWindow(FALSE); }

void CScreenEdit::Enable() { EnableWindow(TRUE); }
