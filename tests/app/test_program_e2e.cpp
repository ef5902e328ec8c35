// The program end to end: the real libraries and the sample data in a copy of the
// device tree, started headless with its test control. Once started, the window
// surface written as PNG shows the map screen (the theme's canvas at a probe point,
// the zoom buttons, the area name, no splash); WM_CLOSE ends it with 0.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/TestConsole.h"
#include "tools/toviractl/ControlClient.h"

namespace fs = std::filesystem;

namespace {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  char s[16];
  std::snprintf(s, sizeof s, "#%02X%02X%02X", c.r, c.g, c.b);
  return o << s;
}

bool Near(Rgb a, Rgb b, int tolerance = 3) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

Rgb Hex(const std::string& text) {
  const unsigned v = static_cast<unsigned>(std::stoul(text.substr(1), nullptr, 16));
  return {static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
}

// Reads "#RRGGBB" of `key` from the first line of `file` (under the source tree) that
// holds all of `marks` (the sample theme and skin descriptions keep one entry a line
// where this is used).
std::string SourceColour(const std::string& file, const std::vector<std::string>& marks, const std::string& key) {
  std::ifstream in(std::string(TOVIRA_SOURCE_DIR "/") + file);
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const auto& m : marks) all = all && line.find(m) != std::string::npos;
    if (!all) continue;
    const size_t k = line.find("\"" + key + "\"");
    if (k == std::string::npos) continue;
    const size_t hash = line.find('#', k);
    if (hash != std::string::npos) return line.substr(hash, 7);
  }
  return "";
}

// A PNG as top-down RGB rows.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

bool ReadPng(const std::string& path, Picture* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

class ProgramEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.AddBuiltDevice());
    control_ = env_.runtime() + "/control";
  }

  // A settings file centring the view on `x`, `y` at `zoom`, with a user so that no
  // login is asked for.
  void Settings(int32_t x, int32_t y, double zoom) {
    ProfileImage img;
    std::memset(&img, 0, sizeof img);
    img.head.valid = 1;
    img.map.x = x;
    img.map.y = y;
    img.map.zoom = zoom;
    ceplat::CopyText(img.user.userId, 41, u"hong");
    img.gps.follow = 1;
    img.misc.locationInterval = 4;
    env_.WriteFile("UserData/ToviraConfig.bin", std::string(reinterpret_cast<char*>(&img), sizeof img));
  }

  // A magenta splash picture of the screen size in the data folder (24-bit BMP).
  void Splash(const std::string& name, int w, int h) {
    const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u, bits = stride * static_cast<uint32_t>(h);
    std::string bmp(54, '\0');
    auto put = [&bmp](size_t at, uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, 54 + bits, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(w), 4);
    put(22, static_cast<uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, bits, 4);
    std::string row(stride, '\0');
    for (int x = 0; x < w; ++x) {
      row[x * 3] = static_cast<char>(0xFF);  // blue, green, red
      row[x * 3 + 2] = static_cast<char>(0xFF);
    }
    for (int y = 0; y < h; ++y) bmp += row;
    env_.WriteFile("Data/" + name, bmp);
  }

  std::unique_ptr<ChildProcess> Start(const std::string& screen) {
    setenv("TOVIRA_HEADLESS", "1", 1);
    return std::make_unique<ChildProcess>(std::vector<std::string>{env_.Native("Tovira/Tovira"), "--root", env_.root(),
                                                                   "--screen", screen, "--headless", "--test-control",
                                                                   control_});
  }

  bool WaitStarted(int seconds = 180) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (TestControlAsk(control_, "started") == "1") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  DeviceTree env_;
  TestConsole console_;
  std::string control_;
};

// The "ground outside polygons" probe of the sample map, in map units (1/360000 degree).
constexpr int32_t kProbeX = 45726948;  // 127.0193 E
constexpr int32_t kProbeY = 13504104;  // 37.5114 N

