// Keyword-matcher tries (layout in search/KeywordMatcher.h): two five-level symbol tries
// over place names, their hit entries, an optional one-symbol table, and the data file
// of the names' records {x, y, 8-bit length, name}.
//
// Model (texts UTF-8):
// {
//   "names": [{"name": "신사역", "x": 1, "y": 2,      the name (at most 255 characters)
//              "modes": [0, 1],                      the tries that list it (default [0])
//              "category": 0, "area": 0}],           the hit entry's two indexes
//   "oneSymbolTable": true,                          a table of every name (default none)
//   "tags": [{"mode": 0, "symbols": [20, 20], "tag": 7}]   node tags (default 0)
// }
// Each trie and table offset is relative to the start of `index` and never 0; the
// names' data offsets are relative to the start of `data`. A name's symbols are its
// skeleton (digits, syllables' initial consonants, capital letters; characters up to
// "/" and ":" to "@" dropped) up to the first element no symbol stands for; fewer than
// five symbols are padded with symbol 0 down to the fifth level.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace poiwriter {

struct MatcherFiles {
  std::string index;
  std::string data;
  std::array<uint32_t, 2> trie{};     // first-level table (16-bit count, nodes); child base
  std::array<uint32_t, 2> hits{};     // hit base
  uint32_t oneSymbolTable = 0;        // 0: none
  std::vector<uint32_t> dataOffsets;  // per name of the model
};

bool BuildMatcher(const nlohmann::json& model, MatcherFiles* out, std::string* error);

// The symbols (1-55) of a name's skeleton, as the writer keys it.
std::vector<uint8_t> MatcherSymbols(const std::u16string& name);

}  // namespace poiwriter
