// History list files ("RecentData.bin", "InputHistory.bin" and the third list) from a
// JSON model, sound or damaged on purpose.
//
// Model (texts UTF-8):
// {
//   "format": "history",
//   "list": "recent" | "keywords" | "places",
//   "version": 327680,              header word (default: the list's own)
//   "date": 91130,                  header date YYMMDD (default 91130)
//   "entries": [ ... ],             newest first; entry i gets slot count - i unless it
//                                   names its own "slot", so the oldest is slot 1
//   "head": {"count": 3, "oldest": 1, "newest": 3},   overrides of the computed head
//   "patch": [{"offset": 12, "bytes": [0, 1]}],        bytes laid over the result
//   "truncate": 11                  cut the file to this many bytes
// }
// Entries:
//   recent:   {"name", "x", "y", "category", "area", "kind", "phoneArea", "phoneExchange",
//              "phoneLine"}
//   keywords: {"keyword", "kind", "block": [32 bytes]}
//   places:   {"name", "values": [5 numbers], "kind"}
//   each may give "slot" and "nameLength" (the length byte, default the name's length).
// Links are those the list itself writes: the newest's next link and the oldest's
// previous link hold the slot itself. A slot's bytes past its name are not written, and
// the file ends where the last written byte does.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace contentwriter {

bool BuildHistory(const nlohmann::json& model, std::string* bytes, std::string* error);

}  // namespace contentwriter
