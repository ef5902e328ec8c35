// Injected input: pen, keys, text and compositions, queued with the key state.
#include <algorithm>
#include <memory>
#include <mutex>

#include "ceplat/Gdi.h"
#include "ceplat/System.h"
#include "ceplat/Window.h"
#include "platform/src/Internal.h"
#include "platform/src/Window_state.h"

using namespace ceplat::internal;
using namespace ceplat::internal::wnd;

namespace {

// Input goes to the given window, else (keys and text: the focus window first)
// the active window, the focus window, the most recently created visible
// top-level window.
std::shared_ptr<Window> InputTargetLocked(HWND target, bool keyboard) {
  State& s = St();
  if (target) {
    auto w = FindLocalLocked(target);
    return w && !w->destroying ? w : nullptr;
  }
  HWND first = keyboard ? s.focus : s.active;
  HWND second = keyboard ? s.active : s.focus;
  for (HWND h : {first, second}) {
    auto w = h ? FindLocalLocked(h) : nullptr;
    if (w && !w->destroying) return w;
  }
  std::shared_ptr<Window> best;
  for (Slot& slot : s.slots) {
    auto& w = slot.window;
    if (!w || w->remote || w->destroying || w->parent || !w->visible) continue;
    if (!best || w->seq > best->seq) best = w;
  }
  return best;
}

void QueueInputLocked(Window& w, UINT msg, WPARAM wp, LPARAM lp) {
  w.queue->input.push_back(QueuedInput{MSG{w.self, msg, wp, lp, GetTickCount(), St().lastPen}, St().keys});
}

}  // namespace

// Each input message carries the key and pen state as of its injection; a thread
// that takes it from its queue sees that state in GetKeyState until it takes the
// next one. A key pressed and released again before the thread reads its messages
// is still down while the thread handles the message of its press.
SHORT GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  Lock lk(KernelMutex());
  const auto& q = t_queue.queue;
  return q && q->keys[static_cast<size_t>(virtualKey)] ? static_cast<SHORT>(-0x8000) : 0;
}

namespace ceplat {

void InjectPen(HWND target, PenAction action, int x, int y) {
  {
    Lock lk(KernelMutex());
    State& s = St();
    auto w = InputTargetLocked(target, false);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return;
    }
    // A press inside a visible edit control on the window goes to the control
    // (in its own coordinates); the moves and the release follow the press.
    int cx = x, cy = y;
    const HWND chosen = w->self;
    if (action == PenAction::Down) {
      s.penWindow = w->self;
      std::shared_ptr<Window> hit;
      for (HWND c : w->queue->windows) {
        auto cw = FindLocalLocked(c);
        if (!cw || cw->destroying || !cw->isEdit || cw->parent != w->self || !VisibleLocked(*cw)) continue;
        if (x >= cw->x && x < cw->x + cw->width && y >= cw->y && y < cw->y + cw->height) hit = cw;
      }
      if (hit) s.penWindow = hit->self;
    }
    if (s.penWindow && s.penWindow != w->self) {
      auto pw = FindLocalLocked(s.penWindow);
      if (pw && !pw->destroying && pw->parent == w->self) {
        w = pw;
      }
    }
    if (w->self != chosen) {
      cx = x - w->x;
      cy = y - w->y;
    }
    LPARAM pos = MAKELPARAM(static_cast<WORD>(cx), static_cast<WORD>(cy));
    switch (action) {
      case PenAction::Down:
        s.penDown = true;
        s.keys[VK_LBUTTON] = true;
        s.lastPen = POINT{x, y};
        QueueInputLocked(*w, WM_LBUTTONDOWN, MK_LBUTTON, pos);
        break;
      case PenAction::Move:
        if (!s.penDown) return;  // the pen only reports movement while it touches
        s.lastPen = POINT{x, y};
        QueueInputLocked(*w, WM_MOUSEMOVE, MK_LBUTTON, pos);
        break;
      case PenAction::Up:
        if (!s.penDown) return;  // a release without a press has nothing to end
        s.penDown = false;
        s.keys[VK_LBUTTON] = false;
        s.lastPen = POINT{x, y};
        s.penWindow = nullptr;
        QueueInputLocked(*w, WM_LBUTTONUP, 0, pos);
        break;
    }
  }
  Notify();
}

void InjectKey(HWND target, int virtualKey, bool down) {
  if (virtualKey <= 0 || virtualKey > 255) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  {
    Lock lk(KernelMutex());
    auto w = InputTargetLocked(target, true);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return;
    }
    St().keys[virtualKey] = down;
    // lParam: repeat count 1; a release also has the previous-state and transition bits.
    QueueInputLocked(*w, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(virtualKey), down ? 1 : 0xC0000001);
  }
  Notify();
}

// Queues what `queue` makes of a text as keyboard input of `target`, in order with the
// rest of its input.
template <typename QueueText>
static void InjectKeyboardText(HWND target, const char16_t* text, QueueText queue) {
  if (!text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  {
    Lock lk(KernelMutex());
    auto w = InputTargetLocked(target, true);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return;
    }
    queue(*w);
  }
  Notify();
}

void InjectText(HWND target, const char16_t* text) {
  InjectKeyboardText(target, text, [text](auto& w) {
    for (const char16_t* p = text; *p; ++p) QueueInputLocked(w, WM_CHAR, *p, 1);
  });
}

void InjectComposition(HWND target, const char16_t* text) {
  InjectKeyboardText(target, text, [text](auto& w) {
    if (!*text) {
      QueueInputLocked(w, WM_IME_ENDCOMPOSITION, 0, 0);
      return;
    }
    QueueInputLocked(w, WM_IME_STARTCOMPOSITION, 0, 0);
    for (const char16_t* p = text; *p; ++p) QueueInputLocked(w, WM_IME_COMPOSITION, *p, 0);
  });
}

}  // namespace ceplat
