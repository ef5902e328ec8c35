#include "app/GpsReceiver.h"

#include <algorithm>

#include "app/AppHelpers.h"
#include "base/DebugPrint.h"
#include "ceplat/Registry.h"
#include "ceplat/Serial.h"
#include "ceplat/SysTime.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"

GpsReceiver g_GpsReceiver;

namespace {

constexpr DWORD kReadSize = 2048;
constexpr int kIdleReads = 10;    // empty reads counted before the fix is taken as lost
constexpr size_t kFeedMax = 256;  // bytes taken from one feed

uint64_t PackPosition(int32_t x, int32_t y) {
  return static_cast<uint64_t>(static_cast<uint32_t>(x)) | (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32);
}

// Offers every byte of `data` to `lines`, handing each complete line to `onLine` as
// soon as it is there: lines are taken out whenever the buffer is full, so a read that
// does not fit at once is appended in parts and none of its sentences is lost.
template <typename OnLine>
void AppendAndTakeLines(NmeaLineBuffer& lines, const uint8_t* data, size_t size, OnLine onLine) {
  char line[NmeaLineBuffer::kLineCapacity];
  size_t offered = 0;
  for (;;) {
    const size_t used = lines.Append(data + offered, size - offered);
    offered += used;
    bool took = false;
    while (lines.TakeLine(line, sizeof line, true)) {
      took = true;
      onLine(line);
    }
    // A full buffer that gave no line cannot take more; it never stays so (Append drops
    // a full buffer without a line), but the loop must not spin on it.
    if (offered >= size || (used == 0 && !took)) break;
  }
}

}  // namespace

GpsReceiver::~GpsReceiver() { StopThread(); }

void GpsReceiver::SetPortSettings(int portNumber, int baudRate, int present, int mode) {
  port = portNumber;
  baud = baudRate;
  settingsPresent = present ? 1 : 0;
  vsp = mode == 1 ? 1 : 0;
}

bool GpsReceiver::StartThread() {
  if (thread) return false;
  threadState.store(kEnded);
  thread = CreateThread(nullptr, 0, PortThreadProc, this, 0, nullptr);
  return thread != nullptr;
}

void GpsReceiver::StopThread() {
  if (!thread) return;
  threadState.store(kStopRequested);
  DebugPrint(u"GPS Thread End 1\n");
  // A thread that had already ended (the port never opened) left the request behind.
  if (WaitThreadEnd(&thread)) threadState.store(kEnded);
}

int GpsReceiver::GetPosition(MapPoint* out) const {
  const uint8_t valid = fixValid.load();
  if (!valid || !out) return valid;
  *out = LastPosition();
  return valid;
}

MapPoint GpsReceiver::LastPosition() const {
  const uint64_t packed = position.load();
  return MapPoint{static_cast<int32_t>(static_cast<uint32_t>(packed)),
                  static_cast<int32_t>(static_cast<uint32_t>(packed >> 32))};
}

void GpsReceiver::SetPosition(int32_t x, int32_t y) { position.store(PackPosition(x, y)); }

void GpsReceiver::Post(uint16_t command) const {
  HWND hwnd = window.load();
  if (hwnd) PostMessageW(hwnd, WM_FRAME_COMMAND, static_cast<WPARAM>(command), 0);
}

void GpsReceiver::TakeFix(const NmeaParser& parser) {
  position.store(PackPosition(parser.x, parser.y));
  date.store(parser.date);
  time.store(parser.time);
  satellitesUsed.store(parser.satellitesUsed);
  fixValid.store(parser.fixValid);
}

void GpsReceiver::SetClockFromFix(uint8_t flag) {
  const uint32_t fixDate = date.load();
  const uint32_t year = fixDate % 100 + 2000;
  if (year < 2006 || year > 2010) return;
  // The date field is any number the sentence held: a day or month beyond its range
  // is no date, and must not wrap into one when it is narrowed.
  const uint32_t month = (fixDate / 100) % 100;
  const uint32_t day = fixDate / 10000;
  if (month < 1 || month > 12 || day < 1 || day > 31) return;
  if (clockSet.load() || !flag) return;
  const uint32_t seconds = time.load() / 1000;
  SYSTEMTIME utc{};
  utc.wYear = static_cast<WORD>(year);
  utc.wMonth = static_cast<WORD>(month);
  utc.wDay = static_cast<WORD>(day);
  utc.wHour = static_cast<WORD>(seconds / 10000);
  utc.wMinute = static_cast<WORD>((seconds % 10000) / 100);
  utc.wSecond = static_cast<WORD>(seconds % 100);
  // A time that is no time (31 February, hour 24) leaves the setting to the next fix;
  // a clock that cannot be set is tried once, as one that is set.
  if (!SetSystemTime(&utc) && GetLastError() == ERROR_INVALID_PARAMETER) return;
  clockSet.store(1);
}

