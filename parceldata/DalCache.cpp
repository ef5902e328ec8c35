// The parcel cache: an LRU list of locked and unlocked parcel blocks read from the
// archive or from newer parcel files, its memory limits, and the private heap.
#include <cstring>
#include <new>

#include "base/DebugPrint.h"
#include "base/Lock.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "ceplat/Vmem.h"
#include "parceldata/ArchiveRebuild.h"
#include "parceldata/DalInternal.h"

namespace tessel {

namespace {

// Hands out parcel blocks from a cache, filling it from a newer parcel file when one applies and
// from the archive otherwise. ReadParcel tries OverlayRead first and then GetParcel; both pass a
// freshly read block to Admit, which checks it, makes room and inserts it at the list's front.
// Each block handed out carries a lock that the caller gives back through Release, and only
// unlocked nodes are freed to save memory. The list and its counters are guarded by cacheLock,
// which is taken before fileLock and is entered again by nested calls, so it must be recursive.
// The end of the code reserves and releases a separate address range.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A size of 0 still allocates one byte, so null means failure and nothing else.
uint8_t* AllocBlock(uint32_t size) {
  if (!ceplat::AllocAllowed(size)) return nullptr;
  return new (std::nothrow) uint8_t[size ? size : 1];
}

CacheNode* AllocNode() {
  if (!ceplat::AllocAllowed(sizeof(CacheNode))) return nullptr;
  return new (std::nothrow) CacheNode;
}

// Compares raw bytes, so any padding in an identifier counts too; build identifiers from a zeroed
// value.
bool SameId(const ParcelId& a, const ParcelId& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Squared distance scale of one axis.
double Scale(uint32_t extent, int64_t span, double fallback) {
  double ratio = span > 0 ? extent / static_cast<double>(span) : 0.0;
  if (ratio == 0.0) ratio = fallback;
  return ratio * ratio * 1000000.0;
}

}  // namespace

// The key is the parcel's offset in the archive, also for blocks read from a parcel file. The
// caller must hold cacheLock.
CacheNode* DalMgr::FindByKey(uint32_t key) {
  for (CacheNode* n = head; n; n = n->next) {
    if (n->key == key) return n;
  }
  return nullptr;
}

// Leaves the node's counters and memory alone, so Promote can use it to move a node.
void DalMgr::Unlink(CacheNode* n) {
  if (n->prev) n->prev->next = n->next;
  else head = n->next;
  if (n->next) n->next->prev = n->prev;
  else tail = n->prev;
  n->prev = n->next = nullptr;
}

// The front is the most recently used end; ClearCache walks from the other one.
void DalMgr::Insert(CacheNode* n) {
  n->prev = nullptr;
  n->next = head;
  if (head) head->prev = n;
  else tail = n;
  head = n;
}

// Adds one lock for the caller, to be matched by one Release, and marks the node as most recently
// used.
void DalMgr::Promote(CacheNode* n) {
  if (n != head) {
    Unlink(n);
    Insert(n);
  }
  ++n->locks;
  ++totalLocks;
}

// The caller must hold cacheLock and have seen that the node has no locks, because the block's
// memory goes at once.
void DalMgr::FreeNode(CacheNode* n) {
  Unlink(n);
  cachedBytes -= n->size;
  --nodeCount;
  delete[] n->block;
  delete n;
}

// Frees every unlocked node, not just enough of them to fit. Locked ones stay, so cachedBytes can
// still be over the limit afterwards.
void DalMgr::ClearCache() {
  LockEnter(&cacheLock);
  CacheNode* n = tail;
  while (n) {
    // Taken before the node may be freed, since its links are gone after that.
    CacheNode* prev = n->prev;
    if (n->locks == 0) FreeNode(n);
    n = prev;
  }
  DebugPrint(u"\n{DAL} ClearCache All count %d size %d\n", static_cast<int>(nodeCount), static_cast<int>(cachedBytes));
  LockLeave(&cacheLock);
}

// Only makes room and never refuses: the result is 0 even if too little could be freed. Without
// memoryMode, a limit of 1000 with 900 cached and 200 wanted clears the cache, as 1100 is over.
int DalMgr::CheckMemory(uint32_t size) {
  LockEnter(&cacheLock);
  if (memoryMode) {
    MEMORYSTATUS status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    // Widened to 64 bits so that size plus reserve cannot wrap below.
    const uint64_t avail = status.dwAvailPhys;
    // Free memory after this block below the reserve, or the cache over its limit.
    if (avail < static_cast<uint64_t>(size) + reserve || cachedBytes > limit) ClearCache();
  } else if (static_cast<uint64_t>(cachedBytes) + size > limit) {
    ClearCache();
  }
  LockLeave(&cacheLock);
  return 0;
}

// Takes a block just read into the cache (cache lock held): checks it, makes its node
// and locks it. The block is freed on every failure.
const uint8_t* DalMgr::Admit(uint8_t* block, uint32_t size, uint32_t key, const MapRect& cell, const ParcelId& id) {
  const parcelblock::Span span{block, size};
  // Checked before a node exists, so a broken block is never found by a later lookup.
  if (!parcelblock::Validate(span, vertexSize)) {
    delete[] block;
    DebugPrint(u"{DAL} GetParcel - Broken parcel block at %u size %u\n", key, size);
    return nullptr;
  }
  // Must come before the insertion, so the new block is not yet counted in cachedBytes and its
  // size is added just once.
  CheckMemory(size);
  CacheNode* node = AllocNode();
  if (!node) {
    delete[] block;
    DebugPrint(u"D03 메모리 부족으로 파셀을 구하지 못했습니다.\n");
    return nullptr;
  }
  node->key = key;
  node->block = block;
  node->size = size;
  // This first lock belongs to the caller of the read, which must release it like one gained from
  // a cache hit.
  node->locks = 1;
  ++totalLocks;
  node->bounds = cell;
  node->id = id;
  parcelblock::Header h;
  uint32_t w = 0, hh = 0;
  if (parcelblock::ModuleHeader(span, &h) && h.hasExtent) {
    w = parcelblock::ExtentValue(h.extentW);
    hh = parcelblock::ExtentValue(h.extentH);
  }
  // GetDistance uses these. A block without an extent leaves both sizes 0, so the ratios 2.44 and
  // 3.0 apply.
  node->kx = Scale(w, static_cast<int64_t>(cell.right) - cell.left, 2.44);
  node->ky = Scale(hh, static_cast<int64_t>(cell.bottom) - cell.top, 3.0);
  ++nodeCount;
  cachedBytes += size;
  Insert(node);
  return block;
}

// Returns the block at an archive offset, locked, or null. The loop runs at most twice: if memory
// runs out on the first pass, the second clears the cache and tries again.
const uint8_t* DalMgr::GetParcel(uint32_t offset, uint32_t size, const MapRect& cell, const ParcelId& id,
                                 bool clearFirst) {
  for (;;) {
    if (clearFirst) ClearCache();
    LockEnter(&cacheLock);
    if (CacheNode* hit = FindByKey(offset)) {
      // The added lock keeps the node alive after cacheLock is left, so reading its block pointer
      // below is valid.
      Promote(hit);
      LockLeave(&cacheLock);
      return hit->block;
    }
    // Added in 64 bits, as offset plus size could wrap in 32 and pass the test.
    if (static_cast<uint64_t>(offset) + size > fileSize) {
      LockLeave(&cacheLock);
      return nullptr;
    }
    uint8_t* block = AllocBlock(size);
    if (!block) {
      DebugPrint(
          u"D01 메모리 부족으로 파셀을 구하지 못했습니다. new %d size failed current cache lock/cnt %d/%d size %d\n",
          static_cast<int>(size), static_cast<int>(totalLocks), static_cast<int>(nodeCount),
          static_cast<int>(cachedBytes));
      DebugPrint(u"{DAL} GetParcel - OutOfMemory\n");
      LockLeave(&cacheLock);
      if (clearFirst) return nullptr;
      clearFirst = true;
      continue;
    }
    // Taken while cacheLock is held; code that needs both must keep this order or two threads can
    // block each other.
    LockEnter(&fileLock);
    const bool ok = mFile::Seek(file, offset) && mFile::Read(file, block, size) == size;
    LockLeave(&fileLock);
    if (!ok) {
      LockLeave(&cacheLock);
      delete[] block;
      DebugPrint(u"{DAL} GetParcel - File I/O Error\n");
      return nullptr;
    }
    const uint8_t* result = Admit(block, size, offset, cell, id);
    LockLeave(&cacheLock);
    return result;
  }
}

// Looks for a parcel in the cache by identifier, then in the "map\" folder. 1 means a locked block
// is in out, 0 tells the caller to use the archive, -1 means that no block can be given.
int DalMgr::OverlayRead(const ParcelAddress& address, const MapRect& cell, const ParcelId& id, int request,
                        bool clearFirst, const uint8_t** out) {
  *out = nullptr;
  if (clearFirst) ClearCache();
  LockEnter(&cacheLock);
  // Matches by identifier, so a block cached from the archive also ends the search, and the folder
  // is not looked at while it stays cached.
  for (CacheNode* n = head; n; n = n->next) {
    if (SameId(n->id, id)) {
      Promote(n);
      LockLeave(&cacheLock);
      *out = n->block;
      return 1;
    }
  }
  // Level 7 with the pairs 1,2 and 3,4 and 5,6 gives "7_1_2_3_4_5_6.pc".
  const std::u16string fileName = ceplat::FormatString(u"%d_%d_%d_%d_%d_%d_%d.pc", id.level & 0xFF, id.col1, id.row1,
                                                       id.col2, id.row2, id.col3, id.row3);
  const std::u16string name = folder + u"map\\" + fileName;
  if (!updateView) updateView = std::make_unique<UpdateFolderView>(folder);
  // The kept listing answers the common case, no parcel file, without a look at the disk.
  mFile* pc = updateView->MayHold(fileName) && mFile::Exists(name.c_str()) ? mFile::Open(name.c_str(), MFILE_READ_ONLY)
                                                                           : nullptr;
  // A parcel file too short for its head does not count.
  if (pc && mFile::GetSize(pc) < 8) {
    mFile::Close(pc);
    pc = nullptr;
  }
  // An offset past the archive's end leaves nothing to fall back on, so the parcel is requested
  // from the thread and the caller gets no block this time.
  if (!pc && address.offset > fileSize) {
    if (thread) thread->RequestParcel(id, 0, 10000, 1, folder);
    LockLeave(&cacheLock);
    return -1;
  }
  if (pc) {
    uint8_t head8[8];
    if (mFile::Read(pc, head8, 8) == 8) {
      const uint32_t sp = Get32(head8), gp = Get32(head8 + 4);
      const uint32_t g = address.generation;
      // Compares generations without their last two digits, and only if both are known. File 1207
      // against archive 1301 is 12 < 13, so the archive wins; 1207 against 1211 is equal and goes
      // on to the stamp test.
      if (gp != 0 && g != 0 && gp / 100 < g / 100) {
        LockLeave(&cacheLock);
        mFile::Close(pc);
        return 0;  // the archive's parcel is of a later generation
      }
      // An equal stamp is enough for the file to be used; an older file is closed and the
      // archive's parcel is used.
      if (sp >= address.stamp) {
        // Cannot go below zero: files shorter than the 8-byte head were dropped above.
        const uint32_t size = mFile::GetSize(pc) - 8;
        uint8_t* block = AllocBlock(size);
        if (!block) {
          LockLeave(&cacheLock);
          mFile::Close(pc);
          // Out of memory for the file's block: unless the cache was already cleared for this
          // call, GetParcel clears it and serves the archive's parcel instead.
          if (clearFirst) return -1;
          *out = GetParcel(address.offset, address.size, cell, id, true);
          return *out ? 1 : -1;
        }
        if (mFile::Read(pc, block, size) != size) {
          LockLeave(&cacheLock);
          mFile::Close(pc);
          delete[] block;
          return 0;  // unreadable: the archive's parcel instead
        }
        *out = Admit(block, size, address.offset, cell, id);
        LockLeave(&cacheLock);
        mFile::Close(pc);
        if (!*out) return -1;
        // The block is served at once, while the thread gets the stamp and generation of the file
        // just used.
        if (thread) thread->RequestParcel(id, sp, gp, 1, folder);
        return 1;
      }
    }
    mFile::Close(pc);
  }
  LockLeave(&cacheLock);
  if (request == 1 && thread) thread->RequestParcel(id, address.stamp, address.generation, 1, folder);
  return 0;
}

// The normal way to a block. A negative overlay result ends the search without trying the archive;
// a non-null result must be given back through Release.
const uint8_t* DalMgr::ReadParcel(const ParcelAddress& address, const MapRect& cell, const ParcelId& id, int request) {
  const uint8_t* block = nullptr;
  const int overlay = OverlayRead(address, cell, id, request, false, &block);
  if (overlay == 1) return block;
  if (overlay < 0) return nullptr;
  return GetParcel(address.offset, address.size, cell, id, false);
}

// Takes the pointer exactly as it was handed out, not one inside the block. A node whose last lock
// goes stays cached for reuse until ClearCache or Drop frees it.
void DalMgr::Release(const uint8_t* block) {
  LockEnter(&cacheLock);
  for (CacheNode* n = head; n; n = n->next) {
    if (n->block != block) continue;
    if (n->locks == 0) AssertFailedAt("DalMgr", 1546);
    --n->locks;
    --totalLocks;
    LockLeave(&cacheLock);
    return;
  }
  LockLeave(&cacheLock);
  // A block handed out before the archive rebuild re-opened the archive.
  if (ArchiveRebuild::ReleaseRetired(block)) return;
  AssertFailedAt("DalMgr", 1561);
}

// Removes the first unlocked node with this identifier, so the next read goes to disk again.
// Returns 0 if there is none or it is still locked.
int DalMgr::Drop(const ParcelId& id) {
  LockEnter(&cacheLock);
  for (CacheNode* n = head; n; n = n->next) {
    if (SameId(n->id, id) && n->locks == 0) {
      FreeNode(n);
      LockLeave(&cacheLock);
      return 1;
    }
  }
  LockLeave(&cacheLock);
  return 0;
}

// The copy's size, bounds and scales stay usable, but its list links must not be followed, and its
// block lives only as long as the caller's lock.
bool DalMgr::NodeOf(const uint8_t* block, CacheNode* copy) {
  LockEnter(&cacheLock);
  for (CacheNode* n = head; n; n = n->next) {
    if (n->block == block) {
      *copy = *n;
      LockLeave(&cacheLock);
      return true;
    }
  }
  LockLeave(&cacheLock);
  return false;
}

// Accepts a pointer anywhere inside a block. For a block at 1000 of size 200, 1199 is inside and
// 1200 is not. No lock is added.
bool DalMgr::BlockHolding(const uint8_t* p, const uint8_t** start, uint32_t* size) {
  LockEnter(&cacheLock);
  // Compared as integers because the order of pointers into separate allocations is not defined by
  // the language.
  const auto at = reinterpret_cast<uintptr_t>(p);
  for (CacheNode* n = head; n; n = n->next) {
    const auto b = reinterpret_cast<uintptr_t>(n->block);
    if (at >= b && at - b < n->size) {
      *start = n->block;
      *size = n->size;
      LockLeave(&cacheLock);
      return true;
    }
  }
  LockLeave(&cacheLock);
  return false;
}

// ---- the private heap

namespace {

void* g_heap = nullptr;  // the reserved range
size_t g_heapSize = 0;
uint8_t* g_poolObject = nullptr;  // the one-byte pool object

constexpr size_t kPiece = 16u << 20;

// Allocation callback of the heap: commit in pieces of at most 16 MB, or reserve.
void* HeapAlloc(void* address, size_t size, DWORD kind, uintptr_t* out) {
  if (kind == MEM_COMMIT) {
    if (size <= kPiece) return VirtualAlloc(address, size, MEM_COMMIT, PAGE_READWRITE);
    // For example, 40 MB is committed as 16, 16 and 8 MB.
    for (size_t done = 0; done < size; done += kPiece) {
      const size_t piece = size - done < kPiece ? size - done : kPiece;
      if (!VirtualAlloc(static_cast<uint8_t*>(address) + done, piece, MEM_COMMIT, PAGE_READWRITE)) return nullptr;
    }
    return address;
  }
  // Reserves address space only; the pages cannot be accessed until they are committed.
  if (kind == MEM_RESERVE) {
    void* p = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    if (p) {
      if (out) *out = 0;
    } else {
      SetLastError(14);  // out of memory
    }
    return p;
  }
  return nullptr;
}

BOOL HeapFree(void* address, size_t size, DWORD kind) {
  if (kind == MEM_DECOMMIT) return VirtualFree(address, size, MEM_DECOMMIT);
  // VirtualFree requires a size of 0 when releasing a whole reservation, so the given size is not
  // passed on.
  if (kind == MEM_RELEASE) return VirtualFree(address, 0, MEM_RELEASE);
  return 0;
}

}  // namespace

// Reserves at least 2 MB. If a range already exists it is kept with its old size, whatever is
// asked for, and the result only tells whether a range is there.
bool MemPoolCreate(uint32_t megabytes) {
  DebugPrint(u"{Dal::CQLTMemPool::Create}Before CeHeapCreate\n");
  if (megabytes < 2) megabytes = 2;
  if (!g_heap) {
    g_heapSize = static_cast<size_t>(megabytes) << 20;
    uintptr_t flag = 1;
    g_heap = HeapAlloc(nullptr, g_heapSize, MEM_RESERVE, &flag);
  }
  DebugPrint(u"{Dal::CQLTMemPool::Create}After CeHeapCreate\n");
  if (!g_poolObject) g_poolObject = new (std::nothrow) uint8_t(0);
  return g_heap != nullptr;
}

// Can be called without a range, or twice: it then returns 0. The globals are reset so that a
// later MemPoolCreate reserves afresh.
int MemPoolDestroy() {
  delete g_poolObject;
  g_poolObject = nullptr;
  int result = 0;
  if (g_heap) {
    result = HeapFree(g_heap, g_heapSize, MEM_RELEASE);
    g_heap = nullptr;
    g_heapSize = 0;
  }
  return result;
}

}  // namespace tessel
