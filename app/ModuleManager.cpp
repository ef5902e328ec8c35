/*
 * Drives the libraries in four steps, Load, Open, Close and Unload, each taking a mask of groups.
 * Load fills the record and object pointers; Open and Close test the object pointers, so a group
 * that was not loaded is passed over. Open works from the providers up: remote access, parcel data
 * and graphics come before the display and search module that are handed them. Load and Open
 * return 0 at the first group they count as failed and leave the reason in errorText. Close gives
 * up handles while the libraries are still in memory, and Unload then drops the libraries and
 * clears the pointers.
 */
#include "app/ModuleManager.h"

#include <cstring>
#include <string>

#include "app/ProfileStore.h"
#include "base/DebugPrint.h"
#include "ceplat/Text.h"
#include "ui/FrameServices.h"

// Zero before any code runs (static storage), as Init leaves it.
ModuleManager g_ModuleManager;

namespace {

// Puts one backslash between the parts, so the folder is expected without one at its end.
std::u16string InFolder(const char16_t* folder, const char16_t* name) {
  return ceplat::FormatString(u"%s\\%s", folder, name);
}

HWND NotifyWindow() { return FrameWindow(g_pMainFrame); }

// Loads one library; logs `loaded` or sets the error text to `failed`.
mModule* LoadLibraryGroup(ModuleManager& m, const char16_t* file, const char16_t* loaded, const char16_t* failed) {
  const std::u16string path = InFolder(g_ProfileStore.programFolder, file);
  mModule* record = mModule::Load(path.c_str());
  if (!record) {
    ceplat::CopyText(m.errorText, 128, failed);
    DebugPrint(u"%s", failed);
    return nullptr;
  }
  DebugPrint(u"%s", loaded);
  return record;
}

}  // namespace

// The byte fill works because the record holds just plain pointers, numbers and character arrays.
// A member with a constructor, such as a string, would be corrupted by it. Nothing is closed or
// unloaded first, so calling this on a manager in use loses its handles.
void ModuleManager::Init() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

// Groups loaded before a failure stay loaded, and Unload with the same mask releases them.
// MODULE_SEARCH_DATA loads nothing by itself: its library comes in with MODULE_ZEF. A mask of 10
// (2 + 8) loads Tessel.dll, then Mirel.dll.
int ModuleManager::Load(uint32_t mask) {
  if (mask & MODULE_REMOTE) {
    raRecord1 = LoadLibraryGroup(*this, u"Relavo.dll", u"RA Load\n", u"RA Load Failed\n");
    if (!raRecord1) return 0;
    RA1 = raRecord1->interface;
    // The same file is loaded again for a second record. Open gives RA2 to the parcel data module
    // and RA1 to the search module.
    raRecord2 = LoadLibraryGroup(*this, u"Relavo.dll", u"RA Load\n", u"RA Load Failed\n");
    if (!raRecord2) return 0;
    RA2 = raRecord2->interface;
  }
  if (mask & MODULE_DAL) {
    dalRecord = LoadLibraryGroup(*this, u"Tessel.dll", u"Dal Load\n", u"Dal Load Failed\n");
    if (!dalRecord) return 0;
    Dal = dalRecord->interface;
  }
  if (mask & MODULE_PIXOVA) {
    pixovaRecord = LoadLibraryGroup(*this, u"PixovaU.dll", u"Pixova Load\n", u"Pixova Load Failed\n");
    if (!pixovaRecord) return 0;
    Pixova = reinterpret_cast<PixovaModule*>(pixovaRecord->interface);
  }
  if (mask & MODULE_DISP) {
    dispRecord = LoadLibraryGroup(*this, u"Mirel.dll", u"Disp Load\n", u"Disp Load Failed\n");
    if (!dispRecord) return 0;
    Disp = dispRecord->interface;
  }
  if (mask & MODULE_ZEF) {
    zefRecord = LoadLibraryGroup(*this, u"ZEF.dll", u"Zef Load\n", u"Zef Load Failed\n");
    if (!zefRecord) return 0;
    Zef = reinterpret_cast<ZefModule*>(zefRecord->interface);
  }
  return 1;
}

