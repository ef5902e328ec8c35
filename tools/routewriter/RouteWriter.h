// Route writer: builds route files (".rp") and the bodies of route replies ("MRP01")
// in the layouts of screens/RouteFormat.h, sound or damaged.
//
// A sound file holds its header (format 5, the date, S, N, 32, 384, 384 + 672S), the
// info block (name, bounds, start and goal, summary) and then S segments and N points;
// a sound reply holds its 32-byte head (N, M, S, bounds), the summary, N points, M
// zero records of 144 bytes and S segments. Damage: counts written that differ from
// the tables, a cut, bytes appended, texts that fill their fields with no terminator,
// non-zero segment padding.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/common/SaveFile.h"

namespace routewriter {

struct Point {
  int32_t x = 0, y = 0;
};

struct Segment {
  int32_t x = 0, y = 0;
  std::u16string name, from, to;  // cut to their fields (199, 63, 63 units) unless unterminated
  uint32_t metres = 0;
  uint8_t kind = 0;
  uint8_t padding = 0;  // the three padding bytes (a file's writer zeroes them)
};

struct Route {
  std::u16string name;  // the file's route name, cut to 39 units
  uint32_t date = 0;    // year << 16 | month << 8 | day
  int32_t startX = 0, startY = 0, goalX = 0, goalY = 0;
  bool hasBounds = false;  // otherwise the bounding box of the points
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  uint32_t metres = 0, minutes = 0, toll = 0;
  std::u16string via1, via2;  // cut to 19 units unless unterminated
  std::vector<Point> points;
  std::vector<Segment> segments;
  uint32_t records = 0;  // reply: skipped records of 144 bytes
  // Damage.
  int64_t segmentCount = -1;  // >= 0: written instead of the table's size
  int64_t pointCount = -1;
  int64_t recordCount = -1;
  bool unterminated = false;  // every text fills its whole field with no terminator
  int64_t truncateTo = -1;    // >= 0: cut to this many bytes
  std::string extra;          // bytes appended
};

// The bounds written: the given ones or the points' bounding box (zeros without points).
void Bounds(const Route& route, int32_t* minX, int32_t* minY, int32_t* maxX, int32_t* maxY);
// The bytes of a route file.
std::string BuildFile(const Route& route);
// The body of a route reply.
std::string BuildReply(const Route& route);
// Reads the JSON description (format in main.cpp); `reply` is true for "kind": "reply".
// A description that cannot be read leaves an empty route and its message in *error.
bool FromJson(const nlohmann::json& json, Route* route, bool* reply, std::string* error);
// Saves the bytes built as the file `path`.
using writerfile::SaveFile;

}  // namespace routewriter
