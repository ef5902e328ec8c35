// The archive rebuild: parcel files taken, the directory blocks rewritten, the new
// archive copied in 2,000,000-byte chunks, checked, and put in place of the old one.
#include "parceldata/ArchiveRebuild.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/DebugPrint.h"
#include "base/Lock.h"
#include "ceplat/FileIo.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "parceldata/DalInternal.h"

namespace tessel {

namespace {

// Caps each read and sizes the one buffer that the copy steps share, so memory use doesn't grow
// with the archive.
constexpr uint32_t kChunk = 2000000;
constexpr uint32_t kDateOffset = 77;
constexpr uint32_t kProtectionOffset = 112;
constexpr uint32_t kDescriptorOffset = 408;
constexpr uint32_t kEncipheredBytes = 48;
// Marks a directory record without a block. It is also why a moved offset may be at most
// 0xFFFFFFFE: one more would read as this marker.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Bytes are put together low byte first, so the result doesn't depend on the processor's byte
// order or on the alignment of p.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | static_cast<uint32_t>(Get16(p + 2)) << 16; }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int Tick() { return static_cast<int>(GetTickCount()); }

// One parcel file taken for the rebuild.
struct UpdateNode {
  ParcelId id{};
  // Position and size of the block in the present archive. RewriteDirectories needs the nodes in
  // ascending oldOffset.
  uint32_t oldOffset = 0, oldSize = 0;
  uint32_t oldStamp = 0, oldGeneration = 0;
  // Size of the block without the 8-byte head of the parcel file. CopyParcel compares it, the
  // stamp and the generation when it reads the file again.
  uint32_t newSize = 0;
  uint32_t newStamp = 0, newGeneration = 0;
  std::u16string file;
};

// A directory block as read, with the number of records the grid gives it.
struct DirBlock {
  uint32_t offset = 0;
  // May be less than the grid's cell count when the block is short. RewriteDirectories loops up to
  // this number and so stays inside bytes.
  uint32_t records = 0;
  std::vector<uint8_t> bytes;
};

bool Cancelled(const volatile int32_t* cancel) { return cancel && *cancel != 0; }

void Report(DalProgressCallback cb, int32_t step) {
  if (cb) cb(step);
}

// Must stay in step with ParseName, which accepts just this form. Level 3 with cells 1,2, 0,5, 7,4
// gives "3_1_2_0_5_7_4.pc".
std::u16string ParcelFileName(const ParcelId& id) {
  return ceplat::FormatString(u"%d_%d_%d_%d_%d_%d_%d.pc", id.level & 0xFF, id.col1, id.row1, id.col2, id.row2, id.col3,
                              id.row3);
}

std::u16string WithSeparator(const char16_t* folder) {
  std::u16string f(folder);
  // An empty folder stays empty rather than turning into "\", which would name the root.
  if (!f.empty() && f.back() != u'\\' && f.back() != u'/') f += u'\\';
  return f;
}

// "level_c1_r1_c2_r2_c3_r3.pc" as the module writes it: seven plain decimal numbers
// 0..255 (no leading zeros, so that one parcel has one name).
bool ParseName(const char16_t* name, ParcelId* id) {
  // Seven numbers are read in the order level, col1, row1, col2, row2, col3, row3, the order in
  // which ParcelFileName writes them.
  uint32_t v[7] = {};
  const char16_t* p = name;
  for (int n = 0; n < 7; ++n) {
    if (*p < u'0' || *p > u'9') return false;
    // A lone "0" passes, but "07" is refused: it would give the same parcel as "7", and two files
    // could then claim one block.
    if (*p == u'0' && p[1] >= u'0' && p[1] <= u'9') return false;
    int digits = 0;
    while (*p >= u'0' && *p <= u'9') {
      // The limit of three digits keeps the value at 999 or less, so the sum can't overflow before
      // the range check below.
      if (++digits > 3) return false;
      v[n] = v[n] * 10 + static_cast<uint32_t>(*p - u'0');
      ++p;
    }
    if (v[n] > 255) return false;
    // The underscore is required and stepped over after the first six numbers. After the seventh,
    // p is left on the dot.
    if (n < 6 && *p++ != u'_') return false;
  }
  // The tests run left to right and stop at the first mismatch, so nothing is read past the
  // terminator of a short name. Setting bit 0x20 lets ".PC" match as well.
  if (p[0] != u'.' || (p[1] | 0x20) != u'p' || (p[2] | 0x20) != u'c' || p[3] != 0) return false;
  *id = ParcelId{static_cast<uint16_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
                 static_cast<uint8_t>(v[3]),  static_cast<uint8_t>(v[4]), static_cast<uint8_t>(v[5]),
                 static_cast<uint8_t>(v[6])};
  return true;
}

// A parcel file's head and block; false for a file under 8 bytes, one that cannot be
// read, or a block the reader would refuse.
bool ReadParcelFile(const std::u16string& path, int vertexSize, uint32_t* stamp, uint32_t* generation,
                    std::unique_ptr<uint8_t[]>* block, uint32_t* size) {
  // Layout of the file: 4 bytes stamp, 4 bytes generation, then the block up to the end. The three
  // numbers are already set when validation fails, so a caller may use them only after a true
  // result.
  mFile* f = mFile::Open(path.c_str(), MFILE_READ_ONLY);
  if (!f) return false;
  const uint32_t fileSize = mFile::GetSize(f);
  uint8_t head[8];
  // The strict comparison refuses a file that is a head alone, so a block has at least one byte
  // and the subtraction below can't wrap.
  bool ok = fileSize > 8 && mFile::Read(f, head, 8) == 8;
  if (ok) {
    block->reset(new (std::nothrow) uint8_t[fileSize - 8]);
    ok = *block && mFile::Read(f, block->get(), fileSize - 8) == fileSize - 8;
  }
  mFile::Close(f);
  if (!ok) return false;
  *stamp = Get32(head);
  *generation = Get32(head + 4);
  *size = fileSize - 8;
  return parcelblock::Validate(parcelblock::Span{block->get(), *size}, vertexSize);
}

// Every directory block in index order: levels 0..8, tier-1 cells row by row, tier-2
// cells row by row. Each is read under the file lock.
bool ReadDirectories(DalMgr* m, std::vector<DirBlock>* out) {
  // The order of these loops matters: RewriteDirectories expects each block to start where the one
  // before it ended, and Run writes them out in the order of this list.
  for (int level = 0; level <= 8; ++level) {
    const LevelGeometry& g = m->geo[level];
    if (!g.present) continue;
    for (uint32_t r1 = 0; r1 < g.rows1; ++r1) {
      for (uint32_t c1 = 0; c1 < g.cols1; ++c1) {
        const uint8_t* t1 = m->index.data() + g.tier1Offset + static_cast<size_t>(m->entry1) * (c1 + g.cols1 * r1);
        // A zero here means that the tier-1 cell has no tier-2 table, so the table offset at t1 +
        // 2 is not followed.
        if (!Get16(t1 + 6)) continue;
        for (uint32_t r2 = 0; r2 < g.rows2; ++r2) {
          for (uint32_t c2 = 0; c2 < g.cols2; ++c2) {
            const uint8_t* t2 = m->index.data() + Get32(t1 + 2) + static_cast<size_t>(m->entry2) * (c2 + g.cols2 * r2);
            const uint32_t size = Get16(t2 + 4);
            if (!size) continue;
            DirBlock d;
            d.offset = Get32(t2);
            // A block is a 4-byte head and 16-byte records. A size of 100 gives (100 - 4) / 16 = 6
            // records, even if the grid has more cells. A size under 4 gives 0 instead of
            // wrapping.
            d.records = std::min(g.cols3 * g.rows3, size >= 4 ? (size - 4) / 16 : 0u);
            d.bytes.resize(size);
            LockEnter(&m->fileLock);
            // Seek and read share the file's one position, so both must happen under a single hold
            // of the lock, or another reader could move the position in between.
            const bool ok = mFile::Seek(m->file, d.offset) && mFile::Read(m->file, d.bytes.data(), size) == size;
            LockLeave(&m->fileLock);
            if (!ok) {
              DebugPrint(u"{Dal} ApplyUpdates: directory block at %d unreadable\n", static_cast<int>(d.offset));
              return false;
            }
            out->push_back(std::move(d));
          }
        }
      }
    }
  }
  return true;
}

// Checks the layout the merge relies on and rewrites the records in place. The
// directory blocks must lie one after another from the first (`*first`, `*length`
// bytes in all) inside the archive and below every parcel block; the updated blocks
// must lie inside the archive, each found by a record, none overlapping another
// parcel's block. A record of an updated parcel gets its new size, stamp and
// generation; every record behind updated blocks moves by their growth.
bool RewriteDirectories(std::vector<DirBlock>& dirs, const std::vector<UpdateNode>& nodes, uint64_t fileSize,
                        uint32_t* first, uint32_t* length) {
  // The records are changed while they are being checked, so after a false result dirs may be
  // partly rewritten and must be thrown away, as Run does.
  if (dirs.empty()) return false;
  // Ends are added up in 64 bits, so a sum beyond 4 GB fails the size check instead of wrapping to
  // a small number.
  uint64_t end = dirs.front().offset;
  for (const DirBlock& d : dirs) {
    if (d.offset != end) return false;
    end += d.bytes.size();
  }
  if (end > fileSize) return false;
  // Running totals, one entry longer than nodes. If the first block grows by 60 and the second
  // shrinks by 20, growth is {0, 60, 40}.
  std::vector<int64_t> growth(nodes.size() + 1, 0);  // growth of the nodes below index i
  uint64_t below = end;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const UpdateNode& n = nodes[i];
    // Starting from the end of the directories, each node must begin at or after the end of the
    // previous one. This also enforces the sorted order that the binary search needs, and keeps
    // the gap lengths in Run from going negative.
    if (n.oldOffset < below || n.oldOffset + static_cast<uint64_t>(n.oldSize) > fileSize) return false;
    below = n.oldOffset + static_cast<uint64_t>(n.oldSize);
    growth[i + 1] = growth[i] + static_cast<int64_t>(n.newSize) - static_cast<int64_t>(n.oldSize);
  }
  std::vector<bool> found(nodes.size(), false);
  const auto byOffset = [](const UpdateNode& n, uint64_t offset) { return n.oldOffset < offset; };
  for (DirBlock& d : dirs) {
    for (uint32_t k = 0; k < d.records; ++k) {
      uint8_t* r = d.bytes.data() + 4 + 16 * k;
      const uint32_t offset = Get32(r), size = Get32(r + 4);
      // An empty record keeps its bytes as they are. It has no block to move.
      if (offset == kNone || size == 0) continue;
      if (offset < end) return false;
      // i is the first node at or after this offset, which is also the number of nodes lying
      // wholly before the record's block.
      const size_t i =
          static_cast<size_t>(std::lower_bound(nodes.begin(), nodes.end(), offset, byOffset) - nodes.begin());
      const bool same = i < nodes.size() && nodes[i].oldOffset == offset;
      // Another parcel's block must not reach into an updated one, nor start inside one.
      if (i > 0 && offset < nodes[i - 1].oldOffset + static_cast<uint64_t>(nodes[i - 1].oldSize)) return false;
      const size_t next = same ? i + 1 : i;
      if (!same && next < nodes.size() && offset + static_cast<uint64_t>(size) > nodes[next].oldOffset) return false;
      if (same) {
        // The directory must agree with the size that the node was taken with. Otherwise the wrong
        // number of old bytes would be left out of the copy.
        if (size != nodes[i].oldSize) return false;
        found[i] = true;
        Put32(r + 4, nodes[i].newSize);
        Put32(r + 8, nodes[i].newStamp);
        Put32(r + 12, nodes[i].newGeneration);
      }
      // Only nodes before the block count, so an updated block is not moved by its own growth.
      // With nodes at 1000 (200 bytes growing to 260) and 5000, a record at 3000 has i = 1 and
      // moves to 3060, and the one at 5000 moves to 5060.
      const int64_t moved = static_cast<int64_t>(offset) + growth[i];
      if (moved < 0 || moved > kNone - 1) return false;
      Put32(r, static_cast<uint32_t>(moved));
    }
  }
  // A node that no record points to would put a new block into the archive that no directory
  // describes, so the merge is refused.
  if (std::find(found.begin(), found.end(), false) != found.end()) return false;
  *first = dirs.front().offset;
  *length = static_cast<uint32_t>(end - dirs.front().offset);
  return true;
}

// The merge: "__korea.vma" (the rewritten directory blocks) in the work folder's
// "map\", then "_Korea.vma" in the work folder.
class Merge {
 public:
  Merge(DalMgr* mgr, std::u16string workFolder, DalProgressCallback cb, const volatile int32_t* cancel)
      : mgr_(mgr), work_(std::move(workFolder)), cb_(cb), cancel_(cancel) {}
  // Closes the output of a run that stopped halfway. A successful Run has closed it already and
  // set out_ to null.
  ~Merge() { mFile::Close(out_); }

