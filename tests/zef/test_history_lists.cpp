// The history lists through the ZEF table: the recent places, the keyword list and the
// third list, by the bytes of their files; files from the content writer, sound and
// damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/zef/ZefTestSupport.h"
#include "tools/contentwriter/ContentWriter.h"

namespace {

using nlohmann::json;

constexpr char kRecentFile[] = "UserData/RecentData.bin";
constexpr const char16_t* kRecentPath = u"\\UserData\\RecentData.bin";
constexpr char kKeywordFile[] = "UserData/InputHistory.bin";
constexpr const char16_t* kKeywordPath = u"\\UserData\\InputHistory.bin";
constexpr char kPlaceFile[] = "UserData/Places.bin";
constexpr const char16_t* kPlacePath = u"\\UserData\\Places.bin";

// A recent slot has 27 bytes before its name and room for 34 characters: 27 + 68 = 95 of its 96
// bytes.
constexpr size_t kRecentSlot = 96, kKeywordSlot = 100, kPlaceSlot = 91;

// Slots are numbered from 1 and follow the 12-byte head, so recent slot 3 starts at 12 + 96 * 2 =
// 204. Never pass 0: n - 1 would turn into a huge size_t. The links in the files use 0 for "none",
// so take care when passing one on.
size_t SlotAt(size_t slotSize, int n) { return 12 + slotSize * static_cast<size_t>(n - 1); }

// Gives 0 when the two bytes aren't both there, so an expected 0 doesn't prove that the file
// reaches that far. The memcpy is needed because fields lie at odd offsets, where a cast pointer
// would be misaligned.
uint16_t Half(const std::string& bytes, size_t offset) {
  uint16_t v = 0;
  if (offset + 2 <= bytes.size()) std::memcpy(&v, bytes.data() + offset, 2);
  return v;
}

// Past the end it gives 0xEE, unlike Half. A check for a free slot (0) or for a link number
// therefore fails on a file that is too short instead of passing by chance.
uint8_t Byte(const std::string& bytes, size_t offset) {
  return offset < bytes.size() ? static_cast<uint8_t>(bytes[offset]) : 0xEE;
}

// The dates a file made between two calls to this may carry (a day may turn over).
uint32_t Today() {
  time_t now = std::time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  // The date is packed as decimal YYMMDD: 5 March 2024 has tm_year 124 and tm_mon 2, giving 240000
  // + 300 + 5 = 240305. tm_mon counts from 0, hence the + 1.
  return static_cast<uint32_t>((t.tm_year % 100) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday);
}

// Holds at most one open list of each sort, with null meaning none. The Open helpers replace the
// handle, the other helpers work on the current one, and TearDown closes whatever is left, so
// tests never close a list themselves.
class HistoryListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.ok());
    // The folder has to exist first: opening a list makes its file but not a missing folder, as
    // the NoSuchFolder case below expects.
    std::filesystem::create_directories(env_.Native("UserData"));
  }
  // Runs before the members are destroyed, so the lists are closed while the module and its table
  // still exist.
  void TearDown() override {
    if (recent_ != nullptr) z()->CloseRecentList(m(), recent_);
    if (keywords_ != nullptr) z()->CloseInputHistory(m(), keywords_);
    if (places_ != nullptr) z()->ClosePlaceList(m(), places_);
  }
  ZefModule* m() { return lib_.module(); }
  const ZefOps* z() { return lib_.ops(); }

 public:
  // The three Open helpers are public because a test body is a class derived from this one, and
  // C++ doesn't let it form &HistoryListTest::OpenRecent for a protected member. Reading the date
  // on both sides of the call lets ExpectEmptyHead accept either day if midnight falls between.
  ZefHistoryList* OpenRecent() {
    if (recent_ != nullptr) z()->CloseRecentList(m(), recent_);
    dayBefore_ = Today();
    recent_ = z()->OpenRecentList(m(), kRecentPath);
    dayAfter_ = Today();
    return recent_;
  }
  // Doesn't set the day fields. A test that checks the head of a fresh keyword or place file has
  // to set them around the call itself.
  ZefHistoryList* OpenKeywords() {
    if (keywords_ != nullptr) z()->CloseInputHistory(m(), keywords_);
    keywords_ = z()->OpenInputHistory(m(), kKeywordPath);
    return keywords_;
  }
  ZefHistoryList* OpenPlaces() {
    if (places_ != nullptr) z()->ClosePlaceList(m(), places_);
    places_ = z()->OpenPlaceList(m(), kPlacePath);
    return places_;
  }

 protected:
  // Every place gets the same y, so tests tell places apart by x, name, codes and kind. The
  // defaults give no phone, both codes 0 and kind 0. OpenRecent must have succeeded before this is
  // called.
  int AddPlace(const char16_t* name, int32_t x, const char16_t* phone = u"", int32_t category = 0, int32_t area = 0,
               int32_t kind = 0) {
    return z()->AddRecentPlace(m(), recent_, phone, x, 13000000, category, area, kind, name);
  }
  // The recent list's names, newest first, walked with its cursor.
  std::vector<std::u16string> RecentNames() {
    std::vector<std::u16string> names;
    // HistoryNext steps towards older entries and returns 0 after the oldest, which ends the loop.
    // An empty list fails at RecentFirst and gives no names. The walk leaves the cursor on the
    // oldest entry.
    for (int ok = z()->RecentFirst(m(), recent_); ok; ok = z()->HistoryNext(m(), recent_)) {
      PoiRecord r{};
      EXPECT_EQ(z()->GetRecentItem(m(), recent_, &r), 1);
      names.push_back(r.name);
    }
    return names;
  }
  // An ASSERT here leaves only this function, not the test that called it, so after a failed build
  // the test goes on with whatever file was there before.
  void Write(const char* file, const json& model) {
    std::string bytes, error;
    ASSERT_TRUE(contentwriter::Build(model, &bytes, &error)) << error;
    env_.WriteFile(file, bytes);
  }
  // Needs dayBefore_ and dayAfter_ from around the very open that made the file. The size check
  // comes first because the later reads depend on the 12 bytes being there.
  void ExpectEmptyHead(const std::string& file, uint32_t version) {
    ASSERT_EQ(file.size(), 12u);
    EXPECT_EQ(Word(file, 0), version);
    EXPECT_TRUE(Word(file, 4) == dayBefore_ || Word(file, 4) == dayAfter_) << Word(file, 4);
    EXPECT_EQ(Word(file, 8), 0u);  // count 0, oldest 0, newest 0
  }

  // Order matters: lib_ is built from env_, and members are destroyed in reverse, so the library
  // goes before the device tree it runs on.
  DeviceTree env_;
  ZefLibrary lib_{env_};
  ZefHistoryList* recent_ = nullptr;
  ZefHistoryList* keywords_ = nullptr;
  ZefHistoryList* places_ = nullptr;
  uint32_t dayBefore_ = 0, dayAfter_ = 0;
};

