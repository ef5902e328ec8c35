/*
 * Keeps one start, one goal and one route, and obtains the route from the server or from a route
 * file. Both sources are first parsed into a separate HeldRoute, so a reply or file that fails its
 * checks leaves the held route alone. After that the display is cleared, the old route dropped and
 * the new one moved in, drawn and fitted to the view. Saving goes the other way, from the held
 * route to bytes laid out as ReadRouteFile expects them. Bind has to supply the display, data and
 * network services before any of this can work.
 */
#include "screens/RoutePlanner.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "app/AppHelpers.h"
#include "app/ExchangeTurn.h"
#include "app/ProfileStore.h"
#include "base/DebugPrint.h"
#include "base/mFile.h"
#include "ceplat/FileIo.h"
#include "ceplat/Text.h"
#include "ui/FrameServices.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

namespace {

// A record's name need not be terminated: at most its 50 units are taken.
std::u16string PlaceName(const PlaceRecord* place) { return std::u16string(place->name, ::wcsnlen(place->name, 50)); }

// Overwrites the last unit whatever it holds, so a 20-unit road name keeps at most 19 characters
// and can then be read as a terminated string.
template <size_t N>
void Terminate(char16_t (&field)[N]) {
  field[N - 1] = 0;
}

void TerminateTexts(RouteSummary* summary) {
  Terminate(summary->viaRoad1);
  Terminate(summary->viaRoad2);
}

void TerminateTexts(RouteSegment* segment) {
  Terminate(segment->name);
  Terminate(segment->fromName);
  Terminate(segment->toName);
}

// Arrays of the counts given, or false when they cannot be had.
bool AllocateRoute(uint32_t points, uint32_t segments, std::unique_ptr<MapPoint[]>* pointArray,
                   std::unique_ptr<RouteSegment[]>* segmentArray) {
  // A count of zero leaves a null array and still succeeds; only a nonzero count without its array
  // is a failure. The nothrow form turns exhausted memory into that result instead of an
  // exception.
  pointArray->reset(points ? new (std::nothrow) MapPoint[points] : nullptr);
  segmentArray->reset(segments ? new (std::nothrow) RouteSegment[segments] : nullptr);
  return (!points || *pointArray) && (!segments || *segmentArray);
}

// Copies the record's memory as it stands, padding included, so T has to be a plain record whose
// layout in memory is its layout in the file.
template <typename T>
void Append(std::vector<uint8_t>* out, const T& record) {
  const auto* p = reinterpret_cast<const uint8_t*>(&record);
  out->insert(out->end(), p, p + sizeof(T));
}

}  // namespace

// Returns 1 with *out filled, 0 when the head counts no points or no segments, and kNetBadReply
// for a reply that is too short or arrays that cannot be had. *out changes only on 1.
int32_t ReadRouteReply(const uint8_t* reply, int32_t length, HeldRoute* out) {
  if (!reply || length < static_cast<int32_t>(sizeof(RouteReplyHeader))) return kNetBadReply;
  RouteReplyHeader head;
  std::memcpy(&head, reply, sizeof head);
  if (head.pointCount == 0 || head.segmentCount == 0) return 0;
  // Two points, one skipped record and one segment need 268 + 16 + 144 + 672 = 1100 bytes. A
  // shorter reply is refused before anything is allocated; bytes beyond the needed size are
  // ignored.
  const uint64_t need = RouteReplySize(head.pointCount, head.recordCount, head.segmentCount);
  if (static_cast<uint64_t>(length) < need) return kNetBadReply;
  HeldRoute route;
  if (!AllocateRoute(head.pointCount, head.segmentCount, &route.points, &route.segments)) return kNetBadReply;
  route.pointCount = head.pointCount;
  route.segmentCount = head.segmentCount;
  route.bounds = MapRect{head.minX, head.minY, head.maxX, head.maxY};
  const uint8_t* p = reply + sizeof head;
  std::memcpy(&route.summary, p, sizeof route.summary);
  TerminateTexts(&route.summary);
  p += sizeof route.summary;
  if (head.pointCount) std::memcpy(route.points.get(), p, 8u * head.pointCount);
  // Steps over the points and the skipped records at once; the segments begin right behind them.
  p += 8u * head.pointCount + static_cast<size_t>(kRouteSkippedRecordSize) * head.recordCount;
  if (head.segmentCount) std::memcpy(route.segments.get(), p, sizeof(RouteSegment) * head.segmentCount);
  for (uint32_t i = 0; i < head.segmentCount; ++i) TerminateTexts(&route.segments[i]);
  *out = std::move(route);
  return 1;
}

