// The VOKL framing: 20-byte headers, 2028-byte chunks.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/DebugPrint.h"
#include "base/mFile.h"
#include "remote/Relavo.h"

namespace relavo {

namespace {

// Frames requests and replies with a binary header whose follow field counts the chunks still to
// come. Request sends the odd-sized chunk first and full chunks after it, and replies are read by
// the same rule, so ExpectedTotal can work out the whole size from the first header. ReadResponse
// collects the reply in memory, or reads the body in one go when the session knows the length;
// ReadResponseToFile writes each chunk as it comes. SetProtocolCode and PlainSend are helpers
// outside this framing.
bool Cancelled(const CancelFlag* cancel) { return cancel && cancel->load() != 0; }

struct ChunkNode {
  uint8_t data[kVoklChunk];
  int32_t length;
};

// Expected payload total of an open-length reply: first chunk plus full chunks.
// -1 when the first header's fields are out of range or the total is over the cap.
int64_t ExpectedTotal(const VOKLHeader& h) {
  if (h.length < 0 || h.length > kVoklChunk || h.follow < 0) return -1;
  // Widened before multiplying, as follow may be as large as an int32 allows. A first length of
  // 972 with follow 2 gives 972 + 2 * 2028 = 5028.
  int64_t total = static_cast<int64_t>(h.length) + static_cast<int64_t>(h.follow) * kVoklChunk;
  return total > kMaxReplyBytes ? -1 : total;
}

}  // namespace

// Null leaves the code as it was. Other text is cut to five characters and zero-padded, so the
// sixth byte stays zero and ends the string.
void SetProtocolCode(char code[6], const char* text) {
  if (!text) return;
  size_t n = strnlen(text, 5);
  memset(code, 0, 6);
  memcpy(code, text, n);
}

// Sends the bytes with no framing; SendCurrent in the module falls back to it.
int32_t ProtBase::PlainSend(const void* data, int32_t length) {
  if (!Ready()) return RA_SESSION_NOT_READY;
  int32_t r = session_->BeginRequest(length);
  if (r == 1) r = session_->Append(data, length);
  if (r == 1) r = session_->Send();
  if (r != 1) return Fail(r);
  lastError_ = 0;
  return 1;
}

int32_t ProtVOKL::Request(const char* code, const void* data, int32_t length) {
  lastError_ = 0;
  if (!Ready()) return RA_SESSION_NOT_READY;
  if (length < 1 || !data) return RA_FAILED;
  char serviceCode[6];
  memcpy(serviceCode, code_, 6);
  if (code) SetProtocolCode(serviceCode, code);
  // Account requests carry the password: the log keeps headers and the message head.
  const bool masked = memcmp(serviceCode, "KAV07", 5) == 0;
  // Subtracting 1 before dividing, and adding it back for the remainder, keeps the first chunk
  // between 1 and 2028 bytes. 5000 gives follow 2 and chunk 944; 4056 gives follow 1 and chunk
  // 2028, not follow 2 and an empty chunk.
  int32_t follow = length >= kVoklChunk ? (length - 1) / kVoklChunk : 0;
  int32_t chunk = length >= kVoklChunk ? (length - 1) % kVoklChunk + 1 : length;
  const auto* bytes = static_cast<const uint8_t*>(data);
  int32_t offset = 0;
  for (;;) {
    VOKLHeader h{};
    h.magic = kVoklMagic;
    memcpy(h.service, serviceCode, 5);
    h.status = 0;
    h.reserved = 0;
    h.length = chunk;
    h.follow = follow;
    int32_t r = session_->BeginRequest(chunk + static_cast<int32_t>(sizeof h));
    // The message head is its first 6 bytes, which may span two chunks. A length of 2032 starts
    // with a chunk of 4, so the limit is the header plus 4 bytes there, and the header plus 2 for
    // the next chunk.
    if (r == 1 && masked)
      session_->SetLogLimit(static_cast<int32_t>(sizeof h) + (offset < 6 ? std::min(chunk, 6 - offset) : 0));
    if (r == 1) r = session_->Append(&h, sizeof h);
    if (r == 1) r = session_->Append(bytes + offset, chunk);
    if (r == 1) r = session_->Send();
    if (r != 1) return Fail(r);
    offset += chunk;
    // follow is the count after this chunk, so the one sent with 0 is the last.
    if (follow == 0) break;
    --follow;
    chunk = kVoklChunk;
  }
  return 1;
}

// With a known length the reply is one header and one body, and status 1 turns the result into 0
// with the body still handed over. With an open length the chunks are gathered first and joined at
// the end. *out is new[] memory owned by the caller.
int32_t ProtVOKL::ReadResponse(uint8_t** out, int32_t* outLength, const CancelFlag* cancel) {
  if (!out || !outLength) return RA_NO_REPLY_POINTER;
  if (!Ready()) return RA_SESSION_NOT_READY;
  lastError_ = 0;
  *out = nullptr;
  *outLength = 0;
  int32_t r = session_->WaitResponse(shortWait_, cancel);
  if (r != 1) return Fail(r);
  const int64_t known = session_->KnownLength();
  if (known >= 0 && known < static_cast<int64_t>(sizeof(VOKLHeader))) {
    session_->EndResponse();
    return RA_MALFORMED_REPLY;
  }
  VOKLHeader h;
  r = session_->ReadWait(shortWait_, &h, sizeof h, cancel);
  if (r != 1) return Fail(r);

  if (known >= 0) {
    if (h.magic != kVoklMagic || known < static_cast<int64_t>(sizeof h) ||
        known - static_cast<int64_t>(sizeof h) > kMaxReplyBytes)
      return RA_MALFORMED_REPLY;
    int32_t length = static_cast<int32_t>(known - static_cast<int64_t>(sizeof h));
    std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
    if (!body) return RA_NO_MEMORY;
    r = session_->ReadWait(shortWait_, body.get(), length, cancel);
    session_->EndResponse();
    if (r != 1) {
      lastError_ = session_->lastError_;
      return Cancelled(cancel) ? RA_CANCELLED : RA_MALFORMED_REPLY;
    }
    *outLength = length;
    *out = body.release();
    return h.status == 1 ? 0 : 1;
  }

  if (h.magic != kVoklMagic) {
    DebugPrint(u"{RA}VOKLHeader abnormal(Magic=%d)\n", h.magic);
    return RA_MALFORMED_REPLY;
  }
  // Fixed by the first header; from later headers only magic and length are used.
  const int64_t expected = ExpectedTotal(h);
  if (expected < 0) return RA_MALFORMED_REPLY;
  std::vector<std::unique_ptr<ChunkNode>> nodes;
  int64_t sum = 0;
  for (;;) {
    int32_t d = h.length;
    // The bound on sum keeps the final copy inside a buffer of expected bytes.
    if (d < 0 || d > kVoklChunk || sum + d > expected) return RA_MALFORMED_REPLY;
    if (d > 0) {
      std::unique_ptr<ChunkNode> node(new (std::nothrow) ChunkNode);
      if (!node) return RA_NO_MEMORY;
      r = session_->ReadWait(shortWait_, node->data, d, cancel);
      if (r != 1) {
        DebugPrint(u"{RA}ResRead Failed1(%d:%d)\n", r, session_->lastError_);
        lastError_ = session_->lastError_;
        return Cancelled(cancel) ? RA_CANCELLED : RA_MALFORMED_REPLY;
      }
      node->length = d;
      nodes.push_back(std::move(node));
      sum += d;
    }
    // The byte count ends the loop, not the follow field: with 972 and two full chunks sum goes
    // 972, 3000, 5028. An expected total of 0 ends at once.
    if (sum == expected) break;
    r = session_->ReadWait(shortWait_, &h, sizeof h, cancel);
    if (r != 1) {
      DebugPrint(u"{RA}ResRead Failed2(%d:%d)\n", r, session_->lastError_);
      lastError_ = session_->lastError_;
      return Cancelled(cancel) ? RA_CANCELLED : RA_MALFORMED_REPLY;
    }
    if (h.magic != kVoklMagic) {
      DebugPrint(u"{RA}VOKLHeader abnormal(Magic=%d)\n", h.magic);
      return RA_MALFORMED_REPLY;
    }
  }
  std::unique_ptr<uint8_t[]> reply(new (std::nothrow) uint8_t[expected > 0 ? expected : 1]);
  if (!reply) return RA_NO_MEMORY;
  int64_t at = 0;
  for (const auto& node : nodes) {
    memcpy(reply.get() + at, node->data, static_cast<size_t>(node->length));
    at += node->length;
  }
  nodes.clear();
  session_->EndResponse();
  *outLength = static_cast<int32_t>(expected);
  *out = reply.release();
  return 1;
}

// Same loop as for an open length, but it waits with longWait_ and does not ask for KnownLength.
// Chunks written before a failure remain in the file.
int32_t ProtVOKL::ReadResponseToFile(mFile* file, const CancelFlag* cancel) {
  if (!file) return RA_NO_REPLY_POINTER;
  if (!Ready()) return RA_SESSION_NOT_READY;
  lastError_ = 0;
  int32_t r = session_->WaitResponse(longWait_, cancel);
  if (r != 1) return Fail(r);
  VOKLHeader h;
  r = session_->Read(&h, sizeof h, cancel);
  if (r != 1) {
    DebugPrint(u"{RA}ResRead Failed2(%d:%d)\n", r, session_->lastError_);
    lastError_ = session_->lastError_;
    return Cancelled(cancel) ? RA_CANCELLED : RA_MALFORMED_REPLY;
  }
  if (h.magic != kVoklMagic) {
    DebugPrint(u"{RA}VOKLHeader abnormal(Magic=%d)\n", h.magic);
    return RA_MALFORMED_REPLY;
  }
  const int64_t expected = ExpectedTotal(h);
  if (expected < 0) return RA_MALFORMED_REPLY;
  uint8_t scratch[kVoklChunk];
  int64_t sum = 0;
  for (;;) {
    int32_t d = h.length;
    // Checked before the read, since scratch holds just one chunk.
    if (d < 0 || d > kVoklChunk || sum + d > expected) return RA_MALFORMED_REPLY;
    if (d > 0) {
      r = session_->Read(scratch, d, cancel);
      if (r != 1) {
        DebugPrint(u"{RA}ResRead Failed1(%d:%d)\n", r, session_->lastError_);
        lastError_ = session_->lastError_;
        return Cancelled(cancel) ? RA_CANCELLED : RA_MALFORMED_REPLY;
      }
      // A short write is a failure too; the system error is taken at once, before another call can
      // change it.
      if (mFile::Write(file, scratch, static_cast<uint32_t>(d)) != static_cast<uint32_t>(d)) {
        lastError_ = static_cast<int32_t>(GetLastError());
        return RA_FAILED;
      }
      sum += d;
    }
    if (sum == expected) break;
    r = session_->Read(&h, sizeof h, cancel);
    if (r != 1) {
      DebugPrint(u"{RA}ResRead Failed2(%d:%d)\n", r, session_->lastError_);
      lastError_ = session_->lastError_;
      return Cancelled(cancel) ? RA_CANCELLED : RA_MALFORMED_REPLY;
    }
    if (h.magic != kVoklMagic) {
      DebugPrint(u"{RA}VOKLHeader abnormal(Magic=%d)\n", h.magic);
      return RA_MALFORMED_REPLY;
    }
  }
  session_->EndResponse();
  return 1;
}

}  // namespace relavo