void GpsReceiver::FeedNmea(const char* text, size_t length) {
  if (!text) return;
  const size_t textLength = std::find(text, text + length, '\0') - text;
  const size_t take = std::min(textLength, kFeedMax);
  AppendAndTakeLines(feedBuffer, reinterpret_cast<const uint8_t*>(text), take, [this](const char* line) {
    const int result = feedParser.ParseSentence(line);
    if (result != NmeaParser::kRmcFix && result != NmeaParser::kRmcNoFix) return;
    TakeFix(feedParser);
    Post(CMD_GPS_POSITION);
    SetClockFromFix(satellitesUsed.load());
  });
}

DWORD GpsReceiver::PortThreadProc(void* param) {
  static_cast<GpsReceiver*>(param)->RunPort();
  return 0;
}

void GpsReceiver::RunPort() {
  char16_t name[16];
  ceplat::Format(name, 16, u"COM%d:", 5);
  if (settingsPresent) {
    if (vsp) {
      ceplat::Format(name, 16, u"VSP%d:", port);
      DebugPrint(u"{Registry VSP GPS_PORT_TYPE Read Success}\n");
    } else {
      ceplat::Format(name, 16, u"COM%d:", port);
      DebugPrint(u"{Registry GPS_PORT_TYPE Read Success}\n");
    }
  }

  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    threadState.store(kEnded);
    DebugPrint(u"GPS port(%s) open Failed:%d\n", name, static_cast<int>(error));
    return;
  }

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 9600;
  if (settingsPresent) {
    dcb.BaudRate = static_cast<DWORD>(baud);
    DebugPrint(u"GPS BaudRate (%d) \n", baud);
    DebugPrint(u"{Registry GPS_BAUD_TYPE Read Success}\n");
  }
  dcb.fBinary = 1;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  if (!SetCommState(handle, &dcb)) {
    DebugPrint(u"SetCommState failed(%d)\n", static_cast<int>(GetLastError()));
    CloseHandle(handle);
    threadState.store(kEnded);
    return;
  }
  SetCommMask(handle, EV_RXCHAR | EV_ERR);
  SetupComm(handle, kReadSize, kReadSize);
  PurgeComm(handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = 100;
  SetCommTimeouts(handle, &timeouts);
  DebugPrint(u"GPS port[%s] opened\n", name);

  // A stop asked for while the port was being opened is kept.
  int32_t expected = kEnded;
  threadState.compare_exchange_strong(expected, kRunning);

  NmeaLineBuffer lines;
  NmeaParser parser;
  uint8_t data[kReadSize];
  int idle = 0;
  while (threadState.load() == kRunning) {
    DWORD got = 0;
    if (!ReadFile(handle, data, kReadSize, &got, nullptr)) {
      if (GetLastError() == ERROR_ACCESS_DENIED) {
        DebugPrint(u"GPS port closed\n");
        break;
      }
      Sleep(100);  // no spinning on a port that keeps failing
      continue;
    }
    if (got == 0) {
      if (idle < kIdleReads) {
        ++idle;
      } else {
        idle = 0;
        satellitesUsed.store(0);
        firstFixPosted.store(0);
      }
      continue;
    }
    idle = 0;
    // A full buffer without a line resyncs on '$'.
    AppendAndTakeLines(lines, data, got, [&](const char* line) {
      const int result = parser.ParseSentence(line);
      if (result != NmeaParser::kRmcFix && result != NmeaParser::kRmcNoFix) return;
      TakeFix(parser);
      if (fixValid.load()) {
        if (!firstFixPosted.load()) {
          Post(CMD_GPS_FIRST_FIX);
          firstFixPosted.store(1);
        }
        Post(CMD_GPS_POSITION);
      }
      SetClockFromFix(satellitesUsed.load());
    });
  }

  Post(CMD_GPS_STOPPED);
  CloseHandle(handle);
  threadState.store(kEnded);
}

int ReadGpsSettings(GpsReceiver& receiver) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\KDV\\Orvane", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    DebugPrint(u"{Container}Open GPS_PORTBAUD_TYPE failed\n");
    return 0;
  }
  auto query = [key](const char16_t* name, DWORD* value) {
    DWORD type = 0;
    DWORD size = sizeof *value;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD;
  };
  DWORD port = 0;
  DWORD baud = 0;
  DWORD mode = 0;
  if (!query(u"GPS_PORT_TYPE", &port)) {
    DebugPrint(u"{Container}Query Orvane GPS_PORT_TYPE failed\n");
    RegCloseKey(key);
    return 0;
  }
  if (!query(u"GPS_BAUD_TYPE", &baud)) {
    DebugPrint(u"{Container}Query Orvane GPS_BAUD_TYPE failed\n");
    RegCloseKey(key);
    return 0;
  }
  if (query(u"GPS_PORT_MODE", &mode)) {
    receiver.SetPortSettings(static_cast<int>(port), static_cast<int>(baud), 1, static_cast<int>(mode));
    DebugPrint(u"{Registry Read Success}VSP PORT \n");
  } else {
    receiver.SetPortSettings(static_cast<int>(port), static_cast<int>(baud), 1, 0);
    DebugPrint(u"{Registry Read Success}COM PORT \n");
  }
  RegCloseKey(key);
  return 1;
}