// Runs one set of checks on all three lists through pointers to the Open helpers. Each sort of
// list writes its own version number, and that is all that sets the three empty heads apart.
TEST_F(HistoryListTest, NewListFilesAreTheirTwelveByteHead) {
  struct Case {
    const char* file;
    ZefHistoryList* (HistoryListTest::*open)();
    uint32_t version;
  } cases[] = {{kRecentFile, &HistoryListTest::OpenRecent, 0x50000},
               {kKeywordFile, &HistoryListTest::OpenKeywords, 0x10000},
               {kPlaceFile, &HistoryListTest::OpenPlaces, 0x10005}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Set here for all cases, since only OpenRecent records the days itself.
    dayBefore_ = Today();
    ZefHistoryList* list = (this->*c.open)();
    dayAfter_ = Today();
    ASSERT_NE(list, nullptr);
    ExpectEmptyHead(env_.ReadFile(c.file), c.version);
    EXPECT_EQ(z()->GetFileVersion(m(), list), c.version);
    EXPECT_EQ(z()->GetFileDate(m(), list), Word(env_.ReadFile(c.file), 4));
    EXPECT_EQ(z()->GetHistoryCount(m(), list), 0);
    // An empty list has no valid cursor position, so even position 0 is refused.
    EXPECT_EQ(z()->HistoryLast(m(), list), 0);
    EXPECT_EQ(z()->HistorySetPosition(m(), list, 0), 0);
  }
  // No file can be made: no list.
  EXPECT_EQ(z()->OpenRecentList(m(), u"\\NoSuchFolder\\RecentData.bin"), nullptr);
  EXPECT_EQ(z()->OpenInputHistory(m(), u""), nullptr);
  EXPECT_EQ(z()->OpenPlaceList(m(), nullptr), nullptr);
}

