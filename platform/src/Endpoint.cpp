// Windows reachable from other programs (endpoints), the single-instance lock and
// the path to the debug console.
//
// An endpoint is a Unix stream socket "<runtime>/<pid>-<n>.s" plus a name entry
// "<runtime>/<pid>-<n>.win" (written atomically after the socket listens):
//
//   tovira-endpoint 1
//   socket <pid>-<n>.s
//   class <UTF-8, "\\" and newline escaped>
//   title <UTF-8, escaped>
//   handle <number>
//
// The handle number names the window to programs that are handed it (in a file):
// (pid << 24) + the endpoint's counter, positive and unique across processes.
// An entry whose socket refuses the connection is stale: it is no window and is
// removed. One listener thread per published window accepts peers one at a time,
// checks the peer's uid, reads one record within a bound and hands the message to
// the window's own thread with a bounded SendMessageTimeoutW; the u64 result goes
// back to the peer. The window's thread never touches a socket.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "ceplat/Window.h"
#include "platform/src/FolderWatch.h"
#include "platform/src/Internal.h"

namespace ceplat::internal {
namespace {

static_assert(std::endian::native == std::endian::little, "the record is little-endian as in memory");

#pragma pack(push, 1)
struct WireRecord {
  uint32_t message;
  uint64_t wParam;
  uint64_t lParam;
  uint32_t dwData;
  uint32_t cbData;
};
#pragma pack(pop)
static_assert(sizeof(WireRecord) == 28, "record header layout");

constexpr uint32_t kMaxCopyData = 64 * 1024;
constexpr int kRecordBoundMs = 1000;    // a peer gets this long to deliver its whole record
constexpr UINT kDeliverBoundMs = 5000;  // the window gets this long to handle it
constexpr int kResultBoundMs = 1000;    // writing the result back
constexpr size_t kMaxEntryBytes = 8192;
constexpr const char* kEntryMagic = "tovira-endpoint 1";

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on fd until the deadline; a second fd (the stop pipe) ends the
// wait early. Returns true when fd is ready.
bool WaitFd(int fd, short events, Clock::time_point deadline, int stopFd = -1) {
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    int n = poll(p, stopFd >= 0 ? 2 : 1, RemainingMs(deadline));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    if (stopFd >= 0 && (p[1].revents & POLLIN)) return false;
    return (p[0].revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

// Reads exactly `len` bytes before the deadline. False on time-out, error or an
// early end of the stream.
bool ReadAll(int fd, void* buf, size_t len, Clock::time_point deadline, int stopFd = -1) {
  auto* p = static_cast<uint8_t*>(buf);
  while (len > 0) {
    if (!WaitFd(fd, POLLIN, deadline, stopFd)) return false;
    ssize_t n = recv(fd, p, len, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    if (n == 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* buf, size_t len, Clock::time_point deadline) {
  auto* p = static_cast<const uint8_t*>(buf);
  while (len > 0) {
    if (!WaitFd(fd, POLLOUT, deadline)) return false;
    ssize_t n = send(fd, p, len, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool PeerIsUs(int fd, bool logRefusal = false) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  if (cred.uid == geteuid()) return true;
  if (logRefusal) {
    std::fprintf(stderr, "ceplat: endpoint peer refused (pid %d, uid %u)\n", static_cast<int>(cred.pid),
                 static_cast<unsigned>(cred.uid));
  }
  return false;
}

bool MakeAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

// The runtime folder when it is safe to use: a real folder of ours, closed to
// group and others. Checked on every use (the folder may change under us).
bool SafeRuntimeDir(std::string* dir) {
  if (!ceplat::EnsureRuntimeDir()) return false;
  std::string d = ceplat::RuntimeDir();
  struct stat st {};
  if (d.empty() || lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    return false;
  }
  *dir = d;
  return true;
}

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

bool Unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      *out += s[i];
      continue;
    }
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '\\': *out += '\\'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

struct Entry {
  std::string socketName;
  std::u16string className;
  std::u16string title;
  long long number = 0;
};

constexpr int kCounterBits = 24;
constexpr long long kMaxHandleNumber = (static_cast<long long>(1) << 62) - 1;

bool ParseHandleNumber(const std::string& s, long long* out) {
  if (s.empty() || s.size() > 18 || s[0] == '0') return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v <= 0 || v > kMaxHandleNumber) return false;
  *out = v;
  return true;
}

bool ValidSocketName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_')) return false;
  }
  return true;
}

bool ParseEntry(const std::string& text, Entry* e) {
  size_t pos = 0;
  auto nextLine = [&](std::string* line) {
    if (pos >= text.size()) return false;
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) return false;  // every line ends with a newline
    *line = text.substr(pos, nl - pos);
    pos = nl + 1;
    return true;
  };
  std::string line, value;
  if (!nextLine(&line) || line != kEntryMagic) return false;
  if (!nextLine(&line) || line.rfind("socket ", 0) != 0) return false;
  e->socketName = line.substr(7);
  if (!ValidSocketName(e->socketName)) return false;
  if (!nextLine(&line) || line.rfind("class ", 0) != 0 || !Unescape(line.substr(6), &value)) return false;
  e->className = ceplat::FromUtf8(value);
  if (!nextLine(&line) || line.rfind("title ", 0) != 0 || !Unescape(line.substr(6), &value)) return false;
  e->title = ceplat::FromUtf8(value);
  if (!nextLine(&line) || line.rfind("handle ", 0) != 0 || !ParseHandleNumber(line.substr(7), &e->number)) {
    return false;
  }
  return pos == text.size();
}

bool ReadEntry(const std::string& path, Entry* e) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            static_cast<size_t>(st.st_size) <= kMaxEntryBytes;
  std::string text;
  if (ok) {
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
      ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == text.size();
  }
  close(fd);
  return ok && ParseEntry(text, e);
}

// Names compare exactly, as FindWindowW compares the windows of this process.
bool NameMatches(const char16_t* wanted, const std::u16string& have) { return wanted == nullptr || have == wanted; }

enum class Probe { Live, Stale, Unknown };

Probe ProbeSocket(const std::string& path) {
  sockaddr_un addr;
  if (!MakeAddress(path, &addr)) return Probe::Stale;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Probe::Unknown;
  Probe result = Probe::Live;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT || errno == ENOTSOCK) result = Probe::Stale;
    else if (errno != EAGAIN && errno != EINPROGRESS) result = Probe::Unknown;
  } else if (!PeerIsUs(fd)) {
    result = Probe::Unknown;  // a listener of another user is no window of ours
  }
  close(fd);
  return result;
}

// ---- published windows of this process

struct Delivery {
  COPYDATASTRUCT cds{};
  std::vector<uint8_t> data;
};

struct Endpoint {
  HWND hwnd = nullptr;
  std::string socketPath;
  std::string entryPath;
  long long number = 0;
  int listenFd = -1;
  int stopPipe[2] = {-1, -1};
  // Copies of WM_COPYDATA data whose delivery timed out: the window may still
  // read them when it gets to the message, so they live as long as the endpoint.
  std::vector<std::unique_ptr<Delivery>> orphans;

