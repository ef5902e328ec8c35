// The main frame's screen stack: changing, sliding in, going back and back to the map.
#include "app/MainFrame.h"

#include "app/ModuleManager.h"
#include "base/DebugPrint.h"
#include "screens/ScreenFactory.h"
#include "ui/MapView.h"
#include "ui/Screen.h"

// Two tests guard the cast: the bottom entry must report ShowsMap() and also implement IMapView,
// otherwise the result is null. Later entries are not searched.
IMapView* CMainFrame::BottomMap() {
  if (topIndex < 0 || !stack[0] || !stack[0]->ShowsMap()) return nullptr;
  return dynamic_cast<IMapView*>(stack[0]);
}

// A screen already on the stack is pushed again as the same object, so two entries may share one
// pointer. Id 4 skips that search and gets a new object at each request.
void CMainFrame::ChangeScreen(int32_t id, intptr_t parameter, int32_t slide) {
  // Refusals come first, so that nothing changes for them. A request through
  // CScreen::RequestScreen has already cleared the document's current page: the
  // current screen takes its page back.
  auto refuse = [this] {
    if (currentScreen) currentScreen->Activate(1);
  };
  // There are ten slots: at topIndex 8 the push still fills stack[9], while at 9 the sum is 10 and
  // the request is refused.
  if (topIndex + 1 >= kScreenStackSize) {
    DebugPrint(u"ChangeScreen(%d): the screen stack is full\n", id);
    refuse();
    return;
  }
  CScreen* screen = nullptr;
  if (id != 4) {
    for (int i = 0; i <= topIndex; ++i) {
      if (stack[i] && stack[i]->GetId() == id) {
        screen = stack[i];
        break;
      }
    }
  }
  const bool created = screen == nullptr;
  if (created) {
    screen = CreateScreen(id, this);
    if (!screen) {
      DebugPrint(u"ChangeScreen(%d): no screen of that id in this version\n", id);
      refuse();
      return;
    }
  }
  // Reached once a screen is certain, so a refused request keeps the parcels and the cache. A
  // module that is not loaded is skipped.
  if (ModuleInterface* d = g_ModuleManager.Disp) g_ModuleManager.dispOps()->ClearParcels(d, 0, 0);
  if (ModuleInterface* dal = g_ModuleManager.Dal) g_ModuleManager.dalOps()->ClearCache(dal);
  if (currentScreen) currentScreen->Hide(0);
  currentScreen = screen;
  if (created) screen->SetOwnerWindow(hwnd);
  screen->SetId(id);
  // One reference per stack entry: Back and BackToMap release one for each entry they remove, and
  // delete the object when the count reaches 0.
  screen->AddRef();
  ++topIndex;
  screen->width = static_cast<uint16_t>(g_ScreenWidth);
  screen->height = static_cast<uint16_t>(g_ScreenHeight);
  stack[topIndex] = screen;
  // SlideTransition calls Open itself, so Open runs once on either path. The first screen, or a
  // slide of -1, opens without animation.
  if (topIndex >= 1 && slide != -1) SlideTransition(static_cast<uint8_t>(slide), screen, parameter, 1);
  else screen->Open(parameter, 1);
  screen->OnEnter(parameter);
}

