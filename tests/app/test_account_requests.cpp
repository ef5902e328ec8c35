// The account requests over the real remote access library, loaded and opened by the
// module manager from the settings, against the scripted server on 127.0.0.1: the
// bodies as the server receives them, the replies' statuses and their messages, the
// network failures, short and malformed replies, and the status message exchanges of
// the Setting screen through a stand-in screen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AccountRequests.h"
#include "app/AppHelpers.h"
#include "app/GpsReceiver.h"
#include "app/ModuleManager.h"
#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "screens/SettingStatus.h"
#include "tests/app/SampleMapFrame.h"
#include "tests/remote/RaTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tools/testserver/TestServer.h"
#include "ui/LayoutDocument.h"

using tovira_test::RecordedRequest;
using tovira_test::Reply;

namespace {

// Written into the registry as ServiceWebAddress by SetUpTestSuite and expected back inside the
// consent message, so both sides must use this one constant.
constexpr char kWebAddress[] = "www.tovira.test";

// Lowest byte first. The value goes through uint32_t before shifting, so a negative number keeps
// its bit pattern: -1 becomes four FF bytes.
std::string Le32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  return s;
}
// Starts at the highest byte and shifts down to `at`. The bounds-checked at() throws when the body
// is too short, so a truncated request fails the test instead of being read past its end.
int32_t ReadLe32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s.at(at + i));
  return static_cast<int32_t>(v);
}
// A login or check reply: the code, a zero byte, the status, the number, zero filled
// to `size` bytes.
std::string AccountReplyBytes(int status, int32_t number, size_t size = 21) {
  // Five code bytes and the zero put the status at byte 6 and the number at bytes 7 to 10. The
  // status is one byte, so 200 travels as C8.
  std::string s = "ZEF06" + std::string(1, '\0') + std::string(1, static_cast<char>(status)) + Le32(number);
  // This cuts as well as pads: size 6 drops the status and the number, while 14 still holds both
  // and loses only filler.
  s.resize(size, '\0');
  return s;
}
// Sets the body alone; the other members keep the defaults of Reply.
Reply Body(const std::string& body) {
  Reply r;
  r.body = body;
  return r;
}
// The zero-terminated text of a field.
std::string FieldString(const std::string& body, size_t at, size_t size) {
  const std::string field = body.substr(at, size);
  // Without a zero, find gives npos and the whole field comes back, so a missing terminator shows
  // up as a text that is too long.
  return field.substr(0, field.find('\0'));
}
// The checksum is the XOR of the characters between the dollar sign and the asterisk, written as
// two upper-case hex digits.
std::string Nmea(const std::string& body) {
  unsigned sum = 0;
  for (unsigned char c : body) sum ^= c;
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail + "\r\n";
}

// The Setting screen's part in the status message exchanges.
class StandInSetting : public ISettingStatus {
 public:
  // Hands out the buffer itself, so the exchange writes the received text straight into
  // `received`, which holds 131 units with the terminator.
  char16_t* ReceivedText() override { return received; }
  uint32_t& ReceivedTime() override { return time; }
  uint8_t& PendingQuestion() override { return pending; }
  const char16_t* NewText() const override { return newText.c_str(); }
  void Redraw() override { ++redraws; }
  CLayoutDocument* StatusLayout() override { return &g_LayoutDocument; }
  // Asks the module manager at each call and keeps no copy of the client.
  RelavoClient StatusRemote() override { return g_ModuleManager.remote(); }

  char16_t received[131] = {};
  uint32_t time = 0;
  // Starts at 1 so that a failed read, which must set it to 0, can be told from one that left it
  // alone.
  uint8_t pending = 1;
  std::u16string newText;
  int redraws = 0;
};

// The device tree, sample map frame, library and server are started once and shared by the tests
// of the suite. Each test therefore works with differences: it remembers how many requests and
// connections there were at its start and looks only at what came after.
class AccountRequests : public ::testing::Test {
 protected:
  // The order matters: the library file and the link state must be in place, and the server must
  // have its port, before the registry file is written, and that file must exist before the module
  // is loaded and opened from it.
  static void SetUpTestSuite() {
    env_ = new DeviceTree();
    log_ = new LogCapture();
    StartSampleMapFrame(*env_, 800, 480, &frame_, &map_);
    ASSERT_TRUE(env_->AddLibraries({"Relavo.so"}));
    SetInterfaces(*env_, kLinkUp);
    tovira_test::ServerOptions options;
    options.lifetimeMs = 300000;
    server_ = new tovira_test::TestServer(options);
    ASSERT_TRUE(server_->Start());
    env_->WriteFile("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Tovira.reg",
                    "ServerHost=sz:127.0.0.1\nServerPort=dword:0x" + Hex(server_->port()) +
                        "\nServiceWebAddress=sz:" + kWebAddress + "\n");
    ASSERT_EQ(g_ModuleManager.Load(MODULE_REMOTE), 1);
    ASSERT_EQ(g_ModuleManager.Open(MODULE_REMOTE, 0), 1);
  }
  // The frame stops while the server and the device tree still exist. The tree goes last, as the
  // others were set up on top of it.
  static void TearDownTestSuite() {
    StopSampleMapFrame(frame_, map_);
    delete server_;
    delete log_;
    delete env_;
  }
  // Table tests also call this directly before each case, to get a new request baseline, cleared
  // numbers and an empty message without starting a new test.
  void SetUp() override {
    ASSERT_NE(g_ModuleManager.RA1, nullptr);
    // The server's list keeps growing over the suite, so its present length marks where this
    // test's requests begin.
    seen_ = server_->Requests().size();
    connections_ = server_->Connections();
    g_ProfileStore.sessionNumber = -1;
    // Any value but -1 would hide a first login: -1 is the state in which a typed login adds the
    // device identifier. The tests also use -2 to see that a failure leaves the number alone.
    g_ProfileStore.loginNumber = -2;
    StoreCredentials(u"hong", u"pw");
    ClearMessage();
  }
  // Undoes what a test may have changed in the shared state: the link, the server's address and
  // the GPS fix. Without it a test that ends with the link down would break the next one.
  void TearDown() override {
    SetInterfaces(*env_, kLinkUp);
    ModuleManager::raOps(g_ModuleManager.RA1)->SetServer(g_ModuleManager.RA1, u"127.0.0.1", server_->port());
    // Status V withdraws the fix. Both temporary strings live until the end of the statement and
    // have the same contents, so the pointer and the size belong together.
    g_GpsReceiver.FeedNmea(Rmc("V").data(), Rmc("V").size());
  }