  ~Endpoint() {
    if (listenFd >= 0) close(listenFd);
    if (stopPipe[0] >= 0) close(stopPipe[0]);
    if (stopPipe[1] >= 0) close(stopPipe[1]);
  }
};

struct Registry {
  std::mutex mu;
  std::map<HWND, std::shared_ptr<Endpoint>> byWindow;
  std::map<std::string, HWND> bySocket;
  unsigned counter = 0;
  bool exitHook = false;
};

Registry& Reg() {
  static Registry* r = new Registry;  // outlives static destruction (listeners may still run)
  return *r;
}

void RemoveFiles(const Endpoint& ep) {
  unlink(ep.entryPath.c_str());
  unlink(ep.socketPath.c_str());
}

void RemoveAllAtExit() {
  Registry& r = Reg();
  std::unique_lock lock(r.mu, std::try_to_lock);
  if (!lock.owns_lock()) return;
  for (auto& [hwnd, ep] : r.byWindow) RemoveFiles(*ep);
}

// Handles one peer: uid check, one bounded record, delivery, result.
void ServePeer(Endpoint& ep, int fd) {
  if (!PeerIsUs(fd, true)) return;
  auto deadline = Clock::now() + std::chrono::milliseconds(kRecordBoundMs);
  WireRecord rec;
  if (!ReadAll(fd, &rec, sizeof rec, deadline, ep.stopPipe[0])) return;
  if (rec.message == WM_COPYDATA) {
    if (rec.cbData > kMaxCopyData) return;
  } else if (rec.cbData != 0 || rec.dwData != 0) {
    return;  // only WM_COPYDATA carries data
  }
  // The window reads the structure and the data through lParam: both live on the
  // heap so that a delivery that times out can leave them behind safely.
  auto delivery = std::make_unique<Delivery>();
  delivery->data.resize(rec.cbData);
  if (rec.cbData > 0 && !ReadAll(fd, delivery->data.data(), rec.cbData, deadline, ep.stopPipe[0])) return;
  delivery->cds = {rec.dwData, rec.cbData, rec.cbData > 0 ? delivery->data.data() : nullptr};

  LPARAM lParam =
      rec.message == WM_COPYDATA ? reinterpret_cast<LPARAM>(&delivery->cds) : static_cast<LPARAM>(rec.lParam);
  DWORD_PTR result = 0;
  LRESULT ok = SendMessageTimeoutW(ep.hwnd, rec.message, static_cast<WPARAM>(rec.wParam), lParam, SMTO_NORMAL,
                                   kDeliverBoundMs, &result);
  if (!ok) {
    if (rec.message == WM_COPYDATA) ep.orphans.push_back(std::move(delivery));
    return;
  }
  uint64_t wire = static_cast<uint64_t>(result);
  WriteAll(fd, &wire, sizeof wire, Clock::now() + std::chrono::milliseconds(kResultBoundMs));
}

void Listen(std::shared_ptr<Endpoint> ep) {
  for (;;) {
    pollfd p[2] = {{ep->listenFd, POLLIN, 0}, {ep->stopPipe[0], POLLIN, 0}};
    int n = poll(p, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) {
      if (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
      continue;
    }
    int fd = accept4(ep->listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) poll(nullptr, 0, 100);
      continue;
    }
    ServePeer(*ep, fd);
    close(fd);
  }
}

bool WriteEntryAtomically(const std::string& dir, const std::string& path, const std::string& text) {
  std::string tmpl = dir + "/.entry-XXXXXX";
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0600) == 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(tmpl.c_str());
  return ok;
}

