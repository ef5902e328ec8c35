// The program's only window: start-up and shut-down, the screen stack, the back
// buffer screens paint into, frame commands from other threads, input routing and
// painting.
#pragma once
#include <atomic>
#include <cstdint>

#include "app/LauncherLink.h"
#include "base/mFile.h"
#include "ceplat/Gdi.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"
#include "ui/FrameServices.h"

class CScreen;
class IMapView;
struct UiFonts;

enum : UINT_PTR { SEND_LOCATION_TIMER_ID = 1 };

inline constexpr int kScreenStackSize = 10;

class CMainFrame : public IFrameServices {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Creates the window (title "Atlavo"); false when it cannot be made.
  bool Create();

  // IFrameServices.
  HWND GetWindow() override { return hwnd; }
  HDC GetBackBufferDC() override { return backDc; }
  uint8_t* GetBackBufferBits() override { return backBits; }
  CScreen* GetCurrentScreen() override { return currentScreen; }
  int32_t GetTaskBarHeight() override { return taskBarHeight; }
  void RedrawCurrentScreen() override;
  ZefModule* GetZefModule() override;
  ZefHistoryList* GetRecentList() override;
  ZefMemoStore* GetMemoStore() override;
  ZefFriendClient* GetFriendClient() override;
  bool IsRelayoutActive() override { return relayoutActive.load() != 0; }
  bool IsMapBusy() override { return mapBusy.load() != 0; }
  void SetMapBusy(bool busy) override { mapBusy = busy ? 1 : 0; }
  int32_t GetStackDepth() override { return topIndex + 1; }
  CScreen* GetStackScreen(int32_t index) override {
    return index >= 0 && index <= topIndex && index < kScreenStackSize ? stack[index] : nullptr;
  }
  // Records the first map frame on the window (the first call counts).
  void NoteFirstFrame() override;
  void SetLoggedIn() override { loggedIn = 1; }
  ZefHistoryList* GetInputHistory() override;
  bool IsShuttingDown() override { return shutDown; }
  ZefPoiDb* GetPoiDatabase() override;
  ZefAddressDb* GetAddressDatabase() override;
  // Milliseconds from process start to the first map frame on the window; -1 before it.
  long long FirstFrameMilliseconds() const { return firstFrameMs.load(); }

  // Start-up and shut-down.
  int OnCreate();
  int Startup(int flag);
  // Start-up steps 3 to 6: back buffer, skin and document, UI fonts, the map screen
  // opened and drawn (the map libraries are open).
  void ShowMapScreen();
  void InitUi();
  int OpenSkinFile();
  void CreateBackBuffer();
  void DestroyBackBuffer();
  void StartNetworkOpenThread();
  // The GPS port settings into the receiver: 1 read, 0 none (the receiver's defaults).
  int ReadGpsSettings();
  int Shutdown(int code);
  void OnClose();

  // Messages.
  LRESULT OnFrameCommand(WPARAM wParam, LPARAM lParam);
  int OnFrameRedraw();
  void OnPaint();
  void OnLButtonDown(uint32_t flags, int32_t x, int32_t y);
  void OnMouseMove(uint32_t flags, int32_t x, int32_t y);
  void OnLButtonUp(uint32_t flags, int32_t x, int32_t y);
  void OnWidgetPressed(WPARAM wParam, LPARAM lParam);
  void OnWidgetClicked(WPARAM wParam, LPARAM lParam);
  LRESULT OnPopupButton(WPARAM wParam, LPARAM lParam);
  bool OnKeyDown(WPARAM key);  // false: default handling
  bool OnKeyUp(WPARAM key);
  // Ctrl+Q and Ctrl+Right; true when the message was taken.
  bool PreTranslateMessage(const MSG* msg);
  void OnTimer(UINT_PTR id);
  LRESULT OnCopyData(const COPYDATASTRUCT* data);
  CScreen* FindScreen(int32_t id);
  void BlitRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void Relayout();
  void ResetSendLocationCountdown() override;
  void SendLocationTick();
  void ShowKeypad(int32_t value);
  // CMD_SHOW_MEMO, CMD_SHOW_MEMO_REDRAW and CMD_SHOW_FRIEND: the post or friend of the
  // record on the map (the record is freed).
  void ShowContentOnMap(uint32_t code, LPARAM lParam);
  // Brings the data link up (through the launcher when the driver says it is down)
  // and tells the user whether the connection stands. The value is not used.
  void ConnectNetwork(int32_t value) override;
  bool IsNetworkUp() override;

  // The screen stack.
  void ChangeScreen(int32_t id, intptr_t parameter, int32_t slide);
  void SlideTransition(uint8_t direction, CScreen* screen, intptr_t parameter, int32_t openFlag);
  void Back(WPARAM wParam, LPARAM parameter);
  void BackToMap(uint8_t refreshMask, intptr_t parameter);
  // The map screen at the bottom of the stack, null before it is there.
  IMapView* BottomMap();

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

  // Fields.
  HWND hwnd = nullptr;
  HANDLE startupThread = nullptr;
  HANDLE networkThread = nullptr;
  HBITMAP previousBitmap = nullptr;
  HBITMAP backBitmap = nullptr;
  BITMAPINFOHEADER backHeader{};
  uint8_t ignoreNextPenUp = 0;
  DWORD lastPenDownTick = 0;
  std::atomic<uint8_t> relayoutPending{0};
  std::atomic<uint8_t> started{0};
  int32_t taskBarHeight = 0;
  mFile* skinArchive = nullptr;
  CScreen* currentScreen = nullptr;
  CScreen* stack[kScreenStackSize] = {};
  int32_t topIndex = -1;
  int32_t sendLocationCountdown = -1;
  HDC backDc = nullptr;
  uint8_t* backBits = nullptr;
  std::atomic<uint8_t> relayoutActive{0};
  std::atomic<uint8_t> mapBusy{0};
  std::atomic<uint8_t> loggedIn{0};
  // Set by Shutdown; start-up stops between its steps.
  std::atomic<bool> aborting{false};
  // Set once Shutdown ran (a second request does nothing).
  bool shutDown = false;
  // Exit code of the process, recorded by Shutdown.
  int exitCode = 0;
  // Threads that missed their bound: the libraries stay loaded at exit.
  bool threadsLeftRunning = false;
  std::atomic<long long> firstFrameMs{-1};
  LauncherLink launcher;
};

// The frame while it exists (the program's one instance), else null.
CMainFrame* TheFrame();

// The skin archive of a screen size ("ToviraR61.skn" ...), null for a size without one.
const char16_t* SkinFileForScreen(int32_t width, int32_t height);
// The splash picture of a screen size ("splash153.bmp" ...), null for none.
const char16_t* SplashFileForScreen(int32_t width, int32_t height);

// Document callbacks the frame installs.
void PostWidgetPressed(const char16_t* page, uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2);
void PostWidgetClicked(const char16_t* page, uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2);
