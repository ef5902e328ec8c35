// The update folder ("<archive folder>map") as a listing kept in memory, so that the
// parcel fetch asks whether a newer parcel file is there without a look at the disk
// for each parcel. The listing is taken again when either folder changed since
// (their time stamps, one stat each) or this module wrote into the folder.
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
  bool Current() const;
  void Refresh();

  std::u16string folder_;
  bool kept_ = false;
  uint64_t writes_ = 0;
  std::string archiveDir_, mapDir_;
  Stamp archiveStamp_, mapStamp_;
  std::unordered_set<std::string> names_;  // the entries' names, ASCII upper case folded to lower
};

}  // namespace tessel
