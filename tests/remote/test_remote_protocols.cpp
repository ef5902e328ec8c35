// The other framings end to end: Brx, HTTP, the binary header, and the tunnel
// session with VOKL through it.
#include "ceplat/Socket.h"
#include "tests/remote/RaTestSupport.h"

using tovira_test::Reply;
using tovira_test::ServerMode;

namespace {

using Chunks = std::vector<std::pair<int32_t, int32_t>>;

// Sends with slot 29 and hands back the result and the reply.
int32_t Brx(const Ra& ra, const char* code, const std::string& body, std::string* reply) {
  // Both outputs start with values no call would return, 1 and -1, so the checks after a negative
  // result prove that the call itself cleared them.
  uint8_t* out = reinterpret_cast<uint8_t*>(1);
  int32_t len = -1;
  int32_t r = ra.BrxRequest(code, body.data(), static_cast<int32_t>(body.size()), &out, &len);
  if (reply) reply->assign(out ? reinterpret_cast<const char*>(out) : "", out ? static_cast<size_t>(len) : 0);
  // The test is for negative results, not for anything but 1: a result of 0 is a refusal by the
  // peer that still hands out its text.
  if (r < 0) {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0);
  }
  // The caller owns the buffer. After a failure this passes null, which FreeBuffer accepts.
  ra.FreeBuffer(out);
  return r;
}

TEST_F(RaTest, BrxRequestsAreCutIntoKindedChunks) {
  auto& server = Serve(ServerMode::Brx);
  Reply ok;
  ok.body = "ok";
  server.SetDefaultReply(ok);
  ASSERT_EQ(ra_.SetBrxCode("TX777"), 1);
  // Null is accepted but changes nothing: the requests below still carry TX777.
  ASSERT_EQ(ra_.SetBrxCode(nullptr), 1);
  struct Case {
    size_t size;
    Chunks chunks;  // (length field, kind)
  };
  // A chunk header has 20 bytes: four length digits and 16 more. The length field counts those 16
  // plus the data, so one byte gives 17 and a full chunk of 1004 gives 1020. For 2500 bytes the
  // split is 1004, 1004 and 492, and the last field is 492 + 16 = 508. The kind is F for the first
  // of several, M for the middle, and L for the last or sole chunk.
  const Case cases[] = {
      {1, {{17, 'L'}}},
      {1004, {{1020, 'L'}}},
      {1005, {{1020, 'F'}, {17, 'L'}}},
      {2500, {{1020, 'F'}, {1020, 'M'}, {508, 'L'}}},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_EQ(ra_.Connect(), 1);
    std::string body = Bytes(c.size), got;
    EXPECT_EQ(Brx(ra_, nullptr, body, &got), 1);
    EXPECT_EQ(got, "ok");
    ra_.Disconnect();
    // The server keeps requests from all the cases, so the expected count grows by one each round
    // and back() is the current request.
    ASSERT_TRUE(server.WaitForRequests(++n, 5000));
    auto rq = server.Requests().back();
    EXPECT_EQ(rq.chunks, c.chunks);
    EXPECT_EQ(rq.body, body);
    EXPECT_EQ(rq.service, "TX777");
    // Twenty header characters and the terminating zero. For the one-byte case this gives
    // 0017LD0000TX777Z0000.
    char head[21];
    snprintf(head, sizeof head, "%04d%cD0000TX777Z0000", c.chunks[0].first, c.chunks[0].second);
    EXPECT_EQ(rq.raw.substr(0, 20), head);
  }
  // A code given with the request wins over the default.
  ASSERT_EQ(ra_.Connect(), 1);
  EXPECT_EQ(Brx(ra_, "AB123", "q", nullptr), 1);
  ASSERT_TRUE(server.WaitForRequests(++n, 5000));
  EXPECT_EQ(server.Requests().back().service, "AB123");
}

