// endpoint_child lock NAME TITLE
//   Takes the instance lock NAME (prints "busy" and exits 1 when another process
//   holds it), publishes a window titled TITLE, prints "ready" and runs its message
//   loop; every WM_ACTIVATE it receives prints "activate <wParam>". Runs until
//   killed or closed.
#include <cstdio>
#include <cstring>

#include "ceplat/ceplat.h"

namespace {

LRESULT ChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_ACTIVATE:
      std::printf("activate %llu\n", static_cast<unsigned long long>(wParam));
      std::fflush(stdout);
      return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  if (!ceplat::ParseArgs(argc, argv)) return 64;
  if (argc != 4 || std::strcmp(argv[1], "lock") != 0) {
    std::fprintf(stderr, "usage: endpoint_child lock NAME TITLE\n");
    return 64;
  }
  std::u16string name = ceplat::FromUtf8(argv[2]);
  std::u16string title = ceplat::FromUtf8(argv[3]);
  if (!ceplat::AcquireInstanceLock(name.c_str(), title.c_str())) {
    std::printf("busy\n");
    return 1;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = ChildProc;
  wc.lpszClassName = u"EndpointChild";
  HWND hwnd = RegisterClassW(&wc) ? CreateWindowExW(0, u"EndpointChild", title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr,
                                                    nullptr, nullptr)
                                  : nullptr;
  if (!hwnd || !ceplat::PublishWindow(hwnd)) {
    std::fprintf(stderr, "endpoint_child: cannot publish the window\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}
