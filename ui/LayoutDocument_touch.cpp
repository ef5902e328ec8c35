// Touch routing (popup first, then the current page), drag scrolling of a page's
// content band and the flick that runs on under a 100 ms timer with a decaying
// velocity.
#include "ui/LayoutDocument_touch.h"

#include <cstdlib>

#include "ceplat/system.h"
#include "ui/ListLayer.h"

namespace {

bool InBand(const RECT& band, int32_t y) { return band.top < y && y < band.bottom; }

void SetListMoving(CLayoutPage* page, uint8_t moving) {
  if (page->listLayer) page->listLayer->ScrollBarVisible = moving;
}

void RedrawScreen(IFrameServices* frame) {
  if (frame) frame->RedrawCurrentScreen();
}

}  // namespace

// ---- the document ----

int CLayoutDocument::OnPenDown(int32_t x, int32_t y) {
  if (popupPage && popupPage->visible) {
    if (popupState == 1) return 0;  // busy or progress: swallowed
    const int r = popupPage->OnPenDown(x, y);
    return r == -1 ? -2 : r;
  }
  if (currentPage && currentPage->visible) return currentPage->OnPenDown(x, y) == -1 ? -1 : 0;
  return -1;
}

int CLayoutDocument::OnPenMove(int32_t x, int32_t y) {
  if (popupPage && popupPage->visible) return popupPage->OnPenMove(x, y);
  if (currentPage) return currentPage->OnPenMove(x, y);
  return -1;
}

int CLayoutDocument::OnPenUp(int32_t x, int32_t y) {
  if (popupPage && popupPage->visible) {
    if (popupState == 1) return 0;
    const int r = popupPage->OnPenUp(x, y);
    if (r == -1) return -2;
    // A released button closes the message box at once (its click went out already);
    // a pending time-out must not close a later box.
    KillTimer(FrameWindow(frame), POPUP_TIMER_ID);
    if (popupPage->loadedLayerCount > 0 && popupPage->layers[0]) popupPage->layers[0]->SetVisible(0);
    popupPage->Show(0);
    return r;
  }
  if (currentPage) return currentPage->OnPenUp(x, y);
  return -1;
}

// ---- the page ----

int CLayoutPage::OnPenDown(int32_t x, int32_t y) {
  if (!visible) return -1;
  lastPenPoint = POINT{x, y};
  pressedInBand = 1;
  dragMayScroll = 1;
  hitWidget = nullptr;
  dragging = 0;
  SetListMoving(this, 0);
  if (flickRunning && InBand(contentBand, y)) {
    KillTimer(FrameWindow(frame), FLICK_TIMER_ID);
    flickRunning = 0;
    // One redraw shows the content at rest: without it the last tick's scroll bar
    // stays on the screen.
    RedrawScreen(frame);
    return -2;  // the tap only stops the content
  }
  for (int i = static_cast<int>(loadedLayerCount) - 1; i >= 0; --i) {
    CLayer* layer = layers[i];
    if (!layer) continue;
    if (CWidget* w = layer->OnPenDown(x, y)) {
      hitWidget = w;
      break;
    }
  }
  pressedInBand = InBand(contentBand, y) ? 1 : 0;
  if (!hitWidget && scrollingAllowed && pressedInBand) {
    dragging = 1;
    flickVelocity = 0;
    flickStartTime = GetTickCount();
    SetListMoving(this, 1);
  }
  return hitWidget ? 0 : -1;
}

int CLayoutPage::OnPenMove(int32_t x, int32_t y) {
  if (!visible) return -1;
  int result = -1;
  for (int i = static_cast<int>(loadedLayerCount) - 1; i >= 0; --i) {
    if (!layers[i]) continue;
    const int r = layers[i]->OnPenMove(x, y);
    if (i == 0) result = r;
  }
  const int32_t dy = y - lastPenPoint.y;
  if (std::abs(dy) < kDragThreshold) return -1;
  if (result == -1 && scrollingAllowed && dragMayScroll && pressedInBand) {
    if (hitWidget) {
      // The press turns into a scroll: the widget and its children lose the press.
      hitWidget->SetFlags(WF_PRESSED, 0);
      const int count = hitWidget->GetChildCount();
      for (int i = 0; i < count; ++i) {
        CWidget* child = hitWidget->GetChild(i);
        if (!child) break;
        child->SetFlags(WF_PRESSED, 0);
      }
    }
    dragging = 1;
    SetListMoving(this, 1);
  }
  if (dragging) {
    const int32_t limit = height / 10;
    int32_t velocity = dy;
    if (velocity > limit) velocity = limit;
    if (velocity < -limit) velocity = -limit;
    flickVelocity = velocity;
    flickStartTime = GetTickCount();
    Scroll(y < lastPenPoint.y ? 1 : 3, std::abs(dy));
    lastPenPoint = POINT{x, y};
    RedrawScreen(frame);
  }
  return -1;
}

