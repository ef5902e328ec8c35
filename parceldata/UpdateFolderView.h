// The update folder ("<archive folder>map") as a listing kept in memory, so that the
// parcel fetch asks whether a newer parcel file is there without a look at the disk
// for each parcel. The listing is taken again when this module wrote into the folder
// or either folder changed since: an inotify watch on both folders reports every
// change at once (one non-blocking read per question, no path lookup), and the
// folders' time stamps are compared at most once a second for what a watch cannot
// see (a folder above them renamed). Without a watch (none can be made) the time
// stamps, one stat each, are compared on every question.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_set>

namespace tessel {

class UpdateFolderView {
 public:
  // The archive's folder (a device path with its last backslash).
  explicit UpdateFolderView(std::u16string folder) : folder_(std::move(folder)) {}
  ~UpdateFolderView();
  UpdateFolderView(const UpdateFolderView&) = delete;
  UpdateFolderView& operator=(const UpdateFolderView&) = delete;

  // False only when the update folder holds no entry named `fileName` under any ASCII
  // case, that is when the file's existence check would answer no.
  bool MayHold(const std::u16string& fileName);

  // Called after this module created, replaced or removed a file of an update folder.
  static void NoteWrite();

 private:
  struct Stamp {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t mtime = 0, ctime = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp StampOf(const std::string& nativePath);
  bool Current();
  bool StampsUnchanged() const;
  bool WatchReported();
  void WatchArchiveFolder();
  void WatchMapFolder();
  void Unwatch();
  void Refresh();

  std::u16string folder_;
  bool kept_ = false;
  uint64_t writes_ = 0;
  std::string archiveDir_, mapDir_;
  Stamp archiveStamp_, mapStamp_;
  std::unordered_set<std::string> names_;  // the entries' names, ASCII upper case folded to lower
  int watch_ = -1;                         // the inotify descriptor, -1 without a watch
  int archiveWatch_ = -1, mapWatch_ = -1;  // its watches of the two folders
  int64_t stampsCheckedAt_ = 0;            // monotonic time of the last stamp comparison
};

}  // namespace tessel