  // Eight digits without a prefix, as the registry line adds the 0x itself: 11000 gives 00002af8.
  static std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
  }
  // Status A gives a valid fix and V takes it away; the rest of the sentence stays the same.
  static std::string Rmc(const char* status) {
    return Nmea(std::string("GPRMC,123519.000,") + status + ",3730.7860,N,12701.3440,E,0.0,0.0,050109,,A");
  }
  // The fields are zeroed first, so that nothing of a longer earlier name or password remains
  // behind a shorter one.
  static void StoreCredentials(const char16_t* id, const char16_t* password) {
    std::memset(g_ProfileStore.image.user.userId, 0, sizeof g_ProfileStore.image.user.userId);
    std::memset(g_ProfileStore.image.user.password, 0, sizeof g_ProfileStore.image.user.password);
    ceplat::CopyText(g_ProfileStore.image.user.userId, 41, id);
    ceplat::CopyText(g_ProfileStore.image.user.password, 13, password);
  }
  // A scripted reply answers more than one request and stays until another is set for the same
  // message, so one call can serve several logins.
  static void Script(const std::string& message, const Reply& reply) { server_->Script("KAV07", message, reply); }
  // The requests the server received during this test.
  std::vector<RecordedRequest> Sent() const {
    // Takes a copy of the whole list and returns the part from seen_ on; calling SetUp again moves
    // that start.
    std::vector<RecordedRequest> all = server_->Requests();
    return std::vector<RecordedRequest>(all.begin() + static_cast<long>(seen_), all.end());
  }
  // Closing the popups is not enough: the widget keeps its text, so it is emptied too, and an old
  // message can't be taken for a new one.
  static void ClearMessage() {
    g_LayoutDocument.ClosePopup(POPUP_MESSAGE);
    g_LayoutDocument.ClosePopup(POPUP_BUSY);
    g_LayoutDocument.SetWidgetText(u"System", 0, 1, u"");
  }
  // The message box's text; empty when none is shown.
  static std::u16string Message() {
    // State 0 is the message box. With no popup open the state is -1, and then the text left in
    // the widget doesn't count as shown.
    if (g_LayoutDocument.popupState != 0) return u"";
    CWidget* w = g_LayoutDocument.GetWidget(u"System", 0, 1);
    const char16_t* t = w ? w->GetTextPointer() : nullptr;
    return t ? t : u"";
  }

  // The two settings differ only in the last number of the second line, and that alone takes the
  // link down.
  static constexpr const char* kLinkUp = "1 24 5\n2 6 5\n";
  static constexpr const char* kLinkDown = "1 24 5\n2 6 2\n";
  // Static because SetUpTestSuite and TearDownTestSuite run without a fixture object; inline lets
  // them be defined inside the class.
  static inline DeviceTree* env_ = nullptr;
  static inline LogCapture* log_ = nullptr;
  static inline CMainFrame* frame_ = nullptr;
  static inline MapScreen* map_ = nullptr;
  static inline tovira_test::TestServer* server_ = nullptr;
  size_t seen_ = 0;
  int connections_ = 0;
};

TEST_F(AccountRequests, StartUpLoginSendsTheStoredCredentials) {
  Script("ZEF06", Body(AccountReplyBytes(1, 7001)));
  g_ProfileStore.AutoLogin();
  const std::vector<RecordedRequest> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const std::string& body = sent[0].body;
  EXPECT_EQ(sent[0].service, "KAV07");
  // Six bytes of code and device type, 81 for the user at 6, 51 for the password at 87, the
  // identifier's length at 138 and four more bytes make 143.
  ASSERT_EQ(body.size(), 143u);
  EXPECT_EQ(body.substr(0, 5), "ZEF06");
  EXPECT_EQ(body[5], 1);
  EXPECT_EQ(FieldString(body, 6, 81), "hong");
  EXPECT_EQ(FieldString(body, 87, 51), "pw");
  // Byte 90 is the first after "pw" and its terminator, so this also checks that the rest of the
  // password field is zero.
  EXPECT_EQ(body.substr(87 + 3), std::string(143 - 90, '\0'));  // byte 138 and the rest
  EXPECT_EQ(g_ProfileStore.sessionNumber, 7001);
  EXPECT_EQ(g_ProfileStore.loginNumber, 7001);
  EXPECT_EQ(server_->Connections() - connections_, 1);  // one connection for the request
}

