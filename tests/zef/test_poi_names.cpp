// Name searches of the POI database through the ZEF table (slots 36 to 40), on files
// the POI writer made: every search against a brute-force reading of the names, the
// sample's cases, the reads a search makes (counted by the platform's file-step hook)
// and damaged copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ceplat/Fault.h"
#include "ceplat/Text.h"
#include "tests/zef/ZefTestSupport.h"
#include "tools/poiwriter/PoiWriter.h"

namespace {

using nlohmann::json;

// These are device paths, while OpenFiles writes the same two files as Data/Korea.vpi and
// Data/Korea.vpd under the device tree. Change both spellings together, or the open looks for
// files that were not written.
constexpr const char16_t* kIndexPath = u"\\Data\\Korea.vpi";
constexpr const char16_t* kDataPath = u"\\Data\\Korea.vpd";

// ---- the names as the rules read them

bool IsSyllable(char16_t c) { return c >= 0xAC00 && c <= 0xD7A3; }
// The range covers the 19 leading consonants of the conjoining block, U+1100 to U+1112. The
// stand-alone letters from U+3131 on are other code points and count as neither consonant nor
// syllable here, so keywords in the tests must use the conjoining forms.
bool IsJamo(char16_t c) { return c >= 0x1100 && c <= 0x1112; }
// Each initial consonant owns 21 vowels times 28 finals, 588 syllables in a row. For 신, 0xC2E0 -
// 0xAC00 = 5856 and 5856 / 588 = 9, which gives U+1109, ᄉ. Characters that are not syllables come
// back unchanged.
char16_t Initial(char16_t c) { return IsSyllable(c) ? static_cast<char16_t>(0x1100 + (c - 0xAC00) / 588) : c; }

// Blanks, punctuation and lower-case Latin letters are dropped, not converted, so "신사역 1번" reads
// as "신사역1번". Keywords are upper-cased in Prepared, but names are not.
std::u16string Searchable(const std::u16string& text) {
  std::u16string out;
  for (char16_t c : text)
    if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || IsSyllable(c) || IsJamo(c) || c == u'&') out += c;
  return out;
}

// A keyword character against a name character: a consonant takes every syllable it
// begins, anything else only itself.
bool Same(char16_t key, char16_t c) { return IsJamo(key) ? Initial(c) == key : c == key; }