  // The caller must hold a module guard, so that the manager isn't swapped during the copy, and
  // must pass the nodes sorted by oldOffset. Everything is checked before the first file is
  // created. The result is a new file beside the archive; the archive itself is only read.
  bool Run(const std::vector<UpdateNode>& nodes, uint32_t newestStamp) {
    if (nodes.empty()) return false;
    std::vector<DirBlock> dirs;
    uint32_t first = 0, length = 0;
    if (!ReadDirectories(mgr_, &dirs)) return false;
    if (!RewriteDirectories(dirs, nodes, mgr_->fileSize, &first, &length)) {
      DebugPrint(u"{Dal} ApplyUpdates: the archive's layout does not allow a merge\n");
      return false;
    }
    int64_t total = static_cast<int64_t>(mgr_->fileSize);
    for (const UpdateNode& n : nodes) total += static_cast<int64_t>(n.newSize) - n.oldSize;
    // Offsets in the directory are 32-bit, so the new archive has to stay within that range. The
    // sum is signed because blocks may shrink.
    if (total <= 0 || total > kNone) return false;
    total_ = static_cast<double>(total);
    buffer_.reset(new (std::nothrow) uint8_t[kChunk]);
    if (!buffer_) return false;

    const std::u16string dirPath = work_ + u"map\\__korea.vma";
    DebugPrint(u"modifying offset...%d\n", Tick());
    mFile* dir = mFile::Create(dirPath.c_str(), MFILE_CREATE_ALWAYS);
    bool ok = dir != nullptr;
    for (const DirBlock& d : dirs) {
      const auto size = static_cast<uint32_t>(d.bytes.size());
      // After one failed write the others are skipped, but the loop still runs out, so that the
      // file is closed below before the return.
      if (!ok || mFile::Write(dir, d.bytes.data(), size) != size) ok = false;
    }
    mFile::Close(dir);
    if (!ok) return false;

    out_ = mFile::Create((work_ + u"_Korea.vma").c_str(), MFILE_CREATE_ALWAYS);
    if (!out_) return false;
    Report(cb_, 10);
    DebugPrint(u"Making VMA...%d\n", Tick());
    // The output is written strictly front to back: header and index, directories, then gaps and
    // parcels in turn. The directories keep their total length, so the first parcel area starts at
    // the same offset as before.
    if (!CopyArchive(0, first, true) || !CopyDirectories(dirPath, length)) return false;
    uint32_t at = first + length;
    for (const UpdateNode& n : nodes) {
      // Copies the untouched bytes up to the old block, then puts the new block in its place. With
      // at = 2500 and an old block of 300 bytes at 4000, 1500 bytes are copied and at becomes
      // 4300, which leaves the old block out.
      if (!CopyArchive(at, n.oldOffset - at, true) || !CopyParcel(n)) return false;
      at = n.oldOffset + n.oldSize;
    }
    if (!CopyArchive(at, static_cast<uint32_t>(mgr_->fileSize - at), true)) return false;
    Report(cb_, 95);
    // The header is stamped last because it seeks back in the output, while Put relies on the file
    // position standing at the end.
    if (!StampHeader(newestStamp) || !mFile::Flush(out_)) return false;
    mFile::Close(out_);
    out_ = nullptr;
    return true;
  }

