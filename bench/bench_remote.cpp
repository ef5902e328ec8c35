// VOKL round trips through Relavo (connect, request, reply, disconnect) against two
// plain clients that exchange the same bytes with the same server, one connection each,
// all three timed in the same iteration so that load on the machine falls on each alike:
//   socket: the request's chunks (20-byte headers, the remainder first) in as few sends
//     as the socket takes and the reply read until the server closes: the least a client
//     of this server can do, the floor.
//   chunked client: the sends and receives the module's transport must make: a socket
//     that gets the 4 KB send buffer, the 32 KB receive buffer and no delay once it is
//     connected, as Relavo sets them (set before the connect, they also change the
//     window scale the connection agrees on: that client ran 2-5 % slower at 1 MB than
//     one that sets them after, so it was not the transport's work), one send per chunk
//     of at most 2,048 bytes, then each reply header and each chunk body received for
//     exactly the bytes wanted. What Relavo does beyond it is its own cost. It keeps
//     one payload buffer where Relavo's caller gets a new one per reply: a new 1 MB
//     buffer per round trip here, taken from the heap Relavo's chunk nodes and replies
//     come from, made glibc trim the heap top after Relavo's replies and Relavo refault
//     it (1.12-1.15 instead of 1.05). The new buffer per reply is the assembling
//     client's, timed in a benchmark of its own.
// The clients take turns at each place in the iteration (kOrders): a round trip is
// faster or slower by what ran just before it, and with one fixed order the chunked
// client always ran right after the socket client, its best place.
// ReplyAssembly/<size> holds a third client against the chunked client:
//   assembling client: the chunked client with the reply assembly the protocol sets:
//     each chunk body received into a receive buffer of the module's size, copied to a
//     chunk node and, once all are in, into one buffer of the reply's length allocated
//     for it. Its ratio is what that step costs (in the heap state this program leaves:
//     see AssemblingRoundTrip); Relavo's ratio over it is what Relavo does beyond the
//     protocol's steps.
// The server is a minimal one written here, used by all: one thread that accepts
// a connection, reads the request's chunks, answers the body in VOKL chunks framed as
// the request's (the remainder first) in one send and closes the connection. It keeps
// no state and logs nothing, so the ratios hold the clients' costs and not a test
// server's.
// Counters: ratio_vs_socket and ratio_vs_chunked_client (the measured side's time over
// the client's; the inverse is its share of that client's throughput), and each side's
// milliseconds per round trip.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bench/BenchVokl.h"
#include "ceplat/NetLink.h"
#include "ceplat/Registry.h"
#include "ceplat/System.h"
#include "include/RelavoApi.h"

