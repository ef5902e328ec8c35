/*
 * Keeps two lists of users, friends and nearby positions, each with its own cursor, and fetches
 * them and single user records from the friend service. A request stamps the caller's buffer,
 * sends a copy through ContentExchange and decodes the packed little-endian reply in a callback,
 * before the exchange frees it. The friend list is reached through order_, a table of positions
 * that sorting rebuilds while the records stay in place. The mutex lock_ guards lists and cursors;
 * it is not held when an exchange starts, because the callbacks take it themselves.
 */
#include "content/FriendClient.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "content/ContentExchange.h"
#include "search/ZefUtil.h"

namespace zef {

namespace {

// Built byte by byte, so neither the alignment of `p` nor the host's byte order matters: 78 56 34
// 12 gives 0x12345678. Widening to uint32_t first keeps the shift by 24 out of the sign bit of an
// int.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A multibyte field of the reply into a UTF-16 field of `units` (cut to fit,
// terminated). The field may lie unaligned in a packed record: it is written by bytes.
void TextAt(void* field, size_t units, const uint8_t* reply, size_t at, size_t bytes) {
  // `units` must not exceed 64, the room in this buffer. The macro below takes it from the size of
  // the target field, so a longer field needs a larger buffer here.
  char16_t text[64];
  FromMultibyteField(text, units, reinterpret_cast<const char*>(reply + at), bytes);
  std::memcpy(field, text, units * sizeof(char16_t));
}
// Finds the field by its offset from the record's start instead of forming a char16_t pointer to
// it, which could be misaligned. The unit count follows the declared array, so resizing a field
// changes where its text is cut.
#define ZEF_TEXT(record, field, reply, at, bytes)                                   \
  TextAt(reinterpret_cast<uint8_t*>(&(record)) + offsetof(decltype(record), field), \
         sizeof((record).field) / sizeof(char16_t), reply, at, bytes)

// The caller's request buffer takes the code, byte 5 = 1 and `zeros` zero bytes at
// `zeroAt`; the body sent is a copy of its first `size` bytes.
std::vector<uint8_t> RequestBody(uint8_t* request, const char* code, size_t size, size_t zeroAt) {
  // Five bytes leave out the terminator of `code`, and byte 5 is set next. With size 30 and zeroAt
  // 26, bytes 6 to 25 remain the caller's and 26 to 29 become zero. The caller's buffer must hold
  // `size` bytes.
  std::memcpy(request, code, 5);
  request[5] = 1;
  std::memset(request + zeroAt, 0, size - zeroAt);
  return std::vector<uint8_t>(request, request + size);
}

// new[] copy of `size` bytes, or null for 0 bytes; `ok` turns false when it cannot be made.
uint8_t* CopyBytes(const uint8_t* from, size_t size, bool* ok) {
  // Null with `ok` untouched means there was nothing to copy, so callers must test `ok` and not
  // the pointer. As `ok` is never set back to true, several copies can share one flag.
  if (size == 0) return nullptr;
  uint8_t* p = new (std::nothrow) uint8_t[size];
  if (p == nullptr) {
    *ok = false;
    return nullptr;
  }
  std::memcpy(p, from, size);
  return p;
}

// A long text of `bytes` bytes into a new[] buffer of bytes + 1 units.
char16_t* LongText(const uint8_t* from, size_t bytes, bool* ok) {
  // An empty text still gets a buffer of one unit for the terminator, so null here means only that
  // the allocation failed.
  char16_t* p = new (std::nothrow) char16_t[bytes + 1];
  if (p == nullptr) {
    *ok = false;
    return nullptr;
  }
  FromMultibyteField(p, bytes + 1, reinterpret_cast<const char*>(from), bytes);
  return p;
}

constexpr size_t kListReplyHead = 12;
constexpr size_t kNearbyItem = 33;
constexpr size_t kFriendItem = 107;
constexpr size_t kUserRequest = 18;
constexpr size_t kProfileFixed = 359;
constexpr size_t kSummaryFixed = 120;
constexpr size_t kDetailFixed = 304;

// The head every user record reply shares: long enough and status 0.
bool UserReplyHead(const uint8_t* reply, size_t length, size_t fixed) {
  // The null and length tests come first, so byte 5 is read only when it exists. `fixed` also
  // covers the size fields that callers read next.
  return reply != nullptr && length >= fixed && reply[5] == 0;
}

}  // namespace

// Releases only the blob, not the record itself. Clearing the pointer makes a second call on the
// same record harmless.
void FreeFriendRecord(FriendRecord* record) {
  if (record == nullptr) return;
  delete[] record->blob;
  record->blob = nullptr;
}

// The blob is copied before `to` is touched, so a failed allocation leaves `to` unchanged. On
// success the old contents of `to` are overwritten without being freed, so it must not own a blob
// at that point.
bool CopyFriendRecord(FriendRecord* to, const FriendRecord& from) {
  uint8_t* blob = nullptr;
  if (from.blob != nullptr && from.blobSize != 0) {
    blob = new (std::nothrow) uint8_t[from.blobSize];
    if (blob == nullptr) return false;
    std::memcpy(blob, from.blob, from.blobSize);
  }
  *to = from;
  to->blob = blob;
  // Keeps the pair consistent: a record without a blob reports size 0, even if the source had a
  // null blob with a size.
  if (blob == nullptr) to->blobSize = 0;
  return true;
}

CFriendClient::CFriendClient() : ZefObject(ObjectKind::FriendClient) {}

CFriendClient::~CFriendClient() {
  for (FriendRecord& f : friends_) FreeFriendRecord(&f);
}

CFriendClient* CFriendClient::Create() { return new (std::nothrow) CFriendClient; }

// Selects the cursor and the length it runs over, so that the five moves below share one choice.
// The caller must hold lock_, since the pointer leads into guarded state. For an unknown type
// `count` is left alone.
ListCursor* CFriendClient::Cursor(int32_t type, size_t* count) {
  if (type == 1) {
    *count = order_.size();
    return &friendCursor_;
  }
  if (type == 2) {
    *count = nearby_.size();
    return &nearbyCursor_;
  }
  return nullptr;
}

// The count is read under the same lock as the move, so a reply that replaces the list cannot come
// between them. The other moves work alike.
int CFriendClient::First(int32_t type) {
  std::lock_guard<std::mutex> hold(lock_);
  size_t count = 0;
  ListCursor* cursor = Cursor(type, &count);
  return cursor != nullptr ? cursor->First(count) : 0;
}
int CFriendClient::Next(int32_t type) {
  std::lock_guard<std::mutex> hold(lock_);
  size_t count = 0;
  ListCursor* cursor = Cursor(type, &count);
  return cursor != nullptr ? cursor->Next(count) : 0;
}
int CFriendClient::Prev(int32_t type) {
  std::lock_guard<std::mutex> hold(lock_);
  size_t count = 0;
  ListCursor* cursor = Cursor(type, &count);
  return cursor != nullptr ? cursor->Prev(count) : 0;
}
int CFriendClient::Go(int32_t index, int32_t type) {
  std::lock_guard<std::mutex> hold(lock_);
  size_t count = 0;
  ListCursor* cursor = Cursor(type, &count);
  return cursor != nullptr ? cursor->Go(count, index) : 0;
}
int CFriendClient::Last(int32_t type) {
  std::lock_guard<std::mutex> hold(lock_);
  size_t count = 0;
  ListCursor* cursor = Cursor(type, &count);
  return cursor != nullptr ? cursor->Last(count) : 0;
}

int CFriendClient::GetItem(void* out, int32_t type) {
  if (out == nullptr) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  size_t count = 0;
  ListCursor* cursor = Cursor(type, &count);
  // An empty list fails here even though its cursor stands at 0, because 0 is not below a count of
  // 0.
  if (cursor == nullptr || cursor->position < 0 || static_cast<size_t>(cursor->position) >= count) return 0;
  if (type == 2) {
    std::memcpy(out, &nearby_[cursor->position], sizeof(FriendPosition));
    return 1;
  }
  // The cursor counts places in the sorted order, and order_ gives the record's position in
  // friends_. With order_ = {2, 0, 1}, cursor 0 reads friends_[2].
  uint32_t item = order_[cursor->position];
  if (item >= friends_.size()) return 0;
  return CopyFriendRecord(static_cast<FriendRecord*>(out), friends_[item]) ? 1 : 0;
}

int CFriendClient::Sort(int32_t order) {
  std::lock_guard<std::mutex> hold(lock_);
  return SortLocked(order);
}

// Expects lock_ to be held already. ReadFriends calls it while holding the lock, and taking a
// std::mutex twice on one thread is not allowed.
int CFriendClient::SortLocked(int32_t order) {
  std::vector<uint32_t> positions(friends_.size());
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<uint32_t>(i);
  auto before = [&](uint32_t a, uint32_t b) {
    if (order == 1) return friends_[a].distance < friends_[b].distance;
    return CompareTexts(friends_[a].name, friends_[b].name) < 0;
  };
  // Exchange sort (not stable), like the memo lists.
  for (size_t i = 0; i < positions.size(); ++i) {
    // After each inner pass, place i holds the smallest of the remaining entries. Distances 30,
    // 10, 20 become 10, 30, 20 and then 10, 20, 30. The work grows with the square of the list's
    // length.
    for (size_t j = i + 1; j < positions.size(); ++j) {
      if (before(positions[j], positions[i])) std::swap(positions[i], positions[j]);
    }
  }
  order_.swap(positions);
  // The old position would point at another record after reordering, so the cursor starts over.
  friendCursor_.position = 0;
  return 1;
}

// ---- list requests

int32_t CFriendClient::RequestList(uint8_t* request, int32_t x, int32_t y, int32_t type, int32_t* countOut) {
  // Stays 0 unless a list was really replaced. A reply with a non-zero status gives result 1 and
  // count 0 while the old list remains.
  if (countOut != nullptr) *countOut = 0;
  if ((type != 1 && type != 2) || request == nullptr) return kNoRemoteAccess;
  int32_t result = 0;
  size_t filled = 0;  // the list's count when a reply with status 0 replaced it
  if (type == 2) {
    {
      // The inner block releases the lock before the exchange; held any longer, it would deadlock
      // with the reader, which locks again. The cursor is rewound even if the request then fails.
      std::lock_guard<std::mutex> hold(lock_);
      nearbyCursor_.position = 0;
    }
    const std::vector<uint8_t> body = RequestBody(request, "MPS01", 30, 26);
    // The centre of the rectangle, on unsigned values as the server's coordinates are.
    const uint32_t cx = (Le32(request + 10) + Le32(request + 18)) / 2;
    // The corners are read from the caller's bytes 10 to 25, which RequestBody leaves alone.
    // Corners 100 and 300 on an axis give a centre of 200.
    const uint32_t cy = (Le32(request + 14) + Le32(request + 22)) / 2;
    result = ContentExchange(remote_, kFriendService, body, [&](const uint8_t* reply, size_t length) {
      return ReadNearby(reply, length, cx, cy, &filled);
    });
  } else {
    {
      std::lock_guard<std::mutex> hold(lock_);
      friendCursor_.position = 0;
    }
    const std::vector<uint8_t> body = RequestBody(request, "MPS02", 14, 10);
    result = ContentExchange(remote_, kFriendService, body, [&](const uint8_t* reply, size_t length) {
      return ReadFriends(reply, length, x, y, &filled);
    });
  }
  // The count comes from a 16-bit field in the reply, so it is at most 65535 and fits an int32_t.
  if (result == 1 && countOut != nullptr) *countOut = static_cast<int32_t>(filled);
  return result;
}

int32_t CFriendClient::ReadNearby(const uint8_t* reply, size_t length, uint32_t centreX, uint32_t centreY,
                                  size_t* filled) {
  // The announced count is only an upper limit, and the loop also stops at the last whole item.
  // With count 3 and 78 bytes, two items are read, as 12 + 33 * 2 is exactly 78.
  if (reply == nullptr || length < kListReplyHead) return kBadReply;
  if (reply[5] != 0) return 1;  // the list stays as it was
  const size_t count = Le16(reply + 6);
  std::vector<FriendPosition> list;
  for (size_t i = 0; i < count && kListReplyHead + kNearbyItem * (i + 1) <= length; ++i) {
    const uint8_t* item = reply + kListReplyHead + kNearbyItem * i;
    FriendPosition p{};
    p.userNumber = Le32(item);
    p.x = static_cast<int32_t>(Le32(item + 4));
    p.y = static_cast<int32_t>(Le32(item + 8));
    // A position with a zero coordinate is not measured and keeps its initial distance.
    if (p.x != 0 && p.y != 0)
      p.distance = MapDistanceMetres(static_cast<int32_t>(centreX), static_cast<int32_t>(centreY), p.x, p.y);
    ZEF_TEXT(p, name, item, 12, 21);
    list.push_back(p);
  }
  // Decoding runs without the lock on a local list, so readers wait only for the swap. The old
  // entries are destroyed with `list` on return.
  std::lock_guard<std::mutex> hold(lock_);
  nearby_.swap(list);
  nearbyCursor_.position = 0;
  *filled = nearby_.size();
  return 1;
}

int32_t CFriendClient::ReadFriends(const uint8_t* reply, size_t length, int32_t x, int32_t y, size_t* filled) {
  if (reply == nullptr || length < kListReplyHead) return kBadReply;
  if (reply[5] != 0) return 1;
  const size_t count = Le16(reply + 6);
  std::vector<FriendRecord> list;
  size_t at = kListReplyHead;
  for (size_t i = 0; i < count; ++i) {
    // `at` never passes `length`, so the subtraction cannot wrap. An incomplete item ends the loop
    // and the records before it are kept.
    if (length - at < kFriendItem) break;
    const uint8_t* item = reply + at;
    const uint32_t blobSize = Le32(item + 103);
    // The blob must lie inside the reply; compared with what is left, so no sum wraps.
    if (blobSize > length - at - kFriendItem) break;
    FriendRecord f{};
    f.userNumber = Le32(item);
    f.locationPrivate = item[4];
    f.x = static_cast<int32_t>(Le32(item + 5));
    f.y = static_cast<int32_t>(Le32(item + 9));
    ZEF_TEXT(f, name, item, 13, 21);
    ZEF_TEXT(f, status, item, 34, 61);
    f.value1 = static_cast<int32_t>(Le32(item + 95));
    f.value2 = static_cast<int32_t>(Le32(item + 99));
    if (f.x != 0 && f.y != 0) f.distance = MapDistanceMetres(x, y, f.x, f.y);
    bool ok = true;
    f.blob = CopyBytes(item + kFriendItem, blobSize, &ok);
    if (!ok) break;
    f.blobSize = blobSize;
    list.push_back(f);
    // Items vary in length, so the next one starts after this blob. A blob of 11 bytes in the item
    // at 12 puts the next at 12 + 107 + 11 = 130.
    at += kFriendItem + blobSize;
  }
  std::lock_guard<std::mutex> hold(lock_);
  // The old blobs must be released before the swap, because destroying the vector of records would
  // not free them.
  for (FriendRecord& f : friends_) FreeFriendRecord(&f);
  friends_.swap(list);
  // order_ still describes the old list and must be rebuilt under the same lock, or its positions
  // would not match the new records. A fresh list is thus always ordered by distance.
  SortLocked(1);
  *filled = friends_.size();
  return 1;
}

// ---- the records about one user

int32_t CFriendClient::RequestProfile(uint8_t* request, UserProfile* out) {
  if (request == nullptr || out == nullptr) return kNoRemoteAccess;
  const std::vector<uint8_t> body = RequestBody(request, "MPS03", kUserRequest, 14);
  return ContentExchange(remote_, kFriendService, body, [&](const uint8_t* r, size_t length) -> int32_t {
    if (!UserReplyHead(r, length, kProfileFixed)) return kBadReply;
    const uint32_t tailSize = Le32(r + 351);
    // The tail must fill the rest of the reply exactly: 400 bytes need a tail size of 41. The head
    // check ensures the subtraction does not wrap.
    if (length - kProfileFixed != tailSize) return kBadReply;
    bool ok = true;
    // The tail must be copied because ContentExchange frees the reply once this callback returns.
    uint8_t* tail = CopyBytes(r + kProfileFixed, tailSize, &ok);
    if (!ok) return kBadReply;
    std::lock_guard<std::mutex> hold(lock_);
    UserProfile p{};
    p.value1 = Le32(r + 6);
    p.value2 = Le32(r + 10);
    p.value3 = Le32(r + 14);
    ZEF_TEXT(p, name, r, 18, 21);
    ZEF_TEXT(p, text2, r, 39, 61);
    std::memcpy(p.bytes, r + 100, 4);
    p.value4 = Le32(r + 104);
    ZEF_TEXT(p, text3, r, 108, 41);
    ZEF_TEXT(p, text4, r, 149, 101);
    ZEF_TEXT(p, text5, r, 250, 101);
    p.tailSize = tailSize;
    p.tail = tail;
    // The record is completed locally and stored in one step, so every failure above leaves `out`
    // untouched. A pointer already in `out` is overwritten, not freed.
    std::memcpy(out, &p, sizeof p);
    return 1;
  });
}

int32_t CFriendClient::RequestSummary(uint8_t* request, UserSummary* out) {
  if (request == nullptr || out == nullptr) return kNoRemoteAccess;
  const std::vector<uint8_t> body = RequestBody(request, "MPS04", kUserRequest, 14);
  return ContentExchange(remote_, kFriendService, body, [&](const uint8_t* r, size_t length) -> int32_t {
    if (!UserReplyHead(r, length, kSummaryFixed)) return kBadReply;
    const uint32_t blobSize = Le32(r + 112);
    // Missing and surplus bytes are both refused: with a blob size of 30 only a reply of 150 bytes
    // passes.
    if (length - kSummaryFixed != blobSize) return kBadReply;
    bool ok = true;
    uint8_t* blob = CopyBytes(r + kSummaryFixed, blobSize, &ok);
    if (!ok) return kBadReply;
    std::lock_guard<std::mutex> hold(lock_);
    UserSummary s{};
    s.userNumber = Le32(r + 6);
    s.value2 = Le32(r + 10);
    s.value3 = Le32(r + 14);
    ZEF_TEXT(s, name, r, 18, 21);
    s.value4 = Le32(r + 39);
    s.value5 = Le32(r + 43);
    ZEF_TEXT(s, status, r, 47, 61);
    s.value6 = Le32(r + 108);
    s.blobSize = blobSize;
    s.blob = blob;
    std::memcpy(out, &s, sizeof s);
    return 1;
  });
}

int32_t CFriendClient::RequestDetail(uint8_t* request, UserDetail* out) {
  if (request == nullptr || out == nullptr) return kNoRemoteAccess;
  const std::vector<uint8_t> body = RequestBody(request, "MPS05", kUserRequest, 14);
  return ContentExchange(remote_, kFriendService, body, [&](const uint8_t* r, size_t length) -> int32_t {
    if (!UserReplyHead(r, length, kDetailFixed)) return kBadReply;
    const size_t length1 = r[294];
    const size_t length2 = r[295];
    const uint64_t dataSize = Le32(r + 296);
    // Summed in 64 bits so that a huge data size cannot wrap round to a match. Lengths 10 and 20
    // with 100 data bytes need a reply of 434 bytes.
    if (uint64_t{length} - kDetailFixed != length1 + length2 + dataSize) return kBadReply;
    bool ok = true;
    const uint8_t* at = r + kDetailFixed;
    char16_t* text1 = LongText(at, length1, &ok);
    char16_t* text2 = LongText(at + length1, length2, &ok);
    uint8_t* data = CopyBytes(at + length1 + length2, static_cast<size_t>(dataSize), &ok);
    // One test serves all three allocations. Whichever succeeded are released, and delete[]
    // ignores the null ones.
    if (!ok) {
      delete[] text1;
      delete[] text2;
      delete[] data;
      return kBadReply;
    }
    std::lock_guard<std::mutex> hold(lock_);
    UserDetail d{};
    d.userNumber = Le32(r + 6);
    d.byteB = r[10];
    d.value2 = Le32(r + 11);
    d.value3 = Le32(r + 15);
    ZEF_TEXT(d, name, r, 19, 21);
    d.value4 = Le32(r + 40);
    d.byteA = r[44];
    d.value5 = Le32(r + 45);
    ZEF_TEXT(d, text4, r, 49, 41);
    ZEF_TEXT(d, text2, r, 90, 101);
    ZEF_TEXT(d, text3, r, 191, 101);
    d.bytes[0] = r[292];
    d.bytes[1] = r[293];
    // Each length was read from a single byte, so narrowing it back loses nothing. They count
    // bytes in the reply, not UTF-16 units in the converted texts.
    d.length1 = static_cast<uint8_t>(length1);
    d.length2 = static_cast<uint8_t>(length2);
    d.dataSize = static_cast<uint32_t>(dataSize);
    // From here the three buffers belong to the caller, who releases each with delete[].
    d.longText1 = text1;
    d.longText2 = text2;
    d.data = data;
    std::memcpy(out, &d, sizeof d);
    return 1;
  });
}

}  // namespace zef