 private:
  int32_t Percent() const {
    // The copy fills the range from 10 to 95: with half of the bytes written this gives 0.5 * 85 +
    // 10 = 52. Run itself reports the values at both ends.
    const auto p = static_cast<int32_t>(static_cast<double>(written_) / total_ * 85 + 10);
    return p > 95 ? 95 : p;
  }

  bool Put(const uint8_t* data, uint32_t size) {
    if (mFile::Write(out_, data, size) != size) return false;
    // Counts bytes of the new archive, including directories and parcels, so that it can be set
    // against total_. The header stamping bypasses Put because it overwrites bytes already
    // counted.
    written_ += size;
    return true;
  }

  // Archive bytes [start, start + length), read under the file lock a chunk at a time.
  bool CopyArchive(uint32_t start, uint32_t length, bool progress) {
    uint32_t done = 0;
    while (done < length) {
      if (progress) Report(cb_, Percent());
      // Checked before each chunk, so a cancel takes effect after at most 2,000,000 more bytes.
      if (Cancelled(cancel_)) return false;
      const uint32_t n = std::min(kChunk, length - done);
      // The lock is taken for one chunk at a time and is free during the write, so map reads from
      // the same file can go on between chunks.
      LockEnter(&mgr_->fileLock);
      const bool ok = mFile::Seek(mgr_->file, start + done) && mFile::Read(mgr_->file, buffer_.get(), n) == n;
      LockLeave(&mgr_->fileLock);
      if (!ok || !Put(buffer_.get(), n)) return false;
      done += n;
    }
    if (progress && length) Report(cb_, Percent());
    return true;
  }

