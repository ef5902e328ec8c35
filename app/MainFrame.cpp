/*
 * Runs the program's main window, from start-up through message handling to shut-down. FrameProc
 * hands the window's messages to WindowProc, which passes pen, key and widget input to the current
 * screen and frame commands to OnFrameCommand. Creating the window posts CMD_STARTUP; its thread
 * opens the first modules, shows the map, opens the rest and then starts a second thread for the
 * search data. Flags shared by these threads and the UI thread tell whether start-up is done,
 * shut-down has begun or a re-layout is due. Shutdown ends the workers before it deletes the
 * screens and closes the modules they use.
 */
#include "app/MainFrame.h"

#include <chrono>
#include <cstring>
#include <set>
#include <string>

#include "app/AppHelpers.h"
#include "app/GpsReceiver.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "app/UiFonts.h"
#include "base/DebugPrint.h"
#include "ceplat/Edit.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "include/ZefRecords.h"
#include "screens/ScreenFactory.h"
#include "ui/ImageWidget.h"
#include "ui/LayoutDocument.h"
#include "ui/MapView.h"
#include "ui/Screen.h"

namespace {

// The frame while it exists (the program's one instance); others reach it through
// TheFrame().
CMainFrame* g_pFrame = nullptr;

// Set during static initialisation, so NoteFirstFrame counts from the program's load and not from
// the creation of the frame.
const auto g_processStart = std::chrono::steady_clock::now();

constexpr const char16_t* kFrameClass = u"AtlavoFrame";
constexpr const char16_t* kFrameTitle = u"Atlavo";

// WM_CREATE arrives while CreateWindowExW is still running, before Create can store the handle. It
// is taken here so that OnCreate can already post to the window. Messages that come before it, or
// for another window, get the default handling.
LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (g_pFrame && (g_pFrame->hwnd == hwnd || msg == WM_CREATE)) {
    if (msg == WM_CREATE) g_pFrame->hwnd = hwnd;
    return g_pFrame->WindowProc(msg, wParam, lParam);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Packs a frame command as OnFrameCommand unpacks it: the code in the low 16 bits, an extra value
// above. Code 5 with high 2 gives 0x00020005.
WPARAM Command(uint32_t code, uint32_t high = 0) { return static_cast<WPARAM>((high << 16) | (code & 0xFFFF)); }

// Document callbacks.
void EmptyCallback(const char16_t*, uint8_t, uint8_t, uint16_t, uint16_t) {}
// A drag reaches the screen directly, inside the document's callback, whereas presses and clicks
// are posted and handled later from the message loop.
void ScreenEventCallback(const char16_t*, uint8_t layerId, uint8_t widgetId, uint16_t, uint16_t, int32_t left,
                         int32_t top, int32_t right, int32_t bottom) {
  if (g_pFrame && g_pFrame->currentScreen) g_pFrame->currentScreen->OnDrag(layerId, widgetId, left, top, right, bottom);
}
void BlitRectCallback(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (g_pFrame) g_pFrame->BlitRect(left, top, right, bottom);
}

DWORD StartupThreadProc(void* param) {
  CMainFrame* frame = static_cast<CMainFrame*>(param);
  // When shut-down is already under way, a failed start-up is its expected result, so no second
  // quit is posted.
  if (frame->Startup(1) != 1 && !frame->aborting.load()) {
    // Shut-down runs on the UI thread; a failed start-up ends the program with code 3.
    PostMessageW(frame->hwnd, WM_FRAME_COMMAND, Command(CMD_QUIT), 3);
  }
  return 0;
}

// Opens the search data after the map is already on screen. A failure shows the module manager's
// message but leaves the program running, unlike a failure in Startup. The message is held back
// during shut-down, which waits for this thread and would otherwise wait for the user too.
DWORD NetworkOpenThreadProc(void* param) {
  CMainFrame* frame = static_cast<CMainFrame*>(param);
  if (frame->aborting.load()) return 0;
  if (!g_ModuleManager.Open(MODULE_SEARCH_DATA, 0)) {
    if (!frame->aborting.load()) MessageBoxW(frame->hwnd, g_ModuleManager.errorText, kFrameTitle, MB_OK);
    return static_cast<DWORD>(-1);
  }
  g_ModuleManager.ReadDataVersions();
  return 0;
}

// A 24-bit BMP file drawn over the whole window; nothing when it is missing or not one.
void PaintSplash(HDC dc, const char16_t* name) {
  if (!name) return;
  const std::u16string path = ceplat::FormatString(u"%s\\%s", g_ProfileStore.dataFolder, name);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!ReadWholeFile(path.c_str(), &data, &size)) return;
  BITMAPINFOHEADER h{};
  uint32_t bitsOffset = 0;
  // 54 bytes are the 14-byte file header and the 40-byte info header, so the copies below stay
  // inside the data.
  bool ok = size >= 54 && data[0] == 'B' && data[1] == 'M';
  if (ok) {
    // Copied with memcpy because offsets 10 and 14 are not aligned for 32-bit fields.
    std::memcpy(&bitsOffset, data + 10, 4);
    std::memcpy(&h, data + 14, sizeof h);
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, and (5 * 24 + 31)
    // / 32 * 4 gives 16.
    const uint64_t stride = ((static_cast<uint64_t>(h.biWidth) * 24 + 31) / 32) * 4;
    // A negative height marks an image stored top row first. It is widened before the sign change,
    // because the smallest 32-bit value has no positive counterpart in 32 bits.
    const uint64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    // The order matters: bitsOffset is known to be within size before it is subtracted, so the
    // unsigned difference cannot wrap. The last test makes sure that every row StretchDIBits reads
    // lies in the buffer.
    ok = h.biSize == 40 && h.biBitCount == 24 && h.biCompression == 0 && h.biWidth > 0 && rows > 0 &&
         bitsOffset >= 54 && bitsOffset <= size && stride * rows <= size - bitsOffset;
  }
  if (ok) {
    BITMAPINFO info{};
    info.bmiHeader = h;
    // The check above bounds the row count by the file size, so the sign change fits in an int
    // here.
    const int rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    StretchDIBits(dc, 0, 0, g_ScreenWidth, g_ScreenHeight, 0, 0, h.biWidth, rows, data + bitsOffset, &info,
                  DIB_RGB_COLORS, SRCCOPY);
  }
  // Reached for a valid and an invalid image alike; the buffer from ReadWholeFile belongs to this
  // function.
  delete[] data;
}

}  // namespace

