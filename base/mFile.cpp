/*
 * Implements a file handle with two modes, chosen once at open by MFILE_MAPPED and tested again on
 * each read, write, seek and tell. Mapped mode copies to and from one view of the file and moves
 * an offset inside it. Plain mode loops over system calls until the request is met, and its
 * position lives either in the record or in the descriptor, depending on the file type. Reads and
 * writes move the position only by what they report, so a failed call that returns 0 can be
 * repeated from the same place.
 */
#include "base/mFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "base/DebugPrint.h"
#include "ceplat/Fault.h"
#include "ceplat/FileIo.h"
#include "ceplat/Text.h"

namespace {

// Every platform step passes the fault-injection check first (tests make steps fail).
ssize_t StepRead(int fd, void* buffer, size_t count) {
  if (!ceplat::FileStepAllowed(ceplat::FileStep::Read)) {
    // A refused step sets errno as a real I/O failure would, so callers need no separate path for
    // it.
    errno = EIO;
    return -1;
  }
  return read(fd, buffer, count);
}

// Unlike StepRead this leaves the descriptor's own offset alone, so the record's plainPosition is
// the only position that counts for such a file.
ssize_t StepReadAt(int fd, void* buffer, size_t count, off_t offset) {
  if (!ceplat::FileStepAllowed(ceplat::FileStep::Read)) {
    errno = EIO;
    return -1;
  }
  return pread(fd, buffer, count, offset);
}

ssize_t StepWrite(int fd, const void* buffer, size_t count) {
  if (!ceplat::FileStepAllowed(ceplat::FileStep::Write)) {
    errno = EIO;
    return -1;
  }
  return write(fd, buffer, count);
}

ssize_t StepWriteAt(int fd, const void* buffer, size_t count, off_t offset) {
  if (!ceplat::FileStepAllowed(ceplat::FileStep::Write)) {
    errno = EIO;
    return -1;
  }
  return pwrite(fd, buffer, count, offset);
}

// Used for descriptors that hold their own position; a kept position is moved by SeekKept, which
// asks for the same Seek permission itself.
off_t StepSeek(int fd, off_t offset, int whence) {
  if (!ceplat::FileStepAllowed(ceplat::FileStep::Seek)) {
    errno = EIO;
    return -1;
  }
  return lseek(fd, offset, whence);
}

int StepSync(int fd) {
  if (!ceplat::FileStepAllowed(ceplat::FileStep::Sync)) {
    errno = EIO;
    return -1;
  }
  return fsync(fd);
}

// Counts the failures within one ReadPlain call, not consecutive ones: progress in between does
// not reset the count, and EINTR is not counted.
constexpr int kReadAttempts = 3;

bool IsMapped(const mFile* f) { return (f->flags & MFILE_MAPPED) != 0; }

// Plain mode on a regular file: the record keeps the position.
bool KeepsPosition(const mFile* f) { return f->plainPosition >= 0; }

// Positions stay below 0xFFFFFFFF, the value the device's seek reports failure with.
constexpr int64_t kPositionLimit = 0xFFFFFFFFll;

// Must agree with Protection: a shared writable mapping needs a descriptor opened for reading and
// writing, hence O_RDWR and not O_WRONLY.
int OpenFlags(uint32_t flags) { return (flags & MFILE_READ_ONLY) ? O_RDONLY : O_RDWR; }

int Protection(uint32_t flags) { return (flags & MFILE_READ_ONLY) ? PROT_READ : (PROT_READ | PROT_WRITE); }

// Opens the descriptor; directories are refused as the device refuses them.
int OpenDescriptor(const char16_t* path, int oflags, bool* regular = nullptr) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!ceplat::FileStepAllowed(ceplat::FileStep::Open)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  const int fd = ceplat::OpenFile(path, oflags, 0644);
  if (fd < 0) return -1;
  struct stat st;
  // A read-only open of a directory succeeds on Linux, so the type has to be checked on the open
  // descriptor.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  if (regular) *regular = S_ISREG(st.st_mode);
  return fd;
}

// Does not take over fd on failure: when null comes back the caller still has to close it. Fields
// not set here start at zero, and plainPosition starts at -1, which leaves the position with the
// descriptor until OpenPlain decides otherwise.
mFile* NewRecord(const char16_t* path, uint32_t flags, int fd) {
  auto* f = new (std::nothrow) mFile{};
  if (!f) return nullptr;
  f->flags = flags;
  f->file = fd;
  f->plainPosition = -1;
  ceplat::CopyText(f->path, sizeof f->path / sizeof f->path[0], path);
  return f;
}

