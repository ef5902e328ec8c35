// The module object Dal, its exports and its table of 93 operations.
#include <atomic>
#include <cstring>
#include <new>
#include <shared_mutex>

#include "base/DebugPrint.h"
#include "base/Lock.h"
#include "ceplat/FileIo.h"
#include "ceplat/Text.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"
#include "include/RelavoApi.h"
#include "parceldata/ArchiveRebuild.h"
#include "parceldata/DalInternal.h"

namespace tessel {

namespace {

// Offers a parcel archive to callers through a table of slot functions over one Dal object, whose
// manager does the reading, caching and grid work. mModuleCreate makes the object, Open builds the
// manager through Init, parcel slots then hand out blocks that go back through ReleaseParcel, and
// Close or DeleteModule ends the use. The slots here that look into the manager hold the shared
// guard and test it for null first, while replacing or deleting it takes the guard exclusively.
// The guard and the use-heap byte are common to all Dal objects in the process.
std::shared_mutex g_guard;
// Counts the guards of both kinds on this thread. Only the step from 0 to 1 locks and only the
// step back to 0 unlocks, so one slot can call another without locking the std::shared_mutex twice
// on the same thread, which is undefined behaviour.
thread_local int t_depth = 0;
std::atomic<uint8_t> g_useHeap{0};  // the use-heap byte of the last open

}  // namespace

SharedGuard::SharedGuard() {
  if (t_depth++ == 0) g_guard.lock_shared();
}
SharedGuard::~SharedGuard() {
  if (--t_depth == 0) g_guard.unlock_shared();
}
// Inside a guard the thread already holds, this only raises the depth: the mode of the outermost
// guard stays in force. Code that needs exclusion must therefore be entered at depth 0.
ExclusiveGuard::ExclusiveGuard() {
  if (t_depth++ == 0) g_guard.lock();
}
// Guards are scoped, so the last one destroyed on a thread is the first one built, and the unlock
// matches the mode it locked in.
ExclusiveGuard::~ExclusiveGuard() {
  if (--t_depth == 0) g_guard.unlock();
}

// True for either mode and only for the calling thread; it does not tell shared from exclusive.
bool ModuleGuardHeld() { return t_depth != 0; }
uint8_t ModuleUseHeap() { return g_useHeap.load(); }

// Callers must have tested dal->mgr and hold the guard. They read the result in three ways:
// negative means no cell, 0 a located cell without parcel data, 1 a cell whose address was filled
// in.
int PointForm(Dal* dal, int level, const MapPoint* point, MapRect* bounds, ParcelId* id, ParcelAddress* address) {
  if (!point) return -1;
  return dal->mgr->AddressByPoint(level, point->x, point->y, bounds, id, address);
}

namespace {

// ---- common slots

uint32_t GetVersion(ModuleInterface*) { return kDalVersion; }
const char16_t* GetDescription(ModuleInterface*) { return u"Parcel Data Access Library"; }
// Variadic, so one function can fill slots that are called with differing arguments; it reads none
// of them.
int32_t NotImplemented(ModuleInterface*, ...) { return 0; }

// Needs the exclusive guard, because slots on other threads use dal->mgr under the shared one.
// Clearing the pointer makes later slots take their no-manager path, and a second call deletes
// null, which does nothing.
void DestroyManager(Dal* dal) {
  delete dal->mgr;
  dal->mgr = nullptr;
}

void RemoveUpdateFiles(ModuleInterface* self, int32_t keep);

// Bit 0 of flags decides whether the object itself is freed. Without it the manager still goes,
// but the Dal and its worker object stay allocated.
void DeleteModule(ModuleInterface* self, uint32_t flags) {
  Dal* dal = AsDal(self);
  // The worker is stopped before the guard is taken: its slot calls take the guard.
  if (dal->thread) dal->thread->Stop();
  {
    ExclusiveGuard guard;
    // A module object that lives on keeps its stopped worker: later pushes only log.
    if (flags & 1) {
      delete dal->thread;
      dal->thread = nullptr;
    }
    DestroyManager(dal);
    if (g_useHeap.load()) MemPoolDestroy();
  }
  // Runs before the delete because it reads dal->path. The 1 keeps the *.pc and *.tmp files in the
  // map folder, so only the two work files go.
  RemoveUpdateFiles(self, 1);
  if (flags & 1) delete dal;
}

// ---- open, init, close

int32_t Init(ModuleInterface* self, const char16_t* path, ModuleInterface* remoteAccess, uint8_t mapped) {
  Dal* dal = AsDal(self);
  if (!path) return 0;
  ExclusiveGuard guard;
  if (g_useHeap.load()) {
    DebugPrint(u"{Dal::Init} Before SetMemPool\n");
    MemPoolCreate(8);
    DebugPrint(u"{Dal::Init} After SetMemPool\n");
  }
  // The old manager goes before the new one is built, so a failure further down leaves dal->mgr
  // null instead of pointing at the previous archive.
  DestroyManager(dal);
  auto* mgr = new (std::nothrow) DalMgr;
  if (!mgr) return 0;
  const int error = mgr->Open(path, mapped != 0);
  if (error) {
    delete mgr;
    return -error;
  }
  // On the first Open the worker does not exist yet and this copies null; Open sets the field
  // again once it has created the worker.
  mgr->thread = dal->thread;
  dal->mgr = mgr;
  return 1;
}

int32_t Close(ModuleInterface* self) {
  Dal* dal = AsDal(self);
  ExclusiveGuard guard;
  DestroyManager(dal);
  if (g_useHeap.load()) MemPoolDestroy();
  return 0;
}

ModuleInterface* EnableUpdates(ModuleInterface* self, uint8_t enabled) {
  Dal* dal = AsDal(self);
  if (dal->thread) dal->thread->enabled = enabled;
  return self;
}

// The owner and the remote object are set before the push, so the worker already has both when it
// picks up UP_DATECHK. A null remoteAccess is stored too, but queues nothing.
void AttachRemoteAccess(ModuleInterface* self, ModuleInterface* remoteAccess) {
  Dal* dal = AsDal(self);
  if (!dal->thread) return;
  dal->thread->SetOwner(self);
  dal->thread->SetRemoteAccess(remoteAccess);
  if (remoteAccess && dal->thread->enabled.load() && dal->thread->LinkState() == LINK_UP) {
    dal->thread->Push(UP_DATECHK);
  }
}

int32_t SetMemoryLimits(ModuleInterface* self, uint32_t reserve, uint32_t limit);

int32_t Open(ModuleInterface* self, const DalOpenParams* params) {
  Dal* dal = AsDal(self);
  if (!params) return 0;
  // Stored ahead of Init, which reads it to decide on creating the memory pool; Close and
  // DeleteModule read it again to decide on destroying the pool.
  g_useHeap.store(params->useHeap);
  dal->path[0] = 0;
  if (params->archivePath) ceplat::CopyText(dal->path, 260, params->archivePath);
  ModuleInterface* remote = nullptr;
  // The holder is the address of a variable that contains the module pointer, so it is read
  // through once.
  if (params->remoteAccessHolder) remote = *static_cast<ModuleInterface**>(params->remoteAccessHolder);
  // Init runs before the shared guard below is taken. Under that guard its exclusive guard would
  // only raise the depth, and the manager would be replaced while other threads were still reading
  // it.
  const int32_t result = Init(self, params->archivePath ? dal->path : nullptr, remote, 0);
  {
    SharedGuard guard;
    if (dal->mgr) dal->mgr->keptFlag = params->keptFlag;
    // Created once and kept over later opens, so an Open after a Close finds the same worker.
    if (!dal->thread) dal->thread = new (std::nothrow) MapUpdateThread;
    // Must come before AttachRemoteAccess, which reads the enabled flag when it decides whether to
    // queue a date check.
    EnableUpdates(self, params->updatesEnabled);
    AttachRemoteAccess(self, remote);
    if (dal->mgr) dal->mgr->thread = dal->thread;
    // Leaves a newly opened manager in memory mode; a caller that wants the byte limit calls
    // SetCacheLimit afterwards. When Init left no manager, this returns -1, which is ignored.
    SetMemoryLimits(self, params->reserve, params->limit);
    dal->notifyWindow = params->notifyWindow;
  }
  return result;
}

// ---- cache limits

// Byte-limit mode: store the limit, clear the cache when it holds more, and set the
// archive's re-map threshold (at least 1 MB). Returns the old limit.
int32_t ApplyByteLimit(ModuleInterface* self, uint32_t limit, uint32_t threshold) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m) return -1;
  LockEnter(&m->cacheLock);
  const uint32_t old = m->limit;
  m->memoryMode = false;
  m->limit = limit;
  if (m->cachedBytes > limit) m->ClearCache();
  LockLeave(&m->cacheLock);
  mFile::SetRemapThreshold(m->file, threshold < 0x100000 ? 0x100000 : threshold);
  return static_cast<int32_t>(old);
}

