// The route planner in-process on the real libraries and the sample map, against the
// scripted server on 127.0.0.1 through the real remote access library: the "MRP01"
// body as the server receives it, replies written by the route writer (sound, without
// a route, and damaged in each part), network failures, and the route files the planner
// saves and loads (compared with the route writer's bytes, damaged copies, hostile
// names, the five-file limit and a failing rename).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppHelpers.h"
#include "app/ExchangeTurn.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "base/mFile.h"
#include "ceplat/Fault.h"
#include "ceplat/Text.h"
#include "screens/RouteFormat.h"
#include "screens/RoutePlanner.h"
#include "tests/app/SampleMapFrame.h"
#include "tests/remote/RaTestSupport.h"
#include "tools/routewriter/RouteWriter.h"
#include "tools/testserver/TestServer.h"
#include "ui/LayoutDocument.h"
#include "ui/Widget.h"

using tovira_test::RecordedRequest;
using tovira_test::Reply;

namespace {

// Drives the global route planner through one shared device tree, map frame and scripted server,
// which the fixture builds once for the whole suite. A test usually scripts a reply made by the
// route writer, calls the search, then compares the planner's held route with the same Route value
// the reply was built from. The display's operation table is replaced by a copy whose three route
// calls count and record before passing on, so tests can also see what reached the map. Because
// planner, server log, popups and route folder outlive a test, SetUp resets them and remembers how
// many requests the server had already seen.
constexpr int32_t kStartX = kSampleCentreX - 3000, kStartY = kSampleCentreY - 2000;
// The goal lies 7000 east and 4500 along y from the start, with the map centre between them, so
// both ends have sample data under them.
constexpr int32_t kGoalX = kSampleCentreX + 4000, kGoalY = kSampleCentreY + 2500;

// The display's route operations as the planner calls them, recorded and passed on.
struct DispCalls {
  // A copy of the points, since the caller's array need not outlive the call.
  std::vector<MapPoint> routePoints;
  int setRoutes = 0, clears = 0, fits = 0;
  MapRect fitRect{};
  int32_t fitLevel = 0, fitWidth = 0, fitHeight = 0;
};
// Reset by assigning a fresh DispCalls. Tests do this again after their preparation, so the counts
// cover just the step under test.
DispCalls g_calls;
// The table the display object points at while the suite runs. It must have static lifetime
// because the object keeps only its address.
DispOps g_wrapped;
// The display's own table. The recorders call through it, so it has to be set before the wrapped
// table is installed.
const DispOps* g_real = nullptr;

// Counts and copies first, then returns the real result unchanged, so the planner behaves as it
// would without the recorder.
int32_t RecordSetRoute(ModuleInterface* self, uintptr_t unused, const MapPoint* points, int32_t count, MapRect* bbox) {
  ++g_calls.setRoutes;
  g_calls.routePoints.assign(points, points + count);
  return g_real->SetRoute(self, unused, points, count, bbox);
}
int32_t RecordFit(ModuleInterface* self, int32_t minLevel, const MapRect* rect, int32_t width, int32_t height) {
  ++g_calls.fits;
  g_calls.fitLevel = minLevel;
  g_calls.fitRect = *rect;
  g_calls.fitWidth = width;
  g_calls.fitHeight = height;
  return g_real->FitToRect(self, minLevel, rect, width, height);
}
int32_t RecordClear(ModuleInterface* self, int32_t slot) {
  ++g_calls.clears;
  return g_real->ClearRoute(self, slot);
}

// Builds a route whose parts are told apart by value: point i is at (1700i, 1100i) from the start,
// with 300 more y on odd points, so five points end at (+6800, +4400). Three segments get 1000,
// 1250 and 1500 metres and kinds 2, 3 and 4. The summary's 12345 metres is deliberately not their
// sum of 3750, so a summary computed from segments would show up.
routewriter::Route SampleRoute(int points, int records, int segments) {
  routewriter::Route r;
  for (int i = 0; i < points; ++i) r.points.push_back({kStartX + 1700 * i, kStartY + 1100 * i + (i % 2) * 300});
  r.records = static_cast<uint32_t>(records);
  const char16_t* names[] = {u"출발지", u"테헤란로", u"강남대로", u"도산대로", u"도착지"};
  for (int i = 0; i < segments; ++i) {
    routewriter::Segment s;
    s.x = kStartX + 2000 * i;
    s.y = kStartY + 1500 * i;
    // The first segment carries the start's name and the last the goal's; those between cycle
    // through the three road names, so with three segments the middle one is names[2].
    s.name = i == 0 ? u"출발지" : i == segments - 1 ? u"도착지" : names[1 + i % 3];
    if (i > 0 && i < segments - 1) s.from = u"역삼", s.to = u"선릉";
    s.metres = 1000u + 250u * static_cast<uint32_t>(i);
    s.kind = static_cast<uint8_t>(2 + i);
    s.padding = 0xAB;  // the file must hold zeros here
    r.segments.push_back(s);
  }
  r.hasBounds = true;
  // The bounds are 100 wider than the start and goal, and so differ from the points' own box. A
  // test can tell from this which of the two the planner kept.
  r.minX = kStartX - 100, r.minY = kStartY - 100, r.maxX = kGoalX + 100, r.maxY = kGoalY + 100;
  r.metres = 12345, r.minutes = 75, r.toll = 1800;
  r.via1 = u"경부고속도로", r.via2 = u"테헤란로";
  return r;
}

// Reads in binary so that no byte is altered. A file that can't be opened gives an empty string
// rather than an error.
std::string FileBytes(const std::string& native) {
  std::ifstream in(native, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RoutePlannerTest : public ::testing::Test {
 protected:
  // The order matters: the server must be started before its port can be written to the registry
  // file, and that file is in place before the remote library is loaded and opened. The display
  // table is wrapped last, when the modules are there to be wrapped.
  static void SetUpTestSuite() {
    env_ = new DeviceTree();
    StartSampleMapFrame(*env_, 800, 480, &frame_, &map_);
    ASSERT_TRUE(env_->AddLibraries({"Relavo.so"}));
    SetInterfaces(*env_, kLinkUp);
    tovira_test::ServerOptions options;
    options.lifetimeMs = 300000;
    server_ = new tovira_test::TestServer(options);
    ASSERT_TRUE(server_->Start());
    char port[16];
    // The registry value is a dword in hexadecimal, so port 8080 is written as 00001f90.
    std::snprintf(port, sizeof port, "%08x", server_->port());
    env_->WriteFile("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Tovira.reg",
                    std::string("ServerHost=sz:127.0.0.1\nServerPort=dword:0x") + port + "\n");
    ASSERT_EQ(g_ModuleManager.Load(MODULE_REMOTE), 1);
    ASSERT_EQ(g_ModuleManager.Open(MODULE_REMOTE, 0), 1);
    g_real = g_ModuleManager.dispOps();
    // Copies the whole table, so operations that aren't replaced below still reach the display
    // directly.
    g_wrapped = *g_real;
    g_wrapped.SetRoute = RecordSetRoute;
    g_wrapped.FitToRect = RecordFit;
    g_wrapped.ClearRoute = RecordClear;
    g_ModuleManager.Disp->ops = &g_wrapped;
  }
  static void TearDownTestSuite() {
    // The real table goes back before the planner is cleared and the frame stopped. The check
    // covers a suite setup that ended before the table was taken.
    if (g_real) g_ModuleManager.Disp->ops = g_real;
    g_RoutePlanner.Clear();
    StopSampleMapFrame(frame_, map_);
    delete server_;
    delete env_;
  }
  void SetUp() override {
    // Ends the test here if the remote object is missing, before the lines below use the server.
    ASSERT_NE(g_ModuleManager.RA1, nullptr);
    // A test may leave the link down, so it is raised again each time.
    SetInterfaces(*env_, kLinkUp);
    // The server's log runs on through the suite; Sent() returns what comes after this mark.
    seen_ = server_->Requests().size();
    g_RoutePlanner.Clear();
    g_RoutePlanner.savePending = 0;
    g_calls = DispCalls();
    // Removing and recreating the folder also drops subfolders that a test made under route file
    // names.
    std::filesystem::remove_all(RouteDir());
    std::filesystem::create_directories(RouteDir());
    ClearMessage();
    MapPoint a{kStartX, kStartY}, b{kGoalX, kGoalY};
    g_RoutePlanner.SetStart(&a);
    g_RoutePlanner.SetGoal(&b);
  }
  // The hook is process-wide. Clearing it here covers a test that stops on a failed ASSERT while
  // it is set.
  void TearDown() override { ceplat::SetFileFaultHook(nullptr, nullptr); }

  static std::string RouteDir() { return env_->root() + "/UserData/Route"; }
  // Lists folders as well as files, which the five-file test counts on. The result is sorted
  // because directory iteration has no fixed order.
  static std::vector<std::string> RouteFiles() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(RouteDir())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static void ClearMessage() {
    g_LayoutDocument.ClosePopup(POPUP_MESSAGE);
    g_LayoutDocument.ClosePopup(POPUP_BUSY);
    // Closing the popup doesn't vouch for the widget's text, so it is emptied too; otherwise an
    // earlier message could satisfy a later check.
    g_LayoutDocument.SetWidgetText(u"System", 0, 1, u"");
  }
  // Gives the text only while popupState is 0, the state in which the message popup is up. Text
  // left in the widget under another state reads as no message.
  static std::u16string Message() {
    if (g_LayoutDocument.popupState != 0) return u"";
    CWidget* w = g_LayoutDocument.GetWidget(u"System", 0, 1);
    const char16_t* t = w ? w->GetTextPointer() : nullptr;
    return t ? t : u"";
  }
  std::vector<RecordedRequest> Sent() const {
    std::vector<RecordedRequest> all = server_->Requests();
    return std::vector<RecordedRequest>(all.begin() + static_cast<long>(seen_), all.end());
  }
  static void ScriptReply(const std::string& body) {
    Reply r;
    r.body = body;
    server_->Script("KAV03", "MRP01", r);
  }
  // A search answered by `reply`, under the busy popup as the map screen shows it.
  static uint8_t Search(const std::string& body) {
    ScriptReply(body);
    g_LayoutDocument.ShowPopup(POPUP_BUSY, nullptr, 0, 0);
    return g_RoutePlanner.SearchRoute();
  }
  // A held route from a sound reply of (N, M, S).
  static void HoldRoute(int points, int records, int segments) {
    // Failing here ends this helper only, as ASSERT returns from the function it stands in; the
    // failure is still recorded for the test.
    ASSERT_EQ(Search(routewriter::BuildReply(SampleRoute(points, records, segments))), 1);
    ClearMessage();
  }
  // Compares the held route with the writer's value. Bounds and the route's name are left to the
  // tests, because a load may replace the bounds and a search reply is not checked for a name.
  static void ExpectRoute(const routewriter::Route& r) {
    const HeldRoute& h = g_RoutePlanner.route;
    // The counts are checked with ASSERT because the loops below index the held arrays by the
    // expected sizes.
    ASSERT_EQ(h.pointCount, r.points.size());
    ASSERT_EQ(h.segmentCount, r.segments.size());
    for (size_t i = 0; i < r.points.size(); ++i) {
      EXPECT_EQ(h.points[i].x, r.points[i].x) << i;
      EXPECT_EQ(h.points[i].y, r.points[i].y) << i;
    }
    for (size_t i = 0; i < r.segments.size(); ++i) {
      EXPECT_EQ(h.segments[i].x, r.segments[i].x);
      EXPECT_EQ(std::u16string(h.segments[i].name), r.segments[i].name);
      EXPECT_EQ(std::u16string(h.segments[i].fromName), r.segments[i].from);
      EXPECT_EQ(h.segments[i].lengthMetres, r.segments[i].metres);
      EXPECT_EQ(h.segments[i].kind, r.segments[i].kind);
    }
    EXPECT_EQ(h.summary.lengthMetres, r.metres);
    EXPECT_EQ(h.summary.minutes, r.minutes);
    EXPECT_EQ(h.summary.tollWon, r.toll);
    EXPECT_EQ(std::u16string(h.summary.viaRoad1), r.via1);
  }

  // The two link states differ only in the last number of the second line.
  static constexpr const char* kLinkUp = "1 24 5\n2 6 5\n";
  static constexpr const char* kLinkDown = "1 24 5\n2 6 2\n";
  static inline DeviceTree* env_ = nullptr;
  static inline CMainFrame* frame_ = nullptr;
  static inline MapScreen* map_ = nullptr;
  static inline tovira_test::TestServer* server_ = nullptr;
  size_t seen_ = 0;
};

// ---- the search

TEST_F(RoutePlannerTest, RequestBodyIsTheFixedLayoutWithTheSampleParcels) {
  HoldRoute(5, 2, 3);
  const std::vector<RecordedRequest> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].service, "KAV03");
  const std::string& body = sent[0].body;
  ASSERT_EQ(body.size(), 404u);
  // The length is given because the text holds zero bytes, at which a plain C string would end.
  std::string expected = std::string("MRP01\x01\x01\x00\x02\x00\x00\x00", 12);
  for (MapPoint p : {MapPoint{kStartX, kStartY}, MapPoint{kGoalX, kGoalY}}) {
    ParcelId id{};
    MapRect bounds{};
    g_ModuleManager.dalOps()->LocateParcel(g_ModuleManager.Dal, 7, &p, &bounds, &id);
    // One end point takes 196 bytes: parcel id at 0, x at 12, y at 16 and a fixed run of 12 bytes
    // at 52, the rest zero. Two of them after the 12-byte head make 12 + 2 * 196 = 404.
    std::string block(196, '\0');
    std::memcpy(&block[0], &id, 8);
    std::memcpy(&block[12], &p.x, 4);
    std::memcpy(&block[16], &p.y, 4);
    block.replace(52, 12, std::string("\x00\x00\xD2\x00\x24\x49\x92\x8C\x0C\x01\x00\x00", 12));
    expected += block;
    // Without a parcel under the point the id would be zeros, and the body comparison would pass
    // without proving that an id was sent.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(&id), 8), std::string(8, '\0')) << "a sample parcel";
  }
  EXPECT_EQ(body, expected);
}

TEST_F(RoutePlannerTest, FoundRouteIsHeldShownAndFitted) {
  const routewriter::Route r = SampleRoute(5, 2, 3);
  ASSERT_EQ(Search(routewriter::BuildReply(r)), 1);
  EXPECT_EQ(g_RoutePlanner.routePresent, 1);
  ExpectRoute(r);
  const HeldRoute& h = g_RoutePlanner.route;
  // The reply's left edge is kStartX - 100 while the first point is at kStartX, so this fails if
  // the planner computes the box from the points.
  EXPECT_EQ(h.bounds.left, r.minX);  // the reply's bounds are kept
  EXPECT_EQ(h.bounds.bottom, r.maxY);
  EXPECT_EQ(h.startX, kStartX);
  EXPECT_EQ(h.goalY, kGoalY);
  EXPECT_EQ(g_calls.setRoutes, 1);
  ASSERT_EQ(g_calls.routePoints.size(), 5u);
  EXPECT_EQ(g_calls.routePoints[4].x, r.points[4].x);
  EXPECT_EQ(g_calls.fits, 1);
  EXPECT_EQ(g_calls.fitLevel, 1);
  EXPECT_EQ(g_calls.fitWidth, 480);
  EXPECT_EQ(g_calls.fitHeight, 700);
  EXPECT_EQ(g_calls.fitRect.left, r.minX);
  EXPECT_EQ(g_calls.fitRect.right, r.maxX);
  EXPECT_EQ(g_LayoutDocument.popupState == POPUP_BUSY, false) << "the busy popup is closed";
  // The pair of the last search is kept apart from the current start and goal; the save dialogue
  // takes its offered name from it.
  EXPECT_EQ(std::u16string(g_RoutePlanner.searchedStart.name), std::u16string(g_RoutePlanner.start.name));
}

TEST_F(RoutePlannerTest, NoRouteClearsTheHeldOneAndOffersThisSearchsNames) {
  HoldRoute(5, 2, 3);
  // A new goal, then a reply without points.
  PlaceRecord place{};
  place.x = kGoalX + 900;
  place.y = kGoalY;
  ceplat::CopyText(place.name, 50, u"새 도착지");
  g_RoutePlanner.SetGoalPlace(&place);
  // Reset after the new goal is set, so that the clears counted below belong to the search.
  g_calls = DispCalls();
  // Three segments but no points: the missing points alone make this "no route".
  routewriter::Route none = SampleRoute(0, 0, 3);
  EXPECT_EQ(Search(routewriter::BuildReply(none)), 0);
  EXPECT_EQ(Message(), u"탐색 실패");
  EXPECT_EQ(g_RoutePlanner.routePresent, 0);
  EXPECT_EQ(g_RoutePlanner.route.pointCount, 0);
  EXPECT_GE(g_calls.clears, 1);
  EXPECT_EQ(g_calls.setRoutes, 0);
  InputRequest* input = g_RoutePlanner.PrepareSaveInput();
  // An answered search updates the last pair even when no route was found. A failed exchange,
  // tested next, must not.
  EXPECT_EQ(std::u16string(input->text), std::u16string(g_RoutePlanner.start.name) + u"~새 도착지");
  EXPECT_EQ(std::u16string(input->title), u"경로 저장");
  EXPECT_EQ(input->maxLength, 20);
  EXPECT_EQ(g_RoutePlanner.savePending, 1);
}

TEST_F(RoutePlannerTest, FailedExchangesLeaveRoutePinsAndLastPairAsTheyWere) {
  HoldRoute(5, 2, 3);
  const routewriter::Route held = SampleRoute(5, 2, 3);
  const std::u16string searchedGoal = g_RoutePlanner.searchedGoal.name;
  PlaceRecord place{};
  place.x = kGoalX + 900;
  place.y = kGoalY;
  ceplat::CopyText(place.name, 50, u"다른 곳");
  g_RoutePlanner.SetGoalPlace(&place);

  std::string sound = routewriter::BuildReply(SampleRoute(5, 2, 3));
  routewriter::Route many = SampleRoute(5, 2, 3);
  // Only the declared count changes; the body still holds five points. 65535 points would need
  // 524280 bytes, so the count has to be checked against the received length before anything is
  // read or copied.
  many.pointCount = 65535;
  routewriter::Route manySegments = SampleRoute(5, 2, 3);
  manySegments.segmentCount = 65535;
  // The cuts follow the reply's layout: 268 bytes of head and summary, 8 per point, 144 per
  // record, 672 per segment. For (5, 2, 3) that is 268 + 40 + 288 + 2016 = 2612 bytes. "Points
  // cut" ends halfway through the third point, "records cut" inside the first record and "segments
  // cut" 28 bytes into the second segment.
  struct Case {
    const char* what;
    std::string body;
    int32_t code;
  } cases[] = {
      {"one byte short", sound.substr(0, sound.size() - 1), kNetBadReply},
      {"head cut", sound.substr(0, 31), kNetBadReply},
      {"summary cut", sound.substr(0, 100), kNetBadReply},
      {"points cut", sound.substr(0, 268 + 20), kNetBadReply},
      {"records cut", sound.substr(0, 268 + 40 + 100), kNetBadReply},
      {"segments cut", sound.substr(0, 268 + 40 + 288 + 700), kNetBadReply},
      {"65535 points in few bytes", routewriter::BuildReply(many), kNetBadReply},
      {"65535 segments in few bytes", routewriter::BuildReply(manySegments), kNetBadReply},
      {"empty", std::string(), kNetBadReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case expects the same message, so the one before must be gone first.
    ClearMessage();
    g_calls = DispCalls();
    EXPECT_EQ(Search(c.body), 0);
    EXPECT_EQ(Message(), NetworkErrorText(c.code));
    EXPECT_EQ(g_RoutePlanner.routePresent, 1);
    ExpectRoute(held);
    EXPECT_EQ(g_calls.clears, 0);
    // The goal was changed before the failed search, yet the searched pair still names the goal of
    // the held route; the new goal itself stays set.
    EXPECT_EQ(std::u16string(g_RoutePlanner.searchedGoal.name), searchedGoal);
    EXPECT_EQ(std::u16string(g_RoutePlanner.goal.name), u"다른 곳");
  }
  // The link down: no request, the link's message.
  SetInterfaces(*env_, kLinkDown);
  ClearMessage();
  // Counted right before the search, so an equal count afterwards proves that nothing was sent.
  const size_t before = server_->Requests().size();
  EXPECT_EQ(Search(sound), 0);
  EXPECT_EQ(Message(), NetworkErrorText(kNetLinkDown));
  EXPECT_EQ(server_->Requests().size(), before);
  EXPECT_EQ(g_RoutePlanner.routePresent, 1);
  ExpectRoute(held);
}

TEST_F(RoutePlannerTest, SilentServerKeepsTheRoute) {
  HoldRoute(5, 2, 3);
  // Scripted directly, as Search() can only script a reply with a body.
  Reply silent;
  silent.silent = true;
  server_->Script("KAV03", "MRP01", silent);
  g_LayoutDocument.ShowPopup(POPUP_BUSY, nullptr, 0, 0);
  EXPECT_EQ(g_RoutePlanner.SearchRoute(), 0);
  // Any message will do here; the test doesn't fix which network code a silent server ends in.
  EXPECT_FALSE(Message().empty());
  EXPECT_EQ(g_RoutePlanner.routePresent, 1);
  ExpectRoute(SampleRoute(5, 2, 3));
}

TEST_F(RoutePlannerTest, BusyLinkShowsItsMessageAndKeepsTheRoute) {
  // Another user of the shared instance (the overlay's worker) holds its turn for longer
  // than a search waits: the search gives up with the busy code, sends nothing and keeps
  // what is held.
  HoldRoute(5, 2, 3);
  const size_t before = server_->Requests().size();
  {
    // The inner block bounds the turn: it is held while the search waits and released before the
    // checks. The search runs on the same thread and must still be refused, so a turn can't be
    // entered twice.
    ExchangeTurn other(ExchangeTurn::kWaitMs);
    ASSERT_TRUE(other.held());
    ClearMessage();
    // A route of other counts than the held one, so taking it by mistake would fail ExpectRoute
    // below.
    EXPECT_EQ(Search(routewriter::BuildReply(SampleRoute(4, 1, 3))), 0);
  }
  EXPECT_EQ(Message(), NetworkErrorText(RA_BUSY));
  EXPECT_EQ(server_->Requests().size(), before);
  EXPECT_EQ(g_RoutePlanner.routePresent, 1);
  ExpectRoute(SampleRoute(5, 2, 3));
}

TEST_F(RoutePlannerTest, MissingEndPointSendsNothing) {
  g_RoutePlanner.ClearGoal();
  const size_t before = server_->Requests().size();
  EXPECT_EQ(Search(routewriter::BuildReply(SampleRoute(5, 2, 3))), 0);
  EXPECT_EQ(Message(), u"출발지/도착지가 설정되지\n않았습니다.");
  EXPECT_EQ(server_->Requests().size(), before);
}

// ---- route files

TEST_F(RoutePlannerTest, SavedFileIsTheWritersBytesAndLoadsBack) {
  HoldRoute(5, 2, 3);
  g_RoutePlanner.SaveRouteFile(u"출근길");
  ASSERT_EQ(RouteFiles(), std::vector<std::string>{"출근길.rp"});
  const std::string saved = FileBytes(RouteDir() + "/출근길.rp");
  // A route file is 384 bytes of header and info, then 672 per segment, then 8 per point: 384 +
  // 2016 + 40 = 2440 here. Records of the reply are not stored.
  ASSERT_EQ(saved.size(), 384u + 672u * 3 + 8u * 5);
  routewriter::Route r = SampleRoute(5, 2, 3);
  // The reply carried 0xAB in the padding. Expecting zeros shows that the planner does not copy
  // reply bytes through to the file.
  for (auto& s : r.segments) s.padding = 0;
  r.name = u"출근길";
  r.startX = kStartX, r.startY = kStartY, r.goalX = kGoalX, r.goalY = kGoalY;
  uint32_t date = 0;
  // The date comes from the clock, so it is taken from the saved file and put into the expected
  // one; its upper half is then checked on its own to be the current year.
  std::memcpy(&date, saved.data() + 4, 4);
  r.date = date;
  EXPECT_EQ(saved, routewriter::BuildFile(r));
  EXPECT_EQ(date >> 16, static_cast<uint32_t>(1900 + [] {
              time_t t = time(nullptr);
              tm lt{};
              localtime_r(&t, &lt);
              return lt.tm_year;
            }()));

  // Loading: a file whose bounds field is wrong gets the points' bounding box.
  r.minX = r.minY = r.maxX = r.maxY = 7;
  r.name = u"저장된 경로";
  ASSERT_TRUE(routewriter::SaveFile(RouteDir() + "/b.rp", routewriter::BuildFile(r)));
  // Read before the load, to compare with the offer after it. Preparing the input also marks a
  // save as pending, which the next line takes back.
  const std::u16string offered = g_RoutePlanner.PrepareSaveInput()->text;
  g_RoutePlanner.savePending = 0;
  // Empties the held route, so the comparison after the load can be met only by what the file
  // supplied.
  g_RoutePlanner.route = HeldRoute();
  g_calls = DispCalls();
  ASSERT_EQ(g_RoutePlanner.LoadRouteFile(RouteFilePath(g_ProfileStore.userDataFolder, u"b").c_str()), 1);
  EXPECT_EQ(g_RoutePlanner.routePresent, 1);
  ExpectRoute(r);
  int32_t minX, minY, maxX, maxY;
  // Makes the writer work out the box from the points: for these five it runs from the start to
  // (+6800, +4400).
  r.hasBounds = false;
  routewriter::Bounds(r, &minX, &minY, &maxX, &maxY);
  const HeldRoute& h = g_RoutePlanner.route;
  EXPECT_EQ(h.bounds.left, minX);
  EXPECT_EQ(h.bounds.top, minY);
  EXPECT_EQ(h.bounds.right, maxX);
  EXPECT_EQ(h.bounds.bottom, maxY);
  // The name is read from inside the file; the file itself is called b.
  EXPECT_EQ(std::u16string(h.name), u"저장된 경로");
  EXPECT_EQ(g_RoutePlanner.start.set, 1);
  EXPECT_EQ(g_RoutePlanner.start.x, kStartX);
  EXPECT_EQ(g_RoutePlanner.goal.y, kGoalY);
  EXPECT_EQ(g_calls.fits, 1);
  EXPECT_EQ(g_calls.fitWidth, 480);
  EXPECT_EQ(g_calls.fitRect.left, minX);
  // The save dialogue still offers the last search's names, not the loaded route's.
  EXPECT_EQ(std::u16string(g_RoutePlanner.PrepareSaveInput()->text), offered);
  EXPECT_NE(offered.find(u'~'), std::u16string::npos);
}

TEST_F(RoutePlannerTest, DamagedFilesAreRefusedAndTheRouteStays) {
  HoldRoute(5, 2, 3);
  const routewriter::Route held = SampleRoute(5, 2, 3);
  routewriter::Route sound = SampleRoute(4, 0, 2);
  const std::string bytes = routewriter::BuildFile(sound);
  routewriter::Route hugeS = sound, hugeN = sound, moreS = sound;
  // 0x10000000 * 672 is 0x2A00000000, whose low 32 bits are zero. A size worked out in 32 bits
  // would thus seem to fit any file.
  hugeS.segmentCount = 0x10000000;
  // 0x10000 becomes 0 when cut to 16 bits, so the count must be judged at its full width.
  hugeN.pointCount = 0x10000;
  // The file has 384 + 2 * 672 + 32 = 1760 bytes, while three segments would need 2432.
  moreS.segmentCount = 3;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"header cut", bytes.substr(0, 20)},
      {"info block cut", bytes.substr(0, 200)},
      {"segments cut", bytes.substr(0, 384 + 672 + 10)},
      {"points cut", bytes.substr(0, bytes.size() - 1)},
      {"S = 0x10000000", routewriter::BuildFile(hugeS)},
      {"N = 0x10000", routewriter::BuildFile(hugeN)},
      {"one segment more than the file holds", routewriter::BuildFile(moreS)},
      // Saved after a search answered without a route: the map would go to 124E 33N.
      {"no points", routewriter::BuildFile(SampleRoute(0, 0, 0))},
      {"segments without points", routewriter::BuildFile(SampleRoute(0, 0, 2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(routewriter::SaveFile(RouteDir() + "/x.rp", c.bytes));
    g_calls = DispCalls();
    EXPECT_EQ(g_RoutePlanner.LoadRouteFile(RouteFilePath(g_ProfileStore.userDataFolder, u"x").c_str()), 0);
    EXPECT_EQ(g_RoutePlanner.routePresent, 1);
    ExpectRoute(held);
    // The display keeps its route too: a refused file must be found out before anything is
    // cleared.
    EXPECT_EQ(g_calls.clears, 0);
  }
  // A folder named like a route file, and no file at all.
  std::filesystem::remove(RouteDir() + "/x.rp");
  std::filesystem::create_directory(RouteDir() + "/x.rp");
  EXPECT_EQ(g_RoutePlanner.LoadRouteFile(RouteFilePath(g_ProfileStore.userDataFolder, u"x").c_str()), 0);
  EXPECT_EQ(g_RoutePlanner.LoadRouteFile(RouteFilePath(g_ProfileStore.userDataFolder, u"none").c_str()), 0);
  ExpectRoute(held);
  // Texts filling their fields are read within them.
  routewriter::Route full = sound;
  // Fills the text fields with no closing zero. The loader keeps the last place for one, so fields
  // of 40, 200 and 20 characters give 39, 199 and 19.
  full.unterminated = true;
  ASSERT_TRUE(routewriter::SaveFile(RouteDir() + "/full.rp", routewriter::BuildFile(full)));
  ASSERT_EQ(g_RoutePlanner.LoadRouteFile(RouteFilePath(g_ProfileStore.userDataFolder, u"full").c_str()), 1);
  EXPECT_EQ(std::u16string(g_RoutePlanner.route.name).size(), 39u);
  EXPECT_EQ(std::u16string(g_RoutePlanner.route.segments[0].name).size(), 199u);
  EXPECT_EQ(std::u16string(g_RoutePlanner.route.summary.viaRoad2).size(), 19u);
}

TEST_F(RoutePlannerTest, SixthFileAndHostileNamesAreRefused) {
  HoldRoute(5, 2, 3);
  // Path separators, a colon, a control character, the two dot names and the empty name are
  // refused alike, with the same message.
  for (const char16_t* name : {u"../x", u"a/b", u".", u"..", u"c:d", u"a\\b", u"tab\there", u""}) {
    SCOPED_TRACE(ceplat::ToUtf8(name));
    ClearMessage();
    g_RoutePlanner.SaveRouteFile(name);
    EXPECT_EQ(Message(), u"파일명이 저장되지 않았습니다.");
    EXPECT_TRUE(RouteFiles().empty());
  }
  // "../x" would land one level above the route folder, where RouteFiles() does not look.
  EXPECT_FALSE(std::filesystem::exists(env_->root() + "/UserData/x.rp"));
  // Five files (and a folder, which does not count): the sixth is refused, even an
  // existing name.
  std::filesystem::create_directory(RouteDir() + "/dir.rp");
  // Four files and the folder make five entries. If the folder counted towards the limit, the save
  // of "e" below would be refused.
  for (const char* n : {"a", "b", "c", "d"}) g_RoutePlanner.SaveRouteFile(ceplat::FromUtf8(n).c_str());
  ASSERT_EQ(RouteFiles().size(), 5u);
  g_RoutePlanner.SaveRouteFile(u"e");
  ASSERT_EQ(RouteFiles().size(), 6u);
  const std::string before = FileBytes(RouteDir() + "/a.rp");
  ClearMessage();
  g_RoutePlanner.SaveRouteFile(u"f");
  EXPECT_EQ(Message(), u"경로 저장 최대개수(5개)를 초과하였습니다.");
  // At five files even overwriting is refused, so the count is taken without regard to the name.
  g_RoutePlanner.SaveRouteFile(u"a");
  EXPECT_EQ(RouteFiles().size(), 6u);
  EXPECT_FALSE(std::filesystem::exists(RouteDir() + "/f.rp"));
  EXPECT_EQ(FileBytes(RouteDir() + "/a.rp"), before);
}

TEST_F(RoutePlannerTest, FailedRenameKeepsTheOldFileAndSaysSo) {
  HoldRoute(5, 2, 3);
  g_RoutePlanner.SaveRouteFile(u"a");
  const std::string old = FileBytes(RouteDir() + "/a.rp");
  EXPECT_EQ(Message(), u"") << "a saved route needs no message";
  // A smaller route than the saved one, 1760 bytes against 2440, so old and new contents can't be
  // mistaken for each other.
  HoldRoute(4, 0, 2);
  // The hook lets a file step go on by returning true; here only the rename fails, after the new
  // contents have been written.
  ceplat::SetFileFaultHook([](ceplat::FileStep step, void*) { return step != ceplat::FileStep::Rename; }, nullptr);
  g_RoutePlanner.SaveRouteFile(u"a");
  ceplat::SetFileFaultHook(nullptr, nullptr);
  EXPECT_EQ(FileBytes(RouteDir() + "/a.rp"), old);
  // The folder holds nothing but the old file, so the unfinished copy was removed as well.
  EXPECT_EQ(RouteFiles(), std::vector<std::string>{"a.rp"});
  // The user hears that the route was not saved.
  EXPECT_EQ(Message(), u"경로를 저장하지 못했습니다.");
  ClearMessage();
  // Without the fault the new route replaces it.
  g_RoutePlanner.SaveRouteFile(u"a");
  EXPECT_EQ(FileBytes(RouteDir() + "/a.rp").size(), 384u + 672u * 2 + 8u * 4);
  EXPECT_EQ(Message(), u"");
}

}  // namespace

// The sample server's route search over its named roads.
TEST_F(RoutePlannerTest, SampleServerRoutesThroughNamedRoads) {
  tovira_test::ServerOptions options;
  options.lifetimeMs = 60000;
  tovira_test::TestServer sample(options);
  std::string error;
  ASSERT_TRUE(sample.LoadSample(std::string(TOVIRA_SOURCE_DIR) + "/data/sample/server", &error)) << error;
  ASSERT_TRUE(sample.Start());
  RaObject* ra = g_ModuleManager.RA1;
  // Points the shared remote object at this test's own server; the last line of the test points it
  // back for the tests that follow.
  ModuleManager::raOps(ra)->SetServer(ra, u"127.0.0.1", sample.port());
  struct Trip {
    int32_t dx, dy;
  } trips[] = {{1200, 800}, {4000, 2500}, {-9000, 6000}};
  for (const Trip& t : trips) {
    // Offsets from the start, with one goal to the west, so the box check also meets points left
    // of the first.
    SCOPED_TRACE(t.dx);
    MapPoint goal{kStartX + t.dx, kStartY + t.dy};
    g_RoutePlanner.SetGoal(&goal);
    g_LayoutDocument.ShowPopup(POPUP_BUSY, nullptr, 0, 0);
    ASSERT_EQ(g_RoutePlanner.SearchRoute(), 1) << ceplat::ToUtf8(Message());
    const HeldRoute& h = g_RoutePlanner.route;
    ASSERT_GE(h.segmentCount, 3);
    ASSERT_LE(h.segmentCount, 6);
    EXPECT_EQ(h.pointCount, h.segmentCount);
    EXPECT_EQ(std::u16string(h.segments[0].name), u"출발지");
    EXPECT_EQ(std::u16string(h.segments[h.segmentCount - 1].name), u"도착지");
    EXPECT_EQ(h.points[0].x, kStartX);
    EXPECT_EQ(h.points[h.pointCount - 1].x, goal.x);
    uint32_t metres = 0;
    // Starts from the first point rather than zero, which would stretch the box to the origin.
    MapRect box{h.points[0].x, h.points[0].y, h.points[0].x, h.points[0].y};
    for (int i = 0; i < h.pointCount; ++i) {
      box.left = std::min(box.left, h.points[i].x), box.right = std::max(box.right, h.points[i].x);
      box.top = std::min(box.top, h.points[i].y), box.bottom = std::max(box.bottom, h.points[i].y);
    }
    for (int i = 0; i < h.segmentCount; ++i) metres += h.segments[i].lengthMetres;
    EXPECT_EQ(h.bounds.left, box.left);
    EXPECT_EQ(h.bounds.bottom, box.bottom);
    EXPECT_EQ(h.summary.lengthMetres, metres);
    EXPECT_GT(metres, 0u);
    // Whole minutes at 500 metres each, rounded up: 1000 metres give 1499 / 500 = 2, and 1001 give
    // 1500 / 500 = 3.
    EXPECT_EQ(h.summary.minutes, (metres + 499) / 500);
    EXPECT_NE(h.summary.viaRoad1[0], 0);
    // First and last segments are the end points, so three segments leave one road between them
    // and a second via road is due only from four.
    if (h.segmentCount > 3) {
      EXPECT_NE(h.summary.viaRoad2[0], 0);
    }
  }
  ModuleManager::raOps(ra)->SetServer(ra, u"127.0.0.1", server_->port());
}

// The map screen's route panel: search (5,8) holds the route and enables the route
// commands; save (5,11) opens the text entry with the planner's save request.
TEST_F(RoutePlannerTest, RoutePanelSearchesAndOpensTheSaveEntry) {
  ScriptReply(routewriter::BuildReply(SampleRoute(5, 2, 3)));
  map_->OnCommand(5, 8, 0, 0);
  EXPECT_EQ(g_RoutePlanner.routePresent, 1);
  EXPECT_EQ(g_calls.setRoutes, 1);
  EXPECT_NE(g_LayoutDocument.popupState, POPUP_BUSY);
  map_->OnCommand(5, 11, 0, 0);
  MSG m;
  // The entry opens through posted messages, and handling one may post another, so the queue is
  // drained several times before the screen is looked at.
  for (int round = 0; round < 3; ++round)
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  CScreen* top = frame_->GetCurrentScreen();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->GetId(), 6);
  EXPECT_EQ(g_RoutePlanner.savePending, 1);
  EXPECT_EQ(std::u16string(g_RoutePlanner.saveInput.text),
            std::u16string(g_RoutePlanner.start.name) + u"~" + g_RoutePlanner.goal.name);
  // The frame is shared by the suite: go back to the map, drop the pending save and let the posted
  // messages run, so the next test starts on the map.
  frame_->BackToMap(0, 0);
  g_RoutePlanner.savePending = 0;
  for (int round = 0; round < 3; ++round)
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// A search answered "탐색 실패" after a found route: the route commands go off, and
// neither the save button nor a save reached otherwise writes a file without a route.
TEST_F(RoutePlannerTest, RoutePanelAfterNoRouteHasNothingToSave) {
  ScriptReply(routewriter::BuildReply(SampleRoute(5, 2, 3)));
  map_->OnCommand(5, 8, 0, 0);
  ASSERT_EQ(g_RoutePlanner.routePresent, 1);
  // Checked as enabled first, so that the disabled state after the second search is a change made
  // by that search.
  for (uint32_t w : {9u, 11u, 12u}) EXPECT_EQ(g_LayoutDocument.GetWidget(u"MapScreen", 5, w)->IsEnabled(), 1) << w;
  ScriptReply(routewriter::BuildReply(SampleRoute(0, 0, 3)));
  map_->OnCommand(5, 8, 0, 0);
  EXPECT_EQ(Message(), u"탐색 실패");
  EXPECT_EQ(g_RoutePlanner.routePresent, 0);
  for (uint32_t w : {9u, 11u, 12u}) EXPECT_EQ(g_LayoutDocument.GetWidget(u"MapScreen", 5, w)->IsEnabled(), 0) << w;
  // Sent straight to the screen, past the disabled widget, so the command itself has to refuse.
  map_->OnCommand(5, 11, 0, 0);
  MSG m;
  for (int round = 0; round < 3; ++round)
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_EQ(frame_->GetCurrentScreen(), map_) << "no save entry without a route";
  EXPECT_EQ(g_RoutePlanner.savePending, 0);
  ClearMessage();
  // Calls the planner directly, which must make its own check for a held route and not rely on the
  // panel's.
  g_RoutePlanner.SaveRouteFile(u"빈 경로");
  EXPECT_EQ(Message(), u"저장할 경로가 없습니다.");
  EXPECT_TRUE(RouteFiles().empty());
}
