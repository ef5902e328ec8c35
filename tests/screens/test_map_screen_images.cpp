// The map screen's expected images with what lies over the map: the program started
// headless on the real libraries and the sample data against the sample server, logged
// in as "hong" at the sample centre, for each screen size the sample skins serve.
// - "MapScreen-overlay": the content overlay once fetched: the posts of other users and
//   hong's friends the sample server holds around the view, each with its icon.
// - "MapScreen-pins": then, driven by pen through the test control, the start pin and
//   the goal pin set through the position marker's menu at two points, the map moved
//   on to a third (a pin set from the menu puts the map in its route mode, where the
//   overlay's icons are hidden).
// - "MapScreen-marker": then the position marker shown and dragged aside.
// - "MapScreen-route": on a fresh start, the route the sample server finds between a
//   start pin at the centre and a goal pin further on (start, road, goal), searched on
//   the route panel: every leg drawn, both pins below the panel.
// The sample server's content is fixed and the pictures are taken once the overlay's
// worker has ended and two window surfaces in a row agree. TOVIRA_UPDATE_EXPECTED=1
// rewrites the stored images from this run; the tolerance is that of the other screens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ProfileStore.h"
#include "ceplat/Types.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/TestConsole.h"
#include "tools/testserver/TestServer.h"
#include "tools/toviractl/ControlClient.h"

