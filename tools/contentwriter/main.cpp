// contentwriter: writes one user content file (a history list, a camera file or a theme
// place file) from a JSON model whose "format" names its kind.
//   contentwriter model.json -o FILE
// Exit code 0; 1 for a model that cannot be read or built, or a file that cannot be
// written; 2 for a wrong command line.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/contentwriter/content_writer.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: contentwriter model.json -o FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      output = argv[++i];
    } else if (input.empty()) {
      input = a;
    } else {
      return Usage();
    }
  }
  if (input.empty() || output.empty()) return Usage();
  nlohmann::json model;
  try {
    std::ifstream in(input);
    if (!in) {
      std::fprintf(stderr, "contentwriter: cannot read %s\n", input.c_str());
      return 1;
    }
    model = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "contentwriter: %s: %s\n", input.c_str(), e.what());
    return 1;
  }
  std::string bytes, error;
  if (!contentwriter::Build(model, &bytes, &error)) {
    std::fprintf(stderr, "contentwriter: %s: %s\n", input.c_str(), error.c_str());
    return 1;
  }
  if (!contentwriter::SaveFile(output, bytes)) {
    std::fprintf(stderr, "contentwriter: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
