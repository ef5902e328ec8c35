// Sockets, the bounded name lookup and the request-stamp clock.
#include "ceplat/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Kept per thread, so one thread's failure does not overwrite another's. Successful calls leave
// the old value in place, so read it only after a failure.
thread_local int t_wsaError = 0;
// Guards the globals below it, up to the held stamp.
std::mutex g_mu;
int g_startups = 0;
ceplat::HostResolver g_resolver;  // empty = system resolver
int g_lookups = 0;
bool g_clockHeld = false;
ceplat::LocalStamp g_heldStamp{};

// Turns an errno value into the thread's Winsock error and returns SOCKET_ERROR, so callers can
// fail in one expression.
int Fail(int err) {
  t_wsaError = ceplat::WsaErrorFromErrno(err);
  return SOCKET_ERROR;
}

// Takes the first IPv4 address in the list. s_addr is already in network order, so copying its
// bytes gives a.b.c.d in reading order.
bool SystemResolve(const std::string& host, uint8_t address[4]) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo would list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
  bool found = false;
  for (addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      memcpy(address, &in->sin_addr.s_addr, 4);
      found = true;
      break;
    }
  }
  freeaddrinfo(list);
  return found;
}

// State shared by a waiting caller and its helper thread.
struct Lookup {
  std::mutex mu;
  std::condition_variable cv;
  // The waiter tests this flag, so a spurious wake-up or a notify sent before the wait starts does
  // no harm.
  bool done = false;
  bool found = false;
  uint8_t address[4] = {};
};

}  // namespace

// The low byte is the major version: 0x0202 and 0x0102 pass, 0x0101 is refused. The error is
// returned directly and not stored for WSAGetLastError.
int WSAStartup(WORD version, WSADATA* data) {
  if ((version & 0xFF) != 2) return WSAEINVAL;
  std::lock_guard lock(g_mu);
  ++g_startups;
  if (data) {
    data->wVersion = MAKEWORD(2, 2);
    data->wHighVersion = MAKEWORD(2, 2);
  }
  return 0;
}

// Only undoes one count of WSAStartup; open sockets are not touched.
int WSACleanup() {
  std::lock_guard lock(g_mu);
  if (g_startups == 0) {
    t_wsaError = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  --g_startups;
  return 0;
}

int WSAGetLastError() { return t_wsaError; }
void WSASetLastError(int error) { t_wsaError = error; }

namespace ceplat {

// A value without a case is returned unchanged, so callers can see a plain errno number.
// EWOULDBLOCK needs no case because on Linux it equals EAGAIN.
int WsaErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case EPIPE: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return err;
  }
}

SOCKET TcpSocket() {
  // SOCK_CLOEXEC keeps the descriptor from leaking into programs started with exec.
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    Fail(errno);
    return INVALID_SOCKET;
  }
  return s;
}

int CloseSocket(SOCKET s) {
  if (s < 0) {
    t_wsaError = WSAENOTSOCK;
    return SOCKET_ERROR;
  }
  // close is not repeated on EINTR: Linux has already freed the descriptor by then, and a second
  // close could hit one just opened by another thread.
  return ::close(s) == 0 ? 0 : Fail(errno);
}

int ShutdownSocket(SOCKET s, int how) {
  // Any value other than SD_RECEIVE and SD_SEND shuts down both directions.
  int h = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(s, h) == 0 ? 0 : Fail(errno);
}

// One call, as ioctlsocket(FIONBIO) is: the flag alone changes.
int SetSocketNonBlocking(SOCKET s, bool nonBlocking) {
  int on = nonBlocking ? 1 : 0;
  return ::ioctl(s, FIONBIO, &on) == 0 ? 0 : Fail(errno);
}

// Takes the port in host order and the address as four bytes in reading order. On a non-blocking
// socket the usual result is SOCKET_ERROR with WSAEWOULDBLOCK; the caller then waits for
// writability with WaitSocket and gets the outcome from SocketPendingError.
int ConnectSocket(SOCKET s, const uint8_t address[4], uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  memcpy(&sa.sin_addr.s_addr, address, 4);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return 0;
  int err = errno;
  if (err == EINPROGRESS) err = EAGAIN;  // Winsock reports a pending connect as "would block"
  return Fail(err);
}

// Returns 1 when the socket is ready, 0 on timeout and SOCKET_ERROR on failure; a negative timeout
// waits without limit. poll also reports errors and hang-ups that were not asked for, so 1 can
// mean that the next send or receive will fail.
int WaitSocket(SOCKET s, bool forRead, bool forWrite, int64_t timeoutMicros) {
  pollfd p{};
  p.fd = s;
  p.events = static_cast<short>((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0));
  int timeoutMs = -1;
  if (timeoutMicros >= 0) {
    // Rounds up so that a short wait does not become a busy poll: 1 microsecond gives 1 ms, 1500
    // give 2 ms, and 0 stays 0. The next line caps the result at what poll's int can hold.
    int64_t ms = (timeoutMicros + 999) / 1000;
    timeoutMs = ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
  }
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs);
    if (r >= 0) {
      // A descriptor that is not open makes poll succeed with POLLNVAL, so it has to be turned
      // into an error here.
      if (r > 0 && (p.revents & POLLNVAL)) {
        t_wsaError = WSAENOTSOCK;
        return SOCKET_ERROR;
      }
      return r;
    }
    if (errno != EINTR) return Fail(errno);
  }
}

// Reading SO_ERROR also clears it, so a second call returns 0. The code is the return value and is
// not stored for WSAGetLastError.
int SocketPendingError(SOCKET s) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return WsaErrorFromErrno(errno);
  return WsaErrorFromErrno(err);
}

