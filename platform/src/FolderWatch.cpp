#include "platform/src/FolderWatch.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace ceplat::internal {

namespace {

// A child process shares its parent's inotify queues: whichever reads first takes the
// events from the other. A child therefore never trusts an inherited watch.
std::atomic<uint64_t> g_forks{0};

void CountFork() { g_forks.fetch_add(1); }

uint64_t Forks() {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, CountFork); });
  return g_forks.load();
}

}  // namespace

int64_t MonotonicNanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool FolderWatch::Open() {
  Close();
  forks_ = Forks();
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return fd_ >= 0;
}

bool FolderWatch::Add(const std::string& folder, bool contents) {
  if (fd_ < 0 || folder.empty()) return false;
  uint32_t mask =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (contents) mask |= IN_MODIFY | IN_CLOSE_WRITE;
  if (inotify_add_watch(fd_, folder.c_str(), mask) >= 0) return true;
  Close();
  return false;
}

bool FolderWatch::Changed() {
  if (fd_ < 0 || forks_ != g_forks.load()) return true;
  alignas(inotify_event) char buffer[4096];
  bool changed = false;
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      changed = true;  // every event of a watched folder counts; the queue is read empty
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return changed || n == 0 || errno != EAGAIN;
  }
}

void FolderWatch::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace ceplat::internal
