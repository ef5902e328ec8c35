// VOKL round trips through Relavo against a plain socket round trip of the same
// bytes, both on 127.0.0.1 with one connection per round trip. Each iteration runs
// both; the "ratio" counter is Relavo's time over the plain client's.
//
// The test server closes each connection after its reply, as the plain echo server
// does; against a server that keeps the connection open, the transport's receive
// loop waits out its idle rounds (about a second) before it hands the reply over.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ceplat/netlink.h"
#include "ceplat/registry.h"
#include "ceplat/system.h"
#include "include/relavo_api.h"
#include "tools/testserver/testserver.h"

namespace {

using Clock = std::chrono::steady_clock;

// A plain echo server: reads `size` bytes, writes them back, closes.
class EchoServer {
 public:
  explicit EchoServer(size_t size) : size_(size) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd_, 16);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  void Run() {
    std::string buf(size_, '\0');
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      size_t got = 0;
      while (got < size_) {
        ssize_t n = ::recv(c, buf.data() + got, size_ - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      for (size_t sent = 0; sent < got;) {
        ssize_t n = ::send(c, buf.data() + sent, got - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(c);
    }
  }
  size_t size_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool PlainRoundTrip(uint16_t port, const std::string& body, std::string* reply) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  for (size_t sent = 0; ok && sent < body.size();) {
    ssize_t n = ::send(s, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
    ok = n > 0;
    if (ok) sent += static_cast<size_t>(n);
  }
  reply->resize(body.size());
  size_t got = 0;
  while (ok && got < body.size()) {
    ssize_t n = ::recv(s, reply->data() + got, body.size() - got, 0);
    ok = n > 0;
    if (ok) got += static_cast<size_t>(n);
  }
  ::close(s);
  return ok;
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
  EchoServer plain(size);
  auto* ra = static_cast<RaObject*>(g_create(0));
  g_ops = RaTable(ra);
  g_ops->Init(ra, RA_MODE_PROGRAM, 0);
  g_ops->SetServer(ra, u"127.0.0.1", server.port());
  g_ops->SetServiceCode(ra, "KAV05");
  std::string body(size, 'v');
  memcpy(body.data(), "MUP01\1", 6);
  std::string plainReply;
  double relavoSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    uint8_t* reply = nullptr;
    int32_t length = 0;
    g_ops->Connect(ra);
    int32_t r = g_ops->Request(ra, body.data(), static_cast<int32_t>(size), &reply, &length, 1);
    bool same = r == 1 && static_cast<size_t>(length) == size;
    g_ops->FreeBuffer(ra, reply);
    g_ops->Disconnect(ra);
    auto t1 = Clock::now();
    bool plainOk = PlainRoundTrip(plain.port(), body, &plainReply);
    auto t2 = Clock::now();
    if (!same || !plainOk) {
      state.SkipWithError("a round trip failed");
      break;
    }
    relavoSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  g_destroy(ra);
  if (plainSeconds > 0) {
    state.counters["ratio"] = relavoSeconds / plainSeconds;
    state.counters["relavo_ms"] = benchmark::Counter(relavoSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["plain_ms"] = benchmark::Counter(plainSeconds * 1000, benchmark::Counter::kAvgIterations);
  }
}

BENCHMARK(VoklRoundTrip)->Arg(1024)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(VoklRoundTrip)->Arg(1024 * 1024)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