// Instance locks held by this process, by name: kept open for the process's life.
std::mutex g_lockMu;
std::map<std::string, int>& HeldLocks() {
  static auto* m = new std::map<std::string, int>;
  return *m;
}

bool ValidLockName(const std::string& name) {
  if (name.empty() || name.size() > 128 || name[0] == '.') return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

}  // namespace

namespace {

// The first live endpoint (in name order) whose entry `wanted` accepts; stale
// entries met on the way are removed.
template <typename Wanted>
bool ScanEndpoints(Wanted wanted, std::string* endpointPath) {
  std::string dir;
  if (!SafeRuntimeDir(&dir)) return false;
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  std::vector<std::string> names;
  while (dirent* de = readdir(d)) {
    std::string name = de->d_name;
    if (name.size() > 4 && name[0] != '.' && name.compare(name.size() - 4, 4, ".win") == 0) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string entryPath = dir + "/" + name;
    Entry e;
    if (!ReadEntry(entryPath, &e)) continue;
    if (!wanted(e)) continue;
    std::string socketPath = dir + "/" + e.socketName;
    {
      Registry& r = Reg();
      std::lock_guard lock(r.mu);
      if (r.bySocket.count(socketPath)) {
        if (endpointPath) *endpointPath = socketPath;
        return true;
      }
    }
    switch (ProbeSocket(socketPath)) {
      case Probe::Live:
        if (endpointPath) *endpointPath = socketPath;
        return true;
      case Probe::Stale:
        unlink(entryPath.c_str());
        unlink(socketPath.c_str());
        break;
      case Probe::Unknown: break;
    }
  }
  return false;
}

}  // namespace

bool FindEndpoint(const char16_t* className, const char16_t* title, std::string* endpointPath) {
  return ScanEndpoints(
      [&](const Entry& e) { return NameMatches(className, e.className) && NameMatches(title, e.title); }, endpointPath);
}

