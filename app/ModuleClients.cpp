#include "app/ModuleClients.h"

#include <string>

#include "app/GpsReceiver.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "app/UiFonts.h"
#include "ceplat/text.h"
#include "ui/FrameServices.h"
#include "ui/LayoutDocument.h"

RoutePlanner& g_RoutePlanner = ProgramRoutePlanner();

int DalClient::GetAreaName(MapPoint point, char16_t* out, size_t outCap) const {
  if (!out || outCap == 0) return 0;
  char16_t text[kDalAddressTextMax] = {};
  const int32_t code = module_ ? GetAddressText(&point, text) : 0;
  text[kDalAddressTextMax - 1] = 0;
  if (code <= 0) {
    ceplat::CopyText(out, outCap, u"행정계");
    return 0;
  }
  std::u16string all(text);
  const size_t blank = all.find(u' ');
  std::u16string province = blank == std::u16string::npos ? all : all.substr(0, blank);
  const std::u16string rest = blank == std::u16string::npos ? std::u16string() : all.substr(blank + 1);
  province.push_back(0);
  ModuleManager::ShortenProvince(province.data());
  const std::u16string name = ceplat::FormatString(u"%s %s", province.c_str(), rest.c_str());
  ceplat::CopyText(out, outCap, name.c_str());
  return 1;
}

int ZefClient::OpenThemeFile(const char16_t* path) const { return manager_ ? manager_->OpenThemeFile(path) : 0; }

void ZefClient::CloseThemeFile() const {
  if (manager_) manager_->CloseThemeFile();
}

ZefThemeFile* ZefClient::ThemeFile() const { return manager_ ? manager_->themeFile : nullptr; }

ZefPoiDb* ZefClient::PoiDatabase() const { return manager_ ? manager_->poiDb : nullptr; }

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