// The re-map threshold is half the limit: 4 MB gives 2 MB, while 1 MB gives 512 KB, which
// ApplyByteLimit raises to its 1 MB minimum.
int32_t SetCacheLimit(ModuleInterface* self, uint32_t limit) { return ApplyByteLimit(self, limit, limit / 2); }

int32_t SetCacheAndBufferSize(ModuleInterface* self, uint32_t limit, uint32_t threshold) {
  return ApplyByteLimit(self, limit, threshold);
}

// Counterpart of ApplyByteLimit: both write the same limit field, and whichever ran last decides
// the mode. This one does not clear the cache, even when the new limit is below what it holds.
// Returns the old limit, or -1 without a manager.
int32_t SetMemoryLimits(ModuleInterface* self, uint32_t reserve, uint32_t limit) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m) return -1;
  LockEnter(&m->cacheLock);
  const uint32_t old = m->limit;
  m->memoryMode = true;
  m->reserve = reserve;
  m->limit = limit;
  LockLeave(&m->cacheLock);
  return static_cast<int32_t>(old);
}

int32_t CheckMemory(ModuleInterface* self, uint32_t bytes) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  return m ? m->CheckMemory(bytes) : 0;
}

// The callback is stored in the manager, and Init does not carry it over to the next one, so it
// has to be set again after each open.
ModuleInterface* SetMemoryCallback(ModuleInterface* self, DalMemoryCallback cb, uint32_t argument) {
  SharedGuard guard;
  if (DalMgr* m = AsDal(self)->mgr) {
    m->callback = cb;
    m->callbackArgument = argument;
  }
  return self;
}

