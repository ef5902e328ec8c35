// The program with the map update switched on, started headless as a process on the
// sample data against the sample server (its map update service hands out a new park
// south-west of the sample centre). Parcels the program read before the server's map
// date was known stay as they are, so the test does what a user does: it starts at
// zoom 7 and zooms in once the date is known; the level's parcels are then asked for,
// downloaded as parcel files, and the map redraws with the park. Another program's
// WM_CLOSE while a download is held by the server ends the program with 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/TestConsole.h"
#include "tools/testserver/TestServer.h"
#include "tools/toviractl/ControlClient.h"

namespace fs = std::filesystem;

namespace {

// The new park of the sample update (127.0203 E 37.5103 N) in map units, and its fill
// in the sample theme.
constexpr int32_t kParkX = 45727308;
constexpr int32_t kParkY = 13503708;
constexpr uint8_t kParkFill[3] = {0xC8, 0xE6, 0xA0};
// Its parcel: level 7, cell (3, 6, 0, 5, 0, 3), as the "MUP02" request names it.
const std::string kParkParcel = {7, 3, 6, 0, 5, 0, 3};

bool IsParkFill(const uint8_t* p) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(p[i] - kParkFill[i]) > 3) return false;
  return true;
}

class ProgramMapUpdate : public programtest::ProgramTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LayDevice());
    // The sample server as built (with its map update), Ethernet up.
    ASSERT_NO_FATAL_FAILURE(
        StartServer(programtest::SampleServerOptions(), TOVIRA_TESTBIN_DIR "/../sample/server", "1 6 5\n"));

    // The sample centre at zoom 7 (the parcel level below the one of zoom 8 and up),
    // the map update on, a user without a password (no login is tried).
    ProfileImage img = programtest::UserProfile(u"hong");
    img.map.zoom = 7.0;
    img.map.mapUpdate = 1;
    programtest::StoreProfile(env_, img);
  }

  std::unique_ptr<ChildProcess> Start() { return programtest::StartProgram(env_, control_); }

  // Waits until `done` holds for the test control's answer to `command`.
  template <typename Pred>
  bool WaitUntil(const std::string& command, Pred done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      last_ = TestControlAsk(control_, command);
      if (done(last_)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool WaitAnswer(const std::string& command, const std::string& want, int seconds = 60) {
    return WaitUntil(
        command, [&want](const std::string& a) { return a == want; }, seconds);
  }

  // Started, and the update thread holds the server's map date.
  void StartedWithServerDate(ChildProcess& program) {
    ASSERT_TRUE(WaitAnswer("started", "1", 180)) << program.ReadRest(1000);
    ASSERT_TRUE(console_.WaitForPart(u"{DAL} get mapdate [26/12/15 10:30]", 30000));
  }

  // One zoom step in with the key, and the animation over.
  void ZoomIn(int to) {
    ASSERT_EQ(TestControlAsk(control_, "key 107 up"), "ok");
    char want[48];
    std::snprintf(want, sizeof want, "zoom %d.0 animating 0", to);
    ASSERT_TRUE(WaitUntil("view", [&want](const std::string& a) { return a.find(want) != std::string::npos; }))
        << last_;
  }

  // The screen point of a map point, from the map points under two screen corners
  // (the sample view is north up, so the mapping is linear in each axis).
  bool ScreenOf(int32_t mx, int32_t my, int* sx, int* sy) {
    double corner[2][2];
    const int screen[2][2] = {{0, 0}, {799, 479}};
    for (int i = 0; i < 2; ++i) {
      const std::string a =
          TestControlAsk(control_, "view " + std::to_string(screen[i][0]) + " " + std::to_string(screen[i][1]));
      const size_t at = a.find(" point ");
      if (at == std::string::npos) return false;
      std::istringstream in(a.substr(at + 7));
      if (!(in >> corner[i][0] >> corner[i][1])) return false;
    }
    if (corner[1][0] == corner[0][0] || corner[1][1] == corner[0][1]) return false;
    *sx = static_cast<int>(799 * (mx - corner[0][0]) / (corner[1][0] - corner[0][0]) + 0.5);
    *sy = static_cast<int>(479 * (my - corner[0][1]) / (corner[1][1] - corner[0][1]) + 0.5);
    return *sx >= 0 && *sx < 800 && *sy >= 0 && *sy < 480;
  }

  bool Screenshot(RgbImage* out) {
    const std::string png = env_.Native("surface.png");
    std::string error;
    return TestControlAsk(control_, "surface " + png) == "ok" && ReadPngImage(png, out, &error);
  }

  std::vector<tovira_test::RecordedRequest> Downloads() const {
    std::vector<tovira_test::RecordedRequest> out;
    for (const auto& r : server_->Requests())
      if (r.service == "KAV05" && r.message == "MUP02") out.push_back(r);
    return out;
  }
  bool WaitForDownload(int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (Downloads().empty() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !Downloads().empty();
  }
  static std::string Cell(const std::string& id) {
    std::string text;
    for (unsigned char c : id) text += (text.empty() ? "" : "_") + std::to_string(c);
    return text;
  }
  static bool AsksFor(const tovira_test::RecordedRequest& r, const std::string& id) {
    for (size_t at = 12; at + 7 <= r.body.size(); at += 7)
      if (r.body.compare(at, 7, id) == 0) return true;
    return false;
  }
  size_t ParcelFiles() {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(env_.Native("Data/map"), ec)) n += e.path().extension() == ".pc";
    return n;
  }

  std::string last_;
};

TEST_F(ProgramMapUpdate, ZoomingInAfterTheDateCheckDownloadsAndShowsTheNewPark) {
  auto program = Start();
  StartedWithServerDate(*program);
  ZoomIn(8);
  ZoomIn(9);

  // The park's parcel was asked for and written as a parcel file.
  ASSERT_TRUE(WaitUntil("updatefiles", [](const std::string& a) { return !a.empty() && a != "0" && a[0] != 'e'; }))
      << last_;
  const auto downloads = Downloads();
  ASSERT_FALSE(downloads.empty());
  EXPECT_EQ(downloads[0].byte5, 0);
  EXPECT_TRUE(std::any_of(downloads.begin(), downloads.end(),
                          [](const tovira_test::RecordedRequest& r) { return AsksFor(r, kParkParcel); }));
  // The parcels of one reply are written one after the other: the count can stand at
  // one before the park's file is there.
  bool written = false;
  for (int i = 0; i < 600 && !(written = fs::exists(env_.Native("Data/map/7_3_6_0_5_0_3.pc"))); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(written);
  ASSERT_TRUE(console_.WaitForPart(u"________________CMD_REFRESH_UPDATEDMAP", 30000));

  // The map redraws with the downloaded parcel: the park's fill at its point.
  int sx = 0, sy = 0;
  ASSERT_TRUE(ScreenOf(kParkX, kParkY, &sx, &sy)) << last_;
  RgbImage pic;
  bool shown = false;
  for (int i = 0; i < 200 && !shown; ++i) {
    ASSERT_TRUE(Screenshot(&pic));
    shown = IsParkFill(pic.At(sx, sy));
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const uint8_t* p = pic.At(sx, sy);
  EXPECT_TRUE(shown) << "at " << sx << "," << sy << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);

  // Each parcel is asked for once: the redraws after the hand-over read the ones the
  // server has nothing newer for from the archive again, and they are not asked again.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::set<std::string> asked;
  for (const auto& r : Downloads())
    for (size_t at = 12; at + 7 <= r.body.size(); at += 7)
      EXPECT_TRUE(asked.insert(r.body.substr(at, 7)).second) << "asked again: parcel " << Cell(r.body.substr(at, 7));

  EXPECT_EQ(TestControlAsk(control_, "close"), "ok");
  EXPECT_EQ(program->Wait(60000), 0);
  // The parcel file stays for the next rebuild of the archive.
  EXPECT_TRUE(fs::exists(env_.Native("Data/map/7_3_6_0_5_0_3.pc")));
}

TEST_F(ProgramMapUpdate, WmCloseWhileTheServerHoldsADownloadEndsWithZero) {
  tovira_test::Reply held;
  held.useHandlerBody = true;
  held.delayMs = 120000;
  server_->Script("KAV05", "MUP02", held);
  auto program = Start();
  StartedWithServerDate(*program);
  ZoomIn(8);
  ASSERT_TRUE(WaitForDownload(30));

  // Meanwhile the map shows the archive's parcels: no park at its point.
  int sx = 0, sy = 0;
  ASSERT_TRUE(ScreenOf(kParkX, kParkY, &sx, &sy)) << last_;
  RgbImage pic;
  ASSERT_TRUE(Screenshot(&pic));
  EXPECT_FALSE(IsParkFill(pic.At(sx, sy)));

  // Another program closes the frame; the held exchange is cancelled and the program
  // ends well before the server would answer.
  ChildProcess wmsend({std::string(TOVIRA_TESTBIN_DIR) + "/wmsend", "--post", "--title", "Atlavo", "16"});
  ASSERT_EQ(wmsend.Wait(15000), 0);
  // Well under the remote access module's 10-second wait for a reply: the update
  // thread starts no further exchange once the shut-down has begun.
  EXPECT_EQ(program->Wait(8000), 0);
  EXPECT_TRUE(console_.WaitForPart(u"MainFrm Destroy End\n"));
  EXPECT_EQ(ParcelFiles(), 0u);
}

}  // namespace
