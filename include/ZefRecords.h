// Records exchanged with the ZEF module through its operation table.
//
// File and wire records are packed and have fixed sizes (checked below); records
// shared with the program that carry pointers keep the native layout.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// A place search result: the same layout in the local databases, in the online
// reply and in the copy handed to the program.
struct PoiRecord {
  char16_t name[32];       // 0: zero-terminated, at most 31 characters
  int32_t categoryCode;    // 64
  int32_t x;               // 68
  int32_t y;               // 72
  int32_t areaCode;        // 76
  uint32_t distance;       // 80: metres from the search centre
  char16_t areaName[20];   // 84
  uint16_t phoneArea;      // 124: 0xFFFF none
  uint16_t phoneExchange;  // 126
  uint16_t phoneLine;      // 128
  uint16_t landMain;       // 130
  uint16_t landSub;        // 132
  uint8_t landKind;        // 134
  uint8_t childCount;      // 135
  uint8_t pointCount;      // 136
  uint8_t reserved[2];     // 137
  uint8_t detailFlag;      // 139: 2 when the place has details
};
static_assert(sizeof(PoiRecord) == 140);
static_assert(offsetof(PoiRecord, categoryCode) == 64 && offsetof(PoiRecord, areaName) == 84);
static_assert(offsetof(PoiRecord, phoneArea) == 124 && offsetof(PoiRecord, detailFlag) == 139);

// A category of the browsing operations.
struct CategoryRecord {
  char16_t name[32];  // cut to 31 characters, terminated
  int32_t code;
  uint8_t listed;
  uint8_t zero[3];
};
static_assert(sizeof(CategoryRecord) == 72);

// One slot of the 19-slot category index table.
struct CategoryIndexSlot {
  uint16_t first;  // 0xFFFF when the slot is empty
  uint16_t count;
};
static_assert(sizeof(CategoryIndexSlot) == 4);

// The memo (post) record, stored as it is in the memo store file.
struct MemoRecord {
  uint32_t memoId;        // 0: 0 = none
  int32_t x;              // 4
  int32_t y;              // 8
  uint32_t areaCode;      // 12
  uint32_t revision;      // 16: time of the last local change, seconds since 1970
  uint32_t imageSize[5];  // 20
  uint32_t thumbSize[5];  // 40
  char16_t writer[21];    // 60
  char16_t title[51];     // 102
  char16_t body[301];     // 204
  char16_t address[51];   // 806
  char16_t phone[16];     // 908
  uint8_t period;         // 940: publishing period choice
  uint8_t visibility;     // 941
  uint8_t changed;        // 942: 1 = changed on the device since the last upload
  uint8_t icon;           // 943
  uint8_t pictureCount;   // 944: 0 to 5
  uint8_t padding[3];     // 945
};
static_assert(sizeof(MemoRecord) == 948);
static_assert(offsetof(MemoRecord, imageSize) == 20 && offsetof(MemoRecord, thumbSize) == 40);
static_assert(offsetof(MemoRecord, writer) == 60 && offsetof(MemoRecord, title) == 102);
static_assert(offsetof(MemoRecord, body) == 204 && offsetof(MemoRecord, address) == 806);
static_assert(offsetof(MemoRecord, phone) == 908 && offsetof(MemoRecord, period) == 940);
static_assert(offsetof(MemoRecord, changed) == 942 && offsetof(MemoRecord, pictureCount) == 944);

enum : uint8_t { kMemoSlotLive = 1, kMemoSlotDeleted = 2 };
// The memo store file: a header of three 32-bit words (format, the time it was made,
// slot count), then the slots one after the other.
constexpr uint32_t kMemoFileHeaderSize = 12;
constexpr uint32_t kMemoMaxPictures = 5;

// The head of one slot of the memo store file; the pictures follow it.
struct MemoSlotHead {
  MemoRecord record;  // 0
  uint8_t state;      // 948: kMemoSlotLive or kMemoSlotDeleted
  uint8_t tail[3];    // 949: carried as they stand
};
static_assert(sizeof(MemoSlotHead) == 952);
static_assert(offsetof(MemoSlotHead, state) == 948);