// Compares only the first n characters of the keyword, so callers must keep n within the keyword's
// length. Consonants widen on the keyword side only, and n = 0 matches every name.
bool BeginsWith(const std::u16string& keys, const std::u16string& keyword, size_t n) {
  if (keys.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (!Same(keyword[i], keys[i])) return false;
  return true;
}

// The sum on the left of the loop condition avoids an unsigned subtraction that would wrap when
// the keyword is longer than the name. An empty keyword is found at once.
bool Contains(const std::u16string& keys, const std::u16string& keyword) {
  for (size_t at = 0; at + keyword.size() <= keys.size(); ++at)
    if (BeginsWith(keys.substr(at), keyword, keyword.size())) return true;
  return false;
}

std::vector<std::u16string> Words(const std::u16string& name) {
  std::vector<std::u16string> words;
  size_t start = 0;
  // The bound includes name.size() so that a trailing blank gives one last empty piece, which
  // substr allows at that position. When no blank is left, start becomes size + 1 and the loop
  // ends.
  while (start <= name.size()) {
    size_t blank = name.find(u' ', start);
    if (blank == std::u16string::npos) blank = name.size();
    std::u16string w = Searchable(name.substr(start, blank - start));
    // A word made only of dropped characters, such as a lone dash, or the gap between two blanks
    // leaves no entry.
    if (!w.empty()) words.push_back(w);
    start = blank + 1;
  }
  return words;
}

std::u16string Prepared(std::u16string keyword) {
  // The cut comes first, so nothing after the 31st character can affect a search. Blanks stay in
  // the keyword, and since Searchable names hold none, a keyword with a blank inside it can't
  // match one.
  keyword = keyword.substr(0, 31);
  for (char16_t& c : keyword)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return keyword;
}

// The first five characters must begin one word; a longer keyword must also appear somewhere in
// the joined name, where it may run over word borders. For the name "신사역 1번출구" the keyword
// "신사역1번출" misses, because no single word begins with "신사역1번", although the joined name contains
// the keyword.
bool WordHit(const std::u16string& name, const std::u16string& k) {
  bool word = false;
  for (const std::u16string& w : Words(name)) word = word || BeginsWith(w, k, std::min<size_t>(k.size(), 5));
  return word && (k.size() <= 5 || Contains(Searchable(name), k));
}

// Slot 37.
bool NameHit(int trie, const std::u16string& name, const std::u16string& keyword) {
  const std::u16string k = Prepared(keyword);
  if (k.empty()) return false;
  // One character is compared with the raw first character of the name, in both tries and without
  // consonant matching. So ᄉ does not find 신사역, while 신 does.
  if (k.size() == 1) return !name.empty() && name[0] == k[0];
  if (trie == 0) return BeginsWith(Searchable(name), k, k.size());
  return WordHit(name, k);
}

// Slot 36 (keywords of at most 5 characters): whole names, or words, under the prefix.
int PrefixCount(int trie, const std::vector<std::u16string>& names, const std::u16string& keyword) {
  const std::u16string k = Prepared(keyword);
  // With the word trie this counts words, not names: a name with two words under the prefix adds
  // two. An empty keyword would count everything, so callers must handle that case themselves.
  int count = 0;
  for (const std::u16string& name : names) {
    if (trie == 0) count += BeginsWith(Searchable(name), k, k.size()) ? 1 : 0;
    else
      for (const std::u16string& w : Words(name)) count += BeginsWith(w, k, k.size()) ? 1 : 0;
  }
  return count;
}

// Slot 39: every blank-separated word found in the word trie.
bool WordsHit(const std::u16string& name, const std::u16string& keyword) {
  std::u16string text = keyword;
  // One leading blank is forgiven. A second one leaves an empty first part, which NameHit refuses,
  // and so does a double blank between words.
  if (!text.empty() && text[0] == u' ') text.erase(0, 1);
  if (text.empty() || text.back() == u' ') return false;
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t blank = text.find(u' ', start);
    if (blank == std::u16string::npos) blank = text.size();
    parts.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  if (parts.size() > 3) return false;
  // The length is tested on the part as typed, before Prepared cuts it. A part of one character
  // follows the single-character rule, so it is held against the start of the whole name and not
  // against each word.
  for (const std::u16string& p : parts)
    if (p.size() > 24 || !NameHit(1, name, p)) return false;
  return true;
}

// Slot 38: the initial consonants lead, then vowels and finals may differ a little.
struct Jamo {
  int initial, medial, final;
};
Jamo Split(char16_t c) {
  // Anything that is not a syllable keeps itself as the initial and gets -1 for vowel and final.
  // Its final therefore differs from that of every syllable, even one without a final, which has
  // 0.
  if (!IsSyllable(c)) return {c, -1, -1};
  int i = c - 0xAC00;
  // For 역 the offset is 6637: initial 6637 / 588 = 11, vowel 237 % 21 = 6 and final 6637 % 28 = 1.
  return {i / 588, (i / 28) % 21, i % 28};
}
int Group(int medial) {
  // Vowels with the same number count as equal: ㅏ with ㅑ, ㅐ with ㅒ, ㅔ and ㅖ, ㅓ with ㅕ, ㅗ with ㅛ, ㅙ
  // with ㅚ, ㅜ with ㅠ. A missing vowel falls into group 0, together with ㅏ and ㅑ.
  static const int groups[21] = {0, 1, 0, 1, 4, 1, 4, 1, 8, 9, 10, 10, 8, 13, 14, 15, 16, 13, 18, 19, 20};
  return medial < 0 ? 0 : groups[medial];
}
bool FuzzyHit(const std::u16string& name, const std::u16string& keyword) {
  std::u16string k = Prepared(keyword);
  // A keyword that does not start with a Latin letter ends before its first one, so "신사a" is
  // searched as "신사". Prepared has already upper-cased it, which is why testing capitals is
  // enough. A keyword that starts with a Latin letter stays whole.
  if (!k.empty() && !(k[0] >= u'A' && k[0] <= u'Z')) {
    size_t capital = k.find_first_of(u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    if (capital != std::u16string::npos) k.resize(capital);
  }
  if (k.empty()) return false;
  std::u16string reduced;
  for (char16_t c : k) reduced += Initial(c);
  const std::u16string keys = Searchable(name);
  // Only the first five initials are required to agree. From the sixth character on, the cost
  // below looks at vowels and finals alone, so 나 in place of 가 costs nothing there. The length
  // test also keeps keys[i] in range in the loop.
  if (!BeginsWith(keys, reduced, std::min<size_t>(reduced.size(), 5)) || keys.size() < k.size()) return false;
  const bool longer = k.size() > 3;
  int cost = 0;
  for (size_t i = 0; i < k.size(); ++i) {
    if (keys[i] == k[i]) continue;
    const Jamo a = Split(k[i]), b = Split(keys[i]);
    const int vowels = Group(a.medial) != Group(b.medial) ? 1 : 0;
    // A different final costs 1 in keywords of up to three characters and 2 in longer ones, and a
    // different vowel group adds 1. 신사엽 against 신사역 differs in one final (17 against 1), so it
    // costs 1 and just passes the limit of 1 for short keywords.
    cost += a.final == b.final ? vowels : 1 + vowels + (longer ? 1 : 0);
  }
  return cost <= (k.size() < 4 ? 1 : 3);
}

// ---- POIs as pages show them

struct Shown {
  std::u16string name;
  int32_t x, y;
  // Name alone would leave POIs of equal name in no fixed order. The coordinates break the tie, so
  // two sorted lists with the same content compare equal.
  bool operator<(const Shown& o) const { return std::tie(name, x, y) < std::tie(o.name, o.x, o.y); }
  bool operator==(const Shown& o) const { return std::tie(name, x, y) == std::tie(o.name, o.x, o.y); }
};

struct ModelPoi {
  std::u16string name;
  int32_t x, y;
  int32_t code;
};

std::vector<ModelPoi> PoisOf(const json& model) {
  std::vector<ModelPoi> out;
  for (const json& p : model["pois"]) {
    ModelPoi poi{ceplat::FromUtf8(p.value("name", std::string())), 0, 0, p["code"].get<int32_t>()};
    // An entry gives its position either as an "at" pair, scaled by 360000 and rounded to the
    // nearest integer, or as ready integers x and y. An "at" value of 127.5 becomes 45900000. A
    // missing name reads as empty, but the code is required.
    if (p.contains("at")) {
      poi.x = static_cast<int32_t>(std::llround(p["at"][0].get<double>() * 360000.0));
      poi.y = static_cast<int32_t>(std::llround(p["at"][1].get<double>() * 360000.0));
    } else {
      poi.x = p["x"].get<int32_t>();
      poi.y = p["y"].get<int32_t>();
    }
    out.push_back(poi);
  }
  return out;
}

std::string Show(const std::u16string& s) { return ceplat::ToUtf8(s); }

// Counts the platform's read steps while it lives.
class ReadCounter {
 public:
  // The hook is shared by the whole platform layer and the destructor clears it, so only one
  // counter may live at a time. Create it after the database is open if the reads of opening are
  // not to count.
  ReadCounter() { ceplat::SetFileFaultHook(&Hook, this); }
  ~ReadCounter() { ceplat::SetFileFaultHook(nullptr, nullptr); }
  int reads() const { return reads_.load(); }

 private:
  static bool Hook(ceplat::FileStep step, void* context) {
    if (step == ceplat::FileStep::Read) ++static_cast<ReadCounter*>(context)->reads_;
    return true;
  }
  std::atomic<int> reads_{0};
};

json SampleModel() {
  std::ifstream in(std::string(TOVIRA_SOURCE_DIR) + "/data/sample/poi/poi.json");
  return json::parse(in);
}

// A test calls OpenModel, runs a search through z(), then reads that search's hits with Pages
// before starting another search. TearDown closes the database while the library and the device
// tree still exist.
class PoiNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lib_.ok()); }
  void TearDown() override { Close(); }

  ZefModule* m() { return lib_.module(); }
  const ZefOps* z() { return lib_.ops(); }

  ZefPoiDb* OpenFiles(const std::string& index, const std::string& data) {
    // The earlier database is closed before its files are overwritten, which lets one test open
    // many copies in turn. If the open fails, db_ is null and Close does nothing.
    Close();
    env_.WriteFile("Data/Korea.vpi", index);
    env_.WriteFile("Data/Korea.vpd", data);
    db_ = z()->OpenPoiDatabase(m(), kIndexPath, kDataPath);
    return db_;
  }
  ZefPoiDb* OpenModel(const json& model) {
    poiwriter::PoiFiles files;
    std::string error;
    // This is an EXPECT because the fatal ASSERT form can't be used in a function that returns a
    // value.
    EXPECT_TRUE(poiwriter::Build(model, &files, &error)) << error;
    built_ = files.model;
    // The expected POIs come from the model the writer hands back, not from the one passed in, so
    // the rules are checked against what the writer says it wrote.
    pois_ = PoisOf(files.model);
    names_.clear();
    for (const ModelPoi& p : pois_) names_.push_back(p.name);
    files_ = files;
    return OpenFiles(files.index, files.data);
  }
  void Close() {
    if (db_ != nullptr) z()->ClosePoiDatabase(m(), db_);
    db_ = nullptr;
  }

  // The name section's hits, read page by page (result kind 1).
  // With `exact`, every hit must give its record.
  std::vector<Shown> Pages(int32_t expected, bool exact = true) {
    std::vector<Shown> out;
    int32_t held = 0;
    for (int32_t page = 0; held < expected && page < 100; ++page) {
      int32_t count = -1;
      z()->LoadPoiResultPage(m(), db_, 1, &count, 200, page);
      // The count covers all pages loaded so far, which is why held takes its value instead of
      // adding to it. A page that brings nothing new, or leaves count at -1, ends the loop;
      // without this, damaged files could keep it going up to the page limit.
      if (count <= held) break;
      held = count;
    }
    if (exact) EXPECT_EQ(held, expected);
    EXPECT_LE(held, expected);
    if (held <= 0 || z()->FirstPoiResult(m(), db_, 1) == 0) return out;
    do {
      PoiRecord r;
      // The record is cleared for each hit, so no text from the previous one can remain in it.
      std::memset(&r, 0, sizeof(r));
      if (z()->GetPoiResult(m(), db_, &r, 1) == 0) break;
      out.push_back({std::u16string(r.name), r.x, r.y});
    } while (z()->NextPoiResult(m(), db_, 1) != 0);
    // The order of the hits is not under test; both sides are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  template <typename Rule>
  std::vector<Shown> Expected(Rule rule) const {
    std::vector<Shown> out;
    // The rule sees the full name, but the expected entry is cut to 31 characters, the most that a
    // result record is expected to show.
    for (const ModelPoi& p : pois_)
      if (rule(p.name)) out.push_back({p.name.substr(0, 31), p.x, p.y});
    std::sort(out.begin(), out.end());
    return out;
  }

  // Members are built in this order and destroyed in reverse. The library is constructed from
  // env_, so env_ must stay above it.
  DeviceTree env_;
  ZefLibrary lib_{env_};
  ZefPoiDb* db_ = nullptr;
  json built_;
  poiwriter::PoiFiles files_;
  std::vector<ModelPoi> pois_;
  std::vector<std::u16string> names_;
};

