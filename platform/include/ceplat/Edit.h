// The edit control (window class "edit"), its C++ wrapper CEdit that screens
// derive from, and the input panel flag.
//
// The control keeps a UTF-16 buffer with a caret and a selection. Typed
// characters (WM_CHAR, one UTF-16 unit each) replace the selection at the caret:
// a high surrogate waits for its low half and the pair is inserted whole (a lone
// half is dropped); ES_NUMBER takes only '0'..'9'; text that would pass the limit
// (EM_LIMITTEXT, 30000 by default) is refused whole and the parent gets
// EN_MAXTEXT. Every change of the text notifies the parent with
// WM_COMMAND (EN_CHANGE << 16 | id, control) and then reflects the notification
// to the control itself as OCM_COMMAND with the same parameters, whatever the
// parent did (so a subclassing procedure sees its own notifications). The caret moves by whole code
// points (VK_LEFT, VK_RIGHT, VK_HOME, VK_END; VK_DELETE and backspace delete
// whole code points). A single-line control scrolls sideways to keep the caret
// visible; ES_MULTILINE wraps at the control's width ("\r\n" breaks lines, Enter
// inserts one) and scrolls down with the caret.
//
// Child windows have no surface of their own: a visible edit control is drawn
// over its top-level window's surface (white field, black text, caret while it
// has the focus, grey when disabled), after every dispatched message and timer
// procedure and whenever a window DC of that window is released, so painting
// the page never hides it. Glyphs come from "font\\Quellant_GTB.ttf" in the
// data folder (<root>/Data) at the font's height (WM_SETFONT; 16 px without a
// font). ES_PASSWORD draws one '*' per code point. While an input method composes
// (WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION per unit, WM_IME_ENDCOMPOSITION) the
// focused control shows the composition underlined in place of the selection, the
// caret after it; the text stays as it is until the committed characters come.
#pragma once
#include <string>
#include "ceplat/Gdi.h"
#include "ceplat/Window.h"

enum : DWORD {
  ES_LEFT = 0x0000,
  ES_CENTER = 0x0001,
  ES_RIGHT = 0x0002,
  ES_MULTILINE = 0x0004,
  ES_PASSWORD = 0x0020,
  ES_AUTOVSCROLL = 0x0040,
  ES_AUTOHSCROLL = 0x0080,
  ES_READONLY = 0x0800,
  ES_NUMBER = 0x2000,
};
enum : UINT {
  EM_GETSEL = 0x00B0,  // returns MAKELONG(start, end); wParam/lParam: DWORD* (may be null)
  EM_SETSEL = 0x00B1,  // wParam start, lParam end (-1 = the end); snapped to code points
  EM_SCROLLCARET = 0x00B7,
  EM_GETMODIFY = 0x00B8,
  EM_SETMODIFY = 0x00B9,
  EM_GETLINECOUNT = 0x00BA,
  EM_REPLACESEL = 0x00C2,  // lParam text; refused whole when it would pass the limit
  EM_LIMITTEXT = 0x00C5,   // wParam units; 0 = 0x7FFFFFFE. A longer text already there stays
  EM_SETLIMITTEXT = 0x00C5,
  EM_SETPASSWORDCHAR = 0x00CC,
  EM_GETFIRSTVISIBLELINE = 0x00CE,  // multi-line: first visible line; single-line: first visible unit
  EM_SETREADONLY = 0x00CF,
  EM_GETLIMITTEXT = 0x00D5,
};
enum : UINT { OCM_COMMAND = 0x2111 };  // WM_COMMAND reflected to the control that sent it
enum : WORD {
  EN_SETFOCUS = 0x0100,
  EN_KILLFOCUS = 0x0200,
  EN_CHANGE = 0x0300,
  EN_MAXTEXT = 0x0501,
};

// The input panel (soft keyboard): a state flag on this device.
enum : DWORD { SIPF_OFF = 0x0, SIPF_ON = 0x1 };
CEPLAT_API BOOL SipShowIM(DWORD flags);

namespace ceplat {
CEPLAT_API bool SipVisible();
// Pixel offset of the control's text (sideways for a single line, downwards for
// several lines): what scrolling moved out of view. For tests and the host.
CEPLAT_API int EditScrollPixels(HWND edit);
}  // namespace ceplat

// The edit control as the screens use it: an object that owns one "edit" window.
// Every message of the window passes through the object's WindowProc, whose base
// is the control's own procedure; the reflected EN_CHANGE (OCM_COMMAND) reaches
// OnChange after the base.
class CEPLAT_API CEdit {
 public:
  CEdit();
  virtual ~CEdit();  // destroys the window
  CEdit(const CEdit&) = delete;
  CEdit& operator=(const CEdit&) = delete;

  BOOL CreateEx(DWORD exStyle, DWORD style, const RECT& rect, HWND parent, UINT id);
  BOOL Create(DWORD style, const RECT& rect, HWND parent, UINT id) { return CreateEx(0, style, rect, parent, id); }
  BOOL DestroyWindow();
  HWND GetSafeHwnd() const { return m_hWnd; }
  static CEdit* FromHandle(HWND hwnd);  // the object of an edit window made by CreateEx, or null

  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);  // base: the control's procedure
  virtual void OnChange();                                             // reflected EN_CHANGE; nothing in the base
  virtual void Disable();                                              // disables the window
  virtual void Enable();                                               // enables the window

  // Calls the control's own procedure (what WindowProc does in the base).
  LRESULT Default(UINT msg, WPARAM wParam, LPARAM lParam);

  void SetLimitText(UINT units);
  UINT GetLimitText() const;
  BOOL SetWindowText(const char16_t* text);
  int GetWindowText(char16_t* buf, int cap) const;
  std::u16string GetText() const;
  void SetFont(HFONT font, BOOL redraw = TRUE);
  BOOL MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
  BOOL MoveWindow(const RECT& rect, BOOL repaint = TRUE);
  BOOL ShowWindow(int cmd);
  HWND SetFocus();
  void SetSel(int start, int end);
  BOOL EnableWindow(BOOL enable);
  BOOL IsWindowEnabled() const;

  HWND m_hWnd = nullptr;

 private:
  WNDPROC classProc_ = nullptr;
};
