// The address database through the ZEF table, on the built sample "Korea.vad" and on
// files the address writer made: browsing with groups, codes and paths, the texts by
// key and by path, the character index searches against a model of the names, the
// byte index searches, and damaged copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ceplat/Text.h"
#include "tests/zef/ZefTestSupport.h"
#include "tools/addresswriter/AddressWriter.h"

namespace {

using nlohmann::json;

// The module's view of the file that OpenBytes writes as Data/Korea.vad in the device tree. The
// built sample and the hand-made databases share this one name, so each test sees whichever it put
// there last.
constexpr const char16_t* kPath = u"\\Data\\Korea.vad";

std::string Utf8(const std::u16string& text) { return ceplat::ToUtf8(text); }

// A failed build is only an EXPECT, since a function that returns a value cannot use ASSERT; the
// test runs on with whatever `file` then holds. `bytes` is the image to write, and `model` adds
// the offsets at which the writer placed each table.
addresswriter::AddressFile Build(const json& model) {
  addresswriter::AddressFile file;
  std::string error;
  EXPECT_TRUE(addresswriter::Build(model, &file, &error)) << error;
  return file;
}

class AddressDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib_.ok()); }
  // Runs before the fixture's members are destroyed, so the database is closed while the library
  // that opened it is still loaded.
  void TearDown() override { Close(); }

  ZefModule* m() { return lib_.module(); }
  const ZefOps* z() { return lib_.ops(); }

  // Closes the previous database before its file is overwritten, because every copy goes to the
  // same path. The fixture keeps the returned pointer and closes it later, so callers must not
  // close it themselves. It is null when the module refuses the file, and the damage tests rely on
  // that.
  ZefAddressDb* OpenBytes(const std::string& bytes) {
    Close();
    env_.WriteFile("Data/Korea.vad", bytes);
    db_ = z()->OpenAddressDatabase(m(), kPath);
    return db_;
  }
  ZefAddressDb* OpenModel(const json& model) { return OpenBytes(Build(model).bytes); }
  void Close() {
    if (db_ != nullptr) z()->CloseAddressDatabase(m(), db_);
    // Clearing the pointer lets Close run again from OpenBytes or TearDown without closing the
    // same database twice.
    db_ = nullptr;
  }

  // The names of the selection after selecting `group`, walked with the cursor.
  std::vector<std::u16string> Names(int group) {
    z()->SelectAddressGroup(m(), db_, group);
    std::vector<std::u16string> names;
    // The bound of 300 ends the walk if a damaged list keeps the cursor going. It lies above 255,
    // the largest count the damage cases write, so a full list still ends by itself and the count
    // check below stays meaningful.
    for (int ok = z()->FirstAddressItem(m(), db_); ok && names.size() < 300; ok = z()->NextAddressItem(m(), db_)) {
      AddressItem item;
      EXPECT_EQ(z()->GetAddressItem(m(), db_, &item), 1);
      // A name field holds 31 characters and a terminator. Longer names must arrive cut, or
      // building the string below would read on past the field.
      EXPECT_EQ(item.name[31], 0);
      names.emplace_back(item.name);
    }
    EXPECT_EQ(static_cast<int32_t>(names.size()), z()->GetAddressItemCount(m(), db_)) << "group " << group;
    return names;
  }
  AddressItem Item(int position) {
    AddressItem item;
    // The 0xEE fill makes a field that the call leaves unwritten show up as garbage. Without it,
    // the checks for 0 or for an empty short name could pass by luck.
    std::memset(&item, 0xEE, sizeof(item));
    EXPECT_EQ(z()->MoveToAddressItem(m(), db_, position), 1);
    EXPECT_EQ(z()->GetAddressItem(m(), db_, &item), 1);
    return item;
  }
  std::vector<AddressHit> Hits() {
    std::vector<AddressHit> hits;
    // Hits are walked with the same cursor calls as browsed items. After a search these calls move
    // over the hits, while the item count is 0 and GetAddressItem answers 0.
    for (int ok = z()->FirstAddressItem(m(), db_); ok && hits.size() < 1000; ok = z()->NextAddressItem(m(), db_)) {
      AddressHit hit;
      EXPECT_EQ(z()->GetAddressSearchHit(m(), db_, &hit), 1);
      EXPECT_EQ(hit.text[31], 0);
      hits.push_back(hit);
    }
    return hits;
  }
  // `value` is read by `mode`: with 1 it is a browse path of one byte per level, with 0 a decimal
  // area key such as 11680107. `expect` is the call's return value. The terminators are checked
  // after a refusal too, and thanks to the fill they hold only if the call wrote them.
  std::pair<std::u16string, std::u16string> Texts(uint32_t value, int32_t mode, int32_t expect = 1) {
    AddressText t;
    std::memset(&t, 0xEE, sizeof(t));
    EXPECT_EQ(z()->GetAddressText(m(), db_, &t, static_cast<int32_t>(value), mode), expect) << value;
    EXPECT_EQ(t.textA[31], 0);
    EXPECT_EQ(t.textB[31], 0);
    return {t.textA, t.textB};
  }

  // Must stay declared before lib_, which loads the library out of this tree in its initialiser.
  // Members are destroyed in reverse, so the library goes first and the tree after it.
  DeviceTree env_;
  ZefLibrary lib_{env_};
  ZefAddressDb* db_ = nullptr;
};

// ---- browsing the sample

