// Windows, message queues, timers, painting, input, message boxes, and windows of
// other programs (endpoints).
#pragma once
#include <string>
#include "ceplat/Types.h"

enum : UINT {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_ENABLE = 0x000A,
  WM_SETTEXT = 0x000C,
  WM_GETTEXT = 0x000D,
  WM_GETTEXTLENGTH = 0x000E,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014,
  WM_SHOWWINDOW = 0x0018,
  WM_SETFONT = 0x0030,
  WM_GETFONT = 0x0031,
  WM_COPYDATA = 0x004A,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_IME_STARTCOMPOSITION = 0x010D,
  WM_IME_ENDCOMPOSITION = 0x010E,
  WM_IME_COMPOSITION = 0x010F,
  WM_COMMAND = 0x0111,
  WM_TIMER = 0x0113,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_USER = 0x0400,
  WM_APP = 0x8000,
};
// Window-manager error codes (GetLastError).
enum : DWORD {
  ERROR_INVALID_THREAD_ID = 1444,
  ERROR_CLASS_ALREADY_EXISTS = 1410,
  ERROR_CANNOT_FIND_WND_CLASS = 1407,
  ERROR_INVALID_INDEX = 1413,
};

enum : WPARAM { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };
enum : WPARAM { MK_LBUTTON = 0x0001 };
enum : int {
  VK_LBUTTON = 0x01,
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_DELETE = 0x2E,
  VK_ADD = 0x6B,
  VK_SUBTRACT = 0x6D,
  VK_F1 = 0x70,
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  void* hIcon;
  void* hCursor;
  HBRUSH hbrBackground;
  const char16_t* lpszMenuName;
  const char16_t* lpszClassName;
};
struct CREATESTRUCTW {
  void* lpCreateParams;
  HINSTANCE hInstance;
  void* hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  const char16_t* lpszName;
  const char16_t* lpszClass;
  DWORD dwExStyle;
};
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  void* lpData;
};
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};

enum : DWORD {
  WS_BORDER = 0x00800000,
  WS_DISABLED = 0x08000000,
  WS_VISIBLE = 0x10000000,
  WS_CHILD = 0x40000000,
  WS_POPUP = 0x80000000u,
};
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5 };
enum : int { GWL_WNDPROC = -4, GWL_STYLE = -16, GWL_EXSTYLE = -20, GWL_USERDATA = -21, GWL_ID = -12 };
enum : UINT { PM_NOREMOVE = 0, PM_REMOVE = 1 };
enum : UINT { SMTO_NORMAL = 0, SMTO_BLOCK = 1, SMTO_ABORTIFHUNG = 2 };
enum : UINT {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

CEPLAT_API BOOL RegisterClassW(const WNDCLASSW* wc);
// Sends WM_CREATE (lParam = CREATESTRUCTW*) before returning; a WM_CREATE result of
// -1 destroys the window and returns null. The window belongs to the calling thread.
// For a WS_CHILD window `menu` is its control id (GWL_ID). The class "edit" is
// built in (ceplat/Edit.h).
CEPLAT_API HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* title, DWORD style, int x,
                                int y, int width, int height, HWND parent, void* menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY; afterwards the handle is stale: every call refuses it.
CEPLAT_API BOOL DestroyWindow(HWND hwnd);
CEPLAT_API BOOL IsWindow(HWND hwnd);
CEPLAT_API BOOL ShowWindow(HWND hwnd, int cmd);
CEPLAT_API BOOL IsWindowVisible(HWND hwnd);
CEPLAT_API BOOL UpdateWindow(HWND hwnd);  // sends WM_PAINT now when the window has an update region
CEPLAT_API BOOL GetClientRect(HWND hwnd, RECT* rect);
CEPLAT_API BOOL GetWindowRect(HWND hwnd, RECT* rect);
CEPLAT_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
CEPLAT_API HWND GetParent(HWND hwnd);
// WS_DISABLED: a disabled window gets no pen, key or character input (it is
// dropped when retrieved). EnableWindow sends WM_ENABLE on a change and returns
// whether the window was disabled before.
CEPLAT_API BOOL EnableWindow(HWND hwnd, BOOL enable);
CEPLAT_API BOOL IsWindowEnabled(HWND hwnd);
// The child of `parent` with the control id (GWL_ID), or null.
CEPLAT_API HWND GetDlgItem(HWND parent, int id);
CEPLAT_API int GetDlgCtrlID(HWND hwnd);
CEPLAT_API LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
CEPLAT_API LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
// Edit controls answer these from their text buffer (WM_GETTEXT / WM_SETTEXT);
// other windows keep the title.
CEPLAT_API int GetWindowTextW(HWND hwnd, char16_t* buf, int cap);
CEPLAT_API int GetWindowTextLengthW(HWND hwnd);
CEPLAT_API BOOL SetWindowTextW(HWND hwnd, const char16_t* text);
CEPLAT_API DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
CEPLAT_API HWND SetFocus(HWND hwnd);
CEPLAT_API HWND GetFocus();
CEPLAT_API HWND SetActiveWindow(HWND hwnd);
CEPLAT_API HWND GetActiveWindow();
CEPLAT_API LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
CEPLAT_API LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Finds a window by class and title (either may be null = any): windows of this
// process first, then the endpoints published by other programs. A window of
// another program is returned as a handle that Send/PostMessage deliver to.
CEPLAT_API HWND FindWindowW(const char16_t* className, const char16_t* title);

// Posting to a null, stale or destroyed window fails (0). Posting to a window of
// another program writes the record and does not wait.
CEPLAT_API BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
CEPLAT_API BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
CEPLAT_API void PostQuitMessage(int exitCode);
// Same thread: a direct call. Another thread: queued ahead of posted messages and
// handled by the owner; the caller keeps handling messages sent to itself, and
// releases the UI lock while it waits (only once the message is queued). Returns 0 when the window or its thread goes
// away first. Another program: the record is sent and the result awaited (bounded).
CEPLAT_API LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// As SendMessageW, giving up after `timeout` ms (returns 0, last error ERROR_TIMEOUT).
CEPLAT_API LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                                       DWORD_PTR* result);

