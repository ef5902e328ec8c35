// poiwriter: writes the POI database files "Korea.vpi" and "Korea.vpd" from a JSON
// model (see PoiWriter.h), generates a model, or writes a POI detail database file
// from its model (see DetailWriter.h).
//   poiwriter model.json -o DIR [--model-out built.json]
//   poiwriter generate COUNT SEED -o model.json
//   poiwriter detail model.json -o FILE [--model-out built.json]
// Exit code 0; 1 for a model that cannot be read or built, or a file that cannot be
// written; 2 for a wrong command line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "tools/poiwriter/DetailWriter.h"
#include "tools/poiwriter/PoiWriter.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: poiwriter model.json -o DIR [--model-out built.json]\n"
               "       poiwriter generate COUNT SEED -o model.json\n"
               "       poiwriter detail model.json -o FILE [--model-out built.json]\n");
  return 2;
}

bool ParseNumber(const char* text, uint32_t* value) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  if (end == text || *end != 0 || v > 0xFFFFFFFFul) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Writes Korea.vpi and Korea.vpd into the folder `output`.
bool SaveFiles(const std::string& output, const poiwriter::PoiFiles& files) {
  for (const auto& [name, bytes] : {std::pair<std::string, const std::string*>{"/Korea.vpi", &files.index},
                                    std::pair<std::string, const std::string*>{"/Korea.vpd", &files.data}}) {
    if (!poiwriter::SaveFile(output + name, *bytes)) {
      std::fprintf(stderr, "poiwriter: cannot write %s%s\n", output.c_str(), name.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output, modelOut;
  bool generate = false, detail = false;
  uint32_t count = 0, seed = 0;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (a == "--model-out" && i + 1 < argc) {
      modelOut = argv[++i];
    } else if (positional == 0 && !detail && a == "detail") {
      detail = true;
    } else if (positional == 0 && a == "generate") {
      generate = true;
      ++positional;
    } else if (generate && positional == 1) {
      if (!ParseNumber(argv[i], &count)) return Usage();
      ++positional;
    } else if (generate && positional == 2) {
      if (!ParseNumber(argv[i], &seed)) return Usage();
      ++positional;
    } else if (!generate && positional == 0) {
      input = a;
      ++positional;
    } else {
      return Usage();
    }
  }
  if (output.empty() || (generate ? positional != 3 : input.empty())) return Usage();
  if (generate) {
    if (!poiwriter::SaveFile(output, poiwriter::Generate(count, seed).dump(1) + "\n")) {
      std::fprintf(stderr, "poiwriter: cannot write %s\n", output.c_str());
      return 1;
    }
    return 0;
  }
  std::ifstream in(input);
  if (!in) {
    std::fprintf(stderr, "poiwriter: cannot read %s\n", input.c_str());
    return 1;
  }
  std::string error;
  // Without a model to write back, the POI files are made from the text with the model's
  // POIs held packed: the largest models fit in far less memory.
  if (!detail && modelOut.empty()) {
    poiwriter::PoiFiles files;
    if (!poiwriter::BuildFiles(in, &files, &error)) {
      std::fprintf(stderr, "poiwriter: %s: %s\n", input.c_str(), error.c_str());
      return 1;
    }
    return SaveFiles(output, files) ? 0 : 1;
  }
  nlohmann::json model;
  try {
    model = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "poiwriter: %s: %s\n", input.c_str(), e.what());
    return 1;
  }
  if (detail) {
    poiwriter::DetailFile file;
    if (!poiwriter::BuildDetail(model, &file, &error)) {
      std::fprintf(stderr, "poiwriter: %s: %s\n", input.c_str(), error.c_str());
      return 1;
    }
    if (!poiwriter::SaveFile(output, file.bytes)) {
      std::fprintf(stderr, "poiwriter: cannot write %s\n", output.c_str());
      return 1;
    }
    if (!modelOut.empty() && !poiwriter::SaveFile(modelOut, file.model.dump(1) + "\n")) {
      std::fprintf(stderr, "poiwriter: cannot write %s\n", modelOut.c_str());
      return 1;
    }
    return 0;
  }
  poiwriter::PoiFiles files;
  if (!poiwriter::Build(model, &files, &error)) {
    std::fprintf(stderr, "poiwriter: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  if (!SaveFiles(output, files)) return 1;
  if (!modelOut.empty() && !poiwriter::SaveFile(modelOut, files.model.dump(1) + "\n")) {
    std::fprintf(stderr, "poiwriter: cannot write %s\n", modelOut.c_str());
    return 1;
  }
  return 0;
}
