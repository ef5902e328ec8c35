#include "parceldata/UpdateFolderView.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "ceplat/FileIo.h"
#include "ceplat/Text.h"

namespace tessel {

namespace {

// Writes of this module into update folders, over all archives.
std::atomic<uint64_t> g_writes{0};

// A folder changed this close to a listing may change again without a new time stamp
// (the file system's clock is coarse): without a watch such a listing is used once and
// not kept.
constexpr int64_t kRacyNanos = 100'000'000;

// With a watch, how often the folders' time stamps are still compared.
constexpr int64_t kStampCheckNanos = 1'000'000'000;

// What a watch reports: entries made, removed or renamed, a folder's own attributes,
// and the watched folder itself removed or renamed.
constexpr uint32_t kWatchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

int64_t Nanos(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

int64_t MonotonicNanos() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return Nanos(t);
}

std::string Folded(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

}  // namespace

void UpdateFolderView::NoteWrite() { g_writes.fetch_add(1); }

UpdateFolderView::~UpdateFolderView() { Unwatch(); }

UpdateFolderView::Stamp UpdateFolderView::StampOf(const std::string& nativePath) {
  Stamp s;
  struct stat st {};
  if (nativePath.empty() || stat(nativePath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return s;
  s.present = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.mtime = Nanos(st.st_mtim);
  s.ctime = Nanos(st.st_ctim);
  return s;
}

bool UpdateFolderView::StampsUnchanged() const {
  if (!(StampOf(archiveDir_) == archiveStamp_)) return false;
  // Without an update folder the archive folder's stamp covers its making.
  return !mapStamp_.present || StampOf(mapDir_) == mapStamp_;
}

// True when the watch reported a change of the update folder since the listing (the
// queue is read empty), or can no longer be read.
bool UpdateFolderView::WatchReported() {
  alignas(inotify_event) char buffer[4096];
  bool changed = false;
  for (;;) {
    const ssize_t n = read(watch_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return changed || errno != EAGAIN;
    if (n == 0) return true;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      inotify_event e;
      std::memcpy(&e, buffer + at, sizeof e);
      const char* name = buffer + at + sizeof e;
      at += static_cast<ssize_t>(sizeof e + e.len);
      // In the archive folder only the update folder's entry counts (any spelling).
      const bool other = e.wd == archiveWatch_ && e.len > 0 && !(e.mask & (IN_Q_OVERFLOW | IN_IGNORED)) &&
                         Folded(std::string(name, strnlen(name, e.len))) != "map";
      if (!other) changed = true;
    }
  }
}

bool UpdateFolderView::Current() {
  if (!kept_ || writes_ != g_writes.load()) return false;
  if (watch_ < 0) return StampsUnchanged();
  if (WatchReported()) return false;
  const int64_t now = MonotonicNanos();
  if (now - stampsCheckedAt_ < kStampCheckNanos) return true;
  stampsCheckedAt_ = now;
  return StampsUnchanged();
}

void UpdateFolderView::Unwatch() {
  if (watch_ >= 0) close(watch_);
  watch_ = archiveWatch_ = mapWatch_ = -1;
}

// Watches the archive folder, before the update folder is resolved, so that a change
// made while the folders are resolved, stamped and listed is reported. No watch (the
// system has none left) leaves the time stamps to decide.
void UpdateFolderView::WatchArchiveFolder() {
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ < 0) return;
  archiveWatch_ = inotify_add_watch(watch_, archiveDir_.c_str(), kWatchMask);
  if (archiveWatch_ < 0) Unwatch();
}

void UpdateFolderView::WatchMapFolder() {
  if (watch_ < 0) return;
  mapWatch_ = inotify_add_watch(watch_, mapDir_.c_str(), kWatchMask);
  // No update folder yet: its making is reported by the archive folder's watch.
  if (mapWatch_ < 0 && errno != ENOENT && errno != ENOTDIR) Unwatch();
}

void UpdateFolderView::Refresh() {
  kept_ = false;
  writes_ = g_writes.load();
  names_.clear();
  Unwatch();
  timespec started{};
  clock_gettime(CLOCK_REALTIME, &started);
  // The folders as the existence check resolves them (case variants included).
  archiveDir_.clear();
  mapDir_.clear();
  if (!ceplat::ResolvePath(folder_, archiveDir_)) return;
  WatchArchiveFolder();
  if (!ceplat::ResolvePath(folder_ + u"map", mapDir_)) return;
  WatchMapFolder();
  archiveStamp_ = StampOf(archiveDir_);
  mapStamp_ = StampOf(mapDir_);
  stampsCheckedAt_ = MonotonicNanos();
  if (mapStamp_.present) {
    DIR* d = opendir(mapDir_.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) names_.insert(Folded(e->d_name));
    closedir(d);
  }
  // Stamps read after the listing would hide a change made during it.
  if (!(StampOf(archiveDir_) == archiveStamp_) || !(StampOf(mapDir_) == mapStamp_)) return;
  if (watch_ >= 0) {
    kept_ = archiveStamp_.present;
    return;
  }
  const int64_t now = Nanos(started);
  const auto settled = [now](const Stamp& s) {
    return !s.present || (now - s.mtime > kRacyNanos && now - s.ctime > kRacyNanos);
  };
  kept_ = archiveStamp_.present && settled(archiveStamp_) && settled(mapStamp_);
}

bool UpdateFolderView::MayHold(const std::u16string& fileName) {
  if (!Current()) {
    Refresh();
    // A folder that cannot be resolved or listed: the existence check decides.
    if (archiveDir_.empty() || mapDir_.empty()) return true;
    if (mapStamp_.present && names_.empty()) return true;
  }
  if (!mapStamp_.present) return false;
  bool ok = true;
  const std::string name = ceplat::ToUtf8(fileName, &ok);
  return !ok || names_.count(Folded(name)) != 0;
}

}  // namespace tessel
