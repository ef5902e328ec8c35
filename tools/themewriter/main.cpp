// themewriter: writes a theme style file ("MapThemeStyle.bin", "MapThemeStyle_320.bin")
// from a JSON description.
//   themewriter desc.json -o out.bin
//
// JSON description (every key optional unless said otherwise):
// {
//   "version": 1,              header version (logged by the display, not checked)
//   "levels": 12,              level count, at most 12
//   "reserved": 0,             the reserved header count
//   "pens": [                  1-based entries of passes 0 and 1
//     {"colour": "0000FF",     0x00BBGGRR as a hex text (red in the low byte) or a number; required
//      "width": 9,             line width x 3 (lines are drawn width/3, traffic width/2)
//      "style": 0,
//      "repeat": 1}            the same pen this many times
//   ],
//   "brushes": [{"colour": "C0C0C0", "extra": 0, "repeat": 1}],   pass 2 and canvas entries
//   "fonts": [{"text": "000000", "edge": "FFFFFF", "size": 14,
//              "bold": 0, "flag1": 0, "edgeWeight": 2,           or "flags": raw u16
//              "repeat": 1}],
//   "description": "text",
//   "sections": {              road, background, route, traffic, font, canvas, building
//     "road": [                one block per level, level 1 first; fewer blocks than
//                              levels repeat the last one; a missing section has 0 classes
//       [ {"class": 0, "entries": [1, 2, 3], "desc": ""} ],         a block: its class records
//       {"count": 9, "classes": [ ... ]}                            a block with a forced class count
//     ]
//   },
//   Entries per record: road, background, building 3 (pen, pen, brush); route, traffic 2
//   (pen, pen); font 1 (font); canvas 1 (brush). Class numbers below 8, 128, 8, 4, 20, 32, 64.
//
//   Damaged fixtures (need "unchecked": true; otherwise the writer refuses anything the
//   display would reject):
//   "unchecked": true,
//   "penCount": 1025, "brushCount": n, "fontCount": n    header counts instead of the table sizes
//   "descLength": 256          description length written with that many filler bytes
//                              (also per class record: {"class":0, "entries":[...], "descLength":256})
//   "truncate": 100            cut the file to this many bytes
//   "extra": 4 | "DEADBEEF"    append that many zero bytes, or these hex bytes
// }
#include "tools/common/JsonWriterCli.h"
#include "tools/themewriter/ThemeWriter.h"

int main(int argc, char** argv) {
  return RunJsonWriter(
      argc, argv, "themewriter", "out.bin",
      [](const nlohmann::json& desc, std::string* bytes, std::string* error) {
        themewriter::Theme theme;
        return themewriter::FromJson(desc, &theme, error) && themewriter::Build(theme, bytes, error);
      },
      themewriter::SaveFile);
}
