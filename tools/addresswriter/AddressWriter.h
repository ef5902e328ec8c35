// Address database writer: builds "Korea.vad" (layout in search/AddressFormat.h) from a
// JSON model.
//
// Model (texts UTF-8; keys optional unless said otherwise):
// {
//   "version": 65536, "date": 91130,            header words
//   "tree": [{                                  the level-1 list (at most 255 items)
//     "id": 11, "name": "서울특별시",            id 0-65535 (required), name up to 255 characters
//     "short": "서울",                           level 1: the short name, up to 2 characters
//     "children": [...],                        levels 1-3: the child list (levels 1 and 2
//                                               always have one, empty when absent)
//     "values": [0, 0]                          items without children: value 1 and value 2
//   }],
//   Every list is written in UTF-16 code-unit order of its names; a list whose
//   initial-consonant or digit/capital group would not be one run is refused.
//   "search": [{                                the search records
//     "id": 16843008  or  "path": [1, 1, 2, 0], the id, or the id made of four path bytes
//     "area": 11680107, "x": 45727308, "y": 13498668  or  "at": [127.02, 37.51],
//     "name": "신사동", "text": "서울 강남구 신사동"  name (CP949, up to 255 characters), full text
//   }],
//   "texts": [{"key": 11680107, "a": "서울특별시 강남구 신사동", "b": "서울 강남구 신사동",
//              "extra": [0, 0, 0]}],          keys unique; texts up to 31 characters
//   "header": {"level1Count": 300, "textCount": 9, ...},   header fields set after layout
//   "raw": [{"offset": 200, "hex": "FFFF"}],     bytes patched last
//   "truncate": 36                               the file cut to that many bytes, last of all
// }
// A bad model is refused with a message naming its JSON path ("/search/3/name: ...").
#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace addresswriter {

struct AddressFile {
  std::string bytes;
  // "offsets": the header's fields by name (as in "header"), after layout;
  // "records": each search record's offset from the record base, in model order.
  nlohmann::json model;
};

bool Build(const nlohmann::json& model, AddressFile* out, std::string* error);

bool SaveFile(const std::string& path, const std::string& bytes);

}  // namespace addresswriter