// Returns the library's own code unchanged. Open takes only 1 as success and prints any other
// value in the error text.
int ModuleManager::OpenDal() {
  // Kept in a local because params holds just a raw pointer to its text, which must last until the
  // library call returns.
  const std::u16string archive = InFolder(g_ProfileStore.dataFolder, u"Korea.vma");
  DalOpenParams params{};
  params.archivePath = archive.c_str();
  params.notifyWindow = NotifyWindow();
  params.remoteAccessHolder = nullptr;  // instance 2 is handed over once it is loaded
  params.useHeap = 0;
  params.keptFlag = 1;
  params.updatesEnabled = g_ProfileStore.image.map.mapUpdate;
  params.reserve = 3145728;
  params.limit = 2097152;
  const int32_t rc = dalOps()->Open(Dal, &params);
  return rc;
}

int ModuleManager::InitPixova() {
  const std::u16string font = InFolder(g_ProfileStore.dataFolder, u"font\\Quellant_GTB.ttf");
  PixovaInitParams params{};
  params.structBits = 24;
  params.width = g_ScreenWidth;
  params.height = g_ScreenHeight;
  params.bitsPerPixel = 24;
  params.window = NotifyWindow();
  params.fontPath = font.c_str();
  return pixovaOps()->Init(Pixova, &params) ? 1 : 0;
}

// Either side above 400 selects the large style: 480 by 272 takes MapThemeStyle.bin, 320 by 240
// takes MapThemeStyle_320.bin. The bare name is kept in themeStyleName, while the full path goes
// to the display on reload and to outPath if the caller gives a buffer.
void ModuleManager::SelectThemeStyle(int reload, char16_t* outPath, size_t outCap) {
  themeStyleName[0] = 0;
  const char16_t* name =
      (g_ScreenWidth > 400 || g_ScreenHeight > 400) ? u"MapThemeStyle.bin" : u"MapThemeStyle_320.bin";
  const std::u16string path = InFolder(g_ProfileStore.dataFolder, name);
  ceplat::CopyText(themeStyleName, 32, name);
  if (reload && Disp) dispOps()->LoadThemeStyle(Disp, path.c_str());
  if (outPath && outCap) ceplat::CopyText(outPath, outCap, path.c_str());
}

int ModuleManager::CreateDisplay() {
  const int32_t w = g_ScreenWidth, h = g_ScreenHeight;
  int32_t physW, physH, option, barOffset;
  // 800 by 480 gives 100 by 60. Smaller screens get half as much again: 320 by 240 gives 40 by 30,
  // then 60 by 45. The division by 8 is done in integers first, so a width of 300 gives 37, then
  // 55.
  if (w >= 480 || h >= 800) {
    physW = w / 8;
    physH = h / 8;
    option = 2;
    barOffset = 150;
  } else {
    physW = static_cast<int32_t>(1.5f * static_cast<float>(w / 8));
    physH = static_cast<int32_t>(1.5f * static_cast<float>(h / 8));
    option = -2;
    barOffset = (w == 320 && h == 240) ? 53 : 90;
  }
  char16_t themePath[260];
  // No reload here: the display is not initialised yet and receives the path through its parameter
  // block.
  SelectThemeStyle(0, themePath, 260);

  DispInitParams params{};
  params.blockSize = sizeof(DispInitParams);
  params.callback = [] { return int32_t{0}; };
  params.reserved = 0;
  params.resX = w;
  params.resY = h;
  params.dimX = physW;
  params.dimY = physH;
  params.fontAdjust = option;
  params.window = NotifyWindow();
  params.levelCount = 12;
  params.dalLevels = nullptr;
  params.scales = nullptr;
  params.themePath = themePath;
  // The display is given the loader records, not the objects taken from them; a group that is not
  // loaded passes null.
  params.dalModule = dalRecord;
  params.pixovaModule = pixovaRecord;
  if (!dispOps()->Init(Disp, &params)) return 0;

  dispOps()->CreateView(Disp, 0, 0, w, h, g_ProfileStore.image.map.x, g_ProfileStore.image.map.y,
                        static_cast<int16_t>(g_ProfileStore.image.map.zoom));
  static const int32_t kRings[7] = {200, 400, 600, 800, 1000, 1500, 2000};
  dispOps()->SetDistanceRings(Disp, 7, kRings, PixovaColour{0.5f, 0.5f, 0.5f, 0.5f}, static_cast<double>(0.3f));
  // The offset counts up from the bottom edge: on 320 by 240 the bar is placed at y = 240 - 53 =
  // 187.
  dispOps()->SetScaleBarPosition(Disp, 10, h - barOffset, 16, 4);
  return 1;
}

