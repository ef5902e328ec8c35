// mFile: the file handle of every deliverable. Plain mode reads and writes through
// the file system; mapped mode maps the whole file and serves reads from the view.
// Every operation accepts a null handle and then does nothing and returns 0.
// On a regular file plain mode keeps its position in the record: a seek costs no
// system call and a read or write is one positioned call at the kept position.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
  MFILE_READ_ONLY = 1,      // read-only, shared reading; otherwise read-write, no sharing
  MFILE_CREATE_ALWAYS = 2,  // Create only: replace an existing file instead of failing
  MFILE_MAPPED = 4,         // memory-mapped mode
};

struct mFile {
  uint32_t flags;              // the open flags, unchanged
  int file;                    // descriptor
  size_t mapping;              // mapped mode: length of the mapping; otherwise 0
  uint8_t* view;               // mapped mode: the view of the whole file
  uint32_t size;               // mapped mode: size when mapped, raised by writes
  uint32_t position;           // mapped mode: offset into the view
  uint32_t bytesSinceMapping;  // mapped mode: bytes delivered since the view was made
  uint32_t remapThreshold;     // mapped mode: re-map once more than this was delivered
  char16_t path[256];          // for messages
  int64_t plainPosition;       // plain mode on a regular file: the position; otherwise -1 (the descriptor's)

  static mFile* Create(const char16_t* path, uint32_t flags);
  static mFile* Open(const char16_t* path, uint32_t flags);
  static void Close(mFile* f);
  static uint32_t Read(mFile* f, void* buffer, uint32_t count);
  static uint32_t Write(mFile* f, const void* buffer, uint32_t count);
  static int Seek(mFile* f, uint32_t offset);
  static int SeekCurrent(mFile* f, int32_t delta);
  static int SeekEnd(mFile* f);
  static uint32_t Tell(mFile* f);
  static uint32_t GetSize(mFile* f);
  static int Flush(mFile* f);
  static int Delete(const char16_t* path);
  static int Exists(const char16_t* path);
  static int Move(const char16_t* from, const char16_t* to);
  static void SetRemapThreshold(mFile* f, uint32_t threshold);
};
