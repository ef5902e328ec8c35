// The parcel data module Tessel: its table of 93 operations, the open block and the
// records it hands out.
//
// Tessel.so exports mModuleCreate and mModuleDestroy only. The module object's first
// word points to DalOps; every operation takes the module object first. Without an
// open archive (no manager) each operation answers the value named in its comment.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ceplat/Types.h"
#include "include/MapTypes.h"
#include "include/ModuleInterface.h"

// A parcel: its level and its column and row in the three grid tiers.
struct ParcelId {
  uint16_t level;
  uint8_t col1, row1;
  uint8_t col2, row2;
  uint8_t col3, row3;
};
static_assert(sizeof(ParcelId) == 8);

// The block with which the program opens the module (field order is fixed).
struct DalOpenParams {
  const char16_t* archivePath;  // device path of the map archive, UTF-16
  HWND notifyWindow;            // receives CMD_REFRESH_UPDATEDMAP (AppMessages.h)
  void* remoteAccessHolder;     // record whose first word is the remote-access object; null = none
  uint8_t useHeap;              // 1 = create the private heap
  uint8_t keptFlag;             // kept by the manager
  uint8_t updatesEnabled;       // the update thread's enabled byte
  uint32_t reserve;             // physical-memory reserve in bytes
  uint32_t limit;               // cache limit in bytes
};

// Address texts (slots 35, 36, 42) never write more than this many UTF-16 units,
// terminator included; callers pass a buffer of at least this size.
inline constexpr size_t kDalAddressTextMax = 768;

// Open errors; Dal::Init and Dal::Open return them negated.
enum DalOpenError : int32_t {
  DAL_ERR_OPEN = 1,        // the file cannot be opened
  DAL_ERR_HEADER = 2,      // shorter than the header
  DAL_ERR_FORMAT = 3,      // no "FORMAT_VERSION_"
  DAL_ERR_DATA = 4,        // no "DATA_VERSION_", protection tie, descriptor or index extent
  DAL_ERR_AREA = 5,        // area table read
  DAL_ERR_INDEX_READ = 6,  // index seek or read
  DAL_ERR_INDEX = 7,       // index contents
};

// One vertex as stored with 4 bytes (cell-relative parcel units).
struct DalVertex {
  uint16_t x;
  uint16_t y;
};

// Every parcel of the archive (slots 80, 81): a doubly linked list.
struct DalParcelEntry {
  DalParcelEntry* prev;
  DalParcelEntry* next;
  ParcelId id;
  uint32_t offset;
  uint32_t size;
  uint32_t stamp;
};
struct DalParcelList {
  DalParcelEntry* head;
  DalParcelEntry* tail;
  uint32_t count;
};

struct DalLinkSearch;  // owned by the module, ended with DeleteLinkSearch

using DalMemoryCallback = int32_t (*)(uint32_t argument);
using DalProgressCallback = void (*)(int32_t step);

