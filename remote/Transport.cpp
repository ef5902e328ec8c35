// The TCP transport and its buffered readers.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/DebugPrint.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "remote/Relavo.h"

namespace relavo {

namespace {
bool Cancelled(const CancelFlag* cancel) { return cancel && cancel->load() != 0; }

// How long one send waits in the kernel for room before the cancel flag is looked at.
constexpr int kSendWaitMs = 10;
}  // namespace

int32_t GetDateNumber() { return ceplat::LocalTimeStamp().date; }
int32_t GetTimeNumber() { return ceplat::LocalTimeStamp().time; }

int WideToAnsi(const char16_t* text, char* destination, int cap) {
  if (cap <= 0) return 0;
  destination[0] = 0;
  if (!text) return 0;
  std::string converted = ceplat::ToCp949(std::u16string_view(text, wcslen(text)));
  if (converted.size() > static_cast<size_t>(cap - 1)) return 0;
  memcpy(destination, converted.data(), converted.size());
  destination[converted.size()] = 0;
  return static_cast<int>(converted.size());
}

// ---- Transport (base)

Transport::Transport(RaModule* owner) : owner_(owner), buffer_(new uint8_t[kReceiveBufferSize]) {}

Transport::~Transport() { delete[] buffer_; }

int Transport::Connect() {
  ResetBuffer();
  return 1;
}

void Transport::SetHost(const char16_t* host) {
  // At most 254 bytes and a terminator; a longer name leaves the field empty.
  WideToAnsi(host, host_, kHostBytes - 1);
}

void Transport::Compact() {
  int unread = fill_ - readPos_;
  if (readPos_ > 0 && unread > 0) memmove(buffer_, buffer_ + readPos_, static_cast<size_t>(unread));
  readPos_ = 0;
  fill_ = unread;
}

int Transport::WaitDataArrival(int count, const CancelFlag* cancel) {
  DebugPrint(u"{RA}WaitDataArrival\n");
  int rounds = count > 0 ? count : 10;
  for (int i = 0; i < rounds && !Cancelled(cancel); ++i) {
    int r = ReceiveWait(kReceiveBufferSize, 1000, cancel);
    if (r == 1) return 1;
    if (r == -1) return 0;
  }
  return 0;
}

int Transport::Read(void* destination, int n, const CancelFlag* cancel) {
  if (n < 1) return 1;
  if (!destination) return Skip(n, cancel);
  auto* out = static_cast<uint8_t*>(destination);
  int done = 0;
  for (int rounds = 0;;) {
    int take = std::min(fill_ - readPos_, n - done);
    if (take > 0) {
      memcpy(out + done, buffer_ + readPos_, static_cast<size_t>(take));
      readPos_ += take;
      done += take;
    }
    if (done == n) return 1;
    if (Cancelled(cancel)) return 0;
    if (rounds >= 2000) {
      DebugPrint(u"{RA}Recv Error: %d tries, %d remain", rounds, n - done);
      return 0;
    }
    int r = Receive(n - done, cancel);
    if (r == -1) return 0;
    rounds = r == 1 ? 1 : rounds + 1;
  }
}

int Transport::ReadWait(int count, void* destination, int n, const CancelFlag* cancel) {
  if (n < 1) return 1;
  if (!destination) return Skip(n, cancel);
  auto* out = static_cast<uint8_t*>(destination);
  int limit = count > 0 ? count : 10;
  int done = 0;
  for (int rounds = 0;;) {
    int take = std::min(fill_ - readPos_, n - done);
    if (take > 0) {
      memcpy(out + done, buffer_ + readPos_, static_cast<size_t>(take));
      readPos_ += take;
      done += take;
    }
    if (done == n) return 1;
    if (Cancelled(cancel)) return 0;
    if (rounds >= limit) {
      DebugPrint(u"{RA}Recv Error: %d tries, %d remain", rounds, n - done);
      return 0;
    }
    int r = ReceiveWait(n - done, 1000, cancel);
    if (r == -1) return 0;
    rounds = (count == 0 && r == 1) ? 1 : rounds + 1;
  }
}

int Transport::Skip(int n, const CancelFlag* cancel) {
  int idle = 0;
  while (fill_ - readPos_ < n) {
    n -= fill_ - readPos_;
    readPos_ = fill_;
    if (Cancelled(cancel)) return 0;
    Sleep(1);
    int r = Receive(kReceiveBufferSize, cancel);
    if (r == -1) return 0;
    if (r == 1) {
      idle = 0;
    } else if (++idle >= 1000) {
      return 0;
    }
  }
  readPos_ += n;
  return 1;
}

int Transport::ReadLine(char* destination, int size, const CancelFlag* cancel) {
  for (int rounds = 0; rounds < 1000;) {
    const uint8_t* begin = buffer_ + readPos_;
    int unread = fill_ - readPos_;
    for (int i = 0; i + 1 < unread; ++i) {
      if (begin[i] == '\r' && begin[i + 1] == '\n') {
        int copy = size > 0 ? std::min(i, size - 1) : 0;
        if (size > 0) {
          memcpy(destination, begin, static_cast<size_t>(copy));
          destination[copy] = 0;
        }
        readPos_ += i + 2;
        return 1;
      }
    }
    if (Cancelled(cancel)) return 0;
    int r = Receive(kReceiveBufferSize, cancel);
    if (r == -1) return 0;
    rounds = r == 1 ? 1 : rounds + 1;
  }
  return 0;
}

// ---- TcpTransport

TcpTransport::TcpTransport(RaModule* owner) : Transport(owner) {}

TcpTransport::~TcpTransport() { Close(); }

void TcpTransport::Close() {
  if (socket_ == INVALID_SOCKET) return;
  ceplat::ShutdownSocket(socket_, SD_BOTH);
  ceplat::CloseSocket(socket_);
  socket_ = INVALID_SOCKET;
}

int TcpTransport::Connect() {
  if (port_ < 0 || port_ > 65535) {
    lastError_ = WSAEINVAL;
    return RA_CONNECT_FAILED;
  }
  if (!ceplat::ParseDottedAddress(host_, address_)) {
    // The address is cleared before the lookup and filled only by an answer that
    // comes within the second.
    if (ceplat::LookupHost(host_, address_, 1000) != ceplat::LOOKUP_FOUND) {
      memset(address_, 0, sizeof address_);
      DebugPrint(u"{RA} Invalid Host");
      return RA_INVALID_HOST;
    }
  }
  DebugPrint(u"{RA}Connect to: %d.%d.%d.%d:%d\n", address_[0], address_[1], address_[2], address_[3], port_);
  Close();
  SOCKET s = ceplat::TcpSocket();
  if (s == INVALID_SOCKET) {
    lastError_ = WSAGetLastError();
    return RA_CONNECT_FAILED;
  }
  auto fail = [&](int error) {
    lastError_ = error;
    ceplat::ShutdownSocket(s, SD_BOTH);
    ceplat::CloseSocket(s);
    return RA_CONNECT_FAILED;
  };
  if (ceplat::SetSocketNonBlocking(s, true) != 0) {
    DebugPrint(u"{RA} ioctlsocket1 Fail\n");
    return fail(WSAGetLastError());
  }
  if (ceplat::ConnectSocket(s, address_, static_cast<uint16_t>(port_)) == 0) {
    if (ceplat::SetSocketNonBlocking(s, false) != 0) {
      DebugPrint(u"{RA} res = 1 ioctlsocket1 Fail\n");
      return fail(WSAGetLastError());
    }
  } else {
    int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return fail(error);
    int r = ceplat::WaitSocket(s, true, true, 3000 * 1000);
    if (r <= 0) return fail(r == 0 ? WSAETIMEDOUT : WSAGetLastError());
    int pending = ceplat::SocketPendingError(s);
    if (pending != 0) return fail(pending);
    if (ceplat::SetSocketNonBlocking(s, false) != 0) {
      DebugPrint(u"{RA} ioctlsocket2 Fail\n");
      return fail(WSAGetLastError());
    }
  }
  // The send buffer matches the send pieces. The receive buffer matches the
  // module's own receive buffer: one of 4096 bytes stalls every window update on
  // a link whose segments are larger than it (the loopback's are 64 KB).
  ceplat::SetSocketBufferSizes(s, kSendChunk, kReceiveBufferSize);
  // Every chunk of a request is its own send: none may wait for the last one's
  // acknowledgement.
  ceplat::SetSocketNoDelay(s, true);
  socket_ = s;
  sendsWait_ = false;
  lastError_ = 0;
  ResetBuffer();
  return 1;
}

int TcpTransport::ReceiveLoop(uint8_t* destination, int wanted, int milliseconds, const CancelFlag* cancel) {
  int idle = milliseconds / 10;
  if (milliseconds == 0) idle = 10000;
  if (wanted <= 0) return 0;
  int got = 0;
  // The socket is tried before any wait: bytes that are there already cost one call.
  // After a wait that found it readable the receive is tried once more before the
  // round counts as idle, as a wait that saw nothing does.
  bool waited = false;
  while (got < wanted) {
    if (socket_ == INVALID_SOCKET) {
      if (got == 0) lastError_ = WSAENOTCONN;
      return got > 0 ? got : -1;
    }
    int n = ceplat::RecvSocketNow(socket_, destination + got, wanted - got);
    if (n > 0) {
      got += n;
      waited = false;
      continue;
    }
    if (n == 0) {
      // The peer has closed: close this side too.
      Close();
      if (got == 0) lastError_ = WSAECONNRESET;
      return got > 0 ? got : -1;
    }
    int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK && error != WSAEINTR) {
      lastError_ = error;
      return got > 0 ? got : -1;
    }
    if (!waited) {
      // An idle round waits up to 10 ms for the socket to become readable.
      int ready = ceplat::WaitSocket(socket_, true, false, 10 * 1000);
      if (ready > 0) {
        waited = true;
        continue;
      }
      if (ready < 0) {
        lastError_ = WSAGetLastError();
        return got > 0 ? got : -1;
      }
    }
    waited = false;
    if (Cancelled(cancel)) return got;
    if (--idle <= 0) return got;
  }
  return got;
}

