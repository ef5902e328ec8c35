// The choice popup (screen 8, page "Option"): a title and two to five rows; the chosen
// row goes back to the screen below as a 1-based choice, and the popup closes.
#pragma once
#include "screens/ScreenContext.h"
#include "screens/ScreenRequests.h"
#include "ui/Screen.h"

class Option : public CScreen {
 public:
  explicit Option(const ScreenContext& context);

  void Open(intptr_t parameter, int32_t flag) override;
  void Activate(int32_t show) override;
  void OnEnter(intptr_t parameter) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;

  void Choose(uint8_t row);
  void Cancel(int32_t report);

  // Shown under the rows when the title is this one (the map-update setting).
  static constexpr char16_t kUpdateTitle[] = u"지도 업데이트";
  static constexpr char16_t kUpdateNote[] =
      u"켜기로 설정해 놓으면 지도 자동업데이트시\n데이터 요금이 과다 청구될 수 있습니다.";

  ScreenContext ctx;
  OptionRequest* request = nullptr;
  uint8_t layerInUse = 0;
  uint8_t lastChosen = 0;

 private:
  // The number of choices when the request has a usable one (2..5), else 0.
  int32_t Count() const;
  // Row texts, their enabled state and the page's scroll range.
  void LayoutRows();
  void ReportBelow(int32_t choice);
};
