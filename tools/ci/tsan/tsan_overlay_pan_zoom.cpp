// The program under ThreadSanitizer: started headless on the sample data with the
// sample server, it is panned (pen drags) and zoomed (keys, across zoom 6 both ways, so
// the overlay clears and asks again) for 30 s as fast as the test control takes it,
// while the overlay's worker refreshes its lists and the view and overlay are read back.
// A race report in the program ends it (halt_on_error) and is written beside the device
// tree; the run passes when there is none and the program exits 0 after WM_CLOSE.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "ceplat/Text.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/TestConsole.h"
#include "tools/testserver/TestServer.h"
#include "tools/toviractl/ControlClient.h"

namespace fs = std::filesystem;

namespace {

class OverlayUnderTsan : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.AddBuiltDevice());
    control_ = env_.runtime() + "/control";
    tovira_test::ServerOptions options;
    options.lifetimeMs = 600000;
    ASSERT_NO_FATAL_FAILURE(
        programtest::StartSampleServer(env_, options, TOVIRA_SOURCE_DIR "/data/sample/server", &server_));
    env_.WriteFile("net/if.txt", "1 24 5\n2 6 5\n");
  }

  void TearDown() override {
    if (program_) {
      TestControlAsk(control_, "close");
      program_->Wait(60000);
    }
  }

  std::string Ask(const std::string& command) { return TestControlAsk(control_, command); }

  template <class Pred>
  bool Wait(Pred pred, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  size_t Logged(const std::u16string& part) const {
    size_t n = 0;
    for (const std::u16string& t : console_.Texts())
      if (t.find(part) != std::u16string::npos) ++n;
    return n;
  }

  size_t Sent(const std::string& message) const {
    size_t n = 0;
    for (const auto& r : server_->Requests())
      if (r.message == message) ++n;
    return n;
  }

  // The race reports the program wrote (log_path), one file per process.
  std::string Reports() const {
    std::string all;
    for (const auto& e : fs::directory_iterator(env_.root()))
      if (e.path().filename().string().rfind("tsan-report", 0) == 0) {
        std::ifstream in(e.path());
        all += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    return all;
  }

  DeviceTree env_;
  TestConsole console_;
  std::string control_;
  std::unique_ptr<tovira_test::TestServer> server_;
  std::unique_ptr<ChildProcess> program_;
};

TEST_F(OverlayUnderTsan, PanAndZoomDuringOverlayRefreshesFor30s) {
  // Zoom 6 with posts and friends shown: the overlay asks for its lists from the start.
  ProfileImage img = programtest::UserProfile(u"hong", u"hong1234");
  img.map.zoom = 6.0;
  img.screen.postDisplay = 3;
  img.screen.friendPosition = 1;
  programtest::StoreProfile(env_, img);
  // The program's race reports go to files the test reads; the first one ends it.
  std::string options = std::string("halt_on_error=1 second_deadlock_stack=1 log_path=") + env_.root() + "/tsan-report";
  if (const char* outer = std::getenv("TSAN_OPTIONS")) options = std::string(outer) + " " + options;
  setenv("TSAN_OPTIONS", options.c_str(), 1);
  program_ = programtest::StartProgram(env_, control_);
  ASSERT_TRUE(Wait([&] { return Ask("started") == "1"; }, 300)) << Reports();
  ASSERT_TRUE(Wait([&] { return Ask("firstframe") != "-1"; }, 120)) << Reports();
  ASSERT_TRUE(Wait([&] { return Logged(u"ReceiveMemoMapThreadFunc end\n") >= 1; }, 120)) << Reports();

  const size_t runsBefore = Logged(u"ReceiveMemoMapThreadFunc end\n");
  const size_t areasBefore = Sent("MME01");
  // Each round: a drag wider than half the screen (beyond the overlay's extent), zoom
  // out (6 → 5: the lists cleared), a drag back, zoom in (5 → 6: asked again), with the
  // view and the overlay read back between the steps.
  auto ok = [&](const std::string& command) { return Ask(command) == "ok"; };
  auto drag = [&](int x0, int y0, int x1, int y1) {
    bool all = ok("pen down " + std::to_string(x0) + " " + std::to_string(y0));
    for (int i = 1; i <= 4; ++i)
      all = ok("pen move " + std::to_string(x0 + (x1 - x0) * i / 4) + " " + std::to_string(y0 + (y1 - y0) * i / 4)) &&
            all;
    return ok("pen up " + std::to_string(x1) + " " + std::to_string(y1)) && all;
  };
  // A zoom key, then the view read back until it shows the zoom `want` with no animation
  // running (the key is handled on the UI thread after the answer); the zoom it showed
  // last, -1 when the view could not be read.
  auto key = [&](int code, double want) {
    double zoom = -1;
    if (!ok("key " + std::to_string(code) + " down") || !ok("key " + std::to_string(code) + " up")) return zoom;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
      std::istringstream view(Ask("view 400 240"));
      std::string w1, w2, w3;
      int32_t x = 0, y = 0;
      int animating = -1;
      if (!(view >> w1 >> x >> y >> w2 >> zoom >> w3 >> animating) || w2 != "zoom") return -1.0;
      if (animating == 0 && zoom == want) break;
    }
    return zoom;
  };
  int rounds = 0, below6 = 0, atOrAbove6 = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    const int dy = rounds % 2 ? 100 : -100;
    ASSERT_TRUE(drag(625, 240, 175, 240 + dy)) << Reports();
    EXPECT_EQ(Ask("overlay").rfind("loaded ", 0), 0u);
    const double out = key(0x6D, 5.0);
    ASSERT_GE(out, 0) << Reports();
    (out < 6.0 ? below6 : atOrAbove6)++;
    ASSERT_TRUE(drag(175, 240 + dy, 625, 240)) << Reports();
    const double in = key(0x6B, 6.0);
    ASSERT_GE(in, 0) << Reports();
    (in < 6.0 ? below6 : atOrAbove6)++;
    EXPECT_EQ(Ask("overlay").rfind("loaded ", 0), 0u);
    ++rounds;
  }
  // The run did what it is for: the worker refreshed and asked the server again.
  EXPECT_GT(rounds, 2);
  EXPECT_GT(below6, 0);
  EXPECT_GT(atOrAbove6, 0);
  EXPECT_TRUE(Wait([&] { return Logged(u"ReceiveMemoMapThreadFunc end\n") > runsBefore + 2; }, 60));
  EXPECT_GT(Sent("MME01"), areasBefore);

  ASSERT_EQ(Ask("close"), "ok");
  EXPECT_EQ(program_->Wait(120000), 0) << Reports();
  program_.reset();
  EXPECT_EQ(Reports(), "");
  std::printf("%d rounds (%d seen below zoom 6), %zu overlay refreshes, %zu post list requests\n", rounds, below6,
              Logged(u"ReceiveMemoMapThreadFunc end\n") - runsBefore, Sent("MME01") - areasBefore);
}

}  // namespace
