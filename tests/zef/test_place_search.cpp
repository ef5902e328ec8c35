// The place search through ZEF.so's table with Relavo.so talking to the test server's
// sample mode and Tessel on the sample map attached: the keyword search online (its
// request body to the byte, the records as served, further pages, page loads of other
// kinds that keep them), the name search online, keywords typed as initial consonants
// that stay local, and the local flows with the server refusing: a station and a word,
// every word, category words over several groups, merged hits standing once,
// re-sorting, an address that is not found, and the search centre's areas on the real
// map.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "tests/zef/PlaceSearchSupport.h"

namespace {

using namespace placetest;

std::string Le32Bytes(int32_t v) { return Le32(static_cast<uint32_t>(v)); }

std::string JoinNames(const std::vector<PoiRecord>& records) {
  std::string out;
  for (const PoiRecord& r : records) out += ceplat::ToUtf8(r.name) + "|";
  return out;
}

// ---- online

TEST_F(PlaceSearchTest, KeywordSearchGoesOnlineWithTheRequestAsLaidOut) {
  ServePlaces();
  const Outcome o = Keyword(u"카페", kSinsaX, kSinsaY, 1, 10);
  ASSERT_EQ(o.result, 1);
  EXPECT_EQ(o.kind, 20);
  const auto sent = PlaceRequests();
  ASSERT_EQ(sent.size(), 1u);
  std::string golden = std::string("MPO01\x01\x01\x00\x00\x00", 10) + "\xC4\xAB\xC6\xE4" + std::string(60, '\0') +
                       Le32Bytes(kSinsaX) + Le32Bytes(kSinsaY) + Le32Bytes(2000) + std::string(1, '\x0A') +
                       Le32Bytes(0) + std::string(1, '\x01') + std::string(4, '\0');
  ASSERT_EQ(golden.size(), 96u);
  EXPECT_EQ(sent[0].body, golden);

  // The same request asked directly: total and records as served.
  const std::string served = Ask(sent[0].body, "KAV04");
  ASSERT_GE(served.size(), 20u);
  const int32_t servedCount = static_cast<uint8_t>(served[14]);
  EXPECT_EQ(o.total, static_cast<int32_t>(Word(served, 10)));
  EXPECT_GT(o.total, 10);
  EXPECT_EQ(o.loaded, servedCount);
  EXPECT_EQ(o.loaded, 10);
  const auto records = Records(20);
  ASSERT_EQ(records.size(), 10u);
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string wire = served.substr(20 + 140 * i, 140);
    EXPECT_EQ(ceplat::ToCp949(records[i].name), wire.substr(0, wire.find('\0')));
    EXPECT_EQ(std::memcmp(&records[i].categoryCode, wire.data() + 64, 20), 0) << i;
    EXPECT_EQ(std::memcmp(&records[i].phoneArea, wire.data() + 124, 16), 0) << i;
    if (i > 0) EXPECT_LE(records[i - 1].distance, records[i].distance);
  }

  // Further pages append behind what is held; past the end the 20-byte reply is
  // refused and the records stay.
  int32_t kind = 0, count = 0;
  int32_t held = 10;
  for (int32_t page = 1; held < o.total; ++page) {
    ASSERT_EQ(z()->SearchPoiOnline(m(), db_, nullptr, u"카페", &kind, &count, kSinsaX, kSinsaY, kRadius, 1, 10, page),
              1);
    EXPECT_EQ(kind, 20);
    held = std::min(o.total, held + 10);
    EXPECT_EQ(count, held);
  }
  const auto all = Records(20);
  ASSERT_EQ(static_cast<int32_t>(all.size()), o.total);
  EXPECT_EQ(std::memcmp(all.data(), records.data(), sizeof(PoiRecord) * records.size()), 0);
  const int32_t past = (o.total + 9) / 10;
  EXPECT_EQ(z()->SearchPoiOnline(m(), db_, nullptr, u"카페", &kind, &count, kSinsaX, kSinsaY, kRadius, 1, 10, past),
            -17);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(static_cast<int32_t>(Records(20).size()), o.total);
}

