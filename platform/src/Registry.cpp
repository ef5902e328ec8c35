// The file-backed registry. A key is the file <root>/registry/<hive>/<key path>.reg
// (its subkeys live in the folder of the same name); each value is one UTF-8 line,
// "NAME=dword:0x00000005" or "NAME=sz:text".
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ceplat/FileIo.h"
#include "ceplat/Registry.h"
#include "ceplat/Text.h"
#include "ceplat/Window.h"

namespace {

// Registry calls are carried out on text files; an open key is just a number standing for a device
// path, and no file stays open between calls. Each query, set or delete of a value resolves that
// path and reads the whole key file again, so edits made to the file by other means are seen.
// Changes share one routine that reads the lines, applies an edit and replaces the file. One mutex
// covers the key table and the whole read, edit and replace sequence, and the helpers with Locked
// in their names rely on the caller holding it.
constexpr size_t kMaxLine = 4096;

// Nothing but the path is kept, so a key stays open when its file disappears: queries then report
// it as not found, and a set starts from an empty list of lines.
struct Key {
  std::u16string path;  // "registry\\<hive>\\<key path>", device form
};

std::mutex g_mu;  // the key table and every read-modify-write of a key file
std::map<uintptr_t, Key> g_keys;
// Numbers count up and are not handed out again after a close, so an old handle does not come to
// mean a newer key.
uintptr_t g_nextKey = 0x1000;

// Null means that `key` is not a predefined hive, and callers use the result as that test.
const char16_t* HiveName(HKEY key) {
  switch (reinterpret_cast<uintptr_t>(key)) {
    case 0x80000000u: return u"HKEY_CLASSES_ROOT";
    case 0x80000001u: return u"HKEY_CURRENT_USER";
    case 0x80000002u: return u"HKEY_LOCAL_MACHINE";
    case 0x80000003u: return u"HKEY_USERS";
    default: return nullptr;
  }
}

// The device path of `key` (a hive or an open key); caller holds g_mu.
std::optional<std::u16string> KeyPathLocked(HKEY key) {
  if (const char16_t* hive = HiveName(key)) return std::u16string(u"\\registry\\") + hive;
  auto it = g_keys.find(reinterpret_cast<uintptr_t>(key));
  if (it == g_keys.end()) return std::nullopt;
  return it->second.path;
}

bool IsHive(const std::u16string& path) {
  return std::count(path.begin(), path.end(), u'\\') == 2;  // "\\registry\\<hive>"
}

HKEY AddKeyLocked(std::u16string path) {
  uintptr_t id = g_nextKey++;
  g_keys.emplace(id, Key{std::move(path)});
  return reinterpret_cast<HKEY>(id);
}

// One line of a key file, as read (the raw text is written back unchanged).
struct Line {
  std::string raw;  // without the '\n'
  // Stays false for blank and malformed lines, which are kept for rewriting but do not match a
  // name.
  bool valid = false;
  std::string name;
  DWORD type = REG_NONE;
  DWORD number = 0;
  std::string text;
};

// "Skipped" means ignored by lookups; the line itself stays in the file. This runs with g_mu held,
// so the console code must not call back into the registry on the same thread: the mutex is not
// recursive.
void Log(const std::string& file, size_t lineNo, const char* reason) {
  std::string msg = "[registry] " + file + ":" + std::to_string(lineNo) + ": " + reason + ", line skipped\n";
  ceplat::ConsoleSend(ceplat::FromUtf8(msg).c_str());
}

// Only ASCII letters are folded; the bytes of other characters must be identical.
bool EqualFolded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Takes one to eight hex digits after "0x", so the shifts lose no bits: "0x1F" gives 1, then 16 +
// 15 = 31. `out` is left alone on failure.
bool ParseDword(const std::string& s, DWORD& out) {
  if (s.size() < 3 || s.size() > 10 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
  DWORD v = 0;
  for (size_t i = 2; i < s.size(); ++i) {
    char c = s[i];
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return false;
    v = (v << 4) | static_cast<DWORD>(d);
  }
  out = v;
  return true;
}

// Reads a key file. Missing file: false with ERROR_FILE_NOT_FOUND in `error`.
bool ReadLines(const std::string& native, std::vector<Line>& lines, LONG& error) {
  int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = static_cast<LONG>(ceplat::ErrorFromErrno(errno));
    return false;
  }
  std::string content;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = static_cast<LONG>(ceplat::ErrorFromErrno(errno));
      close(fd);
      return false;
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
  }
  close(fd);

