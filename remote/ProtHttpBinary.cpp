// HTTP/1.1 and the binary-header framing.
#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/DebugPrint.h"
#include "remote/Relavo.h"

namespace relavo {

namespace {

// Builds HTTP/1.1 requests and binary-header requests, sends them through the session and reads
// their replies. On the HTTP side both request methods compose the header text and hand it to
// SendText; ReadResponse then reads status line, headers and a body of the announced length. On
// the binary side SetId and SetFields store optional parts that Request adds to the message, and
// ReadResponse checks two length fields against each other. Both readers give the caller a buffer
// allocated with new[].
bool Cancelled(const CancelFlag* cancel) { return cancel && cancel->load() != 0; }

// A path or method that goes into the request line: not empty, no blank, CR, LF
// or other control character.
bool SafeRequestToken(const char* text) {
  if (!text || !*text) return false;
  // Read as unsigned: with a signed char, bytes from 0x80 up would be negative and be refused by
  // the <= 0x20 test.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p <= 0x20 || *p == 0x7F) return false;
  return true;
}

bool StartsWithNoCase(const char* text, const char* prefix) { return strncasecmp(text, prefix, strlen(prefix)) == 0; }

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// A decimal content length up to the cap; -1 for anything else.
int32_t ParseContentLength(const char* text) {
  const char* p = SkipBlanks(text);
  if (*p < '0' || *p > '9') return -1;
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Tested after each digit, so a long run of digits is refused before value can overflow.
    if (value > kHttpMaxContentLength) return -1;
  }
  // Trailing blanks are allowed, other text is not: " 42 " gives 42, "42x" gives -1.
  if (*SkipBlanks(p) != '\0') return -1;
  return static_cast<int32_t>(value);
}

}  // namespace

// ---- HTTP

int32_t ProtHttp::SendText(const std::string& text, const void* body, int32_t bodyLength) {
  int32_t r = session_->BeginRequest(static_cast<int32_t>(text.size()) + bodyLength);
  if (r == 1) r = session_->Append(text.data(), static_cast<int32_t>(text.size()));
  if (r == 1 && bodyLength != 0) r = session_->Append(body, bodyLength);
  if (r == 1) r = session_->Send();
  if (r != 1) return Fail(r);
  return 1;
}

int32_t ProtHttp::Request(const char16_t* path) {
  DebugPrint(u"{RA}ProtHttp::Request Start\n");
  lastError_ = 0;
  if (!Ready()) return RA_SESSION_NOT_READY;
  char target[256];
  WideToAnsi(path, target, sizeof target);
  // A blank or line break in the path would end the target early or start a new header line.
  if (!SafeRequestToken(target)) return RA_FAILED;
  std::string text = std::string("GET ") + target + " HTTP/1.1\r\nHost: " + session_->transport()->GetHost() + "\r\n";
  text += keepAlive_ ? "Connection: Keep-Alive\r\n\r\n" : "Connection: Close\r\n\r\n";
  return SendText(text, nullptr, 0);
}

int32_t ProtHttp::RequestEx(const char16_t* method, const char16_t* path, const void* body, int32_t bodyLength) {
  DebugPrint(u"{RA}ProtHttp::RequestEx Start\n");
  lastError_ = 0;
  // Tested before the session's state, so an oversized body is reported as RA_APPEND_OVERFLOW
  // whether or not the session is ready.
  if (bodyLength > kHttpMaxBody) return RA_APPEND_OVERFLOW;
  if (bodyLength < 0 || (bodyLength > 0 && !body)) return RA_FAILED;
  if (!Ready()) return RA_SESSION_NOT_READY;
  char verb[256], target[256];
  WideToAnsi(method, verb, sizeof verb);
  WideToAnsi(path, target, sizeof target);
  if (!SafeRequestToken(verb) || !SafeRequestToken(target)) return RA_FAILED;
  std::string text = std::string(verb) + " " + target + " HTTP/1.1\r\nHost: " + session_->transport()->GetHost() +
                     "\r\nContent-Length: " + std::to_string(bodyLength) + "\r\n";
  text += keepAlive_ ? "Connection: Keep-Alive\r\n\r\n" : "Connection: Close\r\n\r\n";
  // text holds only the header here, so the body does not reach this log line.
  DebugPrint(u"{RA}HTTP Request Header:\n%hs\n", text.c_str());
  return SendText(text, body, bodyLength);
}

