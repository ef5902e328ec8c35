// libFuzzer target: the readers of the user service's replies and the text fields of
// its request bodies, called directly. Every reader gets the input from an allocation
// of exactly its size. Checks: a login or check reply shorter than what is read gives
// the unknown status; a longer one gives its byte 6 and bytes 7-10; a status message
// reply of fewer than 79 bytes writes nothing, a longer one a terminated text of at
// most 62 characters. The input read as UTF-16 goes into a text field of a limit the
// first byte chooses: the field holds whole CP949 characters, fits the limit with its
// terminator and is zero behind it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/AccountRequests.h"
#include "fuzz/content_fuzz_support.h"

using contentfuzz::Require;

namespace {

uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void CheckAccountReply(const std::vector<uint8_t>& reply, size_t readSize) {
  const AccountReply r = ReadAccountReply(reply.data(), static_cast<int32_t>(reply.size()), readSize);
  if (reply.size() < readSize) {
    Require(r.status == kAccountUnknownStatus && r.number == -1, "a short reply has the unknown status");
    return;
  }
  Require(r.status == reply[6], "the status is byte 6");
  Require(static_cast<uint32_t>(r.number) == Get32(reply.data() + 7), "the number is bytes 7-10");
}

void CheckStatusReply(const std::vector<uint8_t>& reply) {
  char16_t text[kStatusTextUnits + 1];
  std::fill(std::begin(text), std::end(text), u'#');
  uint32_t time = 0xDEADBEEF;
  const bool read = ReadStatusReply(reply.data(), static_cast<int32_t>(reply.size()), &time, text, kStatusTextUnits);
  Require(text[kStatusTextUnits] == u'#', "nothing is written past the text");
  if (!read) {
    Require(reply.size() < kStatusReplySize, "a full reply is read");
    Require(time == 0xDEADBEEF && text[0] == u'#', "a short reply writes nothing");
    return;
  }
  Require(reply.size() >= kStatusReplySize, "a short reply is refused");
  Require(time == Get32(reply.data() + 10), "the time is bytes 10-13");
  size_t n = 0;
  while (n < kStatusTextUnits && text[n]) ++n;
  Require(n <= kStatusTextBytes, "at most one character a byte of the field");
  for (size_t i = n; i < kStatusTextUnits; ++i) Require(text[i] == 0, "the text is cleared behind it");
}

void CheckTextField(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const size_t limit = data[0] % 64;
  std::u16string text((size - 1) / 2, u'\0');
  std::memcpy(text.data(), data + 1, text.size() * 2);
  uint8_t field[64];
  std::memset(field, 0xA5, sizeof field);
  PutCodePageText(field, sizeof field, text, limit);
  size_t n = 0;
  while (n < sizeof field && field[n]) ++n;
  Require(limit == 0 ? n == 0 : n < limit, "the text and its terminator fit the limit");
  for (size_t i = n; i < sizeof field; ++i) Require(field[i] == 0, "the field is zero behind the text");
  for (size_t i = 0; i < n; ++i) {
    if (field[i] < 0x81) continue;
    Require(i + 1 < n && field[i + 1] >= 0x41, "a lead byte has its trail byte");
    ++i;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> reply(data, data + size);
  CheckAccountReply(reply, kLoginReplySize);
  CheckAccountReply(reply, kCheckReplySize);
  CheckStatusReply(reply);
  CheckTextField(data, size);
  return 0;
}