  size_t pos = 0, lineNo = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    // The last line counts even without a newline, while a newline at the very end adds no empty
    // line.
    if (end == std::string::npos) end = content.size();
    Line line;
    line.raw = content.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    // A copy is parsed so that `raw` keeps its '\r' and a rewrite does not change the line ending.
    std::string s = line.raw;
    if (!s.empty() && s.back() == '\r') s.pop_back();
    if (s.empty()) {
      lines.push_back(std::move(line));
      continue;
    }
    size_t eq = s.find('=');
    // The colon is searched for after the '=', so names may hold colons and texts may hold both
    // signs: "a:b=sz:x:y=z" is the name "a:b" with the text "x:y=z".
    size_t colon = eq == std::string::npos ? std::string::npos : s.find(':', eq);
    if (s.size() > kMaxLine) {
      Log(native, lineNo, "longer than 4096 bytes");
    } else if (eq == std::string::npos || eq == 0) {
      Log(native, lineNo, "no NAME=");
    } else if (colon == std::string::npos) {
      Log(native, lineNo, "no type");
    } else {
      std::string type = s.substr(eq + 1, colon - eq - 1), value = s.substr(colon + 1);
      line.name = s.substr(0, eq);
      if (type == "dword") {
        if (ParseDword(value, line.number)) {
          line.type = REG_DWORD;
          line.valid = true;
        } else {
          Log(native, lineNo, "bad dword number");
        }
      } else if (type == "sz") {
        line.type = REG_SZ;
        line.text = value;
        line.valid = true;
      } else {
        Log(native, lineNo, "unknown type");
      }
    }
    // Rejected lines are added too; dropping them here would erase them at the next rewrite.
    lines.push_back(std::move(line));
  }
  return true;
}

// Resolved anew at each use, because the native spelling depends on which case variants exist on
// disk at that moment.
std::optional<std::string> FileOf(const std::u16string& keyPath, LONG& error) {
  std::string native;
  if (!ceplat::ResolvePath(keyPath + u".reg", native)) {
    error = static_cast<LONG>(GetLastError());
    return std::nullopt;
  }
  return native;
}

// Checks a subkey name and joins it to `base`.
bool JoinSubKey(const std::u16string& base, const char16_t* subKey, std::u16string& out, LONG& error) {
  std::u16string sub = subKey ? subKey : u"";
  if (sub.empty()) {
    // A null or empty subkey means the base key itself, which gives a second, independent handle
    // to an open key.
    if (IsHive(base)) {
      error = ERROR_INVALID_PARAMETER;  // a hive holds keys, not values
      return false;
    }
    out = base;
    return true;
  }
  out = base + u"\\" + sub;
  // Resolved only to check the name. The key keeps the device form, and the native path is
  // dropped.
  std::string native;
  if (!ceplat::ResolvePath(out, native)) {  // refuses "..", empty components ...
    error = ERROR_INVALID_NAME;
    return false;
  }
  return true;
}

