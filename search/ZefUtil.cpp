/*
 * Provides free functions for linked value lists, UTF-16 text, Hangul syllables, phone keywords,
 * map grid cells, comparisons, searches and CP949 fields. No state is kept between calls; results
 * go to the return value or to memory that the caller holds. Some functions build on others:
 * FindWithInitialConsonants tries MatchInitialConsonants at successive places, and RectToGridCells
 * sends points through PointToGridCell and appends the cells to a list. Return values differ in
 * sense: the two matching functions return 0 for a match, while IsPhoneKeyword and
 * HasInitialConsonant return 1 for yes.
 */
#include "search/ZefUtil.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/MapMath.h"
#include "ceplat/Text.h"

namespace zef {

// ---------------------------------------------------------------- lists

void ClearList(ValueList* list) {
  if (list == nullptr) return;
  ListNode* node = list->head;
  while (node != nullptr) {
    // The link must be read before the node is deleted.
    ListNode* next = node->next;
    delete node;
    node = next;
  }
  // The list object itself is kept and is empty and ready for new items.
  list->head = list->tail = nullptr;
  list->count = 0;
}

bool AppendListItem(ValueList* list, uint32_t value) {
  if (list == nullptr) return false;
  // The new node already points back to the old tail. If memory runs out, the list has not been
  // touched yet and stays valid.
  ListNode* node = new (std::nothrow) ListNode{value, list->tail, nullptr};
  if (node == nullptr) return false;
  if (list->tail != nullptr) {
    list->tail->next = node;
  } else {
    // An empty list has no tail, so the new node becomes the head as well.
    list->head = node;
  }
  list->tail = node;
  ++list->count;
  return true;
}

bool AppendShortItem(ValueList* list, uint16_t value) { return AppendListItem(list, value); }

// Returns the first node with the value. The node still belongs to the list and dies with
// ClearList.
ListNode* FindListItem(const ValueList* list, uint32_t value) {
  if (list == nullptr) return nullptr;
  for (ListNode* node = list->head; node != nullptr; node = node->next) {
    if (node->value == value) return node;
  }
  return nullptr;
}

// ---------------------------------------------------------------- texts

namespace {

size_t Length(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsCapital(char16_t c) { return c >= u'A' && c <= u'Z'; }

}  // namespace

// The destination needs room for the text and its terminator; its size is not checked. Because
// memmove is used, the two may overlap.
void CopyWideText(char16_t* destination, const char16_t* source) {
  if (destination == nullptr) return;
  if (source == nullptr) {
    destination[0] = 0;
    return;
  }
  std::memmove(destination, source, (Length(source) + 1) * sizeof(char16_t));
}

// The copy comes from new[], so the caller frees it with delete[]. Null means either a null text
// or no memory.
char16_t* DuplicateWideText(const char16_t* text) {
  if (text == nullptr) return nullptr;
  size_t n = Length(text);
  char16_t* copy = new (std::nothrow) char16_t[n + 1];
  if (copy != nullptr) std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
  return copy;
}

// Cuts blanks at both ends in place. For "  ab " the length is 5, start becomes 2 and end 4, so
// two characters move to the front and the terminator goes to index 2. Tabs and other white space
// stay. The result is 1 even if nothing was cut.
int TrimBlanks(char16_t* text) {
  if (text == nullptr) return 0;
  size_t n = Length(text);
  size_t start = 0;
  while (start < n && text[start] == u' ') ++start;
  size_t end = n;
  while (end > start && text[end - 1] == u' ') --end;
  std::memmove(text, text + start, (end - start) * sizeof(char16_t));
  text[end - start] = 0;
  return 1;
}

// Returns a new[] copy with only digits, capitals A to Z, Hangul syllables, initial consonants and
// '&'; lower-case Latin letters and blanks drop out. The buffer has at least 5 units, even for an
// empty text.
char16_t* FilterNameChars(const char16_t* text) {
  if (text == nullptr) return nullptr;
  size_t n = Length(text);
  char16_t* out = new (std::nothrow) char16_t[n + 1 < 5 ? 5 : n + 1]();
  if (out == nullptr) return nullptr;
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = text[i];
    if (IsAsciiDigit(c) || IsCapital(c) || !IsNotSyllable(c) || IsInitialConsonant(c) || c == u'&') out[k++] = c;
  }
  out[k] = 0;
  return out;
}

WordBuffers* AllocWordBuffers(int32_t count, int32_t characters) {
  if (count <= 0 || characters <= 0) return nullptr;
  WordBuffers* buffers = new (std::nothrow) WordBuffers;
  if (buffers == nullptr) return nullptr;
  // The pointers start as null, so FreeWordBuffers can clean up a half-filled set when a later
  // allocation fails.
  buffers->words = new (std::nothrow) char16_t*[count]();
  if (buffers->words == nullptr) {
    delete buffers;
    return nullptr;
  }
  // Count must be set before the loop, since FreeWordBuffers relies on it.
  buffers->count = count;
  buffers->characters = characters;
  for (int32_t i = 0; i < count; ++i) {
    buffers->words[i] = new (std::nothrow) char16_t[characters]();
    if (buffers->words[i] == nullptr) {
      FreeWordBuffers(buffers);
      return nullptr;
    }
  }
  return buffers;
}

void FreeWordBuffers(WordBuffers* buffers) {
  if (buffers == nullptr) return;
  if (buffers->words != nullptr) {
    for (int32_t i = 0; i < buffers->count; ++i) delete[] buffers->words[i];
    delete[] buffers->words;
  }
  delete buffers;
}

// Splits at ':' when separator is 1 and at blanks otherwise. One leading separator is skipped, a
// trailing one makes the whole text refused, and two in a row give an empty word: " a  b" yields
// "a", "" and "b", so 3. A result of 0 means refused or empty.
int32_t SplitWords(WordBuffers* buffers, const char16_t* text, int separator, int32_t maximum) {
  if (buffers == nullptr || text == nullptr) return 0;
  const char16_t sep = separator == 1 ? u':' : u' ';
  size_t n = Length(text);
  size_t pos = 0;
  if (n > 0 && text[0] == sep) ++pos;
  if (pos >= n || text[n - 1] == sep) return 0;
  // Check first, then copy: a refused text leaves the buffers as they were.
  int32_t words = 0;
  for (size_t i = pos; i <= n; ++i) {
    if (i == n || text[i] == sep) ++words;
  }
  // Both limits count: the caller's maximum and the number of buffers that exist.
  if (words > maximum || words > buffers->count) return 0;
  size_t start = pos;
  for (size_t i = pos; i <= n; ++i) {
    if (i == n || text[i] == sep) {
      // The extra 1 is for the terminator, so a buffer of 8 characters takes words of up to 7.
      if (i - start + 1 > static_cast<size_t>(buffers->characters)) return 0;
      start = i + 1;
    }
  }
  int32_t w = 0;
  start = pos;
  for (size_t i = pos; i <= n; ++i) {
    if (i == n || text[i] == sep) {
      char16_t* word = buffers->words[w++];
      // Clearing the whole buffer supplies the terminator and removes the rest of a longer earlier
      // word.
      std::memset(word, 0, static_cast<size_t>(buffers->characters) * sizeof(char16_t));
      std::memcpy(word, text + start, (i - start) * sizeof(char16_t));
      start = i + 1;
    }
  }
  return words;
}

// ---------------------------------------------------------------- Hangul

int HasInitialConsonant(const char16_t* text) {
  if (text == nullptr) return 0;
  for (; *text != 0; ++text) {
    if (IsInitialConsonant(*text)) return 1;
  }
  return 0;
}

// A block of 588 syllables (21 vowels times 28 finals) shares one initial, so the division gives
// its index. For anything but a syllable 0 is stored, which is why the callers below test first so
// as to keep the character.
int InitialConsonantOf(char16_t syllable, char16_t* initial) {
  char16_t value = 0;
  int result = 0;
  if (!IsNotSyllable(syllable)) {
    value = static_cast<char16_t>(kInitialFirst + (syllable - kSyllableFirst) / 588);
    result = 1;
  }
  if (initial != nullptr) *initial = value;
  return result;
}

int DecomposeSyllable(char16_t c, char16_t* initial, char16_t* medial, char16_t* final) {
  char16_t i = 0, m = 0, f = 0;
  int result = 0;
  if (!IsNotSyllable(c)) {
    int index = c - kSyllableFirst;
    // A syllable's index is initial * 588 + vowel * 28 + final. Index 10588 gives initial 18,
    // vowel 0 and final 4, thus 0x1112, 0x1161 and 0x11AB.
    i = static_cast<char16_t>(0x1100 + index / 588);
    m = static_cast<char16_t>(0x1161 + (index / 28) % 21);
    int finalIndex = index % 28;
    // Final index 0 means no final and is stored as a blank, so it differs from the 0 stored for
    // characters that are not decomposed.
    f = finalIndex == 0 ? u' ' : static_cast<char16_t>(0x11A7 + finalIndex);
    result = 1;
  } else if (IsCapital(c)) {
    // Capitals count as decomposed, with 0xFFFF as a mark in the three parts.
    i = m = f = 0xFFFF;
    result = 1;
  }
  if (initial != nullptr) *initial = i;
  if (medial != nullptr) *medial = m;
  if (final != nullptr) *final = f;
  return result;
}

// Folds similar vowels into one index, so that two vowels can be compared by group. 0x1167 has
// index 6 and gives 4, the same as 0x1165. Values that are not medial vowels give 0, which is also
// the group of the first vowel.
int VowelGroup(char16_t medial) {
  if (medial < 0x1161 || medial > 0x1175) return 0;
  int index = medial - 0x1161;
  switch (index) {
    case 2: return 0;    // ya -> a
    case 3:              // yae -> ae
    case 5:              // e -> ae
    case 7: return 1;    // ye -> ae
    case 6: return 4;    // yeo -> eo
    case 12: return 8;   // yo -> o
    case 11: return 10;  // oe -> wae
    case 17: return 13;  // yu -> u
    default: return index;
  }
}

namespace {

// Compatibility consonants U+3131..U+314E: the initial consonant index, or -1 for the
// compound consonants that occur only as finals.
constexpr int8_t kCompatibilityInitial[30] = {
    0, 1, -1, 2,  -1, -1, 3,  4,  5,  -1, -1, -1, -1, -1, -1, -1,  // U+3131..U+3140
    6, 7, 8,  -1, 9,  10, 11, 12, 13, 14, 15, 16, 17, 18,          // U+3141..U+314E
};

}  // namespace

// Maps compatibility consonants to the initial consonants used elsewhere here: U+3134 is entry 3
// of the table, which holds 2, so it becomes kInitialFirst + 2. The length stays the same, so out
// needs the length plus a terminator, and out may be text itself.
void NormaliseConsonants(const char16_t* text, char16_t* out) {
  if (out == nullptr) return;
  if (text == nullptr) {
    out[0] = 0;
    return;
  }
  size_t i = 0;
  for (; text[i] != 0; ++i) {
    char16_t c = text[i];
    if (c >= 0x3131 && c <= 0x314E) {
      int index = kCompatibilityInitial[c - 0x3131];
      c = index < 0 ? kNoInitial : static_cast<char16_t>(kInitialFirst + index);
    }
    out[i] = c;
  }
  out[i] = 0;
}

std::u16string NormalisedConsonants(const char16_t* text) {
  if (text == nullptr) return {};
  std::u16string in(text);
  // The extra unit takes the terminator that NormaliseConsonants writes; the resize below removes
  // it again.
  std::u16string out(in.size() + 1, u'\0');
  NormaliseConsonants(in.c_str(), out.data());
  out.resize(in.size());
  return out;
}

int MatchInitialConsonants(const char16_t* pattern, const char16_t* text, int32_t count) {
  // An empty pattern matches, and this is decided before the null test.
  if (count <= 0) return 0;
  if (pattern == nullptr || text == nullptr) return 1;
  for (int32_t i = 0; i < count; ++i) {
    char16_t p = pattern[i];
    char16_t t = text[i];
    // Only a bare consonant in the pattern loosens the comparison: it matches a syllable that
    // begins with it. A full syllable in the pattern must be equal. A terminator doesn't stop the
    // loop, so both texts need count readable units.
    if (IsInitialConsonant(p) && !IsNotSyllable(t)) InitialConsonantOf(t, &t);
    if (p != t) return 1;
  }
  return 0;
}

int FindWithInitialConsonants(const char16_t* pattern, const char16_t* text, int32_t patternLength,
                              int32_t textLength) {
  if (pattern == nullptr || text == nullptr || patternLength < 0) return 1;
  // The window must fit completely, so a pattern longer than the text is never found.
  for (int32_t i = 0; i + patternLength <= textLength; ++i) {
    if (MatchInitialConsonants(pattern, text + i, patternLength) == 0) return 0;
  }
  return 1;
}

// Writes exactly count units and adds no terminator; characters that are not syllables are copied
// unchanged.
void ToInitialConsonants(const char16_t* source, char16_t* out, int32_t count) {
  if (source == nullptr || out == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    char16_t c = source[i];
    if (!IsNotSyllable(c)) InitialConsonantOf(c, &c);
    out[i] = c;
  }
}

// Fills three parallel arrays of count entries. A character that is no syllable goes into initials
// as it is, with 0 in the other two, so capitals keep their letter here and don't get the mark
// 0xFFFF.
void DecomposeText(const char16_t* source, char16_t* initials, char16_t* medials, char16_t* finals, int32_t count) {
  if (source == nullptr || initials == nullptr || medials == nullptr || finals == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    if (!IsNotSyllable(source[i])) {
      DecomposeSyllable(source[i], &initials[i], &medials[i], &finals[i]);
    } else {
      initials[i] = source[i];
      medials[i] = 0;
      finals[i] = 0;
    }
  }
}

// ---------------------------------------------------------------- phone keywords

int IsPhoneKeyword(const char16_t* text) {
  if (text == nullptr) return 0;
  size_t n = 0;
  int digits = 0;
  for (; text[n] != 0; ++n) {
    if (n >= 14) return 0;  // 15 characters or more
    if (IsAsciiDigit(text[n])) {
      ++digits;
    } else if (text[n] != u'-') {
      return 0;
    }
  }
  if (digits < 7 || digits > 11) return 0;
  if (digits >= 9 && text[0] != u'0') return 0;
  return 1;
}

int FormatPhoneKeyword(char16_t* text, size_t capacity) {
  if (text == nullptr || capacity < kPhoneFormatUnits || !IsPhoneKeyword(text)) return 0;
  // The digits are copied out first because the result overwrites text in place. IsPhoneKeyword
  // has limited them to 11, so 12 units are enough.
  char16_t digits[12];
  int n = 0;
  for (const char16_t* p = text; *p != 0; ++p) {
    if (IsAsciiDigit(*p)) digits[n++] = *p;
  }
  int groups[3] = {0, 0, 0};
  switch (n) {
    case 7:
      groups[0] = 3;
      groups[1] = 4;
      break;
    case 8:
      groups[0] = 4;
      groups[1] = 4;
      break;
    case 9:
      groups[0] = 2;
      groups[1] = 3;
      groups[2] = 4;
      break;
    case 10:
      // Ten digits can be split in two ways, and the second digit decides: 0200000000 becomes
      // 02-0000-0000, while 0300000000 becomes 030-000-0000.
      if (digits[1] == u'2') {
        groups[0] = 2;
        groups[1] = 4;
        groups[2] = 4;
      } else {
        groups[0] = 3;
        groups[1] = 3;
        groups[2] = 4;
      }
      break;
    default:
      groups[0] = 3;
      groups[1] = 4;
      groups[2] = 4;
      break;  // 11
  }
  size_t k = 0;
  int d = 0;
  // A group of 0 ends the loop, so 7 and 8 digits get one hyphen and longer numbers two.
  for (int g = 0; g < 3 && groups[g] > 0; ++g) {
    if (g > 0) text[k++] = u'-';
    for (int i = 0; i < groups[g]; ++i) text[k++] = digits[d++];
  }
  text[k] = 0;
  return 1;
}

// ---------------------------------------------------------------- map grid

namespace {

constexpr int64_t kGridColumnBase = 4400;
constexpr int64_t kGridRowBase = 1190;

// The steps k = 0..last of start + k * step that fall inside the grid range
// [base * step, (base + 256) * step); false when none does.
bool GridStepRange(int64_t start, int64_t end, int64_t step, int64_t base, int64_t* first, int64_t* last) {
  // Rounded up, so the last step reaches or passes end and the cell at the far edge is not lost.
  // With start 23, end 61 and step 10 it is 4, the value 63.
  int64_t lastStep = end > start ? (end - start + step - 1) / step : 0;
  int64_t low = base * step;
  int64_t high = (base + 256) * step - 1;
  // First step at or above the lower limit, also rounded up. With base 5 and the numbers above,
  // the limit is 50 and the first step is 3, the value 53. Limiting the steps beforehand keeps the
  // loops of RectToGridCells to the grid.
  int64_t kFirst = start >= low ? 0 : (low - start + step - 1) / step;
  int64_t kLast = start > high ? -1 : (high - start) / step;
  if (kLast > lastStep) kLast = lastStep;
  if (kFirst > kLast) return false;
  *first = kFirst;
  *last = kLast;
  return true;
}

}  // namespace

// The cell number has the column in the high byte and the row in the low byte: column 3 and row 5
// give 0x0305. Points outside the 256 by 256 grid return 0 and leave cell unchanged.
int PointToGridCell(int32_t x, int32_t y, uint16_t* cell) {
  int64_t column = x / kGridStepX - kGridColumnBase;
  int64_t row = y / kGridStepY - kGridRowBase;
  if (column < 0 || row < 0 || column > 255 || row > 255) return 0;
  if (cell != nullptr) *cell = static_cast<uint16_t>(row | (column << 8));
  return 1;
}

void RectToGridCells(ValueList* list, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (list == nullptr) return;
  // Cells already in the list, so that each is added once.
  std::vector<bool> present(0x10000, false);
  // Cells from earlier calls are marked first, so several rectangles can be gathered in one list
  // without duplicates.
  for (ListNode* node = list->head; node != nullptr; node = node->next) {
    if (node->value <= 0xFFFF) present[node->value] = true;
  }
  auto add = [list, &present](int64_t x, int64_t y) {
    uint16_t cell;
    if (PointToGridCell(static_cast<int32_t>(x), static_cast<int32_t>(y), &cell) && !present[cell] &&
        AppendShortItem(list, cell))
      present[cell] = true;
  };
  // The centre goes first, so in an empty list its cell leads. The sums are 64 bits wide because
  // left + right may exceed 32 bits.
  add((static_cast<int64_t>(left) + right) / 2, (static_cast<int64_t>(top) + bottom) / 2);
  add(left, top);
  add(right, top);
  add(left, bottom);
  add(right, bottom);
  int64_t xFirst, xLast, yFirst, yLast;
  if (!GridStepRange(left, right, kGridStepX, kGridColumnBase, &xFirst, &xLast)) return;
  // Steps run upwards from bottom to top, so bottom has to be the smaller y. If no step falls
  // inside the grid, the cells added so far remain.
  if (!GridStepRange(bottom, top, kGridStepY, kGridRowBase, &yFirst, &yLast)) return;
  for (int64_t ky = yFirst; ky <= yLast; ++ky) {
    for (int64_t kx = xFirst; kx <= xLast; ++kx) {
      add(left + kx * kGridStepX, bottom + ky * kGridStepY);
    }
  }
}

// The axes have different weights: 0.059536 is 0.244 squared and 0.09 is 0.3 squared. A difference
// of 1000 gives 244 along x but 300 along y.
double PointDistance(double x1, double y1, double x2, double y2) {
  double dx = x2 - x1;
  double dy = y2 - y1;
  return std::sqrt(0.059536 * dx * dx + 0.09 * dy * dy);
}

uint32_t MapDistanceMetres(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  MapPoint a{x1, y1};
  MapPoint b{x2, y2};
  int32_t d = MapDistance(&a, &b);
  // Division drops the fraction, so 1999 gives 1; results of 0 or less from MapDistance give 0.
  return d > 0 ? static_cast<uint32_t>(d / 1000) : 0;
}

// ---------------------------------------------------------------- comparisons

namespace {

// Compares instead of subtracting, since a difference could overflow or wrap and turn the sign
// around.
template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}
// Copies the bytes, so the field may lie at an unaligned offset in the record.
template <typename T>
T Load(const void* p, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(p) + offset, sizeof(T));
  return v;
}

}  // namespace

