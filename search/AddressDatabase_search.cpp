// The address database's searches: the character index over the names (prefix
// counts, the name search, the administrative-unit search) and the byte index over
// their CP949 bytes.
#include <algorithm>
#include <cstring>

#include "base/mFile.h"
#include "search/AddressDatabase.h"
#include "search/ZefUtil.h"

namespace zef {
namespace {

// Assembles the value byte by byte, so p may stand at any alignment. Each byte is widened before
// its shift because a plain uint8_t promotes to int, where a top byte of 0x80 or more would reach
// the sign bit.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The largest search record: the head, two lengths and 2 × 255 units.
constexpr uint32_t kMaxRecordBytes = sizeof(address::RecordHead) + 2 + 4 * address::kMaxNameUnits;
// The largest candidate: offset, length, 255 bytes.
constexpr uint32_t kMaxCandidateBytes = 4 + 1 + 255;

size_t WideLength(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Parses the record at bytes[*at ..]; false when it runs past the end.
bool ParseRecord(const std::vector<uint8_t>& bytes, size_t* at, address::RecordHead* head, std::u16string* name,
                 std::u16string* text) {
  const size_t size = bytes.size();
  size_t p = *at;
  // The subtractions are unsigned, so *at must not exceed the buffer size; checking before each
  // advance keeps p within it. *at moves only on success, while head, name and text may already be
  // overwritten when false is returned.
  if (size - p < sizeof(*head) + 1) return false;
  std::memcpy(head, &bytes[p], sizeof(*head));
  p += sizeof(*head);
  for (std::u16string* s : {name, text}) {
    if (size - p < 1) return false;
    const size_t n = bytes[p++];
    if (size - p < 2 * n) return false;
    s->resize(n);
    for (size_t i = 0; i < n; ++i) (*s)[i] = static_cast<char16_t>(bytes[p + 2 * i] | bytes[p + 2 * i + 1] << 8);
    p += 2 * n;
  }
  *at = p;
  return true;
}

// Three or more blanks, and the text after the last one begins with the whole name.
bool EndsInItsOwnName(const std::u16string& text, const std::u16string& name) {
  if (std::count(text.begin(), text.end(), u' ') < 3) return false;
  // With three blanks counted, rfind is sure to find one. For the text "a b c de" and the name
  // "d", the last word is "de" and the answer is true.
  const std::u16string last = text.substr(text.rfind(u' ') + 1);
  return last.compare(0, name.size(), name) == 0 && last.size() >= name.size();
}

}  // namespace

CharacterIndex AddressDatabase::characterIndex() const {
  return CharacterIndex(primary_, fileSize_, header_.characterIndex, address::kIndexDepth);
}

template <typename Use>
void AddressDatabase::ReadRun(uint64_t offset, uint32_t count, uint64_t* budget, Use use) const {
  constexpr uint64_t kWindow = 64 * 1024;
  uint64_t pos = static_cast<uint64_t>(header_.recordBase) + offset;
  std::vector<uint8_t> window;
  uint64_t windowAt = 0;
  Record record;
  // The budget belongs to the caller and falls by one per parsed record. Search shares one budget
  // between its runs, so runs that repeat in a damaged index still come to an end.
  for (uint32_t i = 0; i<count&& * budget> 0; ++i) {
    const uint64_t windowEnd = windowAt + window.size();
    if (pos >= fileSize_) return;
    // Refills from pos once the longest possible record, 16 + 2 + 4 * 255 = 1038 bytes, might
    // cross the window's end; in a full 65536-byte window that is beyond offset 64498. When the
    // window already reaches the end of the file, a failed parse means that the record itself is
    // cut.
    if (window.empty() || (pos + kMaxRecordBytes > windowEnd && windowEnd < fileSize_)) {
      const uint64_t bytes = std::min<uint64_t>(kWindow, fileSize_ - pos);
      window.resize(static_cast<size_t>(bytes));
      if (!ReadAt(pos, window.data(), static_cast<uint32_t>(bytes))) return;
      windowAt = pos;
    }
    size_t at = static_cast<size_t>(pos - windowAt);
    if (!ParseRecord(window, &at, &record.head, &record.name, &record.text)) return;
    pos = windowAt + at;
    --*budget;
    // The same Record object is filled again on the next turn, so the callback must copy whatever
    // it wants to keep.
    use(record);
  }
}

bool AddressDatabase::ReadRecord(uint64_t offset, Record* out) const {
  bool read = false;
  uint64_t budget = 1;
  ReadRun(offset, 1, &budget, [&](const Record& r) {
    *out = r;
    read = true;
  });
  return read;
}

// The searches call this after their null check, so a null keyword leaves the earlier hits in
// place. hits_ and hitIds_ must be emptied together, or HasHit would refuse ids that are no longer
// listed.
void AddressDatabase::StartHits() {
  ClearSelection();
  groupMode_ = false;
  hits_.clear();
  hitIds_.clear();
}

bool AddressDatabase::HasHit(uint32_t id) const { return hitIds_.count(id) != 0; }

void AddressDatabase::AddHit(const Record& record, uint32_t id, uint32_t areaCode, bool withText) {
  AddressHit hit;
  // Zeroing supplies the text's terminator: at most 31 units are copied, so a 40-unit text keeps
  // its first 31. Without withText the field stays empty.
  std::memset(&hit, 0, sizeof(hit));
  hit.id = id;
  hit.areaCode = areaCode;
  hit.x = record.head.x;
  hit.y = record.head.y;
  if (withText) {
    const size_t n = std::min<size_t>(record.text.size(), address::kTextUnits);
    for (size_t i = 0; i < n && record.text[i] != 0; ++i) hit.text[i] = record.text[i];
  }
  hits_.push_back(hit);
  hitIds_.insert(id);
}

int32_t AddressDatabase::GetHit(AddressHit* out) const {
  if (out == nullptr) return 0;
  // A negative position would wrap to a huge index here and fail the bounds check below.
  const size_t at = groupMode_ ? cursor_ : static_cast<size_t>(position_);
  if (at >= hits_.size()) return 0;
  *out = hits_[at];
  return 1;
}

// ---- the character index

int32_t AddressDatabase::SearchPrefix(const char16_t* keyword) {
  if (keyword == nullptr) return 0;
  const size_t length = WideLength(keyword) % 256;
  if (length > 5) return Search(keyword, 0);
  StartHits();
  if (length == 0 || length == 5) return 0;
  // One to four characters are counted from the index alone, walking as many levels as there are
  // characters. No record is read and hits_ stays empty.
  std::vector<CharacterIndex::Entry> kept;
  if (!characterIndex().Walk(keyword, static_cast<int>(length), &kept)) return 0;
  return static_cast<int32_t>(std::min<uint64_t>(CharacterIndex::Total(kept), INT32_MAX));
}

int32_t AddressDatabase::Search(const char16_t* keyword, int32_t mode) {
  if (keyword == nullptr) return 0;
  const size_t length = WideLength(keyword);
  // A search that finds nothing leaves an empty hit list; mode 1 refuses other endings
  // before reading anything.
  StartHits();
  if (mode == 1) {
    if (length == 0) return 0;
    const char16_t last = keyword[length - 1];
    if (!address::IsDongSuffix(last) && !address::IsSigunguSuffix(last)) return 0;
  }
  // Walks all four levels even for a shorter keyword, because only the deepest entries' c and a
  // describe a run of records. Unused keys stay 0.
  char16_t keys[address::kIndexDepth] = {};
  for (size_t i = 0; i < length && i < address::kIndexDepth; ++i) keys[i] = keyword[i];
  std::vector<CharacterIndex::Entry> kept;
  if (!characterIndex().Walk(keys, address::kIndexDepth, &kept)) return 0;

  const std::u16string word(keyword, length);
  // The runs of a sound file are disjoint: together they hold no more records than
  // the file can.
  uint64_t budget = fileSize_ / (sizeof(address::RecordHead) + 2);
  for (const CharacterIndex::Entry& entry : kept) {
    ReadRun(entry.c, entry.a, &budget, [&](const Record& r) {
      if (mode != 1) {
        if (HasHit(r.head.id)) return;
        // The index covers only the first four characters, so the whole keyword is matched here.
        // The length check comes first because the matcher is told to compare that many characters
        // of the name.
        if (r.name.size() < length ||
            MatchInitialConsonants(keyword, r.name.c_str(), static_cast<int32_t>(length)) != 0)
          return;
        if (EndsInItsOwnName(r.text, r.name)) return;
        AddHit(r, r.head.id, r.head.areaCode, true);
        return;
      }
      if (r.name != word) return;
      // word cannot be empty in mode 1, as an empty keyword was refused above. The id keeps its
      // upper 16 bits and the area code its thousands: 0x12345678 becomes 0x12340000 and 12345
      // becomes 12000. Many records collapse into one hit, so no single record's text is stored.
      if (address::IsSigunguSuffix(word.back())) {
        const uint32_t id = r.head.id & 0xFFFF0000u;
        if (!HasHit(id)) AddHit(r, id, r.head.areaCode / 1000 * 1000, false);
      } else {
        // Only the low 8 bits are dropped, 0x12345678 becoming 0x12345600. The first record met
        // for that id supplies the text and coordinates.
        const uint32_t id = r.head.id & 0xFFFFFF00u;
        if (!HasHit(id)) AddHit(r, id, r.head.areaCode, true);
      }
    });
  }
  if (mode != 1) {
    // Mode 1 skips the sort and keeps the order in which the runs delivered its hits.
    std::stable_sort(hits_.begin(), hits_.end(), [](const AddressHit& a, const AddressHit& b) { return a.id < b.id; });
  }
  return static_cast<int32_t>(hits_.size());
}

// ---- the byte index

bool AddressDatabase::ReadByteTable(bool root, uint32_t offset, uint32_t count, std::vector<ByteEntry>* out) const {
  out->clear();
  uint64_t at = static_cast<uint64_t>(header_.byteIndexRoot) + offset;
  // Only the root table stores its own count, so the count argument is ignored for it; a child
  // table's count comes from its parent entry.
  if (root) {
    uint8_t head[2];
    if (!ReadAt(at, head, 2)) return false;
    count = static_cast<uint32_t>(head[0] | head[1] << 8);
    at += 2;
  }
  const uint64_t bytes = static_cast<uint64_t>(count) * address::kByteEntrySize;
  // Testing at first keeps fileSize_ - at from wrapping. The size is checked before the buffer is
  // allocated, so a damaged count cannot request more than the file holds.
  if (at > fileSize_ || bytes > fileSize_ - at) return false;
  std::vector<uint8_t> raw(static_cast<size_t>(bytes));
  if (!ReadAt(at, raw.data(), static_cast<uint32_t>(bytes))) return false;
  out->resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = raw.data() + static_cast<size_t>(i) * address::kByteEntrySize;
    (*out)[i] = {p[0], Le32(p + 1), Le32(p + 5), Le32(p + 9)};
  }
  return true;
}

int32_t AddressDatabase::SearchNamePrefix(const char* keyword) {
  if (keyword == nullptr) return 0;
  const size_t length = std::strlen(keyword);
  if (length >= 6) return SearchByName(keyword);
  StartHits();
  if (length == 0 || length == 5) return 0;
  std::vector<ByteEntry> table;
  ByteEntry found;
  // Each level consumes one byte, not one character. Two Korean syllables in CP949 are 4 bytes and
  // use all four levels, while three are 6 bytes and go to SearchByName.
  for (size_t level = 0; level < length; ++level) {
    if (!ReadByteTable(level == 0, found.c, found.b, &table)) return 0;
    const uint8_t key = static_cast<uint8_t>(keyword[level]);
    const auto it = std::find_if(table.begin(), table.end(), [&](const ByteEntry& e) { return e.key == key; });
    if (it == table.end()) return 0;
    found = *it;
  }
  return static_cast<int32_t>(std::min<uint32_t>(found.a, INT32_MAX));
}

int32_t AddressDatabase::SearchByName(const char* keyword) {
  if (keyword == nullptr) return 0;
  StartHits();
  const size_t length = std::strlen(keyword);
  std::vector<ByteEntry> table;
  ByteEntry found;
  uint32_t candidates = 0;
  for (size_t level = 0; level < address::kIndexDepth; ++level) {
    // Past the keyword's end the first entry is taken, while candidates keeps the count of the
    // last matched byte. For a 2-byte keyword whose second entry has a = 12, levels 3 and 4 lead
    // to the first list and 12 candidates are read from there, which relies on the lists below one
    // entry being contiguous.
    const uint8_t key = level < length ? static_cast<uint8_t>(keyword[level]) : 0;
    if (!ReadByteTable(level == 0, found.c, found.b, &table) || table.empty()) return 0;
    auto it = table.begin();
    if (key != 0) {
      it = std::find_if(table.begin(), table.end(), [&](const ByteEntry& e) { return e.key == key; });
      if (it == table.end()) return 0;
      candidates = it->a;
    }
    found = *it;
  }

  // The candidate list: offsets of the records whose bytes begin with the keyword.
  std::vector<uint32_t> offsets;
  const uint64_t start = static_cast<uint64_t>(header_.candidateBase) + found.c;
  if (candidates > 0 && start < fileSize_) {
    // Candidates vary in length, so the read assumes 260 bytes for each and is clipped at the end
    // of the file: 12 candidates ask for at most 3120 bytes.
    const uint64_t bytes =
        std::min<uint64_t>(static_cast<uint64_t>(candidates) * kMaxCandidateBytes, fileSize_ - start);
    std::vector<uint8_t> raw(static_cast<size_t>(bytes));
    if (!ReadAt(start, raw.data(), static_cast<uint32_t>(bytes))) return 0;
    size_t at = 0;
    for (uint32_t i = 0; i < candidates; ++i) {
      if (raw.size() - at < 5) break;
      const uint32_t offset = Le32(&raw[at]);
      const size_t h = raw[at + 4];
      at += 5;
      if (raw.size() - at < h) break;
      // Only four bytes were matched by the index; a longer keyword is decided here.
      if (h >= length && std::memcmp(&raw[at], keyword, length) == 0) offsets.push_back(offset);
      at += h;
    }
  }
  // Sorting makes the reads and the resulting hits follow record order. Repeated offsets are
  // dropped by the id check below.
  std::sort(offsets.begin(), offsets.end());
  Record record;
  for (uint32_t offset : offsets) {
    if (!ReadRecord(offset, &record) || HasHit(record.head.id)) continue;
    AddHit(record, record.head.id, record.head.areaCode, true);
  }
  return static_cast<int32_t>(hits_.size());
}

}  // namespace zef
