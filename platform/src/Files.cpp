// File and folder operations on device paths.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ceplat/Fault.h"
#include "ceplat/FileIo.h"
#include "ceplat/Text.h"
#include "ceplat/Window.h"

namespace {

void SetErrno(int err) { SetLastError(ceplat::ErrorFromErrno(err)); }

bool Resolve(const char16_t* path, std::string& native) { return ceplat::ResolvePath(path, native); }

// The folder part of a native path, used to find the folder to sync: "/a/b" gives "/a", "/b" gives
// "/", and a bare "b" gives ".".
std::string Dirname(const std::string& native) {
  size_t slash = native.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return native.substr(0, slash);
}

// Loops because write(2) may take only part of the data. On failure the last error is set and what
// was already written stays in the file.
bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // A vetoed write looks like a failed one: errno becomes EIO and the result -1, so both take
    // the same error path.
    ssize_t n = ceplat::FileStepAllowed(ceplat::FileStep::Write) ? write(fd, p, size) : (errno = EIO, -1);
    if (n < 0) {
      // Interrupted by a signal before anything was written: the same bytes are tried again.
      if (errno == EINTR) continue;
      SetErrno(errno);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies the rest of `in` to `out`.
bool CopyDescriptor(int in, int out) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrno(errno);
      return false;
    }
    // A read of zero bytes is the end of the file, the only way to succeed here.
    if (n == 0) return true;
    if (!WriteAll(out, buf.data(), static_cast<size_t>(n))) return false;
  }
}

// Declared early because TempFile::RenameOver calls it, while its body needs SyncFolder.
bool RenameDurably(const std::string& from, const std::string& to);

// Removes the temporary file unless the replace went through.
class TempFile {
 public:
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  // For "/a/b.txt" the template is "/a/.b.txt.tmp-XXXXXX". The file must lie in the target's own
  // folder, since rename(2) cannot cross file systems.
  bool Create(const std::string& target, mode_t mode) {
    size_t slash = target.rfind('/');
    std::string dir = target.substr(0, slash + 1);
    std::string tmpl = dir + "." + target.substr(slash + 1) + ".tmp-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);  // O_EXCL, a fresh name
    if (fd_ < 0) {
      SetErrno(errno);
      return false;
    }
    // From here the destructor unlinks the file, so a failing fchmod below leaves nothing behind.
    path_ = name.data();
    // mkostemp creates the file for its owner alone; fchmod then sets the wanted mode exactly, as
    // the umask does not apply to it.
    if (fchmod(fd_, mode) != 0) {
      SetErrno(errno);
      return false;
    }
    return true;
  }
  int fd() const { return fd_; }
  bool SyncAndClose() {
    int fd = fd_;
    // Ownership of the descriptor moves to the local variable, so the destructor cannot close the
    // same number a second time.
    fd_ = -1;
    const bool allowed = ceplat::FileStepAllowed(ceplat::FileStep::Sync);
    if (!allowed || fsync(fd) != 0) {
      // The error is saved before close, which may overwrite errno. A vetoed sync has no errno of
      // its own and counts as EIO.
      int e = allowed ? errno : EIO;
      close(fd);
      SetErrno(e);
      return false;
    }
    if (close(fd) != 0) {
      SetErrno(errno);
      return false;
    }
    return true;
  }
  bool RenameOver(const std::string& target) {
    if (!RenameDurably(path_, target)) return false;
    // An empty path tells the destructor that the temporary name is gone and there is nothing to
    // unlink.
    path_.clear();
    return true;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

// A rename changes the folder's entries, so the folder itself has to be synced for the new name to
// survive a power loss.
bool SyncFolder(const std::string& dir) {
  if (!ceplat::FileStepAllowed(ceplat::FileStep::Sync)) {
    SetErrno(EIO);
    return false;
  }
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetErrno(errno);
    return false;
  }
  int r = fsync(fd);
  // Kept before close can change it; it is only looked at when fsync failed.
  int e = errno;
  close(fd);
  if (r != 0 && e != EINVAL) {  // EINVAL: the file system cannot sync folders
    SetErrno(e);
    return false;
  }
  return true;
}

// rename(2) over the target, then a sync of the target's folder. Once renamed the
// target holds the new file whatever follows, so a folder that cannot be synced is
// reported on the debug console, not turned into a failure the caller would undo.
bool RenameDurably(const std::string& from, const std::string& to) {
  if (!ceplat::FileStepAllowed(ceplat::FileStep::Rename)) {
    SetErrno(EIO);
    return false;
  }
  if (rename(from.c_str(), to.c_str()) != 0) {
    SetErrno(errno);
    return false;
  }
  if (!SyncFolder(Dirname(to))) {
    std::u16string text = u"[file] folder not synced after replacing " + ceplat::FromUtf8(to) + u"\n";
    ceplat::ConsoleSend(text.c_str());
  }
  return true;
}

// Counts 100-nanosecond ticks since 1601. One second and 500 ns after 1970 gives (1 + 11644473600)
// * 10000000 + 5. Times before 1970 also work: the unsigned sum wraps back into range.
uint64_t ToFileTime(const timespec& ts) {
  constexpr uint64_t kEpochDelta = 11644473600ULL;  // 1601-01-01 to 1970-01-01, seconds
  return (static_cast<uint64_t>(ts.tv_sec) + kEpochDelta) * 10000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

// The low 32 bits come first, in the field order of FILETIME.
FILETIME Split(uint64_t v) { return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)}; }