TEST_F(AccountRequests, StartUpLoginFailuresOnlyLog) {
  struct Case {
    const char16_t* id;
    const char16_t* password;
    std::string reply;
    size_t sent;
    const char16_t* log;
  } cases[] = {
      {u"hong", u"", AccountReplyBytes(1, 1), 0, u"[profile] 저장된 비밀번호 없음!\n"},
      {u"", u"pw", AccountReplyBytes(1, 1), 0, u"[profile] 저장된 유저 아이디 없음!\n"},
      {u"hong", u"pw", AccountReplyBytes(3, 1), 1, u"[profile]사용자 정보 오류\n"},
      {u"hong", u"pw", AccountReplyBytes(1, 1, 20), 1, u"[profile]사용자 정보 오류\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ceplat::ToUtf8(c.log));
    SetUp();
    // Must follow SetUp, which stores working credentials of its own.
    StoreCredentials(c.id, c.password);
    Script("ZEF06", Body(c.reply));
    // The last two cases expect the same log line, so the earlier one has to be removed or it
    // would satisfy the later check.
    log_->Drain();
    g_ProfileStore.AutoLogin();
    // An empty name or password stops the login before anything is sent. The other two cases do
    // send and fail on the reply: status 3, and 20 bytes where a login needs 21.
    EXPECT_EQ(Sent().size(), c.sent);
    EXPECT_EQ(g_ProfileStore.sessionNumber, -1);
    EXPECT_EQ(g_ProfileStore.loginNumber, -2);
    EXPECT_TRUE(log_->Saw(c.log)) << log_->Dump();
    EXPECT_EQ(Message(), u"");
  }
}

TEST_F(AccountRequests, TypedLoginAddsTheDeviceIdentifierOnlyOnTheFirstLogin) {
  Script("ZEF06", Body(AccountReplyBytes(1, 8100)));
  const std::string identifier = "TVR-0042-ABCD";
  const size_t length = identifier.size();
  // The identifier comes from the device_id line of this file.
  env_->WriteFile("dev/KEY1", "link=224\ndevice_id=" + identifier + "\n");

  g_ProfileStore.loginNumber = -1;
  ASSERT_EQ(g_ProfileStore.Login(u"kim", u"secret"), 1);
  // The accepted login has just stored 8100 here. Any value other than -1 marks a login that is
  // not the first, so the second body must come without the identifier.
  g_ProfileStore.loginNumber = -2;
  ASSERT_EQ(g_ProfileStore.Login(u"kim", u"secret"), 1);

  const std::vector<RecordedRequest> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  const std::string& first = sent[0].body;
  // The identifier's 13 characters and a terminator follow the fixed part: 143 + 13 + 1 = 157
  // bytes.
  ASSERT_EQ(first.size(), 143 + length + 1);
  EXPECT_EQ(first[5], 1);  // the device type code
  // The length byte counts the terminator too, so it is 14 here.
  EXPECT_EQ(static_cast<uint8_t>(first[138]), length + 1);
  EXPECT_EQ(first.substr(143), identifier + '\0');
  EXPECT_EQ(FieldString(first, 87, 51), "secret");
  ASSERT_EQ(sent[1].body.size(), 143u);
  EXPECT_EQ(sent[1].body[138], 0);
  EXPECT_EQ(g_ProfileStore.sessionNumber, 8100);
  EXPECT_EQ(g_ProfileStore.loginNumber, 8100);
}

TEST_F(AccountRequests, LoginAndCheckStatusesShowTheirMessages) {
  const std::u16string wrong = u"입력하신 아이디 혹은 비밀번호가 일치하지 않습니다.";
  const std::u16string wrongCheck = u"입력하신 아이디 혹은 비밀번호가\n 일치하지 않습니다.";
  const std::u16string failed = u"인증에 실패하였습니다.";
  // The address is taken from the setting, not from a fixed text, so this message changes with
  // ServiceWebAddress.
  const std::u16string consent = ceplat::FromUtf8(kWebAddress) + u"에서\n통합 아이디 사용 동의를\n하시기 바랍니다.";
  // A reply of `size` bytes with `status`; the message each request shows for it ("" none).
  struct Case {
    int status;
    size_t size;
    std::u16string login, verify, ensure;
  } cases[] = {
      {2, 21, u"인증 대기중입니다.\n가입시 입력하신 email을 통해 인증해 주세요.", u"인증대기 중인 아이디입니다.",
       u"사용자 인증 대기중 입니다. \n"},
      {3, 21, wrong, u"탈퇴된 아이디입니다.", u"탈퇴한 회원입니다 \n"},
      {4, 21, wrong, wrongCheck, wrongCheck},
      {5, 21, wrong, u"등록된 사용자가 아닙니다.", u"등록된 사용자가 아닙니다."},
      {6, 21, wrong, consent, u""},
      {7, 21, u"입력하신 아이디로 인증된 단말기가 너무 많습니다.", failed, u""},
      {0, 21, failed, failed, u""},
      {200, 21, failed, failed, u""},
      // Short replies: 15 bytes are enough for a check, not for a login.
      {1, 20, failed, u"", u""},
      {1, 14, failed, failed, u""},
      {1, 6, failed, failed, u""},
      {1, 0, failed, failed, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("status " + std::to_string(c.status) + ", " + std::to_string(c.size) + " bytes");
    const std::string reply = AccountReplyBytes(c.status, 4242, c.size);
    Script("ZEF06", Body(reply));
    // Both requests get the same bytes, so the reply to a check also begins with ZEF06. The
    // 20-byte row is still accepted by the checks.
    Script("ZEF01", Body(reply));

    SetUp();
    EXPECT_EQ(g_ProfileStore.Login(u"kim", u"secret"), 0);
    EXPECT_EQ(Message(), c.login);
    EXPECT_EQ(g_ProfileStore.sessionNumber, -1);
    EXPECT_EQ(g_ProfileStore.loginNumber, -2);

    SetUp();
    // VerifyAccount runs with the busy popup open. Message() is then non-empty only if the message
    // box has taken its place.
    g_LayoutDocument.ShowPopup(POPUP_BUSY, nullptr, 0, 0);
    // Derived from the verify text, not the ensure text: for status 6, 7, 0 or 200 EnsureSession
    // returns -1 without showing anything. Only the row with status 1 and 20 bytes is accepted.
    const bool accepted = c.verify.empty();
    EXPECT_EQ(g_ProfileStore.VerifyAccount(u"kim", u"secret"), accepted ? 1 : 0);
    EXPECT_EQ(Message(), c.verify);
    EXPECT_EQ(g_ProfileStore.sessionNumber, accepted ? 4242 : -1);

    SetUp();
    // Uses the credentials SetUp stored. SetUp also put the session back to -1; after an accepted
    // VerifyAccount it would still be 4242 and no request would be sent.
    EXPECT_EQ(g_ProfileStore.EnsureSession(0), accepted ? 4242 : -1);
    EXPECT_EQ(Message(), c.ensure);
    // Counts from the latest SetUp, so the Login and VerifyAccount requests of this row are not
    // included.
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0].body.size(), 112u);
  }
}

