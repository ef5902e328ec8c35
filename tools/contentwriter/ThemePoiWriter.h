// Theme place file writer (format "themepoi"; layout in content/ThemePoiFormat.h).
//
// Model (texts UTF-8; keys optional unless said otherwise):
// {
//   "format": "themepoi",
//   "version": 65536, "date": 91130, "flag": 0,      head words and the head's byte
//   "name": "서울 맛집",                               the theme's name, up to 255 units
//   "data": "text" or "dataHex": "0102...",           the theme's data block, up to 65535 bytes
//   "places": [{
//     "name": "남산타워",                              required, up to 255 units
//     "kind": 3,                                      the 16-bit kind value
//     "code": "1114010100",                           required, 10 ASCII characters
//     "x": 45727308, "y": 13498668,  or  "at": [126.9882, 37.5512]   (degrees)
//     "phone": "02-3455-9277" | "3455-9277" | {"prefix": 0, "exchange": 3455, "line": 9277},
//                                                     absent: prefix '?', exchange 0, line 0
//     "address": "...", "description": "...",        up to 255 and 65535 units
//     "attachments": [{"hex": "FFD8..."} | {"text": "..."} | {"size": 10, "offset": 7}]
//                                                     up to 4; bytes go behind the detail
//                                                     block, or the raw words as given
//   }],
//   "count": 65535, "firstOffset": 0, "detailBase": 0,   head words set after layout
//   "raw": [{"offset": 200, "hex": "FFFF"}],             bytes patched last
//   "truncate": 114                                      the file cut to that many bytes
// }
// A bad model is refused with a message naming its JSON path ("/places/3/code: ...").
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace contentwriter {

// Builds the file; `layout` (may be null) receives where its parts landed:
// {"firstOffset", "detailBase", "dataOffset", "places": [{"record", "detail",
// "detailOffset", "attachments": [{"offset", "size"}]}]} with absolute file offsets
// (attachment offsets are detail base + their stored offset; 0 for none).
bool BuildThemePoiFile(const nlohmann::json& model, std::string* bytes, nlohmann::json* layout, std::string* error);

// The entry of the format table.
bool BuildThemePoi(const nlohmann::json& model, std::string* bytes, std::string* error);

}  // namespace contentwriter
