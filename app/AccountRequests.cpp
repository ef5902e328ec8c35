/*
 * Fills request bodies at fixed byte offsets and decodes replies the same way. Each builder zeroes
 * its body, writes the head with PutHead, then sets its fields, so bytes it does not set go out as
 * zero. Texts pass through PutCodePageText. The readers check the length before touching a reply.
 * Nothing is kept between calls: the caller owns the buffers and clears a body with WipeBody after
 * use.
 */
#include "app/AccountRequests.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/AppHelpers.h"
#include "ceplat/Text.h"

namespace {

void PutHead(uint8_t* body, const char* code, uint8_t byte5) {
  std::memcpy(body, code, 5);
  body[5] = byte5;
}

// Widening before the shift keeps a top byte of 0x80 or more out of an int's sign bit, and reading
// single bytes allows unaligned offsets such as reply + 7.
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

std::u16string_view FieldText(const char16_t* text, size_t units) {
  if (!text) return {};
  size_t n = 0;
  while (n < units && text[n]) ++n;
  return std::u16string_view(text, n);
}

void PutCodePageText(uint8_t* field, size_t fieldSize, std::u16string_view text, size_t limit) {
  std::memset(field, 0, fieldSize);
  limit = std::min(limit, fieldSize);
  // For 0, limit - 1 below would wrap round to a huge value.
  if (limit == 0) return;
  const size_t end = text.find(u'\0');
  if (end != std::u16string_view::npos) text = text.substr(0, end);
  std::string bytes = ceplat::ToCp949(text);
  // A lead byte (0x81 and above) always starts a two-byte character in CP949.
  size_t take = 0;
  while (take < bytes.size()) {
    const size_t step = static_cast<uint8_t>(bytes[take]) >= 0x81 ? 2 : 1;
    // One byte stays free for the terminator, which the zero fill supplies. With limit 6 and three
    // two-byte characters, take goes to 2, then 4, and stops because 6 > 5.
    if (take + step > limit - 1 || take + step > bytes.size()) break;
    take += step;
  }
  std::memcpy(field, bytes.data(), take);
  // The bytes may be a password, so they are cleared before the string frees them.
  WipeBody(bytes.data(), bytes.size());
}

size_t BuildLoginBody(uint8_t (&body)[kLoginBodyMax], std::u16string_view id, std::u16string_view password,
                      uint8_t kind, size_t passwordBytes, const char* deviceId, size_t deviceIdLength) {
  std::memset(body, 0, sizeof body);
  PutHead(body, "ZEF06", kind);
  PutCodePageText(body + 6, 81, id, 81);
  PutCodePageText(body + 87, 51, password, passwordBytes);
  if (!deviceId) return kLoginBodySize;
  // An identifier of 10 bytes puts 11 into byte 138 and gives 143 + 10 + 1 = 154; the longest, 49,
  // ends exactly at kLoginBodyMax.
  const size_t length = std::min(deviceIdLength, kDeviceIdCapacity - 1);
  std::memcpy(body + kLoginBodySize, deviceId, length);
  body[kLoginBodySize + length] = 0;
  body[138] = static_cast<uint8_t>(length + 1);
  return kLoginBodySize + length + 1;
}

void BuildCheckBody(uint8_t (&body)[kCheckBodySize], std::u16string_view id, std::u16string_view password,
                    size_t passwordBytes) {
  std::memset(body, 0, sizeof body);
  PutHead(body, "ZEF01", 1);
  PutCodePageText(body + 6, 51, id, 51);
  PutCodePageText(body + 57, 51, password, passwordBytes);
}

void BuildLocationBody(uint8_t (&body)[kLocationBodySize], int32_t session, MapPoint position, int32_t areaCode) {
  std::memset(body, 0, sizeof body);
  PutHead(body, "ZEF04", 1);
  PutLittleEndian32(body + 6, static_cast<uint32_t>(session));
  PutLittleEndian32(body + 10, static_cast<uint32_t>(position.x));
  PutLittleEndian32(body + 14, static_cast<uint32_t>(position.y));
  PutLittleEndian32(body + 18, static_cast<uint32_t>(areaCode));
}

void BuildStatusQueryBody(uint8_t (&body)[kStatusQueryBodySize], int32_t session) {
  std::memset(body, 0, sizeof body);
  PutHead(body, "ZEF02", 1);
  PutLittleEndian32(body + 6, static_cast<uint32_t>(session));
}

void BuildStatusSetBody(uint8_t (&body)[kStatusSetBodySize], int32_t session, uint32_t time, std::u16string_view text) {
  std::memset(body, 0, sizeof body);
  PutHead(body, "ZEF03", 1);
  PutLittleEndian32(body + 6, static_cast<uint32_t>(session));
  PutLittleEndian32(body + 10, time);
  const size_t end = text.find(u'\0');
  if (end != std::u16string_view::npos) text = text.substr(0, end);
  // Thirty units take at most 60 bytes in CP949, so the 62-byte field holds them with the
  // terminator.
  PutCodePageText(body + 14, kStatusTextBytes, text.substr(0, kStatusNewTextChars), kStatusTextBytes);
}

void WipeBody(void* body, size_t size) {
  if (body && size) explicit_bzero(body, size);
}

AccountReply ReadAccountReply(const uint8_t* reply, int32_t length, size_t readSize) {
  AccountReply out;
  // The sign is tested before the cast, which would turn a negative length into a huge one. The
  // number ends at byte 10, hence the minimum of 11.
  if (!reply || length < 0 || static_cast<size_t>(length) < readSize || readSize < 11) return out;
  // A status read here is 0 to 255 and cannot be mistaken for kAccountUnknownStatus.
  out.status = reply[6];
  out.number = static_cast<int32_t>(Get32(reply + 7));
  return out;
}

bool ReadStatusReply(const uint8_t* reply, int32_t length, uint32_t* time, char16_t* text, size_t units) {
  if (!reply || length < 0 || static_cast<size_t>(length) < kStatusReplySize) return false;
  if (time) *time = Get32(reply + 10);
  if (text && units) {
    // The field need not hold a terminator: a copy with one is converted.
    char field[kStatusTextBytes + 1] = {};
    std::memcpy(field, reply + 14, kStatusTextBytes);
    std::fill(text, text + units, u'\0');
    WideFromMultiByte(field, text, units * sizeof(char16_t));
  }
  return true;
}
