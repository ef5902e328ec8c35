// The category section of the POI index: POIs by category code and sido through a
// four-level trie (group, class, kind, sido), and the category word dictionary.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "include/ZefRecords.h"
#include "search/PoiFormat.h"

namespace zef {

class PoiDatabase;

class CategorySection {
 public:
  // The most codes one word gives (the caller's list holds this many).
  static constexpr int kMaxWordCodes = 32;

  explicit CategorySection(PoiDatabase* db);

  // Reads the first trie level and the dictionary; false when the section is absent.
  bool Init();
  void Release();

  // The codes of a category word: the fixed lists of the six special words, else every
  // dictionary entry of that exact name. Returns their number (at most kMaxWordCodes).
  int32_t FindCategoryCodes(const std::u16string& word, int32_t* codes) const;
  // The code of an exact dictionary name, or -1.
  int32_t GetCodeByName(const std::u16string& name) const;
  // The hits of (code, sido), sido 0 for all: the sum of the trie's runs.
  uint32_t CountCategory(int32_t code, int32_t sido);
  // Reads the hits of (code, sido); with `append` behind the hits held. The raw hits
  // end sorted by data offset. Returns their total.
  uint32_t SearchCategory(int32_t code, int32_t sido, bool append);

  // Builds the visible hits for a result kind; returns their count.
  uint32_t Filter(int32_t kind);
  uint32_t rawCount() const { return static_cast<uint32_t>(raw_.size()); }
  uint32_t hitCount() const { return static_cast<uint32_t>(visible_.size()); }
  const std::vector<poi::HitEntry>& raw() const { return raw_; }
  // Data offset of visible hit i; false out of range.
  bool DataOffsetAt(uint32_t index, uint32_t* offset) const;
  bool ReadRecord(uint32_t index, PoiRecord* out) const;

  const std::vector<poi::CategoryEntry>& dictionary() const { return dictionary_; }

 private:
  struct Run {
    uint32_t offset;
    uint32_t count;
  };
  // The leaf runs of the trie key of (code, sido).
  std::vector<Run> Walk(int32_t code, int32_t sido) const;
  bool ReadLevel(uint32_t offset, uint32_t count, std::vector<poi::KeyedEntry>* out) const;

  PoiDatabase* db_;
  bool present_ = false;
  std::vector<poi::KeyedEntry> firstLevel_;
  std::vector<poi::CategoryEntry> dictionary_;
  std::vector<poi::HitEntry> raw_;
  struct Visible {
    uint32_t rawIndex;
    uint32_t distance;
  };
  std::vector<Visible> visible_;
};

}  // namespace zef