// Keywords cut from the model's names: prefixes and word starts of 2 to 8 search
// characters with syllables swapped for their initial consonants (none, some, all),
// lower-case Latin, and broken copies that should find nothing.
std::vector<std::u16string> KeywordsFrom(const std::vector<std::u16string>& names, uint32_t seed, size_t count) {
  std::mt19937 random(seed);
  std::vector<std::u16string> out;
  // The try limit keeps the loop finite when the names yield few usable keywords, so fewer than
  // count may come back. The list of names must not be empty, because its size is the divisor
  // below.
  for (size_t tries = 0; out.size() < count && tries < 100 * count; ++tries) {
    const std::u16string& name = names[random() % names.size()];
    std::vector<std::u16string> words = Words(name);
    if (words.empty()) continue;
    std::u16string source = random() % 2 ? Searchable(name) : words[random() % words.size()];
    if (source.size() < 2) continue;
    // The length never passes the source: two characters give 2 + r % 1 = 2, four give 2 to 4, and
    // eight or more give 2 to 8.
    const size_t length = 2 + random() % std::min<size_t>(7, source.size() - 1);
    std::u16string k = source.substr(0, length);
    // Style 0 keeps the cut as it is, 1 turns all syllables into consonants, 2 about half of them,
    // 3 replaces one character with a syllable meant to be absent, and 4 lowers the Latin letters.
    const int style = static_cast<int>(random() % 5);
    for (char16_t& c : k) {
      if (!IsSyllable(c)) {
        if (c >= u'A' && c <= u'Z' && style == 4) c = static_cast<char16_t>(c - u'A' + u'a');
        continue;
      }
      if (style == 1 || (style == 2 && random() % 2)) c = Initial(c);
    }
    if (style == 3) k[random() % k.size()] = u'꿹';  // missing
    out.push_back(k);
  }
  return out;
}

