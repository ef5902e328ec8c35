// The Brx framing: ASCII headers, 1004-byte request chunks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/DebugPrint.h"
#include "base/mFile.h"
#include "remote/Relavo.h"

namespace relavo {

namespace {

// Sends a request as a run of ASCII-framed chunks and puts the framed reply back together, in
// memory or in a file. SetPrefix stores how many leading bytes ReadHead drops, and ReadHead tells
// the readers whether the total length is known. ReadResponse takes a known total as one 'L' frame
// and otherwise gathers frames until 'L'; ReadResponseToFile goes frame by frame in both cases.
// Errors reported by the session end up in lastError_ for the caller.
bool Cancelled(const CancelFlag* cancel) { return cancel && cancel->load() != 0; }

// The header's four-digit length field; -1 when it is not four digits.
int32_t LengthField(const BrxHeader& h) {
  int32_t value = 0;
  for (char c : h.length) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// 'F' and 'M' both mean that more frames follow; only 'L' ends the reading loops.
bool KnownKind(char kind) { return kind == 'F' || kind == 'L' || kind == 'M'; }

constexpr int32_t kBrxMaxReplyChunk = 2032;

}  // namespace

// Keeps its own copy of the data. A length of zero or less clears the prefix, null data with a
// positive length gives a prefix of zero bytes, and a failed allocation leaves it empty with
// length 0; skip is stored in each case.
void ProtBrx::SetPrefix(const void* data, int32_t length, int32_t skip) {
  delete[] prefix_;
  prefix_ = nullptr;
  prefixLength_ = 0;
  if (length > 0) {
    prefix_ = new (std::nothrow) uint8_t[length]();
    if (prefix_) {
      if (data) memcpy(prefix_, data, static_cast<size_t>(length));
      prefixLength_ = length;
    }
  }
  skip_ = skip;
}

int32_t ProtBrx::Request(const char* code, const void* data, int32_t length) {
  DebugPrint(u"{RA}ProtBrx::Request Start\n");
  lastError_ = 0;
  if (!Ready()) return RA_SESSION_NOT_READY;
  if (length < 0 || (length > 0 && !data)) return RA_FAILED;
  char tx[6];
  memcpy(tx, code_, 6);
  // An explicit code replaces the stored one for this request only; code_ is unchanged.
  if (code) SetProtocolCode(tx, code);
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (int32_t offset = 0; offset < length;) {
    // With 1004-byte chunks, 2500 bytes go out as 1004, 1004 and 492, with kinds F, M, L and
    // length fields 1020, 1020, 0508.
    int32_t chunk = std::min(kBrxChunk, length - offset);
    bool first = offset == 0;
    bool last = offset + chunk == length;
    BrxHeader h;
    char digits[8];
    snprintf(digits, sizeof digits, "%04d", chunk + 16);
    memcpy(h.length, digits, 4);
    // The test for the last chunk comes first, so a request that fits one chunk is marked 'L' and
    // not 'F'.
    h.kind = last ? 'L' : first ? 'F' : 'M';
    h.d = 'D';
    memcpy(h.zeros, "0000", 4);
    memset(h.code, 0, sizeof h.code);
    memcpy(h.code, tx, strnlen(tx, 5));
    memcpy(h.result, "Z0000", 5);
    int32_t r = session_->BeginRequest(chunk + static_cast<int32_t>(sizeof h));
    if (r == 1) r = session_->Append(&h, sizeof h);
    if (r == 1) r = session_->Append(bytes + offset, chunk);
    if (r == 1) r = session_->Send();
    if (r != 1) return Fail(r);
    offset += chunk;
  }
  DebugPrint(u"{RA}ProtBrx::Request Succeed\n");
  return 1;
}

// With a skip set, the reply starts with skip_ bytes that are dropped and a 4-byte big-endian
// total (00 00 01 00 is 256). Otherwise the session is asked, and a negative answer means the
// length is open.
int32_t ProtBrx::ReadHead(int64_t* total, const CancelFlag* cancel) {
  *total = -1;
  if (skip_ > 0) {
    int32_t r = session_->Read(nullptr, skip_, cancel);
    if (r != 1) return r;
    uint8_t length[4];
    r = session_->Read(length, 4, cancel);
    if (r != 1) return r;
    *total = ReadBigEndian32(length);
  } else {
    *total = session_->KnownLength();
  }
  return 1;
}

// Returns 1 when the header's result is "Z0000" and 0 for another code; the body is handed over in
// both cases. *out is new[] memory owned by the caller and stays null when reading fails.
int32_t ProtBrx::ReadResponse(uint8_t** out, int32_t* outLength, const CancelFlag* cancel) {
  if (!out || !outLength) return RA_NO_REPLY_POINTER;
  if (!Ready()) return RA_SESSION_NOT_READY;
  lastError_ = 0;
  *out = nullptr;
  *outLength = 0;
  DebugPrint(u"{RA}Wait for response(timeout=%d)\n", longWait_);
  int32_t r = session_->WaitResponse(longWait_, cancel);
  if (r != 1) return Fail(r);
  DebugPrint(u"{RA}Start receiving...\n");
  auto readFailed = [&](int32_t result, const char16_t* text) {
    DebugPrint(text, result, session_->lastError_);
    lastError_ = session_->lastError_;
    // A cancelled read fails like a broken one, so the flag decides which of the two is reported.
    return Cancelled(cancel) ? RA_CANCELLED : RA_MALFORMED_REPLY;
  };
  int64_t total;
  r = ReadHead(&total, cancel);
  if (r != 1) return readFailed(r, u"{RA}ResRead Failed2(%d:%d)\n");
  BrxHeader h;
  r = session_->Read(&h, sizeof h, cancel);
  if (r != 1) return readFailed(r, u"{RA}ResRead Failed2(%d:%d)\n");

  if (total >= 0) {
    // The total covers header and body, so it must reach the header size before the subtraction,
    // and the cap is checked before the cast to 32 bits.
    if (h.kind != 'L' || total < static_cast<int64_t>(sizeof h) ||
        total - static_cast<int64_t>(sizeof h) > kMaxReplyBytes)
      return RA_MALFORMED_REPLY;
    int32_t length = static_cast<int32_t>(total - static_cast<int64_t>(sizeof h));
    // One byte is allocated for an empty body, so success does not hand out a null pointer.
    std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
    if (!body) return RA_NO_MEMORY;
    r = session_->Read(body.get(), length, cancel);
    session_->EndResponse();
    if (r != 1) return readFailed(r, u"{RA}ResRead Failed1(%d:%d)\n");
    *out = body.release();
    *outLength = length;
    return memcmp(h.result, "Z0000", 5) == 0 ? 1 : 0;
  }

  std::vector<std::vector<uint8_t>> nodes;
  int64_t sum = 0;
  for (;;) {
    if (!KnownKind(h.kind)) {
      DebugPrint(u"{RA}BrxHeader abnormal(txcode=%d)\n", static_cast<int>(h.kind));
      return RA_MALFORMED_REPLY;
    }
    int32_t field = LengthField(h);
    // A field that is not numeric comes as -1 and fails here too. "2048" is the largest accepted,
    // for 2032 payload bytes; "0016" is an empty frame.
    if (field < 16 || field - 16 > kBrxMaxReplyChunk) return RA_MALFORMED_REPLY;
    int32_t payload = field - 16;
    if (sum + payload > kMaxReplyBytes) return RA_MALFORMED_REPLY;
    if (payload > 0) {
      std::vector<uint8_t> node(static_cast<size_t>(payload));
      r = session_->Read(node.data(), payload, cancel);
      if (r != 1) return readFailed(r, u"{RA}ResRead Failed1(%d:%d)\n");
      nodes.push_back(std::move(node));
      sum += payload;
    }
    if (h.kind == 'L') break;
    // h is overwritten each round, so the result code tested at the end is that of the 'L' frame.
    r = session_->Read(&h, sizeof h, cancel);
    if (r != 1) return readFailed(r, u"{RA}ResRead Failed2(%d:%d)\n");
  }
  std::unique_ptr<uint8_t[]> reply(new (std::nothrow) uint8_t[sum > 0 ? sum : 1]);
  if (!reply) return RA_NO_MEMORY;
  int64_t at = 0;
  for (const auto& node : nodes) {
    memcpy(reply.get() + at, node.data(), node.size());
    at += static_cast<int64_t>(node.size());
  }
  session_->EndResponse();
  *out = reply.release();
  *outLength = static_cast<int32_t>(sum);
  return memcmp(h.result, "Z0000", 5) == 0 ? 1 : 0;
}

// Writes each payload as it arrives, so no total is needed. After a failure the file keeps what
// was already written.
int32_t ProtBrx::ReadResponseToFile(mFile* file, const CancelFlag* cancel) {
  if (!file) return RA_NO_REPLY_POINTER;
  if (!Ready()) return RA_SESSION_NOT_READY;
  lastError_ = 0;
  DebugPrint(u"{RA}Wait for response(timeout=%d)\n", longWait_);
  int32_t r = session_->WaitResponse(longWait_, cancel);
  if (r != 1) return Fail(r);
  DebugPrint(u"{RA}Start receiving...\n");
  auto readFailed = [&](int32_t result, const char16_t* text) {
    DebugPrint(text, result, session_->lastError_);
    lastError_ = session_->lastError_;
    return Cancelled(cancel) ? RA_CANCELLED : RA_MALFORMED_REPLY;
  };
  int64_t total;
  // Needed even though the frames end by kind: with a skip set it moves the stream past the
  // skipped bytes and the length, up to the first header.
  r = ReadHead(&total, cancel);
  if (r != 1) return readFailed(r, u"{RA}ResRead Failed2(%d:%d)\n");
  BrxHeader h;
  uint8_t scratch[kBrxMaxReplyChunk];
  for (;;) {
    r = session_->Read(&h, sizeof h, cancel);
    if (r != 1) return readFailed(r, u"{RA}ResRead Failed2(%d:%d)\n");
    if (!KnownKind(h.kind)) {
      DebugPrint(u"{RA}BrxHeader abnormal(txcode=%d)\n", static_cast<int>(h.kind));
      return RA_MALFORMED_REPLY;
    }
    int32_t field = LengthField(h);
    if (field < 16 || field - 16 > kBrxMaxReplyChunk) return RA_MALFORMED_REPLY;
    int32_t payload = field - 16;
    if (payload > 0) {
      r = session_->Read(scratch, payload, cancel);
      if (r != 1) return readFailed(r, u"{RA}ResRead Failed1(%d:%d)\n");
      if (mFile::Write(file, scratch, static_cast<uint32_t>(payload)) != static_cast<uint32_t>(payload)) {
        lastError_ = static_cast<int32_t>(GetLastError());
        return RA_FAILED;
      }
    }
    if (h.kind == 'L') break;
  }
  session_->EndResponse();
  return memcmp(h.result, "Z0000", 5) == 0 ? 1 : 0;
}

}  // namespace relavo
