// Process settings: device root, runtime folder and screen size.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

#include <string>
#include "platform/src/Internal.h"

#include "ceplat/FileIo.h"
#include "ceplat/System.h"

namespace {

constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 480;
// This limit binds both ParseScreen and SetScreenSize, so no stored side is zero, negative or
// above 16384.
constexpr int kMaxScreenSide = 16384;

// The process-wide settings, guarded by mu. An empty root or runtime means "not decided yet":
// DeviceRoot and RuntimeDir fill it on first use and then keep that answer, even if the
// environment changes later. An empty screen stays empty and the getters return the defaults
// instead.
struct Settings {
  std::mutex mu;
  std::optional<std::string> root;
  std::optional<std::string> runtime;
  std::optional<std::pair<int, int>> screen;
  std::set<std::string> refusedRuntimeDirs;  // each refusal is logged once
};

// The static is built on the first call, which C++ makes thread-safe, so code running before main
// can use the settings too.
Settings& State() {
  static Settings s;
  return s;
}

// Works on the text alone, so the folder need not exist and symbolic links are not followed.
// "/opt/x/../app/" becomes "/opt/app/" and then "/opt/app"; a lone "/" keeps its slash. If the
// current folder cannot be read, the input comes back with only its trailing slashes cut.
std::string Absolute(const std::string& dir) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(dir, ec);
  std::string s = ec ? dir : p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// "WxH" with both sides in 1..16384.
bool ParseScreen(const char* text, int& w, int& h) {
  if (!text) return false;
  // Reads digits and leaves p on the first character after them. Checking the limit after each
  // digit keeps v below 163850, so a long run of digits cannot overflow it.
  auto number = [](const char*& p, int& out) {
    if (*p < '0' || *p > '9') return false;
    long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      v = v * 10 + (*p - '0');
      if (v > kMaxScreenSide) return false;
    }
    out = static_cast<int>(v);
    // Zero is refused here, after out has been written, so w and h mean something only when
    // ParseScreen returns true.
    return out > 0;
  };
  const char* p = text;
  if (!number(p, w) || (*p != 'x' && *p != 'X')) return false;
  ++p;
  // The text must end right after the height: "800x480" passes, "800x480 " and "800x480x2" do not.
  return number(p, h) && *p == '\0';
}

// A variable that is set but empty counts as unset.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

// The user id in the /tmp name keeps users apart, which EnsureRuntimeDir relies on when it checks
// the owner.
std::string DefaultRuntimeDir() {
  if (const char* xdg = Env("XDG_RUNTIME_DIR")) return std::string(xdg) + "/tovira";
  return "/tmp/tovira-" + std::to_string(geteuid());
}

}  // namespace

namespace ceplat {

// Reads the environment first and the command line second, so an option beats its variable and the
// last repeat of an option wins. The folders and screen size gather in locals and are stored only
// at the end, so a false return leaves them as they were; a host option takes effect as soon as it
// is met.
bool ParseArgs(int& argc, char** argv) {
  std::optional<std::string> root, runtime;
  std::optional<std::pair<int, int>> screen;
  if (const char* v = Env("TOVIRA_ROOT")) root = v;
  if (const char* v = Env("TOVIRA_RUNTIME_DIR")) runtime = v;
  if (const char* v = Env("TOVIRA_SCREEN")) {
    int w, h;
    if (!ParseScreen(v, w, h)) {
      std::fprintf(stderr, "TOVIRA_SCREEN: expected WIDTHxHEIGHT, got \"%s\"\n", v);
      return false;
    }
    screen = std::make_pair(w, h);
  }

  // Unknown arguments are moved down in place over the consumed ones. out never passes i, so no
  // unread entry is overwritten: {prog, --root, /d, file} ends as {prog, file} with argc 2.
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = nullptr;
    bool isRoot = false, isScreen = false;
    if (std::strcmp(arg, "--root") == 0 || std::strcmp(arg, "--screen") == 0) {
      // The first letter after the dashes is enough here, since only --root and --screen reach
      // this line.
      isRoot = arg[2] == 'r';
      isScreen = !isRoot;
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s: a value is missing\n", arg);
        return false;
      }
      value = argv[++i];
    } else if (std::strcmp(arg, "--window") == 0 || std::strcmp(arg, "--headless") == 0) {
      internal::SetHostOption(arg[2] == 'w' ? 1 : -1);
      continue;
    } else if (std::strncmp(arg, "--root=", 7) == 0) {
      isRoot = true;
      value = arg + 7;
    } else if (std::strncmp(arg, "--screen=", 9) == 0) {
      isScreen = true;
      value = arg + 9;
    } else {
      argv[out++] = argv[i];
      continue;
    }
    if (isRoot) {
      if (!*value) {
        std::fprintf(stderr, "--root: an empty folder name\n");
        return false;
      }
      root = value;
    } else if (isScreen) {
      int w, h;
      if (!ParseScreen(value, w, h)) {
        std::fprintf(stderr, "--screen: expected WIDTHxHEIGHT, got \"%s\"\n", value);
        return false;
      }
      screen = std::make_pair(w, h);
    }
  }
  // With argc 0 there is no program name to keep, and out, which starts at 1, would claim an entry
  // that does not exist.
  if (argc > 0) {
    argc = out;
    argv[argc] = nullptr;
  }

  Settings& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  // Folders are made absolute now, so a later change of the current folder does not move them.
  if (root) s.root = Absolute(*root);
  if (runtime) s.runtime = Absolute(*runtime);
  if (screen) s.screen = screen;
  return true;
}

