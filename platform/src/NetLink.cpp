// The interface table: from /sys/class/net, or from the file that the
// "InterfaceFile" setting names.
#include "ceplat/NetLink.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "ceplat/FileIo.h"
#include "ceplat/Registry.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "platform/src/FolderWatch.h"

namespace {

using ceplat::internal::FolderWatch;
using ceplat::internal::MonotonicNanos;

struct IfInfo {
  DWORD index;
  DWORD type;
  DWORD oper;
  std::u16string name;
};

// A text value of the network settings key; empty when missing.
std::u16string SettingText(const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kNetworkSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  std::u16string out;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ && size >= 2 &&
      size <= 8192) {
    std::vector<char16_t> buf(size / 2 + 1, 0);
    DWORD got = size;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) == ERROR_SUCCESS)
      out.assign(buf.data());
  }
  RegCloseKey(key);
  return out;
}

// Parses "<ifindex> <type> <operstatus>": three unsigned decimal numbers separated
// by blanks, nothing else on the line.
bool ParseRow(const std::string& line, IfInfo* info) {
  const char* p = line.c_str();
  unsigned long values[3];
  for (int i = 0; i < 3; ++i) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return false;
    errno = 0;
    char* end = nullptr;
    values[i] = strtoul(p, &end, 10);
    if (errno != 0 || values[i] > 0xFFFFFFFFul) return false;
    p = end;
    if (i < 2 && *p != ' ' && *p != '\t') return false;
  }
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  if (*p != '\0') return false;
  info->index = static_cast<DWORD>(values[0]);
  info->type = static_cast<DWORD>(values[1]);
  info->oper = static_cast<DWORD>(values[2]);
  info->name = u"if" + ceplat::FromUtf8(std::to_string(values[0]));
  return true;
}

bool ReadTableFile(const std::u16string& devicePath, std::vector<IfInfo>* rows) {
  std::string native;
  if (!ceplat::ResolvePath(devicePath, native)) return false;
  std::ifstream in(native);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 256) continue;
    IfInfo info;
    if (ParseRow(line, &info)) rows->push_back(info);
  }
  return true;
}

std::string ReadSysText(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  if (in) std::getline(in, s);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

DWORD OperFromState(const std::string& state) {
  if (state == "up") return IF_OPER_STATUS_OPERATIONAL;
  if (state == "dormant") return IF_OPER_STATUS_CONNECTING;
  if (state == "down" || state == "lowerlayerdown") return IF_OPER_STATUS_DISCONNECTED;
  if (state == "notpresent" || state == "testing") return IF_OPER_STATUS_UNREACHABLE;
  return IF_OPER_STATUS_NON_OPERATIONAL;
}

bool ReadSystemTable(std::vector<IfInfo>* rows) {
  const std::string base = "/sys/class/net";
  DIR* dir = opendir(base.c_str());
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string folder = base + "/" + name;
    std::string idx = ReadSysText(folder + "/ifindex");
    if (idx.empty()) continue;
    char* end = nullptr;
    unsigned long index = strtoul(idx.c_str(), &end, 10);
    if (!end || *end != '\0') continue;
    unsigned long arp = strtoul(ReadSysText(folder + "/type").c_str(), nullptr, 10);
    bool wireless = Exists(folder + "/wireless") || Exists(folder + "/phy80211");
    IfInfo info;
    info.index = static_cast<DWORD>(index);
    if (arp == 1) info.type = wireless ? IF_TYPE_IEEE80211 : IF_TYPE_ETHERNET_CSMACD;
    else if (arp == 772) info.type = IF_TYPE_SOFTWARE_LOOPBACK;
    else if (arp == 512) info.type = IF_TYPE_PPP;
    else info.type = IF_TYPE_OTHER;
    info.oper = OperFromState(ReadSysText(folder + "/operstate"));
    info.name = ceplat::FromUtf8(name);
    rows->push_back(info);
  }
  closedir(dir);
  return true;
}

// Reads the table; *tableFile is the interface file's native path, empty for the
// system's table. An active `watch` is given the interface file's folder before the
// file is read.
bool ReadTableNow(std::vector<IfInfo>* rows, std::string* tableFile, FolderWatch* watch) {
  tableFile->clear();
  std::u16string file = SettingText(u"InterfaceFile");
  if (!file.empty() && !ceplat::ResolvePath(file, *tableFile)) tableFile->clear();
  const size_t slash = tableFile->rfind('/');
  if (watch->Active() && slash != std::string::npos) watch->Add(tableFile->substr(0, slash), true);
  bool ok = file.empty() ? ReadSystemTable(rows) : ReadTableFile(file, rows);
  if (!ok) return false;
  std::stable_sort(rows->begin(), rows->end(), [](const IfInfo& a, const IfInfo& b) { return a.index < b.index; });
  rows->erase(
      std::unique(rows->begin(), rows->end(), [](const IfInfo& a, const IfInfo& b) { return a.index == b.index; }),
      rows->end());
  return true;
}

// ---- the table read from an interface file, kept while its files stay the same