// Status 1 with the number -1 accepts nothing: -1 is no session, so every login and
// check fails as for an unknown status and the numbers stay as they were.
TEST_F(AccountRequests, AcceptanceWithoutASessionNumberIsAFailure) {
  const std::string reply = AccountReplyBytes(1, -1);
  Script("ZEF06", Body(reply));
  Script("ZEF01", Body(reply));

  EXPECT_EQ(g_ProfileStore.Login(u"kim", u"secret"), 0);
  EXPECT_EQ(Message(), u"인증에 실패하였습니다.");
  EXPECT_EQ(g_ProfileStore.sessionNumber, -1);
  EXPECT_EQ(g_ProfileStore.loginNumber, -2);

  SetUp();
  g_LayoutDocument.ShowPopup(POPUP_BUSY, nullptr, 0, 0);
  EXPECT_EQ(g_ProfileStore.VerifyAccount(u"kim", u"secret"), 0);
  EXPECT_EQ(Message(), u"인증에 실패하였습니다.");
  EXPECT_EQ(g_ProfileStore.sessionNumber, -1);

  SetUp();
  log_->Drain();
  g_ProfileStore.AutoLogin();
  EXPECT_TRUE(log_->Saw(u"[profile]사용자 정보 오류\n")) << log_->Dump();
  EXPECT_EQ(g_ProfileStore.sessionNumber, -1);
  EXPECT_EQ(g_ProfileStore.loginNumber, -2);  // still "a settings file was found"

  SetUp();
  EXPECT_EQ(g_ProfileStore.EnsureSession(0), -1);
  // The request did go out, so the -1 comes from the reply and not from a check made beforehand.
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(AccountRequests, CheckBodiesCarryStoredAndTypedCredentials) {
  // 15 bytes are the least a check accepts; a login reply of that size would be refused.
  Script("ZEF01", Body(AccountReplyBytes(1, 55, 15)));
  StoreCredentials(u"hong", u"pw");
  EXPECT_EQ(g_ProfileStore.EnsureSession(0), 55);
  // The session is 55 by now, yet VerifyAccount sends its request all the same; only EnsureSession
  // is satisfied by a kept session.
  EXPECT_EQ(g_ProfileStore.VerifyAccount(u"홍길동", u"비밀"), 1);
  const std::vector<RecordedRequest> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  for (const RecordedRequest& r : sent) {
    // Six bytes of code and device type, 51 for the user at 6, 51 for the password at 57 and four
    // zeros from 108 make 112.
    ASSERT_EQ(r.body.size(), 112u);
    EXPECT_EQ(r.body.substr(0, 6), std::string("ZEF01\1"));
    EXPECT_EQ(r.body.substr(108), std::string(4, '\0'));
  }
  EXPECT_EQ(FieldString(sent[0].body, 6, 51), "hong");
  EXPECT_EQ(FieldString(sent[0].body, 57, 51), "pw");
  // Typed text goes out in CP949, two bytes for each Hangul syllable, so this name takes six bytes
  // and a terminator.
  EXPECT_EQ(FieldString(sent[1].body, 6, 51), ceplat::ToCp949(u"홍길동"));
  EXPECT_EQ(FieldString(sent[1].body, 57, 51), ceplat::ToCp949(u"비밀"));
}

TEST_F(AccountRequests, EnsureSessionKeepsASessionAndAsksForMissingCredentials) {
  g_ProfileStore.sessionNumber = 31;
  // A number other than -1 is returned as it is, without asking the server, as the count of zero
  // requests at the end confirms.
  EXPECT_EQ(g_ProfileStore.EnsureSession(0), 31);
  g_ProfileStore.sessionNumber = -1;
  StoreCredentials(u"", u"pw");
  EXPECT_EQ(g_ProfileStore.EnsureSession(0), -1);
  EXPECT_EQ(Message(), u"설정 화면에서 로그인 정보를 \n입력하십시오. \n");
  // The user name is looked at before the password, so each message is reached by leaving out just
  // one of them.
  StoreCredentials(u"hong", u"");
  EXPECT_EQ(g_ProfileStore.EnsureSession(0), -1);
  EXPECT_EQ(Message(), u"비밀번호가 입력되지 않았습니다. \n");
  EXPECT_EQ(Sent().size(), 0u);
}

TEST_F(AccountRequests, NetworkFailuresShowTheirMessages) {
  RaObject* ra = g_ModuleManager.RA1;
  {
    SCOPED_TRACE("silent server");
    Reply silent;
    // The server takes the request but doesn't answer, so the login ends by its timeout.
    silent.silent = true;
    Script("ZEF06", silent);
    EXPECT_EQ(g_ProfileStore.Login(u"kim", u"secret"), 0);
    EXPECT_EQ(Message(), u"응답 시간을 초과하였습니다.");
    EXPECT_EQ(g_ProfileStore.sessionNumber, -1);
    // Replaces the silent reply, which would otherwise stay in place for later login requests.
    Script("ZEF06", Body(AccountReplyBytes(1, 1)));
  }
  {
    SCOPED_TRACE("refused port");
    // Lives to the end of this block, so the port keeps refusing while the three calls run.
    tovira_test::RefusingPort refusing;
    ModuleManager::raOps(ra)->SetServer(ra, u"127.0.0.1", refusing.port());
    EXPECT_EQ(g_ProfileStore.Login(u"kim", u"secret"), 0);
    EXPECT_EQ(Message(), u"서버에 연결할 수 없습니다.");
    ClearMessage();
    // The same refused connection gives a different text here than in Login: the checks show the
    // general connection failure.
    EXPECT_EQ(g_ProfileStore.EnsureSession(0), -1);
    EXPECT_EQ(Message(), u"인터넷 연결에 실패하였습니다.");
    ClearMessage();
    // Set so that the reset can be seen: a failed VerifyAccount discards a session that existed
    // before it.
    g_ProfileStore.sessionNumber = 12;
    EXPECT_EQ(g_ProfileStore.VerifyAccount(u"kim", u"secret"), 0);
    EXPECT_EQ(Message(), u"인터넷 연결에 실패하였습니다.");
    EXPECT_EQ(g_ProfileStore.sessionNumber, -1);
  }
  {
    SCOPED_TRACE("link down");
    // The library still points to the refusing port. The messages below are about the link all the
    // same, so the link is examined before a connection is tried.
    SetInterfaces(*env_, kLinkDown);
    ASSERT_NE(ModuleManager::raOps(ra)->GetLinkStatus(ra), LINK_UP);
    ClearMessage();
    EXPECT_EQ(g_ProfileStore.Login(u"kim", u"secret"), 0);
    EXPECT_EQ(Message(), u"인터넷에 연결 되어 있지 않습니다.");
    ClearMessage();
    EXPECT_EQ(g_ProfileStore.VerifyAccount(u"kim", u"secret"), 0);
    EXPECT_EQ(Message(), u"인터넷에 연결 되어 있지 않습니다.");
    ClearMessage();
    g_ProfileStore.sessionNumber = 12;
    // With the link down even a kept session of 12 is not returned, so the link check comes before
    // the session check.
    EXPECT_EQ(g_ProfileStore.EnsureSession(0), -1);
    EXPECT_EQ(Message(), u"인터넷에 연결되어 있지 않습니다.");
    ClearMessage();
    g_ProfileStore.AutoLogin();
    EXPECT_EQ(Message(), u"");
  }
  // Every connection that was made was closed again.
  EXPECT_TRUE(server_->WaitForClosed(server_->Connections(), 5000));
}

TEST_F(AccountRequests, PasswordsAreNeitherLoggedNorShown) {
  // Status 4 refuses the login and the checks. If AutoLogin were accepted, EnsureSession would
  // return that session without sending, and there would be fewer than four bodies to examine.
  Script("ZEF06", Body(AccountReplyBytes(4, 0)));
  Script("ZEF01", Body(AccountReplyBytes(4, 0, 15)));
  StoreCredentials(u"hong", u"storedpw12");
  // The remote access library's request log, when one is asked for, keeps only the
  // start of this service's bodies.
  RaObject* ra = g_ModuleManager.RA1;
  // The folder is made through its path on the host, while the library is given the device path of
  // the same folder.
  const std::string folder = env_->Native("UserData/RequestLog");
  std::filesystem::create_directories(folder);
  ModuleManager::raOps(ra)->SetLogFolder(ra, u"\\UserData\\RequestLog");
  log_->Drain();
  g_ProfileStore.AutoLogin();
  g_ProfileStore.EnsureSession(0);
  g_ProfileStore.Login(u"kim", u"typedpw34");
  g_ProfileStore.VerifyAccount(u"kim", u"typedpw34");
  // Ends the request log before its files are read, so that later tests don't write there.
  ModuleManager::raOps(ra)->SetLogFolder(ra, nullptr);
  const std::vector<RecordedRequest> sent = Sent();
  ASSERT_EQ(sent.size(), 4u);
  // Shows that the passwords really were in the bodies sent; without this, finding none in the
  // logs would prove nothing.
  EXPECT_NE(sent[0].body.find("storedpw12"), std::string::npos);
  EXPECT_NE(sent[2].body.find("typedpw34"), std::string::npos);
  for (const std::u16string& text : log_->Drain()) {
    EXPECT_EQ(text.find(u"storedpw12"), std::u16string::npos) << ceplat::ToUtf8(text.c_str());
    EXPECT_EQ(text.find(u"typedpw34"), std::u16string::npos) << ceplat::ToUtf8(text.c_str());
  }
  EXPECT_EQ(Message().find(u"typedpw34"), std::u16string::npos);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++files;
    const std::string content = env_->ReadFile("UserData/RequestLog/" + entry.path().filename().string());
    EXPECT_EQ(content.find("storedpw12"), std::string::npos) << entry.path();
    EXPECT_EQ(content.find("typedpw34"), std::string::npos) << entry.path();
    // The stored user name must be missing too, which shows that the log stops before the first
    // text field at byte 6.
    EXPECT_EQ(content.find("hong"), std::string::npos) << entry.path();
  }
  // Without a file the loop above would pass having checked nothing.
  EXPECT_GT(files, 0u);
}