namespace {

// A file chosen by the screen size.
struct ScreenFile {
  int32_t w, h;
  const char16_t* file;
};

// Only an exact match of both sides counts, and the first such row wins. Without one the result is
// null, which each caller has to handle.
template <size_t N>
const char16_t* FileForScreen(const ScreenFile (&rows)[N], int32_t w, int32_t h) {
  for (const ScreenFile& r : rows)
    if (r.w == w && r.h == h) return r.file;
  return nullptr;
}

// A friend handed with CMD_SHOW_FRIEND is the sender's heap copy with its own picture.
void DeleteFriendRecord(const FriendRecord* record) {
  // The picture goes first, while the record that holds its pointer still exists. A null record is
  // allowed.
  if (record) delete[] record->blob;
  delete record;
}

}  // namespace

// The data folder's skin for a screen size, or null for an unknown size, on which OpenSkinFile
// ends the program. A size that can be turned by Relayout needs a row for both directions, as 480
// by 800 and 800 by 480 have.
const char16_t* SkinFileForScreen(int32_t w, int32_t h) {
  static const ScreenFile kRows[] = {
      {800, 480, u"ToviraR61.skn"}, {800, 600, u"ToviraR71.skn"}, {480, 800, u"ToviraR62.skn"},
      {480, 640, u"ToviraR52.skn"}, {240, 400, u"ToviraR42.skn"}, {240, 320, u"ToviraR32.skn"},
      {320, 240, u"ToviraR31.skn"}, {320, 320, u"ToviraR33.skn"},
  };
  return FileForScreen(kRows, w, h);
}

// The start-up picture for a screen size. Null is harmless here: 800 by 600 has a skin but no
// splash row, and PaintSplash then draws nothing.
const char16_t* SplashFileForScreen(int32_t w, int32_t h) {
  static const ScreenFile kRows[] = {
      {480, 800, u"splash154.bmp"}, {480, 640, u"splash138.bmp"}, {800, 480, u"splash153.bmp"},
      {320, 240, u"splash136.bmp"}, {320, 320, u"splash151.bmp"}, {240, 320, u"splash137.bmp"},
      {240, 400, u"splash152.bmp"},
  };
  return FileForScreen(kRows, w, h);
}

// Posts the press, so the screen handles it from the message loop and not inside the document's
// callback. Layer 2, widget 5 travels as 0x00020005, and the two commands are packed the same way;
// OnWidgetPressed takes them apart.
void PostWidgetPressed(const char16_t*, uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2) {
  if (!g_pFrame) return;
  PostMessageW(g_pFrame->hwnd, WM_WIDGET_PRESSED, (static_cast<WPARAM>(layerId) << 16) | widgetId,
               static_cast<LPARAM>((static_cast<uint32_t>(command1) << 16) | command2));
}

void PostWidgetClicked(const char16_t* page, uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2) {
  if (!g_pFrame) return;
  const LPARAM values = static_cast<LPARAM>((static_cast<uint32_t>(command1) << 16) | command2);
  // Popup clicks take a message of their own. Widget 4 of this page, for example, is posted as
  // button 2, and no click on the page is also reported as an ordinary widget click.
  if (page && ::wcscmp(page, u"System") == 0) {
    // The popup page: its buttons 2..7 are the popup's buttons 0..5; other widgets
    // have no button index and post nothing.
    if (widgetId >= 2 && widgetId <= 7) PostMessageW(g_pFrame->hwnd, WM_POPUP_BUTTON, widgetId - 2, values);
    return;
  }
  PostMessageW(g_pFrame->hwnd, WM_WIDGET_CLICKED, (static_cast<WPARAM>(layerId) << 16) | widgetId, values);
}

CMainFrame* TheFrame() { return g_pFrame; }

CMainFrame::CMainFrame() { g_pFrame = this; }

// The globals are cleared only while they still name this frame, so the end of one frame cannot
// disconnect another. From then on the document callbacks find g_pFrame null and do nothing.
CMainFrame::~CMainFrame() {
  DestroyBackBuffer();
  if (g_LayoutDocument.frame == this) g_LayoutDocument.frame = nullptr;
  if (g_pFrame == this) g_pFrame = nullptr;
  if (g_pMainFrame == this) g_pMainFrame = nullptr;
}

bool CMainFrame::Create() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = FrameProc;
  wc.lpszClassName = kFrameClass;
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, kFrameClass, kFrameTitle, WS_VISIBLE, 0, 0, g_ScreenWidth, g_ScreenHeight, nullptr,
                           nullptr, nullptr, this);
  if (!w) return false;
  hwnd = w;
  return true;
}

void CMainFrame::RedrawCurrentScreen() {
  if (currentScreen) currentScreen->Redraw();
}

ZefModule* CMainFrame::GetZefModule() { return g_ModuleManager.Zef; }
ZefHistoryList* CMainFrame::GetRecentList() { return g_ModuleManager.recentList; }
ZefHistoryList* CMainFrame::GetInputHistory() { return g_ModuleManager.inputHistory; }
ZefPoiDb* CMainFrame::GetPoiDatabase() { return g_ModuleManager.poiDb; }
ZefAddressDb* CMainFrame::GetAddressDatabase() { return g_ModuleManager.addressDb; }
ZefMemoStore* CMainFrame::GetMemoStore() { return g_ModuleManager.memoStore; }
ZefFriendClient* CMainFrame::GetFriendClient() { return g_ModuleManager.friendClient; }

// The exchange stores the time only while firstFrameMs is still -1. Later calls, also from another
// thread, leave the first value alone.
void CMainFrame::NoteFirstFrame() {
  long long expected = -1;
  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_processStart).count();
  firstFrameMs.compare_exchange_strong(expected, ms);
}

// ---- start-up and shut-down

int CMainFrame::OnCreate() {
  // Posted and not called, so the window's creation completes first and start-up begins from the
  // message loop. The document sizes below are therefore set before the start-up thread exists.
  PostMessageW(hwnd, WM_FRAME_COMMAND, Command(CMD_STARTUP), 0);
  g_LayoutDocument.windowWidth = g_ScreenWidth;
  g_LayoutDocument.windowHeight = g_ScreenHeight;
  return 0;
}

