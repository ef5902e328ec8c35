#include "app/NmeaParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

bool IsLineEnd(uint8_t c) { return c == '\r' || c == '\n'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

}  // namespace

size_t NmeaLineBuffer::Append(const uint8_t* data, size_t size) {
  size_t used = 0;
  while (used < size) {
    if (resync) {
      const void* dollar = std::memchr(data + used, '$', size - used);
      if (!dollar) return size;
      used = static_cast<size_t>(static_cast<const uint8_t*>(dollar) - data);
      resync = false;
    }
    const size_t n = std::min(size - used, kCapacity - count);
    if (n == 0) break;  // full, but lines are waiting to be taken
    std::memcpy(bytes + count, data + used, n);
    count += static_cast<uint32_t>(n);
    used += n;
    if (count == kCapacity && !HoldsLine()) {
      count = 0;
      resync = true;
    }
  }
  return used;
}

// A line end behind something other than line ends.
bool NmeaLineBuffer::HoldsLine() const {
  size_t start = 0;
  while (start < count && IsLineEnd(bytes[start])) ++start;
  for (size_t i = start; i < count; ++i) {
    if (IsLineEnd(bytes[i])) return true;
  }
  return false;
}

size_t NmeaLineBuffer::TakeLine(char* out, size_t capacity, bool skipLeading) {
  if (capacity < 2) return 0;
  size_t start = 0;
  if (skipLeading) {
    while (start < count && IsLineEnd(bytes[start])) ++start;
    if (start == count) return 0;
  }
  size_t end = start;
  while (end < count && !IsLineEnd(bytes[end])) ++end;
  if (end == count) {
    // No complete line yet; the line ends skipped in front of it are gone.
    std::memmove(bytes, bytes + start, count - start);
    count -= static_cast<uint32_t>(start);
    return 0;
  }
  const size_t length = std::min(capacity - 1, end - start);
  std::memcpy(out, bytes + start, length);
  out[length] = '\0';
  while (end < count && IsLineEnd(bytes[end])) ++end;
  std::memmove(bytes, bytes + end, count - end);
  count -= static_cast<uint32_t>(end);
  return length;
}

int NmeaParser::ParseSentence(const char* sentence) {
  const char* star = std::strchr(sentence, '*');
  if (!star) return kBadChecksum;
  uint8_t sum = 0;
  for (const char* p = sentence + 1; p < star; ++p) sum ^= static_cast<uint8_t>(*p);
  if ((ReadChecksum(star + 1) & 0xFF) != sum) return kBadChecksum;

  if (std::strncmp(sentence, "$GPRMC,", 7) == 0) {
    cursor = sentence + 7;
    const double fixTime = ReadDecimal();
    const char status = ReadLetter();
    double latitude = ReadDecimal();
    ReadLetter();  // N/S: positions are taken as north
    double longitude = ReadDecimal();
    ReadLetter();   // E/W: positions are taken as east
    ReadDecimal();  // speed
    ReadDecimal();  // course
    const uint32_t fixDate = ReadInt();
    ReadLetter();  // mode

    if (latitude == 0 && longitude == 0) {
      x = 0;
      y = 0;
    } else {
      ShiftToBessel(longitude, latitude);
      x = ToMapUnits(longitude);
      y = ToMapUnits(latitude);
    }
    date = fixDate;
    const double ms = fixTime * 1000.0;
    time = ms < static_cast<double>(kMax32) + 1 ? static_cast<uint32_t>(ms) : 0;
    fixValid = status == 'A' ? 1 : 0;
    return fixValid ? kRmcFix : kRmcNoFix;
  }
  if (std::strncmp(sentence, "$GPGGA,", 7) == 0) {
    cursor = sentence + 7;
    ReadDecimal();  // time
    ReadDecimal();  // latitude
    ReadLetter();
    ReadDecimal();  // longitude
    ReadLetter();
    ReadLetter();  // quality
    satellitesUsed = static_cast<uint8_t>(ReadInt());
  }
  return kOther;
}

// Hexadecimal digits up to the first other byte, which must end the text.
uint32_t NmeaParser::ReadChecksum(const char* p) {
  uint32_t value = 0;
  int digit;
  while ((digit = HexValue(*p)) >= 0) {
    value = (value << 4) | static_cast<uint32_t>(digit);
    ++p;
  }
  return (*p == '\0' || *p == '\r' || *p == '\n') ? value : 0;
}

