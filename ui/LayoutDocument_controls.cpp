// The document's control operations for screens: pages by name, layers and widgets
// by index; every operation fails quietly on a missing page, layer or widget.
#include "base/DebugPrint.h"
#include "ceplat/Thread.h"
#include "ui/LayoutDocument.h"
#include "ui/RecordReader.h"

// Finds a page by name, then a layer and widget by index, and passes one operation on to what it
// found. The lookups build on each other: GetWidget calls GetLayer, which calls FindPage, and the
// widget methods start from GetWidget. Each step takes the UI lock again, so one thread must be
// able to hold it several times over. Layers are reachable only on a page whose layers are loaded;
// ShowPage loads them and makes the page current.
int CLayoutDocument::ShowPage(const char16_t* name) {
  ceplat::UiLockGuard lock;
  // Asking for the page already shown only shows it again; its layers are neither reloaded nor
  // unloaded.
  if (currentPage && name && ui::Compare16(currentPage->name, name) == 0) {
    currentPage->Show(1);
    return 1;
  }
  CLayoutPage* page = FindPage(name);
  if (!page) return 0;
  if (!page->LoadLayers(archive)) return 0;                       // a damaged layer block: the current page stays
  // Unloading waits until the new layers are in. The comparison keeps them from being thrown away
  // when the lookup returns the current page itself.
  if (currentPage && currentPage != page) currentPage->Unload();  // stops its flick first
  currentPage = page;
  page->Show(1);
  return 1;
}

// The page keeps the layer; the caller gets a plain pointer. The lock taken here ends with the
// return, so a caller that goes on using the pointer must hold the UI lock itself, as the methods
// below do.
CLayer* CLayoutDocument::GetLayer(const char16_t* pageName, uint32_t layer) {
  ceplat::UiLockGuard lock;
  CLayoutPage* page = FindPage(pageName);
  // The limit is the number of loaded layers: with 3 loaded, 0 to 2 are valid and 3 gives null.
  if (!page || layer >= page->loadedLayerCount) return nullptr;
  return page->layers[layer];
}

CWidget* CLayoutDocument::GetWidget(const char16_t* pageName, uint32_t layer, uint32_t widget) {
  ceplat::UiLockGuard lock;
  CLayer* l = GetLayer(pageName, layer);
  if (!l || widget >= l->widgetCount) return nullptr;
  return l->widgets[widget];
}

// Returns the page's own result, so 0 can also come from the page and not just from a failed
// lookup.
int CLayoutDocument::ShowLayer(const char16_t* pageName, uint32_t layer, uint8_t visible) {
  ceplat::UiLockGuard lock;
  CLayoutPage* page = FindPage(pageName);
  return page ? page->ShowLayer(layer, visible) : 0;
}

int CLayoutDocument::ShowLayerWidgets(const char16_t* pageName, uint32_t layer, uint8_t visible) {
  ceplat::UiLockGuard lock;
  CLayer* l = GetLayer(pageName, layer);
  if (!l) return 0;
  l->SetVisible(visible);
  l->SetAllVisible(visible);
  return 1;
}

int CLayoutDocument::SetWidgetVisible(const char16_t* pageName, uint32_t layer, uint32_t widget, uint8_t visible) {
  ceplat::UiLockGuard lock;
  CWidget* w = GetWidget(pageName, layer, widget);
  if (!w) return 0;
  w->SetVisible(visible);
  return 1;
}

// Returns 1 once the layer is found, even if no index of the range exists in it.
int CLayoutDocument::SetWidgetsVisible(const char16_t* pageName, uint32_t layer, uint8_t first, uint8_t last,
                                       uint8_t visible) {
  ceplat::UiLockGuard lock;
  CLayer* l = GetLayer(pageName, layer);
  if (!l) return 0;
  l->SetWidgetsVisible(first, last, visible);  // indices outside the layer are skipped
  return 1;
}

int CLayoutDocument::SetWidgetEnabled(const char16_t* pageName, uint32_t layer, uint32_t widget, uint8_t enabled) {
  ceplat::UiLockGuard lock;
  CWidget* w = GetWidget(pageName, layer, widget);
  if (!w) return 0;
  w->SetEnabled(enabled);
  return 1;
}

int CLayoutDocument::SetWidgetSelected(const char16_t* pageName, uint32_t layer, uint32_t widget, uint8_t selected) {
  ceplat::UiLockGuard lock;
  CWidget* w = GetWidget(pageName, layer, widget);
  if (!w) return 0;
  w->SetSelected(selected);
  return 1;
}

int CLayoutDocument::SetWidgetState(const char16_t* pageName, uint32_t layer, uint32_t widget, uint8_t state) {
  ceplat::UiLockGuard lock;
  CWidget* w = GetWidget(pageName, layer, widget);
  if (!w) return 0;
  w->SetState(state);
  return 1;
}

int CLayoutDocument::SetWidgetText(const char16_t* pageName, uint32_t layer, uint32_t widget, const char16_t* text) {
  ceplat::UiLockGuard lock;
  CWidget* w = GetWidget(pageName, layer, widget);
  if (!w) return 0;
  w->SetText(text);
  return 1;
}

// On a return of 0 the rectangle behind out is left as it was.
int CLayoutDocument::GetWidgetRect(const char16_t* pageName, uint32_t layer, uint32_t widget, RECT* out) {
  ceplat::UiLockGuard lock;
  CWidget* w = GetWidget(pageName, layer, widget);
  if (!w || !out) return 0;
  w->GetRect(out);
  return 1;
}

// If the widget is not found, out comes back with the contents the caller gave it.
RECT* CLayoutDocument::SetWidgetRect(RECT* out, const char16_t* pageName, uint32_t layer, uint8_t widget, int32_t left,
                                     int32_t top, int32_t right, int32_t bottom) {
  ceplat::UiLockGuard lock;
  if (CWidget* w = GetWidget(pageName, layer, widget)) w->SetRect(out, left, top, right, bottom);
  return out;
}

// out must not be null, because it is filled before the lookup. A result of -1 on all four sides
// means that no widget was found.
RECT* CLayoutDocument::MoveWidgetEdge(RECT* out, const char16_t* pageName, uint32_t layer, uint8_t widget, uint8_t edge,
                                      int32_t value) {
  ceplat::UiLockGuard lock;
  *out = RECT{-1, -1, -1, -1};
  if (CWidget* w = GetWidget(pageName, layer, widget)) w->MoveEdge(out, edge, value);
  return out;
}

// Needs some current page, but the widget may belong to another page, as long as that one is
// loaded.
int CLayoutDocument::DrawWidget(HDC dc, const char16_t* pageName, uint32_t layer, uint8_t widget) {
  ceplat::UiLockGuard lock;
  if (!currentPage) return 0;
  CWidget* w = GetWidget(pageName, layer, widget);
  if (!w) return 0;
  w->Draw(dc, nullptr, 1, 0);
  return 1;
}

// Only switches the pointer: the new page is neither loaded nor shown, and the old one keeps its
// layers. Null leaves the document without a current page.
void CLayoutDocument::SetCurrentPage(CLayoutPage* page) {
  ceplat::UiLockGuard lock;
  if (currentPage && currentPage != page) currentPage->StopFlick();
  currentPage = page;
}
