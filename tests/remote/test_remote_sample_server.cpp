// The test server's sample mode: the account service answered from the sample
// accounts, spoken to through Relavo.so as the program does (one connection per
// request), scripts layered over the handlers, the JSON log without passwords, and
// the program started with --sample.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ceplat/Text.h"
#include "tests/remote/RaTestSupport.h"
#include "tests/support/ServerProcess.h"

namespace {

using tovira_test::Reply;

// Built from the source directory, so the working directory of the test run does not matter.
const std::string kSampleDir = std::string(TOVIRA_SOURCE_DIR) + "/data/sample/server";

std::string Cp949(const std::u16string& text) { return ceplat::ToCp949(text); }

// A zero-filled field holding the text.
std::string Field(const std::string& text, size_t size) {
  std::string f = text.substr(0, size);
  f.resize(size, '\0');
  return f;
}

std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// The loop variable is unsigned on purpose: a signed char B0 would be widened to ffffffb0 and cut
// to "ff" by the three-byte buffer.
std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// at() throws when a reply is shorter than the field read from it.
uint32_t Le32At(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(b.at(at + i))} << (8 * i);
  return v;
}

// Login: 143 bytes, then the device id with its terminator when one is sent.
std::string LoginBody(const std::string& id, const std::string& password, const std::string& device = "") {
  // The id starts at 6, the password at 87 and the length byte stands at 138. It counts the
  // terminator, so the 12 characters of TVR-DEV-0001 send 13 and make a body of 156 bytes.
  std::string b = std::string("ZEF06\1", 6) + Field(id, 81) + Field(password, 51);
  b.push_back(static_cast<char>(device.empty() ? 0 : device.size() + 1));
  b += std::string(4, '\0');
  if (!device.empty()) b += device + '\0';
  return b;
}

// The id field is 51 bytes here against 81 in the login, which puts the password at 57.
std::string CheckBody(const std::string& id, const std::string& password) {
  return std::string("ZEF01\1", 6) + Field(id, 51) + Field(password, 51) + std::string(4, '\0');
}

// The casts keep the bits of negative values: -1 goes out as FF FF FF FF.
std::string PositionBody(uint32_t session, int32_t x, int32_t y, int32_t area) {
  return std::string("ZEF04\1", 6) + Le32(session) + Le32(static_cast<uint32_t>(x)) + Le32(static_cast<uint32_t>(y)) +
         Le32(static_cast<uint32_t>(area)) + std::string(4, '\0');
}

std::string GetMessageBody(uint32_t session) { return std::string("ZEF02\1", 6) + Le32(session) + Le32(0); }

// The message field takes bytes 14 to 75 of a 79-byte body. Field cuts a longer text, and one of
// exactly 62 bytes goes out without a terminator.
std::string SetMessageBody(uint32_t session, uint32_t time, const std::string& message) {
  return std::string("ZEF03\1", 6) + Le32(session) + Le32(time) + Field(message, 62) + std::string(3, '\0');
}

// The message field of a status message reply: its text up to the terminator.
std::string MessageOf(const std::string& reply) {
  std::string field = reply.substr(14, 62);
  return field.substr(0, field.find('\0'));
}

// Every test calls StartSample first, which loads the sample, starts the server and points ra_ at
// it; Ask and LogIn depend on that. In the account replies byte 6 is the status and the session
// number, where there is one, follows at 7. Sessions, devices, messages and positions change as
// requests arrive, so the order of calls within a test matters.
class SampleServerTest : public RaTest {
 protected:
  // The options, the log path among them, are handed over when the server is built. The sample is
  // loaded before Start, and the port is asked for only once the server runs. The returned
  // reference lasts as long as server_ does.
  tovira_test::TestServer& StartSample() {
    tovira_test::ServerOptions options;
    options.lifetimeMs = 90000;
    options.idleMs = 20000;
    options.jsonLog = env_.Native("requests.jsonl");
    server_ = std::make_unique<tovira_test::TestServer>(options);
    std::string error;
    EXPECT_TRUE(server_->LoadSample(kSampleDir, &error)) << error;
    EXPECT_TRUE(server_->Start());
    EXPECT_EQ(ra_.SetServer(u"127.0.0.1", server_->port()), 1);
    return *server_;
  }

