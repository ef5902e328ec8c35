// What the UI runtime reads of the program's main frame, and the screen size.
// The application's main frame implements IFrameServices; tests use TestFrame.
#pragma once
#include <cstdint>

#include "ceplat/Gdi.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"  // WM_FRAME_COMMAND, WM_FRAME_REDRAW and the CMD_ codes

class CScreen;
struct ZefModule;
struct ZefHistoryList;
struct ZefMemoStore;
struct ZefFriendClient;
struct ZefPoiDb;
struct ZefAddressDb;

// Messages the document's callbacks post to the main window.
enum : UINT {
  WM_WIDGET_PRESSED = 0x1789,
  WM_WIDGET_CLICKED = 0x178A,
  WM_POPUP_BUTTON = 0x178B,
};
// Timers of the UI runtime on the main frame's window.
enum : UINT_PTR {
  ANIMATION_TIMER_BASE = 700001,  // + slot 0..3
  FLICK_TIMER_ID = 700100,
  POPUP_TIMER_ID = 710000,
};

class IFrameServices {
 public:
  virtual ~IFrameServices() = default;
  // The main window: timers, device contexts, invalidations and WM_FRAME_REDRAW go here.
  virtual HWND GetWindow() = 0;
  // The back buffer: a memory DC holding a 24-bit DIB of the screen size, and its bits.
  virtual HDC GetBackBufferDC() = 0;
  virtual uint8_t* GetBackBufferBits() = 0;
  // The top of the screen stack, null while there is none.
  virtual CScreen* GetCurrentScreen() = 0;
  // Height of the system task bar measured at start-up; 0 when there is none.
  virtual int32_t GetTaskBarHeight() = 0;
  // The current screen's redraw when there is one, else nothing.
  virtual void RedrawCurrentScreen() = 0;
  // The search module and its recent-place list (for a screen's detail view); null = none.
  virtual ZefModule* GetZefModule() { return nullptr; }
  virtual ZefHistoryList* GetRecentList() { return nullptr; }
  // The search module's memo store and friend client; null = none (yet).
  virtual ZefMemoStore* GetMemoStore() { return nullptr; }
  virtual ZefFriendClient* GetFriendClient() { return nullptr; }
  // True while a re-layout (a width/height exchange) is asked for or runs: work that
  // draws at the old size stops.
  virtual bool IsRelayoutActive() { return false; }
  // True while the map's zoom animation thread works; the thread sets and clears it.
  virtual bool IsMapBusy() { return false; }
  virtual void SetMapBusy(bool busy) {}
  // Screens on the stack (1 with the map screen alone, 0 with none).
  virtual int32_t GetStackDepth() { return 0; }
  // The screen at a stack index (0 the bottom), null outside the stack.
  virtual CScreen* GetStackScreen(int32_t index) { return nullptr; }
  // The data link of the first remote-access instance: true while it is up.
  virtual bool IsNetworkUp() { return false; }
  // Brings the data link up and tells the user whether it stands.
  virtual void ConnectNetwork(int32_t value) {}
  // A screen tells the frame that a map frame reached the window (the first one counts).
  virtual void NoteFirstFrame() {}
  // A login screen tells the frame that a user logged in (the profile is saved at shut-down).
  virtual void SetLoggedIn() {}
  // The search module's open input history (null when none is open).
  virtual ZefHistoryList* GetInputHistory() { return nullptr; }
  // The search module's open POI and address databases (null when none is open).
  virtual ZefPoiDb* GetPoiDatabase() { return nullptr; }
  virtual ZefAddressDb* GetAddressDatabase() { return nullptr; }
  // True once shut-down began: the screens on the stack are being deleted.
  virtual bool IsShuttingDown() { return false; }
  // Restarts the countdown to the next position report (after its interval changed).
  virtual void ResetSendLocationCountdown() {}
};

// The main frame while the user interface runs (null before start-up and in tests
// without a frame).
extern IFrameServices* g_pMainFrame;
// The screen size in pixels; swapped by the frame on an orientation change.
extern int32_t g_ScreenWidth;
extern int32_t g_ScreenHeight;

// The window of a frame, or null without one.
inline HWND FrameWindow(IFrameServices* frame) { return frame ? frame->GetWindow() : nullptr; }
