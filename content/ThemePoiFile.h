// CThemePoiFile: the reader of a theme place file (layout in content/ThemePoiFormat.h).
// It opens the file read-only, finds the places whose names begin with a typed text,
// lists them by name (only those of the selected areas while the POI database's area
// filter is on), and builds a place's detail: phone text, address, description and
// where its four attachments lie in the file.
//
// Theme files come from the server, so nothing in them is trusted: every record and
// block is checked against the file's size before it is used, and a search stops at
// the first place that runs past the end, keeping the places found before it.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "include/ZefRecords.h"
#include "search/DataFile.h"

namespace zef {

class PoiDatabase;

class CThemePoiFile : public DataFile {
 public:
  // One found place.
  struct Hit {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t detailOffset = 0;  // from the detail base
    char16_t name[32] = {};     // at most 31 characters
    uint16_t areaIndex = 0xFFFF;
    uint8_t kind = 0;
    uint8_t spare = 0;
  };

  // Opens the file read-only and reads its head. `db` (may be null) gives each found
  // place its area index and the area filter of the listing. Null when the path is
  // empty, the file cannot be opened or it is shorter than the head.
  static CThemePoiFile* Open(const char16_t* path, PoiDatabase* db);
  // The reader behind a handle of the table, or null.
  static CThemePoiFile* FromHandle(const void* handle);

  ~CThemePoiFile() override;

  void Load() override;

  // Appends the places whose names begin with `text` (null or empty: every place) to
  // the hits; returns how many this search found.
  int32_t Find(const char16_t* text);
  // Sorts the hits by name and lists the first ones up to the number the last search
  // found, keeping only the selected areas' while the database's area filter is on.
  // Returns the number listed; the cursor goes to the first.
  int32_t ListAll();
  // Empties the hits and the listing.
  void Clear();

  // The cursor over the listing: 1 when it moved or was set, else 0.
  int32_t First();
  int32_t Next();
  int32_t Previous();
  int32_t Last();
  int32_t Go(int32_t index);

  // Copies the place under the cursor (name cleared first); 0 when the cursor is not on
  // a listed place.
  int32_t GetItem(ThemePoiItem* out) const;
  // Fills the detail of the place at listing `position`, with each attachment's size
  // and file offset; returns the number of attachments with a size, or -1 when the
  // position is not listed or its detail cannot be read. The caller clears the
  // outputs first (ClearDetail).
  int32_t GetDetail(ThemePoiDetail* out, int32_t position, uint32_t* sizes, uint32_t* offsets) const;
  // The empty values of the detail's outputs; any may be null.
  static void ClearDetail(ThemePoiDetail* out, uint32_t* sizes, uint32_t* offsets);

  // A new buffer (delete[]) with the theme's data block and its length; null with
  // length 0 when the name or the block runs past the end of the file.
  uint8_t* ReadThemeData(uint16_t* length) const;

  int32_t count() const { return static_cast<int32_t>(listing_.size()); }

 private:
  CThemePoiFile();

  // Reads `size` bytes at `offset`; false (nothing past the end read) when the range
  // is not inside the file.
  bool ReadAt(uint64_t offset, void* out, uint32_t size) const;
  // The length of the detail block at `offset` from the detail base, or 0 when it
  // does not lie inside the file.
  uint64_t DetailBlockSize(uint32_t detailOffset) const;
  uint16_t AreaIndexOf(const uint8_t* code);

  PoiDatabase* db_ = nullptr;
  uint32_t fileSize_ = 0;
  uint8_t flag_ = 0;
  uint16_t placeCount_ = 0;
  uint32_t firstRecord_ = 0;
  uint32_t detailBase_ = 0;
  int32_t found_ = 0;
  std::vector<Hit> hits_;
  std::vector<uint32_t> listing_;  // positions in hits_
  int32_t cursor_ = 0;
  // Read-ahead over the place records.
  mutable std::vector<uint8_t> window_;
  mutable uint64_t windowStart_ = 0;
  // The area lookup's list, and the area numbers looked up by the current search.
  std::vector<uint16_t> leaves_;
  std::unordered_map<uint16_t, uint16_t> areaCache_;
};

}  // namespace zef
