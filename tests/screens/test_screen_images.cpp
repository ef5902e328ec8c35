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
#include "base/jpeg/mJpeg.h"
#include "ceplat/Text.h"
#include "include/ZefApi.h"
#include "screens/ScreenRequests.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/ModuleLibrary.h"
#include "tests/support/TestConsole.h"
#include "tests/support/TestEnv.h"
#include "tools/contentwriter/ThemePoiWriter.h"
#include "tools/routewriter/RouteWriter.h"
#include "tools/toviractl/ControlClient.h"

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
  // The device's user with its password, so that it logs in to the server at start-up,
  // on the map's centre with the map not following the position.
  void StoreLoggedInProfile() {
    ProfileImage img = programtest::UserProfile(u"hong", u"hong1234");
    img.map.x = 45727800;
    img.map.y = 13504800;
    img.gps.follow = 0;
    programtest::StoreProfile(env_, img);
  }
  // The program at this size, logged in to the server at start-up.
  void StartLoggedIn(const ScreenSize& s) {
    ASSERT_NO_FATAL_FAILURE(Start(s.screen));
    ASSERT_EQ(WaitFor("loggedin", "1", 15), "1") << "logged in at start-up";
  }
  // The settled surface of the program's screen as "NAME-WxH.png", compared with the
  // expected image of that name.
  void Shot(const std::string& name, const ScreenSize& s) {
    const std::string file = name + "-" + s.screen + ".png";
    const std::string png = env_.Native(file);
    ASSERT_TRUE(SettledSurface(png));
    EXPECT_TRUE(MatchesExpectedImage(png, Expected(file), ToleranceFor(s.w, s.h)));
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
      ASSERT_NO_FATAL_FAILURE(Shot(c.name, s));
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
  StoreLoggedInProfile();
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
    ASSERT_NO_FATAL_FAILURE(Shot("Profile", s));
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
      ASSERT_NO_FATAL_FAILURE(Shot(shot, s));
    }
    CloseProgram();
  }
}

