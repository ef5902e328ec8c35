// The page's touch: routing to its layers, drag scrolling of its content band and the
// flick that runs on under a 100 ms timer with a decaying velocity.
#include <cstdlib>

#include "ceplat/System.h"
#include "ui/LayoutDocument.h"
#include "ui/LayoutDocument_touch.h"
#include "ui/ListLayer.h"

namespace {

// Both edges are excluded: a band from 50 to 400 takes 51 to 399.
bool InBand(const RECT& band, int32_t y) { return band.top < y && y < band.bottom; }

void SetListMoving(CLayoutPage* page, uint8_t moving) {
  if (page->listLayer) page->listLayer->ScrollBarVisible = moving;
}

void RedrawScreen(IFrameServices* frame) {
  if (frame) frame->RedrawCurrentScreen();
}

}  // namespace

// Returns 0 when a widget took the press, -2 when the tap stopped a flick and -1 otherwise. The
// document turns everything but -1 into 0.
int CLayoutPage::OnPenDown(int32_t x, int32_t y) {
  if (!visible) return -1;
  lastPenPoint = POINT{x, y};
  pressedInBand = 1;
  dragMayScroll = 1;
  hitWidget = nullptr;
  dragging = 0;
  SetListMoving(this, 0);
  // A tap outside the band leaves the flick running and goes on to the layers.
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
  // On an empty spot the drag starts at once; over a widget it waits for the threshold in
  // OnPenMove. The zero velocity keeps a tap without movement from starting a flick.
  if (!hitWidget && scrollingAllowed && pressedInBand) {
    dragging = 1;
    flickVelocity = 0;
    flickStartTime = GetTickCount();
    SetListMoving(this, 1);
  }
  return hitWidget ? 0 : -1;
}

// Each layer sees the move, but only the answer of layer 0 decides whether a drag may begin. The
// method itself returns -1 on every path.
int CLayoutPage::OnPenMove(int32_t x, int32_t y) {
  if (!visible) return -1;
  int result = -1;
  for (int i = static_cast<int>(loadedLayerCount) - 1; i >= 0; --i) {
    if (!layers[i]) continue;
    const int r = layers[i]->OnPenMove(x, y);
    if (i == 0) result = r;
  }
  // The reference point moves only after a scroll, so small steps add up: three moves of 10 reach
  // the threshold of 30. Sideways movement does not count.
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
    // One move counts for at most a tenth of the page height: with a height of 480, a jump of 70
    // gives a velocity of 48. Negative means upwards.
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

// The layers get the release first. Then a drag either ends here or continues as a flick,
// depending on its last velocity.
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
  // The longer the pen rested before lifting, the weaker the flick: 40 after 400 ms is divided by
  // 2 and becomes 20. The unsigned difference stays right when the tick count wraps.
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

// Direction 1 moves the content up and 3 down, by at most a tenth of the height. Returns 1 if the
// content may go on and 0 at the end of the range, which also ends a flick. With a list, its
// position, the page offset and the rows move together.
int CLayoutPage::Scroll(int direction, int32_t distance) {
  const int32_t limit = height / 10;
  int32_t step = distance < limit ? distance : limit;
  if (!listLayer) {
    if (direction == 1) {
      const int32_t next = scrollOffset - step;
      // At the end the offset is pinned: with a maximum of 130, an offset of -100 and a step of
      // 48, it becomes -130 and 0 is returned.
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
    // For a list the step is cut to what is left: in the same case 30. That still counts as
    // movement; the next call finds a step of 0 and returns 0.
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

// Every fifth tick the velocity drops to 0.8 of itself, cut to a whole number: 40, 32, 25 and so
// on. The cut turns 1 into 0, so each flick comes to rest even without reaching an end.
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