TEST_F(AddressDatabaseTest, SampleBrowsesDownToTheDongsWithCodesAndPath) {
  ASSERT_TRUE(env_.AddData({"Korea.vad"}));
  db_ = z()->OpenAddressDatabase(m(), kPath);
  ASSERT_NE(db_, nullptr);
  EXPECT_EQ(z()->GetFileVersion(m(), db_), 0x10000u);
  EXPECT_EQ(z()->GetFileDate(m(), db_), 91130u);

  // Fresh: level 0, nothing to read.
  AddressItem item;
  EXPECT_EQ(z()->GetAddressLevel(m(), db_), 0);
  EXPECT_EQ(z()->GetAddressItem(m(), db_, &item), 0);
  EXPECT_EQ(z()->GetAddressGroupTable(m(), db_), nullptr);
  EXPECT_EQ(z()->LeaveAddressLevel(m(), db_), 0);

  // Level 1: 서울특별시 (서울), in group 7 (ㅅ).
  ASSERT_EQ(z()->EnterAddressItem(m(), db_, 5), 1);
  // Entering from level 0 opens the level-1 list whatever the position says: 5 works here although
  // the list has a single item.
  EXPECT_EQ(z()->GetAddressLevel(m(), db_), 1);
  EXPECT_EQ(z()->GetAddressItemCount(m(), db_), 0) << "entering clears the selection";
  const AddressGroupTable* table = z()->GetAddressGroupTable(m(), db_);
  ASSERT_NE(table, nullptr);
  for (int g = 0; g < 19; ++g) {
    // `first` is the index in the whole level list of the group's first item and `count` the
    // length of its run. An empty group has 0xFFFF and 0, so index 0 stays distinct from "none".
    EXPECT_EQ(table->entries[g].first, g == 7 ? 0 : 0xFFFF) << g;
    EXPECT_EQ(table->entries[g].count, g == 7 ? 1 : 0) << g;
  }
  EXPECT_EQ(Names(7), std::vector<std::u16string>{u"서울특별시"});
  item = Item(0);
  EXPECT_EQ(std::u16string(item.shortName), u"서울");
  EXPECT_EQ(item.code, 11000u);
  EXPECT_EQ(item.hasChildren, 1);

  // Level 2: the three sigungu in code-unit order, codes c1 + id.
  ASSERT_EQ(z()->EnterAddressItem(m(), db_, 0), 1);
  EXPECT_EQ(Names(0), (std::vector<std::u16string>{u"강남구", u"서초구", u"용산구"}));
  const uint32_t sigungu[] = {11680, 11650, 11170};
  for (int i = 0; i < 3; ++i) {
    item = Item(i);
    // The code adds the sigungu's own id to its parent's code: 11000 + 680 = 11680 for 강남구.
    EXPECT_EQ(item.code, sigungu[i]);
    EXPECT_EQ(item.secondCode, 0u);
    EXPECT_EQ(item.shortName[0], 0);
    EXPECT_EQ(item.hasChildren, 1);
  }
  // Three items sit at positions 0 to 2, so 3 is refused. A refused step past the end leaves the
  // cursor on the last item, from which a step back still works.
  EXPECT_EQ(z()->MoveToAddressItem(m(), db_, 3), 0);
  EXPECT_EQ(z()->LastAddressItem(m(), db_), 1);
  EXPECT_EQ(z()->NextAddressItem(m(), db_), 0);
  EXPECT_EQ(z()->PreviousAddressItem(m(), db_), 1);
  // The path code has one byte per level, the highest byte for level 1, and each byte is the
  // item's index in its whole list plus 1. Only 서울 has been entered so far, hence 0x01000000;
  // moving the cursor adds nothing.
  EXPECT_EQ(z()->GetAddressCode(m(), db_), 0x01000000u);

  // Level 3 under 강남구: the dongs with the area codes of the map.
  ASSERT_EQ(z()->EnterAddressItem(m(), db_, 0), 1);
  EXPECT_EQ(Names(0), (std::vector<std::u16string>{u"논현동", u"신사동", u"압구정동"}));
  const uint32_t dongs[] = {108, 107, 110};
  for (int i = 0; i < 3; ++i) {
    item = Item(i);
    EXPECT_EQ(item.code, 11680u);
    // The second code is the dong's id times 100, for example 108 * 100 = 10800 for 논현동. The two
    // digits left free take the id of a level-4 item, as the group test shows.
    EXPECT_EQ(item.secondCode, dongs[i] * 100);
    EXPECT_EQ(item.hasChildren, 0);
    EXPECT_EQ(item.value1 | item.value2, 0u);
  }
  // Group 7 holds 신사동 alone; entering it (a leaf) answers 0 but shows in the path.
  EXPECT_EQ(Names(7), std::vector<std::u16string>{u"신사동"});
  // 신사동 is the second of the three dongs, so its group starts at index 1. Entering position 0 of
  // this group therefore stores 1 + 0 + 1 = 2 in the third path byte, which gives 0x01010200.
  EXPECT_EQ(z()->GetAddressGroupTable(m(), db_)->entries[7].first, 1);
  EXPECT_EQ(z()->EnterAddressItem(m(), db_, 0), 0);
  EXPECT_EQ(z()->GetAddressLevel(m(), db_), 3);
  EXPECT_EQ(z()->GetAddressCode(m(), db_), 0x01010200u);
  EXPECT_EQ(z()->EnterAddressItem(m(), db_, 200), 0) << "a position past the list";
  EXPECT_EQ(z()->GetAddressCode(m(), db_), 0x01010200u);
  // Positions wrap at 256: first 1 + 0x7FFFFFFF and 1 + (-1) both give 0, 논현동.
  EXPECT_EQ(z()->EnterAddressItem(m(), db_, INT32_MAX), 0);
  EXPECT_EQ(z()->GetAddressCode(m(), db_), 0x01010100u);
  EXPECT_EQ(z()->EnterAddressItem(m(), db_, -1), 0);
  EXPECT_EQ(z()->GetAddressCode(m(), db_), 0x01010100u);

  // Leaving clears the path bytes of both levels and reloads the level above.
  EXPECT_EQ(z()->LeaveAddressLevel(m(), db_), 1);
  EXPECT_EQ(z()->GetAddressLevel(m(), db_), 2);
  EXPECT_EQ(z()->GetAddressCode(m(), db_), 0x01000000u);
  EXPECT_EQ(Names(0).size(), 3u);
  // Takes the bare id, not the composed code 11650, and enters the item it finds: the next lines
  // read the dongs of 서초구, and the path gets 2 for the second sigungu.
  EXPECT_EQ(z()->FindAddressItemById(m(), db_, 650), 1);
  EXPECT_EQ(Names(0), (std::vector<std::u16string>{u"반포동", u"잠원동"}));
  EXPECT_EQ(z()->GetAddressCode(m(), db_), 0x01020000u);
  EXPECT_EQ(z()->FindAddressItemById(m(), db_, 999), 0);

  // Drops the level, the path and the selection together but leaves the database open, so browsing
  // can begin again from level 0.
  z()->ResetAddressBrowser(m(), db_);
  EXPECT_EQ(z()->GetAddressLevel(m(), db_), 0);
  EXPECT_EQ(z()->GetAddressCode(m(), db_), 0u);
  EXPECT_EQ(z()->GetAddressItemCount(m(), db_), 0);
}

