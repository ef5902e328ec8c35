// The screens' expected images: the program started headless on the real libraries and
// the sample data, its window surface (written by the test control) compared with the
// image stored under tests/screens/expected/ for each screen size the sample skins
// serve. TOVIRA_UPDATE_EXPECTED=1 rewrites the stored images from this run.
//
// Tolerance: a pixel differs when a channel is off by more than 16; at most 0.05 % of
// the screen's pixels (192 at 800 x 480) may differ. That absorbs the antialiased edges
// of the area name's glyphs under another FreeType, and nothing the size of a widget,
// a road or a label.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ProfileStore.h"
#include "ceplat/text.h"
#include "screens/ScreenRequests.h"
#include "tests/app/program_test_support.h"
#include "tests/support/device_tree.h"
#include "tests/support/image_compare.h"
#include "tests/support/test_console.h"
#include "tests/support/test_env.h"
#include "tools/routewriter/route_writer.h"
#include "tools/toviractl/control_client.h"

namespace {

constexpr int kChannelTolerance = 16;
ImageTolerance ToleranceFor(int w, int h) {
  return {kChannelTolerance, static_cast<size_t>(w) * h / 2000};  // 0.05 %
}

// Moves a pixel's green channel by at least 128.
void Flip(uint8_t* p) { p[1] = p[1] < 128 ? 255 : 0; }

std::string Expected(const std::string& name) {
  return std::string(TOVIRA_SOURCE_DIR) + "/tests/screens/expected/" + name;
}

// The screen sizes the sample skins serve.
struct ScreenSize {
  std::string screen;
  int w, h;
};
const ScreenSize kSizes[] = {{"800x480", 800, 480}, {"480x800", 480, 800}};

class ScreenImages : public programtest::ProgramTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LayDevice());
    // The view on the sample map's centre at zoom 9, with a user so that no login is
    // asked for.
    ProfileImage img = programtest::UserProfile(u"hong");
    img.map.x = 45727800;
    img.map.y = 13504800;
    programtest::StoreProfile(env_, img);
  }
};

TEST_F(ScreenImages, MapScreenMatchesItsExpectedImage) {
  for (const ScreenSize& c : kSizes) {
    SCOPED_TRACE(c.screen);
    ASSERT_NO_FATAL_FAILURE(Start(c.screen));
    const std::string png = env_.Native("MapScreen-" + c.screen + ".png");
    ASSERT_TRUE(SettledSurface(png));
    EXPECT_TRUE(MatchesExpectedImage(png, Expected("MapScreen-" + c.screen + ".png"), ToleranceFor(c.w, c.h)));
    CloseProgram();
  }
}