// Runs on the start-up thread; returns 1 when finished and -1 on failure or when shut-down has
// begun. The aborting flag is read again after each long step, because Shutdown waits for this
// thread. During shut-down the failure message is left out, since a message box would hold up that
// wait.
int CMainFrame::Startup(int flag) {
  auto failed = [&] {
    if (aborting.load()) return -1;
    MessageBoxW(hwnd, g_ModuleManager.errorText, kFrameTitle, MB_OK);
    return -1;
  };
  g_ProfileStore.Load();
  if (aborting.load()) return -1;
  // Only what the map needs is opened here. The remote and Zef modules follow after ShowMapScreen,
  // so the map appears without waiting for them.
  if (!g_ModuleManager.Load(MODULE_DAL | MODULE_PIXOVA | MODULE_DISP) ||
      !g_ModuleManager.Open(MODULE_DAL | MODULE_PIXOVA | MODULE_DISP, flag))
    return failed();
  // The profile stores the view's centre and zoom when it is saved.
  g_ProfileStore.SetViewReader([](int32_t& x, int32_t& y, double& zoom) {
    ModuleInterface* disp = g_ModuleManager.Disp;
    if (!disp) return false;
    return g_ModuleManager.dispOps()->GetCenter(disp, &x, &y) == 1 &&
           g_ModuleManager.dispOps()->GetZoom(disp, &zoom) == 1;
  });
  if (aborting.load()) return -1;
  ShowMapScreen();
  if (aborting.load()) return -1;
  if (!g_ModuleManager.Load(MODULE_REMOTE | MODULE_ZEF) || !g_ModuleManager.Open(MODULE_REMOTE | MODULE_ZEF, flag))
    return failed();
  g_ProfileStore.AutoLogin();
  if (aborting.load()) return -1;
  ReadGpsSettings();
  g_GpsReceiver.SetWindow(hwnd);
  g_GpsReceiver.StartThread();
  ResetSendLocationCountdown();
  SetTimer(hwnd, SEND_LOCATION_TIMER_ID, 1000, nullptr);
  // From here on OnPaint draws screens in place of the splash, pen input is passed on, and
  // Relayout does its work at once and no longer leaves it pending. The map screen must therefore
  // exist before this line.
  started = 1;
  if (aborting.load()) return -1;
  {
    // The UI thread may paint or handle input from now on, so this thread touches the map only
    // under the UI lock.
    ceplat::UiLockGuard lock;
    // Without a login number the map is asked for screen 32. With one, content is fetched and
    // loggedIn is set, which is what lets Shutdown save the profile.
    if (g_ProfileStore.loginNumber == -1) {
      if (IMapView* map = BottomMap()) map->MapScreenObject()->RequestScreen(32, 0);
    } else {
      if (IMapView* map = BottomMap()) map->FetchContent();
      loggedIn = 1;
    }
  }
  StartNetworkOpenThread();
  // A re-layout asked for while start-up ran (Relayout left it pending). The pending
  // byte stays set until it is done, so that a paint meanwhile does not take the
  // re-layout byte for a new request.
  if (relayoutPending.load()) {
    Relayout();
    // This byte is cleared before the pending one. The other way round, a paint in between would
    // see a request with nothing pending and swap the screen's sides a second time.
    relayoutActive = 0;
    relayoutPending = 0;
  }
  HWND bar = FindWindowW(u"HHTaskBar", nullptr);
  RECT r{};
  taskBarHeight = (bar && GetWindowRect(bar, &r)) ? r.bottom - r.top : 0;
  return 1;
}

// Called on the start-up thread, and holds the UI lock throughout so that the UI thread never
// meets a half-built screen. The back buffer, the layout document and the fonts are made before
// the first screen is entered and drawn.
void CMainFrame::ShowMapScreen() {
  ceplat::UiLockGuard lock;
  CreateBackBuffer();
  InitUi();
  g_pUiFonts = new UiFonts();
  g_pUiFonts->Create();
  ChangeScreen(0, 0, -1);
  if (IMapView* map = BottomMap()) {
    map->SetMapMode(0);
    map->MapScreenObject()->Redraw();
  }
}

// Connects the layout document to this frame. The skin has to be open before Load reads from it,
// and the graphics and display modules must already be there to supply the drawing interface and
// device context. Presses and clicks go through posted messages, drags and partial blits are
// carried out directly.
void CMainFrame::InitUi() {
  OpenSkinFile();
  g_LayoutDocument.frame = this;
  g_LayoutDocument.Load(skinArchive);
  SetPixovaInterface(g_ModuleManager.Pixova);
  SetDisplayHandle(g_ModuleManager.Disp ? g_ModuleManager.dispOps()->GetFrameDC(g_ModuleManager.Disp) : nullptr);
  g_LayoutDocument.onWidgetPressed = PostWidgetPressed;
  g_LayoutDocument.onWidgetClicked = PostWidgetClicked;
  g_LayoutDocument.onWidgetReleased = EmptyCallback;
  g_LayoutDocument.onWidgetDragged = ScreenEventCallback;
  g_LayoutDocument.onPartialBlit = BlitRectCallback;
}

// Opens the skin for the present screen size, at start-up and again at each re-layout, closing the
// previous archive first. The program cannot go on without a skin: _exit ends it at once with code
// 3, without Shutdown and without running destructors. The return value is therefore 1 whenever
// there is one.
int CMainFrame::OpenSkinFile() {
  if (skinArchive) {
    mFile::Close(skinArchive);
    skinArchive = nullptr;
  }
  const char16_t* name = SkinFileForScreen(g_ScreenWidth, g_ScreenHeight);
  // Spacing follows the screen: 240 by 320 gives a gap of 2 and a short text width of 80, 480 by
  // 800 gives 5 and 200.
  g_LayoutDocument.paragraphLineGap = (g_ScreenHeight == 240 || g_ScreenHeight == 320) ? 2 : 5;
  g_LayoutDocument.shortTextWidth = g_ScreenWidth == 240 ? 80 : 200;
  mFile* file =
      name ? mFile::Open(ceplat::FormatString(u"%s\\%s", g_ProfileStore.dataFolder, name).c_str(), MFILE_READ_ONLY)
           : nullptr;
  if (!file) {
    MessageBoxW(hwnd, u"SKN파일을 찾을 수 없습니다\n프로그램을 종료합니다", kFrameTitle, MB_OK);
    _exit(3);
  }
  skinArchive = file;
  return 1;
}

