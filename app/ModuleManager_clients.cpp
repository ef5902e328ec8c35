// The clients' calls that go to the module manager, and the program's services as the
// module manager and the program's globals hold them.
#include "app/GpsReceiver.h"
#include "app/ModuleClients.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "app/UiFonts.h"
#include "ui/FrameServices.h"
#include "ui/LayoutDocument.h"

// Bound during start-up by a function call, so static initialisers in other files must not rely on
// it.
RoutePlanner& g_RoutePlanner = ProgramRoutePlanner();

// The manager owns the theme file handle, so the client passes the call on; without a manager it
// reports 0.
int ZefClient::OpenThemeFile(const char16_t* path) const { return manager_ ? manager_->OpenThemeFile(path) : 0; }

void ZefClient::CloseThemeFile() const {
  if (manager_) manager_->CloseThemeFile();
}

ZefThemeFile* ZefClient::ThemeFile() const { return manager_ ? manager_->themeFile : nullptr; }

ZefPoiDb* ZefClient::PoiDatabase() const { return manager_ ? manager_->poiDb : nullptr; }

// The versions and screen sizes are passed as addresses, so later changes show through. The zef
// and remote clients likewise get the address of the manager's pointer, while disp, pixova and dal
// are built from the pointer itself.
ProgramServices TheProgramServices() {
  ProgramServices s;
  s.disp = g_ModuleManager.disp();
  s.pixova = g_ModuleManager.pixova();
  s.dal = g_ModuleManager.dal();
  s.zef = g_ModuleManager.zef();
  s.remote = g_ModuleManager.remote();
  s.profile = &g_ProfileStore;
  s.fonts = g_pUiFonts;
  s.layout = &g_LayoutDocument;
  s.gps = &g_GpsReceiver;
  s.route = &ProgramRoutePlanner();
  s.mapDataVersion = &g_ModuleManager.mapDataVersion;
  s.searchDataDate = &g_ModuleManager.searchDataDate;
  s.screenWidth = &g_ScreenWidth;
  s.screenHeight = &g_ScreenHeight;
  return s;
}
