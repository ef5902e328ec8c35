/*
 * Turns a JSON description of a drive into checksummed RMC and GGA sentences in two stages.
 * LoadTrack parses the file and hands the document to ParseTrack, which checks each field and
 * yields fixes whose times are already absolute. TrackSentences then formats the fixes through Rmc
 * and Gga, which share Angle, Format and Sentence. The formatters check no ranges themselves, so a
 * Fix built elsewhere must keep to the limits ParseTrack enforces.
 */
#include "tools/nmeafeed/NmeaTrack.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace nmea {

namespace {

// ddmm.mmmm (or dddmm.mmmm) and the hemisphere letter, rounded to 1/10000 minute.
std::string Angle(double degrees, int degreeDigits, char positive, char negative) {
  // Rounding once to a whole count, before the split, lets a carry reach the degrees, so the
  // minutes cannot print as 60.0000. For 37.505 the count is 22503000: 37 degrees, 303000 left
  // over, so 30 minutes and 3000, giving "3730.3000,N".
  const long long units = std::llround(std::fabs(degrees) * 600000.0);  // 1/10000 minute
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld%02lld.%04lld,%c", degreeDigits, units / 600000, units % 600000 / 10000,
                units % 10000, degrees < 0 ? negative : positive);
  return text;
}

struct Utc {
  char time[32];  // hhmmss.000
  char date[32];  // ddmmyy
};

Utc Format(int64_t utc) {
  const time_t t = static_cast<time_t>(utc);
  struct tm tm {};
  gmtime_r(&t, &tm);
  Utc u{};
  std::snprintf(u.time, sizeof u.time, "%02d%02d%02d.000", tm.tm_hour, tm.tm_min, tm.tm_sec);
  // tm_mon counts from 0 and tm_year from 1900: March 2009 is held as 2 and 109, and prints as 03
  // and 09.
  std::snprintf(u.date, sizeof u.date, "%02d%02d%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
  return u;
}

bool ParseStart(const std::string& text, int64_t* utc) {
  int year, month, day, hour, minute, second;
  char tail = 0;
  // The %c converts only when text follows the Z, so a count of 7 is refused. The widths are upper
  // limits, so sscanf alone would take "2009-3-14"; the length test turns such short fields down.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%c", &year, &month, &day, &hour, &minute, &second, &tail) !=
          6 ||
      text.size() != 20)
    return false;
  if (year < 1970 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 59 || hour < 0 || minute < 0 || second < 0)
    return false;
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC and normalises tm in place, so the day test must come after it:
  // 2009-02-29 comes back as 1 March, and 1 differs from 29.
  const time_t t = timegm(&tm);
  if (tm.tm_mday != day) return false;  // 31 April and the like roll over
  *utc = t;
  return true;
}

// Fetches a required number with both limits inclusive. On failure *out keeps its value and the
// message names the point and key; optional keys must be tested with contains first.
bool Number(const nlohmann::json& point, const char* key, double low, double high, double* out, std::string* error,
            size_t index) {
  const auto it = point.find(key);
  if (it == point.end()) {
    *error = "point " + std::to_string(index) + ": \"" + key + "\" is missing";
    return false;
  }
  // The type test comes first because get<double> throws on a string or object. Negating the whole
  // range test also refuses NaN.
  if (!it->is_number() || !(it->get<double>() >= low && it->get<double>() <= high)) {
    *error = "point " + std::to_string(index) + ": \"" + key + "\" must be a number from " + std::to_string(low) +
             " to " + std::to_string(high);
    return false;
  }
  *out = it->get<double>();
  return true;
}

}  // namespace

uint8_t Checksum(std::string_view body) {
  uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  return sum;
}

std::string Sentence(std::string_view body) {
  // Room for '*', two hex digits and the terminator; %02X keeps a small sum such as 7 at two
  // digits, "07".
  char tail[4];
  std::snprintf(tail, sizeof tail, "*%02X", Checksum(body));
  std::string s;
  s.reserve(body.size() + 4);
  s += '$';
  s += body;
  s += tail;
  return s;
}

std::string Rmc(const Fix& fix) {
  const Utc u = Format(fix.utc);
  char motion[32];
  // Wraps after rounding to tenths, so north has one spelling: 359.96 becomes 3600 tenths, then 0,
  // and prints 0.0 instead of 360.0. An input of 360 also gives 0.0.
  const double course = std::fmod(std::round(fix.course * 10.0), 3600.0) / 10.0;
  std::snprintf(motion, sizeof motion, "%.1f,%.1f", fix.speed, course);
  // An invalid fix still carries its position, speed and course; only the status letter and the
  // closing letter change.
  return Sentence(std::string("GPRMC,") + u.time + "," + (fix.valid ? "A" : "V") + "," +
                  Angle(fix.latitude, 2, 'N', 'S') + "," + Angle(fix.longitude, 3, 'E', 'W') + "," + motion + "," +
                  u.date + ",," + (fix.valid ? "A" : "N"));
}