class GeneratedNamesTest : public PoiNamesTest {
 protected:
  void SetUp() override {
    PoiNamesTest::SetUp();
    json model = poiwriter::Generate(300, 7);
    ASSERT_NE(OpenModel(model), nullptr);
  }
};

TEST_F(GeneratedNamesTest, NameSearchFindsWhatTheRulesFind) {
  int found = 0;
  for (int trie : {0, 1}) {
    for (const std::u16string& k : KeywordsFrom(names_, 11 + trie, 120)) {
      SCOPED_TRACE(Show(k) + " trie " + std::to_string(trie));
      std::vector<Shown> expected = Expected([&](const std::u16string& n) { return NameHit(trie, n, k); });
      const int32_t count = z()->SearchPoiName(m(), db_, trie, k.c_str());
      ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
      EXPECT_EQ(Pages(count), expected);
      // Counting the keywords that hit guards against a test that passes because both sides find
      // nothing. Here more than half of at most 240 keywords must hit.
      found += count > 0 ? 1 : 0;
    }
  }
  EXPECT_GT(found, 120) << "most keywords find something";
}

TEST_F(GeneratedNamesTest, WordSearchNeedsEveryWord) {
  int found = 0;
  std::mt19937 random(5);
  // The fixed keywords sit at the edges of the rule: a leading blank is dropped, a trailing blank
  // fails, four words are one too many, and 25 characters are one over the limit for a word.
  std::vector<std::u16string> keywords = {u" 신사", u"신사 ", u"가 나 다 라", std::u16string(25, u'가') + u" 가"};
  for (int i = 0; i < 60; ++i) {
    const std::u16string& name = names_[random() % names_.size()];
    std::vector<std::u16string> words = Words(name);
    std::vector<std::u16string> cut = KeywordsFrom({name}, static_cast<uint32_t>(i), 1);
    if (cut.empty()) continue;
    std::u16string k = cut[0];
    if (words.size() > 1) k = k + u" " + words.back().substr(0, 2 + random() % 4);
    keywords.push_back(k);
  }
  for (const std::u16string& k : keywords) {
    SCOPED_TRACE(Show(k));
    std::vector<Shown> expected = Expected([&](const std::u16string& n) { return WordsHit(n, k); });
    // The third argument plays no part in WordsHit, so if this text influenced the search, the
    // counts would differ. Other tests pass null in its place.
    const int32_t count = z()->SearchPoiNameWords(m(), db_, u"무시", k.c_str());
    ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(Pages(count), expected);
    found += count > 0 ? 1 : 0;
  }
  EXPECT_GT(found, 20) << "many keywords find something";
}

