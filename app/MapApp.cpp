#include "app/MapApp.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "app/MainFrame.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "app/TestControl.h"
#include "base/DebugPrint.h"
#include "ceplat/FileIo.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "ui/LayoutDocument.h"

extern char** environ;

CMapApp theApp;

namespace {

// Starts the debug console beside the program when none runs and the program is there.
void StartDebugConsole() {
  if (FindWindowW(u"_DEBUG_CONSOLE_CLASS", u"Debug Console")) return;
  char16_t module[260];
  if (!GetModuleFileNameW(nullptr, module, 260)) return;
  std::u16string path(module);
  const size_t cut = path.rfind(u'\\');
  if (cut == std::u16string::npos) return;
  path = path.substr(0, cut) + u"\\DebugConsole";
  std::string native;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES || !ceplat::ResolvePath(path.c_str(), native)) return;
  char* argv[] = {native.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, native.c_str(), nullptr, nullptr, argv, environ) == 0) Sleep(500);
}

}  // namespace

bool IsFrameOrChild(HWND frame, HWND hwnd) {
  // The frame's shortcuts work in every screen, also while an edit control has the keys.
  for (int depth = 0; hwnd && depth < 64; ++depth, hwnd = GetParent(hwnd))
    if (hwnd == frame) return true;
  return false;
}

bool CMapApp::InitInstance() {
  // One instance: a second start wakes the first and ends.
  if (!ceplat::AcquireInstanceLock(u"Atlavo", u"Atlavo")) return false;
  StartDebugConsole();
  g_ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
  g_ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
  // The folders follow the device root, known once the command line was read.
  g_ProfileStore.CreateAppFolders();
  frame = new CMainFrame();
  if (!frame->Create()) {
    delete frame;
    frame = nullptr;
    return false;
  }
  ShowWindow(frame->hwnd, SW_SHOW);
  UpdateWindow(frame->hwnd);
  ceplat::PublishWindow(frame->hwnd);
  g_LayoutDocument.UpdateWindowSize();
  return true;
}

int CMapApp::Run() {
  MSG msg;
  int rc;
  while ((rc = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    if (rc == -1) break;
    if (frame && frame->hwnd && IsFrameOrChild(frame->hwnd, msg.hwnd) && frame->PreTranslateMessage(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return ExitInstance();
}

int CMapApp::ExitInstance() {
  testcontrol::Stop();
  const int code = frame ? frame->exitCode : 0;
  const bool leftRunning = frame && frame->threadsLeftRunning;
  if (leftRunning) {
    // A worker is still inside a library: end without unloading anything.
    _exit(code);
  }
  delete frame;
  frame = nullptr;
  return code;
}
