#include "screens/PostIconScreen.h"

#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"
#include "ui/LayoutDocument.h"

namespace {

constexpr char16_t kPage[] = u"PostIconScreen";
constexpr uint8_t kIconWidgets = 16;  // widgets 0 .. 15 of layer 0: eight icons with their labels
enum : uint8_t { kBack = 1, kConfirm = 3 };

}  // namespace

PostIconScreen::PostIconScreen(const ScreenContext& context) : ctx(context) {}

void PostIconScreen::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  if (flag) request = reinterpret_cast<const PostIconRequest*>(parameter);
  Activate(1);
  page = ctx.layout->currentPage;
}

void PostIconScreen::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  if (ctx.frame && ctx.frame->IsRelayoutActive()) {
    // The widgets were laid out anew: the choice stays selected.
    if (chosen) SelectIcon(chosen, 0);
    return;
  }
  chosen = 0;
  if (request && request->icon != 0) SelectIcon(request->icon, 1);
}

void PostIconScreen::SelectIcon(int32_t icon, int32_t) {
  // A post from the server may carry any byte: it shows as the nearest icon.
  if (icon < kFirstIcon) icon = kFirstIcon;
  if (icon > kLastIcon) icon = kLastIcon;
  const uint32_t selected = static_cast<uint32_t>(2 * (icon - kFirstIcon));
  ceplat::UiLockGuard lock;
  for (uint32_t w = 0; w < kIconWidgets; w += 2) ctx.layout->SetWidgetSelected(kPage, 0, w, w == selected ? 1 : 0);
  chosen = static_cast<uint8_t>(icon);
}

int32_t PostIconScreen::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  HWND window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  if (layer == 0) {
    if (widget >= kIconWidgets) return 1;
    // An icon's label (odd widget) chooses the icon beside it.
    SelectIcon(widget / 2 + kFirstIcon, 0);
    Redraw();
    return 1;
  }
  if (layer != 1) return 1;
  if (widget == kConfirm) {
    // Without a choice there is nothing to hand back: the editor keeps its icon.
    if (chosen) {
      const int32_t depth = ctx.frame ? ctx.frame->GetStackDepth() : 0;
      CScreen* below = depth >= 2 ? ctx.frame->GetStackScreen(depth - 2) : nullptr;
      if (below) below->OnResult(ScreenResult::Choice(chosen));
    }
    PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK, 0);
  } else if (widget == kBack) {
    PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK, 0);
  }
  return 1;
}