  // One request on its own connection, as the program sends them; the result of
  // the request through `result`.
  std::string Ask(const std::string& body, const char* service = "KAV07", int32_t* result = nullptr) {
    std::string reply;
    EXPECT_EQ(ra_.SetServiceCode(service), 1);
    EXPECT_EQ(ra_.Connect(), 1);
    const int32_t r = ra_.Exchange(body, &reply);
    // A caller that passes `result` judges it itself, as the tests of broken deliveries do;
    // without it, anything but 1 fails the test.
    if (result) *result = r;
    else EXPECT_EQ(r, 1) << body.substr(0, 5);
    ra_.Disconnect();
    return reply;
  }

  uint32_t LogIn(const std::string& id, const std::string& password) {
    const std::string reply = Ask(LoginBody(id, password));
    EXPECT_EQ(reply.size(), 21u);
    // Status 1 means accepted. On any other the test fails and 0 comes back, a number that no
    // accepted login is given in these tests.
    if (reply.size() < 11 || reply[6] != 1) {
      ADD_FAILURE() << id << " was not logged in";
      return 0;
    }
    return Le32At(reply, 7);
  }
};

TEST_F(SampleServerTest, LoginAndAccountCheckAnswerEachAccountStatus) {
  StartSample();
  const std::string consentPassword = Cp949(u"감찬1234");
  ASSERT_EQ(consentPassword.size(), 8u);  // two double-byte characters
  // Login and account check number their refusals differently: an unknown id is 3 in one and 5 in
  // the other, a withdrawn account 5 and 3. The login cut to 140 of its 143 bytes still gets a
  // reply of full length, with status 0.
  struct Case {
    const char* what;
    std::string body;
    size_t replySize;
    int status;
  } cases[] = {
      {"login accepted", LoginBody("hong", "hong1234"), 21, 1},
      {"login, unknown id", LoginBody("nobody", "hong1234"), 21, 3},
      {"login, wrong password", LoginBody("hong", "hong12345"), 21, 4},
      {"login, password checked before the state", LoginBody("jangbg", "wrong"), 21, 4},
      {"login, pending confirmation", LoginBody("jangbg", "jang1234"), 21, 2},
      {"login, withdrawn", LoginBody("yoonbg", "yoon1234"), 21, 5},
      {"login, needs consent (CP949 password)", LoginBody("kanggc", consentPassword), 21, 6},
      {"login, the password in UTF-8 is not the password", LoginBody("kanggc", "감찬1234"), 21, 4},
      {"login, body cut short", LoginBody("hong", "hong1234").substr(0, 140), 21, 0},
      {"check accepted", CheckBody("hong", "hong1234"), 15, 1},
      {"check, unknown id", CheckBody("nobody", "x"), 15, 5},
      {"check, wrong password", CheckBody("kimcs", "kim12345"), 15, 4},
      {"check, pending confirmation", CheckBody("jangbg", "jang1234"), 15, 2},
      {"check, withdrawn", CheckBody("yoonbg", "yoon1234"), 15, 3},
      {"check, needs consent", CheckBody("kanggc", consentPassword), 15, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string reply = Ask(c.body);
    ASSERT_EQ(reply.size(), c.replySize);
    // The reply repeats the message code and the byte 1 after it, so the status comes one byte
    // later than that.
    EXPECT_EQ(reply.substr(0, 6), c.body.substr(0, 6));
    EXPECT_EQ(reply[6], c.status);
    // Only an accepted request opens a session; a refusal leaves the number at 0.
    if (c.status == 1) EXPECT_NE(Le32At(reply, 7), 0u);
    else EXPECT_EQ(Le32At(reply, 7), 0u);
  }
}

TEST_F(SampleServerTest, EveryLoginOpensANewSessionAndOlderOnesStayValid) {
  StartSample();
  const uint32_t first = LogIn("hong", "hong1234");
  const uint32_t second = LogIn("hong", "hong1234");
  const std::string check = Ask(CheckBody("hong", "hong1234"));
  ASSERT_EQ(check[6], 1);
  const uint32_t third = Le32At(check, 7);
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_NE(first, third);

  // A message set through the first session is the user's, read through the last.
  ASSERT_EQ(Ask(SetMessageBody(first, 1767400000, "first session"))[6], 1);
  // The message belongs to the user and not to the session, so the third session reads what the
  // first one wrote.
  EXPECT_EQ(MessageOf(Ask(GetMessageBody(third))), "first session");
}

TEST_F(SampleServerTest, FirstLoginsPastTheDeviceCountAreRefused) {
  StartSample();
  // The steps build on each other and cannot be reordered: hong's fourth device is refused only
  // because the two before it were accepted and counted.
  struct Case {
    const char* what;
    const char* id;
    const char* password;
    const char* device;
    int status;
  } steps[] = {
      // shinsi may use one device and already has it.
      {"the known device", "shinsi", "shin1234", "TVR-DEV-0900", 1},
      {"a second device", "shinsi", "shin1234", "TVR-DEV-0901", 7},
      {"no device id sent", "shinsi", "shin1234", "", 1},
      // hong may use three and has one.
      {"second of three", "hong", "hong1234", "TVR-DEV-0002", 1},
      {"third of three", "hong", "hong1234", "TVR-DEV-0003", 1},
      {"a fourth", "hong", "hong1234", "TVR-DEV-0004", 7},
      {"one of the three again", "hong", "hong1234", "TVR-DEV-0002", 1},
      {"a refused device did not count", "shinsi", "shin1234", "TVR-DEV-0901", 7},
  };
  for (const Case& s : steps) {
    SCOPED_TRACE(s.what);
    const std::string body = LoginBody(s.id, s.password, s.device);
    // An empty device id adds nothing to the 143 bytes; otherwise the id and its terminator
    // follow.
    EXPECT_EQ(body.size(), s.device[0] ? 143 + strlen(s.device) + 1 : 143u);
    const std::string reply = Ask(body);
    ASSERT_EQ(reply.size(), 21u);
    EXPECT_EQ(reply[6], s.status);
  }
}

TEST_F(SampleServerTest, StatusMessageIsReadAndWrittenPerUser) {
  StartSample();
  const uint32_t hong = LogIn("hong", "hong1234");
  const uint32_t kim = LogIn("kimcs", "kim1234");

  std::string reply = Ask(GetMessageBody(hong));
  ASSERT_EQ(reply.size(), 79u);
  EXPECT_EQ(reply.substr(0, 6), std::string("ZEF02\1", 6));
  EXPECT_EQ(Le32At(reply, 6), hong);
  EXPECT_EQ(Le32At(reply, 10), 1767225600u);
  EXPECT_EQ(MessageOf(reply), Cp949(u"오늘도 안전 운전!"));

  const std::string text = Cp949(u"퇴근길 정체 중");
  reply = Ask(SetMessageBody(hong, 1767500000, text));
  EXPECT_EQ(reply.substr(0, 6), std::string("ZEF03\1", 6));
  EXPECT_EQ(reply[6], 1);
  reply = Ask(GetMessageBody(hong));
  EXPECT_EQ(Le32At(reply, 10), 1767500000u);
  EXPECT_EQ(MessageOf(reply), text);
  // The other user's message is untouched by the change above.
  EXPECT_EQ(MessageOf(Ask(GetMessageBody(kim))), Cp949(u"강남역 근처에 있어요"));

  // A full field without a terminator is kept terminated, never halving a character.
  const std::string full = Cp949(std::u16string(31, u'한'));
  ASSERT_EQ(full.size(), 62u);
  EXPECT_EQ(Ask(SetMessageBody(kim, 1767500001, full))[6], 1);
  reply = Ask(GetMessageBody(kim));
  // Keeping 61 bytes and a terminator would halve the last two-byte character, so 60 bytes, 30
  // characters, remain. Byte 75 is the last of the field and has to be zero.
  EXPECT_EQ(MessageOf(reply), full.substr(0, 60));
  EXPECT_EQ(reply[75], '\0');

  // An unknown session stores nothing and reads an empty message.
  EXPECT_EQ(Ask(SetMessageBody(999999, 1, "lost"))[6], 0);
  reply = Ask(GetMessageBody(999999));
  ASSERT_EQ(reply.size(), 79u);
  EXPECT_EQ(Le32At(reply, 10), 0u);
  EXPECT_EQ(MessageOf(reply), "");
}

TEST_F(SampleServerTest, PositionReportsAreStoredForTheSessionsUser) {
  auto& server = StartSample();
  const uint32_t hong = LogIn("hong", "hong1234");
  // Before the first report there is no position at all, rather than one at zero.
  EXPECT_FALSE(server.PositionOf("hong"));

  // The negative y checks that the sign survives the way through the unsigned field.
  std::string reply = Ask(PositionBody(hong, 458123, -1, 1168010100));
  ASSERT_EQ(reply.size(), 7u);
  EXPECT_EQ(reply.substr(0, 6), std::string("ZEF04\1", 6));
  EXPECT_EQ(reply[6], 1);
  auto p = server.PositionOf("hong");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 458123);
  EXPECT_EQ(p->y, -1);
  EXPECT_EQ(p->areaCode, 1168010100);

  // A later report replaces it; an unknown session changes nobody's.
  EXPECT_EQ(Ask(PositionBody(hong, 1, 2, 3))[6], 1);
  EXPECT_EQ(Ask(PositionBody(hong + 1000, 7, 8, 9))[6], 0);
  p = server.PositionOf("hong");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 1);
  EXPECT_EQ(p->areaCode, 3);
  // One entry proves that the second report replaced the first and that the unknown session added
  // none.
  server.WithState([](tovira_test::SampleState& s) { EXPECT_EQ(s.positions.size(), 1u); });
}

