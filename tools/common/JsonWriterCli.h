// The command line of the JSON-driven file writers: "<tool> desc.json -o out".
#pragma once
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

// Reads the description, builds the file's bytes and saves them. Exit code 0; 1 for a
// description that cannot be read or built, or a file that cannot be written; 2 for a
// wrong command line. Messages name the tool and the description.
inline int RunJsonWriter(
    int argc, char** argv, const char* tool, const char* outName,
    const std::function<bool(const nlohmann::json& desc, std::string* bytes, std::string* error)>& build,
    const std::function<bool(const std::string& path, const std::string& bytes)>& save) {
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (input.empty()) {
      input = a;
    } else {
      input.clear();
      break;
    }
  }
  if (input.empty() || output.empty()) {
    std::fprintf(stderr, "usage: %s desc.json -o %s\n", tool, outName);
    return 2;
  }
  nlohmann::json desc;
  try {
    std::ifstream in(input);
    if (!in) {
      std::fprintf(stderr, "%s: cannot read %s\n", tool, input.c_str());
      return 1;
    }
    desc = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s: %s\n", tool, input.c_str(), e.what());
    return 1;
  }
  std::string error, bytes;
  if (!build(desc, &bytes, &error)) {
    std::fprintf(stderr, "%s: %s: %s\n", tool, input.c_str(), error.c_str());
    return 1;
  }
  if (!save(output, bytes)) {
    std::fprintf(stderr, "%s: cannot write %s\n", tool, output.c_str());
    return 1;
  }
  return 0;
}
