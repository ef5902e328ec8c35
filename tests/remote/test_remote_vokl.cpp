// The VOKL framing end to end: request chunks, reply assembly and its faults,
// waits, cancel, the request log, replies into a file.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/mFile.h"
#include "ceplat/Socket.h"
#include "tests/remote/RaTestSupport.h"

using tovira_test::Reply;
using tovira_test::VoklChunk;

namespace {

using Chunks = std::vector<std::pair<int32_t, int32_t>>;

// A chunk carries at most 2028 bytes behind a 20-byte header, and its follow field counts the
// chunks after it. The first chunk takes the remainder: 4057 - 2 * 2028 = 1, so the chunks are 1,
// 2028 and 2028 with follow 2, 1 and 0. An exact multiple starts with a full chunk, never an empty
// one.
TEST_F(RaTest, RequestBodiesAreCutRemainderFirst) {
  auto& server = Serve();
  struct Case {
    size_t body;
    Chunks chunks;
  };
  const Case cases[] = {
      {1, {{1, 0}}},
      {2027, {{2027, 0}}},
      {2028, {{2028, 0}}},
      {2029, {{1, 1}, {2028, 0}}},
      {4056, {{2028, 1}, {2028, 0}}},
      {4057, {{1, 2}, {2028, 1}, {2028, 0}}},
      {10000, {{1888, 4}, {2028, 3}, {2028, 2}, {2028, 1}, {2028, 0}}},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_EQ(ra_.Connect(), 1);
    std::string body = Bytes(c.body);
    uint8_t* out = nullptr;
    int32_t len = 0;
    // With 0 as the last argument no reply is asked for, and elsewhere null reply pointers pass
    // with it.
    ASSERT_EQ(ra_.Request(body.data(), static_cast<int32_t>(body.size()), &out, &len, 0), 1);
    ra_.Disconnect();
    // The server keeps its requests across the cases, so the wait is for the running total, and
    // the last record is the one of this case.
    ASSERT_TRUE(server.WaitForRequests(++n, 5000));
    auto rq = server.Requests().back();
    EXPECT_EQ(rq.chunks, c.chunks);
    EXPECT_EQ(rq.body, body);
    EXPECT_EQ(rq.service, "00000");  // a fresh object's service code
    // Every header: 'M', the code, status 0, reserved 0.
    size_t at = 0;
    for (const auto& [length, follow] : c.chunks) {
      // Twelve bytes: the letter, five characters of code and six zeros. The length and follow
      // fields are compared through the chunk list above.
      EXPECT_EQ(rq.raw.substr(at, 12), std::string("M00000") + std::string(6, '\0'));
      at += 20 + static_cast<size_t>(length);
    }
    // Ends exactly at the last payload, so nothing was sent between or after the chunks; a body of
    // 2029 gives 21 + 2048 = 2069 raw bytes.
    EXPECT_EQ(at, rq.raw.size());
  }
}

TEST_F(RaTest, ServiceCodeIsKeptAndNullChangesNothing) {
  auto& server = Serve();
  ASSERT_EQ(ra_.SetServiceCode("KAV03"), 1);
  // A null code still returns 1, so the result does not tell a caller that the old code stayed.
  ASSERT_EQ(ra_.SetServiceCode(nullptr), 1);
  ASSERT_EQ(ra_.Connect(), 1);
  EXPECT_EQ(ra_.Request("MRP01\1", 6, nullptr, nullptr, 0), 1);
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  EXPECT_EQ(server.Requests()[0].service, "KAV03");
}

TEST_F(RaTest, EmptyOrMissingRequestBodyIsRefusedAndNothingIsSent) {
  auto& server = Serve();
  ASSERT_EQ(ra_.Connect(), 1);
  uint8_t* out = nullptr;
  int32_t len = 0;
  // A zero, null or negative body is turned away before anything reaches the socket, and the
  // connection stays usable for the next request.
  EXPECT_EQ(ra_.Request("x", 0, &out, &len, 1), RA_FAILED);
  EXPECT_EQ(ra_.Request(nullptr, 6, &out, &len, 1), RA_FAILED);
  EXPECT_EQ(ra_.Request("x", -5, &out, &len, 1), RA_FAILED);
  // A missing reply pointer is told apart from a failed read.
  EXPECT_EQ(ra_.Request("MPO01\1", 6, nullptr, &len, 1), RA_NO_REPLY_POINTER);
  ra_.Disconnect();
  // Once the server has seen the close, no further request can arrive and change the count.
  ASSERT_TRUE(server.WaitForClosed(1, 5000));
  EXPECT_EQ(server.Requests().size(), 1u);
}

// The first header fixes the size of the whole reply: its length plus follow * 2028. Chunks are
// then read until that many bytes are in, whatever their own follow fields say. A reply is
// delivered whole or not at all, so each refused case expects an empty result.
TEST_F(RaTest, RepliesAreAssembledOrRefused) {
  auto& server = Serve();
  // 4156 bytes, which go as 100, 2028 and 2028; with three headers that makes 4216 bytes on the
  // wire.
  const std::string big = Bytes(100 + 2 * 2028, 'A');
  struct Case {
    const char* name;
    Reply reply;
    int32_t result;
    std::string expected;
  };
  // Sets each header by hand, so a case can announce lengths and counts that do not fit its body.
  auto chunks = [](std::vector<VoklChunk> list, std::string body = {}) {
    Reply r;
    r.voklChunks = std::move(list);
    r.body = std::move(body);
    return r;
  };
  // Leaves the cutting to the server, which gives well-formed chunks that a case can then damage
  // at one point.
  auto regular = [](std::string body) {
    Reply r;
    r.body = std::move(body);
    return r;
  };
  std::vector<Case> cases;
  {
    Reply r = chunks({{'M', 100, 2}, {'M', 2028, 1}, {'M', 2028, 0}}, big);
    // The first piece of 7 bytes ends inside the 20-byte header, so the reader has to join a
    // header from two receives.
    r.cuts = {7, 113, 2028, 1000, 1028};
    cases.push_back({"cut at odd places", r, 1, big});
  }
  {
    Reply r = chunks({{'M', 100, 2}, {'M', 2028, 77}, {'M', 2028, -3}}, big);
    r.trickleBytes = 700;
    r.pauseMs = 5;
    cases.push_back({"later follow fields are not looked at", r, 1, big});
  }
  cases.push_back({"empty reply", regular(""), 1, ""});
  cases.push_back({"one byte", regular("z"), 1, "z"});
  // The first header announces 100 + 1 * 2028 = 2128 bytes. The empty chunk adds none of them, so
  // reading goes on to a third chunk although follow was 1.
  cases.push_back(
      {"empty chunk in the middle", chunks({{'M', 100, 1}, {'M', 0, 5}, {'M', 2028, 0}}, big), 1, big.substr(0, 2128)});
  {
    Reply r = regular(big);
    // The announced total is reached before the extra header, so the reader has no reason to look
    // at it.
    r.extraHeaderAfterEnd = true;
    cases.push_back({"a header after the end is left unread", r, 1, big});
  }
  {
    Reply r = regular(big);
    r.badMagicHeader = 1;
    cases.push_back({"bad magic in header 1", r, RA_MALFORMED_REPLY, ""});
  }
  {
    Reply r = regular(big);
    r.badMagicHeader = 2;
    cases.push_back({"bad magic in header 2", r, RA_MALFORMED_REPLY, ""});
  }
  cases.push_back({"chunk of 2029", chunks({{'M', 2029, 0}}), RA_MALFORMED_REPLY, ""});
  cases.push_back({"later chunk of 2029", chunks({{'M', 100, 1}, {'M', 2029, 0}}), RA_MALFORMED_REPLY, ""});
  // 2028 * 0x7FFFFFFF does not fit in 32 bits, so a total computed in that width would wrap and
  // could look small.
  cases.push_back({"huge follow", chunks({{'M', 2028, 0x7FFFFFFF}}), RA_MALFORMED_REPLY, ""});
  // No overflow here: 40001 * 2028 = 81122028 bytes is a sound number that is simply more than a
  // reply may have.
  cases.push_back({"total over the cap", chunks({{'M', 2028, 40000}}), RA_MALFORMED_REPLY, ""});
  cases.push_back({"negative length", chunks({{'M', -1, 0, 0}}), RA_MALFORMED_REPLY, ""});
  cases.push_back({"negative follow", chunks({{'M', 5, -1}}), RA_MALFORMED_REPLY, ""});
  // The total is 10 + 2028 = 2038. After 1010 bytes the chunk of 1100 would bring it to 2110, past
  // the end of what was announced.
  cases.push_back(
      {"chunks pass the total", chunks({{'M', 10, 1}, {'M', 1000, 0}, {'M', 1100, 0}}), RA_MALFORMED_REPLY, ""});
  // A close inside the first header is a failed read (-1); later it breaks the framing.
  for (int64_t at : {1, 19, 20, 500, 2100, 4175}) {
    // The wire has chunk ends at 120, 2168 and 4216. So 20 falls right behind the first header,
    // 500 and 2100 in the second chunk, and 4175 is 41 bytes short of the end.
    Reply r = regular(big);
    r.closeAfterBytes = at;
    cases.push_back({"closed mid-reply", r, at < 20 ? RA_FAILED : RA_MALFORMED_REPLY, ""});
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    char code[24];
    // Each case gets a message code of its own, such as C0007, so the scripts of earlier cases
    // stay in the server without matching.
    snprintf(code, sizeof code, "C%04zu", i);
    server.Script("*", code, cases[i].reply);
    // A refused reply may have closed the connection, so every case starts with a new one.
    ASSERT_EQ(ra_.Connect(), 1);
    std::string got;
    EXPECT_EQ(ra_.Exchange(std::string(code) + "\1", &got), cases[i].result);
    EXPECT_EQ(got.size(), cases[i].expected.size());
    EXPECT_TRUE(got == cases[i].expected);
    ra_.Disconnect();
  }
}

TEST_F(RaTest, SilentServerGivesNoReplyAfterTheWait) {
  auto& server = Serve();
  Reply silent;
  silent.silent = true;
  server.SetDefaultReply(silent);
  ASSERT_EQ(ra_.Connect(), 1);
  // The request was taken but not one byte came back, which has its own code, apart from RA_FAILED
  // for a reply cut off in its first header.
  EXPECT_EQ(ra_.Exchange("MPS01\1", nullptr), RA_NO_REPLY);
}

TEST_F(RaTest, CancelFromAnotherThreadEndsTheWait) {
  auto& server = Serve();
  Reply silent;
  silent.silent = true;
  server.SetDefaultReply(silent);
  ASSERT_EQ(ra_.Connect(), 1);
  std::atomic<int32_t> result{0};
  std::thread worker([&] { result = ra_.Exchange("MPS01\1", nullptr); });
  // Waits until the request has arrived, so the cancel meets a worker that is waiting for the
  // reply and not one that has yet to start.
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  EXPECT_EQ(ra_.Cancel(), 1);  // returns once the request has let go
  // Checked before the join: Cancel itself has waited for the request to end, not the thread.
  EXPECT_EQ(ra_.IsBusy(), 0);
  worker.join();
  EXPECT_EQ(result.load(), RA_CANCELLED);
  // The next request starts with the cancel byte cleared.
  Reply r;
  r.body = "fine";
  server.SetDefaultReply(r);
  // A new connection keeps the second request apart from the first, which never got its answer.
  ra_.Disconnect();
  ASSERT_EQ(ra_.Connect(), 1);
  std::string got;
  EXPECT_EQ(ra_.Exchange("MPS02\1", &got), 1);
  EXPECT_EQ(got, "fine");
}

TEST_F(RaTest, CancelWhileThePeerStopsReading) {
  tovira_test::PeerListener sink(0, true);
  ASSERT_EQ(ra_.SetServer(u"127.0.0.1", sink.port()), 1);
  ASSERT_EQ(ra_.Connect(), 1);
  std::atomic<int32_t> result{0};
  // 8 MiB is far more than the socket buffers usually take, so with a peer that does not read, the
  // worker gets stuck in sending and not in waiting for a reply.
  std::string body = Bytes(8 << 20);
  std::thread worker([&] { result = ra_.Exchange(body, nullptr); });
  while (ra_.IsBusy() == 0 && result.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Busy starts before the buffers are full; the pause lets the send reach the point where it
  // blocks.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ra_.Cancel(), 1);
  worker.join();
  EXPECT_EQ(result.load(), RA_CANCELLED);
}

// Each test sets the clock by hand, because the log file's name is made from date and time and has
// to be known in advance.
class RaRequestLog : public RaTest {
 protected:
  void SetUp() override {
    RaTest::SetUp();
    std::filesystem::create_directories(env_.Native("logs"));
    ASSERT_EQ(ra_.SetLogFolder(u"\\logs"), 1);
  }
  // The held time is set by a free function, so it would otherwise stay in force for later tests.
  void TearDown() override { ceplat::HoldLocalTimeForTest(nullptr); }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(env_.Native("logs"))) names.push_back(e.path().filename());
    // A directory iterator gives no fixed order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The time is hours, minutes, seconds and milliseconds in one number, padded to nine digits in
  // the name: 93015123 gives 093015123.
  void SendAt(int32_t date, int32_t time, const std::string& body) {
    ceplat::LocalStamp stamp{date, time};
    ceplat::HoldLocalTimeForTest(&stamp);
    ASSERT_EQ(ra_.Connect(), 1);
    ASSERT_EQ(ra_.Request(body.data(), static_cast<int32_t>(body.size()), nullptr, nullptr, 0), 1);
    ra_.Disconnect();
  }
};

TEST_F(RaRequestLog, EachChunkIsLoggedExactlyInAPrivateNewFile) {
  auto& server = Serve();
  ASSERT_EQ(ra_.SetServiceCode("KAV04"), 1);
  const std::string body = "MPO01\1" + Bytes(50);
  // 56 bytes fit in one chunk, so the single file holds the whole request, header included.
  SendAt(20260105, 93015123, body);
  ASSERT_EQ(Files(), std::vector<std::string>{"20260105-093015123.log"});
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  EXPECT_EQ(env_.ReadFile("logs/20260105-093015123.log"), server.Requests()[0].raw);
  struct stat st;
  ASSERT_EQ(stat(env_.Native("logs/20260105-093015123.log").c_str(), &st), 0);
  // Readable and writable by the owner only, since the file holds the request as it was sent.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RaRequestLog, AccountRequestsKeepOnlyHeadersAndTheMessageHead) {
  auto& server = Serve();
  ASSERT_EQ(ra_.SetServiceCode("KAV07"), 1);
  // Two chunks: 1 byte first, then 2028; the message head spans both.
  const std::string body = "ZEF01\1secret-password" + Bytes(2029 - 21);
  ASSERT_EQ(body.size(), 2029u);
  ceplat::LocalStamp first{20260105, 1000};
  ceplat::HoldLocalTimeForTest(&first);
  ASSERT_EQ(ra_.Connect(), 1);
  // A body of one byte lies wholly inside the message head, so even this masked log equals the raw
  // request.
  ASSERT_EQ(ra_.Request(body.data(), 1, nullptr, nullptr, 0), 1);
  ceplat::LocalStamp second{20260105, 1001};
  ceplat::HoldLocalTimeForTest(&second);
  ASSERT_EQ(ra_.Request(body.data(), static_cast<int32_t>(body.size()), nullptr, nullptr, 0), 1);
  ra_.Disconnect();
  ASSERT_TRUE(server.WaitForRequests(2, 5000));
  const std::string raw = server.Requests()[1].raw;
  // Masking touches the log alone; the server still gets the full body.
  EXPECT_EQ(server.Requests()[1].body, body);
  // First file: one byte request. Second file: the first chunk of the long
  // request (the second chunk of the same millisecond finds the name taken).
  ASSERT_EQ(Files(), (std::vector<std::string>{"20260105-000001000.log", "20260105-000001001.log"}));
  EXPECT_EQ(env_.ReadFile("logs/20260105-000001000.log"), server.Requests()[0].raw);
  // 20 bytes of header and the one payload byte of the first chunk.
  EXPECT_EQ(env_.ReadFile("logs/20260105-000001001.log"), raw.substr(0, 21));
  EXPECT_EQ(env_.ReadFile("logs/20260105-000001001.log").find("secret"), std::string::npos);
}

TEST_F(RaRequestLog, MaskedChunksKeepTheHeadAcrossChunks) {
  auto& server = Serve();
  ASSERT_EQ(ra_.SetServiceCode("KAV07"), 1);
  const std::string body = "ZEF02\1password";
  SendAt(20260106, 5, body);
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  // 26 is the 20-byte header and the 6 bytes of "ZEF02" with its end byte; the password after them
  // is left out.
  EXPECT_EQ(env_.ReadFile("logs/20260106-000000005.log"), server.Requests()[0].raw.substr(0, 26));
}

TEST_F(RaRequestLog, SameMillisecondGivesOneFileAndBothRequestsAreSent) {
  auto& server = Serve();
  SendAt(20260107, 42, "MME01\1one");
  // The name is already taken, so nothing is logged for this request. The first file is neither
  // overwritten nor extended, and the failed log does not fail the request.
  SendAt(20260107, 42, "MME04\1two");
  ASSERT_TRUE(server.WaitForRequests(2, 5000));
  EXPECT_EQ(Files(), std::vector<std::string>{"20260107-000000042.log"});
  // Keyed by body, so the test does not depend on the order in which the server recorded two
  // separate connections.
  std::map<std::string, std::string> raw;
  for (const auto& rq : server.Requests()) raw[rq.body] = rq.raw;
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(env_.ReadFile("logs/20260107-000000042.log"), raw["MME01\1one"]);
  EXPECT_TRUE(raw.count("MME04\1two"));
}

TEST_F(RaRequestLog, EmptyNullOrOverlongFolderTurnsLoggingOff) {
  auto& server = Serve();
  // 6 + 250 = 256 characters. Such a folder is not reported as an error: SetLogFolder returns 1
  // and the requests go out unlogged.
  const std::u16string overlong = u"\\logs\\" + std::u16string(250, u'x');
  for (const char16_t* folder : {u"", static_cast<const char16_t*>(nullptr), overlong.c_str()}) {
    ASSERT_EQ(ra_.SetLogFolder(folder), 1);
    SendAt(20260109, 7, "MME01\1data");
  }
  // With all three requests known to have arrived, an empty folder means that they were sent
  // without a log.
  ASSERT_TRUE(server.WaitForRequests(3, 5000));
  EXPECT_TRUE(Files().empty());
}

TEST_F(RaRequestLog, APlantedLinkIsNotFollowed) {
  auto& server = Serve();
  env_.WriteFile("victim.txt", "keep");
  // The link has exactly the name that the held time below will give. A log file has to be newly
  // created, so a link in its place counts as a name already taken, and its target is not written.
  ASSERT_EQ(symlink(env_.Native("victim.txt").c_str(), env_.Native("logs/20260108-000000001.log").c_str()), 0);
  SendAt(20260108, 1, "MME01\1data");
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  EXPECT_EQ(env_.ReadFile("victim.txt"), "keep");
}

// Unlike a reply in memory, a reply into a file is written as its chunks come in, so a fault
// leaves the earlier chunks there. A chunk is written only when it is complete: 5000 bytes go as
// 944, 2028 and 2028, and a close after 1000 bytes has 16 bytes of the second payload received but
// leaves 944 in the file.
TEST_F(RaTest, ReplyIntoAFileWritesThePayloadChunkByChunk) {
  auto& server = Serve();
  const std::string big = Bytes(5000, 'k');
  struct Case {
    const char* name;
    Reply reply;
    int32_t result;
    size_t written;  // bytes in the file afterwards
  };
  auto with = [&](auto change) {
    Reply r;
    r.body = big;
    change(r);
    return r;
  };
  const Case cases[] = {
      {"cut at odd places", with([](Reply& r) {
         r.cuts = {3, 500, 17};
       }),
       1, 5000},
      {"bad magic in header 3", with([](Reply& r) { r.badMagicHeader = 3; }), RA_MALFORMED_REPLY, 944 + 2028},
      {"huge follow", with([](Reply& r) {
         r.voklChunks = {{'M', 2028, 0x7FFFFFFF}};
       }),
       RA_MALFORMED_REPLY, 0},
      {"chunk of 2029", with([](Reply& r) {
         r.voklChunks = {{'M', 10, 1}, {'M', 2029, 0}};
       }),
       RA_MALFORMED_REPLY, 10},
      {"chunks pass the total", with([](Reply& r) {
         // The total is 2038; 10 + 2000 fit, and the 100 that would make 2110 are refused before
         // they are written.
         r.voklChunks = {{'M', 10, 1}, {'M', 2000, 0}, {'M', 100, 0}};
       }),
       RA_MALFORMED_REPLY, 2010},
      {"closed mid-reply", with([](Reply& r) { r.closeAfterBytes = 1000; }), RA_MALFORMED_REPLY, 944},
  };
  ASSERT_EQ(ra_.SetResponseWaitCount(5), 1);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Six cases give F0000 to F0005. One digit keeps the message at five characters, so that the
    // end byte makes the 6 passed below.
    const std::string message = "F000" + std::to_string(n);
    server.Script("*", message, c.reply);
    const std::u16string name = u"\\reply" + ceplat::FromUtf8(std::to_string(n++)) + u".bin";
    mFile* f = mFile::Create(name.c_str(), MFILE_CREATE_ALWAYS);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ra_.Connect(), 1);
    EXPECT_EQ(ra_.RequestToFile((message + "\1").data(), 6, f), c.result);
    ra_.Disconnect();
    // Closed before the content is read back, so that all that was written is in the file.
    mFile::Close(f);
    // The leading backslash of the device path is dropped, since ReadFile takes names relative to
    // the test folder.
    const std::string content = env_.ReadFile(ceplat::ToUtf8(name.substr(1)));
    EXPECT_EQ(content, big.substr(0, c.written));
  }
  ASSERT_EQ(ra_.Connect(), 1);
  // A null file is reported like a null reply pointer in Request, so callers can handle both in
  // the same way.
  EXPECT_EQ(ra_.RequestToFile("F0000\1", 6, nullptr), RA_NO_REPLY_POINTER);
}

}  // namespace
