// The POI database through the ZEF table, on files the POI writer made: opening and
// closing, the header words, the category lists, the category index walked slot by
// slot, and damaged copies of the index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ceplat/Text.h"
#include "tests/zef/ZefTestSupport.h"
#include "tools/poiwriter/PoiWriter.h"

namespace {

using nlohmann::json;

// The device path of the file that OpenFiles writes as Data/Korea.vpi in the test's tree. The two
// spellings have to stay in step, or the open finds nothing.
constexpr const char16_t* kIndexPath = u"\\Data\\Korea.vpi";
constexpr const char16_t* kDataPath = u"\\Data\\Korea.vpd";

std::string Utf8(const std::u16string& text) { return ceplat::ToUtf8(text); }

// A kind of the browsing fixture: where the category index must show it. Slot -1: not
// listed; 0: slot 0 only; 1-15: that slot (and slot 0). The record shown has
// `shownName` and `shownCode` (those of the kind unless given).
struct KindCase {
  int32_t code;
  // Goes into the model as the kind's own flag. Zero keeps the kind out of every slot, yet it
  // still counts in the class's kind list.
  int listed;
  std::u16string name;
  int slot;
  std::u16string shownName = {};
  // Zero means that `code` itself is shown, so a kind whose real shown code was 0 could not be
  // described here.
  int32_t shownCode = 0;
};

// 37 characters, longer than the 31 that fit a record's name beside its terminator, so the cut can
// be seen. It begins with ㄱ and therefore sorts into slot 1.
const std::u16string kLongName = u"가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다라마바사아자";

// The order is the order in the file, and other tests count on it: 60999 has to be the first kind
// of class 60900, and the long name has to stay last, because the damage test patches the length
// byte of the last kind. Of the 28 kinds, 22 reach the index and 6 do not.
const std::vector<KindCase>& Kinds() {
  static const std::vector<KindCase> kinds = {
      {50102, 1, u"지하철역", 9},
      {50301, 1, u"주유소", 9},
      {50302, 1, u"셀프주유소", 7},
      {50399, 1, u"주유기타", -1},    // ends in 99
      {50300, 1, u"주유소전체", -1},  // ends in 00
      {50303, 1, u"기타주유", -1},    // begins with 기타
      {50304, 1, u"약", 8},           // one character: listed whatever its code
      {60999, 1, u"술", 7},
      {60901, 1, u"까치은행", 1},  // tense ㄲ under ㄱ
      {60902, 1, u"ATM", 15},
      {60903, 1, u"9호선", 15},
      {60911, 1, u"Zebra", 15},
      {60904, 1, u"0번출구", 0},
      {60905, 1, u"@카페", 0},
      {60906, 1, u"coffee", 0},
      {60912, 1, u"a", 0},
      {60907, 1, u"漢江", 0},
      {60908, 1, u"\u3131편의점", 0},  // compatibility jamo
      {60910, 1, u"", 0},
      {60909, 0, u"미등록", -1},
      {80101, 1, u"주민센터", 9},
      {80100, 1, u"행정전체", 14, u"행정기관", 80100},  // under its class's name
      {80200, 1, u"안전전체", 15, u"119안전", 80200},
      {80000, 1, u"공공전체", 1, u"공공기관", 80000},  // under its group's name
      {80300, 1, u"없는분류", 8},                      // no such class: its own record
      {80800, 0, u"끝분류", -1},
      {80900, 1, u"범위밖", -1},  // past 80800: an ordinary kind ending in 00
      {60913, 1, kLongName, 1},
  };
  return kinds;
}

// Returns a fresh model on each call, so a test can change its copy freely. The group, class and
// kind counts that the tests expect (3, 6 and 28) come from here.
json BaseModel() {
  json m;
  m["version"] = 0x10000;
  m["date"] = 91130;
  m["groups"] = json::array({{{"code", 50000}, {"name", "교통"}},
                             {{"code", 60000}, {"name", "생활"}},
                             {{"code", 80000}, {"name", "공공기관"}}});
  // The classes are not in code order: 60900 stands before 60300, which lets the list test tell
  // file order from code order. There is no class 80300, 80800 or 80900, so the kinds with those
  // codes have no class name to borrow.
  m["classes"] = json::array({{{"code", 50100}, {"name", "지하철"}},
                              {{"code", 50300}, {"name", "주유소"}},
                              {{"code", 60900}, {"name", "금융"}},
                              {{"code", 60300}, {"name", "병원"}, {"listed", 0}},
                              {{"code", 80100}, {"name", "행정기관"}},
                              {{"code", 80200}, {"name", "119안전"}}});
  for (const KindCase& k : Kinds())
    m["kinds"].push_back({{"code", k.code}, {"name", Utf8(k.name)}, {"listed", k.listed}});
  m["areas"] = json::array({{{"code", 11680107}, {"name", "서울 강남구 신사동"}}});
  m["pois"] =
      json::array({{{"name", "신사역"}, {"code", 50102}, {"area", 11680107}, {"x", 45727308}, {"y", 13498668}},
                   {{"name", "신사 주유소"}, {"code", 50301}, {"area", 11680107}, {"x", 45727400}, {"y", 13498700}}});
  return m;
}

poiwriter::PoiFiles Files(const json& model) {
  poiwriter::PoiFiles files;
  std::string error;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. A failed build is reported with the writer's message and the files are returned as
  // they are.
  EXPECT_TRUE(poiwriter::Build(model, &files, &error)) << error;
  return files;
}

// Reads up to the first zero unit, so the name must be terminated within its 32 units.
std::u16string NameOf(const CategoryRecord& r) { return std::u16string(r.name); }

// Holds one library and at most one open database. A test may open several models in turn, since
// each open first closes the database before it, and TearDown closes the last while the library is
// still loaded.
class PoiDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib_.ok()); }
  void TearDown() override { Close(); }

  ZefModule* m() { return lib_.module(); }
  const ZefOps* z() { return lib_.ops(); }

  ZefPoiDb* OpenFiles(const poiwriter::PoiFiles& files) {
    // The old database is closed before its files are overwritten, so no open handle ever sees the
    // new contents.
    Close();
    env_.WriteFile("Data/Korea.vpi", files.index);
    env_.WriteFile("Data/Korea.vpd", files.data);
    db_ = z()->OpenPoiDatabase(m(), kIndexPath, kDataPath);
    return db_;
  }
  ZefPoiDb* OpenModel(const json& model) { return OpenFiles(Files(model)); }
  void Close() {
    if (db_ != nullptr) z()->ClosePoiDatabase(m(), db_);
    // Cleared so that a second Close, such as the one in TearDown after a test closed by itself,
    // does nothing.
    db_ = nullptr;
  }

  // The records of slot n walked with the cursor, or an empty list.
  std::vector<CategoryRecord> Walk(int slot) {
    std::vector<CategoryRecord> out;
    int count = z()->SelectGroup(m(), db_, slot);
    // The return of SelectGroup is not enough: for an empty slot it keeps the earlier selection
    // and returns that one's count. With slot 1 selected, asking for slot 2 still gives 3, and the
    // walk would list slot 1 again. The slot's own count in the table tells the two apart.
    if (count == 0 || z()->GetGroupTable(m(), db_)[slot].count == 0) return out;
    EXPECT_EQ(z()->FirstGroupEntry(m(), db_), 1);
    // The cursor already stands on the first entry, so each record is read before the cursor
    // moves. The size limit ends the loop after 101 records if the cursor never reports its end,
    // and the count check below then fails instead of the test hanging.
    do {
      CategoryRecord r;
      // Filled with a non-zero pattern, so a terminator or zero byte that the call failed to write
      // shows up in the checks.
      std::memset(&r, 0xEE, sizeof(r));
      EXPECT_EQ(z()->GetGroupEntry(m(), db_, &r), 1);
      out.push_back(r);
    } while (z()->NextGroupEntry(m(), db_) == 1 && out.size() <= 100);
    EXPECT_EQ(static_cast<int>(out.size()), count) << "slot " << slot;
    return out;
  }

  // Declared before lib_, which is built from it. Members are destroyed in reverse order, so the
  // tree outlives the library that uses it.
  DeviceTree env_;
  ZefLibrary lib_{env_};
  ZefPoiDb* db_ = nullptr;
};

