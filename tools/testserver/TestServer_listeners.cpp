// The other listeners of the tests: a port that refuses, a listener whose accept queue
// is full, and a peer that reads a little and resets.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/testserver/TestServer.h"
#include "tools/testserver/TestServer_loopback.h"

namespace tovira_test {

namespace {

// Linger on with a zero timeout makes close drop unsent data and send a reset, so the peer sees a
// connection error, not an orderly end of stream.
void ResetAndClose(int fd) {
  linger lg{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  ::close(fd);
}

}  // namespace

// Bound but never put into listening, so connects are refused; keeping the descriptor open stops
// another socket from taking the port meanwhile.
RefusingPort::RefusingPort() { fd_ = BindLoopback(0, &port_); }
RefusingPort::~RefusingPort() {
  if (fd_ >= 0) ::close(fd_);
}

FullBacklogListener::FullBacklogListener() {
  fd_ = BindLoopback(0, &port_);
  if (fd_ < 0 || ::listen(fd_, 0) != 0) return;
  // Fill the accept queue with connections that are never accepted.
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port_);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The sockets are non-blocking, so a connect that the full queue leaves hanging can't block
  // here. The first gets up to 1000 ms to complete; later ones may never complete, so each costs
  // at most 50 ms.
  for (int i = 0; i < 3; ++i) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) break;
    ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    pollfd p{s, POLLOUT, 0};
    ::poll(&p, 1, i == 0 ? 1000 : 50);
    fillers_.push_back(s);
  }
}

FullBacklogListener::~FullBacklogListener() {
  for (int s : fillers_) ::close(s);
  if (fd_ >= 0) ::close(fd_);
}

// Shared by the accept thread and the owner; mu guards closed and held while the thread runs.
struct PeerListener::Impl {
  int fd = -1;
  int readBytes = 0;
  bool stall = false;
  int resetAfterMs = 0;
  Clock::time_point deadline;
  std::atomic<bool> stop{false};
  mutable std::mutex mu;
  mutable std::condition_variable cv;
  int closed = 0;
  std::vector<int> held;
  std::thread thread;

  void Run() {
    while (!stop && Clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kPollStepMs) <= 0) continue;
      int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      if (stall) {
        // A small receive buffer that is never read fills soon, so the peer's sends stall.
        int small = 4096;
        setsockopt(c, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        std::lock_guard lock(mu);
        held.push_back(c);
        continue;
      }
      std::string got;
      char buf[4096];
      auto until = Clock::now() + std::chrono::seconds(5);
      while (static_cast<int>(got.size()) < readBytes && Clock::now() < until && !stop) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, kPollStepMs) <= 0) continue;
        // Never takes more than readBytes in total: for 5000, the first call asks for at most 4096
        // bytes, and after a full read the next for at most 904.
        ssize_t n = ::recv(c, buf, std::min<size_t>(sizeof buf, static_cast<size_t>(readBytes) - got.size()), 0);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      for (auto until2 = Clock::now() + std::chrono::milliseconds(resetAfterMs); !stop && Clock::now() < until2;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ResetAndClose(c);
      // Counted after the close, so a woken waiter knows the reset is already done.
      std::lock_guard lock(mu);
      ++closed;
      cv.notify_all();
    }
  }
};

PeerListener::PeerListener(int readBytes, bool stallReading, int resetAfterMs, int lifetimeMs)
    : impl_(std::make_shared<Impl>()) {
  impl_->fd = BindLoopback(0, &port_);
  impl_->readBytes = readBytes;
  impl_->resetAfterMs = resetAfterMs;
  impl_->stall = stallReading;
  impl_->deadline = Clock::now() + std::chrono::milliseconds(lifetimeMs);
  if (impl_->fd < 0 || ::listen(impl_->fd, 16) != 0) return;
  // Every field is set before the thread starts, since Run reads them without the lock.
  auto impl = impl_;
  impl_->thread = std::thread([impl] { impl->Run(); });
}

PeerListener::~PeerListener() {
  // Stop and join come first, because Run still uses fd and held until it returns.
  impl_->stop = true;
  if (impl_->thread.joinable()) impl_->thread.join();
  for (int c : impl_->held) ::close(c);
  if (impl_->fd >= 0) ::close(impl_->fd);
}

// Counts closes since construction, not since the call; a stalling listener never raises the
// count.
bool PeerListener::WaitForClosed(int count, int timeoutMs) const {
  std::unique_lock lock(impl_->mu);
  return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return impl_->closed >= count; });
}
}  // namespace tovira_test