int64_t Nanos(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

struct FileStamp {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime = 0, ctime = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& native) {
  FileStamp f;
  struct stat st {};
  if (native.empty() || stat(native.c_str(), &st) != 0) return f;
  f.present = true;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.size = st.st_size;
  f.mtime = Nanos(st.st_mtim);
  f.ctime = Nanos(st.st_ctim);
  return f;
}

// A file changed this close to a read may change again without a new time stamp (the
// file system's clock is coarse): such a read is not kept.
constexpr int64_t kRacyNanos = 100'000'000;

// The files the table depends on: the network settings' key file, its folder (a key
// file made, replaced or removed) and the interface file.
struct Sources {
  std::string root;
  std::string files[3];
  FileStamp stamps[3];
  bool operator==(const Sources&) const = default;
};

Sources SourcesNow(const std::string& tableFile) {
  Sources s;
  s.root = ceplat::DeviceRoot();
  std::string keyFile;
  if (ceplat::ResolvePath(std::u16string(u"\\registry\\HKEY_LOCAL_MACHINE\\") + kNetworkSettingsKey + u".reg",
                          keyFile)) {
    s.files[0] = keyFile;
    s.files[1] = keyFile.substr(0, keyFile.rfind('/'));
  }
  s.files[2] = tableFile;
  for (int i = 0; i < 3; ++i) s.stamps[i] = StampOf(s.files[i]);
  return s;
}

// With a watch, how often the sources' time stamps are still compared (for what a
// watch cannot see: a folder above them renamed).
constexpr int64_t kStampCheckNanos = 1'000'000'000;

struct TableView {
  std::mutex mu;
  bool kept = false;
  Sources sources;
  std::vector<IfInfo> rows;
  // Watches the folders of the key file and the interface file while the table is kept.
  FolderWatch watch;
  int64_t stampsCheckedAt = 0;
};

TableView& View() {
  static TableView* v = new TableView;  // outlives static destruction
  return *v;
}

bool SameSources(const TableView& v) {
  Sources now = v.sources;
  now.root = ceplat::DeviceRoot();
  for (int i = 0; i < 3; ++i) now.stamps[i] = StampOf(now.files[i]);
  return now == v.sources;
}

// True while the kept table still holds: with a watch, nothing reported and the device
// root the same (one read, and the three stats once a second); without one, none of
// its sources changed (three stats).
bool KeptTableHolds(TableView& v) {
  if (!v.watch.Active()) return SameSources(v);
  if (v.watch.Changed() || v.sources.root != ceplat::DeviceRoot()) return false;
  const int64_t now = MonotonicNanos();
  if (now - v.stampsCheckedAt < kStampCheckNanos) return true;
  v.stampsCheckedAt = now;
  return SameSources(v);
}

// The table from an interface file is kept and handed out again while it holds; the
// system's table is read every time.
bool ReadTable(std::vector<IfInfo>* rows) {
  TableView& v = View();
  std::lock_guard<std::mutex> lock(v.mu);
  if (v.kept) {
    if (KeptTableHolds(v)) {
      *rows = v.rows;
      return true;
    }
    v.kept = false;
  }
  timespec started{};
  clock_gettime(CLOCK_REALTIME, &started);
  std::string tableFile;
  const Sources before = SourcesNow(std::string());
  // The watch starts before the setting is read, so that nothing read below can change
  // unreported.
  v.watch.Close();
  if (!before.files[1].empty() && v.watch.Open()) v.watch.Add(before.files[1], true);
  if (!ReadTableNow(rows, &tableFile, &v.watch)) return false;
  const Sources after = SourcesNow(tableFile);
  if (tableFile.empty() || after.files[0].empty() || before.stamps[0] != after.stamps[0] ||
      before.stamps[1] != after.stamps[1])
    return true;
  if (v.watch.Active()) {
    if (v.watch.Changed()) return true;  // changed while it was read
  } else {
    for (const FileStamp& f : after.stamps) {
      if (!f.present || Nanos(started) - f.mtime <= kRacyNanos || Nanos(started) - f.ctime <= kRacyNanos) return true;
    }
  }
  v.sources = after;
  v.rows = *rows;
  v.kept = true;
  v.stampsCheckedAt = MonotonicNanos();
  return true;
}

void FillRow(const IfInfo& info, MIB_IFROW* row) {
  memset(row, 0, sizeof *row);
  ceplat::CopyText(row->wszName, sizeof row->wszName / sizeof row->wszName[0], info.name.c_str());
  row->dwIndex = info.index;
  row->dwType = info.type;
  row->dwOperStatus = info.oper;
}

}  // namespace

DWORD GetIfTable(MIB_IFTABLE* table, ULONG* size, BOOL order) {
  if (!size) return ERROR_INVALID_PARAMETER;
  std::vector<IfInfo> rows;
  if (!ReadTable(&rows)) return ERROR_NOT_SUPPORTED;
  ULONG needed = IfTableSize(static_cast<DWORD>(rows.size()));
  if (!table || *size < needed) {
    *size = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  table->dwNumEntries = static_cast<DWORD>(rows.size());
  MIB_IFROW* out = table->table;
  for (size_t i = 0; i < rows.size(); ++i) FillRow(rows[i], out + i);
  return 0;
}

DWORD GetIfEntry(MIB_IFROW* row) {
  if (!row) return ERROR_INVALID_PARAMETER;
  std::vector<IfInfo> rows;
  if (!ReadTable(&rows)) return ERROR_NOT_SUPPORTED;
  for (const IfInfo& info : rows) {
    if (info.index == row->dwIndex) {
      FillRow(info, row);
      return 0;
    }
  }
  return ERROR_INVALID_PARAMETER;
}

namespace ceplat {
std::string NetworkProbeHost() { return ToUtf8(SettingText(u"ProbeHost")); }
}  // namespace ceplat
