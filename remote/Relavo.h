// Relavo's inner layers: link, transport, sessions and request protocols.
// Nothing here crosses the library boundary; callers see only RelavoApi.h.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "ceplat/Ras.h"
#include "ceplat/Socket.h"
#include "ceplat/Types.h"
#include "include/RelavoApi.h"

// Declares the layers a request passes through: a link that brings the network up, a transport
// that moves bytes through one receive buffer, a session that frames the request and its reply,
// and protocol classes that work on top of a session. A request runs BeginRequest, Append until
// the announced size is filled, Send, WaitResponse, the read calls and then EndResponse. Error
// numbers climb the same stack: sessions copy lastError_ from the transport, and ProtBase::Fail
// copies it from the session. RaModule ties one set of these objects together.
struct mFile;

namespace relavo {

// The largest reply any protocol assembles or allocates.
inline constexpr int64_t kMaxReplyBytes = 64 * 1024 * 1024;
// Size of the one buffer each transport owns. ReceiveWait reads nothing more while it is full of
// unread bytes, so ReadLine gives up on a line whose CR LF does not fit within it.
inline constexpr int kReceiveBufferSize = 32768;
// Connect gives the socket a kernel send buffer of this size; Send itself offers all the bytes
// that are left in one call.
inline constexpr int kSendChunk = 4096;
inline constexpr int kHostBytes = 256;  // host field, terminator included
inline constexpr int32_t kHttpMaxBody = 65535;
inline constexpr int32_t kHttpMaxContentLength = 0xFFFFFF;
// Bounds the length field of a tunnel packet, which counts the type and command bytes too: at
// 4194304 the payload is at most 4194302 bytes.
inline constexpr int32_t kProxyMaxPacket = 0x400000;

using CancelFlag = std::atomic<uint8_t>;

struct RaModule;

// ---- small utilities
int32_t GetDateNumber();
int32_t GetTimeNumber();
// Converts to the system code page into at most cap - 1 bytes and a terminator;
// a text that does not fit (or null) yields an empty result. Returns the length.
int WideToAnsi(const char16_t* text, char* destination, int cap);
// Turns 0x11223344 into 0x44332211, whatever the byte order of the machine.
inline uint32_t SwapBytes32(uint32_t v) { return __builtin_bswap32(v); }
// Joins and forgets a kept thread.
void JoinThread(std::thread& thread);

// ---- link layer
class CNetLink {
 public:
  explicit CNetLink(RaModule* owner) : owner_(owner) {}
  virtual ~CNetLink() = default;
  virtual void SetEntry(const char16_t* entry);
  virtual void SetParams(int32_t a, int32_t b) {
    a_ = a;
    b_ = b;
  }
  // The base link reports status 1 yet answers -1 to the peer check and to going up or down, so a
  // derived link overrides what it supports.
  virtual int32_t GetStatus() { return 1; }
  virtual int32_t CheckPeer() { return -1; }
  virtual int32_t Up() { return -1; }
  virtual int32_t Down() { return -1; }
  virtual bool IsDialup() const { return false; }
  virtual void SetDialParams(const char16_t* entry, const char16_t* user, const char16_t* password) {}
  virtual int32_t DeviceType() { return 0; }

  int32_t lastError_ = 0;

 protected:
  RaModule* owner_;
  int32_t a_ = 0;
  int32_t b_ = 0;
  char16_t entry_[256] = {};
};

// 1 when the LAN is usable, else 0.
int NetworkStatus();

class CNetLan : public CNetLink {
 public:
  explicit CNetLan(RaModule* owner);
  ~CNetLan() override;
  int32_t GetStatus() override;
  int32_t CheckPeer() override;
  // Both directions succeed at once without touching anything; CNetRas overrides them with real
  // work.
  int32_t Up() override { return 1; }
  int32_t Down() override { return 1; }

 protected:
  bool socketsStarted_ = false;
};

class CNetRas : public CNetLan {
 public:
  CNetRas(RaModule* owner, bool rasOnly);
  ~CNetRas() override;
  int32_t GetStatus() override;
  int32_t CheckPeer() override;
  int32_t Up() override;
  int32_t Down() override;
  bool IsDialup() const override { return true; }
  void SetDialParams(const char16_t* entry, const char16_t* user, const char16_t* password) override;
  int32_t DeviceType() override;

 private:
  void DialingThread();
  void HangupThread();
  void SetState(int32_t state);  // under the lock; tells the listener when it changed