TEST_F(PoiDatabaseTest, CategoryIndexHoldsExactlyEachSlotsNames) {
  ASSERT_NE(OpenModel(BaseModel()), nullptr);
  // One list for each of the 19 slots. Slots 16 to 18 get no names from any kind and have to come
  // out empty.
  std::vector<std::vector<std::pair<std::u16string, int32_t>>> expected(19);
  for (const KindCase& k : Kinds()) {
    if (k.slot < 0) continue;
    // The expected name is cut to 31 characters as the record does it, and class or group names
    // replace the kind's own: 80100 is 행정전체 in the file but is expected as 행정기관.
    std::pair<std::u16string, int32_t> shown{(k.shownName.empty() ? k.name : k.shownName).substr(0, 31),
                                             k.shownCode != 0 ? k.shownCode : k.code};
    expected[0].push_back(shown);
    if (k.slot > 0) expected[static_cast<size_t>(k.slot)].push_back(shown);
  }
  std::vector<std::vector<std::pair<std::u16string, int32_t>>> walked(19);
  for (int slot = 0; slot < 19; ++slot) {
    std::vector<std::pair<std::u16string, int32_t>>& got = walked[slot];
    std::vector<CategoryRecord> records = Walk(slot);
    for (const CategoryRecord& r : records) {
      EXPECT_EQ(r.name[31], 0) << "terminated";
      EXPECT_EQ(r.zero[0] | r.zero[1] | r.zero[2], 0);
      got.emplace_back(NameOf(r), r.code);
    }
    // Slot 0 is left out because it is several sorted runs one after another, not one sorted list.
    if (slot > 0) {
      EXPECT_TRUE(
          std::is_sorted(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.first < b.first; }))
          << "slot " << slot << " in code-unit order";
    }
    // Both sides are sorted by name and then code, so this compares only the contents. The order
    // inside a slot has been checked above, and the order of the runs follows below.
    std::vector<std::pair<std::u16string, int32_t>> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected[slot].begin(), expected[slot].end());
    EXPECT_EQ(sorted, expected[slot]) << "slot " << slot;
  }

  // Slot 0 walks slot 15's names, then the consonants' in slot order, then the names
  // of no other slot: each slot is one run of the same array.
  std::vector<std::pair<std::u16string, int32_t>> runs;
  // Slot 15 leads although its number is the highest, because its run lies first in the array.
  for (int slot : {15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14})
    runs.insert(runs.end(), walked[slot].begin(), walked[slot].end());
  std::vector<std::pair<std::u16string, int32_t>> rest;
  // The kinds of slot 0 alone have no replacement name and are shorter than the cut, so their own
  // names can be used directly. In code-unit order they are the empty name, 0번출구, @카페, a, coffee,
  // ㄱ편의점 and 漢江.
  for (const KindCase& k : Kinds())
    if (k.slot == 0) rest.emplace_back(k.name, k.code);
  std::sort(rest.begin(), rest.end());
  runs.insert(runs.end(), rest.begin(), rest.end());
  EXPECT_EQ(walked[0], runs);

  // The table itself: empty slots are {0xFFFF, 0}; slot 15's run comes first, then the
  // consonants' runs in slot order.
  const CategoryIndexSlot* table = z()->GetGroupTable(m(), db_);
  ASSERT_NE(table, nullptr);
  // The position where the next filled slot must start. Slot 15 holds 4 names and starts at 0,
  // slot 1 holds 3 and starts at 4, slot 7 starts at 7, slot 8 at 9, slot 9 at 11 and slot 14 at
  // 14. An empty slot does not move it.
  uint16_t running = 0;
  for (int slot : {15, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18}) {
    if (expected[slot].empty()) {
      EXPECT_EQ(table[slot].first, 0xFFFF) << "slot " << slot;
      EXPECT_EQ(table[slot].count, 0) << "slot " << slot;
    } else {
      EXPECT_EQ(table[slot].first, running) << "slot " << slot;
      running = static_cast<uint16_t>(running + table[slot].count);
    }
  }
  // Slot 0 spans the whole array, so it shares its start with slot 15's run.
  EXPECT_EQ(table[0].first, 0);
}

