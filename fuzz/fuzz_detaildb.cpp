// libFuzzer target: the POI detail database file through the search library's table.
// The input is the whole file; the database is opened, its category lists are read into
// buffers of exactly the counts it reports, the filters are set, every search runs, and
// every result is read with its detail text into a caller buffer of exactly
// kDetailTextUnits units (ASan sees a write past any of them).
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/ContentFuzzSupport.h"
#include "include/ZefApi.h"
#include "include/ZefRecords.h"

using contentfuzz::Require;

namespace {

// Names the same file that LLVMFuzzerTestOneInput writes through Native("Data/Detail.vdd"), so the
// two spellings have to change together.
constexpr const char16_t* kPath = u"\\Data\\Detail.vdd";
constexpr int32_t kX = 45727308, kY = 13505868;

// Both pointers are set once in LLVMFuzzerInitialize and shared by every input; Z() dereferences
// g_zef, so it can't be called earlier.
mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;

const ZefOps* Z() { return g_zef->ops; }

// The count is checked before the vector is sized, because a negative one cast to size_t would ask
// for a huge allocation. A count of 0 hands fill a null pointer.
template <typename Fill>
void ReadList(int32_t count, Fill fill) {
  Require(count >= 0 && count <= 255, "a category count");
  std::vector<CategoryRecord> records(static_cast<size_t>(count));
  fill(records.empty() ? nullptr : records.data());
  for (const CategoryRecord& r : records) Require(r.name[31] == 0, "a category name is cut and terminated");
}

// Every result of a kind, then the detail text of every position of the section.
void ReadResults(ZefDetailDb* db, int32_t kind) {
  int32_t n = 0;
  for (int ok = Z()->FirstDetailResult(g_zef, db, kind); ok && n < 64; ok = Z()->NextDetailResult(g_zef, db, kind)) {
    PoiRecord r;
    // Zeroed first, so the terminator check reads defined memory even where the call leaves the
    // name alone.
    std::memset(&r, 0, sizeof(r));
    Z()->GetDetailResult(g_zef, db, &r, kind);
    Require(r.name[31] == 0, "a result name is terminated");
    ++n;
  }
  // These positions don't depend on how many results the walk above found. A return of 0 pairs
  // goes on to the next position; only -1 ends the loop.
  for (int32_t position = 0; position < 64; ++position) {
    std::vector<char16_t> text(kDetailTextUnits);
    DetailRecord record;
    std::memset(&record, 0, sizeof(record));
    record.text = text.data();
    uint32_t kinds[4], values[4];
    const int32_t pairs = Z()->GetDetailText(g_zef, db, &record, position, kinds, values, 0);
    Require(pairs >= -1 && pairs <= 4, "a detail text's result");
    Require(record.name[63] == 0 && record.address[63] == 0 && record.telephone[13] == 0, "bounded fields");
    if (pairs < 0) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("detaildbfuzz");
  g_module = contentfuzz::LoadModule("ZEF", u"\\Tovira\\ZEF.dll");
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  contentfuzz::MakeFolders("Data");
  return 0;
}

// Each input gets its own database handle, and no return lies between the open and the close. The
// order matters: the around searches run with a category and area set, the later ones after both
// are cleared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!contentfuzz::WriteFile(contentfuzz::Native("Data/Detail.vdd"), data, size)) return 0;
  ZefDetailDb* db = Z()->OpenPoiDetailDatabase(g_zef, kPath);
  Require(db != nullptr, "the file is there: the database opens");

  const int32_t groups = Z()->GetDetailCategoryGroupCount(g_zef, db);
  std::vector<CategoryRecord> groupList(static_cast<size_t>(groups));
  ReadList(groups, [&](CategoryRecord* out) { Z()->GetDetailCategoryGroupList(g_zef, db, out); });
  // ReadList drops its buffer when it returns, so the list is read again to keep the group codes
  // for the loop and the category filter.
  if (groups > 0) Z()->GetDetailCategoryGroupList(g_zef, db, groupList.data());
  for (size_t i = 0; i < groupList.size() && i < 8; ++i) {
    const int32_t code = groupList[i].code;
    ReadList(Z()->GetDetailCategoryClassCount(g_zef, db, code),
             [&](CategoryRecord* out) { Z()->GetDetailCategoryClassList(g_zef, db, out, code); });
    // The group's first class; a code read from the file may leave no room above it.
    const int32_t firstClass = code <= INT32_MAX - 100 ? code + 100 : code;
    // A code of 2147483547 still gets 100 added and gives INT32_MAX exactly; from 2147483548 on
    // the signed sum would overflow, so the code is used unchanged.
    ReadList(Z()->GetDetailCategoryKindCount(g_zef, db, firstClass),
             [&](CategoryRecord* out) { Z()->GetDetailCategoryKindList(g_zef, db, out, firstClass); });
  }

  // With no groups there is no element 0 to read, so a fixed code is selected instead.
  Z()->SelectDetailCategory(g_zef, db, groupList.empty() ? 50300 : groupList[0].code);
  Z()->SetDetailAreaFilter(g_zef, db, 11000000);
  Z()->SetDetailAreaFilter(g_zef, db, 11680107);
  for (int32_t mode : {0, 1}) {
    Require(Z()->SearchDetailAround(g_zef, db, kX, kY, 50000, 1, 1, mode) >= 0, "an around search");
    ReadResults(db, 5);
  }
  Z()->ClearDetailCategoryFilter(g_zef, db);
  Z()->ClearDetailAreaFilter(g_zef, db);
  Require(Z()->SearchDetailInRect(g_zef, db, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0) >= 0, "a rectangle search");
  ReadResults(db, 1);
  Z()->IsDetailAreaChanged(g_zef, db, kX, kY, kX, kY);
  // No result is read between these sorts and the next keyword match, so the resulting order isn't
  // checked.
  Z()->SortDetailResultsByDistance(g_zef, db);
  Z()->SortDetailResultsByIndex(g_zef, db);

  // Unlisted bytes of a row are zero, and the longest row has six codes, so every key ends with a
  // 0 inside its 8 bytes.
  const uint8_t keys[][8] = {{20, 0}, {20, 20, 22, 0}, {20, 20, 14, 20, 11, 0}, {20, 20, 14, 20, 11, 16, 0}};
  for (const uint8_t* k : keys) {
    uint8_t tag = 0, follow[55] = {};
    Z()->MatchDetailKeyword(g_zef, db, 0, k, &tag, follow);
    Require(Z()->MatchDetailKeywordFull(g_zef, db, 1, k) >= 0, "a keyword match");
    ReadResults(db, 5);
  }
  for (const char16_t* k : {u"\u1109", u"\u1109사", u"신사동", u"신사동사거리"}) {
    Require(Z()->SearchDetailNameIncremental(g_zef, db, 0, k) >= 0, "a prefix count");
    Require(Z()->SearchDetailByInitials(g_zef, db, 1, k) >= 0, "a name search");
    ReadResults(db, 5);
  }
  Require(Z()->SearchDetailByCategory(g_zef, db, 50310, 11680000) >= 0, "a category search");
  Z()->ApplyDetailFilters(g_zef, db, 5);
  ReadResults(db, 5);
  // The last offset is 9 bytes before the end of the input: 200 bytes give 191. At 9 bytes or
  // fewer it is 0, since the unsigned subtraction would wrap for smaller sizes.
  for (uint32_t offset : {0u, 119u, size > 9 ? static_cast<uint32_t>(size - 9) : 0u}) {
    std::vector<char16_t> text(kDetailTextUnits);
    DetailRecord record;
    std::memset(&record, 0, sizeof(record));
    record.text = text.data();
    uint32_t kinds[4], values[4];
    Z()->GetDetailText(g_zef, db, &record, static_cast<int32_t>(offset), kinds, values, 1);
  }
  // The releases take the handle, so they come before the close; g_zef stays for the next input.
  Z()->ReleaseNameResults_188(g_zef, db, 0);
  Z()->ReleaseKeywordResults_189(g_zef, db, 0);
  Z()->ReleaseDetailCategoryResults(g_zef, db, 0);
  Z()->ReleaseDetailResults(g_zef, db, 0);
  Z()->ClosePoiDetailDatabase(g_zef, db);
  return 0;
}