TEST_F(GeneratedNamesTest, FuzzySearchForgivesVowelsAndFinals) {
  int found = 0;
  std::mt19937 random(9);
  std::vector<std::u16string> keywords;
  for (const std::u16string& cut : KeywordsFrom(names_, 3, 80)) {
    std::u16string k = cut;
    // Shift a vowel or a final of one syllable.
    for (char16_t& c : k)
      if (IsSyllable(c) && random() % 2) {
        // Dividing by 28 and multiplying again keeps the initial and the vowel, while the final
        // moves on by one to three places and wraps after 27. 역, with final 1, becomes a syllable
        // with final 2, 3 or 4. At most one syllable changes, and with bad luck in the draws none
        // does.
        c = static_cast<char16_t>(0xAC00 + ((c - 0xAC00) / 28 * 28 + (c - 0xAC00 + 1 + random() % 3) % 28) % 11172);
        break;
      }
    keywords.push_back(k);
  }
  for (const std::u16string& k : keywords) {
    SCOPED_TRACE(Show(k));
    std::vector<Shown> expected = Expected([&](const std::u16string& n) { return FuzzyHit(n, k); });
    const int32_t count = z()->SearchPoiByInitials(m(), db_, k.c_str());
    ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(Pages(count), expected);
    found += count > 0 ? 1 : 0;
  }
  EXPECT_GT(found, 20) << "many keywords find something";
}

TEST_F(GeneratedNamesTest, TypedPrefixCountsEqualFreshCounts) {
  for (int trie : {0, 1}) {
    for (const std::u16string& k : KeywordsFrom(names_, 21 + trie, 40)) {
      const std::u16string word = k.substr(0, 5);
      // Typed forward, then back one character at a time.
      std::vector<std::u16string> typed;
      for (size_t n = 1; n <= word.size(); ++n) typed.push_back(word.substr(0, n));
      // For a word of three characters this adds lengths 2 and 1. The full word is already in the
      // list, and the empty one is left out.
      for (size_t n = word.size(); n-- > 1;) typed.push_back(word.substr(0, n));
      for (const std::u16string& t : typed) {
        SCOPED_TRACE(Show(t) + " of " + Show(word) + " trie " + std::to_string(trie));
        // The order of the calls matters: the library may continue from the previous keyword, so
        // each count must equal a full count whatever was typed before.
        const int32_t incremental = z()->SearchPoiNameIncremental(m(), db_, trie, t.c_str());
        EXPECT_EQ(incremental, PrefixCount(trie, names_, t));
      }
      // A fresh count: a name search forgets the walk.
      z()->SearchPoiName(m(), db_, trie, u"가나");
      EXPECT_EQ(z()->SearchPoiNameIncremental(m(), db_, trie, word.c_str()), PrefixCount(trie, names_, word))
          << Show(word);
    }
  }
}

// ---- the sample

