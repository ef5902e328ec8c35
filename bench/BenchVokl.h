// The plain VOKL client code the request benchmarks build their references from: the
// request bytes Relavo puts on the wire for a body, a loopback connection, and whole sends
// and receives on a blocking socket; and the interface table Relavo reads its link state
// from.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ceplat/NetLink.h"
#include "ceplat/Registry.h"
#include "include/RelavoApi.h"

namespace benchvokl {

// The request bytes Relavo puts on the wire for `body` under `service`: the chunks of at
// most kVoklChunk bytes, the remainder first, each behind its header.
inline std::string VoklRequest(const std::string& body, const char* service) {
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

// A connection to 127.0.0.1:port, -1 when there is none. With transportOptions the
// socket gets the module's buffer sizes and no delay once it is connected, as the
// module's transport sets them (set before the connect they also change the window
// scale the connection agrees on, and with it its pace).
inline int ConnectTo(uint16_t port, bool transportOptions) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(s);
    return -1;
  }
  if (transportOptions) {
    int sendSize = 4096, receiveSize = 32768, on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sendSize, sizeof sendSize);
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveSize, sizeof receiveSize);
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  return s;
}

// Writes the interface table `rows` to net/interfaces.txt below the device root `root`
// and points the network settings at it; false when the setting cannot be written.
inline bool ShowInterfaces(const std::string& root, const char* rows) {
  std::filesystem::create_directories(root + "/net");
  std::ofstream(root + "/net/interfaces.txt") << rows;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kNetworkSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const std::u16string file = u"\\net\\interfaces.txt";
  const bool ok = RegSetValueExW(key, u"InterfaceFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(file.c_str()),
                                 static_cast<DWORD>((file.size() + 1) * 2)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// Receives exactly n bytes; false when the peer closed or the socket failed first.
inline bool ReadExactly(int s, void* destination, size_t n) {
  auto* out = static_cast<char*>(destination);
  for (size_t got = 0; got < n;) {
    const ssize_t r = ::recv(s, out + got, n - got, MSG_WAITALL);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// Sends all n bytes; false when the socket failed first.
inline bool SendAll(int s, const char* data, size_t n) {
  for (size_t sent = 0; sent < n;) {
    const ssize_t r = ::send(s, data + sent, n - sent, MSG_NOSIGNAL);
    if (r <= 0) return false;
    sent += static_cast<size_t>(r);
  }
  return true;
}

}  // namespace benchvokl
