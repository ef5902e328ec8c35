// The GPS receiver on a real pseudo-terminal: port settings from the registry, the
// port thread's posts to the frame window however the bytes arrive, loss of the port,
// stopping, silence, the clock set once, and NMEA text fed by another program.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/GpsReceiver.h"
#include "app/NmeaParser.h"
#include "ceplat/SysTime.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestConsole.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr unsigned kMarker = WM_USER + 500;

std::string Sentence(const std::string& body) {
  unsigned sum = 0;
  for (unsigned char c : body) sum ^= c;
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail;
}

std::string Rmc(const char* status, const std::string& lat, const std::string& date,
                const std::string& time = "123519.000") {
  return Sentence("GPRMC," + time + "," + status + "," + lat + ",N,12700.0000,E,0.0,0.0," + date + ",,A");
}

std::string Gga(const std::string& satellites) {
  return Sentence("GPGGA,123519.000,3730.0000,N,12700.0000,E,1," + satellites + ",0.9,545.4,M,46.9,M,,");
}

// The position our parser makes of one sentence.
MapPoint Expected(const std::string& sentence) {
  NmeaParser parser;
  parser.ParseSentence(sentence.c_str());
  return {parser.x, parser.y};
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
  for (int waited = 0; waited < timeoutMs; waited += 5) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

class GpsReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
    std::filesystem::create_directories(env.Native("dev"));
    env.WriteFile("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Tovira.reg", "SetClockFromGps=dword:0x00000001\n");
    ceplat::SetClockForTests([this](const SYSTEMTIME& t) {
      clockCalls.push_back(t);
      return TRUE;
    });
    frame = FindWindowW(u"GpsTestFrame", u"frame");
    ASSERT_NE(frame, nullptr);
    receiver.SetWindow(frame);
  }
  void TearDown() override {
    receiver.StopThread();
    ceplat::SetClockForTests({});
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }

  // Leaves only dev/<device> leading to the pty.
  void Link(const std::string& device) const {
    for (const char* name : {"dev/COM5", "dev/VSP5"}) std::filesystem::remove(env.Native(name));
    std::filesystem::create_symlink(ttyname(slave), env.Native("dev/" + device));
  }
  void Settings(const char* lines) const {
    const std::string file = "registry/HKEY_LOCAL_MACHINE/SOFTWARE/KDV/Orvane.reg";
    if (lines) env.WriteFile(file, lines);
    else std::filesystem::remove(env.Native(file));
  }
  // Starts the thread on COM5 and waits until it reads.
  void StartOnCom5(GpsReceiver& gps) {
    Link("COM5");
    ASSERT_TRUE(gps.StartThread());
    ASSERT_TRUE(log.Saw(u"GPS port[COM5:] opened\n")) << log.Dump();
    ASSERT_TRUE(WaitFor([&] { return gps.ThreadState() == GpsReceiver::kRunning; }));
  }
  void Send(const std::string& bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // One byte at a time, each taken by the port before the next is written.
  void SendByteByByte(const std::string& bytes) const {
    for (char c : bytes) {
      Send(std::string(1, c));
      ASSERT_TRUE(WaitFor([&] {
        int queued = 0;
        return ioctl(slave, FIONREAD, &queued) == 0 && queued == 0;
      }));
    }
  }
  // The frame commands received, after everything posted before this call.
  std::vector<unsigned> Commands() {
    const WPARAM marker = ++markers;
    PostMessageW(frame, kMarker, marker, 0);
    EXPECT_TRUE(WaitFor([&] {
      for (const TestWindow::Received& r : window.Snapshot()) {
        if (r.message == kMarker && r.wParam == marker) return true;
      }
      return false;
    }));
    std::vector<unsigned> commands;
    for (const TestWindow::Received& r : window.Snapshot()) {
      if (r.message == WM_FRAME_COMMAND) commands.push_back(static_cast<unsigned>(r.wParam & 0xFFFF));
    }
    return commands;
  }

  TestEnv env;
  LogCapture log;
  TestWindow window{u"GpsTestFrame", u"frame"};
  HWND frame = nullptr;
  WPARAM markers = 0;
  int master = -1;
  int slave = -1;
  std::vector<SYSTEMTIME> clockCalls;
  GpsReceiver receiver;  // destroyed first: its thread stops before the rest goes
};