// Pins the layout of a slot byte by byte, then reads the same entry back through the table. The
// 40-character name is cut twice: the file keeps 34 characters, the record hands out 31.
TEST_F(HistoryListTest, RecentPlaceSlotByBytesAndAsAPoiRecord) {
  ASSERT_NE(OpenRecent(), nullptr);
  const std::u16string longName = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";  // 40 characters
  ASSERT_EQ(z()->AddRecentPlace(m(), recent_, u"02-345-6789", 45000000, 13000000, 50102, 1111000, 7, longName.c_str()),
            1);
  const std::string file = env_.ReadFile(kRecentFile);
  // That is 107 bytes, while slot 1 ends at 108, so the last slot in a file may be cut short.
  // Readers have to cope with a slot that isn't there in full.
  ASSERT_EQ(file.size(), 12u + 27 + 2 * 34);  // nothing past the name is written
  EXPECT_EQ(Half(file, 8), 1);
  EXPECT_EQ(Byte(file, 10), 1);
  EXPECT_EQ(Byte(file, 11), 1);
  const size_t s = SlotAt(kRecentSlot, 1);
  // Own number, older neighbour, newer neighbour. An entry at an end of the chain links to itself
  // there, so a lone entry in slot 1 has 1 in all three.
  EXPECT_EQ(file.substr(s, 3), std::string("\1\1\1"));
  EXPECT_EQ(Half(file, s + 3), 2);
  // The low 14 bits hold the number and the top two its digit count less one: "345" gives 345 + 2
  // * 16384 = 33113. Keeping the count preserves leading zeros, so "0123" is stored as 123 with 3
  // on top.
  EXPECT_EQ(Half(file, s + 5), 345 | 2 << 14);
  EXPECT_EQ(Half(file, s + 7), 6789);
  EXPECT_EQ(Word(file, s + 9), 45000000u);
  EXPECT_EQ(Word(file, s + 13), 13000000u);
  EXPECT_EQ(Word(file, s + 17), 50102u);
  EXPECT_EQ(Word(file, s + 21), 1111000u);
  EXPECT_EQ(Byte(file, s + 25), 7);
  EXPECT_EQ(Byte(file, s + 26), 34);
  // Character 34 of the name, at index 33, is 'h': 26 capitals, then a to h. It is the last one
  // kept.
  EXPECT_EQ(Half(file, s + 27 + 2 * 33), u'h');

  PoiRecord r;
  // Filling the record with a pattern shows which fields the call writes; a zeroed record would
  // hide a field wrongly set to 0.
  std::memset(&r, 0xAB, sizeof(r));
  ASSERT_EQ(z()->RecentFirst(m(), recent_), 1);
  ASSERT_EQ(z()->GetRecentItem(m(), recent_, &r), 1);
  // 31 characters and a terminator; the three further characters in the file aren't handed out.
  EXPECT_EQ(std::u16string(r.name), longName.substr(0, 31));
  EXPECT_EQ(r.categoryCode, 50102);
  EXPECT_EQ(r.x, 45000000);
  EXPECT_EQ(r.y, 13000000);
  EXPECT_EQ(r.areaCode, 1111000);
  EXPECT_EQ(r.phoneArea, 2);
  EXPECT_EQ(r.phoneExchange, 345 | 2 << 14);
  EXPECT_EQ(r.phoneLine, 6789);
  EXPECT_EQ(r.reserved[0], 7);
  EXPECT_EQ(r.distance, 0xABABABABu);  // fields the list does not hand out stay as they were
  EXPECT_EQ(r.reserved[1], 0xAB);
  EXPECT_EQ(r.detailFlag, 0xAB);
  // The cursor past the end: nothing moves, nothing is read.
  EXPECT_EQ(z()->HistoryNext(m(), recent_), 0);
  EXPECT_EQ(z()->HistoryPrev(m(), recent_), 0);
  EXPECT_EQ(z()->HistorySetPosition(m(), recent_, 1), 0);
  EXPECT_EQ(z()->HistorySetPosition(m(), recent_, 0xFFFFFFFFu), 0);
}

