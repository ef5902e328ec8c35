// Process settings (device root, runtime folder, screen size), memory status,
// free disk space and the library loader.
#pragma once
#include <string>
#include "ceplat/Types.h"

namespace ceplat {

// Reads the platform's own options from the command line and removes them from
// argv: "--root DIR", "--screen WxH", "--window", "--headless" (the window host,
// Window.h). Environment: TOVIRA_ROOT, TOVIRA_SCREEN,
// TOVIRA_RUNTIME_DIR. Options win over the environment. Returns false (with a
// message on stderr) for a malformed value.
CEPLAT_API bool ParseArgs(int& argc, char** argv);

// Device root: the folder that "\\" names. Default: the parent of the program's folder.
CEPLAT_API std::string DeviceRoot();
CEPLAT_API void SetDeviceRoot(const std::string& nativeDir);

// Runtime folder for endpoints and lock files. Default $XDG_RUNTIME_DIR/tovira, or
// /tmp/tovira-<uid> when XDG_RUNTIME_DIR is not set.
CEPLAT_API std::string RuntimeDir();
CEPLAT_API void SetRuntimeDir(const std::string& nativeDir);
// Creates the runtime folder (0700) when missing. Refuses (false, logged once on
// stderr) a folder not owned by this user or open to group or others.
CEPLAT_API bool EnsureRuntimeDir();

// Screen size (GetSystemMetrics stand-in). Default 800x480.
CEPLAT_API int ScreenWidth();
CEPLAT_API int ScreenHeight();
CEPLAT_API void SetScreenSize(int width, int height);

// Native folder holding the running program.
CEPLAT_API std::string ProgramDir();

// Test setters: fixed memory status and free space instead of the machine's.
// Pass a negative value to return to the real figures.
CEPLAT_API void SetMemoryStatusForTest(int64_t availPhys, int64_t availVirtual);
CEPLAT_API void SetFreeSpaceForTest(int64_t freeBytes);

// Number of libraries opened by LoadLibraryW and not yet freed.
CEPLAT_API int OpenLibraryCount();

}  // namespace ceplat

enum : int { SM_CXSCREEN = 0, SM_CYSCREEN = 1 };
CEPLAT_API int GetSystemMetrics(int index);

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  size_t dwTotalPhys;
  size_t dwAvailPhys;  // MemAvailable
  size_t dwTotalPageFile;
  size_t dwAvailPageFile;
  size_t dwTotalVirtual;
  size_t dwAvailVirtual;  // CommitLimit - Committed_AS, at least 0
};
CEPLAT_API void GlobalMemoryStatus(MEMORYSTATUS* status);

struct ULARGE_INTEGER {
  uint64_t QuadPart;
};
// Free space of the file system holding the device path (statvfs).
CEPLAT_API BOOL GetDiskFreeSpaceExW(const char16_t* path, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                                    ULARGE_INTEGER* totalFree);

// Library loader. The path is a device path; a final ".dll" names the ".so" beside it.
// dlopen(RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); exports are found by name.
CEPLAT_API HMODULE LoadLibraryW(const char16_t* path);
CEPLAT_API void* GetProcAddressW(HMODULE module, const char16_t* name);
CEPLAT_API BOOL FreeLibrary(HMODULE module);
// Module NULL = the program: its device path when it lies under the device root,
// otherwise its native path. Returns the length copied (0 on failure).
CEPLAT_API DWORD GetModuleFileNameW(HMODULE module, char16_t* buf, DWORD cap);

// Milliseconds since start, 32-bit, wraps. Shares its clock with the timers; see
// Thread.h for the virtual clock used by tests.
CEPLAT_API DWORD GetTickCount();
