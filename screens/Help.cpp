/*
 * Shows one help text at a time in a single text widget, chosen by `index`. OnEnter finds the
 * widget and starts at text 0, except in a relayout, and OnCommand steps the index under the UI
 * lock. ShowIndex then sets the text and enables the buttons that still lead somewhere.
 */
#include "screens/Help.h"

#include "ceplat/Thread.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace {
constexpr char16_t kPage[] = u"Help";
constexpr uint32_t kBack = 1, kPrevious = 3, kNext = 4;
}  // namespace

Help::Help(const ScreenContext& context) : ctx(context) {}

void Help::Open(intptr_t, int32_t) {
  SetPageName(kPage);
  Activate(1);
  page = ctx.layout->currentPage;
}

void Help::ShowIndex() {
  // OnCommand steps without checking, so the range is kept here: a step from 4 to 5 comes back to
  // 4, and one from 0 to -1 to 0.
  if (index < 0) index = 0;
  if (index > kLastPage) index = kLastPage;
  if (textWidget) {
    const char16_t* text = ctx.layout->GetText(static_cast<uint32_t>(index));
    textWidget->SetText(text ? text : u"");
    textWidget->ResetTextScroll();
  }
  ctx.layout->SetWidgetEnabled(kPage, 1, kPrevious, index > 0 ? 1 : 0);
  ctx.layout->SetWidgetEnabled(kPage, 1, kNext, index < kLastPage ? 1 : 0);
}

void Help::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  ceplat::UiLockGuard lock;
  // Looked up before the relayout check, since both paths use it.
  textWidget = ctx.layout->GetWidget(kPage, 0, 0);
  if (ctx.frame && ctx.frame->IsRelayoutActive()) {
    // The page keeps its help text; only the buttons' states come back.
    if (textWidget) textWidget->ResetTextScroll();
    ctx.layout->SetWidgetEnabled(kPage, 1, kPrevious, index > 0 ? 1 : 0);
    ctx.layout->SetWidgetEnabled(kPage, 1, kNext, index < kLastPage ? 1 : 0);
    return;
  }
  index = 0;
  ShowIndex();
}

int32_t Help::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  if (layer != 1) return 1;
  if (widget == kBack) {
    PostMessageW(ctx.frame ? ctx.frame->GetWindow() : ownerWindow, WM_FRAME_COMMAND, CMD_BACK, 0);
    return 1;
  }
  if (widget != kNext && widget != kPrevious) return 1;
  {
    ceplat::UiLockGuard lock;
    index += widget == kNext ? 1 : -1;
    ShowIndex();
  }
  Redraw();
  return 1;
}
