// The map screen's commands: the widgets of the page "MapScreen", the popups it
// raises, the position marker with its menu and the route panel.
#include "app/AppHelpers.h"
#include "app/GpsReceiver.h"
#include "app/ProfileStore.h"
#include "base/DebugPrint.h"
#include "ceplat/System.h"
#include "screens/MapScreen.h"
#include "screens/RoutePlanner.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace {

constexpr const char16_t* kPage = u"MapScreen";
constexpr const char16_t* kHint = u"원하는 위치를 클릭하거나, 핀을 드래그한 후 핀을 클릭하십시오";

// The purposes of the message box the map screen raises (its popup byte).
enum : uint8_t { kPopupNone = 0, kPopupSendPosition = 1, kPopupConnect = 3 };

}  // namespace

// The command is only queued: the owner window acts on it when its message loop takes it, so the
// calling handler may post first and still finish its own clean-up.
void MapScreen::PostFrameCommand(uint32_t code, LPARAM parameter) {
  PostMessageW(ownerWindow, WM_FRAME_COMMAND, static_cast<WPARAM>(code), parameter);
}

// Callers need not test for the popup first, since nothing is posted unless it is shown.
void MapScreen::CloseInfoPopup() {
  if (!infoPopupShown) return;
  overlay.ShowInfo(0, 0);
  PostFrameCommand(CMD_BACK_TO_MAP);
}

void MapScreen::ShowRoutePointName(uint32_t widget, const char16_t* name) {
  ctx.layout->SetWidgetText(kPage, 5, widget, name);
}

// Visibility is worked out from both flags, so a caller must store markerMode or markerMenuShown
// before calling this.
void MapScreen::ShowMarkerHint() { ctx.layout->SetWidgetVisible(kPage, 0, 3, markerMode && !markerMenuShown ? 1 : 0); }

// ---- the position marker

void MapScreen::SetMarkerMode(uint8_t on) {
  // Stored first because ShowMarkerHint reads it on both paths. markerMenuShown is not touched
  // here, so leaving the mode with the menu open also takes a SetMarkerMenu(0).
  markerMode = on;
  if (!on) {
    if (positionMarker) positionMarker->SetVisible(0);
    ctx.layout->SetWidgetState(kPage, 1, 6, 0);
    ShowMarkerHint();
    return;
  }
  ctx.layout->ShowLayer(kPage, 4, 1);
  // Layer 4 holds the marker (widget 0) and its menu (1 to 4); hiding the menu entries leaves the
  // marker alone on the shown layer.
  ctx.layout->SetWidgetsVisible(kPage, 4, 1, 4, 0);
  if (positionMarker) {
    positionMarker->SetVisible(1);
    // On an 800 by 480 screen the anchor goes to 400,240. Only switching the mode on moves the
    // marker here; switching it off leaves the anchor where it was.
    positionMarker->MoveAnchorTo(ctx.ScreenWidth() / 2, ctx.ScreenHeight() / 2);
  }
  // The button (1,6) that toggles this mode has state 2 while it is on and 0 while it is off.
  ctx.layout->SetWidgetState(kPage, 1, 6, 2);
  ctx.layout->SetWidgetText(kPage, 0, 3, kHint);
  ShowMarkerHint();
}

void MapScreen::SetMarkerMenu(uint8_t shown) {
  markerMenuShown = shown;
  ctx.layout->SetWidgetsVisible(kPage, 4, 1, 4, shown);
  ShowMarkerHint();
}

void MapScreen::ToggleMarkerMode() {
  const uint8_t on = markerMode ? 0 : 1;
  SetMarkerMode(on);
  // The marker now stands in the middle, so its next press must open the menu instead of panning
  // the map.
  if (on) markerCentred = 1;
  else SetMarkerMenu(0);
  Redraw();
}

void MapScreen::OnMarkerPressed() {
  if (markerCentred) {
    SetMarkerMenu(markerMenuShown ? 0 : 1);
    Redraw();
    return;
  }
  // Dragged away: the map recentres on the marker, which the animation's end puts back
  // in the middle.
  const POINT anchor = AnchorOf(positionMarker);
  // The conversion goes through a local, so a refused point leaves centre and pendingRecentre as
  // they were.
  MapPoint point{};
  if (!ScreenPointToMap(anchor.x, anchor.y, &point)) {
    Redraw();
    return;
  }
  // Both fields are set before the pan starts, so they are in place whenever the animation ends.
  centre = point;
  pendingRecentre = 2;
  PanToScreenPoint(anchor.x, anchor.y);
}

