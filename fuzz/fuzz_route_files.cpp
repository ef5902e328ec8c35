// libFuzzer target: route files, read by the route file reader and then loaded by the
// route planner as the saved-routes screen loads them, on to what uses them.
//
// Input: the file's bytes. The reader runs first on an allocation of exactly its size;
// then the bytes are written as a route file in a folder in memory, the planner loads
// it and, when it took the route, the display is given its points (the bounding box it
// writes becomes the route's bounds and the map is fitted to them), frames are drawn
// with its runs, the summary screen's rows are filled, the saved-routes list names the
// file, and the planner saves the route under another name, which is read again.
//
// Checks: a read file holds at most 65535 segments and points and is at least as long
// as they ask for, its texts are terminated within their fields; a refused one leaves
// the route it was given as it was. The planner takes exactly the files the reader
// takes; a taken route's bounds are its points' box; the saved bytes read back to the
// same points and segments.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/RouteFuzzSupport.h"
#include "screens/RoutePlanner.h"

using contentfuzz::Require;

namespace {

constexpr const char16_t* kRoutePath = u"\\UserData\\Route\\경로.rp";

template <size_t N>
bool Terminated(const char16_t (&field)[N]) {
  return field[N - 1] == 0;
}

// The reader on its own, as before the planner; `points`: the points it read.
int ReadAlone(const uint8_t* data, size_t size, uint32_t* points) {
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
  *points = route.pointCount;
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
  return read;
}

// The held route saved by the planner under another name (through its work file and
// replace), read again: the same route. The saved file is removed again.
void SaveAndReadBack() {
  const HeldRoute& held = g_RoutePlanner.route;
  g_RoutePlanner.SaveRouteFile(u"다시");
  std::string saved;
  Require(contentfuzz::ReadFile(contentfuzz::Native("UserData/Route/다시.rp"), &saved), "the saved route file");
  std::remove(contentfuzz::Native("UserData/Route/다시.rp").c_str());
  HeldRoute again;
  RouteFileHeader header{};
  RouteInfoBlock info{};
  Require(ReadRouteFile(reinterpret_cast<const uint8_t*>(saved.data()), saved.size(), &again, &header, &info) == 1,
          "a saved route reads back");
  Require(again.pointCount == held.pointCount && again.segmentCount == held.segmentCount, "the saved counts");
  Require(held.pointCount == 0 ||
              std::memcmp(again.points.get(), held.points.get(), sizeof(MapPoint) * held.pointCount) == 0,
          "the saved points");
  for (uint32_t i = 0; i < held.segmentCount; ++i) {
    RouteSegment a = again.segments[i], b = held.segments[i];
    std::memset(a.padding, 0, sizeof a.padding);
    std::memset(b.padding, 0, sizeof b.padding);
    Require(std::memcmp(&a, &b, sizeof a) == 0, "the saved segments");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  routefuzz::SetUp();
  contentfuzz::MakeShmFolder("UserData/Route", "routefiles");
  ceplat::CopyText(g_ProfileStore.userDataFolder, 260, u"\\UserData");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t points = 0;
  const int read = ReadAlone(data, size, &points);
  if (!contentfuzz::WriteFile(contentfuzz::Native("UserData/Route/경로.rp"), data, size)) return 0;
  const bool fits = size >= kRouteFileHeadSize && size <= RouteFileSize(kRouteMaxCount, kRouteMaxCount);
  const int loaded = g_RoutePlanner.LoadRouteFile(kRoutePath);
  // A file without points holds no route to show: the planner may refuse it.
  Require(loaded == (fits ? read : 0) || (loaded == 0 && points == 0), "the planner takes the files the reader takes");
  if (loaded) {
    const HeldRoute& r = g_RoutePlanner.route;
    Require(g_RoutePlanner.routePresent == 1, "a loaded route is held");
    MapRect box{};
    if (routefuzz::PointsBox(r, &box))
      Require(std::memcmp(&box, &r.bounds, sizeof box) == 0, "the route's bounds are its points' box");
    routefuzz::ShowRoute();
    if (r.pointCount != 0) SaveAndReadBack();
  } else {
    Require(g_RoutePlanner.routePresent == 0, "a refused file holds no route");
  }
  const std::vector<std::u16string> listed = ListRouteFiles(u"\\UserData\\Route\\*.rp");
  Require(listed.size() == 1 && RouteRowText(listed[0]) == u"경로", "the saved-routes list names the file");
  routefuzz::Forget();
  return 0;
}
