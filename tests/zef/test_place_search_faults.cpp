// The place search's replies read and its keyword sent in the system code page, and
// the server's faults over its sample answers: the keyword field cut without splitting
// a character, names and area names converted within their fields, and refused, cut,
// wrong-length, hostile and silent replies, after which the keyword search falls back
// to the local search and a further page keeps the records held; on the fake Relavo, a
// refused connect is followed by nothing.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/LogCapture.h"
#include "tests/zef/PlaceSearchSupport.h"

namespace {

using namespace placetest;
using tovira_test::Reply;

// A reply of the keyword search with the given records (each 140 bytes).
std::string PlaceReply(uint32_t total, const std::vector<std::string>& records, uint8_t kind = 20) {
  std::string out = std::string("MPO01", 5) + std::string(15, '\0');
  out.replace(10, 4, Le32(total));
  out[14] = static_cast<char>(records.size());
  out[15] = static_cast<char>(kind);
  for (const std::string& r : records) out += r;
  return out;
}

// A record with the raw name and area name fields given.
std::string RawRecord(const std::string& name, const std::string& area) {
  std::string r(140, '\0');
  r.replace(0, std::min<size_t>(64, name.size()), name.substr(0, 64));
  r.replace(84, std::min<size_t>(40, area.size()), area.substr(0, 40));
  r.replace(64, 4, Le32(40101));
  r.replace(124, 2, Le16(0xFFFF));
  r[134] = 2;
  return r;
}

std::string Syllables(size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char16_t>(u'가' + i);
  return ceplat::ToUtf8(s);
}

TEST_F(PlaceSearchTest, KeywordFieldIsCp949CutWhole) {
  ServePlaces();
  struct Case {
    std::u16string keyword;
    std::string field;  // the 64-byte field up to its first zero
  };
  std::u16string forty, thirtyOne, thirty;
  for (int i = 0; i < 40; ++i) forty += static_cast<char16_t>(u'가' + i);
  thirtyOne = forty.substr(0, 31);
  thirty = forty.substr(0, 30);
  const Case cases[] = {
      {forty, ceplat::ToCp949(thirtyOne)},                       // 31 syllables, 62 bytes, then the zero
      {thirtyOne + u"똠", ceplat::ToCp949(thirtyOne)},           // 똠 (8C 63) would need 64 bytes: left out whole
      {thirty + u"a똠", ceplat::ToCp949(thirty) + "a\x8C\x63"},  // 63 bytes: it fits
      {u"café", "caf?"},                                         // no CP949 form
      {u"카\xD800페", "\xC4\xAB?\xC6\xE4"},                      // a lone surrogate
  };
  for (const Case& c : cases) {
    int32_t kind = 0, count = 0;
    z()->SearchPoiOnline(m(), db_, nullptr, c.keyword.c_str(), &kind, &count, kSinsaX, kSinsaY, kRadius, 1, 10, 0);
    const auto sent = PlaceRequests();
    ASSERT_FALSE(sent.empty());
    const std::string field = sent.back().body.substr(10, 64);
    EXPECT_EQ(field.substr(0, field.find('\0')), c.field) << ceplat::ToUtf8(c.keyword);
    EXPECT_EQ(field.back(), '\0');
  }
}

TEST_F(PlaceSearchTest, ReplyTextsAreConvertedWithinTheirFields) {
  ServePlaces();
  const std::string sixtyFour = ceplat::ToCp949(ceplat::FromUtf8(Syllables(32)));  // 64 bytes, no zero
  const std::string areaForty = ceplat::ToCp949(ceplat::FromUtf8(Syllables(20)));  // 40 bytes
  const std::vector<std::string> records = {
      RawRecord(sixtyFour, areaForty), RawRecord("\xFF\xFF", "\xBC\xAD\xBF\xEF"),  // invalid bytes; "서울"
      RawRecord(std::string(63, 'a') + "\xB0", "\x8C\x63"),          // a lead byte cut off by the field; 똠
      RawRecord("\xC4\xAB\xC6\xE4", std::string(39, 'b') + "\xC4"),  // 카페; an area name ending in a lead byte
  };
  Reply reply;
  reply.body = PlaceReply(4, records);
  reply.closeAfterReply = true;
  server_->Script("KAV04", "MPO01", reply);
  const Outcome o = Keyword(u"카페");
  ASSERT_EQ(o.kind, 20);
  EXPECT_EQ(o.total, 4);
  const auto got = Records(20);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(std::u16string(got[0].name), ceplat::FromUtf8(Syllables(31)));
  // A full area name fills its 20 units without a terminator.
  EXPECT_EQ(std::u16string(got[0].areaName, 20), ceplat::FromUtf8(Syllables(20)));
  EXPECT_EQ(got[1].name[0], 0xFFFD);
  EXPECT_EQ(std::u16string(got[1].areaName), u"서울");
  EXPECT_EQ(std::u16string(got[2].name), std::u16string(31, u'a'));
  EXPECT_EQ(std::u16string(got[2].areaName), u"똠");
  EXPECT_EQ(std::u16string(got[3].name), u"카페");
  EXPECT_EQ(std::u16string(got[3].areaName, 20), std::u16string(20, u'b'));
  for (const PoiRecord& r : got) {
    EXPECT_EQ(r.categoryCode, 40101);
    EXPECT_EQ(r.phoneArea, 0xFFFF);
  }
}

TEST_F(PlaceSearchTest, ServerFaultsFallBackAndKeepHeldRecords) {
  struct Case {
    const char* what;
    Reply reply;
  };
  std::vector<Case> cases;
  auto handler = [] {
    Reply r;
    r.useHandlerBody = true;
    r.closeAfterReply = true;
    return r;
  };
  {
    Case c{"cut", handler()};
    c.reply.closeAfterBytes = 30;
    cases.push_back(c);
  }
  {
    Case c{"one byte more", handler()};
    c.reply.bodyLengthDelta = 1;
    cases.push_back(c);
  }
  {
    Case c{"one byte less", handler()};
    c.reply.bodyLengthDelta = -1;
    cases.push_back(c);
  }
  {
    Case c{"count 2 over 3 records", handler()};
    c.reply.bodyPatches = {{14, std::string(1, '\x02')}};
    cases.push_back(c);
  }
  {
    Case c{"count 255 over the records", handler()};
    c.reply.bodyPatches = {{14, std::string(1, '\xFF')}};
    cases.push_back(c);
  }
  {
    Case c{"wrong chunk length", handler()};
    c.reply.voklChunks = {{'M', 400, 0, 100, 0}};
    cases.push_back(c);
  }
  {
    Case c{"hostile size", handler()};
    c.reply.voklChunks = {{'M', INT32_MAX, 0, 0, 0}};
    cases.push_back(c);
  }
  {
    Case c{"ten bytes", Reply{}};
    c.reply.body = std::string("MPO01", 5) + std::string(5, '\0');
    c.reply.closeAfterReply = true;
    cases.push_back(c);
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServePlaces();
    z()->ReleasePoiResults(m(), db_);
    // The first page is served; the next page and the keyword search meet the fault.
    for (int nth : {2, 3}) {
      c.reply.nth = nth;
      server_->Script("KAV04", "MPO01", c.reply);
    }
    int32_t kind = 0, count = 0;
    ASSERT_EQ(z()->SearchPoiOnline(m(), db_, nullptr, u"카페", &kind, &count, kSinsaX, kSinsaY, kRadius, 1, 3, 0), 1);
    ASSERT_EQ(count, 3);
    const auto held = Records(20);
    const int32_t r =
        z()->SearchPoiOnline(m(), db_, nullptr, u"카페", &kind, &count, kSinsaX, kSinsaY, kRadius, 1, 3, 1);
    EXPECT_NE(r, 1);
    EXPECT_LE(r, 0);
    EXPECT_EQ(count, 0);
    const auto after = Records(20);
    ASSERT_EQ(after.size(), held.size());
    EXPECT_EQ(std::memcmp(after.data(), held.data(), sizeof(PoiRecord) * held.size()), 0);

    const Outcome o = Keyword(u"카페", kSinsaX, kSinsaY, 1, 3);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.kind, 5);
    EXPECT_GT(o.total, 3);
    EXPECT_EQ(o.loaded, 3);
    EXPECT_EQ(Records(5).size(), 3u);
  }
}