// Works from the marker's anchor, not from the touched point. Without a planner, or when the
// display refuses the point, the route keeps its old start.
void MapScreen::StartFromMarker() {
  const POINT anchor = AnchorOf(positionMarker);
  MapPoint point{};
  if (ctx.route && ScreenPointToMap(anchor.x, anchor.y, &point)) ctx.route->SetStart(&point);
}

void MapScreen::GoalFromMarker() {
  const POINT anchor = AnchorOf(positionMarker);
  MapPoint point{};
  if (ctx.route && ScreenPointToMap(anchor.x, anchor.y, &point)) ctx.route->SetGoal(&point);
}

// The receiver and the map's own GPS marker must agree, so both get the point. A refused point
// changes neither; a missing receiver still lets the marker move.
void MapScreen::MarkerToGpsPosition() {
  const POINT anchor = AnchorOf(positionMarker);
  MapPoint point{};
  if (!ScreenPointToMap(anchor.x, anchor.y, &point)) return;
  if (ctx.gps) ctx.gps->SetPosition(point.x, point.y);
  gpsMarkerPosition = point;
}

// ---- the route panel

void MapScreen::StartAtCentre() {
  // GetCenter writes straight into centre and runs before the planner is tested, so centre is
  // refreshed even when there is no route to set.
  if (!ctx.disp || ctx.disp.GetCenter(&centre.x, &centre.y) != 1 || !ctx.route) return;
  ctx.route->SetStart(&centre);
  ShowRoutePointName(1, ctx.route->start.name);
}

void MapScreen::GoalAtCentre() {
  if (!ctx.disp || ctx.disp.GetCenter(&centre.x, &centre.y) != 1 || !ctx.route) return;
  ctx.route->SetGoal(&centre);
  ShowRoutePointName(4, ctx.route->goal.name);
}

// Leaves the route itself and routePanelOpen alone; the close command (5,13) resets those before
// calling this.
void MapScreen::CloseRoutePanel() {
  ctx.layout->ShowLayer(kPage, 5, 0);
  SetMode(0);
}

// ---- commands

