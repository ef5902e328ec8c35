// The route records as the server sends them ("MRP01" under "KAV03") and as route
// files (".rp") hold them, with their limits. Shared by the route planner, which reads
// both, and by tools/routewriter, which writes them for tests and the sample server.
// Every record is packed and little-endian; its UTF-16 fields lie at even offsets, so a
// record placed at an aligned address (alignas(8)) has them aligned.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// The route's summary: the same bytes in the reply, in memory and in route files.
struct RouteSummary {
  uint32_t lengthMetres;
  uint32_t kept1;  // kept and saved, not interpreted
  uint32_t minutes;
  uint8_t kept2[140];  // kept and saved, not interpreted
  uint32_t tollWon;
  char16_t viaRoad1[20];
  char16_t viaRoad2[20];
};
static_assert(sizeof(RouteSummary) == 236);
static_assert(offsetof(RouteSummary, tollWon) == 152);
static_assert(offsetof(RouteSummary, viaRoad1) == 156);
static_assert(offsetof(RouteSummary, viaRoad2) == 196);

// One road segment of a route.
struct RouteSegment {
  int32_t x;
  int32_t y;
  char16_t name[200];  // a road name, or "출발지" / "도착지" for the first and last
  char16_t fromName[64];
  char16_t toName[64];
  uint32_t lengthMetres;
  uint8_t kind;  // 3, 4 or another value: the row icon of the route summary
  uint8_t padding[3];
};
static_assert(sizeof(RouteSegment) == 672);
static_assert(offsetof(RouteSegment, fromName) == 408);
static_assert(offsetof(RouteSegment, toName) == 536);
static_assert(offsetof(RouteSegment, lengthMetres) == 664);
static_assert(offsetof(RouteSegment, kind) == 668);

// One end of a route request.
struct RouteSearchPoint {
  uint8_t parcelId[8];  // the level-7 parcel that holds the point, as the parcel data gives it
  uint8_t zero1[4];
  int32_t x;
  int32_t y;
  uint8_t zero2[32];
  uint8_t fixed1[4];  // 00 00 D2 00
  uint8_t fixed2[8];  // 24 49 92 8C 0C 01 00 00
  uint8_t zero3[1];
  uint8_t reserved[3];
  uint8_t zero4[120];
  uint8_t zero5[8];
};
static_assert(sizeof(RouteSearchPoint) == 196);
static_assert(offsetof(RouteSearchPoint, fixed1) == 52);
static_assert(offsetof(RouteSearchPoint, zero4) == 68);

// The body of "MRP01".
struct RouteSearchRequest {
  char code[5];  // "MRP01", no terminator
  uint8_t one;   // 1
  uint16_t value1;
  uint16_t value2;
  uint8_t reserved[2];
  RouteSearchPoint start;
  RouteSearchPoint goal;
};
static_assert(sizeof(RouteSearchRequest) == 404);
static_assert(offsetof(RouteSearchRequest, start) == 12);
static_assert(offsetof(RouteSearchRequest, goal) == 208);

// The head of the reply; the summary, the points, M skipped records and the segments follow.
struct RouteReplyHeader {
  uint8_t unread1[6];
  uint16_t pointCount;
  uint16_t recordCount;
  uint16_t segmentCount;
  int32_t minX, minY, maxX, maxY;
  uint8_t unread2[4];
};
static_assert(sizeof(RouteReplyHeader) == 32);

// The head of a route file.
struct RouteFileHeader {
  uint32_t format;  // 5
  uint32_t date;    // year << 16 | month << 8 | day, local time of saving
  uint32_t segmentCount;
  uint32_t pointCount;
  uint32_t infoOffset;      // 32
  uint32_t segmentsOffset;  // 384
  uint32_t pointsOffset;    // 384 + 672 * S
  uint8_t zero[4];
};
static_assert(sizeof(RouteFileHeader) == 32);

// The route's name, bounds, end points and summary in a route file.
struct RouteInfoBlock {
  char16_t name[40];
  int32_t minX, minY, maxX, maxY;
  int32_t startX, startY, goalX, goalY;
  RouteSummary summary;
  uint8_t zero[4];
};
static_assert(sizeof(RouteInfoBlock) == 352);
static_assert(offsetof(RouteInfoBlock, summary) == 112);

#pragma pack(pop)

inline constexpr char kRouteService[] = "KAV03";
inline constexpr char kRouteRequestCode[] = "MRP01";
inline constexpr uint32_t kRouteFileFormat = 5;
inline constexpr uint32_t kRouteFileHeadSize = sizeof(RouteFileHeader) + sizeof(RouteInfoBlock);  // 384
inline constexpr uint32_t kRouteReplyHeadSize = sizeof(RouteReplyHeader) + sizeof(RouteSummary);  // 268
inline constexpr uint32_t kRouteSkippedRecordSize = 144;
// Counts a route file may hold (the server's are 16-bit).
inline constexpr uint32_t kRouteMaxCount = 65535;
// Route files kept at most in the user-data folder's "Route".
inline constexpr int kRouteFileLimit = 5;
// Characters of a route name in a file (with the terminator, 40 units).
inline constexpr int kRouteNameChars = 39;

// The size a reply of N points, M skipped records and S segments needs (64-bit: no overflow).
constexpr uint64_t RouteReplySize(uint64_t points, uint64_t records, uint64_t segments) {
  return kRouteReplyHeadSize + 8 * points + kRouteSkippedRecordSize * records + sizeof(RouteSegment) * segments;
}
// The size of a route file of S segments and N points.
constexpr uint64_t RouteFileSize(uint64_t segments, uint64_t points) {
  return kRouteFileHeadSize + sizeof(RouteSegment) * segments + 8 * points;
}
