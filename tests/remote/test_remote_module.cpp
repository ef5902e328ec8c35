// The module object and its table: initialisation, the -2 rule, transport state,
// busy and cancel bytes, and two objects side by side.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/mModule.h"
#include "tests/remote/RaTestSupport.h"
#include "tests/support/DeviceTree.h"

using tovira_test::Reply;
using tovira_test::ServerMode;

namespace {

// Calls made before Init still fill the pointers they are given if they do any work, so this test
// passes marked output values and checks them at the end. The slots that answer normally here need
// no state from Init.
TEST(RaModule, UninitialisedObjectAnswersMinusTwoExceptCommonSlots) {
  DeviceTree env;
  SetInterfaces(env, "2 6 5\n");
  Ra ra(env);
  ASSERT_NE(ra.object(), nullptr);
  EXPECT_EQ(ra.object()->createValue, reinterpret_cast<uintptr_t>(ra.library()));
  EXPECT_EQ(ra.GetVersion(), 0x10004u);
  EXPECT_EQ(std::u16string(ra.GetDescription()), u"Remote Access Module");
  EXPECT_EQ(ra.Query(7), 0);
  ra.Reserved();
  EXPECT_EQ(ra.SetParam(9), 1);
  EXPECT_EQ(ra.FreeBuffer(nullptr), 1);

  // The address of env can never be a reply buffer and 77 is an odd length, so a refused call that
  // cleared or filled its outputs would show in the last two checks.
  uint8_t* out = reinterpret_cast<uint8_t*>(&env);
  int32_t len = 77;
  const char body[] = "MUP01\1";
  // A braced list is evaluated left to right, so every call is made here in the order written,
  // before the first result is compared.
  const std::vector<std::pair<const char*, int32_t>> results = {
      {"GetLinkStatus", ra.GetLinkStatus()},
      {"Connect", ra.Connect()},
      {"Disconnect", ra.Disconnect()},
      {"SetServiceCode", ra.SetServiceCode("KAV05")},
      {"SetServer", ra.SetServer(u"127.0.0.1", 1)},
      {"Request", ra.Request(body, 6, &out, &len, 1)},
      {"RequestToFile", ra.RequestToFile(body, 6, nullptr)},
      {"HttpGet", ra.HttpGet(u"/", 0, &out, &len)},
      {"BrxRequest", ra.BrxRequest(nullptr, body, 6, &out, &len)},
      {"HttpRequest", ra.HttpRequest(u"POST", u"/", body, 6, 0, &out, &len)},
      {"BinaryRequest", ra.BinaryRequest(body, 6, &out, &len)},
      {"Cancel", ra.Cancel()},
      {"GetTransportState", ra.GetTransportState()},
  };
  for (const auto& [name, result] : results) EXPECT_EQ(result, RA_NOT_INITIALISED) << name;
  EXPECT_EQ(out, reinterpret_cast<uint8_t*>(&env));
  EXPECT_EQ(len, 77);
}

// Both loads give the same library and the same table, but different objects. That is why each
// table function takes the object as its first argument.
TEST(RaModule, TheProgramLoadsTwoObjectsOfOneImage) {
  DeviceTree env;
  SetInterfaces(env, "2 6 5\n");
  ASSERT_TRUE(env.AddLibraries({"Relavo.so"}));
  mModule* first = mModule::Load(u"\\Tovira\\Relavo.dll");
  mModule* second = mModule::Load(u"\\Tovira\\Relavo.dll");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->library, second->library);
  EXPECT_NE(first->interface, second->interface);
  const RaOps* a = RaTable(first->interface);
  EXPECT_EQ(a, RaTable(second->interface));
  EXPECT_EQ(first->interface->createValue, reinterpret_cast<uintptr_t>(first->library));
  // State lives in each object: codes and errors do not cross.
  ASSERT_EQ(a->Init(first->interface, RA_MODE_PROGRAM, 0), 1);
  // A failed Init sets the last error of the second object to 1 and leaves it uninitialised, while
  // the first object, initialised just before, keeps error 0 and its link status.
  ASSERT_EQ(a->Init(second->interface, 0x004, 0), RA_FAILED);
  EXPECT_EQ(a->GetLastError(first->interface), 0);
  EXPECT_EQ(a->GetLastError(second->interface), 1);
  EXPECT_EQ(a->GetLinkStatus(first->interface), LINK_UP);
  EXPECT_EQ(a->GetLinkStatus(second->interface), RA_NOT_INITIALISED);
  // The table pointer is used again after this unload, so dropping one object must leave the
  // shared library loaded for the other. After the last Unload the pointer is not touched.
  mModule::Unload(second);
  EXPECT_EQ(a->GetLinkStatus(first->interface), LINK_UP);
  mModule::Unload(first);
}

