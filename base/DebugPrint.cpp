#include "base/DebugPrint.h"

#include <cstdlib>
#include <cstring>

#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "ceplat/Window.h"

namespace {

constexpr size_t kMessageUnits = 1024;
constexpr size_t kLineUnits = 2048;

// The console is looked up through the platform's kept endpoint: no folder scan per line.
bool FindConsole() { return ceplat::ConsoleRunning(); }

// Formats into the 1024-unit message buffer; a longer message is cut to 1023 units
// (the formatter always terminates).
void FormatMessage(char16_t (&message)[kMessageUnits], const char16_t* format, va_list ap) {
  message[0] = 0;
  if (format) ceplat::FormatV(message, kMessageUnits, format, ap);
}

}  // namespace

void DebugPrint(const char16_t* format, ...) {
  if (!FindConsole()) return;

  char16_t message[kMessageUnits];
  va_list ap;
  va_start(ap, format);
  FormatMessage(message, format, ap);
  va_end(ap);

  MEMORYSTATUS status;
  std::memset(&status, 0, sizeof status);
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  const double physical = static_cast<double>(status.dwAvailPhys) / 1048576.0;
  const double virtualMem = static_cast<double>(status.dwAvailVirtual) / 1048576.0;

  char16_t line[kLineUnits];
  ceplat::Format(line, kLineUnits, u"[p%.3fM v%.3fM] %s", physical, virtualMem, message);
  ceplat::ConsoleSend(line);
}

void DebugPrintPlain(const char16_t* format, ...) {
  if (!FindConsole()) return;

  char16_t message[kMessageUnits];
  va_list ap;
  va_start(ap, format);
  FormatMessage(message, format, ap);
  va_end(ap);
  ceplat::ConsoleSend(message);
}

void AssertFailed(const char* file, int line) {
  const char* name = file ? file : "?";
  for (const char* p = name; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  AssertFailedAt(name, line);
}

void AssertFailedAt(const char* name, int line) {
  if (!name) name = "?";
  DebugPrint(u"assertion failed at %hs:%d\n", name, line);
  // Exit code 3: a failed check must never look like a clean exit. No destructors or
  // atexit handlers run; the process state is not trusted any more.
  std::_Exit(3);
}