// Orders by code unit value, not by language rules. Neither text may be null.
int CompareTexts(const char16_t* a, const char16_t* b) {
  for (size_t i = 0;; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;  // the terminator 0 sorts first
    if (a[i] == 0) return 0;
  }
}

// These comparisons take untyped pointers, as qsort and bsearch expect. The number in a name is
// the byte offset of the field, and the record must reach at least that far.
int CompareInt32(const void* a, const void* b) { return Order(Load<int32_t>(a, 0), Load<int32_t>(b, 0)); }
int CompareWordAt0(const void* a, const void* b) { return Order(Load<uint32_t>(a, 0), Load<uint32_t>(b, 0)); }
int CompareWordAt4(const void* a, const void* b) { return Order(Load<uint32_t>(a, 4), Load<uint32_t>(b, 4)); }
int CompareUInt16(const void* a, const void* b) { return Order(Load<uint16_t>(a, 0), Load<uint16_t>(b, 0)); }
int CompareShortAt108(const void* a, const void* b) { return Order(Load<uint16_t>(a, 108), Load<uint16_t>(b, 108)); }
int CompareWideText(const void* a, const void* b) {
  return CompareTexts(static_cast<const char16_t*>(a), static_cast<const char16_t*>(b));
}
int CompareWideTextAt12(const void* a, const void* b) {
  return CompareTexts(reinterpret_cast<const char16_t*>(static_cast<const uint8_t*>(a) + 12),
                      reinterpret_cast<const char16_t*>(static_cast<const uint8_t*>(b) + 12));
}
// The word at byte 8 decides first, then the one at byte 4. The word at byte 0 is ignored, so
// records that differ only there count as equal.
int CompareTriple(const void* a, const void* b) {
  int third = Order(Load<uint32_t>(a, 8), Load<uint32_t>(b, 8));
  return third != 0 ? third : Order(Load<uint32_t>(a, 4), Load<uint32_t>(b, 4));
}

