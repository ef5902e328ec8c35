// NMEA 0183 text from the GPS: NmeaLineBuffer cuts the byte stream into sentences,
// NmeaParser reads $GPRMC and $GPGGA and turns the WGS84 position into MapPoint units
// on the Bessel ellipsoid of the map data.
#pragma once
#include <cstddef>
#include <cstdint>

// Bytes from the port or a feeding program, taken out one line at a time.
class NmeaLineBuffer {
 public:
  static constexpr size_t kCapacity = 4096;
  static constexpr size_t kLineCapacity = 255;

  // Appends as many bytes as fit and returns how many of `size` were used. A buffer
  // that fills up without a complete line (only line ends, or no line end at all) can
  // never give one: it is dropped, and the bytes up to the next '$' are dropped with
  // it, so the stream resyncs at the next sentence.
  size_t Append(const uint8_t* data, size_t size);

  // Copies the next complete line (ended by CR or LF, cut to capacity - 1 bytes) and a
  // terminating 0 to `out`; returns the copied length, or 0 when no line is complete.
  // With `skipLeading` the CR and LF bytes in front of the line are skipped first.
  size_t TakeLine(char* out, size_t capacity = kLineCapacity, bool skipLeading = true);

  size_t Count() const { return count; }
  size_t FreeSpace() const { return kCapacity - count; }

 private:
  bool HoldsLine() const;

  uint8_t bytes[kCapacity] = {};
  uint32_t count = 0;
  bool resync = false;  // dropping bytes until the next '$'
};

class NmeaParser {
 public:
  enum Result : int {
    kBadChecksum = 0,
    kRmcNoFix = 2,  // $GPRMC with a status other than "A"
    kOther = 3,     // $GPGGA and every other sentence
    kRmcFix = 4,    // $GPRMC with status "A"
  };

  // Parses one 0-terminated sentence (without its line end) and updates the fields
  // below; a sentence whose checksum does not match changes nothing.
  int ParseSentence(const char* sentence);

  // Longitude and latitude in NMEA form (dddmm.mmmm) in, radians on the Bessel
  // ellipsoid out (abridged Molodensky shift from WGS84).
  static void ShiftToBessel(double& longitude, double& latitude);
  // Radians to MapPoint units (1/100 arc-second). A value beyond the 32-bit range is
  // held at its limit; one that is not finite gives 0.
  static int32_t ToMapUnits(double radians);

  int32_t x = 0;
  int32_t y = 0;
  uint32_t date = 0;  // ddmmyy
  uint32_t time = 0;  // hhmmss.sss x 1000
  uint8_t satellitesUsed = 0;
  uint8_t fixValid = 0;

 private:
  static uint32_t ReadChecksum(const char* p);
  uint32_t ReadInt();
  double ReadDecimal();
  char ReadLetter();
  void SkipField();

  const char* cursor = nullptr;
};
