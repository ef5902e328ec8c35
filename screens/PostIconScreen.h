// The post icon choice (screen 5, page "PostIconScreen"): eight post icons, icon k
// (2 to 9) on widget 2 × (k − 2) of layer 0. Confirming hands the chosen icon to the
// screen below (the post editor) as a choice; confirming without a choice, or the back
// button, goes back without a result.
#pragma once
#include <cstdint>

#include "screens/ScreenContext.h"
#include "ui/OpenRequests.h"
#include "ui/Screen.h"

class PostIconScreen : public CScreen {
 public:
  explicit PostIconScreen(const ScreenContext& context);

  void Open(intptr_t parameter, int32_t flag) override;
  void Activate(int32_t show) override { StandardActivate(show); }
  void OnEnter(intptr_t parameter) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;

  // Selects the widget of `icon` (2 to 9; anything else is clamped into that range)
  // and keeps it as the choice; `initial` is 1 for the icon the screen opens with.
  void SelectIcon(int32_t icon, int32_t initial);

  static constexpr int32_t kFirstIcon = 2;
  static constexpr int32_t kLastIcon = 9;

  ScreenContext ctx;
  const PostIconRequest* request = nullptr;
  uint8_t chosen = 0;  // 0 until an icon is chosen
};
