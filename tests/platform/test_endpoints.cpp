// Windows reached from other programs: wmsend as the other program, raw peers
// on the endpoint socket, the runtime folder check and the single-instance lock.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ceplat/ceplat.h"
#include "tests/support/TestConsole.h"
#include "tests/support/TestEnv.h"

namespace {

const char16_t kPeerClass[] = u"TestPeerClass";
const char16_t kPeerTitle[] = u"Peer Window";

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Runs wmsend against the peer window (or the class/title given in args).
int Wmsend(const std::vector<std::string>& args, std::string* output, bool addPeerNames = true) {
  std::string cmd = Quote(TOVIRA_TESTBIN_DIR "/wmsend");
  if (addPeerNames) cmd += " --class TestPeerClass --title 'Peer Window'";
  for (const auto& a : args) cmd += " " + Quote(a);
  return RunProgram(cmd, output);
}

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

// The record as it travels: u32 message, u64 wParam, u64 lParam, u32 dwData,
// u32 cbData (little-endian, packed), then cbData bytes.
std::string Record(uint32_t msg, uint64_t wParam, uint64_t lParam, uint32_t dwData, uint32_t cbData,
                   const std::string& data = "") {
  std::string r(28, '\0');
  std::memcpy(&r[0], &msg, 4);
  std::memcpy(&r[4], &wParam, 8);
  std::memcpy(&r[12], &lParam, 8);
  std::memcpy(&r[20], &dwData, 4);
  std::memcpy(&r[24], &cbData, 4);
  return r + data;
}

// The one listening socket in the runtime folder (a single published window).
std::string OnlySocket(const std::string& runtime) {
  std::vector<std::string> found;
  DIR* d = opendir(runtime.c_str());
  if (!d) return {};
  while (dirent* de = readdir(d)) {
    std::string path = runtime + "/" + de->d_name;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) found.push_back(path);
  }
  closedir(d);
  return found.size() == 1 ? found[0] : std::string();
}

size_t CountEntries(const std::string& dir, const char* suffix) {
  size_t n = 0;
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  std::string suf = suffix;
  while (dirent* de = readdir(d)) {
    std::string name = de->d_name;
    if (name.size() >= suf.size() && name.compare(name.size() - suf.size(), suf.size(), suf) == 0) ++n;
  }
  closedir(d);
  return n;
}

