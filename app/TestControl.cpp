#include "app/TestControl.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "app/GpsReceiver.h"
#include "app/MainFrame.h"
#include "app/ModuleManager.h"
#include "app/PngFile.h"
#include "app/ProfileStore.h"
#include "ceplat/text.h"
#include "ceplat/thread.h"
#include "ceplat/window.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace testcontrol {
namespace {

std::atomic<bool> g_stop{false};
std::thread g_thread;
int g_listen = -1;
std::string g_path;

std::string Surface(bool backBuffer, const std::string& path) {
  std::string error;
  ceplat::UiLockGuard lock;  // no frame is half drawn while it is copied
  CMainFrame* frame = TheFrame();
  if (!frame) return "error no frame";
  bool ok;
  if (backBuffer) {
    if (!frame->backBits) return "error no back buffer";
    const int w = frame->backHeader.biWidth, h = frame->backHeader.biHeight;
    ok = WritePngFile(path, frame->backBits, w, h, ((w * 3) + 3) & ~3, &error);
  } else {
    ceplat::SurfaceView v{};
    if (!ceplat::GetWindowSurface(frame->hwnd, &v)) return "error no window surface";
    ok = WritePngFile(path, v.bits, v.width, v.height, v.stride, &error);
  }
  return ok ? "ok" : "error " + error;
}

// "visible V enabled E state S rect L T R B text UTF-8" of a widget of a page.
std::string WidgetState(std::istringstream& in) {
  std::string page;
  long layer = -1, index = -1;
  if (!(in >> page >> layer >> index) || layer < 0 || index < 0 || layer > 255 || index > 255)
    return "error widget PAGE LAYER INDEX";
  const std::u16string pageName = ceplat::FromUtf8(page);
  ceplat::UiLockGuard lock;
  CWidget* w = g_LayoutDocument.GetWidget(pageName.c_str(), static_cast<uint32_t>(layer), static_cast<uint32_t>(index));
  if (!w) return "error no widget " + page + " " + std::to_string(layer) + " " + std::to_string(index);
  RECT r{};
  w->GetRect(&r);
  const char16_t* text = w->GetTextPointer();
  std::string utf8 = text ? ceplat::ToUtf8(text) : std::string();
  for (char& c : utf8)
    if (c == '\n' || c == '\r') c = ' ';  // one answer is one line
  return "visible " + std::to_string(w->IsVisible() ? 1 : 0) + " enabled " + std::to_string(w->IsEnabled() ? 1 : 0) +
         " state " + std::to_string(w->GetState()) + " rect " + std::to_string(r.left) + " " + std::to_string(r.top) +
         " " + std::to_string(r.right) + " " + std::to_string(r.bottom) + " text " + utf8;
}

std::string Handle(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  CMainFrame* frame = TheFrame();
  HWND hwnd = frame ? frame->hwnd : nullptr;
  if (word == "started") return frame && frame->started.load() ? "1" : "0";
  if (word == "firstframe") return std::to_string(frame ? frame->FirstFrameMilliseconds() : -1);
  if (word == "cachebytes") {
    // Only once started: the parcel data module is open and stays so until shut-down,
    // which runs under the UI lock taken here.
    ceplat::UiLockGuard lock;
    CMainFrame* now = TheFrame();
    if (!now || !now->started.load() || now->shutDown || !g_ModuleManager.Dal || !g_ModuleManager.dalOpen)
      return "error no parcel data";
    return std::to_string(g_ModuleManager.dalOps()->GetCachedBytes(g_ModuleManager.Dal));
  }
  if (word == "updatefiles") {
    // Downloaded parcel files waiting for the next rebuild (as "cachebytes": once started).
    ceplat::UiLockGuard lock;
    CMainFrame* now = TheFrame();
    if (!now || !now->started.load() || now->shutDown || !g_ModuleManager.Dal || !g_ModuleManager.dalOpen)
      return "error no parcel data";
    return std::to_string(g_ModuleManager.dalOps()->CountUpdateFiles(g_ModuleManager.Dal));
  }
  if (word == "gps") {
    const MapPoint p = g_GpsReceiver.LastPosition();
    return std::to_string(g_GpsReceiver.FixValid()) + " " + std::to_string(p.x) + " " + std::to_string(p.y);
  }
  // Whether a session stands; the session number itself is never given out.
  if (word == "loggedin") return g_ProfileStore.sessionNumber != -1 ? "1" : "0";
  if (word == "widget") return WidgetState(in);
  if (!hwnd) return "error no frame";
  if (word == "pen") {
    std::string action;
    int x = 0, y = 0;
    if (!(in >> action >> x >> y)) return "error pen down|move|up X Y";
    const ceplat::PenAction a = action == "down"   ? ceplat::PenAction::Down
                                : action == "move" ? ceplat::PenAction::Move
                                                   : ceplat::PenAction::Up;
    if (action != "down" && action != "move" && action != "up") return "error pen down|move|up X Y";
    ceplat::InjectPen(hwnd, a, x, y);
    return "ok";
  }
  if (word == "key") {
    int vk = 0;
    std::string state;
    if (!(in >> vk >> state) || (state != "down" && state != "up")) return "error key VK down|up";
    ceplat::InjectKey(hwnd, vk, state == "down");
    return "ok";
  }
  if (word == "command") {
    unsigned code = 0, high = 0;
    long long lParam = 0;
    if (!(in >> code >> high >> lParam) || code > 0xFFFF || high > 0xFFFF) return "error command CODE HIGH LPARAM";
    // These carry a heap record that the frame frees: a number from outside is no record.
    if ((code == CMD_SHOW_PLACE || code == CMD_SHOW_MEMO || code == CMD_SHOW_FRIEND || code == CMD_SHOW_MEMO_REDRAW) &&
        lParam != 0)
      return "error command " + std::to_string(code) + " takes a record, not a number";
    PostMessageW(hwnd, WM_FRAME_COMMAND, static_cast<WPARAM>((high << 16) | code), static_cast<LPARAM>(lParam));
    return "ok";
  }
  if (word == "close") {
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    return "ok";
  }
  if (word == "surface" || word == "backbuffer") {
    std::string path;
    std::getline(in >> std::ws, path);
    if (path.empty()) return "error a file path is missing";
    return Surface(word == "backbuffer", path);
  }
  return "error unknown command";
}

void Serve(int client) {
  std::string buffer;
  char chunk[512];
  while (!g_stop.load()) {
    pollfd p{client, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(client, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    if (buffer.size() > 4096) break;  // no line is that long
    size_t nl;
    while ((nl = buffer.find('\n')) != std::string::npos) {
      const std::string reply = Handle(buffer.substr(0, nl)) + "\n";
      buffer.erase(0, nl + 1);
      if (write(client, reply.data(), reply.size()) < 0) return;
    }
  }
}

void Loop() {
  while (!g_stop.load()) {
    pollfd p{g_listen, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const int client = accept(g_listen, nullptr, nullptr);
    if (client < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid()) Serve(client);
    close(client);
  }
}

}  // namespace

bool Start(const std::string& socketPath) {
  sockaddr_un addr{};
  if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) {
    std::fprintf(stderr, "--test-control: the socket path is empty or too long\n");
    return false;
  }
  struct stat st;
  if (lstat(socketPath.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      std::fprintf(stderr, "--test-control: %s exists and is not a socket\n", socketPath.c_str());
      return false;
    }
    unlink(socketPath.c_str());
  }
  g_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
  const mode_t old = umask(0177);
  const bool bound = g_listen >= 0 && bind(g_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  umask(old);
  if (!bound || listen(g_listen, 4) != 0) {
    std::fprintf(stderr, "--test-control: cannot listen on %s\n", socketPath.c_str());
    if (g_listen >= 0) close(g_listen);
    g_listen = -1;
    return false;
  }
  g_path = socketPath;
  g_stop = false;
  g_thread = std::thread(Loop);
  return true;
}

void Stop() {
  if (g_listen < 0) return;
  g_stop = true;
  if (g_thread.joinable()) g_thread.join();
  close(g_listen);
  g_listen = -1;
  unlink(g_path.c_str());
}

}  // namespace testcontrol
