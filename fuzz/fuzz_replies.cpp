// libFuzzer target: server replies through the remote access library's table. A tiny
// server on 127.0.0.1 (an ephemeral port, one thread per run) answers a connection
// with the input's reply bytes, cut into sends of a size the input chooses, then
// closes its side, so the client never waits for more.
//
// Input: byte 0 = protocol (bits 0-2: 0 VOKL, 1 Brx, 2 Brx with a skipped prefix and a
// total length, 3 HTTP GET, 4 HTTP POST, 5 binary, 6 HTTP GET kept alive, 7 binary
// with identifier and fields), bit 3 = tunnelled session (ProxyKW), bit 4 = reply to
// a file, bits 5-7 = high bits of the send size; byte 1 = low bits of the send size
// (1 to 2048 bytes); byte 2 = the Brx skip; the rest is the reply.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/mFile.h"
#include "ceplat/NetLink.h"
#include "ceplat/Registry.h"
#include "fuzz/ContentFuzzSupport.h"
#include "include/RelavoApi.h"

using contentfuzz::Require;

namespace {

int g_listen = -1;
int g_port = 0;
mModule* g_module = nullptr;
RaObject* g_ra = nullptr;

const RaOps* Ra() { return RaTable(g_ra); }

// Waits for `fd` to be readable; false on time-out or when the stop pipe is readable.
bool Readable(int fd, int stop, int milliseconds) {
  pollfd p[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
  if (poll(p, 2, milliseconds) <= 0) return false;
  return (p[1].revents & POLLIN) == 0 && p[0].revents != 0;
}

// One run's server: each connection in turn gets the next reply, cut into sends of
// `chunk` bytes; the server then closes its sending side and reads what the client
// sent until the client closes, so no unread bytes turn the close into a reset.
class Server {
 public:
  Server(std::vector<std::string> replies, size_t chunk) : replies_(std::move(replies)), chunk_(chunk) {
    Require(pipe2(stop_, O_CLOEXEC) == 0, "a pipe");
    thread_ = std::thread([this] { Run(); });
  }
  ~Server() {
    const char c = 0;
    (void)!write(stop_[1], &c, 1);
    thread_.join();
    close(stop_[0]);
    close(stop_[1]);
  }

 private:
  void Run() {
    for (const std::string& reply : replies_) {
      if (!Readable(g_listen, stop_[0], 2000)) return;
      const int fd = accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      for (size_t at = 0; at < reply.size();) {
        const size_t n = std::min(chunk_, reply.size() - at);
        const ssize_t sent = send(fd, reply.data() + at, n, MSG_NOSIGNAL);
        if (sent <= 0) break;
        at += static_cast<size_t>(sent);
      }
      shutdown(fd, SHUT_WR);
      char sink[4096];
      while (Readable(fd, stop_[0], 2000) && recv(fd, sink, sizeof sink, 0) > 0) {
      }
      close(fd);
    }
  }

  std::vector<std::string> replies_;
  size_t chunk_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// Connections a previous run left waiting in the queue are closed unanswered.
void DropWaitingConnections() {
  for (;;) {
    const int fd = accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    close(fd);
  }
}

void SetNetworkSetting(const char16_t* name, const std::u16string& value) {
  HKEY key = nullptr;
  Require(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kNetworkSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          nullptr) == ERROR_SUCCESS,
          "the network key");
  Require(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * 2)) == ERROR_SUCCESS,
          "a network setting");
  RegCloseKey(key);
}

// A tunnel packet of the proxy's replies: length (big-endian), type 2, command.
std::string ProxyReply(uint8_t command, const std::string& payload) {
  std::string out(4, '\0');
  WriteBigEndian32(reinterpret_cast<uint8_t*>(out.data()), static_cast<uint32_t>(payload.size() + 2));
  out.push_back(PKW_TYPE_REPLY);
  out.push_back(static_cast<char>(command));
  return out + payload;
}

// Connects (and opens the tunnel when there is one); false when that failed.
bool Open(bool tunnel) {
  if (Ra()->Connect(g_ra) != 1) return false;
  if (tunnel && Ra()->OpenTunnel(g_ra, 1) != 1) return false;
  return true;
}