bool FindEndpointByNumber(long long number, std::string* endpointPath) {
  if (number <= 0) return false;
  return ScanEndpoints([&](const Entry& e) { return e.number == number; }, endpointPath);
}

bool EndpointSend(const std::string& endpointPath, UINT msg, WPARAM wParam, LPARAM lParam, bool wait, DWORD timeoutMs,
                  LRESULT* result) {
  if (result) *result = 0;
  WireRecord rec{msg, static_cast<uint64_t>(wParam), 0, 0, 0};
  const uint8_t* data = nullptr;
  if (msg == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!cds || cds->cbData > kMaxCopyData || cds->dwData > UINT32_MAX || (cds->cbData > 0 && !cds->lpData)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    rec.dwData = static_cast<uint32_t>(cds->dwData);
    rec.cbData = cds->cbData;
    data = static_cast<const uint8_t*>(cds->lpData);
  } else {
    rec.lParam = static_cast<uint64_t>(lParam);
  }

  sockaddr_un addr;
  if (!MakeAddress(endpointPath, &addr)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // A post only writes the record; it gets a short bound of its own when the
  // caller gives none.
  constexpr DWORD kPostBoundMs = 1000;
  if (!wait && timeoutMs < kPostBoundMs) timeoutMs = kPostBoundMs;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs == INFINITE ? 24u * 3600 * 1000 : timeoutMs);
  bool ok = false;
  for (;;) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      ok = true;
      break;
    }
    if (errno == EINTR) continue;
    // A full backlog: try again until the bound.
    if (errno == EAGAIN && RemainingMs(deadline) > 0) {
      poll(nullptr, 0, 10);
      continue;
    }
    break;
  }
  if (!ok) {
    SetLastError(errno == ECONNREFUSED || errno == ENOENT ? ERROR_INVALID_WINDOW_HANDLE : ERROR_TIMEOUT);
    close(fd);
    return false;
  }
  if (!PeerIsUs(fd)) {
    SetLastError(ERROR_ACCESS_DENIED);
    close(fd);
    return false;
  }
  ok = WriteAll(fd, &rec, sizeof rec, deadline) && (rec.cbData == 0 || WriteAll(fd, data, rec.cbData, deadline));
  if (ok && wait) {
    uint64_t wire = 0;
    ok = ReadAll(fd, &wire, sizeof wire, deadline);
    if (ok && result) *result = static_cast<LRESULT>(wire);
  }
  close(fd);
  if (!ok) SetLastError(ERROR_TIMEOUT);
  return ok;
}

void UnpublishWindow(HWND hwnd) {
  Registry& r = Reg();
  std::shared_ptr<Endpoint> ep;
  {
    std::lock_guard lock(r.mu);
    auto it = r.byWindow.find(hwnd);
    if (it == r.byWindow.end()) return;
    ep = it->second;
    r.byWindow.erase(it);
    r.bySocket.erase(ep->socketPath);
  }
  RemoveFiles(*ep);
  // Wake the listener; it ends on its own (it may be waiting on this very thread
  // for a delivery, so it is not joined here) and frees the endpoint when done.
  char one = 1;
  while (write(ep->stopPipe[1], &one, 1) < 0 && errno == EINTR) {
  }
}

HWND LocalWindowForNumber(long long number) {
  Registry& r = Reg();
  std::lock_guard lock(r.mu);
  for (const auto& [hwnd, ep] : r.byWindow) {
    if (ep->number == number) return hwnd;
  }
  return nullptr;
}

HWND LocalWindowForEndpoint(const std::string& endpointPath) {
  Registry& r = Reg();
  std::lock_guard lock(r.mu);
  auto it = r.bySocket.find(endpointPath);
  return it == r.bySocket.end() ? nullptr : it->second;
}

}  // namespace ceplat::internal