TEST_F(GpsReceiverTest, RegistrySettingsPickTheDeviceAndRate) {
  struct Case {
    const char* registry;  // null: no key
    int read;
    const char* settingsLog;
    const char* device;
    speed_t speed;
  };
  const Case cases[] = {
      {"GPS_PORT_TYPE=dword:0x00000005\nGPS_BAUD_TYPE=dword:0x000012c0\n", 1, "{Registry Read Success}COM PORT \n",
       "COM5", B4800},
      {"GPS_PORT_TYPE=dword:0x00000005\nGPS_BAUD_TYPE=dword:0x000012c0\nGPS_PORT_MODE=dword:0x00000001\n", 1,
       "{Registry Read Success}VSP PORT \n", "VSP5", B4800},
      {"GPS_PORT_TYPE=dword:0x00000005\nGPS_BAUD_TYPE=dword:0x00004b00\nGPS_PORT_MODE=dword:0x00000002\n", 1,
       "{Registry Read Success}VSP PORT \n", "COM5", B19200},
      {nullptr, 0, "{Container}Open GPS_PORTBAUD_TYPE failed\n", "COM5", B9600},
      // Half the settings are none: the default port, not port 7.
      {"GPS_PORT_TYPE=dword:0x00000007\n", 0, "{Container}Query Orvane GPS_BAUD_TYPE failed\n", "COM5", B9600},
      {"GPS_BAUD_TYPE=dword:0x000012c0\n", 0, "{Container}Query Orvane GPS_PORT_TYPE failed\n", "COM5", B9600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry ? c.registry : "(no key)");
    Settings(c.registry);
    Link(c.device);
    log.Clear();
    GpsReceiver gps;
    EXPECT_EQ(ReadGpsSettings(gps), c.read);
    ASSERT_TRUE(gps.StartThread());
    const std::string opened = std::string("GPS port[") + c.device + ":] opened\n";
    ASSERT_TRUE(log.Saw(std::u16string(opened.begin(), opened.end()))) << log.Dump();
    const std::string settingsLog = c.settingsLog;
    EXPECT_EQ(log.Count(std::u16string(settingsLog.begin(), settingsLog.end())), 1u) << log.Dump();
    termios tio{};
    ASSERT_EQ(tcgetattr(slave, &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), c.speed);
    EXPECT_EQ(cfgetospeed(&tio), c.speed);
    gps.StopThread();
    EXPECT_EQ(gps.ThreadState(), GpsReceiver::kEnded);
  }
}

