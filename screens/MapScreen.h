// The program's root screen (id 0, page "MapScreen"): the map view, its frame road,
// zoom and pan animation, drag preview and GPS follow mode. It stays at the bottom of
// the screen stack for the whole run.
#pragma once
#include <atomic>
#include <cstdint>

#include "include/map_types.h"
#include "screens/ScreenContext.h"
#include "ui/PlaceRecord.h"
#include "ui/Screen.h"

struct MemoSummary;
struct FriendRecord;

// The content overlay of posts and friends over the map. This version draws no
// content: its refresh and detail operations do nothing (the overlay is not in this version).
struct MapOverlay {
  uint8_t listsLoaded = 0;
  uint8_t forceRefetch = 0;
  uint8_t refreshMask = 0;
  void ReceiveMemoMap() {}
  void DrawIcons() {}
  void OpenMemoDetail(const MemoSummary*) {}
  void OpenUserDetail(const FriendRecord*) {}
};

class MapScreen : public CScreen {
 public:
  explicit MapScreen(const ScreenContext& context);
  ~MapScreen() override;

  // CScreen slots overridden.
  void SetOwnerWindow(HWND window) override;
  void OnEnter(intptr_t parameter) override;
  void Show(intptr_t parameter) override;
  void Activate(int32_t show) override;
  void Redraw() override;
  int32_t ShowsMap() override { return 1; }
  void Open(intptr_t parameter, int32_t flag) override;
  // The drag preview. Pen down and up, the widget commands, drops, popup buttons and
  // key-up (tap, drag, zoom buttons and keys, pins, results) are not in this version:
  // they are the base screen's, so nothing sets the drag flag yet.
  int32_t OnPenMove(uint32_t flags, int32_t x, int32_t y) override;
  int32_t OnResult(intptr_t data) override { return 1; }
  int32_t OnKeyDown(WPARAM key) override { return 1; }
  void OnRelayout() override;

  // The map screen's own operations.
  virtual void SetMode(int32_t mode);
  virtual void UpdatePlaceLabel();
  virtual void ShowPlace(const PlaceRecord* place);
  virtual void ShowResults();
  virtual void HidePlaceLabel();
  virtual void RenderMap();
  virtual void Refresh();
  virtual void PanToMapPoint(int32_t x, int32_t y);
  virtual void PanToScreenPoint(int32_t sx, int32_t sy);
  virtual void ZoomTo(double zoom);
  virtual int32_t AnimateView(double zoom, int32_t pivotX, int32_t pivotY, int32_t steps);
  virtual int32_t HitTestResult(int32_t x, int32_t y, int32_t testOnly);

  void BindWidgets();
  double GetZoom();
  void EnableCurrentPositionButton(int32_t on);
  void FollowGps(int32_t x, int32_t y);
  void ZoomBySteps(int32_t steps);
  void OpenMemoDetail(const MemoSummary* summary) { overlay.OpenMemoDetail(summary); }
  void OpenUserDetail(const FriendRecord* record) { overlay.OpenUserDetail(record); }
  void FinishAnimation();
  // Waits for a running zoom animation to end (shut-down and re-layout).
  void StopAnimation();

  // The screen request block: x, y and request mode.
  int32_t requestX = 0, requestY = 0, requestMode = 0;
  // Animation block.
  double ratio = 1.0;
  int32_t pivotX = 0, pivotY = 0, steps = 0;
  HWND animationWindow = nullptr;
  HDC animationBackDc = nullptr;
  HDC copyDc = nullptr;
  HBITMAP copyBitmap = nullptr;
  HGDIOBJ copyPrevious = nullptr;
  std::atomic<uint8_t> animating{0};
  HANDLE animationThread = nullptr;
  MapOverlay overlay;
  CScreen* resultSource = nullptr;
  uint8_t dragging = 0;
  MapPoint centre{0, 0};
  CWidget* resultMarker = nullptr;
  CWidget* placeLabel = nullptr;
  CWidget* positionMarker = nullptr;
  CWidget* markerMenu[4] = {};
  CWidget* gpsMarker = nullptr;
  CWidget* startPin = nullptr;
  CWidget* goalPin = nullptr;
  int32_t markerWidth = 0, markerHeight = 0, labelHeight = 0;
  PlaceRecord shownPlace{};
  int32_t pressedIndex = -1, resultCount = 0, currentIndex = -1;
  uint8_t labelShown = 0, routePanelOpen = 0;
  int32_t lastDragX = 0, lastDragY = 0;
  DWORD penDownTick = 0;
  uint8_t markerMode = 0, markerMenuShown = 0, pendingRecentre = 0, markerCentred = 1, infoPopupShown = 0,
          refetchAfterAnimation = 0, followGps = 0;
  MapPoint gpsMarkerPosition{-1, -1};
  HANDLE redrawEvent = nullptr;
  // What the screen reaches the program through.
  const ScreenContext ctx;

 private:
  // The area name of the centre into the area box (1,10), which shows only inside an area.
  void ShowAreaName();
  void FreeFrameCopy();
  void MakeFrameCopy();
};