TEST_F(AccountRequests, PositionReportNeedsAFixAndCarriesTheDisplayCentresArea) {
  Script("ZEF04", Body(""));
  // Without a fix the result is -2000 and nothing is sent. This relies on TearDown having
  // withdrawn the fix of an earlier test.
  EXPECT_EQ(g_ProfileStore.SendMyLocation(77), -2000);
  EXPECT_EQ(Sent().size(), 0u);

  const std::string fix = Rmc("A");
  g_GpsReceiver.FeedNmea(fix.data(), fix.size());
  ASSERT_EQ(g_GpsReceiver.FixValid(), 1);
  // Set after the fix sentence, so that the body can be compared with exact numbers.
  g_GpsReceiver.SetPosition(45700123, 13500456);
  EXPECT_EQ(g_ProfileStore.SendMyLocation(77), 1);

  MapPoint centre{};
  ASSERT_EQ(g_ModuleManager.dispOps()->GetCenter(g_ModuleManager.Disp, &centre.x, &centre.y), 1);
  // The area belongs to the centre of the display, not to the GPS position, so the expected value
  // is looked up from the map as it is shown now.
  const int32_t area = g_ModuleManager.dalOps()->GetAreaCode(g_ModuleManager.Dal, &centre);
  EXPECT_NE(area, 0) << "the sample map has no area at its centre";
  const std::vector<RecordedRequest> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const std::string& body = sent[0].body;
  // Six bytes of code and device type and five four-byte numbers: session, two coordinates, area
  // and a zero, at 6, 10, 14, 18 and 22.
  ASSERT_EQ(body.size(), 26u);
  EXPECT_EQ(body.substr(0, 6), std::string("ZEF04\1"));
  EXPECT_EQ(ReadLe32(body, 6), 77);
  EXPECT_EQ(ReadLe32(body, 10), 45700123);
  EXPECT_EQ(ReadLe32(body, 14), 13500456);
  EXPECT_EQ(ReadLe32(body, 18), area);
  EXPECT_EQ(ReadLe32(body, 22), 0);

  // The frame's one-second countdown reports the position when it reaches 0, with a
  // session only, and starts again from the profile's interval.
  g_ProfileStore.image.misc.locationInterval = 1;
  // One tick brings the countdown to 0, but the session is still -1: nothing is sent, and the
  // count starts again at 300 seconds for interval 1.
  frame_->sendLocationCountdown = 1;
  frame_->OnTimer(SEND_LOCATION_TIMER_ID);
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_EQ(frame_->sendLocationCountdown, 300);
  g_ProfileStore.sessionNumber = 78;
  // From 2 the first tick only counts down to 1; the second reaches 0 and sends with session 78.
  frame_->sendLocationCountdown = 2;
  frame_->OnTimer(SEND_LOCATION_TIMER_ID);
  EXPECT_EQ(Sent().size(), 1u);
  frame_->OnTimer(SEND_LOCATION_TIMER_ID);
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(ReadLe32(Sent()[1].body, 6), 78);
  EXPECT_EQ(frame_->sendLocationCountdown, 300);
  g_ProfileStore.image.misc.locationInterval = 4;

  SetInterfaces(*env_, kLinkDown);
  // The fix is still valid, so the -5 comes from the link alone.
  EXPECT_EQ(g_ProfileStore.SendMyLocation(77), -5);
  EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(AccountRequests, StatusMessageIsSetThenRead) {
  StandInSetting screen;
  // 34 characters, of which the body takes the first 30; the last word is dropped.
  screen.newText = u"오늘은 맑음! 산책하러 갑니다 :) 그리고 이 부분은 잘립니다";
  // An empty reply is enough for setting the text, while reading it needs 79 bytes.
  Script("ZEF03", Body(""));
  EXPECT_EQ(SetStatusMessage(screen, 9001), 1);

  // The reply carries the time and the text as the server keeps them.
  std::string reply = "ZEF02" + std::string(5, '\0') + Le32(1700000000) + ceplat::ToCp949(u"오늘은 맑음");
  reply.resize(79, '\0');
  Script("ZEF02", Body(reply));
  EXPECT_EQ(GetStatusMessage(screen, 9001), 1);
  EXPECT_EQ(std::u16string(screen.received), u"오늘은 맑음");
  EXPECT_EQ(screen.time, 1700000000u);
  EXPECT_EQ(screen.pending, 1);
  EXPECT_EQ(screen.redraws, 1);
  EXPECT_EQ(Message(), u"");
  EXPECT_EQ(g_LayoutDocument.popupState, -1);  // the busy popup is closed again

  const std::vector<RecordedRequest> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  const std::string& set = sent[0].body;
  // The number is at 6, the time at 10, the 62-byte text at 14 and three zeros at 76, which makes
  // 79.
  ASSERT_EQ(set.size(), 79u);
  EXPECT_EQ(set.substr(0, 6), std::string("ZEF03\1"));
  EXPECT_EQ(ReadLe32(set, 6), 9001);
  // The client's clock is compared with a margin of a minute, as time passes between sending and
  // this check.
  EXPECT_NEAR(ReadLe32(set, 10), static_cast<int32_t>(GetUnixTime(nullptr)), 60);
  EXPECT_EQ(FieldString(set, 14, 62), ceplat::ToCp949(screen.newText.substr(0, 30)));
  EXPECT_EQ(set.substr(76), std::string(3, '\0'));
  const std::string& get = sent[1].body;
  ASSERT_EQ(get.size(), 14u);
  EXPECT_EQ(get.substr(0, 6), std::string("ZEF02\1"));
  EXPECT_EQ(ReadLe32(get, 6), 9001);
}

TEST_F(AccountRequests, StatusMessageFailuresKeepTheScreensFields) {
  const std::u16string failed = u"상태 메세지 수신에\n실패하였습니다. \n";
  // 14 + 71 = 85 bytes without a terminator in the text. The reader takes the field's 62 bytes, 31
  // of each letter, and leaves the last nine alone.
  std::string unterminated = "ZEF02" + std::string(5, '\0') + Le32(5);
  unterminated += std::string(31, 'a') + std::string(40, 'b');  // 71 bytes past byte 14
  struct Case {
    const char* name;
    std::string reply;
    int result;
    std::u16string message, text;
  } cases[] = {
      {"empty", "", 0, failed, u"old"},
      {"6 bytes", "ZEF02\1", 0, failed, u"old"},
      {"78 bytes", std::string("ZEF02") + std::string(73, 'x'), 0, failed, u"old"},
      {"unterminated text", unterminated, 1, u"", ceplat::FromUtf8(std::string(31, 'a') + std::string(31, 'b'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    StandInSetting screen;
    ceplat::CopyText(screen.received, 131, u"old");
    Script("ZEF02", Body(c.reply));
    EXPECT_EQ(GetStatusMessage(screen, 9001), c.result);
    EXPECT_EQ(Message(), c.message);
    EXPECT_EQ(std::u16string(screen.received), c.text);
    // A failure returns 0 and sets the pending flag to 0; a success leaves it at 1, so one
    // expected value serves for both.
    EXPECT_EQ(screen.pending, c.result);
  }

  SetUp();
  SetInterfaces(*env_, kLinkDown);
  StandInSetting screen;
  EXPECT_EQ(GetStatusMessage(screen, 9001), 0);
  EXPECT_EQ(Message(), u"인터넷에 연결되어 있지 않습니다.");
  EXPECT_EQ(screen.pending, 0);
  // Setting returns the error code itself, while reading returns 0 and shows the message.
  EXPECT_EQ(SetStatusMessage(screen, 9001), -5);
  EXPECT_EQ(Sent().size(), 0u);
}

TEST_F(AccountRequests, ServerSettingsAndTheirDefaults) {
  const std::string file = "registry/HKEY_LOCAL_MACHINE/SOFTWARE/Tovira.reg";
  // The file holds the address of the suite's server, so it is kept here and written back after
  // the last case.
  const std::string kept = env_->ReadFile(file);
  struct Case {
    std::string registry;
    std::u16string host;
    int32_t port;
    std::u16string web;
  } cases[] = {
      {"", u"localhost", 10600, u"localhost"},
      {"ServerHost=sz:map.example\n", u"map.example", 10600, u"map.example"},
      {"ServerPort=dword:0x00002af8\nServiceWebAddress=sz:www.example\n", u"localhost", 11000, u"www.example"},
      {"ServerPort=dword:0x00000000\n", u"localhost", 10600, u"localhost"},
      {"ServerPort=dword:0x00010000\n", u"localhost", 10600, u"localhost"},
      {"ServerPort=sz:11000\nServiceWebAddress=sz:\n", u"localhost", 10600, u"localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry);
    env_->WriteFile(file, c.registry);
    // The settings are read anew at each call, so rewriting the file is enough. A missing host
    // becomes localhost.
    EXPECT_EQ(ServerHostSetting(), c.host);
    // 0x2af8 is 11000. A port of 0 or 65536, or one stored as text, gives the default 10600.
    EXPECT_EQ(ServerPortSetting(), c.port);
    // A missing or empty web address falls back to the host, so map.example serves for both.
    EXPECT_EQ(ServiceWebAddressSetting(), c.web);
  }
  env_->WriteFile(file, kept);
}

// The bodies' text fields: CP949, cut at a whole character, terminated.
TEST(AccountBodies, TextFieldsAreCutAtWholeCharacters) {
  const std::u16string hangul25 = std::u16string(25, u'가');
  struct Case {
    const char* name;
    std::u16string text;
    size_t limit;
    std::string want;
  } cases[] = {
      {"fits", u"a가", 26, "a" + ceplat::ToCp949(u"가")},
      {"ascii cut", std::u16string(30, u'x'), 26, std::string(25, 'x')},
      {"odd cut", u"a" + std::u16string(13, u'가'), 26, "a" + ceplat::ToCp949(std::u16string(12, u'가'))},
      {"even cut", std::u16string(13, u'가'), 26, ceplat::ToCp949(std::u16string(12, u'가'))},
      {"exact", hangul25, 51, ceplat::ToCp949(hangul25)},
      {"one over", u"a" + hangul25, 51, "a" + ceplat::ToCp949(std::u16string(24, u'가'))},
      {"stops at a zero", std::u16string(u"ab\0cd", 5), 26, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t field[51];
    // Filled with a non-zero byte so that bytes left unwritten are noticed.
    std::memset(field, 0x55, sizeof field);
    // The limit includes the terminator. With 26, one letter and 12 syllables take 25 bytes and
    // fit exactly; 13 syllables would need 26 and leave no room for the zero, so 12 are kept.
    PutCodePageText(field, 51, c.text, c.limit);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field)), c.want);
    // The rest must be zero up to the end of the 51 bytes, also beyond a limit of 26.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field) + c.want.size(), 51 - c.want.size()),
              std::string(51 - c.want.size(), '\0'));
  }
  // The stored password's 26 bytes within the login body's 51-byte field.
  uint8_t body[kLoginBodyMax];
  BuildLoginBody(body, std::u16string(60, u'가'), std::u16string(40, u'나'), 1, kStoredPasswordBytes, nullptr, 0);
  // 40 syllables are 80 bytes and, with the terminator, fill the 81-byte user field.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(body + 6)), ceplat::ToCp949(std::u16string(40, u'가')));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(body + 87)), ceplat::ToCp949(std::u16string(12, u'나')));
  // An identifier of 50 bytes is cut to 49 with its terminator.
  const std::string longId(60, 'k');
  EXPECT_EQ(BuildLoginBody(body, u"a", u"b", 1, kTypedPasswordBytes, longId.c_str(), longId.size()), 143u + 50u);
  EXPECT_EQ(body[138], 50);
  EXPECT_EQ(body[kLoginBodyMax - 1], 0);
}

TEST(AccountBodies, RepliesShorterThanWhatIsReadAreRefused) {
  // Four different bytes, so a wrong byte order or offset would change the number.
  std::string reply = AccountReplyBytes(1, 0x01020304, 21);
  const auto* p = reinterpret_cast<const uint8_t*>(reply.data());
  EXPECT_EQ(ReadAccountReply(p, 21, kLoginReplySize).status, 1);
  EXPECT_EQ(ReadAccountReply(p, 21, kLoginReplySize).number, 0x01020304);
  EXPECT_EQ(ReadAccountReply(p, 15, kCheckReplySize).number, 0x01020304);
  // Covers a negative length and every kind of cut: before the status, inside the number, and 20,
  // one byte short of a login reply.
  for (int32_t length : {-1, 0, 6, 10, 20}) {
    const AccountReply r = ReadAccountReply(p, length, kLoginReplySize);
    EXPECT_EQ(r.status, kAccountUnknownStatus) << length;
    EXPECT_EQ(r.number, -1) << length;
  }
  EXPECT_EQ(ReadAccountReply(nullptr, 21, kLoginReplySize).status, kAccountUnknownStatus);

  char16_t text[131] = {u'x'};
  uint32_t time = 9;
  // 21 bytes are too few for a status reply. Both outputs keep their old values, which lets the
  // screen go on showing its earlier text.
  EXPECT_FALSE(ReadStatusReply(p, 21, &time, text, 131));
  EXPECT_EQ(time, 9u);
  EXPECT_EQ(text[0], u'x');
}

}  // namespace