TEST_F(GpsReceiverTest, PortThatCannotBeOpenedOrSetEndsTheThreadWithoutPosts) {
  struct Case {
    const char* registry;
    bool link;
    const char16_t* logged;
  };
  const Case cases[] = {
      {nullptr, false, u"GPS port(COM5:) open Failed:2\n"},
      {"GPS_PORT_TYPE=dword:0x00000005\nGPS_BAUD_TYPE=dword:0x00003039\n", true, u"SetCommState failed(87)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry ? c.registry : "(no key)");
    Settings(c.registry);
    for (const char* name : {"dev/COM5", "dev/VSP5"}) std::filesystem::remove(env.Native(name));
    if (c.link) Link("COM5");
    log.Clear();
    GpsReceiver gps;
    gps.SetWindow(frame);
    ReadGpsSettings(gps);
    ASSERT_TRUE(gps.StartThread());
    EXPECT_TRUE(log.Saw(c.logged)) << log.Dump();
    gps.StopThread();
    EXPECT_EQ(gps.ThreadState(), GpsReceiver::kEnded);
    EXPECT_EQ(log.Count(u"___Thread 정상종료\n"), 1u) << log.Dump();
  }
  EXPECT_TRUE(Commands().empty());
}

TEST_F(GpsReceiverTest, SentencesAmongGarbagePostTheSameHoweverTheBytesArrive) {
  const std::string fix1 = Rmc("A", "3730.0000", "050109");
  const std::string fix2 = Rmc("A", "3731.5000", "060109", "123520.250");
  const std::string stream = std::string("\xff\x01garbage\r\n") + Gga("08") + "\r\n" + fix1 + "\r\n" +
                             "$GPRMC,bad,A*00\r\n" + Rmc("V", "3700.0000", "050109") + "\r\n\n\n" +
                             Sentence("GPGSV,2,1,08,01,40,083,46") + "\r\nnoise" + "\r\n" + fix2 + "\r\n";
  for (bool byteByByte : {false, true}) {
    SCOPED_TRACE(byteByByte ? "byte by byte" : "at once");
    window.Clear();
    clockCalls.clear();
    log.Clear();
    GpsReceiver gps;
    gps.SetWindow(frame);
    StartOnCom5(gps);
    if (byteByByte) SendByteByByte(stream);
    else Send(stream);
    ASSERT_TRUE(WaitFor([&] { return gps.Date() == 60109u; }));
    gps.StopThread();
    EXPECT_EQ(Commands(),
              (std::vector<unsigned>{CMD_GPS_FIRST_FIX, CMD_GPS_POSITION, CMD_GPS_POSITION, CMD_GPS_STOPPED}));
    EXPECT_EQ(log.Count(u"GPS Thread End 1\n"), 1u) << log.Dump();
    EXPECT_EQ(log.Count(u"___Thread 정상종료\n"), 1u) << log.Dump();
    EXPECT_EQ(gps.ThreadState(), GpsReceiver::kEnded);

    MapPoint at{-1, -1};
    EXPECT_EQ(gps.GetPosition(&at), 1);
    const MapPoint want = Expected(fix2);
    EXPECT_EQ(at.x, want.x);
    EXPECT_EQ(at.y, want.y);
    EXPECT_EQ(gps.Time(), 123520250u);
    EXPECT_EQ(gps.SatellitesUsed(), 8);
    // Two 2009 fixes with satellites: the clock is set once, from the first.
    ASSERT_EQ(clockCalls.size(), 1u);
    EXPECT_EQ(clockCalls[0].wYear, 2009);
    EXPECT_EQ(clockCalls[0].wMonth, 1);
    EXPECT_EQ(clockCalls[0].wDay, 5);
    EXPECT_EQ(clockCalls[0].wHour, 12);
    EXPECT_EQ(clockCalls[0].wMinute, 35);
    EXPECT_EQ(clockCalls[0].wSecond, 19);
  }
}

TEST_F(GpsReceiverTest, LostPortEndsTheThreadAndKeepsThePosition) {
  StartOnCom5(receiver);
  const std::string fix = Rmc("A", "3730.0000", "050109");
  Send(fix + "\r\n");
  ASSERT_TRUE(window.WaitForCount(2));
  close(master);
  master = -1;
  EXPECT_TRUE(log.Saw(u"GPS port closed\n")) << log.Dump();
  ASSERT_TRUE(WaitFor([&] { return receiver.ThreadState() == GpsReceiver::kEnded; }));
  EXPECT_EQ(Commands(), (std::vector<unsigned>{CMD_GPS_FIRST_FIX, CMD_GPS_POSITION, CMD_GPS_STOPPED}));
  MapPoint at{};
  EXPECT_EQ(receiver.GetPosition(&at), 1);
  EXPECT_EQ(at.x, Expected(fix).x);
  EXPECT_EQ(at.y, Expected(fix).y);
}

TEST_F(GpsReceiverTest, ALongRunWithoutLineEndDoesNotBlockTheNextSentence) {
  StartOnCom5(receiver);
  Send(std::string(5000, 'x') + Rmc("A", "3730.0000", "050109") + "\r\n");
  ASSERT_TRUE(window.WaitForCount(2));
  EXPECT_EQ(Commands(), (std::vector<unsigned>{CMD_GPS_FIRST_FIX, CMD_GPS_POSITION}));
}

// A buffer filled by a long run without a line end, then a read that brings a line end
// early but does not fit behind it: the part that did not fit is appended once lines
// are taken out, and the sentence at its end is read.
TEST_F(GpsReceiverTest, AReadLongerThanTheRoomLeftLosesNoSentence) {
  const std::string fix = Rmc("A", "3730.0000", "050109");
  {
    SCOPED_TRACE("port");
    StartOnCom5(receiver);
    // The noise follows sentences that give the satellites; the silence after it clears
    // them, so the port has read every byte of the noise before the next read comes.
    Send(Gga("08") + "\r\n" + Rmc("V", "3730.0000", "050109") + "\r\n" + std::string(3000, 'x'));
    ASSERT_TRUE(WaitFor([&] { return receiver.SatellitesUsed() == 8; }));
    ASSERT_TRUE(WaitFor([&] { return receiver.SatellitesUsed() == 0; }));
    std::string read = "\r\n";
    while (read.size() + fix.size() + 2 < 1600) read += Sentence("GPGSV,3,1,12,01,40,083,46,02,17,308,41") + "\r\n";
    read += fix + "\r\n";
    ASSERT_GT(read.size(), NmeaLineBuffer::kCapacity - 3000);
    ASSERT_LE(read.size(), 2048u);  // one read of the port
    Send(read);
    EXPECT_TRUE(window.WaitForCount(2));
    receiver.StopThread();
    EXPECT_EQ(Commands(), (std::vector<unsigned>{CMD_GPS_FIRST_FIX, CMD_GPS_POSITION, CMD_GPS_STOPPED}));
  }
  {
    SCOPED_TRACE("feed");
    window.Clear();
    GpsReceiver gps;
    gps.SetWindow(frame);
    // A feed takes at most 256 bytes: the noise fills the buffer to 60 bytes short of
    // full, and the next feed of 256 bytes does not fit behind it.
    const std::string noise(256, 'x');
    for (int i = 0; i < 15; ++i) gps.FeedNmea(noise.data(), noise.size());
    gps.FeedNmea(noise.data(), 60);
    std::string feed = "\r\n" + std::string(256 - 2 - 2 - fix.size() - 2, 'y') + "\r\n" + fix + "\r\n";
    ASSERT_EQ(feed.size(), 256u);
    gps.FeedNmea(feed.data(), feed.size());
    EXPECT_EQ(gps.FixValid(), 1);
    EXPECT_EQ(Commands(), (std::vector<unsigned>{CMD_GPS_POSITION}));
  }
}

TEST_F(GpsReceiverTest, SilenceClearsTheFirstFixSoTheNextFixPostsItAgain) {
  StartOnCom5(receiver);
  const std::string lines = Gga("08") + "\r\n" + Rmc("A", "3730.0000", "050109") + "\r\n";
  Send(lines);
  ASSERT_TRUE(window.WaitForCount(2));
  ASSERT_EQ(receiver.SatellitesUsed(), 8);
  ASSERT_TRUE(WaitFor([&] { return receiver.SatellitesUsed() == 0; }));
  EXPECT_EQ(receiver.FixValid(), 1);  // kept until the next $GPRMC
  Send(Rmc("A", "3730.0000", "050109") + "\r\n");
  ASSERT_TRUE(window.WaitForCount(4));
  EXPECT_EQ(Commands(),
            (std::vector<unsigned>{CMD_GPS_FIRST_FIX, CMD_GPS_POSITION, CMD_GPS_FIRST_FIX, CMD_GPS_POSITION}));
}

TEST_F(GpsReceiverTest, ClockIsSetOnceAndOnlyForAFixIn2006To2010WithSatellites) {
  struct Case {
    const char* satellites;
    const char* date;
    WORD year;  // 0: the clock is not set
  };
  const Case cases[] = {
      {"08", "050109", 2009}, {"08", "050194", 0},    {"00", "050109", 0},
      {"08", "010106", 2006}, {"08", "311210", 2010}, {"08", "010111", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.satellites) + " " + c.date);
    clockCalls.clear();
    GpsReceiver gps;
    const std::string text = Gga(c.satellites) + "\r\n" + Rmc("A", "3730.0000", c.date) + "\r\n" +
                             Rmc("A", "3730.0000", c.date, "235959.000") + "\r\n";
    for (size_t at = 0; at < text.size(); at += 64)
      gps.FeedNmea(text.data() + at, std::min<size_t>(64, text.size() - at));
    ASSERT_EQ(clockCalls.size(), c.year ? 1u : 0u);
    if (c.year) {
      EXPECT_EQ(clockCalls[0].wYear, c.year);
      EXPECT_EQ(clockCalls[0].wHour, 12);
      EXPECT_EQ(clockCalls[0].wMinute, 35);
      EXPECT_EQ(clockCalls[0].wSecond, 19);
    }
  }
}