namespace ceplat {

using namespace ceplat::internal;

bool PublishWindow(HWND hwnd) {
  std::u16string className, title;
  if (!WindowNames(hwnd, &className, &title)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  std::string dir;
  if (!SafeRuntimeDir(&dir)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  Registry& r = Reg();
  std::lock_guard lock(r.mu);
  auto existing = r.byWindow.find(hwnd);
  std::string entryText;
  auto makeEntry = [&](const std::string& socketName, long long number) {
    return std::string(kEntryMagic) + "\nsocket " + socketName + "\nclass " + Escape(ToUtf8(className)) + "\ntitle " +
           Escape(ToUtf8(title)) + "\nhandle " + std::to_string(number) + "\n";
  };
  if (existing != r.byWindow.end()) {
    // Published already: refresh the names (the title may have changed).
    const Endpoint& ep = *existing->second;
    std::string socketName = ep.socketPath.substr(ep.socketPath.rfind('/') + 1);
    return WriteEntryAtomically(dir, ep.entryPath, makeEntry(socketName, ep.number));
  }
  if (r.counter + 1 >= (1u << kCounterBits)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }

  auto ep = std::make_shared<Endpoint>();
  ep->hwnd = hwnd;
  ++r.counter;
  ep->number = (static_cast<long long>(getpid()) << kCounterBits) + r.counter;
  std::string base = std::to_string(getpid()) + "-" + std::to_string(r.counter);
  ep->socketPath = dir + "/" + base + ".s";
  ep->entryPath = dir + "/" + base + ".win";
  sockaddr_un addr;
  if (!MakeAddress(ep->socketPath, &addr)) {
    std::fprintf(stderr, "ceplat: runtime folder path too long for a socket: %s\n", dir.c_str());
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (pipe2(ep->stopPipe, O_CLOEXEC) != 0) return false;
  ep->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (ep->listenFd < 0) return false;
  unlink(ep->socketPath.c_str());  // a leftover of an earlier process with our pid
  if (bind(ep->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(ep->socketPath.c_str(), 0600) != 0 || listen(ep->listenFd, 16) != 0) {
    std::fprintf(stderr, "ceplat: cannot listen on %s: %s\n", ep->socketPath.c_str(), std::strerror(errno));
    unlink(ep->socketPath.c_str());
    return false;
  }
  if (!WriteEntryAtomically(dir, ep->entryPath, makeEntry(base + ".s", ep->number))) {
    std::fprintf(stderr, "ceplat: cannot write the name entry %s\n", ep->entryPath.c_str());
    unlink(ep->socketPath.c_str());
    return false;
  }
  try {
    std::thread(Listen, ep).detach();
  } catch (const std::system_error&) {
    RemoveFiles(*ep);
    return false;
  }
  r.byWindow[hwnd] = ep;
  r.bySocket[ep->socketPath] = hwnd;
  if (!r.exitHook) {
    r.exitHook = true;
    std::atexit(RemoveAllAtExit);
  }
  return true;
}

long long PublishedHandleNumber(HWND hwnd) {
  Registry& r = Reg();
  std::lock_guard lock(r.mu);
  auto it = r.byWindow.find(hwnd);
  return it == r.byWindow.end() ? 0 : it->second->number;
}

bool AcquireInstanceLock(const char16_t* lockName, const char16_t* windowTitle) {
  std::string name = lockName ? ToUtf8(lockName) : std::string();
  if (!ValidLockName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::string dir;
  if (!SafeRuntimeDir(&dir)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  std::string path = dir + "/" + name + ".lock";
  {
    std::lock_guard lock(g_lockMu);
    if (HeldLocks().count(path)) return true;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    int rc;
    while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc == 0) {
      HeldLocks()[path] = fd;
      return true;
    }
    close(fd);
  }
  // Another instance runs: bring it to the front.
  if (HWND other = FindWindowW(nullptr, windowTitle)) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(other, WM_ACTIVATE, WA_ACTIVE, 0, SMTO_NORMAL, 2000, &ignored);
  }
  SetLastError(ERROR_ALREADY_EXISTS);
  return false;
}

// ---- the debug console's endpoint, kept between lines

namespace {

constexpr char16_t kConsoleClass[] = u"_DEBUG_CONSOLE_CLASS";
constexpr char16_t kConsoleTitle[] = u"Debug Console";

// A folder changed this close to a scan may change again without a new time stamp
// (the file system's clock is coarse): such a scan is not kept.
constexpr int64_t kRacyNanos = 100'000'000;

// With a watch, how often the folder's time stamps are still compared (for what a
// watch cannot see: a folder above it renamed).
constexpr int64_t kStampCheckNanos = 1'000'000'000;

// The last scan of the runtime folder for the console and the folder as it was then.
struct ConsoleView {
  std::mutex mu;
  bool kept = false;
  std::string dir;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{}, ctime{};
  std::string path;  // the console's socket; empty: none was found
  // Watches the runtime folder's entries while the scan is kept.
  internal::FolderWatch watch;
  int64_t stampsCheckedAt = 0;
};

ConsoleView& Console() {
  static ConsoleView* v = new ConsoleView;  // outlives static destruction
  return *v;
}

int64_t Nanos(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool SameFolder(const ConsoleView& v, const std::string& dir, const struct stat& st) {
  return v.dir == dir && v.dev == st.st_dev && v.ino == st.st_ino && Nanos(v.mtime) == Nanos(st.st_mtim) &&
         Nanos(v.ctime) == Nanos(st.st_ctim);
}

// True while the kept scan still holds: with a watch, nothing reported (one read, and
// one lstat once a second); without one, the folder's time stamps unchanged (one lstat).
bool KeptScanHolds(ConsoleView& v, const std::string& dir) {
  if (dir.empty() || v.dir != dir) return false;
  struct stat st {};
  if (v.watch.Active()) {
    if (v.watch.Changed()) return false;
    const int64_t now = internal::MonotonicNanos();
    if (now - v.stampsCheckedAt < kStampCheckNanos) return true;
    v.stampsCheckedAt = now;
  }
  return lstat(dir.c_str(), &st) == 0 && SameFolder(v, dir, st);
}

// The console's endpoint: the last scan's answer while the runtime folder has not
// changed since, else a new scan. A console started later adds its entry to the folder,
// one that ends removes it, and a stale one is dropped by the scan.
bool ConsoleEndpoint(std::string* path) {
  ConsoleView& v = Console();
  const std::string dir = ceplat::RuntimeDir();
  struct stat st {};
  std::lock_guard lock(v.mu);
  if (v.kept && KeptScanHolds(v, dir)) {
    *path = v.path;
    return !path->empty();
  }
  v.kept = false;
  // The watch starts before the scan, so that an entry made or removed during it is
  // reported.
  v.watch.Close();
  if (!dir.empty() && v.watch.Open()) v.watch.Add(dir, false);
  timespec started{};
  clock_gettime(CLOCK_REALTIME, &started);
  std::string found;
  if (!FindEndpoint(kConsoleClass, kConsoleTitle, &found)) found.clear();
  v.path = found;
  *path = found;
  // The folder as the scan left it (it removes stale entries).
  if (dir.empty() || lstat(dir.c_str(), &st) != 0) return !found.empty();
  if (v.watch.Active()
          ? v.watch.Changed()
          : Nanos(started) - Nanos(st.st_mtim) <= kRacyNanos || Nanos(started) - Nanos(st.st_ctim) <= kRacyNanos)
    return !found.empty();
  v.kept = true;
  v.dir = dir;
  v.dev = st.st_dev;
  v.ino = st.st_ino;
  v.mtime = st.st_mtim;
  v.ctime = st.st_ctim;
  v.stampsCheckedAt = internal::MonotonicNanos();
  return !found.empty();
}

void ForgetConsoleEndpoint() {
  ConsoleView& v = Console();
  std::lock_guard lock(v.mu);
  v.kept = false;
}

HWND ConsoleWindow() {
  if (HWND local = FindLocalWindow(kConsoleClass, kConsoleTitle)) return local;
  std::string path;
  if (!ConsoleEndpoint(&path)) return nullptr;
  if (HWND local = LocalWindowForEndpoint(path)) return local;
  return RemoteWindowHandle(path);
}

}  // namespace

bool ConsoleRunning() { return ConsoleWindow() != nullptr; }

bool ConsoleSend(const char16_t* text) {
  if (!text) return false;
  HWND console = ConsoleWindow();
  if (!console) return false;
  size_t units = wcslen(text) + 1;
  COPYDATASTRUCT cds{0, static_cast<DWORD>(units * sizeof(char16_t)), const_cast<char16_t*>(text)};
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(console, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 5000, &result)) {
    // A console gone without removing its entry: the next line scans again.
    ForgetConsoleEndpoint();
    return false;
  }
  return result != 0;
}

}  // namespace ceplat