TEST_F(PoiDatabaseTest, GroupCursorMovesWithinTheSelectedSlot) {
  ASSERT_NE(OpenModel(BaseModel()), nullptr);
  CategoryRecord r{};
  // Nothing selected yet.
  EXPECT_EQ(z()->GetGroupEntry(m(), db_, &r), 0);
  // Even the calls that set a position fail without a selection; there is no default slot.
  EXPECT_EQ(z()->FirstGroupEntry(m(), db_), 0);
  EXPECT_EQ(z()->LastGroupEntry(m(), db_), 0);
  EXPECT_EQ(z()->NextGroupEntry(m(), db_), 0);

  ASSERT_EQ(z()->SelectGroup(m(), db_, 1), 3);  // ㄱ: 공공기관, 까치은행 and the long name
  // Reads the entry under the cursor without moving it, so it can be called after each step
  // without disturbing the sequence.
  auto current = [&]() {
    CategoryRecord out{};
    return z()->GetGroupEntry(m(), db_, &out) == 1 ? NameOf(out) : u"(none)";
  };
  // The long name after the cut: 14 + 14 + 3 = 31 characters.
  const std::u16string first = u"가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나다";
  EXPECT_EQ(current(), first);
  // One move of the cursor: the call, what it returns, and the name that is current afterwards. A
  // refused move returns 0 and has to leave the cursor where it was.
  struct Step {
    std::function<int()> call;
    int result;
    std::u16string after;
  };
  // The steps share one cursor, so each starts where the one before ended, and inserting or
  // reordering a step changes the names expected after it. Entry numbers count from 0: with three
  // entries, 1 is the middle one and 3 is already outside.
  const Step steps[] = {
      {[&] { return z()->PreviousGroupEntry(m(), db_); }, 0, first},
      {[&] { return z()->NextGroupEntry(m(), db_); }, 1, u"공공기관"},
      {[&] { return z()->NextGroupEntry(m(), db_); }, 1, u"까치은행"},
      {[&] { return z()->NextGroupEntry(m(), db_); }, 0, u"까치은행"},
      {[&] { return z()->MoveToGroupEntry(m(), db_, 3); }, 0, u"까치은행"},
      {[&] { return z()->MoveToGroupEntry(m(), db_, -1); }, 0, u"까치은행"},
      {[&] { return z()->MoveToGroupEntry(m(), db_, 1); }, 1, u"공공기관"},
      {[&] { return z()->FirstGroupEntry(m(), db_); }, 1, first},
      {[&] { return z()->LastGroupEntry(m(), db_); }, 1, u"까치은행"},
      {[&] { return z()->PreviousGroupEntry(m(), db_); }, 1, u"공공기관"},
      // An empty slot, and slots past the table, keep the selection and its cursor.
      {[&] { return z()->SelectGroup(m(), db_, 2); }, 3, u"공공기관"},
      {[&] { return z()->SelectGroup(m(), db_, 18); }, 3, u"공공기관"},
      {[&] { return z()->SelectGroup(m(), db_, 19); }, 0, u"공공기관"},
      {[&] { return z()->SelectGroup(m(), db_, -1); }, 0, u"공공기관"},
      // A new selection starts at its first entry.
      {[&] { return z()->SelectGroup(m(), db_, 14); }, 1, u"행정기관"},
      {[&] { return z()->NextGroupEntry(m(), db_); }, 0, u"행정기관"},
  };
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    EXPECT_EQ(steps[i].call(), steps[i].result) << "step " << i;
    EXPECT_EQ(current(), steps[i].after) << "step " << i;
  }
  // A missing record is refused even though a valid entry is selected at this point.
  EXPECT_EQ(z()->GetGroupEntry(m(), db_, nullptr), 0);
}