TEST_F(SampleServerTest, ScriptsReplaceTheAnswerOrOnlyHowItIsDelivered) {
  auto& server = StartSample();
  // The handler still makes this answer; the script only delays it and sends it in pieces, and the
  // client has to put the whole body together again.
  Reply slow;
  slow.useHandlerBody = true;
  slow.delayMs = 200;
  slow.cuts = {3, 9};
  server.Script("KAV07", "ZEF06", slow);
  Reply cut;
  cut.useHandlerBody = true;
  cut.closeAfterBytes = 24;  // the header and four bytes of the body
  server.Script("KAV07", "ZEF01", cut);
  // Without useHandlerBody the given bytes are sent in place of the handler's answer.
  Reply replaced;
  replaced.body = "ZEF02\1replaced";
  server.Script("KAV07", "ZEF02", replaced);

  const std::string login = Ask(LoginBody("hong", "hong1234"));
  ASSERT_EQ(login.size(), 21u);
  EXPECT_EQ(login[6], 1);

  int32_t result = 0;
  // The four body bytes that did arrive are not handed on: the reply is empty and the result
  // negative.
  EXPECT_EQ(Ask(CheckBody("hong", "hong1234"), "KAV07", &result), "");
  EXPECT_LT(result, 0);
  EXPECT_EQ(Ask(GetMessageBody(Le32At(login, 7))), "ZEF02\1replaced");

  // The cut check still ran its handler: it opened a session.
  server.WithState([](tovira_test::SampleState& s) { EXPECT_EQ(s.sessions.size(), 2u); });
}

