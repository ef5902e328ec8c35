// A route held by the planner for the route screens' tests: two points around the
// sample centre and one segment named "출발지".
#pragma once
#include "ceplat/Text.h"
#include "screens/RoutePlanner.h"
#include "tests/screens/ScreenFixture.h"

inline void HoldTwoPointRoute() {
  HeldRoute& r = g_RoutePlanner.route;
  r = HeldRoute();
  r.points.reset(new MapPoint[2]{{kSampleCentreX, kSampleCentreY}, {kSampleCentreX + 900, kSampleCentreY + 400}});
  r.segments.reset(new RouteSegment[1]{});
  ceplat::CopyText(r.segments[0].name, 200, u"출발지");
  r.pointCount = 2;
  r.segmentCount = 1;
  g_RoutePlanner.routePresent = 1;
}
