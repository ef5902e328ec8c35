// The program started as a process on the built device, whose data folder holds the
// sample POI and address databases: the search data opens both, with no message box
// on the way.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/TestConsole.h"
#include "tools/toviractl/ControlClient.h"

namespace {

TEST(PoiProgramTest, SearchDataOpensOnTheSampleDatabase) {
  DeviceTree env;
  ASSERT_TRUE(env.AddBuiltDevice());
  TestConsole console;
  // A user, so that no login is asked for.
  ProfileImage img;
  std::memset(&img, 0, sizeof img);
  img.head.valid = 1;
  img.map.x = 45727800;
  img.map.y = 13504800;
  img.map.zoom = 9.0;
  ceplat::CopyText(img.user.userId, 41, u"hong");
  env.WriteFile("UserData/ToviraConfig.bin", std::string(reinterpret_cast<char*>(&img), sizeof img));
  const std::string control = env.runtime() + "/control";
  setenv("TOVIRA_HEADLESS", "1", 1);
  ChildProcess child({env.Native("Tovira/Tovira"), "--root", env.root(), "--screen", "800x480", "--headless",
                      "--test-control", control});
  // The address database is the step after the POI database: the program holding
  // "Korea.vad" open means both opened.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  auto holdsAddressDatabase = [&] {
    std::error_code ec;
    const std::string fds = "/proc/" + std::to_string(child.pid()) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, ec)) {
      const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), ec);
      if (!ec && target.filename() == "Korea.vad") return true;
    }
    return false;
  };
  while (!(TestControlAsk(control, "started") == "1" && holdsAddressDatabase()) &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(holdsAddressDatabase());
  for (const std::u16string& text : console.Texts()) {
    EXPECT_EQ(text.find(u"[msgbox]"), std::u16string::npos) << ceplat::ToUtf8(text);
    EXPECT_EQ(text.find(u"OpenAddressDatabase is not available"), std::u16string::npos) << ceplat::ToUtf8(text);
  }
  EXPECT_EQ(TestControlAsk(control, "close"), "ok");
  EXPECT_EQ(child.Wait(60000), 0);
}

}  // namespace
