// Calendar times: SYSTEMTIME and the conversions of FILETIME stamps (100-nanosecond
// intervals since 1601-01-01 00:00 UTC) to local time and to calendar fields.
#pragma once
#include <functional>
#include "ceplat/FileIo.h"
#include "ceplat/Types.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;      // 1..12
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;        // 1..31
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// UTC stamp -> the same instant in local file time (the process's time zone, TZ),
// with the zone offset that applied at that instant. FALSE for a null argument or a
// stamp outside the calendar (the high bit set).
CEPLAT_API BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
// Stamp -> calendar fields (no zone applied). FALSE for a null argument or a stamp
// with the high bit set; `out` is then left untouched.
CEPLAT_API BOOL FileTimeToSystemTime(const FILETIME* stamp, SYSTEMTIME* out);

// Sets the device clock to a UTC time, through the clock below, and only while the
// DWORD "SetClockFromGps" under HKEY_LOCAL_MACHINE "SOFTWARE\\Tovira" is 1. Switched
// off (the default) nothing changes and the result is TRUE: the request was handled
// as the device is configured. FALSE with ERROR_INVALID_PARAMETER for a null or
// impossible time (checked whether switched on or not), else the clock's result.
CEPLAT_API BOOL SetSystemTime(const SYSTEMTIME* utc);

namespace ceplat {

// The clock SetSystemTime sets. The default one sets the system clock
// (clock_settime); a test installs its own so that the machine's clock is never
// touched. An empty function restores the default.
using ClockSetter = std::function<BOOL(const SYSTEMTIME& utc)>;
CEPLAT_API void SetClockForTests(ClockSetter clock);

}  // namespace ceplat
