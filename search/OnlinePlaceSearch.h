// The place search requests of the application server ("KAV04"): the keyword search
// around a point ("MPO01") and the name search ("MPO02"), their request bodies, the
// check of a reply and the conversion of its records into result records.
//
// A reply is a 20-byte head (total at 10, record count at 14, result kind at 15) and
// exactly that many 140-byte records whose name (64 bytes) and area name (40 bytes)
// are in the system code page.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "include/ModuleInterface.h"
#include "include/ZefRecords.h"

namespace zef {

inline constexpr char kPlaceService[] = "KAV04";
inline constexpr size_t kKeywordBodySize = 96;
inline constexpr size_t kNameBodySize = 84;
inline constexpr size_t kPlaceReplyHead = 20;
inline constexpr size_t kPlaceRecordSize = 140;
inline constexpr size_t kKeywordFieldSize = 64;

struct KeywordQuery {
  const char16_t* keyword = nullptr;
  int32_t x = 0, y = 0;
  int32_t radius = 0;  // only the low 16 bits are sent
  int32_t pageSize = 0;
  int32_t page = 0;
  int32_t sort = 0;
};
struct NameQuery {
  const char16_t* keyword = nullptr;  // a phone keyword is sent in phone-number form
  int32_t pageSize = 0;
  int32_t page = 0;
  int32_t wordMode = 0;  // 1: any word of the name
};
std::vector<uint8_t> KeywordRequestBody(const KeywordQuery& query);
std::vector<uint8_t> NameRequestBody(const NameQuery& query);

// A reply as read: the records converted, the total and kind as sent.
struct PlaceReply {
  uint32_t total = 0;
  uint8_t kind = 0;
  bool hasKind = false;  // the reply was long enough to carry its kind byte
  std::vector<PoiRecord> records;
};
// Checks a reply of `length` bytes against the shortest length the caller accepts and
// the record count; 1 with the converted records, or -17 (kind still read when the
// reply is at least `minimum` bytes).
int32_t ReadPlaceReply(const uint8_t* reply, size_t length, size_t minimum, PlaceReply* out);
// One record of a reply converted: name and area name from the code page within their
// fields, every other field as sent.
PoiRecord ConvertPlaceRecord(const uint8_t* bytes);

// One exchange on the remote-access object: service code, connect, the request with a
// reply, then disconnect and the reply given back. Results: -2000 without an object;
// the connect's result when not 1 (nothing sent, nothing given back); the request's
// result when not 1 (logged); otherwise what ReadPlaceReply says. `sent` tells whether
// the request went out.
int32_t PlaceExchange(ModuleInterface* remote, const std::vector<uint8_t>& body, size_t minimum, PlaceReply* out,
                      bool* sent);

}  // namespace zef
