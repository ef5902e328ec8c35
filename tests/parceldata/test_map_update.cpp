// The map update worker through Tessel's table, with Relavo loaded beside it and
// pointed at the scripted test server: the date check, the parcel download and its
// parcel files, the hand-over to the program, refused replies, the trim of the parcel
// files, the link's state, and the stop.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "include/AppMessages.h"
#include "parceldata/MapUpdateThread.h"
#include "tests/parceldata/DalFixture.h"
#include "tests/remote/RaTestSupport.h"
#include "tests/support/TestConsole.h"

namespace {

using dalfix::json;
using tessel::kRetryPauseMs;
using tovira_test::Reply;

const ParcelId kSeoul{7, 0, 0, 1, 1, 1, 0};
const ParcelId kWest{7, 0, 0, 1, 1, 0, 0};
const ParcelId kJeju{7, 1, 1, 1, 1, 1, 1};

// The archive's stamp (its date) and the server's date one packed minute later.
const uint32_t kArchiveDate = vmawriter::PackStamp(2024, 5, 13, 9, 0);
const uint32_t kServerDate = vmawriter::PackStamp(2024, 5, 13, 9, 1);
constexpr uint32_t kServerGeneration = 10000;

void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

std::string IdBytes(const ParcelId& id) {
  return {static_cast<char>(id.level), static_cast<char>(id.col1), static_cast<char>(id.row1),
          static_cast<char>(id.col2),  static_cast<char>(id.row2), static_cast<char>(id.col3),
          static_cast<char>(id.row3)};
}

std::string DateReply(uint32_t date, uint32_t generation, size_t size = 18) {
  std::string r(6, '\0');
  Put32(r, date);
  Put32(r, generation);
  r.resize(size, '\0');
  return r;
}

struct Entry {
  ParcelId id;
  std::vector<uint8_t> data;
  int64_t statedSize = -1;  // the entry's size field when not the data's size
};

// "MUP02" reply: 20-byte head, 11-byte entries, the data in entry order.
std::string ParcelReply(const std::vector<Entry>& entries, int statedCount = -1) {
  std::string r(6, '\0');
  const uint32_t count = statedCount >= 0 ? static_cast<uint32_t>(statedCount) : entries.size();
  r.push_back(static_cast<char>(count));
  r.push_back(static_cast<char>(count >> 8));
  Put32(r, kServerDate);
  Put32(r, kServerGeneration);
  r.append(4, '\0');
  for (const Entry& e : entries) {
    r += IdBytes(e.id);
    Put32(r, e.statedSize >= 0 ? static_cast<uint32_t>(e.statedSize) : static_cast<uint32_t>(e.data.size()));
  }
  for (const Entry& e : entries) r.append(e.data.begin(), e.data.end());
  return r;
}

Reply Body(const std::string& body) {
  Reply r;
  r.body = body;
  return r;
}

std::string PcName(const ParcelId& id) {
  return "Data/map/" + std::to_string(id.level) + "_" + std::to_string(id.col1) + "_" + std::to_string(id.row1) + "_" +
         std::to_string(id.col2) + "_" + std::to_string(id.row2) + "_" + std::to_string(id.col3) + "_" +
         std::to_string(id.row3) + ".pc";
}

std::vector<uint8_t> NewerBlock() {
  std::vector<uint8_t> block;
  std::string error;
  EXPECT_TRUE(vmawriter::BuildBlock(dalfix::JejuBlock(), 0, &block, &error)) << error;
  return block;
}

// Ids of a "MUP02" body (12-byte head, 7 bytes each).
std::vector<std::string> RequestedIds(const std::string& body) {
  std::vector<std::string> ids;
  for (size_t at = 12; at + 7 <= body.size(); at += 7) ids.push_back(body.substr(at, 7));
  return ids;
}

class MapUpdate : public dalfix::DalTest {
 protected:
  void SetUp() override {
    DalTest::SetUp();
    SetInterfaces(env_, "1 24 5\n2 6 5\n");  // Ethernet up
    ra_ = std::make_unique<Ra>(env_);
    ASSERT_NE(ra_->object(), nullptr);
    ASSERT_EQ(ra_->Init(RA_MODE_PROGRAM, 0), 1);
    tovira_test::ServerOptions options;
    options.lifetimeMs = 90000;
    options.idleMs = 20000;
    server_ = std::make_unique<tovira_test::TestServer>(options);
    ASSERT_TRUE(server_->Start());
    ASSERT_EQ(ra_->SetServer(u"127.0.0.1", server_->port()), 1);
    server_->Script("KAV05", "MUP01", Body(DateReply(kServerDate, kServerGeneration)));
    server_->Script("KAV05", "MUP02", Body(ParcelReply({})));
  }
  void TearDown() override {
    // As the program does: the module lets go of the remote-access object first.
    if (ops_) ops_->AttachRemoteAccess(dal_, nullptr);
    DalTest::TearDown();
    module_ = nullptr;
    if (ra_) ra_->Term();
    ra_.reset();
    ceplat::UseRealClock();
  }

