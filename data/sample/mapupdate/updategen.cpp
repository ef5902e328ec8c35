// updategen: turns the sample map update (update.json) into vmatool's parcel
// descriptions, one per changed parcel: the sample map's block of that cell (from
// mapgen's map description) with the update's features added to their layer slots,
// stamped with the update's date and generation.
//
//   updategen <korea_map.json> <update.json> <out folder>
//
// Writes <out folder>/L_c1_r1_c2_r2_c3_r3.json for `vmatool parcel`.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

using nlohmann::json;

namespace {

// Prints to stderr and exits with 1. Being [[noreturn]], it lets Load and FindBlock end on a call
// to it without returning a value.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "updategen: %s\n", what.c_str());
  std::exit(1);
}

json Load(const char* path) {
  std::ifstream in(path);
  if (!in) Die(std::string("cannot read ") + path);
  try {
    // The last two arguments make the parser throw on bad input, which the catch below reports
    // with the path, and skip comments in the file.
    return json::parse(in, nullptr, true, true);
  } catch (const std::exception& e) {
    Die(std::string(path) + ": " + e.what());
  }
}

// "YYYY/MM/DD/HH/MM" as a version stamp.
uint32_t PackDate(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  char tail = 0;
  // The %c catches anything after the minutes: an exact date fills five fields, a trailing
  // character makes six and is refused. The years 2000 to 3023 are what the ten year bits of the
  // stamp can hold.
  if (std::sscanf(text.c_str(), "%d/%d/%d/%d/%d%c", &y, &mo, &d, &h, &mi, &tail) != 5 || y < 2000 || y > 3023 ||
      mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59)
    Die("the date is not YYYY/MM/DD/HH/MM: " + text);
  // Minutes start at bit 2, hours at 8, days at 13, months at 18 and years since 2000 at 22, so a
  // later date gives a larger stamp. 2024/05/06/07/08 becomes 0x0614C720.
  return static_cast<uint32_t>(y - 2000) << 22 | static_cast<uint32_t>(mo) << 18 | static_cast<uint32_t>(d) << 13 |
         static_cast<uint32_t>(h) << 8 | static_cast<uint32_t>(mi) << 2;
}

json& FindBlock(json& map, int level, const json& cell) {
  for (json& l : map.at("levels")) {
    if (l.at("level") != level) continue;
    for (json& p : l.at("parcels")) {
      // The reference points into map; main copies the block before adding to it.
      if (p.at("cell") == cell) return p.at("block");
    }
  }
  Die("the sample map has no parcel at level " + std::to_string(level) + " cell " + cell.dump());
}

void AddLayer(json& block, const json& change) {
  const size_t slot = change.at("slot").get<size_t>();
  json& layers = block["layers"];
  while (layers.size() <= slot) layers.push_back(nullptr);
  // Taken after the padding, because push_back may move the elements. For slot 5 in a list of
  // three, three nulls are added first so that index 5 exists.
  json& layer = layers[slot];
  if (layer.is_null()) layer = {{"class", change.at("class")}, {"groups", json::array()}};
  if (layer.at("class") != change.at("class")) Die("slot " + std::to_string(slot) + " holds another class");
  for (json& g : layer["groups"]) {
    // Features join an existing group of their kind, since BgLayer keeps only the last group of a
    // kind and a second one would hide the first.
    if (g.at("kind") == change.at("kind")) {
      for (const json& f : change.at("features")) g["features"].push_back(f);
      return;
    }
  }
  layer["groups"].push_back({{"kind", change.at("kind")}, {"features", change.at("features")}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: updategen <korea_map.json> <update.json> <out folder>\n");
    return 2;
  }
  json map = Load(argv[1]);
  const json update = Load(argv[2]);
  const std::filesystem::path out = argv[3];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  try {
    const uint32_t stamp = PackDate(update.at("date").get<std::string>());
    const uint32_t generation = update.at("generation").get<uint32_t>();
    for (const json& change : update.at("changes")) {
      const int level = change.at("level").get<int>();
      const json& cell = change.at("cell");
      json block = FindBlock(map, level, cell);
      for (const json& layer : change.at("layers")) AddLayer(block, layer);
      std::string name = std::to_string(level);
      for (const json& c : cell) name += "_" + std::to_string(c.get<int>());
      const json parcel = {
          {"stamp", stamp}, {"generation", generation}, {"flags", map.value("flags", 0u)}, {"block", block}};
      std::ofstream file(out / (name + ".json"));
      file << parcel.dump() << "\n";
      // An output folder that could not be created also shows up here, as ec is not examined.
      if (!file) Die("cannot write " + (out / (name + ".json")).string());
    }
  } catch (const json::exception& e) {
    Die(std::string("bad update description: ") + e.what());
  }
  return 0;
}