// Retrieval order: sent messages (handled inside the call, never returned), posted,
// input (pen, keys, characters), WM_PAINT (one per window, union of the invalid
// rectangles), WM_TIMER (one pending per timer). A filter of 0,0 takes everything.
CEPLAT_API BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin,
                            UINT filterMax);  // 0 on WM_QUIT, -1 for a bad window or msg
CEPLAT_API BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
CEPLAT_API LRESULT DispatchMessageW(const MSG* msg);  // holds the UI lock around the window procedure
CEPLAT_API BOOL TranslateMessage(const MSG* msg);     // characters come from text input; nothing to do
// Waits until a message is available for this thread or the time-out passes.
CEPLAT_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                           DWORD wakeMask);
enum : DWORD { QS_ALLINPUT = 0x04FF };

CEPLAT_API BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);  // null rect = whole window
CEPLAT_API BOOL ValidateRect(HWND hwnd, const RECT* rect);
CEPLAT_API BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
CEPLAT_API HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
CEPLAT_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

// Timers: with a procedure the dispatch calls it, otherwise the window procedure
// gets WM_TIMER (wParam = id). Ids are per window; setting an existing id restarts it.
// A null window makes a thread timer with a fresh id (returned). Intervals are
// raised to at least 10 ms.
CEPLAT_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
CEPLAT_API BOOL KillTimer(HWND hwnd, UINT_PTR id);

// High bit set while the key (or pen) is down, as of the input message taken last.
CEPLAT_API SHORT GetKeyState(int virtualKey);
CEPLAT_API int MessageBoxW(HWND hwnd, const char16_t* text, const char16_t* caption, UINT type);