// ---------------------------------------------------------------- binary searches

namespace {

// The values must be in ascending order. With duplicates the result is whichever one the halving
// meets: looking for 4 in 2, 4, 4, 9 tests index 2 first and returns it, not 1. A missing value or
// a null array gives -1.
template <typename T>
int32_t Search(const T* values, uint32_t count, T value) {
  if (values == nullptr) return -1;
  uint32_t low = 0, high = count;
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    if (values[mid] < value) {
      low = mid + 1;
    } else if (value < values[mid]) {
      high = mid;
    } else {
      return static_cast<int32_t>(mid);
    }
  }
  return -1;
}

}  // namespace

int32_t BinarySearch32(const uint32_t* values, uint32_t count, uint32_t value) { return Search(values, count, value); }
int32_t BinarySearch16(const uint16_t* values, uint32_t count, uint16_t value) { return Search(values, count, value); }

// Splits a decimal code into one byte per level: 10203 becomes 1, 2 and 3, giving 0x01020300 plus
// the low byte. In raw mode the code is only shifted by 8 bits, so its top 8 bits are lost.
uint32_t PackCategoryKey(uint32_t code, uint8_t lowByte, int raw) {
  if (raw) return (code << 8) | lowByte;
  uint32_t group = code / 10000;
  uint32_t cls = (code / 100) % 100;
  uint32_t kind = code % 100;
  return (group << 24) | (cls << 16) | (kind << 8) | lowByte;
}