// One object runs through every case with no Term in between. A failed Init must therefore also
// undo the success before it, and a later good mode must recover from the failure.
TEST(RaModule, InitModesAndTheirFailures) {
  DeviceTree env;
  SetInterfaces(env, "2 6 5\n");
  Ra ra(env);
  struct Case {
    uint32_t mode;
    int32_t result;
    int32_t lastError;
    // RA_NOT_INITIALISED here does not prove that Init failed: mode 0x002 initialises with result
    // 1 and still gives this status, because it has no link to ask.
    int32_t linkStatus;
  };
  const Case cases[] = {
      {0x401, 1, 0, LINK_UP},             // the program's mode
      {0x000, 1, 0, LINK_UP},             // LAN link
      {0x003, 1, 0, LINK_DOWN},           // dial-up only: never takes the LAN status
      {0x002, 1, 0, RA_NOT_INITIALISED},  // no link at all
      {0x004, RA_FAILED, 1, RA_NOT_INITIALISED},
      {0x00F, RA_FAILED, 1, RA_NOT_INITIALISED},
      {0x021, RA_FAILED, 2, RA_NOT_INITIALISED},
      {0x101, 1, 0, LINK_UP},  // HTTP first
      {0x211, 1, 0, LINK_UP},  // binary first over a tunnel session
  };
  for (const Case& c : cases) {
    // The trace prints the mode in decimal, so a failure in the first case shows as 1025, not
    // 0x401.
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(ra.Init(c.mode, 5), c.result);
    EXPECT_EQ(ra.GetLastError(), c.lastError);
    EXPECT_EQ(ra.GetLinkStatus(), c.linkStatus);
  }
  // A tunnel session is not ready until its tunnel is open.
  ASSERT_EQ(ra.Init(0x011), 1);
  EXPECT_EQ(ra.GetSessionState(), RA_SESSION_STATE_NOT_READY);
  ASSERT_EQ(ra.Init(0x401), 1);
  EXPECT_EQ(ra.GetSessionState(), RA_SESSION_STATE_READY);
  // In this mode the tunnel calls succeed although no server was set and no connection made, so
  // code that calls them need not know which session type is in use.
  EXPECT_EQ(ra.CheckTunnel(1), 1);
  EXPECT_EQ(ra.OpenTunnel(1), 1);
  EXPECT_EQ(ra.CloseTunnel(1), 1);
  EXPECT_EQ(ra.Term(), 1);
  EXPECT_EQ(ra.GetLinkStatus(), RA_NOT_INITIALISED);
}

// The state is followed through a full cycle: no host, host set, open, and back to host set.
// Disconnect closes the connection but keeps the host, so Connect can be called again without
// SetServer.
TEST_F(RaTest, TransportStateFollowsHostAndConnection) {
  EXPECT_EQ(ra_.GetTransportState(), RA_TRANSPORT_NO_HOST);
  Serve();
  EXPECT_EQ(ra_.GetTransportState(), RA_TRANSPORT_HOST_SET);
  ASSERT_EQ(ra_.Connect(), 1);
  EXPECT_EQ(ra_.GetTransportState(), RA_TRANSPORT_OPEN);
  EXPECT_EQ(ra_.Disconnect(), 1);
  EXPECT_EQ(ra_.GetTransportState(), RA_TRANSPORT_HOST_SET);
  EXPECT_EQ(ra_.Disconnect(), 1);  // already closed: nothing happens
  // A name that does not fit the host field leaves it empty.
  EXPECT_EQ(ra_.SetServer(std::u16string(255, u'h').c_str(), 10600), 1);
  // SetServer returned 1 for the 255-character name as well, so its result does not tell whether a
  // host is stored. The transport state does.
  EXPECT_EQ(ra_.GetTransportState(), RA_TRANSPORT_NO_HOST);
  // 254 characters is the longest name that fits, and storing it brings the object back from the
  // empty host.
  EXPECT_EQ(ra_.SetServer(std::u16string(254, u'h').c_str(), 10600), 1);
  EXPECT_EQ(ra_.GetTransportState(), RA_TRANSPORT_HOST_SET);
}

