// POI detail database writer: builds the one file of the detail database (layout in
// search/DetailFormat.h) from a JSON model. The category name block, the area tables
// and the record section's first grid come from the POI writer, the keyword matcher's
// tries from the matcher writer; the name index, the category tree, the second grid,
// the place records, the detail blocks and the optional sixth section are written here.
//
// Model (texts UTF-8; keys optional unless said otherwise):
// {
//   "version": 65536, "date": 91130,
//   "groups", "classes", "kinds", "codes":   as for the POI writer (PoiWriter.h)
//   "areas":  [{"code": 11680107}],          the leaves; levels derived from the codes
//   "places": [{
//     "name": "신사약국", "code": 50301,      code in the code list (required)
//     "area": 11680107,                       a leaf's code (required)
//     "x": 45727308, "y": 13498668,  or  "at": [127.0203, 37.5163]
//     "kind": 3,                              the kind byte
//     "phone": "02-35-0007" | "35-0007" | {"prefix": 27, "exchange": 16419, "line": 7},
//                                             the exchange's digit count gives bits 14-15
//     "address": "서울 강남구 신사동 1",
//     "details": {                            present: the record has detail offsets
//       "extra": 9,                           the extra value
//       "A": {"flags": 1, "open": 900, "close": 3660, "holidayOpen": 0, "holidayClose": 1},
//       "B": {"seat": 41, "texts": ["창가석", "", "단체석"]},
//       "C": {"spaces": 20, "free": 5, "freeMinutes": 30, "baseMinutes": 30, "baseFee": 1000,
//             "extraMinutes": 65535, "extraFee": 1000, "text": "발렛"},
//       "D": {"flags": 23, "memberWeekday": 100000, "generalWeekday": 150000,
//             "memberWeekend": 120000, "generalWeekend": 180000, "text": "예약필수"},
//       "E": {"equipment": 15, "pairs": [["그늘집", "2곳"], ["락커", ""]], "end": true},
//       "F": {"text": "주말 휴무", "pairs": [[5, 100]], "end": true},
//       any kind also as {"hex": "0102"}: the block's raw bytes
//       "offsets": [0, 4294967295, ...]       the six offsets as written, overriding
//     },
//     "names": [0, 1],                        the name index tries that list it (default [0])
//     "matcherModes": [0],                    the matcher tries that list it (default [0])
//     "matcherName": "…"                      the name the matcher keys it by (default its name)
//   }],
//   "sections": {"record": true, "secondGrid": true, "matcher": true, "names": true,
//                "category": true, "sixth": {"value": 7, "word": 9}},   default all but sixth
//   "tags": [...],                            matcher node tags (MatcherWriter.h)
//   "header": {"recordGrid": 0, ...},         header words set after layout (by field name)
//   "raw": [{"offset": 200, "hex": "FFFF"}],  bytes patched last
//   "truncate": 118                           the file cut to that many bytes, last of all
// }
// A bad model is refused with a message naming its JSON path ("/places/3/code: ...").
#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace poiwriter {

struct DetailFile {
  std::string bytes;
  // The model as built: "offsets" with the header's words by field name, and per place
  // "recordOffset" (relative to Q), "at" (absolute), "categoryIndex", "areaIndex" and
  // "blocks" (six absolute block offsets, null where there is none).
  nlohmann::json model;
};

bool BuildDetail(const nlohmann::json& model, DetailFile* out, std::string* error);

// The header's word names, as used in "header" and "offsets".
const char* const* DetailHeaderFieldNames(int* count);

// A model of the sample map's area (서울 > 강남구, 서초구, 용산구 > six dongs): places with
// every kind of detail block and every form of telephone number, the keyword matcher,
// the name index and the category tree. For the tests and the fuzz seeds; the program
// opens no detail database.
nlohmann::json SampleDetailModel();

}  // namespace poiwriter
