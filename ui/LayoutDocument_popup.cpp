// Popups on the page "System": message box, busy animation and progress display.
// Worker threads show and close them while the UI thread draws: every operation
// takes the UI lock.
#include "ui/LayoutDocument_popup.h"

#include <string>

#include "base/DebugPrint.h"
#include "ceplat/Thread.h"

using ceplat::UiLockGuard;

namespace {

// Shows, updates and closes the popups of one page, which is looked up by the first popup and then
// kept in popupPage. ShowPopup loads the layers if needed, checks that the kind has its widgets,
// switches between layers 0 and 1 and may start a timer. The timer procedure ends a message box
// through ClosePopup. popupState is 0 for a message box, 1 for busy or progress and -1 once the
// page is hidden.
constexpr char16_t kPopupPageName[] = u"System";

// Accepts a null page, and LayerWidget a null layer, so the two can be nested and tested once at
// the end.
CLayer* PopupLayer(CLayoutPage* page, uint32_t index) {
  if (!page || index >= page->loadedLayerCount) return nullptr;
  return page->layers[index];
}

CWidget* LayerWidget(CLayer* layer, uint32_t index) {
  if (!layer || index >= layer->widgetCount) return nullptr;
  return layer->widgets[index];
}

void HideWidgets(CLayer* layer, std::initializer_list<uint32_t> indices) {
  for (uint32_t i : indices)
    if (CWidget* w = LayerWidget(layer, i)) w->SetVisible(0);
}

}  // namespace

void CLayoutDocument::ShowPopup(int32_t kind, const char16_t* text, int32_t buttonSet, uint32_t timeout) {
  UiLockGuard lock;
  if (!popupPage) {
    popupPage = FindPage(kPopupPageName);
    if (!popupPage) {
      DebugPrint(u"popup: the skin has no page \"System\"\n");
      return;
    }
  }
  // Built by the first popup; built again should something have unloaded it.
  if (!popupPage->loaded) {
    if (!popupPage->LoadLayers(archive)) {
      DebugPrint(u"popup: the layers of the page \"System\" cannot be read\n");
      return;
    }
    // Loading builds the widgets anew, so the strip image has to be set after each load. Without
    // the image or widget the popup still appears.
    ImageEntry* loading = FindImage(u"icon_loading");
    CWidget* busy = LayerWidget(PopupLayer(popupPage, 1), 0);
    if (loading && popupPage->loadedLayerCount > 1 && busy) busy->SetStripImage(loading);
  }
  CLayer* box = PopupLayer(popupPage, 0);
  CLayer* busyLayer = PopupLayer(popupPage, 1);
  // Each kind needs its layer and widgets; a skin without them shows nothing.
  if ((kind == POPUP_MESSAGE && !LayerWidget(box, 1)) || (kind == POPUP_BUSY && !LayerWidget(busyLayer, 0)) ||
      (kind == POPUP_PROGRESS && !LayerWidget(busyLayer, 1))) {
    DebugPrint(u"popup: the page \"System\" lacks the layer or widgets of popup kind %d\n", static_cast<int>(kind));
    return;
  }
  // A time-out of an earlier message box must not close this popup.
  KillTimer(FrameWindow(frame), POPUP_TIMER_ID);
  // The check above guarantees the layer and widget that each case uses without a test; the other
  // layer may be missing and is tested.
  switch (kind) {
    case POPUP_MESSAGE:
      if (busyLayer) busyLayer->SetVisible(0);
      box->SetVisible(1);
      // Everything is made visible first, because an earlier message may have hidden other
      // buttons.
      box->SetAllVisible(1);
      LayerWidget(box, 1)->SetText(text);
      // Of widgets 2 to 7, set 0 leaves 2, set 1 leaves 3 and 4, and set 2 leaves 5, 6 and 7.
      // Other values hide none.
      if (buttonSet == 0) HideWidgets(box, {3, 4, 5, 6, 7});
      else if (buttonSet == 1) HideWidgets(box, {2, 5, 6, 7});
      else if (buttonSet == 2) HideWidgets(box, {2, 3, 4});
      popupState = 0;
      break;
    case POPUP_BUSY:
      if (box) box->SetVisible(0);
      busyLayer->SetVisible(1);
      LayerWidget(busyLayer, 0)->SetVisible(1);  // starts the animation
      // Widget 1 is the progress text, which an earlier progress popup may have left visible.
      HideWidgets(busyLayer, {1});
      popupState = 1;
      break;
    case POPUP_PROGRESS:
      if (box) box->SetVisible(0);
      busyLayer->SetVisible(1);
      busyLayer->SetAllVisible(1);
      LayerWidget(busyLayer, 1)->SetText(u"0%");
      popupState = 1;
      break;
    default: break;
  }
  popupPage->Show(1);
  // The time-out is in milliseconds; with 0 no timer is started.
  if (timeout != 0) {
    HWND window = FrameWindow(frame);
    if (window) SetTimer(window, POPUP_TIMER_ID, timeout, PopupTimerProc);
    else DebugPrint(u"popup: no frame window for a time-out of %u ms\n", timeout);
  }
}

void CLayoutDocument::ClosePopup(int32_t layer) {
  UiLockGuard lock;
  if (!popupPage) {
    DebugPrint(u"popup: ClosePopup(%d) before any popup\n", static_cast<int>(layer));
    return;
  }
  // Screens pass the popup kind: kind 2 (progress) lives on layer 1 too.
  uint32_t index;
  if (layer == 0) index = 0;
  else if (layer == 1 || layer == 2) index = 1;
  else return;
  // Only the message box layer stops the timer; closing layer 1 leaves it running.
  if (index == 0) KillTimer(FrameWindow(frame), POPUP_TIMER_ID);
  if (CLayer* l = PopupLayer(popupPage, index)) l->SetVisible(0);
  // 1 - index is the other of the two layers. While that one is visible, the page and popupState
  // stay as they are.
  CLayer* other = PopupLayer(popupPage, 1 - index);
  if (!other || !other->visible) {
    popupPage->Show(0);
    popupState = -1;
  }
}

void CLayoutDocument::SetPopupProgress(int32_t percent) {
  UiLockGuard lock;
  CWidget* w = LayerWidget(PopupLayer(popupPage, 1), 1);
  if (!w) {
    DebugPrint(u"popup: no progress text to set (%d%%)\n", static_cast<int>(percent));
    return;
  }
  std::u16string text;
  // The number consists of ASCII characters, so widening each one gives valid UTF-16: 42 becomes
  // "42%".
  for (char c : std::to_string(percent)) text += static_cast<char16_t>(c);
  text += u'%';
  w->SetText(text.c_str());
}

void PopupTimerProc(HWND window, UINT, UINT_PTR, DWORD) {
  // A Windows timer repeats until it is killed, so this makes it fire once.
  KillTimer(window, POPUP_TIMER_ID);
  CLayoutDocument* doc = g_pLayoutDocument;
  if (!doc || !doc->popupPage) return;
  doc->ClosePopup(0);
  // ClosePopup has released its lock by now, and SendMessageW returns only after the frame has
  // handled the message.
  SendMessageW(FrameWindow(doc->frame), WM_FRAME_REDRAW, 0, 0);
}
