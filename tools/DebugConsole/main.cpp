// DebugConsole: the window that debug texts are sent to. Publishes a window of class
// "_DEBUG_CONSOLE_CLASS" titled "Debug Console" and prints every text it receives
// (WM_COPYDATA, UTF-16) to standard output as UTF-8. Ends on WM_CLOSE, SIGTERM or
// SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ceplat/ceplat.h"

namespace {

volatile sig_atomic_t g_stopRequested = 0;

void OnStopSignal(int) { g_stopRequested = 1; }

constexpr UINT_PTR kStopPollTimer = 1;
constexpr UINT kStopPollMs = 100;

// UTF-16 units up to the first terminator or the end of the data; an odd last
// byte is ignored.
std::u16string TextOf(const COPYDATASTRUCT* cds) {
  std::u16string text;
  if (!cds || !cds->lpData) return text;
  const auto* p = static_cast<const unsigned char*>(cds->lpData);
  for (DWORD i = 0; i + 1 < cds->cbData; i += 2) {
    char16_t unit;
    std::memcpy(&unit, p + i, sizeof unit);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

LRESULT ConsoleProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_COPYDATA: {
      std::string out = ceplat::ToUtf8(TextOf(reinterpret_cast<const COPYDATASTRUCT*>(lParam)));
      std::fwrite(out.data(), 1, out.size(), stdout);
      std::fflush(stdout);
      return TRUE;
    }
    case WM_TIMER:
      if (wParam == kStopPollTimer && g_stopRequested) {
        KillTimer(hwnd, kStopPollTimer);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
      }
      return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  if (!ceplat::ParseArgs(argc, argv)) return 1;
  if (argc > 1) {
    std::fprintf(stderr, "usage: DebugConsole [--root DIR] [--screen WxH]\n");
    return 1;
  }

  // The handler only sets a flag; a timer on the UI thread turns it into WM_CLOSE.
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  WNDCLASSW wc{};
  wc.lpfnWndProc = ConsoleProc;
  wc.lpszClassName = u"_DEBUG_CONSOLE_CLASS";
  if (!RegisterClassW(&wc)) {
    std::fprintf(stderr, "DebugConsole: cannot register the window class\n");
    return 1;
  }
  HWND hwnd =
      CreateWindowExW(0, u"_DEBUG_CONSOLE_CLASS", u"Debug Console", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) {
    std::fprintf(stderr, "DebugConsole: cannot create the window\n");
    return 1;
  }
  if (!ceplat::PublishWindow(hwnd)) {
    std::fprintf(stderr, "DebugConsole: cannot publish the window (runtime folder %s)\n", ceplat::RuntimeDir().c_str());
    DestroyWindow(hwnd);
    return 1;
  }
  if (!SetTimer(hwnd, kStopPollTimer, kStopPollMs, nullptr)) {
    std::fprintf(stderr, "DebugConsole: cannot set the stop timer\n");
    DestroyWindow(hwnd);
    return 1;
  }

  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