  // Opens the archive as the program does, updates on, Relavo attached.
  int32_t OpenWithUpdates(const json& map, bool attach = true) {
    archive_ = dalfix::BuildOrDie(map);
    Write("Korea.vma", archive_.bytes);
    path_ = u"\\Data\\Korea.vma";
    holder_ = ra_->object();
    DalOpenParams params{};
    params.archivePath = path_.c_str();
    params.notifyWindow = FindWindowW(u"MapUpdateTest", u"notify");
    params.remoteAccessHolder = attach ? &holder_ : nullptr;
    params.keptFlag = 1;
    params.updatesEnabled = 1;
    params.limit = 0x200000;
    const int32_t r = ops_->Open(dal_, &params);
    if (r == 1) ops_->SetCacheLimit(dal_, 0x200000);
    return r;
  }
  json MapWithStamp(const ParcelId& id, uint32_t stamp) {
    json map = dalfix::BaseMap();
    for (json& p : map["levels"][1]["parcels"]) {
      const json cell = {id.col1, id.row1, id.col2, id.row2, id.col3, id.row3};
      if (p["cell"] == cell) p["stamp"] = stamp;
    }
    return map;
  }

  // Reads a parcel the way the display does (asking for newer data) and lets it go.
  void Read(const ParcelId& id) {
    ops_->ClearCache(dal_);
    const uint8_t* b = ops_->GetParcelById(dal_, &id, nullptr, 1);
    ASSERT_NE(b, nullptr);
    ops_->ReleaseParcel(dal_, b);
  }
  bool WaitForDate() { return console_.WaitForPart(u"{DAL} get mapdate [24/05/13 09:01]"); }
  size_t Requests(const std::string& message) {
    const auto all = server_->Requests();
    return std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.message == message; });
  }
  std::vector<tovira_test::RecordedRequest> RequestsOf(const std::string& message) {
    std::vector<tovira_test::RecordedRequest> out;
    for (const auto& r : server_->Requests()) {
      if (r.message == message) out.push_back(r);
    }
    return out;
  }
  // Notifications that reached the program's window.
  size_t Notifications() {
    size_t n = 0;
    for (const auto& m : window_.Snapshot()) n += m.message == WM_FRAME_COMMAND && m.wParam == CMD_REFRESH_UPDATEDMAP;
    return n;
  }
  bool WaitForNotifications(size_t count) {
    for (int i = 0; i < 500 && Notifications() < count; ++i) Sleep(10);
    return Notifications() >= count;
  }
  std::vector<ParcelId> TakeAll() {
    std::vector<ParcelId> all;
    ParcelId out[9];
    for (int32_t n; (n = ops_->TakeDownloadedParcels(dal_, out)) > 0;) all.insert(all.end(), out, out + n);
    return all;
  }
  size_t ParcelFiles() {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(env_.Native("Data/map"), ec)) {
      n += e.path().extension() == ".pc" || e.path().extension() == ".tmp";
    }
    return n;
  }

  TestConsole console_;
  TestWindow window_{u"MapUpdateTest", u"notify", false};
  std::unique_ptr<Ra> ra_;
  std::unique_ptr<tovira_test::TestServer> server_;
  vmawriter::Archive archive_;
  ModuleInterface* holder_ = nullptr;
};