TEST_F(PoiDatabaseTest, CategoryListsInFileOrder) {
  ASSERT_NE(OpenModel(BaseModel()), nullptr);
  ASSERT_EQ(z()->GetCategoryGroupCount(m(), db_), 3);
  std::vector<CategoryRecord> groups(3);
  z()->GetCategoryGroupList(m(), db_, groups.data());
  EXPECT_EQ(NameOf(groups[0]), u"교통");
  EXPECT_EQ(groups[2].code, 80000);
  EXPECT_EQ(NameOf(groups[2]), u"공공기관");

  // Classes by the code's group, kinds by its class; whatever the rest of the code holds.
  EXPECT_EQ(z()->GetCategoryClassCount(m(), db_, 50102), 2);
  // Both 60900 and 60300 count, although 60300 is marked as not listed: the flag does not hide a
  // class here.
  EXPECT_EQ(z()->GetCategoryClassCount(m(), db_, 60000), 2);
  EXPECT_EQ(z()->GetCategoryClassCount(m(), db_, 70000), 0);
  std::vector<CategoryRecord> classes(2);
  // 60999 is reduced to its group 60000. The classes come back in file order, so 금융 (60900)
  // precedes 병원 (60300).
  z()->GetCategoryClassList(m(), db_, classes.data(), 60999);
  EXPECT_EQ(NameOf(classes[0]), u"금융");
  EXPECT_EQ(NameOf(classes[1]), u"병원");
  EXPECT_EQ(classes[1].listed, 0);

  // The count includes the unlisted 60909 and the kind without a name, which a slot of the
  // category index would treat differently.
  ASSERT_EQ(z()->GetCategoryKindCount(m(), db_, 60900), 14);
  // One record more than the count, filled with a pattern, so a write past the fourteenth is
  // noticed.
  std::vector<CategoryRecord> kinds(15);
  std::memset(kinds.data(), 0xEE, kinds.size() * sizeof(CategoryRecord));
  z()->GetCategoryKindList(m(), db_, kinds.data(), 60955);
  EXPECT_EQ(kinds[0].code, 60999);
  EXPECT_EQ(NameOf(kinds[13]), kLongName.substr(0, 31));
  EXPECT_EQ(kinds[14].code, static_cast<int32_t>(0xEEEEEEEE)) << "nothing past the count written";

  // Slot 19 looks the whole code up in the list its form names.
  struct Lookup {
    int32_t code;
    int found;
    std::u16string name;
  };
  // A code ending in 000 is looked up among the groups, one ending in 00 among the classes, and
  // the others among the kinds. So 50300 gives the class 주유소 although a kind 주유소전체 has the same
  // code, and 50101 is not found although its class 50100 exists.
  for (const Lookup& l : std::vector<Lookup>{{50000, 1, u"교통"},
                                             {50300, 1, u"주유소"},
                                             {50300 + 1, 1, u"주유소"},
                                             {50302, 1, u"셀프주유소"},
                                             {80000, 1, u"공공기관"},
                                             {80100, 1, u"행정기관"},
                                             {70000, 0, u""},
                                             {50101, 0, u""},
                                             {0, 0, u""}}) {
    CategoryRecord r{};
    EXPECT_EQ(z()->GetCategoryByCode(m(), db_, &r, l.code), l.found) << l.code;
    if (l.found) {
      EXPECT_EQ(NameOf(r), l.name) << l.code;
      EXPECT_EQ(r.code, l.code);
    }
  }
}