// The online results are read through the cursor of kind 20; a page load of a kind other
// than 1 and 5 reads nothing and keeps them.
TEST_F(PlaceSearchTest, PageLoadsOfOtherKindsKeepTheOnlineResults) {
  ServePlaces();
  const Outcome o = Keyword(u"카페", kSinsaX, kSinsaY, 1, 10);
  ASSERT_EQ(o.kind, 20);
  ASSERT_GT(o.total, 10);
  int32_t kind = 0, count = 0;
  ASSERT_EQ(z()->SearchPoiOnline(m(), db_, nullptr, u"카페", &kind, &count, kSinsaX, kSinsaY, kRadius, 1, 10, 1), 1);
  const auto held = Records(20);
  ASSERT_EQ(static_cast<int32_t>(held.size()), std::min(o.total, 20));
  for (int32_t other : {20, 22, 0, 2, 16, 17, 255, -1}) {
    for (int32_t page : {0, 1}) {
      SCOPED_TRACE("kind " + std::to_string(other) + " page " + std::to_string(page));
      count = -1;
      EXPECT_EQ(z()->LoadPoiResultPage(m(), db_, other, &count, 10, page), 1);
      EXPECT_EQ(count, 0);
      const auto after = Records(20);
      ASSERT_EQ(after.size(), held.size());
      EXPECT_EQ(std::memcmp(after.data(), held.data(), sizeof(PoiRecord) * held.size()), 0);
    }
  }
}

TEST_F(PlaceSearchTest, OnlineRecordEqualsTheLocalOneButForDistance) {
  ServePlaces();
  const Outcome o = Keyword(u"신사역");
  ASSERT_EQ(o.kind, 20);
  PoiRecord online{};
  bool found = false;
  for (const PoiRecord& r : Records(20)) {
    if (std::u16string(r.name) == u"신사역") {
      online = r;
      found = true;
    }
  }
  ASSERT_TRUE(found) << JoinNames(Records(20));
  EXPECT_EQ(std::u16string(online.areaName), u"서울 강남구 신사동");
  // The local record of the same place, by the whole-name trie.
  ASSERT_GE(z()->SearchPoiName(m(), db_, 0, u"신사역"), 1);
  int32_t loaded = 0;
  ASSERT_EQ(z()->LoadPoiResultPage(m(), db_, 1, &loaded, kPageSize, 0), 1);
  PoiRecord local{};
  for (const PoiRecord& r : Records(1))
    if (std::u16string(r.name) == u"신사역") local = r;
  ASSERT_EQ(std::u16string(local.name), u"신사역");
  online.distance = local.distance = 0;
  EXPECT_EQ(std::memcmp(&online, &local, sizeof(PoiRecord)), 0);
}

TEST_F(PlaceSearchTest, NameSearchGoesOnlineWithWordModeAndPhoneForm) {
  ServePlaces();
  for (int32_t trie : {0, 1}) {
    const Outcome o = Name(trie, u"신사");
    ASSERT_EQ(o.result, 1);
    EXPECT_EQ(o.kind, 17);
    const auto sent = PlaceRequests();
    ASSERT_FALSE(sent.empty());
    const std::string& body = sent.back().body;
    ASSERT_EQ(body.size(), 84u);
    EXPECT_EQ(body.substr(0, 10), std::string("MPO02\x01\x01\x00\x00\x00", 10));
    EXPECT_EQ(body.substr(10, 5), std::string("\xBD\xC5\xBB\xE7\0", 5));
    EXPECT_EQ(body[74], static_cast<char>(kPageSize));
    EXPECT_EQ(Word(body, 75), 0u);
    EXPECT_EQ(body[79], static_cast<char>(trie));
    EXPECT_GT(o.loaded, 0);
    for (const PoiRecord& r : Records(17)) {
      const std::u16string name(r.name);
      if (trie == 0) EXPECT_EQ(name.rfind(u"신사", 0), 0u) << ceplat::ToUtf8(name);
      else EXPECT_NE(name.find(u"신사"), std::u16string::npos) << ceplat::ToUtf8(name);
    }
  }
  // The name of a sample area: that area, with its address as the name.
  const Outcome area = Name(0, u"신사동");
  EXPECT_EQ(area.kind, 18);
  ASSERT_EQ(area.loaded, 1);
  const auto records = Records(18);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(std::u16string(records[0].name), u"서울 강남구 신사동");
  EXPECT_EQ(records[0].areaCode, 11680107);

  struct Case {
    const char16_t* typed;
    const char* sent;
    const char16_t* found;
  };
  for (const Case& c : {Case{u"0234421234", "02-3442-1234", u"하늘커피 신사점"},
                        Case{u"01012345678", "010-1234-5678", u"신사 꽃배달"}}) {
    const Outcome o = Name(0, c.typed);
    EXPECT_EQ(o.kind, 17);
    EXPECT_EQ(PlaceRequests().back().body.substr(10, 14), std::string(c.sent) + std::string(14 - strlen(c.sent), '\0'));
    ASSERT_EQ(o.loaded, 1) << c.sent;
    EXPECT_EQ(std::u16string(Records(17)[0].name), c.found);
  }
}

