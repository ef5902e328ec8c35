// The theme shop (screen 21, page "ThemeShop"): the server's themes with their previews;
// a row opens the theme's details (screen 28), a row's button downloads the theme into
// the user-data folder's "Theme" folder. Leaving after a download tells the screen below
// (back with 3) to list its theme files again.
//
// The exchanges run in worker threads. A worker runs the blocking request on its own and
// touches the rows, the popups and the screen's fields only under the UI lock, and only
// while its screen has not stopped it; it lets go of the lock before it sends the redraw.
// Stopping (UnloadPage, the destructor) cancels a request the worker runs and joins it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ceplat/Thread.h"
#include "screens/ScreenContext.h"
#include "ui/Screen.h"

class CListLayer;

// The worker threads of one theme screen and the flags they share with it.
class ThemeWorkers {
 public:
  struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<bool> inRequest{false};  // a worker's request runs on the first instance
    bool busyShown = false;              // a worker's busy popup is up (UI lock)
  };
  // The workers' requests run on `remote`; their busy popup is `layout`'s.
  ThemeWorkers(CLayoutDocument* layout, const RelavoClient& remote) : layout_(layout), remote_(remote) {}
  ~ThemeWorkers() { Stop(); }
  // Runs `work` in a new thread; false when none could be made.
  bool Start(std::function<void(Shared&)> work);
  // Stops every worker: cancels the request one runs and joins them (the UI lock let go
  // meanwhile), then closes a busy popup a worker left; a worker that outlives the bound
  // touches nothing of the screen.
  void Stop();
  // True while a worker has not ended.
  bool Running() const;

 private:
  CLayoutDocument* layout_;
  RelavoClient remote_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::vector<HANDLE> threads_;
};

// The question asked before a download: whether to replace the theme file on the device,
// or to download the named theme (the name fitted to half the message box's width).
// Sets `action` (1 replace, 3 new) and shows the two-button box.
void AskThemeDownload(const ScreenContext& ctx, const std::u16string& name, uint8_t* action);
// Shows the download's outcome on `layout` (UI lock held): the completion box or the
// failure's message.
void ShowThemeDownloadOutcome(CLayoutDocument* layout, int result);

class ThemeShop : public CScreen {
 public:
  explicit ThemeShop(const ScreenContext& context);
  ~ThemeShop() override;

  void Open(intptr_t parameter, int32_t flag) override;
  void Activate(int32_t show) override { StandardActivate(show); }
  void OnEnter(intptr_t parameter) override;
  void UnloadPage() override;
  void Redraw() override;
  int32_t OnCommand(uint8_t layer, uint8_t widget, uint16_t command1, uint16_t command2) override;
  void OnPopupButton(WPARAM button, LPARAM values) override;

  // What the message box on screen is for (popupContext).
  enum PopupAction : uint8_t { kNone = 0, kDownload = 1, kNewDownload = 3, kListFailed = 4 };

  // One theme of the last list, as its row shows it.
  struct Theme {
    int32_t id = 0;
    std::u16string name;
    std::vector<uint8_t> pixels;  // the decoded preview, 24 bits; empty without one
    uint32_t header[10] = {};
  };

  // Fills the list layer from `themes` (UI lock held).
  void FillRows();
  // Starts the list worker, respectively the download of the touched row's theme.
  void StartList();
  void StartDownload();
  // True while a worker runs.
  bool WorkersRunning() const { return workers_.Running(); }

  ScreenContext ctx;
  CListLayer* list = nullptr;
  uint16_t touched = 0;       // the item of the row last touched
  uint8_t downloaded = 0;     // 1 once a download succeeded while the screen was open
  int32_t count = 0;          // the themes the last list declared
  std::vector<Theme> themes;  // the entries the last list held

 private:
  void StopWorkers();
  ThemeWorkers workers_{ctx.layout, ctx.remote};
};

// A preview decoded to 24-bit pixels with its header; false (nothing set) when it does
// not decode or claims more than 4096 x 4096 pixels.
bool DecodeThemePreview(const uint8_t* data, size_t size, std::vector<uint8_t>* pixels, uint32_t header[10]);
