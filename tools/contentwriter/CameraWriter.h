// The camera file writer: a user camera file (".ucf") from a JSON model, of the current
// version 0x20000 or the older 0x10000, sound or with damage asked for by the model.
//
// Model: {"format": "camera", "version": 131072 (or 65536), "date": YYMMDD,
//   "records": [{"id", "state" (0 live, 1 deleted), "name", "text", "x", "y", "kind",
//                "second", "data" (hex, current version only)}], ...}
// The head's end of data, deleted bytes, count and last id are computed from the
// records unless the model gives "endOfData", "deletedBytes", "count" or "lastId". A
// record may give "nameLength", "textLength" or "dataLength" to write another length
// byte or word than its contents have; "cut" ends the file after that many bytes.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace contentwriter {

bool BuildCameraFile(const nlohmann::json& model, std::string* bytes, std::string* error);

}  // namespace contentwriter