int TcpTransport::Receive(int wanted, const CancelFlag* cancel) { return ReceiveWait(wanted, 3000, cancel); }

int TcpTransport::ReceiveWait(int wanted, int milliseconds, const CancelFlag* cancel) {
  if (socket_ == INVALID_SOCKET) {
    lastError_ = WSAENOTCONN;
    return -1;
  }
  Compact();
  int room = kReceiveBufferSize - fill_;
  if (room == 0) return 0;
  int n = ReceiveLoop(buffer_ + fill_, std::min(wanted, room), milliseconds, cancel);
  if (n > 0) {
    fill_ += n;
    lastError_ = 0;
    return 1;
  }
  return n < 0 ? -1 : 0;
}

// The bytes go out in as few calls as the socket takes them: each call offers all that
// is left (several pieces at once). The first calls never wait; once the socket was
// found full, each call waits in the kernel for room (up to kSendWaitMs) and sends what
// fits, as a blocking send does: no extra wait call, and no piece cut short only
// because it was offered a moment early. Between the waits the cancel flag and the
// overall bound are looked at. Bytes and order are those of the pieces one by one.
int TcpTransport::Send(const void* data, int length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const CancelFlag* cancel = &owner_->cancel;
  // The wait for room gives up after 30 s in all.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int sent = 0, zeroes = 0;
  while (sent < length) {
    if (socket_ == INVALID_SOCKET || !bytes) {
      lastError_ = WSAENOTCONN;
      return 0;
    }
    int n = sendsWait_ ? ceplat::SendSocketWaiting(socket_, bytes + sent, length - sent)
                       : ceplat::SendSocket(socket_, bytes + sent, length - sent);
    if (n > 0) {
      zeroes = 0;
      sent += n;
      continue;
    }
    if (n == 0) {
      if (++zeroes > 21) break;
      Sleep(0);
      continue;
    }
    int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
      lastError_ = error;
      return 0;
    }
    if (!sendsWait_) {
      sendsWait_ = ceplat::SetSocketSendTimeout(socket_, kSendWaitMs) == 0;
      if (!sendsWait_) {
        // No bound can be set on the kernel's wait: wait for room here instead.
        int ready = ceplat::WaitSocket(socket_, false, true, 1000);
        if (ready < 0) {
          lastError_ = WSAGetLastError();
          return 0;
        }
      }
    }
    if (Cancelled(cancel)) {
      lastError_ = WSAEINTR;
      return 0;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      lastError_ = WSAETIMEDOUT;
      return 0;
    }
  }
  if (sent < length) {
    lastError_ = WSAGetLastError();
    return 0;
  }
  return 1;
}

}  // namespace relavo
