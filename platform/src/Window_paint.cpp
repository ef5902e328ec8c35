// Painting: the update rectangle of a window, and the paint it asks for.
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

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  {
    Lock lk(KernelMutex());
    auto w = FindLocalLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    RECT client = ClientRectOf(*w);
    RECT r = rect ? Intersect(*rect, client) : client;
    if (EmptyRect(r)) return TRUE;
    w->update = w->hasUpdate ? Union(w->update, r) : r;
    w->hasUpdate = true;
    w->erase = w->erase || erase;
  }
  Notify();
  return TRUE;
}

// The update area is kept as one rectangle. Validating a part that does not cover
// it across its full width or height keeps the rectangle (painting more than
// needed, never less).
BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!w->hasUpdate) return TRUE;
  if (!rect) {
    w->hasUpdate = false;
    w->erase = false;
    w->update = RECT{};
    return TRUE;
  }
  RECT& u = w->update;
  const RECT& v = *rect;
  bool coversX = v.left <= u.left && v.right >= u.right;
  bool coversY = v.top <= u.top && v.bottom >= u.bottom;
  if (coversX && coversY) {
    w->hasUpdate = false;
    w->erase = false;
    u = RECT{};
  } else if (coversX && v.top <= u.top && v.bottom > u.top) {
    u.top = v.bottom;
  } else if (coversX && v.bottom >= u.bottom && v.top < u.bottom) {
    u.bottom = v.top;
  } else if (coversY && v.left <= u.left && v.right > u.left) {
    u.left = v.right;
  } else if (coversY && v.right >= u.right && v.left < u.right) {
    u.right = v.left;
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (rect) *rect = w->hasUpdate ? w->update : RECT{};
  return w->hasUpdate ? TRUE : FALSE;
}

// The paint rectangle is the update rectangle, which is validated here.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!ps) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  {
    Lock lk(KernelMutex());
    auto w = FindLocalLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    ps->rcPaint = w->hasUpdate ? w->update : RECT{};
    ps->fErase = w->erase ? TRUE : FALSE;
    w->hasUpdate = false;
    w->erase = false;
    w->update = RECT{};
  }
  ps->hdc = GetDC(hwnd);
  return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps || !ps->hdc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ReleaseDC(hwnd, ps->hdc) ? TRUE : FALSE;
}