TEST_F(AddressDatabaseTest, SampleTextsByPathAndByKey) {
  ASSERT_TRUE(env_.AddData({"Korea.vad"}));
  db_ = z()->OpenAddressDatabase(m(), kPath);
  ASSERT_NE(db_, nullptr);
  using Pair = std::pair<std::u16string, std::u16string>;
  // By path, the first text takes only two characters of the level-1 name and the second uses its
  // stored short name. For 서울특별시 both give 서울, so the pair looks alike here; 가평 with the short
  // name 짧 tells them apart in the group test.
  EXPECT_EQ(Texts(0x01010000, 1), (Pair{u"서울 강남구", u"서울 강남구"}));
  EXPECT_EQ(Texts(0x01010200, 1), (Pair{u"서울 강남구 신사동", u"서울 강남구 신사동"}));
  EXPECT_EQ(Texts(0x01000000, 1), (Pair{u"서울", u"서울"}));
  EXPECT_EQ(Texts(0x00010200, 1), (Pair{u"", u""})) << "no level-1 byte: two empty texts";
  // The level-2 list has three items and the path asks for the ninth, so the call answers 0. A
  // path without a level-1 byte also gives empty texts, but it answers 1.
  EXPECT_EQ(Texts(0x01090000, 1, 0), (Pair{u"", u""})) << "a path byte past its list";
  // By key, both texts come from the stored table, so the first keeps the full 서울특별시. The key must
  // be present: 11680109 has no entry and answers 0 instead of falling back to its 구.
  EXPECT_EQ(Texts(11680107, 0), (Pair{u"서울특별시 강남구 신사동", u"서울 강남구 신사동"}));
  EXPECT_EQ(Texts(11170131, 0), (Pair{u"서울특별시 용산구 한남동", u"서울 용산구 한남동"}));
  EXPECT_EQ(Texts(11680000, 0), (Pair{u"서울특별시 강남구", u"서울 강남구"}));
  EXPECT_EQ(Texts(0, 0, 0), (Pair{u"", u""}));
  EXPECT_EQ(Texts(11680109, 0, 0), (Pair{u"", u""}));
  // The sample's search records: every area by its name, roads by theirs.
  EXPECT_EQ(z()->SearchAddress(m(), db_, u"신사동", 0), 1);
  std::vector<AddressHit> hits = Hits();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(std::u16string(hits[0].text), u"서울 강남구 신사동");
  EXPECT_EQ(hits[0].areaCode, 11680107u);
  EXPECT_EQ(z()->SearchAddress(m(), db_, u"\u1100\u1105\u1109", 0), 1) << "가로수길 by its initials";
}

// ---- groups, level 4, long names

json GroupModel() {
  // The level-1 names are listed out of order on purpose, since the file holds them sorted by code
  // unit. The index 2 used for 가평 below counts in this list; in the file 가평 comes sixth, after
  // 0번지, 1동, Z시, abc and the long name.
  const std::u16string longName(255, u'가');
  json l1 = json::array();
  for (const char16_t* name : {u"하남", u"까치산", u"가평", u"0번지", u"abc", u"Z시", u"1동", u"나주", u"따리"})
    l1.push_back({{"id", 1}, {"name", Utf8(name)}, {"short", "짧"}});
  l1.push_back({{"id", 9}, {"name", Utf8(longName)}, {"short", "길다"}});
  // 가평 > 가평군 > 가평읍 (with children) > two level-4 items; and a dong without.
  l1[2]["id"] = 41;
  l1[2]["children"] =
      json::array({{{"id", 820},
                    {"name", "가평군"},
                    {"children", json::array({{{"id", 250},
                                               {"name", "가평읍"},
                                               {"children", json::array({
                                                                {{"id", 21}, {"name", "대곡리"}, {"values", {7, 8}}},
                                                                {{"id", 22}, {"name", "읍내리"}, {"values", {9, 10}}},
                                                            })}},
                                              {{"id", 310}, {"name", "청평면"}, {"values", {5, 6}}}})}}});
  return json{{"tree", l1}};
}

