// Memory status from /proc/meminfo and free disk space from statvfs.
#include <errno.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "ceplat/FileIo.h"
#include "ceplat/System.h"

namespace {

// In these three, -1 means no override, so 0 remains usable as a forced "nothing left". The
// setters turn every negative value into -1.
std::atomic<int64_t> g_availPhysOverride{-1};
std::atomic<int64_t> g_availVirtualOverride{-1};
std::atomic<int64_t> g_freeSpaceOverride{-1};

// Figures of /proc/meminfo in bytes, by name.
std::map<std::string, uint64_t> ReadMeminfo() {
  std::map<std::string, uint64_t> figures;
  FILE* f = std::fopen("/proc/meminfo", "re");
  // An empty map makes GlobalMemoryStatus report 0 for each figure that is not overridden.
  if (!f) return figures;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    char name[128];
    unsigned long long value;
    // The width 127 leaves room for the terminator in name. Lines without a colon and a number are
    // skipped.
    if (std::sscanf(line, "%127[^:]: %llu", name, &value) == 2) {
      // Some entries, such as HugePages_Total, are plain counts without a unit and must not be
      // scaled; "1024 kB" becomes 1048576.
      bool kb = std::strstr(line, " kB") != nullptr;
      figures[name] = kb ? value * 1024ULL : value;
    }
  }
  std::fclose(f);
  return figures;
}

}  // namespace

namespace ceplat {

void SetMemoryStatusForTest(int64_t availPhys, int64_t availVirtual) {
  g_availPhysOverride = availPhys < 0 ? -1 : availPhys;
  g_availVirtualOverride = availVirtual < 0 ? -1 : availVirtual;
}

void SetFreeSpaceForTest(int64_t freeBytes) { g_freeSpaceOverride = freeBytes < 0 ? -1 : freeBytes; }

}  // namespace ceplat

void GlobalMemoryStatus(MEMORYSTATUS* status) {
  if (!status) return;
  auto m = ReadMeminfo();
  auto get = [&](const char* name) -> uint64_t {
    auto it = m.find(name);
    return it == m.end() ? 0 : it->second;
  };
  MEMORYSTATUS s{};
  s.dwLength = sizeof(MEMORYSTATUS);
  s.dwTotalPhys = get("MemTotal");
  s.dwAvailPhys = get("MemAvailable");
  s.dwTotalPageFile = get("SwapTotal");
  s.dwAvailPageFile = get("SwapFree");
  uint64_t limit = get("CommitLimit"), committed = get("Committed_AS");
  s.dwTotalVirtual = limit;
  // With overcommit the committed amount can exceed the limit, and the unsigned difference would
  // then wrap to a huge number.
  s.dwAvailVirtual = limit > committed ? limit - committed : 0;
  int64_t phys = g_availPhysOverride.load(), virt = g_availVirtualOverride.load();
  if (phys >= 0) s.dwAvailPhys = static_cast<size_t>(phys);
  if (virt >= 0) s.dwAvailVirtual = static_cast<size_t>(virt);
  // A forced figure may exceed the real total. Raising the total keeps available within it, so the
  // load below stays between 0 and 100: 250 available of 1000 gives 100 - 25 = 75.
  if (s.dwTotalPhys < s.dwAvailPhys) s.dwTotalPhys = s.dwAvailPhys;
  if (s.dwTotalVirtual < s.dwAvailVirtual) s.dwTotalVirtual = s.dwAvailVirtual;
  s.dwMemoryLoad = s.dwTotalPhys ? static_cast<DWORD>(100 - (s.dwAvailPhys * 100) / s.dwTotalPhys) : 0;
  *status = s;
}

BOOL GetDiskFreeSpaceExW(const char16_t* path, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
  std::string native;
  // A null path asks about the root folder.
  if (!ceplat::ResolvePath(path ? path : u"\\", native)) return FALSE;
  // The nearest existing folder answers for a path that does not exist yet.
  struct statvfs vfs;
  // Climbs one folder at a time: if /a/b/c is missing, /a/b is tried, then /a, then "/". Errors
  // other than a missing or non-folder part end the search.
  for (;;) {
    if (statvfs(native.c_str(), &vfs) == 0) break;
    if (errno != ENOENT && errno != ENOTDIR) {
      SetLastError(ceplat::ErrorFromErrno(errno));
      return FALSE;
    }
    size_t slash = native.rfind('/');
    if (slash == std::string::npos || native == "/") {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    // For "/a" the slash is at 0, and cutting there would leave an empty path instead of "/".
    native = slash == 0 ? "/" : native.substr(0, slash);
  }
  // statvfs counts blocks in f_frsize units; f_bsize is used only if that is 0.
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // f_bavail leaves out blocks reserved for the superuser, so it can be lower than f_bfree.
  uint64_t avail = static_cast<uint64_t>(vfs.f_bavail) * unit;
  uint64_t free = static_cast<uint64_t>(vfs.f_bfree) * unit;
  uint64_t size = static_cast<uint64_t>(vfs.f_blocks) * unit;
  int64_t forced = g_freeSpaceOverride.load();
  if (forced >= 0) {
    avail = free = static_cast<uint64_t>(forced);
    // Keeps the reported size from falling below the forced free space.
    if (size < free) size = free;
  }
  if (freeToCaller) freeToCaller->QuadPart = avail;
  if (total) total->QuadPart = size;
  if (totalFree) totalFree->QuadPart = free;
  return TRUE;
}