// Slot comments: arguments after the module object, then "-> result [without manager]".
struct DalOps {
  ModuleInterfaceOps common;                // 0 version 0x20008, 1 description, 2 query (0), 3 reserved, 4 delete
  int32_t (*Close)(ModuleInterface* self);  // 5  -> 0
  int32_t (*Open)(ModuleInterface* self, const DalOpenParams* params);                        // 6  -> Init's result
  int32_t (*SetCacheLimit)(ModuleInterface* self, uint32_t limit);                            // 7  -> old limit [-1]
  uint32_t (*GetCachedBytes)(ModuleInterface* self);                                          // 8  [0]
  int32_t (*GetFormatVersion)(ModuleInterface* self);                                         // 9  [0]
  int32_t (*GetDataVersion)(ModuleInterface* self);                                           // 10 [0]
  uint32_t (*GetHeaderField144)(ModuleInterface* self);                                       // 11 [0]
  ModuleInterface* (*GetMapBounds)(ModuleInterface* self, MapRect* out);                      // 12 -> self
  int32_t (*GetCoordSize)(ModuleInterface* self);                                             // 13 3 or 4 [0]
  uint16_t (*GetMapFlags)(ModuleInterface* self);                                             // 14 [0]
  const uint8_t* (*GetLevelDescriptor)(ModuleInterface* self, int32_t level);                 // 15 [null]
  void (*GetParcelSize)(ModuleInterface* self, int32_t level, int32_t* out2);                 // 16
  void (*GetLevelCellSizes)(ModuleInterface* self, int32_t level, int32_t* a2, int32_t* b2);  // 17
  const uint8_t* (*GetParcelAt)(ModuleInterface* self, int32_t level, const MapPoint* point, MapRect* bounds,
                                ParcelId* id, int32_t request);  // 18 locked block [null]
  const uint8_t* (*GetParcelById)(ModuleInterface* self, const ParcelId* id, MapRect* bounds,
                                  int32_t request);  // 19 locked block [null]
  int32_t (*StepParcelId)(ModuleInterface* self, const ParcelId* from, int32_t direction, ParcelId* out);  // 20 [0]
  const uint8_t* (*GetNeighbourParcel)(ModuleInterface* self, const uint8_t* block, int32_t direction, MapRect* bounds,
                                       ParcelId* id, int32_t request);  // 21 [null]
  int32_t (*StepParcelIdWithBounds)(ModuleInterface* self, const ParcelId* from, int32_t direction, ParcelId* out,
                                    MapRect* bounds);                                                  // 22 [0]
  void (*ReleaseParcel)(ModuleInterface* self, const uint8_t* block);                                  // 23
  uint32_t (*GetCachedParcelSize)(ModuleInterface* self, uint32_t offset);                             // 24 [0]
  int32_t (*GetParcelRings)(ModuleInterface* self, const ParcelId* centre, int32_t n, ParcelId* out);  // 25 [0]
  int32_t (*LocateParcel)(ModuleInterface* self, int32_t level, const MapPoint* point, MapRect* bounds,
                          ParcelId* id);                                // 26 [0]
  int32_t (*NotImplemented27)(ModuleInterface* self, ...);              // 27 0
  int32_t (*GetLink)(ModuleInterface* self, uintptr_t a, uintptr_t b);  // 28 0 (logs without manager)
  int32_t (*NotImplemented29)(ModuleInterface* self, ...);              // 29 0
  int32_t (*NotImplemented30)(ModuleInterface* self, ...);              // 30 0
  int32_t (*Forward31)(ModuleInterface* self, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d,
                       uintptr_t e);                                                       // 31 slot 32 (.., 255, 255)
  int32_t (*NotImplemented32)(ModuleInterface* self, ...);                                 // 32 0
  int32_t (*NotImplemented33)(ModuleInterface* self, ...);                                 // 33 0
  int32_t (*GetAreaCode)(ModuleInterface* self, const MapPoint* point);                    // 34 code, 0 none [-1]
  int32_t (*GetAddressText)(ModuleInterface* self, const MapPoint* point, char16_t* out);  // 35 code [-1]
  int32_t (*GetAddressByCode)(ModuleInterface* self, int32_t code, char16_t* out);         // 36 length [0]
  uint32_t (*GetAreaTableSize)(ModuleInterface* self);                                     // 37 [0]
  uint32_t (*ReadAreaTable)(ModuleInterface* self, void* buffer, uint32_t bytes);          // 38 [0]
  uint32_t (*GetDistance)(ModuleInterface* self, int32_t level, const MapPoint* a, const MapPoint* b);  // 39 [0]
  int32_t (*GetCacheStatistics)(ModuleInterface* self, int32_t kind);                                   // 40 [0]
  int32_t (*NotImplemented41)(ModuleInterface* self, ...);                                              // 41 0
  int32_t (*GetFullAddressByCode)(ModuleInterface* self, int32_t code, char16_t* out);                  // 42 length [0]
  int32_t (*HasParcelData)(ModuleInterface* self, int32_t level, const MapPoint* point);                // 43 [0]
  int32_t (*SetCacheAndBufferSize)(ModuleInterface* self, uint32_t limit, uint32_t threshold);          // 44 [-1]
  int32_t (*Init)(ModuleInterface* self, const char16_t* path, ModuleInterface* remoteAccess,
                  uint8_t mapped);                                                      // 45 1, 0, -error
  int32_t (*NotImplemented46)(ModuleInterface* self, ...);                              // 46 0
  int32_t (*SetMemoryLimits)(ModuleInterface* self, uint32_t reserve, uint32_t limit);  // 47 [-1]
  int32_t (*CheckMemory)(ModuleInterface* self, uint32_t bytes);                        // 48 [0]
  ModuleInterface* (*SetMemoryCallback)(ModuleInterface* self, DalMemoryCallback cb, uint32_t argument);  // 49
  int32_t (*NotImplemented50)(ModuleInterface* self, ...);                                                // 50 0
  int32_t (*NotImplemented51)(ModuleInterface* self, ...);                                                // 51 0
  const char16_t* (*GetRoadClassName)(ModuleInterface* self, int32_t roadClass);                          // 52
  const char16_t* (*GetLinkTypeName)(ModuleInterface* self, int32_t type);                                // 53
  const char16_t* (*GetNodeTypeName)(ModuleInterface* self, int32_t type);                                // 54
  uint32_t (*GetHeaderField112)(ModuleInterface* self);                                                   // 55 [-1]
  const char16_t* (*GetFacilityName)(ModuleInterface* self, int32_t facility);  // 56 null above 4
  DalLinkSearch* (*CreateLinkSearch)(ModuleInterface* self, int32_t level, const MapPoint* point, int32_t radius,
                                     uint32_t filterLow, uint32_t filterHigh, uint8_t lines,
                                     uint8_t polygons);  // 57 [null]
  MapPoint* (*NextLink)(ModuleInterface* self, DalLinkSearch* search, int32_t* layerClass, int32_t* type,
                        int32_t* count, int32_t* copyFlag, DalVertex** copy);  // 58 [null]
  MapPoint* (*NextLinkEx)(ModuleInterface* self, DalLinkSearch* search, int32_t* layerClass, int32_t* type,
                          int32_t* count, int32_t* copyFlag, DalVertex** copy, int32_t* attributeCount,
                          const uint16_t** attributes);                               // 59 [null]
  void (*FreeBlock)(ModuleInterface* self, void* block);                              // 60
  void (*DeleteLinkSearch)(ModuleInterface* self, DalLinkSearch* search);             // 61
  int32_t (*NotImplemented62)(ModuleInterface* self, ...);                            // 62 0
  int32_t (*GetLinkEx)(ModuleInterface* self, uintptr_t a, uintptr_t b);              // 63 0 (logs without manager)
  int32_t (*NotImplemented64)(ModuleInterface* self, ...);                            // 64 0
  int32_t (*Stub65)(ModuleInterface* self, uintptr_t value);                          // 65 0
  int32_t (*NotImplemented66)(ModuleInterface* self, ...);                            // 66 0
  void (*ClearCache)(ModuleInterface* self);                                          // 67
  uint32_t (*GetHeaderField116)(ModuleInterface* self);                               // 68 [-1]
  int32_t (*IsInLayer56Area)(ModuleInterface* self, const MapPoint* point);           // 69 1 or 0 [-1]
  void (*FreeBlock70)(ModuleInterface* self, void* block);                            // 70 as 60
  int32_t (*NotImplemented71)(ModuleInterface* self, ...);                            // 71 0
  int32_t (*GetLink3)(ModuleInterface* self, uintptr_t a, uintptr_t b, uintptr_t c);  // 72 0 (logs without manager)
  int32_t (*Stub73)(ModuleInterface* self, ...);                                      // 73 0
  int32_t (*NotImplemented74)(ModuleInterface* self, ...);                            // 74 0
  int32_t (*GetAreaCodeInParcel)(ModuleInterface* self, int32_t level, const uint8_t* layerTable, MapRect bounds,
                                 const MapPoint* point);  // 75 [-1]
  int32_t (*IsInLayer56AreaInParcel)(ModuleInterface* self, int32_t level, const uint8_t* layerTable, MapRect bounds,
                                     const MapPoint* point);  // 76 [-1]
  int32_t (*GetParcelAddress)(ModuleInterface* self, int32_t level, const MapPoint* point, uint8_t* address32,
                              ParcelId* id);  // 77 [0]
  int32_t (*ExportParcel)(ModuleInterface* self, const ParcelId* id, uint32_t offset, uint32_t size, uint32_t stamp,
                          const char16_t* folder);  // 78 [0]
  int32_t (*ApplyUpdateFile)(ModuleInterface* self, const ParcelId* id, const uint32_t* offsetSize,
                             const char16_t* folder, const volatile int32_t* cancel);      // 79 [0]
  int32_t (*ListAllParcels)(ModuleInterface* self, DalParcelList* list);                   // 80 count [0]
  int32_t (*FreeParcelList)(ModuleInterface* self, DalParcelList* list);                   // 81 1
  void (*RequestUpdate)(ModuleInterface* self);                                            // 82
  int32_t (*ApplyUpdates)(ModuleInterface* self, const volatile int32_t* cancel);          // 83 [0]
  void (*RemoveUpdateFiles)(ModuleInterface* self, int32_t keep);                          // 84
  int32_t (*CountUpdateFiles)(ModuleInterface* self);                                      // 85 [0]
  void* (*GetManager)(ModuleInterface* self);                                              // 86 [null]
  ModuleInterface* (*SetProgressCallback)(ModuleInterface* self, DalProgressCallback cb);  // 87
  void (*NotifyMapUpdated)(ModuleInterface* self);                                         // 88
  int32_t (*TakeDownloadedParcels)(ModuleInterface* self, ParcelId* out9);                 // 89 [0]
  int32_t (*DropCachedParcel)(ModuleInterface* self, ParcelId id);                         // 90 [0]
  ModuleInterface* (*EnableUpdates)(ModuleInterface* self, uint8_t enabled);               // 91
  void (*AttachRemoteAccess)(ModuleInterface* self, ModuleInterface* remoteAccess);        // 92
};
static_assert(offsetof(DalOps, Close) == 5 * sizeof(void*));
static_assert(offsetof(DalOps, GetParcelAt) == 18 * sizeof(void*));
static_assert(offsetof(DalOps, GetAreaCode) == 34 * sizeof(void*));
static_assert(offsetof(DalOps, Init) == 45 * sizeof(void*));
static_assert(offsetof(DalOps, CreateLinkSearch) == 57 * sizeof(void*));
static_assert(offsetof(DalOps, ClearCache) == 67 * sizeof(void*));
static_assert(offsetof(DalOps, GetAreaCodeInParcel) == 75 * sizeof(void*));
static_assert(offsetof(DalOps, ListAllParcels) == 80 * sizeof(void*));
static_assert(offsetof(DalOps, GetManager) == 86 * sizeof(void*));
static_assert(offsetof(DalOps, AttachRemoteAccess) == 92 * sizeof(void*));
static_assert(sizeof(DalOps) == 93 * sizeof(void*));

inline const DalOps* DalTable(ModuleInterface* m) { return static_cast<const DalOps*>(m->ops); }

// Module version (slot 0): 2.8.
inline constexpr uint32_t kDalVersion = 0x20008;