  const bool rasOnly_;
  // Recursive, so a method that holds it can call another that takes it again on the same thread.
  std::recursive_mutex lock_;
  std::atomic<int32_t> state_{LINK_DOWN};
  std::atomic<HRASCONN> connection_{nullptr};
  RASDIALPARAMS dialParams_{};
  char16_t user_[256] = {};
  char16_t password_[256] = {};
  // Both threads must be joined before this object goes: destroying a std::thread that is still
  // joinable ends the process.
  std::thread dialThread_;
  std::thread hangupThread_;
};

// ---- transport
class Transport {
 public:
  // Allocates the receive buffer at once; the destructor frees it, and copying is deleted so that
  // two objects cannot free the same buffer.
  explicit Transport(RaModule* owner);
  virtual ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  virtual int IsOpen() = 0;
  // Adds up to wanted bytes behind the unread ones. Gives 1 when at least one byte came, 0 when
  // none came before the time ran out, a cancel or a full buffer, and -1 when the connection
  // failed with nothing read. The TCP version is ReceiveWait with 3000 ms.
  virtual int Receive(int wanted, const CancelFlag* cancel) = 0;
  // The TCP version spends the time as idle rounds of up to 10 ms, so 1000 gives 100 rounds, and
  // arriving bytes do not restore spent ones. Zero does not mean "no wait": it allows 10000
  // rounds, about 100 seconds.
  virtual int ReceiveWait(int wanted, int milliseconds, const CancelFlag* cancel) = 0;
  // Gives 1 only when all length bytes were handed to the socket, else 0; part of the data may
  // have gone out before a 0.
  virtual int Send(const void* data, int length) = 0;
  virtual int Connect();
  virtual void Close() {}
  void SetHost(const char16_t* host);
  // Takes any value; Connect refuses one outside 0 to 65535 with WSAEINVAL before it looks at the
  // host.
  void SetPort(int32_t port) { port_ = port; }
  const char* GetHost() const { return host_; }
  int32_t GetPort() const { return port_; }
  virtual void SetLinkParams(int32_t, int32_t) {}

  // Buffered readers: 1 on success, 0 on failure or cancel.
  int WaitDataArrival(int count, const CancelFlag* cancel);
  // Takes buffered bytes first and calls Receive for the rest, giving up after about 2000 rounds
  // in a row without data. A null destination discards the n bytes through Skip, and n below 1
  // succeeds at once.
  int Read(void* destination, int n, const CancelFlag* cancel);
  // Works like Read but in waits of one second. A positive count caps all the rounds, even those
  // that brought data; zero allows 10 and starts counting again whenever data comes.
  int ReadWait(int count, void* destination, int n, const CancelFlag* cancel);
  // Consumes the whole line with its CR LF, even when only the first size - 1 characters fit. With
  // size 5, ABCDEFG gives ABCD and the next read starts after the line break.
  int ReadLine(char* destination, int size, const CancelFlag* cancel);
  int Skip(int n, const CancelFlag* cancel);
  // Sessions call this before a request, so that leftovers of an earlier reply are not read as the
  // start of the next.
  void ResetBuffer() { fill_ = readPos_ = 0; }
  int Buffered() const { return fill_ - readPos_; }

  int32_t lastError_ = 0;

 protected:
  // Makes room at the end of the buffer. With fill_ 100 and readPos_ 60, the 40 unread bytes move
  // to the front, readPos_ becomes 0 and fill_ 40.
  void Compact();

  RaModule* owner_;
  uint8_t* buffer_;
  // Invariant: 0 <= readPos_ <= fill_ <= kReceiveBufferSize. The bytes from readPos_ up to fill_
  // are received but unread.
  int fill_ = 0;
  int readPos_ = 0;
  char host_[kHostBytes] = {};
  int32_t port_ = 0;
};

class TcpTransport final : public Transport {
 public:
  explicit TcpTransport(RaModule* owner);
  ~TcpTransport() override;
  // The receive loop closes the socket when the peer does, so this can turn false while bytes are
  // still buffered.
  int IsOpen() override { return socket_ != INVALID_SOCKET; }
  int Receive(int wanted, const CancelFlag* cancel) override;
  int ReceiveWait(int wanted, int milliseconds, const CancelFlag* cancel) override;
  int Send(const void* data, int length) override;
  int Connect() override;
  void Close() override;