TEST_F(AddressDatabaseTest, GroupsFoldTenseConsonantsAndKeepDigitsLatinApart) {
  ASSERT_NE(OpenModel(GroupModel()), nullptr);
  ASSERT_EQ(z()->EnterAddressItem(m(), db_, 0), 1);
  const std::vector<std::u16string> all = Names(0);
  ASSERT_EQ(all.size(), 10u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end())) << "code-unit order";
  EXPECT_EQ(Names(1), (std::vector<std::u16string>{std::u16string(255, u'가').substr(0, 31), u"가평", u"까치산"}));
  EXPECT_EQ(Names(3), std::vector<std::u16string>{u"따리"}) << "ㄸ under ㄷ";
  EXPECT_EQ(Names(15), (std::vector<std::u16string>{u"1동", u"Z시"}));
  EXPECT_EQ(Names(14), std::vector<std::u16string>{u"하남"});
  // 0번지 and abc are in group 0 only.
  const AddressGroupTable* table = z()->GetAddressGroupTable(m(), db_);
  int grouped = 0;
  for (int g = 1; g < 19; ++g) grouped += table->entries[g].count;
  // Ten names less the two outside the consonant and digit/Latin groups: three in group 1, one
  // each in 2, 3 and 14, and two in 15.
  EXPECT_EQ(grouped, 8);
  EXPECT_EQ(table->entries[16].first, 0xFFFF);
  // An empty group selects nothing; a group number out of range changes nothing.
  EXPECT_TRUE(Names(5).empty());
  EXPECT_EQ(z()->FirstAddressItem(m(), db_), 0);
  AddressItem item;
  EXPECT_EQ(z()->GetAddressItem(m(), db_, &item), 0);
  z()->SelectAddressGroup(m(), db_, 15);
  z()->SelectAddressGroup(m(), db_, 19);
  z()->SelectAddressGroup(m(), db_, -1);
  EXPECT_EQ(z()->GetAddressItemCount(m(), db_), 2);

  // The long name is cut to 31 characters, terminated; so is the path text.
  z()->SelectAddressGroup(m(), db_, 1);
  item = Item(0);
  EXPECT_EQ(std::u16string(item.name), std::u16string(31, u'가'));
  EXPECT_EQ(std::u16string(item.shortName), u"길다");
  // Both the item's name and the names in `all` were cut to 31 characters, so they compare equal.
  // The long name is at index 4, and adding 1 makes it path byte 5.
  const uint32_t longPath = static_cast<uint32_t>(std::find(all.begin(), all.end(), item.name) - all.begin() + 1);
  // Here the cut to two characters shows clearly: a name of 255 characters contributes just 가가 to
  // the first text.
  EXPECT_EQ(Texts(longPath << 24, 1).first, u"가가");

  // Down to level 4 through 가평 (group 1, index 1).
  ASSERT_EQ(z()->EnterAddressItem(m(), db_, 1), 1);
  // Group 1 starts at index 4, so its position 1 is index 5 of the whole list. That is where the
  // leading 0x06 of the paths below comes from.
  EXPECT_EQ(Names(0), std::vector<std::u16string>{u"가평군"});
  ASSERT_EQ(z()->EnterAddressItem(m(), db_, 0), 1);
  EXPECT_EQ(Names(0), (std::vector<std::u16string>{u"가평읍", u"청평면"}));
  item = Item(1);
  EXPECT_EQ(item.hasChildren, 0);
  EXPECT_EQ(item.value1, 5u);
  EXPECT_EQ(item.value2, 6u);
  EXPECT_EQ(item.secondCode, 31000u);
  EXPECT_EQ(Item(0).hasChildren, 1);
  ASSERT_EQ(z()->EnterAddressItem(m(), db_, 0), 1);
  EXPECT_EQ(z()->GetAddressLevel(m(), db_), 4);
  EXPECT_EQ(Names(0), (std::vector<std::u16string>{u"대곡리", u"읍내리"}));
  item = Item(1);
  EXPECT_EQ(item.code, 41000u + 820u);
  // Level 4 adds its id to the level-3 part: 250 * 100 + 22 = 25022 for 읍내리.
  EXPECT_EQ(item.secondCode, 25000u + 22u);
  EXPECT_EQ(item.value1, 9u);
  EXPECT_EQ(item.value2, 10u);
  EXPECT_EQ(item.hasChildren, 0);
  // Level 4 is the deepest in this tree. Entering an item there answers 0 and the level stays, but
  // its byte still goes into the path, which is how a leaf is chosen.
  EXPECT_EQ(z()->EnterAddressItem(m(), db_, 1), 0);
  EXPECT_EQ(z()->GetAddressLevel(m(), db_), 4);
  EXPECT_EQ(z()->GetAddressCode(m(), db_), 0x06010102u);
  EXPECT_EQ(Texts(0x06010102, 1).first, u"가평 가평군 가평읍 읍내리");
  EXPECT_EQ(Texts(0x06010102, 1).second, u"짧 가평군 가평읍 읍내리");
  EXPECT_EQ(z()->LeaveAddressLevel(m(), db_), 1);
  // Back on level 3, the bytes of 읍내리 and of 가평읍 are both gone, because the item entered to reach
  // level 4 is no longer chosen either.
  EXPECT_EQ(z()->GetAddressCode(m(), db_), 0x06010000u);
}

// ---- the character index against a model

struct Place {
  // The indexed name; `text` is what a hit shows. The two differ in some rows, and ModelSearch
  // compares them to decide whether a record is left out.
  std::u16string name;
  // Laid out like a browse path, with one byte per level. Administrative searches clear its low
  // bytes to climb from a place to its dong or gu.
  uint32_t id;
  uint32_t area;
  std::u16string text;
};

// Each row serves a case: repeated ids, equal names in different cities, a tense initial, a name
// whose second byte is ASCII, and texts with three blanks. Expected counts further down are worked
// out from these rows, so adding or moving one changes them.
const std::vector<Place>& Places() {
  static const std::vector<Place> places = {
      {u"신사동", 0x01010200, 11680107, u"서울 강남구 신사동"},
      {u"신사동", 0x01010200, 11680107, u"서울 강남구 신사동"},  // the same id again
      {u"신사동", 0x02030401, 26140101, u"부산 서구 신사동"},
      {u"신사동", 0x02030402, 26140101, u"부산 서구 신사동 일부"},
      {u"신사동주민센터", 0x01010203, 11680107, u"서울 강남구 신사동주민센터"},
      {u"신설동", 0x01040100, 11200101, u"서울 동대문구 신설동"},
      {u"서초동", 0x01020300, 11650108, u"서울 서초구 서초동"},
      {u"송파구", 0x01050000, 11710000, u"서울 송파구"},
      {u"강남구", 0x01010000, 11680123, u"서울 강남구"},
      {u"중구", 0x03020000, 27110000, u"대구 중구"},  // found before the lower id
      {u"중구", 0x01060000, 11140000, u"서울 중구"},
      {u"가락동", 0x01050100, 11710101, u"서울 송파구 가락동"},
      {u"각산", 0x01050200, 11710102, u"서울 송파구 각산"},
      {u"까치산", 0x01070100, 11500101, u"서울 강서구 까치산"},
      {u"가로수길", 0x01010201, 11680107, u"서울 강남구 신사동 가로수길"},  // three blanks, its own name
      {u"가로수", 0x01010202, 11680107, u"서울 강남구 신사동 가로수길"},    // three blanks, begins with it
      {u"가로", 0x01010204, 11680107, u"서울 강남구 가로"},
      {u"똠양", 0x01080100, 11300101, u"서울 똠양"},
      {u"신", 0x01090000, 11310000, u"서울 신"},
  };
  return places;
}

// x is the low half of the id, so a hit can be checked against its own record: 0x01010200 must
// come back with x 0x0200.
json PlacesModel() {
  json search = json::array();
  for (const Place& p : Places())
    search.push_back({{"id", p.id},
                      {"area", p.area},
                      {"x", p.id & 0xFFFF},
                      {"y", 7},
                      {"name", Utf8(p.name)},
                      {"text", Utf8(p.text)}});
  return json{{"search", search}};
}

