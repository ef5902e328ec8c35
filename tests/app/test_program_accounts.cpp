// The program against the sample server: started headless as a process with the
// sample user stored, it logs in at start-up with one login request of the stored
// credentials, and no log it writes holds the password.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "tests/app/ProgramTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/TestConsole.h"
#include "tools/testserver/TestServer.h"
#include "tools/toviractl/ControlClient.h"

namespace {

// Runs the real program against a sample server and judges the login from both sides: the
// control's "loggedin" answer and the requests the server recorded. The profile has to be stored
// before the program starts, because the login happens during start-up. The server outlives a
// single program run, so its recorded logins add up within a test.
class ProgramAccounts : public programtest::ProgramTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LayDevice());
    tovira_test::ServerOptions options = programtest::SampleServerOptions();
    options.jsonLog = env_.root() + "/server.jsonl";
    ASSERT_NO_FATAL_FAILURE(StartServer(options));
  }

  void StoreUser(const char16_t* id, const char16_t* password) {
    programtest::StoreProfile(env_, programtest::UserProfile(id, password));
  }

  std::vector<tovira_test::RecordedRequest> Logins() const { return programtest::LoginRequests(*server_); }
};

TEST_F(ProgramAccounts, StoredUserLogsInAtStartUp) {
  StoreUser(u"hong", u"hong1234");
  ASSERT_NO_FATAL_FAILURE(Start());
  // Start-up logs in before it reports started.
  EXPECT_EQ(TestControlAsk(control_, "loggedin"), "1");
  const auto logins = Logins();
  ASSERT_EQ(logins.size(), 1u);
  const std::string& body = logins[0].body;
  // The fixed offsets below reach byte 138, so a shorter body must end the test here. Each text is
  // read up to its first zero byte.
  ASSERT_EQ(body.size(), 143u);
  EXPECT_EQ(body[5], 1);
  EXPECT_EQ(std::string(body.c_str() + 6), "hong");
  EXPECT_EQ(std::string(body.c_str() + 87), "hong1234");
  EXPECT_EQ(body[138], 0) << "no device identifier with stored credentials";
  CloseProgram();

  for (const std::u16string& text : console_.Texts())
    EXPECT_EQ(text.find(u"hong1234"), std::u16string::npos) << ceplat::ToUtf8(text);
  const std::string log = env_.ReadFile("server.jsonl");
  // Finding the login's code shows that the log was really written; on an empty log the password
  // check below would pass without proving anything.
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
    // Counted as a difference because the server keeps earlier rounds: the wrong password takes
    // the total from 0 to 1, the empty one leaves it at 1.
    const size_t before = Logins().size();
    StoreUser(u"hong", c.password);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(TestControlAsk(control_, "loggedin"), "0");
    EXPECT_EQ(Logins().size() - before, c.logins);
    CloseProgram();
  }
}

}  // namespace