uint32_t GetCachedBytes(ModuleInterface* self) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m) return 0;
  LockEnter(&m->cacheLock);
  const uint32_t v = m->cachedBytes;
  LockLeave(&m->cacheLock);
  return v;
}

// Kind 1 gives the number of cache nodes and kind 2 the total of locks; other kinds give 0, the
// same as having no manager.
int32_t GetCacheStatistics(ModuleInterface* self, int32_t kind) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m) return 0;
  LockEnter(&m->cacheLock);
  const int32_t v = kind == 1   ? static_cast<int32_t>(m->nodeCount)
                    : kind == 2 ? static_cast<int32_t>(m->totalLocks)
                                : 0;
  LockLeave(&m->cacheLock);
  return v;
}

void ClearCache(ModuleInterface* self) {
  SharedGuard guard;
  if (DalMgr* m = AsDal(self)->mgr) m->ClearCache();
}

// Searches by the parcel's offset, which is the node key, and returns 0 when it is not cached. The
// cache lock is held for the whole walk so that the list cannot change under the node being read.
uint32_t GetCachedParcelSize(ModuleInterface* self, uint32_t offset) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m) return 0;
  LockEnter(&m->cacheLock);
  uint32_t size = 0;
  for (CacheNode* n = m->head; n; n = n->next) {
    if (n->key == offset) {
      size = n->size;
      break;
    }
  }
  LockLeave(&m->cacheLock);
  return size;
}

int32_t DropCachedParcel(ModuleInterface* self, ParcelId id) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  return m ? m->Drop(id) : 0;
}

// ---- header values

