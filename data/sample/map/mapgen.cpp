// mapgen: turns the readable sample map (features and names in degrees of
// longitude and latitude, see seoul.json) into vmatool's map description: for every
// level, every parcel cell that holds something gets a block with the features
// clipped to the cell, simplified for the level and expressed in the cell's units.
//
//   mapgen <seoul.json> <out.json>
//
// Source description (all coordinates [longitude, latitude] in degrees):
// {
//   "format", "date", "bounds": [minX, minY, maxX, maxY] (map units, 1/360000 degree),
//   "levels": [{"level", "tier1", "tier2", "tier3", "extent", "simplify" (map units)}],
//   "areas": the area name table (vmatool's form),
//   "layers": [{"id", "class", "kind": "polygons" | "lines" | "outlines", "area": bool,
//               "levels": [lowest, highest], "type": default type word,
//               "features": [{"points": [[lon, lat], ...]} | {"box": [lon, lat, width m,
//                            height m, angle deg]}, optional "name", "code", "type",
//                            "levels"}],
//               "grids": [{"from": [lon, lat], "step": [m, m], "count": [cols, rows],
//                          "size": [m, m], "angle": deg, "avoid": [layer ids],
//                          "clearance": m}]}],   rows of boxes (city blocks), leaving out
//                          those whose centre lies within the clearance of a line of
//                          the avoided layers
//   "names": [{"id", "class", "entries": [{"code", "group", "value", "at": [lon, lat],
//              "levels": [lowest, highest], "textAngle" (degrees, optional), "text"}]}]
// }
// Layers keep their position in every block (an empty one is written as null), so a
// layer slot means the same layer in every parcel. Polygons cut by a cell border mark
// the cut edges with repeated vertices (head bit 6) so that only their own outline is
// stroked. "outlines" turns polygons into closed lines.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

constexpr double kUnitsPerDegree = 360000.0;
// Metres per map unit around 37.5 degrees north (x: along the parallel, y: meridian).
constexpr double kMetresPerUnitX = 111320.0 * 0.79335 / kUnitsPerDegree;
constexpr double kMetresPerUnitY = 111132.0 / kUnitsPerDegree;

struct Pt {
  double x, y;
};

struct Level {
  int number;
  int t[6];  // tier-1 cols, rows, tier-2 cols, rows, tier-3 cols, rows
  int ex, ey;
  double simplify;
  int64_t w3, h3;
};

struct Feature {
  std::vector<Pt> points;
  int lo, hi;
  json name;  // null when none
  uint32_t type = 0, code = 0;
};

struct Layer {
  int layerClass;
  std::string kind;
  bool area;
  std::vector<Feature> features;
};

struct NameEntry {
  Pt at;
  int lo, hi;
  uint32_t code, group, value;
  bool angle;
  double textAngle;
  std::string text;
};

struct NameLayer {
  int layerClass;
  std::vector<NameEntry> entries;
};

struct Rect {
  double x0, y0, x1, y1;
};

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "mapgen: %s\n", what.c_str());
  std::exit(1);
}

Pt FromDegrees(const json& p) {
  return {p.at(0).get<double>() * kUnitsPerDegree, p.at(1).get<double>() * kUnitsPerDegree};
}

// A rectangle of width × height metres centred on a point, turned by angle degrees
// (counter-clockwise), closed.
std::vector<Pt> Box(const json& b) {
  const Pt c = FromDegrees(json::array({b.at(0), b.at(1)}));
  const double w = b.at(2).get<double>() / 2, h = b.at(3).get<double>() / 2;
  const double a = b.size() > 4 ? b.at(4).get<double>() * M_PI / 180 : 0.0;
  const double ca = std::cos(a), sa = std::sin(a);
  const double corners[4][2] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
  std::vector<Pt> out;
  for (const auto& k : corners) {
    const double mx = k[0] * ca - k[1] * sa, my = k[0] * sa + k[1] * ca;
    out.push_back({c.x + mx / kMetresPerUnitX, c.y + my / kMetresPerUnitY});
  }
  out.push_back(out.front());
  return out;
}

