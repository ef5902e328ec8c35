// The POI detail database through the ZEF table, on the sample area's file the detail
// writer made and on damaged copies: opening, the category names, the filters, the
// record section's grids, the keyword matcher, the name index, the category tree, the
// result cursors and the releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/zef/ZefTestSupport.h"
#include "tools/poiwriter/DetailWriter.h"

namespace {

using nlohmann::json;

// The library takes paths in this backslash form; the fixture writes the same file through env_ as
// Data/Detail.vdd, so the two spellings must be changed together.
constexpr const char16_t* kPath = u"\\Data\\Detail.vdd";
// Units of 1/360000 degree: 45727308 / 360000 is about 127.0203 east and 13505868 / 360000 about
// 37.5163 north.
constexpr int32_t kX = 45727308, kY = 13505868;  // 신사역

class DetailDatabaseTest : public ::testing::Test {
 protected:
  // A fatal failure here skips the test body, so the tests can call z() without checking that the
  // library loaded. TearDown still runs then, and finds db_ null.
  void SetUp() override { ASSERT_TRUE(lib_.ok()); }
  void TearDown() override { Close(); }

  ZefModule* m() { return lib_.module(); }
  const ZefOps* z() { return lib_.ops(); }

  // A failed build is a non-fatal failure that prints the builder's error. The caller still gets
  // the file object and goes on with whatever it holds.
  poiwriter::DetailFile Build(const json& model) {
    poiwriter::DetailFile file;
    std::string error;
    EXPECT_TRUE(poiwriter::BuildDetail(model, &file, &error)) << error;
    return file;
  }
  // Closes the previous database before its file is overwritten, since each open uses the same
  // path. The returned pointer stays owned by the fixture: a second Open or TearDown closes it, so
  // a test must not close it itself.
  ZefDetailDb* OpenBytes(const std::string& bytes) {
    Close();
    env_.WriteFile("Data/Detail.vdd", bytes);
    db_ = z()->OpenPoiDetailDatabase(m(), kPath);
    return db_;
  }
  ZefDetailDb* Open(const json& model) {
    poiwriter::DetailFile file = Build(model);
    built_ = file.model;
    return OpenBytes(file.bytes);
  }
  // Clearing db_ makes a second call harmless, which matters because OpenBytes closes first and
  // TearDown closes again.
  void Close() {
    if (db_ != nullptr) z()->ClosePoiDetailDatabase(m(), db_);
    db_ = nullptr;
  }

  // The results of a kind walked with the cursor.
  std::vector<PoiRecord> Results(int32_t kind) {
    // Walking starts with FirstDetailResult, so any earlier cursor position of this kind is lost
    // and the cursor ends at the last result. With no results the vector is empty.
    std::vector<PoiRecord> out;
    if (z()->FirstDetailResult(m(), db_, kind) != 1) return out;
    do {
      PoiRecord r;
      // The check below is non-fatal, so a record may be stored although the call failed. Zeroing
      // it keeps the name terminated for the string conversions that follow.
      std::memset(&r, 0, sizeof(r));
      EXPECT_EQ(z()->GetDetailResult(m(), db_, &r, kind), 1);
      // The size limit ends the walk if a cursor never reports its end; otherwise the test would
      // hang instead of failing.
      out.push_back(r);
    } while (z()->NextDetailResult(m(), db_, kind) == 1 && out.size() < 1000);
    return out;
  }
  std::vector<std::u16string> Names(int32_t kind) {
    std::vector<std::u16string> names;
    for (const PoiRecord& r : Results(kind)) names.emplace_back(r.name);
    return names;
  }
  // For comparisons where the order does not matter but duplicates do: a place returned twice
  // makes the sets differ.
  std::multiset<std::u16string> NameSet(int32_t kind) {
    std::vector<std::u16string> n = Names(kind);
    return {n.begin(), n.end()};
  }

