// The test server as a program of its own: it prints its port, answers by its
// script file, writes its JSON lines and stops when told or when its time is up.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/remote/RaTestSupport.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/ServerProcess.h"

namespace {

using tovira_test::ServerProcess;

// The wildcard entry would match MUP01 as well, so the fixed ten-byte answer shows that the
// narrower entry, listed first, wins. Only the wildcard entry closes the connection after its
// reply, which is why both exchanges can share one Connect.
TEST(RaTestServerProgram, AnswersByItsScriptAndLogsJsonLines) {
  DeviceTree env;
  SetInterfaces(env, "2 6 5\n");
  env.WriteFile("script.json", R"([
    {"service": "KAV05", "message": "MUP01", "reply": {"body_hex": "4d555030310120261231", "cuts": [3, 4]}},
    {"service": "*", "message": "*", "reply": {"echo": true, "close_after_reply": true}}
  ])");
  const std::string log = env.Native("requests.jsonl");
  ServerProcess server({"--lifetime-ms", "60000", "--script", env.Native("script.json"), "--log", log});
  const std::string line = server.Line();
  // atoi gives 0 for text that is not a number, so a server that failed to start ends the test
  // here, and the message shows what it printed.
  const int port = atoi(line.c_str());
  ASSERT_GT(port, 0) << line;

  Ra ra(env);
  ASSERT_EQ(ra.Init(RA_MODE_PROGRAM), 1);
  ASSERT_EQ(ra.SetServer(u"127.0.0.1", port), 1);
  ASSERT_EQ(ra.SetServiceCode("KAV05"), 1);
  ASSERT_EQ(ra.Connect(), 1);
  std::string reply;
  EXPECT_EQ(ra.Exchange(std::string("MUP01\1", 6), &reply), 1);
  EXPECT_EQ(reply, std::string("MUP01\1\x20\x26\x12\x31", 10));
  // The 6 bytes of message head and 5000 more make 5006, too many for one chunk of 2028.
  const std::string big = "MUP02\1" + Bytes(5000);
  EXPECT_EQ(ra.Exchange(big, &reply), 1);
  EXPECT_EQ(reply, big);
  ra.Disconnect();
  // The log is read after the process has ended, so no line can still be half written.
  EXPECT_EQ(server.Stop(), 0);

  std::istringstream lines(env.ReadFile("requests.jsonl"));
  std::vector<nlohmann::json> records;
  for (std::string l; std::getline(lines, l);) records.push_back(nlohmann::json::parse(l));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["service"], "KAV05");
  EXPECT_EQ(records[0]["message"], "MUP01");
  EXPECT_EQ(records[0]["byte5"], 1);
  EXPECT_EQ(records[0]["body_hex"], "4d5550303101");
  EXPECT_EQ(records[1]["message"], "MUP02");
  EXPECT_EQ(records[1]["body_length"], 5006);
  // 5006 - 2 * 2028 = 950: the remainder goes first, and the second number counts the chunks still
  // to come.
  EXPECT_EQ(records[1]["chunks"], nlohmann::json::parse("[[950, 2], [2028, 1], [2028, 0]]"));
}

TEST(RaTestServerProgram, RefusesBadOptionsAndEndsWithItsLifetime) {
  TestEnv env;
  env.WriteFile("bad.json", R"([{"service": "KAV05", "reply": {"body_hex": "zz"}}])");
  const std::string bin = std::string(TOVIRA_TESTBIN_DIR) + "/tovira-testserver";
  // Exit code 2 means a refused command line: an unknown mode or option, a number out of range
  // (70000 is above the last port, 65535), or a script that is missing or holds bad hex. A bound
  // of -1 is refused, while 0 is a valid value.
  for (const std::string& args :
       {std::string("--mode gopher"), std::string("--port 70000"), std::string("--lifetime-ms -1"),
        std::string("--max-connections -1"), "--script " + env.Native("bad.json"),
        "--script " + env.Native("missing.json"), std::string("--frobnicate")}) {
    std::string output;
    EXPECT_EQ(RunProgram(bin + " " + args, &output), 2) << args;
  }
  std::string output;
  // Nothing stops this run from outside, so it ends with 0 when its 200 ms are over, having
  // printed its port first.
  EXPECT_EQ(RunProgram(bin + " --lifetime-ms 200 --mode http", &output), 0);
  EXPECT_GT(atoi(output.c_str()), 0) << output;
}

// The sample server of a window session: neither a lifetime nor a connection bound
// ends it; one connection per exchange goes on past the default bound of 64.
TEST(RaTestServerProgram, WithoutBoundsServesUntilStopped) {
  DeviceTree env;
  SetInterfaces(env, "2 6 5\n");
  ServerProcess server({"--lifetime-ms", "0", "--max-connections", "0", "--echo"});
  const int port = server.Port();
  ASSERT_GT(port, 0);
  Ra ra(env);
  ASSERT_EQ(ra.Init(RA_MODE_PROGRAM), 1);
  ASSERT_EQ(ra.SetServer(u"127.0.0.1", port), 1);
  ASSERT_EQ(ra.SetServiceCode("KAV05"), 1);
  // Read from the options, so the loop still passes the bound if the default changes; 64 gives 80
  // connections.
  const int kDefaultBound = tovira_test::ServerOptions().maxConnections;
  for (int i = 0; i < kDefaultBound + 16; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(ra.Connect(), 1);
    // The round's number makes each body different, so a reply left from an earlier round cannot
    // pass.
    const std::string body = "MUP01\1" + std::to_string(i);
    std::string reply;
    ASSERT_EQ(ra.Exchange(body, &reply), 1);
    EXPECT_EQ(reply, body);
    ra.Disconnect();
  }
  EXPECT_EQ(server.Stop(), 0) << "a stop signal ends it";
}

}  // namespace
