// The place search against the test server started as a program in sample mode over
// the build's sample server folder, as tools/run.sh starts it: the keyword and the name
// search of ZEF.so through Relavo.so find the sample places online.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/zef/place_search_support.h"

extern char** environ;

namespace {

using namespace placetest;

// The server program on a pipe; stopped with SIGTERM when the test is done.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    args.insert(args.begin(), std::string(TOVIRA_TESTBIN_DIR) + "/tovira-testserver");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  int Port() {
    char buf[64] = {};
    return out_ && fgets(buf, sizeof buf, out_) ? atoi(buf) : 0;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

TEST_F(PlaceSearchTest, ServerProgramAnswersThePlaceSearchInSampleMode) {
  ServerProcess server({"--sample", kSampleServer, "--lifetime-ms", "60000"});
  const int port = server.Port();
  ASSERT_GT(port, 0);
  ASSERT_EQ(ra_.SetServer(u"127.0.0.1", port), 1);
  Attach();
  const Outcome keyword = Keyword(u"카페");
  EXPECT_EQ(keyword.kind, 20);
  EXPECT_GT(keyword.loaded, 0);
  for (const PoiRecord& r : Records(20)) EXPECT_LE(r.distance, static_cast<uint32_t>(kRadius));
  const Outcome name = Name(0, u"압구정");
  EXPECT_EQ(name.kind, 17);
  ASSERT_GT(name.loaded, 0);
  for (const PoiRecord& r : Records(17)) EXPECT_EQ(std::u16string(r.name).rfind(u"압구정", 0), 0u);
}

}  // namespace