bool MatchesKey(char16_t key, char16_t c) {
  // A Hangul syllable's initial is its distance from 0xAC00 divided by 588, that is 21 vowels
  // times 28 finals. 신 is U+C2E0: 5856 / 588 = 9, giving 0x1109, ㅅ. 까 gives 1, the tense ㄲ, so the
  // key ㄱ does not match it. Other keys must equal the character itself.
  if (key >= 0x1100 && key <= 0x1112 && c >= 0xAC00 && c <= 0xD7A3) return 0x1100 + (c - 0xAC00) / 588 == key;
  return key == c;
}

// A prefix match, with initials and whole syllables free to mix, as in 신ㅅ. An empty keyword would
// match every name here, whereas the module answers 0 for it, so that case is tested apart from
// the model.
bool Matches(const std::u16string& keyword, const std::u16string& name) {
  if (name.size() < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i)
    if (!MatchesKey(keyword[i], name[i])) return false;
  return true;
}

// Slot 196 mode 0 by the model: one hit per id, sorted by id.
std::vector<uint32_t> ModelSearch(const std::u16string& keyword) {
  std::set<uint32_t> ids;
  for (const Place& p : Places()) {
    if (!Matches(keyword, p.name)) continue;
    const size_t blanks = std::count(p.text.begin(), p.text.end(), u' ');
    // Skips a record whose text has at least three blanks and whose last word begins with its
    // name. "서울 강남구 신사동 가로수길" is left out for both 가로수길 and 가로수. "부산 서구 신사동 일부" also has three
    // blanks, but 일부 does not begin with 신사동, so it stays.
    if (blanks >= 3 && p.text.substr(p.text.rfind(u' ') + 1).compare(0, p.name.size(), p.name) == 0) continue;
    ids.insert(p.id);
  }
  return {ids.begin(), ids.end()};
}

TEST_F(AddressDatabaseTest, ConsonantSearchesMatchTheModel) {
  ASSERT_NE(OpenModel(PlacesModel()), nullptr);
  for (const std::u16string keyword :
       {u"\u1109", u"\u1109\u1109", u"신\u1109", u"\u1100", u"신사", u"\u1109\u1109\u1103", u"신사동", u"중구",
        u"\u110C", u"가로수", u"\u1100\u1105", u"까", u"\u1101", u"동", u"신사동주민센터", u"신사동주민센"}) {
    SCOPED_TRACE(Utf8(keyword));
    // Prefix counts: every record under the prefix, duplicates included.
    if (keyword.size() <= 4) {
      int32_t count = 0;
      for (const Place& p : Places()) count += Matches(keyword, p.name.substr(0, keyword.size())) ? 1 : 0;
      EXPECT_EQ(z()->SearchAddressPrefix(m(), db_, keyword.c_str()), count);
    }
    const std::vector<uint32_t> expected = ModelSearch(keyword);
    EXPECT_EQ(z()->SearchAddress(m(), db_, keyword.c_str(), 0), static_cast<int32_t>(expected.size()));
    std::vector<uint32_t> got;
    for (const AddressHit& h : Hits()) got.push_back(h.id);
    EXPECT_EQ(got, expected) << "one hit per id, ascending";
    // From six characters on, the prefix call gives the search's own answer, one per id and with
    // the same records left out. Five characters fall between the two ways and answer 0, as
    // checked below.
    if (keyword.size() >= 6) {
      EXPECT_EQ(z()->SearchAddressPrefix(m(), db_, keyword.c_str()), static_cast<int32_t>(expected.size()));
    }
  }
  // ㄱ: 가…, 각… and 강… but not 까치산, whose initial is the tense ㄲ.
  EXPECT_EQ(z()->SearchAddressPrefix(m(), db_, u"\u1100"), 6);
  EXPECT_EQ(z()->SearchAddressPrefix(m(), db_, u"신사동주"), 1);
  EXPECT_EQ(z()->SearchAddressPrefix(m(), db_, u"신사동주민"), 0) << "five characters";
  EXPECT_EQ(z()->SearchAddressPrefix(m(), db_, u""), 0);
  EXPECT_EQ(z()->SearchAddress(m(), db_, u"", 0), 0);
  EXPECT_EQ(z()->SearchAddress(m(), db_, u"없는곳", 0), 0);
  EXPECT_TRUE(Hits().empty());

  // ㅅㅅㄷ: 신사동 with its texts and positions; the duplicate record is one hit.
  ASSERT_EQ(z()->SearchAddress(m(), db_, u"\u1109\u1109\u1103", 0), 5);
  std::vector<AddressHit> hits = Hits();
  ASSERT_EQ(hits.size(), 5u);
  EXPECT_EQ(hits[0].id, 0x01010200u);
  EXPECT_EQ(std::u16string(hits[0].text), u"서울 강남구 신사동");
  EXPECT_EQ(hits[0].areaCode, 11680107u);
  EXPECT_EQ(hits[0].x, 0x0200);
  EXPECT_EQ(hits[0].y, 7);
  EXPECT_EQ(hits[1].id, 0x01010203u);
  EXPECT_EQ(std::u16string(hits[4].text), u"부산 서구 신사동 일부");
  // The hits cursor: ends, moves, and nothing past the last hit.
  EXPECT_EQ(z()->MoveToAddressItem(m(), db_, 5), 0);
  EXPECT_EQ(z()->LastAddressItem(m(), db_), 1);
  AddressHit hit;
  EXPECT_EQ(z()->GetAddressSearchHit(m(), db_, &hit), 1);
  EXPECT_EQ(hit.id, 0x02030402u);
  EXPECT_EQ(z()->NextAddressItem(m(), db_), 0);
  EXPECT_EQ(z()->GetAddressItemCount(m(), db_), 0) << "a search clears the selection";
  AddressItem item;
  EXPECT_EQ(z()->GetAddressItem(m(), db_, &item), 0);
}

