// A folder of the device root kept in memory: the targets that write files for every
// input put them under <root>/<relative>, which links to a private folder under
// /dev/shm (when the system has one), removed again when the process ends.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/ContentFuzzSupport.h"

namespace contentfuzz {

inline std::vector<std::string>& ShmFolders() {
  static std::vector<std::string> folders;
  return folders;
}

inline void RemoveShmFolders() {
  std::error_code ignored;
  for (const std::string& f : ShmFolders()) std::filesystem::remove_all(f, ignored);
}

// Makes <root>/<relative> (its parents as plain folders) a link to a new folder under
// /dev/shm; where there is none, a plain folder. A folder already there is replaced.
inline void MakeShmFolder(const std::string& relative, const char* tag) {
  const size_t slash = relative.rfind('/');
  if (slash != std::string::npos) MakeFolders(relative.substr(0, slash));
  const std::string native = Native(relative);
  std::error_code ignored;
  std::filesystem::remove_all(native, ignored);
  struct stat st;
  if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string pattern = std::string("/dev/shm/tovira-") + tag + "-XXXXXX";
    if (const char* dir = mkdtemp(pattern.data())) {
      if (ShmFolders().empty()) std::atexit(RemoveShmFolders);
      ShmFolders().push_back(dir);
      Require(symlink(dir, native.c_str()) == 0, "link a folder in memory");
      return;
    }
  }
  MakeFolders(relative);
}

}  // namespace contentfuzz
