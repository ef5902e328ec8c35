// A scripted server on 127.0.0.1 for tests of the remote access module.
//
// It speaks one framing per instance (VOKL, Brx, HTTP, binary, or the tunnelling
// proxy that forwards its data to the VOKL handler), records every request it
// receives (through Requests() and, when asked, as JSON lines), and answers by a
// script chosen per (service code, message code). Everything is bounded: the
// server's lifetime, its connections, the bytes of one request and the idle time
// of a connection.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tovira_test {

enum class ServerMode { Vokl, Brx, Http, Binary, ProxyKW };

// One VOKL reply header written as given (for malformed replies).
struct VoklChunk {
  uint8_t magic = 'M';
  int32_t length = 0;    // the header's length field
  int32_t follow = 0;    // the header's chunks-to-follow field
  int32_t payload = -1;  // payload bytes actually sent after it (-1 = max(length, 0))
  uint16_t status = 0;
};

struct Reply {
  // ---- what is answered
  std::string body;     // payload of the reply
  bool echo = false;    // answer with the request's body instead
  bool silent = false;  // never answer (the connection stays open)
  std::string raw;      // when not empty: these bytes are the whole reply, sent as they are
  // VOKL
  std::vector<VoklChunk> voklChunks;  // explicit headers; empty = regular chunking of the body
  int badMagicHeader = 0;             // regular chunking: this header (1-based) gets a wrong magic
  bool extraHeaderAfterEnd = false;   // one more header after the last chunk
  uint16_t voklStatus = 0;            // status field of the reply headers
  // Brx
  std::string brxTail = "Z0000";  // bytes 15-19 of the last header
  char brxKind = 0;               // 0 = regular kinds; otherwise every header gets this kind
  bool brxBadDigits = false;      // the first header's length field is not four digits
  int brxChunk = 1004;            // payload bytes per reply chunk
  std::string brxPrefix;          // bytes sent first (the client skips them)
  bool brxTotalLength = false;    // after the prefix, the total length (header + payload) big-endian
  // HTTP
  int httpStatus = 200;
  bool httpNoLength = false;   // no Content-Length header
  std::string httpLengthText;  // Content-Length value as given (when not empty)
  int httpShortBy = 0;         // send this many body bytes fewer than announced, then close
  // binary
  bool binaryStamp = false;   // set the time-stamp flag and send 17 stamp bytes
  int binaryLengthDelta = 0;  // the header's length field is L + 8 + delta
  // tunnelling proxy
  int proxyResult = 1;              // status byte of the result packets (open, check, close)
  int proxyContinuePackets = 0;     // "continue" packets before the data reply
  uint32_t proxyAnnouncedSize = 0;  // when not 0: announce this packet size and send nothing more
  // ---- how it is delivered
  int delayMs = 0;               // before the first byte
  std::vector<int> cuts;         // sizes of the first writes; the rest follows in one write
  int trickleBytes = 0;          // otherwise: writes of this many bytes
  int pauseMs = 20;              // between the writes of cuts or trickle
  int64_t closeAfterBytes = -1;  // close the connection after this many reply bytes
  bool closeAfterReply = false;  // close the connection after the whole reply
};

// A request as the server saw it.
struct RecordedRequest {
  int connection = 0;
  std::string mode;     // "vokl", "brx", "http", "binary", "proxykw"
  std::string service;  // VOKL service code, Brx transaction code, HTTP method, tunnel command
  std::string message;  // first five bytes of the body; the HTTP path
  int byte5 = -1;       // the body's sixth byte (-1 when shorter)
  std::string body;
  std::vector<std::pair<int32_t, int32_t>> chunks;  // VOKL (length, follow); Brx (length field, kind)
  std::string requestLine;                          // HTTP
  std::map<std::string, std::string> headers;       // HTTP, names lower-case
  int binaryFlags = -1;                             // binary
  int64_t binaryLength = -1;                        // binary header length field
  std::string raw;                                  // every byte of the request
};

struct ServerOptions {
  ServerMode mode = ServerMode::Vokl;
  uint16_t port = 0;                     // 0 = any free port
  int lifetimeMs = 120000;               // the server stops by itself after this
  int maxConnections = 64;               // later connections are closed at once
  int64_t maxRequestBytes = 80ll << 20;  // a larger request closes its connection
  int idleMs = 30000;                    // a connection without traffic for this long is closed
  std::string jsonLog;                   // native path: one JSON line per request
};

class TestServer {
 public:
  explicit TestServer(ServerOptions options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Binds 127.0.0.1 and starts accepting; false when the port cannot be bound.
  bool Start();
  void Stop();
  uint16_t port() const { return port_; }

  // Script for (service, message); "*" matches anything. The most specific wins.
  void Script(const std::string& service, const std::string& message, const Reply& reply);
  // The answer when no script matches (default: an empty reply).
  void SetDefaultReply(const Reply& reply);

  std::vector<RecordedRequest> Requests() const;
  bool WaitForRequests(size_t count, int timeoutMs) const;
  int Connections() const;                             // accepted so far
  bool WaitForClosed(int count, int timeoutMs) const;  // connections ended so far

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

// A loopback port where a socket is bound but nobody listens: connects are refused.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A listener whose accept queue is full: new connects get no answer.
class FullBacklogListener {
 public:
  FullBacklogListener();
  ~FullBacklogListener();
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::vector<int> fillers_;
  uint16_t port_ = 0;
};

// Accepts connections and, per connection, reads `readBytes` bytes (0 = none),
// waits `resetAfterMs` and then resets it; or, with `stallReading`, never reads and
// holds the connection open so that the peer's sends fill up.
class PeerListener {
 public:
  explicit PeerListener(int readBytes = 0, bool stallReading = false, int resetAfterMs = 0, int lifetimeMs = 60000);
  ~PeerListener();
  uint16_t port() const { return port_; }
  bool WaitForClosed(int count, int timeoutMs) const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

// Helpers for building replies by hand.
std::string VoklHeaderBytes(uint8_t magic, const std::string& service, uint16_t status, int32_t length, int32_t follow);
std::string VoklReplyBytes(const std::string& service, const std::string& body, uint16_t status = 0);

}  // namespace tovira_test
