// The map information screen (screen 18, page "MapInfo"): the program version, the
// dates of the map and search data, the downloaded parcel files waiting for the next
// map rebuild, and the notice line on the map data. It installs the parcel data
// module's progress listener, which shows the rebuild's progress and outcome.
#pragma once
#include "screens/ScreenContext.h"
#include "ui/Screen.h"

class MapInfo : public CScreen {
 public:
  explicit MapInfo(const ScreenContext& context);

  void Open(intptr_t parameter, int32_t flag) override;
  void Activate(int32_t show) override { StandardActivate(show); }
  void OnEnter(intptr_t parameter) override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  void OnPopupButton(WPARAM button, LPARAM values) override;

  // The rebuild's progress as the UI thread takes it (posted by MapInfoProgress).
  static void OnProgress(IFrameServices* frame, int32_t value);

  ScreenContext ctx;
  int32_t updateFiles = 0;

 private:
  void FillPage();
};

// "YYYY/MM/DD/NN" of a 32-bit date number (year x 1000000 + month x 10000 + day x 100 + n).
void FormatDataDate(uint32_t value, char16_t* out, size_t outSize);

// The parcel data module's progress listener (runs on its update thread): hands the
// value to the UI thread through the window of the map information screen that set it.
void MapInfoProgress(int32_t value);