class SampleNamesTest : public PoiNamesTest {
 protected:
  void SetUp() override {
    PoiNamesTest::SetUp();
    ASSERT_NE(OpenModel(SampleModel()), nullptr);
  }
  std::vector<std::u16string> Found(int32_t count) {
    std::vector<std::u16string> out;
    for (const Shown& s : Pages(count)) out.push_back(s.name);
    return out;
  }
  bool Has(const std::vector<std::u16string>& names, const std::u16string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
};

TEST_F(SampleNamesTest, ConsonantKeywordsFindTheStations) {
  std::vector<std::u16string> found = Found(z()->SearchPoiName(m(), db_, 0, u"ᄉᄉᄋ"));
  EXPECT_TRUE(Has(found, u"신사역"));
  for (const std::u16string& n : found) EXPECT_TRUE(BeginsWith(Searchable(n), u"ᄉᄉᄋ", 3)) << Show(n);

  found = Found(z()->SearchPoiName(m(), db_, 0, u"ᄉ사"));
  EXPECT_TRUE(Has(found, u"신사역"));
  EXPECT_TRUE(Has(found, u"신사중학교"));
  // This looks at the raw name, so it holds only while no hit in the sample has a blank or a mark
  // as its second character.
  for (const std::u16string& n : found) EXPECT_EQ(n[1], u'사') << Show(n);

  // 역 and 엽 differ only in the final, at a cost of 1, which is allowed. 삼성역 has the same initials,
  // but 신 against 삼 alone costs 2, one for the vowel and one for the final.
  found = Found(z()->SearchPoiByInitials(m(), db_, u"신사엽"));
  EXPECT_TRUE(Has(found, u"신사역"));
  EXPECT_FALSE(Has(found, u"삼성역"));
}

// No tense folding: ㄱ does not begin 까.
TEST_F(PoiNamesTest, PlainConsonantMissesTenseOne) {
  json model = SampleModel();
  json poi = model["pois"][0];
  // The copy keeps the code and position of the first entry, so only its name and the removed
  // lists set it apart.
  poi["name"] = "까치공원";
  poi.erase("children");
  poi.erase("points");
  model["pois"].push_back(poi);
  ASSERT_NE(OpenModel(model), nullptr);
  EXPECT_EQ(z()->SearchPoiName(m(), db_, 0, u"ᄀ치"), 0);
  EXPECT_EQ(z()->SearchPoiName(m(), db_, 0, u"ᄀ치공원"), 0);
  EXPECT_EQ(z()->SearchPoiNameIncremental(m(), db_, 0, u"ᄀ치"), 0);
  EXPECT_EQ(z()->SearchPoiName(m(), db_, 0, u"ᄁ치"), 1);
  EXPECT_EQ(z()->SearchPoiNameIncremental(m(), db_, 0, u"ᄁᄎ"), 1);
}

// A keyword over 31 characters is cut to 31, a word over 24 finds nothing.
TEST_F(PoiNamesTest, LongKeywordsAreCut) {
  json model = SampleModel();
  json poi = model["pois"][0];
  // The name has 36 characters, longer than both the keyword limit of 31 and the word limit of 24,
  // so each limit can be tested with pieces of one name.
  const std::u16string name = u"가나다라마바사아자차카타파하거너더러머버서어저처커터퍼허고노도로모보소오";
  poi["name"] = ceplat::ToUtf8(name);
  poi.erase("children");
  poi.erase("points");
  model["pois"].push_back(poi);
  ASSERT_NE(OpenModel(model), nullptr);
  // The last three characters do not occur in the name. The search can hit only if everything
  // after the 31st character is ignored.
  EXPECT_EQ(z()->SearchPoiName(m(), db_, 0, (name.substr(0, 31) + u"틀린끝").c_str()), 1);
  EXPECT_EQ(z()->SearchPoiName(m(), db_, 1, (name.substr(0, 31) + u"틀린끝").c_str()), 1);
  EXPECT_EQ(z()->SearchPoiByInitials(m(), db_, (name.substr(0, 31) + u"틀린끝").c_str()), 1);
  EXPECT_EQ(z()->SearchPoiName(m(), db_, 0, name.substr(0, 30).c_str()), 1);
  EXPECT_EQ(z()->SearchPoiNameWords(m(), db_, nullptr, name.substr(0, 24).c_str()), 1);
  EXPECT_EQ(z()->SearchPoiNameWords(m(), db_, nullptr, name.substr(0, 25).c_str()), 0);
}

TEST_F(SampleNamesTest, TypedSequenceThroughTheIncrementalCount) {
  // The sequence extends a keyword, swaps consonants for a shorter keyword with a syllable, and
  // finally deletes a character, so a kept walk has to grow, restart and step back.
  const std::vector<std::u16string> typed = {u"ᄉ", u"ᄉᄉ", u"ᄉᄉᄋ", u"신", u"신사", u"신사역", u"신사"};
  for (const std::u16string& t : typed)
    EXPECT_EQ(z()->SearchPoiNameIncremental(m(), db_, 0, t.c_str()), PrefixCount(0, names_, t)) << Show(t);
  // One character: the incremental count goes by consonant, the name search exactly.
  EXPECT_EQ(z()->SearchPoiNameIncremental(m(), db_, 0, u"ᄉ"), PrefixCount(0, names_, u"ᄉ"));
  EXPECT_EQ(z()->SearchPoiName(m(), db_, 0, u"ᄉ"), 0);
  const int32_t exact = z()->SearchPoiName(m(), db_, 0, u"신");
  EXPECT_EQ(exact, static_cast<int32_t>(Expected([](const std::u16string& n) { return NameHit(0, n, u"신"); }).size()));
  EXPECT_GT(exact, 0);
}

TEST_F(SampleNamesTest, FirstWordKeepsTheSubwayStations) {
  const int32_t count = z()->SearchPoiFirstWord(m(), db_, u"신사역 근처");
  std::vector<std::u16string> stations;
  for (const ModelPoi& p : pois_)
    if (p.code == 50102 && BeginsWith(Searchable(p.name), u"신사역", 3)) stations.push_back(p.name);
  // Without a station in the model the comparison below could pass as 0 against 0.
  ASSERT_FALSE(stations.empty());
  EXPECT_EQ(count, static_cast<int32_t>(stations.size()));
  EXPECT_EQ(z()->SearchPoiFirstWord(m(), db_, u"없는이름 역"), 0);
}

TEST_F(SampleNamesTest, MatcherSlotsAnswerNothingHere) {
  const uint8_t keyword[] = {20, 20, 22, 0};
  uint8_t tag = 9, follow[55] = {};
  EXPECT_EQ(z()->MatchPoiKeyword(m(), db_, 0, keyword, &tag, follow), 0);
  EXPECT_EQ(z()->MatchPoiKeywordFull(m(), db_, 0, keyword), 0);
}

// ---- what a search reads

// A model where many names share their first five characters.
json CrowdModel() {
  json model = SampleModel();
  for (int i = 0; i < 80; ++i) {
    json poi = model["pois"][0];
    // The names run from 가나다라마바0 to 가나다라마바79. They share six characters, so keywords of five and
    // of six characters both hit all 80, and the difference in reads comes from the sixth
    // character alone.
    poi["name"] = "가나다라마바" + std::to_string(i);
    poi.erase("children");
    poi.erase("points");
    model["pois"].push_back(poi);
  }
  return model;
}

TEST_F(PoiNamesTest, LongKeywordsReadEachCandidateShortOnesNone) {
  ASSERT_NE(OpenModel(CrowdModel()), nullptr);
  int five = 0, six = 0;
  {
    // Each search has its own scope and counter, so reads from one can't be added to the other.
    ReadCounter counter;
    EXPECT_EQ(z()->SearchPoiName(m(), db_, 0, u"가나다라마"), 80);
    five = counter.reads();
  }
  {
    ReadCounter counter;
    EXPECT_EQ(z()->SearchPoiName(m(), db_, 0, u"가나다라마바"), 80);
    six = counter.reads();
  }
  // Five characters: the walk and the hit runs only, far fewer reads than hits.
  EXPECT_LT(five, 20);
  // Six: every candidate's name besides.
  EXPECT_GE(six - five, 80);
  {
    ReadCounter counter;
    EXPECT_EQ(z()->SearchPoiNameIncremental(m(), db_, 0, u"ᄀᄂᄃᄅ"), PrefixCount(0, names_, u"ᄀᄂᄃᄅ"));
    // Levels 2 to 5 of the consonant trie; no whole-name node, no detail entry.
    EXPECT_LE(counter.reads(), 4);
  }
}

// ---- damaged copies and odd keywords

TEST_F(PoiNamesTest, OddKeywordsFindNothingOrWhatTheRulesSay) {
  ASSERT_NE(OpenModel(SampleModel()), nullptr);
  // A lone surrogate is not valid UTF-16 text; the search has to treat it as a character that
  // matches nothing else.
  const std::u16string lone = std::u16string(1, 0xD800) + u"사";
  const std::vector<std::u16string> keywords = {u"",
                                                u" ",
                                                u"   ",
                                                u"신",
                                                u"신사역1번",
                                                u"신사역1번출",
                                                lone,
                                                std::u16string(1, 0xDC00),
                                                u"서울특별시강남구신사동가로수길끝자락작은골목안쪽카페하루",
                                                u"서울특별시강남구신사동가로수길끝자락작은골목안쪽카페하루좋은날씨"};
  for (const std::u16string& k : keywords) {
    SCOPED_TRACE(Show(k));
    for (int trie : {0, 1}) {
      const int32_t count = z()->SearchPoiName(m(), db_, trie, k.c_str());
      EXPECT_EQ(count,
                static_cast<int32_t>(Expected([&](const std::u16string& n) { return NameHit(trie, n, k); }).size()));
      // Slot 36 is compared only up to five characters, the range PrefixCount covers. The empty
      // keyword is set to 0 here because PrefixCount would count every name for it.
      if (k.size() <= 5)
        EXPECT_EQ(z()->SearchPoiNameIncremental(m(), db_, trie, k.c_str()),
                  k.empty() ? 0 : PrefixCount(trie, names_, k));
    }
    EXPECT_EQ(z()->SearchPoiByInitials(m(), db_, k.c_str()),
              static_cast<int32_t>(Expected([&](const std::u16string& n) { return FuzzyHit(n, k); }).size()));
    EXPECT_EQ(z()->SearchPoiNameWords(m(), db_, nullptr, k.c_str()),
              static_cast<int32_t>(Expected([&](const std::u16string& n) { return WordsHit(n, k); }).size()));
  }
  // Null keywords and a database without a handle.
  EXPECT_EQ(z()->SearchPoiName(m(), db_, 0, nullptr), 0);
  EXPECT_EQ(z()->SearchPoiName(m(), nullptr, 0, u"신사"), 0);
  EXPECT_EQ(z()->SearchPoiName(m(), db_, 2, u"신사"), 0);
}

// Header words of the name section pointed elsewhere, and bytes of its tables broken:
// every search ends with a bounded answer and reads nothing outside the files.
TEST_F(PoiNamesTest, DamagedCopiesGiveBoundedAnswers) {
  poiwriter::PoiFiles files;
  std::string error;
  ASSERT_TRUE(poiwriter::Build(SampleModel(), &files, &error)) << error;
  const json& o = files.model["offsets"];
  const uint32_t size = static_cast<uint32_t>(files.index.size());
  struct Damage {
    const char* field;
    uint32_t value;
  };
  // The offsets point to the end of the index, a few bytes before it, beyond it, near its start,
  // and so close to 2^32 that adding 16 wraps to zero. The last one is shifted by 7 bytes, so
  // entries are read from the middle of others.
  const std::vector<Damage> damages = {
      {"nameNodeOffset", size},        {"nameNodeOffset", size - 3},
      {"nameNodeOffset", 50},          {"nameHitOffset", 0xFFFFFFF0},
      {"wordNodeOffset", size + 10},   {"consonantTrieOffset", size - 1},
      {"consonantDetailOffset", size}, {"singleCharTableOffset", size - 1},
      {"nameHitOffset", size - 8},     {"consonantDetailOffset", o["consonantDetailOffset"].get<uint32_t>() + 7},
  };
  auto searchAll = [&]() {
    for (const char16_t* k : {u"신", u"ᄉ", u"ᄉᄉᄋ", u"신사", u"신사역1번출", u"ᄉ사", u"신사 역"}) {
      for (int trie : {0, 1}) {
        const int32_t c = z()->SearchPoiName(m(), db_, trie, k);
        EXPECT_GE(c, 0);
        // Damaged tables may give wrong hits, so only a loose limit of four times the number of
        // POIs is checked, and Pages is told to accept hits without records.
        EXPECT_LE(c, 4 * static_cast<int32_t>(pois_.size()));
        EXPECT_GE(z()->SearchPoiNameIncremental(m(), db_, trie, k), 0);
        Pages(c, false);
      }
      EXPECT_GE(z()->SearchPoiByInitials(m(), db_, k), 0);
      EXPECT_GE(z()->SearchPoiNameWords(m(), db_, nullptr, k), 0);
    }
  };
  // OpenFiles does not fill pois_, and searchAll takes its upper limit from it, so it is set here
  // before the first damaged copy.
  pois_ = PoisOf(files.model);
  for (const Damage& d : damages) {
    SCOPED_TRACE(std::string(d.field) + "=" + std::to_string(d.value));
    json model = SampleModel();
    model["header"][d.field] = d.value;
    poiwriter::PoiFiles damaged;
    ASSERT_TRUE(poiwriter::Build(model, &damaged, &error)) << error;
    ASSERT_NE(OpenFiles(damaged.index, damaged.data), nullptr);
    searchAll();
  }
  // Node tables with every byte of a stretch flipped, and files cut short.
  std::mt19937 random(3);
  const uint32_t trieStart = o["nameNodeOffset"].get<uint32_t>();
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string index = files.index, data = files.data;
    const uint32_t from = trieStart + random() % (size - trieStart);
    // The bytes get random values and may by chance stay as they were. The stretch is 64 bytes, or
    // less where the index ends sooner.
    for (uint32_t i = from; i < std::min<uint32_t>(size, from + 64); ++i) index[i] = static_cast<char>(random());
    // Rounds 1, 4, 7 and 10 cut the index where the random bytes began, so they test only the
    // short file. Rounds 2, 5, 8 and 11 keep the random bytes and halve the data file as well. In
    // all rounds the open itself must still succeed.
    if (round % 3 == 1) index.resize(from);
    if (round % 3 == 2) data.resize(data.size() / 2);
    ASSERT_NE(OpenFiles(index, data), nullptr);
    searchAll();
  }
}

}  // namespace