 private:
  int ReceiveLoop(uint8_t* destination, int wanted, int milliseconds, const CancelFlag* cancel);
  SOCKET socket_ = INVALID_SOCKET;
  // Set once a send of this connection found the socket full: sends then wait for room
  // in the kernel, a bounded while at a time.
  bool sendsWait_ = false;
  uint8_t address_[4] = {};
};

// ---- sessions
class DirectSession {
 public:
  // Keeps both pointers without owning them, so the transport and the flag must stay alive while
  // the session is in use.
  DirectSession(Transport* transport, const CancelFlag* cancel) : transport_(transport), moduleCancel_(cancel) {}
  virtual ~DirectSession();
  DirectSession(const DirectSession&) = delete;
  DirectSession& operator=(const DirectSession&) = delete;

  virtual int32_t GetState() { return RA_SESSION_STATE_READY; }
  virtual int32_t Check(int32_t) { return 1; }
  virtual int32_t Open(int32_t) { return 1; }
  virtual int32_t Close(int32_t) { return 1; }
  int32_t BeginRequest(int32_t size);
  int32_t Append(const void* data, int32_t n);
  virtual int32_t Send();
  virtual int32_t WaitResponse(int32_t count, const CancelFlag* cancel);
  virtual int32_t Read(void* destination, int32_t n, const CancelFlag* cancel);
  virtual int32_t ReadWait(int32_t count, void* destination, int32_t n, const CancelFlag* cancel);
  virtual int32_t ReadLine(char* destination, int32_t* size, const CancelFlag* cancel);
  virtual void EndResponse() {}
  virtual int32_t Reserve(int32_t size);
  // Total reply length when the session knows it (a tunnel packet), else -1.
  virtual int64_t KnownLength() const { return -1; }

  // Bytes of the next prepared request that go to the request log (-1 = all);
  // reset by BeginRequest.
  void SetLogLimit(int32_t bytes) { logLimit_ = bytes; }
  void SetLogFolder(const char16_t* folder);
  Transport* transport() const { return transport_; }

  int32_t lastError_ = 0;

 protected:
  void LogRequest();
  int32_t SendFailure();

  Transport* transport_;
  const CancelFlag* moduleCancel_;
  uint8_t* buffer_ = nullptr;
  uint8_t* payload_ = nullptr;
  // Announced payload size. It bounds Append and is the number of bytes Send passes on, so the
  // caller has to append all of them first.
  int32_t prepared_ = 0;
  int32_t capacity_ = 0;
  // Offset into payload_ for the next Append; ProxyKW also uses it as the read position in a
  // received packet.
  int32_t writePos_ = 0;
  int32_t logLimit_ = -1;
  char16_t logFolder_[256] = {};
};

class ProxyKW final : public DirectSession {
 public:
  ProxyKW(Transport* transport, const CancelFlag* cancel) : DirectSession(transport, cancel) {}
  int32_t GetState() override { return tunnelOpen_ ? RA_SESSION_STATE_READY : RA_SESSION_STATE_NOT_READY; }
  int32_t Check(int32_t count) override { return Tunnel(PKW_CHECK, count); }
  int32_t Open(int32_t count) override { return Tunnel(PKW_OPEN, count); }
  int32_t Close(int32_t count) override { return Tunnel(PKW_CLOSE, count); }
  int32_t Send() override { return SendPacket(PKW_DATA); }
  int32_t WaitResponse(int32_t count, const CancelFlag* cancel) override;
  int32_t Read(void* destination, int32_t n, const CancelFlag* cancel) override;
  int32_t ReadWait(int32_t count, void* destination, int32_t n, const CancelFlag* cancel) override;
  int32_t ReadLine(char* destination, int32_t* size, const CancelFlag* cancel) override;
  void EndResponse() override;
  int32_t Reserve(int32_t size) override;
  int64_t KnownLength() const override { return packetPayload_; }

 private:
  int32_t SendPacket(uint8_t command);
  int32_t Recv(const CancelFlag* cancel);
  int32_t Tunnel(uint8_t command, int32_t count);

  // Changes only when the peer answers an open or close with status 1. GetState reports it, and
  // the protocols see it through Ready().
  bool tunnelOpen_ = false;
  int64_t packetPayload_ = -1;  // payload bytes of the received packet, -1 when none
};

// ---- protocols
class ProtBase {
 public:
  explicit ProtBase(DirectSession* session) : session_(session) {}
  virtual ~ProtBase() = default;
  virtual int32_t GetType() const = 0;
  virtual int32_t ReadResponseToFile(mFile* file, const CancelFlag* cancel) { return 1; }
  virtual int32_t ReadResponse(uint8_t** out, int32_t* outLength, const CancelFlag* cancel) = 0;
  virtual void SetOption(int32_t option, int32_t value) {}
  virtual void OnConnect() {}
  virtual void OnDisconnect() {}
  int32_t PlainSend(const void* data, int32_t length);

