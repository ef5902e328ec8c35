// The route planner: the start and goal the user chose with their pins on the map page,
// the route the server computed between them ("MRP01") and the route files of the
// user-data folder ("Route\\NAME.rp", at most five). One planner lives for the whole run
// (ProgramRoutePlanner); the screens reach it through their context, and the map screen
// binds it to its own. Every operation runs on the UI thread.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/ModuleClients.h"
#include "include/MapTypes.h"
#include "include/RelavoApi.h"
#include "include/TesselApi.h"
#include "screens/RouteFormat.h"
#include "screens/ScreenContext.h"
#include "screens/ScreenRequests.h"
#include "ui/PlaceRecord.h"

class CLayoutDocument;
class CWidget;

// One chosen point.
struct RoutePoint {
  int32_t x = 0;
  int32_t y = 0;
  uint8_t set = 0;         // 1 when the point is chosen
  char16_t name[50] = {};  // the area name of a map point, or the place's name

  void Clear() { *this = RoutePoint(); }
};

// A computed or loaded route.
struct HeldRoute {
  char16_t name[40] = {};  // only a loaded route has one
  int32_t startX = 0, startY = 0, goalX = 0, goalY = 0;
  uint16_t pointCount = 0;
  uint16_t segmentCount = 0;
  MapRect bounds{};
  alignas(8) RouteSummary summary{};  // packed: aligned so its texts are too
  std::unique_ptr<RouteSegment[]> segments;
  std::unique_ptr<MapPoint[]> points;
};

// Reads a "MRP01" reply into `out`: 1 with the route; 0 when the server found none (no
// points or no segments; `out` untouched); kNetBadReply (-17) when the reply is shorter
// than its header or than its counts ask for, or the arrays cannot be had (`out`
// untouched). Texts are cut to their fields and terminated.
int32_t ReadRouteReply(const uint8_t* reply, int32_t length, HeldRoute* out);
// Reads a route file's bytes into `out` (and its header and info block): 1; 0 when the
// file holds no points, the counts exceed 65535 or the file is shorter than they ask
// for, or the arrays cannot be had (`out` untouched). Texts are terminated within their fields.
int ReadRouteFile(const uint8_t* bytes, uint64_t size, HeldRoute* out, RouteFileHeader* header, RouteInfoBlock* info);
// True for a name a route file may be saved under: not empty, not "." or "..", no '/',
// '\\', ':' or control character.
bool IsRouteFileName(const char16_t* name);
// Route files (entries that are not folders) matching `pattern`, counting stops at 5; 0
// when the folder cannot be listed.
int CountRouteFiles(const char16_t* pattern);
// "<user data>\\Route\\" + name + ".rp".
std::u16string RouteFilePath(const char16_t* userDataFolder, const char16_t* name);

class RoutePlanner {
 public:
  RoutePlanner();
  // Takes what the planner works with from a screen's context (the map screen's): the
  // layout, where it looks its pins up (page "MapScreen", layer 0, widgets 4 and 5) and
  // shows its messages; the display and parcel data it draws and names its points with;
  // the remote-access instance its search runs on; the profile, whose user-data folder
  // holds its files; and the frame's window it asks to redraw.
  void Bind(const ScreenContext& ctx);
  // Every set point's pin is shown with its anchor on the point, or hidden when the
  // point is off the view; a point that is not set leaves its pin as it is.
  void UpdatePins();
  // A map point as the start (goal), named by its area; a null point does nothing.
  void SetStart(const MapPoint* point);
  void SetGoal(const MapPoint* point);
  // A place as the start (goal), named by the place.
  void SetStartPlace(const PlaceRecord* place);
  void SetGoalPlace(const PlaceRecord* place);
  void ClearGoal();
  // Start, goal and the last searched pair cleared, the display's route and the held
  // route removed, both pins hidden. The save-pending flag stays.
  void Clear();

  // The route search between start and goal under the busy popup the caller showed:
  // closes it, redraws, and answers 1 when this search found a route. A failed
  // exchange leaves the held route and its flag as they were.
  uint8_t SearchRoute();
  // One "MRP01" exchange and its reply: 1 with a route, else 0.
  int RequestRoute(int32_t startX, int32_t startY, int32_t goalX, int32_t goalY, const ParcelId* startParcel,
                   const ParcelId* goalParcel);
  static void InitSearchPoint(RouteSearchPoint* block);
  // The request body of a search between two points in two parcels.
  static RouteSearchRequest BuildRequest(int32_t startX, int32_t startY, int32_t goalX, int32_t goalY,
                                         const ParcelId* startParcel, const ParcelId* goalParcel);
  // The save dialogue's request, named "<start>~<goal>" of the last search; sets save-pending.
  InputRequest* PrepareSaveInput();
  // Saves the held route as a route file of that name (replacing one of the name
  // atomically); refuses an unfit name, a sixth file, and saving with no route.
  void SaveRouteFile(const char16_t* name);
  // Reads a route file and shows it: 1, or 0 with nothing changed (also for a file
  // without points: the map stays where it is).
  int LoadRouteFile(const char16_t* path);
  // The bytes of the held route as a route file of the given name and date.
  std::vector<uint8_t> RouteFileBytes(const char16_t* name, uint32_t date);

  HeldRoute route;
  RoutePoint start, goal;
  RoutePoint searchedStart, searchedGoal;
  CWidget* startPin = nullptr;
  CWidget* goalPin = nullptr;
  uint8_t routePresent = 0;
  // Set while the save dialogue is open for this planner's route.
  uint8_t savePending = 0;
  InputRequest saveInput;
  // Set while the start or goal is being picked through the search screens.
  uint8_t pointSearch = 0;
  // The blocks of the last save or load.
  alignas(8) RouteFileHeader fileHeader{};
  alignas(8) RouteInfoBlock infoBlock{};

 private:
  void SetPoint(RoutePoint* point, CWidget* pin, int32_t x, int32_t y, const char16_t* name);
  void PlacePin(const RoutePoint& point, CWidget* pin);
  void DropRoute();
  // Shows the held route's bounds whole in the part of the map the route panel leaves free.
  void FitRoute();
  void WriteInfoBlock(std::vector<uint8_t>* out, const char16_t* name);
  void WriteSegments(std::vector<uint8_t>* out);
  void WritePoints(std::vector<uint8_t>* out);
  // A message popup over the redrawn screen; nothing without a layout.
  void ShowMessage(const char16_t* text);
  const char16_t* UserFolder() const;

  CLayoutDocument* layout_ = nullptr;
  DispClient disp_;
  DalClient dal_;
  RelavoClient remote_;
  ProfileStore* profile_ = nullptr;
  HWND window_ = nullptr;
};
