// The shared helpers of the search module and the content store: texts, Hangul,
// phone keywords, the map grid, comparisons, searches, WideString, DataFile and
// the code page fields. They are internal to ZEF.so, so their sources are compiled
// into this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "ceplat/Fault.h"
#include "search/DataFile.cpp"
#include "search/WideString.cpp"
#include "search/ZefUtil.cpp"
#include "tests/support/TestEnv.h"
#include "tests/zef/ZefTestSupport.h"

namespace {

using namespace zef;

// Each row goes through both functions, which have to agree. FormatPhoneKeyword rewrites the text
// in place on success and leaves a rejected text exactly as it was.
TEST(ZefTextTest, PhoneKeywordsAreTestedAndFormatted) {
  struct Case {
    const char16_t* text;
    int accepted;
    const char16_t* formatted;  // the text afterwards
  };
  const Case cases[] = {
      {u"1234567", 1, u"123-4567"},
      {u"12345678", 1, u"1234-5678"},   // 8 digits need no leading 0
      {u"123456789", 0, u"123456789"},  // 9 digits only after 0
      {u"023456789", 1, u"02-345-6789"},
      {u"0212345678", 1, u"02-1234-5678"},      // 10 digits, "02": 2-4-4
      {u"0311234567", 1, u"031-123-4567"},      // else 3-3-4
      {u"01012345678", 1, u"010-1234-5678"},    // 11 digits: 3-4-4
      {u"02-1234-56789", 1, u"021-2345-6789"},  // regrouped from the digits alone
      {u"010-1234-5678", 1, u"010-1234-5678"},
      {u"123456", 0, u"123456"},                    // too few digits
      {u"012345678901", 0, u"012345678901"},        // 12 digits
      {u"0-1-2-3-4-5-6-7", 0, u"0-1-2-3-4-5-6-7"},  // 15 characters
      {u"12a4567", 0, u"12a4567"},
      {u"123 4567", 0, u"123 4567"},
      {u"", 0, u""},
  };
  for (const Case& c : cases) {
    std::u16string text(c.text);
    EXPECT_EQ(IsPhoneKeyword(text.c_str()), c.accepted) << ceplat::ToUtf8(c.text);
    // The size is the larger of the two because some rejected rows are long: the 15-character row
    // needs 16 units with its terminator. The zero fill supplies the terminator that std::copy
    // does not write.
    std::vector<char16_t> buffer(std::max(kPhoneFormatUnits, text.size() + 1), 0);
    std::copy(text.begin(), text.end(), buffer.begin());
    EXPECT_EQ(FormatPhoneKeyword(buffer.data(), kPhoneFormatUnits), c.accepted) << ceplat::ToUtf8(c.text);
    EXPECT_EQ(std::u16string(buffer.data()), std::u16string(c.formatted)) << ceplat::ToUtf8(c.text);
  }
  // The array holds the 11 digits and a terminator, but two hyphens raise the need to 11 + 2 + 1 =
  // 14. The formatter must refuse before it writes anything, so the digits stay intact.
  char16_t small[13] = u"01012345678";
  EXPECT_EQ(FormatPhoneKeyword(small, 13), 0);  // 3-4-4 needs 14 units
  EXPECT_EQ(std::u16string(small), u"01012345678");
  EXPECT_EQ(IsPhoneKeyword(nullptr), 0);
}

TEST(ZefTextTest, HangulHelpers) {
  char16_t out[8];
  // Compatibility letters, as typed on a keyboard, become the conjoining initials from U+1100 on.
  // A cluster such as ㄳ cannot begin a syllable and becomes kNoInitial (U+10FF). Syllables, Latin
  // letters and vowels pass through unchanged.
  NormaliseConsonants(u"\u3131\u3133\u314E\uAC00a\u3150", out);  // ㄱ ㄳ ㅎ 가 a ㅏ
  EXPECT_EQ(std::u16string(out), std::u16string(u"\u1100\u10FF\u1112\uAC00a\u3150"));
  const char16_t compounds[] = u"\u3133\u3135\u3136\u313A\u313B\u313C\u313D\u313E\u313F\u3140\u3144";
  // One output unit per input unit: 11 clusters and the terminator fill these 12 units exactly.
  char16_t normalised[12];
  NormaliseConsonants(compounds, normalised);
  EXPECT_EQ(std::u16string(normalised), std::u16string(11, kNoInitial));
  NormaliseConsonants(u"\u3132\u3138\u3143\u3146\u3149", out);  // the tense consonants
  EXPECT_EQ(std::u16string(out), std::u16string(u"\u1101\u1104\u1108\u110A\u110D"));
  NormaliseConsonants(u"", out);
  EXPECT_EQ(out[0], 0);

  // 0 means a match, as with strcmp. The pattern comes first and only its side may hold bare
  // initials, so swapping the arguments changes the answer.
  EXPECT_EQ(MatchInitialConsonants(u"\u1100", u"\uAC00", 1), 0);              // ㄱ matches 가
  EXPECT_EQ(MatchInitialConsonants(u"\uAC00", u"\u1100", 1), 1);              // 가 does not match ㄱ
  EXPECT_EQ(MatchInitialConsonants(u"\u1100", u"\uAE4C", 1), 1);              // ㄱ does not match 까
  EXPECT_EQ(MatchInitialConsonants(u"\u1112\uB098", u"\uD55C\uB098", 2), 0);  // ㅎ나 ~ 한나
  EXPECT_EQ(MatchInitialConsonants(u"x", u"y", 0), 0);
  // The result is a found flag and not a position: ㄴ matches the second syllable and still gives
  // 0. The lengths are those of the pattern and then of the text, and an empty text gives 1.
  EXPECT_EQ(FindWithInitialConsonants(u"\u1102", u"\uAC00\uB098", 1, 2), 0);  // ㄴ in 가나
  EXPECT_EQ(FindWithInitialConsonants(u"\u1102\u1102", u"\uAC00\uB098", 2, 2), 1);
  EXPECT_EQ(FindWithInitialConsonants(u"\u1100", u"\uAC00", 1, 0), 1);

  char16_t initial = 9;
  // Unicode orders the syllables in blocks of 588 for each initial. 힣 is number 11171 from 가, and
  // 11171 / 588 = 18, which gives 0x1100 + 18 = 0x1112.
  EXPECT_EQ(InitialConsonantOf(u'\uAC00', &initial), 1);
  EXPECT_EQ(initial, 0x1100);
  EXPECT_EQ(InitialConsonantOf(u'\uD7A3', &initial), 1);  // 힣
  EXPECT_EQ(initial, 0x1112);
  // 0xABFF and 0xD7A4 are the direct neighbours of the syllable range. The output still holds
  // 0x1112 when the loop starts, so the first round shows that a failure clears it.
  for (char16_t c : {u'A', u'1', char16_t(0x3131), char16_t(0x1100), char16_t(0xABFF), char16_t(0xD7A4)}) {
    EXPECT_EQ(InitialConsonantOf(c, &initial), 0) << int(c);
    EXPECT_EQ(initial, 0);
  }
  char16_t i, m, f;
  // 각 is one after 가, so initial and vowel keep their first values and the final is the first one,
  // 0x11A8. A syllable without a final reports a blank instead of 0.
  EXPECT_EQ(DecomposeSyllable(u'\uAC01', &i, &m, &f), 1);  // 각
  EXPECT_EQ((std::u16string{i, m, f}), (std::u16string{0x1100, 0x1161, 0x11A8}));
  EXPECT_EQ(DecomposeSyllable(u'\uAC00', &i, &m, &f), 1);  // 가: no final
  EXPECT_EQ(f, u' ');
  // Characters that are not syllables have two outcomes: Q succeeds with 0xFFFF in all three
  // parts, while q fails with zeros. A caller has to look at the parts as well as at the result.
  EXPECT_EQ(DecomposeSyllable(u'Q', &i, &m, &f), 1);
  EXPECT_EQ((std::u16string{i, m, f}), (std::u16string{0xFFFF, 0xFFFF, 0xFFFF}));
  EXPECT_EQ(DecomposeSyllable(u'q', &i, &m, &f), 0);
  EXPECT_EQ((std::u16string{i, m, f}), (std::u16string{0, 0, 0}));

  // Vowels that count as alike share a group, for example 0x1164, 0x1166 and 0x1168 in group 1.
  // 0x1160 and 0x1176 lie just outside the vowel range and give 0, which is also the group of
  // 0x1161, so 0 does not tell a vowel from another character.
  const std::pair<char16_t, int> vowels[] = {{0x1161, 0}, {0x1163, 0}, {0x1164, 1},  {0x1166, 1},  {0x1168, 1},
                                             {0x1167, 4}, {0x116D, 8}, {0x116C, 10}, {0x1172, 13}, {0x1175, 20},
                                             {0x1160, 0}, {0x1176, 0}, {u'a', 0}};
  for (auto [vowel, group] : vowels) EXPECT_EQ(VowelGroup(vowel), group) << int(vowel);

  EXPECT_EQ(HasInitialConsonant(u"ab\u1112"), 1);
  // A compatibility ㄱ (U+3131) does not count as an initial; only the conjoining form does. Typed
  // text therefore has to pass through NormaliseConsonants first.
  EXPECT_EQ(HasInitialConsonant(u"\uAC00\u3131"), 0);
  EXPECT_EQ(HasInitialConsonant(nullptr), 0);
  // The array has no room for a terminator, so the result is compared by its count of 3.
  char16_t initials[3];
  ToInitialConsonants(u"\uD55CA\u1100", initials, 3);
  EXPECT_EQ(std::u16string(initials, 3), std::u16string(u"\u1112A\u1100"));
  char16_t is[2], ms[2], fs[2];
  // A character that is not a syllable is kept in the initials, and its vowel slot is 0.
  DecomposeText(u"\uAC011", is, ms, fs, 2);
  EXPECT_EQ(std::u16string(is, 2), std::u16string(u"\u1100"
                                                  u"1"));
  EXPECT_EQ(ms[1], 0);
}

TEST(ZefTextTest, TextsAndWords) {
  // Trimming works in place and keeps the blanks between words. A text of blanks alone becomes
  // empty and still counts as success; only null fails here.
  char16_t text[] = u"  a b  ";
  EXPECT_EQ(TrimBlanks(text), 1);
  EXPECT_EQ(std::u16string(text), u"a b");
  char16_t blanks[] = u"   ";
  EXPECT_EQ(TrimBlanks(blanks), 1);
  EXPECT_EQ(blanks[0], 0);
  EXPECT_EQ(TrimBlanks(nullptr), 0);

  // Lower case letters, the hyphen, the blank and the compatibility ㄱ are dropped; the syllable,
  // the conjoining ㄱ, &, B and 1 stay. The caller owns the returned array and releases it with
  // delete[].
  char16_t* filtered = FilterNameChars(u"a\uAC00-\u3131\u1100&B1 z");
  EXPECT_EQ(std::u16string(filtered), std::u16string(u"\uAC00\u1100&B1"));
  delete[] filtered;
  char16_t* copy = DuplicateWideText(u"\uD55C\uAE00");
  EXPECT_EQ(std::u16string(copy), u"\uD55C\uAE00");
  delete[] copy;
  EXPECT_EQ(DuplicateWideText(nullptr), nullptr);

  // Three buffers of 4 units each, so a word may have 3 characters and its terminator.
  WordBuffers* words = AllocWordBuffers(3, 4);
  ASSERT_NE(words, nullptr);
  struct Case {
    const char16_t* text;
    // 0 splits at blanks, 1 at colons.
    int separator;
    int32_t maximum;
    int32_t result;
  };
  const Case cases[] = {
      {u" ab cd", 0, 3, 2},   // one leading separator is skipped
      {u"ab cd ", 0, 3, 0},   // ends with the separator
      {u"a b c", 0, 2, 0},    // more words than the maximum
      {u"a b c d", 0, 9, 0},  // more words than buffers
      {u"abcd", 0, 3, 0},     // longer than a buffer with its terminator
      {u":x:yz", 1, 3, 2},   {u"", 0, 3, 0},
  };
  // All rows share one set of buffers, so a failed split must leave them usable for the next row.
  for (const Case& c : cases)
    EXPECT_EQ(SplitWords(words, c.text, c.separator, c.maximum), c.result) << ceplat::ToUtf8(c.text);
  // Split again, because the rows after the first have reused the buffers.
  ASSERT_EQ(SplitWords(words, u" ab cd", 0, 3), 2);
  EXPECT_EQ(std::u16string(words->words[0]), u"ab");
  EXPECT_EQ(std::u16string(words->words[1]), u"cd");
  FreeWordBuffers(words);
}

TEST(ZefTextTest, CodePageFieldsNeverSplitACharacter) {
  // Every Hangul syllable survives the round trip through CP949.
  std::u16string all;
  for (char16_t c = kSyllableFirst; c <= kSyllableLast; ++c) all += c;
  std::vector<char> field(2 * all.size() + 1);
  // CP949 stores each Hangul syllable in two bytes, and the field has one more byte for the
  // terminator. The returned length leaves the terminator out.
  ASSERT_EQ(ToMultibyteField(field.data(), field.size(), all.c_str()), 2 * all.size());
  std::u16string back(all.size() + 1, u'\0');
  ASSERT_EQ(FromMultibyteField(back.data(), back.size(), field.data(), field.size()), all.size());
  back.resize(all.size());
  // EXPECT_TRUE keeps a failure from printing both texts, which are thousands of characters long.
  EXPECT_TRUE(back == all);

  // Cut to every field size: whole characters only, always zero-terminated.
  const std::u16string text = u"\uAC00a\uB098bc\uD7A3";
  // The text takes 2 + 1 + 2 + 1 + 1 + 2 = 9 bytes, so it is complete from size 10 on. At size 5
  // only 가a fits: 나 would need bytes 4 and 5 and leave no room for the terminator, so n is 3.
  for (size_t size = 1; size <= 12; ++size) {
    std::vector<char> out(size + 2, 'X');
    size_t n = ToMultibyteField(out.data(), size, text.c_str());
    ASSERT_LT(n, size);
    EXPECT_EQ(out[size], 'X');  // nothing written past the field
    char16_t units[16];
    EXPECT_EQ(FromMultibyteField(units, 16, out.data(), size), ceplat::FromCp949(std::string(out.data(), n)).size());
    std::u16string got(units);
    EXPECT_EQ(text.substr(0, got.size()), got) << size;
    // Encoding the text again must give exactly n bytes; half a character at the end would break
    // this.
    EXPECT_EQ(ceplat::ToCp949(got).size(), n) << size;
  }
  // Reading: a cut inside a character drops its first byte; the units bound holds.
  std::string bytes = ceplat::ToCp949(u"\uAC00\uB098");
  char16_t units[8];
  // Three bytes are 가 and the first half of 나, so one unit results. With 2 units the terminator
  // takes the second, and in the last case reading stops at the zero byte.
  EXPECT_EQ(FromMultibyteField(units, 8, bytes.data(), 3), 1u);
  EXPECT_EQ(units[0], 0xAC00);
  EXPECT_EQ(FromMultibyteField(units, 2, bytes.data(), bytes.size()), 1u);
  EXPECT_EQ(FromMultibyteField(units, 8, "ab\0cd", 5), 2u);
}

TEST(ZefMapTest, GridCellsAndDistances) {
  // The grid does not start at the origin: column 0 begins at step 4400 and row 0 at step 1190. A
  // cell number has the column in the high byte and the row in the low byte, so column 3, row 2 is
  // 0x0302.
  const int32_t x0 = 4400 * kGridStepX, y0 = 1190 * kGridStepY;  // cell (0, 0)
  struct Case {
    int32_t x, y;
    int result;
    uint16_t cell;
  };
  const Case cases[] = {
      {x0, y0, 1, 0},
      {x0 + 3 * kGridStepX + 5, y0 + 2 * kGridStepY, 1, 2 | (3 << 8)},
      {x0 + 255 * kGridStepX, y0 + 255 * kGridStepY, 1, 0xFFFF},
      {x0 - 1, y0, 0, 0},
      {x0 + 256 * kGridStepX, y0, 0, 0},  // column above 255
      {x0, y0 + 256 * kGridStepY, 0, 0},
      {0, 0, 0, 0},
      {INT_MAX, INT_MAX, 0, 0},
      {INT_MIN, INT_MIN, 0, 0},
  };
  for (const Case& c : cases) {
    uint16_t cell = 0xABCD;
    EXPECT_EQ(PointToGridCell(c.x, c.y, &cell), c.result) << c.x << "," << c.y;
    // The cell is compared only on success; the test makes no demand on its value after a failure.
    if (c.result) {
      EXPECT_EQ(cell, c.cell);
    }
  }

  // Inside one cell: that cell once, then the cells that the inclusive steps reach.
  ValueList list;
  const int32_t left = x0 + 10 * kGridStepX + 1000, bottom = y0 + 20 * kGridStepY + 1000;
  // The arguments run left, top, right, bottom, with y growing upwards. The cells come row by row,
  // and the result may include neighbours that the rectangle does not touch, so exact hits need a
  // further test.
  RectToGridCells(&list, left, bottom + 5000, left + 5000, bottom);
  std::vector<uint32_t> cells;
  for (ListNode* n = list.head; n != nullptr; n = n->next) cells.push_back(n->value);
  auto cellOf = [](int col, int row) { return static_cast<uint32_t>(row | col << 8); };
  EXPECT_EQ(cells, (std::vector<uint32_t>{cellOf(10, 20), cellOf(11, 20), cellOf(10, 21), cellOf(11, 21)}));
  EXPECT_EQ(list.count, 4u);
  ClearList(&list);
  EXPECT_EQ(list.head, nullptr);

  // Far outside Korea: nothing; the whole plane: each grid cell once, at once.
  RectToGridCells(&list, 0, 100, 100, 0);
  EXPECT_EQ(list.count, 0u);
  // The width of this rectangle is 2^32 - 1, too large for int32_t, so the steps must be limited
  // to the grid without overflowing.
  RectToGridCells(&list, INT_MIN, INT_MAX, INT_MAX, INT_MIN);
  std::set<uint32_t> unique;
  for (ListNode* n = list.head; n != nullptr; n = n->next) unique.insert(n->value);
  // Equal sizes mean no cell was listed twice. 256 columns by 256 rows set the upper limit of
  // 65536.
  EXPECT_EQ(unique.size(), list.count);
  EXPECT_LE(list.count, 65536u);
  EXPECT_GT(list.count, 60000u);
  ClearList(&list);

  // One x unit counts 0.244 and one y unit 0.3, so the axes are scaled before the root: 300
  // becomes 73.2, 400 becomes 120, and the distance is about 140.6.
  EXPECT_NEAR(PointDistance(0, 0, 100, 0), 24.4, 1e-9);
  EXPECT_NEAR(PointDistance(0, 0, 0, -100), 30.0, 1e-9);
  EXPECT_NEAR(PointDistance(10, 10, 10 + 300, 10 + 400), std::sqrt(73.2 * 73.2 + 120.0 * 120.0), 1e-9);
}

TEST(ZefSortTest, ComparisonsSearchesAndKeys) {
  // INT_MIN is here because a comparison by plain subtraction would overflow on it and sort it
  // wrongly.
  int32_t ints[] = {5, -3, 0, INT_MIN, 7};
  qsort(ints, 5, sizeof(int32_t), CompareInt32);
  EXPECT_EQ(std::vector<int32_t>(ints, ints + 5), (std::vector<int32_t>{INT_MIN, -3, 0, 5, 7}));
  uint16_t shorts[] = {0xFFFF, 2, 1};
  qsort(shorts, 3, sizeof(uint16_t), CompareUInt16);
  EXPECT_EQ(std::vector<uint16_t>(shorts, shorts + 3), (std::vector<uint16_t>{1, 2, 0xFFFF}));

  struct Triple {
    uint32_t a, b, c;
  };
  // The third word decides first, so {3, 5, 1} leads. The other two tie on 2, and the second word
  // then puts 1 before 9.
  Triple triples[] = {{1, 9, 2}, {2, 1, 2}, {3, 5, 1}};
  qsort(triples, 3, sizeof(Triple), CompareTriple);
  EXPECT_EQ(triples[0].a, 3u);
  EXPECT_EQ(triples[1].a, 2u);
  EXPECT_EQ(triples[2].a, 1u);
  uint32_t words[][2] = {{3, 30}, {1, 10}, {2, 5}};
  qsort(words, 3, sizeof(words[0]), CompareWordAt4);
  EXPECT_EQ(words[0][0], 2u);
  qsort(words, 3, sizeof(words[0]), CompareWordAt0);
  EXPECT_EQ(words[0][0], 1u);

  // The elements are the texts themselves in fixed slots of 4 units, not pointers, so the
  // comparison receives the address of the first character.
  char16_t texts[][4] = {u"ab", u"a", u"b", u"aa"};
  qsort(texts, 4, sizeof(texts[0]), CompareWideText);
  EXPECT_EQ(std::u16string(texts[0]), u"a");  // a prefix first
  EXPECT_EQ(std::u16string(texts[1]), u"aa");
  EXPECT_EQ(std::u16string(texts[3]), u"b");
  EXPECT_LT(CompareTexts(u"\uAC00", u"\uAC01"), 0);
  EXPECT_EQ(CompareTexts(u"x", u"x"), 0);

  const uint32_t sorted32[] = {1, 4, 9, 100, 0xFFFFFFFF};
  EXPECT_EQ(BinarySearch32(sorted32, 5, 9), 2);
  // The largest value is found at the end only if the comparison is unsigned; as a signed number
  // it would be -1.
  EXPECT_EQ(BinarySearch32(sorted32, 5, 0xFFFFFFFF), 4);
  EXPECT_EQ(BinarySearch32(sorted32, 5, 5), -1);
  EXPECT_EQ(BinarySearch32(sorted32, 0, 1), -1);
  const uint16_t sorted16[] = {3, 8};
  EXPECT_EQ(BinarySearch16(sorted16, 2, 3), 0);
  EXPECT_EQ(BinarySearch16(sorted16, 2, 4), -1);

  // With flag 0 the decimal digits are split into 5, 01 and 02, one byte each, above the 7:
  // 0x05010207. With flag 1 the number stays whole above the low byte: 0xC3B607.
  EXPECT_EQ(PackCategoryKey(50102, 7, 0), (5u << 24) | (1u << 16) | (2u << 8) | 7u);
  EXPECT_EQ(PackCategoryKey(50102, 7, 1), (50102u << 8) | 7u);
}

TEST(ZefBaseTest, WideStringAndLists) {
  WideString empty;
  EXPECT_FALSE(empty.hasBuffer());
  EXPECT_EQ(empty.length(), 0);
  EXPECT_EQ(empty.CharAt(0), 0);
  WideString s(u"\uD55C\uAE00 text");
  EXPECT_EQ(s.length(), 7);
  EXPECT_EQ(s.capacity(), 16u);
  EXPECT_EQ(s.CharAt(0), 0xD55C);
  EXPECT_EQ(s.CharAt(6), u't');
  // Positions outside the text, including negative ones, read as 0 instead of touching memory
  // beyond it.
  EXPECT_EQ(s.CharAt(7), 0);
  EXPECT_EQ(s.CharAt(-1), 0);
  const char16_t* buffer = s.c_str();
  s.Assign(u"abcdef", 2);  // fits: the buffer is kept
  EXPECT_EQ(s.c_str(), buffer);
  EXPECT_EQ(std::u16string(s.c_str()), u"ab");
  // Source and destination overlap here, so Assign must not release or overwrite the old text
  // before it has copied it. The length -1 takes the text up to its terminator.
  s.Assign(s.c_str() + 1, -1);  // from its own buffer
  EXPECT_EQ(std::u16string(s.c_str()), u"b");
  WideString copy(s);
  WideString moved(std::move(copy));
  EXPECT_EQ(std::u16string(moved.c_str()), u"b");
  EXPECT_FALSE(copy.hasBuffer());
  // Copying duplicates the text: moved still reads "b" after s has freed its buffer.
  moved = s;
  s.Free();
  EXPECT_FALSE(s.hasBuffer());
  EXPECT_EQ(std::u16string(moved.c_str()), u"b");
  WideString none(nullptr);
  EXPECT_EQ(none.length(), 0);

  ValueList list;
  EXPECT_TRUE(AppendListItem(&list, 0xFFFFFFFF));
  // Short items are stored in the same nodes as 32-bit ones, so FindListItem finds both kinds.
  EXPECT_TRUE(AppendShortItem(&list, 7));
  EXPECT_EQ(list.count, 2u);
  EXPECT_EQ(FindListItem(&list, 7), list.tail);
  EXPECT_EQ(list.tail->prev, list.head);
  EXPECT_EQ(FindListItem(&list, 8), nullptr);
  ClearList(&list);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.tail, nullptr);
}

