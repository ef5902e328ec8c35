// A main frame for tests of the user interface: a window of a given size with a
// 24-bit back buffer, PixovaU loaded through its module binding, the document's
// settings the application core makes, and callbacks that post the widget messages
// to the window, where a recorder collects them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ui/FrameServices.h"
#include "ui/LayoutDocument.h"

struct mModule;

struct RecordedMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class TestFrame : public IFrameServices {
 public:
  // Creates the window (width x height) and back buffer and sets g_ScreenWidth/Height.
  // Needs a TestEnv first.
  TestFrame(int32_t width, int32_t height);
  ~TestFrame() override;  // destroys the document's content, unloads PixovaU, destroys the window
  TestFrame(const TestFrame&) = delete;
  TestFrame& operator=(const TestFrame&) = delete;

  // Loads PixovaU from the device's program folder, initialises its surface at the
  // window size with the device font and hands it to the document (SetPixovaInterface).
  // The device tree holds both (DeviceTree::AddLibraries, AddFont). False on failure.
  bool LoadPixova();
  // Opens the archive (device path, read-only), sets window size, line gap and short
  // text width, stores the frame, installs the callbacks and calls Load. Returns
  // Load's result (0 also when the file does not open).
  int LoadSkin(const char16_t* devicePath);
  int LoadSkin(mFile* archive);
  // Writes `bytes` to <root>/Data/<name> and loads it as the skin.
  int LoadSkinBytes(const std::string& bytes, const std::string& name = "test.skn");
  // Closes the archive this frame opened.
  void CloseSkin();

  HWND GetWindow() override { return window_; }
  HDC GetBackBufferDC() override { return backDc_; }
  uint8_t* GetBackBufferBits() override { return backBits_; }
  CScreen* GetCurrentScreen() override { return currentScreen; }
  int32_t GetTaskBarHeight() override { return 0; }
  void RedrawCurrentScreen() override { ++redraws; }
  ZefModule* GetZefModule() override { return zefModule; }
  ZefHistoryList* GetRecentList() override { return recentList; }

  // Dispatches every queued message of this thread (recording the widget messages).
  void Pump();
  // The graphics surface's pixel at (x, y) from the top as 0x00BBGGRR (0xFFFFFFFF outside).
  uint32_t SurfacePixel(int32_t x, int32_t y);
  // The whole surface, rows from the top, 3 bytes (B, G, R) per pixel.
  std::vector<uint8_t> SurfaceRows();
  // Fills the surface with one colour (0x00BBGGRR).
  void ClearSurface(uint32_t colour);
  // The recorded messages with this id.
  std::vector<RecordedMessage> MessagesOf(UINT message) const;
  PixovaModule* pixova() const { return pixova_; }

  // Every message from WM_USER up that reached the window (posted or sent).
  std::vector<RecordedMessage> messages;
  int redraws = 0;
  // What the frame reports; tests set them.
  CScreen* currentScreen = nullptr;
  ZefModule* zefModule = nullptr;
  ZefHistoryList* recentList = nullptr;
  int32_t width;
  int32_t height;

 private:
  HWND window_ = nullptr;
  HDC backDc_ = nullptr;
  HBITMAP backBitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  uint8_t* backBits_ = nullptr;
  mModule* module_ = nullptr;
  PixovaModule* pixova_ = nullptr;
  mFile* archive_ = nullptr;
};

// The application core's callbacks: post to the main frame's window.
void PostWidgetPressed(const char16_t* page, uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2);
void PostWidgetClicked(const char16_t* page, uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2);
