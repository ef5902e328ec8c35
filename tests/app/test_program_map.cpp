// The map screen in the program: started headless as a process on the sample data,
// the sample server and a GPS on a pseudo-terminal, driven only through the test
// control (pen and keys injected, the view and widgets read back): taps recentre,
// drags move the map, the zoom buttons zoom by how long they were held, the position
// marker with its menu and the route pins, the current position and the position send,
// and the content overlay: its requests, icons, details and shut-down during a request.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/NmeaParser.h"
#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "include/MapTypes.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/TestConsole.h"
#include "tools/testserver/TestServer.h"
#include "tools/testserver/TestServer_memo.h"
#include "tools/toviractl/ControlClient.h"

namespace fs = std::filesystem;

namespace {

// Seoul, inside the sample map; then further east; then the fix lost.
const char* const kFix = "$GPRMC,083000.000,A,3730.7860,N,12701.3440,E,0.0,0.0,050109,,A";
const char* const kFix2 = "$GPRMC,083001.000,A,3730.7860,N,12701.5000,E,0.0,0.0,050109,,A";
const char* const kNoFix = "$GPRMC,083002.000,V,3730.7860,N,12701.5000,E,0.0,0.0,050109,,A";

uint32_t Le32(const std::string& body, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(body[at + i]);
  return v;
}

using programtest::Checksummed;

// The test control's "view X Y" answer.
struct View {
  int32_t x = 0, y = 0;
  double zoom = 0;
  int animating = -1, follow = -1;
  bool hasPoint = false;
  int32_t px = 0, py = 0;
};

bool ParseView(const std::string& text, View* v) {
  std::istringstream in(text);
  std::string w1, w2, w3, w4, w5;
  if (!(in >> w1 >> v->x >> v->y >> w2 >> v->zoom >> w3 >> v->animating >> w4 >> v->follow) || w1 != "centre")
    return false;
  if (in >> w5 && w5 == "point") v->hasPoint = static_cast<bool>(in >> v->px >> v->py);
  return true;
}

// The test control's "widget" answer.
struct WidgetView {
  int visible = -1, enabled = -1, state = -1;
  int left = 0, top = 0, right = 0, bottom = 0;
  std::string text;
};

bool ParseWidget(const std::string& answer, WidgetView* w) {
  std::istringstream in(answer);
  std::string a, b, c, d, e;
  if (!(in >> a >> w->visible >> b >> w->enabled >> c >> w->state >> d >> w->left >> w->top >> w->right >> w->bottom >>
        e) ||
      a != "visible")
    return false;
  std::getline(in >> std::ws, w->text);
  return true;
}

class ProgramMap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.AddBuiltDevice());
    control_ = env_.runtime() + "/control";
    tovira_test::ServerOptions options;
    options.lifetimeMs = 600000;
    options.jsonLog = env_.root() + "/server.jsonl";
    ASSERT_NO_FATAL_FAILURE(
        programtest::StartSampleServer(env_, options, TOVIRA_SOURCE_DIR "/data/sample/server", &server_));
    env_.WriteFile("net/if.txt", "1 24 5\n2 6 5\n");

    ASSERT_NO_FATAL_FAILURE(programtest::LinkGpsPort(env_, &master_, &slaveFd_));
  }

  void TearDown() override {
    if (program_) {
      TestControlAsk(control_, "close");
      program_->Wait(30000);
    }
    if (slaveFd_ >= 0) close(slaveFd_);
    if (master_ >= 0) close(master_);
  }

  // Starts the program with "hong" stored at the sample centre, zoom 9.
  void Start(uint8_t follow = 1, uint8_t postDisplay = 3, const char16_t* password = u"hong1234", double zoom = 9.0,
             MapPoint centre = MapPoint{kDefaultCentreX, kDefaultCentreY}) {
    ProfileImage img = programtest::UserProfile(u"hong", password);
    img.map.zoom = zoom;
    img.map.x = centre.x;
    img.map.y = centre.y;
    img.gps.follow = follow;
    img.misc.locationInterval = 5;
    img.screen.postDisplay = postDisplay;
    img.screen.friendPosition = 1;
    programtest::StoreProfile(env_, img);
    program_ = programtest::StartProgram(env_, control_);
    ASSERT_TRUE(Wait([&] { return Ask("started") == "1"; }, 180)) << program_->ReadRest(1000);
    ASSERT_TRUE(Wait([&] { return Ask("firstframe") != "-1"; }));
  }

  std::string Ask(const std::string& command) { return TestControlAsk(control_, command); }

  template <class Pred>
  bool Wait(Pred pred, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  View GetView(int sx = -1, int sy = -1) {
    View v;
    const std::string answer = Ask(sx < 0 ? "view" : "view " + std::to_string(sx) + " " + std::to_string(sy));
    EXPECT_TRUE(ParseView(answer, &v)) << answer;
    return v;
  }

  // The view once no animation runs and the frame has handled what was queued.
  View Settled() {
    View v;
    EXPECT_TRUE(Wait([&] {
      v = GetView();
      return v.animating == 0;
    }));
    // Commands posted meanwhile are handled before the next answer of the UI thread's state.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return GetView();
  }

  WidgetView Widget(int layer, int index, const char* page = "MapScreen") {
    WidgetView w;
    const std::string answer =
        Ask(std::string("widget ") + page + " " + std::to_string(layer) + " " + std::to_string(index));
    EXPECT_TRUE(ParseWidget(answer, &w)) << answer;
    return w;
  }

  // A pen down and up; `holdMs` between them. The frame ignores a pen up that follows
  // a pen down within 300 ms of the one before, so taps are spaced.
  void Tap(int x, int y, int holdMs = 0, int upX = -1, int upY = -1) {
    ASSERT_EQ(Ask("pen down " + std::to_string(x) + " " + std::to_string(y)), "ok");
    if (holdMs) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    ASSERT_EQ(Ask("pen up " + std::to_string(upX < 0 ? x : upX) + " " + std::to_string(upY < 0 ? y : upY)), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
  }
  void TapWidget(int layer, int index, int holdMs = 0, const char* page = "MapScreen") {
    const WidgetView w = Widget(layer, index, page);
    Tap((w.left + w.right) / 2, (w.top + w.bottom) / 2, holdMs);
  }
  void Drag(int x0, int y0, int x1, int y1) {
    ASSERT_EQ(Ask("pen down " + std::to_string(x0) + " " + std::to_string(y0)), "ok");
    for (int i = 1; i <= 4; ++i)
      ASSERT_EQ(
          Ask("pen move " + std::to_string(x0 + (x1 - x0) * i / 4) + " " + std::to_string(y0 + (y1 - y0) * i / 4)),
          "ok");
    ASSERT_EQ(Ask("pen up " + std::to_string(x1) + " " + std::to_string(y1)), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
  }

  void Send(const std::string& sentence) {
    const std::string line = Checksummed(sentence);
    ASSERT_EQ(write(master_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // The text of the message box on the page "System" when it is shown, else "".
  std::string MessageBox() {
    const WidgetView w = Widget(0, 1, "System");
    return w.visible == 1 ? w.text : std::string();
  }
  std::string LogText() const {
    std::string all;
    for (const std::u16string& t : console_.Texts()) all += ceplat::ToUtf8(t);
    return all;
  }

  // How many log texts contain `part`.
  size_t Logged(const std::u16string& part) const {
    size_t n = 0;
    for (const std::u16string& t : console_.Texts())
      if (t.find(part) != std::u16string::npos) ++n;
    return n;
  }
  // Runs `step` and waits until the overlay's worker has run once more after it.
  template <class Step>
  void AndOverlayRun(Step step) {
    const size_t before = Logged(u"ReceiveMemoMapThreadFunc end\n");
    step();
    EXPECT_TRUE(Wait([&] { return Logged(u"ReceiveMemoMapThreadFunc end\n") > before; })) << LogText();
  }

  std::vector<tovira_test::RecordedRequest> Sent(const std::string& message) const {
    std::vector<tovira_test::RecordedRequest> out;
    for (const auto& r : server_->Requests())
      if (r.message == message) out.push_back(r);
    return out;
  }
  // The overlay's "loaded L counts A B C running R" once a refresh has ended.
  std::vector<int> OverlaySettled() {
    std::vector<int> v(5, -1);
    EXPECT_TRUE(Wait([&] {
      std::istringstream in(Ask("overlay"));
      std::string a, b, c;
      if (!(in >> a >> v[0] >> b >> v[1] >> v[2] >> v[3] >> c >> v[4])) return false;
      return v[0] == 1 && v[4] == 0;
    })) << Ask("overlay")
        << LogText();
    return v;
  }
  // An item's rectangle as last drawn, with its memo id (0 for friends).
  bool Item(int list, int index, RECT* r, uint32_t* id) {
    std::istringstream in(Ask("overlay item " + std::to_string(list) + " " + std::to_string(index)));
    std::string w1, w2;
    long left, top, right, bottom;
    unsigned long long memo;
    if (!(in >> w1 >> left >> top >> right >> bottom >> w2 >> memo) || w1 != "rect") return false;
    *r = RECT{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
              static_cast<int32_t>(bottom)};
    *id = static_cast<uint32_t>(memo);
    return true;
  }
  // The first icon of a list drawn well inside the map, away from the buttons.
  bool FindIcon(int list, int skip, POINT* at, uint32_t* id = nullptr) {
    RECT r;
    uint32_t memo = 0;
    for (int i = 0; Item(list, i, &r, &memo); ++i) {
      const POINT c{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
      if (r.right == 0 || c.x < 120 || c.x > 680 || c.y < 80 || c.y > 400) continue;
      if (skip-- > 0) continue;
      *at = c;
      if (id) *id = memo;
      return true;
    }
    return false;
  }

  DeviceTree env_;
  TestConsole console_;
  std::string control_;
  std::unique_ptr<tovira_test::TestServer> server_;
  std::unique_ptr<ChildProcess> program_;
  int master_ = -1;
  int slaveFd_ = -1;
};

TEST_F(ProgramMap, TapsRecentreAndDragsMoveTheMap) {
  Start();
  // A tap: an animation, then the point that was under the pen is the centre.
  const View before = GetView(600, 300);
  ASSERT_TRUE(before.hasPoint);
  Tap(600, 300);
  View after = Settled();
  EXPECT_EQ(after.x, before.px);
  EXPECT_EQ(after.y, before.py);
  EXPECT_EQ(after.follow, 0);
  EXPECT_EQ(after.zoom, 9.0);

  // A drag: the map moves by the pen's offset (the display rounds the move and the
  // conversion apart by at most one unit, far below a pixel).
  const View under = GetView(500, 300);
  Drag(400, 240, 300, 180);
  after = Settled();
  EXPECT_NEAR(after.x, under.px, 1);
  EXPECT_NEAR(after.y, under.py, 1);
  EXPECT_NE(after.x, before.px);

  // 29 pixels in both directions is still a tap, on the point where the pen came up.
  const View tapped = GetView(429, 269);
  Drag(400, 240, 429, 269);
  after = Settled();
  EXPECT_EQ(after.x, tapped.px);
  EXPECT_EQ(after.y, tapped.py);
}

TEST_F(ProgramMap, ZoomButtonsByHoldAndKeys) {
  Start();
  struct Case {
    const char* what;
    int layer, index, holdMs;  // a widget held, or a key when index < 0
    int key;
    double zoom;
    int inEnabled, outEnabled;
  } cases[] = {
      {"zoom in tapped", 1, 8, 0, 0, 10.0, 1, 1},
      {"zoom in held 1.2 s: 13 cut to 12", 1, 8, 1200, 0, 12.0, 0, 1},
      {"'-' key", 0, -1, 0, 0x6D, 11.0, 1, 1},
      {"'+' key", 0, -1, 0, 0x6B, 12.0, 0, 1},
      {"zoom in at 12 does nothing", 1, 8, 0, 0, 12.0, 0, 1},
      {"zoom out tapped", 1, 9, 0, 0, 11.0, 1, 1},
      {"zoom out held 1.2 s", 1, 9, 1200, 0, 8.0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.index >= 0) {
      TapWidget(c.layer, c.index, c.holdMs);
    } else {
      ASSERT_EQ(Ask("key " + std::to_string(c.key) + " down"), "ok");
      ASSERT_EQ(Ask("key " + std::to_string(c.key) + " up"), "ok");
    }
    const View v = Settled();
    EXPECT_EQ(v.zoom, c.zoom);
    EXPECT_EQ(Widget(1, 8).enabled, c.inEnabled);
    EXPECT_EQ(Widget(1, 9).enabled, c.outEnabled);
  }
}

TEST_F(ProgramMap, MapButtonsOpenTheirScreensAndAnUnknownScreenIsLogged) {
  Start();
  // The search and lists buttons open their screens; back from each, the map is on top.
  struct Case {
    int layer, index, id;
  } cases[] = {{1, 2, 1}, {1, 4, 11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    TapWidget(c.layer, c.index);
    const std::string prefix = "id " + std::to_string(c.id) + " ";
    EXPECT_TRUE(Wait([&] { return Ask("screen").rfind(prefix, 0) == 0; })) << Ask("screen");
    ASSERT_EQ(Ask("command 104 0 0"), "ok");
    EXPECT_TRUE(Wait([&] { return Ask("screen").rfind("id 0 ", 0) == 0; })) << Ask("screen");
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
  }
  // An id no screen has is logged and the map stays.
  ASSERT_EQ(Ask("command 101 9 0"), "ok");
  EXPECT_TRUE(console_.WaitForPart(u"ChangeScreen(9): no screen of that id in this version\n", 10000)) << LogText();
  EXPECT_EQ(Ask("screen").rfind("id 0 ", 0), 0u) << Ask("screen");
  // The settings button opens the settings screen; back from it, the map is on top.
  TapWidget(1, 5);
  EXPECT_TRUE(Wait([&] { return Ask("screen").rfind("id 16 ", 0) == 0; })) << Ask("screen");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (Ask("popup").rfind("shown 1 kind 0", 0) == 0) {  // a status message the server did not give
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    ASSERT_EQ(Ask("popup-button 0"), "ok");
    EXPECT_TRUE(Wait([&] { return Ask("popup") == "shown 0"; }));
  }
  ASSERT_EQ(Ask("command 104 0 0"), "ok");
  EXPECT_TRUE(Wait([&] { return Ask("screen").rfind("id 0 ", 0) == 0; })) << Ask("screen");
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  // The position marker's "write a post here" asks for the post editor (4).
  TapWidget(1, 6);
  TapWidget(4, 0);  // the marker in the middle: its menu
  ASSERT_TRUE(Wait([&] { return Widget(4, 3).visible == 1; })) << LogText();
  TapWidget(4, 3);
  EXPECT_TRUE(Wait([&] { return Ask("screen").rfind("id 4 ", 0) == 0; })) << Ask("screen");
  ASSERT_EQ(Ask("command 104 0 0"), "ok");
  EXPECT_TRUE(Wait([&] { return Ask("screen").rfind("id 0 ", 0) == 0; })) << Ask("screen");
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  EXPECT_EQ(Widget(4, 0).visible, 0);
  EXPECT_EQ(Widget(1, 6).state, 0);
  // The next tap still pans.
  const View before = GetView(600, 300);
  Tap(600, 300);
  const View after = Settled();
  EXPECT_EQ(after.x, before.px);
  EXPECT_EQ(after.y, before.py);
}

// The test control's "gdi" tells the objects the program holds, kind by kind; going
// to the search and lists screens and back again leaves none behind, however often.
TEST_F(ProgramMap, GdiCountsTellTheHeldObjectsAndScreenVisitsLeaveNoneBehind) {
  Start();
  OverlaySettled();
  const auto counts = [&] {
    std::istringstream in(Ask("gdi"));
    std::vector<std::pair<std::string, long>> out;
    std::string word;
    long n = 0;
    while (in >> word >> n) out.emplace_back(word, n);
    return out;
  };
  const auto visits = [&] {
    const struct { int index, screen; } buttons[] = {{2, 1}, {4, 11}};  // the search and lists buttons
    for (const auto& b : buttons) {
      TapWidget(1, b.index);
      const std::string prefix = "id " + std::to_string(b.screen) + " ";
      ASSERT_TRUE(Wait([&] { return Ask("screen").rfind(prefix, 0) == 0; })) << Ask("screen");
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      ASSERT_EQ(Ask("command 104 0 0"), "ok");
      ASSERT_TRUE(Wait([&] { return Ask("screen").rfind("id 0 ", 0) == 0; })) << Ask("screen");
      std::this_thread::sleep_for(std::chrono::milliseconds(350));
    }
  };

  const auto held = counts();
  ASSERT_EQ(held.size(), 6u) << Ask("gdi");
  const char* const kinds[] = {"total", "dcs", "bitmaps", "pens", "brushes", "fonts"};
  long sum = 0;
  for (size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(held[i].first, kinds[i]);
    if (i > 0) sum += held[i].second;
  }
  EXPECT_EQ(held[0].second, sum);
  EXPECT_GT(held[0].second, 0);  // at least the frame's back buffer and its DC

  // The first visits may load what the screens keep; later ones come back to the same.
  ASSERT_NO_FATAL_FAILURE(visits());
  OverlaySettled();
  std::vector<std::pair<std::string, long>> settled;
  EXPECT_TRUE(Wait([&] {
    settled = counts();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return counts() == settled;
  }));
  for (int round = 0; round < 3; ++round) ASSERT_NO_FATAL_FAILURE(visits());
  std::string last;
  EXPECT_TRUE(Wait([&] {
    last = Ask("gdi");
    return counts() == settled;
  })) << last;
}

TEST_F(ProgramMap, PositionMarkerMenuAndRoutePins) {
  Start();
  const std::string area = Widget(1, 10).text;
  // The marker mode: the marker in the middle, the toggle's image state 2.
  TapWidget(1, 6);
  WidgetView marker = Widget(4, 0);
  const WidgetView home = marker;
  EXPECT_EQ(marker.visible, 1);
  EXPECT_EQ(Widget(1, 6).state, 2);
  // Dragged 100 px to the right, it keeps the dropped rectangle.
  const int mx = (marker.left + marker.right) / 2, my = (marker.top + marker.bottom) / 2;
  Drag(mx, my, mx + 100, my);
  marker = Widget(4, 0);
  EXPECT_EQ(marker.left, home.left + 100);
  EXPECT_EQ(marker.top, home.top);
  EXPECT_EQ(Widget(4, 1).visible, 0);
  // Pressed: the map recentres on the point under its anchor, the marker is back in the middle.
  const View under = GetView(400 + 100, 240);
  TapWidget(4, 0);
  View v = Settled();
  EXPECT_EQ(v.x, under.px);
  EXPECT_EQ(v.y, under.py);
  marker = Widget(4, 0);
  EXPECT_EQ(marker.left, home.left);
  EXPECT_EQ(marker.top, home.top);
  // Pressed again: the menu. Start here.
  TapWidget(4, 0);
  ASSERT_EQ(Widget(4, 1).visible, 1);
  TapWidget(4, 1);
  WidgetView startPin = Widget(0, 4);
  EXPECT_EQ(startPin.visible, 1);
  EXPECT_EQ(Widget(4, 0).visible, 0);
  EXPECT_EQ(Widget(1, 6).state, 0);
  // The goal elsewhere, through the menu again.
  Tap(600, 300);
  Settled();
  TapWidget(1, 6);
  TapWidget(4, 0);
  ASSERT_EQ(Widget(4, 2).visible, 1);
  TapWidget(4, 2);
  EXPECT_EQ(Widget(0, 5).visible, 1);
  // The route panel names both by the area.
  TapWidget(1, 3);
  const std::string centreArea = Widget(1, 10).text;
  EXPECT_EQ(Widget(5, 1).visible, 1);
  EXPECT_EQ(Widget(5, 1).text, area);
  EXPECT_EQ(Widget(5, 4).text, centreArea);
  EXPECT_FALSE(area.empty());
  EXPECT_EQ(Widget(0, 5).left, Widget(4, 0).left + 4) << "the goal pin stands on the map centre";
  // The start pin dragged 90 px left: the start is the point under its anchor, so the pin
  // stays where it was dropped after the redraw.
  startPin = Widget(0, 4);
  const int px = (startPin.left + startPin.right) / 2, py = (startPin.top + startPin.bottom) / 2;
  Drag(px, py, px - 90, py);
  const WidgetView dropped = Widget(0, 4);
  EXPECT_NEAR(dropped.left, startPin.left - 90, 1);
  EXPECT_NEAR(dropped.top, startPin.top, 1);
  // The route search goes to the server after the link check.
  TapWidget(5, 8);
  EXPECT_TRUE(Wait([&] { return Sent("MRP01").size() == 1; })) << LogText();
  EXPECT_TRUE(Wait([&] { return Ask("popup").rfind("shown 1 kind 1", 0) != 0; })) << Ask("popup");
  // Closing the panel clears start and goal.
  TapWidget(5, 13);
  EXPECT_TRUE(Wait([&] { return Widget(0, 4).visible == 0 && Widget(0, 5).visible == 0; })) << LogText();
  EXPECT_EQ(Widget(1, 2).visible, 1);
}

TEST_F(ProgramMap, CurrentPositionFollowAndPositionSend) {
  Start(2);
  ASSERT_EQ(Ask("loggedin"), "1");
  ASSERT_TRUE(console_.WaitForPart(u"GPS port[COM5:] opened", 60000));
  const MapPoint first = programtest::ParsedFix(kFix);
  Send(kFix);
  ASSERT_TRUE(Wait([&] { return Widget(1, 0).enabled == 1; })) << LogText();
  // The current position button: the centre is the GPS position, the map follows.
  TapWidget(1, 0);
  View v = Settled();
  EXPECT_EQ(v.x, first.x);
  EXPECT_EQ(v.y, first.y);
  EXPECT_EQ(v.follow, 1);
  const MapPoint second = programtest::ParsedFix(kFix2);
  Send(kFix2);
  EXPECT_TRUE(Wait([&] {
    v = GetView();
    return v.x == second.x && v.y == second.y;
  })) << v.x
      << " " << v.y;

  // The overlay's next post request is answered late: its worker holds the link while
  // the position goes out below, and the send waits for its turn on the link instead of
  // failing (or cutting the worker's connection).
  tovira_test::Reply late;
  late.useHandlerBody = true;
  late.delayMs = 4000;
  server_->Script("KAV01", "MME01", late);
  const size_t areasBefore = Sent("MME01").size();
  ASSERT_EQ(Ask("command 109 2 0"), "ok");  // back to the map, the others' posts asked again
  ASSERT_TRUE(Wait([&] { return Sent("MME01").size() > areasBefore; })) << LogText();

  // The marker's point sent as the position (the feed is quiet after one more fix).
  TapWidget(1, 6);
  TapWidget(4, 0);
  TapWidget(4, 4);
  ASSERT_EQ(MessageBox(), "이 위치를 내 위치로 전송하시겠습니까?");
  TapWidget(0, 3, 0, "System");  // button 1 of the box
  ASSERT_TRUE(Wait([&] { return MessageBox() == "내 위치정보를 전송하였습니다."; })) << MessageBox();
  std::string sent;
  for (const auto& r : server_->Requests())
    if (r.message == "ZEF04") sent = r.body;
  ASSERT_GE(sent.size(), 18u);
  // The marker's anchor is the screen centre: its map point went out.
  const View centre = GetView(400, 240);
  EXPECT_EQ(static_cast<int32_t>(Le32(sent, 10)), centre.px);
  EXPECT_EQ(static_cast<int32_t>(Le32(sent, 14)), centre.py);
  TapWidget(0, 2, 0, "System");  // its OK
  // The late reply still reached the overlay.
  EXPECT_GT(OverlaySettled()[2], 0);

  // The fix lost: the button says the position is not known, the position send fails.
  Send(kNoFix);
  ASSERT_TRUE(Wait([&] { return Ask("gps").rfind("0 ", 0) == 0; }));
  TapWidget(1, 0);
  EXPECT_TRUE(Wait([&] { return MessageBox() == "현재 위치를 알 수 없습니다."; })) << MessageBox();
  TapWidget(0, 2, 0, "System");  // its OK
  TapWidget(1, 6);
  TapWidget(4, 0);
  TapWidget(4, 4);
  TapWidget(0, 3, 0, "System");
  EXPECT_TRUE(Wait([&] { return MessageBox() == "내 위치 정보 전송에 실패하였습니다."; })) << MessageBox();
}

TEST_F(ProgramMap, OverlayShowsTheServersPostsAndFriendsAndOpensTheirDetails) {
  Start();
  std::vector<int> o = OverlaySettled();
  // One request of each list at start-up, for twice the view, with the session.
  const auto areas = Sent("MME01");
  ASSERT_EQ(areas.size(), 1u);
  ASSERT_GE(areas[0].body.size(), 26u);
  EXPECT_NE(Le32(areas[0].body, 6), 0u);
  EXPECT_EQ(Sent("MPS01").size(), 1u);
  // The others' posts are those the server holds in that rectangle.
  tovira_test::SampleMemos memos;
  std::string error;
  ASSERT_TRUE(tovira_test::SampleMemosFromFolder(TOVIRA_SOURCE_DIR "/data/sample/server",
                                                 TOVIRA_TESTBIN_DIR "/../sample/server/pictures", &memos, &error))
      << error;
  const int32_t x1 = static_cast<int32_t>(Le32(areas[0].body, 10)), y1 = static_cast<int32_t>(Le32(areas[0].body, 14));
  const int32_t x2 = static_cast<int32_t>(Le32(areas[0].body, 18)), y2 = static_cast<int32_t>(Le32(areas[0].body, 22));
  EXPECT_LT(x1, x2);
  EXPECT_GT(y1, y2);
  int inside = 0;
  for (const auto& [key, post] : memos.posts)
    if (!post.deleted && post.x >= x1 && post.x <= x2 && post.y <= y1 && post.y >= y2) ++inside;
  EXPECT_GT(inside, 0);
  EXPECT_EQ(o[2], inside);
  EXPECT_GT(o[3], 0) << "hong's friends near the sample centre";

  // The icons as drawn. A post's image state is its icon number's fill (green when
  // highlighted), square without pictures and round with them; a friend is an orange
  // disc. Probed at icons in the middle of the map that no other icon overlaps.
  const std::string png = env_.root() + "/overlay.png";
  ASSERT_EQ(Ask("surface " + png), "ok");
  RgbImage shot;
  ASSERT_TRUE(ReadPngImage(png, &shot, &error)) << error;
  struct Drawn {
    int list;
    RECT r;
    uint32_t id, user;
  };
  std::vector<Drawn> drawn;
  for (int list = 0; list < 3; ++list) {
    for (int i = 0;; ++i) {
      std::istringstream in(Ask("overlay item " + std::to_string(list) + " " + std::to_string(i)));
      std::string w1, w2, w3;
      Drawn d{list, {}, 0, 0};
      long l, t, r, b;
      if (!(in >> w1 >> l >> t >> r >> b >> w2 >> d.id >> w3 >> d.user) || w1 != "rect") break;
      d.r = RECT{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r), static_cast<int32_t>(b)};
      if (r != 0) drawn.push_back(d);
    }
  }
  const char* const kFills[] = {"3CA0F0", "E53935", "8E24AA", "FB8C00", "00897B",
                                "6D4C41", "D81B60", "3949AB", "C0CA33", "546E7A"};
  auto near = [](const uint8_t* px, const std::string& hex) {
    const long v = std::stol(hex, nullptr, 16);
    const int want[3] = {static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
    for (int c = 0; c < 3; ++c)
      if (std::abs(px[c] - want[c]) > 8) return false;
    return true;
  };
  int probedPosts = 0, probedFriends = 0;
  for (const Drawn& d : drawn) {
    const POINT c{(d.r.left + d.r.right) / 2, (d.r.top + d.r.bottom) / 2};
    if (c.x < 120 || c.x > 680 || c.y < 80 || c.y > 400) continue;
    bool alone = true;
    for (const Drawn& e : drawn)
      if (&e != &d && e.r.left < d.r.right && d.r.left < e.r.right && e.r.top < d.r.bottom && d.r.top < e.r.bottom)
        alone = false;
    if (!alone) continue;
    const uint8_t* centrePx = shot.At(c.x, c.y);
    const uint8_t* cornerPx = shot.At(d.r.left, d.r.top);
    if (d.list == 2) {
      EXPECT_TRUE(near(centrePx, "FFA000")) << "friend " << d.user;
      ++probedFriends;
      continue;
    }
    if (d.list != 1) continue;
    const auto post = memos.posts.find({d.user, d.id});
    ASSERT_NE(post, memos.posts.end());
    ASSERT_GE(post->second.icon, 2);
    ASSERT_LE(post->second.icon, 11);
    SCOPED_TRACE("post " + std::to_string(d.id) + " icon " + std::to_string(post->second.icon));
    EXPECT_TRUE(near(centrePx, kFills[post->second.icon - 2]));
    // Square icons have their border in the corner; round ones leave the map there.
    EXPECT_EQ(near(cornerPx, "3C3C3C"), post->second.pictures.empty());
    ++probedPosts;
  }
  EXPECT_GT(probedPosts, 0);
  EXPECT_GT(probedFriends, 0);
  EXPECT_EQ(Logged(u"tga size error"), 0u) << "every image state is in the icons' pictures";

  // Down on one icon, up on another: nothing opens.
  POINT a{}, b{};
  ASSERT_TRUE(FindIcon(1, 0, &a));
  ASSERT_TRUE(FindIcon(2, 0, &b));
  Tap(a.x, a.y, 0, b.x, b.y);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Sent("MME17").size(), 0u);
  EXPECT_EQ(Sent("MPS04").size(), 0u);

  // A friend pressed and released: the friend's summary, in the info popup.
  ASSERT_TRUE(FindIcon(2, 0, &b));
  uint32_t friendUser = 0;
  for (const Drawn& d : drawn)
    if (d.list == 2 && (d.r.left + d.r.right) / 2 == b.x && (d.r.top + d.r.bottom) / 2 == b.y) friendUser = d.user;
  Tap(b.x, b.y);
  ASSERT_TRUE(Wait([&] { return Sent("MPS04").size() == 1; })) << LogText();
  EXPECT_EQ(Le32(Sent("MPS04")[0].body, 10), friendUser);
  ASSERT_TRUE(Wait([&] { return Widget(2, 10).visible == 1; })) << LogText();
  EXPECT_FALSE(Widget(2, 4).text.empty());
  EXPECT_EQ(Widget(2, 4).text.find(" / ["), std::string::npos);
  // Back to the map (no refetch): the popup closes, the icons stay.
  ASSERT_EQ(Ask("command 109 0 0"), "ok");
  ASSERT_TRUE(Wait([&] { return Widget(1, 6).visible == 1; })) << LogText();

  // Another user's post pressed and released: its preview, in the info popup.
  ASSERT_TRUE(FindIcon(1, 0, &a));
  Tap(a.x, a.y);
  ASSERT_TRUE(Wait([&] { return Sent("MME17").size() == 1; })) << LogText();
  // (Icons may overlap: the one on top was asked for, a post of another user.)
  const std::string key = Sent("MME17")[0].body;
  EXPECT_NE(Le32(key, 6), 0u);
  EXPECT_EQ(memos.posts.count({Le32(key, 6), Le32(key, 10)}), 1u);
  ASSERT_TRUE(Wait([&] { return Widget(2, 4).text.find(" / [") != std::string::npos; })) << Widget(2, 4).text;
  EXPECT_EQ(Widget(2, 10).visible, 1);
  EXPECT_EQ(Widget(1, 6).visible, 0);
}

TEST_F(ProgramMap, OverlayFollowsTheDisplaySettingAndTheLogin) {
  // Display mode 4: no post list is asked for; friends still are.
  Start(1, 4);
  std::vector<int> o = OverlaySettled();
  EXPECT_EQ(Sent("MME01").size(), 0u);
  EXPECT_EQ(Sent("MPS01").size(), 1u);
  EXPECT_EQ(o[2], 0);
  TestControlAsk(control_, "close");
  EXPECT_EQ(program_->Wait(30000), 0);
  program_.reset();

  // Not logged in: the posts are asked for with session 0, no friends.
  const size_t friendsBefore = Sent("MPS01").size();
  Start(1, 3, u"");
  ASSERT_EQ(Ask("loggedin"), "0");
  Drag(400, 240, 300, 240);
  ASSERT_TRUE(Wait([&] { return Sent("MME01").size() == 1; })) << LogText();
  OverlaySettled();
  EXPECT_EQ(Le32(Sent("MME01")[0].body, 6), 0u);
  EXPECT_EQ(Sent("MPS01").size(), friendsBefore);
}

TEST_F(ProgramMap, OverlayAsksAgainOnlyBeyondItsAreaAndNotBelowZoomSix) {
  Start(1, 3, u"hong1234", 5.0);
  ASSERT_TRUE(Wait([&] { return Logged(u"ReceiveMemoMapThreadFunc end\n") >= 1; })) << LogText();
  // At zoom 5 nothing is asked for or drawn, also after a drag.
  AndOverlayRun([&] { Drag(400, 240, 200, 240); });
  EXPECT_EQ(Sent("MME01").size(), 0u);
  EXPECT_EQ(Sent("MPS01").size(), 0u);
  std::vector<int> o = OverlaySettled();
  EXPECT_EQ(o[1] + o[2] + o[3], 0);

  // At zoom 6 the lists are asked for, for twice the view.
  AndOverlayRun([&] {
    ASSERT_EQ(Ask("key 107 down"), "ok");
    ASSERT_EQ(Ask("key 107 up"), "ok");
  });
  EXPECT_EQ(Settled().zoom, 6.0);
  OverlaySettled();
  ASSERT_EQ(Sent("MME01").size(), 1u);
  ASSERT_EQ(Sent("MPS01").size(), 1u);

  // Drags adding up to less than half a screen in each direction ask nothing more ...
  AndOverlayRun([&] { Drag(400, 240, 300, 180); });
  AndOverlayRun([&] { Drag(400, 240, 300, 180); });
  EXPECT_EQ(Sent("MME01").size(), 1u);
  EXPECT_EQ(Sent("MPS01").size(), 1u);
  // ... one that takes the view beyond it asks once.
  AndOverlayRun([&] { Drag(400, 240, 150, 240); });
  OverlaySettled();
  EXPECT_EQ(Sent("MME01").size(), 2u);
  EXPECT_EQ(Sent("MPS01").size(), 2u);
}

TEST_F(ProgramMap, CloseDuringAPostDetailRequestEndsCleanly) {
  tovira_test::Reply silent;
  silent.silent = true;
  server_->Script("KAV01", "MME17", silent);
  Start();
  OverlaySettled();
  POINT a{};
  ASSERT_TRUE(FindIcon(1, 0, &a));
  Tap(a.x, a.y);
  ASSERT_TRUE(Wait([&] { return Sent("MME17").size() == 1; })) << LogText();
  ASSERT_EQ(Ask("close"), "ok");
  EXPECT_EQ(program_->Wait(30000), 0) << program_->ReadRest(1000);
  program_.reset();
}

// An own post removed on the server goes from the device at the lists screen's
// synchronisation; back on the map (which fetches nothing then) its icon is still there.
// Pressed, it shows that the post cannot be read, the busy popup goes, the icon is
// dropped, and the pen reaches the map again.
TEST_F(ProgramMap, RemovedOwnPostsIconSaysSoAndLeavesThePenFree) {
  constexpr uint32_t kHong = 1001, kRemoved = 1767000001, kKept = 1767000002;
  auto memos = std::make_shared<tovira_test::SampleMemos>();
  std::string error;
  ASSERT_TRUE(tovira_test::SampleMemosFromFolder(TOVIRA_SOURCE_DIR "/data/sample/server",
                                                 TOVIRA_TESTBIN_DIR "/../sample/server/pictures", memos.get(), &error))
      << error;
  ASSERT_EQ(memos->posts.count({kHong, kRemoved}), 1u);
  ASSERT_EQ(memos->posts.count({kHong, kKept}), 1u);
  server_->ServeMemos(memos);
  // Between hong's two posts, own posts only.
  const auto& a = memos->posts.at({kHong, kRemoved});
  const auto& b = memos->posts.at({kHong, kKept});
  Start(0, 1, u"hong1234", 9.0, MapPoint{(a.x + b.x) / 2, (a.y + b.y) / 2});
  ASSERT_EQ(Ask("loggedin"), "1");
  EXPECT_EQ(OverlaySettled()[1], 0) << "the device holds no post yet";

  // The lists screen's synchronisation; `back` leaves it.
  const View centre = GetView();
  auto synchronise = [&](const std::string& back) {
    ASSERT_EQ(Ask("open 11 " + std::to_string(centre.x) + " " + std::to_string(centre.y)), "ok");
    ASSERT_TRUE(Wait([&] { return Ask("screen").rfind("id 11 ", 0) == 0 && Ask("popup") == "shown 0"; }, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    ASSERT_EQ(Ask("tap 2 5"), "ok");
    ASSERT_TRUE(Wait([&] { return Ask("popup").find("동기화를 하시겠습니까?") != std::string::npos; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    ASSERT_EQ(Ask("popup-button 1"), "ok");
    ASSERT_TRUE(Wait([&] { return Ask("popup").find("동기화에 성공하였습니다.") != std::string::npos; }, 30))
        << Ask("popup");
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    ASSERT_EQ(Ask("popup-button 0"), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    ASSERT_EQ(Ask(back), "ok");
    ASSERT_TRUE(Wait([&] { return Ask("screen").rfind("id 0 ", 0) == 0; })) << Ask("screen");
  };
  // The first brings both posts to the device; back to the map with the own posts asked again.
  ASSERT_NO_FATAL_FAILURE(synchronise("command 109 1 0"));
  ASSERT_TRUE(Wait([&] { return OverlaySettled()[1] == 2; })) << Ask("overlay");

  // Removed on the server; the second synchronisation removes it from the device, and
  // the lists screen's back button leaves the map's lists as they were.
  server_->WithState([&](tovira_test::SampleState&) { memos->posts.at({kHong, kRemoved}).deleted = true; });
  ASSERT_NO_FATAL_FAILURE(synchronise("tap 1 1"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(OverlaySettled()[1], 2) << "nothing refetched the own posts";

  // The removed post's icon pressed.
  RECT r{};
  uint32_t id = 0;
  int index = 0;
  while (Item(0, index, &r, &id) && id != kRemoved) ++index;
  ASSERT_EQ(id, kRemoved);
  ASSERT_NE(r.right, 0) << "drawn on the map";
  const int ix = (r.left + r.right) / 2, iy = (r.top + r.bottom) / 2;
  ASSERT_EQ(Ask("pen down " + std::to_string(ix) + " " + std::to_string(iy)), "ok");
  ASSERT_EQ(Ask("pen up " + std::to_string(ix) + " " + std::to_string(iy)), "ok");
  EXPECT_TRUE(Wait([&] { return Ask("popup") == "shown 1 kind 0 buttons 0 text 포스트를 읽을 수 없습니다."; }))
      << Ask("popup");
  EXPECT_TRUE(Wait([&] { return OverlaySettled()[1] == 1; })) << Ask("overlay");
  ASSERT_TRUE(Item(0, 0, &r, &id));
  EXPECT_EQ(id, kKept);
  EXPECT_EQ(Widget(1, 6).visible, 1) << "no info popup over the map's buttons";

  // The message answered, the pen pans the map again.
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  ASSERT_EQ(Ask("popup-button 0"), "ok");
  EXPECT_TRUE(Wait([&] { return Ask("popup") == "shown 0"; })) << Ask("popup");
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  const View before = GetView(600, 300);
  Tap(600, 300);
  const View after = Settled();
  EXPECT_EQ(after.x, before.px);
  EXPECT_EQ(after.y, before.py);
}

}  // namespace