// A remote access instance that cannot be set up is skipped without failing the call, so the
// program can run without a server. A failure in parcel data, graphics, display or the poiDb step
// returns 0 and leaves the groups opened before it open; Close releases them.
int ModuleManager::Open(uint32_t mask, int /*flag*/) {
  if (mask & MODULE_REMOTE) {
    const std::u16string host = ServerHostSetting();
    const int32_t port = ServerPortSetting();
    RaObject* instances[2] = {RA1, RA2};
    for (int i = 0; i < 2; ++i) {
      RaObject* ra = instances[i];
      if (!ra) continue;
      if (raOps(ra)->Init(ra, 1025, 0) != 1) continue;
      if (raOps(ra)->SetServer(ra, host.c_str(), port) != 1) {
        // Undoes the Init that succeeded, so an instance without a server is not left initialised.
        raOps(ra)->Term(ra);
        continue;
      }
      if (i == 1 && Dal) dalOps()->AttachRemoteAccess(Dal, ra);
    }
  }
  if ((mask & MODULE_DAL) && Dal) {
    const int rc = OpenDal();
    if (rc != 1) {
      ceplat::Format(errorText, 128, u"DAL 지도를 여는데 실패하였습니다.![%d]\n", rc);
      return 0;
    }
    dalOps()->RemoveUpdateFiles(Dal, 1);
    dalOpen = 1;
  }
  if ((mask & MODULE_PIXOVA) && Pixova) {
    if (!InitPixova()) {
      ceplat::CopyText(errorText, 128, u"Pixova 초기화에 실패하였습니다.!\n");
      return 0;
    }
  }
  if ((mask & MODULE_DISP) && Disp) {
    if (!CreateDisplay()) {
      ceplat::CopyText(errorText, 128, u"CreateDisplay 지도를 여는데 실패하였습니다.!\n");
      return 0;
    }
  }
  if ((mask & MODULE_ZEF) && Zef) {
    // Handles that already exist are reused, so opening this group again does not open the memo
    // store twice.
    if (!memoStore) {
      const std::u16string path = InFolder(g_ProfileStore.userDataFolder, u"Memo\\Memo.bin");
      memoStore = zefOps()->OpenMemoStore(Zef, path.c_str());
    }
    if (!friendClient) friendClient = zefOps()->CreateFriendClient(Zef);
    zefOps()->AttachRemoteAccessToContent(Zef, RA1, memoStore, friendClient);
  }
  if ((mask & MODULE_SEARCH_DATA) && Zef) {
    const std::u16string index = InFolder(g_ProfileStore.dataFolder, u"Korea.vpi");
    const std::u16string data = InFolder(g_ProfileStore.dataFolder, u"Korea.vpd");
    poiDb = zefOps()->OpenPoiDatabase(Zef, index.c_str(), data.c_str());
    // Of the handles opened in this group only poiDb is required. The others may stay null, and
    // Close skips null handles.
    if (!poiDb) {
      ceplat::CopyText(errorText, 128, u"검색 Init에 실패하였습니다.");
      return 0;
    }
    const std::u16string address = InFolder(g_ProfileStore.dataFolder, u"Korea.vad");
    addressDb = zefOps()->OpenAddressDatabase(Zef, address.c_str());
    if (!recentList) {
      const std::u16string path = InFolder(g_ProfileStore.userDataFolder, u"RecentData.bin");
      recentList = zefOps()->OpenRecentList(Zef, path.c_str());
    }
    if (!inputHistory) {
      const std::u16string path = InFolder(g_ProfileStore.userDataFolder, u"InputHistory.bin");
      inputHistory = zefOps()->OpenInputHistory(Zef, path.c_str());
    }
    zefOps()->AttachModulesToPoiDatabase(Zef, RA1, Dal, poiDb);
  }
  return 1;
}