int32_t GetFormatVersion(ModuleInterface* self) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  // Packs two decimal digits per lower part: 2, 5 and 3 become 20503. The order of packed values
  // matches that of the parts only while minor and patch stay below 100.
  return m ? m->fmtMajor * 10000 + m->fmtMinor * 100 + m->fmtPatch : 0;
}
int32_t GetDataVersion(ModuleInterface* self) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  // Reads as a decimal date with a two-digit tail: 2010, 3, 15 and 2 give 2010031502, which still
  // fits a signed 32-bit value.
  return m ? m->year * 1000000 + m->month * 10000 + m->day * 100 + m->fourth : 0;
}
uint32_t GetHeaderField144(ModuleInterface* self) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  return m ? m->word144 : 0;
}
// Without a manager this and GetHeaderField116 return all ones, whereas GetHeaderField144 returns
// 0, so callers must test for different values.
uint32_t GetHeaderField112(ModuleInterface* self) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  return m ? m->protection : 0xFFFFFFFFu;
}
uint32_t GetHeaderField116(ModuleInterface* self) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  return m ? m->word116 : 0xFFFFFFFFu;
}
// The rectangle is left as it was when no archive is open, and the return value does not tell;
// callers should fill it beforehand.
ModuleInterface* GetMapBounds(ModuleInterface* self, MapRect* out) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (m && out) *out = m->bounds;
  return self;
}
int32_t GetCoordSize(ModuleInterface* self) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  return m ? m->vertexSize : 0;
}
uint16_t GetMapFlags(ModuleInterface* self) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  return m ? m->flags : 0;
}

// ---- index and grid

const uint8_t* GetLevelDescriptor(ModuleInterface* self, int32_t level) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m || level < 0 || level > 8) return nullptr;
  return m->levels[level];
}

// A level without geometry of its own falls back to the manager's general width and height. A
// level outside 0 to 8 leaves out2 untouched.
void GetParcelSize(ModuleInterface* self, int32_t level, int32_t* out2) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m || !out2 || level < 0 || level > 8) return;
  if (m->geo[level].present) {
    out2[0] = static_cast<int32_t>(m->geo[level].w3);
    out2[1] = static_cast<int32_t>(m->geo[level].h3);
  } else {
    out2[0] = static_cast<int32_t>(m->width);
    out2[1] = static_cast<int32_t>(m->height);
  }
}

// Has no fallback, unlike GetParcelSize: a level without geometry writes neither pair. Either
// pointer may be null when only the other pair is wanted.
void GetLevelCellSizes(ModuleInterface* self, int32_t level, int32_t* a2, int32_t* b2) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m || level < 0 || level > 8 || !m->geo[level].present) return;
  const LevelGeometry& g = m->geo[level];
  if (a2) {
    a2[0] = g.extentA[0];
    a2[1] = g.extentA[1];
  }
  if (b2) {
    b2[0] = g.extentB[0];
    b2[1] = g.extentB[1];
  }
}

int32_t LocateParcel(ModuleInterface* self, int32_t level, const MapPoint* point, MapRect* bounds, ParcelId* id) {
  SharedGuard guard;
  Dal* dal = AsDal(self);
  if (!dal->mgr) return 0;
  // Accepts 0 as well as 1, so a cell that exists but holds no parcel still counts as located;
  // HasParcelData accepts 1 only.
  return PointForm(dal, level, point, bounds, id, nullptr) >= 0 ? 1 : 0;
}

int32_t HasParcelData(ModuleInterface* self, int32_t level, const MapPoint* point) {
  SharedGuard guard;
  Dal* dal = AsDal(self);
  if (!dal->mgr) return 0;
  return PointForm(dal, level, point, nullptr, nullptr, nullptr) == 1 ? 1 : 0;
}

