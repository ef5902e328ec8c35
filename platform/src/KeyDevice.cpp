// The link-state device "KEY1:": a small text file under the device root.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ceplat/DevIo.h"
#include "ceplat/FileIo.h"
#include "platform/src/Internal.h"

namespace {

// Each open gives a handle that is the address of a shared record owning one read-only descriptor,
// and a table maps the handle back to that record. A control request looks the handle up, reads
// the whole text file afresh through the descriptor, parses it and copies one field to the caller,
// so a change written into that file shows at the next request. Lookups hand out shared ownership:
// closing a handle during a request drops only the table's reference, and the descriptor closes
// when the request lets go. The mutex guards the table alone, and file reads run outside it.
struct KeyDevice {
  int fd = -1;
  ~KeyDevice() {
    if (fd >= 0) close(fd);
  }
};

// Handles are the addresses of the open devices, as for the serial ports.
std::mutex g_keyMutex;
std::map<HANDLE, std::shared_ptr<KeyDevice>> g_keyDevices;

std::shared_ptr<KeyDevice> FindKeyDevice(HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_keyMutex);
  auto it = g_keyDevices.find(handle);
  return it == g_keyDevices.end() ? nullptr : it->second;
}

// The file's text now; garbage (over the bound, unreadable) gives an empty text.
std::string ReadDeviceText(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<size_t>(st.st_size) > ceplat::kKeyDeviceMaxBytes) {
    return {};
  }
  // One byte more than the bound is asked for, so a file that grew after the size check is noticed
  // and refused instead of being cut silently.
  std::string text(ceplat::kKeyDeviceMaxBytes + 1, '\0');
  size_t got = 0;
  while (got < text.size()) {
    // Reading at an explicit offset leaves the descriptor's own position alone, so each request
    // starts at byte 0 and requests sharing a handle do not disturb each other.
    ssize_t n = pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > ceplat::kKeyDeviceMaxBytes) return {};  // grew while being read
  text.resize(got);
  return text;
}

bool ParseNumber(std::string_view s, uint32_t* out) {
  // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum; 4294967296 gets past
  // this test and fails the range check below.
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > UINT32_MAX) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

namespace ceplat {

// Names must match exactly, blanks included, and the first line with a name wins: "link=2"
// followed by "link=5" gives 2. Unknown names and lines without '=' are passed over, while a text
// that is too long or holds a NUL gives the defaults.
KeyDeviceInfo ParseKeyDeviceText(std::string_view text) {
  KeyDeviceInfo info;
  if (text.size() > kKeyDeviceMaxBytes || text.find('\0') != std::string_view::npos) return info;
  bool haveLink = false, haveId = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "link" && !haveLink) {
      // Set before the value is parsed, so a bad first value still shuts out later ones.
      haveLink = true;
      if (!ParseNumber(value, &info.link)) info.link = 0;
    } else if (name == "device_id" && !haveId) {
      haveId = true;
      bool clean = true;
      // One control character rejects the whole identifier. The unsigned cast lets bytes from 0x80
      // up pass, which would compare as negative where char is signed.
      for (char c : value) clean = clean && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
      if (clean) info.deviceId = value;
    }
  }
  return info;
}

}  // namespace ceplat

namespace ceplat::internal {

bool IsKeyDeviceName(const char16_t* name) {
  if (!name) return false;
  const char16_t* want = u"KEY1:";
  for (size_t i = 0;; ++i) {
    char16_t c = name[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    // The terminator is compared too, so neither string is read past its end: "key1:" matches,
    // while "KEY1" fails at index 4, where 0 meets ':'.
    if (c != want[i]) return false;
    if (c == 0) return true;
  }
}

HANDLE OpenKeyDevice() {
  auto device = std::make_shared<KeyDevice>();
  device->fd = ceplat::OpenFile(u"\\dev\\KEY1", O_RDONLY | O_NONBLOCK);
  if (device->fd < 0) return INVALID_HANDLE_VALUE;
  struct stat st {};
  // On this return the local record is the only owner, so its destructor closes the descriptor.
  if (fstat(device->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Taken before the move below, which leaves `device` empty.
  HANDLE handle = device.get();
  std::lock_guard<std::mutex> lock(g_keyMutex);
  g_keyDevices.emplace(handle, std::move(device));
  return handle;
}

bool CloseKeyDevice(HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_keyMutex);
  auto it = g_keyDevices.find(handle);
  if (it == g_keyDevices.end()) return false;
  g_keyDevices.erase(it);
  return true;
}

}  // namespace ceplat::internal

BOOL DeviceIoControl(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                     void* overlapped) {
  if (returned) *returned = 0;
  auto device = FindKeyDevice(handle);
  if (!device) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (overlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  switch (code) {
    case IOCTL_KEY_LINK_STATE: {
      if (!in || inSize < 4 || !out || outSize < 4) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      uint32_t link = ceplat::ParseKeyDeviceText(ReadDeviceText(device->fd)).link;
      std::memcpy(out, &link, sizeof link);
      if (returned) *returned = sizeof link;
      return TRUE;
    }
    case IOCTL_KEY_DEVICE_ID: {
      // The caller's buffer is 50 bytes whatever size it gives (it gives 4): the
      // identifier is cut to 49 bytes so that the terminator fits those 50.
      if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      std::string id = ceplat::ParseKeyDeviceText(ReadDeviceText(device->fd)).deviceId;
      size_t n = std::min(id.size(), ceplat::kDeviceIdBufferBytes - 1);
      std::memcpy(out, id.data(), n);
      static_cast<char*>(out)[n] = '\0';
      // The count includes the terminator: a 12-byte identifier reports 13.
      if (returned) *returned = static_cast<DWORD>(n + 1);
      return TRUE;
    }
    default: SetLastError(ERROR_NOT_SUPPORTED); return FALSE;
  }
}