TEST_F(MapUpdate, DateCheckDownloadAndHandOver) {
  // Jeju already carries the server's date: it is never asked for.
  ASSERT_EQ(OpenWithUpdates(MapWithStamp(kJeju, kServerDate)), 1);
  ASSERT_TRUE(server_->WaitForRequests(1, 5000));
  ASSERT_TRUE(WaitForDate());
  const auto dates = RequestsOf("MUP01");
  ASSERT_EQ(dates.size(), 1u);
  EXPECT_EQ(dates[0].service, "KAV05");
  EXPECT_EQ(dates[0].byte5, 0);
  EXPECT_EQ(dates[0].body, std::string("MUP01") + std::string(5, '\0'));

  const std::vector<uint8_t> newer = NewerBlock();
  Reply slow = Body(ParcelReply({{kSeoul, newer}}));
  slow.delayMs = 300;  // the second read of Seoul comes while the first download waits
  server_->Script("KAV05", "MUP02", slow);
  Read(kJeju);
  Read(kSeoul);
  Read(kSeoul);
  ASSERT_TRUE(WaitForNotifications(1));
  auto downloads = RequestsOf("MUP02");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].service, "KAV05");
  EXPECT_EQ(downloads[0].body.size(), 19u);
  EXPECT_EQ(downloads[0].body.substr(0, 8), std::string("MUP02\0\1\0", 8));
  EXPECT_EQ(RequestedIds(downloads[0].body), std::vector<std::string>{IdBytes(kSeoul)});

  // The parcel file: the reply's date and generation, then the block.
  std::vector<uint8_t> file;
  ASSERT_TRUE(vmawriter::ReadFile(env_.Native(PcName(kSeoul)), &file));
  EXPECT_EQ(file, vmawriter::ParcelFile(kServerDate, kServerGeneration, newer));
  EXPECT_FALSE(std::filesystem::exists(env_.Native("Data/map/7_0_0_1_1_1_0.tmp")));
  EXPECT_EQ(ops_->CountUpdateFiles(dal_), 1);

  // The program takes the identifiers, drops the cached parcel, and reads the file's.
  ParcelId out[9];
  ASSERT_EQ(ops_->TakeDownloadedParcels(dal_, out), 1);
  EXPECT_EQ(std::memcmp(&out[0], &kSeoul, sizeof kSeoul), 0);
  EXPECT_EQ(ops_->TakeDownloadedParcels(dal_, out), 0);
  const uint8_t* cached = ops_->GetParcelById(dal_, &kSeoul, nullptr, 1);
  ops_->ReleaseParcel(dal_, cached);
  EXPECT_EQ(ops_->DropCachedParcel(dal_, kSeoul), 1);
  const uint8_t* b = ops_->GetParcelById(dal_, &kSeoul, nullptr, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(ops_->GetCachedParcelSize(dal_, archive_.parcels[2].offset), newer.size());
  EXPECT_EQ(std::memcmp(b, newer.data(), newer.size()), 0);
  ops_->ReleaseParcel(dal_, b);
  // The file carries the server's date: reading it asks for nothing more.
  Read(kSeoul);
  EXPECT_TRUE(console_.WaitForPart(u"________________PostMessage"));
  EXPECT_EQ(Requests("MUP02"), 1u);
  EXPECT_EQ(Requests("MUP01"), 1u);
}

TEST_F(MapUpdate, AnIdTheServerHasNothingNewerForIsNotAskedAgain) {
  // The server answers with no parcel: Seoul is current. The program drops it on the
  // notification and the display reads it again from the archive: no second request.
  ASSERT_EQ(OpenWithUpdates(dalfix::BaseMap()), 1);
  ASSERT_TRUE(WaitForDate());
  Read(kSeoul);
  ASSERT_TRUE(WaitForNotifications(1));
  EXPECT_EQ(TakeAll().size(), 1u);
  Read(kSeoul);
  Read(kWest);
  ASSERT_TRUE(WaitForNotifications(2));
  const auto downloads = RequestsOf("MUP02");
  ASSERT_EQ(downloads.size(), 2u);
  EXPECT_EQ(RequestedIds(downloads[0].body), std::vector<std::string>{IdBytes(kSeoul)});
  EXPECT_EQ(RequestedIds(downloads[1].body), std::vector<std::string>{IdBytes(kWest)});
  EXPECT_EQ(ParcelFiles(), 0u);
}