// address32 must have room for 32 bytes: four words in bytes 0 to 15, then the 16 extra bytes. It
// is written only when the cell has data.
int32_t GetParcelAddress(ModuleInterface* self, int32_t level, const MapPoint* point, uint8_t* address32,
                         ParcelId* id) {
  SharedGuard guard;
  Dal* dal = AsDal(self);
  if (!dal->mgr) return 0;
  ParcelAddress a;
  ParcelId local;
  const int r = PointForm(dal, level, point, nullptr, id ? id : &local, &a);
  if (r != 1) return 0;
  if (address32) {
    const uint32_t words[4] = {a.offset, a.size, a.stamp, a.generation};
    for (int i = 0; i < 4; ++i) {
      // Writes the lowest byte first whatever the machine's byte order: an offset of 0x01020304
      // becomes 04 03 02 01.
      for (int b = 0; b < 4; ++b) address32[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    }
    std::memcpy(address32 + 16, a.extra, 16);
  }
  return 1;
}

int32_t StepParcelId(ModuleInterface* self, const ParcelId* from, int32_t direction, ParcelId* out) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m || !from || !out) return 0;
  return m->Step(*from, direction, out);
}

// On a successful step the bounds are computed from the new identifier; on a failed one they are
// not written.
int32_t StepParcelIdWithBounds(ModuleInterface* self, const ParcelId* from, int32_t direction, ParcelId* out,
                               MapRect* bounds) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m || !from || !out) return 0;
  if (!m->Step(*from, direction, out)) return 0;
  if (bounds) m->CellBounds(*out, bounds);
  return 1;
}

// Gives the outline of the square n steps from the centre, not the cells inside it. The walk goes
// to a corner and then along four sides, giving 1 + 2n + 2n + 2n + (2n - 1) = 8n entries: 8 for n
// = 1, 16 for n = 2. For n = 0 the result is the centre alone. The caller's array must hold that
// many.
int32_t GetParcelRings(ModuleInterface* self, const ParcelId* centre, int32_t n, ParcelId* out) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m || !centre || !out || n < 0) return 0;
  out[0] = *centre;
  if (n == 0) return 1;
  // The steps' results are not checked: an entry whose step left the grid keeps the
  // previous identifier (no read outside the tables either way).
  for (int32_t k = 0; k < n; ++k) m->Step(out[0], 7, &out[0]);
  int32_t count = 1;
  const auto run = [&](int direction, int32_t steps) {
    for (int32_t k = 0; k < steps; ++k) {
      // The copy is made first, so the slot already holds a valid identifier if the step below
      // does not write one.
      out[count] = out[count - 1];
      m->Step(out[count - 1], direction, &out[count]);
      ++count;
    }
  };
  run(2, 2 * n);
  run(4, 2 * n);
  run(6, 2 * n);
  // One step shorter than the other sides, since the last step would return to the starting corner
  // and list it twice.
  run(0, 2 * n - 1);
  return count;
}

int32_t ListAllParcels(ModuleInterface* self, DalParcelList* list) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m || !list) return 0;
  return m->ListAll(list);
}

// Frees the entries but not the list structure, which belongs to the caller. The reset at the end
// lets the same list be freed again or refilled. No guard is taken because the manager is not
// involved.
int32_t FreeParcelList(ModuleInterface* self, DalParcelList* list) {
  if (!list) return 1;
  DalParcelEntry* e = list->head;
  while (e) {
    DalParcelEntry* next = e->next;
    delete e;
    e = next;
  }
  list->head = list->tail = nullptr;
  list->count = 0;
  return 1;
}

// ---- parcels

const uint8_t* GetParcelById(ModuleInterface* self, const ParcelId* id, MapRect* bounds, int32_t request) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m || !id) return nullptr;
  MapRect cell{};
  ParcelAddress a;
  if (m->AddressById(*id, &cell, &a) <= 0) return nullptr;
  if (bounds) *bounds = cell;
  return m->ReadParcel(a, cell, *id, request);
}

const uint8_t* GetParcelAt(ModuleInterface* self, int32_t level, const MapPoint* point, MapRect* bounds, ParcelId* id,
                           int32_t request) {
  SharedGuard guard;
  Dal* dal = AsDal(self);
  if (!dal->mgr) return nullptr;
  MapRect cell{};
  ParcelId pid{};
  ParcelAddress a;
  if (PointForm(dal, level, point, &cell, &pid, &a) <= 0) return nullptr;
  if (bounds) *bounds = cell;
  if (id) *id = pid;
  return dal->mgr->ReadParcel(a, cell, pid, request);
}

