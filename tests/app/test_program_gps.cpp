// The program with a GPS on its serial port: started headless as a process on the
// real libraries and sample data, a pseudo-terminal linked as its "COM5:". The
// first fix enables the current position button and the test control reads the
// converted point; another program's WM_COPYDATA 1030 stores a position, and 1051
// stops the port thread and feeds its own NMEA text.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/NmeaParser.h"
#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "include/MapTypes.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/TestConsole.h"
#include "tools/toviractl/ControlClient.h"

namespace fs = std::filesystem;

namespace {

// Seoul, 37.5131 N 127.0224 E, inside the sample map.
const char* const kFix = "$GPRMC,083000.000,A,3730.7860,N,12701.3440,E,0.0,0.0,050109,,A";
// Further east.
const char* const kFix2 = "$GPRMC,083001.000,A,3730.7860,N,12701.5000,E,0.0,0.0,050109,,A";
// Further north.
const char* const kFed = "$GPRMC,083002.000,A,3730.9000,N,12701.3440,E,0.0,0.0,050109,,A";

using programtest::Checksummed;

class ProgramGps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.AddBuiltDevice());
    control_ = env_.runtime() + "/control";
    // A stored user, so that no login screen opens; the link is down, so no login is tried.
    programtest::StoreProfile(env_, programtest::UserProfile(u"hong"));
    env_.WriteFile("net/if.txt", "1 6 2\n");
    env_.WriteFile("registry/HKEY_LOCAL_MACHINE/Software/Quellant/Network.reg", "InterfaceFile=sz:\\net\\if.txt\n");

    ASSERT_NO_FATAL_FAILURE(programtest::LinkGpsPort(env_, &master_, &slaveFd_));
  }

  void TearDown() override {
    if (slaveFd_ >= 0) close(slaveFd_);
    if (master_ >= 0) close(master_);
  }

  std::unique_ptr<ChildProcess> Start() { return programtest::StartProgram(env_, control_); }

  // Waits until the test control answers `command` with `want`.
  bool WaitAnswer(const std::string& command, const std::string& want, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      last_ = TestControlAsk(control_, command);
      if (last_ == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits until the test control's answer to `command` holds `part`.
  bool WaitAnswerHolding(const std::string& command, const std::string& part, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      last_ = TestControlAsk(control_, command);
      if (last_.find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void Send(const std::string& sentence) {
    const std::string line = Checksummed(sentence);
    ASSERT_EQ(write(master_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // wmsend as another program: WM_COPYDATA with `code` and the bytes in hex.
  int CopyData(int code, const std::string& bytes) {
    std::string hex;
    char two[3];
    for (unsigned char c : bytes) {
      std::snprintf(two, sizeof two, "%02x", c);
      hex += two;
    }
    ChildProcess wmsend({std::string(TOVIRA_TESTBIN_DIR) + "/wmsend", "--title", "Atlavo", "--copydata",
                         std::to_string(code), "--data-hex", hex});
    return wmsend.Wait(15000);
  }

  static std::string Point(MapPoint p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

  DeviceTree env_;
  TestConsole console_;
  std::string control_;
  std::string last_;
  int master_ = -1;
  int slaveFd_ = -1;
};

TEST_F(ProgramGps, FirstFixEnablesThePositionButtonAndOtherProgramsMayHandPositions) {
  auto program = Start();
  ASSERT_TRUE(WaitAnswer("started", "1", 180)) << program->ReadRest(1000);
  const std::string before = TestControlAsk(control_, "widget MapScreen 1 0");
  ASSERT_EQ(before.rfind("visible ", 0), 0u) << before;
  EXPECT_NE(before.find(" enabled 0 "), std::string::npos) << before;

  // The port at its default rate: fixes arrive, the button is enabled, the point is converted.
  // (The port thread opens the port, and purges it, on its own time after start-up.)
  ASSERT_TRUE(console_.WaitForPart(u"GPS port[COM5:] opened", 60000));
  const MapPoint first = programtest::ParsedFix(kFix);
  Send(kFix);
  ASSERT_TRUE(WaitAnswer("gps", "1 " + Point(first))) << last_;
  // The window's thread enables the button when it handles the first fix, after the
  // port thread has stored the point.
  EXPECT_TRUE(WaitAnswerHolding("widget MapScreen 1 0", " enabled 1 ")) << last_;
  const MapPoint second = programtest::ParsedFix(kFix2);
  Send(kFix2);
  ASSERT_TRUE(WaitAnswer("gps", "1 " + Point(second))) << last_;

  // 1030: a position of another program is stored as it is; under 8 bytes nothing.
  const int32_t handed[2] = {45700000, 13500000};
  ASSERT_EQ(CopyData(1030, std::string(reinterpret_cast<const char*>(handed), 4)), 0);
  ASSERT_EQ(CopyData(1030, std::string(reinterpret_cast<const char*>(handed), 8)), 0);
  ASSERT_TRUE(WaitAnswer("gps", "1 45700000 13500000")) << last_;

  // 1051: the port thread stops and the text (no terminator needed) is taken.
  const std::string fed = Checksummed(kFed);
  ASSERT_EQ(CopyData(1051, fed), 0);
  ASSERT_TRUE(console_.WaitForPart(u"GPS Thread End 1\n", 10000));
  ASSERT_TRUE(WaitAnswer("gps", "1 " + Point(programtest::ParsedFix(kFed)))) << last_;
  // The port is no longer read.
  Send(kFix);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(TestControlAsk(control_, "gps"), "1 " + Point(programtest::ParsedFix(kFed)));

  EXPECT_EQ(TestControlAsk(control_, "loggedin"), "0");
  EXPECT_EQ(TestControlAsk(control_, "widget MapScreen 99 0").rfind("error", 0), 0u);
  EXPECT_EQ(TestControlAsk(control_, "close"), "ok");
  EXPECT_EQ(program->Wait(30000), 0);
}

}  // namespace