TEST_F(SampleServerTest, UnhandledMessagesAreRecordedAndAnsweredEmpty) {
  auto& server = StartSample();
  const std::string other = std::string("ZEF99\1", 6) + "payload";
  // Ask expects a result of 1 here, so an empty answer counts as a completed request.
  EXPECT_EQ(Ask(other), "");
  // The handlers belong to the account service only.
  EXPECT_EQ(Ask(LoginBody("hong", "hong1234"), "KAV05"), "");
  ASSERT_TRUE(server.WaitForRequests(2, 5000));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].service, "KAV07");
  EXPECT_EQ(requests[0].message, "ZEF99");
  EXPECT_EQ(requests[0].body, other);
  EXPECT_EQ(requests[1].service, "KAV05");
  EXPECT_EQ(requests[1].message, "ZEF06");
}

TEST_F(SampleServerTest, TheJsonLogMasksPasswordsAndRequestsKeepThem) {
  auto& server = StartSample();
  const std::string password = Cp949(u"감찬1234");
  // `at` and `size` mark the bytes to be masked. The third login is cut at 100, which leaves 100 -
  // 87 = 13 bytes of the field, still enough for the whole eight-byte password.
  struct Case {
    std::string body;
    size_t at;  // the password field, as far as the body reaches
    size_t size;
  } cases[] = {
      {LoginBody("hong", "hong1234", "TVR-DEV-0001"), 87, 51},
      {CheckBody("kanggc", password), 57, 51},
      {LoginBody("kanggc", password).substr(0, 100), 87, 13},
  };
  for (const Case& c : cases) Ask(c.body);
  ASSERT_TRUE(server.WaitForRequests(std::size(cases), 5000));
  // The server is stopped before its log is read, so no line is still being written.
  server.Stop();

  const std::string log = env_.ReadFile("requests.jsonl");
  // The log shows bodies in hex, so a password could appear in that form as well as in plain text.
  for (const std::string& secret : {std::string("hong1234"), Hex("hong1234"), Hex(password)})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  std::istringstream lines(log);
  std::vector<nlohmann::json> records;
  for (std::string l; std::getline(lines, l);) records.push_back(nlohmann::json::parse(l));
  const auto requests = server.Requests();
  ASSERT_EQ(records.size(), std::size(cases));
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Case& c = cases[i];
    EXPECT_EQ(requests[i].body, c.body);
    std::string masked = c.body;
    // The field is masked over its full width, zero fill included, so the number of stars does not
    // tell how long the password is.
    masked.replace(c.at, c.size, c.size, '*');
    EXPECT_EQ(records[i]["body_length"], c.body.size());
    EXPECT_EQ(records[i]["body_hex"], Hex(masked));
  }
}