std::string Gga(const Fix& fix) {
  const Utc u = Format(fix.utc);
  char quality[16];
  std::snprintf(quality, sizeof quality, "%d,%02d", fix.valid ? 1 : 0, fix.satellites);
  // Dilution, altitude and geoid separation are constants, the same for every fix; the two
  // differential-correction fields at the end stay empty.
  return Sentence(std::string("GPGGA,") + u.time + "," + Angle(fix.latitude, 2, 'N', 'S') + "," +
                  Angle(fix.longitude, 3, 'E', 'W') + "," + quality + ",0.9,30.0,M,18.5,M,,");
}

bool ParseTrack(const nlohmann::json& desc, Track* track, std::string* error) {
  if (!desc.is_object()) {
    *error = "a track is an object with \"start\" and \"points\"";
    return false;
  }
  for (const auto& [key, value] : desc.items()) {
    if (key != "start" && key != "points") {
      *error = "unknown key \"" + key + "\"";
      return false;
    }
  }
  int64_t start = 0;
  const auto s = desc.find("start");
  if (s == desc.end() || !s->is_string() || !ParseStart(s->get<std::string>(), &start)) {
    *error = "\"start\" must be a UTC time like \"2009-03-14T08:30:00Z\"";
    return false;
  }
  const auto p = desc.find("points");
  if (p == desc.end() || !p->is_array() || p->empty()) {
    *error = "\"points\" must be a non-empty array";
    return false;
  }
  // Filled here and moved to the caller only once every point has passed, so a failure leaves
  // *track as it was.
  Track out;
  double lastT = 0;
  for (size_t i = 0; i < p->size(); ++i) {
    const nlohmann::json& point = (*p)[i];
    if (!point.is_object()) {
      *error = "point " + std::to_string(i) + " is not an object";
      return false;
    }
    // A misspelt optional key would otherwise be ignored and its default used without a word.
    for (const auto& [key, value] : point.items()) {
      if (key != "t" && key != "lat" && key != "lon" && key != "speed" && key != "course" && key != "satellites" &&
          key != "valid") {
        *error = "point " + std::to_string(i) + ": unknown key \"" + key + "\"";
        return false;
      }
    }
    Fix fix;
    double t = 0, satellites = 8;
    // The previous point's t is the lower limit for the next, so equal times pass and a step back
    // fails. The chain stops at the first bad field, which is the one the message names.
    if (!Number(point, "t", i ? lastT : 0, 1e7, &t, error, i) ||
        !Number(point, "lat", -90, 90, &fix.latitude, error, i) ||
        !Number(point, "lon", -180, 180, &fix.longitude, error, i) ||
        !Number(point, "speed", 0, 999, &fix.speed, error, i) ||
        !Number(point, "course", 0, 360, &fix.course, error, i))
      return false;
    // Fix holds whole seconds and the sentences print ".000", so a fraction would be lost.
    if (t != std::floor(t)) {
      *error = "point " + std::to_string(i) + ": \"t\" must be whole seconds";
      return false;
    }
    if (point.contains("satellites")) {
      if (!Number(point, "satellites", 0, 99, &satellites, error, i)) return false;
      if (satellites != std::floor(satellites)) {
        *error = "point " + std::to_string(i) + ": \"satellites\" must be a whole number";
        return false;
      }
    }
    if (point.contains("valid")) {
      if (!point["valid"].is_boolean()) {
        *error = "point " + std::to_string(i) + ": \"valid\" must be true or false";
        return false;
      }
      fix.valid = point["valid"].get<bool>();
    }
    fix.satellites = static_cast<int>(satellites);
    fix.utc = start + static_cast<int64_t>(t);
    lastT = t;
    out.points.push_back(fix);
  }
  *track = std::move(out);
  return true;
}

bool LoadTrack(const std::string& path, Track* track, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  nlohmann::json desc;
  try {
    // The third argument makes bad syntax throw, and the catch below turns that into a message.
    desc = nlohmann::json::parse(in, nullptr, true, true);  // comments allowed
  } catch (const std::exception& e) {
    *error = path + ": " + e.what();
    return false;
  }
  if (!ParseTrack(desc, track, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

std::vector<std::string> TrackSentences(const Track& track, bool withGga, int64_t shiftSeconds) {
  std::vector<std::string> out;
  out.reserve(track.points.size() * (withGga ? 2 : 1));
  // Works on a copy, so the track can be sent again with another shift. Shifting utc before
  // formatting also moves the RMC date when the time passes midnight.
  for (Fix fix : track.points) {
    fix.utc += shiftSeconds;
    out.push_back(Rmc(fix) + "\r\n");
    if (withGga) out.push_back(Gga(fix) + "\r\n");
  }
  return out;
}

std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from < bytes.size()) {
    size_t end = bytes.find('\n', from);
    // Steps past the '\n' so each piece keeps its line end and the pieces joined give back the
    // input: "a\r\nb" yields "a\r\n" and "b". Empty input yields no lines.
    end = end == std::string::npos ? bytes.size() : end + 1;
    out.push_back(bytes.substr(from, end - from));
    from = end;
  }
  return out;
}

}  // namespace nmea
