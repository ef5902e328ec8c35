// What the program's core asks of the map screen, which stays at the bottom of the
// screen stack: the main frame drives it when it shows a place, a post or a friend, the
// GPS position or the map again, and stops its work at shut-down; the test control reads
// its view and its content overlay (the posts and friends over the map) back. The map
// screen implements it; the frame finds it as the bottom screen. Every call runs on the
// UI thread or under the UI lock.
#pragma once
#include <cstdint>

#include "include/MapTypes.h"

class CScreen;
struct PlaceRecord;
struct MemoSummary;
struct FriendRecord;

// The view as the test control reads it.
struct MapViewState {
  MapPoint centre{0, 0};
  double zoom = 0;
  bool animating = false;
  int32_t followGps = 0;
};

// One item of the content overlay as last drawn: its rectangle on the screen, the post's
// id (0 for a friend) and the writer's or the friend's user number.
struct MapContentItem {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint32_t id = 0;
  uint32_t user = 0;
};

class IMapView {
 public:
  // The content overlay's lists: own posts, other users' posts, friends.
  static constexpr int32_t kContentLists = 3;

  virtual ~IMapView() = default;

  // The screen itself.
  virtual CScreen* MapScreenObject() = 0;

  // The frame's requests.
  // The screen's mode: 0 the plain map, 1 a place shown, 4 a post or friend shown.
  virtual void SetMapMode(int32_t mode) = 0;
  // A place as the shown place (the record is the caller's).
  virtual void ShowPlaceOnMap(const PlaceRecord* place) = 0;
  // The map drawn into the display module's frame (before a slide shows the screen).
  virtual void RenderMapFrame() = 0;
  virtual double MapZoom() = 0;
  virtual void EnablePositionButton(int32_t on) = 0;
  // A GPS position while the map is shown: followed when follow mode is on.
  virtual void FollowPosition(int32_t x, int32_t y) = 0;
  // The map looks at a post or friend shown by the frame: follow mode off, the centre
  // taken as the given point.
  virtual void LookAtContent(MapPoint centre) = 0;
  virtual void OpenPostDetail(const MemoSummary* summary) = 0;
  virtual void OpenFriendDetail(const FriendRecord* record) = 0;
  // The content overlay: its lists fetched (again when they were forgotten); forgotten
  // so that the next fetch loads them; the next fetch made even when the view did not
  // move; and the lists of `mask` fetched anew.
  virtual void FetchContent() = 0;
  virtual void ForgetContent() = 0;
  virtual void ForceContentRefetch() = 0;
  virtual void RefetchContent(uint8_t mask) = 0;
  // Shut-down: a running zoom animation ended and the overlay's worker stopped.
  virtual void StopMapWork() = 0;

  // The route planner the map screen works with, as the map screen's own buttons use it:
  // the text entry's open parameter asking for the route's name (the planner's request,
  // prepared from the route's points; 0 without a planner), and the mark that the search
  // about to open picks a route start or goal.
  virtual intptr_t RouteNameRequest() = 0;
  virtual void MarkRoutePointSearch() = 0;

  // Read-backs of the test control.
  // False when the screen has no display module.
  virtual bool ReadMapView(MapViewState* out) = 0;
  // The map point under a screen point; false when the display refuses it.
  virtual bool MapPointAt(int32_t sx, int32_t sy, MapPoint* out) = 0;
  // Whether the lists are loaded, their item counts and whether the worker runs.
  virtual void ReadContent(uint8_t* loaded, int32_t counts[kContentLists], bool* running) = 0;
  virtual bool ReadContentItem(int32_t list, int32_t index, MapContentItem* out) = 0;
};
