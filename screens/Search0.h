// The search entry (screen 1, page "Search0"): the user types a keyword over the page's
// field, picks one of the completions the input history and the category names offer,
// and searches; the result screen (2) and the recent places (12) are opened with this
// screen's query (its keyword and the search centre) as their parameter, which stays
// valid while this screen stays below them on the stack.
#pragma once
#include <cstdint>

#include "include/MapTypes.h"
#include "screens/ScreenContext.h"
#include "screens/SearchResultSource.h"
#include "ui/Screen.h"
#include "ui/ScreenEdit.h"

class CListLayer;

class Search0 : public CScreen {
 public:
  static constexpr int32_t kScreenId = 1;
  static constexpr int32_t kResultScreenId = 2;
  static constexpr int32_t kRecentScreenId = 12;
  static constexpr int32_t kControlId = 101;
  // Characters of a keyword (the control's limit).
  static constexpr int32_t kKeywordMax = 50;
  // Completions asked for, and the units of one completion entry.
  static constexpr int32_t kCompletionsMax = 20;
  static constexpr int32_t kCompletionUnits = 31;
  // Modes of the open parameter: a plain search, the search of a route start or goal.
  static constexpr int32_t kModePlain = 1;
  static constexpr int32_t kModeStart = 2;
  static constexpr int32_t kModeGoal = 3;
  // The popup answered by re-enabling the control.
  static constexpr uint8_t kPopupShortKeyword = 1;

  explicit Search0(const ScreenContext& context);
  ~Search0() override;

  void SetOwnerWindow(HWND window) override;
  void OnEnter(intptr_t parameter) override;
  void Show(intptr_t parameter) override;
  void Hide(intptr_t parameter) override;
  void Activate(int32_t show) override { StandardActivate(show); }
  void OnTextChanged() override;
  void OnPopupButton(WPARAM button, LPARAM commandValues) override;
  void Open(intptr_t parameter, int32_t flag) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  int32_t OnKeyDown(WPARAM key) override;
  int32_t OnKeyUp(WPARAM key) override;
  CScreenEdit* GetEdit() override { return &edit; }

  // Refreshes the completions for the keyword and draws the list at once.
  virtual void Autocomplete();
  // Empties the completion list.
  virtual void ClearSuggestions();

  // The open parameter's mode.
  int32_t Mode() const { return openParameters[2]; }

  ScreenContext ctx;
  int32_t centreX = 0;
  int32_t centreY = 0;
  CScreenEdit edit;
  char16_t keyword[kKeywordMax + 1] = {};
  CListLayer* list = nullptr;  // the page's, as last looked up
  uint8_t completionCount = 0;
  // Set from a touched completion until the screen is shown again: text changes then
  // leave the completions alone.
  uint8_t choosing = 0;
  // What the screens opened from here read: the keyword above and the centre.
  SearchQuery query;

 private:
  // Reads the control's text into the keyword (at most kKeywordMax characters).
  void ReadKeyword();
  // Searches the control's text: a keyword of fewer than two characters is refused
  // with a message, the control disabled until it is answered.
  void Search();
  void HideEntry();
  // The title of the open parameter's mode (other modes keep the skin's).
  void WriteTitle();
  void DrawListNow();
  HWND Window() const;
  // The page's list, looked up again (null while the page is not loaded).
  CListLayer* TakeList();

  // An Enter reaches OnKeyUp twice (its character and its key release): only the first
  // one after a key press, a new showing or an answered message searches.
  uint8_t enterTaken = 0;
};