// Each part of a phone text is judged alone: one that doesn't fit becomes 0 and the others are
// kept. With one dash there is no area, and with no dash nothing is stored.
TEST_F(HistoryListTest, PhoneTextsAsStoredNumbers) {
  struct Case {
    const char16_t* phone;
    uint16_t area, exchange, line;
  } cases[] = {
      {u"02-345-6789", 2, 345 | 2 << 14, 6789},
      {u"345-6789", 0, 345 | 2 << 14, 6789},
      {u"031-0123-4567", 31, 123 | 3 << 14, 4567},
      {u"0212345678", 0, 0, 0},
      {u"", 0, 0, 0},
      {u"02-12345-6789", 2, 0, 6789},  // five digits do not fit the exchange
      {u"02-99999-70000", 2, 0, 0},    // nor 70000 the line
      {u"70000-16383-1", 0, 0, 1},     // the area above 65535; 16383 has 5 digits
      {u"02-1-2-3", 2, 1, 2},          // the rest after the second dash is the line
      {u"02--1", 2, 0, 1},             // an empty exchange
  };
  ASSERT_NE(OpenRecent(), nullptr);
  int x = 1;
  // x has to differ each time. With the same name, codes and kind, an equal x would make it the
  // same place, and re-adding keeps the old phone, so later cases would never be stored.
  for (const Case& c : cases) ASSERT_EQ(AddPlace(u"P", x++, c.phone), 1);
  ASSERT_EQ(z()->RecentFirst(m(), recent_), 1);
  // Counts down because the list is read newest first while the cases were added in order. The
  // test i-- > 0 stops an unsigned index before it can wrap.
  for (size_t i = std::size(cases); i-- > 0;) {  // newest first
    const Case& c = cases[i];
    PoiRecord r{};
    ASSERT_EQ(z()->GetRecentItem(m(), recent_, &r), 1);
    EXPECT_EQ(r.phoneArea, c.area) << i;
    EXPECT_EQ(r.phoneExchange, c.exchange) << i;
    EXPECT_EQ(r.phoneLine, c.line) << i;
    z()->HistoryNext(m(), recent_);
  }
}

