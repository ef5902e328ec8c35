/*
 * Shows a title with two to five rows and reports the picked row, counted from 1, to the screen
 * below on the stack. The OptionRequest given to Open supplies the texts, the current choice and
 * the disabled rows; it is not copied, so it must stay valid while the screen is in use. Activate
 * selects the layer for the row count before LayoutRows fills it. A choice is reported before
 * CMD_BACK is posted, because the receiver is found by its place on the stack.
 */
#include "screens/Option.h"

#include "ceplat/Thread.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace {
constexpr char16_t kPage[] = u"Option";
constexpr uint32_t kFrameLayer = 4;

// Equal only when both texts end together: "ab" and "abc" stop at the terminator against 'c' and
// differ.
bool SameText(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}
}  // namespace

Option::Option(const ScreenContext& context) : ctx(context) {}

// 0 stands for no request or a count outside 2 to 5. A nonzero result therefore guarantees a
// request, which the loop in LayoutRows relies on.
int32_t Option::Count() const {
  if (!request || request->count < 2 || request->count > 5) return 0;
  return request->count;
}

void Option::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  if (flag) request = reinterpret_cast<OptionRequest*>(parameter);
  Activate(1);
  page = ctx.layout->currentPage;
}

void Option::Activate(int32_t show) {
  ceplat::UiLockGuard lock;
  if (show != 1) {
    ctx.layout->SetCurrentPage(nullptr);
    return;
  }
  ctx.layout->ShowPage(kPage);
  for (uint32_t l = 0; l < 4; ++l) ctx.layout->ShowLayer(kPage, l, 0);
  ctx.layout->ShowLayer(kPage, kFrameLayer, 1);
  char16_t title[31] = {};
  if (request) CopyField(title, 31, request->title);
  ctx.layout->SetWidgetText(kPage, kFrameLayer, 0, title);
  const int32_t count = Count();
  if (count) {
    // Layers 0 to 3 hold two to five rows, so a count of 5 uses layer 3.
    layerInUse = static_cast<uint8_t>(count - 2);
    ctx.layout->ShowLayer(kPage, layerInUse, 1);
  }
  if (count == 2) {
    const bool update = SameText(title, kUpdateTitle);
    if (update) ctx.layout->SetWidgetText(kPage, 0, 2, kUpdateNote);
    ctx.layout->SetWidgetVisible(kPage, 0, 2, update ? 1 : 0);
  }
  LayoutRows();
  const int32_t current = request ? request->current : 0;
  // `current` counts from 1. With three rows, 2 gives lastChosen 1 and marks the second row; 0 or
  // 4 marks none and leaves lastChosen at 0.
  lastChosen = current >= 1 && current <= count ? static_cast<uint8_t>(current - 1) : 0;
  if (count)
    for (int32_t i = 0; i < count; ++i)
      ctx.layout->SetWidgetSelected(kPage, layerInUse, static_cast<uint32_t>(i),
                                    current >= 1 && current <= count && i == current - 1 ? 1 : 0);
}

void Option::LayoutRows() {
  const int32_t count = Count();
  int32_t bottom = 0;
  for (int32_t i = 0; i < count; ++i) {
    CWidget* row = ctx.layout->GetWidget(kPage, layerInUse, static_cast<uint32_t>(i));
    if (!row) continue;
    RECT r{};
    row->GetRect(&r);
    if (r.bottom > bottom) bottom = r.bottom;
    char16_t text[31];
    CopyField(text, 31, request->choices[i]);
    row->SetText(text);
    row->SetEnabled(request->disabled[i] == 0 ? 1 : 0);
  }
  CLayoutPage* current = ctx.layout->currentPage;
  if (!current) return;
  current->ResetScroll();
  const int32_t taskBar = ctx.frame ? ctx.frame->GetTaskBarHeight() : 0;
  const int32_t visibleBottom = ctx.layout->windowHeight;
  // With window height 320, task bar 26 and lowest row bottom 310, 310 exceeds 294, so scrolling
  // is allowed; at offset 0 the range value is 310 + 30 - 320 = 20.
  if (bottom > visibleBottom - taskBar) {
    current->ExtendScrollRange(0, bottom + 30 - visibleBottom + current->scrollOffset);
    current->scrollingAllowed = 1;
  } else {
    current->scrollingAllowed = 0;
  }
}

void Option::OnEnter(intptr_t parameter) {
  // Needed only in a relayout; otherwise Activate has already filled the rows.
  if (ctx.frame && ctx.frame->IsRelayoutActive()) LayoutRows();
  CScreen::OnEnter(parameter);
}

int32_t Option::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  if (layer < 4) {
    if (layer == layerInUse) Choose(widget);
    Redraw();
  } else if (layer == kFrameLayer && widget == 1) {
    Cancel(0);
  }
  return 1;
}

void Option::Choose(uint8_t row) {
  const int32_t count = Count();
  // The note under two rows, and any widget past the rows, is no choice; neither is a
  // disabled row.
  if (row >= count || !request || request->disabled[row]) return;
  for (int32_t i = 0; i < count; ++i) ctx.layout->SetWidgetSelected(kPage, layerInUse, static_cast<uint32_t>(i), 0);
  ctx.layout->SetWidgetSelected(kPage, layerInUse, row, 1);
  lastChosen = row;
  ReportBelow(row + 1);
  PostMessageW(ctx.frame ? ctx.frame->GetWindow() : ownerWindow, WM_FRAME_COMMAND, CMD_BACK, 0);
}

// With report 1 the last chosen row is sent again as the answer; the frame layer's button passes 0
// and reports nothing.
void Option::Cancel(int32_t report) {
  if (report == 1 && Count()) ReportBelow(lastChosen + 1);
  PostMessageW(ctx.frame ? ctx.frame->GetWindow() : ownerWindow, WM_FRAME_COMMAND, CMD_BACK, 0);
}

void Option::ReportBelow(int32_t choice) {
  // The top screen is at depth - 1, so the one below is at depth - 2: depth 3 gives index 1. With
  // fewer than two screens nothing is reported.
  const int32_t depth = ctx.frame ? ctx.frame->GetStackDepth() : 0;
  if (CScreen* below = depth >= 2 ? ctx.frame->GetStackScreen(depth - 2) : nullptr)
    below->OnResult(ScreenResult::Choice(choice));
}
