/*
 * Sends sentences to a descriptor at a steady pace and owns the pseudo-terminal a reader reaches
 * through the COM5 link. WriteSentences passes its output to WriteAll piece by piece and works on
 * any descriptor, not just the terminal's master. On a PtyFeed, Open must succeed before LinkAt,
 * and Drain belongs after the last write. Stopping is cooperative: the waits are cut into short
 * steps that look at a shared flag, and a null flag means no stop.
 */
#include "tools/nmeafeed/PtyFeed.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace nmea {

namespace {

using Clock = std::chrono::steady_clock;

bool Stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

// Writes all bytes, waiting in short steps so that `stop` is seen.
bool WriteAll(int fd, const char* data, size_t size, const std::atomic<bool>* stop, std::string* error) {
  auto idleSince = Clock::now();
  while (size > 0) {
    if (Stopped(stop)) return false;
    // A non-blocking write may take only part of the data, so the pointer and size advance by what
    // was taken and the rest is tried again.
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      idleSince = Clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the buffer is full; it is no failure and falls through to the wait below.
    if (n < 0 && errno != EAGAIN) {
      *error = std::string("write failed: ") + std::strerror(errno);
      return false;
    }
    pollfd p{fd, POLLOUT, 0};
    // The 50 ms limit bounds how long a stop can go unnoticed. The result is not needed, as the
    // loop simply tries the write again.
    poll(&p, 1, 50);
    // Only a terminal has its queue dropped; a full pipe is waited on for as long as it takes.
    if (Clock::now() - idleSince > std::chrono::seconds(1) && isatty(fd)) {
      tcflush(fd, TCOFLUSH);
      idleSince = Clock::now();
    }
  }
  return true;
}

// Sleeps until `until` in short steps; false when `stop` was set.
bool SleepUntil(Clock::time_point until, const std::atomic<bool>* stop) {
  while (Clock::now() < until) {
    if (Stopped(stop)) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(50)));
  }
  return !Stopped(stop);
}

}  // namespace

bool WriteSentences(int fd, const std::vector<std::string>& sentences, const FeedOptions& options,
                    const std::atomic<bool>* stop, std::string* error) {
  const auto start = Clock::now();
  std::string step;
  for (size_t i = 0; i < sentences.size(); ++i) {
    if (options.rate > 0) {
      // Due times count from the common start, so small delays do not add up: at rate 2, sentence
      // 3 is due at 1.5 s however late sentence 2 was. A sentence already overdue goes out at
      // once.
      const auto due =
          start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i / options.rate));
      if (!SleepUntil(due, stop)) return false;
    }
    step.clear();
    // Garbage joins the sentence after it in one step, so a split may cut across both. Nothing
    // precedes the first sentence.
    if (i > 0) step += options.garbage;
    step += sentences[i];
    // With split 10, a step of 25 bytes goes out as 10, 10 and 5.
    const size_t chunk = options.split ? options.split : step.size();
    for (size_t at = 0; at < step.size(); at += chunk) {
      if (!WriteAll(fd, step.data() + at, std::min(chunk, step.size() - at), stop, error)) return false;
    }
  }
  // Every sentence went out: a stop asked for after the last write changes nothing.
  return true;
}

PtyFeed::~PtyFeed() {
  // The link goes first, while the terminal is still ours; once closed, its name could be given to
  // another pseudo-terminal.
  Unlink();
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool PtyFeed::Open(std::string* error) {
  char name[256] = {};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  terminal_ = name;
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Without this a full buffer would block inside write, where WriteAll could not see a stop.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  struct termios t;
  if (tcgetattr(slave_, &t) != 0) {
    *error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return false;
  }
  // Raw mode turns off echo and line-end translation, so the reader gets CR LF unchanged and
  // nothing comes back to the master.
  cfmakeraw(&t);
  if (tcsetattr(slave_, TCSANOW, &t) != 0) {
    *error = std::string("cannot set the terminal raw: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool PtyFeed::LinkAt(const std::string& root, std::string* error) {
  namespace fs = std::filesystem;
  if (terminal_.empty()) {
    *error = "no terminal is open";
    return false;
  }
  std::error_code ec;
  const fs::path dev = fs::path(root) / "dev";
  fs::create_directories(dev, ec);
  const fs::path link = dev / "COM5";
  // The process id keeps two feeders from using the same working name; a leftover of that name is
  // removed, since create_symlink fails on an existing path.
  const fs::path work = dev / (".COM5." + std::to_string(getpid()));
  fs::remove(work, ec);
  fs::create_symlink(terminal_, work, ec);
  if (!ec) fs::rename(work, link, ec);
  if (ec) {
    // A separate code keeps the cleanup from overwriting the error reported below.
    std::error_code ignored;
    fs::remove(work, ignored);
    *error = "cannot link " + link.string() + ": " + ec.message();
    return false;
  }
  link_ = link.string();
  return true;
}

void PtyFeed::Unlink() {
  if (link_.empty()) return;
  std::error_code ec;
  // Another feeder may have relinked COM5 since, and its link must stay. Clearing link_ makes a
  // second call, such as the destructor's, do nothing.
  if (std::filesystem::read_symlink(link_, ec) == terminal_ && !ec) std::filesystem::remove(link_, ec);
  link_.clear();
}

void PtyFeed::Drain(const std::atomic<bool>* stop) const {
  // Starting last at -1 makes the first reading count as progress, so the one-second limit runs
  // from there.
  int queued = 0, last = -1;
  auto progress = Clock::now();
  while (!Stopped(stop) && ioctl(slave_, FIONREAD, &queued) == 0 && queued > 0) {
    if (queued != last) {
      last = queued;
      progress = Clock::now();
    } else if (Clock::now() - progress > std::chrono::seconds(1)) {
      return;  // nobody reads
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace nmea