// A minimal DataFile that counts its loads, so the test can tell whether opening a file really
// reached Load.
class CountingFile : public DataFile {
 public:
  CountingFile() : DataFile(ObjectKind::RecentList) {}
  void Load() override {
    ++loads;
    uint32_t words[2] = {0, 0};
    // Seek to the start first, since the header is the first 8 bytes. Version and date change only
    // after a complete read.
    if (mFile::Seek(primary(), 0) && mFile::Read(primary(), words, 8) == 8) {
      version_ = words[0];
      date_ = words[1];
    }
  }
  int loads = 0;
};

int64_t November2009() { return 1258286400; }  // 2009-11-15 12:00:00 UTC

struct StepCounter {
  int steps = 0;
  // The hook is a plain function pointer, so the counter object travels through the context
  // argument.
  static bool Hook(ceplat::FileStep, void* context) {
    ++static_cast<StepCounter*>(context)->steps;
    return true;
  }
};

TEST(ZefBaseTest, DataFileOpensAndWritesItsHeader) {
  TestEnv env;
  // The header date depends on the time zone: noon UTC on the 15th is already the 16th far enough
  // east. tzset makes the C library take up the new TZ.
  setenv("TZ", "UTC", 1);
  tzset();
  CountingFile file;
  EXPECT_TRUE(file.needsReset());
  StepCounter counter;
  ceplat::SetFileFaultHook(&StepCounter::Hook, &counter);
  SetLastError(0);
  EXPECT_EQ(file.Open(WideString(u"")), 0);
  EXPECT_EQ(file.OpenWritable(WideString(), 0, 1), 0);
  // Remove the hook before the next opens, which do reach the file system and would be counted.
  ceplat::SetFileFaultHook(nullptr, nullptr);
  EXPECT_EQ(counter.steps, 0);  // an empty path makes no system call
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.OpenWritable(WideString(u"\\UserData\\missing.bin"), 1, 1), 0);
  EXPECT_EQ(file.loads, 0);

  // The words are little-endian: 15 64 01 00 is 0x00016415 = 91157. The explicit length 8 is
  // needed because the bytes contain zeros.
  env.WriteFile("UserData/list.bin", std::string("\x02\x00\x01\x00\x15\x64\x01\x00", 8));  // 0x10002, 91157
  EXPECT_EQ(file.OpenWritable(WideString(u"\\UserData\\list.bin"), 0, 1), 1);
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(file.loads, 1);
  EXPECT_EQ(file.GetVersion(), 0x10002u);
  EXPECT_EQ(file.GetDate(), 91157u);

  DataFile::SetClock(&November2009);
  EXPECT_EQ(file.WriteHeader(), 1);
  DataFile::SetClock(nullptr);
  std::string bytes = env.ReadFile("UserData/list.bin");
  // The version written is 0x10000 and not the 0x10002 that was loaded.
  EXPECT_EQ(Word(bytes, 0), 0x10000u);
  EXPECT_EQ(Word(bytes, 4), 91115u);  // "091115" without its leading zero
  EXPECT_EQ(file.GetDate(), 91157u);  // the header words in memory stay as read

  file.ClearDirty();
  EXPECT_FALSE(file.needsReset());
  file.Reset();
  EXPECT_TRUE(file.needsReset());
  EXPECT_EQ(file.GetCounter(), 0);
  // The number is year, month and day in two decimal digits each: 9 * 10000 + 11 * 100 + 5 =
  // 91105.
  EXPECT_EQ(DataFile::DateNumber(2009, 11, 5), 91105u);
  EXPECT_EQ(DataFile::DateNumber(2010, 1, 31), 100131u);
}

}  // namespace