TEST_F(AddressDatabaseTest, AdministrativeUnitSearchMasksIdsAndReadsNothingForOtherEndings) {
  ASSERT_NE(OpenModel(PlacesModel()), nullptr);
  // 동: ids with the low 8 bits cleared, one hit each, texts kept, in the order found.
  ASSERT_EQ(z()->SearchAddress(m(), db_, u"신사동", 1), 2);
  std::vector<AddressHit> hits = Hits();
  // The name must match whole, so 신사동주민센터 is not counted. The ids 0x02030401 and 0x02030402 both
  // become 0x02030400 once the low byte is cleared and merge into one hit.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].id, 0x01010200u);
  EXPECT_EQ(std::u16string(hits[0].text), u"서울 강남구 신사동");
  EXPECT_EQ(hits[1].id, 0x02030400u);
  EXPECT_EQ(hits[1].areaCode, 26140101u);
  // 구: 16 bits cleared, the area's dong part cleared, no text; not sorted.
  ASSERT_EQ(z()->SearchAddress(m(), db_, u"강남구", 1), 1);
  hits = Hits();
  EXPECT_EQ(hits[0].id, 0x01010000u);
  // 11680123 loses its last three digits, leaving the gu's own area code 11680000.
  EXPECT_EQ(hits[0].areaCode, 11680000u);
  EXPECT_EQ(hits[0].text[0], 0);
  ASSERT_EQ(z()->SearchAddress(m(), db_, u"중구", 1), 2);
  hits = Hits();
  // Mode 0 would put 0x01060000 first. Here the hits keep the order in which the index yields the
  // records.
  EXPECT_EQ(hits[0].id, 0x03020000u);
  EXPECT_EQ(hits[1].id, 0x01060000u);
  // The exact name only: a prefix or initials give nothing.
  EXPECT_EQ(z()->SearchAddress(m(), db_, u"\u1109\u1109동", 1), 0);
  EXPECT_EQ(z()->SearchAddress(m(), db_, u"송파", 1), 0);
  EXPECT_EQ(z()->SearchAddress(m(), db_, u"", 1), 0);

  // Any other last character (리) answers 0 before a single file step.
  ASSERT_EQ(z()->SearchAddress(m(), db_, u"중구", 1), 2);
  // With failAt and exitAfter left at 0 the plan neither fails a step nor ends the process; it
  // only counts. The search just before leaves two hits, so that the empty list afterwards proves
  // they were cleared.
  FaultPlan plan;
  plan.Install();
  EXPECT_EQ(z()->SearchAddress(m(), db_, u"신사리", 1), 0);
  EXPECT_EQ(plan.steps, 0);
  EXPECT_TRUE(Hits().empty()) << "the last search's hits are gone";
  // The counterpart of the zero above: a search that does read must raise the count, or a hook
  // that saw nothing would pass the test too. The hook holds a pointer to the local plan, so it is
  // removed before the plan goes out of scope.
  EXPECT_EQ(z()->SearchAddress(m(), db_, u"신사동", 1), 2);
  FaultPlan::Remove();
  EXPECT_GT(plan.steps, 0) << "the hook sees the database's reads";
}

// ---- the byte index

TEST_F(AddressDatabaseTest, ByteIndexFindsNamesByTheirCp949Bytes) {
  ASSERT_NE(OpenModel(PlacesModel()), nullptr);
  // Counts records, not ids, by comparing raw CP949 bytes, so a prefix may end in the middle of a
  // character.
  auto count = [&](const std::string& prefix) {
    int32_t n = 0;
    for (const Place& p : Places()) n += ceplat::ToCp949(p.name).compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
    return n;
  };
  const std::string sinsa = "\xBD\xC5\xBB\xE7";  // 신사
  ASSERT_EQ(ceplat::ToCp949(u"신사"), sinsa);
  EXPECT_EQ(z()->SearchAddressNamePrefix(m(), db_, sinsa.c_str()), count(sinsa));
  // Pins the model's own count, four 신사동 and one 신사동주민센터, so that the comparison above cannot pass
  // with 0 on both sides.
  EXPECT_EQ(count(sinsa), 5);
  EXPECT_EQ(z()->SearchAddressNamePrefix(m(), db_, "\xBD\xC5"), count("\xBD\xC5"));
  EXPECT_EQ(z()->SearchAddressNamePrefix(m(), db_, "\xBD"), count("\xBD")) << "half a character";
  EXPECT_EQ(z()->SearchAddressNamePrefix(m(), db_, "\xBD\xC5\xBB\xE7\xB5"), 0) << "five bytes";
  EXPECT_EQ(z()->SearchAddressNamePrefix(m(), db_, ""), 0);
  EXPECT_EQ(z()->SearchAddressNamePrefix(m(), db_, "\xBD\xC5\xBB\xE8"), 0);

  // 신사동 (six bytes) through slot 197 and 198 alike: one hit per id.
  const std::string sinsadong = ceplat::ToCp949(u"신사동");
  ASSERT_EQ(sinsadong, "\xBD\xC5\xBB\xE7\xB5\xBF");
  std::set<uint32_t> expected;
  for (const Place& p : Places())
    if (p.name.compare(0, 3, u"신사동") == 0) expected.insert(p.id);
  // The numbers are the two calls' slots in the table and label a failure. With six bytes both
  // give hits: five records begin with 신사동 but hold four different ids.
  for (int slot : {197, 198}) {
    const int32_t n = slot == 197 ? z()->SearchAddressNamePrefix(m(), db_, sinsadong.c_str())
                                  : z()->SearchAddressByName(m(), db_, sinsadong.c_str());
    EXPECT_EQ(n, static_cast<int32_t>(expected.size())) << slot;
    std::set<uint32_t> got;
    for (const AddressHit& h : Hits()) got.insert(h.id);
    EXPECT_EQ(got, expected) << slot;
  }
  // For a short prefix this call still merges by id, whereas the prefix call counts records: seven
  // names begin with 신, and two of them share an id.
  EXPECT_EQ(z()->SearchAddressByName(m(), db_, "\xBD\xC5"), count("\xBD\xC5") - 1) << "one duplicate id";

  // 똠 is 8C 63: found by its bytes; its ASCII trail byte "c" finds nothing.
  ASSERT_EQ(ceplat::ToCp949(u"똠"), "\x8C\x63");
  EXPECT_EQ(z()->SearchAddressNamePrefix(m(), db_, "\x8C\x63"), 1);
  EXPECT_EQ(z()->SearchAddressByName(m(), db_, "\x8C\x63"), 1);
  ASSERT_EQ(Hits().size(), 1u);
  EXPECT_EQ(std::u16string(Hits()[0].text), u"서울 똠양");
  EXPECT_EQ(z()->SearchAddressNamePrefix(m(), db_, "c"), 0);
  EXPECT_EQ(z()->SearchAddressByName(m(), db_, "c"), 0);
  EXPECT_EQ(z()->SearchAddressByName(m(), db_, ""), 0);
}