// Read-only follows the owner's write bit alone. FILE_ATTRIBUTE_NORMAL is returned only when no
// other attribute applies, so it is never combined with one.
DWORD Attributes(const struct stat& st) {
  DWORD a = S_ISDIR(st.st_mode) ? DWORD{FILE_ATTRIBUTE_DIRECTORY} : DWORD{0};
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// ---- folder listings: handles are ids into this table
struct Listing {
  std::vector<WIN32_FIND_DATAW> entries;
  size_t next = 0;
};
// Guards both the table and the id counter below.
std::mutex g_findMutex;
std::map<uintptr_t, Listing> g_finds;
// Ids only count up, so a closed handle is not soon mistaken for a newer listing.
uintptr_t g_nextFind = 0x1000;

}  // namespace

namespace ceplat {

// Returns a descriptor the caller must close, or -1 with the last error set. `mode` matters only
// when `oflags` can create a file.
int OpenFile(const char16_t* devicePath, int oflags, int mode) {
  std::string native;
  if (!Resolve(devicePath, native)) return -1;
  int fd = open(native.c_str(), oflags | O_CLOEXEC, mode);
  if (fd < 0) SetErrno(errno);
  return fd;
}

// Writes a temporary file beside the target and renames it over the target at the end. If anything
// fails before the rename, the target keeps its old contents and the temporary file is removed.
// The writer must leave the descriptor open, since it is synced and closed here.
bool AtomicReplace(const char16_t* devicePath, const std::function<bool(int fd)>& writer, int newMode) {
  std::string native;
  if (!Resolve(devicePath, native)) return false;
  mode_t mode = static_cast<mode_t>(newMode) & 07777;
  struct stat st;
  if (stat(native.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    // An existing file hands its permissions on to its replacement; `newMode` counts only for a
    // new one.
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    SetErrno(errno);
    return false;
  }
  TempFile temp;
  if (!temp.Create(native, mode)) return false;
  // Cleared so that, after a failure, it shows whether the writer set an error of its own; if not,
  // ERROR_WRITE_FAULT is reported.
  SetLastError(ERROR_SUCCESS);
  if (!writer || !writer(temp.fd())) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  // The order matters: the contents reach the disk before the name points at them, so a crash does
  // not leave the target half written.
  return temp.SyncAndClose() && temp.RenameOver(native);
}

// Renames an existing file over the target. Only the target's folder is synced here, not the
// contents of the source.
bool ReplaceFile(const char16_t* source, const char16_t* target) {
  std::string from, to;
  if (!Resolve(source, from) || !Resolve(target, to)) return false;
  return RenameDurably(from, to);
}

bool AtomicReplaceData(const char16_t* devicePath, const void* data, size_t size, int newMode) {
  // Null data with size zero is accepted and makes an empty file.
  if (!data && size > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return AtomicReplace(
      devicePath, [&](int fd) { return WriteAll(fd, data, size); }, newMode);
}

}  // namespace ceplat

DWORD GetFileAttributesW(const char16_t* path) {
  std::string native;
  if (!Resolve(path, native)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (stat(native.c_str(), &st) != 0) {
    SetErrno(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  return Attributes(st);
}

BOOL DeleteFileW(const char16_t* path) {
  std::string native;
  if (!Resolve(path, native)) return FALSE;
  if (unlink(native.c_str()) != 0) {
    SetErrno(errno);
    return FALSE;
  }
  return TRUE;
}

// Never replaces an existing target. renameat2 checks and renames in one step, which a separate
// existence test could not do.
BOOL MoveFileW(const char16_t* from, const char16_t* to) {
  std::string src, dst;
  if (!Resolve(from, src) || !Resolve(to, dst)) return FALSE;
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
  int e = errno;
  if (e == EINVAL || e == ENOSYS) {
    // The file system has no no-replace rename: a hard link refuses an existing target.
    if (link(src.c_str(), dst.c_str()) == 0) {
      // The link gave the file a second name; dropping the first completes the move. If that
      // fails, the new name is taken away again and the error of the first unlink is reported.
      if (unlink(src.c_str()) == 0) return TRUE;
      e = errno;
      unlink(dst.c_str());
    } else {
      e = errno;
    }
  }
  SetLastError(e == EEXIST ? ERROR_ALREADY_EXISTS : ceplat::ErrorFromErrno(e));
  return FALSE;
}

// With `failIfExists` the target is created directly; otherwise the copy goes through
// AtomicReplace, so an existing target keeps its contents until the copy is complete, and its own
// permissions after that.
BOOL CopyFileW(const char16_t* from, const char16_t* to, BOOL failIfExists) {
  std::string src, dst;
  if (!Resolve(from, src) || !Resolve(to, dst)) return FALSE;
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetErrno(errno);
    return FALSE;
  }
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  bool ok;
  if (failIfExists) {
    // O_EXCL makes the existence check and the creation one step, so another process cannot slip a
    // file in between.
    int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
      SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : ceplat::ErrorFromErrno(errno));
      close(in);
      return FALSE;
    }
    ok = CopyDescriptor(in, out);
    // Closing can report a late write error. It is recorded only if the copy had succeeded, so an
    // earlier error is not overwritten.
    if (close(out) != 0 && ok) {
      SetErrno(errno);
      ok = false;
    }
    if (!ok) unlink(dst.c_str());  // the partial copy is ours: it did not exist before
  } else {
    ok = ceplat::AtomicReplace(
        to, [in](int out) { return CopyDescriptor(in, out); }, static_cast<int>(st.st_mode & 07777));
  }
  close(in);
  return ok ? TRUE : FALSE;
}

// The second parameter is ignored. ENOENT means that a parent folder is missing, as mkdir makes
// only the last part of the path.
BOOL CreateDirectoryW(const char16_t* path, void*) {
  std::string native;
  if (!Resolve(path, native)) return FALSE;
  if (mkdir(native.c_str(), 0755) != 0) {
    int e = errno;
    SetLastError(e == EEXIST ? ERROR_ALREADY_EXISTS : e == ENOENT ? ERROR_PATH_NOT_FOUND : ceplat::ErrorFromErrno(e));
    return FALSE;
  }
  return TRUE;
}

// rmdir removes only empty folders; one with entries is left alone and reported as an error.
BOOL RemoveDirectoryW(const char16_t* path) {
  std::string native;
  if (!Resolve(path, native)) return FALSE;
  if (rmdir(native.c_str()) != 0) {
    SetErrno(errno);
    return FALSE;
  }
  return TRUE;
}

// Reads, filters and sorts the whole folder at once, then returns the first match. The caller
// releases the handle with FindClose; when nothing matches, no handle is made.
HANDLE FindFirstFileW(const char16_t* pattern, WIN32_FIND_DATAW* data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string full(pattern);
  // Either separator counts: "\Temp\*.txt" splits into "\Temp\" and "*.txt". Only the last part
  // can hold wildcards.
  size_t sep = full.find_last_of(u"\\/");
  std::u16string folder = sep == std::u16string::npos ? std::u16string() : full.substr(0, sep + 1);
  std::u16string wildcard = sep == std::u16string::npos ? full : full.substr(sep + 1);
  if (wildcard.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  std::string dir;
  if (!ceplat::ResolvePath(folder, dir)) return INVALID_HANDLE_VALUE;
  DIR* d = opendir(dir.c_str());
  if (!d) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ceplat::ErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(d);
  // readdir promises no order; sorting makes the results repeatable.
  std::sort(names.begin(), names.end());

  Listing listing;
  for (const std::string& name : names) {
    std::u16string wide = ceplat::FromUtf8(name);
    if (wide.size() >= MAX_PATH) continue;  // cannot be returned in cFileName
    if (!ceplat::MatchPattern(wildcard.c_str(), wide.c_str())) continue;
    std::string path = dir + "/" + name;
    struct stat st;
    // stat follows links, so a link with a missing target fails there and is described by lstat as
    // the link itself.
    if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) continue;  // vanished meanwhile
    WIN32_FIND_DATAW fd{};
    fd.dwFileAttributes = Attributes(st);
    // The creation time is filled from st_ctim, the time of the last status change.
    fd.ftCreationTime = Split(ToFileTime(st.st_ctim));
    fd.ftLastAccessTime = Split(ToFileTime(st.st_atim));
    fd.ftLastWriteTime = Split(ToFileTime(st.st_mtim));
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    fd.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    fd.nFileSizeLow = static_cast<DWORD>(size);
    ceplat::CopyText(fd.cFileName, MAX_PATH, wide.c_str());
    listing.entries.push_back(fd);
  }
  if (listing.entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = listing.entries[0];
  // Entry 0 has just been handed out, so FindNextFileW goes on with entry 1.
  listing.next = 1;
  std::lock_guard<std::mutex> lock(g_findMutex);
  uintptr_t id = g_nextFind++;
  g_finds.emplace(id, std::move(listing));
  return reinterpret_cast<HANDLE>(id);
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
  // Held until the entry is copied, so a FindClose on another thread cannot free the listing
  // meanwhile.
  std::lock_guard<std::mutex> lock(g_findMutex);
  auto it = g_finds.find(reinterpret_cast<uintptr_t>(find));
  if (it == g_finds.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Listing& l = it->second;
  // `next` stays put at the end, so further calls keep answering ERROR_NO_MORE_FILES.
  if (l.next >= l.entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = l.entries[l.next++];
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  std::lock_guard<std::mutex> lock(g_findMutex);
  // Erasing frees the entries. An unknown or already closed handle erases nothing and is reported
  // as invalid.
  if (g_finds.erase(reinterpret_cast<uintptr_t>(find)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