TEST_F(RaTest, BrxRepliesByTheirHeaders) {
  auto& server = Serve(ServerMode::Brx);
  const std::string big = Bytes(3000, 'B');
  struct Case {
    const char* name;
    Reply reply;
    int32_t result;
    std::string expected;
  };
  std::vector<Case> cases;
  auto with = [](std::string body) {
    Reply r;
    r.body = std::move(body);
    return r;
  };
  cases.push_back({"three chunks", with(big), 1, big});
  {
    Reply r = with(big);
    // 2032 is the largest length field accepted; the case below with 2033 must be refused.
    r.brxChunk = 2032;
    // The first cut, at 5, falls inside the 20-byte header, so the reader must collect a header
    // from more than one read.
    r.cuts = {5, 30, 1000};
    cases.push_back({"largest chunks, cut", r, 1, big});
  }
  {
    Reply r = with("refused");
    // An error tail gives result 0, not a negative code, and the text of the reply still reaches
    // the caller.
    r.brxTail = "E0001";
    cases.push_back({"error tail", r, 0, "refused"});
  }
  {
    Reply r = with("x");
    r.brxKind = 'X';
    cases.push_back({"kind X", r, RA_MALFORMED_REPLY, ""});
  }
  {
    Reply r = with("x");
    r.brxBadDigits = true;
    cases.push_back({"length not digits", r, RA_MALFORMED_REPLY, ""});
  }
  {
    Reply r = with(big);
    r.brxChunk = 2033;
    cases.push_back({"chunk over 2032", r, RA_MALFORMED_REPLY, ""});
  }
  {
    Reply r = with(big);
    // 1100 of the 3000 bytes or so have arrived by then, yet the caller gets none of them: a
    // partial reply is dropped whole.
    r.closeAfterBytes = 1100;
    cases.push_back({"closed mid-reply", r, RA_MALFORMED_REPLY, ""});
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    char code[24];
    // The code, such as R0003, is both the script key and the body of the request, so it selects
    // the reply for its case. 24 bytes hold the R, up to 20 digits of a size_t and the terminator.
    snprintf(code, sizeof code, "R%04zu", i);
    server.Script("*", code, cases[i].reply);
    ASSERT_EQ(ra_.Connect(), 1);
    std::string got;
    EXPECT_EQ(Brx(ra_, nullptr, code, &got), cases[i].result);
    EXPECT_EQ(got, cases[i].expected);
    // Each case gets its own connection, so unread bytes of a refused reply cannot be taken for
    // the start of the next.
    ra_.Disconnect();
  }
}

TEST_F(RaTest, BrxPrefixSkipAndTotalLength) {
  auto& server = Serve(ServerMode::Brx);
  Reply r;
  r.body = "payload";
  r.brxPrefix = "SKIPME";
  r.brxTotalLength = true;
  server.SetDefaultReply(r);
  const char prefix[] = "abc";
  // The 3 is the length of the prefix without its terminator, and the 6 is the number of reply
  // bytes to drop, which matches SKIPME.
  ASSERT_EQ(ra_.SetBrxPrefix(prefix, 3, 6), 1);
  int32_t len = 0, skip = 0;
  ASSERT_EQ(ra_.GetBrxPrefix(&len, &skip), 1);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(skip, 6);
  ASSERT_EQ(ra_.Connect(), 1);
  std::string got;
  EXPECT_EQ(Brx(ra_, nullptr, "data", &got), 1);
  EXPECT_EQ(got, "payload");
  ASSERT_TRUE(server.WaitForRequests(1, 5000));
  EXPECT_EQ(server.Requests()[0].raw.find("abc"), std::string::npos);  // the prefix is kept, not sent
  // Null data keeps a zero-filled copy of the length.
  ASSERT_EQ(ra_.SetBrxPrefix(nullptr, 9, 0), 1);
  ASSERT_EQ(ra_.GetBrxPrefix(&len, &skip), 1);
  EXPECT_EQ(len, 9);
  EXPECT_EQ(skip, 0);
}