int SendSocket(SOCKET s, const void* data, int length) {
  if (length < 0 || (!data && length > 0)) {
    t_wsaError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  for (;;) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, where SIGPIPE would by default
    // end the process. MSG_DONTWAIT makes a full buffer return WSAEWOULDBLOCK even on a blocking
    // socket. The count returned may be less than length.
    ssize_t n = ::send(s, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return Fail(errno);
  }
}

int SendSocketWaiting(SOCKET s, const void* data, int length) {
  if (length < 0 || (!data && length > 0)) {
    t_wsaError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  for (;;) {
    // Without MSG_DONTWAIT the socket's own mode decides whether this blocks. A timeout from
    // SetSocketSendTimeout that expires before any byte is taken shows up as WSAEWOULDBLOCK.
    ssize_t n = ::send(s, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return Fail(errno);
  }
}

int SetSocketSendTimeout(SOCKET s, int milliseconds) {
  // 1500 ms becomes 1 s and 500000 microseconds; 0 means no timeout.
  timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
  return ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 ? 0 : Fail(errno);
}

int RecvSocket(SOCKET s, void* buffer, int length) {
  if (length < 0 || (!buffer && length > 0)) {
    t_wsaError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  for (;;) {
    // For a length above 0, a result of 0 means that the peer has closed its sending side.
    ssize_t n = ::recv(s, buffer, static_cast<size_t>(length), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return Fail(errno);
  }
}

int RecvSocketNow(SOCKET s, void* buffer, int length) {
  if (length < 0 || (!buffer && length > 0)) {
    t_wsaError = WSAEFAULT;
    return SOCKET_ERROR;
  }
  for (;;) {
    // Returns WSAEWOULDBLOCK when nothing has arrived, even on a blocking socket.
    ssize_t n = ::recv(s, buffer, static_cast<size_t>(length), MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return Fail(errno);
  }
}

// The sizes are set one after the other, so if the second call fails the new send size stays in
// force.
int SetSocketBufferSizes(SOCKET s, int sendSize, int receiveSize) {
  if (::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sendSize, sizeof sendSize) != 0) return Fail(errno);
  if (::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveSize, sizeof receiveSize) != 0) return Fail(errno);
  return 0;
}

int SetSocketNoDelay(SOCKET s, bool noDelay) {
  int on = noDelay ? 1 : 0;
  return ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : Fail(errno);
}

bool ParseDottedAddress(const char* text, uint8_t address[4]) {
  if (!text) return false;
  uint8_t out[4];
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*p != '.') return false;
      ++p;
    }
    int value = 0, digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p - '0');
      // Stops "256" by value and "0001" by length, which also keeps value from overflowing.
      if (++digits > 3 || value > 255) return false;
      ++p;
    }
    if (digits == 0) return false;
    out[part] = static_cast<uint8_t>(value);
  }
  if (*p != '\0') return false;
  memcpy(address, out, 4);
  return true;
}

void SetHostResolverForTest(HostResolver resolver) {
  std::lock_guard lock(g_mu);
  g_resolver = std::move(resolver);
}

int LookupCount() {
  std::lock_guard lock(g_mu);
  return g_lookups;
}

// getaddrinfo cannot be cancelled, so it runs on a detached thread and the caller waits at most
// timeoutMs. The address is zeroed first and stays zero on any result but LOOKUP_FOUND.
LookupResult LookupHost(const char* host, uint8_t address[4], DWORD timeoutMs) {
  memset(address, 0, 4);
  if (!host || !*host) return LOOKUP_FAILED;
  HostResolver resolver;
  {
    std::lock_guard lock(g_mu);
    // The resolver is copied so that it runs without g_mu; a slow lookup then holds up neither the
    // clock nor other lookups.
    resolver = g_resolver;
    ++g_lookups;
  }
  // Shared ownership lets the helper finish after the caller has timed out and left; whichever
  // ends last frees the state. The name is copied for the same reason.
  auto state = std::make_shared<Lookup>();
  std::string name(host);
  try {
    std::thread([state, name, resolver]() {
      uint8_t found[4] = {};
      bool ok = resolver ? resolver(name, found) : SystemResolve(name, found);
      std::lock_guard lock(state->mu);
      state->done = true;
      state->found = ok;
      memcpy(state->address, found, 4);
      state->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return LOOKUP_FAILED;
  }
  std::unique_lock lock(state->mu);
  if (!state->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state->done; }))
    return LOOKUP_TIMED_OUT;
  if (!state->found) return LOOKUP_FAILED;
  // The lock is still held here, after the wait, so the address is read whole.
  memcpy(address, state->address, 4);
  return LOOKUP_FOUND;
}

LocalStamp LocalTimeStamp() {
  {
    std::lock_guard lock(g_mu);
    if (g_clockHeld) return g_heldStamp;
  }
  timeval tv{};
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  LocalStamp st;
  // Packs the date as decimal digits: 7 March 2024 gives 20240307. The time gets three more digits
  // for milliseconds, so 14:05:09.250 gives 140509250, which fits in 32 bits.
  st.date = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
  st.time =
      (local.tm_hour * 10000 + local.tm_min * 100 + local.tm_sec) * 1000 + static_cast<int32_t>(tv.tv_usec / 1000);
  return st;
}

// The stamp is copied, so the caller need not keep it; null returns to the real clock.
void HoldLocalTimeForTest(const LocalStamp* stamp) {
  std::lock_guard lock(g_mu);
  g_clockHeld = stamp != nullptr;
  if (stamp) g_heldStamp = *stamp;
}

}  // namespace ceplat