double SegmentDistance(Pt p, Pt a, Pt b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = dx * dx + dy * dy;
  double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

void Douglas(const std::vector<Pt>& p, size_t i, size_t j, double tol, std::vector<bool>* keep) {
  if (j <= i + 1) return;
  double best = -1;
  size_t at = i;
  for (size_t k = i + 1; k < j; ++k) {
    const double d = SegmentDistance(p[k], p[i], p[j]);
    if (d > best) {
      best = d;
      at = k;
    }
  }
  if (best > tol) {
    (*keep)[at] = true;
    Douglas(p, i, at, tol, keep);
    Douglas(p, at, j, tol, keep);
  }
}

// Simplifies an open polyline, or a closed ring (first = last) around its point
// farthest from the first.
std::vector<Pt> Simplify(const std::vector<Pt>& p, double tol) {
  if (tol <= 0 || p.size() < 4) return p;
  std::vector<bool> keep(p.size(), false);
  keep.front() = keep.back() = true;
  const bool closed = p.front().x == p.back().x && p.front().y == p.back().y;
  if (closed) {
    size_t far = 0;
    double best = -1;
    for (size_t k = 1; k + 1 < p.size(); ++k) {
      const double d = std::hypot(p[k].x - p[0].x, p[k].y - p[0].y);
      if (d > best) {
        best = d;
        far = k;
      }
    }
    keep[far] = true;
    Douglas(p, 0, far, tol, &keep);
    Douglas(p, far, p.size() - 1, tol, &keep);
  } else {
    Douglas(p, 0, p.size() - 1, tol, &keep);
  }
  std::vector<Pt> out;
  for (size_t k = 0; k < p.size(); ++k) {
    if (keep[k]) out.push_back(p[k]);
  }
  if (closed && out.size() < 4) return {};
  return out;
}

// Sutherland-Hodgman against one side; side 0..3 = x >= x0, x <= x1, y >= y0, y <= y1.
std::vector<Pt> ClipSide(const std::vector<Pt>& in, const Rect& r, int side) {
  auto inside = [&](Pt p) {
    switch (side) {
      case 0: return p.x >= r.x0;
      case 1: return p.x <= r.x1;
      case 2: return p.y >= r.y0;
      default: return p.y <= r.y1;
    }
  };
  auto cross = [&](Pt a, Pt b) {
    Pt out;
    if (side < 2) {
      const double x = side == 0 ? r.x0 : r.x1;
      out = {x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
    } else {
      const double y = side == 2 ? r.y0 : r.y1;
      out = {a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
    }
    return out;
  };
  std::vector<Pt> out;
  for (size_t i = 0; i < in.size(); ++i) {
    const Pt cur = in[i], prev = in[(i + in.size() - 1) % in.size()];
    if (inside(cur)) {
      if (!inside(prev)) out.push_back(cross(prev, cur));
      out.push_back(cur);
    } else if (inside(prev)) {
      out.push_back(cross(prev, cur));
    }
  }
  return out;
}

struct Unit {
  int64_t u, v;
  bool operator==(const Unit& o) const { return u == o.u && v == o.v; }
};

struct Cell {
  Rect rect;
  const Level* level;
  Unit ToUnits(Pt p) const {
    const double u = (p.x - rect.x0) * level->ex / (rect.x1 - rect.x0);
    const double v = (p.y - rect.y0) * level->ey / (rect.y1 - rect.y0);
    return {std::clamp<int64_t>(std::llround(u), 0, level->ex), std::clamp<int64_t>(std::llround(v), 0, level->ey)};
  }
};

json Vertices(const std::vector<Unit>& v) {
  json out = json::array();
  for (const Unit& u : v) out.push_back({u.u, u.v});
  return out;
}

// The polygon clipped to the cell, or null. Cut edges (along the cell border) are
// left out of the outline by repeating the vertices where they begin and end.
json ClipPolygon(const Feature& f, const std::vector<Pt>& ring, const Cell& cell) {
  std::vector<Pt> p(ring.begin(), ring.end() - 1);  // open ring
  for (int side = 0; side < 4 && !p.empty(); ++side) p = ClipSide(p, cell.rect, side);
  if (p.size() < 3) return nullptr;
  std::vector<Unit> u;
  for (Pt q : p) {
    const Unit k = cell.ToUnits(q);
    if (u.empty() || !(u.back() == k)) u.push_back(k);
  }
  while (u.size() > 1 && u.front() == u.back()) u.pop_back();
  if (u.size() < 3) return nullptr;
  double area = 0;
  for (size_t i = 0; i < u.size(); ++i) {
    const Unit a = u[i], b = u[(i + 1) % u.size()];
    area += static_cast<double>(a.u) * b.v - static_cast<double>(b.u) * a.v;
  }
  if (std::fabs(area) < 2) return nullptr;
  const int64_t ex = cell.level->ex, ey = cell.level->ey;
  const size_t m = u.size();
  std::vector<bool> cut(m);
  bool anyCut = false, allCut = true;
  for (size_t i = 0; i < m; ++i) {
    const Unit a = u[i], b = u[(i + 1) % m];
    cut[i] = (a.u == 0 && b.u == 0) || (a.u == ex && b.u == ex) || (a.v == 0 && b.v == 0) || (a.v == ey && b.v == ey);
    anyCut = anyCut || cut[i];
    allCut = allCut && cut[i];
  }
  json feature = {{"type", f.type}, {"code", f.code}};
  if (!f.name.is_null()) feature["name"] = f.name;
  std::vector<Unit> out;
  if (!anyCut) {
    out = u;
    out.push_back(u.front());
  } else if (allCut) {
    // Nothing of the outline lies in this cell: the first vertex twice ends the run at once.
    out = u;
    out.insert(out.begin(), u.front());
    out.push_back(u.front());
    feature["copy"] = true;
  } else {
    // Start at a vertex where an own edge follows a cut one.
    size_t s = 0;
    while (!(cut[(s + m - 1) % m] && !cut[s])) ++s;
    for (size_t k = 0; k < m; ++k) {
      const size_t i = (s + k) % m;
      const bool before = cut[(i + m - 1) % m], after = cut[i];
      out.push_back(u[i]);
      if (k > 0 && before != after) out.push_back(u[i]);
    }
    out.push_back(u[s]);
    feature["copy"] = true;
  }
  if (out.size() > 2047) Die("polygon with more than 2047 vertices in a cell");
  feature["vertices"] = Vertices(out);
  return feature;
}

// Liang-Barsky on one segment; false when it misses the rectangle.
bool ClipSegment(Pt& a, Pt& b, const Rect& r) {
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - r.x0, r.x1 - a.x, a.y - r.y0, r.y1 - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
    } else {
      const double t = q[i] / p[i];
      if (p[i] < 0) {
        if (t > t1) return false;
        t0 = std::max(t0, t);
      } else {
        if (t < t0) return false;
        t1 = std::min(t1, t);
      }
    }
  }
  const Pt na{a.x + t0 * dx, a.y + t0 * dy}, nb{a.x + t1 * dx, a.y + t1 * dy};
  a = na;
  b = nb;
  return true;
}

void ClipLine(const Feature& f, const std::vector<Pt>& line, const Cell& cell, json* features) {
  std::vector<std::vector<Unit>> strands;
  bool open = false;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    Pt a = line[i], b = line[i + 1];
    if (!ClipSegment(a, b, cell.rect)) {
      open = false;
      continue;
    }
    const Unit ua = cell.ToUnits(a), ub = cell.ToUnits(b);
    if (!open || !(strands.back().back() == ua)) strands.push_back({ua});
    if (!(strands.back().back() == ub)) strands.back().push_back(ub);
    // A strand stays open only when the segment's far end is the original point.
    open = b.x == line[i + 1].x && b.y == line[i + 1].y;
  }
  for (const auto& strand : strands) {
    if (strand.size() < 2) continue;
    for (size_t at = 0; at + 1 < strand.size(); at += 2046) {
      const size_t end = std::min(strand.size(), at + 2047);
      json feature = {{"type", f.type}, {"code", f.code}};
      if (!f.name.is_null()) feature["name"] = f.name;
      feature["vertices"] = Vertices(std::vector<Unit>(strand.begin() + at, strand.begin() + end));
      features->push_back(feature);
    }
  }
}

