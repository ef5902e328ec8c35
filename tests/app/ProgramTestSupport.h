// Shared set-up of the tests that start the program as a process: the in-process
// sample server with the device's settings pointed at it, a stored profile, a GPS
// on a pseudo-terminal linked as the device's serial port, and the program itself.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/NmeaParser.h"
#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "include/MapTypes.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/TestConsole.h"
#include "tools/testserver/TestServer.h"
#include "tools/toviractl/ControlClient.h"

namespace programtest {

// Starts the test server on the sample folder `sampleDir` and points the device's
// server host, port and network interface file at it; fatal failures when it cannot.
inline void StartSampleServer(DeviceTree& env, const tovira_test::ServerOptions& options, const std::string& sampleDir,
                              std::unique_ptr<tovira_test::TestServer>* server) {
  *server = std::make_unique<tovira_test::TestServer>(options);
  std::string error;
  ASSERT_TRUE((*server)->LoadSample(sampleDir, &error)) << error;
  ASSERT_TRUE((*server)->Start());
  char port[16];
  std::snprintf(port, sizeof port, "%08x", (*server)->port());
  env.WriteFile("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Tovira.reg",
                std::string("ServerHost=sz:127.0.0.1\nServerPort=dword:0x") + port + "\n");
  env.WriteFile("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Quellant/Network.reg", "InterfaceFile=sz:\\net\\if.txt\n");
}

// A valid profile of user `id` (and `password`, when given) at the sample centre,
// zoom 9, following the GPS with location interval 4.
inline ProfileImage UserProfile(const char16_t* id, const char16_t* password = nullptr) {
  ProfileImage img;
  std::memset(&img, 0, sizeof img);
  img.head.valid = 1;
  img.map.x = kDefaultCentreX;
  img.map.y = kDefaultCentreY;
  img.map.zoom = 9.0;
  ceplat::CopyText(img.user.userId, 41, id);
  if (password) ceplat::CopyText(img.user.password, 13, password);
  img.gps.follow = 1;
  img.misc.locationInterval = 4;
  return img;
}

// Stores `img` as the device's settings file.
inline void StoreProfile(DeviceTree& env, const ProfileImage& img) {
  env.WriteFile("UserData/ToviraConfig.bin", std::string(reinterpret_cast<const char*>(&img), sizeof img));
}

// Opens a raw pseudo-terminal and links its slave side as the device's "COM5:".
inline void LinkGpsPort(DeviceTree& env, int* master, int* slave) {
  char name[256] = {};
  ASSERT_EQ(openpty(master, slave, name, nullptr, nullptr), 0);
  termios t{};
  tcgetattr(*slave, &t);
  cfmakeraw(&t);
  tcsetattr(*slave, TCSANOW, &t);
  std::filesystem::create_directories(env.root() + "/dev");
  std::filesystem::create_symlink(name, env.root() + "/dev/COM5");
}

// The NMEA sentence `body` ("$" up to the checksum) as a line with its checksum and CR LF.
inline std::string Checksummed(const std::string& body) {
  uint8_t sum = 0;
  for (size_t i = 1; i < body.size(); ++i) sum ^= static_cast<uint8_t>(body[i]);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return body + tail;
}

// The map point the program's parser makes of the RMC fix `body`.
inline MapPoint ParsedFix(const std::string& body) {
  NmeaParser parser;
  const std::string line = Checksummed(body);
  EXPECT_EQ(parser.ParseSentence(line.substr(0, line.size() - 2).c_str()), NmeaParser::kRmcFix);
  return MapPoint{parser.x, parser.y};
}

// Starts the program headless on a `screen` ("800x480" by default) with its test
// control at `control`.
inline std::unique_ptr<ChildProcess> StartProgram(DeviceTree& env, const std::string& control,
                                                  const std::string& screen = "800x480") {
  setenv("TOVIRA_HEADLESS", "1", 1);
  return std::make_unique<ChildProcess>(std::vector<std::string>{
      env.Native("Tovira/Tovira"), "--root", env.root(), "--screen", screen, "--headless", "--test-control", control});
}

// The requests of `message` the server received, in order; of the service `service`
// only, unless it is empty.
inline std::vector<tovira_test::RecordedRequest> RequestsOf(const tovira_test::TestServer& server,
                                                            const std::string& service, const std::string& message) {
  std::vector<tovira_test::RecordedRequest> out;
  for (const auto& r : server.Requests())
    if ((service.empty() || r.service == service) && r.message == message) out.push_back(r);
  return out;
}

// The login requests the server received, in order.
inline std::vector<tovira_test::RecordedRequest> LoginRequests(const tovira_test::TestServer& server) {
  return RequestsOf(server, "KAV07", "ZEF06");
}

// The little-endian 32-bit number at byte `at` of a request body.
inline uint32_t Le32At(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// The answer to the test control's list command split at its tabs: the head, then four
// fields per row (the three texts and the icon frame).
struct ListView {
  std::string head;
  std::vector<std::vector<std::string>> rows;
};
inline ListView ParseList(const std::string& answer) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(answer);
  while (std::getline(in, part, '\t')) parts.push_back(part);
  ListView v;
  if (parts.empty()) return v;
  v.head = parts[0];
  for (size_t i = 1; i + 3 < parts.size(); i += 4)
    v.rows.push_back({parts[i], parts[i + 1], parts[i + 2], parts[i + 3]});
  return v;
}

// The sample server's options in the program tests: it outlives any test (300 s).
inline tovira_test::ServerOptions SampleServerOptions() {
  tovira_test::ServerOptions options;
  options.lifetimeMs = 300000;
  return options;
}

// The fixture of a test that starts the program as a process on a built device and
// drives it through its test control. `Base` is the GoogleTest fixture it extends
// (::testing::Test, or TestWithParam for a parameterised one).
template <class Base = ::testing::Test>
class ProgramTest : public Base {
 protected:
  // The built device and the path of the program's test control; fatal failures when
  // the device cannot be laid.
  void LayDevice() {
    ASSERT_TRUE(env_.AddBuiltDevice());
    control_ = env_.runtime() + "/control";
  }
  // The built device, the sample server and the stored user "hong" with its password
  // (so the program logs in at start), the map not following the GPS.
  void LayDeviceWithUser() {
    ASSERT_NO_FATAL_FAILURE(LayDevice());
    ASSERT_NO_FATAL_FAILURE(StartServer());
    ProfileImage img = UserProfile(u"hong", u"hong1234");
    img.gps.follow = 0;
    StoreProfile(env_, img);
  }
  // The sample server on `sampleDir` in `server_`, with the device pointed at it and
  // the network interfaces `interfaces` (by default Wi-Fi and Ethernet) up.
  void StartServer(const tovira_test::ServerOptions& options = SampleServerOptions(),
                   const std::string& sampleDir = TOVIRA_SOURCE_DIR "/data/sample/server",
                   const std::string& interfaces = "1 24 5\n2 6 5\n") {
    ASSERT_NO_FATAL_FAILURE(StartSampleServer(env_, options, sampleDir, &server_));
    env_.WriteFile("net/if.txt", interfaces);
  }

