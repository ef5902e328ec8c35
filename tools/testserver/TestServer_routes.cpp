// The route search service ("KAV03") of the test server's sample mode, answered from
// DIR/roads.json: named roads, each with a point, a segment kind, the names where a
// route joins and leaves it and a toll.
//
// "MRP01" (404 bytes): the start's x and y at 24 and 28, the goal's at 220 and 224. The
// route runs along the straight line from start to goal, through 1 to 4 points evenly
// spaced on it (one per 1.5 km, rounded); each of them takes the nearest road not
// taken yet. Segments: "출발지" at the start, one per road at its point, "도착지" at the
// goal (3 to 6 in all); points: the start, the roads' points and the goal. A segment's
// length runs to the next point; the summary holds their sum, the minutes at 30 km/h
// (rounded up), the roads' tolls and the two longest roads as via roads; the bounds are
// the points' bounding box. A body of the wrong length, or a start or goal at 0,
// answers a route of no points and no segments.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tools/common/Utf16.h"
#include "tools/routewriter/RouteWriter.h"
#include "tools/testserver/SampleWire.h"
#include "tools/testserver/TestServer.h"

namespace tovira_test {

namespace {

using namespace wire;

struct Road {
  std::u16string name, from, to;
  uint8_t kind = 0;
  int32_t x = 0, y = 0;
  uint32_t toll = 0;
};

int32_t Units(double degrees) { return static_cast<int32_t>(std::llround(degrees * 360000.0)); }

// Metres between two map points (1/360000 degree), on a local flat approximation.
double Metres(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  const double lat = (ay + by) / 2.0 / 360000.0 * M_PI / 180.0;
  const double dx = (bx - ax) / 360000.0 * 111320.0 * std::cos(lat);
  const double dy = (by - ay) / 360000.0 * 110940.0;
  return std::sqrt(dx * dx + dy * dy);
}

std::u16string Utf16(const nlohmann::json& j, const char* key) {
  std::u16string out;
  if (!Utf8ToUtf16(j.value(key, std::string()), &out)) throw std::runtime_error(std::string(key) + ": not UTF-8");
  return out;
}

std::string Route(const RecordedRequest& rq, const std::vector<Road>& roads) {
  routewriter::Route r;
  if (rq.body.size() != 404) return routewriter::BuildReply(r);
  const auto sx = static_cast<int32_t>(Le32At(rq.body, 24)), sy = static_cast<int32_t>(Le32At(rq.body, 28));
  const auto gx = static_cast<int32_t>(Le32At(rq.body, 220)), gy = static_cast<int32_t>(Le32At(rq.body, 224));
  if (!sx || !sy || !gx || !gy) return routewriter::BuildReply(r);
  const double straight = Metres(sx, sy, gx, gy);
  const int middle = std::clamp(static_cast<int>(std::lround(straight / 1500.0)), 1, 4);
  std::vector<bool> taken(roads.size(), false);
  r.points.push_back({sx, sy});
  std::vector<const Road*> via;
  for (int i = 1; i <= middle; ++i) {
    const int32_t px = sx + static_cast<int32_t>(std::llround((gx - sx) * static_cast<double>(i) / (middle + 1)));
    const int32_t py = sy + static_cast<int32_t>(std::llround((gy - sy) * static_cast<double>(i) / (middle + 1)));
    size_t best = roads.size();
    double bestMetres = 0;
    for (size_t k = 0; k < roads.size(); ++k) {
      const double m = Metres(px, py, roads[k].x, roads[k].y);
      if (!taken[k] && (best == roads.size() || m < bestMetres)) best = k, bestMetres = m;
    }
    if (best == roads.size()) break;
    taken[best] = true;
    via.push_back(&roads[best]);
    r.points.push_back({roads[best].x, roads[best].y});
  }
  r.points.push_back({gx, gy});
  double total = 0;
  std::vector<std::pair<double, const Road*>> byLength;
  for (size_t i = 0; i < r.points.size(); ++i) {
    routewriter::Segment s;
    s.x = r.points[i].x;
    s.y = r.points[i].y;
    const double m = i + 1 < r.points.size() ? Metres(s.x, s.y, r.points[i + 1].x, r.points[i + 1].y) : 0.0;
    s.metres = static_cast<uint32_t>(std::lround(m));
    total += s.metres;
    if (i == 0) {
      s.name = u"출발지";
    } else if (i + 1 == r.points.size()) {
      s.name = u"도착지";
    } else {
      const Road* road = via[i - 1];
      s.name = road->name, s.from = road->from, s.to = road->to, s.kind = road->kind;
      r.toll += road->toll;
      byLength.emplace_back(m, road);
    }
    r.segments.push_back(s);
  }
  std::stable_sort(byLength.begin(), byLength.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (!byLength.empty()) r.via1 = byLength[0].second->name;
  if (byLength.size() > 1) r.via2 = byLength[1].second->name;
  r.metres = static_cast<uint32_t>(total);
  r.minutes = static_cast<uint32_t>(std::ceil(total / 500.0));  // 30 km/h
  return routewriter::BuildReply(r);
}

}  // namespace

bool ServeSampleRoutes(TestServer& server, const std::string& dir, std::string* error) {
  const std::string path = dir + "/roads.json";
  std::ifstream in(path);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  std::vector<Road> roads;
  try {
    if (doc.is_discarded() || !doc.contains("roads") || !doc["roads"].is_array())
      throw std::runtime_error("not an object with a \"roads\" array");
    for (const auto& j : doc["roads"]) {
      Road road;
      road.name = Utf16(j, "name");
      road.from = Utf16(j, "from");
      road.to = Utf16(j, "to");
      if (road.name.empty() || road.name.size() > 199 || road.from.size() > 63 || road.to.size() > 63)
        throw std::runtime_error("a road's names do not fit their fields");
      road.kind = j.value("kind", static_cast<uint8_t>(0));
      road.toll = j.value("toll", 0u);
      road.x = Units(j.at("at").at(0).get<double>());
      road.y = Units(j.at("at").at(1).get<double>());
      roads.push_back(road);
    }
  } catch (const std::exception& e) {
    if (error) *error = path + ": " + e.what();
    return false;
  }
  server.Handle("KAV03", "MRP01", [roads](const RecordedRequest& rq, SampleState&) { return Route(rq, roads); });
  return true;
}

}  // namespace tovira_test