// The block itself names the starting cell: NodeOf finds its cache node and copies it, so the
// block must still be in the cache. The identifier is written before the read, so the caller
// learns the neighbour even when it has no data.
const uint8_t* GetNeighbourParcel(ModuleInterface* self, const uint8_t* block, int32_t direction, MapRect* bounds,
                                  ParcelId* id, int32_t request) {
  SharedGuard guard;
  DalMgr* m = AsDal(self)->mgr;
  if (!m) return nullptr;
  CacheNode node;
  if (!m->NodeOf(block, &node)) return nullptr;
  ParcelId next;
  if (!m->Step(node.id, direction, &next)) return nullptr;
  if (id) *id = next;
  return GetParcelById(self, &next, bounds, request);
}

// After Close there is no manager, and a late release does nothing.
void ReleaseParcel(ModuleInterface* self, const uint8_t* block) {
  SharedGuard guard;
  if (DalMgr* m = AsDal(self)->mgr) m->Release(block);
}

// ---- stubs

int32_t GetLink(ModuleInterface* self, uintptr_t, uintptr_t) {
  SharedGuard guard;
  if (!AsDal(self)->mgr) DebugPrint(u"{DAL} GetLink-No DalMgr\n");
  return 0;
}
int32_t GetLink3(ModuleInterface* self, uintptr_t, uintptr_t, uintptr_t) {
  SharedGuard guard;
  if (!AsDal(self)->mgr) DebugPrint(u"{DAL} GetLink-No DalMgr\n");
  return 0;
}
int32_t GetLinkEx(ModuleInterface* self, uintptr_t, uintptr_t) {
  SharedGuard guard;
  if (!AsDal(self)->mgr) DebugPrint(u"{DAL} GetLinkEx-No DalMgr\n");
  return 0;
}
int32_t Forward31(ModuleInterface* self, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d, uintptr_t e) {
  return NotImplemented(self, a, b, c, d, e, static_cast<uintptr_t>(255), static_cast<uintptr_t>(255));
}
int32_t Stub65(ModuleInterface*, uintptr_t) { return 0; }

// ---- update-side slots (the exchange and the rebuild come with the map update)

int32_t ExportParcel(ModuleInterface* self, const ParcelId* id, uint32_t offset, uint32_t size, uint32_t stamp,
                     const char16_t* folder) {
  return id ? ArchiveRebuild::Export(AsDal(self), *id, offset, size, stamp, folder) : 0;
}
int32_t ApplyUpdateFile(ModuleInterface* self, const ParcelId* id, const uint32_t* offsetSize, const char16_t* folder,
                        const volatile int32_t* cancel) {
  return id ? ArchiveRebuild::ApplyOne(AsDal(self), *id, offsetSize, folder, cancel) : 0;
}
// Only queues the work and returns; the worker carries it out. ApplyUpdates, in contrast, runs the
// rebuild within the call.
void RequestUpdate(ModuleInterface* self) {
  Dal* dal = AsDal(self);
  if (dal->thread) dal->thread->Push(UP_UPDATE);
}
int32_t ApplyUpdates(ModuleInterface* self, const volatile int32_t* cancel) {
  return ArchiveRebuild::ApplyAll(AsDal(self), cancel);
}
void NotifyMapUpdated(ModuleInterface* self);

// At most 9 identifiers per call (the program's array); while more wait, the
// program is told again.
int32_t TakeDownloadedParcels(ModuleInterface* self, ParcelId* out9) {
  Dal* dal = AsDal(self);
  if (!dal->thread || !out9) return 0;
  bool more = false;
  const int32_t n = dal->thread->Take(out9, &more);
  // With 20 parcels waiting, successive calls return 9, 9 and 2, and the first two each post
  // another message.
  if (more) NotifyMapUpdated(self);
  return n;
}

// Keeps the last slash, so file names can be appended directly: \Maps\a.vma gives \Maps\. A path
// without a slash gives an empty string, and names built on it are then relative.
std::u16string ArchiveFolder(Dal* dal) {
  const char16_t* slash = nullptr;
  for (const char16_t* p = dal->path; *p; ++p) {
    if (*p == u'\\' || *p == u'/') slash = p;
  }
  return slash ? std::u16string(dal->path, static_cast<size_t>(slash - dal->path + 1)) : std::u16string();
}