int32_t MapScreen::OnCommand(uint8_t layerId, uint8_t widgetId, uint16_t, uint16_t) {
  // The map is the bottom screen, so a depth of 1 means it stands alone and a greater depth means
  // other screens lie above it on the stack.
  const bool stacked = ctx.frame && ctx.frame->GetStackDepth() > 1;
  // Opens another screen from the map with the request block at the map's centre.
  auto openFromCentre = [this, stacked](int32_t screenId, int32_t mode) {
    if (stacked) PostFrameCommand(CMD_BACK_TO_MAP);
    SetMarkerMode(0);
    SetMarkerMenu(0);
    CloseInfoPopup();
    HidePlaceLabel();
    // The block is a member because its address is handed on and must outlive this handler.
    // Without a display it keeps the coordinates of the previous request.
    if (ctx.disp) ctx.disp.GetCenter(&request.x, &request.y);
    request.mode = mode;
    RequestScreen(screenId, reinterpret_cast<intptr_t>(&request));
  };
  // The zoom buttons 8 and 9 are left out so that zooming keeps the info popup open.
  if (layerId == 1 && widgetId != 8 && widgetId != 9) CloseInfoPopup();
  // The layer is the high byte and the widget the low one: layer 2, widget 10 gives 0x20A.
  switch ((layerId << 8) | widgetId) {
    case 0x001: OnLabelPressed(); break;
    case 0x301:  // the result bar
    case 0x303:
    case 0x305:
    case 0x306:
    case 0x307:
    case 0x308: OnResultBar(widgetId); break;
    case 0x100: {  // current position
      SetMarkerMode(0);
      MapPoint position{};
      // Only a known position moves the map and turns following on; otherwise centre and followGps
      // keep their values and the user gets a message.
      if (ctx.gps && ctx.gps->GetPosition(&position)) {
        DebugPrint(u"현위치 수신 %d %d\n", position.x, position.y);
        if (ctx.disp) ctx.disp.SetCenter(position.x, position.y, 8);
        centre = position;
        gpsMarkerPosition = position;
        followGps = 1;
        if (gpsMarker) gpsMarker->SetVisible(1);
      } else {
        ctx.layout->ShowPopup(POPUP_MESSAGE, u"현재 위치를 알 수 없습니다.", 0, 0);
      }
      Redraw();
      break;
    }
    case 0x102: openFromCentre(1, 1); break;  // search
    case 0x103:                               // route panel
      HidePlaceLabel();
      SetMode(3);
      Redraw();
      break;
    case 0x104: openFromCentre(11, 1); break;  // lists
    case 0x105:                                // settings
      if (stacked) PostFrameCommand(CMD_BACK_TO_MAP);
      SetMarkerMode(0);
      SetMarkerMenu(0);
      HidePlaceLabel();
      RequestScreen(16, 0);
      break;
    case 0x106: ToggleMarkerMode(); break;
    case 0x108:
    case 0x109: {
      // Held longer, the buttons zoom further: one level per half second more.
      const int32_t held = static_cast<int32_t>(GetTickCount() - penDownTick);
      const int32_t levels = 1 + held / 500;
      ZoomBySteps(widgetId == 8 ? levels : -levels);
      break;
    }
    case 0x20A:
    case 0x20B: {  // the info popup's post or profile
      // With another screen on the stack the press goes back to it instead of opening a further
      // one.
      if (stacked) {
        HidePlaceLabel();
        SetMode(0);
        PostFrameCommand(CMD_BACK);
        break;
      }
      // Copied before the popup closes, so what follows does not depend on what the overlay keeps
      // afterwards.
      const uint8_t kind = overlay.infoKind;
      const uint32_t writer = overlay.preview.userNumber, memoId = overlay.preview.memoId;
      const uint32_t mate = overlay.friendSummary.userNumber;
      overlay.ShowInfo(0, 0);
      if (kind == 0) {
        // Writer number 0 marks a post of the device's store and so an own one: writer 0 with post
        // 12 gives {1, 1, 0, 12}, writer 7 gives {1, 0, 7, 12}.
        memoOpen = MemoOpenRequest{1, writer == 0 ? 1 : 0, static_cast<int32_t>(writer), static_cast<int32_t>(memoId)};
        SetMarkerMode(0);
        HidePlaceLabel();
        RequestScreen(4, reinterpret_cast<intptr_t>(&memoOpen));
      } else if (ctx.profile && ctx.profile->sessionNumber != -1) {
        profileRequest = ProfileRequest{ctx.profile->loginNumber, static_cast<int32_t>(mate)};
        HidePlaceLabel();
        RequestScreen(15, reinterpret_cast<intptr_t>(&profileRequest));
      }
      break;
    }
    case 0x400: OnMarkerPressed(); break;
    case 0x401:
    case 0x402:
      // The marker can be hidden before its point is read, because switching the mode off does not
      // move its anchor.
      SetMarkerMode(0);
      SetMarkerMenu(0);
      if (widgetId == 1) StartFromMarker();
      else GoalFromMarker();
      SetMode(2);
      Redraw();
      break;
    case 0x403:  // write a post here
      SetMarkerMode(0);
      SetMarkerMenu(0);
      memoOpen = MemoOpenRequest{0, 1, 0, 0};
      RequestScreen(4, reinterpret_cast<intptr_t>(&memoOpen));
      break;
    case 0x404:  // send this position as mine
      SetMarkerMode(0);
      SetMarkerMenu(0);
      // The answer arrives later in OnPopupButton, which knows the question only by this value.
      popupContext = kPopupSendPosition;
      ctx.layout->ShowPopup(POPUP_MESSAGE, u"이 위치를 내 위치로\n전송하시겠습니까?", 1, 0);
      Redraw();
      break;
    case 0x501:  // pick the start by search
    case 0x504:  // the goal
      if (ctx.disp) ctx.disp.GetCenter(&request.x, &request.y);
      request.mode = widgetId == 1 ? 2 : 3;
      if (ctx.route) ctx.route->pointSearch = 1;
      RequestScreen(1, reinterpret_cast<intptr_t>(&request));
      break;
    case 0x503:
      StartAtCentre();
      Redraw();
      break;
    case 0x506:
      GoalAtCentre();
      Redraw();
      break;
    case 0x508:  // search the route
      // The search is not resumed after connecting; the user has to press the button again.
      if (!ctx.frame || !ctx.frame->IsNetworkUp()) {
        popupContext = kPopupConnect;
        ctx.layout->ShowPopup(POPUP_MESSAGE, u"인터넷 접속이 가능하지 않습니다.\n연결하시겠습니까?", 1, 0);
        Redraw();
        break;
      }
      ctx.layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
      // SearchRoute runs inside this handler, so the busy popup has to be drawn before it starts.
      Redraw();
      // A missing start falls back to the GPS position; when that is unknown too, the search is
      // still tried with the start unset. A missing goal is not filled in.
      if (ctx.route && !ctx.route->start.set) {
        MapPoint position{};
        if (ctx.gps && ctx.gps->GetPosition(&position)) ctx.route->SetStart(&position);
      }
      // The search closes the busy popup and redraws itself.
      if (ctx.route && ctx.route->SearchRoute()) {
        SetMode(3);
        Redraw();
      } else if (ctx.route) {
        // A search answered without a route dropped the one held: the commands on a
        // route (information, save, clear) follow what is held now.
        for (uint8_t widget : {9, 11, 12}) ctx.layout->SetWidgetEnabled(kPage, 5, widget, ctx.route->routePresent);
        Redraw();
      } else {
        // Without a planner no search ran to close the busy popup, so it is closed here.
        ctx.layout->ClosePopup(1);
        Redraw();
      }
      break;
    case 0x509:  // route information
      request.mode = 0;
      RequestScreen(17, 0);
      break;
    case 0x50A: RequestScreen(20, 0); break;  // saved routes
    case 0x50B:                               // save the route
      if (ctx.route && ctx.route->routePresent)
        RequestScreen(6, reinterpret_cast<intptr_t>(ctx.route->PrepareSaveInput()));
      break;
    case 0x50C:  // clear the route
      if (ctx.route) ctx.route->Clear();
      SetMode(3);
      Redraw();
      break;
    case 0x50D:  // close the panel
      if (ctx.route) ctx.route->Clear();
      routePanelOpen = 0;
      CloseRoutePanel();
      HidePlaceLabel();
      PostFrameCommand(CMD_BACK_TO_MAP);
      Redraw();
      break;
    default:
      // A panel widget without a command of its own still gets the page redrawn; on other layers
      // nothing happens.
      if (layerId == 5) Redraw();
      break;
  }
  // Every case leaves the switch by break, so each command ends by dropping the selected post.
  overlay.selectedPostId = -1;
  return 1;
}