TEST_F(MapUpdate, TwelveDownloadedIdsComeNineThenThree) {
  json map = dalfix::BaseMap();
  json& parcels = map["levels"][1]["parcels"];
  parcels = json::array();
  std::vector<ParcelId> ids;
  for (uint8_t k = 0; k < 12; ++k) {
    const ParcelId id{7,
                      static_cast<uint8_t>(k / 8),
                      0,
                      static_cast<uint8_t>(k / 4 % 2),
                      static_cast<uint8_t>(k / 2 % 2),
                      static_cast<uint8_t>(k % 2),
                      0};
    ids.push_back(id);
    parcels.push_back(
        {{"cell", {id.col1, id.row1, id.col2, id.row2, id.col3, id.row3}}, {"block", dalfix::Block(json::array())}});
  }
  ASSERT_EQ(OpenWithUpdates(map), 1);
  ASSERT_TRUE(WaitForDate());
  for (const ParcelId& id : ids) Read(id);
  // Every download hands its identifiers over (the empty reply included).
  std::set<std::string> asked;
  for (int i = 0; i < 500 && asked.size() < 12; ++i) {
    asked.clear();
    for (const auto& r : RequestsOf("MUP02")) {
      for (const auto& id : RequestedIds(r.body)) asked.insert(id);
    }
    Sleep(10);
  }
  ASSERT_EQ(asked.size(), 12u);
  ASSERT_TRUE(WaitForNotifications(RequestsOf("MUP02").size()));
  window_.Clear();

  ParcelId out[9];
  ASSERT_EQ(ops_->TakeDownloadedParcels(dal_, out), 9);
  EXPECT_TRUE(WaitForNotifications(1));  // the rest waits: the program is told again
  ParcelId rest[9];
  ASSERT_EQ(ops_->TakeDownloadedParcels(dal_, rest), 3);
  EXPECT_EQ(ops_->TakeDownloadedParcels(dal_, rest), 0);
  std::set<std::string> taken;
  for (const ParcelId& id : out) taken.insert(IdBytes(id));
  for (int i = 0; i < 3; ++i) taken.insert(IdBytes(rest[i]));
  EXPECT_EQ(taken, asked);
  EXPECT_EQ(Notifications(), 1u);
}

// Every refused reply leaves no file; the identifiers are still handed over and the
// program told, so the archive's parcels stay on screen.
TEST_F(MapUpdate, RefusedParcelRepliesLeaveNoFile) {
  ceplat::UseVirtualClock(1000);
  ASSERT_EQ(OpenWithUpdates(dalfix::BaseMap()), 1);
  ASSERT_TRUE(WaitForDate());
  const std::vector<uint8_t> newer = NewerBlock();
  std::vector<uint8_t> broken = newer;
  dalfix::Put32(broken, 2 + 4 + 8, static_cast<uint32_t>(broken.size() + 10));  // layer table past the end
  std::string pastEnd = ParcelReply({{kSeoul, newer}});
  pastEnd.resize(20 + 5);
  std::string dataShort = ParcelReply({{kSeoul, newer}});
  dataShort.pop_back();
  Reply badMagic = Body(ParcelReply({{kSeoul, newer}}));
  badMagic.badMagicHeader = 1;

  struct Case {
    const char* what;
    Reply reply;
  };
  const std::vector<Case> cases = {
      {"entries past the end", Body(pastEnd)},
      {"data past the end", Body(dataShort)},
      {"a size past the end", Body(ParcelReply({{kSeoul, newer, 0xFFFFFFF0ll}}))},
      {"size 0", Body(ParcelReply({{kSeoul, {}}}))},
      {"a block failing validation", Body(ParcelReply({{kSeoul, broken}}))},
      {"m = 65535 in 20 bytes", Body(ParcelReply({}, 65535))},
      {"bad VOKL magic", badMagic},
      // Last: a whole reply that does not list Seoul says it has nothing newer for it.
      {"an unrequested id", Body(ParcelReply({{kWest, newer}}))},
  };
  size_t notified = 0;
  for (const Case& c : cases) {
    server_->Script("KAV05", "MUP02", c.reply);
    const size_t before = Requests("MUP02");
    Read(kSeoul);
    ASSERT_TRUE(WaitForNotifications(++notified)) << c.what;
    EXPECT_EQ(Requests("MUP02"), before + 1) << c.what;
    EXPECT_EQ(ParcelFiles(), 0u) << c.what;
    const std::vector<ParcelId> taken = TakeAll();
    ASSERT_EQ(taken.size(), 1u) << c.what;
    EXPECT_EQ(std::memcmp(&taken[0], &kSeoul, sizeof kSeoul), 0) << c.what;
    ceplat::AdvanceClock(kRetryPauseMs);  // a failed download holds Seoul back until then
  }

  // A refused connection: the request fails, the hand-over still happens.
  tovira_test::RefusingPort refusing;
  ASSERT_EQ(ra_->SetServer(u"127.0.0.1", refusing.port()), 1);
  Read(kWest);
  ASSERT_TRUE(WaitForNotifications(++notified));
  EXPECT_EQ(ParcelFiles(), 0u);
  EXPECT_EQ(TakeAll().size(), 1u);
}

