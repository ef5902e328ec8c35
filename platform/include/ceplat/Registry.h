// File-backed registry: <root>/registry/<hive>/<key path>.reg, UTF-8 lines
// "NAME=dword:0x00000005" or "NAME=sz:text". Names are case-insensitive; key paths
// resolve like device paths. Writes replace the file atomically, other lines kept.
#pragma once
#include "ceplat/Types.h"

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))

enum : DWORD { REG_NONE = 0, REG_SZ = 1, REG_DWORD = 4 };
// RegCreateKeyExW's disposition.
enum : DWORD { REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2 };
enum : DWORD { KEY_READ = 0x20019, KEY_WRITE = 0x20006, KEY_ALL_ACCESS = 0xF003F };

// Results are Windows error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND ...).
CEPLAT_API LONG RegOpenKeyExW(HKEY parent, const char16_t* subKey, DWORD options, DWORD access, HKEY* out);
CEPLAT_API LONG RegCreateKeyExW(HKEY parent, const char16_t* subKey, DWORD reserved, char16_t* className, DWORD options,
                                DWORD access, void* security, HKEY* out, DWORD* disposition);
CEPLAT_API LONG RegCloseKey(HKEY key);
// REG_SZ data is UTF-16 with its terminator; size in bytes. A too-small buffer gives
// ERROR_MORE_DATA with the size needed.
CEPLAT_API LONG RegQueryValueExW(HKEY key, const char16_t* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
CEPLAT_API LONG RegSetValueExW(HKEY key, const char16_t* name, DWORD reserved, DWORD type, const BYTE* data,
                               DWORD size);
CEPLAT_API LONG RegDeleteValueW(HKEY key, const char16_t* name);
