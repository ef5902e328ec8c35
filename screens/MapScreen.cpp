/*
 * Runs the map page: it renders the map into the frame's back buffer, lays widgets and icons over
 * it, switches the button layers by mode and plays pans and zooms on a thread. AnimateView claims
 * the animating byte, saves the current frame in copyDc and starts ZoomAnimationThread, which ends
 * in FinishAnimation to draw the new view and ask the overlay for its lists. Redraw does nothing
 * while the byte is set. SetOwnerWindow has to come before the first animation, since it makes the
 * copy the thread draws from.
 */
#include "screens/MapScreen.h"

#include <cmath>

#include "app/GpsReceiver.h"
#include "app/ProfileStore.h"
#include "base/DebugPrint.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "screens/RoutePlanner.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace {

constexpr const char16_t* kPage = u"MapScreen";

// Gives 0 without a display client, which equals neither zoom limit (1 and 12), so Redraw then
// leaves both zoom buttons enabled.
double DispZoom(const DispClient& disp) {
  double zoom = 0;
  if (disp) disp.GetZoom(&zoom);
  return zoom;
}

// Moves and scales the saved frame instead of rendering the map at each step. The view's
// parameters are read from the screen's fields, which stay fixed while animating is set.
DWORD ZoomAnimationThread(void* param) {
  MapScreen* screen = static_cast<MapScreen*>(param);
  IFrameServices* frame = screen->ctx.frame;
  if (frame) frame->SetMapBusy(true);
  auto relayoutRequested = [frame] { return frame && frame->IsRelayoutActive(); };
  {
    ceplat::UiLockGuard lock;
    if (screen->labelShown && screen->placeLabel) screen->placeLabel->SetVisible(0);
    if (screen->startPin) screen->startPin->SetVisible(0);
    if (screen->goalPin) screen->goalPin->SetVisible(0);
    if (screen->positionMarker) screen->positionMarker->SetVisible(0);
  }
  const int32_t w = screen->ctx.ScreenWidth(), h = screen->ctx.ScreenHeight();
  // The whole way from the pivot to the screen's centre; each step below adds the share t of it.
  const double dx = w / 2 - screen->pivotX, dy = h / 2 - screen->pivotY;
  HDC windowDc = GetDC(screen->animationWindow);
  HDC memDc = CreateCompatibleDC(windowDc);
  HBITMAP memBitmap = CreateCompatibleBitmap(windowDc, w, h);
  HGDIOBJ memPrevious = SelectObject(memDc, memBitmap);
  bool stopped = false;
  const PixovaClient& pix = screen->ctx.pixova;
  for (int32_t i = 1; i <= screen->steps; ++i) {
    if (relayoutRequested()) {
      stopped = true;
      break;
    }
    const double t = static_cast<double>(i) / screen->steps;
    // Runs from just over 1 to ratio: with ratio 2 and 3 steps it is 1.33, 1.67 and 2.
    const double s = (screen->ratio - 1.0) * t + 1.0;
    const int32_t px = screen->pivotX, py = screen->pivotY;
    // Each edge is scaled about the pivot and then shifted. With w 480, px 120, s 2 and t 1, dx is
    // 120: left is -240 + 120 + 120 = 0 and right is 720 + 120 + 120 = 960, so the pivot lands at
    // 240, the centre.
    const int32_t left = static_cast<int32_t>(static_cast<int32_t>(-px * s) + px + dx * t);
    const int32_t top = static_cast<int32_t>(static_cast<int32_t>(-py * s) + py + dy * t);
    const int32_t right = static_cast<int32_t>(static_cast<int32_t>((w - px) * s) + px + dx * t);
    const int32_t bottom = static_cast<int32_t>(static_cast<int32_t>((h - py) * s) + py + dy * t);
    // Taken anew for each step and released at its end, so other threads can have the UI between
    // two steps.
    ceplat::UiLockGuard lock;
    if (pix) {
      RECT all{0, 0, w, h};
      // A shrunk or shifted frame leaves part of the surface uncovered; without the fill the
      // previous step would show there.
      FillRect(pix.GetDeviceContext(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      if (screen->ratio != 1.0)
        pix.StretchBltFrom(left, top, right - left, bottom - top, screen->copyDc, 0, 0, w, h, SRCCOPY);
      else pix.BitBltFrom(left, top, right - left, bottom - top, screen->copyDc, 0, 0, SRCCOPY);
      screen->ctx.layout->Draw(nullptr, nullptr);
      pix.BitBltTo(windowDc, 0, 0, w, h, 0, 0, SRCCOPY);
    }
  }
  SelectObject(memDc, memPrevious);
  DeleteObject(memBitmap);
  DeleteDC(memDc);
  ReleaseDC(screen->animationWindow, windowDc);
  // A relayout skips the final drawing.
  if (!stopped && !relayoutRequested()) {
    ceplat::UiLockGuard lock;
    screen->FinishAnimation();
  }
  // Cleared only after FinishAnimation, because AnimateView takes a clear byte as leave to join
  // this thread and overwrite its parameters.
  screen->animating = 0;
  if (frame) frame->SetMapBusy(false);
  return 0;
}

}  // namespace

MapScreen::MapScreen(const ScreenContext& context) : ctx(context) {
  PlaceRecord::Clear(&shownPlace);
  // A manual-reset event: once a frame has set it, it stays set until OnEnter or Show resets it.
  redrawEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  overlay.Attach(this);
}

MapScreen::~MapScreen() {
  // The overlay's threads use the screen: they end first.
  overlay.Stop();
  overlay.FreeLists(7);
  StopAnimation();
  // Only after StopAnimation, as the thread draws from copyDc.
  FreeFrameCopy();
  if (redrawEvent) CloseHandle(redrawEvent);
}

void MapScreen::FreeFrameCopy() {
  // The DC's first bitmap goes back in before the deletes, since GDI does not delete a bitmap that
  // is still selected into a DC.
  if (copyDc && copyPrevious) SelectObject(copyDc, copyPrevious);
  if (copyBitmap) DeleteObject(copyBitmap);
  if (copyDc) DeleteDC(copyDc);
  copyDc = nullptr;
  copyBitmap = nullptr;
  copyPrevious = nullptr;
}

void MapScreen::MakeFrameCopy() {
  FreeFrameCopy();
  HDC windowDc = GetDC(ownerWindow);
  copyDc = CreateCompatibleDC(windowDc);
  // Made from the window's DC: a new memory DC holds a monochrome bitmap, and one compatible with
  // it would lose the colours.
  copyBitmap = CreateCompatibleBitmap(windowDc, ctx.ScreenWidth(), ctx.ScreenHeight());
  copyPrevious = SelectObject(copyDc, copyBitmap);
  ReleaseDC(ownerWindow, windowDc);
}

void MapScreen::SetOwnerWindow(HWND window) {
  ownerWindow = window;
  MakeFrameCopy();
}

void MapScreen::OnEnter(intptr_t) {
  // A relayout is not a new visit: the frame copy is remade for the screen's present size and the
  // popup reopened, while the pressed item, the centre and the lists stay as they are.
  if (ctx.frame && ctx.frame->IsRelayoutActive()) {
    MakeFrameCopy();
    overlay.RedoInfo();
    return;
  }
  // The current position button waits for the GPS's first fix.
  if (!ctx.gps || !ctx.gps->FixValid()) ctx.layout->SetWidgetEnabled(kPage, 1, 0, 0);
  overlay.BindIcons();
  pressedIndex = -1;
  currentIndex = -1;
  if (ctx.frame && ctx.frame->GetStackDepth() == 1) overlay.forceRefetch = 1;
  if (ctx.disp) ctx.disp.GetCenter(&centre.x, &centre.y);
  BindWidgets();
  if (redrawEvent) ResetEvent(redrawEvent);
}

// Parameter 1 sets mode 5, 2 drops the place label and opens the route panel, and 3 refetches the
// user's own posts alone. Other values just show the page.
void MapScreen::Show(intptr_t parameter) {
  if (parameter == 1) {
    SetMode(5);
  } else if (parameter == 2) {
    HidePlaceLabel();
    SetMode(3);
  } else if (parameter == 3) {
    // The mask and the force flag are set before ReceiveMemoMap, because the worker may start
    // reading them at once.
    overlay.refreshMask = 1;
    overlay.forceRefetch = 1;
    overlay.ReceiveMemoMap();
  }
  if (redrawEvent) ResetEvent(redrawEvent);
  CScreen::Show(parameter);
  // From here on Redraw and Refresh draw the overlay's icons, provided neither the place label nor
  // the route panel is up.
  overlay.listsLoaded = 1;
}

void MapScreen::Activate(int32_t show) {
  if (show == 1) {
    ctx.layout->ShowPage(kPage);
    BindWidgets();
  } else {
    ctx.layout->SetCurrentPage(nullptr);
  }
}

void MapScreen::Open(intptr_t, int32_t) {
  SetPageName(kPage);
  Activate(1);
  page = ctx.layout->currentPage;
}

// Caches the page's widgets and the sizes measured from them. The result marker depends on
// shownPlace.sourceKind, so the cached one is right only until that kind changes and this runs
// again.
void MapScreen::BindWidgets() {
  auto widget = [this](uint32_t layer, uint32_t index) { return ctx.layout->GetWidget(kPage, layer, index); };
  resultMarker = widget(0, shownPlace.sourceKind == 7 ? 2 : 0);
  placeLabel = widget(0, 1);
  positionMarker = widget(4, 0);
  for (int i = 0; i < 4; ++i) markerMenu[i] = widget(4, 1 + i);
  gpsMarker = widget(0, 6);
  if (gpsMarker) gpsMarker->SetVisible(0);
  if (ctx.route) ctx.route->Bind(ctx);
  startPin = widget(0, 4);
  goalPin = widget(0, 5);
  RECT r{};
  if (resultMarker) {
    resultMarker->GetRect(&r);
    markerWidth = r.right - r.left;
    markerHeight = r.bottom - r.top;
  }
  if (placeLabel) {
    placeLabel->GetRect(&r);
    labelHeight = r.bottom - r.top;
  }
  for (CWidget* w : {positionMarker, startPin, goalPin})
    if (w) w->SetDraggable(1);
}

double MapScreen::GetZoom() { return DispZoom(ctx.disp); }

void MapScreen::EnableCurrentPositionButton(int32_t on) {
  ctx.layout->SetWidgetEnabled(kPage, 1, 0, static_cast<uint8_t>(on));
}

// Works in three parts: a shared head, the mode's own layers, and a shared tail that has the last
// word on widgets 0, 1, 4, 5 and 6 of layer 0. Mode 2, for example, hides all of 0 to 7, yet the
// tail brings back a start pin that is set. Mode 1 with request 2 or 3 leaves the overlay icons as
// they were.
void MapScreen::SetMode(int32_t mode) {
  CLayoutDocument* doc = ctx.layout;
  // The head every mode shares.
  doc->ShowLayer(kPage, 0, 1);
  doc->SetWidgetVisible(kPage, 0, 3, 0);
  doc->SetWidgetVisible(kPage, 0, 7, 0);
  doc->SetWidgetVisible(kPage, 0, 2, 0);
  // Layer 1 with the map buttons (0..6 and the area name) or only the zoom buttons.
  auto mapButtons = [doc](uint8_t on) {
    doc->ShowLayer(kPage, 1, 1);
    doc->SetWidgetsVisible(kPage, 1, 0, 6, on);
    doc->SetWidgetVisible(kPage, 1, 10, on);
    doc->SetWidgetsVisible(kPage, 1, 7, 9, 1);
  };
  auto routeButtons = [doc](uint8_t held) {
    doc->SetWidgetEnabled(kPage, 5, 9, held);
    doc->SetWidgetEnabled(kPage, 5, 12, held);
  };
  const uint8_t routeHeld = ctx.route ? ctx.route->routePresent : 0;
  switch (mode) {
    case 0:
      // While the route panel is open, its layers are left alone.
      if (!routePanelOpen) {
        doc->ShowLayer(kPage, 1, 1);
        doc->SetWidgetsVisible(kPage, 1, 0, 6, 1);
        doc->SetWidgetVisible(kPage, 1, 10, 1);
        doc->ShowLayer(kPage, 2, 0);
        doc->ShowLayer(kPage, 3, 0);
      }
      break;
    // The request decides what the chosen place becomes: 1 and 4 show it as a result, 2 makes it
    // the route's start and 3 its goal.
    case 1:
      mapButtons(0);
      if (request.mode == 1 || request.mode == 4) {
        doc->SetWidgetsVisible(kPage, 0, 0, 7, 0);
        doc->SetWidgetVisible(kPage, 0, 1, 1);
        doc->ShowLayer(kPage, 3, 1);
        ShowResults();
        UpdatePlaceLabel();
      } else if (request.mode == 2 && ctx.route) {
        ctx.route->SetStartPlace(&shownPlace);
        ShowRoutePointName(1, ctx.route->start.name);
      } else if (request.mode == 3 && ctx.route) {
        ctx.route->SetGoalPlace(&shownPlace);
        ShowRoutePointName(4, ctx.route->goal.name);
      }
      break;
    case 2: doc->SetWidgetsVisible(kPage, 0, 0, 7, 0); break;
    case 3: {
      const char16_t* startName = ctx.route ? ctx.route->start.name : u"";
      // Only the displayed text changes: with a GPS fix and no start name, the panel shows "현위치"
      // (current position) while route->start stays as it is.
      if (ctx.gps && ctx.gps->FixValid() && startName[0] == 0) startName = u"현위치";
      ShowRoutePointName(1, startName);
      ShowRoutePointName(4, ctx.route ? ctx.route->goal.name : u"");
      doc->ShowLayer(kPage, 5, 1);
      routePanelOpen = 1;
      routeButtons(routeHeld);
      doc->SetWidgetEnabled(kPage, 5, 11, routeHeld);
      doc->ShowLayer(kPage, 2, 0);
      mapButtons(0);
      SetMarkerMenu(0);
      SetMarkerMode(0);
      break;
    }
    case 4: {
      doc->ShowLayer(kPage, 1, 1);
      doc->SetWidgetsVisible(kPage, 1, 0, 5, 1);
      doc->SetWidgetVisible(kPage, 1, 6, 0);
      doc->SetWidgetVisible(kPage, 1, 10, 0);
      doc->ShowLayer(kPage, 2, 1);
      const int32_t depth = ctx.frame ? ctx.frame->GetStackDepth() : 1;
      CScreen* below = ctx.frame && depth >= 2 ? ctx.frame->GetStackScreen(depth - 2) : nullptr;
      // Exactly one of widgets 10 and 11 shows. Widget 10 is chosen when no other screen lies
      // below or the one below has id 4; at depth 2 that is stack entry 0.
      const uint8_t alone = depth <= 1 || (below && below->GetId() == 4);
      doc->SetWidgetVisible(kPage, 2, 10, alone);
      doc->SetWidgetVisible(kPage, 2, 11, !alone);
      doc->ShowLayer(kPage, 3, 0);
      break;
    }
    // Enables buttons 9 and 12 whether or not a route is held, unlike mode 3.
    case 5:
      routePanelOpen = 1;
      routeButtons(1);
      doc->SetWidgetEnabled(kPage, 5, 11, 0);
      break;
    default: break;
  }
  // Icons of the overlay: on the plain map and with its info popup.
  if (mode == 0 || mode == 4) overlay.SetItemsVisible(1);
  else if (mode != 1 || (request.mode != 2 && request.mode != 3)) overlay.SetItemsVisible(0);
  // The tail every mode shares.
  doc->SetWidgetVisible(kPage, 0, 0, mode != 0 && labelShown && shownPlace.sourceKind != 7);
  doc->SetWidgetVisible(kPage, 0, 1, labelShown);
  doc->SetWidgetVisible(kPage, 0, 4, ctx.route && ctx.route->start.set);
  doc->SetWidgetVisible(kPage, 0, 5, ctx.route && ctx.route->goal.set);
  // Only -1 in both coordinates means no position; a single -1 still counts as one.
  doc->SetWidgetVisible(kPage, 0, 6, gpsMarkerPosition.x != -1 || gpsMarkerPosition.y != -1);
  ShowMarkerHint();
}

void MapScreen::UpdatePlaceLabel() {
  if (!placeLabel) return;
  const std::u16string text = ceplat::FormatString(u"[%s]%s", shownPlace.distanceText, shownPlace.name);
  int32_t width = 0;
  if (ctx.pixova) {
    ctx.pixova.SetTextSize(placeLabel->GetFontSize());
    width = ctx.pixova.GetTextWidth(text.c_str());
  }
  // A tenth is added as margin, then the width is capped at four fifths of the screen. On a 480
  // wide screen a text of 200 gets 220, and one of 400 would get 440 but is held to 384.
  width = std::min(width * 11 / 10, ctx.ScreenWidth() * 4 / 5);
  placeLabel->SetWidth(width);
  placeLabel->SetText(text.c_str());
  // The anchor is the middle of the lower edge, so the label stands above the point it names.
  placeLabel->SetAnchor(static_cast<uint16_t>(width / 2), static_cast<uint16_t>(labelHeight));
}

// Clearing labelShown also lets the next Redraw go back from result markers to overlay icons.
void MapScreen::HidePlaceLabel() {
  labelShown = 0;
  if (placeLabel) placeLabel->SetVisible(0);
  if (resultMarker) resultMarker->SetVisible(0);
}

void MapScreen::RenderMap() {
  if (!ctx.disp || !ctx.frame) return;
  ctx.disp.Render(ctx.disp.IsDirty(), ctx.frame->GetBackBufferBits());
}

void MapScreen::Redraw() {
  // The animation thread draws the page during this time and finishes with Refresh, which does not
  // test the byte.
  if (animating.load()) return;
  UpdatePlaceLabel();
  RenderMap();
  if (labelShown) {
    DrawResultMarkers();
  } else if (!routePanelOpen && overlay.listsLoaded) {
    DrawOverlayIcons();
    // Tells a waiting overlay thread that a frame with its icons has been drawn; frames with
    // result markers or the route panel do not set it.
    if (redrawEvent) SetEvent(redrawEvent);
  }
  if (ctx.route) ctx.route->UpdatePins();
  const double zoom = DispZoom(ctx.disp);
  ctx.layout->SetWidgetEnabled(kPage, 1, 8, zoom != 12.0);
  ctx.layout->SetWidgetEnabled(kPage, 1, 9, zoom != 1.0);
  ShowAreaName();
  int32_t sx = 0, sy = 0;
  if ((gpsMarkerPosition.x != -1 || gpsMarkerPosition.y != -1) && ctx.disp &&
      ctx.disp.MapToScreenChecked(gpsMarkerPosition.x, gpsMarkerPosition.y, &sx, &sy) && gpsMarker) {
    gpsMarker->SetVisible(1);
    gpsMarker->MoveAnchorTo(sx, sy);
  } else if (gpsMarker) {
    gpsMarker->SetVisible(0);
  }
  CScreen::Redraw();
  if (ctx.frame) ctx.frame->NoteFirstFrame();
}

void MapScreen::DrawOverlayIcons() {
  HDC back = ctx.frame ? ctx.frame->GetBackBufferDC() : nullptr;
  HDC memory = back ? CreateCompatibleDC(back) : nullptr;
  overlay.DrawIcons(back, memory);
  if (memory) DeleteDC(memory);
}

void MapScreen::ShowAreaName() {
  char16_t area[52];
  // The buffer has no initial content, so it is passed on as text only when a name was found.
  const int inArea = ctx.dal.GetAreaName(centre, area, 52);
  ctx.layout->SetWidgetVisible(kPage, 1, 10, static_cast<uint8_t>(inArea));
  ctx.layout->SetWidgetText(kPage, 1, 10, inArea ? area : nullptr);
}

// The shorter redraw that FinishAnimation uses while animating is still set. It leaves the place
// label's text, the zoom buttons and the GPS marker untouched.
void MapScreen::Refresh() {
  RenderMap();
  const bool skip = ctx.frame && ctx.frame->IsMapBusy() && ctx.frame->IsRelayoutActive();
  if (skip) return;
  if (labelShown) {
    DrawResultMarkers();
  } else if (!routePanelOpen && overlay.listsLoaded) {
    DrawOverlayIcons();
    if (redrawEvent) SetEvent(redrawEvent);
  }
  if (ctx.route) ctx.route->UpdatePins();
  ShowAreaName();
  CScreen::Redraw();
}

void MapScreen::PanToMapPoint(int32_t x, int32_t y) {
  int32_t sx = 0, sy = 0;
  if (ctx.disp && ctx.disp.MapToScreenChecked(x, y, &sx, &sy)) PanToScreenPoint(sx, sy);
}

// A pan is an animation at the present zoom: the ratio is 1 and only the shift remains.
void MapScreen::PanToScreenPoint(int32_t sx, int32_t sy) { AnimateView(DispZoom(ctx.disp), sx, sy, 3); }

void MapScreen::ZoomTo(double zoom) {
  refetchAfterAnimation = 1;
  AnimateView(zoom, ctx.ScreenWidth() / 2, ctx.ScreenHeight() / 2, 3);
}

// Returns 1 when an animation was started and 0 when there is nothing to move, one is already
// running or the thread could not be created.
int32_t MapScreen::AnimateView(double zoom, int32_t px, int32_t py, int32_t stepCount) {
  if (!ctx.disp) return 0;
  const int32_t dx = ctx.ScreenWidth() / 2 - px, dy = ctx.ScreenHeight() / 2 - py;
  const double from = ctx.disp.GetLevelScale(static_cast<uint16_t>(DispZoom(ctx.disp)));
  const double to = ctx.disp.GetLevelScale(static_cast<uint16_t>(zoom));
  // Scales of 8 and 4 give 2, so the old frame grows to double size. A target scale of 0 counts as
  // no change.
  const double r = to != 0 ? from / to : 1.0;
  if (r == 1.0 && dx == 0 && dy == 0) return 0;
  // One animation at a time: the byte is claimed, not just tested.
  uint8_t expected = 0;
  if (!animating.compare_exchange_strong(expected, 1)) return 0;
  if (animationThread) {
    // The previous thread has ended (it cleared the byte); its handle goes now.
    WaitForSingleObject(animationThread, INFINITE);
    CloseHandle(animationThread);
    animationThread = nullptr;
  }
  // Filled in between the claim and CreateThread, as the thread reads them without a lock.
  ratio = r;
  pivotX = px;
  pivotY = py;
  steps = (r == 1.0 && static_cast<int64_t>(dx) * dy < 10000) ? 2 : stepCount;
  animationWindow = ownerWindow;
  animationBackDc = ctx.frame ? ctx.frame->GetBackBufferDC() : nullptr;
  // The thread needs the frame as it was before the move; the display client may take the new zoom
  // while the steps still run.
  if (copyDc) BitBlt(copyDc, 0, 0, ctx.ScreenWidth(), ctx.ScreenHeight(), ctx.disp.GetFrameDC(), 0, 0, SRCCOPY);
  if (gpsMarker) gpsMarker->SetVisible(0);
  animationThread = CreateThread(nullptr, 0, ZoomAnimationThread, this, 0, nullptr);
  if (!animationThread) {
    // The claim is given back, or every later animation would be refused.
    animating = 0;
    return 0;
  }
  return 1;
}

// Waits for the animation to end by itself; it does not cut the steps short.
void MapScreen::StopAnimation() {
  if (!animationThread) return;
  // The thread may need the UI lock for its last step.
  const int released = ceplat::UiLockReleaseAll();
  WaitForSingleObject(animationThread, INFINITE);
  ceplat::UiLockRestore(released);
  CloseHandle(animationThread);
  animationThread = nullptr;
}

// Called on the animation thread under the UI lock, with animating still set.
void MapScreen::FinishAnimation() {
  if (markerMode && positionMarker) positionMarker->SetVisible(1);
  if (labelShown && placeLabel) placeLabel->SetVisible(1);
  if (ctx.route && ctx.route->start.set && startPin) startPin->SetVisible(1);
  if (ctx.route && ctx.route->goal.set && goalPin) goalPin->SetVisible(1);
  const bool relayout = ctx.frame && ctx.frame->IsRelayoutActive();
  // The widgets are visible again by now, but the recentre and refetch flags are kept, as nothing
  // has been drawn or fetched for them.
  if (relayout) return;
  if (pendingRecentre == 2 && ctx.disp && ctx.disp.SetCenter(centre.x, centre.y, 0) == 1) {
    followGps = 0;
    if (markerMode && positionMarker) {
      positionMarker->MoveAnchorTo(ctx.ScreenWidth() / 2, ctx.ScreenHeight() / 2);
      markerCentred = 1;
    }
  }
  Refresh();
  // Cleared after Refresh, so that a pan's last frame still shows the icons held. They then stay
  // away from later frames until listsLoaded is set again.
  overlay.listsLoaded = 0;
  // A zoom always refetches; after a pan the worker can keep lists whose area still covers the
  // view.
  if (refetchAfterAnimation) overlay.forceRefetch = 1;
  overlay.ReceiveMemoMap();
  refetchAfterAnimation = 0;
  pendingRecentre = 0;
}

// Keeps the zoom within 1 to 12 by shortening the step: from 11 a step of 3 becomes 1, and from 2
// a step of -3 becomes -1.
void MapScreen::ZoomBySteps(int32_t n) {
  const double z = DispZoom(ctx.disp);
  if ((z == 12.0 && n >= 1) || (z == 1.0 && n < 0)) return;
  if (n < 1) {
    if (z + n < 1.0) n = static_cast<int16_t>(1.0 - z);
  } else if (z + n > 12.0) {
    n = static_cast<int16_t>(12.0 - z);
  }
  overlay.listsLoaded = 0;
  ZoomTo(z + n);
  ctx.layout->SetWidgetEnabled(kPage, 1, 8, z + n != 12.0);
  ctx.layout->SetWidgetEnabled(kPage, 1, 9, z + n != 1.0);
  // Must follow ZoomTo, which takes the display client's zoom as the starting point; changed
  // earlier, both scales would be equal and no animation would run.
  if (ctx.disp) ctx.disp.ZoomBySteps(n);
}

// Moves the view only if following is on, no place label is shown and the position differs from
// the centre. The redraw is posted to the frame's window, so it is not drawn within this call.
void MapScreen::FollowGps(int32_t x, int32_t y) {
  if (ctx.profile && ctx.profile->image.gps.follow == 2 && !labelShown && followGps &&
      (x != centre.x || y != centre.y)) {
    if (ctx.disp) ctx.disp.SetCenter(x, y, 8);
    centre = MapPoint{x, y};
    gpsMarkerPosition = MapPoint{x, y};
    if (ctx.frame) PostMessageW(ctx.frame->GetWindow(), WM_FRAME_REDRAW, 0, 0);
  }
  if (!animating.load() && gpsMarker) gpsMarker->SetVisible(1);
}

int32_t MapScreen::OnPenMove(uint32_t flags, int32_t x, int32_t y) {
  CScreen::OnPenMove(flags, x, y);
  const int32_t dx = x - pressPoint[0], dy = y - pressPoint[1];
  // The drag shows once either axis reaches 30 pixels: (29, 5) is ignored, (30, 0) is not.
  if (!dragging || (std::abs(dx) < 30 && std::abs(dy) < 30)) return 0;
  const PixovaClient& pix = ctx.pixova;
  if (!pix || !ctx.disp) return 0;
  int32_t vx = 0, vy = 0, w = 0, h = 0;
  ctx.disp.GetViewRect(&vx, &vy, &w, &h);
  pix.ClearSurface();
  // Copies the part of the frame still on screen. With dx 50, dy -20 and a 480 by 640 view, 430 by
  // 620 pixels go from (0, 20) to (50, 0).
  pix.StretchBltFrom(std::max(dx, 0), std::max(dy, 0), w - std::abs(dx), h - std::abs(dy), ctx.disp.GetFrameDC(),
                     std::max(-dx, 0), std::max(-dy, 0), w - std::abs(dx), h - std::abs(dy), SRCCOPY);
  pix.SetColour(PixovaColour{0.4f, 0.4f, 0.4f, 1.0f});
  // A strip 5 pixels wide along the moved picture's edge: dragged 50 to the left in a 480 wide
  // view, it starts at 430.
  if (x < pressPoint[0]) pix.DrawRectangle(w + dx, dy + 5, w + dx + 5, dy + 5 + h, 1);
  if (y < pressPoint[1]) pix.DrawRectangle(dx + 5, h + dy, dx + 5 + w, h + dy + 5, 1);
  // Offset adds to a widget's present place, so it gets the way since the last accepted move. The
  // picture is always cut from the unmoved frame and so uses the way since the press.
  const int32_t mx = x - lastDragX, my = y - lastDragY;
  if (markerMode && positionMarker) positionMarker->Offset(mx, my);
  if (startPin) startPin->Offset(mx, my);
  if (goalPin) goalPin->Offset(mx, my);
  if (gpsMarker) gpsMarker->SetVisible(0);
  if (page) {
    HDC windowDc = GetDC(ownerWindow);
    HDC memDc = CreateCompatibleDC(windowDc);
    page->Draw(windowDc, memDc);
    pix.BitBltTo(windowDc, 0, 0, ctx.ScreenWidth(), ctx.ScreenHeight(), 0, 0, SRCCOPY);
    DeleteDC(memDc);
    ReleaseDC(ownerWindow, windowDc);
  }
  lastDragX = x;
  lastDragY = y;
  return 1;
}

// Marker mode and menu are set again to the values they already have, to apply them to the new
// layout; Redraw comes last so that it shows the result.
void MapScreen::OnRelayout() {
  UpdatePlaceLabel();
  SetMarkerMode(markerMode);
  SetMarkerMenu(markerMenuShown);
  Redraw();
}