int ConnectTo(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What the endpoint answered before closing: the bytes read until the end of the
// stream (a dropped peer reads nothing), or "timeout" when it never closed.
std::string ReadAnswer(int fd, int timeoutMs) {
  std::string got;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return "timeout";
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

// wmsend is another program: it finds the window by class and title, the message
// is handled on the window's own thread, and the window's answer comes back.
TEST(Wmsend, DeliversToPublishedWindowOnItsThread) {
  TestEnv env;
  TestWindow window(kPeerClass, kPeerTitle);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string output;
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
    uintptr_t dwData;
    std::string data;
  };
  const std::string hangul = Bytes({0x5C, 0xD5, 0x00, 0xAE, 0, 0});  // u"한글" + terminator
  const Case cases[] = {
      {"copydata 8 bytes",
       {"--copydata", "1030", "--data-hex", "0102030405060708"},
       "result 65544\n",
       WM_COPYDATA,
       0,
       0,
       1030,
       Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"copydata text", {"--copydata", "0x7", "--data-text", "한글"}, "result 65542\n", WM_COPYDATA, 0, 0, 7, hangul},
      {"copydata empty",
       {"--copydata", "4294967295", "--data-hex", ""},
       "result 65536\n",
       WM_COPYDATA,
       0,
       0,
       0xFFFFFFFFu,
       ""},
      {"negative lParam", {"0x8001", "7", "-5"}, "result 2\n", WM_APP + 1, 7, -5, 0, ""},
      {"64-bit values",
       {"1024", "0xFFFFFFFFFFFFFFFF", "0x7FFFFFFFFFFFFFFF"},
       "result 9223372036854775806\n",
       WM_USER,
       UINTPTR_MAX,
       INTPTR_MAX,
       0,
       ""},
      {"posted", {"--post", "0x404", "1", "2"}, "posted\n", WM_USER + 4, 1, 2, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.Clear();
    std::string out;
    ASSERT_EQ(Wmsend(c.args, &out), 0) << out;
    EXPECT_EQ(out, c.output);
    ASSERT_TRUE(window.WaitForCount(1));
    auto got = window.Snapshot();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, c.message);
    EXPECT_EQ(got[0].wParam, c.wParam);
    EXPECT_EQ(got[0].lParam, c.lParam);
    EXPECT_EQ(got[0].dwData, c.dwData);
    EXPECT_EQ(got[0].data, c.data);
    if (c.message == WM_COPYDATA) {
      EXPECT_EQ(got[0].dataPointerNull, c.data.empty());
    }
    EXPECT_EQ(got[0].threadId, window.threadId());
  }
}

TEST(Wmsend, NoMatchingWindowExitsTwo) {
  TestEnv env;
  TestWindow window(kPeerClass, kPeerTitle);
  const std::vector<std::string> misses[] = {
      {"--class", "TestPeerClass", "--title", "Peer Window 2", "0x400"},
      {"--class", "OtherClass", "--title", "Peer Window", "0x400"},
      {"--title", "Peer", "0x400"},
  };
  for (const auto& args : misses) {
    std::string out;
    EXPECT_EQ(Wmsend(args, &out, false), 2) << out;
  }
  // A name left out matches any window.
  std::string out;
  EXPECT_EQ(Wmsend({"--class", "TestPeerClass", "0x400", "1", "2"}, &out, false), 0) << out;
  EXPECT_EQ(out, "result 3\n");
  EXPECT_TRUE(window.WaitForCount(1));
}

// A program killed without clean-up leaves its name entry behind: that is no
// window, and the entry is cleared by the next search.
TEST(Endpoints, StaleEntryIsNoWindow) {
  TestEnv env;
  ChildProcess child({TOVIRA_TESTBIN_DIR "/endpoint_child", "lock", "stale-test", "Stale Holder"});
  std::string line;
  ASSERT_TRUE(child.ReadLine(&line));
  ASSERT_EQ(line, "ready");
  ASSERT_NE(FindWindowW(nullptr, u"Stale Holder"), nullptr);
  ASSERT_EQ(CountEntries(env.runtime(), ".win"), 1u);
  child.Signal(SIGKILL);
  ASSERT_EQ(child.Wait(), 128 + SIGKILL);

  EXPECT_EQ(FindWindowW(nullptr, u"Stale Holder"), nullptr);
  EXPECT_EQ(CountEntries(env.runtime(), ".win"), 0u);
  std::string out;
  EXPECT_EQ(Wmsend({"--title", "Stale Holder", "0x400"}, &out, false), 2) << out;
}

// Bad peers are dropped by the endpoint without reaching the window, and the next
// peer is served even while a bad one still holds its connection open.
TEST(EndpointPeers, BadRecordsAreDroppedAndNextPeerServed) {
  TestEnv env;
  TestWindow window(kPeerClass, kPeerTitle);
  const std::string socketPath = OnlySocket(env.runtime());
  ASSERT_FALSE(socketPath.empty());

  enum class After { HoldOpen, ShutWrite, Close };
  struct Case {
    const char* name;
    std::string bytes;
    After after;
    size_t delivered;  // messages the bad peer's bytes still deliver
  };
  const std::string full = Record(WM_USER + 5, 1, 2, 0, 0);
  const Case cases[] = {
      {"silent peer", "", After::HoldOpen, 0},
      {"half a header, then silence", full.substr(0, 14), After::HoldOpen, 0},
      {"cut header", full.substr(0, 10), After::ShutWrite, 0},
      {"cbData beyond what arrives", Record(WM_COPYDATA, 0, 0, 1, 8, "abcd"), After::HoldOpen, 0},
      {"cut data", Record(WM_COPYDATA, 0, 0, 1, 8, "abcd"), After::ShutWrite, 0},
      {"cbData of 1 GiB", Record(WM_COPYDATA, 0, 0, 1, 1u << 30, std::string(64, 'x')), After::HoldOpen, 0},
      {"cbData one over 64 KiB", Record(WM_COPYDATA, 0, 0, 1, 65537, std::string(65537, 'x')), After::HoldOpen, 0},
      {"data on a message that carries none", Record(WM_USER, 0, 0, 0, 4, "abcd"), After::ShutWrite, 0},
      {"peer gone before the answer", full, After::Close, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.Clear();
    int fd = ConnectTo(socketPath);
    ASSERT_GE(fd, 0);
    // The endpoint may refuse the record before all of it is written.
    for (size_t sent = 0; sent < c.bytes.size();) {
      ssize_t n = send(fd, c.bytes.data() + sent, c.bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    if (c.after == After::ShutWrite) shutdown(fd, SHUT_WR);
    if (c.after == After::Close) {
      close(fd);
      fd = -1;
    }

    std::string out;
    EXPECT_EQ(Wmsend({"0x402", "40", "2"}, &out), 0) << out;
    EXPECT_EQ(out, "result 42\n");
    if (fd >= 0) {
      EXPECT_EQ(ReadAnswer(fd, 10000), "") << "the bad peer was not dropped";
      close(fd);
    }
    ASSERT_TRUE(window.WaitForCount(c.delivered + 1));
    auto got = window.Snapshot();
    ASSERT_EQ(got.size(), c.delivered + 1);
    EXPECT_EQ(got.back().message, WM_USER + 2u);
  }
}

// A peer running under another user is refused by its uid, even when the folder
// and socket permissions are opened far enough for it to connect at all.
TEST(EndpointPeers, OtherUserDeliversNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child under another uid";
  TestEnv env;
  TestWindow window(kPeerClass, kPeerTitle);
  const std::string socketPath = OnlySocket(env.runtime());
  ASSERT_FALSE(socketPath.empty());
  ASSERT_EQ(chmod(env.runtime().c_str(), 0711), 0);
  ASSERT_EQ(chmod(socketPath.c_str(), 0666), 0);
  ASSERT_EQ(chmod(env.runtime().substr(0, env.runtime().rfind('/')).c_str(), 0711), 0);

  const std::string record = Record(WM_USER + 9, 1, 1, 0, 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Child: only async-signal-safe calls from here on.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(20);
    int fd = ConnectTo(socketPath);
    if (fd < 0) _exit(21);
    // The endpoint may drop the peer before the record is even written.
    if (send(fd, record.data(), record.size(), MSG_NOSIGNAL) != ssize_t(record.size())) _exit(0);
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) _exit(23);
    char answer[8];
    _exit(read(fd, answer, sizeof answer) <= 0 ? 0 : 24);  // 0: dropped without an answer
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "20 setuid, 21 connect, 23 never closed, 24 answered";

  ASSERT_EQ(chmod(env.runtime().c_str(), 0700), 0);
  std::string out;
  EXPECT_EQ(Wmsend({"0x402", "1", "2"}, &out), 0) << out;
  ASSERT_TRUE(window.WaitForCount(1));
  auto got = window.Snapshot();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, WM_USER + 2u);
}

// A runtime folder open to others (or not ours) is refused: nothing is published
// there and nothing published there is found.
TEST(RuntimeFolder, UnsafeFolderIsRefused) {
  TestEnv env;
  TestWindow window(kPeerClass, kPeerTitle);
  struct Case {
    mode_t mode;
    bool otherOwner;
  };
  const Case cases[] = {{0777, false}, {0750, false}, {0705, false}, {0701, false}, {0700, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << (c.otherOwner ? " owned by another user" : ""));
    if (c.otherOwner) {
      if (geteuid() != 0) continue;
      ASSERT_EQ(chown(env.runtime().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(env.runtime().c_str(), c.mode), 0);
    EXPECT_THROW(TestWindow(u"SecondClass", u"Second"), std::runtime_error);
    std::string out;
    EXPECT_EQ(Wmsend({"0x400"}, &out), 2) << out;
    EXPECT_FALSE(ceplat::AcquireInstanceLock(u"refused", u"nobody"));

    if (c.otherOwner) {
      ASSERT_EQ(chown(env.runtime().c_str(), geteuid(), getegid()), 0);
    }
    ASSERT_EQ(chmod(env.runtime().c_str(), 0700), 0);
  }
  // Closed again, the folder is usable: the window published earlier is found.
  std::string out;
  EXPECT_EQ(Wmsend({"0x400", "1", "1"}, &out), 0) << out;
  EXPECT_EQ(out, "result 2\n");
}

// Single instance: the holder gets "activate" from a second try, which fails;
// once the holder is killed the lock is free.
TEST(InstanceLock, HolderIsActivatedAndKillFreesTheLock) {
  TestEnv env;
  ChildProcess holder({TOVIRA_TESTBIN_DIR "/endpoint_child", "lock", "tovira-test", "Lock Holder"});
  std::string line;
  ASSERT_TRUE(holder.ReadLine(&line));
  ASSERT_EQ(line, "ready");

  EXPECT_FALSE(ceplat::AcquireInstanceLock(u"tovira-test", u"Lock Holder"));
  ASSERT_TRUE(holder.ReadLine(&line));
  EXPECT_EQ(line, "activate 1");

  holder.Signal(SIGKILL);
  ASSERT_EQ(holder.Wait(), 128 + SIGKILL);
  EXPECT_TRUE(ceplat::AcquireInstanceLock(u"tovira-test", u"Lock Holder"));
  EXPECT_TRUE(ceplat::AcquireInstanceLock(u"tovira-test", u"Lock Holder")) << "held already by this process";

  // Now the roles are swapped: another program cannot take it.
  std::string out;
  EXPECT_EQ(RunProgram(Quote(TOVIRA_TESTBIN_DIR "/endpoint_child") + " lock tovira-test 'Lock Holder'", &out), 1);
  EXPECT_EQ(out, "busy\n");
}

TEST(InstanceLock, NamesThatLeaveTheFolderAreRefused) {
  TestEnv env;
  for (const char16_t* name : {u"", u"../escape", u"a/b", u".hidden", u"a\\b"}) {
    EXPECT_FALSE(ceplat::AcquireInstanceLock(name, u"nobody"));
  }
  EXPECT_EQ(CountEntries(env.runtime(), ".lock"), 0u);
  EXPECT_EQ(CountEntries(env.runtime() + "/..", ".lock"), 0u);
}