// Mapped mode: maps the whole file. A zero-length file needs no view.
mFile* OpenMapped(const char16_t* path, uint32_t flags, int oflags) {
  const int fd = OpenDescriptor(path, oflags);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return nullptr;
  }
  const size_t length = static_cast<size_t>(st.st_size);
  void* view = nullptr;
  // mmap rejects a length of zero, so an empty file keeps a null view; reads then deliver 0 bytes
  // and writes are refused.
  if (length > 0) {
    // MAP_SHARED makes writes to the view reach the file; a private mapping would keep them in
    // this process.
    view = mmap(nullptr, length, Protection(flags), MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
      SetLastError(ceplat::ErrorFromErrno(errno));
      close(fd);
      return nullptr;
    }
  }
  mFile* f = NewRecord(path, flags, fd);
  if (!f) {
    if (view) munmap(view, length);
    close(fd);
    return nullptr;
  }
  f->mapping = length;
  f->view = static_cast<uint8_t*>(view);
  f->size = static_cast<uint32_t>(st.st_size);
  // By default the view is renewed only after more bytes than the whole file holds were delivered,
  // so one pass from start to end never triggers it.
  f->remapThreshold = f->size;
  return f;
}

mFile* OpenPlain(const char16_t* path, uint32_t flags, int oflags) {
  bool regular = false;
  const int fd = OpenDescriptor(path, oflags, &regular);
  if (fd < 0) return nullptr;
  mFile* f = NewRecord(path, flags, fd);
  if (!f) {
    close(fd);
    return nullptr;
  }
  // Other files (a terminal, a pipe) cannot be read at a position: their descriptor
  // keeps it.
  if (regular) f->plainPosition = 0;
  return f;
}

// Replaces the view by a fresh one of the same descriptor, so that the pages touched
// so far are given back. The old view stays when the new one cannot be made.
void Remap(mFile* f) {
  if (!f->view || f->mapping == 0) return;
  // The new view is made before the old one is released, so a failure leaves f->view usable.
  // Success may change the address, so no pointer into the view may be held across a read.
  void* fresh = mmap(nullptr, f->mapping, Protection(f->flags), MAP_SHARED, f->file, 0);
  if (fresh == MAP_FAILED) return;
  munmap(f->view, f->mapping);
  f->view = static_cast<uint8_t*>(fresh);
  f->bytesSinceMapping = 0;
}

uint32_t ReadMapped(mFile* f, void* buffer, uint32_t count) {
  // The comparison keeps the unsigned subtraction from wrapping. With size 100 and position 80, a
  // request for 50 bytes delivers 20; at position 100 it delivers 0.
  const uint32_t available = f->position < f->size ? f->size - f->position : 0;
  const uint32_t n = count > available ? available : count;
  if (n == 0) return 0;
  std::memcpy(buffer, f->view + f->position, n);
  f->position += n;
  f->bytesSinceMapping += n;
  // Runs after the copy, because the view may move. With a threshold of 100, two reads of 60 bytes
  // bring the count to 120, which renews the view and resets the count to 0.
  if (f->bytesSinceMapping > f->remapThreshold) Remap(f);
  return n;
}

uint32_t ReadPlain(mFile* f, void* buffer, uint32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  const bool kept = KeepsPosition(f);
  uint32_t total = 0;
  int failures = 0;
  while (total < count) {
    // plainPosition is advanced only after the loop, so each positioned call adds the bytes
    // already delivered. A short read simply leads to another call for the rest.
    const ssize_t got = kept ? StepReadAt(f->file, out + total, count - total, f->plainPosition + total)
                             : StepRead(f->file, out + total, count - total);
    if (got > 0) {
      total += static_cast<uint32_t>(got);
      continue;
    }
    if (got == 0) break;  // end of the file
    if (errno == EINTR) continue;
    SetLastError(ceplat::ErrorFromErrno(errno));
    // The retry goes on after the bytes already read, so earlier progress within the call is not
    // lost.
    if (++failures < kReadAttempts) continue;
    // Nothing is delivered: the position stays (or is put back) where the call found it.
    if (total > 0 && !kept) lseek(f->file, -static_cast<off_t>(total), SEEK_CUR);
    DebugPrint(u"{Warnning} mFile::Read Failed [%s][%d][%d]!!!!\n", f->path, static_cast<int>(count), 0);
    return 0;
  }
  // Also reached at the end of the file, where total may be less than count or 0; the position
  // then moves by the bytes delivered.
  if (kept) f->plainPosition += total;
  return total;
}

