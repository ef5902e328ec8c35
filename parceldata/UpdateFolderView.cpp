#include "parceldata/UpdateFolderView.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>

#include "ceplat/fileio.h"
#include "ceplat/text.h"

namespace tessel {

namespace {

// Writes of this module into update folders, over all archives.
std::atomic<uint64_t> g_writes{0};

// A folder changed this close to a listing may change again without a new time stamp
// (the file system's clock is coarse): such a listing is used once and not kept.
constexpr int64_t kRacyNanos = 100'000'000;

int64_t Nanos(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

std::string Folded(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

}  // namespace

void UpdateFolderView::NoteWrite() { g_writes.fetch_add(1); }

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

bool UpdateFolderView::Current() const {
  if (!kept_ || writes_ != g_writes.load()) return false;
  if (!(StampOf(archiveDir_) == archiveStamp_)) return false;
  // Without an update folder the archive folder's stamp covers its making.
  return !mapStamp_.present || StampOf(mapDir_) == mapStamp_;
}

void UpdateFolderView::Refresh() {
  kept_ = false;
  writes_ = g_writes.load();
  names_.clear();
  timespec started{};
  clock_gettime(CLOCK_REALTIME, &started);
  // The folders as the existence check resolves them (case variants included).
  archiveDir_.clear();
  mapDir_.clear();
  if (!ceplat::ResolvePath(folder_, archiveDir_) || !ceplat::ResolvePath(folder_ + u"map", mapDir_)) return;
  archiveStamp_ = StampOf(archiveDir_);
  mapStamp_ = StampOf(mapDir_);
  if (mapStamp_.present) {
    DIR* d = opendir(mapDir_.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) names_.insert(Folded(e->d_name));
    closedir(d);
  }
  // Stamps read after the listing would hide a change made during it.
  if (!(StampOf(archiveDir_) == archiveStamp_) || !(StampOf(mapDir_) == mapStamp_)) return;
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