TEST_F(PoiDatabaseTest, HeaderWordsAndContentFlags) {
  json model = BaseModel();
  model["version"] = 0x10002;
  model["date"] = 91224;
  ASSERT_NE(OpenModel(model), nullptr);
  EXPECT_EQ(z()->GetFileVersion(m(), db_), 0x10002u);
  EXPECT_EQ(z()->GetFileDate(m(), db_), 91224u);

  // Each header word adds its own value, ORed as it is (3 and 5 overlap 1, 2 and 4).
  const char* words[] = {"nameHitOffset", "wordHitOffset",   "consonantDetailOffset",
                         "reserved63",    "gridEntryOffset", "categoryHitOffset"};
  const uint32_t values[] = {1, 2, 3, 4, 5, 6};
  // The round with -1 leaves all six words zero and expects no flags. The other rounds set one
  // word each, so a value credited to the wrong word is caught.
  for (int only = -1; only < 6; ++only) {
    json damaged = BaseModel();
    for (int i = 0; i < 6; ++i) damaged["header"][words[i]] = i == only ? 7777 : 0;
    ASSERT_NE(OpenModel(damaged), nullptr);
    EXPECT_EQ(z()->GetPoiContentFlags(m(), db_), only < 0 ? 0u : values[only]) << only;
  }
  json all = BaseModel();
  all["header"]["reserved63"] = 1;
  ASSERT_NE(OpenModel(all), nullptr);
  // With only reserved63 forced, the other words keep what the writer put there. Its 4 alone is
  // not enough: the lower two bits have to come from those words to give 7.
  EXPECT_EQ(z()->GetPoiContentFlags(m(), db_), 7u);
}

