/*
 * Converts file times to local time and to calendar dates, and sets the system clock when that is
 * switched on. Both conversions join the two halves of a file time into one tick count, move whole
 * seconds to the Unix epoch and leave the calendar to the C library. Setting the clock goes
 * through three steps: the date is checked, the registry switch is read, and then either the
 * replacement setter or the real clock is called. The replacement setter is the only state shared
 * between threads and has its own mutex.
 */
#include "ceplat/SysTime.h"

#include <errno.h>

#include <ctime>
#include <mutex>

#include "ceplat/Registry.h"

namespace {

// A file time counts units of 100 ns.
constexpr uint64_t kTicksPerSecond = 10000000ull;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600ll;

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Ticks(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

void SetTicks(FILETIME& ft, uint64_t ticks) {
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

// 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// File times start in 1601, hence the lower bound. The month is checked before it indexes kDays.
// wDayOfWeek is ignored.
bool IsValidTime(const SYSTEMTIME& t) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.wYear < 1601 || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1) return false;
  const int days = kDays[t.wMonth - 1] + (t.wMonth == 2 && IsLeap(t.wYear) ? 1 : 0);
  return t.wDay <= days && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

BOOL SetRealClock(const SYSTEMTIME& utc) {
  struct tm parts {};
  parts.tm_year = utc.wYear - 1900;
  parts.tm_mon = utc.wMonth - 1;
  parts.tm_mday = utc.wDay;
  parts.tm_hour = utc.wHour;
  parts.tm_min = utc.wMinute;
  parts.tm_sec = utc.wSecond;
  // timegm reads the fields as UTC whatever the time zone, where mktime would take them as local
  // time. 250 ms becomes 250000000 ns.
  const timespec ts{timegm(&parts), static_cast<long>(utc.wMilliseconds) * 1000000L};
  if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
    SetLastError(ceplat::ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

std::mutex g_clockMutex;
ceplat::ClockSetter g_clock;  // empty: the system clock

// A missing key or value, another type or any number but 1 all count as off.
bool ClockSwitchedOn() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tovira", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = REG_NONE, value = 0, size = sizeof(value);
  const LONG r = RegQueryValueExW(key, u"SetClockFromGps", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS && type == REG_DWORD && value == 1;
}

}  // namespace

BOOL SetSystemTime(const SYSTEMTIME* utc) {
  if (!utc || !IsValidTime(*utc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // When switched off, a valid time is accepted and dropped, and the caller sees success.
  if (!ClockSwitchedOn()) return TRUE;
  ceplat::ClockSetter clock;
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    // Copied so that the setter runs without the lock and may itself call SetClockForTests.
    clock = g_clock;
  }
  return clock ? clock(*utc) : SetRealClock(*utc);
}

namespace ceplat {

void SetClockForTests(ClockSetter clock) {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  g_clock = std::move(clock);
}

}  // namespace ceplat

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
  if (!utc || !local) return FALSE;
  const uint64_t ticks = Ticks(*utc);
  if (ticks >> 63) return FALSE;
  // The subtraction is signed because times before 1970 give negative seconds: 0 ticks becomes
  // -11644473600.
  const time_t seconds = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochDifference);
  struct tm parts;
  if (!localtime_r(&seconds, &parts)) return FALSE;
  // tm_gmtoff is the offset east of UTC at that moment, daylight saving included: two hours add
  // 7200 * 10000000 ticks. Fractions of a second are kept.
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
  // 10000 ticks make a millisecond and the rest is cut off: 1234567 gives 123.
  out->wMilliseconds = static_cast<WORD>((ticks % kTicksPerSecond) / 10000);
  return TRUE;
}
