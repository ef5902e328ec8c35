// toviractl SOCKET COMMAND...: sends one command to a program started with
// "--test-control SOCKET" and prints its answer (exit 1 for an "error" answer).
//   toviractl SOCKET wait-started SECONDS   waits until the socket answers "started" with 1

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tools/toviractl/ControlClient.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: toviractl SOCKET COMMAND...\n");
    return 2;
  }
  const std::string path = argv[1];
  std::string reply;
  if (std::strcmp(argv[2], "wait-started") == 0) {
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 60;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (TestControlAsk(path, "started", &reply) && reply == "1") return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "toviractl: not started after %d s\n", seconds);
    return 1;
  }
  std::string command;
  for (int i = 2; i < argc; ++i) command += (i > 2 ? " " : "") + std::string(argv[i]);
  if (!TestControlAsk(path, command, &reply)) {
    std::fprintf(stderr, "toviractl: no answer from %s\n", path.c_str());
    return 1;
  }
  std::printf("%s\n", reply.c_str());
  return reply.rfind("error", 0) == 0 ? 1 : 0;
}
