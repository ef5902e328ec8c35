// A parcel block of line features as an update brings it, in the archive writer's JSON
// form: `lines` polylines of 50 points each, placed by `seed`.
#pragma once
#include <nlohmann/json.hpp>

inline nlohmann::json LineBlock(int lines, int seed) {
  nlohmann::json links = nlohmann::json::array();
  for (int i = 0; i < lines; ++i) {
    nlohmann::json v = nlohmann::json::array();
    for (int j = 0; j < 50; ++j) v.push_back({(i * 37 + j * 41 + seed) % 2400, (i * 13 + j * 29) % 2400});
    links.push_back({{"type", i % 9}, {"code", 0}, {"vertices", v}});
  }
  return {{"extent", {2400, 2400}},
          {"layers", {{{"class", 3}, {"groups", {{{"kind", "lines"}, {"features", links}}}}}}}};
}
