// The category name block shared by the POI index and the POI detail database: the
// group, class and kind lists and the category code list, one after the other.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "search/PoiFormat.h"

namespace zef::category_block {

// Reads little-endian values from a buffer, never past its end.
struct BlockReader {
  const uint8_t* bytes;
  size_t size;
  size_t pos = 0;
  bool Has(size_t n) const { return n <= size - pos; }
  uint32_t Take(int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v |= static_cast<uint32_t>(bytes[pos + i]) << (8 * i);
    pos += width;
    return v;
  }
  std::u16string Chars(size_t count) {
    std::u16string text;
    for (size_t i = 0; i < count; ++i) text += static_cast<char16_t>(Take(2));
    return text;
  }
};

// A fixed name field: up to its first zero.
inline std::u16string Trimmed(std::u16string text) {
  size_t zero = text.find(u'\0');
  if (zero != std::u16string::npos) text.resize(zero);
  return text;
}

// Appends the block's lists to the given vectors. Each list is read as far as its
// entries fit; a cut list ends the walk and false is returned, keeping what was read.
template <typename Named>
bool ReadLists(const uint8_t* bytes, size_t size, std::vector<Named>* groups, std::vector<Named>* classes,
               std::vector<Named>* kinds, std::vector<int32_t>* codes) {
  BlockReader r{bytes, size};
  if (!r.Has(1)) return false;
  for (uint32_t n = r.Take(1); n > 0; --n) {
    if (!r.Has(sizeof(poi::GroupEntry))) return false;
    Named c;
    c.code = static_cast<int32_t>(r.Take(4));
    c.listed = static_cast<uint8_t>(r.Take(1));
    c.name = Trimmed(r.Chars(poi::kGroupNameChars));
    groups->push_back(std::move(c));
  }
  if (!r.Has(1)) return false;
  for (uint32_t n = r.Take(1); n > 0; --n) {
    if (!r.Has(sizeof(poi::ClassEntry))) return false;
    Named c;
    c.code = static_cast<int32_t>(r.Take(4));
    c.listed = static_cast<uint8_t>(r.Take(1));
    c.name = Trimmed(r.Chars(poi::kClassNameChars));
    classes->push_back(std::move(c));
  }
  if (!r.Has(2)) return false;
  for (uint32_t n = r.Take(2); n > 0; --n) {
    if (!r.Has(sizeof(poi::KindEntryHead))) return false;
    Named c;
    c.code = static_cast<int32_t>(r.Take(4));
    c.listed = static_cast<uint8_t>(r.Take(1));
    const uint32_t length = r.Take(1);
    if (!r.Has(2 * length)) return false;
    c.name = r.Chars(length);
    kinds->push_back(std::move(c));
  }
  if (!r.Has(2)) return false;
  for (uint32_t n = r.Take(2); n > 0; --n) {
    if (!r.Has(4)) return false;
    codes->push_back(static_cast<int32_t>(r.Take(4)));
  }
  return true;
}

}  // namespace zef::category_block