// ---- initial consonants stay local

TEST_F(PlaceSearchTest, ConsonantKeywordsAndPhonesStayLocal) {
  ServePlaces();
  const Outcome o = Keyword(u"ㅅㅅㅇ");
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.kind, 5);
  // The word trie's hits, kept to the areas around the point and the radius.
  ASSERT_GT(z()->SearchPoiName(m(), db_, 1, u"\u1109\u1109\u110B"), 0);
  int32_t n = 0;
  z()->LoadPoiResultPage(m(), db_, 1, &n, 100, 0);
  const std::set<int32_t> sigungus = CentreSigungus(kSinsaX, kSinsaY, kRadius);
  std::multiset<std::u16string> expected;
  for (const PoiRecord& r : Records(1)) {
    if (sigungus.count(r.areaCode / 1000) && Metres(kSinsaX, kSinsaY, r.x, r.y) <= kRadius) expected.insert(r.name);
  }
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(z()->SearchPoiByKeyword(m(), db_, nullptr, u"ㅅㅅㅇ", kSinsaX, kSinsaY, kRadius, 1, &n, &n, &n, 100), 1);
  const auto records = Records(5);
  const auto names = Names(records);
  EXPECT_EQ(std::multiset<std::u16string>(names.begin(), names.end()), expected);
  for (size_t i = 1; i < records.size(); ++i) EXPECT_LE(records[i - 1].distance, records[i].distance);
  for (const PoiRecord& r : records) EXPECT_EQ(r.distance, Metres(kSinsaX, kSinsaY, r.x, r.y));

  EXPECT_EQ(Name(0, u"ㅅㅅ").kind, 1);
  const Outcome phone = Keyword(u"02-3442-1234");
  EXPECT_EQ(phone.result, 1);
  EXPECT_EQ(phone.kind, 5);
  EXPECT_EQ(phone.loaded, 0);
  EXPECT_EQ(phone.total, 0);
  EXPECT_TRUE(PlaceRequests().empty());
}

TEST_F(PlaceSearchTest, EmptyBlankAndOddKeywords) {
  ServePlaces();
  for (const char16_t* k : {u"", u"   "}) {
    const Outcome o = Keyword(k);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.kind, 5);
    EXPECT_EQ(o.total, 0);
    EXPECT_EQ(Name(1, k).kind, 1);
  }
  EXPECT_TRUE(PlaceRequests().empty()) << "nothing to search for is not sent";
  EXPECT_EQ(z()->SearchPoiByKeyword(m(), db_, nullptr, nullptr, kSinsaX, kSinsaY, kRadius, 1, nullptr, nullptr, nullptr,
                                    kPageSize),
            1);
  const std::u16string longKeyword(120, u'카');
  const Outcome o = Keyword(longKeyword);
  EXPECT_EQ(o.result, 1);
  ASSERT_EQ(PlaceRequests().size(), 1u);
  EXPECT_EQ(PlaceRequests()[0].body.substr(10, 64), ceplat::ToCp949(longKeyword.substr(0, 31)) + std::string(2, '\0'));
  EXPECT_EQ(Keyword(u"\xDC00\xD800").result, 1);
}

// ---- local flows, the server refusing

