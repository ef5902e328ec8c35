// Device paths -> native paths, wildcard matching and errno -> Windows codes.
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ceplat/FileIo.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"

namespace {

char FoldByte(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualFolded(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldByte(a[i]) != FoldByte(b[i])) return false;
  }
  return true;
}

// The entry of `dir` spelled like `name` up to ASCII case: the exact spelling when it
// exists, else the first case-insensitive match in byte order, else `name` itself.
std::string MatchComponent(const std::string& dir, const std::string& name) {
  struct stat st;
  if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.c_str());
  if (!d) return name;
  std::vector<std::string> matches;
  while (dirent* e = readdir(d)) {
    if (EqualFolded(e->d_name, name)) matches.emplace_back(e->d_name);
  }
  closedir(d);
  if (matches.empty()) return name;
  return *std::min_element(matches.begin(), matches.end());
}

bool Refuse() {
  SetLastError(ERROR_INVALID_NAME);
  return false;
}

}  // namespace

namespace ceplat {

// Rules: "\\" and "/" both separate; leading separator or none, the path starts at the
// device root; one trailing separator is allowed (it names the folder); empty
// components inside the path (doubled separators), ".", "..", NUL and unpaired
// surrogates are refused.
bool ResolvePath(const std::u16string& devicePath, std::string& nativeOut) {
  if (devicePath.find(u'\0') != std::u16string::npos) return Refuse();
  bool ok = true;
  std::string utf8 = ToUtf8(devicePath, &ok);
  if (!ok) return Refuse();
  std::string root = DeviceRoot();
  if (root.empty()) return Refuse();
  while (root.size() > 1 && root.back() == '/') root.pop_back();

  std::vector<std::string> parts;
  size_t pos = 0;
  if (!utf8.empty() && (utf8[0] == '\\' || utf8[0] == '/')) pos = 1;
  while (pos < utf8.size()) {
    size_t end = utf8.find_first_of("\\/", pos);
    if (end == std::string::npos) end = utf8.size();
    std::string part = utf8.substr(pos, end - pos);
    bool trailing = end + 1 == utf8.size();
    if (part.empty() || part == "." || part == "..") return Refuse();
    parts.push_back(std::move(part));
    pos = end + 1;
    if (trailing) break;
  }

  // A root of "/" is kept as the empty prefix so that names join as "/name".
  const std::string base = root == "/" ? std::string() : root;
  std::string out = base;
  bool existing = true;  // the folder built so far exists: look for case variants in it
  for (const std::string& part : parts) {
    std::string name = existing ? MatchComponent(out.empty() ? std::string(1, '/') : out, part) : part;
    out += '/';
    out += name;
    struct stat st;
    existing = existing && stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  // Every component is a plain name, so this only catches a broken root setting.
  if (out.compare(0, base.size(), base) != 0) return Refuse();
  if (out.empty()) out.push_back('/');
  nativeOut = std::move(out);
  return true;
}

bool ResolvePath(const char16_t* devicePath, std::string& nativeOut) {
  if (!devicePath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return ResolvePath(std::u16string(devicePath), nativeOut);
}

DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
    case EMFILE:
    case ENFILE: return 4;       // ERROR_TOO_MANY_OPEN_FILES
    case ENOTEMPTY: return 145;  // ERROR_DIR_NOT_EMPTY
    case EBUSY: return 170;      // ERROR_BUSY
    case ELOOP: return 1921;     // ERROR_CANT_RESOLVE_FILENAME
    case EIO: return 1117;       // ERROR_IO_DEVICE
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    default: return 31;  // ERROR_GEN_FAILURE
  }
}

bool MatchPattern(const char16_t* pattern, const char16_t* name) {
  if (!pattern || !name) return false;
  if (wcscmp(pattern, u"*.*") == 0) return true;  // the classic "everything"
  auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
  const char16_t* p = pattern;
  const char16_t* n = name;
  const char16_t* star = nullptr;
  const char16_t* resume = nullptr;
  while (*n) {
    if (*p == u'*') {
      star = p++;
      resume = n;
    } else if (*p && (*p == u'?' || fold(*p) == fold(*n))) {
      ++p;
      ++n;
    } else if (star) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == u'*') ++p;
  return *p == 0;
}

}  // namespace ceplat
