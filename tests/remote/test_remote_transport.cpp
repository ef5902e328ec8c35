// The TCP transport through the module: host resolution, connect failures, and
// sends to a peer that has gone.
#include <signal.h>

#include <atomic>
#include <memory>
#include <thread>

#include "ceplat/Socket.h"
#include "tests/remote/RaTestSupport.h"

using tovira_test::Reply;

namespace {

class RaTransport : public RaTest {
 protected:
  // The resolver is set through a free function and not on the fixture, so a fake left in place
  // would outlast its test.
  void TearDown() override { ceplat::SetHostResolverForTest({}); }
};

TEST_F(RaTransport, DottedAddressNeedsNoLookupAndNamesDo) {
  auto& server = Serve();
  // The count runs on across tests in one process, so only its change since this point means
  // something.
  const int before = ceplat::LookupCount();
  ASSERT_EQ(ra_.Connect(), 1);
  ra_.Disconnect();
  EXPECT_EQ(ceplat::LookupCount(), before);
  ASSERT_EQ(ra_.SetServer(u"localhost", server.port()), 1);
  EXPECT_EQ(ra_.Connect(), 1);
  EXPECT_EQ(ceplat::LookupCount(), before + 1);
  EXPECT_EQ(ra_.GetTransportState(), RA_TRANSPORT_OPEN);
}

TEST_F(RaTransport, UnresolvableAndSilentNamesGiveInvalidHost) {
  // The slow lookup is still running when Connect gives up on it. The lambda therefore holds its
  // own share of the counter and uses no local of this test by reference.
  auto late = std::make_shared<std::atomic<int>>(0);
  ceplat::SetHostResolverForTest([late](const std::string& host, uint8_t address[4]) {
    if (host == "slow.test") {
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      // The late answer is a valid loopback address, so the failure of Connect can only come from
      // the wait running out.
      address[0] = 127, address[1] = 0, address[2] = 0, address[3] = 1;
      late->store(1);
      return true;
    }
    return false;
  });
  ASSERT_EQ(ra_.SetServer(u"nowhere.test", 10600), 1);
  EXPECT_EQ(ra_.Connect(), RA_INVALID_HOST);
  ASSERT_EQ(ra_.SetServer(u"slow.test", 10600), 1);
  EXPECT_EQ(ra_.Connect(), RA_INVALID_HOST);
  // Still 0, so Connect returned before the 2500 ms of the lookup were over.
  EXPECT_EQ(late->load(), 0);
  EXPECT_EQ(ra_.GetTransportState(), RA_TRANSPORT_HOST_SET);
  // The answer that comes after the wait changes nothing.
  while (late->load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ra_.GetTransportState(), RA_TRANSPORT_HOST_SET);
}

TEST_F(RaTransport, RefusedPortAndFullBacklogFailToConnect) {
  tovira_test::RefusingPort refusing;
  ASSERT_EQ(ra_.SetServer(u"127.0.0.1", refusing.port()), 1);
  EXPECT_EQ(ra_.Connect(), RA_CONNECT_FAILED);
  // Both failures in this test give the same result code; only the last error tells a refusal from
  // a timeout. The host stays set in either case.
  EXPECT_EQ(ra_.GetLastError(), WSAECONNREFUSED);
  EXPECT_EQ(ra_.GetTransportState(), RA_TRANSPORT_HOST_SET);

  tovira_test::FullBacklogListener full;
  ASSERT_EQ(ra_.SetServer(u"127.0.0.1", full.port()), 1);
  EXPECT_EQ(ra_.Connect(), RA_CONNECT_FAILED);
  EXPECT_EQ(ra_.GetLastError(), WSAETIMEDOUT);
  EXPECT_EQ(ra_.GetTransportState(), RA_TRANSPORT_HOST_SET);
}

TEST_F(RaTransport, SendToAPeerThatHasGoneFailsWithoutASignal) {
  // signal returns the former handler, so this also checks that nothing had set SIGPIPE to be
  // ignored before.
  ASSERT_EQ(signal(SIGPIPE, SIG_DFL), SIG_DFL);       // a SIGPIPE would end this process
  tovira_test::PeerListener resetter(0, false, 200);  // resets each connection 200 ms after accepting it
  ASSERT_EQ(ra_.SetServer(u"127.0.0.1", resetter.port()), 1);
  ASSERT_EQ(ra_.Connect(), 1);
  ASSERT_TRUE(resetter.WaitForClosed(1, 5000));
  // The listener has closed its end, but the reset still has to reach this side before the first
  // send.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string body = Bytes(20000);
  // The second round runs without a new Connect, so a connection already known to be dead has to
  // fail in the same way.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ra_.Exchange(body, nullptr), RA_SEND_FAILED);
    const int32_t error = ra_.GetLastError();
    // The code depends on whether the send meets the reset itself or a socket that is already shut
    // or closed.
    EXPECT_TRUE(error == WSAECONNRESET || error == WSAESHUTDOWN || error == WSAENOTCONN) << error;
  }
}

TEST_F(RaTransport, RequestWithoutAConnectionFails) {
  Serve();
  // The server is up and its address is set, yet Exchange does not connect by itself.
  EXPECT_EQ(ra_.Exchange("MUP01\1", nullptr), RA_SEND_FAILED);
  EXPECT_EQ(ra_.GetLastError(), WSAENOTCONN);
}

TEST_F(RaTransport, PeerClosingMidReplyEndsTheRead) {
  auto& server = Serve();
  Reply r;
  r.body = Bytes(3000);
  // The count includes headers. The 3000 bytes go as 972 and 2028, so the first chunk ends at 992
  // and the second header at 1012; the close falls 488 bytes into the second payload.
  r.closeAfterBytes = 1500;
  server.SetDefaultReply(r);
  ASSERT_EQ(ra_.Connect(), 1);
  EXPECT_EQ(ra_.Exchange("MUP01\1", nullptr), RA_MALFORMED_REPLY);
  // This side has closed too.
  EXPECT_EQ(ra_.GetTransportState(), RA_TRANSPORT_HOST_SET);
}

}  // namespace