  int32_t lastError_ = 0;
  int32_t longWait_ = 1000;
  int32_t shortWait_ = 10;

 protected:
  bool Ready() const { return session_->GetState() == RA_SESSION_STATE_READY; }
  // Hands its argument back, so a failing step can record the session's error and leave in one
  // statement, as in return Fail(RA_NO_REPLY).
  int32_t Fail(int32_t result) {
    lastError_ = session_->lastError_;
    return result;
  }
  DirectSession* session_;
};

// Six-byte copy of a five-character code (shorter codes are zero-padded); null
// changes nothing.
void SetProtocolCode(char code[6], const char* text);

class ProtVOKL final : public ProtBase {
 public:
  using ProtBase::ProtBase;
  int32_t GetType() const override { return 1024; }
  int32_t Request(const char* code, const void* data, int32_t length);
  int32_t ReadResponse(uint8_t** out, int32_t* outLength, const CancelFlag* cancel) override;
  int32_t ReadResponseToFile(mFile* file, const CancelFlag* cancel) override;
  char code_[6] = {'0', '0', '0', '0', '0', 0};
};

class ProtBrx final : public ProtBase {
 public:
  using ProtBase::ProtBase;
  ~ProtBrx() override { delete[] prefix_; }
  int32_t GetType() const override { return 0; }
  int32_t Request(const char* code, const void* data, int32_t length);
  int32_t ReadResponse(uint8_t** out, int32_t* outLength, const CancelFlag* cancel) override;
  int32_t ReadResponseToFile(mFile* file, const CancelFlag* cancel) override;
  void SetPrefix(const void* data, int32_t length, int32_t skip);
  // Either pointer may be null when the caller wants just the other value.
  void GetPrefix(int32_t* length, int32_t* skip) const {
    if (length) *length = prefixLength_;
    if (skip) *skip = skip_;
  }
  char code_[6] = {'0', '0', '0', '0', '0', 0};

 private:
  // Reads the optional skip and length; total length or -1 when open.
  int32_t ReadHead(int64_t* total, const CancelFlag* cancel);
  uint8_t* prefix_ = nullptr;
  int32_t prefixLength_ = 0;
  int32_t skip_ = 0;
};

class ProtHttp final : public ProtBase {
 public:
  using ProtBase::ProtBase;
  int32_t GetType() const override { return 256; }
  int32_t Request(const char16_t* path);
  int32_t RequestEx(const char16_t* method, const char16_t* path, const void* body, int32_t bodyLength);
  int32_t ReadResponse(uint8_t** out, int32_t* outLength, const CancelFlag* cancel) override;
  // Only option 1 has an effect, where any nonzero value turns the setting on; other options are
  // ignored.
  void SetOption(int32_t option, int32_t value) override {
    if (option == 1) keepAlive_ = value != 0;
  }

  bool closeFlag_ = false;
  bool keepAlive_ = false;
  int32_t contentLength_ = -1;
  char contentType_[256] = {};
  int32_t status_ = 0;

 private:
  int32_t SendText(const std::string& text, const void* body, int32_t bodyLength);
};

class ProtBinary final : public ProtBase {
 public:
  using ProtBase::ProtBase;
  int32_t GetType() const override { return 512; }
  int32_t Request(const void* data, int32_t length);
  int32_t ReadResponse(uint8_t** out, int32_t* outLength, const CancelFlag* cancel) override;
  void SetId(const char16_t* id);
  void SetFields(const char16_t* first, const char16_t* second);

  char id_[kBinaryIdSize] = {};
  char field1_[11] = {};
  char field2_[11] = {};
};

// ---- the module object
struct RaModule : ModuleInterface {
  int32_t lastError = 0;
  std::atomic<LinkListener*> listener{nullptr};
  int32_t param = 0;
  uint32_t mode = 0;
  CNetLink* link = nullptr;
  Transport* transport = nullptr;
  DirectSession* session = nullptr;
  ProtBase* current = nullptr;
  ProtBrx* brx = nullptr;
  ProtHttp* http = nullptr;
  ProtBinary* binary = nullptr;
  ProtVOKL* vokl = nullptr;
  CancelFlag busy{0};
  // TcpTransport::Send watches this flag directly, whatever flag the caller passes to the read
  // calls.
  CancelFlag cancel{0};
};

}  // namespace relavo