TEST_F(ProgramEndToEnd, TheMapScreenIsOnTheWindowAndWmCloseEndsWithZero) {
  struct Case {
    std::string screen, splash;
    int w, h;
    bool settings;  // false: a fresh device, which starts on the login screen
  } cases[] = {{"800x480", "splash153.bmp", 800, 480, true},
               {"480x800", "splash154.bmp", 480, 800, true},
               {"800x480", "splash153.bmp", 800, 480, false}};
  const Rgb canvas =
      Hex(SourceColour("data/sample/theme/style.json", {"\"class\": 0", "\"what\": \"ground\""}, "colour"));
  const Rgb zoomFill = Hex("#2A5CAA");
  const Rgb white{255, 255, 255};
  const Rgb magenta{255, 0, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen + (c.settings ? "" : ", fresh device"));
    Splash(c.splash, c.w, c.h);
    // The probe point in the middle of the screen, at the probes' zoom 9.
    if (c.settings) Settings(kProbeX, kProbeY, 9.0);
    else fs::remove(env_.Native("UserData/ToviraConfig.bin"));
    auto child = Start(c.screen);
    ASSERT_TRUE(WaitStarted()) << child->ReadRest(1000);
    if (!c.settings) {
      // The login screen comes over the map; back from it, the map is as on any device.
      std::string top;
      for (int i = 0; i < 100 && (top = TestControlAsk(control_, "screen")).rfind("id 32 ", 0) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_EQ(top, "id 32 page LoginScreen");
      ASSERT_EQ(TestControlAsk(control_, "command 104 0 0"), "ok");
      for (int i = 0; i < 100 && (top = TestControlAsk(control_, "screen")).rfind("id 0 ", 0) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_EQ(top, "id 0 page MapScreen");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The first map frame has reached the window.
    const std::string firstFrame = TestControlAsk(control_, "firstframe");
    // No map update was downloaded on this device.
    EXPECT_EQ(TestControlAsk(control_, "updatefiles"), "0");
    EXPECT_TRUE(!firstFrame.empty() && std::isdigit(static_cast<unsigned char>(firstFrame[0]))) << firstFrame;
    const std::string png = env_.Native("surface.png");
    ASSERT_EQ(TestControlAsk(control_, "surface " + png), "ok");
    Picture pic;
    ASSERT_TRUE(ReadPng(png, &pic));
    ASSERT_EQ(pic.width, c.w);
    ASSERT_EQ(pic.height, c.h);
    const int cx = c.w / 2, cy = c.h / 2;
    // The map shows through the page: the canvas at the probe point.
    if (c.settings) EXPECT_TRUE(Near(pic.At(cx, cy), canvas)) << pic.At(cx, cy) << " instead of the canvas " << canvas;
    // Zoom in (1,8) and out (1,9) at zoom 9 are both enabled: their fill away from the sign.
    EXPECT_TRUE(Near(pic.At(25, 110), zoomFill)) << pic.At(25, 110);
    EXPECT_TRUE(Near(pic.At(25, 210), zoomFill)) << pic.At(25, 210);
    // The area name box (1,10): its white fill with dark text pixels in it.
    const int left = std::max(cx - 150, 60), right = std::min(cx + 150, c.w - 110);
    EXPECT_TRUE(Near(pic.At(left + 4, 14), white)) << pic.At(left + 4, 14);
    int dark = 0;
    for (int y = 12; y < 48; ++y)
      for (int x = left + 2; x < right - 2; ++x) {
        const Rgb p = pic.At(x, y);
        dark += p.r + p.g + p.b < 200;
      }
    EXPECT_GT(dark, 20) << "no text in the area name box";
    // The splash (shown while the program starts) is gone: not one of its pixels is left.
    int splash = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) splash += pic.At(x, y) == magenta;
    EXPECT_EQ(splash, 0);
    EXPECT_EQ(TestControlAsk(control_, "close"), "ok");
    EXPECT_EQ(child->Wait(60000), 0);
    EXPECT_TRUE(console_.WaitForPart(u"MainFrm Destroy End\n"));
    console_.Clear();
  }
}

}  // namespace