// Accepts only status 200 with a valid Content-Length. Another status is left in lastError_, a bad
// status line gives -1 and a missing or bad length -2; all three return RA_MALFORMED_REPLY.
int32_t ProtHttp::ReadResponse(uint8_t** out, int32_t* outLength, const CancelFlag* cancel) {
  if (!out || !outLength) return RA_NO_REPLY_POINTER;
  if (!Ready()) return RA_SESSION_NOT_READY;
  lastError_ = 0;
  *out = nullptr;
  *outLength = 0;
  int32_t r = session_->WaitResponse(longWait_, cancel);
  if (r != 1) return Fail(r);
  char line[1024];
  int32_t size = sizeof line;
  r = session_->ReadLine(line, &size, cancel);
  if (r != 1) return Fail(r);
  // In "HTTP/1.1 404 Not Found" the status starts at index 9, so a line needs at least 10
  // characters; atoi stops at the blank after 404.
  if (size < 10 || strncmp(line, "HTTP/1", 6) != 0) {
    lastError_ = -1;
    return RA_MALFORMED_REPLY;
  }
  status_ = atoi(line + 9);
  if (status_ != 200) {
    lastError_ = status_;
    return RA_MALFORMED_REPLY;
  }
  contentLength_ = -1;
  contentType_[0] = 0;
  closeFlag_ = false;
  bool badLength = false;
  for (;;) {
    size = sizeof line;
    r = session_->ReadLine(line, &size, cancel);
    if (r != 1) return Fail(r);
    if (size == 0) break;
    if (StartsWithNoCase(line, "Content-Length:")) {
      // 15 is the length of the matched name with its colon, as are 13 and 11 below for theirs. If
      // the line is repeated, the last one counts.
      contentLength_ = ParseContentLength(line + 15);
      badLength = contentLength_ < 0;
    } else if (StartsWithNoCase(line, "Content-Type:")) {
      {
        const char* type = SkipBlanks(line + 13);
        size_t n = std::min(strlen(type), sizeof contentType_ - 1);
        memcpy(contentType_, type, n);
        contentType_[n] = 0;
      }
    } else if (StartsWithNoCase(line, "Connection:")) {
      if (strcasecmp(SkipBlanks(line + 11), "close") == 0) closeFlag_ = true;
    }
  }
  // Content-Length is the only end mark for the body known here, so a reply without it is refused.
  if (contentLength_ < 0 || badLength) {
    lastError_ = -2;
    session_->EndResponse();
    return RA_MALFORMED_REPLY;
  }
  std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[contentLength_ > 0 ? contentLength_ : 1]);
  if (!body) return RA_NO_MEMORY;
  r = session_->Read(body.get(), contentLength_, cancel);
  session_->EndResponse();
  if (r != 1) {
    lastError_ = session_->lastError_;
    return Cancelled(cancel) ? RA_CANCELLED : RA_SEND_FAILED;
  }
  *out = body.release();
  *outLength = contentLength_;
  lastError_ = 0;
  return 1;
}

// ---- binary header

void ProtBinary::SetId(const char16_t* id) {
  // The id is zero-padded to its full width and cut when longer, so it may have no terminator. An
  // empty id makes Request leave the part out.
  char text[256];
  WideToAnsi(id, text, sizeof text);
  memset(id_, 0, sizeof id_);
  memcpy(id_, text, std::min(strlen(text), sizeof id_));
}

void ProtBinary::SetFields(const char16_t* first, const char16_t* second) {
  // The first field alone decides whether Request sends the pair; when it is empty, the second is
  // not sent either.
  char text[256];
  WideToAnsi(first, text, sizeof text);
  memset(field1_, 0, sizeof field1_);
  memcpy(field1_, text, std::min(strlen(text), sizeof field1_));
  WideToAnsi(second, text, sizeof text);
  memset(field2_, 0, sizeof field2_);
  memcpy(field2_, text, std::min(strlen(text), sizeof field2_));
}