TEST_F(PoiDatabaseTest, OpenNeedsBothFilesAndCreateHasNone) {
  poiwriter::PoiFiles files = Files(BaseModel());
  // The files are written one at a time, so the first open meets an index without its data file.
  env_.WriteFile("Data/Korea.vpi", files.index);
  EXPECT_EQ(z()->OpenPoiDatabase(m(), kIndexPath, kDataPath), nullptr) << "no data file";
  env_.WriteFile("Data/Korea.vpd", files.data);
  EXPECT_EQ(z()->OpenPoiDatabase(m(), u"\\Data\\None.vpi", kDataPath), nullptr) << "no index file";
  EXPECT_EQ(z()->OpenPoiDatabase(m(), nullptr, kDataPath), nullptr);
  EXPECT_EQ(z()->OpenPoiDatabase(m(), kIndexPath, u""), nullptr);
  ZefPoiDb* db = z()->OpenPoiDatabase(m(), kIndexPath, kDataPath);
  ASSERT_NE(db, nullptr);
  // The files stay as they were: the database only reads them.
  EXPECT_EQ(env_.ReadFile("Data/Korea.vpi"), files.index);
  z()->ClosePoiDatabase(m(), db);

  // A database without files still has a category table, with every slot empty, slot 0 included. A
  // null table is the answer only for an object that is not a database.
  ZefPoiDb* created = z()->CreatePoiDatabase(m());
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(z()->GetFileVersion(m(), created), 0u);
  EXPECT_EQ(z()->GetCategoryGroupCount(m(), created), 0);
  EXPECT_EQ(z()->GetPoiContentFlags(m(), created), 0u);
  const CategoryIndexSlot* table = z()->GetGroupTable(m(), created);
  ASSERT_NE(table, nullptr);
  for (int slot = 0; slot < 19; ++slot) EXPECT_EQ(table[slot].first, 0xFFFF);
  EXPECT_EQ(z()->SelectGroup(m(), created, 0), 0);
  // Attaching no modules at all has to be accepted.
  z()->AttachModulesToPoiDatabase(m(), nullptr, nullptr, created);
  z()->ClosePoiDatabase(m(), created);

  // Objects of another kind are refused like a missing one.
  ZefFriendClient* client = z()->CreateFriendClient(m());
  ASSERT_NE(client, nullptr);
  // The cast only gets the pointer past the compiler. The test itself never reads through it, and
  // the library has to tell from the object that it is not a database.
  auto* notADb = reinterpret_cast<ZefPoiDb*>(client);
  EXPECT_EQ(z()->GetCategoryGroupCount(m(), notADb), 0);
  EXPECT_EQ(z()->GetGroupTable(m(), notADb), nullptr);
  z()->ClosePoiDatabase(m(), notADb);  // not a database: left alone
  // The client is still owned here and is released by its own call, which relies on
  // ClosePoiDatabase having left it alone.
  z()->DestroyFriendClient(m(), client);
}