// The two failures have different codes so that callers can translate them: a query reports both
// as a missing value, a set reports both as a bad parameter, and a delete passes them on
// unchanged.
LONG ValidName(const char16_t* name, std::string& out) {
  if (!name || !*name) return ERROR_FILE_NOT_FOUND;  // the unnamed value is never stored
  bool ok = true;
  out = ceplat::ToUtf8(name, &ok);
  // An '=' would end the name early when the line is read back, and a line break would split it in
  // two.
  if (!ok || out.find_first_of("=\r\n") != std::string::npos) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExW(HKEY parent, const char16_t* subKey, DWORD options, DWORD access, HKEY* out) {
  if (!out) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  auto base = KeyPathLocked(parent);
  if (!base) return ERROR_INVALID_HANDLE;
  std::u16string path;
  LONG error = ERROR_SUCCESS;
  if (!JoinSubKey(*base, subKey, path, error)) return error;
  // A key exists when its file or its subkey folder does.
  auto file = FileOf(path, error);
  if (!file) return error;
  std::string folder;
  struct stat st;
  bool exists = stat(file->c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // The folder alone is enough because creating "A\B" makes the folder A but no "A.reg", and A
  // must still open afterwards.
  if (!exists && ceplat::ResolvePath(path, folder)) exists = stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!exists) return ERROR_FILE_NOT_FOUND;
  *out = AddKeyLocked(path);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY parent, const char16_t* subKey, DWORD reserved, char16_t* className, DWORD options,
                     DWORD access, void* security, HKEY* out, DWORD* disposition) {
  if (!out) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  auto base = KeyPathLocked(parent);
  if (!base) return ERROR_INVALID_HANDLE;
  std::u16string path;
  LONG error = ERROR_SUCCESS;
  if (!JoinSubKey(*base, subKey, path, error)) return error;

  // Folders of the hive and of every parent key, one at a time.
  for (size_t sep = path.find(u'\\', 1); sep != std::u16string::npos; sep = path.find(u'\\', sep + 1)) {
    std::string folder;
    if (!ceplat::ResolvePath(path.substr(0, sep), folder)) return static_cast<LONG>(GetLastError());
    // A folder that already exists is fine. Folders made before a failure are left in place.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return static_cast<LONG>(ceplat::ErrorFromErrno(errno));
  }
  auto file = FileOf(path, error);
  if (!file) return error;
  // O_EXCL joins the existence test and the creation in one step, so the disposition is right even
  // if another process makes the file at the same moment.
  int fd = open(file->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  DWORD how = REG_CREATED_NEW_KEY;
  if (fd >= 0) {
    close(fd);
  } else if (errno == EEXIST) {
    how = REG_OPENED_EXISTING_KEY;
  } else {
    return static_cast<LONG>(ceplat::ErrorFromErrno(errno));
  }
  if (disposition) *disposition = how;
  *out = AddKeyLocked(path);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  // Hives have no entry in the key table, so closing one succeeds and changes nothing.
  if (HiveName(key)) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> lock(g_mu);
  return g_keys.erase(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueExW(HKEY key, const char16_t* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  auto path = KeyPathLocked(key);
  if (!path) return ERROR_INVALID_HANDLE;
  if (IsHive(*path)) return ERROR_FILE_NOT_FOUND;
  std::string wanted;
  if (LONG r = ValidName(name, wanted); r != ERROR_SUCCESS)
    return r == ERROR_INVALID_PARAMETER ? static_cast<LONG>(ERROR_FILE_NOT_FOUND) : r;
  LONG error = ERROR_SUCCESS;
  auto file = FileOf(*path, error);
  if (!file) return error;
  std::vector<Line> lines;
  if (!ReadLines(*file, lines, error)) return error;
  // The first valid line with the name decides; later duplicates are not looked at.
  for (const Line& line : lines) {
    if (!line.valid || !EqualFolded(line.name, wanted)) continue;
    std::vector<BYTE> bytes;
    if (line.type == REG_DWORD) {
      bytes.resize(4);
      std::memcpy(bytes.data(), &line.number, 4);
    } else {
      std::u16string text = ceplat::FromUtf8(line.text);
      // The size includes the terminator: the text "ab" takes 6 bytes.
      bytes.resize((text.size() + 1) * sizeof(char16_t));
      std::memcpy(bytes.data(), text.c_str(), bytes.size());
    }
    // Type and size are reported even when the data does not fit, so the caller can allocate and
    // ask again.
    if (type) *type = line.type;
    if (!size) return ERROR_SUCCESS;
    // Saved before `*size` is overwritten with the needed size. With 4 bytes of room for a 6-byte
    // text, the caller gets ERROR_MORE_DATA, a size of 6 and an untouched buffer.
    DWORD capacity = *size;
    *size = static_cast<DWORD>(bytes.size());
    if (!data) return ERROR_SUCCESS;
    if (capacity < bytes.size()) return ERROR_MORE_DATA;
    std::memcpy(data, bytes.data(), bytes.size());
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

namespace {

// Rewrites a key file with `edit` applied to its lines; other lines keep their text
// and order. Caller holds g_mu.
template <typename Edit>
LONG RewriteLocked(HKEY key, Edit edit) {
  auto path = KeyPathLocked(key);
  if (!path) return ERROR_INVALID_HANDLE;
  if (IsHive(*path)) return ERROR_INVALID_PARAMETER;
  LONG error = ERROR_SUCCESS;
  auto file = FileOf(*path, error);
  if (!file) return error;
  std::vector<Line> lines;
  // A missing file counts as one without lines, because a key may exist only as a folder and gets
  // its file with its first value.
  if (!ReadLines(*file, lines, error) && error != ERROR_FILE_NOT_FOUND) return error;
  // An error from the edit returns before anything is written, so the file stays as it was.
  if (LONG r = edit(lines); r != ERROR_SUCCESS) return r;
  std::string content;
  for (const Line& line : lines) content += line.raw + "\n";
  // This call is given the device path, not the native one in `file`.
  if (!ceplat::AtomicReplaceData((*path + u".reg").c_str(), content.data(), content.size())) {
    return static_cast<LONG>(GetLastError());
  }
  return ERROR_SUCCESS;
}

}  // namespace

// The new line is checked and built completely before the lock is taken, so the mutex is held only
// for the rewrite.
LONG RegSetValueExW(HKEY key, const char16_t* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  std::string wanted;
  if (LONG r = ValidName(name, wanted); r != ERROR_SUCCESS)
    return r == ERROR_FILE_NOT_FOUND ? static_cast<LONG>(ERROR_INVALID_PARAMETER) : r;
  if (!data && size > 0) return ERROR_INVALID_PARAMETER;
  std::string raw;
  if (type == REG_DWORD) {
    if (size != 4) return ERROR_INVALID_PARAMETER;
    DWORD v;
    std::memcpy(&v, data, 4);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", v);
    raw = wanted + "=dword:" + hex;
  } else if (type == REG_SZ) {
    std::u16string text;
    // Stops at the first NUL or at the last whole character, so a missing terminator is accepted
    // and an odd last byte ignored: 5 bytes give at most two characters. The copy by memcpy allows
    // for unaligned data.
    for (DWORD i = 0; i + 1 < size; i += 2) {
      char16_t c;
      std::memcpy(&c, data + i, 2);
      if (c == 0) break;
      text.push_back(c);
    }
    bool ok = true;
    std::string utf8 = ceplat::ToUtf8(text, &ok);
    // One value is one line: a line break would make the rest a line of its own.
    if (!ok || utf8.find_first_of("\r\n") != std::string::npos) return ERROR_INVALID_PARAMETER;
    raw = wanted + "=sz:" + utf8;
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  // The same limit as in the reader, which would otherwise skip the line just written.
  if (raw.size() > kMaxLine) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(g_mu);
  return RewriteLocked(key, [&](std::vector<Line>& lines) -> LONG {
    for (Line& line : lines) {
      if (line.valid && EqualFolded(line.name, wanted)) {
        // Only the first match is replaced, the one a query would find. The name takes the
        // caller's spelling, so setting "VOLUME" over "Volume" changes its case in the file.
        line.raw = raw;
        return ERROR_SUCCESS;
      }
    }
    Line added;
    // The raw text is enough, since the rewrite uses nothing else and the other fields are parsed
    // again at the next read.
    added.raw = raw;
    lines.push_back(std::move(added));
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueW(HKEY key, const char16_t* name) {
  std::string wanted;
  if (LONG r = ValidName(name, wanted); r != ERROR_SUCCESS) return r;
  std::lock_guard<std::mutex> lock(g_mu);
  return RewriteLocked(key, [&](std::vector<Line>& lines) -> LONG {
    size_t before = lines.size();
    // Every match goes, not just the first; otherwise a later duplicate would appear as the value
    // after the delete. Malformed lines stay.
    std::erase_if(lines, [&](const Line& line) { return line.valid && EqualFolded(line.name, wanted); });
    // The error for a missing name also keeps the file from being rewritten without a change.
    return lines.size() == before ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
  });
}