namespace {

using benchvokl::ConnectTo;
using benchvokl::ReadExactly;
using benchvokl::SendAll;
using benchvokl::VoklRequest;
using Clock = std::chrono::steady_clock;

// The minimal VOKL echo server on 127.0.0.1.
class EchoServer {
 public:
  bool Start() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
      return false;
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { Serve(); });
    return true;
  }
  ~EchoServer() {
    if (thread_.joinable()) {
      stop_ = true;
      ::shutdown(listener_, SHUT_RDWR);
      thread_.join();
    }
    if (listener_ >= 0) ::close(listener_);
  }
  uint16_t port() const { return port_; }

 private:
  void Serve() {
    std::string body, reply;
    while (!stop_) {
      int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (s < 0) continue;
      body.clear();
      VOKLHeader h{};
      bool ok = true;
      do {
        ok = ReadExactly(s, &h, sizeof h) && h.length >= 0 && h.length <= kVoklChunk;
        if (!ok) break;
        const size_t at = body.size();
        body.resize(at + static_cast<size_t>(h.length));
        ok = ReadExactly(s, body.data() + at, static_cast<size_t>(h.length));
      } while (ok && h.follow > 0);
      if (ok) {
        char service[6] = {};
        std::memcpy(service, h.service, 5);
        reply = VoklRequest(body, service);  // the same framing: the remainder first
        SendAll(s, reply.data(), reply.size());
      }
      ::close(s);
    }
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Sends the request one chunk (header and body) at a time, as the module's transport does.
bool SendChunks(int s, const std::string& request) {
  bool ok = true;
  for (size_t at = 0; ok && at < request.size();) {
    VOKLHeader h;
    std::memcpy(&h, request.data() + at, sizeof h);
    const size_t chunk = sizeof h + static_cast<size_t>(h.length);
    ok = SendAll(s, request.data() + at, chunk);
    at += chunk;
  }
  return ok;
}

// The floor: the request in as few sends as the socket takes, the reply read until
// the server closes. The bytes received.
size_t SocketRoundTrip(uint16_t port, const std::string& request, std::string* reply) {
  int s = ConnectTo(port, false);
  if (s < 0) return 0;
  bool ok = SendAll(s, request.data(), request.size());
  size_t got = 0;
  while (ok) {
    if (got == reply->size()) reply->resize(reply->size() * 2 + 65536);
    ssize_t n = ::recv(s, reply->data() + got, reply->size() - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(s);
  return ok ? got : 0;
}

// The sends and receives of the module's transport: one send per request chunk, then
// each reply header and chunk body read for exactly its bytes. The payload bytes received.
size_t ChunkedRoundTrip(uint16_t port, const std::string& request, std::string* payload) {
  int s = ConnectTo(port, true);
  if (s < 0) return 0;
  bool ok = SendChunks(s, request);
  VOKLHeader h{};
  ok = ok && ReadExactly(s, &h, sizeof h) && h.magic == kVoklMagic;
  const size_t expected = ok ? static_cast<size_t>(h.length) + static_cast<size_t>(h.follow) * kVoklChunk : 0;
  if (payload->size() < expected) payload->resize(expected);
  size_t got = 0;
  while (ok) {
    ok = h.length >= 0 && h.length <= kVoklChunk && got + static_cast<size_t>(h.length) <= expected &&
         ReadExactly(s, payload->data() + got, static_cast<size_t>(h.length));
    if (!ok) break;
    got += static_cast<size_t>(h.length);
    if (got == expected) break;
    ok = ReadExactly(s, &h, sizeof h) && h.magic == kVoklMagic;
  }
  ::close(s);
  return ok ? got : 0;
}

// The chunked client's sends and receives with the reply assembly the protocol sets:
// each header and chunk body received for exactly its bytes into a receive buffer of
// the module's size, each body copied from there to a new chunk node linked to the
// last, then one buffer of the reply's length allocated, the nodes copied into it in
// order and freed, as the protocol reads a reply. The buffer is handed out to the
// caller, who frees it.
// What this step costs depends on the heap around it: nodes and reply together are just
// over twice the reply, and glibc trims the heap top once it is twice the largest block
// it has mapped and freed (the first large reply): so the top is trimmed after a reply
// (and refaulted, about 500 faults for 1 MB) or not, by a few kilobytes of other
// allocations. Run after VoklRoundTrip in one process it costs 1.03-1.04 of the chunked
// client; run alone, 1.15-1.19 (one node block per reply instead of a node each: 1.01
// and 1.18).
uint8_t* AssemblingRoundTrip(uint16_t port, const std::string& request, size_t* length) {
  struct Node {
    uint8_t data[kVoklChunk];
    int32_t length;
    std::unique_ptr<Node> next;
  };
  static uint8_t staging[32768];
  *length = 0;
  int s = ConnectTo(port, true);
  if (s < 0) return nullptr;
  bool ok = SendChunks(s, request);
  VOKLHeader h{};
  ok = ok && ReadExactly(s, staging, sizeof h);
  std::memcpy(&h, staging, sizeof h);
  ok = ok && h.magic == kVoklMagic && h.follow >= 0;
  const size_t expected = ok ? static_cast<size_t>(h.length) + static_cast<size_t>(h.follow) * kVoklChunk : 0;
  std::unique_ptr<Node> first;
  Node* last = nullptr;
  size_t got = 0;
  while (ok) {
    ok = h.length >= 0 && h.length <= kVoklChunk && got + static_cast<size_t>(h.length) <= expected &&
         ReadExactly(s, staging, static_cast<size_t>(h.length));
    if (!ok) break;
    std::unique_ptr<Node> node(new Node);  // not value-initialised: no zero fill
    std::memcpy(node->data, staging, static_cast<size_t>(h.length));
    node->length = h.length;
    Node* added = node.get();
    (last ? last->next : first) = std::move(node);
    last = added;
    got += static_cast<size_t>(h.length);
    if (got == expected) break;
    ok = ReadExactly(s, staging, sizeof h);
    std::memcpy(&h, staging, sizeof h);
    ok = ok && h.magic == kVoklMagic;
  }
  ::close(s);
  if (!ok) return nullptr;
  auto* reply = new uint8_t[expected > 0 ? expected : 1];
  size_t at = 0;
  for (const Node* node = first.get(); node; node = node->next.get()) {
    std::memcpy(reply + at, node->data, static_cast<size_t>(node->length));
    at += static_cast<size_t>(node->length);
  }
  // Freed one by one, without recursing down the list.
  while (first) first = std::move(first->next);
  *length = expected;
  return reply;
}

// The orders the three clients of VoklRoundTrip run in, one per iteration in turn. A
// round trip's time depends on which client's came just before it (the same chunked
// client timed right after the socket client ran 1-8 % faster at 1 MB than timed after
// itself), so over six iterations every order is run once and, the turn from one
// iteration to the next included, every client follows each other client three times.
constexpr int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}};

// A private device root whose interface table shows Ethernet up.
struct Device {
  Device() {
    char tmpl[] = "/tmp/tovira-bench-XXXXXX";
    root = mkdtemp(tmpl);
    ceplat::SetDeviceRoot(root);
    benchvokl::ShowInterfaces(root, "2 6 5\n");
  }
  ~Device() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string root;
};

mModuleCreateFn g_create = nullptr;
mModuleDestroyFn g_destroy = nullptr;

bool LoadRelavo() {
  if (g_create) return true;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe");
  std::string path = std::filesystem::path(exe).parent_path().parent_path() / "device" / "Tovira" / "Relavo.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib) return false;
  g_create = reinterpret_cast<mModuleCreateFn>(dlsym(lib, "mModuleCreate"));
  g_destroy = reinterpret_cast<mModuleDestroyFn>(dlsym(lib, "mModuleDestroy"));
  return g_create && g_destroy;
}

void VoklRoundTrip(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  Device device;
  if (!LoadRelavo()) {
    state.SkipWithError("Relavo.so could not be loaded");
    return;
  }
  EchoServer server;
  if (!server.Start()) {
    state.SkipWithError("the echo server did not start");
    return;
  }
  auto* ra = static_cast<RaObject*>(g_create(0));
  const RaOps* ops = RaTable(ra);
  ops->Init(ra, RA_MODE_PROGRAM, 0);
  ops->SetServer(ra, u"127.0.0.1", server.port());
  ops->SetServiceCode(ra, "KAV05");
  std::string body(size, 'v');
  memcpy(body.data(), "MUP01\1", 6);
  const std::string request = VoklRequest(body, "KAV05");
  // The reply: the body again, in chunks behind their headers.
  const size_t replyBytes = size + sizeof(VOKLHeader) * static_cast<size_t>((size + kVoklChunk - 1) / kVoklChunk);
  std::string socketReply, chunkedReply;
  // Relavo's reply is compared and freed outside its timed calls, as the plain clients
  // keep theirs.
  uint8_t* reply = nullptr;
  int32_t length = 0;
  int32_t result = 0;
  size_t socketGot = 0, chunkedGot = 0;
  const std::function<void()> clients[3] = {
      [&] {
        ops->Connect(ra);
        result = ops->Request(ra, body.data(), static_cast<int32_t>(size), &reply, &length, 1);
        ops->Disconnect(ra);
      },
      [&] { socketGot = SocketRoundTrip(server.port(), request, &socketReply); },
      [&] { chunkedGot = ChunkedRoundTrip(server.port(), request, &chunkedReply); },
  };
  double seconds[3] = {0, 0, 0};  // Relavo, socket, chunked client
  size_t iteration = 0;
  for (auto _ : state) {
    const int* order = kOrders[iteration++ % 6];
    for (int turn = 0; turn < 3; ++turn) {
      const auto t0 = Clock::now();
      clients[order[turn]]();
      seconds[order[turn]] += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const bool same = result == 1 && static_cast<size_t>(length) == size && memcmp(reply, body.data(), size) == 0;
    ops->FreeBuffer(ra, reply);
    reply = nullptr;
    if (!same || socketGot != replyBytes || chunkedGot != size || memcmp(chunkedReply.data(), body.data(), size) != 0) {
      state.SkipWithError("a round trip failed");
      break;
    }
  }
  const double relavoSeconds = seconds[0], socketSeconds = seconds[1], chunkedSeconds = seconds[2];
  g_destroy(ra);
  if (socketSeconds > 0 && chunkedSeconds > 0 && relavoSeconds > 0) {
    state.counters["ratio_vs_socket"] = relavoSeconds / socketSeconds;
    state.counters["ratio_vs_chunked_client"] = relavoSeconds / chunkedSeconds;
    state.counters["relavo_ms"] = benchmark::Counter(relavoSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["socket_ms"] = benchmark::Counter(socketSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["chunked_ms"] = benchmark::Counter(chunkedSeconds * 1000, benchmark::Counter::kAvgIterations);
  }
}

// The reply assembly's own cost: the assembling client against the chunked client, in
// a benchmark of their own (Relavo's large blocks and the assembling client's, taken from
// one heap, would change what each other's allocations cost).
void ReplyAssembly(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  EchoServer server;
  if (!server.Start()) {
    state.SkipWithError("the echo server did not start");
    return;
  }
  std::string body(size, 'v');
  memcpy(body.data(), "MUP01\1", 6);
  const std::string request = VoklRequest(body, "KAV05");
  std::string chunkedReply;
  uint8_t* assembled = nullptr;
  size_t assembledLength = 0, chunkedGot = 0;
  const std::function<void()> clients[2] = {
      [&] { chunkedGot = ChunkedRoundTrip(server.port(), request, &chunkedReply); },
      [&] { assembled = AssemblingRoundTrip(server.port(), request, &assembledLength); },
  };
  double seconds[2] = {0, 0};  // chunked client, assembling client
  size_t iteration = 0;
  for (auto _ : state) {
    // The two take turns at going first, so each follows the other as often as itself.
    const int first = static_cast<int>(iteration++ % 2);
    for (int turn = 0; turn < 2; ++turn) {
      const int client = (first + turn) % 2;
      const auto t0 = Clock::now();
      clients[client]();
      seconds[client] += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    const bool same = assembledLength == size && memcmp(assembled, body.data(), size) == 0;
    delete[] assembled;
    assembled = nullptr;
    if (!same || chunkedGot != size || memcmp(chunkedReply.data(), body.data(), size) != 0) {
      state.SkipWithError("a round trip failed");
      break;
    }
  }
  const double chunkedSeconds = seconds[0], assemblingSeconds = seconds[1];
  if (chunkedSeconds > 0 && assemblingSeconds > 0) {
    state.counters["ratio_vs_chunked_client"] = assemblingSeconds / chunkedSeconds;
    state.counters["assembling_ms"] = benchmark::Counter(assemblingSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["chunked_ms"] = benchmark::Counter(chunkedSeconds * 1000, benchmark::Counter::kAvgIterations);
  }
}

// Whole turns of the client orders (six iterations each).
BENCHMARK(VoklRoundTrip)->Arg(1024)->Iterations(504)->Unit(benchmark::kMillisecond);
BENCHMARK(VoklRoundTrip)->Arg(1024 * 1024)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplyAssembly)->Arg(1024 * 1024)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
