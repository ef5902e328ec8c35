// VOKL round trips through Relavo against a plain socket round trip of the same
// bytes to the same server: the test server on 127.0.0.1, which echoes the body in
// VOKL chunks and closes the connection after its reply. The plain client sends the
// request chunks Relavo sends (20-byte headers, the remainder first) and reads the
// reply until the server closes. Each iteration runs both, one connection each;
// "time_ratio" is Relavo's time over the plain client's and "throughput_ratio" its
// inverse (Relavo's throughput as a share of the plain socket's).
//
// Against a server that keeps the connection open, the transport's receive loop
// waits out its idle rounds (about a second) before it hands the reply over.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ceplat/netlink.h"
#include "ceplat/registry.h"
#include "ceplat/system.h"
#include "include/relavo_api.h"
#include "tools/testserver/testserver.h"

namespace {

using Clock = std::chrono::steady_clock;

// The request bytes Relavo puts on the wire for `body` under `service`.
std::string VoklRequest(const std::string& body, const char* service) {
  const int32_t length = static_cast<int32_t>(body.size());
  int32_t follow = length >= kVoklChunk ? (length - 1) / kVoklChunk : 0;
  int32_t chunk = length >= kVoklChunk ? (length - 1) % kVoklChunk + 1 : length;
  std::string out;
  for (size_t offset = 0;;) {
    VOKLHeader h{};
    h.magic = kVoklMagic;
    std::memcpy(h.service, service, 5);
    h.length = chunk;
    h.follow = follow;
    out.append(reinterpret_cast<const char*>(&h), sizeof h);
    out.append(body, offset, static_cast<size_t>(chunk));
    offset += static_cast<size_t>(chunk);
    if (follow == 0) break;
    --follow;
    chunk = kVoklChunk;
  }
  return out;
}

// Sends `request` and reads the reply until the server closes: the bytes received.
size_t PlainRoundTrip(uint16_t port, const std::string& request, std::string* reply) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  for (size_t sent = 0; ok && sent < request.size();) {
    ssize_t n = ::send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    ok = n > 0;
    if (ok) sent += static_cast<size_t>(n);
  }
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

// A private device root whose interface table shows Ethernet up.
struct Device {
  Device() {
    char tmpl[] = "/tmp/tovira-bench-XXXXXX";
    root = mkdtemp(tmpl);
    ceplat::SetDeviceRoot(root);
    std::filesystem::create_directories(root + "/net");
    std::ofstream(root + "/net/interfaces.txt") << "2 6 5\n";
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kNetworkSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const std::u16string file = u"\\net\\interfaces.txt";
    RegSetValueExW(key, u"InterfaceFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                   static_cast<DWORD>((file.size() + 1) * 2));
    RegCloseKey(key);
  }
  ~Device() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string root;
};

const RaOps* g_ops = nullptr;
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
  tovira_test::ServerOptions options;
  options.lifetimeMs = 600000;
  options.maxConnections = 100000;
  tovira_test::TestServer server(options);
  tovira_test::Reply echo;
  echo.echo = true;
  echo.closeAfterReply = true;
  server.SetDefaultReply(echo);
  if (!server.Start()) {
    state.SkipWithError("test server did not start");
    return;
  }
  auto* ra = static_cast<RaObject*>(g_create(0));
  g_ops = RaTable(ra);
  g_ops->Init(ra, RA_MODE_PROGRAM, 0);
  g_ops->SetServer(ra, u"127.0.0.1", server.port());
  g_ops->SetServiceCode(ra, "KAV05");
  std::string body(size, 'v');
  memcpy(body.data(), "MUP01\1", 6);
  const std::string request = VoklRequest(body, "KAV05");
  // The reply: the body again, in chunks behind their headers.
  const size_t replyBytes = size + sizeof(VOKLHeader) * static_cast<size_t>((size + kVoklChunk - 1) / kVoklChunk);
  std::string plainReply;
  double relavoSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    uint8_t* reply = nullptr;
    int32_t length = 0;
    g_ops->Connect(ra);
    int32_t r = g_ops->Request(ra, body.data(), static_cast<int32_t>(size), &reply, &length, 1);
    bool same = r == 1 && static_cast<size_t>(length) == size && memcmp(reply, body.data(), size) == 0;
    g_ops->FreeBuffer(ra, reply);
    g_ops->Disconnect(ra);
    auto t1 = Clock::now();
    const size_t plainGot = PlainRoundTrip(server.port(), request, &plainReply);
    auto t2 = Clock::now();
    if (!same || plainGot != replyBytes) {
      state.SkipWithError("a round trip failed");
      break;
    }
    relavoSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  g_destroy(ra);
  if (plainSeconds > 0 && relavoSeconds > 0) {
    state.counters["time_ratio"] = relavoSeconds / plainSeconds;
    state.counters["throughput_ratio"] = plainSeconds / relavoSeconds;
    state.counters["relavo_ms"] = benchmark::Counter(relavoSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["plain_ms"] = benchmark::Counter(plainSeconds * 1000, benchmark::Counter::kAvgIterations);
  }
}

BENCHMARK(VoklRoundTrip)->Arg(1024)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(VoklRoundTrip)->Arg(1024 * 1024)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