bool Overlaps(const std::vector<Pt>& p, const Rect& r) {
  double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
  for (Pt q : p) {
    x0 = std::min(x0, q.x);
    y0 = std::min(y0, q.y);
    x1 = std::max(x1, q.x);
    y1 = std::max(y1, q.y);
  }
  return x0 <= r.x1 && r.x0 <= x1 && y0 <= r.y1 && r.y0 <= y1;
}

void Levels(const json& j, int defLo, int defHi, int* lo, int* hi) {
  *lo = defLo;
  *hi = defHi;
  if (j.contains("levels")) {
    *lo = j["levels"].at(0);
    *hi = j["levels"].at(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mapgen <source.json> <out.json>\n");
    return 2;
  }
  json src;
  try {
    std::ifstream in(argv[1]);
    if (!in) Die(std::string("cannot read ") + argv[1]);
    src = json::parse(in, nullptr, true, true);
  } catch (const std::exception& e) {
    Die(std::string(argv[1]) + ": " + e.what());
  }
  try {
    const json& b = src.at("bounds");
    const int64_t minX = b.at(0), minY = b.at(1), maxX = b.at(2), maxY = b.at(3);
    std::vector<Level> levels;
    for (const json& l : src.at("levels")) {
      Level v{};
      v.number = l.at("level");
      for (int k = 0; k < 2; ++k) {
        v.t[k] = l.at("tier1").at(k);
        v.t[2 + k] = l.at("tier2").at(k);
        v.t[4 + k] = l.at("tier3").at(k);
      }
      v.ex = l.at("extent").at(0);
      v.ey = l.at("extent").at(1);
      v.simplify = l.value("simplify", 0.0);
      const int64_t cols = int64_t{v.t[0]} * v.t[2] * v.t[4], rows = int64_t{v.t[1]} * v.t[3] * v.t[5];
      if ((maxX - minX) % cols || (maxY - minY) % rows) Die("a level's grid does not divide the bounds exactly");
      v.w3 = (maxX - minX) / cols;
      v.h3 = (maxY - minY) / rows;
      levels.push_back(v);
    }
    std::vector<Layer> layers;
    for (const json& l : src.at("layers")) {
      Layer layer{l.at("class"), l.at("kind"), l.value("area", false), {}};
      int lo, hi;
      Levels(l, 0, 8, &lo, &hi);
      for (const json& f : l.at("features")) {
        Feature feature;
        Levels(f, lo, hi, &feature.lo, &feature.hi);
        if (f.contains("box")) {
          feature.points = Box(f["box"]);
        } else {
          for (const json& p : f.at("points")) feature.points.push_back(FromDegrees(p));
        }
        if (layer.kind != "lines" && (feature.points.front().x != feature.points.back().x ||
                                      feature.points.front().y != feature.points.back().y)) {
          feature.points.push_back(feature.points.front());
        }
        if (f.contains("name")) feature.name = f["name"];
        feature.type = f.value("type", l.value("type", 0u));
        feature.code = f.value("code", 0u);
        layer.features.push_back(feature);
      }
      if (layer.kind != "polygons" && layer.kind != "lines" && layer.kind != "outlines")
        Die("unknown kind " + layer.kind);
      layers.push_back(std::move(layer));
    }
    // City blocks: boxes in rows, clear of the avoided layers' lines.
    for (size_t li = 0; li < layers.size(); ++li) {
      const json& l = src["layers"][li];
      int lo, hi;
      Levels(l, 0, 8, &lo, &hi);
      for (const json& g : l.value("grids", json::array())) {
        std::vector<const Feature*> avoid;
        for (const json& id : g.value("avoid", json::array())) {
          bool found = false;
          for (size_t k = 0; k < layers.size(); ++k) {
            if (src["layers"][k].value("id", "") != id.get<std::string>()) continue;
            for (const Feature& f : layers[k].features) avoid.push_back(&f);
            found = true;
          }
          if (!found) Die("grid avoids an unknown layer " + id.get<std::string>());
        }
        const double clearance = g.value("clearance", 0.0);
        const Pt from = FromDegrees(g.at("from"));
        for (int r = 0; r < g.at("count").at(1).get<int>(); ++r) {
          for (int c = 0; c < g.at("count").at(0).get<int>(); ++c) {
            const Pt centre{from.x + c * g.at("step").at(0).get<double>() / kMetresPerUnitX,
                            from.y + r * g.at("step").at(1).get<double>() / kMetresPerUnitY};
            bool clear = true;
            for (const Feature* f : avoid) {
              for (size_t k = 0; clear && k + 1 < f->points.size(); ++k) {
                // Distance in metres: scale both axes before measuring.
                auto m = [](Pt p) { return Pt{p.x * kMetresPerUnitX, p.y * kMetresPerUnitY}; };
                clear = SegmentDistance(m(centre), m(f->points[k]), m(f->points[k + 1])) > clearance;
              }
              if (!clear) break;
            }
            if (!clear) continue;
            Feature box;
            box.lo = lo;
            box.hi = hi;
            box.type = l.value("type", 0u);
            box.points = Box(json::array({centre.x / kUnitsPerDegree, centre.y / kUnitsPerDegree, g.at("size").at(0),
                                          g.at("size").at(1), g.value("angle", 0.0)}));
            layers[li].features.push_back(box);
          }
        }
      }
    }
    std::vector<NameLayer> nameLayers;
    for (const json& l : src.value("names", json::array())) {
      NameLayer layer{l.at("class"), {}};
      for (const json& e : l.at("entries")) {
        NameEntry n;
        n.at = FromDegrees(e.at("at"));
        Levels(e, 7, 7, &n.lo, &n.hi);
        n.code = e.at("code");
        n.group = e.value("group", 0u);
        n.value = e.value("value", 0u);
        n.angle = e.contains("textAngle");
        n.textAngle = e.value("textAngle", 0.0);
        n.text = e.at("text");
        layer.entries.push_back(n);
      }
      nameLayers.push_back(std::move(layer));
    }
    if (nameLayers.size() > 9) Die("more than 9 name layers");

    json out;
    for (const char* key : {"format", "date", "bounds", "areas"}) {
      if (src.contains(key)) out[key] = src[key];
    }
    json outLevels = json::array();
    size_t parcelCount = 0;
    for (const Level& level : levels) {
      // Cells touched by anything of this level.
      std::set<std::pair<int64_t, int64_t>> cells;
      auto mark = [&](double x0, double y0, double x1, double y1) {
        const int64_t c0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor((x0 - minX) / level.w3)));
        const int64_t c1 =
            std::min<int64_t>(static_cast<int64_t>(std::floor((x1 - minX) / level.w3)), (maxX - minX) / level.w3 - 1);
        const int64_t r0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor((y0 - minY) / level.h3)));
        const int64_t r1 =
            std::min<int64_t>(static_cast<int64_t>(std::floor((y1 - minY) / level.h3)), (maxY - minY) / level.h3 - 1);
        for (int64_t c = c0; c <= c1; ++c) {
          for (int64_t r = r0; r <= r1; ++r) cells.insert({c, r});
        }
      };
      std::vector<std::vector<std::vector<Pt>>> shapes(layers.size());
      for (size_t li = 0; li < layers.size(); ++li) {
        for (const Feature& f : layers[li].features) {
          std::vector<Pt> s;
          if (level.number >= f.lo && level.number <= f.hi) s = Simplify(f.points, level.simplify);
          shapes[li].push_back(s);
          if (s.empty()) continue;
          double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
          for (Pt q : s) {
            x0 = std::min(x0, q.x);
            y0 = std::min(y0, q.y);
            x1 = std::max(x1, q.x);
            y1 = std::max(y1, q.y);
          }
          mark(x0, y0, x1, y1);
        }
      }
      for (const NameLayer& nl : nameLayers) {
        for (const NameEntry& n : nl.entries) {
          if (level.number >= n.lo && level.number <= n.hi) mark(n.at.x, n.at.y, n.at.x, n.at.y);
        }
      }
      json parcels = json::array();
      for (const auto& [col, row] : cells) {
        Cell cell;
        cell.level = &level;
        cell.rect = {static_cast<double>(minX + col * level.w3), static_cast<double>(minY + row * level.h3),
                     static_cast<double>(minX + (col + 1) * level.w3),
                     static_cast<double>(minY + (row + 1) * level.h3)};
        json blockLayers = json::array();
        bool any = false;
        for (size_t li = 0; li < layers.size(); ++li) {
          const Layer& layer = layers[li];
          json features = json::array();
          for (size_t fi = 0; fi < layer.features.size(); ++fi) {
            const std::vector<Pt>& s = shapes[li][fi];
            if (s.empty() || !Overlaps(s, cell.rect)) continue;
            if (layer.kind == "polygons") {
              json f = ClipPolygon(layer.features[fi], s, cell);
              if (!f.is_null()) features.push_back(f);
            } else {
              ClipLine(layer.features[fi], s, cell, &features);
            }
          }
          if (features.empty()) {
            blockLayers.push_back(nullptr);
            continue;
          }
          any = true;
          json l = {{"class", layer.layerClass},
                    {"groups", {{{"kind", layer.kind == "polygons" ? "polygons" : "lines"}, {"features", features}}}}};
          if (layer.area) l["area"] = true;
          blockLayers.push_back(l);
        }
        while (!blockLayers.empty() && blockLayers.back().is_null()) blockLayers.erase(blockLayers.end() - 1);
        json blockNames = json::array();
        bool anyName = false;
        for (const NameLayer& nl : nameLayers) {
          std::map<uint32_t, json> groups;
          for (const NameEntry& n : nl.entries) {
            if (level.number < n.lo || level.number > n.hi) continue;
            if (n.at.x < cell.rect.x0 || n.at.x >= cell.rect.x1 || n.at.y < cell.rect.y0 || n.at.y >= cell.rect.y1) {
              continue;
            }
            const Unit u = cell.ToUnits(n.at);
            json name = {{"class", n.code}, {"x", u.u}, {"y", u.v}, {"text", n.text}};
            if (n.value) name["value"] = n.value;
            if (n.angle) {
              // The display draws the text at the stored angle + 90 degrees.
              const int stored = static_cast<int>(std::lround(n.textAngle - 90 + 720)) % 360;
              name["angle"] = stored / 2;
            }
            groups[n.group].push_back(name);
          }
          if (groups.empty()) {
            blockNames.push_back(nullptr);
            continue;
          }
          anyName = true;
          json g = json::array();
          for (auto& [number, names] : groups) g.push_back({{"group", number}, {"names", names}});
          blockNames.push_back({{"class", nl.layerClass}, {"groups", g}});
        }
        while (!blockNames.empty() && blockNames.back().is_null()) blockNames.erase(blockNames.end() - 1);
        if (!any && !anyName) continue;
        // Extent words: the cell's size in metres (bit 15 = metres, else hundreds of metres).
        auto extentWord = [](double metres) {
          const int64_t m = std::llround(metres);
          return m < 0x8000 ? static_cast<uint32_t>(0x8000 | m) : static_cast<uint32_t>(std::llround(metres / 100));
        };
        json block = {{"extent", {extentWord(level.w3 * kMetresPerUnitX), extentWord(level.h3 * kMetresPerUnitY)}}};
        block["layers"] = blockLayers;
        if (anyName) block["names"] = blockNames;
        const int64_t c3 = col % level.t[4], c2 = (col / level.t[4]) % level.t[2], c1 = col / (level.t[4] * level.t[2]);
        const int64_t r3 = row % level.t[5], r2 = (row / level.t[5]) % level.t[3], r1 = row / (level.t[5] * level.t[3]);
        parcels.push_back({{"cell", {c1, r1, c2, r2, c3, r3}}, {"block", block}});
      }
      parcelCount += parcels.size();
      outLevels.push_back({{"level", level.number},
                           {"tier1", {level.t[0], level.t[1]}},
                           {"tier2", {level.t[2], level.t[3]}},
                           {"tier3", {level.t[4], level.t[5]}},
                           {"extent", {level.ex, level.ey}},
                           {"parcels", parcels}});
    }
    out["levels"] = outLevels;
    std::ofstream o(argv[2], std::ios::trunc);
    o << out.dump() << "\n";
    if (!o.flush()) Die(std::string("cannot write ") + argv[2]);
    std::printf("mapgen: %zu parcels on %zu levels\n", parcelCount, levels.size());
  } catch (const std::exception& e) {
    Die(e.what());
  }
  return 0;
}