// ---- damaged copies

struct Damage {
  const char* what;
  // Changes the model before it is built, through header values, raw byte patches or a cut length.
  // `offsets` are those of the sound file, for cases that must hit a particular table.
  std::function<void(json& model, const json& offsets)> apply;
  bool opens = true;
};

TEST_F(AddressDatabaseTest, DamagedCopiesAnswerEmptyWithoutReadingPastTheFile) {
  json base = PlacesModel();
  json tree = GroupModel()["tree"];
  base["tree"] = tree;
  // Gives the base a tree, texts and search records together, so each damaged table has real
  // content around it.
  base["texts"] = json::array({{{"key", 11680107}, {"a", "서울특별시 강남구 신사동"}, {"b", "서울 강남구 신사동"}}});
  const std::string longName = Utf8(std::u16string(255, u'가'));
  base["search"].push_back({{"id", 0x0A000000}, {"name", longName}, {"text", longName}});
  // Built first to learn where the tables lie. The offsets stay right for the damaged builds
  // because the cases alter header values, bytes or the length, never the places, tree or texts
  // themselves.
  const addresswriter::AddressFile sound = Build(base);
  const json& offsets = sound.model["offsets"];
  const uint32_t h1 = offsets["byteIndexRoot"], h3 = offsets["characterIndex"];
  auto patch = [](uint32_t at, uint32_t value) {
    // Eight hex digits and the terminator. The bytes go lowest first, as the file stores numbers:
    // 0x7FFFFFFF becomes FFFFFF7F.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                  value >> 24);
    return json{{"offset", at}, {"hex", hex}};
  };
  // The child count of 가평읍 (level 3): after its name, its flag and its child offset.
  const std::u16string units = u"가평읍";
  const size_t name = sound.bytes.find(std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2));
  ASSERT_NE(name, std::string::npos);
  // Six bytes of name, one of flag and four of child offset lead to the count. The check below,
  // that it holds the 2 of 대곡리 and 읍내리, catches a change of layout before the patch hits a wrong
  // byte.
  const size_t childCount = name + units.size() * 2 + 1 + 4;
  ASSERT_EQ(sound.bytes[childCount], 2);
  // The header takes 37 bytes, so a file of 36 does not open and one of 37 does. Offsets such as
  // 0xFFFFFFF0 test more than size: added to a length in 32 bits they wrap to a small number (plus
  // 0x20 gives 0x10), which a plain comparison with the file size would accept.
  const std::vector<Damage> cases = {
      {"cut header", [](json& m, const json&) { m["truncate"] = 36; }, false},
      {"header only", [](json& m, const json&) { m["truncate"] = 37; }},
      {"level-1 list past the end", [](json& m, const json&) { m["header"]["level1Offset"] = 0xFFFFFFF0u; }},
      {"level-1 count past the list", [](json& m, const json&) { m["header"]["level1Count"] = 255; }},
      {"cut in the tree", [](json& m, const json& o) { m["truncate"] = o["level1Offset"].get<uint32_t>() + 30; }},
      {"child count past the list",
       [&](json& m, const json&) {
         m["raw"] = {{{"offset", childCount}, {"hex", "FF"}}};
       }},
      {"key table larger than the file", [](json& m, const json&) { m["header"]["textCount"] = 0x40000000; }},
      {"key table past the end", [](json& m, const json&) { m["header"]["textKeyTable"] = 0xFFFFFFF0u; }},
      {"character index past the end", [](json& m, const json&) { m["header"]["characterIndex"] = 0xFFFFFFFEu; }},
      {"records past the end", [](json& m, const json&) { m["header"]["recordBase"] = 0xFFFFFF00u; }},
      {"byte index past the end", [](json& m, const json&) { m["header"]["byteIndexRoot"] = 0xFFFFFFFEu; }},
      {"candidates past the end", [](json& m, const json&) { m["header"]["candidateBase"] = 0xFFFFFF00u; }},
      {"root count past the end", [&](json& m, const json&) { m["raw"] = json::array({patch(h3, 0xFFFF)}); }},
      {"entry A past the file", [&](json& m, const json&) { m["raw"] = json::array({patch(h3 + 4, 0xFFFFFFFF)}); }},
      {"entry B past the file", [&](json& m, const json&) { m["raw"] = json::array({patch(h3 + 8, 0x7FFFFFFF)}); }},
      {"entry C past the file", [&](json& m, const json&) { m["raw"] = json::array({patch(h3 + 12, 0xFFFFFF00)}); }},
      {"byte entry A past its run", [&](json& m, const json&) { m["raw"] = json::array({patch(h1 + 3, 0x00FFFFFF)}); }},
      {"byte entry B past the file",
       [&](json& m, const json&) { m["raw"] = json::array({patch(h1 + 7, 0x7FFFFFFF)}); }},
      {"byte entry C past the file",
       [&](json& m, const json&) { m["raw"] = json::array({patch(h1 + 11, 0xFFFFFF00)}); }},
      {"cut in the indexes", [&](json& m, const json&) { m["truncate"] = h1 + 20; }},
  };
  // The sound copy: the long record is found, its text cut to 31 characters.
  ASSERT_NE(OpenBytes(sound.bytes), nullptr);
  ASSERT_EQ(z()->SearchAddress(m(), db_, u"가가가가가가", 0), 1);
  EXPECT_EQ(std::u16string(Hits()[0].text), std::u16string(31, u'가'));
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    json model = base;
    d.apply(model, offsets);
    // Also replaces db_, which the helpers below use. The offsets were read once, but every case
    // is built anew from an unchanged copy of `base`, so damage never adds up.
    ZefAddressDb* db = OpenBytes(Build(model).bytes);
    ASSERT_EQ(db != nullptr, d.opens);
    if (db == nullptr) continue;
    // Browse as deep as it goes, reading every group.
    for (int level = 0; level < 5; ++level) {
      for (int g = 0; g < 19; ++g) Names(g);
      z()->SelectAddressGroup(m(), db_, 0);
      if (z()->EnterAddressItem(m(), db_, level == 1 ? 1 : 0) != 1) break;
    }
    while (z()->LeaveAddressLevel(m(), db_) == 1) Names(0);
    AddressText t;
    // In the sound tree 0x06010102 leads through all four levels to 읍내리, and 0xFFFFFFFF asks for
    // item 255 of a list of ten. Only the terminators are checked, since the answer differs with
    // the damage.
    for (uint32_t path : {0x01000000u, 0x06010102u, 0xFFFFFFFFu}) {
      z()->GetAddressText(m(), db_, &t, static_cast<int32_t>(path), 1);
      EXPECT_EQ(t.textA[31] | t.textB[31], 0);
    }
    z()->GetAddressText(m(), db_, &t, 11680107, 0);
    EXPECT_EQ(t.textA[31] | t.textB[31], 0);
    for (const char16_t* k : {u"\u1109", u"신사동", u"\u1109\u1109\u1103", u"신사동주민센터", u"가가가가가가"}) {
      z()->SearchAddressPrefix(m(), db_, k);
      // There is one record more than in Places(), the long name. Whatever a broken count claims,
      // a search must not report more hits than the file has records.
      EXPECT_LE(z()->SearchAddress(m(), db_, k, 0), static_cast<int32_t>(Places().size()) + 1);
      Hits();
      EXPECT_LE(z()->SearchAddress(m(), db_, k, 1), static_cast<int32_t>(Places().size()) + 1);
    }
    for (const char* k : {"\xBD\xC5", "\xBD\xC5\xBB\xE7\xB5\xBF", "\x8C\x63"}) {
      z()->SearchAddressNamePrefix(m(), db_, k);
      EXPECT_LE(z()->SearchAddressByName(m(), db_, k), static_cast<int32_t>(Places().size()) + 1);
      Hits();
    }
  }
}

