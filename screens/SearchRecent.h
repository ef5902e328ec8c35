// The recent places (screen 12, page "SearchRecent"): the places opened from search
// results before, as the search module keeps them in "RecentData.bin", each with its
// distance from the search centre. A row shows its place on the map; in edit mode a
// row's button deletes its entry.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "screens/ScreenContext.h"
#include "screens/SearchResultSource.h"
#include "ui/PlaceRecord.h"
#include "ui/Screen.h"

class CListLayer;

// The record a row holds as its value (owned by the screen, freed with the row): the
// place and its position in the recent list's newest-first order. An entry the module
// cannot read gets no row, so a row's index and its entry's position can differ.
struct RecentRow {
  PlaceRecord place;
  int32_t position;
};

class SearchRecent : public CScreen {
 public:
  static constexpr uint32_t kTextEditOff = 5;
  static constexpr uint32_t kTextEditOn = 6;

  explicit SearchRecent(const ScreenContext& context);
  ~SearchRecent() override;

  void UnloadPage() override;
  void OnEnter(intptr_t parameter) override;
  void Activate(int32_t show) override;
  void Redraw() override;
  void Open(intptr_t parameter, int32_t flag) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;

  // Reads the recent list into the rows.
  void LoadList();
  // Frees the rows' records and items.
  void FreeRows();

  ScreenContext ctx;
  const SearchQuery* query = nullptr;  // the search entry's, not owned
  int32_t count = 0;
  // The page's list, looked up again at each use (null while the page is not loaded).
  CListLayer* list = nullptr;
  PlaceRecord chosenPlace{};
  int32_t centreX = 0;
  int32_t centreY = 0;
  int32_t editMode = 0;

 private:
  void ApplyEditMode();
  // Writes "%ld 건" with the count.
  void ShowCount();
  void DeleteRow(int32_t row);
  void OpenRow(int32_t row);
  void FillWhite();
  HWND Window() const;
  CListLayer* TakeList();

  // The rows' records; a row's value points to one of them.
  std::vector<std::unique_ptr<RecentRow>> records_;
};