// Deletes every file matching the pattern in the folder; false when none matched.
bool DeleteMatching(const std::u16string& folder, const char16_t* pattern) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    // cFileName holds only the name, so the folder is put in front again. Directories that match
    // the pattern are left alone but still count as a match.
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + data.cFileName).c_str());
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return true;
}

// Works from dal->path and not from the manager's folder, so it still runs once DeleteModule has
// destroyed the manager. An object without a path has nothing to remove.
void RemoveUpdateFiles(ModuleInterface* self, int32_t keep) {
  Dal* dal = AsDal(self);
  if (!dal->path[0]) return;
  const std::u16string folder = ArchiveFolder(dal);
  DeleteFileW((folder + u"_Korea.vma").c_str());
  // The directory work file under any spelling of its name.
  DeleteMatching(folder + u"map\\", u"__korea.vma");
  // The *.tmp files are removed only when at least one *.pc entry was found; with none, they stay.
  if (!keep && DeleteMatching(folder + u"map\\", u"*.pc")) DeleteMatching(folder + u"map\\", u"*.tmp");
  UpdateFolderView::NoteWrite();
}

int32_t CountUpdateFiles(ModuleInterface* self) {
  SharedGuard guard;
  Dal* dal = AsDal(self);
  if (!dal->mgr) return 0;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dal->mgr->folder + u"map\\*.pc").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  int32_t count = 0;
  // FindFirstFileW has already delivered the first entry, so it is examined before the next one is
  // requested.
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return count;
}

// The guard ends with the call, and the pointer is valid only until the next Init, Close or
// DeleteModule deletes the manager.
void* GetManager(ModuleInterface* self) {
  SharedGuard guard;
  return AsDal(self)->mgr;
}

ModuleInterface* SetProgressCallback(ModuleInterface* self, DalProgressCallback cb) {
  SharedGuard guard;
  if (DalMgr* m = AsDal(self)->mgr) m->progress = cb;
  return self;
}

// PostMessageW queues the message and returns without waiting for the window, so the calling
// thread is not held up by the program's handling of it.
void NotifyMapUpdated(ModuleInterface* self) {
  Dal* dal = AsDal(self);
  if (dal->notifyWindow) PostMessageW(dal->notifyWindow, WM_FRAME_COMMAND, CMD_REFRESH_UPDATEDMAP, 0);
  DebugPrint(u"________________PostMessage\n");
}