  // Declaration order matters: lib_ is built from env_, so env_ must come first, and it is also
  // destroyed after lib_. The database is closed in TearDown, before either goes.
  DeviceTree env_;
  ZefLibrary lib_{env_};
  ZefDetailDb* db_ = nullptr;
  json built_;
};

TEST_F(DetailDatabaseTest, OpensAndBrowsesItsCategoryNames) {
  EXPECT_EQ(z()->OpenPoiDetailDatabase(m(), u"\\Data\\None.vdd"), nullptr);
  EXPECT_EQ(z()->OpenPoiDetailDatabase(m(), u""), nullptr);
  ASSERT_NE(Open(poiwriter::SampleDetailModel()), nullptr);
  EXPECT_EQ(z()->GetFileVersion(m(), db_), 0x10000u);
  // The list calls take a buffer without its size, so the count is asserted fatally first; a
  // larger count would make the list call write past the array. The class and kind lists below
  // follow the same order.
  ASSERT_EQ(z()->GetDetailCategoryGroupCount(m(), db_), 3);
  CategoryRecord groups[3];
  z()->GetDetailCategoryGroupList(m(), db_, groups);
  EXPECT_EQ(std::u16string(groups[1].name), u"교통");
  EXPECT_EQ(groups[1].code, 50000);
  // The code passed need not be the group's own: 50102 is a kind, and the answer is the two
  // classes of its group 50000.
  ASSERT_EQ(z()->GetDetailCategoryClassCount(m(), db_, 50102), 2);
  CategoryRecord classes[2];
  z()->GetDetailCategoryClassList(m(), db_, classes, 50102);
  EXPECT_EQ(std::u16string(classes[0].name), u"지하철");
  EXPECT_EQ(std::u16string(classes[1].name), u"주유");
  ASSERT_EQ(z()->GetDetailCategoryKindCount(m(), db_, 50300), 5);
  std::vector<CategoryRecord> kinds(5);
  z()->GetDetailCategoryKindList(m(), db_, kinds.data(), 50300);
  EXPECT_EQ(kinds[4].code, 50320);
  // An unlisted kind is found by its code.
  CategoryRecord r;
  // Codes read as group, two digits of class and two of kind: 50315 is group 5, class 03, kind 15.
  // Zeros in the lower digits name the class or the group itself, so 60300 and 60000 are found
  // too, while 50399 names no kind in the sample.
  ASSERT_EQ(z()->GetDetailCategoryByCode(m(), db_, &r, 50315), 1);
  EXPECT_EQ(std::u16string(r.name), u"완속충전소");
  EXPECT_EQ(r.listed, 0);
  EXPECT_EQ(z()->GetDetailCategoryByCode(m(), db_, &r, 60000), 1);
  EXPECT_EQ(z()->GetDetailCategoryByCode(m(), db_, &r, 60300), 1);
  EXPECT_EQ(z()->GetDetailCategoryByCode(m(), db_, &r, 50399), 0);
  // Another kind of object is refused.
  ZefPoiDb* poi = z()->CreatePoiDatabase(m());
  ASSERT_NE(poi, nullptr);
  // The cast gets the wrong handle past the compiler, so the refusal has to come from a run-time
  // check of the object. The expected answer is a plain zero, the same as for an empty list.
  EXPECT_EQ(z()->GetDetailCategoryGroupCount(m(), reinterpret_cast<ZefDetailDb*>(poi)), 0);
  z()->ClosePoiDatabase(m(), poi);
}

TEST_F(DetailDatabaseTest, SearchAroundByBothGrids) {
  ASSERT_NE(Open(poiwriter::SampleDetailModel()), nullptr);
  const std::multiset<std::u16string> near = {u"신사커피",     u"신사주유소", u"신사동사거리",
                                              u"신사동사거북", u"신사역",     u"신사역 Z출구"};
  // The last argument picks the grid. Mode 0 drops places beyond the radius; the same search in
  // mode 1 below returns one more.
  ASSERT_EQ(z()->SearchDetailAround(m(), db_, kX, kY, 500, 1, 1, 0), 6);
  EXPECT_EQ(NameSet(5), near);
  std::vector<PoiRecord> hits = Results(5);
  EXPECT_EQ(std::u16string(hits[0].name), u"신사역");
  // The station stands exactly on the search point, so it comes first with distance 0. The loop
  // after it accepts equal neighbours, as two places may be equally far away.
  EXPECT_EQ(hits[0].distance, 0u);
  for (size_t i = 1; i < hits.size(); ++i) EXPECT_LE(hits[i - 1].distance, hits[i].distance);
  EXPECT_EQ(hits[0].categoryCode, 50102);
  // Area codes nest by digits: 11 is the sido, 11680 the sigungu and 11680107 the dong. The area
  // filter tests use the same nesting with zeros for the open levels.
  EXPECT_EQ(hits[0].areaCode, 11680107);
  EXPECT_EQ(hits[0].x, kX);
  // Mode 1 (the second grid) keeps the square's corner beyond the radius.
  ASSERT_EQ(z()->SearchDetailAround(m(), db_, kX, kY, 500, 1, 1, 1), 7);
  std::multiset<std::u16string> square = near;
  square.insert(u"가로수카페");
  EXPECT_EQ(NameSet(5), square);
  // Results come sorted by distance, so the last one is the extra corner place, and it must lie
  // outside the 500 radius.
  EXPECT_GT(Results(5).back().distance, 500u);
  // Coordinates in 1/36000 degree are scaled.
  EXPECT_EQ(z()->SearchDetailAround(m(), db_, kX / 10, kY / 10, 500, 1, 0, 0), 6);
  // The radius limit.
  EXPECT_EQ(z()->SearchDetailAround(m(), db_, kX, kY, 50001, 1, 1, 0), 0);
  // The limit is inclusive: 50000 is searched and 50001 above answers zero.
  EXPECT_EQ(z()->SearchDetailAround(m(), db_, kX, kY, 50000, 1, 1, 0), 14);
  // Ordering: by record offset, then by distance again.
  z()->SortDetailResultsByIndex(m(), db_);
  EXPECT_EQ(Names(5).front(), u"신사커피");
  z()->SortDetailResultsByDistance(m(), db_);
  EXPECT_EQ(Names(5).front(), u"신사역");
}

// A point whose tenfold leaves the 32-bit plane is out of range: nothing is sought
// around it by either grid, not even where the tenfold would wrap onto 신사역.
TEST_F(DetailDatabaseTest, PointsOffThePlaneFindNothingAroundThem) {
  ASSERT_NE(Open(poiwriter::SampleDetailModel()), nullptr);
  // Looks for a value that is kX modulo 2^32 and divisible by ten. kX ends in 8 and 2^32 in 6, so
  // two steps are enough: 45727308 + 2 * 4294967296 = 8635661900. A tenth of that, 863566190, fits
  // 32 bits, and its tenfold wraps back to kX exactly.
  int64_t wide = kX;
  while (wide % 10 != 0) wide += int64_t{1} << 32;
  const int32_t wrapsOntoStation = static_cast<int32_t>(wide / 10);
  struct Point {
    int32_t x, y;
  };
  // The points leave the plane by one axis at a time, then by both, so a check on x alone or y
  // alone would be caught. In the first, y scales back next to the station, which leaves x as the
  // one reason to refuse it. For -300000000 the tenfold is -3000000000, below the 32-bit minimum
  // of -2147483648.
  const Point offPlane[] = {
      {wrapsOntoStation, kY / 10}, {1824871680, kY / 10}, {-300000000, kY}, {kX, -300000000}, {INT32_MIN, INT32_MIN},
  };
  for (const Point& p : offPlane) {
    for (int32_t mode : {0, 1}) {
      SCOPED_TRACE("at " + std::to_string(p.x) + "," + std::to_string(p.y) + " mode " + std::to_string(mode));
      EXPECT_EQ(z()->SearchDetailAround(m(), db_, p.x, p.y, 500, 1, 1, mode), 0);
      EXPECT_TRUE(Results(5).empty());
    }
  }
}

TEST_F(DetailDatabaseTest, RectangleListAndRememberedCells) {
  ASSERT_NE(Open(poiwriter::SampleDetailModel()), nullptr);
  // Every place of the cells the rectangle covers, inside it or not.
  EXPECT_EQ(z()->SearchDetailInRect(m(), db_, kX + 3000, kY + 3000, kX - 3000, kY - 3000), 9);
  EXPECT_EQ(Names(1).size(), 9u);
  // The search remembered which cells it covered. The same rectangle covers the same cells, so
  // nothing has changed; moving the east edge out to 30000 units brings in others.
  EXPECT_EQ(z()->IsDetailAreaChanged(m(), db_, kX + 3000, kY + 3000, kX - 3000, kY - 3000), 0);
  EXPECT_EQ(z()->IsDetailAreaChanged(m(), db_, kX + 30000, kY + 3000, kX - 3000, kY - 3000), 1);
  // Forgetting the cells makes even the unchanged rectangle count as changed. The list itself
  // stays: it is read again below and still has its nine places.
  EXPECT_EQ(z()->ResetDetailArea(m(), db_), 1);
  EXPECT_EQ(z()->IsDetailAreaChanged(m(), db_, kX + 3000, kY + 3000, kX - 3000, kY - 3000), 1);
  // Kind 1 reads the rectangle's list whatever section is current.
  ASSERT_EQ(z()->SearchDetailByInitials(m(), db_, 0, u"신사역"), 2);
  EXPECT_EQ(Names(1).size(), 9u);
  // Positions count from 0, so with nine places 8 is the last one and 9 is refused.
  EXPECT_EQ(z()->MoveToDetailResult(m(), db_, 8, 1), 1);
  EXPECT_EQ(z()->MoveToDetailResult(m(), db_, 9, 1), 0);
  EXPECT_EQ(z()->LastDetailResult(m(), db_, 1), 1);
  EXPECT_EQ(z()->NextDetailResult(m(), db_, 1), 0);
  EXPECT_EQ(z()->PreviousDetailResult(m(), db_, 1), 1);
}

TEST_F(DetailDatabaseTest, FiltersKeepTheirFirstChoice) {
  ASSERT_NE(Open(poiwriter::SampleDetailModel()), nullptr);
  // The filters are state of the database and work during the search, so the codes and areas that
  // come back show what they let through. Sets are enough, as the checks ask which codes pass and
  // not how many places have them.
  auto around = [&]() {
    z()->SearchDetailAround(m(), db_, kX, kY, 50000, 1, 0, 0);
    std::set<int32_t> codes, areas;
    for (const PoiRecord& r : Results(5)) {
      codes.insert(r.categoryCode);
      areas.insert(r.areaCode);
    }
    return std::make_pair(codes, areas);
  };
  // A class of group 5, then one of group 6: the first only.
  z()->SelectDetailCategory(m(), db_, 50300);
  z()->SelectDetailCategory(m(), db_, 60300);
  EXPECT_EQ(around().first, (std::set<int32_t>{50301, 50310, 50311, 50315, 50320}));
  z()->ClearDetailCategoryFilter(m(), db_);
  z()->SelectDetailCategory(m(), db_, 50311);
  EXPECT_EQ(around().first, (std::set<int32_t>{50311}));
  // Code 0 drops the selection like ClearDetailCategoryFilter. Without it 50311 would still be the
  // first choice and group 6 could not be selected.
  z()->SelectDetailCategory(m(), db_, 0);
  z()->SelectDetailCategory(m(), db_, 60000);
  z()->SelectDetailCategory(m(), db_, 60301);  // the whole group stays selected
  EXPECT_EQ(around().first, (std::set<int32_t>{60301, 60302}));
  z()->ClearDetailCategoryFilter(m(), db_);

  // A sigungu, then anything: the sigungu stays.
  z()->SetDetailAreaFilter(m(), db_, 11680000);
  z()->SetDetailAreaFilter(m(), db_, 11650106);
  EXPECT_EQ(around().second, (std::set<int32_t>{11680107, 11680108, 11680110}));
  z()->ClearDetailAreaFilter(m(), db_);
  // A sido, then a dong: that dong's leaves.
  z()->SetDetailAreaFilter(m(), db_, 11000000);
  EXPECT_EQ(around().second.size(), 6u);
  // A sido can still be narrowed, unlike the sigungu above: the six areas under 11 shrink to the
  // single dong.
  z()->SetDetailAreaFilter(m(), db_, 11650106);
  EXPECT_EQ(around().second, (std::set<int32_t>{11650106}));
  z()->ClearDetailAreaFilter(m(), db_);
  EXPECT_EQ(around().second.size(), 6u);
  // An area with no such node: the filter is on and passes nothing.
  z()->SetDetailAreaFilter(m(), db_, 26000000);
  EXPECT_EQ(z()->SearchDetailAround(m(), db_, kX, kY, 50000, 1, 0, 0), 0);
  z()->ClearDetailAreaFilter(m(), db_);
  // Release keeps the filter on and empties its list; clearing lets everything through.
  z()->SetDetailAreaFilter(m(), db_, 11680107);
  // The name search does not apply the area filter, so its count is the full 6. ApplyDetailFilters
  // narrows it as a separate step, and here all six lie in the chosen dong.
  ASSERT_EQ(z()->SearchDetailByInitials(m(), db_, 0, u"\u1109사"), 6);
  EXPECT_EQ(z()->ApplyDetailFilters(m(), db_, 5), 6);
  z()->ReleaseDetailResults(m(), db_, 0);
  // The release dropped the results too, so the search must run again before the filters have
  // anything to work on.
  ASSERT_EQ(z()->SearchDetailByInitials(m(), db_, 0, u"\u1109사"), 6);
  EXPECT_EQ(z()->ApplyDetailFilters(m(), db_, 5), 0);
  z()->ClearDetailAreaFilter(m(), db_);
  // No new search is needed: applying the filters leaves the unfiltered list in place, so the
  // count returns from 0 to 6 once the filter is off.
  EXPECT_EQ(z()->ApplyDetailFilters(m(), db_, 5), 6);
}

TEST_F(DetailDatabaseTest, KeywordMatcherSymbolsAndFollowSets) {
  ASSERT_NE(Open(poiwriter::SampleDetailModel()), nullptr);
  // Keys are symbol numbers from 1 to 55 ended by a 0; 20 stands for ㅅ and 22 for ㅇ. The sequence
  // fits 신사역 and 신사역 Z출구, hence two hits.
  const uint8_t ssi[] = {20, 20, 22, 0};  // ㅅㅅㅇ
  uint8_t tag = 0;
  uint8_t follow[55] = {};
  EXPECT_EQ(z()->MatchDetailKeyword(m(), db_, 0, ssi, &tag, follow), 2);
  EXPECT_EQ(tag, 7);
  // Symbol s is stored at s - 1. Of the two hits one ends after ㅇ and the other goes on with Z,
  // symbol 55, so that is the one entry set.
  for (int s = 1; s <= 55; ++s) EXPECT_EQ(follow[s - 1], s == 55 ? 1 : 0) << s;  // Z, from followSetB
  // Five symbols take every name under the node without reading names (the matcher keys
  // 가로수카페 as 신사동사거리); six read and compare each candidate's record name.
  const uint8_t five[] = {20, 20, 14, 20, 11, 0};
  const uint8_t six[] = {20, 20, 14, 20, 11, 16, 0};
  EXPECT_EQ(z()->MatchDetailKeywordFull(m(), db_, 0, five), 3);
  EXPECT_EQ(z()->MatchDetailKeywordFull(m(), db_, 0, six), 1);
  EXPECT_EQ(Names(5), (std::vector<std::u16string>{u"신사동사거리"}));
  EXPECT_EQ(z()->MatchDetailKeyword(m(), db_, 0, six, &tag, follow), 1);
  // No one-symbol table; invalid symbols; the second trie.
  const uint8_t one[] = {20, 0}, bad[] = {20, 56, 0}, empty[] = {0};
  EXPECT_EQ(z()->MatchDetailKeywordFull(m(), db_, 0, one), 0);
  EXPECT_EQ(z()->MatchDetailKeywordFull(m(), db_, 0, bad), 0);
  EXPECT_EQ(z()->MatchDetailKeyword(m(), db_, 0, bad, &tag, follow), 0);
  EXPECT_EQ(z()->MatchDetailKeywordFull(m(), db_, 0, empty), 0);
  const uint8_t seocho[] = {20, 25, 18, 0};  // ㅅㅊㅂ
  EXPECT_EQ(z()->MatchDetailKeywordFull(m(), db_, 0, seocho), 0);
  // The fourth argument picks the trie: the key fails in trie 0 and finds 서초병원 in trie 1. The
  // match becomes the current kind 5 list, which the cursor then reads.
  EXPECT_EQ(z()->MatchDetailKeywordFull(m(), db_, 1, seocho), 1);
  PoiRecord r;
  ASSERT_EQ(z()->FirstDetailResult(m(), db_, 5), 1);
  ASSERT_EQ(z()->GetDetailResult(m(), db_, &r, 5), 1);
  EXPECT_EQ(std::u16string(r.name), u"서초병원");
  EXPECT_EQ(r.categoryCode, 60301);
  // Slot 188 (the function of slot 65) releases the matcher's results.
  z()->ReleaseNameResults_188(m(), db_, 0);
  EXPECT_EQ(z()->FirstDetailResult(m(), db_, 5), 0);
}

TEST_F(DetailDatabaseTest, NameIndexWalksAndIncrementalTyping) {
  ASSERT_NE(Open(poiwriter::SampleDetailModel()), nullptr);
  // One full syllable finds nothing in this call, while the incremental search below answers 6 for
  // the same text.
  EXPECT_EQ(z()->SearchDetailByInitials(m(), db_, 0, u"신"), 0);
  // A lone initial matches any syllable that begins with it, so ㅅ followed by 사 takes all names
  // starting with 신사.
  ASSERT_EQ(z()->SearchDetailByInitials(m(), db_, 0, u"\u1109사"), 6);
  EXPECT_EQ(Names(5), (std::vector<std::u16string>{u"신사커피", u"신사주유소", u"신사동사거리", u"신사동사거북",
                                                   u"신사역", u"신사역 Z출구"}));
  EXPECT_EQ(z()->SearchDetailByInitials(m(), db_, 0, u"신사동사거"), 2);
  EXPECT_EQ(z()->SearchDetailByInitials(m(), db_, 0, u"신사동사거리"), 1);
  EXPECT_EQ(z()->SearchDetailNameIncremental(m(), db_, 0, u"신사동사거리"), 1);
  // The initials of 신사동사거리 alone are enough: the last one, ㄹ, rules out 신사동사거북, whose last
  // syllable begins with ㅂ.
  EXPECT_EQ(z()->SearchDetailByInitials(m(), db_, 0, u"\u1109\u1109\u1103\u1109\u1100\u1105"), 1);
  EXPECT_EQ(z()->SearchDetailByInitials(m(), db_, 0, u"신사역z"), 1) << "Latin letters are upper-cased";
  EXPECT_EQ(z()->SearchDetailByInitials(m(), db_, 0, u"서초"), 0);
  // The fourth argument picks the index here as well. 서초 has no entry in index 0 and one in index
  // 1.
  EXPECT_EQ(z()->SearchDetailByInitials(m(), db_, 1, u"서초"), 1);
  EXPECT_EQ(z()->SearchDetailByInitials(m(), db_, 1, u"신사"), 1);

  // Typed one character at a time, then fresh: the same counts.
  const std::vector<std::u16string> typed = {u"신", u"신사", u"신사동", u"신사동사", u"신사", u"\u1109", u"\u1109사"};
  std::vector<int32_t> step, fresh;
  for (const std::u16string& k : typed) step.push_back(z()->SearchDetailNameIncremental(m(), db_, 0, k.c_str()));
  for (const std::u16string& k : typed) {
    // Releasing drops what the incremental search remembers, so each key starts from nothing and
    // gives the reference for the stepwise counts.
    z()->ReleaseDetailResults(m(), db_, 0);
    fresh.push_back(z()->SearchDetailNameIncremental(m(), db_, 0, k.c_str()));
  }
  EXPECT_EQ(step, (std::vector<int32_t>{6, 6, 2, 2, 6, 6, 6}));
  EXPECT_EQ(step, fresh);
  EXPECT_EQ(z()->SearchDetailNameIncremental(m(), db_, 0, u"강"), 0);
}

TEST_F(DetailDatabaseTest, CategoryTreeKeysAndResultCursor) {
  ASSERT_NE(Open(poiwriter::SampleDetailModel()), nullptr);
  // The tree's key split: a kind code ending in 0 also takes the kinds 1 to 9 after it.
  ASSERT_EQ(z()->SearchDetailByCategory(m(), db_, 50310, 0), 3);
  std::set<int32_t> codes;
  for (const PoiRecord& r : Results(5)) codes.insert(r.categoryCode);
  EXPECT_EQ(codes, (std::set<int32_t>{50310, 50311, 50315}));
  EXPECT_EQ(z()->SearchDetailByCategory(m(), db_, 50311, 0), 1);
  EXPECT_EQ(z()->SearchDetailByCategory(m(), db_, 40101, 11000000), 4);
  EXPECT_EQ(z()->SearchDetailByCategory(m(), db_, 40101, 26000000), 0);
  EXPECT_EQ(z()->SearchDetailByCategory(m(), db_, 70101, 0), 0);
  // An area code sets the area filter first.
  ASSERT_EQ(z()->SearchDetailByCategory(m(), db_, 60300, 11650000), 3);
  // The search counted three places of the class. The filter it set keeps the two in sigungu
  // 11650, so the count a search returns may be larger than what passes the filter.
  EXPECT_EQ(z()->ApplyDetailFilters(m(), db_, 5), 2);
  EXPECT_EQ(NameSet(5), (std::multiset<std::u16string>{u"반포병원", u"서초병원"}));
  z()->ClearDetailAreaFilter(m(), db_);

  ASSERT_EQ(z()->SearchDetailByCategory(m(), db_, 40101, 0), 4);
  std::vector<PoiRecord> r = Results(5);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(std::u16string(r[0].name), u"신사커피");
  EXPECT_EQ(r[0].reserved[1], 1) << "byte 138: the record's kind byte";
  EXPECT_EQ(r[0].x, kX + 100);
  EXPECT_EQ(r[0].areaCode, 11680107);
  // Four results occupy positions 0 to 3. The steps below check both ends: no next after the last,
  // no previous before the first, and moves to 4 and -1 refused.
  EXPECT_EQ(z()->LastDetailResult(m(), db_, 5), 1);
  EXPECT_EQ(z()->NextDetailResult(m(), db_, 5), 0);
  EXPECT_EQ(z()->MoveToDetailResult(m(), db_, 4, 5), 0);
  EXPECT_EQ(z()->MoveToDetailResult(m(), db_, -1, 5), 0);
  EXPECT_EQ(z()->MoveToDetailResult(m(), db_, 0, 5), 1);
  EXPECT_EQ(z()->PreviousDetailResult(m(), db_, 5), 0);
  z()->ReleaseDetailCategoryResults(m(), db_, 0);
  EXPECT_EQ(z()->FirstDetailResult(m(), db_, 5), 0);
  // Left uninitialised on purpose to show the rule for callers: with no current result the return
  // value is 0, and the record must not be read.
  PoiRecord untouched;
  EXPECT_EQ(z()->GetDetailResult(m(), db_, &untouched, 5), 0);

  // Slots 189 and 190 (the function of slot 66) release the record section's results.
  ASSERT_EQ(z()->SearchDetailAround(m(), db_, kX, kY, 500, 1, 1, 0), 6);
  ASSERT_EQ(z()->SearchDetailInRect(m(), db_, kX + 300, kY + 300, kX - 300, kY - 300), 8);
  z()->ReleaseKeywordResults_190(m(), db_, 0);
  EXPECT_EQ(z()->FirstDetailResult(m(), db_, 5), 0);
  EXPECT_EQ(z()->FirstDetailResult(m(), db_, 1), 0);
}

TEST_F(DetailDatabaseTest, MissingSectionsAnswerZero) {
  json model = poiwriter::SampleDetailModel();
  // Leaves out the four searchable sections. The database still opens, and the category names,
  // which belong to none of them, remain readable as the last check shows.
  model["sections"] = {{"record", false}, {"matcher", false}, {"names", false}, {"category", false}};
  ASSERT_NE(Open(model), nullptr);
  const uint8_t keys[] = {20, 20, 0};
  uint8_t tag = 0, follow[55] = {};
  EXPECT_EQ(z()->SearchDetailAround(m(), db_, kX, kY, 500, 1, 1, 0), 0);
  EXPECT_EQ(z()->SearchDetailInRect(m(), db_, kX + 1, kY + 1, kX, kY), 0);
  // A rectangle this different would count as changed if the section were there; without it the
  // answer is no change, so a caller is not told to search again.
  EXPECT_EQ(z()->IsDetailAreaChanged(m(), db_, kX + 99999, kY + 1, kX, kY), 0);
  EXPECT_EQ(z()->ResetDetailArea(m(), db_), 0);
  EXPECT_EQ(z()->MatchDetailKeyword(m(), db_, 0, keys, &tag, follow), 0);
  EXPECT_EQ(z()->MatchDetailKeywordFull(m(), db_, 0, keys), 0);
  EXPECT_EQ(z()->SearchDetailNameIncremental(m(), db_, 0, u"신사"), 0);
  EXPECT_EQ(z()->SearchDetailByInitials(m(), db_, 0, u"신사"), 0);
  EXPECT_EQ(z()->SearchDetailByCategory(m(), db_, 40101, 0), 0);
  EXPECT_EQ(z()->FirstDetailResult(m(), db_, 5), 0);
  EXPECT_EQ(z()->FirstDetailResult(m(), db_, 1), 0);
  EXPECT_EQ(z()->ApplyDetailFilters(m(), db_, 5), 0);
  EXPECT_EQ(z()->GetDetailCategoryGroupCount(m(), db_), 3);
}

// Every slot over a damaged copy: bounded answers, terminated texts, nothing read or
// allocated past the file (ASan sees any over-read).
void Exercise(const ZefOps* z, ZefModule* m, ZefDetailDb* db) {
  const int32_t groups = z->GetDetailCategoryGroupCount(m, db);
  ASSERT_GE(groups, 0);
  ASSERT_LE(groups, 255);
  // One spare entry keeps the buffer non-empty when a damaged file reports no groups.
  std::vector<CategoryRecord> list(static_cast<size_t>(groups) + 1);
  z->GetDetailCategoryGroupList(m, db, list.data());
  for (int32_t i = 0; i < groups; ++i) {
    const int32_t classes = z->GetDetailCategoryClassCount(m, db, list[i].code);
    std::vector<CategoryRecord> c(static_cast<size_t>(classes) + 1);
    z->GetDetailCategoryClassList(m, db, c.data(), list[i].code);
  }
  DetailRecord record;
  // The extra last unit is a guard: it keeps 0xAAAA unless the library writes more than
  // kDetailTextUnits units.
  std::vector<char16_t> text(kDetailTextUnits + 1, 0xAAAA);
  uint32_t kinds[4], values[4];
  // Reads the current results through both ways out, the cursor and GetDetailText. The return
  // values of the record calls are not checked, since a damaged record may be refused; what counts
  // is that the output stays terminated and within its bounds.
  auto readAll = [&](int32_t kind) {
    int32_t n = 0;
    if (z->FirstDetailResult(m, db, kind) == 1) {
      do {
        PoiRecord r;
        std::memset(&r, 0, sizeof(r));
        z->GetDetailResult(m, db, &r, kind);
        EXPECT_EQ(r.name[31], 0);
      } while (z->NextDetailResult(m, db, kind) == 1 && ++n < 100);
    }
    // Runs through 20 positions however many results there are, so positions past the end are
    // tried as well.
    for (int32_t p = 0; p < 20; ++p) {
      std::memset(&record, 0, sizeof(record));
      // The text pointer lies inside the record, so it has to be set again after the clearing.
      record.text = text.data();
      // The pairs go into kinds and values, which hold four each, so a count above 4 would mean
      // writes past them. -1 is an accepted answer too.
      const int32_t pairs = z->GetDetailText(m, db, &record, p, kinds, values, 0);
      EXPECT_GE(pairs, -1);
      EXPECT_LE(pairs, 4);
      EXPECT_EQ(record.name[63], 0);
      EXPECT_EQ(record.address[63], 0);
      EXPECT_EQ(record.telephone[13], 0);
      EXPECT_EQ(text[kDetailTextUnits], 0xAAAA);
    }
  };
  // With filters set, the next searches also pass through the category and area data, which some
  // cases damage. The sido followed by the dong makes the lookup descend the area levels.
  z->SelectDetailCategory(m, db, 50300);
  z->SetDetailAreaFilter(m, db, 11000000);
  z->SetDetailAreaFilter(m, db, 11680107);
  z->SearchDetailAround(m, db, kX, kY, 50000, 1, 1, 0);
  readAll(5);
  z->SearchDetailAround(m, db, kX, kY, 50000, 1, 1, 1);
  readAll(5);
  z->ClearDetailCategoryFilter(m, db);
  z->ClearDetailAreaFilter(m, db);
  // Covers the whole non-negative range, so the cell range has to be held to the grid's own size.
  z->SearchDetailInRect(m, db, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0);
  readAll(1);
  // The two lengths take different paths in the matcher: five symbols accept the names under a
  // node unread, six read the records to compare names.
  const uint8_t five[] = {20, 20, 14, 20, 11, 0}, six[] = {20, 20, 14, 20, 11, 16, 0};
  uint8_t tag = 0, follow[55] = {};
  z->MatchDetailKeyword(m, db, 0, five, &tag, follow);
  z->MatchDetailKeywordFull(m, db, 0, six);
  readAll(5);
  z->MatchDetailKeywordFull(m, db, 0, five);
  readAll(5);
  // The incremental search runs first for each key and carries its state from one key to the next,
  // here over damaged entries.
  for (const char16_t* k : {u"\u1109", u"\u1109사", u"신사동", u"신사동사거리"}) {
    z->SearchDetailNameIncremental(m, db, 0, k);
    z->SearchDetailByInitials(m, db, 0, k);
    readAll(5);
  }
  z->SearchDetailByCategory(m, db, 50310, 0);
  readAll(5);
  z->SearchDetailByCategory(m, db, 40101, 11680000);
  readAll(5);
  // With 1 as the last argument the number is an offset instead of the position used in readAll.
  // 119 is the first byte after the header; the large and the negative value lie outside the file.
  for (int32_t offset : {0, 119, 0x7FFFFFFF, -1}) {
    record.text = text.data();
    z->GetDetailText(m, db, &record, offset, kinds, values, 1);
    EXPECT_EQ(text[kDetailTextUnits], 0xAAAA);
  }
  z->ReleaseDetailResults(m, db, 0);
}

TEST_F(DetailDatabaseTest, DamagedCopiesGiveBoundedAnswers) {
  const json sample = poiwriter::SampleDetailModel();
  // Built once without damage to learn where its parts lie. The offsets hold for the cases too,
  // because those build the same sample and then change bytes in place or cut the end.
  const poiwriter::DetailFile good = Build(sample);
  const json& o = good.model["offsets"];
  auto at = [&](const char* field) { return o[field].get<uint32_t>(); };
  const uint32_t firstRecord = good.model["places"][0]["at"].get<uint32_t>();
  struct Case {
    const char* what;
    json change;
  };
  // Each change is laid over the model by its top-level key: truncate cuts the file to a length,
  // header replaces named offsets, and raw overwrites bytes at an offset. Raw takes a list of
  // patches, hence its extra braces: nlohmann::json reads a list made only of string-keyed pairs
  // as an object.
  const std::vector<Case> cases = {
      {"empty file", {{"truncate", 0}}},
      {"cut header", {{"truncate", 60}}},
      {"header only", {{"truncate", 119}}},
      {"cut in the records", {{"truncate", firstRecord + 20}}},
      {"grid past the end", {{"header", {{"recordGrid", 0xFFFFFFF0u}, {"secondGrid", 0xFFFFFFF0u}}}}},
      {"grid items past the end", {{"header", {{"recordItems", 0xFFFFFFF0u}, {"secondItems", 0xFFFFFFF0u}}}}},
      {"grid column counts past the file", {{"raw", {{{"offset", at("recordGrid") + 2 + 5}, {"hex", "FFFFFFFF"}}}}}},
      {"matcher past the end", {{"header", {{"matcherTrie1", 0xFFFFFFF0u}, {"matcherHits1", 0xFFFFFF00u}}}}},
      {"matcher child counts past the file",
       {{"raw", {{{"offset", at("matcherTrie1") + 2 + 9}, {"hex", "FFFFFF7F"}}}}}},
      {"name root count past the file", {{"raw", {{{"offset", at("nameRoot1")}, {"hex", "FFFF"}}}}}},
      {"name entry runs past the file",
       {{"raw",
         {{{"offset", at("nameRoot1") + 2 + 2}, {"hex", "FFFFFFF0"}},
          {{"offset", at("nameRoot1") + 2 + 6}, {"hex", "FFFFFFF0"}}}}}},
      {"name entry offsets past the file", {{"raw", {{{"offset", at("nameRoot1") + 2 + 10}, {"hex", "FFFFFF00"}}}}}},
      {"postings past the end", {{"header", {{"namePostings1", 0xFFFFFFF0u}}}}},
      {"category tree larger than the file", {{"raw", {{{"offset", at("categoryTree")}, {"hex", "FFFF"}}}}}},
      {"category runs past the file", {{"raw", {{{"offset", at("categoryTree") + 2 + 5}, {"hex", "FFFFFFF0"}}}}}},
      {"category items past the end", {{"header", {{"categoryItems", 0xFFFFFFF0u}}}}},
      {"areas past the end", {{"header", {{"areaLeafOffset", 0xFFFFFFF0u}, {"areaLevel3Offset", 0xFFFFFFF0u}}}}},
      {"area child counts past the lists", {{"raw", {{{"offset", at("areaLevel1Offset") + 2}, {"hex", "FFFF"}}}}}},
      {"area leaf counts past the file", {{"raw", {{{"offset", at("areaLevel1Offset") + 4}, {"hex", "FFFFFFF0"}}}}}},
      {"255-character name at the end",
       {{"raw", {{{"offset", firstRecord + 8}, {"hex", "FF"}}}}, {"truncate", firstRecord + 100}}},
      {"records past the end", {{"header", {{"recordBase", 0xFFFFFF00u}}}}},
      {"detail blocks past the end", {{"header", {{"blockA", 0xFFFFFFF0u}, {"blockF", 0xFFFFFFF0u}}}}},
      {"category block past the end", {{"header", {{"areaLevel1Offset", 0xFFFFFFF0u}}}}},
      {"255 groups", {{"raw", {{{"offset", 119}, {"hex", "FF"}}}}}},
      {"sixth section past the end", {{"header", {{"extraTable", 0xFFFFFFF0u}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps one damage from adding to the next.
    json model = sample;
    for (auto it = c.change.begin(); it != c.change.end(); ++it) model[it.key()] = it.value();
    // Even the empty file must open. Damage shows up later as empty or zero answers from the
    // individual calls, not as a failed open.
    ASSERT_NE(Open(model), nullptr);
    Exercise(z(), m(), db_);
  }
  // A damaged grid finds nothing it cannot read; a sound copy still finds its places.
  json model = sample;
  // Only the first grid's items are moved out of the file. Mode 0 therefore finds nothing, while
  // mode 1 reads the second grid and still gets its seven places.
  model["header"] = {{"recordItems", 0xFFFFFFF0u}};
  ASSERT_NE(Open(model), nullptr);
  EXPECT_EQ(z()->SearchDetailAround(m(), db_, kX, kY, 500, 1, 1, 0), 0);
  EXPECT_EQ(z()->SearchDetailAround(m(), db_, kX, kY, 500, 1, 1, 1), 7);
  ASSERT_NE(OpenBytes(good.bytes), nullptr);
  EXPECT_EQ(z()->SearchDetailAround(m(), db_, kX, kY, 500, 1, 1, 0), 6);
}

TEST_F(DetailDatabaseTest, CommandLineWritesWhatTheLibraryBuilds) {
  const std::string tool = std::string(TOVIRA_TESTBIN_DIR) + "/poiwriter";
  // The tool runs as a separate program, so it needs the host's path of the directory, not the
  // library's form in kPath.
  const std::string dir = env_.Native("Data");
  env_.WriteFile("Data/model.json", poiwriter::SampleDetailModel().dump());
  std::string output;
  ASSERT_EQ(
      RunProgram(tool + " detail " + dir + "/model.json -o " + dir + "/Detail.vdd --model-out " + dir + "/built.json",
                 &output),
      0)
      << output;
  const poiwriter::DetailFile file = Build(poiwriter::SampleDetailModel());
  // Binary mode keeps the bytes as written. A file that is missing reads as an empty string, so
  // the comparison below fails rather than passing unnoticed.
  auto read = [&](const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read("Detail.vdd"), file.bytes);
  // Compared after parsing, so spacing in the written JSON does not matter; the database file
  // above must match byte for byte.
  EXPECT_EQ(json::parse(read("built.json")), file.model);
  // Opened directly because OpenBytes would overwrite the file the tool made. Storing the pointer
  // in db_ leaves the closing to TearDown.
  db_ = z()->OpenPoiDetailDatabase(m(), kPath);
  ASSERT_NE(db_, nullptr);
  EXPECT_EQ(z()->SearchDetailAround(m(), db_, kX, kY, 500, 1, 1, 0), 6);

  // A bad model is refused naming its JSON path; a wrong command line is refused.
  env_.WriteFile("Data/bad.json", R"({"places": [{"name": "x", "code": 1, "area": 11680107, "phone": "09-1-2"}]})");
  // Exit status 1 means the model was refused, and the message must name the place and field; 2,
  // checked last, means the command line itself was wrong, there for want of an output file.
  EXPECT_EQ(RunProgram(tool + " detail " + dir + "/bad.json -o " + dir + "/bad.vdd", &output), 1);
  EXPECT_NE(output.find("/places/0/phone: no such area prefix"), std::string::npos) << output;
  env_.WriteFile("Data/bad.json", R"({"places": [{"name": "x", "code": 1, "area": 11680107}]})");
  // The same place without its phone number, so the refusal now has to name the code.
  EXPECT_EQ(RunProgram(tool + " detail " + dir + "/bad.json -o " + dir + "/bad.vdd", &output), 1);
  EXPECT_NE(output.find("/places/0/code"), std::string::npos) << output;
  EXPECT_EQ(RunProgram(tool + " detail " + dir + "/model.json", &output), 2);
}

}  // namespace