TEST_F(RaTest, BrxRequestOfNothingSendsNothing) {
  auto& server = Serve(ServerMode::Brx);
  Reply r;
  r.body = "first";
  r.closeAfterReply = true;
  server.SetDefaultReply(r);
  ASSERT_EQ(ra_.Connect(), 1);
  ASSERT_EQ(Brx(ra_, nullptr, "one", nullptr), 1);  // Brx is now current
  ra_.Disconnect();
  // The wait count belongs to the current protocol.
  ASSERT_EQ(ra_.SetResponseWaitCount(1), 1);
  ASSERT_EQ(ra_.Connect(), 1);
  // An empty body sends no chunk at all, not even a bare header, so no answer can come and the
  // wait ends with RA_NO_REPLY.
  EXPECT_EQ(Brx(ra_, nullptr, "", nullptr), RA_NO_REPLY);
  ra_.Disconnect();
  // Once both connections are closed the server can receive nothing more, so a count of one below
  // is final and not merely early.
  ASSERT_TRUE(server.WaitForClosed(2, 5000));
  EXPECT_EQ(server.Requests().size(), 1u);
  // With the link down the error of the link is kept and nothing is touched.
  SetInterfaces(env_, "2 6 2\n");
  uint8_t* out = reinterpret_cast<uint8_t*>(&server);
  int32_t len = 5;
  // This calls the object directly because the Brx helper expects cleared outputs after a negative
  // result, and a link failure leaves them as they were.
  EXPECT_EQ(ra_.BrxRequest(nullptr, "x", 1, &out, &len), RA_LINK_DOWN);
  EXPECT_EQ(out, reinterpret_cast<uint8_t*>(&server));
}

// ---- HTTP

int32_t Get(const Ra& ra, const char16_t* path, int keepAlive, std::string* reply) {
  uint8_t* out = nullptr;
  int32_t len = 0;
  int32_t r = ra.HttpGet(path, keepAlive, &out, &len);
  if (reply) reply->assign(out ? reinterpret_cast<const char*>(out) : "", out ? static_cast<size_t>(len) : 0);
  // Stricter than the Brx helper: for HTTP, any result but 1 must come without a buffer.
  if (r != 1) {
    EXPECT_EQ(out, nullptr);
  }
  ra.FreeBuffer(out);
  return r;
}

TEST_F(RaTest, HttpGetIsByteExactAndReadsTheBody) {
  auto& server = Serve(ServerMode::Http);
  Reply r;
  r.body = "hello";
  server.Script("GET", "/a", r);
  ASSERT_EQ(ra_.Connect(), 1);
  std::string got;
  EXPECT_EQ(Get(ra_, u"/a", 0, &got), 1);
  EXPECT_EQ(got, "hello");
  ra_.Disconnect();
  ASSERT_EQ(ra_.Connect(), 1);
  // Any non-zero value asks for Keep-Alive, so 7 works as well as 1.
  EXPECT_EQ(Get(ra_, u"/a", 7, &got), 1);
  ra_.Disconnect();
  ASSERT_TRUE(server.WaitForRequests(2, 5000));
  // The whole request is compared, so the order of the headers counts too. Host carries the
  // address without the port.
  EXPECT_EQ(server.Requests()[0].raw, "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Close\r\n\r\n");
  EXPECT_EQ(server.Requests()[1].raw, "GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n\r\n");
  // HTTP stays the current protocol: a plain request is a GET of the data as a path.
  ASSERT_EQ(ra_.Connect(), 1);
  const std::u16string path = u"/b";
  uint8_t* out = nullptr;
  int32_t len = 0;
  // The length is in bytes, not characters: the two UTF-16 units of /b make 4.
  EXPECT_EQ(ra_.Request(path.c_str(), static_cast<int32_t>(path.size() * 2), &out, &len, 1), 1);
  ra_.FreeBuffer(out);
  ASSERT_TRUE(server.WaitForRequests(3, 5000));
  EXPECT_EQ(server.Requests()[2].requestLine, "GET /b HTTP/1.1");
}

