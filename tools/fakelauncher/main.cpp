// tovira-fakelauncher [--raise-after MS] [--hang]
//   A stand-in for the device's launcher: publishes a window, writes its handle
//   number to \tabrix\temp\launcher_handle (mode 0600) under the device root, prints
//   "ready <number>" and runs its message loop. Every WM_LAUNCHER_CONNECT prints
//   "connect <wParam> <lParam>", every other message from WM_USER on "message <msg>
//   <wParam> <lParam>". With --raise-after the first one brings the link
//   up MS milliseconds later: the interface file (the "InterfaceFile" network
//   setting) gets an operational Ethernet row, and "raised" is printed. With --hang
//   the launcher never answers: its handler blocks until the process is killed.
//   Runs until killed or closed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ceplat/ceplat.h"
#include "include/AppMessages.h"

namespace {

constexpr UINT_PTR kRaiseTimer = 1;
int g_raiseAfterMs = -1;
bool g_hang = false;

// The device path of the interface file, or empty when the setting is missing.
std::u16string InterfaceFile() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNetworkSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char16_t value[MAX_PATH] = {};
  DWORD size = sizeof value - sizeof(char16_t);
  DWORD type = 0;
  LONG rc = RegQueryValueExW(key, u"InterfaceFile", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(value) : std::u16string();
}

void RaiseLink() {
  std::u16string path = InterfaceFile();
  static const char kRows[] = "2 6 5\n";  // Ethernet, operational
  bool ok = !path.empty() && ceplat::AtomicReplaceData(path.c_str(), kRows, sizeof kRows - 1);
  std::printf(ok ? "raised\n" : "raise failed\n");
  std::fflush(stdout);
}

LRESULT LauncherProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_LAUNCHER_CONNECT:
      std::printf("connect %llu %lld\n", static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
      std::fflush(stdout);
      if (g_hang) {
        for (;;) Sleep(60000);
      }
      if (g_raiseAfterMs >= 0) {
        SetTimer(hwnd, kRaiseTimer, static_cast<UINT>(g_raiseAfterMs), nullptr);
        g_raiseAfterMs = -1;
      }
      return 1;
    case WM_TIMER:
      if (wParam == kRaiseTimer) {
        KillTimer(hwnd, kRaiseTimer);
        RaiseLink();
      }
      return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default:
      // Every other request of the program: "message <msg> <wParam> <lParam>".
      if (msg >= WM_USER) {
        std::printf("message %u %llu %lld\n", static_cast<unsigned>(msg), static_cast<unsigned long long>(wParam),
                    static_cast<long long>(lParam));
        std::fflush(stdout);
        return 1;
      }
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool WriteHandleFile(long long number) {
  CreateDirectoryW(u"\\tabrix", nullptr);
  CreateDirectoryW(u"\\tabrix\\temp", nullptr);
  std::string text = std::to_string(number) + "\n";
  return ceplat::AtomicReplaceData(u"\\tabrix\\temp\\launcher_handle", text.data(), text.size(), 0600);
}

int Usage() {
  std::fprintf(stderr, "usage: tovira-fakelauncher [--raise-after MS] [--hang]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ceplat::ParseArgs(argc, argv)) return 64;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--raise-after") == 0 && i + 1 < argc) {
      char* end = nullptr;
      long ms = std::strtol(argv[++i], &end, 10);
      if (*end != 0 || ms < 0 || ms > 600000) return Usage();
      g_raiseAfterMs = static_cast<int>(ms);
    } else if (std::strcmp(argv[i], "--hang") == 0) {
      g_hang = true;
    } else {
      return Usage();
    }
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = LauncherProc;
  wc.lpszClassName = u"FakeLauncher";
  HWND hwnd = RegisterClassW(&wc)
                  ? CreateWindowExW(0, u"FakeLauncher", u"Launcher", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr)
                  : nullptr;
  if (!hwnd || !ceplat::PublishWindow(hwnd)) {
    std::fprintf(stderr, "tovira-fakelauncher: cannot publish the window\n");
    return 1;
  }
  long long number = ceplat::PublishedHandleNumber(hwnd);
  if (!WriteHandleFile(number)) {
    std::fprintf(stderr, "tovira-fakelauncher: cannot write the handle file\n");
    return 1;
  }
  std::printf("ready %lld\n", number);
  std::fflush(stdout);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}
