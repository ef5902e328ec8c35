// symwriter: writes a symbol file ("MapSymbols.brs", "MapSymbols_320.brs") from a
// JSON description.
//   symwriter desc.json -o out.brs
//
// JSON description:
// {
//   "symbols": [               required; written sorted by identifier (unique unless unchecked)
//     {"id": 5,                required
//      "format": "tga",        "tga" (default: text symbols <= 999 and 2201-2203, pixel-map
//                              symbols 50001, 50003, 50011, 50013, 50021, 50031, 50041) or
//                              "bmp" (bitmap symbols, e.g. sky strips 10000-19999 whose width
//                              is frames x 1200)
//      "width": 24, "height": 24,            required unless "raw"; 1..65535
//      "background": "00000000",             RRGGBB (opaque) or RRGGBBAA; default transparent black
//      "shapes": [                           painted in order over the background
//        {"type": "rect", "x": 0, "y": 0, "w": 24, "h": 24, "colour": "FF0000"},
//        {"type": "circle", "cx": 12, "cy": 12, "r": 8, "colour": "FFFFFF80"},
//        {"type": "polygon", "points": [[0,0],[23,12],[0,23]], "colour": "00FF00"}
//      ],                                    coordinates from the top-left corner, y down
//      BMP only:
//      "bits": 24,                           24, or 8 with a colour table of the distinct colours
//      "imageSize": 0, "fileSize": n, "bitsOffset": n, "colourTableSize": n   header fields
//                                            written instead of the true values
//      "extraBytes": 2,                      zero bytes after the pixels (counted in the file size)
//      Any entry:
//      "raw": "0A0B0C",                      the entry's bytes as hex instead of an image
//      "truncate": 10,                       cut the entry to this many bytes
//      "patch": [{"at": 12, "hex": "FFFF"}]  overwrite bytes of the entry
//     }
//   ],
//   Damaged fixtures (need "unchecked": true):
//   "unchecked": true,
//   "count": 100,              count field instead of the number of entries
//   "index": [{"position": 0, "id": 7, "size": 4096, "offset": 99999}]   index fields overwritten
//   "truncate": 30,            cut the file to this many bytes
//   "extra": 4 | "DEADBEEF"    zero bytes, or these hex bytes, appended
// }
#include "tools/common/JsonWriterCli.h"
#include "tools/symwriter/SymWriter.h"

int main(int argc, char** argv) {
  return RunJsonWriter(
      argc, argv, "symwriter", "out.brs",
      [](const nlohmann::json& desc, std::string* bytes, std::string* error) {
        symwriter::SymbolFile file;
        return symwriter::FromJson(desc, &file, error) && symwriter::Build(file, bytes, error);
      },
      symwriter::SaveFile);
}