TEST_F(RaTest, HttpRepliesThatAreRefused) {
  auto& server = Serve(ServerMode::Http);
  struct Case {
    const char* path;
    Reply reply;
    int32_t result;
    // The last error tells the refusals apart: the HTTP status itself for a bad status, -2 for a
    // missing or unusable length, -1 for a bad status line.
    int32_t lastError;
  };
  std::vector<Case> cases;
  auto reply = [](auto change) {
    Reply r;
    r.body = "body";
    change(r);
    return r;
  };
  cases.push_back({"/404", reply([](Reply& r) { r.httpStatus = 404; }), RA_MALFORMED_REPLY, 404});
  cases.push_back({"/500", reply([](Reply& r) { r.httpStatus = 500; }), RA_MALFORMED_REPLY, 500});
  cases.push_back({"/nolength", reply([](Reply& r) { r.httpNoLength = true; }), RA_MALFORMED_REPLY, -2});
  cases.push_back({"/negative", reply([](Reply& r) { r.httpLengthText = "-4"; }), RA_MALFORMED_REPLY, -2});
  cases.push_back({"/word", reply([](Reply& r) { r.httpLengthText = "four"; }), RA_MALFORMED_REPLY, -2});
  // 16777216 is 16 MiB, a well-formed number that is refused for its size alone.
  cases.push_back({"/huge", reply([](Reply& r) { r.httpLengthText = "16777216"; }), RA_MALFORMED_REPLY, -2});
  // Twenty nines do not fit in 64 bits, so the digits must be parsed with an overflow check and
  // not wrap to a small length.
  cases.push_back(
      {"/overflow", reply([](Reply& r) { r.httpLengthText = "99999999999999999999"; }), RA_MALFORMED_REPLY, -2});
  // The header is valid but the body ends two bytes early, so this counts as a transport failure
  // with a socket error, not as a malformed reply.
  cases.push_back({"/short", reply([](Reply& r) { r.httpShortBy = 2; }), RA_SEND_FAILED, WSAENOTCONN});
  // A length of zero is a valid empty reply and gives 1.
  cases.push_back({"/zero", reply([](Reply& r) { r.httpLengthText = "0"; }), 1, 0});
  cases.push_back({"/shortline", reply([](Reply& r) { r.raw = "HTTP/1.1\r\n\r\n"; }), RA_MALFORMED_REPLY, -1});
  cases.push_back({"/nothttp", reply([](Reply& r) { r.raw = "HTTX/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"; }),
                   RA_MALFORMED_REPLY, -1});
  // Header names and the value of Connection may come in any letter case.
  cases.push_back(
      {"/anycase",
       reply([](Reply& r) { r.raw = "HTTP/1.1 200 OK\r\ncontent-LENGTH: 2\r\nCONNECTION: CLOSE\r\n\r\nok"; }), 1, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    server.Script("GET", c.path, c.reply);
    ASSERT_EQ(ra_.Connect(), 1);
    std::u16string path = ceplat::FromUtf8(c.path);
    EXPECT_EQ(Get(ra_, path.c_str(), 0, nullptr), c.result);
    // The last error is compared for refused replies alone; the 0 in the rows that succeed is a
    // filler.
    if (c.result != 1) {
      EXPECT_EQ(ra_.GetLastError(), c.lastError);
    }
    ra_.Disconnect();
  }
}

TEST_F(RaTest, HttpRequestLineIsProtectedFromOutsideInput) {
  auto& server = Serve(ServerMode::Http);
  ASSERT_EQ(ra_.Connect(), 1);
  // A space, tab, line break or control character would split the request line or add a header,
  // and an empty path would leave it incomplete. All are refused, and since nothing was sent, one
  // connection serves every call.
  for (const char16_t* path : {u"/a\r\nX-Evil: 1", u"/a b", u"", u"/a\tb", u"/\x7f", u"/\n"}) {
    EXPECT_EQ(Get(ra_, path, 0, nullptr), RA_FAILED);
  }
  EXPECT_EQ(Get(ra_, nullptr, 0, nullptr), RA_FAILED);
  uint8_t* out = nullptr;
  int32_t len = 0;
  // The method goes into the same line as the path, so it is held to the same rule.
  EXPECT_EQ(ra_.HttpRequest(u"PO ST", u"/p", "x", 1, 0, &out, &len), RA_FAILED);
  EXPECT_EQ(ra_.HttpRequest(u"POST\r\n", u"/p", "x", 1, 0, &out, &len), RA_FAILED);
  // One byte over the limit: 65535 bytes are accepted in the next test. The size has its own error
  // code, apart from the RA_FAILED of a bad path or method.
  const std::string tooBig(65536, 'b');
  EXPECT_EQ(ra_.HttpRequest(u"POST", u"/p", tooBig.data(), 65536, 0, &out, &len), RA_APPEND_OVERFLOW);
  EXPECT_EQ(out, nullptr);
  ra_.Disconnect();
  // Waiting for the close first makes the empty list conclusive.
  ASSERT_TRUE(server.WaitForClosed(1, 5000));
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(RaTest, HttpRequestWithABody) {
  auto& server = Serve(ServerMode::Http);
  Reply r;
  r.echo = true;
  server.Script("POST", "/p", r);
  ASSERT_EQ(ra_.Connect(), 1);
  uint8_t* out = nullptr;
  int32_t len = 0;
  EXPECT_EQ(ra_.HttpRequest(u"POST", u"/p", "body", 4, 0, &out, &len), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len)), "body");
  ra_.FreeBuffer(out);
  ra_.Disconnect();
  const std::string max(65535, 'm');
  ASSERT_EQ(ra_.Connect(), 1);
  // The first buffer was freed above, so out can be reused here. The reply is an echo, which makes
  // its length a check of the full body.
  EXPECT_EQ(ra_.HttpRequest(u"POST", u"/p", max.data(), 65535, 1, &out, &len), 1);
  EXPECT_EQ(len, 65535);
  ra_.FreeBuffer(out);
  ASSERT_TRUE(server.WaitForRequests(2, 5000));
  EXPECT_EQ(server.Requests()[0].raw,
            "POST /p HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\nConnection: Close\r\n\r\nbody");
  EXPECT_EQ(server.Requests()[1].headers.at("connection"), "Keep-Alive");
}

