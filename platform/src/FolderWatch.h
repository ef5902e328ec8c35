// A watch of folders through one inotify descriptor, for the answers the platform keeps
// between questions (the interface table, the console's endpoint): a change of a watched
// folder's entries, or of the folder itself, is reported by the next Changed(), which
// costs one non-blocking read and no path lookup. The watch is added before what it
// guards is read, so that a change made during the read is reported as well.
#pragma once
#include <cstdint>
#include <string>

namespace ceplat::internal {

class FolderWatch {
 public:
  FolderWatch() = default;
  ~FolderWatch() { Close(); }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Starts an empty watch; false when the system has none left.
  bool Open();
  // Watches `folder` (a native path): its entries made, removed, renamed or changed in
  // their attributes, their contents written when `contents` is set, and the folder
  // itself removed or renamed. False (and the watch closed) when it cannot be watched.
  bool Add(const std::string& folder, bool contents);
  // True when a change was reported since the last call, or the watch cannot tell (it
  // is closed, its queue overflowed, or this is a child process that inherited it).
  bool Changed();
  bool Active() const { return fd_ >= 0; }
  void Close();

 private:
  int fd_ = -1;
  uint64_t forks_ = 0;  // the process's fork count when the watch was opened
};

// A monotonic clock in nanoseconds for the views' occasional time stamp comparisons.
int64_t MonotonicNanos();

}  // namespace ceplat::internal