// Makes the memory bitmap that BlitRect copies to the window. Its height is positive, so the rows
// are stored from the bottom up, which BlitRect allows for. It uses the current screen size, so
// Relayout has to destroy and create it again after swapping the sides.
void CMainFrame::CreateBackBuffer() {
  HDC windowDc = GetDC(hwnd);
  backDc = CreateCompatibleDC(windowDc);
  ReleaseDC(hwnd, windowDc);
  std::memset(&backHeader, 0, sizeof backHeader);
  backHeader.biSize = 40;
  backHeader.biWidth = g_ScreenWidth;
  backHeader.biHeight = g_ScreenHeight;
  backHeader.biPlanes = 1;
  backHeader.biBitCount = 24;
  // The product is formed in 64 bits and rounded down to a multiple of 4: for 240 by 320, 76801 *
  // 3 = 230403 becomes 230400.
  backHeader.biSizeImage =
      static_cast<DWORD>(((static_cast<int64_t>(g_ScreenWidth) * g_ScreenHeight + 1) * 3) & ~int64_t{3});
  BITMAPINFO info{};
  info.bmiHeader = backHeader;
  void* bits = nullptr;
  backBitmap = CreateDIBSection(backDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  backBits = static_cast<uint8_t*>(bits);
  // The bitmap that was selected before is kept, because DestroyBackBuffer must put it back before
  // it deletes ours.
  previousBitmap = static_cast<HBITMAP>(SelectObject(backDc, backBitmap));
  if (backBits) DebugPrint(u"hor %d ver %d\n", g_ScreenWidth, g_ScreenHeight);
}

// A bitmap cannot be deleted while it is selected into a device context, so the old one is
// selected first, then the bitmap goes, then the context. The members are set to null, so a second
// call, as from the destructor, finds nothing to free.
void CMainFrame::DestroyBackBuffer() {
  if (backDc && previousBitmap) SelectObject(backDc, previousBitmap);
  if (backBitmap) DeleteObject(backBitmap);
  if (backDc) DeleteDC(backDc);
  backDc = nullptr;
  backBitmap = nullptr;
  previousBitmap = nullptr;
  backBits = nullptr;
}

int CMainFrame::ReadGpsSettings() { return ::ReadGpsSettings(g_GpsReceiver); }

void CMainFrame::StartNetworkOpenThread() {
  networkThread = CreateThread(nullptr, 0, NetworkOpenThreadProc, this, 0, nullptr);
}

// Runs once, whichever of quit, close or a failed start-up comes first; later calls return at
// once. The order is fixed: stop the workers, save the profile, delete the screens, then close the
// modules. Code 100 does all of this but leaves the window and the exit code alone.
int CMainFrame::Shutdown(int code) {
  if (shutDown) return 1;
  shutDown = true;
  // Stop the workers first: the start-up thread checks the flag between its steps, the
  // remote access instances cancel what they wait for, the zoom animation ends.
  aborting = true;
  // The map update thread lets go of the second instance first (its running exchange
  // cancelled): a cancel alone ends one request, and the thread would start the next.
  if (g_ModuleManager.RA2 && g_ModuleManager.Dal)
    g_ModuleManager.dalOps()->AttachRemoteAccess(g_ModuleManager.Dal, nullptr);
  for (RaObject* const* ra : {&g_ModuleManager.RA1, &g_ModuleManager.RA2}) RelavoClient(ra).CancelExchange();
  {
    const int released = ceplat::UiLockReleaseAll();  // the workers may need the UI lock to finish
    // A thread that outlives its wait is noted and not killed; the note decides below whether the
    // modules may go.
    if (startupThread && !WaitThreadEnd(&startupThread)) threadsLeftRunning = true;
    if (networkThread && !WaitThreadEnd(&networkThread)) threadsLeftRunning = true;
    g_GpsReceiver.StopThread();
    if (g_GpsReceiver.ThreadState() != GpsReceiver::kEnded) threadsLeftRunning = true;
    if (IMapView* map = BottomMap()) map->StopMapWork();
    ceplat::UiLockRestore(released);
  }
  if (threadsLeftRunning) DebugPrint(u"Shutdown: a thread did not end; libraries stay loaded\n");

  // Saving comes before the modules close, because the profile's view reader still asks the
  // display module for centre and zoom.
  if (loggedIn.load()) g_ProfileStore.Save();
  // No screen is current while they go: a screen's worker stopping lets go of the UI
  // lock, and the test control may read the current screen meanwhile.
  currentScreen = nullptr;
  // One screen may stand in several places of the stack. The set lets only its first appearance be
  // deleted, so none is deleted twice.
  std::set<CScreen*> deleted;
  for (int i = topIndex; i >= 0; --i) {
    CScreen* s = stack[i];
    stack[i] = nullptr;
    if (s && deleted.insert(s).second) {
      s->UnloadPage();
      delete s;
    }
  }
  topIndex = -1;
  if (skinArchive) {
    mFile::Close(skinArchive);
    skinArchive = nullptr;
    g_LayoutDocument.Destroy();
  }
  delete g_pUiFonts;
  g_pUiFonts = nullptr;
  // A thread still running may be inside a module's code or data. In that case the modules stay
  // open and loaded until the process ends.
  if (!threadsLeftRunning) {
    g_ModuleManager.Close(g_ModuleManager.dalOpen ? 31u : static_cast<uint32_t>(MODULE_DAL));
    g_ModuleManager.Unload(31);
  }
  if (code != 100) {
    // Set before DestroyWindow, because WM_DESTROY is handled inside that call and posts the quit
    // message with this code.
    exitCode = code;
    DestroyWindow(hwnd);
  }
  DebugPrint(u"MainFrm Destroy End\n");
  return 1;
}

void CMainFrame::OnClose() {
  DebugPrint(u"OnClose()\n");
  Shutdown(0);
}

// ---- messages

LRESULT CMainFrame::OnFrameCommand(WPARAM wParam, LPARAM lParam) {
  const uint32_t code = wParam & 0xFFFF;
  const uint32_t high = (wParam >> 16) & 0xFFFF;
  // Null when there is no map at the bottom of the stack, as before start-up has shown it. Cases
  // that change the screen look it up again, because this pointer may then be out of date.
  IMapView* map = BottomMap();
  const DispOps* disp = g_ModuleManager.Disp ? g_ModuleManager.dispOps() : nullptr;
  switch (code) {
    case CMD_STARTUP:
      DebugPrint(u"CMD_STARTUP\n");
      g_pMainFrame = this;
      startupThread = CreateThread(nullptr, 0, StartupThreadProc, this, 0, nullptr);
      // Without the thread nobody would post the quit command, so the frame shuts down here with
      // the code of a failed start-up.
      if (!startupThread) Shutdown(3);
      break;
    case CMD_OPEN_SCREEN:
    case CMD_OPEN_SCREEN_DIRECT:
      ChangeScreen(static_cast<int32_t>(high), lParam, code == CMD_OPEN_SCREEN ? 2 : 1);
      RedrawCurrentScreen();
      break;
    case CMD_BACK: Back(wParam, lParam); break;
    case CMD_SHOW_PLACE: {
      // The record is the sender's heap copy; it is freed once the map took its copy.
      PlaceRecord* place = reinterpret_cast<PlaceRecord*>(lParam);
      // The busy popup covers the screen change and the map work; both branches below have to
      // close it.
      g_LayoutDocument.ShowPopup(POPUP_BUSY, nullptr, 0, 0);
      if (disp) disp->SetZoom(g_ModuleManager.Disp, 9.0);
      RedrawCurrentScreen();
      ChangeScreen(0, 0, -1);
      map = BottomMap();
      if (map) {
        if (place) map->ShowPlaceOnMap(place);
        g_LayoutDocument.ShowPage(u"MapScreen");
        map->SetMapMode(1);
        g_LayoutDocument.ClosePopup(1);
        SlideTransition(2, map->MapScreenObject(), 0, 1);
        map->MapScreenObject()->Redraw();
        // A zero low byte asks for the content around the place to be dropped and fetched anew;
        // any other value keeps what the map has.
        if ((high & 0xFF) == 0) {
          map->ForgetContent();
          map->FetchContent();
        }
      } else {
        g_LayoutDocument.ClosePopup(1);
      }
      // Outside the branches, so the record is freed even when there was no map to show it on.
      delete place;
      break;
    }
    case CMD_SHOW_MEMO:
    case CMD_SHOW_MEMO_REDRAW:
    case CMD_SHOW_FRIEND: ShowContentOnMap(code, lParam); break;
    case CMD_BACK_TO_MAP:
      BackToMap(static_cast<uint8_t>(high & 0xFF), lParam);
      if ((high & 0xFF) != 0 && (map = BottomMap())) map->RefetchContent(static_cast<uint8_t>(high & 0xFF));
      break;
    case CMD_GPS_STOPPED: break;
    case CMD_GPS_FIRST_FIX:
      if (map) map->EnablePositionButton(1);
      if (currentScreen && currentScreen->ShowsMap()) currentScreen->Redraw();
      break;
    case CMD_GPS_POSITION: {
      MapPoint position{};
      // The position moves the view only while the current screen shows the map; the cast gives
      // null for a screen without the map interface.
      auto* shown = currentScreen && currentScreen->ShowsMap() ? dynamic_cast<IMapView*>(currentScreen) : nullptr;
      if (shown && g_GpsReceiver.GetPosition(&position)) shown->FollowPosition(position.x, position.y);
      break;
    }
    case CMD_HIDE_KEYPAD: ShowKeypad(static_cast<int8_t>(lParam & 0xFF)); break;
    case CMD_QUIT: Shutdown(static_cast<int>(lParam)); break;
    case CMD_REFRESH_UPDATEDMAP: {
      DebugPrint(u"________________CMD_REFRESH_UPDATEDMAP\n");
      if (!g_ModuleManager.Dal) break;
      ParcelId ids[9] = {};
      const int32_t n = g_ModuleManager.dalOps()->TakeDownloadedParcels(g_ModuleManager.Dal, ids);
      int32_t dropped = 0;
      // The second limit keeps the loop inside the array whatever count the module returns. Each
      // parcel leaves the data cache before the display drops its own copy, so that the display
      // cannot load the old data again.
      for (int32_t i = 0; i < n && i < 9; ++i) {
        g_ModuleManager.dalOps()->DropCachedParcel(g_ModuleManager.Dal, ids[i]);
        if (disp) dropped += disp->DropParcel(g_ModuleManager.Disp, ids[i]);
      }
      // The display is invalidated only if it held at least one of the parcels; with none of them
      // in use its picture is still right.
      if (dropped != 0 && disp) disp->Invalidate(g_ModuleManager.Disp);
      if (currentScreen && currentScreen->GetId() == 0) {
        currentScreen->Redraw();
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      break;
    }
    default: break;
  }
  return 0;
}

// Shows a memo or a friend on the map and opens its detail. Takes over the record in lParam and
// frees it on both ways out. The code alone decides the record's type, so a sender has to pair the
// two correctly.
void CMainFrame::ShowContentOnMap(uint32_t code, LPARAM lParam) {
  // The record is the sender's heap copy (a MemoSummary, or a FriendRecord for
  // CMD_SHOW_FRIEND); it is freed here once the map has used it.
  const bool isFriend = code == CMD_SHOW_FRIEND;
  const MemoSummary* memo = isFriend ? nullptr : reinterpret_cast<const MemoSummary*>(lParam);
  const FriendRecord* mate = isFriend ? reinterpret_cast<const FriendRecord*>(lParam) : nullptr;
  IMapView* map = BottomMap();
  if (!map || !lParam) {
    DebugPrint(u"frame command %d: no map screen or no record\n", static_cast<int>(code));
    // At most one of the two pointers is set, and deleting the null one does nothing, so both can
    // be released without a test.
    delete memo;
    DeleteFriendRecord(mate);
    return;
  }
  ModuleInterface* d = g_ModuleManager.Disp;
  const double zoom = map->MapZoom();
  // Content is shown from zoom 6 up: at 4.5 a refetch is forced and the zoom raised to 6.0, at 8
  // both are left alone. The redraw command forces the refetch at every zoom.
  if (zoom < 6.0 || code == CMD_SHOW_MEMO_REDRAW) map->ForceContentRefetch();
  if (zoom < 6.0 && d) g_ModuleManager.dispOps()->SetZoom(d, 6.0);
  map->ForgetContent();
  ChangeScreen(0, lParam, -1);
  g_LayoutDocument.ShowPage(u"MapScreen");
  map->SetMapMode(4);
  // The record's text fields need not be terminated.
  const std::u16string title = isFriend ? std::u16string(mate->name, ::wcsnlen(mate->name, 21))
                                        : std::u16string(memo->title, ::wcsnlen(memo->title, 51));
  g_LayoutDocument.SetWidgetText(u"MapScreen", 2, 4, title.c_str());
  if (auto* picture = dynamic_cast<CImageWidget*>(g_LayoutDocument.GetWidget(u"MapScreen", 2, 3))) {
    ceplat::UiLockGuard lock;
    picture->SetImageBitmap(nullptr);
  }
  const int32_t x = isFriend ? mate->x : memo->x;
  const int32_t y = isFriend ? mate->y : memo->y;
  if (d) g_ModuleManager.dispOps()->SetCenter(d, x, y, 8);
  map->LookAtContent(MapPoint{x, y});
  if (isFriend) {
    g_LayoutDocument.ClosePopup(1);
    SlideTransition(2, currentScreen, lParam, 1);
    map->MapScreenObject()->Redraw();
    map->ForgetContent();
    map->FetchContent();
    map->OpenFriendDetail(mate);
  } else {
    SlideTransition(2, currentScreen, lParam, 1);
    // The popup stays up while the content is fetched and the post opened. The redraw after
    // closing it removes it from the picture.
    g_LayoutDocument.ShowPopup(POPUP_BUSY, nullptr, 0, 0);
    map->MapScreenObject()->Redraw();
    map->FetchContent();
    map->OpenPostDetail(memo);
    g_LayoutDocument.ClosePopup(1);
    map->MapScreenObject()->Redraw();
  }
  // Freed last, because the title, the position and the detail calls above all read the record.
  delete memo;
  DeleteFriendRecord(mate);
}

// A waiting pen press or release goes first: the method then returns without drawing. Otherwise
// the redraw requests already queued are taken out and answered together, so five of them cost one
// drawing.
int CMainFrame::OnFrameRedraw() {
  MSG msg;
  if (PeekMessageW(&msg, hwnd, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE) ||
      PeekMessageW(&msg, hwnd, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE))
    return 1;
  while (PeekMessageW(&msg, hwnd, WM_FRAME_REDRAW, WM_FRAME_REDRAW, PM_REMOVE)) {
  }
  RedrawCurrentScreen();
  return 1;
}

void CMainFrame::OnPaint() {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint run even when nothing is drawn. They mark the area as painted; without
  // them WM_PAINT would come again and again.
  HDC dc = BeginPaint(hwnd, &ps);
  if (!started.load()) {
    PaintSplash(dc, SplashFileForScreen(g_ScreenWidth, g_ScreenHeight));
  } else if (topIndex >= 0 && stack[topIndex] && currentScreen && !relayoutActive.load()) {
    // In paint mode 1 the screen draws itself anew; in other modes it only paints to the given
    // device context.
    if (currentScreen->paintMode == 1) currentScreen->Redraw();
    else currentScreen->PaintTo(dc);
  }
  EndPaint(hwnd, &ps);
  // A request: before start-up has finished, Relayout leaves it pending for start-up's
  // end. While a pending one is carried out, the byte stands for that one.
  if (relayoutActive.load() && !relayoutPending.load()) {
    Relayout();
    relayoutActive = 0;
  }
}

void CMainFrame::OnLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  const DWORD now = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x64 is 356
  // ms. The time of a rejected press is not stored, so of presses at 0, 200 and 400 ms after an
  // accepted start at 0, the one at 400 counts again.
  if (static_cast<DWORD>(now - lastPenDownTick) >= 300 && started.load()) {
    lastPenDownTick = now;
    ignoreNextPenUp = 0;
  } else {
    // A press that comes too soon still reaches the screen as a pen down; only the release after
    // it is swallowed by OnLButtonUp.
    ignoreNextPenUp = 1;
  }
  if (started.load() && currentScreen) currentScreen->OnPenDown(flags, x, y);
}

void CMainFrame::OnMouseMove(uint32_t flags, int32_t x, int32_t y) {
  if (!started.load()) return;
  // Moves are dropped during a re-layout, while the screen's size and widgets are changing.
  if (currentScreen && !relayoutActive.load()) currentScreen->OnPenMove(flags, x, y);
}

void CMainFrame::OnLButtonUp(uint32_t flags, int32_t x, int32_t y) {
  if (ignoreNextPenUp) return;
  if (started.load() && currentScreen) currentScreen->OnPenUp(flags, x, y);
}

void CMainFrame::OnWidgetPressed(WPARAM wParam, LPARAM lParam) {
  if (currentScreen)
    currentScreen->OnWidgetPressed(static_cast<uint8_t>(wParam >> 16), static_cast<uint8_t>(wParam & 0xFFFF),
                                   static_cast<uint16_t>(lParam >> 16), static_cast<uint16_t>(lParam & 0xFFFF));
}

void CMainFrame::OnWidgetClicked(WPARAM wParam, LPARAM lParam) {
  if (currentScreen)
    currentScreen->OnCommand(static_cast<uint8_t>(wParam >> 16), static_cast<uint8_t>(wParam & 0xFFFF),
                             static_cast<uint16_t>(lParam >> 16), static_cast<uint16_t>(lParam & 0xFFFF));
}

LRESULT CMainFrame::OnPopupButton(WPARAM wParam, LPARAM lParam) {
  if (currentScreen) currentScreen->OnPopupButton(wParam, lParam);
  return 0;
}

bool CMainFrame::OnKeyDown(WPARAM key) {
  // A screen answers -1 for a key it does not use; the false that results makes WindowProc pass
  // the key to the default handling.
  if (topIndex >= 0 && stack[topIndex] && currentScreen) return currentScreen->OnKeyDown(key) != -1;
  return false;
}

bool CMainFrame::OnKeyUp(WPARAM key) {
  if (topIndex >= 0 && stack[topIndex] && currentScreen) return currentScreen->OnKeyUp(key) != -1;
  return false;
}

bool CMainFrame::PreTranslateMessage(const MSG* msg) {
  // GetKeyState is negative while the key is held, so anything from zero up means that Ctrl is not
  // down.
  if (msg->message != WM_KEYDOWN || GetKeyState(VK_CONTROL) >= 0) return false;
  if (msg->wParam == 'Q') {
    PostMessageW(hwnd, WM_FRAME_COMMAND, Command(CMD_QUIT), 0);
    return true;
  }
  if (msg->wParam == VK_RIGHT) {
    // Only requests the re-layout. The invalidation brings a WM_PAINT, and OnPaint carries the
    // request out.
    relayoutActive = 1;
    InvalidateRect(hwnd, nullptr, FALSE);
    return true;
  }
  return false;
}

void CMainFrame::OnTimer(UINT_PTR id) {
  if (id != SEND_LOCATION_TIMER_ID) return;
  // Called once a second, so the countdown is in seconds. At zero or below it stands still, which
  // is how -1 turns the sending off. SendLocationTick sets it again after reaching zero.
  if (sendLocationCountdown > 0) {
    --sendLocationCountdown;
    if (sendLocationCountdown == 0) SendLocationTick();
  }
}

LRESULT CMainFrame::OnCopyData(const COPYDATASTRUCT* data) {
  if (!data) return 0;
  if (data->dwData == COPYDATA_GPS_POSITION) {
    // The position is two 32-bit numbers, 8 bytes; a shorter block would be read past its end.
    if (data->cbData < 8 || !data->lpData) {
      DebugPrint(u"WM_COPYDATA GPS position: %d bytes, ignored\n", static_cast<int>(data->cbData));
      return 0;
    }
    int32_t xy[2];
    // Copied out because the sender's block need not be aligned for 32-bit access.
    std::memcpy(xy, data->lpData, sizeof xy);
    g_GpsReceiver.SetPosition(xy[0], xy[1]);
    PostMessageW(hwnd, WM_FRAME_COMMAND, Command(CMD_GPS_POSITION), 0);
  } else if (data->dwData == COPYDATA_NMEA) {
    // The text need not be terminated: it ends at its byte count.
    g_GpsReceiver.StopThread();
    if (data->lpData) g_GpsReceiver.FeedNmea(static_cast<const char*>(data->lpData), data->cbData);
  }
  return 0;
}

// Searches from the bottom of the stack, so the lowest of several screens with the same id is
// found. Empty places are skipped; null means no such screen.
CScreen* CMainFrame::FindScreen(int32_t id) {
  for (int i = 0; i <= topIndex; ++i)
    if (stack[i] && stack[i]->GetId() == id) return stack[i];
  return nullptr;
}

void CMainFrame::BlitRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!backBits) return;
  if (PixovaModule* pix = g_ModuleManager.Pixova) {
    // The graphics surface holds what was drawn last: bring it into the back buffer.
    const int32_t bytes = pix->ops->GetBufferSize(pix);
    if (bytes > 0 && static_cast<uint32_t>(bytes) <= backHeader.biSizeImage + 3)
      pix->ops->LoadSurface(pix, backBits, bytes);
  }
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > g_ScreenWidth) right = g_ScreenWidth;
  if (bottom > g_ScreenHeight) bottom = g_ScreenHeight;
  // After clipping, a rectangle wholly outside the screen has no width or height left and would
  // give a negative size.
  if (right <= left || bottom <= top) return;
  HDC dc = GetDC(hwnd);
  BITMAPINFO info{};
  info.bmiHeader = backHeader;
  // The bitmap's rows count from the bottom, so the source y is the distance below the rectangle.
  // On a height of 320, a rectangle from 40 to 100 is 60 rows high and starts at source row 220.
  SetDIBitsToDevice(dc, left, top, static_cast<DWORD>(right - left), static_cast<DWORD>(bottom - top), left,
                    g_ScreenHeight - bottom, 0, static_cast<UINT>(g_ScreenHeight), backBits, &info, DIB_RGB_COLORS);
  ReleaseDC(hwnd, dc);
}