TEST_F(PlaceSearchTest, StationAndWordSearchesAroundTheNearestStation) {
  RefuseConnections();
  const Outcome o = Keyword(u"신사역 주유소", kHannamX, kHannamY);
  ASSERT_EQ(o.result, 1);
  EXPECT_EQ(o.kind, 5);
  // The centre: of the subway places named "신사역…", the nearest to the point.
  const ModelPlace* centre = nullptr;
  for (const ModelPlace& p : places_) {
    if (p.name.rfind(u"신사역", 0) != 0 || p.code / 100 != 501) continue;
    if (!centre || Metres(kHannamX, kHannamY, p.x, p.y) < Metres(kHannamX, kHannamY, centre->x, centre->y)) centre = &p;
  }
  ASSERT_NE(centre, nullptr);
  const std::set<int32_t> gas = {50301, 50303, 50304, 50305, 50306};
  std::multiset<std::u16string> expected;
  for (const ModelPlace& p : places_)
    if (gas.count(p.code) && Metres(centre->x, centre->y, p.x, p.y) <= kRadius) expected.insert(Cut(p.name));
  ASSERT_GE(expected.size(), 2u);
  const auto records = Records(5);
  const auto names = Names(records);
  EXPECT_EQ(std::multiset<std::u16string>(names.begin(), names.end()), expected);
  EXPECT_EQ(o.total, static_cast<int32_t>(expected.size()));
  for (size_t i = 1; i < records.size(); ++i) EXPECT_LE(records[i - 1].distance, records[i].distance);
  for (const PoiRecord& r : records) EXPECT_EQ(r.distance, Metres(centre->x, centre->y, r.x, r.y));
}

TEST_F(PlaceSearchTest, EveryWordMustMatchInsideTheRadius) {
  RefuseConnections();
  const Outcome o = Keyword(u"커피빈 신사");
  ASSERT_EQ(o.kind, 5);
  std::multiset<std::u16string> expected;
  for (const ModelPlace& p : places_) {
    if (p.name.rfind(u"커피빈 ", 0) == 0 && p.name.find(u" 신사") != std::u16string::npos &&
        Metres(kSinsaX, kSinsaY, p.x, p.y) <= kRadius)
      expected.insert(p.name);
  }
  ASSERT_FALSE(expected.empty());
  const auto names = Names(Records(5));
  EXPECT_EQ(std::multiset<std::u16string>(names.begin(), names.end()), expected);
}