// ---- binary header

TEST_F(RaTest, BinaryRequestLayout) {
  // Two requests are sent, the first with no id or fields set and the second with all of them, so
  // the two layouts can be compared byte by byte.
  auto& server = Serve(ServerMode::Binary);
  Reply r;
  r.body = "result";
  server.SetDefaultReply(r);
  ASSERT_EQ(ra_.Connect(), 1);
  uint8_t* out = nullptr;
  int32_t len = 0;
  ASSERT_EQ(ra_.BinaryRequest("xyz", 3, &out, &len), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len)), "result");
  ra_.FreeBuffer(out);
  ra_.Disconnect();
  ASSERT_EQ(ra_.SetBinaryId(u"device-0001"), 1);
  ASSERT_EQ(ra_.SetBinaryFields(u"first-field-long", u"second"), 1);
  ASSERT_EQ(ra_.Connect(), 1);
  ASSERT_EQ(ra_.BinaryRequest("xyz", 3, &out, &len), 1);
  ra_.FreeBuffer(out);
  ASSERT_TRUE(server.WaitForRequests(2, 5000));
  const std::string bare = server.Requests()[0].raw;
  // 42 bytes of header and 3 of data. The length at offset 7 counts what follows it: 45 - 11 = 34.
  ASSERT_EQ(bare.size(), 45u);
  // The explicit length is needed because the text holds zero bytes, and a string built from a
  // plain literal would stop at the first.
  EXPECT_EQ(bare.substr(0, 7), std::string("\0\0\0\0\0\1\x80", 7));
  EXPECT_EQ(bare.substr(7, 4), std::string("\0\0\0\x22", 4));  // 34
  // The last four of these bytes are the data length, 3, with the highest byte first.
  EXPECT_EQ(bare.substr(28, 14), std::string("\0\0\0\x17\0\0\1\0\0\0\0\0\0\3", 14));
  EXPECT_EQ(bare.substr(42), "xyz");
  const std::string full = server.Requests()[1].raw;
  // The id and the two fields add 21 bytes each way, so 45 + 42 = 87, and the length becomes 87 -
  // 11 = 76.
  ASSERT_EQ(full.size(), 87u);
  // The flag byte was 0x80 without the optional parts and has two more bits with them. The cast
  // keeps a signed char from comparing as a negative number.
  EXPECT_EQ(static_cast<uint8_t>(full[6]), 0xE0);
  EXPECT_EQ(full.substr(7, 4), std::string("\0\0\0\x4c", 4));  // 76
  EXPECT_EQ(full.substr(28, 21), std::string("device-0001") + std::string(10, '\0'));
  // The first field is cut to 10 characters, so first-field-long becomes first-fiel. The second
  // follows at once, and zeros fill the rest of the 21 bytes.
  EXPECT_EQ(full.substr(49, 21), std::string("first-fiel") + "second" + std::string(5, '\0'));
  EXPECT_EQ(full.substr(84), "xyz");
}

