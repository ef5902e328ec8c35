/*
 * Builds the two fixed-size place search request bodies, sends one to the application server and
 * turns the reply into result records. Both builders share one head layout and fill in their own
 * fields behind it. PlaceExchange takes a finished body through connect, request and disconnect,
 * and passes the raw reply to ReadPlaceReply, which converts record by record. Nothing is kept
 * between calls; results reach the caller only through return values and out parameters.
 */
#include "search/OnlinePlaceSearch.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/DebugPrint.h"
#include "include/RelavoApi.h"
#include "search/ZefUtil.h"

namespace zef {
namespace {

constexpr int32_t kSession = 1;
constexpr int32_t kNoRemote = -2000;
constexpr int32_t kMalformed = -17;

// Writes the low byte first, one byte at a time, so unaligned offsets such as 75 and 87 work:
// 0x12345678 is stored as 78 56 34 12.
void Put32(std::vector<uint8_t>& body, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) body[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fills bytes 0 to 73, so the body must already be at least that long. The code's five characters
// go in without a terminator, since byte 5 follows directly.
void PutHead(std::vector<uint8_t>& body, const char* code, const char16_t* keyword) {
  std::memcpy(body.data(), code, 5);
  body[5] = 1;
  Put32(body, 6, kSession);
  ToMultibyteField(reinterpret_cast<char*>(body.data() + 10), kKeywordFieldSize, keyword != nullptr ? keyword : u"");
}

}  // namespace

std::vector<uint8_t> KeywordRequestBody(const KeywordQuery& q) {
  std::vector<uint8_t> body(kKeywordBodySize, 0);
  PutHead(body, "MPO01", q.keyword);
  Put32(body, 74, static_cast<uint32_t>(q.x));
  Put32(body, 78, static_cast<uint32_t>(q.y));
  // The field is four bytes wide but the mask keeps its upper two at zero: a radius of 70000 goes
  // out as 4464.
  Put32(body, 82, static_cast<uint32_t>(q.radius) & 0xFFFF);
  body[86] = static_cast<uint8_t>(q.pageSize);
  Put32(body, 87, static_cast<uint32_t>(q.page));
  body[91] = static_cast<uint8_t>(q.sort);
  return body;
}

std::vector<uint8_t> NameRequestBody(const NameQuery& q) {
  std::vector<uint8_t> body(kNameBodySize, 0);
  std::u16string keyword(q.keyword != nullptr ? q.keyword : u"");
  if (IsPhoneKeyword(keyword.c_str())) {
    // The rewrite works on a copy large enough for the dashes.
    keyword.resize(std::max(keyword.size() + 1, kPhoneFormatUnits), u'\0');
    FormatPhoneKeyword(keyword.data(), keyword.size());
    // Drops the zero padding left by the enlargement, so the string's size matches its text again.
    keyword.resize(std::char_traits<char16_t>::length(keyword.c_str()));
  }
  PutHead(body, "MPO02", keyword.c_str());
  body[74] = static_cast<uint8_t>(q.pageSize);
  Put32(body, 75, static_cast<uint32_t>(q.page));
  body[79] = q.wordMode == 1 ? 1 : 0;
  return body;
}

PoiRecord ConvertPlaceRecord(const uint8_t* bytes) {
  PoiRecord r;
  // Brings every field across unchanged; the two text fields still hold code page bytes at this
  // point and are replaced below.
  std::memcpy(&r, bytes, sizeof(r));
  char name[sizeof(r.name)];
  char area[sizeof(r.areaName)];
  std::memcpy(name, bytes + offsetof(PoiRecord, name), sizeof(name));
  std::memcpy(area, bytes + offsetof(PoiRecord, areaName), sizeof(area));
  std::memset(r.name, 0, sizeof(r.name));
  FromMultibyteField(r.name, 32, name, sizeof(name));
  // One unit longer than the record's field, so a full 20-unit name and a terminator both fit.
  char16_t areaText[21] = {};
  FromMultibyteField(areaText, 21, area, sizeof(area));
  // The area name fills its 20 units, terminated only when shorter.
  std::memcpy(r.areaName, areaText, sizeof(r.areaName));
  return r;
}

int32_t ReadPlaceReply(const uint8_t* reply, size_t length, size_t minimum, PlaceReply* out) {
  *out = PlaceReply{};
  if (reply == nullptr) length = 0;
  // The caller's minimum may be below the head size, so both are checked before bytes 14 and 15
  // are read.
  if (length < minimum || length < kPlaceReplyHead) {
    DebugPrint(u"전송 실패\n");
    return kMalformed;
  }
  // Stored before the count check, so the caller still gets the kind when the record area has the
  // wrong length.
  out->kind = reply[15];
  out->hasKind = true;
  const uint64_t count = reply[14];
  // The length must match exactly: a count of 3 needs 20 + 3 * 140 = 440 bytes, and one byte more
  // or less is refused with total still 0.
  if (uint64_t{length} != kPlaceReplyHead + kPlaceRecordSize * count) return kMalformed;
  std::memcpy(&out->total, reply + 10, 4);
  out->records.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i)
    out->records.push_back(ConvertPlaceRecord(reply + kPlaceReplyHead + kPlaceRecordSize * i));
  return 1;
}

int32_t PlaceExchange(ModuleInterface* remote, const std::vector<uint8_t>& body, size_t minimum, PlaceReply* out,
                      bool* sent) {
  *out = PlaceReply{};
  *sent = false;
  if (remote == nullptr) return kNoRemote;
  const RaOps* ops = RaTable(remote);
  ops->SetServiceCode(remote, kPlaceService);
  const int32_t connected = ops->Connect(remote);
  if (connected != 1) return connected;
  uint8_t* reply = nullptr;
  int32_t replyLength = 0;
  // Once this call returns the request counts as sent, even when its status is a failure.
  int32_t status = ops->Request(remote, body.data(), static_cast<int32_t>(body.size()), &reply, &replyLength, 1);
  *sent = true;
  if (status != 1) {
    DebugPrint(u"전송 실패\n");
  } else {
    // A negative length cast directly would become a huge size; as 0 it is refused by
    // ReadPlaceReply.
    const size_t length = replyLength > 0 ? static_cast<size_t>(replyLength) : 0;
    status = ReadPlaceReply(reply, length, minimum, out);
  }
  ops->Disconnect(remote);
  // Comes after the records have been copied into `out`, and also runs after a failed request,
  // when reply may still be null.
  ops->FreeBuffer(remote, reply);
  return status;
}

}  // namespace zef
