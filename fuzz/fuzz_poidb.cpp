// libFuzzer target: the POI database ("Korea.vpi" and "Korea.vpd") through the search
// library's table, driven the way the search screen drives it.
//
// Input: a 16-bit length and that many choice bytes, a 32-bit length and the index file,
// and the rest is the data file (fuzz/poidb_input.cmake packs the sample database so).
// The index is first read as before: header words, category lists into buffers of
// exactly the counts it reports, every slot of the category index walked with its
// cursor, the grid, category and name searches. Then the choice bytes pick a sequence
// of the screen's calls and their arguments: the keyword search (slot 41) with single
// words, a station and a word, an address and a word, several words and initial
// consonants; name searches; pages; the result cursor; the centre and the filters;
// related places and extra points; sorting; the search by an address and a category
// word; completion. The keyword search's address step runs on
// the sample address database.
//
// Checks beyond "no crash": lists fit their counts (ASan), names are terminated, a page
// holds at most what was asked and found, and the result cursor sees exactly the
// records held, the same forwards, backwards and by index.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/ShmFolder.h"
#include "include/ZefApi.h"

using contentfuzz::Require;

namespace {

constexpr const char16_t* kIndexPath = u"\\Data\\Korea.vpi";
constexpr const char16_t* kDataPath = u"\\Data\\Korea.vpd";
constexpr const char16_t* kAddressPath = u"\\Data\\Korea.vad";

mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;
ZefAddressDb* g_address = nullptr;

const ZefOps* Z() { return g_zef->ops; }

// What the search screen types: single words, a station and a word, an address and a
// word, several words, initial consonants (compatibility and leading jamo), and blanks.
constexpr const char16_t* kKeywords[] = {
    u"카페",
    u"주유소",
    u"신사역",
    u"신사역 카페",
    u"논현역 주유소",
    u"신사동 병원",
    u"강남구 주차장",
    u"서초구 ATM",
    u"신사동 카페",
    u"메가커피 신사점",
    u"블루보틀",
    u"빽다방 신사역점",
    u"ㅅㅅㅇ",
    u"ᄉᄉᄋ",
    u"ㅁㄱㅋㅍ",
    u"SK 신사주유소",
    u"1번 출구",
    u"  카페  ",
    u"신사역 ",
    u"역 카페",
    u"ATM",
    u"국민은행 신사역지점",
    u"가로수길 의원 병원",
    u"한남동 한식",
    u"잠원역 카페",
    u"압구정역 주유소",
};
constexpr size_t kKeywordCount = sizeof(kKeywords) / sizeof(kKeywords[0]);

struct Point {
  int32_t x, y;
};
// Where the device may stand: the sample area, the scaled-down form, the corners.
constexpr Point kPoints[] = {{45727308, 13498668}, {4572730, 1349866}, {0, 0}, {45800000, 13600000}, {-1, -1}};
constexpr int32_t kRadii[] = {500, 2000, 50000, 0, 65535};
constexpr int32_t kKinds[] = {5, 1, 2, 3, 20, 22};
constexpr int32_t kAreas[] = {11680000, 11680510, 11000000, 11650000, 0, -1};

void CheckRecord(const CategoryRecord& r) {
  Require(r.name[31] == 0, "a category name is cut and terminated");
  Require(r.zero[0] == 0 && r.zero[1] == 0 && r.zero[2] == 0, "the record's tail is zero");
}

// The name is cut and terminated; the area name fills its 20 units and is terminated
// only when shorter.
void CheckPoi(const PoiRecord& r) { Require(r.name[31] == 0, "a place's name is terminated"); }

// A list read into a buffer of exactly `count` records (ASan sees a write past it).
template <typename Fill>
std::vector<CategoryRecord> ReadList(int32_t count, Fill fill) {
  Require(count >= 0 && count <= 65535, "a list count");
  std::vector<CategoryRecord> records(static_cast<size_t>(count));
  fill(records.empty() ? nullptr : records.data());
  for (const CategoryRecord& r : records) CheckRecord(r);
  return records;
}

// The result cursor of `kind` walked forwards, backwards and by index: each sees the
// same records, and as many as a page load said were held (`held`, -1 when unknown).
void WalkResults(ZefPoiDb* db, int32_t kind, int32_t held) {
  std::vector<PoiRecord> forward;
  for (int ok = Z()->FirstPoiResult(g_zef, db, kind); ok && forward.size() <= 65536;
       ok = Z()->NextPoiResult(g_zef, db, kind)) {
    PoiRecord r;
    Require(Z()->GetPoiResult(g_zef, db, &r, kind) == 1, "a record under the cursor");
    CheckPoi(r);
    forward.push_back(r);
  }
  if (held >= 0) Require(forward.size() == static_cast<size_t>(held), "the cursor sees the records held");
  const int32_t n = static_cast<int32_t>(forward.size());
  Require(Z()->MoveToPoiResult(g_zef, db, n, kind) == 0 && Z()->MoveToPoiResult(g_zef, db, -1, kind) == 0,
          "no record outside the ones held");
  if (n == 0) {
    Require(Z()->LastPoiResult(g_zef, db, kind) == 0, "no last record of none");
    return;
  }
  Require(Z()->LastPoiResult(g_zef, db, kind) == 1, "the last record");
  for (int32_t i = n - 1;; --i) {
    PoiRecord r;
    Require(Z()->GetPoiResult(g_zef, db, &r, kind) == 1 && std::memcmp(&r, &forward[i], sizeof r) == 0,
            "backwards the same records");
    if (Z()->PreviousPoiResult(g_zef, db, kind) == 0) {
      Require(i == 0, "the walk back ends at the first");
      break;
    }
  }
  const int32_t middle = n / 2;
  PoiRecord r;
  Require(Z()->MoveToPoiResult(g_zef, db, middle, kind) == 1 && Z()->GetPoiResult(g_zef, db, &r, kind) == 1 &&
              std::memcmp(&r, &forward[middle], sizeof r) == 0,
          "by index the same record");
}

// The index read as before the choices: lists, the category index, the fixed searches.
void ReadIndex(ZefPoiDb* db, const uint8_t* index, size_t indexSize) {
  uint32_t version = 0;
  std::memcpy(&version, index, indexSize < 4 ? indexSize : 4);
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
}

// The screen's calls, as the choice bytes pick them.
void RunChoices(ZefPoiDb* db, contentfuzz::Input& in) {
  int32_t kind = 5;   // the kind the last search answered with
  int32_t total = 0;  // its hit count
  std::vector<PoiRecord> linked(256);
  for (int step = 0; step < 24 && in.size > 0; ++step) {
    const uint8_t op = in.Byte() % 14;
    const uint8_t arg = in.Byte();
    const Point at = kPoints[(arg >> 4) % (sizeof kPoints / sizeof kPoints[0])];
    const int32_t radius = kRadii[arg % (sizeof kRadii / sizeof kRadii[0])];
    const int32_t pageSize = 1 + in.Byte() % 40;
    switch (op) {
      case 0:
      case 1: {  // the keyword search
        const char16_t* keyword = kKeywords[in.Byte() % kKeywordCount];
        int32_t loaded = -1;
        const int32_t r = Z()->SearchPoiByKeyword(g_zef, db, (arg & 8) ? nullptr : g_address, keyword, at.x, at.y,
                                                  radius, arg & 1, &kind, &loaded, &total, pageSize);
        Require(r >= 0 || r == -17 || r == -2000, "a keyword search's result");
        Require(total >= 0 && loaded >= 0 && (total == 0 || loaded <= pageSize), "a first page of the hits");
        if (total > 0 && loaded > 0) WalkResults(db, kind, loaded);
        break;
      }
      case 2: {  // the name search
        const char16_t* keyword = kKeywords[in.Byte() % kKeywordCount];
        int32_t loaded = -1;
        Z()->SearchPoiByName(g_zef, db, arg & 1, keyword, &kind, &loaded, &total, pageSize);
        Require(total >= 0 && loaded >= 0 && (total == 0 || loaded <= pageSize), "a first page of the names");
        if (total > 0 && loaded > 0) WalkResults(db, kind, loaded);
        break;
      }
      case 3: {  // the next pages
        const int32_t page = in.Byte() % 4;
        int32_t loaded = -1;
        Require(Z()->LoadPoiResultPage(g_zef, db, kind, &loaded, pageSize, page) == 1 && loaded >= 0, "a page loads");
        WalkResults(db, kind, -1);
        break;
      }
      case 4: WalkResults(db, kKinds[arg % (sizeof kKinds / sizeof kKinds[0])], -1); break;
      case 5:
        if (arg & 1) Z()->SetSearchCentre(g_zef, db, at.x, at.y, radius);
        else Z()->ClearSearchCentre(g_zef, db);
        break;
      case 6: {  // the category and area filters
        const int32_t codes[] = {40101, 50301, 50303, 60301, 50102, static_cast<int32_t>(in.Word())};
        Z()->SelectCategories(g_zef, db, 1 + arg % 6, codes);
        Z()->SetAreaFilter(g_zef, db, kAreas[(arg >> 3) % (sizeof kAreas / sizeof kAreas[0])]);
        Z()->ApplyPoiFilters(g_zef, db, kind);
        WalkResults(db, kind, -1);
        break;
      }
      case 7:
        Z()->ClearAreaFilter(g_zef, db);
        Z()->ClearCategoryFilter(g_zef, db);
        break;
      case 8: {  // related places and extra points of a listed record
        const int32_t index = static_cast<int32_t>(in.Byte()) - 2;
        std::memset(linked.data(), 0, linked.size() * sizeof(PoiRecord));
        Z()->GetLinkedPois(g_zef, db, linked.data(), index);
        for (const PoiRecord& r : linked) CheckPoi(r);
        Z()->GetLinkedPoints(g_zef, db, linked.data(), index);
        uint32_t offset = 0;
        Z()->GetLinkedPointsOffset(g_zef, db, &offset, index);
        break;
      }
      case 9:
      case 10: {  // sorting, then the first page again
        const int32_t sortKind = (arg & 1) ? kind : kKinds[arg % (sizeof kKinds / sizeof kKinds[0])];
        const int32_t loaded = op == 9 ? Z()->SortPoiResultsByDistance(g_zef, db, sortKind, pageSize)
                                       : Z()->SortPoiResultsByIndex(g_zef, db, sortKind, pageSize);
        Require(loaded >= 0, "a sorted page");
        WalkResults(db, sortKind, -1);
        break;
      }
      case 11:
        Z()->ReleasePoiResults(g_zef, db);
        WalkResults(db, kind, 0);
        break;
      case 12: {  // an address and a category word, through the address database
        const char16_t* keyword = kKeywords[in.Byte() % kKeywordCount];
        Require(Z()->SearchPoiByCategoryName(g_zef, db, (arg & 8) ? nullptr : g_address, nullptr, keyword) >= -1,
                "a category search by address");
        break;
      }
      default: {  // completion of what is typed, into slots of 31 units
        const char16_t* keyword = kKeywords[in.Byte() % kKeywordCount];
        const int32_t maximum = 1 + arg % 10;
        std::vector<char16_t> out(static_cast<size_t>(maximum) * 31, u'\xFFFF');
        const int32_t n = Z()->CompleteKeyword(g_zef, db, nullptr, keyword, maximum, out.data());
        Require(n >= 0 && n <= maximum, "no more completions than asked for");
        for (int32_t i = 0; i < n; ++i) {
          bool terminated = false;
          for (int32_t k = 0; k < 31 && !terminated; ++k) terminated = out[i * 31 + k] == 0;
          Require(terminated, "a completion is terminated within its slot");
        }
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("poidbfuzz");
  g_module = contentfuzz::LoadModule("ZEF", u"\\Tovira\\ZEF.dll");
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  contentfuzz::MakeShmFolder("Data", "poidb");
  std::string address;
  Require(contentfuzz::ReadFile(std::string(TOVIRA_DATA_DIR) + "/Korea.vad", &address), "the sample addresses");
  Require(contentfuzz::WriteFile(contentfuzz::Native("Data/Korea.vad"),
                                 reinterpret_cast<const uint8_t*>(address.data()), address.size()),
          "the address file");
  g_address = Z()->OpenAddressDatabase(g_zef, kAddressPath);
  Require(g_address != nullptr, "the sample address database opens");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  contentfuzz::Input in{data, size};
  const size_t choiceSize = in.Byte() | static_cast<size_t>(in.Byte()) << 8;
  if (choiceSize > in.size) return 0;
  contentfuzz::Input choices{in.data, choiceSize};
  in.data += choiceSize;
  in.size -= choiceSize;
  const size_t indexSize = in.Word();
  if (indexSize > in.size) return 0;
  if (!contentfuzz::WriteFile(contentfuzz::Native("Data/Korea.vpi"), in.data, indexSize) ||
      !contentfuzz::WriteFile(contentfuzz::Native("Data/Korea.vpd"), in.data + indexSize, in.size - indexSize))
    return 0;
  ZefPoiDb* db = Z()->OpenPoiDatabase(g_zef, kIndexPath, kDataPath);
  Require(db != nullptr, "both files are there: the database opens");
  ReadIndex(db, in.data, indexSize);
  RunChoices(db, choices);
  Z()->ReleasePoiResults(g_zef, db);
  Z()->ClosePoiDatabase(g_zef, db);
  return 0;
}