// A record of the older memo store file (format word 1), followed by at most one
// picture (image, then thumbnail).
struct MemoRecordV1 {
  uint32_t memoId;       // 0
  int32_t x;             // 4
  int32_t y;             // 8
  uint32_t areaCode;     // 12
  uint32_t revision;     // 16
  uint32_t imageSize;    // 20
  uint32_t thumbSize;    // 24
  char16_t writer[11];   // 28
  char16_t title[21];    // 50
  char16_t body[101];    // 92
  char16_t phone[21];    // 294
  char16_t unused1[51];  // 336
  char16_t unused2[51];  // 438
  uint8_t period;        // 540
  uint8_t visibility;    // 541
  uint8_t changed;       // 542
  uint8_t icon;          // 543
  uint8_t slotTail[4];   // 544: state byte and tail of the new slot
};
static_assert(sizeof(MemoRecordV1) == 548);
static_assert(offsetof(MemoRecordV1, writer) == 28 && offsetof(MemoRecordV1, title) == 50);
static_assert(offsetof(MemoRecordV1, body) == 92 && offsetof(MemoRecordV1, phone) == 294);
static_assert(offsetof(MemoRecordV1, unused1) == 336 && offsetof(MemoRecordV1, unused2) == 438);
static_assert(offsetof(MemoRecordV1, period) == 540 && offsetof(MemoRecordV1, slotTail) == 544);

// The item of every memo list and the record the map screen is given to show a memo.
struct MemoSummary {
  uint32_t userNumber;  // 0: 0 for the device's own memos
  uint32_t memoId;      // 4
  uint32_t areaCode;    // 8
  uint32_t revision;    // 12
  uint32_t distance;    // 16: metres from the query centre
  int32_t x;            // 20
  int32_t y;            // 24
  char16_t writer[21];  // 28
  char16_t title[51];   // 70
  uint8_t icon;         // 172
  uint8_t changed;      // 173: local memos only
  uint8_t counter1;     // 174: server lists only
  uint8_t counter2;     // 175
  uint8_t pictureKind;  // 176: 1 without pictures, 2 with
  uint8_t moreRow;      // 177: 0 in every summary the store fills
};
static_assert(sizeof(MemoSummary) == 178);
static_assert(offsetof(MemoSummary, distance) == 16 && offsetof(MemoSummary, x) == 20);
static_assert(offsetof(MemoSummary, y) == 24 && offsetof(MemoSummary, title) == 70);
static_assert(offsetof(MemoSummary, moreRow) == 177);

// A memo of an area reply and of the rectangle view.
struct MemoAreaItem {
  uint32_t userNumber;  // 0
  uint32_t memoId;      // 4
  int32_t x;            // 8
  int32_t y;            // 12
  uint8_t icon;         // 16
  uint8_t pictureKind;  // 17: 1 or 2
};
static_assert(sizeof(MemoAreaItem) == 18);

// One user of the nearby list.
struct FriendPosition {
  uint32_t userNumber;  // 0
  int32_t x;            // 4
  int32_t y;            // 8
  uint32_t distance;    // 12: metres; 0 when the user's x or y is 0
  char16_t name[21];    // 16
};
static_assert(sizeof(FriendPosition) == 58);

// The records about one user filled by the friend service's user requests. Each owns
// the buffers its pointers name (new[] arrays, freed by the caller with delete[]); the
// values and texts without a fixed meaning are carried as the server sent them.
struct UserProfile {
  uint32_t value1;     // 0
  uint32_t value2;     // 4
  uint32_t value3;     // 8
  char16_t name[21];   // 12
  char16_t text2[31];  // 54
  uint8_t bytes[4];    // 116
  uint32_t value4;     // 120
  char16_t text3[16];  // 124
  char16_t text4[51];  // 156
  char16_t text5[51];  // 258
  uint32_t tailSize;   // 360
  uint8_t* tail;       // 364
};
static_assert(sizeof(UserProfile) == 364 + sizeof(void*));
static_assert(offsetof(UserProfile, bytes) == 116 && offsetof(UserProfile, text3) == 124);
static_assert(offsetof(UserProfile, tailSize) == 360);

struct UserSummary {
  uint32_t userNumber;  // 0
  uint32_t value2;      // 4
  uint32_t value3;      // 8
  uint32_t value4;      // 12
  uint32_t value5;      // 16
  char16_t name[21];    // 20
  char16_t status[31];  // 62
  uint32_t value6;      // 124
  uint32_t blobSize;    // 128
  uint8_t* blob;        // 132: the picture
};
static_assert(sizeof(UserSummary) == 132 + sizeof(void*));
static_assert(offsetof(UserSummary, status) == 62 && offsetof(UserSummary, blobSize) == 128);