// Users go before what they use: the display before graphics and parcel data, remote access last.
// The module pointers stay set, since the libraries remain loaded.
void ModuleManager::Close(uint32_t mask) {
  if ((mask & MODULE_DISP) && Disp) dispOps()->Exit(Disp);
  if ((mask & MODULE_PIXOVA) && Pixova) pixovaOps()->Release(Pixova);
  if ((mask & MODULE_DAL) && Dal) dalOps()->Close(Dal);
  if ((mask & MODULE_SEARCH_DATA) && Zef) {
    if (poiDb) zefOps()->ClosePoiDatabase(Zef, poiDb);
    poiDb = nullptr;
    if (addressDb) zefOps()->CloseAddressDatabase(Zef, addressDb);
    addressDb = nullptr;
    if (recentList) zefOps()->CloseRecentList(Zef, recentList);
    recentList = nullptr;
    if (inputHistory) zefOps()->CloseInputHistory(Zef, inputHistory);
    inputHistory = nullptr;
    // The memo store and friend client are opened under MODULE_ZEF but released here, so a Close
    // mask needs MODULE_SEARCH_DATA to reach them.
    if (memoStore) zefOps()->CloseMemoStore(Zef, memoStore);
    memoStore = nullptr;
    if (friendClient) zefOps()->DestroyFriendClient(Zef, friendClient);
    friendClient = nullptr;
  }
  if (mask & MODULE_REMOTE) {
    if (RA1) raOps(RA1)->Term(RA1);
    // The parcel data module's update thread reads through the second instance: it lets
    // go of it (once no exchange runs on it) before the instance's transport is freed.
    if (RA2 && Dal) dalOps()->AttachRemoteAccess(Dal, nullptr);
    if (RA2) raOps(RA2)->Term(RA2);
  }
}

// Call after Close, which needs the libraries' functions. Clearing each record and object pointer
// makes later Open and Close calls pass over the group, and a repeated Unload finds nothing to
// release.
void ModuleManager::Unload(uint32_t mask) {
  auto unload = [](mModule*& record) {
    if (record) mModule::Unload(record);
    record = nullptr;
  };
  if (mask & MODULE_DISP) {
    unload(dispRecord);
    Disp = nullptr;
  }
  if (mask & MODULE_PIXOVA) {
    unload(pixovaRecord);
    Pixova = nullptr;
  }
  if (mask & MODULE_DAL) {
    unload(dalRecord);
    Dal = nullptr;
    dalOpen = 0;
  }
  if (mask & MODULE_SEARCH_DATA) {
    unload(zefRecord);
    Zef = nullptr;
    // Handles of the search module die with it (a theme file stays open past Close).
    poiDb = nullptr;
    addressDb = nullptr;
    recentList = nullptr;
    memoStore = nullptr;
    friendClient = nullptr;
    inputHistory = nullptr;
    themeFile = nullptr;
  }
  if (mask & MODULE_REMOTE) {
    unload(raRecord1);
    RA1 = nullptr;
    unload(raRecord2);
    RA2 = nullptr;
  }
}

// A value whose module or database is absent keeps what it held before.
void ModuleManager::ReadDataVersions() {
  if (Dal) mapDataVersion = static_cast<uint32_t>(dalOps()->GetDataVersion(Dal));
  if (Zef && poiDb) searchDataDate = zefOps()->GetFileDate(Zef, poiDb);
}

RaObject* AccountRemoteAccess() { return g_ModuleManager.RA1; }

// Needs two modules: the display supplies the centre point and parcel data turns it into a code.
// The result is 0 when either is not loaded.
int32_t ViewCentreAreaCode() {
  if (!g_ModuleManager.Disp || !g_ModuleManager.Dal) return 0;
  MapPoint centre{};
  g_ModuleManager.dispOps()->GetCenter(g_ModuleManager.Disp, &centre.x, &centre.y);
  return g_ModuleManager.dalOps()->GetAreaCode(g_ModuleManager.Dal, &centre);
}

int ModuleManager::GetAreaName(MapPoint point, char16_t* out, size_t outCap) {
  return DalClient(Dal).GetAreaName(point, out, outCap);
}

// One theme file is open at a time. The old one is closed first, so a failed open leaves none.
int ModuleManager::OpenThemeFile(const char16_t* path) {
  if (!Zef) return 0;
  if (themeFile) {
    zefOps()->CloseThemeFile(Zef, themeFile);
    themeFile = nullptr;
  }
  themeFile = zefOps()->OpenThemeFile(Zef, path, poiDb);
  return themeFile ? 1 : 0;
}

void ModuleManager::CloseThemeFile() {
  if (Zef && themeFile) zefOps()->CloseThemeFile(Zef, themeFile);
  themeFile = nullptr;
}
