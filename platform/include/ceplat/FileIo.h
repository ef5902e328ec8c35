// Files and folders under the device root. Every path keeps the device's form:
// "\\" or "/" separate components, a leading separator names the device root.
// A component missing in exact case matches case-insensitively (the first match in
// byte order); a missing last component is created as spelled. ".", "..", empty
// components inside the path (a doubled separator), NUL and unpaired surrogates are
// refused (ERROR_INVALID_NAME); one trailing separator names the folder itself.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include "ceplat/Types.h"

namespace ceplat {

// Maps a device path to the native path. A relative path is taken from the device
// root as well. Returns false (and sets the last error) when the path is refused.
CEPLAT_API bool ResolvePath(const char16_t* devicePath, std::string& nativeOut);
CEPLAT_API bool ResolvePath(const std::u16string& devicePath, std::string& nativeOut);

// open(2) of a device path (O_CLOEXEC is added). Returns the descriptor or -1 with
// the last error set from errno (ENOENT -> ERROR_FILE_NOT_FOUND ...).
CEPLAT_API int OpenFile(const char16_t* devicePath, int oflags, int mode = 0644);

// Maps errno to the Windows code stored by SetLastError.
CEPLAT_API DWORD ErrorFromErrno(int err);

// Replaces a whole file atomically: the writer fills a temporary file in the same
// folder; on success it is synced and renamed over the target and the folder is
// synced. The target's mode is kept (a new file gets 0644, or `newMode`).
// When the writer returns false or a step fails, the old file is left as it was and
// no temporary file remains; the result is then false.
CEPLAT_API bool AtomicReplace(const char16_t* devicePath, const std::function<bool(int fd)>& writer,
                              int newMode = 0644);
CEPLAT_API bool AtomicReplaceData(const char16_t* devicePath, const void* data, size_t size, int newMode = 0644);
// The same replace for a work file the caller wrote and synced itself: rename(2) of
// `source` over `target`, then a sync of the folder. False (target untouched) when
// the rename fails; once renamed the result is true.
CEPLAT_API bool ReplaceFile(const char16_t* source, const char16_t* target);

// Case-insensitive wildcard match ('*' and '?') of UTF-16 names.
CEPLAT_API bool MatchPattern(const char16_t* pattern, const char16_t* name);

}  // namespace ceplat

enum : DWORD {
  FILE_ATTRIBUTE_READONLY = 0x1,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_NORMAL = 0x80,
};
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  char16_t cFileName[MAX_PATH];
};

CEPLAT_API DWORD GetFileAttributesW(const char16_t* path);
CEPLAT_API BOOL DeleteFileW(const char16_t* path);
// Fails when the target exists (ERROR_ALREADY_EXISTS) or lies on another file
// system (ERROR_NOT_SAME_DEVICE); the source is then left intact.
CEPLAT_API BOOL MoveFileW(const char16_t* from, const char16_t* to);
CEPLAT_API BOOL CopyFileW(const char16_t* from, const char16_t* to, BOOL failIfExists);
CEPLAT_API BOOL CreateDirectoryW(const char16_t* path, void* securityAttributes);
CEPLAT_API BOOL RemoveDirectoryW(const char16_t* path);
// Folder listing: the pattern's last component is a case-insensitive wildcard.
// "." and ".." are never listed. Names are returned in byte order.
CEPLAT_API HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data);
CEPLAT_API BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
CEPLAT_API BOOL FindClose(HANDLE find);