TEST_F(RaTest, BinaryRepliesMustAgreeWithTheirLength) {
  auto& server = Serve(ServerMode::Binary);
  struct Case {
    const char* message;
    bool stamp;
    int delta;
    int32_t result;
  };
  // A length that is off by one in either direction is refused, and the stamp alone makes no
  // difference to a correct one.
  const Case cases[] = {{"B0001", false, 0, 1},
                        {"B0002", true, 0, 1},
                        {"B0003", false, 1, RA_MALFORMED_REPLY},
                        {"B0004", true, -1, RA_MALFORMED_REPLY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Reply r;
    r.body = "reply body";
    r.binaryStamp = c.stamp;
    r.binaryLengthDelta = c.delta;
    server.Script("BIN", c.message, r);
    ASSERT_EQ(ra_.Connect(), 1);
    uint8_t* out = nullptr;
    int32_t len = 0;
    EXPECT_EQ(ra_.BinaryRequest(c.message, 5, &out, &len), c.result);
    if (c.result == 1) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(len)), "reply body");
    } else {
      // A wrong length is reported by the result alone and leaves the last error at 0, unlike the
      // HTTP refusals.
      EXPECT_EQ(ra_.GetLastError(), 0);
    }
    ra_.FreeBuffer(out);
    ra_.Disconnect();
  }
}

