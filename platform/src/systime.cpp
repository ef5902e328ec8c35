/*
 * Converts 64-bit counts of 100-nanosecond ticks since 1601 into local time or calendar fields,
 * going through Unix seconds and the C library's time functions. Both conversions refuse null
 * pointers and counts with the top bit set, and leave the output untouched on failure. Only whole
 * seconds pass through time_t; the sub-second part comes from the original count.
 */
#include "ceplat/systime.h"

#include <ctime>

namespace {

constexpr uint64_t kTicksPerSecond = 10000000ull;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600ll;

uint64_t Ticks(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

void SetTicks(FILETIME& ft, uint64_t ticks) {
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

}  // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (!utc || !local) return FALSE;
  const uint64_t ticks = Ticks(*utc);
  if (ticks >> 63) return FALSE;
  const time_t seconds = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochDifference);
  struct tm parts;
  if (!localtime_r(&seconds, &parts)) return FALSE;
  // tm_gmtoff is in seconds east of UTC and includes daylight saving; an offset of 3600 adds
  // 36,000,000,000 ticks.
  const int64_t shifted = static_cast<int64_t>(ticks) + static_cast<int64_t>(parts.tm_gmtoff) * 10000000ll;
  if (shifted < 0 || (static_cast<uint64_t>(shifted) >> 63)) return FALSE;
  SetTicks(*local, static_cast<uint64_t>(shifted));
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* stamp, SYSTEMTIME* out) {
  if (!stamp || !out) return FALSE;
  const uint64_t ticks = Ticks(*stamp);
  if (ticks >> 63) return FALSE;
  const time_t seconds = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochDifference);
  struct tm parts;
  if (!gmtime_r(&seconds, &parts)) return FALSE;
  out->wYear = static_cast<WORD>(parts.tm_year + 1900);
  out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  out->wDay = static_cast<WORD>(parts.tm_mday);
  out->wHour = static_cast<WORD>(parts.tm_hour);
  out->wMinute = static_cast<WORD>(parts.tm_min);
  out->wSecond = static_cast<WORD>(parts.tm_sec);
  // A remainder of 1,234,567 ticks gives 123 milliseconds; the rest is dropped.
  out->wMilliseconds = static_cast<WORD>((ticks % kTicksPerSecond) / 10000);
  return TRUE;
}
