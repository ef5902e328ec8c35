// A session that lasts: the program on the sample server started as run.sh starts it
// for a window session (no lifetime, no connection bound), driven through more
// exchanges than the server's default connection bound (the program opens one
// connection per exchange); the posts and friends on the map, the status message
// and the online place search are still answered after them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "tests/app/ProgramTestSupport.h"
#include "tests/support/ServerProcess.h"

namespace {

class ProgramLongSession : public programtest::ProgramTest<> {
 protected:
  void TearDown() override { CloseIfRunning(); }

  // The requests the server logged so far, or those of one message code.
  size_t Logged(const std::string& message = "") const {
    std::ifstream in(log_);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) {
      const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
      if (!j.is_discarded() && (message.empty() || j.value("message", "") == message)) ++n;
    }
    return n;
  }
  // Polls until `count` of `message` were logged (at most `seconds`).
  bool LoggedAtLeast(const std::string& message, size_t count, int seconds = 20) const {
    for (int i = 0; i < seconds * 20; ++i) {
      if (Logged(message) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The overlay's counts of other users' posts and friends once a refresh has ended.
  bool OverlaySettled(int* posts, int* friends) {
    for (int i = 0; i < 400; ++i) {
      std::istringstream in(Ask("overlay"));
      std::string a, b, c;
      int loaded = 0, own = 0, running = 1;
      if (in >> a >> loaded >> b >> own >> *posts >> *friends >> c >> running && loaded == 1 && running == 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Starts the program logged in as hong, showing other users' posts and friends on a
  // map that does not follow the position, and waits for the overlay's first counts.
  void StartShowingPostsAndFriends(int* posts, int* friends) {
    ProfileImage img = programtest::UserProfile(u"hong", u"hong1234");
    img.gps.follow = 0;
    img.screen.postDisplay = 3;
    img.screen.friendPosition = 1;
    programtest::StoreProfile(env_, img);
    ASSERT_NO_FATAL_FAILURE(StartLoggedIn());
    ASSERT_TRUE(OverlaySettled(posts, friends)) << Ask("overlay");
    ASSERT_GT(*posts, 0);
    ASSERT_GT(*friends, 0);
  }

  std::string log_;
};

TEST_F(ProgramLongSession, ServerFeaturesStayAnsweredPastTheDefaultConnectionBound) {
  ASSERT_NO_FATAL_FAILURE(LayDevice());
  log_ = env_.root() + "/server.jsonl";
  tovira_test::ServerProcess server({"--sample", TOVIRA_SOURCE_DIR "/data/sample/server", "--lifetime-ms", "0",
                                     "--max-connections", "0", "--log", log_});
  const int port = server.Port();
  ASSERT_GT(port, 0);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", port);
  env_.WriteFile("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Tovira.reg",
                 std::string("ServerHost=sz:127.0.0.1\nServerPort=dword:0x") + hex + "\n");
  env_.WriteFile("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Quellant/Network.reg", "InterfaceFile=sz:\\net\\if.txt\n");
  env_.WriteFile("net/if.txt", "1 24 5\n2 6 5\n");
  int posts = 0, friends = 0;
  ASSERT_NO_FATAL_FAILURE(StartShowingPostsAndFriends(&posts, &friends));

  // Back to the map with the full refresh mask: the overlay asks for the posts and
  // the friends again, one connection each.
  const size_t bound = static_cast<size_t>(tovira_test::ServerOptions().maxConnections);
  for (int round = 0; round < 100 && Logged() <= bound + 4; ++round) {
    const size_t asked = Logged("MME01");
    ASSERT_EQ(Ask("command 109 7 0"), "ok");
    ASSERT_TRUE(LoggedAtLeast("MME01", asked + 1)) << "round " << round;
    ASSERT_TRUE(OverlaySettled(&posts, &friends)) << Ask("overlay");
  }
  ASSERT_GT(Logged(), bound + 4);
  EXPECT_GT(posts, 0) << "other users' posts, asked past the bound";
  EXPECT_GT(friends, 0) << "friends, asked past the bound";

  // The status message, read when the settings screen opens.
  const size_t statusReads = Logged("ZEF02");
  ASSERT_EQ(Ask("open 16"), "ok");
  ASSERT_TRUE(OnScreen(16));
  ASSERT_TRUE(LoggedAtLeast("ZEF02", statusReads + 1));
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0") << "no failure message";
  EXPECT_EQ(TextBecomes("Setting", 0, 3, "오늘도 안전 운전!"), "오늘도 안전 운전!");
  ASSERT_EQ(Ask("command 104 0 0"), "ok");
  ASSERT_TRUE(OnScreen(0));

  // The online place search: its results carry the online mark.
  const size_t searches = Logged("MPO01");
  ASSERT_EQ(Ask("open 2 카페 45727800 13504800"), "ok");
  ASSERT_TRUE(OnScreen(2));
  ASSERT_TRUE(LoggedAtLeast("MPO01", searches + 1));
  EXPECT_EQ(WaitFor("popup", "shown 0", 60), "shown 0");
  EXPECT_TRUE(Visible("Search1", 1, 4)) << "the online mark: " << Text("Search1", 1, 5);
  EXPECT_EQ(Text("Search1", 1, 5), "1 / 40");

  CloseProgram();
  EXPECT_EQ(server.Stop(), 0);
}

// When the server stops answering while posts are shown, the refresh that fails
// leaves the posts' list empty and tells the user nothing; the friends, answered,
// stay. The next refresh that is answered brings the posts back.
TEST_F(ProgramLongSession, ARefreshThatFailsEmptiesItsListWithoutAMessage) {
  ASSERT_NO_FATAL_FAILURE(LayDeviceWithUser());
  int posts = 0, friends = 0;
  ASSERT_NO_FATAL_FAILURE(StartShowingPostsAndFriends(&posts, &friends));

  tovira_test::Reply cut;
  cut.closeAfterBytes = 0;
  server_->Script("KAV01", "MME01", cut);
  const size_t asked = programtest::RequestsOf(*server_, "KAV01", "MME01").size();
  ASSERT_EQ(Ask("command 109 7 0"), "ok");
  for (int i = 0; i < 400 && programtest::RequestsOf(*server_, "KAV01", "MME01").size() <= asked; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(OverlaySettled(&posts, &friends)) << Ask("overlay");
  EXPECT_EQ(posts, 0);
  EXPECT_GT(friends, 0);
  EXPECT_EQ(Ask("popup"), "shown 0");

  tovira_test::Reply answered;
  answered.useHandlerBody = true;
  server_->Script("KAV01", "MME01", answered);
  ASSERT_EQ(Ask("command 109 7 0"), "ok");
  for (int i = 0; i < 400 && programtest::RequestsOf(*server_, "KAV01", "MME01").size() <= asked + 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(OverlaySettled(&posts, &friends)) << Ask("overlay");
  EXPECT_GT(posts, 0);
}

}  // namespace
