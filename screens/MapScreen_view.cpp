// The map screen as the program's core sees it (ui/MapView.h).
#include "screens/MapScreen.h"

#include "screens/RoutePlanner.h"

CScreen* MapScreen::MapScreenObject() { return this; }

void MapScreen::SetMapMode(int32_t mode) { SetMode(mode); }

void MapScreen::ShowPlaceOnMap(const PlaceRecord* place) { ShowPlace(place); }

void MapScreen::RenderMapFrame() { RenderMap(); }

double MapScreen::MapZoom() { return GetZoom(); }

void MapScreen::EnablePositionButton(int32_t on) { EnableCurrentPositionButton(on); }

void MapScreen::FollowPosition(int32_t x, int32_t y) { FollowGps(x, y); }

// Only these two fields change: the display is not moved and nothing is redrawn. Clearing
// followGps ends position following, as a tap or a drag does.
void MapScreen::LookAtContent(MapPoint point) {
  followGps = 0;
  centre = point;
}

void MapScreen::OpenPostDetail(const MemoSummary* summary) { OpenMemoDetail(summary); }

void MapScreen::OpenFriendDetail(const FriendRecord* record) { OpenUserDetail(record); }

void MapScreen::FetchContent() { overlay.ReceiveMemoMap(); }

// With the flag at 0 the pen handlers pass over the overlay, so a press on the map starts a tap or
// drag instead of picking an item.
void MapScreen::ForgetContent() { overlay.listsLoaded = 0; }

void MapScreen::ForceContentRefetch() { overlay.forceRefetch = 1; }

// The mask and both flags are set ahead of ReceiveMemoMap, so that the request it makes can
// already see them.
void MapScreen::RefetchContent(uint8_t mask) {
  overlay.listsLoaded = 0;
  overlay.refreshMask = mask;
  overlay.forceRefetch = 1;
  overlay.ReceiveMemoMap();
}

void MapScreen::StopMapWork() {
  StopAnimation();
  overlay.Stop();
}

// Returns the planner's request as an integer holding its address, or 0 without a planner.
intptr_t MapScreen::RouteNameRequest() {
  return ctx.route ? reinterpret_cast<intptr_t>(ctx.route->PrepareSaveInput()) : 0;
}

void MapScreen::MarkRoutePointSearch() {
  if (ctx.route) ctx.route->pointSearch = 1;
}

// On false, out is left as it was.
bool MapScreen::ReadMapView(MapViewState* out) {
  if (!ctx.disp) return false;
  ctx.disp.GetCenter(&out->centre.x, &out->centre.y);
  ctx.disp.GetZoom(&out->zoom);
  out->animating = animating.load();
  out->followGps = followGps;
  return true;
}

bool MapScreen::MapPointAt(int32_t sx, int32_t sy, MapPoint* out) {
  return ctx.disp && ctx.disp.ScreenToMap(sx, sy, &out->x, &out->y) == 1;
}

// counts must have room for kContentLists entries. The three values are read one after another,
// with no lock taken here.
void MapScreen::ReadContent(uint8_t* loaded, int32_t counts[kContentLists], bool* running) {
  static_assert(kContentLists == MapOverlay::kLists, "the overlay's lists as the interface counts them");
  *loaded = overlay.listsLoaded.load();
  overlay.GetCounts(counts);
  *running = overlay.WorkerRunning();
}

// A friend has no post id, so id is 0 and Memo() is not called for it. On false, out is unchanged.
bool MapScreen::ReadContentItem(int32_t list, int32_t index, MapContentItem* out) {
  MapItem found;
  if (!overlay.GetItem(list, index, &found)) return false;
  const bool isFriend = found.list == MapOverlay::kFriends;
  out->left = found.left;
  out->top = found.top;
  out->right = found.right;
  out->bottom = found.bottom;
  out->id = isFriend ? 0 : found.Memo().memoId;
  out->user = isFriend ? found.Friend().userNumber : found.Memo().userNumber;
  return true;
}