// The screens opened over the map through the test control ("open ID WORDS"), each
// compared at both sizes: the choice popup with three choices, the text entry, the
// account screens, help and the map information.
TEST_F(ScreenImages, OpenedScreensMatchTheirExpectedImages) {
  OptionRequest option;
  std::u16string(u"전송 간격").copy(option.title, 29);
  option.count = 3;
  option.current = 2;
  const char16_t* rows[3] = {u"1분", u"5분", u"전송안함"};
  for (int i = 0; i < 3; ++i) std::u16string(rows[i]).copy(option.choices[i], 29);
  std::string optionWords;
  for (size_t i = 0; i < sizeof option / 4; ++i) {
    int32_t w;
    std::memcpy(&w, reinterpret_cast<const char*>(&option) + i * 4, 4);
    optionWords += " " + std::to_string(w);
  }
  struct Case {
    const char* name;
    int id;
    std::string words;
  } screens[] = {{"Option", 8, optionWords}, {"InputScreen", 6, ""}, {"LoginScreen", 32, ""}, {"Login", 24, ""},
                 {"Help", 19, ""},           {"MapInfo", 18, ""},    {"Setting", 16, ""}};
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.screen);
    ASSERT_NO_FATAL_FAILURE(Start(s.screen));
    for (const Case& c : screens) {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(TestControlAsk(control_, "open " + std::to_string(c.id) + c.words), "ok");
      bool top = false;
      for (int i = 0; i < 100 && !top; ++i) {
        top = TestControlAsk(control_, "screen").rfind("id " + std::to_string(c.id) + " ", 0) == 0;
        if (!top) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      ASSERT_TRUE(top) << TestControlAsk(control_, "screen");
      const std::string name = std::string(c.name) + "-" + s.screen + ".png";
      const std::string png = env_.Native(name);
      ASSERT_TRUE(SettledSurface(png));
      EXPECT_TRUE(MatchesExpectedImage(png, Expected(name), ToleranceFor(s.w, s.h)));
      ASSERT_EQ(TestControlAsk(control_, "command 104 0 0"), "ok");  // back to the map
      for (int i = 0; i < 100 && TestControlAsk(control_, "screen").rfind("id 0 ", 0) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    CloseProgram();
  }
}

// The user profile, filled from the sample server: the device's user logs in at
// start-up and looks at the sample user seen 90 minutes ago (number 1007) with its
// picture, about 1.5 km from the map's centre.
TEST_F(ScreenImages, ProfileMatchesItsExpectedImages) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ProfileImage img = programtest::UserProfile(u"hong", u"hong1234");
  img.map.x = 45727800;
  img.map.y = 13504800;
  img.gps.follow = 0;
  programtest::StoreProfile(env_, img);
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.screen);
    ASSERT_NO_FATAL_FAILURE(Start(s.screen));
    std::string loggedIn = "0";
    for (int i = 0; i < 300 && loggedIn != "1"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      loggedIn = TestControlAsk(control_, "loggedin");
    }
    ASSERT_EQ(loggedIn, "1") << "logged in at start-up";
    ASSERT_EQ(TestControlAsk(control_, "open 15 0 session 1007"), "ok");
    bool filled = false;
    for (int i = 0; i < 400 && !filled; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      filled = TestControlAsk(control_, "widget Profile 0 5").find(" / 1.5Km / ") != std::string::npos &&
               TestControlAsk(control_, "popup") == "shown 0";
    }
    ASSERT_TRUE(filled) << TestControlAsk(control_, "widget Profile 0 5");
    const std::string name = "Profile-" + s.screen + ".png";
    const std::string png = env_.Native(name);
    ASSERT_TRUE(SettledSurface(png));
    EXPECT_TRUE(MatchesExpectedImage(png, Expected(name), ToleranceFor(s.w, s.h)));
    CloseProgram();
  }
}

// The saved routes over two route files and a damaged one (one named "a.b.rp"), then
// the summary of the route loaded from its row: five segments of every icon frame.
TEST_F(ScreenImages, RouteScreensMatchTheirExpectedImages) {
  routewriter::Route route;
  route.name = u"서울~부산";
  route.date = 2024 << 16 | 5 << 8 | 1;
  route.startX = 45727800;
  route.startY = 13504800;
  route.goalX = 45736800;
  route.goalY = 13509800;
  route.metres = 12340;
  route.minutes = 95;
  route.toll = 1800;
  route.via1 = u"경부고속도로";
  route.via2 = u"올림픽대로";
  route.points = {{45727800, 13504800}, {45731800, 13506800}, {45736800, 13509800}};
  route.segments = {{45727800, 13504800, u"출발지", u"", u"", 300, 0},
                    {45729800, 13505800, u"경부고속도로", u"서초", u"양재", 5200, 3},
                    {45731800, 13506800, u"올림픽대로", u"", u"", 4100, 4},
                    {45734800, 13508800, u"시도", u"", u"반포", 2700, 7},
                    {45736800, 13509800, u"도착지", u"", u"", 40, 0}};
  std::filesystem::create_directories(env_.Native("UserData/Route"));
  env_.WriteFile("UserData/Route/서울~부산.rp", routewriter::BuildFile(route));
  route.name = u"집";
  env_.WriteFile("UserData/Route/집.rp", routewriter::BuildFile(route));
  env_.WriteFile("UserData/Route/a.b.rp", "damaged");
  auto waitFor = [this](int id) {
    bool top = false;
    for (int i = 0; i < 100 && !top; ++i) {
      top = TestControlAsk(control_, "screen").rfind("id " + std::to_string(id) + " ", 0) == 0;
      if (!top) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return top;
  };
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.screen);
    ASSERT_NO_FATAL_FAILURE(Start(s.screen));
    ASSERT_EQ(TestControlAsk(control_, "open 20"), "ok");
    ASSERT_TRUE(waitFor(20)) << TestControlAsk(control_, "screen");
    for (const char* shot : {"LoadRoute", "RouteInfo"}) {
      if (std::strcmp(shot, "RouteInfo") == 0) {
        ASSERT_EQ(TestControlAsk(control_, "tap 0 2"), "ok");  // "서울~부산", below "a.b"
        ASSERT_TRUE(waitFor(0)) << TestControlAsk(control_, "screen");
        ASSERT_EQ(TestControlAsk(control_, "open 17"), "ok");
        ASSERT_TRUE(waitFor(17)) << TestControlAsk(control_, "screen");
      }
      const std::string name = std::string(shot) + "-" + s.screen + ".png";
      const std::string png = env_.Native(name);
      ASSERT_TRUE(SettledSurface(png));
      EXPECT_TRUE(MatchesExpectedImage(png, Expected(name), ToleranceFor(s.w, s.h)));
    }
    CloseProgram();
  }
}

