// Shared set-up of the tests that start the program as a process: the in-process
// sample server with the device's settings pointed at it, a stored profile, a GPS
// on a pseudo-terminal linked as the device's serial port, and the program itself.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/NmeaParser.h"
#include "app/ProfileStore.h"
#include "ceplat/text.h"
#include "include/map_types.h"
#include "tests/support/device_tree.h"
#include "tests/support/test_console.h"
#include "tools/testserver/testserver.h"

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

// Starts the program headless on an 800x480 screen with its test control at `control`.
inline std::unique_ptr<ChildProcess> StartProgram(DeviceTree& env, const std::string& control) {
  setenv("TOVIRA_HEADLESS", "1", 1);
  return std::make_unique<ChildProcess>(std::vector<std::string>{env.Native("Tovira/Tovira"), "--root", env.root(),
                                                                 "--screen", "800x480", "--headless", "--test-control",
                                                                 control});
}

// The login requests the server received, in order.
inline std::vector<tovira_test::RecordedRequest> LoginRequests(const tovira_test::TestServer& server) {
  std::vector<tovira_test::RecordedRequest> out;
  for (const auto& r : server.Requests())
    if (r.service == "KAV07" && r.message == "ZEF06") out.push_back(r);
  return out;
}

}  // namespace programtest