// The list holds 40 places. One more takes over the oldest entry's slot instead of growing the
// file, so the chain then runs 1, 40, 39 and so on down to 2.
TEST_F(HistoryListTest, TheFortyFirstPlaceReusesTheOldestSlot) {
  ASSERT_NE(OpenRecent(), nullptr);
  std::vector<std::u16string> names;
  for (int i = 0; i < 41; ++i) {
    // The second letter runs from 'A' to 'i' (65 + 40 = 105), which keeps all 41 names different.
    names.push_back(u"P" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    ASSERT_EQ(AddPlace(names.back().c_str(), 1000 + i), 1);
  }
  const std::string file = env_.ReadFile(kRecentFile);
  EXPECT_EQ(Half(file, 8), 40);
  EXPECT_EQ(Byte(file, 10), 2);  // the second-oldest is the oldest
  EXPECT_EQ(Byte(file, 11), 1);  // the 41st took slot 1
  const size_t s1 = SlotAt(kRecentSlot, 1);
  EXPECT_EQ(Byte(file, s1), 1);
  EXPECT_EQ(Byte(file, s1 + 1), 40);  // older neighbour: the previous newest
  EXPECT_EQ(Byte(file, s1 + 2), 1);
  // Slot 40 was the newest and linked to itself on the newer side; now it has to point at slot 1.
  EXPECT_EQ(Byte(file, SlotAt(kRecentSlot, 40) + 2), 1);
  EXPECT_EQ(z()->GetHistoryCount(m(), recent_), 40);
  // Newest first and without names[0], whose slot was reused: names[40] down to names[1], 40 in
  // all.
  std::vector<std::u16string> expected(names.rbegin(), names.rend() - 1);
  EXPECT_EQ(RecentNames(), expected);
  ASSERT_EQ(z()->HistoryLast(m(), recent_), 1);
  PoiRecord r{};
  ASSERT_EQ(z()->GetRecentItem(m(), recent_, &r), 1);
  EXPECT_EQ(std::u16string(r.name), names[1]);
}

// A place is the same when name, x, y and kind agree and each code is equal or given as 0. Moving
// it rewrites links and the head only. The slot stays where it is, so the file keeps its size.
TEST_F(HistoryListTest, ReAddingAPlaceMovesItToTheFrontUnchanged) {
  ASSERT_NE(OpenRecent(), nullptr);
  ASSERT_EQ(AddPlace(u"Alpha", 1, u"02-111-2222", 500, 600, 3), 1);
  ASSERT_EQ(AddPlace(u"Beta", 2), 1);
  ASSERT_EQ(AddPlace(u"Gamma", 3), 1);
  const std::string before = env_.ReadFile(kRecentFile);
  const size_t a = SlotAt(kRecentSlot, 1);
  // Codes given as 0 match any; the new phone text is not written.
  ASSERT_EQ(AddPlace(u"Alpha", 1, u"031-999-8888", 0, 0, 3), 1);
  const std::string after = env_.ReadFile(kRecentFile);
  EXPECT_EQ(after.size(), before.size());
  // Compares the 34 bytes from the phone fields to the end of "Alpha" (24 bytes of fields and 10
  // of name). The three number bytes before them are left out because the move changes them.
  EXPECT_EQ(after.substr(a + 3, 27 + 10 - 3), before.substr(a + 3, 27 + 10 - 3));
  EXPECT_EQ(after.substr(a, 3), std::string("\1\3\1"));       // newer than Gamma, newest
  EXPECT_EQ(Byte(after, SlotAt(kRecentSlot, 2) + 1), 2);      // Beta: now the oldest
  EXPECT_EQ(Byte(after, SlotAt(kRecentSlot, 3) + 2), 1);      // Gamma's next: Alpha
  // The length is given because the bytes contain a zero, at which a plain literal would end.
  EXPECT_EQ(after.substr(8, 4), std::string("\3\0\2\1", 4));  // count 3, oldest 2, newest 1
  EXPECT_EQ(RecentNames(), (std::vector<std::u16string>{u"Alpha", u"Gamma", u"Beta"}));
  // Re-adding the newest changes nothing.
  ASSERT_EQ(AddPlace(u"Alpha", 1, u"", 500, 600, 3), 1);
  EXPECT_EQ(env_.ReadFile(kRecentFile), after);
  // A middle entry moves out of the middle.
  ASSERT_EQ(AddPlace(u"Gamma", 3), 1);
  EXPECT_EQ(RecentNames(), (std::vector<std::u16string>{u"Gamma", u"Alpha", u"Beta"}));
  // Another kind, another code or another name is another place.
  ASSERT_EQ(AddPlace(u"Alpha", 1, u"", 0, 0, 4), 1);
  ASSERT_EQ(AddPlace(u"Alpha", 1, u"", 501, 0, 3), 1);
  ASSERT_EQ(AddPlace(u"Alpha2", 1, u"", 0, 0, 3), 1);
  EXPECT_EQ(z()->GetHistoryCount(m(), recent_), 6);
}

// Positions count from the newest, which is 0, so they shift after each deletion. A freed slot
// gets own number 0 and is used again before the file grows.
TEST_F(HistoryListTest, DeleteUnlinksAndFreesItsSlot) {
  ASSERT_NE(OpenRecent(), nullptr);
  ASSERT_EQ(AddPlace(u"Only", 1), 1);
  EXPECT_EQ(z()->DeleteRecentItem(m(), recent_, 1), 0);
  EXPECT_EQ(z()->DeleteRecentItem(m(), recent_, -1), 0);
  ASSERT_EQ(z()->DeleteRecentItem(m(), recent_, 0), 1);
  std::string file = env_.ReadFile(kRecentFile);
  EXPECT_EQ(file.substr(8, 4), std::string(4, '\0'));
  // The head alone isn't enough: the slot's own number must go to 0 too, as that marks it free for
  // the next place.
  EXPECT_EQ(Byte(file, SlotAt(kRecentSlot, 1)), 0);
  EXPECT_EQ(z()->GetHistoryCount(m(), recent_), 0);
  EXPECT_EQ(z()->RecentFirst(m(), recent_), 0);
  EXPECT_EQ(z()->DeleteRecentItem(m(), recent_, 0), 0);
  ASSERT_EQ(AddPlace(u"Next", 2), 1);
  file = env_.ReadFile(kRecentFile);
  EXPECT_EQ(file.substr(SlotAt(kRecentSlot, 1), 3), std::string("\1\1\1"));
  EXPECT_EQ(file.substr(8, 4), std::string("\1\0\1\1", 4));

  // Newest, middle and oldest of four.
  ASSERT_EQ(AddPlace(u"B", 3), 1);
  ASSERT_EQ(AddPlace(u"C", 4), 1);
  ASSERT_EQ(AddPlace(u"D", 5), 1);
  ASSERT_EQ(z()->DeleteRecentItem(m(), recent_, 0), 1);  // D
  // After D is gone the order is C, B, Next, so position 1 is B; once B is gone, position 1 is
  // Next.
  ASSERT_EQ(z()->DeleteRecentItem(m(), recent_, 1), 1);  // B
  EXPECT_EQ(RecentNames(), (std::vector<std::u16string>{u"C", u"Next"}));
  ASSERT_EQ(z()->DeleteRecentItem(m(), recent_, 1), 1);  // Next, the oldest
  EXPECT_EQ(RecentNames(), (std::vector<std::u16string>{u"C"}));
  ASSERT_EQ(AddPlace(u"E", 6), 1);  // the first free slot in file order
  file = env_.ReadFile(kRecentFile);
  // Slots 1, 2 and 4 are free here, with C in slot 3, and E takes slot 1.
  EXPECT_EQ(Byte(file, 11), 1);
  EXPECT_EQ(RecentNames(), (std::vector<std::u16string>{u"E", u"C"}));

  // Clear frees every slot; the file gone, changes fail and the list stays.
  ASSERT_EQ(z()->ClearRecentList(m(), recent_), 1);
  file = env_.ReadFile(kRecentFile);
  EXPECT_EQ(file.substr(8, 4), std::string(4, '\0'));
  // Byte gives 0xEE past the end, so this also proves that clearing writes all 40 slots. The file
  // must reach slot 40 at 12 + 96 * 39 = 3756, though only four slots had been used.
  for (int n = 1; n <= 40; ++n) EXPECT_EQ(Byte(file, SlotAt(kRecentSlot, n)), 0) << n;
  ASSERT_EQ(AddPlace(u"F", 7), 1);
  std::filesystem::remove(env_.Native(kRecentFile));
  EXPECT_EQ(AddPlace(u"G", 8), 0);
  EXPECT_EQ(z()->DeleteRecentItem(m(), recent_, 0), 0);
  EXPECT_EQ(z()->ClearRecentList(m(), recent_), 0);
  // F is still counted: a change that can't reach the file must leave the list in memory as it
  // was.
  EXPECT_EQ(z()->GetHistoryCount(m(), recent_), 1);
}

// Keywords are stored in capitals, so differing case makes no new entry. Completion matches from
// the start of a keyword and ignores the case of the typed text.
TEST_F(HistoryListTest, KeywordsAreUpperCasedAndCompletedNewestFirst) {
  ASSERT_NE(OpenKeywords(), nullptr);
  uint8_t block[32];
  // Values 1 to 32 hold no zero and no repeats, so a lost, shifted or cleared byte shows up.
  for (int i = 0; i < 32; ++i) block[i] = static_cast<uint8_t>(i + 1);
  ASSERT_EQ(z()->AddInputHistory(m(), keywords_, 9, block, u"seoul역"), 1);
  ASSERT_EQ(z()->AddInputHistory(m(), keywords_, 0, nullptr, u"BUSEO"), 1);
  ASSERT_EQ(z()->AddInputHistory(m(), keywords_, 0, nullptr, u"Seocho"), 1);
  ASSERT_EQ(z()->AddInputHistory(m(), keywords_, 0, nullptr, u"SEOCHO"), 1);  // the same keyword
  EXPECT_EQ(z()->GetHistoryCount_134(m(), keywords_), 3);
  const std::string file = env_.ReadFile(kKeywordFile);
  const size_t s = SlotAt(kKeywordSlot, 1);
  // The slot is three number bytes, the kind at 3, the block from 4 to 35, the length at 36 and
  // the text from 37.
  EXPECT_EQ(Byte(file, s + 3), 9);
  EXPECT_EQ(file.substr(s + 4, 32), Bytes(block, 32));
  EXPECT_EQ(Byte(file, s + 36), 6);
  EXPECT_EQ(Half(file, s + 37 + 10), u'역');
  EXPECT_EQ(Half(file, SlotAt(kKeywordSlot, 2) + 4), 0);  // no block given: zeros

  // Each row takes a keyword's 30 characters and a terminator, and 20 rows are the whole list. The
  // 0xFF filling means that a missing terminator would show.
  char16_t out[20][31];
  std::memset(out, 0xFF, sizeof(out));
  // SEOCHO was added last and so comes first. BUSEO contains "SE" but doesn't begin with it.
  ASSERT_EQ(z()->CompleteKeyword(m(), nullptr, keywords_, u"se", 20, &out[0][0]), 2);
  EXPECT_EQ(std::u16string(out[0]), u"SEOCHO");
  EXPECT_EQ(std::u16string(out[1]), u"SEOUL역");
  EXPECT_EQ(z()->CompleteKeyword(m(), nullptr, keywords_, u"SE", 1, &out[0][0]), 1);  // stops at the maximum
  EXPECT_EQ(z()->CompleteKeyword(m(), nullptr, keywords_, u"SEOCHOX", 20, &out[0][0]), 0);

  ASSERT_EQ(z()->InputHistoryFirst(m(), keywords_), 1);
  ASSERT_EQ(z()->HistoryLast_139(m(), keywords_), 1);
  InputHistoryEntry e;
  std::memset(&e, 0xCD, sizeof(e));
  ASSERT_EQ(z()->GetInputHistoryItem(m(), keywords_, &e), 1);
  EXPECT_EQ(std::u16string(e.keyword), u"SEOUL역");
  EXPECT_EQ(Bytes(e.block, 32), Bytes(block, 32));
  EXPECT_EQ(e.kind, 9);

  // A keyword is kept to 30 characters.
  const std::u16string longKeyword(45, u'k');
  ASSERT_EQ(z()->AddInputHistory(m(), keywords_, 0, nullptr, longKeyword.c_str()), 1);
  ASSERT_EQ(z()->InputHistoryFirst(m(), keywords_), 1);
  ASSERT_EQ(z()->GetInputHistoryItem(m(), keywords_, &e), 1);
  EXPECT_EQ(std::u16string(e.keyword), std::u16string(30, u'K'));
  // Slots of one list refuse another list.
  PoiRecord r{};
  EXPECT_EQ(z()->GetRecentItem(m(), keywords_, &r), 0);
  EXPECT_EQ(z()->AddRecentPlace(m(), keywords_, u"", 1, 2, 0, 0, 0, u"x"), 0);
}

// The first three values alone decide whether an item is the same. A match moves the stored item
// to the front and drops the new name and other values, so "Seoul Station", 44, 55 and 6 are still
// there.
TEST_F(HistoryListTest, ThirdListMatchesOnThreeValuesAndFillsFiveFields) {
  ASSERT_NE(OpenPlaces(), nullptr);
  ASSERT_EQ(z()->AddPlaceListItem(m(), places_, 11, 22, 33, 44, 55, u"Seoul Station", 6), 1);
  ASSERT_EQ(z()->AddPlaceListItem(m(), places_, 1, 2, 3, 4, 5, u"Other", 1), 1);
  ASSERT_EQ(z()->AddPlaceListItem(m(), places_, 11, 22, 33, 0, 0, u"Renamed", 0), 1);  // moves the first
  EXPECT_EQ(z()->GetHistoryCount_146(m(), places_), 2);
  const std::string file = env_.ReadFile(kPlaceFile);
  // Slot 2 starts at 12 + 91 = 103; with 25 bytes of fields and "Other" in 10 bytes the file ends
  // at 138. The re-added item took no third slot.
  EXPECT_EQ(file.size(), SlotAt(kPlaceSlot, 2) + 25 + 2 * 5);
  EXPECT_EQ(Byte(file, 11), 1);
  PoiRecord r;
  std::memset(&r, 0xAB, sizeof(r));
  ASSERT_EQ(z()->PlaceListFirst(m(), places_), 1);
  ASSERT_EQ(z()->GetPlaceListItem(m(), places_, &r), 1);
  EXPECT_EQ(std::u16string(r.name), u"Seoul Station");
  EXPECT_EQ(r.categoryCode, 11);
  EXPECT_EQ(r.x, 22);
  EXPECT_EQ(r.y, 33);
  EXPECT_EQ(r.areaCode, 44);
  EXPECT_EQ(r.distance, 55u);
  uint8_t areaName[4];
  // The item's last value lands in the first byte of areaName alone, so the field is looked at
  // byte by byte; the byte after it keeps the filling.
  std::memcpy(areaName, r.areaName, 4);
  EXPECT_EQ(areaName[0], 6);
  EXPECT_EQ(areaName[1], 0xAB);
  EXPECT_EQ(r.phoneArea, 0xABAB);
}

// Files as the writer makes them, sound and damaged, opened as the recent list or the
// keyword list: either kept as they are or made anew, empty.
TEST_F(HistoryListTest, DamagedFilesAreMadeAnewOrReadWithinBounds) {
  // Listed newest first, but the writer puts the oldest in slot 1: A is in slot 1, B in 2, C in 3.
  // The offsets patched below rely on this.
  const json three = json::array({{{"name", "C"}, {"x", 3}}, {{"name", "B"}, {"x", 2}}, {{"name", "A"}, {"x", 1}}});
  auto recent = [&](const json& extra) {
    json model = {{"format", "history"}, {"list", "recent"}, {"entries", three}};
    // Lays the top-level keys of extra over the base model, so a case names only what differs. An
    // empty object leaves the file sound.
    if (extra.is_object()) model.update(extra);
    return model;
  };
  // The model with one byte laid over the file.
  auto patched = [&](size_t offset, int byte) {
    return recent(json{{"patch", json::array({json{{"offset", offset}, {"bytes", json::array({byte})}}})}});
  };
  const size_t s1 = SlotAt(kRecentSlot, 1), s2 = SlotAt(kRecentSlot, 2), s3 = SlotAt(kRecentSlot, 3);
  // The links must form one chain from newest to oldest, exactly count long, with matching links
  // back. In "link cycle", B's older neighbour becomes 3, so the walk runs 3, 2, 3 and never
  // reaches A. Any such fault drops the whole list, while a bad name length doesn't.
  struct Case {
    const char* what;
    json model;
    int count;  // -1: made anew
  } cases[] = {
      {"sound", recent(json::object()), 3},
      {"empty file", recent({{"truncate", 0}}), -1},
      {"11 bytes", recent({{"truncate", 11}}), -1},
      {"head only", {{"format", "history"}, {"list", "recent"}}, 0},
      {"version 0x10000", recent({{"version", 0x10000}}), -1},
      {"count 41", recent({{"head", {{"count", 41}}}}), -1},
      {"newest 0 with a count", recent({{"head", {{"newest", 0}}}}), -1},
      {"oldest past the slots", recent({{"head", {{"oldest", 41}}}}), -1},
      {"oldest not at the chain's end", recent({{"head", {{"oldest", 2}}}}), -1},
      {"count beyond the chain", recent({{"head", {{"count", 4}}}}), -1},
      {"link cycle", patched(s2 + 1, 3), -1},
      {"link outside the slots", patched(s3 + 1, 200), -1},
      {"own number 0 in a linked slot", patched(s2, 0), -1},
      {"next link astray", patched(s1 + 2, 3), -1},
      {"linked slot past the file's end", recent({{"truncate", s3}}), -1},
      {"name length 200", patched(s3 + 26, 200), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(kRecentFile, c.model);
    const std::string before = env_.ReadFile(kRecentFile);
    ASSERT_NE(OpenRecent(), nullptr);
    const std::string after = env_.ReadFile(kRecentFile);
    if (c.count < 0) {
      ExpectEmptyHead(after, 0x50000);
      EXPECT_EQ(z()->RecentFirst(m(), recent_), 0);
    } else {
      // Covers closing the previous case's list as well, since OpenRecent does that after the new
      // file was written: neither closing nor opening may touch a sound file.
      EXPECT_EQ(after, before);
      EXPECT_EQ(z()->GetHistoryCount(m(), recent_), c.count);
      std::vector<std::u16string> names = RecentNames();
      EXPECT_EQ(names.size(), static_cast<size_t>(c.count));
      if (!names.empty()) {
        EXPECT_EQ(names[0].substr(0, 1), u"C");
      }
      // A list that was accepted must also take changes, which use the same links and head.
      ASSERT_EQ(AddPlace(u"New", 9), 1);
      EXPECT_EQ(z()->GetHistoryCount(m(), recent_), c.count + 1);
    }
  }
  // The name length byte is cut to 34 characters of the slot.
  Write(kRecentFile, patched(s3 + 26, 200));
  ASSERT_NE(OpenRecent(), nullptr);
  ASSERT_EQ(z()->RecentFirst(m(), recent_), 1);
  PoiRecord r{};
  ASSERT_EQ(z()->GetRecentItem(m(), recent_, &r), 1);
  EXPECT_EQ(std::u16string(r.name), u"C");  // the zeros past the file's end end the name

  // The keyword list keeps any version but gets the same checks.
  const json keywords = json::array({{{"keyword", "SEOUL"}}, {{"keyword", "BUSAN"}}});
  Write(kKeywordFile, {{"format", "history"}, {"list", "keywords"}, {"version", 0x50000}, {"entries", keywords}});
  ASSERT_NE(OpenKeywords(), nullptr);
  EXPECT_EQ(z()->GetHistoryCount(m(), keywords_), 2);
  EXPECT_EQ(z()->GetFileVersion(m(), keywords_), 0x50000u);
  // 21 is one more than the keyword list holds, so the file is made anew although its entries are
  // sound.
  Write(kKeywordFile, {{"format", "history"}, {"list", "keywords"}, {"entries", keywords}, {"head", {{"count", 21}}}});
  ASSERT_NE(OpenKeywords(), nullptr);
  EXPECT_EQ(z()->GetHistoryCount(m(), keywords_), 0);
  EXPECT_EQ(env_.ReadFile(kKeywordFile).size(), 12u);
  // The third list checks its version.
  Write(kPlaceFile, {{"format", "history"}, {"list", "places"}, {"version", 0x50000}});
  ASSERT_NE(OpenPlaces(), nullptr);
  EXPECT_EQ(Word(env_.ReadFile(kPlaceFile), 0), 0x10005u);
}

}  // namespace
