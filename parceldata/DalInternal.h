// Internals of the parcel data module: the module object, the manager (open
// archive, parcel index, cache) and the helpers the slot files share.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/mFile.h"
#include "ceplat/Thread.h"
#include "include/TesselApi.h"
#include "parceldata/MapUpdateThread.h"
#include "parceldata/ParcelBlock.h"
#include "parceldata/UpdateFolderView.h"
#include "parceldata/VmaCipher.h"

namespace tessel {

struct AreaNode {
  int level = 0;
  std::u16string name;
  uint16_t key = 0;
  std::vector<AreaNode> children;
};

struct CacheNode {
  uint32_t key = 0;
  uint8_t* block = nullptr;
  uint32_t size = 0;
  uint32_t locks = 0;
  MapRect bounds{};
  ParcelId id{};
  double kx = 0, ky = 0;
  CacheNode* prev = nullptr;
  CacheNode* next = nullptr;
};

struct LevelGeometry {
  bool present = false;
  uint32_t cols1 = 0, rows1 = 0, cols2 = 0, rows2 = 0, cols3 = 0, rows3 = 0;
  int64_t w1 = 0, h1 = 0, w2 = 0, h2 = 0, w3 = 0, h3 = 0;
  uint16_t extentA[2] = {0, 0};
  uint16_t extentB[2] = {0, 0};
  uint32_t tier1Offset = 0;
  double scaleA[2] = {0, 0}, inverseA[2] = {0, 0};
  double scaleB[2] = {0, 0}, inverseB[2] = {0, 0};
};

// The 32-byte parcel address: directory record and extra record.
struct ParcelAddress {
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t stamp = 0;
  uint32_t generation = 0;
  uint8_t extra[16] = {};
};

class DalMgr {
 public:
  DalMgr();
  ~DalMgr();
  DalMgr(const DalMgr&) = delete;
  DalMgr& operator=(const DalMgr&) = delete;

  // The open (archive format): 0 or the error 1..7.
  int Open(const char16_t* path, bool mapped);

  // ---- index and grid
  int AddressByPoint(int level, int32_t x, int32_t y, MapRect* bounds, ParcelId* id, ParcelAddress* address);
  int AddressById(const ParcelId& id, MapRect* bounds, ParcelAddress* address);
  bool CellBounds(const ParcelId& id, MapRect* bounds) const;
  int Step(const ParcelId& from, int direction, ParcelId* out) const;
  int ListAll(DalParcelList* list);

  // ---- cache
  const uint8_t* GetParcel(uint32_t offset, uint32_t size, const MapRect& bounds, const ParcelId& id, bool clearFirst);
  // 1 block returned, 0 go on with the archive, -1 the read failed (null to the caller).
  int OverlayRead(const ParcelAddress& address, const MapRect& bounds, const ParcelId& id, int request, bool clearFirst,
                  const uint8_t** block);
  const uint8_t* ReadParcel(const ParcelAddress& address, const MapRect& bounds, const ParcelId& id, int request);
  void Release(const uint8_t* block);
  void ClearCache();
  int CheckMemory(uint32_t size);
  int Drop(const ParcelId& id);
  // Copies of a cached node's fields, found by its block (false when not cached).
  bool NodeOf(const uint8_t* block, CacheNode* copy);
  // The cached block whose bytes hold [p, p + 2): its start and size.
  bool BlockHolding(const uint8_t* p, const uint8_t** start, uint32_t* size);

  // ---- fields
  uint64_t serial = 0;
  int openError = 0;
  mFile* file = nullptr;
  uint64_t fileSize = 0;
  std::u16string folder;  // the archive's folder, with its last backslash
  int fmtMajor = 0, fmtMinor = 0, fmtPatch = 0;
  int year = 0, month = 0, day = 0, fourth = 0;
  uint32_t protection = 0, word116 = 0, word144 = 0;
  MapRect bounds{};
  int64_t width = 0, height = 0;
  uint16_t flags = 0;
  bool utf16 = true;
  int vertexSize = 4;
  std::unique_ptr<AreaNode> areaRoot;
  std::vector<uint8_t> index;
  const uint8_t* levels[9] = {};
  LevelGeometry geo[9];
  uint16_t entry1 = 8, entry2 = 6;
  std::vector<uint8_t> dirBuffer;
  // Directory blocks read so far, by file offset (under fileLock). They live as long as
  // this open of the archive: a re-open or a rebuild makes a new manager.
  std::unordered_map<uint32_t, std::vector<uint8_t>> dirBlocks;
  uint8_t keptFlag = 0;
  // The update folder's listing for the parcel fetch (under cacheLock), made at the first fetch.
  std::unique_ptr<UpdateFolderView> updateView;
  MapUpdateThread* thread = nullptr;