uint32_t WriteMapped(mFile* f, const void* buffer, uint32_t count) {
  if (count == 0) return 0;
  // The sum is taken in 64 bits because in 32 it could wrap and pass the range check: 0xFFFFFFF0 +
  // 0x20 would become 0x10.
  const uint64_t end = static_cast<uint64_t>(f->position) + count;
  // A mapping cannot grow, so a write must fit the length mapped at open, and it is refused whole
  // rather than cut short: at position 90 of a 100-byte file 10 bytes are accepted and 11 are not.
  // Storing into a read-only view would fault, hence the flag test.
  if ((f->flags & MFILE_READ_ONLY) || !f->view || end > f->mapping || end > 0xFFFFFFFFull) {
    DebugPrint(u"{Warnning} mFile::Write Failed [%s][%d]!!!!\n", f->path, static_cast<int>(count));
    return 0;
  }
  std::memcpy(f->view + f->position, buffer, count);
  f->position = static_cast<uint32_t>(end);
  if (f->position > f->size) f->size = f->position;
  return count;
}

uint32_t WritePlain(mFile* f, const void* buffer, uint32_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  const bool kept = KeepsPosition(f);
  uint32_t total = 0;
  while (total < count) {
    const ssize_t put = kept ? StepWriteAt(f->file, in + total, count - total, f->plainPosition + total)
                             : StepWrite(f->file, in + total, count - total);
    if (put > 0) {
      total += static_cast<uint32_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // A result of 0 leaves no errno to translate, so it gets a fixed error; treating it as a
    // failure also keeps the loop from spinning without progress.
    SetLastError(put < 0 ? ceplat::ErrorFromErrno(errno) : static_cast<DWORD>(ERROR_WRITE_FAULT));
    // Only the position is put back. If 30 of 100 bytes went out before the error, the call
    // returns 0 but those 30 bytes stay in the file.
    if (total > 0 && !kept) lseek(f->file, -static_cast<off_t>(total), SEEK_CUR);
    DebugPrint(u"{Warnning} mFile::Write Failed [%s][%d]!!!!\n", f->path, static_cast<int>(count));
    return 0;
  }
  if (kept) f->plainPosition += total;
  return total;
}

// Plain-mode move of a kept position: the same results as the descriptor's seek,
// with a system call only to learn the size for a seek to the end.
int SeekKept(mFile* f, int64_t offset, int whence) {
  if (!ceplat::FileStepAllowed(ceplat::FileStep::Seek)) {
    SetLastError(ceplat::ErrorFromErrno(EIO));
    return 0;
  }
  int64_t base = whence == SEEK_CUR ? f->plainPosition : 0;
  if (whence == SEEK_END) {
    struct stat st;
    if (fstat(f->file, &st) != 0) {
      SetLastError(ceplat::ErrorFromErrno(errno));
      return 0;
    }
    base = st.st_size;
  }
  // An offset past the end of the file is accepted, as lseek accepts it. From position 10, a move
  // of -20 gives -10 and is refused with the position unchanged.
  const int64_t after = base + offset;
  if (after < 0) {
    SetLastError(ceplat::ErrorFromErrno(EINVAL));
    return 0;
  }
  if (after >= kPositionLimit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  f->plainPosition = after;
  return 1;
}

// Plain-mode move of the descriptor's position; positions stay within 32 bits.
int SeekPlain(mFile* f, off_t offset, int whence) {
  if (KeepsPosition(f)) return SeekKept(f, offset, whence);
  // Remembered because the limit can only be checked after the descriptor has moved; a move that
  // lands too far is then undone.
  const off_t before = lseek(f->file, 0, SEEK_CUR);
  const off_t after = StepSeek(f->file, offset, whence);
  if (after < 0) {
    SetLastError(ceplat::ErrorFromErrno(errno));
    return 0;
  }
  if (after >= static_cast<off_t>(kPositionLimit)) {
    if (before >= 0) lseek(f->file, before, SEEK_SET);
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return 1;
}

}  // namespace

mFile* mFile::Create(const char16_t* path, uint32_t flags) {
  // Without MFILE_CREATE_ALWAYS, O_EXCL makes an existing file an error, and the test and the
  // creation are one atomic step.
  const int oflags = OpenFlags(flags) | O_CREAT | ((flags & MFILE_CREATE_ALWAYS) ? O_TRUNC : O_EXCL);
  return (flags & MFILE_MAPPED) ? OpenMapped(path, flags, oflags) : OpenPlain(path, flags, oflags);
}

mFile* mFile::Open(const char16_t* path, uint32_t flags) {
  const int oflags = OpenFlags(flags);
  if (flags & MFILE_MAPPED) return OpenMapped(path, flags, oflags);
  mFile* f = OpenPlain(path, flags, oflags);
  if (!f) {
    DebugPrint(u"mFile::Open(Windows/File) [%s] Failed : %d\n", path, static_cast<int>(GetLastError()));
  }
  return f;
}

void mFile::Close(mFile* f) {
  if (!f) return;
  // The length passed must be the one mapped, which is why it is kept in f->mapping; an empty
  // mapped file and plain mode have no view to release.
  if (f->view) munmap(f->view, f->mapping);
  close(f->file);
  delete f;
}

uint32_t mFile::Read(mFile* f, void* buffer, uint32_t count) {
  if (!f || !buffer || count == 0) return 0;
  return IsMapped(f) ? ReadMapped(f, buffer, count) : ReadPlain(f, buffer, count);
}

uint32_t mFile::Write(mFile* f, const void* buffer, uint32_t count) {
  if (!f || !buffer || count == 0) return 0;
  return IsMapped(f) ? WriteMapped(f, buffer, count) : WritePlain(f, buffer, count);
}

int mFile::Seek(mFile* f, uint32_t offset) {
  if (!f) return 0;
  if (!IsMapped(f)) return SeekPlain(f, static_cast<off_t>(offset), SEEK_SET);
  // Mapped mode refuses offsets past the end, unlike plain mode; an offset equal to the size is
  // valid, and the next read there returns 0.
  if (offset > f->size) {
    DebugPrint(u"{Warnning} mFile::Seek Failed [%s][%d]!!!!\n", f->path, static_cast<int>(offset));
    return 0;
  }
  f->position = offset;
  return 1;
}

int mFile::SeekCurrent(mFile* f, int32_t delta) {
  if (!f) return 0;
  if (!IsMapped(f)) return SeekPlain(f, static_cast<off_t>(delta), SEEK_CUR);
  // Unsigned wraparound handles negative moves: 10 with -4 gives 6, while 2 with -4 gives
  // 0xFFFFFFFE, which the size check below rejects.
  const uint32_t target = f->position + static_cast<uint32_t>(delta);
  if (target > f->size) {
    DebugPrint(u"{Warnning} mFile::SeekCurrent Failed [%s][%d]!!!!\n", f->path, static_cast<int>(delta));
    return 0;
  }
  f->position = target;
  return 1;
}

int mFile::SeekEnd(mFile* f) {
  if (!f) return 0;
  if (!IsMapped(f)) return SeekPlain(f, 0, SEEK_END);
  f->position = f->size;
  return 1;
}

uint32_t mFile::Tell(mFile* f) {
  if (!f) return 0;
  if (IsMapped(f)) return f->position;
  if (KeepsPosition(f)) return static_cast<uint32_t>(f->plainPosition);
  // Fails on a descriptor that cannot seek, such as a pipe; 0xFFFFFFFF is then returned, a value
  // the seeks here never leave as a position.
  const off_t at = lseek(f->file, 0, SEEK_CUR);
  return at < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(at);
}

uint32_t mFile::GetSize(mFile* f) {
  if (!f) return 0;
  struct stat st;
  // Asks the descriptor in both modes, so the result is the file's current size and not the size
  // recorded at mapping. A result of 0 means either an empty file or a failure.
  if (fstat(f->file, &st) != 0) return 0;
  return static_cast<uint32_t>(st.st_size);
}

int mFile::Flush(mFile* f) {
  if (!f) return 0;
  // Nothing is synced in mapped mode: written bytes are already in the shared view, and the system
  // writes them back in its own time.
  if (IsMapped(f)) return 1;
  if (StepSync(f->file) != 0) {
    SetLastError(ceplat::ErrorFromErrno(errno));
    return 0;
  }
  return 1;
}

int mFile::Delete(const char16_t* path) { return path ? DeleteFileW(path) : 0; }

int mFile::Exists(const char16_t* path) { return path && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0; }

int mFile::Move(const char16_t* from, const char16_t* to) { return from && to ? MoveFileW(from, to) : 0; }

void mFile::SetRemapThreshold(mFile* f, uint32_t threshold) {
  // Ignored in plain mode. A threshold of 0 renews the view after each read that delivers bytes;
  // 0xFFFFFFFF never does.
  if (f && IsMapped(f)) f->remapThreshold = threshold;
}