// Damaged copies of the index: every one opens (the files are there), answers from
// what it could read, and reads nothing past the file.
TEST_F(PoiDatabaseTest, DamagedIndexesGiveBoundedAnswers) {
  const poiwriter::PoiFiles good = Files(BaseModel());
  const json& offsets = good.model["offsets"];
  ASSERT_EQ(offsets["areaLevel1Offset"].get<uint32_t>(), good.model["offsets"]["areaLevel1Offset"].get<uint32_t>());
  // The block: 1 + 3×17 groups, 1 + 6×25 classes, then the kinds.
  const uint32_t kindsAt = 115 + 1 + 3 * 17 + 1 + 6 * 25;
  // The length byte of the last kind, whose name a 255-character length would carry
  // past the block's end.
  uint32_t lastLengthAt = kindsAt + 2;
  for (size_t i = 0; i + 1 < Kinds().size(); ++i) lastLengthAt += 6 + 2 * static_cast<uint32_t>(Kinds()[i].name.size());
  // The length is the last of the six fixed bytes, directly before the name.
  lastLengthAt += 5;
  struct Case {
    const char* what;
    json change;
    // Two more marks stand for counts that depend on stray bytes: -2 for groups, checked only as a
    // range, and -3 for kinds, checked only as not negative.
    int groups, classes, kinds;  // -1: as in the good file
    uint32_t version;
  };
  const uint32_t v = 0x10000;
  // Each cut falls inside an entry, and only the whole entries before it count. The groups cut
  // leaves one entry of 17 bytes and 5 of the next, so 1 group; the classes cut leaves 30 bytes,
  // so 1 class of 25; the kinds cut leaves 14 + 12 + 3, so 2 kinds. An unreadable list also leaves
  // those after it empty, while a bad area offset alone does not shorten the categories.
  const std::vector<Case> cases = {
      {"empty index", {{"truncate", {{"index", 0}}}}, 0, 0, 0, 0},
      {"header only in part", {{"truncate", {{"index", 114}}}}, 0, 0, 0, v},
      {"header only", {{"truncate", {{"index", 115}}}}, 0, 0, 0, v},
      {"first area level inside the header", {{"header", {{"areaLevel1Offset", 20}}}}, 0, 0, 0, v},
      {"first area level past the end", {{"header", {{"areaLevel1Offset", 0xFFFFFFF0u}}}}, 3, 6, -1, v},
      {"block cut in the kinds", {{"header", {{"areaLevel1Offset", kindsAt + 2 + 14 + 12 + 3}}}}, 3, 6, 2, v},
      {"block cut in the groups", {{"header", {{"areaLevel1Offset", 115 + 1 + 17 + 5}}}}, 1, 0, 0, v},
      {"file cut in the classes", {{"truncate", {{"index", 115 + 1 + 3 * 17 + 1 + 30}}}}, 3, 1, 0, v},
      {"255 groups", {{"raw", {{{"file", "index"}, {"offset", 115}, {"hex", "FF"}}}}}, -2, 0, 0, v},
      {"kind name past the block",
       {{"raw", {{{"file", "index"}, {"offset", lastLengthAt}, {"hex", "FF"}}}}},
       3,
       6,
       static_cast<int>(Kinds().size()) - 1,
       v},
      {"65535 kinds", {{"raw", {{{"file", "index"}, {"offset", kindsAt}, {"hex", "FFFF"}}}}}, 3, 6, -3, v},
      {"area node size 0", {{"header", {{"areaNodeSize", 0}}}}, 3, 6, -1, v},
      {"area levels decreasing", {{"header", {{"areaLevel2Offset", 116}}}}, 3, 6, -1, v},
      {"leaves past the end", {{"header", {{"areaLeafOffset", 0xFFFFFFFFu}}}}, 3, 6, -1, v},
  };
  const int allKinds = static_cast<int>(Kinds().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json model = BaseModel();
    // Replaces whole top-level keys. The base model has none of the keys used by the changes, so
    // nothing of it is lost, and each case starts from a new model.
    model.update(c.change);
    ASSERT_NE(OpenModel(model), nullptr);
    EXPECT_EQ(z()->GetFileVersion(m(), db_), c.version);
    int groups = z()->GetCategoryGroupCount(m(), db_);
    if (c.groups == -2) {
      // 255 group entries claimed: the block's bytes read as groups as far as they go.
      EXPECT_GT(groups, 3);
      EXPECT_LT(groups, 255);
    } else {
      EXPECT_EQ(groups, c.groups == -1 ? 3 : c.groups);
    }
    // At least one record, so the list call gets a real buffer even when there are no groups.
    std::vector<CategoryRecord> records(static_cast<size_t>(std::max(groups, 1)));
    z()->GetCategoryGroupList(m(), db_, records.data());
    // Left out for the 255 groups, where bytes of the classes have been read as groups.
    if (c.groups >= 0) {
      EXPECT_EQ(z()->GetCategoryClassCount(m(), db_, 50000) + z()->GetCategoryClassCount(m(), db_, 60000) +
                    z()->GetCategoryClassCount(m(), db_, 80000),
                c.classes == -1 ? 6 : c.classes);
    }
    int kinds = 0;
    // These ten codes cover the class of every kind in the fixture, including classes that have no
    // record of their own: 1 + 6 + 14 + 0 + 2 + 1 + 1 + 1 + 1 + 1 = 28. A kind in a new class
    // needs its code added here.
    for (int32_t code : {50100, 50300, 60900, 60300, 80100, 80200, 80000, 80300, 80800, 80900})
      kinds += z()->GetCategoryKindCount(m(), db_, code);
    if (c.kinds == -3) {
      EXPECT_GE(kinds, 0);
    } else if (c.kinds >= 0) {
      EXPECT_EQ(kinds, c.kinds);
    } else {
      EXPECT_EQ(kinds, allKinds);
    }
    // Every slot of the index walks within its own count.
    for (int slot = 0; slot < 19; ++slot) Walk(slot);
  }
}

