/*
 * Builds binary requests for the memo server, sends them through ContentExchange, and turns the
 * replies into lists held by CMemoStore or into records handed to the caller. The exported
 * functions at the end resolve the store handle and pass on to MemoRequests, which puts a
 * five-letter code and little-endian fields into a byte vector and reads the reply in a lambda.
 * List replies are parsed into local vectors first and put into the store under its lock, so the
 * cursor and read calls only see whole lists. Text, picture and blob lengths in a reply are
 * checked against its length before the bytes are used.
 */
#include "content/MemoRequests.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "content/ContentExchange.h"
#include "content/MemoStore.h"
#include "search/ZefObject.h"
#include "search/ZefUtil.h"

namespace zef {
namespace {

// Sum of the fields ReadSummaries takes: 16 bytes of numbers, the 21-byte name, 12 more bytes and
// the 16-bit title length, so the title starts at 51.
constexpr size_t kListItemHead = 51;  // fixed part of a memo list item
constexpr size_t kCommentHead = 35;   // fixed part of a comment item
// The last five of these bytes, 86 to 90, hold the title, body and address lengths and the picture
// count that size everything after them.
constexpr size_t kWireRecord = 91;    // fixed part of a downloaded memo
constexpr size_t kTitleBytes = 100;   // reply texts taken at most, in bytes
constexpr size_t kBodyBytes = 600;
constexpr size_t kAddressBytes = 100;
constexpr size_t kCommentChars = 150;
constexpr size_t kNameBytes = 21;
constexpr size_t kPhoneBytes = 41;
constexpr size_t kKeywordField = 100;    // 99 bytes and the zero
constexpr size_t kMaxPostText = 0xFFFE;  // bytes; the 16-bit length counts the zero too

// Assembled byte by byte, so neither the alignment of p nor the byte order of the machine matters:
// the bytes 34 12 (hex) give 0x1234.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
// Lowest byte first, the mirror of Get32: 0x01020304 is stored as 04 03 02 01.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
const char* Chars(const uint8_t* p) { return reinterpret_cast<const char*>(p); }
size_t Min(size_t a, size_t b) { return a < b ? a : b; }

// Count pointers are optional for callers, so a null one is skipped here rather than tested at
// each use.
template <typename T, typename V>
void SetOut(T* out, V value) {
  if (out != nullptr) *out = static_cast<T>(value);
}

// Writes the request code and byte 5 into a caller's buffer.
void StampCode(uint8_t* buffer, const char* code) {
  // Exactly five characters, without the literal's zero: byte 5 follows at once, so a buffer needs
  // at least six bytes.
  std::memcpy(buffer, code, 5);
  buffer[5] = 1;
}

// The body of a request the caller hands as a block: its first `size` bytes, with the
// request code stamped into the block first.
std::vector<uint8_t> BodyOf(uint8_t* request, const char* code, size_t size) {
  // The caller's own block is changed by the stamp, so it must be writable and hold at least
  // `size` bytes.
  StampCode(request, code);
  // A copy, so fields the requests zero afterwards change only what is sent and not the caller's
  // block.
  return std::vector<uint8_t>(request, request + size);
}

// A body built from nothing: the bytes a request does not set go out as zero.
std::vector<uint8_t> Body(size_t size, const char* code) {
  std::vector<uint8_t> body(size, 0);
  StampCode(body.data(), code);
  return body;
}

// Reads up to `count` memo list items from `offset`, stopping at the first that does
// not fit; distances from (qx, qy).
std::vector<MemoSummary> ReadSummaries(const uint8_t* reply, size_t length, size_t offset, uint32_t count, int32_t qx,
                                       int32_t qy) {
  // A list cut short by a bad length still yields the items before it; callers get no error for
  // that.
  std::vector<MemoSummary> items;
  size_t at = offset;
  for (uint32_t i = 0; i < count; ++i) {
    // The first test keeps the unsigned subtraction from wrapping, and the subtraction on the
    // title check below relies on this line having passed.
    if (at > length || length - at < kListItemHead) break;
    const uint8_t* p = reply + at;
    size_t titleLength = Get16(p + 49);
    if (length - at - kListItemHead < titleLength) break;
    MemoSummary s;
    // Fields the reply does not carry, such as `changed`, stay zero.
    std::memset(&s, 0, sizeof(s));
    s.userNumber = Get32(p);
    s.memoId = Get32(p + 4);
    // Coordinates travel as 32-bit patterns and are signed: FFFFFFFF (hex) is -1.
    s.x = static_cast<int32_t>(Get32(p + 8));
    s.y = static_cast<int32_t>(Get32(p + 12));
    FromMultibyteField(s.writer, 21, Chars(p + 16), kNameBytes);
    s.areaCode = Get32(p + 37);
    s.icon = p[41];
    s.revision = Get32(p + 42);
    s.counter1 = p[46];
    s.counter2 = p[47];
    s.pictureKind = p[48];
    // A title over 100 bytes is cut for the conversion only; the step to the next item still uses
    // its full length.
    FromMultibyteField(s.title, 51, Chars(p + kListItemHead), Min(titleLength, kTitleBytes));
    s.distance = MapDistanceMetres(qx, qy, s.x, s.y);
    items.push_back(s);
    // An item with a 20-byte title takes 71 bytes.
    at += kListItemHead + titleLength;
  }
  return items;
}

// The records hold plain pointers, so dropping the vector alone would leak the blobs. Clearing it
// afterwards leaves no record pointing at freed memory.
void FreeComments(std::vector<CommentRecord>& comments) {
  for (CommentRecord& c : comments) delete[] c.blob;
  comments.clear();
}

// A new copy of `size` bytes, or null for none; `ok` false when memory ran out.
uint8_t* CopyBlob(const uint8_t* bytes, size_t size, bool* ok) {
  *ok = true;
  // Null with `ok` still true means an empty blob, so callers must test `ok` and not the pointer.
  if (size == 0) return nullptr;
  uint8_t* blob = new (std::nothrow) uint8_t[size];
  if (blob == nullptr) {
    *ok = false;
    return nullptr;
  }
  std::memcpy(blob, bytes, size);
  return blob;
}

// Each public MemoRequests method tests the result for null itself, so the slots pass it on
// unchecked.
CMemoStore* Store(ZefMemoStore* handle) { return ObjectOf<CMemoStore>(handle, ObjectKind::MemoStore); }

}  // namespace

// ---------------------------------------------------------------- memo lists

// Appends to `list`, numbering the new items from its current count (an appended page
// after a short one then still points at its own items).
struct SummaryFill {
  template <typename List>
  static void Fill(List& list, bool append, std::vector<MemoSummary>&& items) {
    // Index and items are emptied together, since the index holds positions in the items.
    if (!append) {
      list.items.clear();
      list.index.clear();
    }
    for (MemoSummary& s : items) {
      // With three items already listed, the first of an appended page gets index 3. Taking the
      // size before the push is what makes the number right.
      list.index.push_back(static_cast<uint32_t>(list.items.size()));
      list.items.push_back(s);
    }
  }
};

// Type 1 fills the summary list from the caller's request block and ignores the rectangle and
// session; type 2 asks for the area items of the rectangle and ignores the block. Other types
// return 0 with both counts zeroed.
int32_t MemoRequests::MapMemos(CMemoStore* store, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t session,
                               int32_t type, uint8_t* request, int32_t* countOut, int32_t* totalOut) {
  SetOut(countOut, 0);
  SetOut(totalOut, 0);
  if (store == nullptr) return kNoRemoteAccess;
  if (type == 1) return MoreOrFirstMapMemos(store, request, false, countOut, totalOut);
  if (type != 2) return 0;
  {
    // The block ends the lock before the exchange, because the reply handler takes the same
    // non-recursive mutex. The cursor goes back to the start even if the exchange then fails and
    // the old items stay.
    std::lock_guard<std::mutex> guard(store->lock_);
    store->areaCursor_.position = 0;
  }
  std::vector<uint8_t> body = Body(30, "MME01");
  Put32(&body[6], session);
  Put32(&body[10], static_cast<uint32_t>(x1));
  Put32(&body[14], static_cast<uint32_t>(y1));
  Put32(&body[18], static_cast<uint32_t>(x2));
  Put32(&body[22], static_cast<uint32_t>(y2));
  return ContentExchange(store->remoteAccess(), kMemoService, body, [&](const uint8_t* reply, size_t length) {
    if (length < 12) return kBadReply;
    // A non-zero status still counts as a completed request: the result is 1, the counts keep the
    // zeros set on entry and the old items stay.
    if (reply[5] != 0) return int32_t{1};
    uint32_t count = Get16(reply + 6);
    std::vector<MemoAreaItem> items;
    // Takes only items that lie wholly inside the reply, whatever count it announces.
    for (uint32_t i = 0; i < count && 12 + sizeof(MemoAreaItem) * (i + 1) <= length; ++i) {
      MemoAreaItem item;
      // The struct's layout is the wire layout here, so changing its fields or packing changes
      // what is read. The copy avoids reading it from an unaligned address.
      std::memcpy(&item, reply + 12 + sizeof(MemoAreaItem) * i, sizeof(item));
      items.push_back(item);
    }
    std::lock_guard<std::mutex> guard(store->lock_);
    // The old items end up in the local vector, which is destroyed after the guard, so they are
    // freed outside the lock.
    store->areaItems_.swap(items);
    SetOut(countOut, count);
    return int32_t{1};
  });
}

int32_t MemoRequests::TakeSummaryPage(CMemoStore* store, CMemoStore::SummaryList& list, const SummaryPage& page,
                                      const uint8_t* reply, size_t length, int32_t qx, int32_t qy, bool more,
                                      uint32_t* total, uint32_t* count, size_t* listSize) {
  // The minimum covers the status byte and both count fields, so the fixed reads below stay inside
  // the reply.
  if (length < page.minimum) return kBadReply;
  if (reply[5] != 0) return 1;
  *total = Get16(reply + page.totalAt);
  *count = Get16(reply + page.countAt);
  // Parsed before the lock is taken, which keeps the locked part down to moving finished items
  // into the list.
  std::vector<MemoSummary> items = ReadSummaries(reply, length, page.itemsAt, *count, qx, qy);
  std::lock_guard<std::mutex> guard(store->lock_);
  SummaryFill::Fill(list, more, std::move(items));
  list.total = *total;
  // Keeps the count the reply announced, which can differ from the number of items that could be
  // read.
  list.lastReplyCount = *count;
  *listSize = list.index.size();
  return 1;
}

int32_t MemoRequests::RequestSummaryPage(CMemoStore* store, CMemoStore::SummaryList& list, const SummaryPage& page,
                                         const std::vector<uint8_t>& body, int32_t qx, int32_t qy, bool more,
                                         bool countListed, int32_t* countOut, int32_t* totalOut) {
  return ContentExchange(store->remoteAccess(), kMemoService, body, [&](const uint8_t* reply, size_t length) {
    uint32_t total = 0, count = 0;
    size_t listSize = 0;
    const int32_t r = TakeSummaryPage(store, list, page, reply, length, qx, qy, more, &total, &count, &listSize);
    // TakeSummaryPage returns 1 for a refused status too, so the status is looked at again;
    // otherwise the caller's zeroed counts would be written for no page. A result of 1 also proves
    // that the reply is long enough to have byte 5.
    if (r == 1 && reply[5] == 0) {
      if (more || countListed) {
        // After a first page of 20 and an appended one of 20 this is 40, not 20.
        SetOut(countOut, listSize);
      } else {
        SetOut(countOut, count);
      }
      if (!more) SetOut(totalOut, total);
    }
    return r;
  });
}

int32_t MemoRequests::MoreMapMemos(CMemoStore* store, int32_t type, uint8_t* request, int32_t* countOut) {
  SetOut(countOut, 0);
  if (store == nullptr) return kNoRemoteAccess;
  // Only the summary list can be continued; the area items of type 2 come in one reply.
  if (type != 1) return 0;
  return MoreOrFirstMapMemos(store, request, true, countOut, nullptr);
}

// First and further pages send the same request: `more` is not sent and only decides whether the
// items replace the list or are appended. Which page comes back depends on the caller's block.
int32_t MemoRequests::MoreOrFirstMapMemos(CMemoStore* store, uint8_t* request, bool more, int32_t* countOut,
                                          int32_t* totalOut) {
  if (request == nullptr) return 0;
  {
    std::lock_guard<std::mutex> guard(store->lock_);
    // Reset for an appended page as well, so browsing starts again at the first item. This cursor
    // and its list are shared with Search, so each replaces the other's results.
    store->searchCursor_.position = 0;
  }
  std::vector<uint8_t> body = BodyOf(request, "MME14", 41);
  // The last four bytes of the 41 are sent as zero whatever the block holds.
  std::memset(&body[37], 0, 4);
  // The point at bytes 10 and 14 of the request is also the one the listed distances are measured
  // from.
  const int32_t qx = static_cast<int32_t>(Get32(&body[10]));
  const int32_t qy = static_cast<int32_t>(Get32(&body[14]));
  // The braces give minimum length, total, count and first item: here the total is at 6, the count
  // at 8 and items start at 15.
  return RequestSummaryPage(store, store->searchList_, {15, 6, 8, 15}, body, qx, qy, more, true, countOut, totalOut);
}

int32_t MemoRequests::Search(CMemoStore* store, const char16_t* keyword, uint8_t* request, bool more, int32_t* countOut,
                             int32_t* totalOut) {
  SetOut(countOut, 0);
  SetOut(totalOut, 0);
  if (store == nullptr) return kNoRemoteAccess;
  if (request == nullptr) return 0;
  {
    std::lock_guard<std::mutex> guard(store->lock_);
    store->searchCursor_.position = 0;
  }
  char field[kKeywordField];
  // A missing keyword and one that converts to no bytes are treated alike: no text is appended and
  // the length byte is zero.
  size_t keywordBytes = keyword != nullptr ? ToMultibyteField(field, sizeof(field), keyword) : 0;
  // The caller's block is 24 bytes; the head's last bytes live only in the body.
  StampCode(request, "MME12");
  // Of the 28 bytes, 23 come from the caller, byte 23 is the keyword length and 24 to 27 stay
  // zero.
  std::vector<uint8_t> body(28, 0);
  std::memcpy(body.data(), request, 23);
  // The length counts the closing zero: five bytes of keyword give 6 here and a body of 34. The
  // field holds at most 99 bytes and the zero, so the value fits one byte.
  body[23] = keywordBytes != 0 ? static_cast<uint8_t>(keywordBytes + 1) : 0;
  if (keywordBytes != 0) body.insert(body.end(), field, field + keywordBytes + 1);
  const int32_t qx = static_cast<int32_t>(Get32(&body[10]));
  const int32_t qy = static_cast<int32_t>(Get32(&body[14]));
  return RequestSummaryPage(store, store->searchList_, {18, 6, 8, 18}, body, qx, qy, more, false, countOut, totalOut);
}

// The point for the distances comes as arguments because it is not read from this request. The
// results have a list of their own, so a search or map list is left alone.
int32_t MemoRequests::UserMemos(CMemoStore* store, uint8_t* request, int32_t x, int32_t y, bool more, int32_t* countOut,
                                int32_t* totalOut) {
  SetOut(countOut, 0);
  SetOut(totalOut, 0);
  if (store == nullptr) return kNoRemoteAccess;
  if (request == nullptr) return 0;
  std::vector<uint8_t> body = BodyOf(request, "MME18", 20);
  std::memset(&body[16], 0, 4);
  // This reply has a longer head: total at 35, count at 37 and items from 44.
  return RequestSummaryPage(store, store->userList_, {44, 35, 37, 44}, body, x, y, more, false, countOut, totalOut);
}

// ---------------------------------------------------------------- comments

int32_t MemoRequests::Comments(CMemoStore* store, uint8_t* request, uint8_t* replyHead, int32_t* countOut) {
  SetOut(countOut, 0);
  if (store == nullptr) return kNoRemoteAccess;
  if (request == nullptr) return 0;
  {
    std::lock_guard<std::mutex> guard(store->lock_);
    store->commentCursor_.position = 0;
  }
  std::vector<uint8_t> body = BodyOf(request, "MME16", 24);
  return ContentExchange(store->remoteAccess(), kMemoService, body, [&](const uint8_t* reply, size_t length) {
    constexpr size_t kHead = 21;
    if (length < kHead) return kBadReply;
    // Copied before the status test, so the caller sees the head of a refused reply too; its
    // buffer must hold 21 bytes.
    if (replyHead != nullptr) std::memcpy(replyHead, reply, kHead);
    if (reply[5] != 0) return int32_t{1};
    uint32_t count = Get16(reply + 14);
    std::vector<CommentRecord> comments;
    size_t at = kHead;
    for (uint32_t i = 0; i < count; ++i) {
      // Cannot wrap: `at` starts within the checked head and moves only by sizes that were found
      // to fit.
      if (length - at < kCommentHead) break;
      const uint8_t* p = reply + at;
      const uint64_t textLength = Get16(p + 29);
      const uint64_t blobSize = Get32(p + 31);
      // Summed in 64 bits, since a blob size near 4 GB plus the text length would wrap in 32 bits
      // and pass the test.
      if (uint64_t{length - at - kCommentHead} < textLength + blobSize) break;
      CommentRecord c;
      std::memset(&c, 0, sizeof(c));
      c.id1 = Get32(p);
      c.id2 = Get32(p + 4);
      FromMultibyteField(c.writer, 21, Chars(p + 8), kNameBytes);
      // At most 150 characters: the bytes of two-byte characters, the rest skipped.
      FromMultibyteField(c.text, kCommentChars + 1, Chars(p + kCommentHead), Min(textLength, 2 * kCommentChars));
      bool ok = true;
      c.blob = CopyBlob(p + kCommentHead + textLength, blobSize, &ok);
      // When memory runs out the comments read so far are kept, and the list simply ends here.
      if (!ok) break;
      c.blobSize = static_cast<uint32_t>(blobSize);
      // The record in the vector now owns the blob; FreeComments or the store's destructor
      // releases it.
      comments.push_back(c);
      // A comment with 10 bytes of text and a blob of 100 takes 145 bytes.
      at += kCommentHead + textLength + blobSize;
    }
    std::lock_guard<std::mutex> guard(store->lock_);
    // After the swap the local vector holds the replaced comments, whose blobs must be freed by
    // hand.
    store->comments_.swap(comments);
    FreeComments(comments);  // the old list
    SetOut(countOut, store->comments_.size());
    return int32_t{1};
  });
}

// Operations 0 to 3 are first, next, previous and go to `index`; any other value means last. The
// result is 1 if the cursor was set and 0 if it stayed: at position 2 of three comments, next
// gives 0.
int32_t MemoRequests::CommentCursor(CMemoStore* store, int operation, int32_t index) {
  if (store == nullptr) return 0;
  // Held over both the size and the move, so the position is judged against the list it will be
  // used on.
  std::lock_guard<std::mutex> guard(store->lock_);
  const size_t count = store->comments_.size();
  ListCursor& cursor = store->commentCursor_;
  switch (operation) {
    case 0: return cursor.First(count);
    case 1: return cursor.Next(count);
    case 2: return cursor.Prev(count);
    case 3: return cursor.Go(count, index);
    default: return cursor.Last(count);
  }
}

int32_t MemoRequests::GetComment(CMemoStore* store, CommentRecord* out) {
  if (store == nullptr || out == nullptr) return 0;
  std::lock_guard<std::mutex> guard(store->lock_);
  const int32_t position = store->commentCursor_.position;
  // The cursor is only a number and may point at nothing, as position 0 does in an empty list.
  if (position < 0 || static_cast<size_t>(position) >= store->comments_.size()) return 0;
  const CommentRecord& c = store->comments_[position];
  bool ok = true;
  // The caller gets a blob of its own to delete[], which stays valid when a later request replaces
  // the list. It is made before `out` is written, so a failure leaves `out` as it was.
  uint8_t* blob = CopyBlob(c.blob, c.blobSize, &ok);
  if (!ok) return 0;
  *out = c;
  // The struct copy brought the store's own pointer along; without this line both sides would free
  // the same blob.
  out->blob = blob;
  return 1;
}

// ---------------------------------------------------------------- one memo

int32_t MemoRequests::Preview(CMemoStore* store, const uint8_t* key, MemoPreview* out) {
  if (store == nullptr) return kNoRemoteAccess;
  if (key == nullptr || out == nullptr) return 0;
  std::vector<uint8_t> body = Body(18, "MME17");
  // The key is eight bytes, sent as they are; the last four bytes of the body stay zero.
  std::memcpy(&body[6], key, 8);
  return ContentExchange(store->remoteAccess(), kMemoService, body, [&](const uint8_t* reply, size_t length) {
    constexpr size_t kHead = 63;
    // Unlike the list requests, a refused status is an error here, since there is no preview to
    // hand over.
    if (length < kHead || reply[5] != 0) return kBadReply;
    const uint64_t titleLength = reply[54];
    const uint64_t blobSize = Get32(reply + 55);
    // The length must match exactly, not just suffice: a 10-byte title and a 200-byte blob need a
    // reply of 273 bytes.
    if (uint64_t{length} != kHead + titleLength + blobSize) return kBadReply;
    bool ok = true;
    uint8_t* blob = CopyBlob(reply + kHead + titleLength, blobSize, &ok);
    if (!ok) return kBadReply;
    MemoPreview p;
    std::memset(&p, 0, sizeof(p));
    p.userNumber = Get32(reply + 6);
    p.memoId = Get32(reply + 10);
    p.x = static_cast<int32_t>(Get32(reply + 14));
    p.y = static_cast<int32_t>(Get32(reply + 18));
    FromMultibyteField(p.writer, 21, Chars(reply + 22), kNameBytes);
    p.areaCode = Get32(reply + 43);
    p.icon = reply[47];
    p.revision = Get32(reply + 48);
    p.counter1 = reply[52];
    p.counter2 = reply[53];
    FromMultibyteField(p.title, 51, Chars(reply + kHead), Min(titleLength, kTitleBytes));
    p.blobSize = static_cast<uint32_t>(blobSize);
    // Ownership passes to the caller with the struct; the pointer is null when the size is 0.
    p.blob = blob;
    *out = p;
    return int32_t{1};
  });
}

int32_t ReadMemoDownload(const uint8_t* reply, size_t length, MemoRecordBuffer* out) {
  if (reply == nullptr || length < 12 || out == nullptr) return kBadReply;
  // Only the first memo is read: the record holds one.
  if (Get16(reply + 6) == 0 || length - 12 < kWireRecord) return kBadReply;
  const uint8_t* w = reply + 12;
  const uint64_t titleLength = w[86];
  const uint64_t bodyLength = Get16(w + 87);
  const uint64_t addressLength = w[89];
  const uint32_t pictures = w[90];
  // Tested before the count is used, because it indexes the fixed picture arrays of the record
  // below.
  if (pictures > kMemoMaxPictures) return kBadReply;
  const uint64_t available = length - 12 - kWireRecord;
  // After the fixed part come title, body, address, a table of eight bytes per picture (image
  // size, thumbnail size) and then the picture bytes. Lengths 10, 40 and 20 with two pictures make
  // 86, so the pictures start at byte 189 of the reply.
  const uint64_t textsAndSizes = titleLength + bodyLength + addressLength + 8ull * pictures;
  // Must pass before the size table is read, since the table's place depends on these lengths.
  if (textsAndSizes > available) return kBadReply;
  const uint8_t* title = w + kWireRecord;
  const uint8_t* text = title + titleLength;
  const uint8_t* address = text + bodyLength;
  const uint8_t* sizes = address + addressLength;
  uint64_t pictureBytes = 0;
  for (uint32_t i = 0; i < pictures; ++i) pictureBytes += uint64_t{Get32(sizes + 8 * i)} + Get32(sizes + 8 * i + 4);
  // Extra bytes after the last picture are accepted; only a shortage is refused.
  if (pictureBytes > available - textsAndSizes) return kBadReply;

  MemoRecordBuffer memo;
  // Sets the picture pointers to null, which FreeMemoPictures needs if a copy fails early. Fields
  // not read below, such as the writer, keep their cleared values.
  ClearMemoBuffer(&memo);
  MemoRecord& r = memo.record;
  r.memoId = Get32(w + 1);
  r.x = static_cast<int32_t>(Get32(w + 26));
  r.y = static_cast<int32_t>(Get32(w + 30));
  r.areaCode = Get32(w + 34);
  r.revision = Get32(w + 38);
  r.icon = w[42];
  FromMultibyteField(r.phone, 16, Chars(w + 43), kPhoneBytes);
  r.period = w[84];
  r.visibility = w[85];
  r.pictureCount = static_cast<uint8_t>(pictures);
  FromMultibyteField(r.title, 51, Chars(title), Min(titleLength, kTitleBytes));
  FromMultibyteField(r.body, 301, Chars(text), Min(bodyLength, kBodyBytes));
  FromMultibyteField(r.address, 51, Chars(address), Min(addressLength, kAddressBytes));
  // Pictures lie one after the other, each image followed by its thumbnail, so this pointer
  // advances by both sizes in the order of the table.
  const uint8_t* bytes = sizes + 8 * pictures;
  for (uint32_t i = 0; i < pictures; ++i) {
    const uint32_t imageSize = Get32(sizes + 8 * i);
    const uint32_t thumbSize = Get32(sizes + 8 * i + 4);
    bool ok = true;
    memo.images[i] = CopyBlob(bytes, imageSize, &ok);
    if (ok) r.imageSize[i] = imageSize;
    bytes += imageSize;
    // Skipped after a failed image copy, because CopyBlob sets `ok` to true on entry and would
    // hide the failure.
    if (ok) memo.thumbs[i] = CopyBlob(bytes, thumbSize, &ok);
    if (ok) r.thumbSize[i] = thumbSize;
    bytes += thumbSize;
    if (!ok) {
      // Also releases the pictures copied in earlier rounds; nothing has reached `out` yet.
      FreeMemoPictures(&memo);
      return kBadReply;
    }
  }
  *out = memo;
  return 1;
}

int32_t DownloadServerMemo(ModuleInterface* remote, uint32_t userNumber, uint32_t memoId, uint8_t syncFlag,
                           MemoRecordBuffer* out) {
  std::vector<uint8_t> body = Body(20, "MME13");
  // Layout of the 20 bytes: user number at 6, a 16-bit 1 at 10, the flag at 12 and the memo number
  // at 16; bytes 13 to 15 stay zero.
  Put32(&body[6], userNumber);
  Put16(&body[10], 1);
  body[12] = syncFlag;
  Put32(&body[16], memoId);
  return ContentExchange(remote, kMemoService, body,
                         [&](const uint8_t* reply, size_t length) { return ReadMemoDownload(reply, length, out); });
}

int32_t MemoRequests::Download(CMemoStore* store, uint32_t userNumber, uint32_t memoId, MemoRecordBuffer* out) {
  if (store == nullptr) return kNoRemoteAccess;
  // Refused before anything is sent, although the reader would reject a null `out` as well.
  if (out == nullptr) return 0;
  return DownloadServerMemo(store->remoteAccess(), userNumber, memoId, 0, out);
}

// ---------------------------------------------------------------- sending

int32_t MemoRequests::PostComment(CMemoStore* store, const CommentPostRequest* request) {
  if (store == nullptr) return kNoRemoteAccess;
  if (request == nullptr) return 0;
  // Cut at a whole character so that the length with its zero fits its 16 bits.
  std::string text;
  if (request->text != nullptr) {
    const size_t units = std::char_traits<char16_t>::length(request->text);
    // Two bytes for each UTF-16 unit and two spare: 10 units give 22. The cap is 65535 bytes with
    // the zero, so the text has at most 65534.
    std::vector<char> field(Min(2 * units + 2, kMaxPostText + 1));
    text.assign(field.data(), ToMultibyteField(field.data(), field.size(), request->text));
  }
  std::vector<uint8_t> body = Body(28, "MME15");
  Put32(&body[6], request->writer);
  Put32(&body[10], request->memoId);
  Put32(&body[14], request->sessionNumber);
  Put32(&body[18], request->time);
  // An empty text is sent as length 0 with no zero byte; "hi" is sent as length 3 and makes a body
  // of 31 bytes.
  Put16(&body[22], static_cast<uint16_t>(text.empty() ? 0 : text.size() + 1));
  Put32(&body[24], request->last);
  if (!text.empty()) {
    body.insert(body.end(), text.begin(), text.end());
    body.push_back(0);
  }
  // No reply handler is given, so the result is whatever the exchange itself returns.
  return ContentExchange(store->remoteAccess(), kMemoService, body, nullptr);
}

int32_t MemoRequests::Command(CMemoStore* store, uint8_t* request) {
  if (store == nullptr) return kNoRemoteAccess;
  if (request == nullptr) return 0;
  // The caller fills the fields beyond byte 5; only the code and that byte are set here.
  std::vector<uint8_t> body = BodyOf(request, "MME07", 26);
  return ContentExchange(store->remoteAccess(), kMemoService, body, nullptr);
}

// ---------------------------------------------------------------- slots

int32_t DownloadMemo(ZefModule* /*module*/, ZefMemoStore* store, uint32_t userNumber, uint32_t memoId,
                     MemoRecordBuffer* out) {
  return MemoRequests::Download(Store(store), userNumber, memoId, out);
}

int32_t FetchMemoSummary(ZefModule* /*module*/, ZefMemoStore* store, const uint8_t* key, MemoPreview* out) {
  return MemoRequests::Preview(Store(store), key, out);
}

int32_t SendMemoText(ZefModule* /*module*/, ZefMemoStore* store, CommentPostRequest* request) {
  return MemoRequests::PostComment(Store(store), request);
}

int32_t SendMemoCommand(ZefModule* /*module*/, ZefMemoStore* store, uint8_t* body) {
  return MemoRequests::Command(Store(store), body);
}

int32_t RequestUserMemos(ZefModule* /*module*/, ZefMemoStore* store, uint8_t* request, int32_t x, int32_t y,
                         int32_t* countOut, int32_t* totalOut) {
  // `false` starts the user's list anew; the slot below appends to it.
  return MemoRequests::UserMemos(Store(store), request, x, y, false, countOut, totalOut);
}

int32_t RequestMoreUserMemos(ZefModule* /*module*/, ZefMemoStore* store, uint8_t* request, int32_t x, int32_t y,
                             int32_t* countOut) {
  // A further page never writes a total, so there is no pointer to pass.
  return MemoRequests::UserMemos(Store(store), request, x, y, true, countOut, nullptr);
}

int32_t CommentListFirst(ZefModule* /*module*/, ZefMemoStore* store) {
  // The five cursor slots differ only in the operation number, which must match the switch in
  // CommentCursor; the index counts for go alone.
  return MemoRequests::CommentCursor(Store(store), 0, 0);
}

int32_t CommentListNext(ZefModule* /*module*/, ZefMemoStore* store) {
  return MemoRequests::CommentCursor(Store(store), 1, 0);
}

int32_t CommentListPrev(ZefModule* /*module*/, ZefMemoStore* store) {
  return MemoRequests::CommentCursor(Store(store), 2, 0);
}

int32_t CommentListGo(ZefModule* /*module*/, ZefMemoStore* store, int32_t index) {
  return MemoRequests::CommentCursor(Store(store), 3, index);
}

int32_t CommentListLast(ZefModule* /*module*/, ZefMemoStore* store) {
  return MemoRequests::CommentCursor(Store(store), 4, 0);
}

int32_t GetComment(ZefModule* /*module*/, ZefMemoStore* store, CommentRecord* out) {
  // The caller must delete[] the blob of each comment it gets this way.
  return MemoRequests::GetComment(Store(store), out);
}

int32_t RequestComments(ZefModule* /*module*/, ZefMemoStore* store, uint8_t* request, uint8_t* replyHead,
                        int32_t* countOut) {
  return MemoRequests::Comments(Store(store), request, replyHead, countOut);
}

int32_t RequestMapMemos(ZefModule* /*module*/, ZefMemoStore* store, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        uint32_t sessionNumber, int32_t type, uint8_t* request, int32_t* countOut, int32_t* totalOut) {
  return MemoRequests::MapMemos(Store(store), x1, y1, x2, y2, sessionNumber, type, request, countOut, totalOut);
}

int32_t RequestMoreMapMemos(ZefModule* /*module*/, ZefMemoStore* store, int32_t /*ignored1*/, int32_t /*ignored2*/,
                            int32_t /*ignored3*/, int32_t /*ignored4*/, int32_t /*ignored5*/, int32_t type,
                            uint8_t* request, int32_t* countOut) {
  // The five ignored numbers stand where the first-page slot takes its rectangle and session; a
  // further page uses only the request block.
  return MemoRequests::MoreMapMemos(Store(store), type, request, countOut);
}

int32_t SearchServerMemos(ZefModule* /*module*/, ZefMemoStore* store, const char16_t* keyword, uint8_t* request,
                          int32_t* countOut, int32_t* totalOut) {
  return MemoRequests::Search(Store(store), keyword, request, false, countOut, totalOut);
}

int32_t SearchMoreServerMemos(ZefModule* /*module*/, ZefMemoStore* store, const char16_t* keyword, uint8_t* request,
                              int32_t* countOut) {
  // The keyword has to be given again, since each page is sent as a complete request and the store
  // does not keep it.
  return MemoRequests::Search(Store(store), keyword, request, true, countOut, nullptr);
}

}  // namespace zef
