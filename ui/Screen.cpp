// The screen base class: pen forwarding, painting through the frame's back buffer,
// the page name and pointer, the reference count, requests to the frame, and the
// list layer's scroll thunks.
#include "ui/Screen.h"

#include <string>

#include "ceplat/Thread.h"
#include "include/ZefApi.h"
#include "ui/ListLayer.h"

namespace {

IFrameServices* Frame() {
  if (g_pMainFrame) return g_pMainFrame;
  return g_pLayoutDocument ? g_pLayoutDocument->frame : nullptr;
}

// The document stops drawing and routing touches to its current page; a running
// flick of that page stops with it.
void ClearCurrentPage() {
  if (g_pLayoutDocument) g_pLayoutDocument->SetCurrentPage(nullptr);
}

// A fixed-size text field as a terminated text (the field need not hold a NUL).
template <size_t N>
std::u16string FieldText(const char16_t (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n]) ++n;
  return std::u16string(field, n);
}

}  // namespace

CScreen::CScreen() = default;

CScreen::~CScreen() {
  if (page) page->Unload();
}

void CScreen::UnloadPage() {
  if (page) page->Unload();
}

void CScreen::SetPageName(const char16_t* name) {
  size_t n = 0;
  if (name)
    while (n < 19 && name[n]) {
      pageName[n] = name[n];
      ++n;
    }
  for (; n < 20; ++n) pageName[n] = 0;
}

void CScreen::Redraw() {
  if (redrawGuard) return;
  ceplat::UiLockGuard lock;
  redrawGuard = 1;
  PaintToBackBuffer();
  FlipToScreen();
  redrawGuard = 0;
}

void CScreen::PaintToBackBuffer() {
  IFrameServices* frame = Frame();
  if (!frame || !g_pLayoutDocument) return;
  HDC back = frame->GetBackBufferDC();
  HDC memory = CreateCompatibleDC(back);
  g_pLayoutDocument->Draw(back, memory);
  uint8_t* bits = frame->GetBackBufferBits();
  if (bits && Pix()) Pix()->LoadSurface(g_PixovaInterface, bits, Pix()->GetBufferSize(g_PixovaInterface));
  if (memory) DeleteDC(memory);
}

void CScreen::FlipToScreen() {
  IFrameServices* frame = Frame();
  if (!frame) return;
  HWND window = frame->GetWindow();
  HDC dc = GetDC(window);
  if (!dc) return;
  BitBlt(dc, 0, 0, g_ScreenWidth, g_ScreenHeight, frame->GetBackBufferDC(), 0, 0, SRCCOPY);
  ReleaseDC(window, dc);
}

void CScreen::PaintTo(HDC dc) {
  IFrameServices* frame = Frame();
  if (!frame || !dc) return;
  BitBlt(dc, 0, 0, g_ScreenWidth, g_ScreenHeight, frame->GetBackBufferDC(), 0, 0, SRCCOPY);
}

void CScreen::InstallScrollCallbacks(CListLayer* list) {
  if (!list) return;
  list->ScrollBackCallback = ScrollBackThunk;
  list->ScrollForwardCallback = ScrollForwardThunk;
}

int32_t CScreen::OnPenDown(uint32_t, int32_t x, int32_t y) {
  return g_pLayoutDocument ? g_pLayoutDocument->OnPenDown(x, y) : -1;
}
int32_t CScreen::OnPenMove(uint32_t, int32_t x, int32_t y) {
  return g_pLayoutDocument ? g_pLayoutDocument->OnPenMove(x, y) : -1;
}
int32_t CScreen::OnPenUp(uint32_t, int32_t x, int32_t y) {
  return g_pLayoutDocument ? g_pLayoutDocument->OnPenUp(x, y) : -1;
}

void CScreen::RequestScreen(int32_t id, intptr_t parameter) {
  {
    ceplat::UiLockGuard lock;
    ClearCurrentPage();
  }
  const WPARAM wParam = (static_cast<WPARAM>(static_cast<uint32_t>(id) & 0xFFFF) << 16) | CMD_OPEN_SCREEN;
  PostMessageW(ownerWindow, WM_FRAME_COMMAND, wParam, static_cast<LPARAM>(parameter));
}

void CScreen::OpenDetail(const PlaceRecord* place, int32_t flag) {
  if (!place) return;
  IFrameServices* frame = Frame();
  ZefModule* zef = frame ? frame->GetZefModule() : nullptr;
  ZefHistoryList* recent = frame ? frame->GetRecentList() : nullptr;
  // No search module or no recent list: nothing is recorded.
  if (zef && recent && zef->ops && zef->ops->AddRecentPlace) {
    const std::u16string phone = FieldText(place->phone);
    const std::u16string name = FieldText(place->name);
    zef->ops->AddRecentPlace(zef, recent, phone.c_str(), place->x, place->y, place->categoryCode, place->areaCode, 0,
                             name.c_str());
  }
  Activate(0);
  // The frame reads the record after this screen may be gone: it gets its own copy
  // and deletes it.
  auto* copy = new PlaceRecord(*place);
  const WPARAM wParam = (static_cast<WPARAM>(static_cast<uint32_t>(flag) & 0xFFFF) << 16) | CMD_SHOW_PLACE;
  if (!PostMessageW(ownerWindow, WM_FRAME_COMMAND, wParam, reinterpret_cast<LPARAM>(copy))) delete copy;
}

void CScreen::StandardActivate(int32_t show, int32_t layerCount) {
  CLayoutDocument* doc = g_pLayoutDocument;
  if (!doc) return;
  ceplat::UiLockGuard lock;
  if (show == 1) {
    doc->ShowPage(pageName);
    for (int32_t i = 0; i < layerCount; ++i) doc->ShowLayer(pageName, static_cast<uint32_t>(i), 1);
  } else {
    ClearCurrentPage();
  }
}

void CScreen::StandardPopupButton(WPARAM, LPARAM) {
  if (g_pLayoutDocument) g_pLayoutDocument->ClosePopup(0);
  Redraw();
}

void ScrollBackThunk() {
  IFrameServices* frame = Frame();
  if (CScreen* screen = frame ? frame->GetCurrentScreen() : nullptr) screen->OnListScrollBack();
}

void ScrollForwardThunk() {
  IFrameServices* frame = Frame();
  if (CScreen* screen = frame ? frame->GetCurrentScreen() : nullptr) screen->OnListScrollForward();
}
