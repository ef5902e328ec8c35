// The scripted loopback server for the remote access module's tests.
#include "tools/testserver/TestServer.h"

#include "tools/testserver/TestServer_loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

namespace tovira_test {

namespace {

// Serve ends a connection whose HTTP head reaches this size without its closing blank line.
constexpr size_t kMaxHttpHead = 64 * 1024;

// Widening to uint32_t before the shift keeps a top byte of 0x80 or more out of an int's sign bit.
// The caller must have four readable bytes.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
void PutLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutBe32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The body with the password fields of the account requests overwritten (same length).
std::string MaskSecrets(std::string body) {
  struct Field {
    const char* message;
    size_t at;
    size_t size;
  };
  // Offsets count from the start of the body, whose first five bytes are the message code.
  static const Field kSecrets[] = {{"ZEF06", 87, 51}, {"ZEF01", 57, 51}};
  for (const Field& f : kSecrets) {
    if (body.compare(0, 5, f.message) != 0 || body.size() <= f.at) continue;
    // A body that ends inside the field is masked as far as it reaches: a 100-byte ZEF06 body has
    // 13 bytes replaced.
    const size_t n = std::min(f.size, body.size() - f.at);
    body.replace(f.at, n, n, '*');
  }
  return body;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned char matters: a byte of 0x80 or more in a signed char would give a negative index
  // into the digits.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace

// The header is 20 bytes: magic at 0, service at 1, status at 6, zeros at 8, length at 12 and
// follow at 16, numbers little-endian. ReadVokl and the header walk in BuildVokl depend on these
// offsets. Length and follow are written unchecked, so a script can send negative ones.
std::string VoklHeaderBytes(uint8_t magic, const std::string& service, uint16_t status, int32_t length,
                            int32_t follow) {
  std::string h;
  h.push_back(static_cast<char>(magic));
  // Cutting or zero-padding the code to five bytes keeps the later fields at their offsets.
  std::string code = service.substr(0, 5);
  code.resize(5, '\0');
  h += code;
  h.push_back(static_cast<char>(status & 0xFF));
  h.push_back(static_cast<char>(status >> 8));
  PutLe32(h, 0);
  PutLe32(h, static_cast<uint32_t>(length));
  PutLe32(h, static_cast<uint32_t>(follow));
  return h;
}

// Splits the body into chunks of at most 2028 bytes, the odd-sized one first. `follow` counts the
// chunks still to come and reaches 0 on the last, which is how a reader knows the end.
std::string VoklReplyBytes(const std::string& service, const std::string& body, uint16_t status) {
  const int32_t n = static_cast<int32_t>(body.size());
  // An empty body still needs one header, with length and follow 0, or the client would get no
  // bytes at all.
  if (n == 0) return VoklHeaderBytes('M', service, status, 0, 0);
  int32_t follow = n >= 2028 ? (n - 1) / 2028 : 0;
  // 5000 bytes give follow 2 and a first chunk of 944, then two of 2028. Subtracting 1 before and
  // adding it after makes an exact multiple start with a full chunk: 4056 gives 2028 and 2028, not
  // 0.
  int32_t chunk = n >= 2028 ? (n - 1) % 2028 + 1 : n;
  std::string out;
  size_t at = 0;
  for (;;) {
    out += VoklHeaderBytes('M', service, status, chunk, follow);
    out += body.substr(at, static_cast<size_t>(chunk));
    at += static_cast<size_t>(chunk);
    if (follow == 0) break;
    --follow;
    chunk = 2028;
  }
  return out;
}

// ---------------------------------------------------------------- server

struct TestServer::Impl : std::enable_shared_from_this<TestServer::Impl> {
  ServerOptions options;
  int listenFd = -1;
  std::atomic<bool> stop{false};
  std::atomic<bool> closeAfterReplies{false};
  // Set in Start before the threads exist and not changed afterwards, so they read it without a
  // lock.
  Clock::time_point deadline;

  // Guards the requests, scripts, counters, descriptors, thread lists and handlers. Log writing
  // and sample state have mutexes of their own, so neither holds up the accept loop.
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::vector<RecordedRequest> requests;
  std::map<std::pair<std::string, std::string>, std::map<int, Reply>> scripts;  // by codes, then nth
  std::map<std::pair<std::string, std::string>, int> received;                  // requests by codes
  Reply defaultReply;
  // Also the source of connection ids, which start at 1 and are not reused.
  int accepted = 0;
  int closed = 0;
  std::vector<int> openFds;
  std::map<int, std::thread> threads;  // by connection id, until joined
  std::vector<int> finished;           // connections whose thread has ended and awaits its join
  std::thread acceptThread;
  std::mutex logMu;
  std::map<std::pair<std::string, std::string>, SampleHandler> handlers;
  // Held while a handler runs, so handlers run one at a time. A handler that called WithState or
  // PositionOf would lock it twice.
  mutable std::mutex stateMu;
  SampleState state;

  // Loops and waits poll this, so both Stop and the end of the lifetime take effect without a
  // signal.
  bool Stopping() const { return stop.load() || Clock::now() >= deadline; }

  // The reply to a request and the body it carries: the most specific script wins;
  // without one a handler answers; otherwise the default reply.
  Reply Answer(const RecordedRequest& rq, std::string* body) {
    Reply reply;
    SampleHandler handler;
    bool scripted = false;
    {
      std::lock_guard lock(mu);
      // Counted per exact pair of codes, from 1, whichever script answers. A script for "*" and
      // "*" with nth 2 therefore applies to the second request of each pair, not to the second
      // request overall.
      const int n = ++received[{rq.service, rq.message}];
      for (const auto& key :
           {std::make_pair(rq.service, rq.message), std::make_pair(rq.service, std::string("*")),
            std::make_pair(std::string("*"), rq.message), std::make_pair(std::string("*"), std::string("*"))}) {
        auto it = scripts.find(key);
        if (it == scripts.end()) continue;
        auto one = it->second.find(n);
        // Entry 0 serves requests that have no entry for their number. If both are absent the
        // search goes on to the next wider key, so a pair scripted just for nth 2 leaves its first
        // request to the wildcards.
        if (one == it->second.end()) one = it->second.find(0);
        if (one != it->second.end()) {
          reply = one->second;
          scripted = true;
          break;
        }
      }
      auto h = handlers.find({rq.service, rq.message});
      // Copied so that it can run after `mu` is released; a slow handler then does not block
      // recording or accepting.
      if (h != handlers.end()) handler = h->second;
      if (!scripted && !handler) reply = defaultReply;
    }
    // With useHandlerBody the script keeps control of delivery while the handler supplies the
    // body. A handler without a script answers with a default-constructed Reply, not with
    // defaultReply.
    if (handler && (!scripted || reply.useHandlerBody)) {
      std::lock_guard lock(stateMu);
      *body = handler(rq, state);
    } else {
      *body = reply.echo ? rq.body : reply.body;
    }
    ChangeBody(reply, body);
    return reply;
  }

  // The order counts: patches may lengthen the body, the status byte overwrites a patch at offset
  // 5, and the length change comes last, so it can cut off either.
  static void ChangeBody(const Reply& reply, std::string* body) {
    for (const auto& [at, bytes] : reply.bodyPatches) {
      // A patch past the end fills the gap with zeros: two bytes at 10 turn a 6-byte body into 12
      // bytes.
      if (body->size() < at + bytes.size()) body->resize(at + bytes.size(), '\0');
      body->replace(at, bytes.size(), bytes);
    }
    if (reply.bodyStatus >= 0) {
      if (body->size() < 6) body->resize(6, '\0');
      (*body)[5] = static_cast<char>(reply.bodyStatus & 0xFF);
    }
    if (reply.bodyLengthDelta > 0) body->append(static_cast<size_t>(reply.bodyLengthDelta), '\0');
    // Widened before negating so that the smallest int does not overflow, and capped at the body's
    // size: -10 on a 6-byte body leaves it empty.
    if (reply.bodyLengthDelta < 0)
      body->resize(body->size() - std::min(body->size(), static_cast<size_t>(-int64_t{reply.bodyLengthDelta})));
  }

  // Serve calls this before delivering, so a client that has its reply can rely on the request
  // being listed. The log line is written and its file closed before waiters are woken.
  void Record(RecordedRequest rq) {
    if (!options.jsonLog.empty()) {
      nlohmann::json j;
      j["connection"] = rq.connection;
      j["mode"] = rq.mode;
      j["service"] = rq.service;
      j["message"] = rq.message;
      j["byte5"] = rq.byte5;
      j["body_length"] = rq.body.size();
      // Masking is applied to a copy for the log; the request kept in `requests` has its body
      // unchanged.
      j["body_hex"] = Hex(MaskSecrets(rq.body));
      nlohmann::json chunks = nlohmann::json::array();
      for (const auto& c : rq.chunks) chunks.push_back({c.first, c.second});
      j["chunks"] = chunks;
      if (!rq.requestLine.empty()) j["request_line"] = rq.requestLine;
      if (!rq.headers.empty()) j["headers"] = rq.headers;
      if (rq.binaryFlags >= 0) {
        j["binary_flags"] = rq.binaryFlags;
        j["binary_length"] = rq.binaryLength;
      }
      std::lock_guard lock(logMu);
      std::ofstream out(options.jsonLog, std::ios::app);
      // Codes and headers may hold bytes that are not UTF-8, on which dump would throw by default;
      // `replace` writes a substitute character instead.
      out << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    }
    std::lock_guard lock(mu);
    requests.push_back(std::move(rq));
    cv.notify_all();
  }

  void AcceptLoop();
  void Serve(int fd, int id);
};

namespace {

// One accepted connection with bounded reads and writes.
struct Conn {
  TestServer::Impl* server;
  int fd;
  int id;
  // The idle limit runs from here. Bytes moved in either direction and the end of a Pause renew
  // it.
  Clock::time_point lastTraffic = Clock::now();

  // Polls in short steps so that a stop is noticed within about one step. True may also mean an
  // error or hang-up; the recv or send that follows then reports it.
  bool Wait(short events) {
    for (;;) {
      if (server->Stopping()) return false;
      if (Clock::now() - lastTraffic > std::chrono::milliseconds(server->options.idleMs)) return false;
      pollfd p{fd, events, 0};
      int r = ::poll(&p, 1, kPollStepMs);
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  }

  // `raw` is extended once all n bytes are in, so a read that fails midway adds nothing to it. A
  // peer that closes early makes recv return 0, which counts as failure.
  bool ReadExact(void* out, size_t n, std::string* raw) {
    auto* p = static_cast<char*>(out);
    size_t got = 0;
    while (got < n) {
      if (!Wait(POLLIN)) return false;
      ssize_t r = ::recv(fd, p + got, n - got, 0);
      if (r <= 0) {
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return false;
      }
      got += static_cast<size_t>(r);
      lastTraffic = Clock::now();
    }
    if (raw) raw->append(p, n);
    return true;
  }

  // The string is sized before anything is read, so callers check the announced length against
  // their limit first.
  bool ReadString(size_t n, std::string* out, std::string* raw) {
    out->assign(n, '\0');
    return n == 0 || ReadExact(out->data(), n, raw);
  }

  bool WriteAll(const char* p, size_t n) {
    size_t sent = 0;
    while (sent < n) {
      if (!Wait(POLLOUT)) return false;
      // MSG_DONTWAIT makes send take what fits and return to Wait, where stop and idle time are
      // checked, instead of blocking on a slow reader. MSG_NOSIGNAL turns a vanished peer into an
      // error rather than SIGPIPE, which would end the process.
      ssize_t r = ::send(fd, p + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (r < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return false;
      }
      sent += static_cast<size_t>(r);
      lastTraffic = Clock::now();
    }
    return true;
  }

  void Pause(int ms) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!server->Stopping() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A scripted delay must not count as idle time, or a pause longer than idleMs would end the
    // connection.
    lastTraffic = Clock::now();
  }

  // Sends the reply bytes as the script says; false when the connection must end.
  bool Deliver(const std::string& built, const Reply& reply) {
    // The connection stays open and the next request is read, so a client can be left waiting for
    // its reply.
    if (reply.silent) return true;
    const std::string& bytes = reply.raw.empty() ? built : reply.raw;
    if (reply.delayMs > 0) Pause(reply.delayMs);
    size_t limit = bytes.size();
    if (reply.closeAfterBytes >= 0) limit = std::min(limit, static_cast<size_t>(reply.closeAfterBytes));
    size_t at = 0;
    size_t cutIndex = 0;
    const bool paced = !reply.cuts.empty() || reply.trickleBytes > 0;
    int one = 1;
    // Without this the kernel could join small pieces into one segment and hide the scripted cuts
    // from the client.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    while (at < limit) {
      size_t piece = limit - at;
      // Cuts are used up in order and the rest then goes in one piece: cuts 3 and 5 send 20 bytes
      // as 3, 5 and 12. A cut of 0 or less sends nothing and just adds a pause. Trickling applies
      // when there are no cuts.
      if (cutIndex < reply.cuts.size())
        piece = std::min(piece, static_cast<size_t>(std::max(reply.cuts[cutIndex++], 0)));
      else if (reply.cuts.empty() && reply.trickleBytes > 0)
        piece = std::min(piece, static_cast<size_t>(reply.trickleBytes));
      if (piece > 0 && !WriteAll(bytes.data() + at, piece)) return false;
      at += piece;
      if (at < limit && paced) Pause(reply.pauseMs);
    }
    // The connection ends when the limit really cut something: 10 of 30 bytes closes, but a limit
    // of 30 on 30 bytes leaves closeAfterReply to decide.
    if (reply.closeAfterBytes >= 0 && static_cast<size_t>(reply.closeAfterBytes) < bytes.size()) return false;
    return !reply.closeAfterReply;
  }
};

// Scripted chunks go out with their header fields as given, consistent or not. Without them the
// reply is built well-formed, and one header's magic may then be spoiled.
std::string BuildVokl(const Reply& r, const std::string& service, const std::string& body) {
  std::string out;
  if (!r.voklChunks.empty()) {
    size_t at = 0;
    for (const VoklChunk& c : r.voklChunks) {
      out += VoklHeaderBytes(c.magic, service, c.status, c.length, c.follow);
      // A payload of 0 or more separates the bytes sent from the length announced: length 10 with
      // payload 4 promises ten bytes and sends four. Otherwise the two agree, a negative length
      // sending none.
      size_t n = static_cast<size_t>(c.payload >= 0 ? c.payload : std::max(c.length, 0));
      std::string part = at < body.size() ? body.substr(at, n) : std::string();
      // Once the body runs out, the chunk is filled up with 'x' to its size.
      part.resize(n, 'x');
      at += n;
      out += part;
    }
  } else {
    out = VoklReplyBytes(service, body, r.voklStatus);
    if (r.badMagicHeader > 0) {
      // Walk the headers and spoil the n-th one.
      size_t at = 0;
      for (int n = 1; at + 20 <= out.size(); ++n) {
        // The length at offset 12 leads to the next header: a 5000-byte body has them at 0, 964
        // and 3012. A number beyond the last header spoils nothing.
        int32_t length = static_cast<int32_t>(Le32(reinterpret_cast<const uint8_t*>(out.data() + at + 12)));
        if (n == r.badMagicHeader) {
          out[at] = 'X';
          break;
        }
        at += 20 + static_cast<size_t>(length);
      }
    }
  }
  // The extra chunk follows one whose follow was 0, so a client that has finished reading finds
  // stray bytes before its next reply.
  if (r.extraHeaderAfterEnd) out += VoklHeaderBytes('M', service, 0, 4, 0) + "more";
  return out;
}

// Each frame has a 20-byte header: four size digits, the kind, "D0000", five bytes of code and
// five of tail. Short codes and tails are padded with the character '0'.
std::string BuildBrx(const Reply& r, const std::string& code, const std::string& body) {
  std::string out = r.brxPrefix;
  auto header = [&](int payload, char kind, const std::string& tail, bool badDigits) {
    char digits[16];
    // The size counts the payload and the 16 header bytes after the digits, as Serve expects in
    // requests: 100 bytes give "0116".
    snprintf(digits, sizeof digits, "%04d", payload + 16);
    std::string h(digits, 4);
    // Spoils one digit, turning "0116" into "01a6", while the header keeps its length.
    if (badDigits) h[2] = 'a';
    h.push_back(r.brxKind ? r.brxKind : kind);
    h += "D0000";
    std::string c = code.substr(0, 5);
    c.resize(5, '0');
    h += c;
    h += tail.substr(0, 5);
    h.resize(20, '0');
    return h;
  };
  // In this form a big-endian total, counting the header and body but not itself, precedes a
  // single 'L' frame; brxChunk is ignored.
  if (r.brxTotalLength) {
    PutBe32(out, static_cast<uint32_t>(20 + body.size()));
    out += header(static_cast<int>(body.size()), 'L', r.brxTail, r.brxBadDigits) + body;
    return out;
  }
  // At least 1, since a chunk of 0 would never advance the loop.
  const size_t chunk = static_cast<size_t>(std::max(r.brxChunk, 1));
  size_t at = 0;
  bool first = true;
  // The body is tested after the first round, so an empty one still produces a final frame.
  do {
    size_t n = std::min(chunk, body.size() - at);
    bool last = at + n == body.size();
    // 'L' takes precedence, so a reply in one frame is 'L' and not 'F'. With chunk 2000, 5000
    // bytes go as F, M and L, the last holding 1000.
    char kind = last ? 'L' : first ? 'F' : 'M';
    out += header(static_cast<int>(n), kind, last ? r.brxTail : "Z0000", first && r.brxBadDigits);
    out += body.substr(at, n);
    at += n;
    first = false;
  } while (at < body.size());
  return out;
}

std::string BuildHttp(const Reply& r, const std::string& body, bool keepAlive) {
  std::string reason = r.httpStatus == 200 ? "OK" : r.httpStatus == 404 ? "Not Found" : "Status";
  std::string out = "HTTP/1.1 " + std::to_string(r.httpStatus) + " " + reason + "\r\n";
  // A scripted text is sent as it stands, even if it is no number, and takes precedence over
  // httpNoLength.
  if (!r.httpLengthText.empty()) out += "Content-Length: " + r.httpLengthText + "\r\n";
  else if (!r.httpNoLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Content-Type: application/octet-stream\r\n";
  out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  // Content-Length still names the whole body while fewer bytes are sent. Serve closes afterwards,
  // so the client sees the body end early.
  size_t send = body.size() > static_cast<size_t>(std::max(r.httpShortBy, 0))
                    ? body.size() - static_cast<size_t>(std::max(r.httpShortBy, 0))
                    : 0;
  out += body.substr(0, send);
  return out;
}

std::string BuildBinary(const Reply& r, const std::string& body) {
  std::string out(5, '\0');
  out.push_back(1);
  out.push_back(static_cast<char>(r.binaryStamp ? 0x80 : 0));
  // Covers the two 32-bit words below and the body, so 100 bytes announce 108; binaryLengthDelta
  // then makes the figure wrong on purpose.
  PutBe32(out, static_cast<uint32_t>(static_cast<int64_t>(body.size()) + 8 + r.binaryLengthDelta));
  if (r.binaryStamp) out += "20260101120000000";
  PutBe32(out, 0);
  PutBe32(out, static_cast<uint32_t>(body.size()));
  out += body;
  return out;
}

// The size counts the two bytes after it and the payload, but not its own four: "wait" gives 6 in
// a packet of 10 bytes.
std::string ProxyPacket(uint8_t command, const std::string& payload) {
  std::string out;
  PutBe32(out, static_cast<uint32_t>(payload.size() + 2));
  out.push_back(2);
  out.push_back(static_cast<char>(command));
  return out + payload;
}

// Must run before Answer, which looks scripts up by `message`. A body too short to have a sixth
// byte gives byte5 -1.
void Describe(RecordedRequest* rq) {
  rq->message = rq->body.substr(0, std::min<size_t>(5, rq->body.size()));
  rq->byte5 = rq->body.size() > 5 ? static_cast<unsigned char>(rq->body[5]) : -1;
}

// Reads one VOKL request (all its chunks); false when the connection must end.
bool ReadVokl(Conn& c, RecordedRequest* rq, const std::string* firstChunk = nullptr) {
  int64_t total = 0;
  for (;;) {
    uint8_t h[20];
    if (!c.ReadExact(h, 20, &rq->raw)) return false;
    int32_t length = static_cast<int32_t>(Le32(h + 12));
    int32_t follow = static_cast<int32_t>(Le32(h + 16));
    rq->service.assign(reinterpret_cast<const char*>(h + 1), 5);
    // Checked before the length is used: a negative one cast to size_t would ask for an enormous
    // buffer.
    if (h[0] != 'M' || length < 0 || length > 2028 || follow < 0) return false;
    total += length;
    // The running total is checked before the payload is read, so many small chunks cannot pass
    // the limit together.
    if (total > c.server->options.maxRequestBytes) return false;
    std::string payload;
    if (!c.ReadString(static_cast<size_t>(length), &payload, &rq->raw)) return false;
    rq->chunks.emplace_back(length, follow);
    rq->body += payload;
    if (follow == 0) return true;
  }
}

}  // namespace

// Runs on the connection's own thread. A round reads one request in the mode's framing, gets its
// Answer, builds the bytes, records the request and delivers. A break on malformed or incomplete
// input skips the reply and the record and goes to the closing block at the end.
void TestServer::Impl::Serve(int fd, int id) {
  Conn c{this, fd, id};
  const ServerMode mode = options.mode;
  bool go = true;
  // Assembles the VOKL request that a tunnel carries in its data packets.
  RecordedRequest tunnelled;
  while (go && !Stopping()) {
    RecordedRequest rq;
    rq.connection = id;
    if (mode == ServerMode::Vokl) {
      rq.mode = "vokl";
      if (!ReadVokl(c, &rq)) break;
      Describe(&rq);
      std::string body;
      Reply reply = Answer(rq, &body);
      std::string bytes = BuildVokl(reply, rq.service, body);
      Record(rq);
      go = c.Deliver(bytes, reply);
      // A silent reply leaves the connection open here, since no reply has been sent to close
      // after.
      if (go && closeAfterReplies.load() && !reply.silent) go = false;
    } else if (mode == ServerMode::Brx) {
      rq.mode = "brx";
      bool ok = true;
      int64_t total = 0;
      for (;;) {
        char h[20];
        if (!c.ReadExact(h, 20, &rq.raw)) {
          ok = false;
          break;
        }
        int value = 0;
        for (int i = 0; i < 4; ++i) {
          if (h[i] < '0' || h[i] > '9') ok = false;
          value = value * 10 + (h[i] - '0');
        }
        char kind = h[4];
        rq.service.assign(h + 10, 5);
        // The digits count 16 header bytes too, so "0116" means a 100-byte payload. Anything below
        // 16 would make the payload length negative. A non-digit has already cleared `ok`, and the
        // computed value is then not used.
        if (!ok || value < 16 || value - 16 > 2032 || (kind != 'F' && kind != 'M' && kind != 'L')) {
          ok = false;
          break;
        }
        total += value - 16;
        std::string payload;
        if (total > options.maxRequestBytes || !c.ReadString(static_cast<size_t>(value - 16), &payload, &rq.raw)) {
          ok = false;
          break;
        }
        rq.chunks.emplace_back(value, kind);
        rq.body += payload;
        if (kind == 'L') break;
      }
      if (!ok) break;
      Describe(&rq);
      std::string body;
      Reply reply = Answer(rq, &body);
      std::string bytes = BuildBrx(reply, rq.service, body);
      Record(rq);
      go = c.Deliver(bytes, reply);
    } else if (mode == ServerMode::Http) {
      rq.mode = "http";
      std::string head;
      bool ok = true;
      // Reads byte by byte to stop exactly after the blank line; a larger read could swallow the
      // start of the body or of the next request.
      while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        char ch;
        if (head.size() >= kMaxHttpHead || !c.ReadExact(&ch, 1, nullptr)) {
          ok = false;
          break;
        }
        head.push_back(ch);
      }
      if (!ok) break;
      rq.raw = head;
      size_t lineEnd = head.find("\r\n");
      rq.requestLine = head.substr(0, lineEnd);
      size_t sp1 = rq.requestLine.find(' ');
      size_t sp2 = rq.requestLine.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
      if (sp1 != std::string::npos && sp2 != std::string::npos) {
        // The method and the target stand in for the two codes, so "GET /a HTTP/1.1" is scripted
        // as "GET" and "/a". That is why Describe, which would overwrite `message`, is not called
        // in this mode.
        rq.service = rq.requestLine.substr(0, sp1);
        rq.message = rq.requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
      }
      for (size_t at = lineEnd + 2; at < head.size();) {
        size_t end = head.find("\r\n", at);
        if (end == std::string::npos || end == at) break;
        std::string line = head.substr(at, end - at);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
          std::string name = line.substr(0, colon);
          // Lower-cased so that the lookups below match however the client writes the name. A
          // repeated header keeps its last value.
          std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
          size_t v = line.find_first_not_of(' ', colon + 1);
          rq.headers[name] = v == std::string::npos ? "" : line.substr(v);
        }
        at = end + 2;
      }
      int64_t length = 0;
      if (rq.headers.count("content-length")) length = std::atoll(rq.headers["content-length"].c_str());
      if (length < 0 || length > options.maxRequestBytes ||
          !c.ReadString(static_cast<size_t>(length), &rq.body, &rq.raw))
        break;
      rq.byte5 = rq.body.size() > 5 ? static_cast<unsigned char>(rq.body[5]) : -1;
      std::string body;
      Reply reply = Answer(rq, &body);
      std::string connection = rq.headers.count("connection") ? rq.headers["connection"] : "";
      // The client must ask for keep-alive; without a Connection header the connection closes
      // after the reply.
      bool keepAlive = strcasecmp(connection.c_str(), "keep-alive") == 0;
      std::string bytes = BuildHttp(reply, body, keepAlive);
      Record(rq);
      go = c.Deliver(bytes, reply);
      if (go && (reply.httpShortBy > 0 || !keepAlive)) go = false;
    } else if (mode == ServerMode::Binary) {
      rq.mode = "binary";
      uint8_t h[11];
      if (!c.ReadExact(h, 11, &rq.raw)) break;
      rq.binaryFlags = h[6];
      rq.binaryLength = Be32(h + 7);
      std::string rest;
      if (rq.binaryLength > options.maxRequestBytes ||
          !c.ReadString(static_cast<size_t>(rq.binaryLength), &rest, &rq.raw))
        break;
      size_t at = 0;
      // Skips the optional fields that the flags announce, then 14 fixed bytes: flags 0xA0 put the
      // body at 17 + 21 + 14 = 52. If the data ends before that, the body is empty.
      if (rq.binaryFlags & 0x80) at += 17;
      if (rq.binaryFlags & 0x40) at += 21;
      if (rq.binaryFlags & 0x20) at += 21;
      at += 14;
      rq.body = at <= rest.size() ? rest.substr(at) : std::string();
      Describe(&rq);
      rq.service = "BIN";
      std::string body;
      Reply reply = Answer(rq, &body);
      std::string bytes = BuildBinary(reply, body);
      Record(rq);
      go = c.Deliver(bytes, reply);
    } else {  // tunnelling proxy
      uint8_t head[6];
      std::string raw;
      if (!c.ReadExact(head, 6, &raw)) break;
      uint32_t size = Be32(head);
      // The size counts the two bytes after it, so less than 2 would make `size - 2` below wrap
      // round.
      if (size < 2 || size > (4u << 20) + 2 || head[4] != 1) break;
      std::string payload;
      if (!c.ReadString(size - 2, &payload, &raw)) break;
      uint8_t command = head[5];
      if (command == 1 || command == 3 || command == 4) {
        rq.mode = "proxykw";
        rq.service = command == 1 ? "OPEN" : command == 3 ? "CLOSE" : "CHECK";
        rq.body = payload;
        rq.raw = raw;
        // Scripts for these commands are looked up under "TUNNEL" with OPEN, CLOSE or CHECK as the
        // message, whereas the recorded request carries that word as its service. Of the answer,
        // the result byte goes into the packet and the body is dropped.
        RecordedRequest key;
        key.service = "TUNNEL";
        key.message = rq.service;
        std::string unused;
        Reply reply = Answer(key, &unused);
        Record(rq);
        go = c.Deliver(ProxyPacket(19, std::string(1, static_cast<char>(reply.proxyResult))), reply);
      } else if (command == 2) {
        // One VOKL chunk per data packet.
        tunnelled.connection = id;
        tunnelled.mode = "proxykw";
        tunnelled.raw += raw;
        if (payload.size() < 20) break;
        const auto* h = reinterpret_cast<const uint8_t*>(payload.data());
        int32_t length = static_cast<int32_t>(Le32(h + 12));
        int32_t follow = static_cast<int32_t>(Le32(h + 16));
        // The packet must hold exactly one chunk, so the length in the inner header has to equal
        // what follows its 20 bytes.
        if (h[0] != 'M' || length < 0 || static_cast<size_t>(length) != payload.size() - 20 || follow < 0) break;
        tunnelled.service.assign(payload.data() + 1, 5);
        tunnelled.chunks.emplace_back(length, follow);
        tunnelled.body += payload.substr(20);
        if (static_cast<int64_t>(tunnelled.body.size()) > options.maxRequestBytes) break;
        // More chunks are due, so nothing is answered yet; `tunnelled` keeps what has arrived for
        // the next round.
        if (follow != 0) continue;
        RecordedRequest done = std::move(tunnelled);
        // A moved-from request has unspecified contents, so it is reset before the next one is
        // gathered.
        tunnelled = RecordedRequest();
        Describe(&done);
        std::string body;
        Reply reply = Answer(done, &body);
        std::string bytes;
        // Sends just a size field with no packet behind it, to test how a client treats the
        // announced figure.
        if (reply.proxyAnnouncedSize) {
          PutBe32(bytes, reply.proxyAnnouncedSize);
        } else {
          // These command 18 packets come before the reply packet, which carries the whole body as
          // one VOKL chunk, not split at 2028.
          for (int i = 0; i < reply.proxyContinuePackets; ++i) bytes += ProxyPacket(18, "wait");
          std::string vokl =
              VoklHeaderBytes('M', done.service, reply.voklStatus, static_cast<int32_t>(body.size()), 0) + body;
          bytes += ProxyPacket(2, vokl);
        }
        Record(std::move(done));
        go = c.Deliver(bytes, reply);
      } else {
        break;
      }
    }
  }
  {
    // Removing the descriptor and closing it under one lock keeps the shutdown loops from hitting
    // a number that the system has already given to a new connection.
    std::lock_guard lock(mu);
    openFds.erase(std::remove(openFds.begin(), openFds.end(), fd), openFds.end());
    ::close(fd);
    ++closed;
    // A thread cannot join itself, so it leaves its id for the accept loop. If no further round
    // comes, Stop joins it.
    finished.push_back(id);
    cv.notify_all();
  }
}

void TestServer::Impl::AcceptLoop() {
  while (!Stopping()) {
    // Threads of ended connections are joined as new ones come: a server without a
    // connection bound keeps only the threads of open connections.
    std::vector<std::thread> ended;
    {
      std::lock_guard lock(mu);
      for (int id : finished) {
        auto it = threads.find(id);
        if (it == threads.end()) continue;
        // Moved out under the lock and joined after it, so that waiting for a thread does not hold
        // up the others.
        ended.push_back(std::move(it->second));
        threads.erase(it);
      }
      finished.clear();
    }
    for (auto& t : ended) t.join();
    pollfd p{listenFd, POLLIN, 0};
    if (::poll(&p, 1, kPollStepMs) <= 0) continue;
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held until the thread is in the map. A connection that ends at once needs this lock to
    // report itself, so its id cannot reach `finished` before its thread can be found.
    std::lock_guard lock(mu);
    // A connection over the bound is closed at once and counts neither as accepted nor as closed.
    if (options.maxConnections > 0 && accepted >= options.maxConnections) {
      ::close(fd);
      continue;
    }
    int id = ++accepted;
    openFds.push_back(fd);
    // The thread's own reference keeps the Impl alive for as long as Serve runs.
    auto self = shared_from_this();
    threads.emplace(id, std::thread([self, fd, id] { self->Serve(fd, id); }));
    cv.notify_all();
  }
  // Lifetime over or stopped: wake every connection.
  stop = true;
  std::lock_guard lock(mu);
  // Shutdown wakes a blocked poll but leaves the descriptor open; Serve closes it itself.
  for (int fd : openFds) ::shutdown(fd, SHUT_RDWR);
}

TestServer::TestServer(ServerOptions options) : impl_(std::make_shared<Impl>()) { impl_->options = std::move(options); }

TestServer::~TestServer() { Stop(); }

// Calling it again while listening changes nothing and returns true. A failed listen resets
// listenFd, so the call can be repeated.
bool TestServer::Start() {
  if (impl_->listenFd >= 0) return true;
  impl_->listenFd = BindLoopback(impl_->options.port, &port_);
  if (impl_->listenFd < 0) return false;
  if (::listen(impl_->listenFd, 64) != 0) {
    ::close(impl_->listenFd);
    impl_->listenFd = -1;
    return false;
  }
  impl_->deadline = impl_->options.lifetimeMs > 0 ? Clock::now() + std::chrono::milliseconds(impl_->options.lifetimeMs)
                                                  : Clock::time_point::max();
  auto impl = impl_;
  impl_->acceptThread = std::thread([impl] { impl->AcceptLoop(); });
  return true;
}

// The accept thread is joined first, so no connection can be added after the descriptors are shut
// down. A second call, such as the destructor's, finds nothing left to do.
void TestServer::Stop() {
  impl_->stop = true;
  if (impl_->acceptThread.joinable()) impl_->acceptThread.join();
  std::map<int, std::thread> threads;
  {
    std::lock_guard lock(impl_->mu);
    for (int fd : impl_->openFds) ::shutdown(fd, SHUT_RDWR);
    threads.swap(impl_->threads);
    impl_->finished.clear();
  }
  // Joined without the lock, because Serve needs it to close its connection; holding it here would
  // deadlock.
  for (auto& [id, t] : threads) t.join();
  if (impl_->listenFd >= 0) {
    ::close(impl_->listenFd);
    impl_->listenFd = -1;
  }
}

void TestServer::Script(const std::string& service, const std::string& message, const Reply& reply) {
  std::lock_guard lock(impl_->mu);
  // An nth of 0 or less is stored as 0, the entry for requests without one of their own. The same
  // codes and nth replace the earlier reply.
  impl_->scripts[{service, message}][std::max(reply.nth, 0)] = reply;
}

void TestServer::SetDefaultReply(const Reply& reply) {
  std::lock_guard lock(impl_->mu);
  impl_->defaultReply = reply;
}

void TestServer::Handle(const std::string& service, const std::string& message, SampleHandler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->handlers[{service, message}] = std::move(handler);
}

void TestServer::CloseAfterReplies(bool on) { impl_->closeAfterReplies = on; }

// `fn` runs with the state locked, so handlers wait for it. It must not call WithState or
// PositionOf itself.
void TestServer::WithState(const std::function<void(SampleState&)>& fn) const {
  std::lock_guard lock(impl_->stateMu);
  fn(impl_->state);
}

std::optional<SamplePosition> TestServer::PositionOf(const std::string& userId) const {
  std::lock_guard lock(impl_->stateMu);
  auto it = impl_->state.positions.find(userId);
  if (it == impl_->state.positions.end()) return std::nullopt;
  return it->second;
}

std::vector<RecordedRequest> TestServer::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

// Counts all requests recorded so far, not just those after the call, so it returns at once if
// enough have come. False means the time ran out.
bool TestServer::WaitForRequests(size_t count, int timeoutMs) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return impl_->requests.size() >= count; });
}

int TestServer::Connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->accepted;
}

// Serve raises the count after closing the descriptor, so on true at least that many connections
// have been closed on the server's side.
bool TestServer::WaitForClosed(int count, int timeoutMs) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return impl_->closed >= count; });
}

}  // namespace tovira_test
