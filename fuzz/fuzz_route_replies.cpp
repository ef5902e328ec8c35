// libFuzzer target: the route reply reader ("MRP01") on the input, from an allocation
// of exactly its size. Checks: a reply shorter than its head is malformed; a route is
// read only from a reply that holds 268 + 8N + 144M + 672S bytes, with N and S not 0,
// its texts terminated within their fields; a reply without points or segments is
// "no route"; anything refused leaves the route it was given as it was.
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/AppHelpers.h"
#include "fuzz/content_fuzz_support.h"
#include "screens/RoutePlanner.h"

using contentfuzz::Require;

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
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
    return 0;
  }
  Require(route.summary.viaRoad1[19] == 0 && route.summary.viaRoad2[19] == 0, "via roads terminated");
  for (uint32_t i = 0; i < route.segmentCount; ++i) {
    const RouteSegment& g = route.segments[i];
    Require(g.name[199] == 0 && g.fromName[63] == 0 && g.toName[63] == 0, "segment texts terminated");
  }
  Require(std::memcmp(route.points.get(), data + 268, 8u * route.pointCount) == 0, "points read from their place");
  return 0;
}