// The post icon choice with icon 4 selected, then the comments of the sample post with
// two (the second writer without a picture) and the second comment opened to read.
TEST_F(ScreenImages, CommentScreensMatchTheirExpectedImages) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  StoreLoggedInProfile();
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.screen);
    ASSERT_NO_FATAL_FAILURE(StartLoggedIn(s));
    ASSERT_EQ(TestControlAsk(control_, "open 5 4"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 5 "), "id 5 page PostIconScreen");
    ASSERT_NO_FATAL_FAILURE(Shot("PostIconScreen", s));
    ASSERT_EQ(TestControlAsk(control_, "command 104 0 0"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");

    ASSERT_EQ(TestControlAsk(control_, "open 13 1003 3000002 신사역 카페"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 13 "), "id 13 page CommentList");
    ASSERT_EQ(WaitFor("list 0", "first 0 count 2 stored 2", 30).substr(0, 24), "first 0 count 2 stored 2");
    ASSERT_EQ(WaitFor("popup", "shown 0"), "shown 0");
    ASSERT_NO_FATAL_FAILURE(Shot("CommentList", s));
    ASSERT_EQ(Tap(0, 2), "ok");
    ASSERT_EQ(WaitFor("screen", "id 14 "), "id 14 page NewComment");
    ASSERT_NO_FATAL_FAILURE(Shot("NewComment", s));
    CloseProgram();
  }
}

// The post editor: a sample server post with its first picture (view mode), and a new
// post in edit mode with the map centre's area as its address.
TEST_F(ScreenImages, PostEditorMatchesItsExpectedImages) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  StoreLoggedInProfile();
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.screen);
    ASSERT_NO_FATAL_FAILURE(StartLoggedIn(s));
    ASSERT_EQ(TestControlAsk(control_, "open 4 1 0 1004 3000003"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 4 "), "id 4 page MemoScreen");
    ASSERT_EQ(WaitFor("widget MemoScreen 0 5", "visible 0", 30).rfind("visible 0", 0), 0u) << "the picture";
    ASSERT_EQ(WaitFor("popup", "shown 0"), "shown 0");
    ASSERT_NO_FATAL_FAILURE(Shot("MemoScreen", s));
    ASSERT_EQ(TestControlAsk(control_, "command 104 0 0"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");

    ASSERT_EQ(TestControlAsk(control_, "open 4 0 1 0 0"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 4 "), "id 4 page MemoScreen");
    ASSERT_NO_FATAL_FAILURE(Shot("MemoScreen-new", s));
    CloseProgram();
  }
}

// The search entry with the completions of "카", then the recent places of three kept
// places with their distances from the map's centre.
TEST_F(ScreenImages, SearchEntryScreensMatchTheirExpectedImages) {
  {
    ModuleLibrary<ZefModule, ZefOps> zef(env_, "ZEF.so");
    ASSERT_TRUE(zef.ok());
    ZefHistoryList* list = zef.ops()->OpenRecentList(zef.module(), u"\\UserData\\RecentData.bin");
    ASSERT_NE(list, nullptr);
    const char16_t* names[3] = {u"스타벅스 신사역점", u"신사역", u"현대백화점 압구정본점"};
    const int32_t east[3] = {900, 2500, 61000};
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(zef.ops()->AddRecentPlace(zef.module(), list, u"02-123-4567", 45727800 + east[i], 13504800, 0, 0, 0,
                                          names[i]),
                1);
    zef.ops()->CloseRecentList(zef.module(), list);
  }
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.screen);
    ASSERT_NO_FATAL_FAILURE(Start(s.screen));
    // The search data opens after start-up: the recent places show once it is there.
    bool shown = false;
    for (int i = 0; i < 40 && !shown; ++i) {
      ASSERT_EQ(TestControlAsk(control_, "open 12 45727800 13504800"), "ok");
      ASSERT_EQ(WaitFor("screen", "id 12 "), "id 12 page SearchRecent");
      shown = WaitFor("widget SearchRecent 1 4", "visible 1", 2).find(" text 3 건") != std::string::npos;
      if (!shown) {
        ASSERT_EQ(TestControlAsk(control_, "command 104 0 0"), "ok");
        ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
      }
    }
    ASSERT_TRUE(shown);
    ASSERT_NO_FATAL_FAILURE(Shot("SearchRecent", s));
    ASSERT_EQ(TestControlAsk(control_, "command 104 0 0"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");

    ASSERT_EQ(TestControlAsk(control_, "open 1 45727800 13504800 1"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 1 "), "id 1 page Search0");
    ASSERT_EQ(TestControlAsk(control_, "type 카"), "ok");
    ASSERT_EQ(WaitFor("list 0", "first 0 count 1 ").rfind("first 0 count 1 ", 0), 0u);
    ASSERT_NO_FATAL_FAILURE(Shot("Search0", s));
    CloseProgram();
  }
}

// The results of a keyword search for "카페" on the sample server (40 places, the first
// page of 30), then the details of the first place from its row button.
TEST_F(ScreenImages, SearchResultScreensMatchTheirExpectedImages) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.screen);
    ASSERT_NO_FATAL_FAILURE(Start(s.screen));
    // The search data opens after start-up: the results come once it is there.
    bool shown = false;
    for (int i = 0; i < 40 && !shown; ++i) {
      ASSERT_EQ(TestControlAsk(control_, "open 2 카페 45727800 13504800"), "ok");
      ASSERT_EQ(WaitFor("screen", "id 2 "), "id 2 page Search1");
      std::string popup = TestControlAsk(control_, "popup");
      for (int j = 0; j < 400 && popup.rfind("shown 1 kind 1", 0) == 0; ++j) {  // the busy popup
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        popup = TestControlAsk(control_, "popup");
      }
      shown = popup == "shown 0" &&
              TestControlAsk(control_, "widget Search1 1 5").find(" text 1 / 40") != std::string::npos;
      if (!shown) {
        // Before the search data is open the search fails with a message.
        if (popup.rfind("shown 1 kind 0", 0) == 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(350));
          ASSERT_EQ(TestControlAsk(control_, "popup-button 0"), "ok");
        }
        ASSERT_EQ(WaitFor("popup", "shown 0"), "shown 0");
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ASSERT_EQ(TestControlAsk(control_, "command 104 0 0"), "ok");
        ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
      }
    }
    ASSERT_TRUE(shown);
    ASSERT_NO_FATAL_FAILURE(Shot("Search1", s));
    ASSERT_EQ(TestControlAsk(control_, "tap 0 1"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 3 "), "id 3 page Search2");
    ASSERT_NO_FATAL_FAILURE(Shot("Search2", s));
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

// The lists screen's theme tab over two theme files of the device, one with its preview.
TEST_F(ScreenImages, ScreenListMatchesItsExpectedImages) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 64;
  header.biHeight = 48;
  header.biPlanes = 1;
  header.biBitCount = 24;
  std::vector<uint8_t> pixels(64 * 3 * 48);
  for (size_t i = 0; i < pixels.size(); i += 3) {
    const bool upper = i >= pixels.size() / 2;
    pixels[i] = upper ? 0xD0 : 0x40;      // blue
    pixels[i + 1] = upper ? 0x90 : 0xA0;  // green
    pixels[i + 2] = upper ? 0x30 : 0x40;  // red
  }
  uint32_t count = 0;
  uint8_t* jpeg = mJpeg::EncodeDib(&header, pixels.data(), &count, 90);
  ASSERT_NE(jpeg, nullptr);
  std::filesystem::create_directories(env_.Native("UserData/Theme"));
  env_.WriteFile("UserData/Theme/강남 맛집.bin", "theme");
  env_.WriteFile("UserData/Theme/한강 공원.bin", "theme");
  env_.WriteFile("UserData/Theme/한강 공원.jpg", std::string(reinterpret_cast<const char*>(jpeg), count));
  delete[] jpeg;
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.screen);
    ASSERT_NO_FATAL_FAILURE(Start(s.screen));
    ASSERT_EQ(TestControlAsk(control_, "open 11 45727800 13504800"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 11 "), "id 11 page ScreenList");
    ASSERT_EQ(WaitFor("popup", "shown 0"), "shown 0");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(TestControlAsk(control_, "tap 2 4"), "ok");
    ASSERT_EQ(WaitFor("list 0", "first 0 count 2 stored 2").substr(0, 24), "first 0 count 2 stored 2");
    ASSERT_EQ(WaitFor("popup", "shown 0"), "shown 0");
    ASSERT_NO_FATAL_FAILURE(Shot("ScreenList", s));
    CloseProgram();
  }
}

// The friends tab of the lists over the sample account's four friends: name, status
// message and distance on three lines of each row, beside the friend's picture.
TEST_F(ScreenImages, FriendsTabMatchesItsExpectedImages) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  StoreLoggedInProfile();
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.screen);
    ASSERT_NO_FATAL_FAILURE(StartLoggedIn(s));
    ASSERT_EQ(TestControlAsk(control_, "open 11 45727800 13504800"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 11 "), "id 11 page ScreenList");
    ASSERT_EQ(WaitFor("popup", "shown 0"), "shown 0");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(TestControlAsk(control_, "tap 2 3"), "ok");
    ASSERT_EQ(WaitFor("list 0", "first 0 count 4 stored 4", 30).substr(0, 24), "first 0 count 4 stored 4");
    ASSERT_EQ(WaitFor("popup", "shown 0"), "shown 0");
    ASSERT_NO_FATAL_FAILURE(Shot("ScreenList-friends", s));
    CloseProgram();
  }
}

// The theme shop over the sample server's four themes (one without a preview), and the
// details of one of them.
TEST_F(ScreenImages, ThemeScreensMatchTheirExpectedImages) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  struct ThemeShot {
    const char* name;
    int id;
    const char* open;
    const char* widget;
    const char* expected;
  } shots[] = {{"ThemeShop", 21, "open 21", "widget ThemeShop 1 3", "4 건"},
               {"ThemeFileInfo", 28, "open 28 102", "widget ThemeFileInfo 0 0", "파일이름: 서울 야경"}};
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.screen);
    ASSERT_NO_FATAL_FAILURE(Start(s.screen));
    for (const ThemeShot& shot : shots) {
      SCOPED_TRACE(shot.name);
      ASSERT_EQ(TestControlAsk(control_, shot.open), "ok");
      bool filled = false;
      for (int i = 0; i < 400 && !filled; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        filled = TestControlAsk(control_, shot.widget).find(shot.expected) != std::string::npos &&
                 TestControlAsk(control_, "popup") == "shown 0";
      }
      ASSERT_TRUE(filled) << TestControlAsk(control_, shot.widget) << " " << TestControlAsk(control_, "popup");
      ASSERT_NO_FATAL_FAILURE(Shot(shot.name, s));
    }
    CloseProgram();
  }
}

// The photo screen of a post in the editor's edit mode with one picture handed over by
// another program (1041), then the image picker opened from an empty slot in the
// picture's folder, with that picture chosen and previewed.
TEST_F(ScreenImages, PhotoScreensMatchTheirExpectedImages) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 1000;
  header.biHeight = 500;
  header.biPlanes = 1;
  header.biBitCount = 24;
  std::vector<uint8_t> pixels(static_cast<size_t>(1000) * 3 * 500);
  for (int y = 0; y < 500; ++y)
    for (int x = 0; x < 1000; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * 1000 + x) * 3];
      p[0] = static_cast<uint8_t>(x / 4);
      p[1] = static_cast<uint8_t>(y / 2);
      p[2] = static_cast<uint8_t>((x / 50 + y / 50) % 2 ? 220 : 60);
    }
  uint32_t count = 0;
  uint8_t* jpeg = mJpeg::EncodeDib(&header, pixels.data(), &count, 90);
  ASSERT_NE(jpeg, nullptr);
  env_.WriteFile("Pictures/a.jpg", std::string(reinterpret_cast<const char*>(jpeg), count));
  delete[] jpeg;
  auto textShown = [this](const std::string& command, const std::string& text) {
    for (int i = 0; i < 400; ++i) {
      const std::string reply = TestControlAsk(control_, command);
      if (reply.size() >= text.size() && reply.compare(reply.size() - text.size(), text.size(), text) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  env_.WriteFile("tabrix/temp/blog_write_picture.txt", "\\Pictures\\a.jpg\r\n");
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.screen);
    ASSERT_NO_FATAL_FAILURE(Start(s.screen));
    ASSERT_EQ(TestControlAsk(control_, "open 7 edit"), "ok");
    ASSERT_EQ(WaitFor("screen", "id 7 "), "id 7 page Photo");
    ChildProcess wmsend({std::string(TOVIRA_TESTBIN_DIR) + "/wmsend", "--post", "--title", "Atlavo", "1041"});
    ASSERT_EQ(wmsend.Wait(15000), 0);
    ASSERT_TRUE(textShown("widget Photo 1 3", "text a.jpg")) << TestControlAsk(control_, "widget Photo 1 3");
    ASSERT_EQ(WaitFor("popup", "shown 0"), "shown 0");
    for (const char* shot : {"Photo", "SelectImage"}) {
      if (std::strcmp(shot, "SelectImage") == 0) {
        ASSERT_EQ(TestControlAsk(control_, "tap 0 8"), "ok");  // slot 1: empty
        ASSERT_EQ(WaitFor("screen", "id 29 "), "id 29 page SelectImage");
        // Apart from the last tap by more than the double tap's 300 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_EQ(TestControlAsk(control_, "tap 0 2"), "ok");  // "a.jpg" below "상위폴더"
        ASSERT_TRUE(textShown("widget SelectImage 1 4", "text a.jpg"));
      }
      ASSERT_NO_FATAL_FAILURE(Shot(shot, s));
    }
    CloseProgram();
  }
}

// The posts of the sample user with 45 posts (30 rows and the "more" row), then the
// places of a theme file and one place with its picture.
TEST_F(ScreenImages, UserPostsAndThemePlacesMatchTheirExpectedImages) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ProfileImage img = programtest::UserProfile(u"hong", u"hong1234");
  img.gps.follow = 0;
  programtest::StoreProfile(env_, img);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 120;
  header.biHeight = 90;
  header.biPlanes = 1;
  header.biBitCount = 24;
  std::vector<uint8_t> pixels(static_cast<size_t>(120) * 3 * 90);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>((i / 3) % 120 < 60 ? 200 : 40 + i % 3 * 60);
  uint32_t count = 0;
  uint8_t* jpeg = mJpeg::EncodeDib(&header, pixels.data(), &count, 90);
  std::string hex;
  for (uint32_t i = 0; i < count; ++i) {
    static const char* digits = "0123456789ABCDEF";
    hex += digits[jpeg[i] >> 4];
    hex += digits[jpeg[i] & 15];
  }
  delete[] jpeg;
  const nlohmann::json model = {{"format", "themepoi"},
                                {"name", "강남 산책"},
                                {"places",
                                 {{{"name", "신사공원"},
                                   {"code", "1168010700"},
                                   {"x", 45731050},
                                   {"y", 13504710},
                                   {"phone", "02-3445-0000"},
                                   {"address", "서울 강남구 신사동 1"},
                                   {"description", "가로수길 옆 작은 공원. 아침 산책하기 좋아요."},
                                   {"attachments", {{{"hex", hex}}}}},
                                  {{"name", "가로수길"}, {"code", "1168010700"}, {"x", 45728050}, {"y", 13506710}},
                                  {{"name", "도산공원"}, {"code", "1168010800"}, {"x", 45727050}, {"y", 13503710}}}}};
  std::string bytes, error;
  ASSERT_TRUE(contentwriter::BuildThemePoiFile(model, &bytes, nullptr, &error)) << error;
  env_.WriteFile("UserData/Theme/gangnam.bin", bytes);
  auto textShown = [&](const std::string& widget, const std::string& text) {
    for (int i = 0; i < 400; ++i) {
      if (TestControlAsk(control_, widget).find(text) != std::string::npos &&
          TestControlAsk(control_, "popup") == "shown 0")
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  for (const ScreenSize& s : kSizes) {
    SCOPED_TRACE(s.screen);
    ASSERT_NO_FATAL_FAILURE(Start(s.screen));
    ASSERT_EQ(WaitFor("loggedin", "1"), "1");
    ASSERT_EQ(TestControlAsk(control_, "open 31 2201 45728050 13504710 한가람"), "ok");
    ASSERT_TRUE(textShown("widget ScreenFMList 1 3", "text 1 / 45"));
    for (const char* shot : {"ScreenFMList", "ThemeList", "ThemeInfo"}) {
      if (std::strcmp(shot, "ThemeList") == 0) {
        ASSERT_EQ(TestControlAsk(control_, "command 104 0 0"), "ok");
        ASSERT_EQ(WaitFor("screen", "id 0 "), "id 0 page MapScreen");
        ASSERT_EQ(TestControlAsk(control_, "open 22 gangnam.bin"), "ok");
        ASSERT_TRUE(textShown("widget ThemeList 1 3", "text 3 건"));
      } else if (std::strcmp(shot, "ThemeInfo") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_EQ(TestControlAsk(control_, "tap 0 5"), "ok");  // 신사공원's button
        ASSERT_TRUE(textShown("widget ThemeInfo 0 0", "text 신사공원"));
      }
      ASSERT_NO_FATAL_FAILURE(Shot(shot, s));
    }
    CloseProgram();
  }
}

}  // namespace
