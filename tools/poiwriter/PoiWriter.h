// POI database writer: builds the index file "Korea.vpi" and the data file "Korea.vpd"
// (layouts in search/PoiFormat.h) from a JSON model, and generates models of any size.
//
// Model (texts UTF-8; keys optional unless said otherwise):
// {
//   "version": 65536, "date": 91130,           header words
//   "groups":  [{"code": 50000, "name": "교통", "listed": 1}],       names up to 6 characters
//   "classes": [{"code": 50100, "name": "지하철", "listed": 1}],     names up to 10 characters
//   "kinds":   [{"code": 50102, "name": "지하철역", "listed": 1}],   names up to 255 characters
//   "codes":   [50102, ...],                   the category code list; default: the kinds' codes
//   "dictionary": [{"name": "주유소", "code": 50301}],   sorted by the writer; names up to 20 characters
//   "areas":   [{"code": 11680107, "name": "서울 강남구 신사동"}],   the leaves; the writer sorts
//              them by code and derives the sido, sigungu and dong levels from the codes
//   "pois": [{
//     "name": "신사역", "code": 50102,         code: must be in the code list (required)
//     "area": 11680107,                        an area leaf's code (required)
//     "x": 45727308, "y": 13498668,  or  "at": [127.0203, 37.5163]   (degrees)
//     "phone": "02-545-1234",                  area, exchange, line; absent: no phone
//     "land": {"kind": 0, "main": 123, "sub": 4, "mainBytes": 2, "subBytes": 1},
//                                              bytes default to the fewest that hold the value;
//                                              kind 2 writes the byte counts but no bytes
//     "detail": 2,                             the detail flag byte
//     "children": [3, 4],                      indexes of related POIs in this list
//     "points": [{"x": 1, "y": 2, "name": "1번 출구"}]   or "at" as above
//   }],
//   "header": {"gridDirectoryOffset": 0, "reserved63": 7, ...},   header words set after layout
//   "raw": [{"file": "index" | "data", "offset": 200, "hex": "FFFF"}],  bytes patched last
//   "truncate": {"index": 114, "data": 10}     files cut to that many bytes, last of all
// }
// A bad model is refused with a message naming its JSON path ("/pois/3/code: ...").
#pragma once
#include <cstdint>
#include <istream>
#include <string>

#include <nlohmann/json.hpp>

namespace poiwriter {

struct PoiFiles {
  std::string index;  // Korea.vpi
  std::string data;   // Korea.vpd
  // The model as built: every POI with its "dataOffset", "categoryIndex" and
  // "areaIndex", and "offsets" with the header's words by field name.
  nlohmann::json model;
};

bool Build(const nlohmann::json& model, PoiFiles* out, std::string* error);

// As Build, for the largest models: the model is parsed from `in` with its POIs held
// packed until they are read, and out->model stays empty. The files are the same; a
// text that is no JSON is refused with the parser's message.
bool BuildFiles(std::istream& in, PoiFiles* out, std::string* error);

// A model of `count` POIs from `seed`: Korean, Latin and digit names, stations ending
// in "역", every kind of the category set, areas in several sidos. The same count and
// seed give the same model.
nlohmann::json Generate(uint32_t count, uint32_t seed);

// The index header's word names, as used in "header" and "offsets".
const char* const* HeaderFieldNames(int* count);

bool SaveFile(const std::string& path, const std::string& bytes);

}  // namespace poiwriter
