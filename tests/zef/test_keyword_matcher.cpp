// The keyword matcher, its source compiled into this test, over files the matcher-trie
// writer made: searches and follow sets against a brute-force reading of the names,
// the reads a search makes, invalid keywords and damaged copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/mFile.h"
#include "ceplat/Fault.h"
#include "ceplat/Text.h"
#include "search/KeywordMatcher.cpp"  // NOLINT: the matcher is built into no module here
#include "tests/support/TestEnv.h"
#include "tools/poiwriter/MatcherWriter.h"
#include "tools/poiwriter/PoiWriter.h"

namespace {

using nlohmann::json;
using zef::KeywordMatcher;

// The skeleton of a name as the rules read it, and the symbols it is typed with.
std::u16string Skeleton(const std::u16string& name) {
  std::u16string out;
  for (char16_t c : name) {
    // Drops everything up to '/' and from ':' to '@', which takes out spaces and most ASCII
    // punctuation but keeps digits and letters. Lower case isn't folded.
    if (c <= 0x2F || (c >= 0x3A && c <= 0x40)) continue;
    // Each leading consonant covers 21 vowels * 28 endings = 588 syllables, so the division gives
    // its index, 0 to 18. 신 is 0xC2E0: 5856 / 588 = 9. Such small values can't clash with kept
    // characters, as all below 0x30 were dropped.
    out += c >= 0xAC00 && c <= 0xD7A3 ? static_cast<char16_t>((c - 0xAC00) / 588) : c;
  }
  return out;
}

// Symbols 1 to 9 are the digits, 10 is '0', 11 to 29 the consonant indexes 0 to 18, and 30 to 55
// the letters A to Z. Callers must stay within 1 to 55, because other values fall through to the
// letter formula.
char16_t ValueOf(uint8_t symbol) {
  if (symbol >= 1 && symbol <= 9) return static_cast<char16_t>(u'0' + symbol);
  if (symbol == 10) return u'0';
  if (symbol >= 11 && symbol <= 29) return static_cast<char16_t>(symbol - 11);
  return static_cast<char16_t>(u'A' + symbol - 30);
}

// Turns ValueOf round by trying all 55 symbols. It stops at the first character without a symbol,
// so what follows can't be typed: "café 가나" starts with a lower-case letter and gives an empty
// list.
std::vector<uint8_t> SymbolsOf(const std::u16string& name) {
  std::vector<uint8_t> out;
  for (char16_t e : Skeleton(name)) {
    uint8_t s = 0;
    for (uint8_t c = 1; c <= 55 && s == 0; ++c)
      if (ValueOf(c) == e) s = c;
    if (s == 0) break;
    out.push_back(s);
  }
  return out;
}

// One name and the modes it is listed under, 0, 1 or both.
struct Entry {
  std::u16string name;
  std::vector<int> modes;
};

bool Listed(const Entry& e, int mode) { return std::find(e.modes.begin(), e.modes.end(), mode) != e.modes.end(); }

// The expected answer, worked out from the name alone. One symbol matches the first skeleton
// character, up to five match the typed symbols, and longer keywords must also match the skeleton
// beyond the fifth.
bool SearchHit(const Entry& e, int mode, const std::vector<uint8_t>& k) {
  // The mode isn't looked at here: one-symbol searches use a table shared by both modes, so a name
  // listed only under mode 1 is also found under mode 0.
  if (k.size() == 1) {
    const std::u16string s = Skeleton(e.name);
    return !s.empty() && s[0] == ValueOf(k[0]);
  }
  if (!Listed(e, mode)) return false;
  const std::vector<uint8_t> symbols = SymbolsOf(e.name);
  const size_t walked = std::min<size_t>(k.size(), 5);
  if (symbols.size() < walked || !std::equal(k.begin(), k.begin() + static_cast<long>(walked), symbols.begin()))
    return false;
  if (k.size() <= 5) return true;
  const std::u16string s = Skeleton(e.name);
  if (s.size() < k.size()) return false;
  for (size_t i = 0; i < k.size(); ++i)
    if (s[i] != ValueOf(k[i])) return false;
  return true;
}

// Counts file reads for as long as it lives. The hook holds a pointer to this object, so the
// destructor must remove it. Keep only one alive at a time, since a second would replace the first
// one's hook.
class ReadCounter {
 public:
  ReadCounter() { ceplat::SetFileFaultHook(&Hook, this); }
  ~ReadCounter() { ceplat::SetFileFaultHook(nullptr, nullptr); }
  int reads() const { return reads_.load(); }

