// The help screen (screen 19, page "Help"): the skin's help texts 0 to 4, one at a time,
// with a previous, a next and a back button.
#pragma once
#include "screens/ScreenContext.h"
#include "ui/Screen.h"

class CWidget;

class Help : public CScreen {
 public:
  explicit Help(const ScreenContext& context);

  void Open(intptr_t parameter, int32_t flag) override;
  void Activate(int32_t show) override { StandardActivate(show); }
  void OnEnter(intptr_t parameter) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;

  static constexpr int32_t kLastPage = 4;

  ScreenContext ctx;
  int32_t index = 0;
  CWidget* textWidget = nullptr;

 private:
  // The text of the current page and the buttons' states for it.
  void ShowIndex();
};