namespace ceplat {

// Injected input goes to the input queue of the active window's thread (or the
// given window): a pen press becomes WM_LBUTTONDOWN, moves become WM_MOUSEMOVE only
// while pressed, the release WM_LBUTTONUP; keys WM_KEYDOWN/WM_KEYUP with virtual-key
// codes; text WM_CHAR per UTF-16 unit. GetKeyState answers the key and pen state as
// of the input message the calling thread took from its queue last (the state when
// that message was injected), as on the device. Without a target, keys and text go
// to the focus window first (as keyboard input does), the pen to the active window
// first; then the other of the two, then the most recently created visible
// top-level window. A press inside a visible edit control on the target window goes
// to the control (in its own coordinates); the moves and the release follow the
// press there.
enum class PenAction { Down, Move, Up };
CEPLAT_API void InjectPen(HWND target, PenAction action, int x, int y);
CEPLAT_API void InjectKey(HWND target, int virtualKey, bool down);
CEPLAT_API void InjectText(HWND target, const char16_t* text);
// The text an input method is composing (not yet typed), to the window keys go to:
// WM_IME_STARTCOMPOSITION, then WM_IME_COMPOSITION per UTF-16 unit of `text`, in
// order with the other input; an empty text ends the composition
// (WM_IME_ENDCOMPOSITION). The edit control shows the composition at its caret;
// the text typed when the input method commits comes as WM_CHAR.
CEPLAT_API void InjectComposition(HWND target, const char16_t* text);

// Makes a window of this process reachable from other programs by FindWindowW (its
// class and title). Needs a safe runtime folder; false when it is refused or the
// endpoint cannot be created. Records from peers of another uid are refused.
// Unpublished automatically by DestroyWindow.
CEPLAT_API bool PublishWindow(HWND hwnd);

// Handle numbers: a program hands one of its published windows to another by a
// number (written to a file, say). The number is positive and unique across the
// processes of the runtime folder. PublishedHandleNumber: the number of a window
// this process published; 0 when it is not published.
CEPLAT_API long long PublishedHandleNumber(HWND hwnd);
// The published window of a number: this process's own window, or a handle of
// another program's window that Send/PostMessage deliver to. Null when no live
// endpoint of this user carries the number.
CEPLAT_API HWND WindowFromHandleNumber(long long number);

// Single instance: takes the named lock in the runtime folder (flock). When another
// process holds it, sends it WM_ACTIVATE (WA_ACTIVE) through its published window
// titled `windowTitle` and returns false. The lock is held until the process ends.
CEPLAT_API bool AcquireInstanceLock(const char16_t* lockName, const char16_t* windowTitle);

// Sends a text to the debug console ("_DEBUG_CONSOLE_CLASS" / "Debug Console") by
// WM_COPYDATA, waiting at most 5 s for it to take the text. No console: nothing.
// Returns whether a console took the text.
CEPLAT_API bool ConsoleSend(const char16_t* text);
// Whether a debug console is there to take texts: a window of this process, or one
// published in the runtime folder. The folder is scanned again only when it changed
// since the last scan (or a send to the console found it gone).
CEPLAT_API bool ConsoleRunning();

// The window surface of a top-level window: 24-bit bottom-up pixels of the window's
// size (the headless host keeps it in memory). For hosts and test control.
struct SurfaceView {
  uint8_t* bits;  // first byte of the bottom row
  int width;
  int height;
  int stride;  // bytes per row
};
CEPLAT_API bool GetWindowSurface(HWND hwnd, SurfaceView* out);

// The window host. Headless by default: window surfaces live in memory only.
// The windowed host (SDL2) shows the surface of the shown top-level window in a
// desktop window of that surface's size (it follows the window when it is resized,
// as by a re-layout) and turns the desktop's input into injected input: left button
// = pen (moves only while pressed), keys = WM_KEYDOWN/UP with virtual-key codes
// (letters, digits, F1-F12, Enter, Escape, Backspace, Tab, Space, Delete, the
// arrows, Home, End, Page Up/Down, Shift, Control, and the keypad's + and - as
// VK_ADD and VK_SUBTRACT), text input = WM_CHAR per UTF-16 unit, an input method's
// composition = InjectComposition, closing = WM_CLOSE.
// The desktop window is refreshed after every dispatched message and timer
// procedure of the thread that started the host; its events are read by that
// thread's GetMessageW/PeekMessageW and message waits. MessageBoxW shows SDL's
// message box while the host runs.
//
// WindowHostRequested: "--window" was given to ParseArgs, or DISPLAY is set and
// neither "--headless" nor TOVIRA_HEADLESS=1 asks for the headless host. Only a
// program that shows a user interface starts the host; test processes never do.
CEPLAT_API bool WindowHostRequested();
// Starts the windowed host on the calling thread (the UI thread). False (with a
// message on stderr) when SDL cannot open a window; the host stays headless.
// `videoDriver` (may be null) names an SDL video driver ("offscreen", "dummy").
CEPLAT_API bool StartWindowHost(const char* videoDriver = nullptr);
CEPLAT_API void StopWindowHost();
CEPLAT_API bool WindowHostActive();
// Copies the surface of the shown window to the desktop window now (the dispatch
// does this by itself). False without the windowed host.
CEPLAT_API bool PresentWindowSurface();
// Pumps the desktop window's pending events into injected input now; returns the
// number of events handled.
CEPLAT_API int PumpWindowHostEvents();
// A pixel of the desktop window as last presented (CLR_INVALID without the host).
CEPLAT_API COLORREF HostPixel(int x, int y);
// The desktop window's size; false without the host.
CEPLAT_API bool HostWindowSize(int* width, int* height);

}  // namespace ceplat