 private:
  static bool Hook(ceplat::FileStep step, void* context) {
    if (step == ceplat::FileStep::Read) ++static_cast<ReadCounter*>(context)->reads_;
    // True lets the file step go ahead; the searches measured below still have to find their
    // names.
    return true;
  }
  std::atomic<int> reads_{0};
};

class KeywordMatcherTest : public ::testing::Test {
 protected:
  void TearDown() override { Close(); }

  void Open(const std::string& index, const std::string& data, const KeywordMatcher::Tables& tables) {
    // The old matcher and its files must go before the same two paths are written again.
    Close();
    env_.WriteFile("Data/matcher.idx", index);
    env_.WriteFile("Data/matcher.dat", data);
    index_ = mFile::Open(u"\\Data\\matcher.idx", MFILE_READ_ONLY);
    data_ = mFile::Open(u"\\Data\\matcher.dat", MFILE_READ_ONLY);
    ASSERT_NE(index_, nullptr);
    ASSERT_NE(data_, nullptr);
    matcher_ = std::make_unique<KeywordMatcher>(index_, data_, tables);
  }
  void Build(const std::vector<Entry>& entries, bool oneSymbolTable, const json& tags = json::array()) {
    json model;
    model["oneSymbolTable"] = oneSymbolTable;
    model["tags"] = tags;
    for (const Entry& e : entries) model["names"].push_back({{"name", ceplat::ToUtf8(e.name)}, {"modes", e.modes}});
    std::string error;
    ASSERT_TRUE(poiwriter::BuildMatcher(model, &files_, &error)) << error;
    // Kept in the order given to the writer, because Found pairs entries_[i] with
    // files_.dataOffsets[i].
    entries_ = entries;
    Open(files_.index, files_.data, TablesOf(files_));
  }
  static KeywordMatcher::Tables TablesOf(const poiwriter::MatcherFiles& f) {
    KeywordMatcher::Tables t;
    t.trie = f.trie;
    t.hits = f.hits;
    t.oneSymbolTable = f.oneSymbolTable;
    return t;
  }
  // The matcher works on both files, so it goes first. The first Open comes here with null files,
  // and setting them to null again keeps TearDown from closing them twice.
  void Close() {
    matcher_.reset();
    mFile::Close(index_);
    mFile::Close(data_);
    index_ = data_ = nullptr;
  }

  // Translates hits back to names by their data offsets. A multiset is used because names may
  // repeat and each hit has to count. A hit at an unknown offset adds nothing, so the comparison
  // with Expected fails.
  std::multiset<std::u16string> Found() const {
    std::multiset<std::u16string> out;
    for (const zef::poi::HitEntry& h : matcher_->hits())
      for (size_t i = 0; i < files_.dataOffsets.size(); ++i)
        if (files_.dataOffsets[i] == h.dataOffset) out.insert(entries_[i].name);
    return out;
  }
  std::multiset<std::u16string> Expected(int mode, const std::vector<uint8_t>& k) const {
    std::multiset<std::u16string> out;
    for (const Entry& e : entries_)
      if (SearchHit(e, mode, k)) out.insert(e.name);
    return out;
  }