TEST(SampleServerLoad, UnusableSampleFilesAreRefusedWithoutShowingPasswords) {
  TestEnv env;
  // Wherever a case has a password it begins with "secret", which the search in the error text
  // below relies on. The 29 characters of the long one are already refused, although the request
  // fields hold 51 bytes.
  struct Case {
    const char* what;
    const char* file;  // nullptr: no accounts.json at all
  } cases[] = {
      {"no file", nullptr},
      {"not JSON", "{\"accounts\": ["},
      {"no accounts array", "{\"accounts\": {}}"},
      {"no password", R"({"accounts": [{"id": "hong"}]})"},
      {"listed twice",
       R"({"accounts": [{"id": "hong", "password": "secret-pw"}, {"id": "hong", "password": "secret-pw"}]})"},
      {"unknown status", R"({"accounts": [{"id": "hong", "password": "secret-pw", "status": "banned"}]})"},
      {"id without a CP949 form", R"({"accounts": [{"id": "\ud83d\ude00", "password": "secret-pw"}]})"},
      {"password too long", R"({"accounts": [{"id": "hong", "password": "secret-pw-secret-pw-secret-pw"}]})"},
      {"wrong type", R"({"accounts": [{"id": "hong", "password": "secret-pw", "device_limit": "two"}]})"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = "sample" + std::to_string(++n);
    // With no file given, nothing is written and the folder itself does not exist.
    if (c.file) env.WriteFile(dir + "/accounts.json", c.file);
    tovira_test::TestServer server;
    std::string error;
    EXPECT_FALSE(server.LoadSample(env.Native(dir), &error));
    EXPECT_FALSE(error.empty());
    // The message may explain what is wrong but must not quote the password.
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
}

using tovira_test::ServerProcess;

TEST(SampleServerProgram, ServesTheSampleFolderUnderItsScript) {
  DeviceTree env;
  SetInterfaces(env, "2 6 5\n");
  env.WriteFile("script.json", R"([
    {"service": "KAV07", "message": "ZEF01", "reply": {"handler_body": true, "delay_ms": 100, "close_after_reply": true}}
  ])");
  // Runs the real program, so the options and the script file are read by its own code and not set
  // through ServerOptions.
  ServerProcess server({"--lifetime-ms", "60000", "--sample", kSampleDir, "--script", env.Native("script.json")});
  const int port = server.Port();
  ASSERT_GT(port, 0);

  Ra ra(env);
  ASSERT_EQ(ra.Init(RA_MODE_PROGRAM), 1);
  ASSERT_EQ(ra.SetServer(u"127.0.0.1", port), 1);
  ASSERT_EQ(ra.SetServiceCode("KAV07"), 1);
  // Only the second request, the account check, falls under the script; its reply has to arrive
  // whole although the server waits first and closes the connection afterwards.
  for (const std::string& body : {LoginBody("hong", "hong1234"), CheckBody("hong", "hong1234")}) {
    ASSERT_EQ(ra.Connect(), 1);
    std::string reply;
    EXPECT_EQ(ra.Exchange(body, &reply), 1);
    ASSERT_GE(reply.size(), 15u);
    EXPECT_EQ(reply.substr(0, 5), body.substr(0, 5));
    EXPECT_EQ(reply[6], 1);
    ra.Disconnect();
  }
  // Stopping the program has to end it with exit code 0.
  EXPECT_EQ(server.Stop(), 0);

  TestEnv bad;
  bad.WriteFile("sample/accounts.json", "[]");
  const std::string bin = std::string(TOVIRA_TESTBIN_DIR) + "/tovira-testserver";
  // Three unusable calls: accounts that are an array instead of an object, a folder that does not
  // exist, and an option without its value. The last one is written as std::string because all
  // elements of the list need the same type.
  for (const std::string& args :
       {"--sample " + bad.Native("sample"), "--sample " + bad.Native("missing"), std::string("--sample")}) {
    std::string output;
    // `args` goes last, so the bare --sample really has nothing after it. The short lifetime keeps
    // the test from hanging should the program start after all.
    EXPECT_EQ(RunProgram(bin + " --lifetime-ms 200 " + args, &output), 2) << args;
  }
}

}  // namespace