// A reply handed out in memory: a failure hands out nothing, a reply lies inside
// what the server sent.
void CheckMemoryReply(int32_t result, uint8_t* reply, int32_t length, size_t sent) {
  if (result < 0) {
    Require(reply == nullptr && length == 0, "a failed request hands out nothing");
    return;
  }
  Require(length >= 0 && static_cast<size_t>(length) <= sent, "a reply is no longer than what was sent");
  if (reply && length > 0) {
    const std::string copy(reinterpret_cast<const char*>(reply), static_cast<size_t>(length));  // ASan reads it all
    Require(copy.size() == static_cast<size_t>(length), "the reply's bytes");
  }
  Ra()->FreeBuffer(g_ra, reply);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("replyfuzz");
  // The interface table shows Ethernet up, as the remote tests set it.
  contentfuzz::MakeFolders("net");
  const std::string table = "1 24 5\n2 6 5\n";
  contentfuzz::WriteFile(contentfuzz::Native("net/interfaces.txt"), reinterpret_cast<const uint8_t*>(table.data()),
                         table.size());
  SetNetworkSetting(u"InterfaceFile", u"\\net\\interfaces.txt");

  // Non-blocking: the server waits in poll, and the queue can be emptied without waiting.
  g_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  Require(g_listen >= 0, "a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  Require(bind(g_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind 127.0.0.1");
  Require(listen(g_listen, 16) == 0, "listen");
  socklen_t length = sizeof address;
  Require(getsockname(g_listen, reinterpret_cast<sockaddr*>(&address), &length) == 0, "the port");
  g_port = ntohs(address.sin_port);

  g_module = contentfuzz::LoadModule("Relavo", u"\\Tovira\\Relavo.dll");
  g_ra = g_module->interface;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t choice = data[0];
  const int protocol = choice & 7;
  const bool tunnel = (choice & 0x08) != 0;
  const bool toFile = (choice & 0x10) != 0;
  const size_t chunk = 1 + ((static_cast<size_t>(choice >> 5) << 8) | data[1]);
  const int32_t skip = 1 + data[2] % 12;
  const std::string reply(reinterpret_cast<const char*>(data + 3), size - 3);

  uint32_t mode = RA_LINK_LAN | (tunnel ? RA_SESSION_PROXYKW : RA_SESSION_DIRECT);
  if (protocol == 3 || protocol == 4 || protocol == 6) mode |= RA_PROTOCOL_HTTP;
  if (protocol == 5 || protocol == 7) mode |= RA_PROTOCOL_BINARY;
  Require(Ra()->Init(g_ra, mode, 0) == 1, "Init");
  Require(Ra()->SetServer(g_ra, u"127.0.0.1", g_port) == 1, "SetServer");
  Ra()->SetServiceCode(g_ra, "FZ001");
  Ra()->SetBrxCode(g_ra, "TX001");
  if (protocol == 2) Ra()->SetBrxPrefix(g_ra, "pre", 3, skip);
  if (protocol == 7) {
    Ra()->SetBinaryId(g_ra, u"device-1");
    Ra()->SetBinaryFields(g_ra, u"first", u"second");
  }
  Ra()->SetResponseWaitCount(g_ra, 1);

  // A Brx reply to a file needs Brx made the current framing by one request first.
  const bool brx = protocol == 1 || protocol == 2;
  std::vector<std::string> replies;
  if (toFile && brx) {
    std::string first =
        protocol == 2 ? std::string(static_cast<size_t>(skip), 'p') + std::string("\0\0\0\x14", 4) : std::string();
    first += "0016LD0000TX001Z0000";
    replies.push_back(tunnel ? ProxyReply(PKW_RESULT, "\x01") + ProxyReply(PKW_DATA, first) : first);
  }
  replies.push_back(reply);

  DropWaitingConnections();
  {
    Server server(replies, chunk);
    static const char kBody[] = "MSG01\x01request";
    const int32_t bodyLength = static_cast<int32_t>(sizeof kBody - 1);
    if (!toFile) {
      if (Open(tunnel)) {
        uint8_t* out = nullptr;
        int32_t length = 0;
        int32_t r = 0;
        switch (protocol) {
          case 0: r = Ra()->Request(g_ra, kBody, bodyLength, &out, &length, 1); break;
          case 1:
          case 2: r = Ra()->BrxRequest(g_ra, nullptr, kBody, bodyLength, &out, &length); break;
          case 3: r = Ra()->HttpGet(g_ra, u"/fuzz", 0, &out, &length); break;
          case 4: r = Ra()->HttpRequest(g_ra, u"POST", u"/fuzz", kBody, bodyLength, 0, &out, &length); break;
          case 6: r = Ra()->HttpGet(g_ra, u"/fuzz", 1, &out, &length); break;
          default: r = Ra()->BinaryRequest(g_ra, kBody, bodyLength, &out, &length); break;
        }
        CheckMemoryReply(r, out, length, reply.size());
      }
      Ra()->Disconnect(g_ra);
    } else {
      bool ready = true;
      if (brx) {
        ready = Open(tunnel);
        uint8_t* out = nullptr;
        int32_t length = 0;
        if (ready) ready = Ra()->BrxRequest(g_ra, nullptr, kBody, bodyLength, &out, &length) == 1;
        Ra()->FreeBuffer(g_ra, out);
        Ra()->Disconnect(g_ra);
      }
      if (ready && Open(tunnel)) {
        const std::string native = contentfuzz::Native("reply.bin");
        unlink(native.c_str());
        mFile* file = mFile::Create(u"\\reply.bin", MFILE_CREATE_ALWAYS);
        Require(file != nullptr, "the reply file");
        // HTTP takes the request as a UTF-16 path.
        static const char16_t kPath[] = u"/fuzz";
        const bool http = protocol == 3 || protocol == 4 || protocol == 6;
        const int32_t r = http ? Ra()->RequestToFile(g_ra, kPath, static_cast<int32_t>(sizeof kPath), file)
                               : Ra()->RequestToFile(g_ra, kBody, bodyLength, file);
        (void)r;
        mFile::Close(file);
        std::string written;
        if (contentfuzz::ReadFile(native, &written))
          Require(written.size() <= reply.size(), "a file reply is no longer than what was sent");
      }
      Ra()->Disconnect(g_ra);
    }
  }
  return 0;
}
