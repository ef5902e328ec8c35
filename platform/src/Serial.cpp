// Serial ports on terminals: termios raw 8N1, reads by poll with a bounded wait.
#include "ceplat/Serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ceplat/FileIo.h"
#include "platform/src/Internal.h"

namespace {

constexpr DWORD kDefaultReadWaitMs = 100;

// Owns the descriptor. Ports are held by shared_ptr, so the terminal is closed when the last
// holder lets go, which also cleans up after a failed CreateFileW.
struct Port {
  int fd = -1;
  // The third field is ReadTotalTimeoutConstant, the only timeout ReadFile uses: a fresh port
  // waits at most 100 ms per read.
  COMMTIMEOUTS timeouts{0, 0, kDefaultReadWaitMs, 0, 0};
  ~Port() {
    if (fd < 0) return;
    // The exclusive mode stays on the terminal after the last close while another
    // end holds it open (a feeder on a pty): give it up first.
    ioctl(fd, TIOCNXCL);
    close(fd);
  }
};

// Handles are the addresses of the ports: they lie outside the kernel objects'
// handle range, and a closed one is no longer found.
std::mutex g_portsMutex;
// g_portsMutex guards this map and also the `timeouts` of every port in it.
std::map<HANDLE, std::shared_ptr<Port>> g_ports;

// The returned pointer keeps the port open after the lock is dropped, so callers can do slow
// terminal work without holding the mutex. An unknown handle sets the last error here, and callers
// just return FALSE.
std::shared_ptr<Port> FindPort(HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_portsMutex);
  auto it = g_ports.find(handle);
  if (it == g_ports.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

struct Speed {
  DWORD baud;
  speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Rates must match exactly, with no rounding to a neighbour: 9600 is found, 9601 is not. On false
// *code is left unwritten.
bool SpeedOf(DWORD baud, speed_t* code) {
  for (const Speed& s : kSpeeds) {
    if (s.baud == baud) {
      *code = s.code;
      return true;
    }
  }
  return false;
}

// The reverse lookup; 0 means the terminal runs at a speed outside the table.
DWORD BaudOf(speed_t code) {
  for (const Speed& s : kSpeeds) {
    if (s.code == code) return s.baud;
  }
  return 0;
}

// "COM5:" / "VSP5:" -> "\\dev\\COM5"; false for any other name.
bool DevicePathOf(const char16_t* name, std::u16string* path) {
  if (!name) return false;
  std::u16string prefix;
  for (int i = 0; i < 3; ++i) {
    char16_t c = name[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    // Also stops at the terminator of a name shorter than three letters, so nothing past its end
    // is read.
    if (c < u'A' || c > u'Z') return false;
    prefix += c;
  }
  if (prefix != u"COM" && prefix != u"VSP") return false;
  const char16_t* p = name + 3;
  // At most three digits are taken. "com12:" gives "\\dev\\COM12", while in "COM1234:" the fourth
  // digit stands where the colon must be and the name is refused.
  std::u16string digits;
  while (*p >= u'0' && *p <= u'9' && digits.size() < 3) digits += *p++;
  if (digits.empty() || p[0] != u':' || p[1] != 0) return false;
  *path = u"\\dev\\" + prefix + digits;
  return true;
}

// Raw 8N1 without flow control at `speed`; the receiver on, modem lines ignored,
// reads never block in the driver (the wait is our poll).
bool ConfigureRaw(int fd, speed_t speed) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return false;
  cfmakeraw(&t);
  // CSIZE is a multi-bit field, so it is cleared before CS8 is set; otherwise old size bits could
  // mix with the new ones.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With both at 0 a read that finds no bytes returns at once, which is why ReadFile does not take
  // a result of 0 alone for a hangup.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
  return tcsetattr(fd, TCSANOW, &t) == 0;
}

// The errno values that mean the device itself has gone. Callers report them as
// ERROR_ACCESS_DENIED, apart from ordinary failures.
bool PortGone(int err) { return err == EIO || err == ENXIO || err == ENODEV; }

}  // namespace

namespace ceplat::internal {

// False means the handle is not a serial port, and no last error is set for it.
bool CloseSerialPort(HANDLE handle) {
  std::shared_ptr<Port> port;
  {
    std::lock_guard<std::mutex> lock(g_portsMutex);
    auto it = g_ports.find(handle);
    if (it == g_ports.end()) return false;
    // Moved to a variable that outlives the lock, so the ioctl and close in ~Port run after the
    // mutex is released.
    port = std::move(it->second);
    g_ports.erase(it);
  }
  // A read still running on another thread holds the port until it returns.
  return true;
}

}  // namespace ceplat::internal

// Opens the key device or a serial port; the access, sharing and creation arguments are ignored. A
// port enters the map only after every setup step has succeeded.
HANDLE CreateFileW(const char16_t* name, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
  if (ceplat::internal::IsKeyDeviceName(name)) return ceplat::internal::OpenKeyDevice();
  std::u16string devicePath;
  if (!DevicePathOf(name, &devicePath)) {
    SetLastError(name ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto port = std::make_shared<Port>();
  // O_NOCTTY keeps the port from becoming the process's controlling terminal, and O_NONBLOCK keeps
  // the open from waiting for a carrier.
  port->fd = ceplat::OpenFile(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (port->fd < 0) return INVALID_HANDLE_VALUE;
  if (!isatty(port->fd)) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return INVALID_HANDLE_VALUE;
  }
  termios t;
  // Exclusive mode makes further opens of the terminal fail while this one lasts. The port keeps
  // the speed it already had until SetCommState changes it.
  if (ioctl(port->fd, TIOCEXCL) != 0 || tcgetattr(port->fd, &t) != 0 || !ConfigureRaw(port->fd, cfgetospeed(&t))) {
    SetLastError(ceplat::ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  // Taken before the move below, which leaves `port` empty.
  HANDLE handle = port.get();
  std::lock_guard<std::mutex> lock(g_portsMutex);
  g_ports.emplace(handle, std::move(port));
  return handle;
}

// Accepts only what ConfigureRaw can set up: a listed speed, eight data bits, no parity, one stop
// bit and no flow control. So 9600 with seven data bits is refused, and the terminal stays
// unchanged because the checks come first.
BOOL SetCommState(HANDLE handle, const DCB* dcb) {
  auto port = FindPort(handle);
  if (!port) return FALSE;
  speed_t speed;
  if (!dcb || !SpeedOf(dcb->BaudRate, &speed) || dcb->ByteSize != 8 || dcb->Parity != NOPARITY ||
      dcb->StopBits != ONESTOPBIT || dcb->fParity || dcb->fOutxCtsFlow || dcb->fOutxDsrFlow || dcb->fOutX ||
      dcb->fInX) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!ConfigureRaw(port->fd, speed)) {
    SetLastError(ceplat::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL GetCommState(HANDLE handle, DCB* dcb) {
  auto port = FindPort(handle);
  if (!port) return FALSE;
  if (!dcb) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  termios t;
  if (tcgetattr(port->fd, &t) != 0) {
    SetLastError(ceplat::ErrorFromErrno(errno));
    return FALSE;
  }
  *dcb = DCB{};
  dcb->DCBlength = sizeof(DCB);
  // Only the speed is read from the terminal; the other fields state the fixed format that
  // ConfigureRaw sets. A speed outside the table gives 0, which SetCommState would refuse.
  dcb->BaudRate = BaudOf(cfgetospeed(&t));
  dcb->fBinary = 1;
  dcb->ByteSize = 8;
  dcb->Parity = NOPARITY;
  dcb->StopBits = ONESTOPBIT;
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* timeouts) {
  auto port = FindPort(handle);
  if (!port) return FALSE;
  if (!timeouts) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_portsMutex);
  // A read already waiting keeps the timeout it started with; the new one applies from the next
  // ReadFile.
  port->timeouts = *timeouts;
  return TRUE;
}

BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) {
  auto port = FindPort(handle);
  if (!port) return FALSE;
  if (!timeouts) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_portsMutex);
  *timeouts = port->timeouts;
  return TRUE;
}

BOOL SetCommMask(HANDLE handle, DWORD) { return FindPort(handle) ? TRUE : FALSE; }

BOOL SetupComm(HANDLE handle, DWORD, DWORD) { return FindPort(handle) ? TRUE : FALSE; }

BOOL PurgeComm(HANDLE handle, DWORD flags) {
  auto port = FindPort(handle);
  if (!port) return FALSE;
  const bool rx = flags & PURGE_RXCLEAR;
  const bool tx = flags & PURGE_TXCLEAR;
  // Flags that ask for no clearing succeed without touching the terminal.
  if (!rx && !tx) return TRUE;
  if (tcflush(port->fd, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) != 0) {
    SetLastError(PortGone(errno) ? DWORD{ERROR_ACCESS_DENIED} : ceplat::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

// Returns whatever has arrived, up to toRead, without waiting to fill the buffer: 5 bytes waiting
// for a request of 64 give TRUE and 5. A timeout is also TRUE, with 0 bytes, so callers must check
// the count.
BOOL ReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* bytesRead, void* overlapped) {
  if (bytesRead) *bytesRead = 0;
  auto port = FindPort(handle);
  if (!port) return FALSE;
  if (!bytesRead || (!buffer && toRead > 0) || overlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (toRead == 0) return TRUE;
  DWORD waitMs;
  {
    std::lock_guard<std::mutex> lock(g_portsMutex);
    // Copied under the lock, which is released before the wait so that other ports and calls are
    // not held up.
    waitMs = port->timeouts.ReadTotalTimeoutConstant;
  }
  pollfd p{port->fd, POLLIN, 0};
  // 100 waits up to 100 ms and 0 only checks. Values above 0x7FFFFFFF do not fit poll's int and
  // become -1, a wait without limit.
  int ready = poll(&p, 1, waitMs > 0x7FFFFFFFu ? -1 : static_cast<int>(waitMs));
  if (ready < 0) {
    if (errno == EINTR) return TRUE;  // a signal ended the wait: nothing read
    SetLastError(ceplat::ErrorFromErrno(errno));
    return FALSE;
  }
  if (ready == 0) return TRUE;
  // Tested before any hangup, so bytes that came in before the line dropped are still delivered.
  if (p.revents & POLLIN) {
    ssize_t n = read(port->fd, buffer, toRead);
    if (n > 0) {
      *bytesRead = static_cast<DWORD>(n);
      return TRUE;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return TRUE;
    if (n < 0 && !PortGone(errno)) {
      SetLastError(ceplat::ErrorFromErrno(errno));
      return FALSE;
    }
    // An empty read without a hangup or error flag is just "nothing yet". With one, or after a
    // PortGone error, control falls through to the failure below.
    if (n == 0 && !(p.revents & (POLLHUP | POLLERR))) return TRUE;
  }
  // Hung up, the device removed, or the descriptor no longer valid: the port is gone.
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}