// ---------------------------------------------------------------- code page fields

namespace {

// Bytes of the CP949 character that begins with `lead`.
size_t Cp949CharBytes(uint8_t lead) { return lead >= 0x81 && lead <= 0xFE ? 2 : 1; }

}  // namespace

size_t ToMultibyteField(char* field, size_t fieldSize, const char16_t* text) {
  if (field == nullptr || fieldSize == 0) return 0;
  // The whole field is cleared, so the rest after a short text is zero, and a null text leaves an
  // empty field.
  std::memset(field, 0, fieldSize);
  if (text == nullptr) return 0;
  std::string bytes = ceplat::ToCp949(std::u16string_view(text));
  size_t keep = 0;
  while (keep < bytes.size()) {
    size_t n = Cp949CharBytes(static_cast<uint8_t>(bytes[keep]));
    // One byte is reserved for the terminator, and a two-byte character is never cut in half. In a
    // field of 4 bytes the second of two such characters would need byte 4 of 3 usable ones, so 2
    // bytes are kept.
    if (keep + n > fieldSize - 1 || keep + n > bytes.size()) break;
    keep += n;
  }
  std::memcpy(field, bytes.data(), keep);
  return keep;
}

// The bytes need no terminator, as reading stops at maxBytes at the latest. The return value
// counts UTF-16 units without the terminator.
size_t FromMultibyteField(char16_t* out, size_t units, const char* bytes, size_t maxBytes) {
  if (out == nullptr || units == 0) return 0;
  out[0] = 0;
  if (bytes == nullptr) return 0;
  size_t n = 0;
  while (n < maxBytes && bytes[n] != 0) ++n;
  // Drop a lead byte whose second half lies past the cut.
  size_t whole = 0;
  while (whole < n) {
    size_t step = Cp949CharBytes(static_cast<uint8_t>(bytes[whole]));
    if (whole + step > n) break;
    whole += step;
  }
  std::u16string text = ceplat::FromCp949(std::string_view(bytes, whole));
  size_t keep = text.size() < units - 1 ? text.size() : units - 1;
  // When the text is cut, a high surrogate at the end would lose its partner, so it is dropped as
  // well.
  if (keep > 0 && keep < text.size() && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
  std::memcpy(out, text.data(), keep * sizeof(char16_t));
  out[keep] = 0;
  return keep;
}

}  // namespace zef
