// The program's single holder of its five libraries: loads them from the program
// folder, opens them with the blocks they expect, hands them to one another, and
// closes and unloads them again, by groups chosen with a bit mask.
#pragma once
#include <cstdint>

#include "app/ModuleClients.h"
#include "app/ServerSettings.h"
#include "base/mModule.h"
#include "include/MapTypes.h"
#include "include/MirelApi.h"
#include "include/PixovaApi.h"
#include "include/RelavoApi.h"
#include "include/TesselApi.h"
#include "include/ZefApi.h"

enum ModuleGroup : uint32_t {
  MODULE_REMOTE = 1,        // remote access, two instances
  MODULE_DAL = 2,           // parcel data
  MODULE_PIXOVA = 4,        // graphics
  MODULE_DISP = 8,          // map display
  MODULE_SEARCH_DATA = 16,  // the search module's databases and lists (unload: the search module)
  MODULE_ZEF = 32,          // the search module (load; open: memo store and friend client)
};

struct ModuleManager {
  // Loader records.
  mModule* raRecord1;
  mModule* raRecord2;
  mModule* dalRecord;
  mModule* pixovaRecord;
  mModule* dispRecord;
  mModule* zefRecord;
  // Module objects (the first word of each loader record).
  RaObject* RA1;
  RaObject* RA2;
  ModuleInterface* Dal;
  ModuleInterface* Disp;
  PixovaModule* Pixova;
  ZefModule* Zef;
  // The search module's open databases and lists.
  ZefPoiDb* poiDb;
  ZefAddressDb* addressDb;
  ZefHistoryList* recentList;
  ZefMemoStore* memoStore;
  ZefFriendClient* friendClient;
  ZefHistoryList* inputHistory;
  ZefThemeFile* themeFile;
  uint8_t dalOpen;
  char16_t errorText[128];
  char16_t themeStyleName[32];
  uint32_t mapDataVersion;
  uint32_t searchDataDate;

  void Init();  // zero-fills the record
  int Load(uint32_t mask);
  int Open(uint32_t mask, int flag);
  void Close(uint32_t mask);
  void Unload(uint32_t mask);
  int OpenDal();
  int InitPixova();
  int CreateDisplay();
  void SelectThemeStyle(int reload, char16_t* outPath, size_t outCap);
  void ReadDataVersions();
  // The administrative area of a point as "<short province> <city> <town>", cut to
  // `outCap` units: 1; "행정계" and 0 outside every area (DalClient::GetAreaName).
  int GetAreaName(MapPoint point, char16_t* out, size_t outCap);
  int OpenThemeFile(const char16_t* path);
  void CloseThemeFile();

  const DalOps* dalOps() const { return reinterpret_cast<const DalOps*>(Dal->ops); }
  const DispOps* dispOps() const { return reinterpret_cast<const DispOps*>(Disp->ops); }
  const PixovaOps* pixovaOps() const { return Pixova->ops; }
  const ZefOps* zefOps() const { return Zef->ops; }
  static const RaOps* raOps(RaObject* ra) { return reinterpret_cast<const RaOps*>(ra->ops); }
  // Typed clients over the loaded modules (empty for a module that is not loaded).
  DispClient disp() const { return DispClient(Disp); }
  PixovaClient pixova() const { return PixovaClient(Pixova); }
  DalClient dal() const { return DalClient(Dal); }
  ZefClient zef() { return ZefClient(this, &Zef); }
  RelavoClient remote() const { return RelavoClient(&RA1); }
};

extern ModuleManager g_ModuleManager;
