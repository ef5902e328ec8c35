// The places of one downloaded theme file (screen 22, page "ThemeList"), listed by name
// with the area name of each place. A row shows the place on the map; its button opens
// the theme place screen (23) with the place and the theme file's name.
//
// The theme file is opened (through the module manager, which keeps one open at a
// time) and read in a worker thread; the rows are added on the UI thread at the redraw
// the worker sends. The places read are kept, so a re-layout lays the same rows again,
// once each.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "screens/ScreenContext.h"
#include "ui/PlaceRecord.h"
#include "ui/Screen.h"

class CListLayer;
struct ThemeListLoad;

// The parameter of the theme place screen (23): the place and the theme file's name
// (with its extension, in the user-data folder's "Theme" folder).
struct ThemePlaceBlock {
  PlaceRecord place;
  char16_t fileName[260];
};
static_assert(sizeof(ThemePlaceBlock) == 812);

class ThemeList : public CScreen {
 public:
  explicit ThemeList(const ScreenContext& context);
  ~ThemeList() override;

  void UnloadPage() override;
  void OnEnter(intptr_t parameter) override;
  void Activate(int32_t show) override { StandardActivate(show); }
  void Redraw() override;
  void Open(intptr_t parameter, int32_t flag) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  void OnPopupButton(WPARAM button, LPARAM values) override { StandardPopupButton(button, values); }
  int32_t StartWorker() override;

  // True while the worker has not handed its places over.
  bool Loading() const;
  // A place of the list goes on the map: the map's overlay fetches its lists again.
  void RefreshMapOverlay();

  ScreenContext ctx;
  CListLayer* list = nullptr;
  int16_t touchedRow = 0;
  int32_t placeCount = 0;  // places of the open theme file
  std::u16string fileName;
  PlaceRecord openedPlace{};
  int32_t centreX = 0;  // the distance centre
  int32_t centreY = 0;
  ThemePlaceBlock block{};
  int32_t shownCount = 0;  // places shown; 0 shows "검색건수"
  uint8_t placeOpened = 0;
  // The places read, in list order; the rows hold them.
  std::vector<std::unique_ptr<PlaceRecord>> places;

 private:
  void StopWorker();
  // Takes what the worker read (UI thread, under the UI lock) and lays the rows.
  void TakeLoaded();
  void LayRows();
  HANDLE worker_ = nullptr;
  std::shared_ptr<ThemeListLoad> load_;
  bool closing_ = false;
};