// Message order is header, stamp, optional id, optional pair of fields, block, data. The flags,
// the total and the appends must use the same hasId and hasFields, or the announced size would not
// match what is sent.
int32_t ProtBinary::Request(const void* data, int32_t length) {
  if (!Ready()) return RA_SESSION_NOT_READY;
  if (length < 0 || (length > 0 && !data)) return RA_FAILED;
  const bool hasId = id_[0] != 0;
  const bool hasFields = field1_[0] != 0;
  // Summed in 64 bits, because length alone may be close to INT32_MAX.
  int64_t total = static_cast<int64_t>(sizeof(BinaryHeader)) + kBinaryStampSize + (hasId ? kBinaryIdSize : 0) +
                  (hasFields ? kBinaryFieldsSize : 0) + static_cast<int64_t>(sizeof(BinaryRequestBlock)) + length;
  if (total > INT32_MAX) return RA_NO_MEMORY;
  BinaryHeader h{};
  h.one = 1;
  h.flags = static_cast<uint8_t>(BIN_FLAG_STAMP | (hasId ? BIN_FLAG_ID : 0) | (hasFields ? BIN_FLAG_FIELDS : 0));
  // The length field leaves out the header itself.
  WriteBigEndian32(h.length, static_cast<uint32_t>(total - static_cast<int64_t>(sizeof h)));
  char stamp[32];
  // Fixed width, 8 and 9 digits: a time number of 93005123 is written as 093005123.
  snprintf(stamp, sizeof stamp, "%08d%09d", GetDateNumber(), GetTimeNumber());
  BinaryRequestBlock block{};
  WriteBigEndian32(block.tag, 23);
  block.one = 1;
  WriteBigEndian32(block.length, static_cast<uint32_t>(length));
  int32_t r = session_->BeginRequest(static_cast<int32_t>(total));
  if (r == 1) r = session_->Append(&h, sizeof h);
  if (r == 1) r = session_->Append(stamp, kBinaryStampSize);
  if (r == 1 && hasId) r = session_->Append(id_, kBinaryIdSize);
  // The 10 and 11 bytes must add up to kBinaryFieldsSize, which is what the total counted.
  if (r == 1 && hasFields) r = session_->Append(field1_, 10);
  if (r == 1 && hasFields) r = session_->Append(field2_, 11);
  if (r == 1) r = session_->Append(&block, sizeof block);
  if (r == 1 && length > 0) r = session_->Append(data, length);
  if (r == 1) r = session_->Send();
  if (r != 1) return Fail(r);
  lastError_ = 0;
  return 1;
}

int32_t ProtBinary::ReadResponse(uint8_t** out, int32_t* outLength, const CancelFlag* cancel) {
  if (!out || !outLength) return RA_NO_REPLY_POINTER;
  if (!Ready()) return RA_SESSION_NOT_READY;
  lastError_ = 0;
  *out = nullptr;
  *outLength = 0;
  int32_t r = session_->WaitResponse(longWait_, cancel);
  if (r != 1) return Fail(r);
  BinaryHeader h;
  r = session_->Read(&h, sizeof h, cancel);
  // The stamp is there only when the flag is set; it has to be read past, since the block follows
  // it.
  if (r == 1 && (h.flags & BIN_FLAG_STAMP)) r = session_->Read(nullptr, kBinaryStampSize, cancel);
  BinaryReplyBlock block;
  if (r == 1) r = session_->Read(&block, sizeof block, cancel);
  if (r != 1) return Fail(r);
  uint32_t length = ReadBigEndian32(block.length);
  // The outer length has to be the block's length plus 8: a block of 100 needs 108. Both tests
  // come before anything is allocated for the body.
  if (length > static_cast<uint64_t>(kMaxReplyBytes) ||
      static_cast<uint64_t>(ReadBigEndian32(h.length)) != static_cast<uint64_t>(length) + 8) {
    lastError_ = 0;
    return RA_MALFORMED_REPLY;
  }
  std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
  if (!body) return RA_NO_MEMORY;
  r = session_->Read(body.get(), static_cast<int32_t>(length), cancel);
  session_->EndResponse();
  if (r != 1) return Fail(r);
  *out = body.release();
  *outLength = static_cast<int32_t>(length);
  return 1;
}

}  // namespace relavo