// Specific answers of damaged copies.
TEST_F(AddressDatabaseTest, DamagedCopiesGiveTheEmptyAnswers) {
  json model = PlacesModel();
  model["tree"] = GroupModel()["tree"];
  model["texts"] = json::array({{{"key", 11680107}, {"a", "A"}, {"b", "B"}}});
  // A key table that cannot fit: the texts are absent, browsing still works.
  model["header"]["textCount"] = 0x40000000;
  ASSERT_NE(OpenModel(model), nullptr);
  // Expects the refusal and two terminated texts. Browsing still has to work afterwards, since
  // only the text table is damaged.
  Texts(11680107, 0, 0);
  EXPECT_EQ(z()->EnterAddressItem(m(), db_, 0), 1);
  EXPECT_EQ(Names(0).size(), 10u);
  // A list past the end of the file: nothing entered.
  model["header"].erase("textCount");
  // The earlier override is erased first, so each step has only its own damage and an empty answer
  // can be traced to it.
  model["header"]["level1Offset"] = 0xFFFFFFF0u;
  ASSERT_NE(OpenModel(model), nullptr);
  EXPECT_EQ(z()->EnterAddressItem(m(), db_, 0), 0);
  EXPECT_EQ(z()->GetAddressLevel(m(), db_), 0);
  // Texts by path are put together from the tree's lists, so they fail along with the level-1
  // list.
  EXPECT_EQ(Texts(0x01000000, 1, 0).first, u"");
  // Searches over an index whose tables lie past the file find nothing.
  model["header"].erase("level1Offset");
  model["header"]["characterIndex"] = 0xFFFFFFF0u;
  model["header"]["byteIndexRoot"] = 0xFFFFFFF0u;
  ASSERT_NE(OpenModel(model), nullptr);
  // Both index roots were moved, so the character searches and the byte searches each meet a table
  // beyond the end of the file.
  EXPECT_EQ(z()->SearchAddressPrefix(m(), db_, u"\u1109"), 0);
  EXPECT_EQ(z()->SearchAddress(m(), db_, u"신사동", 0), 0);
  EXPECT_EQ(z()->SearchAddressNamePrefix(m(), db_, "\xBD\xC5"), 0);
  EXPECT_EQ(z()->SearchAddressByName(m(), db_, "\xBD\xC5\xBB\xE7\xB5\xBF"), 0);
  EXPECT_TRUE(Hits().empty());
  // A file that cannot be opened, and one without a whole header.
  Close();
  EXPECT_EQ(z()->OpenAddressDatabase(m(), u"\\Data\\NoSuch.vad"), nullptr);
  // One byte short of a whole header, the same limit as in the damage cases.
  EXPECT_EQ(OpenBytes(std::string(36, '\0')), nullptr);
  EXPECT_EQ(z()->OpenAddressDatabase(m(), u""), nullptr);
}

// ---- the writer

TEST(AddressWriterTest, RefusesWhatTheFileCannotHoldNamingTheJsonPath) {
  struct Case {
    json model;
    std::string path;
  };
  // The path counts in the input, not in sorted order. In the third case 1동 and A동 share a group,
  // but @동 sorts between them and belongs to none, so `first` and `count` could not describe the
  // group; A동 is blamed. A text of 32 characters leaves no room for a terminator, and a repeated
  // key is reported at its second use.
  const std::vector<Case> cases = {
      {json{{"search", {{{"id", 1}, {"name", "신사동"}}, {{"id", 2}, {"name", "ok\u0e01"}}}}}, "/search/1/name"},
      {json{{"search", {{{"name", "신사동"}}}}}, "/search/0/id"},
      {json{{"tree", {{{"id", 1}, {"name", "1동"}}, {{"id", 2}, {"name", "@동"}}, {{"id", 3}, {"name", "A동"}}}}},
       "/tree/2/name"},
      {json{{"tree", {{{"id", 70000}, {"name", "x"}}}}}, "/tree/0/id"},
      {json{{"texts", {{{"key", 1}, {"a", std::string(32, 'a')}}}}}, "/texts/0/a"},
      {json{{"texts", {{{"key", 1}}, {{"key", 1}}}}}, "/texts/1/key"},
      {json{{"tree", {{{"id", 1}, {"name", "가"}, {"short", "서울시"}}}}}, "/tree/0/short"},
  };
  for (const Case& c : cases) {
    addresswriter::AddressFile file;
    std::string error;
    EXPECT_FALSE(addresswriter::Build(c.model, &file, &error)) << c.path;
    // rfind from position 0 tests whether the message begins with the path. The colon and blank
    // are part of the match, so a longer path with the same beginning does not pass.
    EXPECT_EQ(error.rfind(c.path + ": ", 0), 0u) << error;
  }
}

}  // namespace