std::string DeviceRoot() {
  Settings& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.root) {
    if (const char* v = Env("TOVIRA_ROOT")) {
      s.root = Absolute(v);
    } else {
      std::string dir = ProgramDir();
      // The root is the parent of the program's folder: /opt/app/bin gives /opt/app, and /bin
      // gives "/".
      size_t slash = dir.rfind('/');
      s.root = (slash == std::string::npos || slash == 0) ? std::string("/") : dir.substr(0, slash);
    }
  }
  return *s.root;
}

void SetDeviceRoot(const std::string& nativeDir) {
  Settings& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.root = Absolute(nativeDir);
}

std::string RuntimeDir() {
  Settings& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.runtime) {
    const char* v = Env("TOVIRA_RUNTIME_DIR");
    s.runtime = v ? Absolute(v) : DefaultRuntimeDir();
  }
  return *s.runtime;
}

void SetRuntimeDir(const std::string& nativeDir) {
  Settings& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.runtime = Absolute(nativeDir);
}

bool EnsureRuntimeDir() {
  std::string dir = RuntimeDir();
  // Only the last folder of the path is created, so a missing parent is an error. EEXIST goes on
  // to the checks below, because an existing folder may have been made by someone else.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    // errno is saved first, since fprintf may change it.
    int e = errno;
    std::fprintf(stderr, "runtime folder %s cannot be created: %s\n", dir.c_str(), std::strerror(e));
    SetLastError(ErrorFromErrno(e));
    return false;
  }
  struct stat st;
  const char* problem = nullptr;
  // lstat looks at the link itself, where stat would follow it and report the target. The mode
  // test refuses any group or other bit: 0755 & 077 is 055, while 0700 gives 0.
  if (lstat(dir.c_str(), &st) != 0) problem = "cannot be examined";
  else if (S_ISLNK(st.st_mode)) problem = "is a symbolic link";
  else if (!S_ISDIR(st.st_mode)) problem = "is not a folder";
  else if (st.st_uid != geteuid()) problem = "belongs to another user";
  else if (st.st_mode & 077) problem = "is open to group or others";
  if (!problem) return true;

  Settings& s = State();
  bool first;
  {
    // The lock covers only the set, as the mutex is not recursive and RuntimeDir above takes it as
    // well.
    std::lock_guard<std::mutex> lock(s.mu);
    first = s.refusedRuntimeDirs.insert(dir).second;
  }
  if (first) std::fprintf(stderr, "runtime folder %s refused: it %s\n", dir.c_str(), problem);
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

int ScreenWidth() {
  Settings& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.screen ? s.screen->first : kDefaultWidth;
}

int ScreenHeight() {
  Settings& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.screen ? s.screen->second : kDefaultHeight;
}

// A size out of range is reported and the previous one stays in force.
void SetScreenSize(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxScreenSide || height > kMaxScreenSide) {
    std::fprintf(stderr, "screen size %dx%d refused\n", width, height);
    return;
  }
  Settings& s = State();
  std::lock_guard<std::mutex> lock(s.mu);
  s.screen = std::make_pair(width, height);
}

// The link names the running binary whatever argv[0] or the current folder says.
std::string ProgramDir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "/proc/self/exe cannot be read (%s); the current folder stands for the program's\n",
                 ec.message().c_str());
    return ".";
  }
  return exe.parent_path().string();
}

}  // namespace ceplat

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return ceplat::ScreenWidth();
    case SM_CYSCREEN: return ceplat::ScreenHeight();
    default: return 0;
  }
}