// Turns the screen between upright and sideways. The sides are swapped first, because the skin,
// the back buffer, the module sizes and the window are all taken from them afterwards.
void CMainFrame::Relayout() {
  if (!started.load()) {
    // Start-up looks at the pending byte only after a step that waits for the UI
    // lock, which the paint calling this holds: a request left here is seen there.
    relayoutPending = 1;
    return;
  }
  // On a square screen a swap changes nothing.
  if (g_ScreenWidth == g_ScreenHeight) return;
  // Keeps OnPaint and OnMouseMove away from the screens until the caller clears it. The wait that
  // follows lets running map work finish before the sizes change under it.
  relayoutActive = 1;
  while (mapBusy.load()) Sleep(50);
  // The part of the height the document does not use is carried over. With 480 by 800 and a
  // document height of 774 it is 26, so after the swap the document gets 480 - 26 = 454.
  const int32_t oldHeightDiff = g_ScreenHeight - g_LayoutDocument.windowHeight;
  std::swap(g_ScreenWidth, g_ScreenHeight);
  if (currentScreen) {
    currentScreen->width = static_cast<uint16_t>(g_ScreenWidth);
    currentScreen->height = static_cast<uint16_t>(g_ScreenHeight);
  }
  g_LayoutDocument.windowWidth = g_ScreenWidth;
  g_LayoutDocument.windowHeight = g_ScreenHeight - oldHeightDiff;
  OpenSkinFile();
  g_LayoutDocument.Reload(skinArchive);
  DestroyBackBuffer();
  CreateBackBuffer();
  if (ModuleInterface* d = g_ModuleManager.Disp) {
    g_ModuleManager.dispOps()->SetViewRect(d, 0, 0, g_ScreenWidth, g_ScreenHeight);
    g_ModuleManager.dispOps()->SwapViewSize(d, 1);
  }
  if (PixovaModule* pix = g_ModuleManager.Pixova) pix->ops->SwapSurfaceSize(pix, 1);
  MoveWindow(hwnd, 0, 0, g_ScreenWidth, g_ScreenHeight, TRUE);
  // The document was loaded anew, so each screen in the stack, not just the visible one, is
  // entered again with its own id. The current screen's OnRelayout comes after that and finds them
  // ready.
  for (int i = 0; i <= topIndex; ++i)
    if (stack[i]) stack[i]->OnEnter(stack[i]->GetId());
  if (currentScreen) currentScreen->OnRelayout();
}