// Returns 1 on success and 0 otherwise, and writes to out, header and info only on success; header
// and info may be null. Unlike a server reply, a file with points but no segments is accepted.
int ReadRouteFile(const uint8_t* bytes, uint64_t size, HeldRoute* out, RouteFileHeader* header, RouteInfoBlock* info) {
  if (!bytes || size < kRouteFileHeadSize) return 0;
  RouteFileHeader head;
  alignas(8) RouteInfoBlock block;  // its texts are handled in place
  std::memcpy(&head, bytes, sizeof head);
  std::memcpy(&block, bytes + sizeof head, sizeof block);
  const uint32_t segments = head.segmentCount, points = head.pointCount;
  // A file without points holds no route to show.
  if (points == 0) return 0;
  // The count limit keeps the casts to 16 bits below lossless, and the size test guarantees that
  // both arrays lie inside the bytes before they are copied.
  if (segments > kRouteMaxCount || points > kRouteMaxCount || RouteFileSize(segments, points) > size) return 0;
  HeldRoute route;
  if (!AllocateRoute(points, segments, &route.points, &route.segments)) return 0;
  const uint8_t* p = bytes + kRouteFileHeadSize;
  // An empty route has no arrays to copy into.
  if (segments) std::memcpy(route.segments.get(), p, sizeof(RouteSegment) * segments);
  for (uint32_t i = 0; i < segments; ++i) TerminateTexts(&route.segments[i]);
  std::memcpy(route.points.get(), p + sizeof(RouteSegment) * segments, 8u * points);
  Terminate(block.name);
  TerminateTexts(&block.summary);
  // The size of route.name sets the length copied, so it must not exceed the 40 units of
  // block.name.
  std::memcpy(route.name, block.name, sizeof route.name);
  route.startX = block.startX;
  route.startY = block.startY;
  route.goalX = block.goalX;
  route.goalY = block.goalY;
  route.bounds = MapRect{block.minX, block.minY, block.maxX, block.maxY};
  route.summary = block.summary;
  route.pointCount = static_cast<uint16_t>(points);
  route.segmentCount = static_cast<uint16_t>(segments);
  *out = std::move(route);
  if (header) *header = head;
  if (info) *info = block;
  return 1;
}

