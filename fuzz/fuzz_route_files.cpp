// libFuzzer target: the route file reader on the input, from an allocation of exactly
// its size. Checks: a read file holds at most 65535 segments and points and is at
// least as long as they ask for, its texts are terminated within their fields; a
// refused one leaves the route it was given as it was.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/content_fuzz_support.h"
#include "screens/RoutePlanner.h"

using contentfuzz::Require;

namespace {

template <size_t N>
bool Terminated(const char16_t (&field)[N]) {
  return field[N - 1] == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  HeldRoute route;
  route.pointCount = 7;
  RouteFileHeader header{};
  RouteInfoBlock info{};
  const int read = ReadRouteFile(bytes.data(), bytes.size(), &route, &header, &info);
  if (!read) {
    Require(route.pointCount == 7 && !route.points && !route.segments, "a refused file changes nothing");
    return 0;
  }
  Require(header.segmentCount <= kRouteMaxCount && header.pointCount <= kRouteMaxCount, "counts within 65535");
  Require(RouteFileSize(header.segmentCount, header.pointCount) <= size, "the file holds what it counts");
  Require(route.segmentCount == header.segmentCount && route.pointCount == header.pointCount, "counts kept");
  Require(Terminated(route.name) && Terminated(route.summary.viaRoad1) && Terminated(route.summary.viaRoad2),
          "summary texts terminated");
  for (uint32_t i = 0; i < route.segmentCount; ++i) {
    const RouteSegment& s = route.segments[i];
    Require(Terminated(s.name) && Terminated(s.fromName) && Terminated(s.toName), "segment texts terminated");
  }
  if (route.pointCount) {
    const uint64_t last = RouteFileSize(route.segmentCount, route.pointCount) - 8;
    Require(std::memcmp(&route.points[route.pointCount - 1], data + last, 8) == 0,
            "the last point is read from its place");
  }
  return 0;
}