  CacheNode* head = nullptr;
  CacheNode* tail = nullptr;
  uint32_t limit = 0x300000;
  uint32_t reserve = 0x200000;
  uint32_t cachedBytes = 0;
  uint32_t nodeCount = 0;
  uint32_t totalLocks = 0;
  bool memoryMode = false;
  CRITICAL_SECTION fileLock{};
  CRITICAL_SECTION cacheLock{};
  DalMemoryCallback callback = nullptr;
  uint32_t callbackArgument = 0;
  DalProgressCallback progress = nullptr;

 private:
  bool BuildAreaTree(const std::vector<uint8_t>& table);
  bool CheckIndex();
  int ReadDirectoryRecord(uint32_t dirOffset, uint32_t dirSize, uint32_t cell, ParcelAddress* address, bool idForm);
  CacheNode* FindByKey(uint32_t key);
  void Promote(CacheNode* node);
  void Unlink(CacheNode* node);
  void Insert(CacheNode* node);
  void FreeNode(CacheNode* node);
  const uint8_t* Admit(uint8_t* block, uint32_t size, uint32_t key, const MapRect& bounds, const ParcelId& id);
};

// The module object.
struct Dal : ModuleInterface {
  MapUpdateThread* thread;
  DalMgr* mgr;
  char16_t path[260];
  HWND notifyWindow;
};

// Runs a manager slot under the module-wide guard: shared for ordinary slots,
// exclusive for the slots that replace or delete the manager. Nested calls of the
// same thread take nothing more.
class SharedGuard {
 public:
  SharedGuard();
  ~SharedGuard();
};
class ExclusiveGuard {
 public:
  ExclusiveGuard();
  ~ExclusiveGuard();
};

inline Dal* AsDal(ModuleInterface* self) { return static_cast<Dal*>(self); }

// Point form helper shared by slots 26, 43, 77 and the queries.
int PointForm(Dal* dal, int level, const MapPoint* point, MapRect* bounds, ParcelId* id, ParcelAddress* address);

// Area and link-search slots (DalArea.cpp, DalLink.cpp).
int32_t GetAreaCode(ModuleInterface* self, const MapPoint* point);
int32_t GetAddressText(ModuleInterface* self, const MapPoint* point, char16_t* out);
int32_t GetAddressByCode(ModuleInterface* self, int32_t code, char16_t* out);
int32_t GetFullAddressByCode(ModuleInterface* self, int32_t code, char16_t* out);
uint32_t GetAreaTableSize(ModuleInterface* self);
uint32_t ReadAreaTable(ModuleInterface* self, void* buffer, uint32_t bytes);
uint32_t GetDistance(ModuleInterface* self, int32_t level, const MapPoint* a, const MapPoint* b);
int32_t IsInLayer56Area(ModuleInterface* self, const MapPoint* point);
int32_t GetAreaCodeInParcel(ModuleInterface* self, int32_t level, const uint8_t* layerTable, MapRect bounds,
                            const MapPoint* point);
int32_t IsInLayer56AreaInParcel(ModuleInterface* self, int32_t level, const uint8_t* layerTable, MapRect bounds,
                                const MapPoint* point);
const char16_t* GetRoadClassName(ModuleInterface* self, int32_t roadClass);
const char16_t* GetLinkTypeName(ModuleInterface* self, int32_t type);
const char16_t* GetNodeTypeName(ModuleInterface* self, int32_t type);
const char16_t* GetFacilityName(ModuleInterface* self, int32_t facility);

DalLinkSearch* CreateLinkSearch(ModuleInterface* self, int32_t level, const MapPoint* point, int32_t radius,
                                uint32_t filterLow, uint32_t filterHigh, uint8_t lines, uint8_t polygons);
MapPoint* NextLink(ModuleInterface* self, DalLinkSearch* search, int32_t* layerClass, int32_t* type, int32_t* count,
                   int32_t* copyFlag, DalVertex** copy);
MapPoint* NextLinkEx(ModuleInterface* self, DalLinkSearch* search, int32_t* layerClass, int32_t* type, int32_t* count,
                     int32_t* copyFlag, DalVertex** copy, int32_t* attributeCount, const uint16_t** attributes);
void FreeBlock(ModuleInterface* self, void* block);
void DeleteLinkSearch(ModuleInterface* self, DalLinkSearch* search);

// The private heap (module-wide).
bool MemPoolCreate(uint32_t megabytes);
int MemPoolDestroy();

}  // namespace tessel
