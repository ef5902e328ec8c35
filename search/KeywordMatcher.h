// KeywordMatcher: place names searched by key symbols typed on a reduced keypad. A
// keyword is a zero-terminated string of symbols 1 to 55 (digits 1-9, 0 as 10, the 19
// initial consonants as 11-29, A-Z as 30-55); a name matches when its consonant
// skeleton (digits, every syllable's initial consonant, capital letters; punctuation
// dropped) begins with the keyword. Two symbol tries (modes 0 and 1) of five levels
// lie in an index file, the names in a data file of records {x, y, 8-bit length, name}.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "search/PoiFormat.h"

struct mFile;

namespace zef {

namespace poi {
#pragma pack(push, 1)
struct MatcherNode {
  uint8_t symbol;
  uint32_t hitCount;
  uint32_t offset;  // levels 1-4: children at the trie base + offset; level 5: hits at the hit base + offset
  uint32_t childCount;
  uint32_t followSetA;  // bit i - 1: symbol i (1-32) follows this prefix
  uint32_t followSetB;  // bit i - 33: symbol i (33-55) follows
  uint8_t tag;
};
#pragma pack(pop)
static_assert(sizeof(MatcherNode) == 22);

constexpr int kMatcherDepth = 5;
constexpr int kMatcherSymbols = 55;
// The comparison value of a symbol (what the name skeleton holds); 0 for none.
constexpr char16_t MatcherSymbolValue(int symbol) {
  return symbol >= 1 && symbol <= 9     ? static_cast<char16_t>(u'0' + symbol)
         : symbol == 10                 ? u'0'
         : symbol >= 11 && symbol <= 29 ? static_cast<char16_t>(symbol - 11)
         : symbol >= 30 && symbol <= 55 ? static_cast<char16_t>(u'A' + symbol - 30)
                                        : 0;
}
}  // namespace poi

class KeywordMatcher {
 public:
  struct Tables {
    std::array<uint32_t, 2> trie{};  // first-level table (16-bit count, nodes) and child base, per mode; 0 = none
    std::array<uint32_t, 2> hits{};  // hit base per mode
    uint32_t oneSymbolTable = 0;     // 16-bit count, then hit entries; 0 = none
    uint32_t dataBase = 0;           // data offsets count from here
  };

  // Reads both modes' first levels; a mode whose table does not fit the file is empty.
  KeywordMatcher(mFile* index, mFile* data, const Tables& tables);

  // The number of names under a keyword of 1 to 5 symbols, its node's tag and the
  // symbols that can follow (followOut[i - 1] = 1; 55 bytes the caller zeroed). Longer
  // keywords are searched as by SearchSymbols. 0 for no node or an invalid symbol.
  int32_t NextSymbols(int32_t mode, const uint8_t* keyword, uint8_t* tagOut, uint8_t* followOut);
  // Finds the names matching the keyword; the hits stay for the caller's pages.
  int32_t SearchSymbols(int32_t mode, const uint8_t* keyword);
  void Release();
  const std::vector<poi::HitEntry>& hits() const { return hits_; }

 private:
  bool ReadIndex(uint64_t offset, void* buffer, uint64_t size) const;
  bool ReadNodes(uint64_t offset, uint32_t count, std::vector<poi::MatcherNode>* out) const;
  // The skeleton of the name of the record at `dataOffset`; false when not in the file.
  bool ReadSkeleton(uint32_t dataOffset, std::u16string* skeleton) const;

  mFile* index_;
  mFile* data_;
  Tables tables_;
  uint64_t indexSize_ = 0;
  uint64_t dataSize_ = 0;
  std::array<std::vector<poi::MatcherNode>, 2> first_;
  std::vector<poi::HitEntry> hits_;
};

}  // namespace zef
