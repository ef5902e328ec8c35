/*
 * Picks, pixel by pixel from the top row down, between two colours by integer arithmetic scaled to
 * the picture's size, so equal descriptions and sizes give equal bytes.
 */
#include "tools/testserver/SampleFill.h"

#include <string>

namespace samplefill {

std::vector<uint8_t> Fill(const nlohmann::json& p, int width, int height) {
  const auto fill = p.at("fill").get<std::vector<int>>();
  const auto band = p.at("band").get<std::vector<int>>();
  const std::string pattern = p.value("pattern", std::string("band"));
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool on = false;
      if (pattern == "stripes") {
        // Eight bands, the odd ones on: at height 80, rows 10 to 19 give 1.
        on = (y * 8 / height) % 2 == 1;
      } else if (pattern == "circle") {
        const int dx = 2 * x - width, dy = 2 * y - height;
        on = dx * dx + dy * dy < height * height / 2;
      } else {
        // At 90 x 60, x = 45 puts the centre at y = 30, with |d| below 10.
        const int d = x * height / width - y;
        on = d > -height / 6 && d < height / 6;
      }
      const auto& c = on ? band : fill;
      for (int i = 0; i < 3; ++i) out.push_back(static_cast<uint8_t>(c.at(static_cast<size_t>(i))));
    }
  }
  return out;
}

}  // namespace samplefill