TEST_F(PlaceSearchTest, TenByteReplyIsLoggedOnceAndFallsBack) {
  ServePlaces();
  Reply reply;
  reply.body = std::string("MPO01", 5) + std::string(5, '\0');
  reply.closeAfterReply = true;
  server_->Script("KAV04", "MPO01", reply);
  LogCapture log;
  log.Drain();
  const Outcome o = Keyword(u"카페");
  EXPECT_EQ(o.kind, 5);
  EXPECT_GT(o.total, 0);
  size_t failures = 0;
  for (const std::u16string& t : log.Drain()) failures += t == u"전송 실패\n";
  EXPECT_EQ(failures, 1u);
}

TEST_F(PlaceSearchTest, RefusedConnectFallsBack) {
  RefuseConnections();
  const Outcome o = Keyword(u"카페");
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.kind, 5);
  EXPECT_GT(o.total, 0);
  int32_t kind = 0, count = 0;
  EXPECT_LT(z()->SearchPoiOnline(m(), db_, nullptr, u"카페", &kind, &count, kSinsaX, kSinsaY, kRadius, 1, 3, 0), 0);
  EXPECT_EQ(kind, 20);
  EXPECT_EQ(count, 0);
}

TEST_F(PlaceSearchTest, SilenceEndedByCancelFallsBackAtOnce) {
  ServePlaces();
  Reply silent;
  silent.silent = true;
  server_->Script("KAV04", "MPO01", silent);
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    ASSERT_TRUE(server_->WaitForRequests(1, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!done) ra_.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  const Outcome o = Keyword(u"카페");
  done = true;
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(o.kind, 5);
  EXPECT_GT(o.total, 0);
}

// The calls of the fake Relavo since the last look, one a line.
std::vector<std::string> NewCalls(const std::string& log, size_t* seen) {
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::vector<std::string> out(lines.begin() + std::min(*seen, lines.size()), lines.end());
  *seen = lines.size();
  return out;
}

TEST(PlaceSearchFakeRelavoTest, CallsFollowTheExchangeOrder) {
  DeviceTree env;
  // The fake Relavo beside the real ZEF.
  for (const char* file : {"Relavo.so", "libfakemod_common.so"})
    ASSERT_TRUE(env.AddFile(std::string(TOVIRA_TESTBIN_DIR) + "/fakemods/" + file, std::string("Tovira/") + file));
  ASSERT_TRUE(env.AddData({"Korea.vpi", "Korea.vpd"}));
  const std::string log = env.runtime() + "/calls.log";
  const std::string script = env.runtime() + "/script.txt";
  setenv("FAKEMOD_LOG", log.c_str(), 1);
  setenv("FAKEMOD_SCRIPT", script.c_str(), 1);
  size_t seen = 0;
  {
    ModuleLibrary<ModuleInterface, RaOps> relavo(env, "Relavo.so");
    ZefLibrary zef(env);
    ASSERT_TRUE(relavo.ok());
    ASSERT_TRUE(zef.ok());
    ZefPoiDb* db = zef.ops()->OpenPoiDatabase(zef.module(), kIndexPath, kDataPath);
    ASSERT_NE(db, nullptr);
    zef.ops()->AttachModulesToPoiDatabase(zef.module(), relavo.module(), nullptr, db);
    NewCalls(log, &seen);
    int32_t kind = 0, count = 0;
    // A refused connect: its code, and no request, disconnect or release after it.
    std::ofstream(script) << "RA.Connect ret=-13\n";
    EXPECT_EQ(zef.ops()->SearchPoiOnline(zef.module(), db, nullptr, u"카페", &kind, &count, kSinsaX, kSinsaY, kRadius,
                                         1, 3, 0),
              -13);
    EXPECT_EQ(NewCalls(log, &seen), (std::vector<std::string>{"RA.SetServiceCode(\"KAV04\")", "RA.Connect()"}));
    int32_t loaded = 0, total = 0;
    EXPECT_EQ(zef.ops()->SearchPoiByName(zef.module(), db, 0, u"신사", &kind, &loaded, &total, 30), 1);
    EXPECT_EQ(kind, 1);
    EXPECT_GT(total, 0);
    EXPECT_EQ(NewCalls(log, &seen), (std::vector<std::string>{"RA.SetServiceCode(\"KAV04\")", "RA.Connect()"}));
    // A request that answers nothing: disconnect, then the reply given back.
    std::ofstream(script) << "";
    EXPECT_EQ(zef.ops()->SearchPoiOnlineByName(zef.module(), db, 1, u"신사", &kind, &count, 30, 0), -17);
    EXPECT_EQ(NewCalls(log, &seen),
              (std::vector<std::string>{"RA.SetServiceCode(\"KAV04\")", "RA.Connect()",
                                        "RA.Request(ptr, 84, ptr, ptr, 1)", "RA.Disconnect()", "RA.FreeBuffer(null)"}));
    zef.ops()->ClosePoiDatabase(zef.module(), db);
  }
  unsetenv("FAKEMOD_LOG");
  unsetenv("FAKEMOD_SCRIPT");
}

}  // namespace