  bool CopyDirectories(const std::u16string& path, uint32_t length) {
    mFile* dir = mFile::Open(path.c_str(), MFILE_READ_ONLY);
    // The work file must have the exact length of the old directory area, since a different one
    // would shift the parcels behind it away from their rewritten offsets.
    bool ok = dir && mFile::GetSize(dir) == length;
    for (uint32_t done = 0; ok && done < length;) {
      const uint32_t n = std::min(kChunk, length - done);
      ok = !Cancelled(cancel_) && mFile::Read(dir, buffer_.get(), n) == n && Put(buffer_.get(), n);
      done += n;
    }
    mFile::Close(dir);
    return ok;
  }

  // The parcel file read again: it must still be the file that was taken.
  bool CopyParcel(const UpdateNode& n) {
    if (Cancelled(cancel_)) return false;
    std::unique_ptr<uint8_t[]> block;
    uint32_t stamp = 0, generation = 0, size = 0;
    // The directory records with the size, stamp and generation are already written by now. A file
    // that changed since then would no longer match them.
    if (!ReadParcelFile(n.file, mgr_->vertexSize, &stamp, &generation, &block, &size) || stamp != n.newStamp ||
        generation != n.newGeneration || size != n.newSize) {
      DebugPrint(u"{Dal} ApplyUpdates: %s changed during the merge\n", n.file.c_str());
      return false;
    }
    return Put(block.get(), size);
  }