struct UserDetail {
  uint32_t userNumber;  // 0
  uint32_t value2;      // 4
  uint32_t value3;      // 8
  uint32_t value4;      // 12
  uint32_t value5;      // 16
  char16_t name[21];    // 20
  char16_t text2[51];   // 62
  char16_t text3[51];   // 164
  uint8_t bytes[2];     // 266
  char16_t text4[16];   // 268
  uint32_t dataSize;    // 300
  char16_t* longText1;  // 304: length1 + 1 units, terminated
  char16_t* longText2;  // length2 + 1 units, terminated
  uint8_t* data;
  uint8_t length1;  // the long texts' lengths in bytes as sent
  uint8_t length2;
  uint8_t byteA;
  uint8_t byteB;
};
static_assert(sizeof(UserDetail) == 304 + 3 * sizeof(void*) + 4);
static_assert(offsetof(UserDetail, bytes) == 266 && offsetof(UserDetail, text4) == 268);
static_assert(offsetof(UserDetail, dataSize) == 300 && offsetof(UserDetail, longText1) == 304);

#pragma pack(pop)

// The program's record buffer of one memo: the slot head, then the pictures that
// the buffer owns (lengths in the record's size fields). Buffers that the module
// allocates for the caller (pictures, preview and friend blobs) are new[] arrays:
// the caller frees them with delete[].
struct MemoRecordBuffer {
  MemoRecord record;
  uint8_t tail[4];  // the slot's state byte and tail bytes
  uint8_t* images[5];
  uint8_t* thumbs[5];
};
static_assert(offsetof(MemoRecordBuffer, tail) == 948 && offsetof(MemoRecordBuffer, images) == 952);

// The preview of a memo; the blob (a thumbnail JPEG) belongs to the caller once filled.
struct MemoPreview {
  uint32_t userNumber;
  uint32_t memoId;
  uint32_t areaCode;
  uint32_t revision;
  uint32_t blobSize;
  int32_t x;
  int32_t y;
  char16_t title[51];
  char16_t writer[21];
  uint8_t icon;
  uint8_t counter1;
  uint8_t counter2;
  uint8_t* blob;
};

// A comment of the comment list; copies handed out carry their own blob.
struct CommentRecord {
  uint32_t id1;
  uint32_t id2;
  uint32_t blobSize;
  char16_t writer[21];
  char16_t text[301];
  uint8_t* blob;
};

// One friend; shared with the program, which copies and frees it by the same rules.
struct FriendRecord {
  uint32_t userNumber;
  int32_t value1;
  int32_t value2;
  uint32_t blobSize;
  uint32_t distance;  // metres from the reference point; 0 when x or y is 0
  int32_t x;
  int32_t y;
  char16_t name[21];
  char16_t status[31];
  uint8_t* blob;
  uint8_t locationPrivate;  // 1: the friend keeps the location private
};

// The caller's record of a new comment: the head of its "MME15" body with the text
// given by pointer. The store ignores the first six bytes and writes the code itself.
#pragma pack(push, 1)
struct CommentPostRequest {
  uint8_t head[6];         // 0
  uint32_t writer;         // 6: writer's user number of the post
  uint32_t memoId;         // 10
  uint32_t sessionNumber;  // 14
  uint32_t time;           // 18: seconds since 1970
  const char16_t* text;    // 22: UTF-16, zero-terminated, owned by the caller; null or empty: no text
  uint32_t last;           // 22 + pointer size: 0
};
#pragma pack(pop)
static_assert(offsetof(CommentPostRequest, writer) == 6 && offsetof(CommentPostRequest, time) == 18);
static_assert(offsetof(CommentPostRequest, text) == 22);
static_assert(sizeof(CommentPostRequest) == 26 + sizeof(void*));

// Records of operations that are not part of this module yet.
struct AddressItem;
struct AddressText;
struct AddressHit;
struct AddressGroupTable;
struct DetailRecord;

// ---- Address database records ----

// Address database records; texts are UTF-16, zero-terminated, at most 31 characters.
#pragma pack(push, 1)
// One item of the browse list (GetAddressItem).
struct AddressItem {
  char16_t name[32];       // 0
  char16_t shortName[32];  // 64: level 1 only
  uint32_t value1;         // 128: items without children only
  uint32_t value2;         // 132: items without children only
  uint32_t code;           // 136
  uint32_t secondCode;     // 140: levels 3 and 4 only
  uint8_t hasChildren;     // 144
};
// A search hit (GetAddressSearchHit).
struct AddressHit {
  uint32_t id;        // 0
  uint32_t areaCode;  // 4
  int32_t x;          // 8
  int32_t y;          // 12
  char16_t text[32];  // 16
};
// Two texts of an area (GetAddressText): text A and the short-form text B.
struct AddressText {
  char16_t textA[32];  // 0
  char16_t textB[32];  // 64
};
// The group table of a browse level: entry 0 stands for all items, 1 to 14 for the
// basic initial consonants, 15 for digits and capitals; {0xFFFF, 0} when empty.
struct AddressGroupEntry {
  uint16_t first;
  uint16_t count;
};
struct AddressGroupTable {
  AddressGroupEntry entries[19];
};
#pragma pack(pop)
static_assert(sizeof(AddressItem) == 145 && offsetof(AddressItem, value1) == 128);
static_assert(offsetof(AddressItem, code) == 136 && offsetof(AddressItem, hasChildren) == 144);
static_assert(sizeof(AddressHit) == 80 && offsetof(AddressHit, text) == 16);
static_assert(sizeof(AddressText) == 128 && offsetof(AddressText, textB) == 64);
static_assert(sizeof(AddressGroupTable) == 76);

