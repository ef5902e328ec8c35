// A theme's details (screen 28, page "ThemeFileInfo"), opened from the theme shop with
// the theme id: what the server says about the theme (its file name, places, size, date
// and description) and its download, the same as the shop's. A download here also makes
// the shop below send its screen list back to list the theme files again.
#pragma once
#include <cstdint>

#include "screens/ScreenContext.h"
#include "screens/ThemeDownload.h"
#include "screens/ThemeShop.h"
#include "ui/Screen.h"

class ThemeFileInfo : public CScreen {
 public:
  explicit ThemeFileInfo(const ScreenContext& context);
  ~ThemeFileInfo() override;

  void Open(intptr_t parameter, int32_t flag) override;
  void Activate(int32_t show) override { StandardActivate(show); }
  void OnEnter(intptr_t parameter) override;
  void UnloadPage() override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  void OnPopupButton(WPARAM button, LPARAM values) override;

  void StartDetails();
  void StartDownload();
  // True while a worker runs.
  bool WorkersRunning() const { return workers_.Running(); }

  ScreenContext ctx;
  int32_t themeId = -1;
  ThemeDetail detail;   // the kept reply head and the description
  std::u16string text;  // the details text shown

 private:
  ThemeWorkers workers_{ctx.layout, ctx.remote};
};