TEST_F(GpsReceiverTest, ClockIsNotSetFromADateFieldThatHoldsNoDay) {
  struct Case {
    std::vector<const char*> dates;  // one fix each, in this order
    WORD year, month, day;           // 0: the clock is not set
  };
  const Case cases[] = {
      {{"655370106"}, 0, 0, 0},  // day 65537 would wrap to 1 January 2006
      {{"655500510"}, 0, 0, 0},  // and this one to 14 May 2010
      {{"1050109"}, 0, 0, 0},    // day 105
      {{"000109"}, 0, 0, 0},
      {{"051309"}, 0, 0, 0},
      {{"050009"}, 0, 0, 0},
      {{"050109"}, 2009, 1, 5},
      // A date the clock refuses does not use up the one setting of the run.
      {{"655370106", "060109"}, 2009, 1, 6},
      {{"310209", "060109"}, 2009, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dates.back());
    clockCalls.clear();
    GpsReceiver gps;
    std::string text = Gga("08") + "\r\n";
    for (const char* date : c.dates) text += Rmc("A", "3730.0000", date) + "\r\n";
    for (size_t at = 0; at < text.size(); at += 64)
      gps.FeedNmea(text.data() + at, std::min<size_t>(64, text.size() - at));
    EXPECT_EQ(gps.Date(), std::stoul(c.dates.back()));
    EXPECT_EQ(clockCalls.size(), c.year ? 1u : 0u);
    if (c.year && clockCalls.size() == 1) {
      EXPECT_EQ(clockCalls[0].wYear, c.year);
      EXPECT_EQ(clockCalls[0].wMonth, c.month);
      EXPECT_EQ(clockCalls[0].wDay, c.day);
    }
  }
}

