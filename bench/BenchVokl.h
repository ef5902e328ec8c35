// The plain VOKL client code the request benchmarks build their references from: the
// request bytes Relavo puts on the wire for a body, and whole sends and receives on a
// blocking socket.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <string>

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