TEST_F(RaTest, LinkDownRefusesConnectAndRequests) {
  Serve();
  // The interface text changes while the object is already in use, so the link status must be read
  // afresh and not remembered from an earlier call.
  SetInterfaces(env_, "2 6 2\n");
  EXPECT_EQ(ra_.GetLinkStatus(), LINK_DOWN);
  EXPECT_EQ(ra_.Connect(), RA_LINK_DOWN);
  std::string reply;
  EXPECT_EQ(ra_.Exchange("MUP01\1", &reply), RA_LINK_DOWN);
  // The refusal has to come before any dialling, which the result codes alone would not show.
  EXPECT_EQ(server_->Connections(), 0);
}

TEST_F(RaTest, ProgramRequestPatternRoundTrip) {
  auto& server = Serve();
  Reply reply;
  reply.body = "MUP01\1date";
  server.Script("KAV05", "MUP01", reply);
  ASSERT_EQ(ra_.GetLinkStatus(), LINK_UP);
  ASSERT_EQ(ra_.SetServiceCode("KAV05"), 1);
  ASSERT_EQ(ra_.Connect(), 1);
  std::string got;
  EXPECT_EQ(ra_.Exchange(std::string("MUP01\1", 6) + "x", &got), 1);
  EXPECT_EQ(got, "MUP01\1date");
  EXPECT_EQ(ra_.Disconnect(), 1);
  // The server records requests on its own side, so the test waits before it takes element 0.
  // ASSERT stops the test here if the list would be empty.
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  auto rq = server.Requests()[0];
  EXPECT_EQ(rq.service, "KAV05");
  // The server takes the first five bytes as the message and the byte at index 5 separately, so
  // MUP01\1x gives MUP01 and 1.
  EXPECT_EQ(rq.message, "MUP01");
  EXPECT_EQ(rq.byte5, 1);
}

TEST_F(RaTest, WantReplyOtherThanOneSendsOnlyAndLeavesOutputsAlone) {
  auto& server = Serve();
  // Both 2 and 0x100 are non-zero, so a plain truth test would wrongly wait for a reply. The flag
  // has to equal 1 exactly.
  for (int32_t want : {0, 2, 0x100}) {
    ASSERT_EQ(ra_.Connect(), 1);
    uint8_t sentinel = 0;
    uint8_t* out = &sentinel;
    int32_t len = 1234;
    EXPECT_EQ(ra_.Request("ZEF01\1", 6, &out, &len, want), 1);
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(len, 1234);
    // No reply was read, so each round gets a new connection and an unread answer cannot reach the
    // next one.
    ra_.Disconnect();
  }
  EXPECT_TRUE(server.WaitForRequests(3, 5000));
}