TEST_F(GpsReceiverTest, FedTextPostsEveryRmcAndIsBoundedByItsLength) {
  const std::string fix = Rmc("A", "3730.0000", "050109");
  const std::string noFix = Rmc("V", "3600.0000", "050109");
  const std::string text = fix + "\r\n" + noFix + "\r\n";

  // Only the first sentence lies within the length; the bytes behind it are not read.
  receiver.FeedNmea(text.data(), fix.size() + 2);
  MapPoint at{};
  EXPECT_EQ(receiver.GetPosition(&at), 1);
  EXPECT_EQ(at.x, Expected(fix).x);
  EXPECT_EQ(at.y, Expected(fix).y);

  // A 0 byte ends the text; the rest of the feed then completes the next sentence.
  const std::string cut = noFix.substr(0, 20) + std::string(1, '\0') + "junk\r\n";
  receiver.FeedNmea(cut.data(), cut.size());
  receiver.FeedNmea(noFix.data() + 20, noFix.size() - 20);
  receiver.FeedNmea("\r\n", 2);
  EXPECT_EQ(receiver.FixValid(), 0);
  MapPoint left{7, 8};
  EXPECT_EQ(receiver.GetPosition(&left), 0);
  EXPECT_EQ(left.x, 7);
  EXPECT_EQ(left.y, 8);

  // More than 256 bytes in one feed: the rest is not taken.
  const std::string longFeed = std::string(250, 'x') + "\r\n" + fix + "\r\n";
  receiver.FeedNmea(longFeed.data(), longFeed.size());
  receiver.FeedNmea("\r\n", 2);
  EXPECT_EQ(receiver.FixValid(), 0);

  EXPECT_EQ(Commands(), (std::vector<unsigned>{CMD_GPS_POSITION, CMD_GPS_POSITION}));

  // A position from another program is kept beside the fix byte.
  receiver.FeedNmea((fix + "\r\n").c_str(), fix.size() + 2);
  receiver.SetPosition(-5, 123);
  EXPECT_EQ(receiver.GetPosition(&at), 1);
  EXPECT_EQ(at.x, -5);
  EXPECT_EQ(at.y, 123);
}

}  // namespace
