/*
 * Descends a character trie in the file one level at a time, keeping just the current level's
 * entries in memory. Walk starts from the root table and makes the entries kept at one level the
 * parents of the next, fetching their children through ReadTable. ReadTable seeks before each
 * read, so nothing depends on where an earlier call left the file position.
 */
#include "search/CharacterIndex.h"

#include <cstring>

#include "base/mFile.h"
#include "search/ZefUtil.h"

namespace zef {
namespace {

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The initial consonant of a syllable; 0 for any other character.
char16_t InitialOf(char16_t c) {
  char16_t initial = 0;
  InitialConsonantOf(c, &initial);
  return initial;
}

}  // namespace

bool CharacterIndex::ReadTable(bool root, uint32_t offset, uint32_t count, std::vector<Entry>* out) const {
  out->clear();
  if (file_ == nullptr) return false;
  uint64_t at = base_ + offset;
  if (root) {
    uint8_t head[2];
    if (at + 2 > fileSize_ || !mFile::Seek(file_, static_cast<uint32_t>(at)) || mFile::Read(file_, head, 2) != 2)
      return false;
    count = static_cast<uint32_t>(head[0] | head[1] << 8);
    at += 2;
  }
  const uint64_t bytes = static_cast<uint64_t>(count) * kEntrySize;
  // The product is 64-bit and the size is compared with what remains after `at`, so neither side
  // can wrap. It stands before the allocation, so a damaged count cannot ask for more memory than
  // the file's size.
  if (at > fileSize_ || bytes > fileSize_ - at) return false;
  if (count == 0) return true;
  std::vector<uint8_t> raw(static_cast<size_t>(bytes));
  if (!mFile::Seek(file_, static_cast<uint32_t>(at)) ||
      mFile::Read(file_, raw.data(), static_cast<uint32_t>(bytes)) != bytes)
    return false;
  out->resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = raw.data() + static_cast<size_t>(i) * kEntrySize;
    Entry& e = (*out)[i];
    e.character = static_cast<char16_t>(p[0] | p[1] << 8);
    e.a = Le32(p + 2);
    e.b = Le32(p + 6);
    e.c = Le32(p + 10);
  }
  return true;
}

bool CharacterIndex::Walk(const char16_t* keys, int levels, std::vector<Entry>* kept) const {
  kept->clear();
  if (keys == nullptr || levels < 1 || levels > depth_) return false;
  // A sound file holds each entry once, so no level can keep or read more entries than
  // the file holds; tables shared between parents are damage and end the walk.
  const uint64_t entriesInFile = fileSize_ / kEntrySize;
  std::vector<Entry> parents, table, next;
  for (int level = 0; level < levels; ++level) {
    const char16_t key = keys[level];
    uint64_t read = 0;
    next.clear();
    if (level == 0) {
      if (key == 0 || !ReadTable(true, 0, 0, &table)) return false;
      parents.assign(1, Entry{});
    }
    for (const Entry& parent : parents) {
      if (level > 0) {
        if (parent.b == 0) continue;
        // The subtree rule needs only the first child.
        if (!ReadTable(false, parent.c, key == 0 ? 1 : parent.b, &table)) return false;
      }
      read += table.size();
      if (read > entriesInFile) return false;
      if (table.empty()) continue;
      if (key == 0) {
        Entry whole = table.front();
        whole.a = parent.a;
        next.push_back(whole);
      } else if (IsInitialConsonant(key)) {
        bool matched = false;
        for (const Entry& e : table) {
          if (InitialOf(e.character) == key) {
            next.push_back(e);
            matched = true;
          } else if (matched) {
            // Syllables with the same initial are neighbours in a sorted table, so the first
            // mismatch after a match ends the group.
            break;
          }
        }
      } else {
        for (const Entry& e : table) {
          if (e.character == key) {
            next.push_back(e);
            break;
          }
        }
      }
    }
    if (next.empty()) return false;
    parents.swap(next);
  }
  kept->swap(parents);
  return true;
}

uint64_t CharacterIndex::Total(const std::vector<Entry>& entries) {
  uint64_t total = 0;
  for (const Entry& e : entries) total += e.a;
  return total;
}

}  // namespace zef
