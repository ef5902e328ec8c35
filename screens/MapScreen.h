// The program's root screen (id 0, page "MapScreen"): the map view, its frame road,
// zoom and pan animation, drag preview and GPS follow mode. It stays at the bottom of
// the screen stack for the whole run.
#pragma once
#include <atomic>
#include <cstdint>

#include "include/MapTypes.h"
#include "screens/MapOverlay.h"
#include "screens/ScreenContext.h"
#include "ui/MapView.h"
#include "ui/PlaceRecord.h"
#include "ui/Screen.h"

struct MemoSummary;
struct FriendRecord;

// The block handed to the search entry and lists screens: where to search from and
// what to do with the place that comes back (1 or 4 show it, 2 route start, 3 route
// goal, 0 nothing).
struct ScreenRequest {
  int32_t x = 0;
  int32_t y = 0;
  int32_t mode = 0;
};

// The post editor's parameter.
struct MemoOpenRequest {
  int32_t kind = 0;  // 0 a new post, 1 an existing one, 2 one opened from a list
  int32_t ownPost = 1;
  int32_t userNumber = 0;  // 0 for a post of the device's memo store
  int32_t postId = 0;
};

// The profile screen's parameter.
struct ProfileRequest {
  int32_t viewer = 0;
  int32_t shown = 0;
};

class SearchResultSource;

class MapScreen : public CScreen, public IMapView {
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
  void OnPopupButton(WPARAM button, LPARAM commandValues) override;
  // Touch on the bare map: a tap recentres, a drag moves the map (with its preview).
  int32_t OnPenDown(uint32_t flags, int32_t x, int32_t y) override;
  int32_t OnPenMove(uint32_t flags, int32_t x, int32_t y) override;
  int32_t OnPenUp(uint32_t flags, int32_t x, int32_t y) override;
  // The end of a drag of the position marker or a pin.
  void OnDrag(uint8_t layerId, uint8_t widgetId, int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  int32_t OnWidgetPressed(uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2) override;
  int32_t OnCommand(uint8_t layerId, uint8_t widgetId, uint16_t command1, uint16_t command2) override;
  int32_t OnResult(const ScreenResult& result) override { return 1; }
  int32_t OnKeyDown(WPARAM key) override { return 1; }
  int32_t OnKeyUp(WPARAM key) override;
  void OnRelayout() override;

  // IMapView (MapScreen_view.cpp).
  CScreen* MapScreenObject() override;
  void SetMapMode(int32_t mode) override;
  void ShowPlaceOnMap(const PlaceRecord* place) override;
  void RenderMapFrame() override;
  double MapZoom() override;
  void EnablePositionButton(int32_t on) override;
  void FollowPosition(int32_t x, int32_t y) override;
  void LookAtContent(MapPoint point) override;
  void OpenPostDetail(const MemoSummary* summary) override;
  void OpenFriendDetail(const FriendRecord* record) override;
  void FetchContent() override;
  void ForgetContent() override;
  void ForceContentRefetch() override;
  void RefetchContent(uint8_t mask) override;
  void StopMapWork() override;
  intptr_t RouteNameRequest() override;
  void MarkRoutePointSearch() override;
  bool ReadMapView(MapViewState* out) override;
  bool MapPointAt(int32_t sx, int32_t sy, MapPoint* out) override;
  void ReadContent(uint8_t* loaded, int32_t counts[kContentLists], bool* running) override;
  bool ReadContentItem(int32_t list, int32_t index, MapContentItem* out) override;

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
  void OpenUserDetail(const FriendRecord* record) {
    if (record) overlay.OpenUserDetail(record->userNumber);
  }
  void FinishAnimation();

  // Result browsing: the result under the source's cursor becomes the shown place; the
  // markers of every result on the screen; one marker drawn at a screen point.
  void ShowResult(int32_t animate);
  void DrawResultMarkers();
  void DrawResultMarker(int32_t x, int32_t y, uint8_t state);
  // The result source when it is still on the stack, else null.
  SearchResultSource* FindResultSource();

  // The position marker: off; on and centred (a press toggles its menu); on and dragged
  // away (a press recentres the map on it).
  void SetMarkerMode(uint8_t on);
  void SetMarkerMenu(uint8_t shown);
  void ToggleMarkerMode();
  void OnMarkerPressed();
  void StartFromMarker();
  void GoalFromMarker();
  void MarkerToGpsPosition();
  // The route panel.
  void StartAtCentre();
  void GoalAtCentre();
  void CloseRoutePanel();
  // Waits for a running zoom animation to end (shut-down and re-layout).
  void StopAnimation();

  ScreenRequest request;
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
  // The screen whose results are shown (the result screen's id 2), found on the stack
  // at each use: it may be gone by then. -1 when the results have no source.
  int32_t resultSourceId = -1;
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
  RECT pressedRect{0, 0, 0, 0};
  MapRect resultBounds{0, 0, 0, 0};
  uint8_t labelShown = 0, routePanelOpen = 0;
  int32_t lastDragX = 0, lastDragY = 0;
  DWORD penDownTick = 0;
  uint8_t markerMode = 0, markerMenuShown = 0, pendingRecentre = 0, markerCentred = 1, infoPopupShown = 0,
          refetchAfterAnimation = 0, followGps = 0;
  MapPoint gpsMarkerPosition{-1, -1};
  MemoOpenRequest memoOpen;
  ProfileRequest profileRequest;
  HANDLE redrawEvent = nullptr;
  // What the screen reaches the program through.
  const ScreenContext ctx;

 private:
  // The area name of the centre into the area box (1,10), which shows only inside an area.
  void ShowAreaName();
  void DrawOverlayIcons();
  void FreeFrameCopy();
  void MakeFrameCopy();
  // The map point under a screen point; false when the display refuses it.
  bool ScreenPointToMap(int32_t sx, int32_t sy, MapPoint* out);
  // The anchor of a widget in screen pixels.
  static POINT AnchorOf(CWidget* widget);
  // Closes the info popup when it is shown (and returns to the map alone).
  void CloseInfoPopup();
  // The marker mode's hint (0,3) stands over the map while the mode is on and the
  // marker's menu is not shown, every redraw drawing it with the page.
  void ShowMarkerHint();
  // The name of a route point into the route panel's text (5,1) or (5,4).
  void ShowRoutePointName(uint32_t widget, const char16_t* name);
  // The frame command to the owner window.
  void PostFrameCommand(uint32_t code, LPARAM parameter = 0);
  // The screen directly below the top of the stack, or null.
  CScreen* ScreenBelowTop();
  // The label (0,1) pressed, the result bar (3,x) and a result chosen by its marker.
  void OnLabelPressed();
  void OnResultBar(uint8_t widgetId);
  void SelectPressedResult();
};