  // The newest stamp as the data date "yyyy/mm/dd/hh" (a NUL after it); an
  // enciphered archive gets the protection word of the new date and its descriptor
  // enciphered again under it.
  bool StampHeader(uint32_t stamp) {
    // The stamp holds the year since 2000 from bit 22, the month in bits 18 to 21, the day in 13
    // to 17 and the hour in 8 to 12. So 0x060DE900 gives 24, 3, 15 and 9, written as
    // "2024/03/15/09". The low 8 bits are not used here.
    const int year = static_cast<int>(stamp >> 22) + 2000;
    const int month = static_cast<int>(stamp >> 18 & 0xF);
    const int day = static_cast<int>(stamp >> 13 & 0x1F);
    const int hour = static_cast<int>(stamp >> 8 & 0x1F);
    char date[16] = {};
    std::snprintf(date, sizeof date, "%04d/%02d/%02d/%02d", year, month, day, hour);
    // 14 bytes are the 13 characters of the date and its terminator.
    if (!mFile::Seek(out_, kDateOffset) || mFile::Write(out_, date, 14) != 14) return false;
    // Packs the format version for comparison: 1.4.5 becomes 10405. Below that, or with a zero low
    // byte in the protection word, the date is all that has to change.
    const int version = mgr_->fmtMajor * 10000 + mgr_->fmtMinor * 100 + mgr_->fmtPatch;
    if (version < 10405 || (mgr_->protection & 0xFF) == 0) return true;
    vmacipher::KeyBase base{};
    if (vmacipher::ReadKeyBaseSetting(&base) == vmacipher::SettingState::Malformed) return false;
    uint8_t descriptor[kEncipheredBytes];
    LockEnter(&mgr_->fileLock);
    // The descriptor comes from the present archive, as it has to match the protection word held
    // by the manager.
    const bool ok = mFile::Seek(mgr_->file, kDescriptorOffset) &&
                    mFile::Read(mgr_->file, descriptor, kEncipheredBytes) == kEncipheredBytes;
    LockLeave(&mgr_->fileLock);
    if (!ok) return false;
    // Works on the descriptor in place and returns the new protection word. The two belong
    // together, so both are written below, and a failure of either fails the merge.
    const uint32_t word = vmacipher::Reencipher(descriptor, mgr_->protection, year, month, day, hour, base);
    uint8_t wordBytes[4];
    Put32(wordBytes, word);
    return mFile::Seek(out_, kProtectionOffset) && mFile::Write(out_, wordBytes, 4) == 4 &&
           mFile::Seek(out_, kDescriptorOffset) && mFile::Write(out_, descriptor, kEncipheredBytes) == kEncipheredBytes;
  }