  TestEnv env_;
  mFile* index_ = nullptr;
  mFile* data_ = nullptr;
  std::unique_ptr<KeywordMatcher> matcher_;
  poiwriter::MatcherFiles files_;
  std::vector<Entry> entries_;
};

std::vector<Entry> GeneratedEntries() {
  // The fixed names cover punctuation, lower case, single characters and letters late in the
  // alphabet.
  std::vector<Entry> entries = {{u"A-1 가나", {0}}, {u"신사역", {0, 1}}, {u"삼성역", {0}}, {u"DAZZLE ZONE", {0, 1}},
                                {u"XYZ 마트", {1}}, {u"가", {0}},        {u"7", {0}},      {u"café 가나", {0}}};
  const json model = poiwriter::Generate(300, 17);
  int i = 0;
  for (const json& p : model["pois"]) {
    // Deals the modes out in fours: both, then 1, then 0 twice, so each mode has names the other
    // lacks.
    const int pick = i++ % 4;
    entries.push_back({ceplat::FromUtf8(p["name"].get<std::string>()), pick == 0   ? std::vector<int>{0, 1}
                                                                       : pick == 1 ? std::vector<int>{1}
                                                                                   : std::vector<int>{0}});
  }
  return entries;
}

// The matcher reads a keyword up to a 0 byte, which is no symbol, so every keyword passed by
// pointer must end with one.
std::vector<uint8_t> Terminated(std::vector<uint8_t> k) {
  k.push_back(0);
  return k;
}

// Takes keywords from the names themselves and compares search and follow set with a plain pass
// over all entries. The fixed seed repeats the same rounds on each run.
TEST_F(KeywordMatcherTest, SearchesAndFollowSetsMatchTheNames) {
  Build(GeneratedEntries(), true);
  std::mt19937 random(4);
  int found = 0;
  for (int round = 0; round < 300; ++round) {
    const Entry& e = entries_[random() % entries_.size()];
    std::vector<uint8_t> k = SymbolsOf(e.name);
    if (k.empty()) continue;
    // Lengths from 1 to 8 reach all three ways of searching: the one-symbol table, two to five
    // symbols, and more than five.
    k.resize(std::min<size_t>(k.size(), 1 + random() % 8));
    if (round % 7 == 0) k.back() = static_cast<uint8_t>(1 + random() % 55);  // often missing
    const int mode = static_cast<int>(random() % 2);
    SCOPED_TRACE(ceplat::ToUtf8(e.name) + " mode " + std::to_string(mode) + " length " + std::to_string(k.size()));
    const std::vector<uint8_t> keyword = Terminated(k);

    const std::multiset<std::u16string> expected = Expected(mode, k);
    EXPECT_EQ(matcher_->SearchSymbols(mode, keyword.data()), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(Found(), expected);
    found += expected.empty() ? 0 : 1;

    // Follow sets are compared up to five symbols only, the depth at which the longer searches
    // change to comparing names.
    if (k.size() > 5) continue;
    // The node's count and what may follow it.
    int32_t count = 0;
    std::set<uint8_t> follow;
    for (const Entry& x : entries_) {
      const std::vector<uint8_t> s = SymbolsOf(x.name);
      // The mode counts here even for one symbol, unlike in SearchHit. A name that ends at this
      // point adds to the count but not to the follow set.
      if (!Listed(x, mode) || s.size() < k.size() || !std::equal(k.begin(), k.end(), s.begin())) continue;
      ++count;
      if (s.size() > k.size()) follow.insert(s[k.size()]);
    }
    uint8_t tag = 0xEE;
    uint8_t out[55] = {};
    EXPECT_EQ(matcher_->NextSymbols(mode, keyword.data(), &tag, out), count);
    std::set<uint8_t> reported;
    for (int s = 1; s <= 55; ++s)
      if (out[s - 1] != 0) reported.insert(static_cast<uint8_t>(s));
    EXPECT_EQ(reported, count > 0 ? follow : std::set<uint8_t>{});
  }
  // Guards against a test that passes on empty answers: more than half of the 300 rounds must find
  // something.
  EXPECT_GT(found, 150);
}

TEST_F(KeywordMatcherTest, NamedCases) {
  // The tag belongs to mode 0 and the symbols ㅅㅅ, and NextSymbols must hand it out for exactly
  // that keyword below.
  Build(GeneratedEntries(), true, json::array({{{"mode", 0}, {"symbols", {20, 20}}, {"tag", 7}}}));
  // "A-1 가나": the letter, the digit and the first consonant.
  const uint8_t a1[] = {30, 1, 11, 0};
  EXPECT_GE(matcher_->SearchSymbols(0, a1), 1);
  EXPECT_EQ(Found().count(u"A-1 가나"), 1u);
  // ㅅㅅㅇ finds 신사역.
  const uint8_t sso[] = {20, 20, 22, 0};
  EXPECT_GE(matcher_->SearchSymbols(1, sso), 1);
  EXPECT_EQ(Found().count(u"신사역"), 1u);
  // D to Z are reported from the second follow set; the tag comes with them.
  const uint8_t d[] = {33, 0};
  uint8_t follow[55] = {}, tag = 0;
  EXPECT_GE(matcher_->NextSymbols(0, d, &tag, follow), 1);
  EXPECT_EQ(follow[30 - 1], 1) << "A follows D";
  const uint8_t x[] = {53, 0};
  // The array still holds what followed D, and an old mark must not pass for a new one.
  std::fill(std::begin(follow), std::end(follow), 0);
  EXPECT_GE(matcher_->NextSymbols(1, x, &tag, follow), 1);
  EXPECT_EQ(follow[54 - 1], 1) << "Y follows X";
  const uint8_t ss[] = {20, 20, 0};
  EXPECT_GE(matcher_->NextSymbols(0, ss, &tag, follow), 1);
  EXPECT_EQ(tag, 7);
  // One symbol: the table's names whose skeleton begins with it.
  const uint8_t seven[] = {7, 0};
  EXPECT_EQ(matcher_->SearchSymbols(0, seven), static_cast<int32_t>(Expected(0, {7}).size()));
  EXPECT_GE(Found().count(u"7"), 1u);
}

// A bad symbol spoils the keyword wherever it stands: first, in the middle, or after the fifth
// place like the 99. Tag and follow array must then stay as the caller set them.
TEST_F(KeywordMatcherTest, InvalidKeywordsFindNothing) {
  Build(GeneratedEntries(), true);
  const std::vector<std::vector<uint8_t>> keywords = {
      {0}, {56, 0}, {20, 56, 0}, {20, 20, 22, 200, 0}, {255, 0}, {20, 20, 22, 1, 2, 3, 99, 0}};
  for (const std::vector<uint8_t>& k : keywords) {
    uint8_t follow[55] = {}, tag = 3;
    EXPECT_EQ(matcher_->SearchSymbols(0, k.data()), 0);
    EXPECT_TRUE(matcher_->hits().empty());
    EXPECT_EQ(matcher_->NextSymbols(0, k.data(), &tag, follow), 0);
    EXPECT_EQ(tag, 3);
    EXPECT_EQ(std::count(std::begin(follow), std::end(follow), 0), 55);
  }
  EXPECT_EQ(matcher_->SearchSymbols(0, nullptr), 0);
  // Only modes 0 and 1 exist; the keyword itself is a good one.
  EXPECT_EQ(matcher_->SearchSymbols(2, std::vector<uint8_t>{20, 20, 0}.data()), 0);
}

// All 60 names begin with the same six consonants (11, 13, 14, 16, 17, 18) and differ only in the
// number at the end, so both searches find all of them and differ in reads alone.
TEST_F(KeywordMatcherTest, SixSymbolsReadEachCandidateFiveNone) {
  std::vector<Entry> entries;
  for (int i = 0; i < 60; ++i) entries.push_back({u"가나다라마바" + ceplat::FromUtf8(std::to_string(i)), {0}});
  Build(entries, false);
  int five = 0, six = 0;
  {
    ReadCounter counter;
    EXPECT_EQ(matcher_->SearchSymbols(0, std::vector<uint8_t>{11, 13, 14, 16, 17, 0}.data()), 60);
    five = counter.reads();
  }
  {
    ReadCounter counter;
    EXPECT_EQ(matcher_->SearchSymbols(0, std::vector<uint8_t>{11, 13, 14, 16, 17, 18, 0}.data()), 60);
    six = counter.reads();
  }
  // Fewer than 20 reads for 60 hits means that five symbols are answered without reading each
  // name. The sixth symbol costs at least one more read per candidate.
  EXPECT_LT(five, 20);
  EXPECT_GE(six - five, 60);
  // Without a one-symbol table a single symbol finds nothing.
  EXPECT_EQ(matcher_->SearchSymbols(0, std::vector<uint8_t>{11, 0}.data()), 0);
}

// Checks limits, not right answers: on damaged files the calls must return, and their counts must
// stay in range.
TEST_F(KeywordMatcherTest, DamagedCopiesGiveBoundedAnswers) {
  Build(GeneratedEntries(), true);
  const poiwriter::MatcherFiles good = files_;
  std::mt19937 random(8);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // Each round damages fresh copies, so the faults don't pile up.
    std::string index = good.index, data = good.data;
    KeywordMatcher::Tables tables = TablesOf(good);
    // Starts at byte 4 or later, leaving the first four bytes whole. The loop below stops at the
    // end of the index when fewer than 44 bytes remain.
    const uint32_t from = 4 + random() % (static_cast<uint32_t>(index.size()) - 4);
    for (uint32_t i = from; i < std::min<uint32_t>(static_cast<uint32_t>(index.size()), from + 44); ++i)
      index[i] = static_cast<char>(random());
    if (round % 4 == 1) index.resize(from);
    if (round % 4 == 2) data.resize(data.size() / 3);
    if (round % 4 == 3) tables.hits[round % 2] = 0xFFFFFF00u;
    Open(index, data, tables);
    for (const std::vector<uint8_t>& k : std::vector<std::vector<uint8_t>>{
             {20, 0}, {20, 20, 0}, {20, 20, 22, 0}, {11, 12, 13, 14, 15, 16, 0}, {30, 1, 11, 0}}) {
      for (int mode : {0, 1}) {
        uint8_t follow[55] = {}, tag = 0;
        const int32_t c = matcher_->SearchSymbols(mode, k.data());
        EXPECT_GE(c, 0);
        // Hits are stored in the index, so a sound count can't exceed the entries that would fit
        // in the whole file.
        EXPECT_LE(static_cast<size_t>(c), index.size() / sizeof(zef::poi::HitEntry));
        EXPECT_GE(matcher_->NextSymbols(mode, k.data(), &tag, follow), 0);
      }
    }
  }
}

// A refused model must name the place of the fault as a JSON path: a name that is a number, then a
// mode other than 0 and 1.
TEST(MatcherWriter, RefusesBadModelsNamingThePath) {
  poiwriter::MatcherFiles files;
  std::string error;
  EXPECT_FALSE(poiwriter::BuildMatcher(json{{"names", json::array({{{"name", 5}}})}}, &files, &error));
  EXPECT_NE(error.find("/names/0/name"), std::string::npos) << error;
  EXPECT_FALSE(
      poiwriter::BuildMatcher(json{{"names", json::array({{{"name", "가"}, {"modes", {2}}}})}}, &files, &error));
  EXPECT_NE(error.find("/names/0/modes/0"), std::string::npos) << error;
  // The only name, 가, is symbol 11, so no name lies under a tag for symbol 12.
  EXPECT_FALSE(poiwriter::BuildMatcher(
      json{{"names", json::array({{{"name", "가"}}})}, {"tags", json::array({{{"symbols", {12}}, {"tag", 1}}})}},
      &files, &error));
  EXPECT_NE(error.find("/tags/0/symbols"), std::string::npos) << error;
}

}  // namespace
