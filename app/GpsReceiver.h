// The GPS receiver: reads NMEA sentences from the serial port on a thread of its own,
// keeps the latest position, date, time and fix, sets the device clock once from the
// GPS time and posts the first fix and every valid position to the frame window.
// Another program may feed NMEA text instead (FeedNmea).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "app/NmeaParser.h"
#include "ceplat/Types.h"
#include "include/MapTypes.h"

class GpsReceiver {
 public:
  // Thread states.
  enum : int32_t { kEnded = 0, kRunning = 1, kStopRequested = 2 };

  GpsReceiver() = default;
  virtual ~GpsReceiver();  // stops a running port thread
  GpsReceiver(const GpsReceiver&) = delete;
  GpsReceiver& operator=(const GpsReceiver&) = delete;

  // The window that receives WM_FRAME_COMMAND posts; none is posted while it is null.
  void SetWindow(HWND hwnd) { window.store(hwnd); }

  // `mode` 1 opens "VSP<port>:", any other "COM<port>:". Without settings the port
  // thread opens "COM5:" at 9600 baud.
  void SetPortSettings(int port, int baud, int present, int mode);

  // Starts the port thread; false when one is already held or it cannot be made.
  bool StartThread();
  // Asks the port thread to stop and waits for it (about 3 seconds at most).
  void StopThread();

  // The fix-valid byte; when it is set, the position is copied to `out`, otherwise
  // `out` is left alone.
  int GetPosition(MapPoint* out) const;
  // The last position, with or without a valid fix ((0, 0) before any).
  MapPoint LastPosition() const;
  // Stores a position given by another program; the fix-valid byte is not touched.
  void SetPosition(int32_t x, int32_t y);
  // NMEA text from another program: at most `length` bytes, up to a 0 byte, and at
  // most 256; lines are taken out of the feed buffer whenever it fills, so every byte
  // taken is read. Every $GPRMC (valid or not) posts CMD_GPS_POSITION; the first fix is
  // never posted from here.
  void FeedNmea(const char* text, size_t length);

  uint8_t FixValid() const { return fixValid.load(); }
  uint8_t SatellitesUsed() const { return satellitesUsed.load(); }
  uint32_t Date() const { return date.load(); }  // ddmmyy
  uint32_t Time() const { return time.load(); }  // hhmmss.sss x 1000
  int32_t ThreadState() const { return threadState.load(); }

 private:
  static DWORD PortThreadProc(void* param);
  void RunPort();
  // Takes a $GPRMC's fields from `parser`.
  void TakeFix(const NmeaParser& parser);
  // Sets the clock from the date and time of the last fix, once per run, when the
  // year is 2006..2010, the day and month are in their ranges and `flag` (satellites
  // used) is not 0. A time that is no time does not count as the one setting.
  void SetClockFromFix(uint8_t flag);
  void Post(uint16_t command) const;

  std::atomic<uint8_t> firstFixPosted{0};
  std::atomic<int32_t> threadState{kEnded};
  HANDLE thread = nullptr;
  std::atomic<uint8_t> clockSet{0};
  uint8_t settingsPresent = 0;
  int32_t port = 0;
  int32_t baud = 0;
  uint8_t vsp = 0;
  std::atomic<uint64_t> position{0};  // x in the low word, y in the high word: one fix
  std::atomic<uint32_t> date{0};
  std::atomic<uint32_t> time{0};
  std::atomic<uint8_t> satellitesUsed{0};
  std::atomic<uint8_t> fixValid{0};
  NmeaLineBuffer feedBuffer;
  NmeaParser feedParser;
  std::atomic<HWND> window{nullptr};
};

extern GpsReceiver g_GpsReceiver;

// Reads the port settings under HKEY_LOCAL_MACHINE "SOFTWARE\KDV\Orvane" into the
// receiver: 1 when port and baud were there, 0 when not (the receiver keeps none).
int ReadGpsSettings(GpsReceiver& receiver = g_GpsReceiver);
