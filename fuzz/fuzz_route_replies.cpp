// libFuzzer target: route search replies ("MRP01"), read by the reply reader and then
// received by the route planner's search, on to what uses the route.
//
// Input: the reply. The reader runs first on an allocation of exactly its size; then
// the planner, holding a route from before, searches between two points of the sample
// map through a stand-in remote-access object that answers with the input. A route it
// takes is given to the display (the map fitted to the reply's bounds), drawn in frames
// with its runs, listed by the summary screen, and written as the planner saves it.
//
// Checks: a reply shorter than its head is malformed; a route is read only from a reply
// that holds 268 + 8N + 144M + 672S bytes, with N and S not 0, its texts terminated
// within their fields; a reply without points or segments is "no route"; anything
// refused leaves the route it was given as it was. The planner answers as the reader
// does: a damaged reply keeps the route held before, "no route" drops it, a route
// replaces it with the reply's points; the exchange is closed and its reply released.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/AppHelpers.h"
#include "app/ModuleManager.h"
#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/RemoteStandin.h"
#include "fuzz/RouteFuzzSupport.h"
#include "screens/RoutePlanner.h"

using contentfuzz::Require;

namespace {

contentfuzz::StandInRa g_ra;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int32_t ReadAlone(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  HeldRoute route;
  route.segmentCount = 9;
  const int32_t read = ReadRouteReply(bytes.data(), static_cast<int32_t>(bytes.size()), &route);
  if (size < sizeof(RouteReplyHeader)) {
    Require(read == kNetBadReply, "a reply shorter than its head is malformed");
  } else {
    const uint16_t n = Le16(data + 6), m = Le16(data + 8), s = Le16(data + 10);
    if (n == 0 || s == 0) Require(read == 0, "no points or no segments: no route");
    else if (RouteReplySize(n, m, s) > size) Require(read == kNetBadReply, "a short reply is malformed");
    else Require(read == 1, "a complete reply gives its route");
  }
  if (read != 1) {
    Require(route.segmentCount == 9 && !route.points && !route.segments, "a refused reply changes nothing");
    return read;
  }
  Require(route.summary.viaRoad1[19] == 0 && route.summary.viaRoad2[19] == 0, "via roads terminated");
  for (uint32_t i = 0; i < route.segmentCount; ++i) {
    const RouteSegment& g = route.segments[i];
    Require(g.name[199] == 0 && g.fromName[63] == 0 && g.toName[63] == 0, "segment texts terminated");
  }
  Require(std::memcmp(route.points.get(), data + 268, 8u * route.pointCount) == 0, "points read from their place");
  return read;
}

// A two-point route held before the search.
void HoldEarlierRoute() {
  HeldRoute& r = g_RoutePlanner.route;
  r = HeldRoute();
  r.points.reset(new MapPoint[2]{{45727308, 13498668}, {45728208, 13499068}});
  r.segments.reset(new RouteSegment[1]{});
  r.pointCount = 2;
  r.segmentCount = 1;
  g_RoutePlanner.routePresent = 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  routefuzz::SetUp();
  g_ra.service = kRouteService;
  g_ModuleManager.RA1 = &g_ra.base;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  const int32_t read = ReadAlone(data, size);

  HoldEarlierRoute();
  g_ra.reply = data;
  g_ra.replySize = size;
  g_ra.connects = g_ra.disconnects = g_ra.requests = g_ra.frees = 0;
  const int32_t startX = 45725000, startY = 13497000, goalX = 45731000, goalY = 13501500;
  const int found = g_RoutePlanner.RequestRoute(startX, startY, goalX, goalY, nullptr, nullptr);
  Require(g_ra.requests == 1 && g_ra.frees == 1 && g_ra.connects == 1 && g_ra.disconnects == 1,
          "one exchange, closed, its reply released");
  Require(found == (read == 1 ? 1 : 0), "the planner takes the routes the reader takes");
  const HeldRoute& r = g_RoutePlanner.route;
  if (read == 1) {
    Require(g_RoutePlanner.routePresent == 1 && r.startX == startX && r.goalY == goalY, "the route is held");
    Require(r.pointCount == Le16(data + 6) && std::memcmp(r.points.get(), data + 268, 8u * r.pointCount) == 0,
            "the held points are the reply's");
    routefuzz::ShowRoute();
    const std::vector<uint8_t> saved = g_RoutePlanner.RouteFileBytes(u"저장", 0x7EA0C12);
    HeldRoute again;
    RouteFileHeader header{};
    RouteInfoBlock info{};
    Require(ReadRouteFile(saved.data(), saved.size(), &again, &header, &info) == 1 &&
                again.pointCount == r.pointCount &&
                std::memcmp(again.points.get(), r.points.get(), 8u * r.pointCount) == 0,
            "the route saves and reads back");
  } else if (read == 0) {
    Require(g_RoutePlanner.routePresent == 0 && r.pointCount == 0 && !r.points, "no route drops the one held");
  } else {
    Require(g_RoutePlanner.routePresent == 1 && r.pointCount == 2 && r.points[1].x == 45728208,
            "a damaged reply keeps the route held");
  }
  routefuzz::Forget();
  return 0;
}
