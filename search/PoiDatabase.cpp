/*
 * Opens the POI index and data files as a pair, loads the index tables and forwards name searches
 * to the name section. Load fixes the file size and header first, because the area counts, the
 * category block and the sections are all derived from them. Each name search makes the name
 * section current before searching, even if that section is absent and the result is 0, so later
 * filtering addresses the name hits.
 */
#include "search/PoiDatabase.h"

#include <cstring>
#include <new>

#include "base/DebugPrint.h"
#include "search/CategorySection.h"
#include "search/NameIndexSection.h"

namespace zef {

PoiDatabase::PoiDatabase() : DataFile(ObjectKind::PoiDatabase) {
  // First 0xFFFF with count 0 marks an empty slot, the same state ClearCategories restores.
  for (CategoryIndexSlot& slot : groupTable_) slot = {0xFFFF, 0};
}

PoiDatabase::~PoiDatabase() = default;

PoiDatabase* PoiDatabase::Open(const char16_t* indexPath, const char16_t* dataPath) {
  PoiDatabase* db = new (std::nothrow) PoiDatabase;
  if (db == nullptr) return nullptr;
  if (!db->OpenSecondary(WideString(dataPath)) || !db->OpenWritable(WideString(indexPath), 1, 1)) {
    delete db;
    return nullptr;
  }
  return db;
}

bool PoiDatabase::ReadIndex(uint64_t offset, void* buffer, uint32_t size) const {
  // Comparing with the remaining bytes avoids a sum that could wrap: in a 100-byte file, 20 bytes
  // at offset 90 are refused because only 10 remain.
  if (primary_ == nullptr || offset > indexSize_ || size > indexSize_ - offset) return false;
  if (!mFile::Seek(primary_, static_cast<uint32_t>(offset))) return false;
  // A short read counts as failure, though part of the buffer may already be overwritten.
  return mFile::Read(primary_, buffer, size) == size;
}

uint32_t PoiDatabase::areaNodeCount(int level) const {
  return level >= 1 && level <= 3 ? areaNodeCounts_[level - 1] : 0;
}

void PoiDatabase::AttachModules(ModuleInterface* remote, ModuleInterface* parcelData) {
  remote_ = remote;
  parcelData_ = parcelData;
}

void PoiDatabase::Load() {
  header_ = {};
  areaNodeCounts_ = {};
  ClearCategories();
  // Must be set before the first ReadIndex, which checks every range against it.
  indexSize_ = mFile::GetSize(primary_);

  // A file shorter than the header is read as far as it goes; the rest stays 0, which
  // leaves every table absent.
  const uint32_t headerBytes = indexSize_ < poi::kHeaderSize ? indexSize_ : poi::kHeaderSize;
  if (headerBytes < poi::kHeaderSize) DebugPrint(u"{Zef} POI index: %u bytes, shorter than its header\n", indexSize_);
  if (headerBytes > 0) ReadIndex(0, &header_, headerBytes);
  version_ = header_.version;
  date_ = header_.date;
  header_.dataBaseOffset = 0;  // data offsets always count from byte 0 of the data file

  const poi::IndexHeader& h = header_;
  contentFlags_ = 0;
  if (h.nameHitOffset != 0) contentFlags_ |= 1;
  if (h.wordHitOffset != 0) contentFlags_ |= 2;
  if (h.consonantDetailOffset != 0) contentFlags_ |= 3;
  if (h.reserved63 != 0) contentFlags_ |= 4;
  if (h.gridEntryOffset != 0) contentFlags_ |= 5;
  if (h.categoryHitOffset != 0) contentFlags_ |= 6;

  // The area levels: ascending offsets inside the file, whole nodes of at least the
  // node's own size.
  const uint64_t level[4] = {h.areaLevel1Offset, h.areaLevel2Offset, h.areaLevel3Offset, h.areaLeafOffset};
  const bool areasFit = h.areaNodeSize >= poi::kAreaNodeSize && level[0] >= poi::kHeaderSize && level[0] <= level[1] &&
                        level[1] <= level[2] && level[2] <= level[3] && level[3] <= indexSize_;
  if (areasFit) {
    // Division drops a partial node at the end: with 64-byte nodes, a span of 650 bytes counts as
    // 10.
    for (int i = 0; i < 3; ++i) areaNodeCounts_[i] = static_cast<uint32_t>((level[i + 1] - level[i]) / h.areaNodeSize);
  } else if (headerBytes == poi::kHeaderSize) {
    // Logged only for a complete header, since a short file has already been reported above.
    DebugPrint(u"{Zef} POI index: the area levels do not fit the file\n");
  }

  // The category name block runs from the header to the first area level, or to the end
  // of the file when that offset lies past it.
  uint32_t blockEnd = h.areaLevel1Offset < indexSize_ ? h.areaLevel1Offset : indexSize_;
  // ReadCategoryBlock subtracts the header size from this end, so a smaller value would wrap
  // around.
  if (blockEnd > poi::kHeaderSize) ReadCategoryBlock(blockEnd);
  // Needs the lists just read; without a block they are empty and every slot stays empty.
  BuildCategoryIndex();
  InitSections();
  names_ = NameIndexSection::Create(*this);
  // A borrowed pointer into the object names_ owns, so it must be renewed whenever names_ is
  // replaced.
  namePages = names_.get();
}

// ---- name searches

int32_t PoiDatabase::CountNamePrefix(int32_t trie, const char16_t* keyword) {
  current_ = Section::Name;
  return names_ ? names_->CountPrefix(trie, keyword) : 0;
}

int32_t PoiDatabase::SearchName(int32_t trie, const char16_t* keyword) {
  current_ = Section::Name;
  return names_ ? names_->SearchName(trie, keyword) : 0;
}

int32_t PoiDatabase::SearchNameFuzzy(const char16_t* keyword) {
  current_ = Section::Name;
  return names_ ? names_->SearchFuzzy(keyword) : 0;
}

int32_t PoiDatabase::SearchNameWords(const char16_t* keyword) {
  current_ = Section::Name;
  return names_ ? names_->SearchWords(keyword, 0) : 0;
}

int32_t PoiDatabase::SearchFirstWord(const char16_t* keyword) {
  constexpr int32_t kSubwayStation = 50102;
  current_ = Section::Name;
  if (!names_ || keyword == nullptr) return 0;
  std::u16string word(keyword);
  // Without a blank, find gives npos and the whole keyword is kept; "city hall" becomes "city",
  // and a leading blank gives an empty word.
  word = word.substr(0, word.find(u' '));
  // With no hits it returns here, leaving the category filter as it was.
  if (names_->SearchName(NameIndexSection::kWholeNameTrie, word.c_str()) == 0) return 0;
  // Has to precede Filter, which works on the selected category; the selection is not undone here
  // afterwards.
  SelectCategory(kSubwayStation);
  return static_cast<int32_t>(names_->Filter(5));
}

}  // namespace zef