void MapScreen::OnPopupButton(WPARAM button, LPARAM) {
  switch (popupContext) {
    case kPopupSendPosition:
      if (button != 1) break;
      // The position is taken over on this device first and stays so even when no session is
      // obtained or the sending fails.
      MarkerToGpsPosition();
      if (gpsMarker) gpsMarker->SetVisible(1);
      if (ctx.profile) {
        const int32_t session = ctx.profile->EnsureSession(0);
        if (session != -1) {
          ctx.layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
          Redraw();
          const int32_t result = ctx.profile->SendMyLocation(session);
          if (result == 1) ctx.layout->ShowPopup(POPUP_MESSAGE, u"내 위치정보를 전송하였습니다.", 0, 0);
          else ShowNetworkError(result == kNetLinkDown ? kNetLinkDown : kNetLocationFailed, 1);
          ctx.layout->ClosePopup(1);
        }
      }
      break;
    case kPopupConnect:
      // The question is taken off the screen before ConnectNetwork is called, so it does not stay
      // visible meanwhile.
      ctx.layout->ClosePopup(0);
      Redraw();
      if (button == 1 && ctx.frame) ctx.frame->ConnectNetwork(3);
      break;
    default: ctx.layout->ClosePopup(1); break;
  }
  // Reset so that the answer to a later popup without a purpose of its own reaches the default
  // case, which merely closes it.
  popupContext = kPopupNone;
  Redraw();
}
