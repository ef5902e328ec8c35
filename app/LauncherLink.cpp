/*
 * Delivers messages to the launcher, whose window is named by a number in a small text file. A
 * connect request goes through RequestConnect to Send, which reads the file, parses the number,
 * looks up the window and sends with a time limit. Nothing is kept between calls, so a rewritten
 * file takes effect at the next send.
 */
#include "app/LauncherLink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/DebugPrint.h"
#include "ceplat/FileIo.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"

namespace {

constexpr const char16_t* kHandleFile = u"\\tabrix\\temp\\launcher_handle";
constexpr size_t kMaxFileBytes = 4096;
constexpr size_t kMaxLineChars = 259;
constexpr size_t kMaxDigits = 18;  // below 2^63
constexpr UINT kSendBoundMs = 10000;
constexpr int32_t kEventConnect = 3;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The handle file's whole text, at most kMaxFileBytes; false when it cannot be read
// or is larger.
bool ReadHandleFile(std::string* text) {
  // O_NONBLOCK keeps the open from waiting when the path is a pipe without a writer; O_NOFOLLOW
  // makes it fail on a symbolic link.
  int fd = ceplat::OpenFile(kHandleFile, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxFileBytes;
  if (ok) {
    // One byte more than the limit: a file that grows after fstat fills 4097 bytes and is refused
    // below.
    text->assign(kMaxFileBytes + 1, '\0');
    size_t got = 0;
    while (got < text->size()) {
      ssize_t n = read(fd, text->data() + got, text->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      got += static_cast<size_t>(n);
    }
    ok = ok && got <= kMaxFileBytes;
    text->resize(got);
  }
  close(fd);
  return ok;
}

}  // namespace

bool ParseLauncherHandle(std::string_view text, long long* handle) {
  if (text.size() > kMaxFileBytes) return false;
  // Without a newline, find gives npos and substr takes the whole text.
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kMaxLineChars) return false;
  size_t pos = 0;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  size_t end = line.size();
  while (end > pos && IsBlank(line[end - 1])) --end;
  std::string_view digits = line.substr(pos, end - pos);
  if (digits.empty() || digits.size() > kMaxDigits) return false;
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    // "42" gives 4, then 4 * 10 + 2 = 42. The digit limit above keeps this from overflowing.
    value = value * 10 + (c - '0');
  }
  if (value <= 0) return false;
  *handle = value;
  return true;
}

int LauncherLink::Request(int32_t event, int32_t /*value*/) {
  if (event == kEventConnect) return RequestConnect();
  return 1;
}

int LauncherLink::RequestConnect() {
  Send(WM_LAUNCHER_CONNECT, 0, 0);
  return 1;
}

bool LauncherLink::Send(UINT message, WPARAM wParam, LPARAM lParam) {
  std::string text;
  long long number = 0;
  if (!ReadHandleFile(&text) || !ParseLauncherHandle(text, &number)) {
    DebugPrint(u"Launcher: no handle\n");
    return false;
  }
  HWND launcher = ceplat::WindowFromHandleNumber(number);
  if (!launcher) {
    DebugPrint(u"Launcher: no window\n");
    return false;
  }
  DWORD_PTR result = 0;
  // Zero means failure or timeout; the launcher's own answer lands in result and is not looked at.
  if (!SendMessageTimeoutW(launcher, message, wParam, lParam, SMTO_NORMAL, kSendBoundMs, &result)) {
    DebugPrint(u"Launcher: no answer\n");
    return false;
  }
  return true;
}
