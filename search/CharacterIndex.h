// CharacterIndex: the reader of a character trie over UTF-16 names, as the address
// database ("Korea.vad") and the detail database's name index lay it out.
//
// Layout, from a base offset of the file: a 16-bit count of root entries, then the
// 14-byte entries from base + 2. An entry is {character (16 bits), A, B, C (32 bits
// each)}: A the number of items below this prefix, B the number of child entries,
// C the offset of the child entries relative to the base. At the deepest level A is
// the length of the entry's run of items and C the run's offset, relative to whatever
// the owner of the index puts the runs after (the index does not read runs). Entries
// of one table are sorted by character; names shorter than the depth end in entries
// whose character is 0; runs are laid out depth-first, so the items of a subtree are
// one run starting at its first descendant's run.
//
// Use: construct over the owner's open file (the file must stay open while the index
// is used) with the base offset and the depth, then Walk with the keyword's first
// `levels` characters. Per level, a keyword character that is
//   - a conjoining initial consonant (U+1100-U+1112) keeps every child whose
//     character is a syllable with that initial consonant (U+AE4C is not under U+1100);
//   - 0 keeps, per parent, one entry standing for its whole subtree: the first child's
//     character, B and C with the parent's A (at the first level there is no parent:
//     nothing is kept);
//   - anything else keeps the one child with exactly that character.
// Walk returns the entries kept at the last level; Total adds their A. Every table is
// checked to lie inside the file before it is read; a table that does not ends the
// walk with nothing kept.
//
//   CharacterIndex index(file, fileSize, base, 4);
//   std::vector<CharacterIndex::Entry> kept;
//   if (index.Walk(u"\u1109\uC0AC", 2, &kept)) count = CharacterIndex::Total(kept);
#pragma once
#include <cstdint>
#include <vector>

struct mFile;

namespace zef {

class CharacterIndex {
 public:
  static constexpr uint32_t kEntrySize = 14;

  struct Entry {
    char16_t character = 0;
    uint32_t a = 0;  // items below the prefix; deepest level: the run's length
    uint32_t b = 0;  // child entries
    uint32_t c = 0;  // child entries' offset from the base; deepest level: the run's offset
  };

  CharacterIndex(mFile* file, uint64_t fileSize, uint64_t base, int depth)
      : file_(file), fileSize_(fileSize), base_(base), depth_(depth) {}

  int depth() const { return depth_; }

  // Walks `levels` levels (1 to depth) with keys[0 .. levels-1]. True with the entries
  // kept at the last level; false (kept emptied) when a level kept nothing, `levels` is
  // out of range or a table lies outside the file.
  bool Walk(const char16_t* keys, int levels, std::vector<Entry>* kept) const;

  // The sum of the entries' A.
  static uint64_t Total(const std::vector<Entry>& entries);

  // Reads `count` entries of the table at `offset` from the base (the root table when
  // `root`, whose count is read from the file and `count` ignored). False when the
  // table does not lie inside the file.
  bool ReadTable(bool root, uint32_t offset, uint32_t count, std::vector<Entry>* out) const;

 private:
  mFile* file_;
  uint64_t fileSize_;
  uint64_t base_;
  int depth_;
};

}  // namespace zef