// The old picture must be copied before Open and painting overwrite the back buffer. Both pictures
// are then drawn straight to the window, and the calling thread sleeps 15 ms per frame.
void CMainFrame::SlideTransition(uint8_t direction, CScreen* screen, intptr_t parameter, int32_t openFlag) {
  const int w = g_ScreenWidth, h = g_ScreenHeight;
  HDC windowDc = GetDC(hwnd);
  HDC oldDc = CreateCompatibleDC(windowDc);
  HBITMAP oldBitmap = CreateCompatibleBitmap(windowDc, w, h);
  HGDIOBJ oldPrev = SelectObject(oldDc, oldBitmap);
  BitBlt(oldDc, 0, 0, w, h, backDc, 0, 0, SRCCOPY);

  screen->Open(parameter, openFlag);
  if (screen->ShowsMap())
    if (IMapView* map = dynamic_cast<IMapView*>(screen)) map->RenderMapFrame();
  screen->PaintToBackBuffer();

  HDC newDc = CreateCompatibleDC(windowDc);
  HBITMAP newBitmap = CreateCompatibleBitmap(windowDc, w, h);
  HGDIOBJ newPrev = SelectObject(newDc, newBitmap);
  BitBlt(newDc, 0, 0, w, h, backDc, 0, 0, SRCCOPY);

  // A width of 480 gives steps of 48 and ten frames. Direction 2 brings the new picture in from
  // the right, 0 from the left, and other values show it at once.
  const int step = w / 10;
  if (direction == 2) {
    for (int offset = step; offset <= 10 * step; offset += step) {
      BitBlt(windowDc, 0, 0, w - offset, h, oldDc, offset, 0, SRCCOPY);
      BitBlt(windowDc, w - offset, 0, offset, h, newDc, 0, 0, SRCCOPY);
      Sleep(15);
    }
  } else if (direction == 0) {
    for (int offset = step; offset <= 10 * step; offset += step) {
      BitBlt(windowDc, offset, 0, w - offset, h, oldDc, 0, 0, SRCCOPY);
      BitBlt(windowDc, 0, 0, offset, h, newDc, w - offset, 0, SRCCOPY);
      Sleep(15);
    }
  } else {
    BitBlt(windowDc, 0, 0, w, h, newDc, 0, 0, SRCCOPY);
  }
  // GDI does not delete a bitmap that is still selected into a device context, so the previous
  // ones go back first.
  SelectObject(oldDc, oldPrev);
  SelectObject(newDc, newPrev);
  DeleteObject(oldBitmap);
  DeleteObject(newBitmap);
  DeleteDC(oldDc);
  DeleteDC(newDc);
  ReleaseDC(hwnd, windowDc);
}

void CMainFrame::Back(WPARAM wParam, LPARAM parameter) {
  if (topIndex <= 0 || !currentScreen) {
    DebugPrint(u"CMD_BACK with the map screen alone: nothing to close\n");
    return;
  }
  CScreen* closing = currentScreen;
  closing->Hide(static_cast<intptr_t>(wParam));
  // The entry leaves the stack before the object may go.
  stack[topIndex] = nullptr;
  --topIndex;
  // The screen below is current before the closing one may go (its worker stopping lets
  // go of the UI lock).
  currentScreen = stack[topIndex];
  if (closing->Release() == 0) {
    closing->UnloadPage();
    delete closing;
  }
  // The uncovered screen is opened again with parameter 0 and flag 0; the caller's parameter
  // reaches it through Show.
  SlideTransition(0, currentScreen, 0, 0);
  currentScreen->Show(parameter);
  // A stored width that differs from the present one means the screen size changed while this
  // screen was covered, so it is laid out again.
  if (currentScreen->width != static_cast<uint16_t>(g_ScreenWidth)) currentScreen->OnRelayout();
  else currentScreen->Redraw();
}

void CMainFrame::BackToMap(uint8_t refreshMask, intptr_t parameter) {
  if (topIndex < 0) return;
  if (currentScreen) currentScreen->Hide(0);
  // The map screen is current before any screen above it may go.
  currentScreen = stack[0];
  // Entries go from the top down. An object stacked twice is deleted when its last reference is
  // released.
  for (int i = topIndex; i >= 1; --i) {
    CScreen* s = stack[i];
    stack[i] = nullptr;
    if (s && s->Release() == 0) {
      s->UnloadPage();
      delete s;
    }
  }
  topIndex = 0;
  if (!currentScreen) return;
  currentScreen->Show(parameter);
  if (IMapView* map = BottomMap()) map->SetMapMode(0);
  currentScreen->Redraw();
}