// The comparison itself, on copies of a stored image: a changed region the size of a
// small widget fails it, a faint change everywhere and a few changed pixels pass, and
// another size fails.
TEST(ImageComparison, ChangedRegionFailsFaintNoisePasses) {
  if (const char* u = std::getenv("TOVIRA_UPDATE_EXPECTED"); u && std::strcmp(u, "1") == 0)
    GTEST_SKIP() << "the stored images are being rewritten";
  TestEnv env;
  const std::string stored = Expected("MapScreen-800x480.png");
  RgbImage base;
  std::string error;
  ASSERT_TRUE(ReadPngImage(stored, &base, &error)) << error;
  const ImageTolerance tolerance = ToleranceFor(base.width, base.height);
  struct Case {
    const char* what;
    void (*change)(RgbImage&);
    bool matches;
  } cases[] = {
      {"unchanged", [](RgbImage&) {}, true},
      {"a 20 x 20 rectangle painted over the map",
       [](RgbImage& im) {
         for (int y = 200; y < 220; ++y)
           for (int x = 300; x < 320; ++x) {
             uint8_t* p = im.At(x, y);
             p[0] = static_cast<uint8_t>(255 - p[0]);
             p[1] = 0;
             p[2] = static_cast<uint8_t>(p[2] ^ 0x80);
           }
       },
       false},
      {"every pixel off by the channel tolerance",
       [](RgbImage& im) {
         for (uint8_t& v : im.rgb) v = static_cast<uint8_t>(v >= 128 ? v - kChannelTolerance : v + kChannelTolerance);
       },
       true},
      {"as many changed pixels as tolerated",
       [](RgbImage& im) {
         const size_t n = static_cast<size_t>(im.width) * im.height / 2000;
         for (size_t i = 0; i < n; ++i)
           Flip(im.At(static_cast<int>(i * 7 % im.width), static_cast<int>(i % im.height)));
       },
       true},
      {"one changed pixel more",
       [](RgbImage& im) {
         const size_t n = static_cast<size_t>(im.width) * im.height / 2000 + 1;
         for (size_t i = 0; i < n; ++i)
           Flip(im.At(static_cast<int>(i * 7 % im.width), static_cast<int>(i % im.height)));
       },
       false},
      {"another size",
       [](RgbImage& im) {
         im.height -= 1;
         im.rgb.resize(static_cast<size_t>(im.width) * im.height * 3);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RgbImage copy = base;
    c.change(copy);
    const std::string path = env.Native("copy.png");
    ASSERT_TRUE(WritePngImage(path, copy, &error)) << error;
    EXPECT_EQ(static_cast<bool>(MatchesExpectedImage(path, stored, tolerance)), c.matches);
  }
}

}  // namespace