TEST_F(RaTest, RepliesWithLengthsOverTheCapAreRefusedBeforeAnyRead) {
  // Nothing follows the announced lengths: a reader that went on to allocate and
  // read would wait for bytes that never come.
  auto& server = Serve(ServerMode::Binary);
  Reply huge;
  // The two lengths agree with each other, 0x06400008 being 0x06400000 + 8, so a check for
  // agreement would let this reply pass. It has to be the size limit that refuses it.
  huge.raw = std::string("\0\0\0\0\0\1\0", 7) + std::string("\x06\x40\x00\x08", 4) +
             std::string("\0\0\0\0\x06\x40\x00\x00", 8);  // L = 100 MiB, header L + 8
  server.SetDefaultReply(huge);
  ASSERT_EQ(ra_.Connect(), 1);
  uint8_t* out = nullptr;
  int32_t len = 0;
  EXPECT_EQ(ra_.BinaryRequest("q", 1, &out, &len), RA_MALFORMED_REPLY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(len, 0);
}

TEST_F(RaTest, BrxTotalLengthAfterTheSkip) {
  auto& server = Serve(ServerMode::Brx);
  // The prefix is empty here; the call is needed for the skip of six bytes, which fits SKIPME in
  // the replies below.
  ASSERT_EQ(ra_.SetBrxPrefix(nullptr, 0, 6), 1);
  struct Case {
    const char* message;
    std::string raw;
    int32_t result;
    std::string expected;
  };
  const std::string header = "0019LD0000TX001Z0000";
  // Each reply is SKIPME, a four-byte total, then the chunk. 0x17 is 23, the 20-byte header plus
  // abc. 0x7fffffff is far too large, and 0x13 is 19, too short for even one header. In the last
  // case the total is right but kind F promises a further chunk that the total leaves no room for.
  const Case cases[] = {
      {"K0001", std::string("SKIPME\0\0\0\x17", 10) + header + "abc", 1, "abc"},
      {"K0002", std::string("SKIPME\x7f\xff\xff\xff", 10) + header + "abc", RA_MALFORMED_REPLY, ""},
      {"K0003", std::string("SKIPME\0\0\0\x13", 10) + header, RA_MALFORMED_REPLY, ""},
      {"K0004", std::string("SKIPME\0\0\0\x17", 10) + "0019FD0000TX001Z0000abc", RA_MALFORMED_REPLY, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Reply r;
    r.raw = c.raw;
    server.Script("*", c.message, r);
    ASSERT_EQ(ra_.Connect(), 1);
    std::string got;
    EXPECT_EQ(Brx(ra_, nullptr, c.message, &got), c.result);
    EXPECT_EQ(got, c.expected);
    ra_.Disconnect();
  }
}

// ---- tunnel session

class RaTunnel : public RaTest {
 protected:
  // Init runs a second time on the object the base class set up, so the tunnel mode replaces the
  // earlier one.
  void SetUp() override {
    RaTest::SetUp();
    ASSERT_EQ(ra_.Init(0x411, 0), 1);  // dial-up link taking the LAN status, tunnel session, VOKL
  }
};

TEST_F(RaTunnel, OpenCheckRequestCloseThroughTheProxy) {
  auto& server = Serve(ServerMode::ProxyKW);
  Reply echo;
  echo.echo = true;
  server.SetDefaultReply(echo);
  Reply later;
  later.body = "after waiting";
  // The proxy first sends two packets that only ask for patience. The request must read past them
  // and return the real reply.
  later.proxyContinuePackets = 2;
  server.Script("*", "WAIT1", later);
  Reply refused;
  refused.body = "no";
  refused.voklStatus = 1;
  server.Script("*", "REFUS", refused);
  ASSERT_EQ(ra_.Connect(), 1);
  EXPECT_EQ(ra_.GetSessionState(), RA_SESSION_STATE_NOT_READY);
  // Connecting to the proxy does not open the tunnel, so the request is refused here without being
  // sent: the first thing the server records is OPEN.
  EXPECT_EQ(ra_.Exchange("MUP01\1", nullptr), RA_SESSION_NOT_READY);
  ASSERT_EQ(ra_.OpenTunnel(3), 1);
  EXPECT_EQ(ra_.GetSessionState(), RA_SESSION_STATE_READY);
  EXPECT_EQ(ra_.CheckTunnel(3), 1);
  ASSERT_EQ(ra_.SetServiceCode("KAV05"), 1);
  // Six bytes of message and 3000 of data make 3006, which the server sees below as chunks of 978
  // and 2028. The second number is 1 while more follows and 0 on the last.
  const std::string body = "MUP02\1" + Bytes(3000);
  std::string got;
  EXPECT_EQ(ra_.Exchange(body, &got), 1);
  EXPECT_EQ(got, body);
  EXPECT_EQ(ra_.Exchange("WAIT1\1", &got), 1);
  EXPECT_EQ(got, "after waiting");
  EXPECT_EQ(ra_.Exchange("REFUS\1", &got), 0);  // refused, the buffer still handed out
  EXPECT_EQ(got, "no");
  EXPECT_EQ(ra_.CloseTunnel(3), 1);
  EXPECT_EQ(ra_.GetSessionState(), RA_SESSION_STATE_NOT_READY);
  // The six are OPEN, CHECK, MUP02, WAIT1, REFUS and CLOSE.
  ASSERT_TRUE(server.WaitForRequests(6, 5000));
  auto rq = server.Requests();
  EXPECT_EQ(rq[0].service, "OPEN");
  // The host takes 30 bytes, the 9 of the address and 21 zeros. The port follows in four bytes
  // with the highest first, so 10600 would end in 0x29 0x68.
  std::string open = "127.0.0.1" + std::string(21, '\0');
  open += std::string("\0\0", 2) + static_cast<char>(server.port() >> 8) + static_cast<char>(server.port() & 0xFF);
  EXPECT_EQ(rq[0].body, open);
  EXPECT_EQ(rq[1].service, "CHECK");
  EXPECT_EQ(rq[2].service, "KAV05");
  EXPECT_EQ(rq[2].chunks, (Chunks{{978, 1}, {2028, 0}}));
  EXPECT_EQ(rq[5].service, "CLOSE");
}

TEST_F(RaTunnel, RefusedOpenAndOversizePackets) {
  auto& server = Serve(ServerMode::ProxyKW);
  Reply no;
  no.proxyResult = 0;
  server.Script("TUNNEL", "OPEN", no);
  ASSERT_EQ(ra_.Connect(), 1);
  EXPECT_EQ(ra_.OpenTunnel(3), RA_FAILED);
  EXPECT_EQ(ra_.GetSessionState(), RA_SESSION_STATE_NOT_READY);
  Reply bad;
  // 7 is neither the refusal 0 nor success, so it is treated as a broken reply and not as a plain
  // no.
  bad.proxyResult = 7;
  server.Script("TUNNEL", "OPEN", bad);
  EXPECT_EQ(ra_.OpenTunnel(3), RA_MALFORMED_REPLY);
  server.Script("TUNNEL", "CHECK", no);
  // The tunnel is not open at this point, yet the check is still sent. The same refusal that gave
  // RA_FAILED for an open has its own code here.
  EXPECT_EQ(ra_.CheckTunnel(3), RA_PEER_CHECK_FAILED);

  server.Script("TUNNEL", "OPEN", Reply());
  ASSERT_EQ(ra_.OpenTunnel(3), 1);
  Reply huge;
  huge.proxyAnnouncedSize = 5000000;
  server.Script("*", "HUGE1", huge);
  EXPECT_EQ(ra_.Exchange("HUGE1\1", nullptr), RA_MALFORMED_REPLY);
  Reply wrongType;
  // The length 3 covers two type bytes and the x. The types are 1 and 2, while the next packet has
  // 2 and 2 and gets past this check.
  wrongType.raw = std::string("\0\0\0\x03\x01\x02x", 7);
  server.Script("*", "TYPE1", wrongType);
  EXPECT_EQ(ra_.Exchange("TYPE1\1", nullptr), RA_MALFORMED_REPLY);
  Reply shortPacket;  // a tunnelled reply shorter than one VOKL header
  // The size of 16 leaves out the final 5 of the literal: four length bytes, then 12, which are
  // two type bytes and ten of data.
  shortPacket.raw = std::string("\0\0\0\x0c\x02\x02M0000012345", 16);
  server.Script("*", "SHORT", shortPacket);
  EXPECT_EQ(ra_.Exchange("SHORT\1", nullptr), RA_MALFORMED_REPLY);
  Reply tiny;
  // A size of 1 cannot hold even the two type bytes, so it must be refused before anything is
  // subtracted from it.
  tiny.proxyAnnouncedSize = 1;
  server.Script("*", "TINY1", tiny);
  ra_.Disconnect();
  ASSERT_EQ(ra_.Connect(), 1);
  // The result is not RA_SESSION_NOT_READY, so the ready state outlives Disconnect and the tunnel
  // need not be opened again.
  EXPECT_EQ(ra_.Exchange("TINY1\1", nullptr), RA_MALFORMED_REPLY);
}

}  // namespace
