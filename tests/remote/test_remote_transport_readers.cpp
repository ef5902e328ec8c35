// The transport's buffered readers, built from the module's own transport source
// and driven over a loopback connection whose other end the test holds.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "remote/Transport.cpp"
#include "tests/support/TestEnv.h"

namespace {

class RaTransportReaders : public ::testing::Test {
 protected:
  // One thread plays both ends. This works because a listening socket completes the connection in
  // its backlog, so Connect returns before accept is called. The listen call must therefore come
  // before Connect.
  void SetUp() override {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::listen(listener_, 4), 0);
    // The port was left 0 in the bind, so the system chose a free one; getsockname tells which.
    socklen_t len = sizeof sa;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len);
    transport_.SetHost(u"127.0.0.1");
    transport_.SetPort(ntohs(sa.sin_port));
    ASSERT_EQ(transport_.Connect(), 1);
    peer_ = ::accept(listener_, nullptr, nullptr);
    ASSERT_GE(peer_, 0);
  }
  void TearDown() override {
    if (peer_ >= 0) ::close(peer_);
    ::close(listener_);
  }
  // Send may take fewer bytes than asked for; the check makes a short send fail here and not later
  // in a reader.
  void PeerSends(const std::string& bytes) {
    ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  }
  void PeerCloses() {
    ::close(peer_);
    // Marks the descriptor as closed, so TearDown does not close the same number again after it
    // may have been reused.
    peer_ = -1;
  }

  TestEnv env_;
  relavo::RaModule module_;
  // Needs the module's address, so it is declared after module_; members are destroyed in reverse
  // order, and the transport goes first.
  relavo::TcpTransport transport_{&module_};
  int listener_ = -1;
  int peer_ = -1;
};

TEST_F(RaTransportReaders, ReadLineStopsAtCrLfAndLeavesTheRest) {
  PeerSends("abc\r\ndef");
  char line[16];
  ASSERT_EQ(transport_.ReadLine(line, sizeof line, nullptr), 1);
  EXPECT_STREQ(line, "abc");
  // Of the 8 bytes sent, the line took 3 and its CR LF 2. The "def" that remains serves the next
  // Read from the buffer.
  EXPECT_EQ(transport_.Buffered(), 3);
  char rest[4] = {};
  ASSERT_EQ(transport_.Read(rest, 3, nullptr), 1);
  EXPECT_STREQ(rest, "def");
  // An empty line and a line longer than the destination.
  PeerSends("\r\n0123456789\r\n");
  ASSERT_EQ(transport_.ReadLine(line, sizeof line, nullptr), 1);
  EXPECT_STREQ(line, "");
  char small[5];
  ASSERT_EQ(transport_.ReadLine(small, sizeof small, nullptr), 1);
  // Four characters and the terminator fill the 5 bytes. The rest of the line is dropped along
  // with its CR LF, so the next call would not start in the middle of it.
  EXPECT_STREQ(small, "0123");
  EXPECT_EQ(transport_.Buffered(), 0);
}

TEST_F(RaTransportReaders, ReadOfNothingSucceedsWithoutTheSocket) {
  // With the socket closed first, a success below cannot have come from a receive. Zero and
  // negative counts both pass, even with a null destination.
  transport_.Close();
  EXPECT_EQ(transport_.Read(nullptr, 0, nullptr), 1);
  char c;
  EXPECT_EQ(transport_.Read(&c, 0, nullptr), 1);
  EXPECT_EQ(transport_.Read(&c, -4, nullptr), 1);
}

TEST_F(RaTransportReaders, ClosedSocketFailsAtOnceUnlessTheBufferSuffices) {
  PeerSends("xyz\r\n");
  char c[8];
  // Takes the "x" and brings the other 4 bytes into the buffer, too few for the Read of 7 below,
  // which therefore has to go to the socket.
  ASSERT_EQ(transport_.ReadWait(0, c, 1, nullptr), 1);
  PeerCloses();
  // The peer's close is seen by the next receive, which closes this side.
  EXPECT_EQ(transport_.Read(c, 7, nullptr), 0);
  EXPECT_EQ(transport_.IsOpen(), 0);
  // ReceiveWait reports the closed socket as -1, while the readers built on the buffer give 0.
  EXPECT_EQ(transport_.ReceiveWait(100, 1000, nullptr), -1);
  EXPECT_EQ(transport_.lastError_, WSAENOTCONN);
  EXPECT_EQ(transport_.ReadLine(c, sizeof c, nullptr), 0);
  EXPECT_EQ(transport_.ReadWait(3, c, 1, nullptr), 0);
  EXPECT_EQ(transport_.Skip(100, nullptr), 0);
  EXPECT_EQ(transport_.WaitDataArrival(3, nullptr), 0);
}

TEST_F(RaTransportReaders, BufferedBytesStillServeAfterTheClose) {
  PeerSends("hello world");
  // Moves the bytes into the buffer before the peer closes. The calls below use 5 + 1 + 5 = 11
  // bytes, exactly what was sent, so none has to receive again.
  ASSERT_EQ(transport_.WaitDataArrival(1, nullptr), 1);
  PeerCloses();
  char c[6] = {};
  EXPECT_EQ(transport_.Read(c, 5, nullptr), 1);
  EXPECT_STREQ(c, "hello");
  EXPECT_EQ(transport_.Skip(1, nullptr), 1);
  EXPECT_EQ(transport_.ReadWait(1, c, 5, nullptr), 1);
  EXPECT_EQ(std::string(c, 5), "world");
}

TEST_F(RaTransportReaders, CancelEndsAReadThatWaits) {
  PeerSends("ab");
  relavo::CancelFlag cancel{1};
  char c[4];
  // Two of the four bytes are there, so this Read would have to wait, and the raised flag ends it.
  // It takes nothing: the "ab" is still the start of the later read.
  EXPECT_EQ(transport_.Read(c, 4, &cancel), 0);
  EXPECT_EQ(transport_.WaitDataArrival(1000, &cancel), 0);
  cancel = 0;
  PeerSends("cd");
  EXPECT_EQ(transport_.Read(c, 4, &cancel), 1);
  EXPECT_EQ(std::string(c, 4), "abcd");
}

TEST_F(RaTransportReaders, SendReachesThePeerInFullAndConnectEmptiesTheBuffer) {
  std::string big(10000, 'q');
  // Send returns before anyone reads at the other end, so the body must fit into the socket
  // buffers; a much larger one would block this single thread.
  ASSERT_EQ(transport_.Send(big.data(), static_cast<int>(big.size())), 1);
  std::string got;
  char buf[4096];
  while (got.size() < big.size()) {
    ssize_t n = ::recv(peer_, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, big);
  PeerSends("left over");
  ASSERT_EQ(transport_.WaitDataArrival(1, nullptr), 1);
  EXPECT_GT(transport_.Buffered(), 0);
  // Drops bytes that were received but not yet read, so they cannot be taken for the start of a
  // later reply.
  transport_.ResetBuffer();
  EXPECT_EQ(transport_.Buffered(), 0);
}

}  // namespace