TEST_F(RaTest, SecondRequestOnOneObjectIsBusyAndTheFirstCompletes) {
  auto& server = Serve();
  Reply slow;
  slow.body = "late";
  // The delay must outlast all the refused calls below. If the reply came sooner, the object would
  // be free and they would stop answering RA_BUSY.
  slow.delayMs = 1500;
  slow.closeAfterReply = true;
  server.Script("*", "SLOW1", slow);
  ASSERT_EQ(ra_.Connect(), 1);
  std::atomic<int32_t> first{0};
  std::string got;
  std::thread worker([&] { first = ra_.Exchange("SLOW1\1", &got); });
  // The request has reached the server, so the worker surely holds the object before the first
  // busy check.
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  EXPECT_EQ(ra_.IsBusy(), 1);
  uint8_t* out = nullptr;
  int32_t len = 0;
  EXPECT_EQ(ra_.Request("SECND\1", 6, &out, &len, 1), RA_BUSY);
  EXPECT_EQ(ra_.HttpGet(u"/a", 0, &out, &len), RA_BUSY);
  EXPECT_EQ(ra_.BinaryRequest("x", 1, &out, &len), RA_BUSY);
  EXPECT_EQ(ra_.Connect(), RA_BUSY);
  EXPECT_EQ(ra_.LinkDown(), RA_BUSY);
  // Tunnel commands and a new server would use the transport under the request.
  EXPECT_EQ(ra_.OpenTunnel(1), RA_BUSY);
  EXPECT_EQ(ra_.CheckTunnel(1), RA_BUSY);
  EXPECT_EQ(ra_.CloseTunnel(1), RA_BUSY);
  EXPECT_EQ(ra_.SetServer(u"127.0.0.2", 1), RA_BUSY);
  // The plain string got is written by the worker, so it may be read only after this join.
  worker.join();
  EXPECT_EQ(first.load(), 1);
  EXPECT_EQ(got, "late");
  EXPECT_EQ(ra_.IsBusy(), 0);
  // A single recorded request shows that the refused calls sent nothing.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(RaTest, ConcurrentSecondRequestsAlwaysSeeBusy) {
  // Many threads race for one object: exactly one gets through.
  auto& server = Serve();
  Reply slow;
  slow.body = "one";
  // All eight threads must make their call within these 800 ms. One that started later could find
  // the object free again, and the counts would no longer be 1 and 7.
  slow.delayMs = 800;
  slow.closeAfterReply = true;
  server.SetDefaultReply(slow);
  ASSERT_EQ(ra_.Connect(), 1);
  std::atomic<int> ok{0}, busy{0}, other{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      int32_t r = ra_.Exchange("RACE1\1", nullptr);
      (r == 1 ? ok : r == RA_BUSY ? busy : other)++;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(busy.load(), 7);
  EXPECT_EQ(other.load(), 0);
}

TEST_F(RaTest, TwoObjectsKeepTheirOwnCodesAndBusyBytesAndWorkInParallel) {
  auto& server = Serve();
  Reply slow;
  slow.echo = true;
  slow.delayMs = 600;
  slow.closeAfterReply = true;
  server.SetDefaultReply(slow);
  Ra second(env_);
  ASSERT_EQ(second.Init(RA_MODE_PROGRAM, 0), 1);
  ASSERT_EQ(second.SetServer(u"127.0.0.1", server.port()), 1);
  ASSERT_EQ(ra_.SetServiceCode("KAV01"), 1);
  ASSERT_EQ(second.SetServiceCode("KAV05"), 1);
  ASSERT_EQ(ra_.Connect(), 1);
  ASSERT_EQ(second.Connect(), 1);
  std::string a, b;
  std::atomic<int32_t> ra{0}, rb{0};
  std::thread ta([&] { ra = ra_.Exchange("MME01\1first", &a); });
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  EXPECT_EQ(ra_.IsBusy(), 1);
  EXPECT_EQ(second.IsBusy(), 0);
  // The first reply is held for 600 ms, but the wait below lasts at most 500 ms. If one object
  // blocked the other, the second request would arrive too late.
  std::thread tb([&] { rb = second.Exchange("MUP01\1second", &b); });
  // Both requests are at the server before either reply is sent.
  EXPECT_TRUE(server.WaitForRequests(2, 500));
  ta.join();
  tb.join();
  EXPECT_EQ(ra.load(), 1);
  EXPECT_EQ(rb.load(), 1);
  EXPECT_EQ(a, "MME01\1first");
  EXPECT_EQ(b, "MUP01\1second");
  // Arrival order is not relied on: the map finds each service code by its message.
  std::map<std::string, std::string> codes;
  for (const auto& rq : server.Requests()) codes[rq.message] = rq.service;
  EXPECT_EQ(codes["MME01"], "KAV01");
  EXPECT_EQ(codes["MUP01"], "KAV05");
}

TEST_F(RaTest, AfterBrxRequestPlainRequestsAreBrxFramed) {
  auto& server = Serve(ServerMode::Brx);
  Reply r;
  r.body = "ok";
  r.closeAfterReply = true;
  server.SetDefaultReply(r);
  ASSERT_EQ(ra_.Connect(), 1);
  uint8_t* out = nullptr;
  int32_t len = 0;
  ASSERT_EQ(ra_.BrxRequest("TX001", "first", 5, &out, &len), 1);
  ra_.FreeBuffer(out);
  ra_.Disconnect();
  // The server closed after its reply, so a new connection is needed. The Brx framing belongs to
  // the object and survives the reconnect.
  ASSERT_EQ(ra_.Connect(), 1);
  std::string got;
  EXPECT_EQ(ra_.Exchange("second", &got), 1);
  EXPECT_EQ(got, "ok");
  ASSERT_TRUE(server.WaitForRequests(2, 5000));
  auto rq = server.Requests();
  EXPECT_EQ(rq[1].mode, "brx");
  EXPECT_EQ(rq[1].body, "second");
  EXPECT_EQ(rq[1].service, "00000");  // the default transaction code
  EXPECT_EQ(rq[0].service, "TX001");
}

}  // namespace