  // Starts the program into `program_` on a `screen` and waits until it reports
  // started (at most 180 s); fatal failures when it does not.
  void Start(const std::string& screen = "800x480") {
    program_ = StartProgram(env_, control_, screen);
    ASSERT_EQ(WaitFor("started", "1", 180), "1") << program_->ReadRest(1000);
  }
  // Starts the program and waits for its start-up login; fatal failures when either
  // does not come.
  void StartLoggedIn() {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_EQ(WaitFor("loggedin", "1"), "1");
  }
  // Closes the program through its test control and expects it to end with 0.
  void CloseProgram() {
    EXPECT_EQ(Ask("close"), "ok");
    EXPECT_EQ(program_->Wait(60000), 0);
    program_.reset();
  }
  // Closes a program that a test left running, expecting nothing of it.
  void CloseIfRunning() {
    if (!program_) return;
    Ask("close");
    program_->Wait(30000);
    program_.reset();
  }

  std::string Ask(const std::string& command) { return TestControlAsk(control_, command); }
  // Asks until the answer begins with `prefix` (at most `seconds`); the last answer.
  std::string WaitFor(const std::string& command, const std::string& prefix, int seconds = 20) {
    std::string answer;
    for (int i = 0; i < seconds * 20; ++i) {
      answer = Ask(command);
      if (answer.rfind(prefix, 0) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return answer;
  }
  // Whether screen `id` comes on top within `seconds`.
  bool OnScreen(int id, int seconds = 20) {
    const std::string want = "id " + std::to_string(id) + " ";
    return WaitFor("screen", want, seconds).rfind(want, 0) == 0;
  }
  // A tap on the current page, apart from the last one by more than the frame's
  // double-tap time.
  std::string Tap(int layer, int widget) {
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    return Ask("tap " + std::to_string(layer) + " " + std::to_string(widget));
  }
  // Button `n` of the popup on top, as far apart from the last tap.
  std::string PopupButton(int n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    return Ask("popup-button " + std::to_string(n));
  }
  // The widget's readback: "visible V enabled E state S rect ... text T".
  std::string Widget(const std::string& page, int layer, int widget) {
    return Ask("widget " + page + " " + std::to_string(layer) + " " + std::to_string(widget));
  }
  // The widget's text ("?" and the whole answer when the answer holds none).
  std::string Text(const std::string& page, int layer, int widget) {
    const std::string a = Widget(page, layer, widget);
    const size_t at = a.find(" text ");
    return at == std::string::npos ? "?" + a : a.substr(at + 6);
  }
  // The widget's text once it is `expected` (at most 10 s); the last text read.
  std::string TextBecomes(const std::string& page, int layer, int widget, const std::string& expected) {
    std::string text = Text(page, layer, widget);
    for (int i = 0; i < 200 && text != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      text = Text(page, layer, widget);
    }
    return text;
  }
  bool Visible(const std::string& page, int layer, int widget) {
    return Widget(page, layer, widget).rfind("visible 1 ", 0) == 0;
  }
  // The window surface as the PNG file `path`, once two pictures in a row agree (the
  // last drawing is on the window; at most about 10 s).
  bool SettledSurface(const std::string& path) {
    const std::string other = path + ".previous.png";
    if (Ask("surface " + other) != "ok") return false;
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (Ask("surface " + path) != "ok") return false;
      std::string error;
      RgbImage a, b;
      if (ReadPngImage(path, &a, &error) && ReadPngImage(other, &b, &error) && CompareImages(a, b, 0).sizesAgree &&
          CompareImages(a, b, 0).pixels == 0)
        return true;
      std::filesystem::rename(path, other);
    }
    return false;
  }

  DeviceTree env_;
  TestConsole console_;
  std::string control_;
  std::unique_ptr<tovira_test::TestServer> server_;
  std::unique_ptr<ChildProcess> program_;
};

}  // namespace programtest
