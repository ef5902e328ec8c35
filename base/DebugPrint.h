// The debug log: printf-style UTF-16 texts to the external debug console window
// ("_DEBUG_CONSOLE_CLASS", "Debug Console"). No console, no output.
#pragma once
#include <cstdarg>

// "[p%.3fM v%.3fM] %s": the message behind the free physical and virtual memory.
void DebugPrint(const char16_t* format, ...);
// The message alone.
void DebugPrintPlain(const char16_t* format, ...);

// Prints "assertion failed at %hs:%d\n" (base name of the source file, line) and ends the
// process with exit code 3.
[[noreturn]] void AssertFailed(const char* file, int line);
// The same with a source name given as it is ("DalMgr").
[[noreturn]] void AssertFailedAt(const char* name, int line);
#define MASSERT(cond)                              \
  do {                                             \
    if (!(cond)) AssertFailed(__FILE__, __LINE__); \
  } while (0)
