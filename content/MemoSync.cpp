#include "content/MemoSync.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "content/ContentExchange.h"
#include "content/MemoStore.h"
#include "search/ZefUtil.h"

namespace zef {
namespace {

constexpr size_t kReportHead = 16;
constexpr size_t kReportEntry = 9;
constexpr size_t kReportReplyHead = 20;
constexpr size_t kUploadHead = 16;
constexpr size_t kWireRecord = 91;
constexpr size_t kDownloadBody = 20;
constexpr size_t kDownloadReplyHead = 12;
constexpr size_t kStatusOffset = 5;

// Text limits of the wire record, in bytes without the zero byte.
constexpr size_t kTitleBytes = 100;
constexpr size_t kBodyBytes = 600;
constexpr size_t kAddressBytes = 100;
constexpr size_t kPhoneField = 41;

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The head every request body starts with: the code and byte 5 = 1.
void PutCode(std::vector<uint8_t>& body, const char* code) {
  std::memcpy(body.data(), code, 5);
  body[5] = 1;
}

// Reads one downloaded memo from `item` (`size` bytes left in the reply) into a
// cleared buffer whose pictures it allocates. False, with nothing allocated, when
// the memo does not arrive whole: its wire record, texts, size table or a picture
// runs past the reply, or it claims more pictures than a memo holds.
bool ReadDownloadedMemo(const uint8_t* item, size_t size, MemoRecordBuffer* out, size_t* used) {
  ClearMemoBuffer(out);
  if (size < kWireRecord) return false;
  const size_t titleLength = item[86];
  const size_t bodyLength = Get16(item + 87);
  const size_t addressLength = item[89];
  const uint32_t pictures = item[90];
  if (pictures > kMemoMaxPictures) return false;
  size_t pos = kWireRecord;
  if (titleLength + bodyLength + addressLength > size - pos) return false;
  const uint8_t* title = item + pos;
  const uint8_t* body = title + titleLength;
  const uint8_t* address = body + bodyLength;
  pos += titleLength + bodyLength + addressLength;
  if (size - pos < 8ull * pictures) return false;
  const uint8_t* table = item + pos;
  pos += 8ull * pictures;
  uint64_t pictureBytes = 0;
  for (uint32_t i = 0; i < pictures; ++i)
    pictureBytes += static_cast<uint64_t>(Get32(table + 8 * i)) + Get32(table + 8 * i + 4);
  if (pictureBytes > size - pos) return false;

  MemoRecord& r = out->record;
  r.memoId = Get32(item + 1);
  r.x = static_cast<int32_t>(Get32(item + 26));
  r.y = static_cast<int32_t>(Get32(item + 30));
  r.areaCode = Get32(item + 34);
  r.revision = Get32(item + 38);
  r.icon = item[42];
  FromMultibyteField(r.phone, 16, reinterpret_cast<const char*>(item + 43), kPhoneField);
  r.period = item[84];
  r.visibility = item[85];
  r.changed = 0;
  FromMultibyteField(r.title, 51, reinterpret_cast<const char*>(title), std::min(titleLength, kTitleBytes));
  FromMultibyteField(r.body, 301, reinterpret_cast<const char*>(body), std::min(bodyLength, kBodyBytes));
  FromMultibyteField(r.address, 51, reinterpret_cast<const char*>(address), std::min(addressLength, kAddressBytes));
  r.pictureCount = static_cast<uint8_t>(pictures);
  for (uint32_t i = 0; i < pictures; ++i) {
    const uint32_t imageSize = Get32(table + 8 * i);
    const uint32_t thumbSize = Get32(table + 8 * i + 4);
    uint8_t* image = AllocMemoImage(out, static_cast<int>(i), imageSize);
    uint8_t* thumb = image != nullptr ? AllocMemoThumb(out, static_cast<int>(i), thumbSize) : nullptr;
    if (thumb == nullptr) {
      FreeMemoPictures(out);
      ClearMemoBuffer(out);
      return false;
    }
    std::memcpy(image, item + pos, imageSize);
    pos += imageSize;
    std::memcpy(thumb, item + pos, thumbSize);
    pos += thumbSize;
  }
  *used = pos;
  return true;
}

}  // namespace

int32_t MemoSync::Run(uint32_t session, uint8_t* doneFlag) {
  if (store_->remoteAccess() == nullptr) return kNoRemoteAccess;
  uploads_.clear();
  downloads_.clear();
  removals_.clear();
  int32_t result = Report(session);
  if (result != 1) {
    uploads_.clear();
    downloads_.clear();
    removals_.clear();
    return result;
  }

  for (const UploadEntry& entry : uploads_) {
    result = Upload(session, entry.memoId);
    if (result != 1) break;
  }
  uploads_.clear();
  if (result == 1) {
    for (uint32_t memoId : downloads_) {
      result = Download(session, memoId);
      if (result != 1) break;
    }
  }
  downloads_.clear();
  // The listed slots go whatever the uploads and downloads gave; a removal that
  // cannot complete leaves the file as it was and the synchronisation unfinished.
  if (store_->RemoveSlots(removals_) != 1 && result == 1) result = 0;
  removals_.clear();
  store_->ReloadIndex();

  if (result == 1 && doneFlag != nullptr) *doneFlag = 1;
  return result;
}

// "MME04": one 9-byte entry per slot; the reply's five id lists fill the work lists.
int32_t MemoSync::Report(uint32_t session) {
  std::vector<CMemoStore::SlotState> slots;
  if (!store_->ReadSlotStates(&slots)) return kNoRemoteAccess;
  if (slots.size() > 0xFFFF) slots.resize(0xFFFF);
  std::vector<uint8_t> body;
  try {
    body.assign(kReportHead + kReportEntry * slots.size(), 0);
  } catch (const std::bad_alloc&) {
    return kNoRemoteAccess;
  }
  PutCode(body, "MME04");
  Put32(&body[6], session);
  Put16(&body[10], static_cast<uint16_t>(slots.size()));
  uint8_t* entry = &body[kReportHead];
  for (const CMemoStore::SlotState& slot : slots) {
    Put32(entry, slot.memoId);
    Put32(entry + 4, slot.revision);
    entry[8] = slot.state;
    entry += kReportEntry;
  }

  return ContentExchange(store_->remoteAccess(), kMemoService, body, [this](const uint8_t* reply, size_t length) {
    if (length < kReportReplyHead) return kBadReply;
    uint64_t ids = 0;
    for (int i = 0; i < 5; ++i) ids += Get16(reply + 6 + 2 * i);
    if ((ids + 5) * 4 != length) return kBadReply;
    // A refused report leaves nothing to do, and must not read as a finished one.
    if (reply[kStatusOffset] != 0) return kBadReply;
    const uint8_t* id = reply + kReportReplyHead;
    for (int list = 0; list < 5; ++list) {
      for (uint16_t n = Get16(reply + 6 + 2 * list); n > 0; --n, id += 4) {
        uint32_t memoId = Get32(id);
        if (list < 2) {
          uploads_.push_back(UploadEntry{memoId, static_cast<uint8_t>(list + 1)});
        } else if (list < 4) {
          downloads_.push_back(memoId);
        } else {
          removals_.push_back(memoId);
        }
      }
    }
    return static_cast<int32_t>(1);
  });
}

int32_t MemoSync::Upload(uint32_t session, uint32_t memoId) {
  ModuleInterface* remote = store_->remoteAccess();
  if (remote == nullptr) return kNoRemoteAccess;
  std::vector<uint8_t> body;
  uint32_t revision = 0;
  int read = store_->ReadForUpload(memoId, [&](const MemoRecord& r, const MemoIndexEntry& e) -> uint8_t* {
    char title[kTitleBytes + 1], text[kBodyBytes + 1], address[kAddressBytes + 1];
    const size_t titleLength = ToMultibyteField(title, sizeof(title), r.title) + 1;
    const size_t bodyLength = ToMultibyteField(text, sizeof(text), r.body) + 1;
    const size_t addressLength = ToMultibyteField(address, sizeof(address), r.address) + 1;
    const uint32_t pictures = e.pictureCount < kMemoMaxPictures ? e.pictureCount : kMemoMaxPictures;
    uint64_t size = kUploadHead + kWireRecord + titleLength + bodyLength + addressLength + 8ull * pictures;
    for (uint32_t i = 0; i < pictures; ++i) size += static_cast<uint64_t>(e.imageSize[i]) + e.thumbSize[i];
    if (size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return nullptr;
    try {
      body.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    revision = r.revision;
    PutCode(body, "MME11");
    Put32(&body[6], session);
    Put16(&body[10], 1);
    uint8_t* w = &body[kUploadHead];
    w[0] = 3;
    Put32(w + 1, r.memoId);
    Put32(w + 26, static_cast<uint32_t>(r.x));
    Put32(w + 30, static_cast<uint32_t>(r.y));
    Put32(w + 34, r.areaCode);
    Put32(w + 38, r.revision);
    w[42] = r.icon;
    ToMultibyteField(reinterpret_cast<char*>(w + 43), kPhoneField, r.phone);
    w[84] = r.period;
    w[85] = r.visibility;
    w[86] = static_cast<uint8_t>(titleLength);
    Put16(w + 87, static_cast<uint16_t>(bodyLength));
    w[89] = static_cast<uint8_t>(addressLength);
    w[90] = static_cast<uint8_t>(pictures);
    uint8_t* p = w + kWireRecord;
    std::memcpy(p, title, titleLength);
    p += titleLength;
    std::memcpy(p, text, bodyLength);
    p += bodyLength;
    std::memcpy(p, address, addressLength);
    p += addressLength;
    for (uint32_t i = 0; i < pictures; ++i, p += 8) {
      Put32(p, e.imageSize[i]);
      Put32(p + 4, e.thumbSize[i]);
    }
    return p;
  });
  if (read != 1) return 0;

  return ContentExchange(remote, kMemoService, body, [&](const uint8_t* reply, size_t length) {
    // A reply that does not say the server took the memo leaves it marked as changed.
    if (length <= kStatusOffset || reply[kStatusOffset] != 0) return kBadReply;
    // A memo saved again while it was on its way keeps its mark for the next upload.
    store_->ClearChanged(memoId, revision);
    return static_cast<int32_t>(1);
  });
}

// "MME13" with byte 12 = 1: each memo that arrived whole replaces the stored one of
// its id, or is appended. A memo cut short ends the reading; the result stays 1.
int32_t MemoSync::Download(uint32_t session, uint32_t memoId) {
  std::vector<uint8_t> body(kDownloadBody, 0);
  PutCode(body, "MME13");
  Put32(&body[6], session);
  Put16(&body[10], 1);
  body[12] = 1;
  Put32(&body[16], memoId);
  return ContentExchange(store_->remoteAccess(), kMemoService, body, [this](const uint8_t* reply, size_t length) {
    if (length < kDownloadReplyHead) return kBadReply;
    if (reply[kStatusOffset] != 0) return static_cast<int32_t>(1);
    const uint16_t count = Get16(reply + 6);
    size_t pos = kDownloadReplyHead;
    for (uint16_t i = 0; i < count; ++i) {
      MemoRecordBuffer memo;
      size_t used = 0;
      if (!ReadDownloadedMemo(reply + pos, length - pos, &memo, &used)) break;
      pos += used;
      // Id 0 names no memo of the server: there is nothing to store it under.
      int stored = memo.record.memoId != 0 ? store_->StoreRecord(&memo) : 1;
      FreeMemoPictures(&memo);
      if (stored != 1) return static_cast<int32_t>(0);
    }
    return static_cast<int32_t>(1);
  });
}

}  // namespace zef