TEST_F(PoiDatabaseTest, SampleDatabaseHasEveryCodeTheSearchesName) {
  ASSERT_TRUE(env_.AddData({"Korea.vpi", "Korea.vpd"}));
  db_ = z()->OpenPoiDatabase(m(), kIndexPath, kDataPath);
  ASSERT_NE(db_, nullptr);
  EXPECT_EQ(z()->GetFileVersion(m(), db_), 0x10000u);
  EXPECT_EQ(z()->GetFileDate(m(), db_), 91130u);
  std::vector<int32_t> codes = {50100, 50102, 50401, 50402, 60301, 60302, 60303, 60901, 60902};
  // Adds the thirteen kinds 50301 to 50313 to the nine codes above.
  for (int32_t code = 50301; code <= 50313; ++code) codes.push_back(code);
  CategoryRecord r{};
  for (int32_t code : codes) EXPECT_EQ(z()->GetCategoryByCode(m(), db_, &r, code), 1) << code;
  std::vector<std::u16string> names;
  // Collected by name only, because the sample may hold further kinds under this consonant; the
  // two looked for just have to be among them.
  for (const CategoryRecord& w : Walk(9)) names.push_back(NameOf(w));  // ㅈ
  EXPECT_NE(std::find(names.begin(), names.end(), u"주유소"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), u"지하철역"), names.end());
}

TEST_F(PoiDatabaseTest, LongNamesAreCutInEveryRecord) {
  json model = BaseModel();
  // 255 is the most that the one-byte length of a kind's name can hold.
  std::u16string name255(255, u'가');
  model["kinds"].push_back({{"code", 60955}, {"name", Utf8(name255)}});
  ASSERT_NE(OpenModel(model), nullptr);
  CategoryRecord r;
  std::memset(&r, 0xEE, sizeof(r));
  ASSERT_EQ(z()->GetCategoryByCode(m(), db_, &r, 60955), 1);
  // The lookup by code cuts the name as the walk does, and the rest of the record behind it has to
  // be intact: the checks below would show the fill pattern if the long name had disturbed it.
  EXPECT_EQ(NameOf(r), name255.substr(0, 31));
  EXPECT_EQ(r.listed, 1);
  EXPECT_EQ(r.zero[0] | r.zero[1] | r.zero[2], 0);
  // 가 begins with ㄱ, hence slot 1. The entry is found by its code, since the name it carries is
  // only the cut one.
  std::vector<CategoryRecord> walked = Walk(1);
  EXPECT_NE(std::find_if(walked.begin(), walked.end(), [&](const CategoryRecord& w) { return w.code == 60955; }),
            walked.end());
}

}  // namespace
