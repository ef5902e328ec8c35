// One place of a theme file (screen 23, page "ThemeInfo"): its name, description,
// address and phone, and its picture, read from the theme file itself at the offset the
// place's detail names. From it a route to the place is searched, or the place is shown
// on the map.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "include/ZefRecords.h"
#include "screens/ScreenContext.h"
#include "screens/ThemeList.h"
#include "ui/Screen.h"

// Reads `size` bytes at `offset` of the file `path` into `out`: only what the file holds
// there (a picture claimed past the file's end is cut; an offset at or past the end
// gives nothing). False when the file cannot be opened.
bool ReadThemePicture(const char16_t* path, uint32_t offset, uint32_t size, std::vector<uint8_t>* out);

class ThemeInfo : public CScreen {
 public:
  explicit ThemeInfo(const ScreenContext& context);
  ~ThemeInfo() override;

  void OnEnter(intptr_t parameter) override;
  void Activate(int32_t show) override { StandardActivate(show); }
  void Open(intptr_t parameter, int32_t flag) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  void OnPopupButton(WPARAM button, LPARAM values) override { StandardPopupButton(button, values); }

  // Reads the place's detail and picture: the detail's result (0 when the theme file
  // cannot be opened for its picture).
  int32_t ReadDetail();
  // Fills the page from the detail and the picture.
  void ShowDetail();

  ScreenContext ctx;
  ThemePoiDetail detail{};  // the description is the screen's
  uint32_t pictureSize = 0;
  uint32_t pictureOffset = 0;
  ThemePlaceBlock block{};
  std::vector<uint8_t> picture;  // the bytes read, until decoded
  bool pictureShown = false;

 private:
  void FreeDetail();
};