// Moves the cursor behind the next ',' or '*', or to the end of the text.
void NmeaParser::SkipField() {
  while (*cursor != '\0') {
    const char c = *cursor++;
    if (c == ',' || c == '*') return;
  }
}

// Decimal digits ended by ',', '*' or the end of the text; anything else, or more
// digits than 32 bits hold, is a bad field (0).
uint32_t NmeaParser::ReadInt() {
  uint64_t value = 0;
  bool overflow = false;
  while (IsDigit(*cursor)) {
    if (!overflow) {
      value = value * 10 + static_cast<uint64_t>(*cursor - '0');
      overflow = value > kMax32;
    }
    ++cursor;
  }
  if (*cursor == ',' || *cursor == '*') {
    ++cursor;
  } else if (*cursor != '\0') {
    SkipField();
    return 0;
  }
  return overflow ? 0 : static_cast<uint32_t>(value);
}

// Digits with at most one '.', ended by ',' or '*'. The end of the text, a second '.',
// any other byte or a whole part beyond 32 bits is a bad field (0).
double NmeaParser::ReadDecimal() {
  uint64_t whole = 0;
  uint64_t fraction = 0;
  double scale = 1;
  bool dot = false;
  bool overflow = false;
  for (;;) {
    const char c = *cursor;
    if (IsDigit(c)) {
      const uint64_t d = static_cast<uint64_t>(c - '0');
      if (!dot) {
        if (!overflow) {
          whole = whole * 10 + d;
          overflow = whole > kMax32;
        }
      } else if (scale < 1e18) {  // digits beyond these change nothing a double holds
        fraction = fraction * 10 + d;
        scale *= 10;
      }
      ++cursor;
    } else if (c == '.' && !dot) {
      dot = true;
      ++cursor;
    } else if (c == ',' || c == '*') {
      ++cursor;
      return overflow ? 0 : static_cast<double>(whole) + static_cast<double>(fraction) / scale;
    } else {
      SkipField();
      return 0;
    }
  }
}

// A one-letter field: the letter (',' when the field is empty, 0 at the end of the
// text), and the separator behind it.
char NmeaParser::ReadLetter() {
  const char c = *cursor;
  if (c == '\0') return c;
  ++cursor;
  if (c != ',' && *cursor != '\0') ++cursor;
  return c;
}

void NmeaParser::ShiftToBessel(double& longitude, double& latitude) {
  const auto toRadians = [](double v) {
    const double degrees = std::floor(v * 0.01);
    return ((v - degrees * 100) * 0.016666666666666666 + degrees) * 0.01745329251994278;
  };
  const double phi = toRadians(latitude);
  const double lambda = toRadians(longitude);
  const double sinPhi = std::sin(phi);
  const double cosPhi = std::cos(phi);
  const double sinLambda = std::sin(lambda);
  const double cosLambda = std::cos(lambda);

  const double e2 = 0.0066943799901414;
  const double w = 1 - e2 * sinPhi * sinPhi;
  const double rn = 6378137.0 / std::sqrt(w);
  const double rm = 6335439.3272928 / std::pow(w, 1.5);

  const double dphi = ((507 * sinLambda - 146 * cosLambda) * sinPhi - 687 * cosPhi -
                       rn * cosPhi * sinPhi * e2 * 0.00011599703800651193 -
                       (rm * 1.003364089821 + rn * 0.9966471893352292) * cosPhi * sinPhi * 1.0037482572675e-5) /
                      rm;
  const double dlambda = (-146 * sinLambda - 507 * cosLambda) / (rn * cosPhi);
  latitude = phi + dphi;
  longitude = lambda + dlambda;
}

int32_t NmeaParser::ToMapUnits(double radians) {
  const double degrees = radians * 57.29577951308402;
  const double d = std::trunc(degrees);
  const double minutes = (degrees - d) * 60;
  const double m = std::trunc(minutes);
  const double hundredths = (minutes - m) * 60 * 100;
  const double units = std::trunc(hundredths + (m + d * 60) * 6000);
  if (std::isnan(units)) return 0;
  if (units >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (units <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(units);
}