  DalMgr* mgr_;
  std::u16string work_;
  DalProgressCallback cb_;
  const volatile int32_t* cancel_;
  mFile* out_ = nullptr;
  std::unique_ptr<uint8_t[]> buffer_;
  // Starts at 1 so that Percent never divides by zero. Run puts the real size here before the
  // first copy.
  double total_ = 1;
  uint64_t written_ = 0;
};

// Managers kept for blocks still held (deleted with the library at the latest).
struct RetiredManagers {
  std::mutex mutex;
  // Owns its managers. Each one is out of use by the program but still has locked blocks in its
  // cache, and ReleaseRetired deletes it when the last one is given back.
  std::vector<DalMgr*> list;
  ~RetiredManagers() {
    for (DalMgr* m : list) delete m;
  }
};
RetiredManagers g_retired;

// One rebuild at a time: the work files have fixed names.
std::mutex g_running;

// What the program set on the manager, carried over to the re-opened one.
struct ManagerSettings {
  uint8_t keptFlag = 0;
  uint32_t limit = 0, reserve = 0;
  bool memoryMode = false;
  DalMemoryCallback memoryCallback = nullptr;
  uint32_t memoryArgument = 0;
  DalProgressCallback progress = nullptr;

  // Must run while the old manager still exists, that is before Retire, which may delete it at
  // once.
  explicit ManagerSettings(DalMgr* m) {
    LockEnter(&m->cacheLock);
    keptFlag = m->keptFlag;
    limit = m->limit;
    reserve = m->reserve;
    memoryMode = m->memoryMode;
    memoryCallback = m->callback;
    memoryArgument = m->callbackArgument;
    progress = m->progress;
    LockLeave(&m->cacheLock);
  }
  void ApplyTo(DalMgr* m) const {
    LockEnter(&m->cacheLock);
    m->keptFlag = keptFlag;
    m->limit = limit;
    m->reserve = reserve;
    m->memoryMode = memoryMode;
    m->callback = memoryCallback;
    m->callbackArgument = memoryArgument;
    m->progress = progress;
    LockLeave(&m->cacheLock);
  }
};

}  // namespace