int CLayoutPage::OnPenUp(int32_t x, int32_t y) {
  if (!visible) return -1;
  dragMayScroll = 0;
  hitWidget = nullptr;
  animating = 0;
  SetListMoving(this, 0);
  int result = -1;
  for (int i = static_cast<int>(loadedLayerCount) - 1; i >= 0; --i) {
    if (!layers[i]) continue;
    if (layers[i]->OnPenUp(x, y) != -1) {
      result = 0;
      break;
    }
  }
  if (!dragging) return result;
  if (std::abs(flickVelocity) < kMinimumFlickSpeed) {
    RedrawScreen(frame);
    dragging = 0;
    return result;
  }
  const uint32_t elapsed = GetTickCount() - flickStartTime;
  int32_t velocity = static_cast<int32_t>(flickVelocity / (elapsed * 0.0025 + 1.0));
  if (velocity == 0) return result;  // dragging stays set until the next pen-down
  const int32_t limit = height / 10;
  if (velocity > limit) velocity = limit;
  if (velocity < -limit) velocity = -limit;
  flickVelocity = velocity;
  flickCountdown = kFlickDecayTicks;
  SetTimer(FrameWindow(frame), FLICK_TIMER_ID, kFlickPeriod, FlickTimerProc);
  SetListMoving(this, 1);
  flickRunning = 1;
  dragging = 0;
  return result;
}

int CLayoutPage::Scroll(int direction, int32_t distance) {
  const int32_t limit = height / 10;
  int32_t step = distance < limit ? distance : limit;
  if (!listLayer) {
    if (direction == 1) {
      const int32_t next = scrollOffset - step;
      if (next > -scrollMax) {
        scrollOffset = next;
        return 1;
      }
      scrollOffset = -scrollMax;
      return 0;
    }
    if (direction == 3) {
      const int32_t next = scrollOffset + step;
      if (next < scrollMin) {
        scrollOffset = next;
        return 1;
      }
      scrollOffset = scrollMin;
      return 0;
    }
    return 0;
  }
  if (direction == 1) {
    if (listPosition - step <= -scrollMax) step = scrollMax + listPosition;
  } else if (direction == 3) {
    if (listPosition + step >= scrollMin) step = scrollMin - listPosition;
  } else {
    return 0;
  }
  if (step == 0) return 0;
  if (direction == 1) {
    listPosition -= step;
    scrollOffset -= step;
  } else {
    listPosition += step;
    scrollOffset += step;
  }
  listLayer->ShiftRows(direction, step);
  return 1;
}

void CLayoutPage::FlickTick() {
  const int moved = Scroll(flickVelocity < 0 ? 1 : 3, std::abs(flickVelocity));
  if (moved) {
    if (--flickCountdown == 0) {
      flickVelocity = static_cast<int32_t>(flickVelocity * 0.8);
      flickCountdown = kFlickDecayTicks;
    }
    if (flickVelocity != 0) {
      RedrawScreen(frame);
      return;
    }
  }
  KillTimer(FrameWindow(frame), FLICK_TIMER_ID);
  flickRunning = 0;
  SetListMoving(this, 0);
  RedrawScreen(frame);
}

void FlickTimerProc(HWND window, UINT, UINT_PTR, DWORD) {
  CLayoutPage* page = g_pLayoutDocument ? g_pLayoutDocument->currentPage : nullptr;
  // Only the page whose flick runs moves; a page that is not current has none.
  if (!page || !page->flickRunning) {
    KillTimer(window, FLICK_TIMER_ID);
    return;
  }
  page->FlickTick();
}