// RouteFilePath puts the name into a path, so each character is tested: "a\b" fails at its
// backslash, and control characters fail as well.
bool IsRouteFileName(const char16_t* name) {
  if (!name || !name[0]) return false;
  const std::u16string text(name);
  if (text == u"." || text == u"..") return false;
  for (char16_t c : text) {
    if (c == u'/' || c == u'\\' || c == u':' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Stops at the limit, so a folder with nine route files gives 5, which is all SaveRouteFile has to
// know. A search that finds nothing or fails gives 0.
int CountRouteFiles(const char16_t* pattern) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(pattern, &data);
  if (find == INVALID_HANDLE_VALUE || !find) return 0;
  int count = 0;
  do {
    if (data.dwFileAttributes != FILE_ATTRIBUTE_DIRECTORY) ++count;
  } while (count < kRouteFileLimit && FindNextFileW(find, &data));
  FindClose(find);
  return count;
}

std::u16string RouteFilePath(const char16_t* userDataFolder, const char16_t* name) {
  return ceplat::FormatString(u"%s\\Route\\%s.rp", userDataFolder, name);
}

// Constructed on the first call and kept until the program ends, so all callers work on the same
// points and the same held route.
RoutePlanner& ProgramRoutePlanner() {
  static RoutePlanner planner;
  return planner;
}

RoutePlanner::RoutePlanner() { fileHeader.format = kRouteFileFormat; }

// Keeps the pin widgets and the window handle as plain pointers, so it has to run again if the
// layout or the frame's window is ever replaced. Without a layout the pins stay null, which the
// methods using them test for.
void RoutePlanner::Bind(const ScreenContext& ctx) {
  layout_ = ctx.layout;
  disp_ = ctx.disp;
  dal_ = ctx.dal;
  remote_ = ctx.remote;
  profile_ = ctx.profile;
  window_ = ctx.frame ? ctx.frame->GetWindow() : nullptr;
  startPin = layout_ ? layout_->GetWidget(u"MapScreen", 0, 4) : nullptr;
  goalPin = layout_ ? layout_->GetWidget(u"MapScreen", 0, 5) : nullptr;
}

void RoutePlanner::ShowMessage(const char16_t* text) {
  if (layout_) layout_->ShowPopup(POPUP_MESSAGE, text, 0, 0);
  if (window_) SendMessageW(window_, WM_FRAME_REDRAW, 0, 0);
}

const char16_t* RoutePlanner::UserFolder() const { return profile_ ? profile_->userDataFolder : u""; }

// An unset point leaves its pin untouched, so whoever clears a point must hide the pin too, as
// ClearGoal and Clear do. A set point that does not map into the view has its pin hidden until a
// later UpdatePins finds it there again.
void RoutePlanner::PlacePin(const RoutePoint& point, CWidget* pin) {
  if (!point.set || !pin) return;
  int32_t sx = 0, sy = 0;
  if (disp_ && disp_.MapToScreenChecked(point.x, point.y, &sx, &sy) == 1) {
    pin->SetVisible(1);
    pin->MoveAnchorTo(static_cast<int16_t>(sx), static_cast<int16_t>(sy));
  } else {
    pin->SetVisible(0);
  }
}

void RoutePlanner::UpdatePins() {
  PlacePin(start, startPin);
  PlacePin(goal, goalPin);
}

// Without a name the point is named after the area its coordinates lie in. The pin is only made
// visible here; PlacePin moves it to the point's screen position.
void RoutePlanner::SetPoint(RoutePoint* point, CWidget* pin, int32_t x, int32_t y, const char16_t* name) {
  point->Clear();
  point->x = x;
  point->y = y;
  point->set = 1;
  if (name) {
    ceplat::CopyText(point->name, 50, name);
  } else {
    dal_.GetAreaName(MapPoint{x, y}, point->name, 50);
  }
  if (pin) pin->SetVisible(1);
}

void RoutePlanner::SetStart(const MapPoint* point) {
  if (point) SetPoint(&start, startPin, point->x, point->y, nullptr);
}

void RoutePlanner::SetGoal(const MapPoint* point) {
  if (point) SetPoint(&goal, goalPin, point->x, point->y, nullptr);
}

void RoutePlanner::SetStartPlace(const PlaceRecord* place) {
  if (!place) return;
  SetPoint(&start, startPin, place->x, place->y, PlaceName(place).c_str());
}

void RoutePlanner::SetGoalPlace(const PlaceRecord* place) {
  if (!place) return;
  SetPoint(&goal, goalPin, place->x, place->y, PlaceName(place).c_str());
}

void RoutePlanner::ClearGoal() {
  if (!goal.set) return;
  goal.Clear();
  if (goalPin) goalPin->SetVisible(0);
}

void RoutePlanner::Clear() {
  start.Clear();
  goal.Clear();
  searchedStart.Clear();
  searchedGoal.Clear();
  // The display was given a pointer to the route's points, so it is cleared before DropRoute frees
  // them. RequestRoute and LoadRouteFile keep the same order.
  if (disp_) disp_.ClearRoute(0);
  DropRoute();
  if (startPin) startPin->SetVisible(0);
  if (goalPin) goalPin->SetVisible(0);
}

void RoutePlanner::DropRoute() {
  route = HeldRoute();
  routePresent = 0;
}

void RoutePlanner::FitRoute() {
  // This first fit stands whenever one of the tests below returns early. The callers make sure
  // that there is a display.
  const int32_t fitted = disp_.FitToRect(1, &route.bounds, 480, 700);
  // The route panel (page "MapScreen", layer 5, widget 0) covers the top of the map while
  // the route is shown: the route goes into the map below it, its middle in the middle of
  // that part, a level further out while a corner of its box would still lie outside or
  // closer to the edge than a pin is high (a pin stands above its point).
  CWidget* panel = layout_ ? layout_->GetWidget(u"MapScreen", 5, 0) : nullptr;
  int32_t vx = 0, vy = 0, width = 0, height = 0;
  if (fitted < 1 || !panel || disp_.GetViewRect(&vx, &vy, &width, &height) != 1) return;
  RECT r{};
  panel->GetRect(&r);
  const int32_t top = r.bottom - vy;
  int32_t margin = 0;
  if (startPin) {
    RECT pin{};
    startPin->GetRect(&pin);
    margin = std::max<int32_t>(0, pin.bottom - pin.top);
  }
  // Gives up when the panel and the margins leave no room. With the panel's bottom at 200, a pin
  // 40 high and a view of 480 by 700, corners must fall within 40 to 440 across and 240 to 660
  // down.
  if (top <= 0 || top + 2 * margin >= height || 2 * margin >= width) return;
  const MapRect& b = route.bounds;
  // The sums are 64-bit because two large coordinates could overflow 32 bits before the halving.
  const MapPoint middle{static_cast<int32_t>((static_cast<int64_t>(b.left) + b.right) / 2),
                        static_cast<int32_t>((static_cast<int64_t>(b.top) + b.bottom) / 2)};
  const MapPoint corners[4] = {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
  // Each pass sets zoom and centre afresh, so shifts do not add up from level to level. If no
  // level holds all four corners, the view stays as level 1 left it.
  for (int32_t level = fitted; level >= 1; --level) {
    disp_.SetZoom(level);
    disp_.SetCenter(middle.x, middle.y, 4);
    int32_t sx = 0, sy = 0;
    disp_.MapToScreen(middle.x, middle.y, &sx, &sy);
    // With top 200 and height 700 the middle belongs at 450; if it maps to 350, the shift passed
    // is -100.
    disp_.MoveBy(0, sy - (top + height) / 2);
    bool inside = true;
    for (const MapPoint& c : corners) {
      disp_.MapToScreen(c.x, c.y, &sx, &sy);
      inside = inside && sx >= margin && sx <= width - margin && sy >= top + margin && sy <= height - margin;
    }
    if (inside) return;
  }
}

// ---- the route search

uint8_t RoutePlanner::SearchRoute() {
  uint8_t found = 0;
  // A coordinate of 0 counts as not set, whatever the point's set flag says.
  if (start.x == 0 || start.y == 0 || goal.x == 0 || goal.y == 0) {
    if (layout_) layout_->ShowPopup(POPUP_MESSAGE, u"출발지/도착지가 설정되지\n않았습니다.", 0, 0);
    routePresent = 0;
  } else {
    ParcelId startParcel{}, goalParcel{};
    if (dal_) {
      MapRect ignored{};
      // LocateParcel gets copies, so it cannot alter the start and goal themselves. Without a data
      // source the parcel ids stay zero.
      MapPoint a{start.x, start.y}, b{goal.x, goal.y};
      dal_.LocateParcel(7, &a, &ignored, &startParcel);
      dal_.LocateParcel(7, &b, &ignored, &goalParcel);
    }
    // A failed exchange keeps the held route and its flag; a reply clears or replaces it.
    found = RequestRoute(start.x, start.y, goal.x, goal.y, &startParcel, &goalParcel) == 1 ? 1 : 0;
  }
  // Reached after a refused, failed or successful search alike, so the busy popup does not outlast
  // it.
  if (layout_) layout_->ClosePopup(POPUP_BUSY);
  if (window_) SendMessageW(window_, WM_FRAME_REDRAW, 0, 0);
  return found;
}

void RoutePlanner::InitSearchPoint(RouteSearchPoint* block) {
  // Clears the whole block, so this has to run before the parcel and the coordinates are written
  // into it.
  std::memset(block, 0, sizeof *block);
  static constexpr uint8_t kFixed1[4] = {0x00, 0x00, 0xD2, 0x00};
  static constexpr uint8_t kFixed2[8] = {0x24, 0x49, 0x92, 0x8C, 0x0C, 0x01, 0x00, 0x00};
  std::memcpy(block->fixed1, kFixed1, sizeof kFixed1);
  std::memcpy(block->fixed2, kFixed2, sizeof kFixed2);
}

RouteSearchRequest RoutePlanner::BuildRequest(int32_t startX, int32_t startY, int32_t goalX, int32_t goalY,
                                              const ParcelId* startParcel, const ParcelId* goalParcel) {
  RouteSearchRequest body;
  std::memset(&body, 0, sizeof body);
  std::memcpy(body.code, kRouteRequestCode, 5);
  body.one = 1;
  body.value1 = 1;
  body.value2 = 2;
  InitSearchPoint(&body.start);
  InitSearchPoint(&body.goal);
  // A null parcel leaves the eight zero bytes from InitSearchPoint.
  if (startParcel) std::memcpy(body.start.parcelId, startParcel, sizeof body.start.parcelId);
  if (goalParcel) std::memcpy(body.goal.parcelId, goalParcel, sizeof body.goal.parcelId);
  body.start.x = startX;
  body.start.y = startY;
  body.goal.x = goalX;
  body.goal.y = goalY;
  return body;
}

// Returns 1 only when a new route is held. A failure to reach the server or read its reply shows a
// network error and changes nothing held; an answer without a route drops the old one and still
// records the searched pair.
int RoutePlanner::RequestRoute(int32_t startX, int32_t startY, int32_t goalX, int32_t goalY,
                               const ParcelId* startParcel, const ParcelId* goalParcel) {
  if (!remote_) {
    ShowNetworkError(kNetLinkDown, 1);
    return 0;
  }
  // The overlay's worker and the account requests share this instance: one exchange
  // at a time.
  ExchangeTurn turn = remote_.TakeTurn();
  if (!turn.held()) {
    ShowNetworkError(RA_BUSY, 1);
    return 0;
  }
  remote_.SetServiceCode(kRouteService);
  remote_.Connect();
  const RouteSearchRequest body = BuildRequest(startX, startY, goalX, goalY, startParcel, goalParcel);
  uint8_t* reply = nullptr;
  int32_t length = 0;
  int32_t result = remote_.Request(&body, static_cast<int32_t>(sizeof body), &reply, &length, 1);
  HeldRoute found;
  // The reply is read before anything held is cleared: a damaged one leaves the route,
  // the pins and the last searched pair as they were.
  if (result == 0) result = RA_FAILED;
  // ReadRouteReply uses 0 for an answer without a route, so a Request result of 0 has just been
  // turned into RA_FAILED to keep the two apart.
  const int32_t read = result == 1 ? ReadRouteReply(reply, length, &found) : result;
  remote_.Disconnect();
  // ReadRouteReply copied everything it needs into found, so the buffer can go before the result
  // is examined.
  remote_.FreeBuffer(reply);
  if (read != 1 && read != 0) {
    DebugPrint(u"Error Code =>[%d] \n", read);
    ShowNetworkError(read, 1);
    return 0;
  }
  if (disp_) disp_.ClearRoute(0);
  DropRoute();
  searchedStart = start;
  searchedGoal = goal;
  if (read == 0) {
    if (layout_) layout_->ShowPopup(POPUP_MESSAGE, u"탐색 실패", 0, 0);
    return 0;
  }
  route = std::move(found);
  routePresent = 1;
  // The reply carries no end points, so the requested ones are kept for WriteInfoBlock to save.
  route.startX = startX;
  route.startY = startY;
  route.goalX = goalX;
  route.goalY = goalY;
  if (disp_) {
    // Takes the box the display computes, so that the server's bounds in the route stay as
    // received and FitRoute uses those.
    MapRect scratch{};
    disp_.SetRoute(0, route.points.get(), route.pointCount, &scratch);
    FitRoute();
  }
  return 1;
}

// ---- route files

InputRequest* RoutePlanner::PrepareSaveInput() {
  // Starts from a fresh request so that nothing from an earlier entry remains. The returned
  // pointer refers to this member and its contents are replaced by the next call.
  saveInput = InputRequest();
  ceplat::CopyText(saveInput.title, 30, u"경로 저장");
  saveInput.oneLine = 1;
  saveInput.digitsOnly = 0;
  saveInput.maxLength = 20;
  // The proposed name joins the ends of the last answered search, not the current start and goal,
  // which may have been moved since.
  ceplat::Format(saveInput.text, 301, u"%s~%s", searchedStart.name, searchedGoal.name);
  savePending = 1;
  return &saveInput;
}

void RoutePlanner::WriteInfoBlock(std::vector<uint8_t>* out, const char16_t* name) {
  // Zeroes the block first so that the unused end of the name and the closing bytes are the same
  // in every file.
  std::memset(&infoBlock, 0, sizeof infoBlock);
  // Cuts the name to 39 characters and a terminator; the file's own name is not cut here.
  ceplat::CopyText(infoBlock.name, kRouteNameChars + 1, name);
  infoBlock.minX = route.bounds.left;
  infoBlock.minY = route.bounds.top;
  infoBlock.maxX = route.bounds.right;
  infoBlock.maxY = route.bounds.bottom;
  infoBlock.startX = route.startX;
  infoBlock.startY = route.startY;
  infoBlock.goalX = route.goalX;
  infoBlock.goalY = route.goalY;
  infoBlock.summary = route.summary;
  Append(out, infoBlock);
}

void RoutePlanner::WriteSegments(std::vector<uint8_t>* out) {
  for (uint32_t i = 0; i < route.segmentCount; ++i) {
    // Works on a copy so that clearing the padding leaves the held route unchanged.
    alignas(8) RouteSegment segment = route.segments[i];
    std::memset(segment.padding, 0, sizeof segment.padding);
    Append(out, segment);
  }
}

void RoutePlanner::WritePoints(std::vector<uint8_t>* out) {
  for (uint32_t i = 0; i < route.pointCount; ++i) Append(out, route.points[i]);
}

// The parts must be appended in the order header, info block, segments, points, because
// ReadRouteFile finds them by the counts alone. The header and info block written also remain in
// fileHeader and infoBlock.
std::vector<uint8_t> RoutePlanner::RouteFileBytes(const char16_t* name, uint32_t date) {
  const uint32_t segments = route.segmentCount, points = route.pointCount;
  std::vector<uint8_t> out;
  out.reserve(RouteFileSize(segments, points));
  fileHeader = RouteFileHeader{};
  fileHeader.format = kRouteFileFormat;
  fileHeader.date = date;
  fileHeader.segmentCount = segments;
  fileHeader.pointCount = points;
  fileHeader.infoOffset = sizeof(RouteFileHeader);
  fileHeader.segmentsOffset = kRouteFileHeadSize;
  // Two segments put the points at 384 + 1344 = 1728; with three points of 8 bytes the file ends
  // at 1752.
  fileHeader.pointsOffset = kRouteFileHeadSize + static_cast<uint32_t>(sizeof(RouteSegment)) * segments;
  Append(&out, fileHeader);
  WriteInfoBlock(&out, name);
  WriteSegments(&out);
  WritePoints(&out);
  return out;
}

// Each refusal shows its own message and writes nothing. The route is tested first, then the
// number of files, then the name.
void RoutePlanner::SaveRouteFile(const char16_t* name) {
  // A search answered without a route leaves nothing to save.
  if (!routePresent || route.pointCount == 0) {
    ShowMessage(u"저장할 경로가 없습니다.");
    return;
  }
  const std::u16string pattern = ceplat::FormatString(u"%s\\Route\\*.rp", UserFolder());
  if (CountRouteFiles(pattern.c_str()) >= kRouteFileLimit) {
    ShowMessage(u"경로 저장 최대개수(5개)를 초과하였습니다.");
    return;
  }
  // A name that would leave the folder or name no file is refused as an empty one is.
  if (!IsRouteFileName(name)) {
    ShowMessage(u"파일명이 저장되지 않았습니다.");
    return;
  }
  SYSTEMTIME now{};
  UnixTimeToLocalTime(GetUnixTime(nullptr), &now);
  // Packs month and day into the low half: March 15 gives 0x030F there, with the year above it, so
  // later dates compare as larger numbers.
  const uint32_t date = (uint32_t{now.wYear} << 16) | (uint32_t{now.wMonth} << 8) | now.wDay;
  const std::vector<uint8_t> bytes = RouteFileBytes(name, date);
  // Written beside the file and renamed over it: an old route is replaced only by a
  // complete one.
  if (!ceplat::AtomicReplaceData(RouteFilePath(UserFolder(), name).c_str(), bytes.data(), bytes.size())) {
    DebugPrint(u"! pRPFile  \n");
    // The entry closes after the save: a route that was not written must not pass for saved.
    ShowMessage(u"경로를 저장하지 못했습니다.");
  }
}

// Returns 1 when the file's route is now held and 0 otherwise. Everything is read and checked
// before the old route is dropped, so a failed load leaves the route, points and pins as they
// were.
int RoutePlanner::LoadRouteFile(const char16_t* path) {
  mFile* file = mFile::Open(path, MFILE_READ_ONLY);
  if (!file) return 0;
  const uint32_t size = mFile::GetSize(file);
  HeldRoute loaded;
  RouteFileHeader head{};
  alignas(8) RouteInfoBlock block{};
  // Only sizes from 384 bytes up to that of a file with 65535 segments and 65535 points get a
  // buffer. Any other size leaves bytes null, which the next test treats as a failed read, so the
  // file is still closed.
  std::unique_ptr<uint8_t[]> bytes(size >= kRouteFileHeadSize && size <= RouteFileSize(kRouteMaxCount, kRouteMaxCount)
                                       ? new (std::nothrow) uint8_t[size]
                                       : nullptr);
  const bool read = bytes && mFile::Read(file, bytes.get(), size) == size &&
                    ReadRouteFile(bytes.get(), size, &loaded, &head, &block) == 1;
  mFile::Close(file);
  if (!read) return 0;
  if (disp_) disp_.ClearRoute(0);
  DropRoute();
  route = std::move(loaded);
  fileHeader = head;
  infoBlock = block;
  // The file holds only coordinates for its ends, so passing no name has SetPoint look up the area
  // names again.
  SetPoint(&start, startPin, route.startX, route.startY, nullptr);
  SetPoint(&goal, goalPin, route.goalX, route.goalY, nullptr);
  if (disp_) {
    // The display writes the points' bounding box into the route's bounds.
    disp_.SetRoute(0, route.points.get(), route.pointCount, &route.bounds);
    // Runs after SetRoute because it fits the bounds which that call has just written.
    FitRoute();
  }
  routePresent = 1;
  return 1;
}
