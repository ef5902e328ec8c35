// The map archive writer and reader used by vmatool and by the tests: builds an
// archive (header, descriptor, area table, parcel index, directory blocks, parcel
// blocks) from the JSON map description and turns an archive back into it.
//
// JSON map description (integers unless said):
// {
//   "format": "1.04.06", "date": "YYYY/MM/DD/HH",
//   "enciphered": bool (false), "protection": raw word 112 (default: tie << 8 | enciphered),
//   "word116": 0, "word144": 0, "flags": map flags (bit 0 CP949 names, bit 2 3-byte vertices),
//   "bounds": [minX, minY, maxX, maxY],
//   "areas": [{"code", "name", "children": [...]}],
//   "inexact": bool (false: every grid division must be exact),
//   "layoutFaults": {"directoryAfterParcels": bool, "overlapParcel": k} (for tests: archives breaking
//               the layout the archive rebuild relies on: the last directory block moved behind the
//               parcel blocks; parcel k's record (file order) pointing into the middle of parcel k - 1),
//   "levels": [{"level", "tier1": [cols, rows], "tier2": [..], "tier3": [..], "extent": [x, y],
//               "parcels": [{"cell": [c1, r1, c2, r2, c3, r3], "stamp" (default: the date),
//                            "generation" (10000), "extra": [16 bytes] (optional), "block": {...}}]}]
// }
// Block: {"extent": [w, h] raw words, "word12", "word11" (optional header words),
//         "noTables": bool (sets F bit 13), "layers": [layer or null], "names": [name layer or null]}
// Layer: {"class", "area": bool, "groups": [{"kind": "lines" | "polygons", "features": [...]}]}
// Feature: {"type", "code", "copy": bool, "vertices": [[x, y], ...], "items2": [...], "items4": [...],
//           "name": text (optional), "longName": bool (allows a name over 254 bytes)}
// Name layer: {"class", "groups": [{"group": 0..2, "names": [{"value", "class", "x", "y", "angle"
//              (optional, 2-degree steps), "text"}]}]}
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "parceldata/VmaCipher.h"

namespace vmawriter {

struct ParcelPlace {
  uint8_t level = 0;
  uint8_t cell[6] = {};
  uint32_t offset = 0;  // file offset of the parcel block
  uint32_t size = 0;
  uint32_t stamp = 0;
  uint32_t generation = 0;
  uint32_t recordPos = 0;  // file offset of its directory record
};

struct Archive {
  std::vector<uint8_t> bytes;
  uint32_t indexOffset = 0;
  uint32_t indexSize = 0;
  uint32_t areaSize = 0;                // 0 when the map has no areas
  std::vector<uint32_t> descriptorPos;  // file offset of each level descriptor
  std::vector<ParcelPlace> parcels;     // in file order
};

// Version stamp of a date: (year - 2000) << 22 | month << 18 | day << 13 | hour << 8 | minute << 2.
uint32_t PackStamp(int year, int month, int day, int hour, int minute);

bool Build(const nlohmann::json& map, const vmacipher::KeyBase& base, Archive* out, std::string* error);
bool BuildBlock(const nlohmann::json& block, uint16_t mapFlags, std::vector<uint8_t>* out, std::string* error);
// A parcel file: uint32 stamp, uint32 generation, the block.
std::vector<uint8_t> ParcelFile(uint32_t stamp, uint32_t generation, const std::vector<uint8_t>& block);

bool Dump(const std::vector<uint8_t>& file, const vmacipher::KeyBase& base, nlohmann::json* out, std::string* error);
bool DumpBlock(const uint8_t* data, uint32_t size, uint16_t mapFlags, nlohmann::json* out, std::string* error);

bool ReadFile(const std::string& nativePath, std::vector<uint8_t>* out);
bool WriteFile(const std::string& nativePath, const std::vector<uint8_t>& bytes);

}  // namespace vmawriter