TEST_F(PlaceSearchTest, CategoryAndNameHitsStandOnceAndResortOnRequest) {
  RefuseConnections();
  const Outcome o = Keyword(u"카페", kSinsaX, kSinsaY, 1, 100);
  ASSERT_EQ(o.kind, 5);
  const std::set<int32_t> sigungus = CentreSigungus(kSinsaX, kSinsaY, kRadius);
  std::multiset<std::u16string> expected;
  for (const ModelPlace& p : places_) {
    const bool inside = Metres(kSinsaX, kSinsaY, p.x, p.y) <= kRadius;
    const bool byCategory = p.code == 40101;
    bool byName = false;
    for (size_t at = 0; at != std::u16string::npos; at = p.name.find(u' ', at + 1))
      byName = byName || p.name.compare(at == 0 ? 0 : at + 1, 2, u"카페") == 0;
    if (inside && (byCategory || (byName && sigungus.count(p.area / 1000)))) expected.insert(Cut(p.name));
  }
  auto records = Records(5);
  auto names = Names(records);
  EXPECT_EQ(std::multiset<std::u16string>(names.begin(), names.end()), expected);
  EXPECT_EQ(std::set<std::u16string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(o.total, static_cast<int32_t>(expected.size()));

  // By data offset (the data file's order), then by distance again; page 0 reloaded.
  EXPECT_EQ(z()->SortPoiResultsByIndex(m(), db_, 5, 100), o.total);
  std::map<std::u16string, uint32_t> offsets;
  for (const ModelPlace& p : places_) offsets[Cut(p.name)] = p.dataOffset;
  records = Records(5);
  for (size_t i = 1; i < records.size(); ++i) EXPECT_LT(offsets[records[i - 1].name], offsets[records[i].name]);
  EXPECT_EQ(z()->SortPoiResultsByDistance(m(), db_, 5, 10), 10);
  records = Records(5);
  ASSERT_EQ(records.size(), 10u);
  for (size_t i = 1; i < records.size(); ++i) EXPECT_LE(records[i - 1].distance, records[i].distance);
  EXPECT_EQ(z()->SortPoiResultsByDistance(m(), db_, 3, 10), 0);
}

TEST_F(PlaceSearchTest, AddressWithoutDatabaseOrHitIsNotFound) {
  RefuseConnections();
  EXPECT_EQ(z()->SearchPoiByCategoryName(m(), db_, nullptr, nullptr, u"신사동 병원"), -1);
  EXPECT_EQ(z()->SearchPoiByCategoryName(m(), nullptr, nullptr, nullptr, u"신사동 병원"), 0);
}

// ---- an address and a word

class AddressPlaceSearchTest : public PlaceSearchTest {
 protected:
  void SetUp() override {
    PlaceSearchTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(env_.AddData({"Korea.vad"}));
    address_ = z()->OpenAddressDatabase(m(), u"\\Data\\Korea.vad");
    ASSERT_NE(address_, nullptr);
    RefuseConnections();
  }
  void TearDown() override {
    if (address_ != nullptr) z()->CloseAddressDatabase(m(), address_);
    PlaceSearchTest::TearDown();
  }
  // Places of the area codes (a whole sigungu when its dong part is 0) that are cafés or
  // have a word beginning with 카페.
  std::multiset<std::u16string> CafesOf(int32_t areaCode) const {
    std::multiset<std::u16string> out;
    for (const ModelPlace& p : places_) {
      const bool inArea = areaCode % 1000 == 0 ? p.area / 1000 == areaCode / 1000 : p.area == areaCode;
      bool word = false;
      for (size_t at = 0; at != std::u16string::npos; at = p.name.find(u' ', at + 1))
        word = word || p.name.compare(at == 0 ? 0 : at + 1, 2, u"카페") == 0;
      if (inArea && (p.code == 40101 || word)) out.insert(Cut(p.name));
    }
    return out;
  }
  ZefAddressDb* address_ = nullptr;
};

TEST_F(AddressPlaceSearchTest, AddressAndWordKeepToTheArea) {
  struct Case {
    const char16_t* keyword;
    int32_t area;
  };
  for (const Case& c : {Case{u"논현동 카페", 11680108}, Case{u"강남구 카페", 11680000}}) {
    const Outcome o = Keyword(c.keyword, kSinsaX, kSinsaY, 1, 100, address_);
    ASSERT_EQ(o.result, 1);
    EXPECT_EQ(o.kind, 5);
    const auto expected = CafesOf(c.area);
    ASSERT_FALSE(expected.empty());
    const auto records = Records(5);
    const auto names = Names(records);
    EXPECT_EQ(std::multiset<std::u16string>(names.begin(), names.end()), expected) << ceplat::ToUtf8(c.keyword);
    EXPECT_EQ(o.total, static_cast<int32_t>(expected.size()));
    for (size_t i = 1; i < records.size(); ++i) EXPECT_LE(records[i - 1].distance, records[i].distance);
  }
}

TEST_F(AddressPlaceSearchTest, CategoryNameSearchOfAnAddress) {
  ASSERT_GT(z()->SearchPoiByCategoryName(m(), db_, address_, nullptr, u"신사동 병원"), 0);
  const int32_t kept = z()->ApplyPoiFilters(m(), db_, 5);
  std::multiset<std::u16string> expected;
  for (const ModelPlace& p : places_)
    if (p.area == 11680107 && p.code / 100 == 603) expected.insert(Cut(p.name));
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(kept, static_cast<int32_t>(expected.size()));
  EXPECT_EQ(z()->SearchPoiByCategoryName(m(), db_, address_, nullptr, u"없는동 병원"), -1);
}

// ---- several category groups

TEST_F(PlaceSearchTest, WordWhoseCodesSpanTwoGroupsFindsBoth) {
  // The sample with a dictionary word for a shop kind and a bank kind: both lie in the
  // grid rows around 신사역, where each row holds one block per group.
  nlohmann::json model = SampleModel();
  model["dictionary"].push_back({{"name", "편의"}, {"code", 30202}});
  model["dictionary"].push_back({{"name", "편의"}, {"code", 60902}});
  poiwriter::PoiFiles files;
  std::string error;
  ASSERT_TRUE(poiwriter::Build(model, &files, &error)) << error;
  env_.WriteFile("Data/Groups.vpi", files.index);
  env_.WriteFile("Data/Groups.vpd", files.data);
  z()->ClosePoiDatabase(m(), db_);
  db_ = z()->OpenPoiDatabase(m(), u"\\Data\\Groups.vpi", u"\\Data\\Groups.vpd");
  ASSERT_NE(db_, nullptr);
  RefuseConnections();
  int32_t codes[32] = {};
  ASSERT_EQ(z()->FindCategoryByName(m(), db_, u"편의", codes), 2);
  const Outcome o = Keyword(u"편의");
  EXPECT_EQ(o.kind, 5);
  std::multiset<std::u16string> expected;
  std::set<int32_t> codesFound;
  for (const ModelPlace& p : places_) {
    if ((p.code == 30202 || p.code == 60902) && Metres(kSinsaX, kSinsaY, p.x, p.y) <= kRadius) {
      expected.insert(Cut(p.name));
      codesFound.insert(p.code);
    }
  }
  ASSERT_EQ(codesFound.size(), 2u);
  const auto names = Names(Records(5));
  EXPECT_EQ(std::multiset<std::u16string>(names.begin(), names.end()), expected);
}

// ---- keyword completion

TEST_F(PlaceSearchTest, CompletionJoinsHistoryAndCategoryNames) {
  char16_t out[6][31];
  std::memset(out, 0xEE, sizeof out);
  auto texts = [&](int32_t n) {
    std::vector<std::u16string> v;
    for (int32_t i = 0; i < n; ++i) v.push_back(out[i]);
    return v;
  };
  // The category dictionary alone, in its order.
  int32_t n = z()->CompleteKeyword(m(), db_, nullptr, u"주", 6, &out[0][0]);
  EXPECT_EQ(texts(n), (std::vector<std::u16string>{u"주유소", u"주차장"}));
  EXPECT_EQ(z()->CompleteKeyword(m(), nullptr, nullptr, u"주", 6, &out[0][0]), 0);
  EXPECT_EQ(z()->CompleteKeyword(m(), db_, nullptr, nullptr, 6, &out[0][0]), 0);
  EXPECT_EQ(z()->CompleteKeyword(m(), db_, nullptr, u"주", 0, &out[0][0]), 0);

  // A real input history file, written through the table: its matches first, newest
  // first; a dictionary name already held is not repeated.
  std::filesystem::create_directories(env_.Native("UserData"));
  ZefHistoryList* history = z()->OpenInputHistory(m(), u"\\UserData\\InputHistory.bin");
  ASSERT_NE(history, nullptr);
  for (const char16_t* k : {u"주유소", u"주차장 논현", u"카페", u"주민센터"})
    ASSERT_EQ(z()->AddInputHistory(m(), history, 1, nullptr, k), 1);
  n = z()->CompleteKeyword(m(), db_, history, u"주", 6, &out[0][0]);
  EXPECT_EQ(texts(n), (std::vector<std::u16string>{u"주민센터", u"주차장 논현", u"주유소", u"주차장"}));
  // At most m, in both steps: two of the three history matches fill a list of two.
  char16_t two[2][31];
  EXPECT_EQ(z()->CompleteKeyword(m(), db_, history, u"주", 2, &two[0][0]), 2);
  EXPECT_EQ(std::u16string(two[1]), u"주차장 논현");
  EXPECT_EQ(z()->CompleteKeyword(m(), nullptr, history, u"주", 3, &out[0][0]), 3);
  z()->CloseInputHistory(m(), history);
}

// ---- the search centre on the real map

TEST_F(PlaceSearchTest, SearchCentreTakesTheSigungusOfItsProbes) {
  Attach();
  const std::set<int32_t> sigungus = CentreSigungus(kSinsaX, kSinsaY, kRadius);
  ASSERT_TRUE(sigungus.count(11680)) << "the map names 강남구 at 신사역";
  z()->SetSearchCentre(m(), db_, kSinsaX, kSinsaY, kRadius);
  // Every place whose name has a word beginning with 신사 (the word trie), kept by slot
  // 58 to the radius, with its distance.
  const int32_t hits = z()->SearchPoiName(m(), db_, 1, u"신사");
  ASSERT_GT(hits, 0);
  const int32_t kept = z()->ApplyPoiFilters(m(), db_, 5);
  int32_t loaded = 0;
  ASSERT_EQ(z()->LoadPoiResultPage(m(), db_, 1, &loaded, 100, 0), 1);
  std::multiset<std::u16string> expected;
  for (const ModelPlace& p : places_) {
    bool word = false;
    for (size_t at = 0; at != std::u16string::npos; at = p.name.find(u' ', at + 1))
      word = word || p.name.compare(at == 0 ? 0 : at + 1, 2, u"신사") == 0;
    if (word && Metres(kSinsaX, kSinsaY, p.x, p.y) <= kRadius) expected.insert(Cut(p.name));
  }
  EXPECT_EQ(kept, static_cast<int32_t>(expected.size()));
  const auto records = Records(1);
  const auto names = Names(records);
  EXPECT_EQ(std::multiset<std::u16string>(names.begin(), names.end()), expected);
  for (const PoiRecord& r : records) EXPECT_EQ(r.distance, Metres(kSinsaX, kSinsaY, r.x, r.y));
}

}  // namespace
