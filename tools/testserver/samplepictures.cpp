// samplepictures: writes the sample server's pictures, described as fills in a JSON
// file, as JPEG files: NAME_image.jpg and NAME_thumbnail.jpg in the output folder, at
// the file's two sizes.
//
//   samplepictures DESCRIPTIONS.json OUTPUT_DIR
//
// A picture: {"name": ..., "fill": [r, g, b], "band": [r, g, b], "pattern": "band" |
// "stripes" | "circle"}: the fill with the band colour laid over it as a diagonal band,
// horizontal stripes or a centred disc.
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/imgwriters/ImgWriters.h"
#include "tools/testserver/SampleFill.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: samplepictures DESCRIPTIONS.json OUTPUT_DIR\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    fprintf(stderr, "samplepictures: %s is not a JSON object\n", argv[1]);
    return 1;
  }
  try {
    const auto image = doc.at("size").at("image").get<std::vector<int>>();
    const auto thumbnail = doc.at("size").at("thumbnail").get<std::vector<int>>();
    imgw::JpegOptions options;
    options.quality = 70;
    for (const auto& p : doc.at("pictures")) {
      const std::string base = std::string(argv[2]) + "/" + p.at("name").get<std::string>();
      for (const auto& [suffix, size] :
           {std::make_pair("_image.jpg", image), std::make_pair("_thumbnail.jpg", thumbnail)}) {
        const std::string jpeg =
            imgw::WriteJpeg(options, size.at(0), size.at(1), samplefill::Fill(p, size.at(0), size.at(1)));
        if (jpeg.empty() || !imgw::SaveFile(base + suffix, jpeg)) {
          fprintf(stderr, "samplepictures: cannot write %s%s\n", base.c_str(), suffix);
          return 1;
        }
      }
    }
  } catch (const nlohmann::json::exception& e) {
    fprintf(stderr, "samplepictures: %s\n", e.what());
    return 1;
  }
  return 0;
}
