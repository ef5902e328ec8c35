// skinc: compiles a JSON skin description into a skin archive.
//   skinc desc.json -o out.skn
// On any problem skinc prints "skinc: <json path>: <problem>", exits with 1 and writes
// no output file (usage errors exit with 2).
//
// The description (every field optional unless marked; defaults are the runtime's
// constructor values; unknown fields are refused):
//
// {
//   "width": 800, "height": 480,        required: page width and design height
//   "format": 5,                        the header's format word
//   "rowTextSizes": [12, 12, 12],       list-row text sizes (header bytes 72-74)
//   "pages": [ {
//     "name": "System",                 required, at most 19 UTF-16 units
//     "backgroundFlag": 0, "backgroundColour": "#FFFFFF",
//     "band": [left, top, right, bottom],   default the whole page
//     "layers": [ { "id": 0, "type": "plain" | "list" | n, "flagA": 0, "inactive": 0,
//                   "widgets": [ WIDGET, ... ] } ] } ],
//   "images": [ {                       the image directory, written sorted by name
//     "name": "icon_star_s",            at most 255 units; absent or "" = unnamed
//     "format": "bmp" | "tga" | "jpeg" | n,     required (directory format byte 0, 1, 2)
//     "picture": PICTURE  or  "frames": [PICTURE, ...] (side by side)  or  "hex": "424d..."
//     "frameCount": n } ],              default the number of frames
//   "globals": [ WIDGET, ... ],         global widget list (types other than box, path,
//                                       line and list row write their type byte alone)
//   "texts": [ { "id": 0, "text": "..." } ],   absent = no text table (offset 0);
//                                       written sorted by id; at most 255 units each
//   "raw": {                            applied last, for damaged fixtures
//     "header": { "formatWord", "width", "designHeight", "pageCount", "widgetImageBase",
//                 "directoryOffset", "directoryCount", "directoryImageBase",
//                 "globalOffset", "globalCount", "textOffset", "textCount": value },
//     "bytes": [ { "at": offset | "anchor", "add": n, "u8" | "u16" | "u32" | "hex": value } ],
//     "truncate": length }
// }
// Anchors (absolute offsets of the built archive): "header", "pages", "page[i]",
// "directory", "image[i]" (directory entry i in file order), "imagedata[i]", "globals",
// "global[i]", "texts", "text[i]" (sorted order), "layers[p]", "page[p].layer[l]",
// "page[p].layer[l].widget[w]" (its type byte), "page[p].layer[l].widget[w].imagedata",
// "dirarea", "widgetarea", "end".
//
// WIDGET:
//   "type": "image" | "box" | "path" | "line" | "listrow" | n     required
//   common: "id", "parent" (255), "text", "font": FONT, "transparency" (1), "alpha" (100),
//     "command": [c1, c2] (65535 each), "kind" (box family 1, list row 9, line 0),
//     "links": [up to 16 values] (65535), "rate" (0), "movable" (1), "fixed" (0),
//     "edgeAnchor" (255), "touchable" (1), "tag" (0)
//   line: "lineWidth" (1), "lineColour" ("#000000"), "points": [[x, y], ...]
//   box, listrow: "ellipse" (0), "rounded": [r1, r2, r3, r4] (present = rounded),
//     "anchor": [x, y], STYLE
//   path: "points", STYLE, "lineWidth" and "lineColour" of the line part (default the
//     style's frame width and colour, which replace them when the runtime loads it)
//   image: "rect", "anchor", "stateFrames": [4] ([0, 255, 255, 255]), "name",
//     "format": "bmp" | "tga" (isTga), "noMirror" (1),
//     "picture": PICTURE or "frames": [PICTURE, ...] (placed in the widget image area;
//       frame size, count and a missing rect follow from it), or "offset" and "size",
//     "frameWidth", "frameHeight", "frameCount" (override)
// STYLE: "frameWidth" (1), "frameColour" ("#00C800"),
//   "fill": { "colour" ("#00C800"), "pressed" ("#969600"), "disabled" ("#E4E4E4") }
//     (present = filled), "gradient": { "colour1", "pressed1", "start", "colour2",
//     "pressed2", "end" } (present = gradient), "rect": [left, top, right, bottom]
// FONT (written when size is not 0): "size", "bold" (1), "edgeWeight" (0),
//   "textColour" ("#000000"), "edgeColour", "pressedTextColour", "pressedEdgeColour"
//   ("#FFFFFF"), "textEffect", "paragraph", "abbreviate", "margins": [left, top, right,
//   bottom], "hAlign" (1), "vAlign" (16), "wrap" (0 or 256)
// PICTURE: { "png": "file.png" } (relative to the description's folder) or a fill
//   { "width", "height" (required), "colour": "#RRGGBB", "alpha" (255; below 128 is
//   transparent: the key colour R 0x99 G 0 B 0xFF in a BMP), "border": "#RRGGBB",
//   "shape": "rect" | "ellipse" }
// Colours are "#RRGGBB" (stored as 0x00BBGGRR) or the stored number itself.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/skinc/SkinJson.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: skinc <desc.json> -o <out.skn>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input, output;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) output = argv[++i];
    else if (input.empty() && !a.empty() && a[0] != '-') input = a;
    else return Usage();
  }
  if (input.empty() || output.empty()) return Usage();

  std::ifstream in(input);
  if (!in) {
    std::fprintf(stderr, "skinc: cannot read %s\n", input.c_str());
    return 1;
  }
  nlohmann::json description;
  try {
    description = nlohmann::json::parse(in);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skinc: %s: %s\n", input.c_str(), e.what());
    return 1;
  }
  const size_t slash = input.find_last_of('/');
  const std::string baseDir = slash == std::string::npos ? "." : input.substr(0, slash);
  std::string bytes, error;
  if (!skinw::CompileJson(description, baseDir, &bytes, &error)) {
    std::fprintf(stderr, "skinc: %s\n", error.c_str());
    return 1;
  }
  // Written beside the target first, so that a failed write leaves no partial archive.
  const std::string temp = output + ".tmp";
  if (!skinw::WriteFile(temp, bytes) || std::rename(temp.c_str(), output.c_str()) != 0) {
    std::remove(temp.c_str());
    std::fprintf(stderr, "skinc: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