int32_t ArchiveRebuild::ApplyAll(Dal* dal, const volatile int32_t* cancel) {
  if (!dal->path[0]) return 0;
  // The manager swap takes the module's guard exclusively, which a thread already
  // inside a module call cannot do.
  if (ModuleGuardHeld()) {
    DebugPrint(u"{Dal} ApplyUpdates: called from inside a module call\n");
    return 0;
  }
  // Doesn't wait: a second caller gets 0 straight away. The lock is held to the end of the
  // function, so it also covers the check and the replace.
  std::unique_lock<std::mutex> running(g_running, std::try_to_lock);
  if (!running.owns_lock()) {
    DebugPrint(u"{Dal} ApplyUpdates: a rebuild runs already\n");
    return 0;
  }
  DalProgressCallback cb = nullptr;
  uint64_t serial = 0;
  std::u16string folder;
  std::vector<UpdateNode> nodes;
  {
    // Shared access is enough while the archive is only read, and other module calls can go on
    // during the long copy. The guard ends with this block, since the exclusive one is taken
    // further down.
    SharedGuard guard;
    DalMgr* m = dal->mgr;
    if (!m) return 0;
    cb = m->progress;
    // Serial and folder are copied because the manager may be gone once the guard is released. The
    // serial later tells whether it is still the same one.
    serial = m->serial;
    folder = m->folder;
    const std::u16string mapFolder = folder + u"map\\";
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((mapFolder + u"*.pc").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    if (names.empty()) return 0;

    ULARGE_INTEGER freeBytes{};
    if (!GetDiskFreeSpaceExW(folder.empty() ? u"\\" : folder.c_str(), &freeBytes, nullptr, nullptr)) {
      Report(cb, -1);
      return 0;
    }
    // Asks for a tenth more than the archive's size: an archive of 1,000,000,000 bytes needs
    // 1,100,000,000 free. The code -2 tells the callback of missing space, -1 of other failures.
    if (1.1 * static_cast<double>(m->fileSize) > static_cast<double>(freeBytes.QuadPart)) {
      Report(cb, -2);
      return 0;
    }

    DebugPrint(u"checking update files...%d\n", Tick());
    uint32_t newest = 0;
    for (const std::u16string& name : names) {
      ParcelId id{};
      if (!ParseName(name.c_str(), &id)) continue;
      ParcelAddress a;
      // A file for a parcel that the archive doesn't have is passed over: the merge replaces
      // existing blocks and adds no records.
      if (m->AddressById(id, nullptr, &a) != 1) continue;
      UpdateNode n;
      std::unique_ptr<uint8_t[]> block;
      n.file = mapFolder + name;
      if (!ReadParcelFile(n.file, m->vertexSize, &n.newStamp, &n.newGeneration, &block, &n.newSize)) {
        DebugPrint(u"{Dal} ApplyUpdates: %s refused\n", name.c_str());
        continue;
      }
      // Takes a file only if its stamp is newer and its generation has the same hundreds: 1203 and
      // 1250 both give 12 and match, while 1301 gives 13 and is skipped.
      if (a.stamp >= n.newStamp || a.generation / 100 != n.newGeneration / 100) continue;
      n.id = id;
      n.oldOffset = a.offset;
      n.oldSize = a.size;
      n.oldStamp = a.stamp;
      n.oldGeneration = a.generation;
      newest = std::max(newest, n.newStamp);
      nodes.push_back(std::move(n));
    }
    Report(cb, 1);
    // No file holds anything newer, so the files are removed and the call counts as a success
    // without touching the archive.
    if (nodes.empty()) {
      DalTable(dal)->RemoveUpdateFiles(dal, 0);
      Report(cb, 100);
      return 1;
    }

    DebugPrint(u"sorting offset...%d\n", Tick());
    std::sort(nodes.begin(), nodes.end(),
              [](const UpdateNode& a, const UpdateNode& b) { return a.oldOffset < b.oldOffset; });
    if (Cancelled(cancel)) {
      Report(cb, -1);
      return 0;
    }
    Report(cb, 5);
    Merge merge(m, folder, cb, cancel);
    if (!merge.Run(nodes, newest)) {
      Report(cb, -1);
      return 0;
    }
  }

  // The new archive must open, with the updated records, before it replaces anything.
  const std::u16string work = folder + u"_Korea.vma";
  {
    // Lives in a block of its own so that it is destroyed before the file it opened is moved over
    // the old archive.
    DalMgr scratch;
    bool ok = scratch.Open(work.c_str(), false) == 0;
    for (const UpdateNode& n : nodes) {
      ParcelAddress a;
      ok = ok && scratch.AddressById(n.id, nullptr, &a) == 1 && a.size == n.newSize && a.stamp == n.newStamp &&
           a.generation == n.newGeneration;
    }
    if (!ok) {
      DebugPrint(u"{Dal} ApplyUpdates: the new archive does not open\n");
      Report(cb, -1);
      return 0;
    }
  }
  // A stop of the update thread (its flag is the cancel flag) replaces nothing.
  if (Cancelled(cancel)) {
    Report(cb, -1);
    return 0;
  }

  int32_t result = 0;
  {
    ExclusiveGuard guard;
    DalMgr* old = dal->mgr;
    // Between the two guards another thread may have closed or reopened the archive. The merged
    // file was built from the former manager's data, so it is then not put in place.
    if (!old || old->serial != serial) {
      DebugPrint(u"{Dal} ApplyUpdates: the archive was closed or opened again meanwhile\n");
    } else {
      DebugPrint(u"Ending Update...%d\n", Tick());
      // The old archive stays open through the replace: when the replace fails it
      // simply goes on serving.
      if (!ceplat::ReplaceFile(work.c_str(), dal->path)) {
        DebugPrint(u"{Dal} ApplyUpdates: replacing %s failed (%d)\n", dal->path, static_cast<int>(GetLastError()));
      } else {
        const ManagerSettings kept(old);
        old->ClearCache();
        // Cleared before Retire, so that dal never points to a deleted manager. Init then sets up
        // a new one from the same path.
        dal->mgr = nullptr;
        Retire(old);
        // The update files go only after the replace has succeeded, since until then they are the
        // only source of the new blocks.
        DalTable(dal)->RemoveUpdateFiles(dal, 0);
        const int32_t opened = DalTable(dal)->Init(dal, dal->path, nullptr, ModuleUseHeap());
        DebugPrint(u"Complete Update...%d\n", Tick());
        if (opened == 1 && dal->mgr) {
          kept.ApplyTo(dal->mgr);
          result = 1;
        } else {
          DebugPrint(u"{Dal} ApplyUpdates: opening the new archive failed (%d)\n", static_cast<int>(opened));
        }
      }
    }
  }
  // Reported after the exclusive guard has ended, so the callback doesn't run while other module
  // calls are shut out.
  Report(cb, result ? 100 : -1);
  return result;
}

// Merges one parcel file from the folder's "map\" into a new "_Korea.vma" in that folder and
// leaves the open archive in place. Unlike ApplyAll it doesn't compare stamps or generations, so
// an older file is merged too.
int32_t ArchiveRebuild::ApplyOne(Dal* dal, const ParcelId& id, const uint32_t* offsetSize, const char16_t* folder,
                                 const volatile int32_t* cancel) {
  if (!folder || !folder[0]) return 0;
  SharedGuard guard;
  DalMgr* m = dal->mgr;
  if (!m) return 0;
  ParcelAddress a;
  if (m->AddressById(id, nullptr, &a) != 1) return 0;
  // The optional pair lets the caller insist on the block it knows. If the parcel now has another
  // offset or size, nothing is written.
  if (offsetSize && (offsetSize[0] != a.offset || offsetSize[1] != a.size)) return 0;
  const std::u16string work = WithSeparator(folder);
  UpdateNode n;
  n.id = id;
  n.oldOffset = a.offset;
  n.oldSize = a.size;
  n.oldStamp = a.stamp;
  n.oldGeneration = a.generation;
  n.file = work + u"map\\" + ParcelFileName(id);
  std::unique_ptr<uint8_t[]> block;
  if (!ReadParcelFile(n.file, m->vertexSize, &n.newStamp, &n.newGeneration, &block, &n.newSize)) return 0;
  Merge merge(m, work, m->progress, cancel);
  return merge.Run({n}, n.newStamp) ? 1 : 0;
}

// Writes a block of the archive as a parcel file in the layout that ReadParcelFile expects. The
// file goes into the folder itself, while ApplyOne looks in its "map\" subfolder.
int32_t ArchiveRebuild::Export(Dal* dal, const ParcelId& id, uint32_t offset, uint32_t size, uint32_t stamp,
                               const char16_t* folder) {
  if (!folder || !folder[0] || size == 0) return 0;
  SharedGuard guard;
  DalMgr* m = dal->mgr;
  // The sum is made in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
  // pass.
  if (!m || static_cast<uint64_t>(offset) + size > m->fileSize) return 0;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 8]);
  if (!bytes) return 0;
  ParcelAddress a;
  Put32(bytes.get(), stamp);
  // A parcel that isn't found by its id gets generation 0, and the export still goes on with the
  // offset and size given.
  Put32(bytes.get() + 4, m->AddressById(id, nullptr, &a) == 1 ? a.generation : 0);
  LockEnter(&m->fileLock);
  const bool ok = mFile::Seek(m->file, offset) && mFile::Read(m->file, bytes.get() + 8, size) == size;
  LockLeave(&m->fileLock);
  if (!ok) return 0;
  const std::u16string path = WithSeparator(folder) + ParcelFileName(id);
  const bool written = ceplat::AtomicReplaceData(path.c_str(), bytes.get(), static_cast<size_t>(size) + 8);
  UpdateFolderView::NoteWrite();
  return written ? 1 : 0;
}

