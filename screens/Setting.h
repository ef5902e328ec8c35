// The settings screen (screen 16, page "Setting"): the status message, the account, how
// posts and friends show on the map, how often the position is sent, whether the map
// follows the GPS, background map updates and the deletion of the input history; it
// also opens the map information and help screens and can end the program.
#pragma once
#include "screens/ScreenContext.h"
#include "screens/ScreenRequests.h"
#include "screens/SettingStatus.h"
#include "ui/Screen.h"

class Setting : public CScreen, public ISettingStatus {
 public:
  explicit Setting(const ScreenContext& context);

  void Open(intptr_t parameter, int32_t flag) override;
  void Activate(int32_t show) override { StandardActivate(show); }
  void OnEnter(intptr_t parameter) override;
  void Show(intptr_t parameter) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  void OnPopupButton(WPARAM button, LPARAM values) override;
  int32_t OnResult(const ScreenResult& result) override;

  // ISettingStatus
  char16_t* ReceivedText() override { return receivedText; }
  uint32_t& ReceivedTime() override { return receivedTime; }
  uint8_t& PendingQuestion() override { return pendingQuestion; }
  const char16_t* NewText() const override { return newText; }
  void Redraw() override { CScreen::Redraw(); }
  CLayoutDocument* StatusLayout() override { return ctx.layout; }
  RelavoClient StatusRemote() override { return ctx.remote; }

  // A row's text for a value by the rows' tables (rows above 6 change nothing).
  void SetRowText(int32_t row, int32_t value, const char16_t* text);

  enum Row : int32_t { kStatus, kLogin, kPosts, kFriends, kSendLocation, kGps, kMapUpdate };

  ScreenContext ctx;
  int32_t sessionAtEntry = -1;
  int32_t pendingRow = kStatus;
  InputRequest input;
  OptionRequest option;
  LoginCredentials credentials;
  uint32_t receivedTime = 0;
  uint8_t refresh = 0;
  char16_t newText[31] = {};
  char16_t receivedText[131] = {};
  uint8_t pendingQuestion = 0;

 private:
  void FillRows();
  void AskChoice(int32_t row);
  void RefreshOverlay();
  void ResetPageScroll();
};
