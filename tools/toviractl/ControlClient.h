// A client of the program's test control: one command, one answer line.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

// Sends `command` to the test control socket and reads the answer line; false when the
// socket does not answer (within `timeoutMs` for each byte).
inline bool TestControlAsk(const std::string& socketPath, const std::string& command, std::string* reply,
                           int timeoutMs = 30000) {
  sockaddr_un addr{};
  reply->clear();
  if (socketPath.size() >= sizeof addr.sun_path) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  const std::string line = command + "\n";
  ok = ok && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  while (ok) {
    char c;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || read(fd, &c, 1) != 1) {
      ok = false;
      break;
    }
    if (c == '\n') break;
    reply->push_back(c);
  }
  close(fd);
  return ok;
}

// The answer, or "" when the socket does not answer.
inline std::string TestControlAsk(const std::string& socketPath, const std::string& command) {
  std::string reply;
  return TestControlAsk(socketPath, command, &reply) ? reply : std::string();
}
