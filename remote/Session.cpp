// Sessions: the direct session with its request log, and the tunnelling session.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "base/DebugPrint.h"
#include "ceplat/FileIo.h"
#include "ceplat/Text.h"
#include "remote/Relavo.h"

namespace relavo {

namespace {
// Frames requests and replies on top of a transport, in two ways. The direct session sends the
// prepared payload as it is and reads the reply straight from the transport's buffer. The
// tunnelling session puts a six-byte header in front, receives one whole packet at a time into the
// same buffer it sends from, and serves reads out of that. A received packet overwrites the
// request, so the next request has to start with BeginRequest. A null cancel flag counts as not
// cancelled.
bool Cancelled(const CancelFlag* cancel) { return cancel && cancel->load() != 0; }
}  // namespace

// ---- DirectSession

DirectSession::~DirectSession() { delete[] buffer_; }

int32_t DirectSession::Reserve(int32_t size) {
  if (size < 0) return 0;
  prepared_ = size;
  // The buffer only grows here, and its old bytes are dropped, not copied. A size of 0 still
  // allocates one byte, so buffer_ is non-null after every success.
  if (capacity_ < size || !buffer_) {
    delete[] buffer_;
    buffer_ = new (std::nothrow) uint8_t[size > 0 ? size : 1]();
    payload_ = buffer_;
    capacity_ = buffer_ ? size : 0;
    if (!buffer_) {
      prepared_ = 0;
      return 0;
    }
  }
  return 1;
}

int32_t DirectSession::BeginRequest(int32_t size) {
  transport_->ResetBuffer();
  // A limit holds for one request, so SetLogLimit has to come after this call and before Send.
  logLimit_ = -1;
  // Reserve is virtual: in a tunnel it points payload_ behind the header, so Append works
  // unchanged for both sessions.
  if (!Reserve(size)) return RA_NO_MEMORY;
  writePos_ = 0;
  return 1;
}

int32_t DirectSession::Append(const void* data, int32_t n) {
  // Summed in 64 bits so that a large n cannot wrap past the check. With 10 prepared and 8
  // written, n = 2 fits and n = 3 is refused with nothing copied.
  if (n < 0 || prepared_ < 0 || static_cast<int64_t>(writePos_) + n > prepared_) return RA_APPEND_OVERFLOW;
  if (n > 0) {
    if (!data) return RA_FAILED;
    memcpy(payload_ + writePos_, data, static_cast<size_t>(n));
  }
  writePos_ += n;
  return 1;
}

void DirectSession::SetLogFolder(const char16_t* folder) {
  // A folder that does not fit is not cut to some other folder: logging goes off.
  if (!folder || wcsnlen(folder, 256) > 255) {
    logFolder_[0] = 0;
    return;
  }
  ceplat::CopyText(logFolder_, 256, folder);
}

void DirectSession::LogRequest() {
  // Logging is best effort: a failure in here is not reported, and the request is sent all the
  // same.
  if (logFolder_[0] == 0 || prepared_ <= 0 || !payload_) return;
  char16_t name[MAX_PATH + 64];
  if (ceplat::Format(name, sizeof name / sizeof name[0], u"%s\\%08d-%09d.log", logFolder_, GetDateNumber(),
                     GetTimeNumber()) < 0)
    return;
  // A new file only, private to the user, never through a link; a name that is
  // taken (two requests in one millisecond) is skipped.
  int fd = ceplat::OpenFile(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // With 100 prepared bytes a limit of 16 logs 16, and a limit of 0 leaves an empty file.
  int32_t length = logLimit_ >= 0 ? std::min(logLimit_, prepared_) : prepared_;
  const uint8_t* p = payload_;
  while (length > 0) {
    // write may take fewer bytes than offered, so the loop goes on from where it stopped; an error
    // or 0 ends the log early.
    ssize_t n = ::write(fd, p, static_cast<size_t>(length));
    if (n <= 0) break;
    p += n;
    length -= static_cast<int32_t>(n);
  }
  ::close(fd);
}

int32_t DirectSession::SendFailure() {
  lastError_ = transport_->lastError_;
  // The transport's result does not tell a cancel from a failed send, so the module's flag
  // decides.
  return Cancelled(moduleCancel_) ? RA_CANCELLED : RA_SEND_FAILED;
}

int32_t DirectSession::Send() {
  LogRequest();
  if (transport_->Send(payload_, prepared_) == 1) return 1;
  return SendFailure();
}

int32_t DirectSession::WaitResponse(int32_t count, const CancelFlag* cancel) {
  if (!transport_->WaitDataArrival(count, cancel)) {
    lastError_ = transport_->lastError_;
    return Cancelled(cancel) ? RA_CANCELLED : RA_NO_REPLY;
  }
  // Closes the request: Append refuses until BeginRequest sets a new size.
  prepared_ = -1;
  return 1;
}

int32_t DirectSession::Read(void* destination, int32_t n, const CancelFlag* cancel) {
  if (transport_->Read(destination, n, cancel)) return 1;
  if (Cancelled(cancel)) return RA_CANCELLED;
  lastError_ = transport_->lastError_;
  return RA_FAILED;
}

int32_t DirectSession::ReadWait(int32_t count, void* destination, int32_t n, const CancelFlag* cancel) {
  if (transport_->ReadWait(count, destination, n, cancel)) return 1;
  if (Cancelled(cancel)) return RA_CANCELLED;
  lastError_ = transport_->lastError_;
  return RA_FAILED;
}

int32_t DirectSession::ReadLine(char* destination, int32_t* size, const CancelFlag* cancel) {
  // On entry *size is the capacity with the terminator; on success it becomes the length without
  // it.
  if (!destination || !size || *size < 1) return RA_FAILED;
  if (transport_->ReadLine(destination, *size, cancel)) {
    *size = static_cast<int32_t>(strlen(destination));
    return 1;
  }
  if (Cancelled(cancel)) return RA_CANCELLED;
  lastError_ = transport_->lastError_;
  return RA_FAILED;
}

// ---- ProxyKW

int32_t ProxyKW::Reserve(int32_t size) {
  // The upper bound keeps size + 6 within int32_t, the type in which SendPacket adds the header.
  if (size < 0 || size > INT32_MAX - 6) return 0;
  prepared_ = size;
  if (capacity_ < size || !buffer_) {
    delete[] buffer_;
    // The six extra bytes hold the length (4), the type (1) and the command (1).
    buffer_ = new (std::nothrow) uint8_t[static_cast<size_t>(size) + 6];
    capacity_ = buffer_ ? size : 0;
    if (!buffer_) {
      payload_ = nullptr;
      prepared_ = 0;
      return 0;
    }
  }
  payload_ = buffer_ + 6;
  return 1;
}

void ProxyKW::EndResponse() {
  // A small buffer is kept for the next request and a larger one is given back: 256 stays, 257
  // goes.
  if (prepared_ > 256) {
    delete[] buffer_;
    buffer_ = payload_ = nullptr;
    capacity_ = 0;
    prepared_ = 0;
  }
  packetPayload_ = -1;
}

int32_t ProxyKW::SendPacket(uint8_t command) {
  if (!transport_->IsOpen()) return RA_SESSION_NOT_READY;
  if (!buffer_) return RA_NO_MEMORY;
  transport_->ResetBuffer();
  // The length counts what follows it: a 10-byte payload gives 12, and 16 bytes go out in one
  // send.
  WriteBigEndian32(buffer_, static_cast<uint32_t>(prepared_) + 2);
  buffer_[4] = PKW_TYPE_REQUEST;
  buffer_[5] = command;
  if (transport_->Send(buffer_, prepared_ + 6) == 1) return 1;
  return SendFailure();
}

int32_t ProxyKW::Recv(const CancelFlag* cancel) {
  packetPayload_ = -1;
  for (;;) {
    // A peer may close right after its reply, so bytes already buffered are still read.
    if (!transport_->IsOpen() && transport_->Buffered() == 0) return RA_SESSION_NOT_READY;
    uint8_t head[4];
    if (!transport_->Read(head, 4, cancel)) return Cancelled(cancel) ? RA_CANCELLED : RA_NO_REPLY;
    uint32_t size = ReadBigEndian32(head);
    DebugPrint(u"{RA}ProxyKW::Recv size=%d\n", static_cast<int32_t>(size));
    // Type and command are part of every packet; anything over 4 MiB is refused
    // before a byte of it is buffered.
    if (size > static_cast<uint32_t>(kProxyMaxPacket) || size < 2) return RA_MALFORMED_REPLY;
    // Must come before the header is copied, as it may replace the buffer. It allocates size + 6
    // bytes, of which the packet takes size + 4.
    if (!Reserve(static_cast<int32_t>(size))) return RA_NO_MEMORY;
    memcpy(buffer_, head, 4);
    if (!transport_->Read(buffer_ + 4, static_cast<int>(size), cancel))
      return Cancelled(cancel) ? RA_CANCELLED : RA_NO_REPLY;
    if (buffer_[4] != PKW_TYPE_REPLY) return RA_MALFORMED_REPLY;
    // Such a packet is dropped and the next one is read over it.
    if (buffer_[5] == PKW_CONTINUE) continue;
    // A size of 12 leaves 10 payload bytes. A size of 2 gives 0, an empty reply, which differs
    // from -1 for no packet.
    packetPayload_ = static_cast<int64_t>(size) - 2;
    return 1;
  }
}

int32_t ProxyKW::WaitResponse(int32_t count, const CancelFlag* cancel) {
  if (!transport_->WaitDataArrival(count, cancel)) {
    lastError_ = transport_->lastError_;
    return Cancelled(cancel) ? RA_CANCELLED : RA_NO_REPLY;
  }
  int32_t r = Recv(cancel);
  if (r != 1) {
    lastError_ = transport_->lastError_;
    return r;
  }
  DebugPrint(u"{RA}ProxyKW::Res %d,%d\n", buffer_[4], buffer_[5]);
  writePos_ = 0;
  return 1;
}

int32_t ProxyKW::Read(void* destination, int32_t n, const CancelFlag* cancel) {
  // All or nothing: a read past the end of the payload copies nothing and leaves the position
  // where it was.
  if (n < 0 || packetPayload_ < 0 || writePos_ + static_cast<int64_t>(n) > packetPayload_) return RA_APPEND_OVERFLOW;
  if (destination && n > 0) memcpy(destination, payload_ + writePos_, static_cast<size_t>(n));
  writePos_ += n;
  return Cancelled(cancel) ? RA_CANCELLED : 1;
}

int32_t ProxyKW::ReadWait(int32_t, void* destination, int32_t n, const CancelFlag* cancel) {
  // The reply of a tunnel is the received packet, whatever reader the protocol uses.
  return Read(destination, n, cancel);
}

int32_t ProxyKW::ReadLine(char* destination, int32_t* size, const CancelFlag* cancel) {
  if (!destination || !size || *size < 1 || packetPayload_ < 0) return RA_FAILED;
  int32_t copied = 0;
  int64_t pos = writePos_;
  while (pos < packetPayload_) {
    uint8_t c = payload_[pos];
    // A line ends at a zero byte, at CR LF or with the packet; a CR without LF is an ordinary
    // character.
    if (c == 0) {
      ++pos;
      break;
    }
    if (c == '\r' && pos + 1 < packetPayload_ && payload_[pos + 1] == '\n') {
      pos += 2;
      break;
    }
    // Characters beyond the capacity are dropped but still consumed, so the next read starts on
    // the next line.
    if (copied < *size - 1) destination[copied++] = static_cast<char>(c);
    ++pos;
  }
  destination[copied] = 0;
  *size = copied;
  writePos_ = static_cast<int32_t>(pos);
  return Cancelled(cancel) ? RA_CANCELLED : 1;
}

int32_t ProxyKW::Tunnel(uint8_t command, int32_t count) {
  int32_t payload = command == PKW_OPEN ? kPkwOpenPayload : 0;
  if (!Reserve(payload)) return RA_NO_MEMORY;
  if (command == PKW_OPEN) {
    // Reserve may return a used buffer, so it is cleared first: a host shorter than 30 bytes is
    // then padded with zeros, a longer one is cut at 30, and the port follows at offset 30.
    memset(payload_, 0, kPkwOpenPayload);
    const char* host = transport_->GetHost();
    memcpy(payload_, host, std::min<size_t>(strlen(host), 30));
    WriteBigEndian32(payload_ + 30, static_cast<uint32_t>(transport_->GetPort()));
  }
  int32_t r = SendPacket(command);
  if (r != 1) {
    lastError_ = transport_->lastError_;
    return r;
  }
  // This local flag stays 0, so a cancel of the module does not shorten the wait for the answer;
  // the transport's own limits end it.
  CancelFlag own{0};
  if (!transport_->WaitDataArrival(count, &own)) return command == PKW_CHECK ? RA_PEER_CHECK_FAILED : RA_NO_REPLY;
  r = Recv(&own);
  if (r != 1) {
    lastError_ = transport_->lastError_;
    return r;
  }
  int64_t length = packetPayload_;
  uint8_t cmd = buffer_[5];
  // An empty payload becomes 0xFF, which is neither 0 nor 1 and so is refused below as malformed.
  uint8_t status = length >= 1 ? payload_[0] : 0xFF;
  // The answer is used up here, so a later Read or ReadLine cannot take it for a reply.
  packetPayload_ = -1;
  if (cmd != PKW_RESULT || (status != 0 && status != 1)) return RA_MALFORMED_REPLY;
  if (status == 0) return command == PKW_CHECK ? RA_PEER_CHECK_FAILED : RA_FAILED;
  if (command == PKW_OPEN) tunnelOpen_ = true;
  if (command == PKW_CLOSE) tunnelOpen_ = false;
  return 1;
}

}  // namespace relavo