// The program reads the parcels of a failed download again as soon as it is told: they
// are asked for again only once the retry pause has passed, other parcels meanwhile.
TEST_F(MapUpdate, AFailedDownloadIsRetriedOnlyAfterThePause) {
  ceplat::UseVirtualClock(0u - 5000);  // the pause runs across the tick's wrap
  ASSERT_EQ(OpenWithUpdates(dalfix::BaseMap()), 1);
  ASSERT_TRUE(WaitForDate());
  tovira_test::RefusingPort refusing;
  ASSERT_EQ(ra_->SetServer(u"127.0.0.1", refusing.port()), 1);
  auto failures = [this] {
    const auto texts = console_.Texts();
    return std::count_if(texts.begin(), texts.end(), [](const std::u16string& t) {
      return t.find(u"{DAL} map update request failed") != std::u16string::npos;
    });
  };
  auto takenIs = [this](const ParcelId& id) {
    const std::vector<ParcelId> taken = TakeAll();
    return taken.size() == 1 && std::memcmp(&taken[0], &id, sizeof id) == 0;
  };
  Read(kSeoul);
  ASSERT_TRUE(WaitForNotifications(1));
  EXPECT_TRUE(takenIs(kSeoul));

  // Read again at once and just before the pause ends: nothing is queued or logged.
  console_.Clear();
  Read(kSeoul);
  ceplat::AdvanceClock(kRetryPauseMs - 1);
  Read(kSeoul);
  for (const auto& t : console_.Texts()) EXPECT_EQ(t.find(u"ThreadRun"), std::u16string::npos);
  // West is asked meanwhile, and alone.
  Read(kWest);
  ASSERT_TRUE(WaitForNotifications(2));
  EXPECT_TRUE(takenIs(kWest));
  EXPECT_EQ(failures(), 1);

  ceplat::AdvanceClock(1);
  Read(kSeoul);
  ASSERT_TRUE(WaitForNotifications(3));
  EXPECT_TRUE(takenIs(kSeoul));
  EXPECT_EQ(failures(), 2);
  EXPECT_EQ(ParcelFiles(), 0u);
}

TEST_F(MapUpdate, RefusedDateRepliesKeepTheDateUnknown) {
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"17 bytes", DateReply(kServerDate, kServerGeneration, 17)},
      {"date 0", DateReply(0, kServerGeneration)},
      {"generation 0", DateReply(kServerDate, 0)},
  };
  bool opened = false;
  for (const Case& c : cases) {
    server_->Script("KAV05", "MUP01", Body(c.body));
    const size_t before = Requests("MUP01");
    console_.Clear();
    if (!opened) {
      ASSERT_EQ(OpenWithUpdates(dalfix::BaseMap()), 1) << c.what;
      opened = true;
    } else {
      Read(kSeoul);  // no date held, link up: another date check
    }
    ASSERT_TRUE(console_.WaitForPart(u"{DAL} get mapdate RA failed")) << c.what;
    EXPECT_EQ(Requests("MUP01"), before + 1) << c.what;
  }
  // Nothing was downloaded or written while the date was unknown.
  EXPECT_EQ(Requests("MUP02"), 0u);
  EXPECT_EQ(ParcelFiles(), 0u);
  EXPECT_TRUE(TakeAll().empty());
  EXPECT_EQ(Notifications(), 0u);
}

// With the server failing the date check, every read asks for the date again; a date
// check that already waits in the queue takes them all.
TEST_F(MapUpdate, AWaitingItemIsNotQueuedTwice) {
  Reply slow = Body(DateReply(kServerDate, kServerGeneration, 17));
  slow.delayMs = 300;
  server_->Script("KAV05", "MUP01", slow);
  ASSERT_EQ(OpenWithUpdates(dalfix::BaseMap()), 1);
  ASSERT_TRUE(server_->WaitForRequests(1, 5000));
  for (int i = 0; i < 6; ++i) Read(kSeoul);
  // The rebuild request queues behind them: once it runs, they have all run.
  ops_->RequestUpdate(dal_);
  ASSERT_TRUE(console_.WaitForPart(u"부분 업데이트 시작"));
  EXPECT_EQ(Requests("MUP01"), 2u);
}

