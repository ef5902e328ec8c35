// The program against the sample server: started headless as a process with the
// sample user stored, it logs in at start-up with one login request of the stored
// credentials, and no log it writes holds the password.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/ProfileStore.h"
#include "ceplat/text.h"
#include "tests/app/program_test_support.h"
#include "tests/support/device_tree.h"
#include "tests/support/test_console.h"
#include "tools/testserver/testserver.h"
#include "tools/toviractl/control_client.h"

namespace {

class ProgramAccounts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_.AddBuiltDevice());
    control_ = env_.runtime() + "/control";
    tovira_test::ServerOptions options;
    options.lifetimeMs = 300000;
    options.jsonLog = env_.root() + "/server.jsonl";
    ASSERT_NO_FATAL_FAILURE(
        programtest::StartSampleServer(env_, options, TOVIRA_SOURCE_DIR "/data/sample/server", &server_));
    env_.WriteFile("net/if.txt", "1 24 5\n2 6 5\n");
  }

  void StoreUser(const char16_t* id, const char16_t* password) {
    programtest::StoreProfile(env_, programtest::UserProfile(id, password));
  }

  std::unique_ptr<ChildProcess> Start() { return programtest::StartProgram(env_, control_); }

  bool WaitStarted() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < end) {
      if (TestControlAsk(control_, "started") == "1") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::vector<tovira_test::RecordedRequest> Logins() const { return programtest::LoginRequests(*server_); }

  DeviceTree env_;
  TestConsole console_;
  std::string control_;
  std::unique_ptr<tovira_test::TestServer> server_;
};

TEST_F(ProgramAccounts, StoredUserLogsInAtStartUp) {
  StoreUser(u"hong", u"hong1234");
  auto program = Start();
  ASSERT_TRUE(WaitStarted()) << program->ReadRest(1000);
  // Start-up logs in before it reports started.
  EXPECT_EQ(TestControlAsk(control_, "loggedin"), "1");
  const auto logins = Logins();
  ASSERT_EQ(logins.size(), 1u);
  const std::string& body = logins[0].body;
  ASSERT_EQ(body.size(), 143u);
  EXPECT_EQ(body[5], 1);
  EXPECT_EQ(std::string(body.c_str() + 6), "hong");
  EXPECT_EQ(std::string(body.c_str() + 87), "hong1234");
  EXPECT_EQ(body[138], 0) << "no device identifier with stored credentials";
  EXPECT_EQ(TestControlAsk(control_, "close"), "ok");
  EXPECT_EQ(program->Wait(30000), 0);

  for (const std::u16string& text : console_.Texts())
    EXPECT_EQ(text.find(u"hong1234"), std::u16string::npos) << ceplat::ToUtf8(text);
  const std::string log = env_.ReadFile("server.jsonl");
  EXPECT_NE(log.find("ZEF06"), std::string::npos);
  EXPECT_EQ(log.find("hong1234"), std::string::npos);
}

TEST_F(ProgramAccounts, WrongOrMissingStoredPasswordLeavesNoSession) {
  struct Case {
    const char16_t* password;
    size_t logins;
  } cases[] = {{u"wrong", 1}, {u"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ceplat::ToUtf8(c.password));
    const size_t before = Logins().size();
    StoreUser(u"hong", c.password);
    auto program = Start();
    ASSERT_TRUE(WaitStarted()) << program->ReadRest(1000);
    EXPECT_EQ(TestControlAsk(control_, "loggedin"), "0");
    EXPECT_EQ(Logins().size() - before, c.logins);
    EXPECT_EQ(TestControlAsk(control_, "close"), "ok");
    EXPECT_EQ(program->Wait(30000), 0);
  }
}

}  // namespace
