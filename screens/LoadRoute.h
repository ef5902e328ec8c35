// The saved routes (screen 20, page "LoadRoute"): the route files of the user-data
// folder (at most five), sorted by name; a row loads its route and goes back (a file
// that holds no route says so and the list stays), and in delete mode a row's button
// removes its file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "screens/ScreenContext.h"
#include "ui/Screen.h"

class CListLayer;

// The names of the route files that `pattern` matches (entries that are not folders,
// in the order the system lists them), at most `limit`.
std::vector<std::u16string> ListRouteFiles(const char16_t* pattern, size_t limit = 5);
// The order of the list: UTF-16 code units compared one by one, the first difference
// decides, a name that is a prefix of another comes first.
bool CompareRouteNames(const std::u16string& a, const std::u16string& b);
// A file name as a row shows it: cut at its last '.', unless that is the first unit.
std::u16string RouteRowText(const std::u16string& fileName);

class LoadRoute : public CScreen {
 public:
  explicit LoadRoute(const ScreenContext& context);

  void Open(intptr_t parameter, int32_t flag) override;
  void Activate(int32_t show) override { StandardActivate(show); }
  void OnEnter(intptr_t parameter) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  // The message of a file that could not be loaded: closed, the list shown again.
  void OnPopupButton(WPARAM button, LPARAM commandValues) override;

  void FillList();
  void ApplyDeleteMode();

  ScreenContext ctx;
  CListLayer* list = nullptr;
  uint8_t deleteMode = 0;
  // The listed file name of each row ("X.RP" stays as listed): rows load and delete by it.
  std::vector<std::u16string> fileNames;

 private:
  std::u16string FilePath(const std::u16string& fileName) const;
  void FillWhite();
};