TEST_F(MapUpdate, LinkDownQueuesNothingUntilItComesUp) {
  SetInterfaces(env_, "2 6 2\n");  // the LAN is down
  ASSERT_EQ(OpenWithUpdates(dalfix::BaseMap()), 1);
  Read(kSeoul);
  Read(kWest);
  for (const auto& t : console_.Texts()) {
    EXPECT_EQ(t.find(u"ThreadRun"), std::u16string::npos);
    EXPECT_EQ(t.find(u"net error"), std::u16string::npos);
  }
  EXPECT_EQ(server_->Requests().size(), 0u);

  SetInterfaces(env_, "1 24 5\n2 6 5\n");
  Read(kSeoul);
  ASSERT_TRUE(WaitForDate());
  EXPECT_EQ(Requests("MUP01"), 1u);
}

TEST_F(MapUpdate, ManyFilesAtTheServerDateAreTrimmedToTheNewest) {
  // 100 parcel files at the server's date (found on disk, so the oldest by listing
  // order) and one older file that the trim does not count.
  const std::vector<uint8_t> block = NewerBlock();
  for (int k = 0; k < 100; ++k) {
    Write("map/7_0_0_0_0_" + std::to_string(k / 10) + "_" + std::to_string(k % 10) + ".pc",
          vmawriter::ParcelFile(kServerDate, kServerGeneration, block));
  }
  Write("map/7_0_0_0_1_0_0.pc", vmawriter::ParcelFile(kArchiveDate, kServerGeneration, block));
  Write("map/7_0_0_bad.pc", vmawriter::ParcelFile(kServerDate, kServerGeneration, block));
  ASSERT_EQ(OpenWithUpdates(dalfix::BaseMap()), 1);
  ASSERT_TRUE(WaitForDate());
  Read(kSeoul);
  ASSERT_TRUE(console_.WaitForPart(u"===4==="));
  for (int k = 0; k < 100; ++k) {
    const std::string name = "Data/map/7_0_0_0_0_" + std::to_string(k / 10) + "_" + std::to_string(k % 10) + ".pc";
    EXPECT_EQ(std::filesystem::exists(env_.Native(name)), k >= 30) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(env_.Native("Data/map/7_0_0_0_1_0_0.pc")));
  EXPECT_TRUE(std::filesystem::exists(env_.Native("Data/map/7_0_0_bad.pc")));
}

// Against a server that never answers, the module is destroyed without waiting for
// the reply: the running request is cancelled and the worker joined.
TEST_F(MapUpdate, StopCancelsARequestThatGetsNoAnswer) {
  Reply silent;
  silent.silent = true;
  server_->Script("KAV05", "MUP02", silent);
  ASSERT_EQ(OpenWithUpdates(dalfix::BaseMap()), 1);
  ASSERT_TRUE(WaitForDate());
  Read(kSeoul);
  ASSERT_TRUE(server_->WaitForRequests(2, 5000));
  mModule::Unload(module_);
  module_ = nullptr;
  ops_ = nullptr;
  for (const auto& t : console_.Texts()) EXPECT_EQ(t.find(u"stop timed out"), std::u16string::npos);
  EXPECT_EQ(ParcelFiles(), 0u);
}

TEST_F(MapUpdate, PushesAfterTheStopOnlyLog) {
  ASSERT_EQ(OpenWithUpdates(dalfix::BaseMap()), 1);
  ASSERT_TRUE(WaitForDate());
  ops_->common.DeleteModule(dal_, 0);  // the object lives on, its worker stopped
  console_.Clear();
  ops_->RequestUpdate(dal_);
  EXPECT_TRUE(console_.WaitForPart(u"{Dal} ThreadRun 'ThreadStoped'"));
  for (const auto& t : console_.Texts()) EXPECT_EQ(t.find(u"Push item"), std::u16string::npos);
}

// Attaching another object (or none) waits for an exchange on the previous one,
// cancelling it; the next exchange uses the new object.
TEST_F(MapUpdate, ReattachCancelsTheRunningExchange) {
  Reply silent;
  silent.silent = true;
  server_->Script("KAV05", "MUP02", silent);
  ASSERT_EQ(OpenWithUpdates(dalfix::BaseMap()), 1);
  ASSERT_TRUE(WaitForDate());
  Read(kSeoul);
  ASSERT_TRUE(server_->WaitForRequests(2, 5000));
  ops_->AttachRemoteAccess(dal_, nullptr);
  // The cancelled request counts as failed: handed over, told, no file.
  ASSERT_TRUE(WaitForNotifications(1));
  EXPECT_EQ(TakeAll().size(), 1u);
  EXPECT_EQ(ParcelFiles(), 0u);
  // With nothing attached a read asks for nothing.
  Read(kSeoul);
  EXPECT_EQ(Requests("MUP02"), 1u);
}

}  // namespace
