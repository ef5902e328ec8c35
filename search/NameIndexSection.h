// NameIndexSection: POIs by the characters of their names. Two five-level tries over
// the names reduced to their search characters (the whole-name trie and the word trie),
// the initial-consonant trie that both share for keywords typed with consonants, and
// the one-character table. Only the first trie levels live in memory; every deeper
// level, every hit run and every name is read from the files when a search needs it.
//
// Keywords are upper-cased (a to z) and cut to 31 characters. Up to 5 characters the
// tries alone decide; a longer keyword reads each candidate's name and compares it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "include/ZefRecords.h"
#include "search/PoiFormat.h"
#include "search/PoiRecordSection.h"

namespace zef {

class PoiDatabase;

class NameIndexSection : public PagedSection {
 public:
  static constexpr int kWholeNameTrie = 0;
  static constexpr int kWordTrie = 1;
  static constexpr int kMaxKeywordChars = 31;
  static constexpr int kMaxWordChars = 24;
  static constexpr int kMaxWords = 3;

  // The section of an opened database, or null when its tables do not fit the index
  // file (logged once) or the database has none.
  static std::unique_ptr<NameIndexSection> Create(const PoiDatabase& db);

  // Hits of the keyword in the whole-name trie (prefix of the name) or the word trie
  // (prefix of a word; the name must contain longer keywords). One character: the
  // names that begin with exactly that character.
  int32_t SearchName(int trie, const char16_t* keyword);
  // Every word (separator 0: blank, 1: colon; at most 3 words of at most 24
  // characters) must be found in the word trie; hits in the first word's order.
  int32_t SearchWords(const char16_t* keyword, int separator);
  // Names whose initial consonants begin with the keyword's and whose syllables differ
  // from it only slightly in vowel and final consonant.
  int32_t SearchFuzzy(const char16_t* keyword);
  // The number of hits of a keyword typed one character at a time: the walk of the
  // previous call is kept when the keyword extends or shortens it.
  int32_t CountPrefix(int trie, const char16_t* keyword);

  // Frees the hits, the visible hits and the result page.
  void Release();
  // The hits of the last search (the raw hits), by data offset ascending.
  const std::vector<poi::HitEntry>& raw() const { return hits_; }
  uint32_t rawCount() const { return static_cast<uint32_t>(hits_.size()); }

  // The visible hits: after a search every raw hit; Filter builds them anew for a
  // result kind with the database's filters. Returns their count.
  uint32_t Filter(int32_t kind);
  uint32_t hitCount() const { return static_cast<uint32_t>(visible_.size()); }
  // Data offset of visible hit i; false out of range.
  bool DataOffsetAt(uint32_t index, uint32_t* offset) const;
  bool ReadRecord(uint32_t index, PoiRecord* out) const;

  uint32_t HitCount() const override { return hitCount(); }
  bool FirstHit() override;
  bool NextHit() override;
  bool MoveToHit(uint32_t index) override;
  bool ReadPageRecord(PoiRecord* out) override;

 private:
  struct Block {
    uint32_t hitCount;
    uint32_t offset;
    uint32_t childCount;
  };
  struct Trie {
    uint32_t nodeTable = 0;
    uint32_t hitTable = 0;
    std::vector<poi::NameNode> first;
  };
  enum class StepResult { Level1Missing, Failed, Done };

  explicit NameIndexSection(const PoiDatabase& db);
  bool Init();

  bool ReadFirstLevel(uint32_t offset, std::vector<poi::NameNode>* out) const;
  bool ReadNodes(uint64_t offset, uint32_t count, std::vector<poi::NameNode>* out) const;
  // The keyword copied, cut and upper-cased.
  static std::u16string Prepare(const char16_t* keyword);

  void ClearWalk();
  // The initial-consonant step over the first five keyword characters. Fills the
  // blocks of level k (the keyed levels), sets the walk state to k + 1 and the
  // syllable position; `total` is the sum of the blocks' hits, or, for a keyword
  // without a syllable when `countOnly`, the hit count of the entry reached.
  StepResult ConsonantStep(const std::u16string& keyword, bool countOnly, uint32_t* total);
  // Walks level `level` (1 to 5) of the trie by `key` (0: beyond the keyword).
  bool WalkLevel(const Trie& trie, int level, char16_t key);
  uint32_t LevelTotal(int level) const;
  // The walk from the walk state down to level 5 and the hits of the level-5 blocks.
  int32_t FinishWalk(const Trie& trie, const std::u16string& keyword);
  void ReadLevelFiveHits(const Trie& trie);
  int32_t SearchOneCharacter(char16_t c);
  // The name of the data record at `offset`, reduced to its search characters when
  // `filtered`. False when the record does not lie inside the data file.
  bool ReadName(uint32_t offset, bool filtered, std::u16string* name) const;
  void KeepNamesMatching(int trie, const std::u16string& keyword);
  // Every raw hit visible, in raw order; returns the count.
  int32_t ShowAll();

  const PoiDatabase& db_;
  uint32_t dataSize_ = 0;
  uint32_t indexSize_ = 0;
  Trie tries_[2];
  uint32_t consonantTrie_ = 0;
  uint32_t consonantDetails_ = 0;
  std::vector<poi::NameNode> consonantFirst_;
  uint32_t singleTable_ = 0;
  uint32_t singleCount_ = 0;

  std::array<std::vector<Block>, poi::kTrieDepth> blocks_;
  int walkState_ = 1;
  int syllablePos_ = 0;
  std::u16string previous_;
  bool hasPrevious_ = false;
  std::vector<poi::HitEntry> hits_;
  struct Visible {
    uint32_t rawIndex;
    uint32_t distance;
  };
  std::vector<Visible> visible_;
};

}  // namespace zef