// Callers reach a function by its place in DalOps, and C++ requires these initialisers in member
// order. A slot left out would become a null pointer, so operations without an implementation name
// NotImplemented explicitly.
const DalOps kOps = {
    .common =
        {
            .GetVersion = GetVersion,
            .GetDescription = GetDescription,
            .Query = ModuleQueryDefault,
            .Reserved = ModuleReservedDefault,
            .DeleteModule = DeleteModule,
        },
    .Close = Close,
    .Open = Open,
    .SetCacheLimit = SetCacheLimit,
    .GetCachedBytes = GetCachedBytes,
    .GetFormatVersion = GetFormatVersion,
    .GetDataVersion = GetDataVersion,
    .GetHeaderField144 = GetHeaderField144,
    .GetMapBounds = GetMapBounds,
    .GetCoordSize = GetCoordSize,
    .GetMapFlags = GetMapFlags,
    .GetLevelDescriptor = GetLevelDescriptor,
    .GetParcelSize = GetParcelSize,
    .GetLevelCellSizes = GetLevelCellSizes,
    .GetParcelAt = GetParcelAt,
    .GetParcelById = GetParcelById,
    .StepParcelId = StepParcelId,
    .GetNeighbourParcel = GetNeighbourParcel,
    .StepParcelIdWithBounds = StepParcelIdWithBounds,
    .ReleaseParcel = ReleaseParcel,
    .GetCachedParcelSize = GetCachedParcelSize,
    .GetParcelRings = GetParcelRings,
    .LocateParcel = LocateParcel,
    .NotImplemented27 = NotImplemented,
    .GetLink = GetLink,
    .NotImplemented29 = NotImplemented,
    .NotImplemented30 = NotImplemented,
    .Forward31 = Forward31,
    .NotImplemented32 = NotImplemented,
    .NotImplemented33 = NotImplemented,
    .GetAreaCode = GetAreaCode,
    .GetAddressText = GetAddressText,
    .GetAddressByCode = GetAddressByCode,
    .GetAreaTableSize = GetAreaTableSize,
    .ReadAreaTable = ReadAreaTable,
    .GetDistance = GetDistance,
    .GetCacheStatistics = GetCacheStatistics,
    .NotImplemented41 = NotImplemented,
    .GetFullAddressByCode = GetFullAddressByCode,
    .HasParcelData = HasParcelData,
    .SetCacheAndBufferSize = SetCacheAndBufferSize,
    .Init = Init,
    .NotImplemented46 = NotImplemented,
    .SetMemoryLimits = SetMemoryLimits,
    .CheckMemory = CheckMemory,
    .SetMemoryCallback = SetMemoryCallback,
    .NotImplemented50 = NotImplemented,
    .NotImplemented51 = NotImplemented,
    .GetRoadClassName = GetRoadClassName,
    .GetLinkTypeName = GetLinkTypeName,
    .GetNodeTypeName = GetNodeTypeName,
    .GetHeaderField112 = GetHeaderField112,
    .GetFacilityName = GetFacilityName,
    .CreateLinkSearch = CreateLinkSearch,
    .NextLink = NextLink,
    .NextLinkEx = NextLinkEx,
    .FreeBlock = FreeBlock,
    .DeleteLinkSearch = DeleteLinkSearch,
    .NotImplemented62 = NotImplemented,
    .GetLinkEx = GetLinkEx,
    .NotImplemented64 = NotImplemented,
    .Stub65 = Stub65,
    .NotImplemented66 = NotImplemented,
    .ClearCache = ClearCache,
    .GetHeaderField116 = GetHeaderField116,
    .IsInLayer56Area = IsInLayer56Area,
    .FreeBlock70 = FreeBlock,
    .NotImplemented71 = NotImplemented,
    .GetLink3 = GetLink3,
    .Stub73 = NotImplemented,
    .NotImplemented74 = NotImplemented,
    .GetAreaCodeInParcel = GetAreaCodeInParcel,
    .IsInLayer56AreaInParcel = IsInLayer56AreaInParcel,
    .GetParcelAddress = GetParcelAddress,
    .ExportParcel = ExportParcel,
    .ApplyUpdateFile = ApplyUpdateFile,
    .ListAllParcels = ListAllParcels,
    .FreeParcelList = FreeParcelList,
    .RequestUpdate = RequestUpdate,
    .ApplyUpdates = ApplyUpdates,
    .RemoveUpdateFiles = RemoveUpdateFiles,
    .CountUpdateFiles = CountUpdateFiles,
    .GetManager = GetManager,
    .SetProgressCallback = SetProgressCallback,
    .NotifyMapUpdated = NotifyMapUpdated,
    .TakeDownloadedParcels = TakeDownloadedParcels,
    .DropCachedParcel = DropCachedParcel,
    .EnableUpdates = EnableUpdates,
    .AttachRemoteAccess = AttachRemoteAccess,
};

}  // namespace

}  // namespace tessel

// Returns null when memory runs out. The new object has neither manager nor worker until Open, and
// its empty path makes RemoveUpdateFiles do nothing if it is destroyed before that.
MMODULE_EXPORT void* mModuleCreate(uintptr_t createValue) {
  auto* dal = new (std::nothrow) tessel::Dal{};
  if (!dal) return nullptr;
  dal->ops = &tessel::kOps;
  dal->createValue = createValue;
  dal->thread = nullptr;
  dal->mgr = nullptr;
  dal->path[0] = 0;
  dal->notifyWindow = nullptr;
  return dal;
}

MMODULE_EXPORT void mModuleDestroy(void* object) { ModuleDestroyObject(object); }

MMODULE_CHECK_EXPORTS();
