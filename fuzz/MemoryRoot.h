// A device root in memory for the fuzz targets that write files for every input: a new
// private folder under /dev/shm (a plain /tmp folder where there is none), removed when
// the process ends (or by the next run of the same tag, when it ended in a crash), so
// that the writes, syncs and moves of each input cost no disk work. The rest of the
// set-up (the program folder, LoadModule) is that of ContentFuzzSupport.h, which
// works on this root once it is set.
#pragma once
#include <dirent.h>
#include <errno.h>
#include <ftw.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ceplat/System.h"
#include "fuzz/ContentFuzzSupport.h"

namespace contentfuzz {

namespace memoryroot {

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

inline void RemoveRoot() {
  if (!Root().empty() && Root().find("/tovira-") != std::string::npos) {
    nftw(Root().c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  }
}

// Removes the roots "<base>/tovira-<tag>-<pid>-*" of processes of this tag that ended
// without removing theirs (a crash ends a run through abort()).
inline void RemoveStaleRoots(const std::string& base, const std::string& tag) {
  DIR* dir = opendir(base.c_str());
  if (!dir) return;
  const std::string prefix = "tovira-" + tag + "-";
  std::vector<std::string> stale;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(base + "/" + name);
  }
  closedir(dir);
  for (const std::string& path : stale) nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace memoryroot

// Sets the root of this process to a new folder in memory (once; later calls return it).
inline const std::string& SetUpMemoryRoot(const char* tag) {
  if (!Root().empty()) return Root();
  struct stat shm;
  const std::string base = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) ? "/dev/shm" : "/tmp";
  memoryroot::RemoveStaleRoots(base, tag);
  std::string pattern = base + "/tovira-" + tag + "-" + std::to_string(getpid()) + "-XXXXXX";
  const char* dir = mkdtemp(pattern.data());
  Require(dir != nullptr, "a private folder for the device root");
  Root() = dir;
  std::atexit(memoryroot::RemoveRoot);
  ceplat::SetDeviceRoot(Root());
  return Root();
}

}  // namespace contentfuzz