// ---- POI detail database records ----

// The units of the caller's buffer for a place's long detail text: at most 4095
// characters and the terminator.
constexpr int kDetailTextUnits = 4096;

// One place of the POI detail database with its display texts.
#pragma pack(push, 1)
struct DetailRecord {
  char16_t name[64];       // 0: at most 63 characters, terminated
  char16_t address[64];    // 128: at most 63 characters, terminated
  char16_t telephone[14];  // 256: at most 13 characters, terminated
  int32_t areaCode;        // 284
  int32_t categoryCode;    // 288
  uint8_t reserved[4];     // 292
  int32_t x;               // 296
  int32_t y;               // 300
  uint32_t extraValue;     // 304
  uint8_t kind;            // 308
  char16_t* text;          // 309: the caller's buffer of kDetailTextUnits units
};
#pragma pack(pop)
static_assert(offsetof(DetailRecord, address) == 128 && offsetof(DetailRecord, telephone) == 256);
static_assert(offsetof(DetailRecord, areaCode) == 284 && offsetof(DetailRecord, categoryCode) == 288);
static_assert(offsetof(DetailRecord, x) == 296 && offsetof(DetailRecord, extraValue) == 304);
static_assert(offsetof(DetailRecord, kind) == 308 && offsetof(DetailRecord, text) == 309);

// ---- History list records ----

// A keyword of the input history as the list hands it out.
#pragma pack(push, 1)
struct InputHistoryEntry {
  char16_t keyword[31];  // 0: upper case, zero-terminated, at most 30 characters
  uint8_t spare[2];      // 62
  uint8_t block[32];     // 64: the caller's block stored with the keyword
  uint8_t kind;          // 96
  uint8_t tail[3];       // 97
};
#pragma pack(pop)
static_assert(sizeof(InputHistoryEntry) == 100);
static_assert(offsetof(InputHistoryEntry, block) == 64 && offsetof(InputHistoryEntry, kind) == 96);

// ---- Camera file records ----

// A user camera as the camera lists hand it out. The data bytes belong to the record:
// the copy that Zef::GetCameraListItem fills carries its own copy, which the caller
// frees with delete[].
struct CameraRecord {
  uint32_t recordId;  // unique within its file
  int32_t x;
  int32_t y;
  char16_t name[32];  // at most 31 characters, terminated
  char16_t text[16];  // at most 15 characters, terminated
  uint16_t distance;  // metres; filled only in the results of a radius search
  uint8_t kind;
  uint8_t second;
  uint32_t dataSize;
  uint8_t* data;  // null when dataSize is 0
};
static_assert(offsetof(CameraRecord, name) == 12 && offsetof(CameraRecord, distance) == 108);

// ---- Theme place file records ----

// A listed place of a theme place file, as Zef::GetThemePoi copies it.
struct ThemePoiItem {
  uint8_t kind;        // 0: the low byte of the place's kind value
  uint8_t spare;       // 1: left as the caller set it
  uint16_t areaIndex;  // 2: the POI database's area leaf, 0xFFFF when unknown
  int32_t x;           // 4
  int32_t y;           // 8
  char16_t name[64];   // 12: at most 31 characters, the rest zero
};
static_assert(sizeof(ThemePoiItem) == 140 && offsetof(ThemePoiItem, name) == 12);

// A place's detail, as Zef::GetThemePoiDetail fills it. The description is a new
// buffer the caller frees with delete[].
struct ThemePoiDetail {
  char16_t name[64];     // at most 31 characters
  char16_t address[64];  // at most 63 characters, or "정보 없음"
  char16_t phone[15];    // at most 14 characters, or "정보없음"
  int32_t x;
  int32_t y;
  char16_t* description;  // zero-terminated, or "정보없음"
};
