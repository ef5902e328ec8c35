// Shared helpers of the search module and the user content store: linked lists,
// UTF-16 texts, Hangul, phone keywords, the map grid, distances, comparison
// functions for qsort, binary searches, category keys and code page fields.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zef {

// ---- lists of 32-bit values (a 16-bit value lives in the low half)
struct ListNode {
  uint32_t value;
  ListNode* prev;
  ListNode* next;
};
struct ValueList {
  ListNode* head = nullptr;
  ListNode* tail = nullptr;
  uint32_t count = 0;
};
void ClearList(ValueList* list);
// Both return false when no node could be allocated.
bool AppendListItem(ValueList* list, uint32_t value);
bool AppendShortItem(ValueList* list, uint16_t value);
ListNode* FindListItem(const ValueList* list, uint32_t value);

// ---- texts
void CopyWideText(char16_t* destination, const char16_t* source);
// A new copy (delete[] by the caller); null for null.
char16_t* DuplicateWideText(const char16_t* text);
// Removes leading and trailing blanks in place; 0 for no text, else 1.
int TrimBlanks(char16_t* text);
// A new copy (delete[]) keeping digits, A-Z, syllables, initial consonants and "&";
// the buffer holds at least 5 characters. Null for null.
char16_t* FilterNameChars(const char16_t* text);

// Word buffers for SplitWords: `count` zeroed buffers of `characters` units each.
struct WordBuffers {
  char16_t** words = nullptr;
  int32_t count = 0;
  int32_t characters = 0;
};
WordBuffers* AllocWordBuffers(int32_t count, int32_t characters);
void FreeWordBuffers(WordBuffers* buffers);
// Separator 0 = U+0020, 1 = ':'. Skips one leading separator and copies the words
// into the buffers. Returns the number of words, or 0 when there would be more than
// `maximum` (or than the buffers), a word does not fit its buffer with its
// terminator, or the text ends with the separator.
int32_t SplitWords(WordBuffers* buffers, const char16_t* text, int separator, int32_t maximum);

// ---- Hangul
constexpr char16_t kSyllableFirst = 0xAC00;
constexpr char16_t kSyllableLast = 0xD7A3;
constexpr char16_t kInitialFirst = 0x1100;
constexpr char16_t kInitialLast = 0x1112;
// U+10FF: what the compound final-only consonants become; it matches no name.
constexpr char16_t kNoInitial = 0x10FF;

inline bool IsInitialConsonant(char16_t c) { return c >= kInitialFirst && c <= kInitialLast; }
inline bool IsNotSyllable(char16_t c) { return c < kSyllableFirst || c > kSyllableLast; }
int HasInitialConsonant(const char16_t* text);
// For a syllable: writes its initial consonant and returns 1. Other characters have
// no initial consonant: 0 is written and returned.
int InitialConsonantOf(char16_t syllable, char16_t* initial);
// For a syllable: initial, medial and final (U+0020 for none), result 1; for A-Z all
// three are 0xFFFF, result 1; other characters give 0, 0, 0 and result 0.
int DecomposeSyllable(char16_t c, char16_t* initial, char16_t* medial, char16_t* final);
// The group 0 to 20 of a medial vowel, with similar vowels folded together.
int VowelGroup(char16_t medial);
// `out` must hold the text and its terminator.
void NormaliseConsonants(const char16_t* text, char16_t* out);
// The same as a string; empty for none.
std::u16string NormalisedConsonants(const char16_t* text);
int MatchInitialConsonants(const char16_t* pattern, const char16_t* text, int32_t count);
int FindWithInitialConsonants(const char16_t* pattern, const char16_t* text, int32_t patternLength, int32_t textLength);
void ToInitialConsonants(const char16_t* source, char16_t* out, int32_t count);
void DecomposeText(const char16_t* source, char16_t* initials, char16_t* medials, char16_t* finals, int32_t count);

// ---- phone keywords
int IsPhoneKeyword(const char16_t* text);
// Rewrites a phone keyword in place as its digits joined by "-". The buffer must hold
// at least kPhoneFormatUnits units; 0 (text unchanged) when the test fails or the
// buffer is smaller.
constexpr size_t kPhoneFormatUnits = 14;
int FormatPhoneKeyword(char16_t* text, size_t capacity);

// ---- map grid and distances (1/360000 degree)
constexpr int32_t kGridStepX = 10200;
constexpr int32_t kGridStepY = 10000;
// 1 with cell = row | column << 8; 0 when the column or row is below 0 or above 255.
int PointToGridCell(int32_t x, int32_t y, uint16_t* cell);
void RectToGridCells(ValueList* list, int32_t left, int32_t top, int32_t right, int32_t bottom);
double PointDistance(double x1, double y1, double x2, double y2);
// MapDistance in metres.
uint32_t MapDistanceMetres(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// ---- comparison functions for qsort
int CompareInt32(const void* a, const void* b);
int CompareWordAt0(const void* a, const void* b);
int CompareWordAt4(const void* a, const void* b);
int CompareUInt16(const void* a, const void* b);
int CompareShortAt108(const void* a, const void* b);
// Elements that begin with a zero-terminated UTF-16 text (or hold one at byte 12).
int CompareWideText(const void* a, const void* b);
int CompareWideTextAt12(const void* a, const void* b);
// 12-byte records by their third word, equal third words by their second.
int CompareTriple(const void* a, const void* b);
// UTF-16 code-unit order; a text that ends first sorts before.
int CompareTexts(const char16_t* a, const char16_t* b);

// ---- binary searches over ascending arrays: the index of the value, or -1
int32_t BinarySearch32(const uint32_t* values, uint32_t count, uint32_t value);
int32_t BinarySearch16(const uint16_t* values, uint32_t count, uint16_t value);

// ---- category key: (group << 24) | (class << 16) | (kind << 8) | low byte, or
// code << 8 | low byte when `raw` is set.
uint32_t PackCategoryKey(uint32_t code, uint8_t lowByte, int raw);

// ---- multibyte fields of the system code page (CP949)
// Zero-fills the field and converts the text into it, keeping at most
// fieldSize - 1 bytes (the field always ends in a zero byte) and never cutting a
// character in half. Returns the bytes written without the zero.
size_t ToMultibyteField(char* field, size_t fieldSize, const char16_t* text);
// Converts at most `maxBytes` bytes (up to the first zero byte) into `units` UTF-16
// units with the terminator; a cut never splits a character or a surrogate pair.
// Returns the units written without the terminator.
size_t FromMultibyteField(char16_t* out, size_t units, const char* bytes, size_t maxBytes);

}  // namespace zef
