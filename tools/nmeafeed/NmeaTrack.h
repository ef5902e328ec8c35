// NMEA 0183 text made from a drive: checksummed $GPRMC and $GPGGA sentences for track
// points read from JSON.
//
// A track file:
//   {"start": "2009-03-14T08:30:00Z",
//    "points": [{"t": 0, "lat": 37.505, "lon": 127.024, "speed": 12.0, "course": 345.0}, ...]}
// "start" is the UTC time of t = 0; "t" is seconds after it (never decreasing); "lat"
// and "lon" are WGS84 degrees (north and east positive); "speed" is in knots and
// "course" in degrees true. A point may add "satellites" (0..99, default 8) and
// "valid" (default true; false sends status V and fix quality 0). Other keys are errors.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace nmea {

// The XOR of the bytes of a sentence body (the text between '$' and '*').
uint8_t Checksum(std::string_view body);
// "$" + body + "*" + the checksum in two upper-case hex digits.
std::string Sentence(std::string_view body);

struct Fix {
  int64_t utc = 0;  // seconds since 1970
  double latitude = 0;
  double longitude = 0;
  double speed = 0;   // knots
  double course = 0;  // degrees true
  int satellites = 8;
  bool valid = true;
};

// One sentence each, without a line end.
std::string Rmc(const Fix& fix);
std::string Gga(const Fix& fix);

struct Track {
  std::vector<Fix> points;  // utc already holds start + t
};

// Reads a track from its JSON form; false with a message naming the bad field.
bool ParseTrack(const nlohmann::json& desc, Track* track, std::string* error);
bool LoadTrack(const std::string& path, Track* track, std::string* error);

// The track's sentences in order, each ended by CR LF: for every point a $GPRMC, then a
// $GPGGA when `withGga`. `shiftSeconds` moves every time (a track sent again follows on).
std::vector<std::string> TrackSentences(const Track& track, bool withGga, int64_t shiftSeconds = 0);

// Cuts bytes into lines that each end after a '\n' (the last one may not).
std::vector<std::string> SplitLines(const std::string& bytes);

}  // namespace nmea