// Turns the profile's setting into timer seconds: 1 is 5 minutes, 2 is 10, 3 is 30, 4 is an hour,
// and 5 switches the sending off. Any other setting leaves the countdown as it stands.
void CMainFrame::ResetSendLocationCountdown() {
  switch (g_ProfileStore.image.misc.locationInterval) {
    case 1: sendLocationCountdown = 300; break;
    case 2: sendLocationCountdown = 600; break;
    case 3: sendLocationCountdown = 1800; break;
    case 4: sendLocationCountdown = 3600; break;
    case 5: sendLocationCountdown = -1; break;
    default: break;
  }
}

void CMainFrame::SendLocationTick() {
  // Without a session nothing is sent, but the countdown still starts again, so a session opened
  // later is served at the next turn.
  if (g_ProfileStore.sessionNumber != -1) g_ProfileStore.SendMyLocation(g_ProfileStore.sessionNumber);
  ResetSendLocationCountdown();
}

void CMainFrame::ShowKeypad(int32_t value) {
  DebugPrint(u"ShowKeypad(%d)\n", value);
  SipShowIM(SIPF_OFF);
}

// ---- the window procedure

LRESULT CMainFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Cases that return have dealt with the message; those that break go on to DefWindowProcW at the
  // end. A key takes either way, depending on whether the screen used it.
  switch (msg) {
    case WM_CREATE: return OnCreate();
    case WM_FRAME_COMMAND: return OnFrameCommand(wParam, lParam);
    case WM_FRAME_REDRAW: return OnFrameRedraw();
    case WM_PAINT: OnPaint(); return 0;
    // Skips the default erase, so the background is not filled before OnPaint draws over it.
    case WM_ERASEBKGND: return 0;
    case WM_LBUTTONDOWN:
      // The casts to 16 bits with sign keep positions left of or above the window negative: 0xFFFB
      // becomes -5, not 65531.
      OnLButtonDown(static_cast<uint32_t>(wParam), static_cast<int16_t>(lParam & 0xFFFF),
                    static_cast<int16_t>((lParam >> 16) & 0xFFFF));
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(static_cast<uint32_t>(wParam), static_cast<int16_t>(lParam & 0xFFFF),
                  static_cast<int16_t>((lParam >> 16) & 0xFFFF));
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(static_cast<uint32_t>(wParam), static_cast<int16_t>(lParam & 0xFFFF),
                  static_cast<int16_t>((lParam >> 16) & 0xFFFF));
      return 0;
    case WM_WIDGET_PRESSED: OnWidgetPressed(wParam, lParam); return 0;
    case WM_WIDGET_CLICKED: OnWidgetClicked(wParam, lParam); return 0;
    case WM_POPUP_BUTTON: return OnPopupButton(wParam, lParam);
    case WM_MAP_UPDATE_PROGRESS: TakeMapUpdateProgress(this, static_cast<int32_t>(wParam)); return 0;
    case WM_KEYDOWN:
      if (OnKeyDown(wParam)) return 0;
      break;
    case WM_KEYUP:
      if (OnKeyUp(wParam)) return 0;
      break;
    case WM_SETFOCUS:
      if (currentScreen && currentScreen->paintMode == 0)
        PostMessageW(hwnd, WM_FRAME_COMMAND, Command(CMD_HIDE_KEYPAD), 0);
      break;
    case WM_ACTIVATE: DebugPrint((wParam & 0xFFFF) == 0 ? u"WA_INACTIVE\n" : u"WA_ACTIVE\n"); break;
    case WM_QUIT: Shutdown(0); return 0;
    case WM_CLOSE: OnClose(); return 0;
    case WM_TIMER: OnTimer(static_cast<UINT_PTR>(wParam)); return 0;
    case WM_COPYDATA: return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_REPLY_PICTURE_READY:
    case WM_WRITE_PICTURE_READY: {
      g_LayoutDocument.ShowPopup(POPUP_BUSY, nullptr, 0, 0);
      // Sent, not posted, so the redraw with the busy popup is handled before the file is read and
      // the screen takes its result.
      SendMessageW(hwnd, WM_FRAME_REDRAW, 0, 0);
      std::u16string path;
      if (msg == WM_REPLY_PICTURE_READY) {
        path = u"\\TABRIX\\temp\\blog_reply.png";
      } else {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (ReadWholeFile(u"\\tabrix\\temp\\blog_write_picture.txt", &data, &size)) {
          std::string line(reinterpret_cast<char*>(data), size);
          delete[] data;
          // Only the first line names the picture. Without a line end find_first_of gives npos and
          // the whole text is used. The path is cut to 259 characters after conversion, so the
          // limit counts UTF-16 units and not CP949 bytes.
          line = line.substr(0, line.find_first_of("\r\n"));
          path = ceplat::FromCp949(line).substr(0, 259);
        }
      }
      // An empty path, as after a failed read, reports nothing to the screen, yet the popup is
      // still closed below.
      if (!path.empty() && topIndex >= 0 && stack[topIndex])
        stack[topIndex]->OnResult(ScreenResult::PicturePath(path.c_str()));
      g_LayoutDocument.ClosePopup(1);
      PostMessageW(hwnd, WM_FRAME_REDRAW, 0, 0);
      return 0;
    }
    case WM_DESTROY: {
      // Records still queued for the map are the frame's to free.
      MSG m;
      // The branches have to match the commands whose lParam owns a heap record in OnFrameCommand.
      // A new command of that kind needs one here too, with the right type for the delete.
      while (PeekMessageW(&m, hwnd, WM_FRAME_COMMAND, WM_FRAME_COMMAND, PM_REMOVE)) {
        const uint32_t queued = m.wParam & 0xFFFF;
        if (queued == CMD_SHOW_PLACE) delete reinterpret_cast<PlaceRecord*>(m.lParam);
        else if (queued == CMD_SHOW_MEMO || queued == CMD_SHOW_MEMO_REDRAW)
          delete reinterpret_cast<MemoSummary*>(m.lParam);
        else if (queued == CMD_SHOW_FRIEND) DeleteFriendRecord(reinterpret_cast<FriendRecord*>(m.lParam));
      }
      PostQuitMessage(exitCode);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