namespace {

struct Size {
  const char* screen;
  int w, h;
};
void PrintTo(const Size& s, std::ostream* out) { *out << s.screen; }

std::string Expected(const std::string& name) {
  return std::string(TOVIRA_SOURCE_DIR) + "/tests/screens/expected/" + name;
}

class MapScreenImages : public programtest::ProgramTest<::testing::TestWithParam<Size>> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LayDevice());
    ASSERT_NO_FATAL_FAILURE(StartServer());
    // hong at the sample centre, zoom 9, all posts and the friends shown, the map not
    // following a GPS (there is none).
    ProfileImage img = programtest::UserProfile(u"hong", u"hong1234");
    img.screen.postDisplay = 3;
    img.screen.friendPosition = 1;
    programtest::StoreProfile(env_, img);
  }

  void TearDown() override { CloseIfRunning(); }

  template <class Pred>
  bool Wait(Pred pred, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The overlay's lists loaded and its worker ended: "loaded 1 counts A B C running 0".
  std::string OverlaySettled() {
    std::string answer;
    Wait([&] {
      answer = Ask("overlay");
      return answer.rfind("loaded 1 ", 0) == 0 && answer.size() > 10 &&
             answer.compare(answer.size() - 10, 10, " running 0") == 0;
    });
    return answer;
  }

  // No animation runs, and what the pen queued has been handled.
  void ViewSettled() {
    EXPECT_TRUE(Wait([&] { return Ask("view").find(" animating 0 ") != std::string::npos; }, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // A pen down and up, apart from the one before by more than the frame's double-tap time.
  void Pen(int x, int y) {
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    ASSERT_EQ(Ask("pen down " + std::to_string(x) + " " + std::to_string(y)), "ok");
    ASSERT_EQ(Ask("pen up " + std::to_string(x) + " " + std::to_string(y)), "ok");
  }
  void TapWidget(int layer, int widget) { ASSERT_EQ(Tap(layer, widget), "ok"); }
  bool Visible(int layer, int widget) { return ProgramTest::Visible("MapScreen", layer, widget); }
  // The widget's rectangle from its readback.
  bool WidgetRect(const std::string& page, int layer, int widget, RECT* r) {
    std::istringstream in(Widget(page, layer, widget));
    std::string word;
    int v, e, st;
    return static_cast<bool>(in >> word >> v >> word >> e >> word >> st >> word >> r->left >> r->top >> r->right >>
                             r->bottom);
  }

  // A pin through the marker's menu at the map centre: the marker mode, the marker
  // pressed for its menu, then the menu's start (1) or goal (2) button.
  void PinAtCentre(int button) {
    TapWidget(1, 6);
    ASSERT_TRUE(Wait([&] { return Visible(4, 0); }, 10));
    TapWidget(4, 0);
    ASSERT_TRUE(Wait([&] { return Visible(4, button); }, 10));
    TapWidget(4, button);
    ASSERT_TRUE(Wait([&] { return Visible(0, 3 + button); }, 10));
  }

  ::testing::AssertionResult Matches(const std::string& what, const Size& s) {
    const std::string name = "MapScreen-" + what + "-" + s.screen + ".png";
    const std::string png = env_.Native(name);
    if (!SettledSurface(png)) return ::testing::AssertionFailure() << "the surface of " << name << " never settled";
    return MatchesExpectedImage(png, Expected(name), {16, static_cast<size_t>(s.w) * s.h / 2000});
  }
};

TEST_P(MapScreenImages, OverlayIconsRoutePinsAndMarker) {
  const Size s = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(s.screen));
  ASSERT_TRUE(Wait([&] { return Ask("loggedin") == "1"; }));

  // The overlay: others' posts and friends around the sample centre (hong has no posts
  // on this device).
  std::string overlay = OverlaySettled();
  ASSERT_EQ(overlay.rfind("loaded 1 ", 0), 0u) << overlay << "\n" << program_->ReadRest(1000);
  std::istringstream counts(overlay);
  std::string w1, w2;
  int loaded = 0, own = -1, web = -1, friends = -1;
  ASSERT_TRUE(counts >> w1 >> loaded >> w2 >> own >> web >> friends) << overlay;
  EXPECT_EQ(own, 0);
  EXPECT_GT(web, 0) << overlay;
  EXPECT_GT(friends, 0) << overlay;
  ViewSettled();
  EXPECT_TRUE(Matches("overlay", s));

  // The start pin at the centre, the goal pin at a point tapped to the lower right. (Once
  // a pin is set the icons are hidden, so these taps pan and open no post.)
  ASSERT_NO_FATAL_FAILURE(PinAtCentre(1));
  Pen(s.w * 3 / 4, s.h * 2 / 3);
  ViewSettled();
  ASSERT_NO_FATAL_FAILURE(PinAtCentre(2));
  Pen(s.w * 2 / 5, s.h * 2 / 5);
  ViewSettled();
  EXPECT_TRUE(Visible(0, 4));
  EXPECT_TRUE(Visible(0, 5));
  overlay = OverlaySettled();
  ViewSettled();
  EXPECT_TRUE(Matches("pins", s)) << overlay;

  // The position marker, dragged 60 pixels to the right: it keeps the dropped place.
  TapWidget(1, 6);
  ASSERT_TRUE(Wait([&] { return Visible(4, 0); }, 10));
  std::istringstream marker(Ask("widget MapScreen 4 0"));
  std::string word;
  int v, e, st;
  RECT r{};
  ASSERT_TRUE(marker >> word >> v >> word >> e >> word >> st >> word >> r.left >> r.top >> r.right >> r.bottom);
  const int mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(350));
  ASSERT_EQ(Ask("pen down " + std::to_string(mx) + " " + std::to_string(my)), "ok");
  for (int i = 1; i <= 4; ++i)
    ASSERT_EQ(Ask("pen move " + std::to_string(mx + 15 * i) + " " + std::to_string(my)), "ok");
  ASSERT_EQ(Ask("pen up " + std::to_string(mx + 60) + " " + std::to_string(my)), "ok");
  ASSERT_TRUE(Wait(
      [&] {
        std::istringstream in(Ask("widget MapScreen 4 0"));
        long left = 0;
        return static_cast<bool>(in >> word >> v >> word >> e >> word >> st >> word >> left) && left == r.left + 60;
      },
      10));
  ViewSettled();
  EXPECT_TRUE(Matches("marker", s));

  CloseProgram();
}

TEST_P(MapScreenImages, SampleRouteIsDrawnWholeBelowTheRoutePanel) {
  const Size s = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(s.screen));
  ASSERT_TRUE(Wait([&] { return Ask("loggedin") == "1"; }));
  OverlaySettled();
  ViewSettled();
  ASSERT_NO_FATAL_FAILURE(PinAtCentre(1));
  Pen(s.w * 3 / 4, s.h * 2 / 3);
  ViewSettled();
  ASSERT_NO_FATAL_FAILURE(PinAtCentre(2));
  TapWidget(1, 3);
  ASSERT_TRUE(Wait([&] { return Visible(5, 8); }, 10));
  TapWidget(5, 8);
  ASSERT_TRUE(Wait([&] { return programtest::RequestsOf(*server_, "", "MRP01").size() == 1; }, 20));
  ASSERT_TRUE(Wait([&] { return Ask("popup") == "shown 0"; }, 20)) << Ask("popup");
  ViewSettled();
  // Both pins on the map the panel leaves free.
  RECT panel{};
  ASSERT_TRUE(WidgetRect("MapScreen", 5, 0, &panel));
  for (int pin : {4, 5}) {
    RECT r{};
    ASSERT_TRUE(Visible(0, pin));
    ASSERT_TRUE(WidgetRect("MapScreen", 0, pin, &r));
    EXPECT_GE(r.top, panel.bottom) << "pin " << pin;
    EXPECT_LE(r.bottom, s.h) << "pin " << pin;
  }
  EXPECT_TRUE(Matches("route", s));
  CloseProgram();
}

INSTANTIATE_TEST_SUITE_P(Sizes, MapScreenImages,
                         ::testing::Values(Size{"800x480", 800, 480}, Size{"480x800", 480, 800}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::string("S") + std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

}  // namespace
