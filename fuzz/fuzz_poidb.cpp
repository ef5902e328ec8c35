// libFuzzer target: the POI database's index file "Korea.vpi" through the search
// library's table. The input is the index (the data file is empty: nothing read here
// reaches it); the database is opened, its header words and category lists are read
// into buffers of exactly the counts it reports, and every slot of the category index
// is selected and walked with the cursor.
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
  Z()->ClosePoiDatabase(g_zef, db);
  return 0;
}