// Takes over ownership of the manager. The caller must have detached it from dal first, because it
// may be deleted here.
void ArchiveRebuild::Retire(DalMgr* mgr) {
  LockEnter(&mgr->cacheLock);
  const bool held = mgr->totalLocks != 0;
  // Released before the list's mutex is taken. ReleaseRetired takes the mutex first and the cache
  // lock inside it, so nesting them the other way round here could deadlock.
  LockLeave(&mgr->cacheLock);
  if (!held) {
    delete mgr;
    return;
  }
  std::lock_guard<std::mutex> lock(g_retired.mutex);
  g_retired.list.push_back(mgr);
}

bool ArchiveRebuild::ReleaseRetired(const uint8_t* block) {
  std::lock_guard<std::mutex> lock(g_retired.mutex);
  for (auto it = g_retired.list.begin(); it != g_retired.list.end(); ++it) {
    DalMgr* m = *it;
    CacheNode node;
    // Looks for the retired manager whose cache holds this block. False at the end means that none
    // does, so the block isn't one of theirs.
    if (!m->NodeOf(block, &node)) continue;
    m->Release(block);
    LockEnter(&m->cacheLock);
    const bool idle = m->totalLocks == 0;
    LockLeave(&m->cacheLock);
    // The manager goes when its last lock is given back. The erase makes the iterator invalid,
    // which is why the function returns without another loop step.
    if (idle) {
      delete m;
      g_retired.list.erase(it);
    }
    return true;
  }
  return false;
}

}  // namespace tessel
