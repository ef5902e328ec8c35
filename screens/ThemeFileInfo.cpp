/*
 * Runs two jobs for one theme on worker threads: reading its details on entry and downloading it
 * once the user has agreed. Both follow one path: raise the busy popup under the UI lock, do the
 * exchange without the lock, then take the lock again to publish the result unless `stop` was set.
 * popupContext links a message popup to its answer: it says what the next button press means, and
 * OnPopupButton reads and resets it.
 */
#include "screens/ThemeFileInfo.h"

#include "app/AppHelpers.h"
#include "app/ProfileStore.h"
#include "include/AppMessages.h"
#include "ui/LayoutDocument.h"

namespace {

constexpr char16_t kPage[] = u"ThemeFileInfo";
constexpr uint8_t kDetails = 0;
constexpr uint8_t kDownload = 1;
constexpr uint8_t kBack = 1;

}  // namespace

ThemeFileInfo::ThemeFileInfo(const ScreenContext& context) : ctx(context) {}

// The worker lambdas hold `this` and write its fields, so they are stopped before those fields are
// destroyed.
ThemeFileInfo::~ThemeFileInfo() { workers_.Stop(); }

void ThemeFileInfo::Open(intptr_t, int32_t) {
  SetPageName(kPage);
  Activate(1);
  page = ctx.layout->currentPage;
}

// After a relayout the parameter is not read and no new exchange starts; only a fresh entry takes
// the theme id from it.
void ThemeFileInfo::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  if (ctx.frame && ctx.frame->IsRelayoutActive()) {
    // The document was loaded anew: the text goes into its widget again.
    ceplat::UiLockGuard lock;
    ctx.layout->SetWidgetText(kPage, 0, kDetails, text.c_str());
    return;
  }
  themeId = static_cast<int32_t>(parameter);
  StartDetails();
}

// The workers write to this page's widgets and popups, so they are stopped before the base class
// unloads it.
void ThemeFileInfo::UnloadPage() {
  workers_.Stop();
  CScreen::UnloadPage();
}

void ThemeFileInfo::StartDetails() {
  const int32_t id = themeId;
  HWND window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  CLayoutDocument* layout = ctx.layout;
  workers_.Start([this, id, window, layout](ThemeWorkers::Shared& shared) {
    {
      ceplat::UiLockGuard lock;
      if (shared.stop) return;
      layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
      shared.busyShown = true;
    }
    PostMessageW(window, WM_FRAME_REDRAW, 0, 0);
    ThemeDetail read;
    const int result = RequestThemeDetail(ctx.remote, id, &read, &shared.stop, &shared.inRequest);
    // Built without a fixed buffer: a short description cannot overflow it.
    const std::u16string built = result == 1 ? ThemeDetailText(read) : std::u16string();
    {
      ceplat::UiLockGuard lock;
      // A stopped worker leaves the page alone; busyShown stays true as the record that its busy
      // popup is still up.
      if (shared.stop) return;
      layout->ClosePopup(POPUP_BUSY);
      shared.busyShown = false;
      if (result == 1) {
        detail = std::move(read);
        text = built;
        layout->SetWidgetText(kPage, 0, kDetails, text.c_str());
      } else {
        // Without details there is nothing to stay for, so this context makes the message's button
        // leave the screen.
        popupContext = ThemeShop::kListFailed;
        if (const char16_t* message = NetworkErrorText(result)) layout->ShowPopup(POPUP_MESSAGE, message, 0, 0);
      }
    }
    // Sent only after the lock's scope has closed: SendMessageW waits for the window's thread,
    // which may itself be waiting for the UI lock.
    SendMessageW(window, WM_FRAME_REDRAW, 0, 0);
  });
}

void ThemeFileInfo::StartDownload() {
  const int32_t id = themeId;
  const std::u16string folder = ctx.profile ? ctx.profile->userDataFolder : u"";
  HWND window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  CLayoutDocument* layout = ctx.layout;
  IFrameServices* frame = ctx.frame;
  workers_.Start([this, id, folder, window, layout, frame](ThemeWorkers::Shared& shared) {
    {
      ceplat::UiLockGuard lock;
      if (shared.stop) return;
      layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
      shared.busyShown = true;
    }
    PostMessageW(window, WM_FRAME_REDRAW, 0, 0);
    const int result = DownloadThemeFiles(ctx.remote, folder.c_str(), id, &shared.stop, &shared.inRequest);
    {
      ceplat::UiLockGuard lock;
      if (shared.stop) return;
      layout->ClosePopup(POPUP_BUSY);
      shared.busyShown = false;
      if (result == 1) {
        // The shop below sends its screen list back to list the theme files again.
        const int32_t depth = frame ? frame->GetStackDepth() : 0;
        // The top screen is at depth - 1, so at depth 3 the one below is index 1; with a depth
        // under 2 there is none.
        CScreen* below = depth >= 2 ? frame->GetStackScreen(depth - 2) : nullptr;
        if (below && below->GetId() == 21)
          if (auto* shop = dynamic_cast<ThemeShop*>(below)) shop->downloaded = 1;
        popupContext = ThemeShop::kDownload;
      } else {
        popupContext = ThemeShop::kNone;
      }
      ShowThemeDownloadOutcome(ctx.layout, result);
    }
    SendMessageW(window, WM_FRAME_REDRAW, 0, 0);
  });
}

int32_t ThemeFileInfo::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  HWND window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  if (layer == 1 && widget == kBack) {
    PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK, 0);
    return 1;
  }
  if (layer == 0 && widget == kDownload) {
    std::u16string name;
    {
      // The details worker replaces `detail` under this lock, so the name is copied out under it
      // too.
      ceplat::UiLockGuard lock;
      name = ThemeDetailName(detail);
    }
    AskThemeDownload(ctx, name, &popupContext);
    Redraw();
  }
  return 1;
}

void ThemeFileInfo::OnPopupButton(WPARAM button, LPARAM) {
  ctx.layout->ClosePopup(POPUP_MESSAGE);
  const uint8_t action = popupContext;
  // Reset before the action runs, so a context set by a newly started worker is not overwritten
  // and a second press finds kNone and only redraws.
  popupContext = ThemeShop::kNone;
  switch (action) {
    case ThemeShop::kDownload:
      if (button == 1) StartDownload();
      else Redraw();
      break;
    case ThemeShop::kNewDownload:
      Redraw();
      if (button == 1) StartDownload();
      break;
    case ThemeShop::kListFailed:
      PostMessageW(ctx.frame ? ctx.frame->GetWindow() : ownerWindow, WM_FRAME_COMMAND, CMD_BACK, 0);
      break;
    default: Redraw(); break;
  }
}
