// Touch routing of the document: the popup first, then the current page; the flick
// timer's procedure, which runs the current page's flick.
#include "ui/LayoutDocument_touch.h"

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

void FlickTimerProc(HWND window, UINT, UINT_PTR, DWORD) {
  CLayoutPage* page = g_pLayoutDocument ? g_pLayoutDocument->currentPage : nullptr;
  // Only the page whose flick runs moves; a page that is not current has none.
  if (!page || !page->flickRunning) {
    KillTimer(window, FLICK_TIMER_ID);
    return;
  }
  page->FlickTick();
}
