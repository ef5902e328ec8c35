// The screen base class: one page of the skin archive plus the behaviour behind its
// widgets. The main frame keeps screens on a stack and drives them only through the
// virtual operations below (in slot order).
#pragma once
#include <cstdint>

#include "ceplat/Gdi.h"
#include "ceplat/Window.h"
#include "ui/FrameServices.h"
#include "ui/LayoutDocument.h"
#include "ui/PlaceRecord.h"

class CListLayer;
class CScreenEdit;

// What a child screen (or the frame's picture hand-over) gives the screen below it:
// a 1-based choice, a typed text or a picture path. A screen takes only the kinds it
// asked for and ignores the others.
struct ScreenResult {
  enum Kind : uint8_t { kChoice = 0, kText = 1, kPicturePath = 2 };
  Kind kind = kChoice;
  int32_t choice = 0;              // kChoice
  const char16_t* text = nullptr;  // kText and kPicturePath: terminated, valid during the call

  static ScreenResult Choice(int32_t n) { return {kChoice, n, nullptr}; }
  static ScreenResult Text(const char16_t* t) { return {kText, 0, t}; }
  static ScreenResult PicturePath(const char16_t* p) { return {kPicturePath, 0, p}; }
};

class CScreen {
 public:
  CScreen();
  CScreen(const CScreen&) = delete;
  CScreen& operator=(const CScreen&) = delete;

  virtual ~CScreen();                                                 // 0: unloads the page
  virtual void SetOwnerWindow(HWND window) { ownerWindow = window; }  // 1
  virtual void UnloadPage();                                          // 2
  virtual void OnEnter(intptr_t parameter) {}                         // 3
  virtual void Show(intptr_t parameter) { Activate(1); }              // 4
  virtual void Hide(intptr_t parameter) { Activate(0); }              // 5
  virtual void Activate(int32_t show) {}                              // 6
  virtual void SetPageName(const char16_t* name);                     // 7
  virtual void Redraw();                                              // 8
  virtual void PaintToBackBuffer();                                   // 9
  virtual void FlipToScreen();                                        // 10
  virtual void PaintTo(HDC dc);                                       // 11
  virtual void Reserved12() {}                                        // 12
  virtual void SetId(int32_t id) { screenId = id; }                   // 13
  virtual int32_t GetId() { return screenId; }                        // 14
  virtual void InstallScrollCallbacks(CListLayer* list);              // 15
  virtual void OnTextChanged() {}                                     // 16
  virtual void OnPopupButton(WPARAM button, LPARAM commandValues) {}  // 17
  virtual int32_t ShowsMap() { return 0; }                            // 18
  virtual void Open(intptr_t parameter, int32_t flag) {}              // 19
  virtual int32_t OnPenDown(uint32_t flags, int32_t x, int32_t y);    // 20
  virtual int32_t OnPenMove(uint32_t flags, int32_t x, int32_t y);    // 21
  virtual int32_t OnPenUp(uint32_t flags, int32_t x, int32_t y);      // 22
  virtual void OnDrag(uint8_t layerId, uint8_t widgetId, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  }  // 23
  virtual int32_t OnWidgetPressed(uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2) {
    return 1;
  }  // 24
  virtual int32_t OnCommand(uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2) {
    return 1;
  }                                                                   // 25
  virtual void Reserved26() {}                                        // 26
  virtual int32_t OnResult(const ScreenResult& result) { return 1; }  // 27
  virtual int32_t OnKeyDown(WPARAM key) { return -1; }                // 28
  virtual int32_t OnKeyUp(WPARAM key) { return -1; }                  // 29
  virtual int32_t StartWorker() { return 0; }                         // 30
  virtual int32_t Reserved31() { return 0; }                          // 31
  virtual int32_t OnListScrollBack() { return 0; }                    // 32
  virtual int32_t OnListScrollForward() { return 0; }                 // 33
  virtual uint8_t GetRefCount() { return refCount; }                  // 34
  virtual uint8_t Release() { return --refCount; }                    // 35
  virtual uint8_t AddRef() { return ++refCount; }                     // 36
  virtual CScreenEdit* GetEdit() { return nullptr; }                  // 37
  virtual void OnRelayout() {}                                        // 38

  // Not slots.
  // Clears the document's current page and posts WM_FRAME_COMMAND
  // ((id << 16) | CMD_OPEN_SCREEN, parameter) to the owner window.
  void RequestScreen(int32_t screenId, intptr_t parameter);
  // Records the place in the recent-place history (when the frame has the search
  // module and its recent list), hides the screen and posts WM_FRAME_COMMAND
  // ((flag << 16) | CMD_SHOW_PLACE) with an owned copy of the record (allocated with
  // new; the frame deletes it).
  void OpenDetail(const PlaceRecord* place, int32_t flag);

  // Standard bodies that screens use for their overrides.
  // Slot 6: with 1 shows the page named by the screen and its layers 0 .. layerCount-1
  // (2 or 3), with anything else leaves the document without a current page.
  void StandardActivate(int32_t show, int32_t layerCount = 2);
  void StandardActivate3(int32_t show) { StandardActivate(show, 3); }
  // Slot 17: closes the message box, then redraws.
  void StandardPopupButton(WPARAM button, LPARAM commandValues);
  // Slot 38: redraws.
  void StandardRelayout() { Redraw(); }

  // Fields.
  uint16_t width = 0;
  uint16_t height = 0;
  int32_t screenId = 0;
  HWND ownerWindow = nullptr;
  CLayoutPage* page = nullptr;
  char16_t pageName[20] = {};
  uint8_t popupContext = 0;
  uint8_t redrawGuard = 0;
  uint8_t refCount = 0;
  uint8_t paintMode = 0;
  // Open-parameter words and the map screen's press and release point.
  int32_t openParameters[3] = {0, 0, 0};
  int32_t pressPoint[2] = {0, 0};
  int32_t releasePoint[2] = {0, 0};
};

// The list layer's scroll callbacks: slot 32, respectively 33, of the frame's current screen.
void ScrollBackThunk();
void ScrollForwardThunk();
