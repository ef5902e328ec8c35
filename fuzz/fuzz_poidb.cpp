// libFuzzer target: the POI database's index file "Korea.vpi" through the search
// library's table. The input is the index (the data file is empty: every record read
// from it fails); the database is opened, its header words and category lists are read
// into buffers of exactly the counts it reports, and every slot of the category index
// is selected and walked with the cursor; the grid, category and name searches run.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/content_fuzz_support.h"
#include "include/zef_api.h"

using contentfuzz::Require;

namespace {

constexpr const char16_t* kIndexPath = u"\\Data\\Korea.vpi";
constexpr const char16_t* kDataPath = u"\\Data\\Korea.vpd";

mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;

const ZefOps* Z() { return g_zef->ops; }

void CheckRecord(const CategoryRecord& r) {
  Require(r.name[31] == 0, "a category name is cut and terminated");
  Require(r.zero[0] == 0 && r.zero[1] == 0 && r.zero[2] == 0, "the record's tail is zero");
}

// A list read into a buffer of exactly `count` records (ASan sees a write past it).
template <typename Fill>
std::vector<CategoryRecord> ReadList(int32_t count, Fill fill) {
  Require(count >= 0 && count <= 65535, "a list count");
  std::vector<CategoryRecord> records(static_cast<size_t>(count));
  fill(records.empty() ? nullptr : records.data());
  for (const CategoryRecord& r : records) CheckRecord(r);
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("poidbfuzz");
  g_module = contentfuzz::LoadModule("ZEF", u"\\Tovira\\ZEF.dll");
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  contentfuzz::MakeFolders("Data");
  Require(contentfuzz::WriteFile(contentfuzz::Native("Data/Korea.vpd"), nullptr, 0), "the data file");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!contentfuzz::WriteFile(contentfuzz::Native("Data/Korea.vpi"), data, size)) return 0;
  ZefPoiDb* db = Z()->OpenPoiDatabase(g_zef, kIndexPath, kDataPath);
  Require(db != nullptr, "both files are there: the database opens");
  uint32_t version = 0;
  std::memcpy(&version, data, size < 4 ? size : 4);
  Require(Z()->GetFileVersion(g_zef, db) == version, "the header's version word");
  Z()->GetFileDate(g_zef, db);
  Z()->GetPoiContentFlags(g_zef, db);

  std::vector<CategoryRecord> groups = ReadList(
      Z()->GetCategoryGroupCount(g_zef, db), [&](CategoryRecord* out) { Z()->GetCategoryGroupList(g_zef, db, out); });
  for (const CategoryRecord& g : groups) {
    std::vector<CategoryRecord> classes =
        ReadList(Z()->GetCategoryClassCount(g_zef, db, g.code),
                 [&](CategoryRecord* out) { Z()->GetCategoryClassList(g_zef, db, out, g.code); });
    for (const CategoryRecord& c : classes) {
      ReadList(Z()->GetCategoryKindCount(g_zef, db, c.code),
               [&](CategoryRecord* out) { Z()->GetCategoryKindList(g_zef, db, out, c.code); });
      CategoryRecord found;
      if (Z()->GetCategoryByCode(g_zef, db, &found, c.code) == 1) CheckRecord(found);
    }
  }

  const CategoryIndexSlot* table = Z()->GetGroupTable(g_zef, db);
  Require(table != nullptr, "the category index");
  for (int slot = 0; slot <= 19; ++slot) {
    const int32_t count = Z()->SelectGroup(g_zef, db, slot);
    if (slot == 19 || table[slot].count == 0) continue;
    Require(count == table[slot].count, "a selected slot's count");
    int32_t walked = 0;
    for (int ok = Z()->FirstGroupEntry(g_zef, db); ok; ok = Z()->NextGroupEntry(g_zef, db)) {
      CategoryRecord r;
      Require(Z()->GetGroupEntry(g_zef, db, &r) == 1, "an entry under the cursor");
      CheckRecord(r);
      ++walked;
    }
    Require(walked == count, "the walk sees the slot's count");
    Require(Z()->LastGroupEntry(g_zef, db) == 1 && Z()->PreviousGroupEntry(g_zef, db) == (count > 1 ? 1 : 0),
            "the cursor's ends");
    Require(Z()->MoveToGroupEntry(g_zef, db, count) == 0, "no entry past the count");
  }
  // The grid and category searches over whatever the index's tables say.
  std::vector<PoiRecord> records(256);
  for (size_t i = 0; i < groups.size() && i < 4; ++i) {
    const CategoryRecord& g = groups[i];
    Z()->SelectCategory(g_zef, db, g.code);
    const int32_t around = Z()->SearchPoiAround(g_zef, db, 45727308, 13498668, 50000, 1, 1);
    int32_t loaded = -1;
    Require(Z()->LoadPoiResultPage(g_zef, db, 5, &loaded, 30, 0) == 1 && loaded >= 0 && loaded <= around,
            "a page of the hits found");
    Require(Z()->SearchPoiByCategory(g_zef, db, g.code, 11680000) >= 0, "a category search");
    Z()->ApplyPoiFilters(g_zef, db, 5);
    Z()->GetLinkedPois(g_zef, db, records.data(), 0);
    Z()->GetLinkedPoints(g_zef, db, records.data(), 0);
    Z()->ClearCategoryFilter(g_zef, db);
  }
  Z()->SearchPoiInRect(g_zef, db, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0);
  int32_t codes[64];
  Z()->FindCategoryByName(g_zef, db, u"카페", codes);
  Z()->FindCategoryCode(g_zef, db, u"주유소");
  // The name searches walk the tries whatever their nodes say.
  for (const char16_t* keyword : {u"신", u"ᄉ", u"ᄉᄉᄋ", u"ᄉ사", u"신사역", u"신사역1번", u"신사 역"}) {
    for (int32_t trie : {0, 1}) {
      const int32_t found = Z()->SearchPoiName(g_zef, db, trie, keyword);
      int32_t loaded = -1;
      Z()->LoadPoiResultPage(g_zef, db, 1, &loaded, 30, 0);
      Require(found >= 0 && loaded <= found, "a page of the names found");
      Require(Z()->SearchPoiNameIncremental(g_zef, db, trie, keyword) >= 0, "a prefix count");
    }
    Require(Z()->SearchPoiByInitials(g_zef, db, keyword) >= 0, "a fuzzy search");
    Require(Z()->SearchPoiNameWords(g_zef, db, nullptr, keyword) >= 0, "a word search");
  }
  Z()->ReleasePoiResults(g_zef, db);
  Z()->ClosePoiDatabase(g_zef, db);
  return 0;
}
