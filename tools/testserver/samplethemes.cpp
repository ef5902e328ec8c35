// samplethemes: writes the sample theme service's files from their descriptions: for
// each theme ID.bin, the theme place file of its places, and, when it has a preview,
// ID.jpg drawn from its fill at the file's preview size.
//
//   samplethemes THEMES.json OUTPUT_DIR
//
// A preview: {"fill": [r, g, b], "band": [r, g, b], "pattern": "band" | "stripes" |
// "circle"}: the fill with the band colour laid over it as a diagonal band, horizontal
// stripes or a centred disc. The places are theme place file places (see
// tools/contentwriter/ThemePoiWriter.h).
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/contentwriter/ThemePoiWriter.h"
#include "tools/imgwriters/ImgWriters.h"
#include "tools/testserver/SampleFill.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: samplethemes THEMES.json OUTPUT_DIR\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    fprintf(stderr, "samplethemes: %s is not a JSON object\n", argv[1]);
    return 1;
  }
  try {
    const auto size = doc.at("previewSize").get<std::vector<int>>();
    imgw::JpegOptions options;
    options.quality = 70;
    for (const auto& t : doc.at("themes")) {
      const std::string base = std::string(argv[2]) + "/" + std::to_string(t.at("id").get<int>());
      nlohmann::json model = {{"format", "themepoi"}, {"name", t.at("name")}, {"places", t.at("places")}};
      std::string bytes, error;
      if (!contentwriter::BuildThemePoiFile(model, &bytes, nullptr, &error)) {
        fprintf(stderr, "samplethemes: theme %s: %s\n", base.c_str(), error.c_str());
        return 1;
      }
      if (!imgw::SaveFile(base + ".bin", bytes)) {
        fprintf(stderr, "samplethemes: cannot write %s.bin\n", base.c_str());
        return 1;
      }
      if (!t.contains("preview") || t.at("preview").is_null()) continue;
      const std::string jpeg =
          imgw::WriteJpeg(options, size.at(0), size.at(1), samplefill::Fill(t.at("preview"), size.at(0), size.at(1)));
      if (jpeg.empty() || !imgw::SaveFile(base + ".jpg", jpeg)) {
        fprintf(stderr, "samplethemes: cannot write %s.jpg\n", base.c_str());
        return 1;
      }
    }
  } catch (const nlohmann::json::exception& e) {
    fprintf(stderr, "samplethemes: %s\n", e.what());
    return 1;
  }
  return 0;
}
