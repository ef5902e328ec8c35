// The sample server's drawn pictures: a fill with a band colour laid over it, shared by
// the tools that write the sample pictures and the sample theme previews.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

namespace samplefill {

// RGB pixels, WIDTH x HEIGHT, of a description {"fill": [r, g, b], "band": [r, g, b],
// "pattern": "band" | "stripes" | "circle"}: the band colour as a diagonal band (the
// default), horizontal stripes or a centred disc. Throws nlohmann::json::exception when
// a colour is missing or short.
std::vector<uint8_t> Fill(const nlohmann::json& p, int width, int height);

}  // namespace samplefill
