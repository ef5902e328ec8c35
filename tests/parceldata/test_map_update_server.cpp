// The test server's map update service ("KAV05") over a folder of parcel files,
// spoken to through Relavo as the map update worker does, and through Tessel's
// worker itself: the date check, the download of exactly the held parcels, the
// sample update (newer than the sample map, read by the worker in place of its
// parcels), the server program on the sample folder, and a download killed at random
// moments, which leaves every parcel file absent or whole.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ceplat/Thread.h"
#include "tests/parceldata/DalFixture.h"
#include "tests/remote/RaTestSupport.h"

extern char** environ;

namespace {

using dalfix::json;

const ParcelId kSeoul{7, 0, 0, 1, 1, 1, 0};
const ParcelId kWest{7, 0, 0, 1, 1, 0, 0};
const ParcelId kJeju{7, 1, 1, 1, 1, 1, 1};

// The base map's date, and the server's one packed minute later.
const uint32_t kServerDate = vmawriter::PackStamp(2024, 5, 13, 9, 1);
constexpr uint32_t kGeneration = 10000;

// The sample server's folder as the build lays it out.
const std::string kSampleServer = std::string(TOVIRA_TESTBIN_DIR) + "/../sample/server";

std::string IdBytes(const ParcelId& id) {
  return {static_cast<char>(id.level), static_cast<char>(id.col1), static_cast<char>(id.row1),
          static_cast<char>(id.col2),  static_cast<char>(id.row2), static_cast<char>(id.col3),
          static_cast<char>(id.row3)};
}

std::string FileName(const ParcelId& id) {
  return std::to_string(id.level) + "_" + std::to_string(id.col1) + "_" + std::to_string(id.row1) + "_" +
         std::to_string(id.col2) + "_" + std::to_string(id.row2) + "_" + std::to_string(id.col3) + "_" +
         std::to_string(id.row3) + ".pc";
}

uint32_t Le32At(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(b.at(at + i))} << (8 * i);
  return v;
}

// "MUP02" request: 12-byte head with the count, 7 bytes per identifier.
std::string DownloadBody(const std::vector<ParcelId>& ids, int statedCount = -1) {
  const size_t n = statedCount >= 0 ? static_cast<size_t>(statedCount) : ids.size();
  std::string b("MUP02\0", 6);
  b.push_back(static_cast<char>(n & 0xFF));
  b.push_back(static_cast<char>(n >> 8));
  b.append(4, '\0');
  for (const ParcelId& id : ids) b += IdBytes(id);
  return b;
}

std::vector<uint8_t> BlockOf(const json& block) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(vmawriter::BuildBlock(block, 0, &out, &error)) << error;
  return out;
}

std::string AsString(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// A block of `features` polygons of `vertices` vertices each (at most 2047), zigzagging
// over the cell.
json HeavyBlock(int features, int vertices, uint32_t seed) {
  json list = json::array();
  for (int f = 0; f < features; ++f) {
    json v = json::array();
    for (int i = 0; i < vertices; ++i) {
      v.push_back({(i * 7 + f * 13 + static_cast<int>(seed)) % dalfix::kCell7, (i * 11 + f) % dalfix::kCell7});
    }
    v.push_back(v[0]);
    list.push_back(dalfix::Polygon(0, v));
  }
  return dalfix::Block(json::array({dalfix::Layer(1, true, "polygons", list)}));
}

class MapUpdateServerTest : public dalfix::DalTest {
 protected:
  void SetUp() override {
    DalTest::SetUp();
    SetInterfaces(env_, "1 24 5\n2 6 5\n");  // Ethernet up
    tovira_test::ServerOptions options;
    options.lifetimeMs = 110000;
    options.idleMs = 20000;
    options.maxConnections = 2000;
    server_ = std::make_unique<tovira_test::TestServer>(options);
    ASSERT_TRUE(server_->Start());
    std::filesystem::create_directories(env_.Native("Server"));
  }
  void TearDown() override {
    if (ops_ && opened_) ops_->AttachRemoteAccess(dal_, nullptr);
    DalTest::TearDown();
    module_ = nullptr;
    if (ra_) ra_->Term();
    ra_.reset();
  }

  // The service over <root>/Server at the server date.
  void Serve() { server_->ServeMapUpdates({kServerDate, kGeneration, env_.Native("Server")}); }
  void Hold(const ParcelId& id, const std::vector<uint8_t>& block, uint32_t stamp = kServerDate) {
    ASSERT_TRUE(
        vmawriter::WriteFile(env_.Native("Server/" + FileName(id)), vmawriter::ParcelFile(stamp, kGeneration, block)));
  }
  Ra& Remote() {
    if (!ra_) {
      ra_ = std::make_unique<Ra>(env_);
      EXPECT_NE(ra_->object(), nullptr);
      EXPECT_EQ(ra_->Init(RA_MODE_PROGRAM, 0), 1);
      EXPECT_EQ(ra_->SetServer(u"127.0.0.1", server_->port()), 1);
    }
    return *ra_;
  }
  // One request of the map update service on its own connection.
  std::string Ask(const std::string& body) {
    Ra& ra = Remote();
    std::string reply;
    EXPECT_EQ(ra.SetServiceCode("KAV05"), 1);
    ra.Connect();
    EXPECT_EQ(ra.Exchange(body, &reply), 1) << body.substr(0, 5);
    ra.Disconnect();
    return reply;
  }

  // Opens Data/Korea.vma as the program does with the map update on.
  int32_t OpenWithUpdates(const std::vector<uint8_t>& archive) {
    Write("Korea.vma", archive);
    path_ = u"\\Data\\Korea.vma";
    holder_ = Remote().object();
    DalOpenParams params{};
    params.archivePath = path_.c_str();
    params.remoteAccessHolder = &holder_;
    params.keptFlag = 1;
    params.updatesEnabled = 1;
    params.limit = 0x200000;
    const int32_t r = ops_->Open(dal_, &params);
    opened_ = r == 1;
    return r;
  }
  // Reads the parcels the way the display does until `files` parcel files are there.
  bool ReadUntilFiles(const std::vector<ParcelId>& ids, int files) {
    for (int i = 0; i < 1000; ++i) {
      if (ops_->CountUpdateFiles(dal_) >= files) return true;
      ops_->ClearCache(dal_);
      for (const ParcelId& id : ids) {
        if (const uint8_t* b = ops_->GetParcelById(dal_, &id, nullptr, 1)) ops_->ReleaseParcel(dal_, b);
      }
      Sleep(10);
    }
    return false;
  }
  std::string Downloaded(const ParcelId& id) {
    std::vector<uint8_t> bytes;
    if (!vmawriter::ReadFile(env_.Native("Data/map/" + FileName(id)), &bytes)) return "(none)";
    return AsString(bytes);
  }

  std::unique_ptr<tovira_test::TestServer> server_;
  std::unique_ptr<Ra> ra_;
  ModuleInterface* holder_ = nullptr;
  bool opened_ = false;
};

TEST_F(MapUpdateServerTest, AnswersTheDateAndExactlyTheHeldRequestedParcels) {
  const std::vector<uint8_t> seoul = BlockOf(dalfix::SeoulBlock());
  const std::vector<uint8_t> jeju = BlockOf(dalfix::JejuBlock());
  Hold(kSeoul, seoul, vmawriter::PackStamp(2024, 1, 1, 0, 0));  // the file's own stamp is not sent
  Hold(kJeju, jeju);
  // Not parcel files of West: a work file, and a file too short for its head.
  ASSERT_TRUE(vmawriter::WriteFile(env_.Native("Server/7_0_0_1_1_0_0.tmp"), vmawriter::ParcelFile(1, 1, jeju)));
  const ParcelId kShort{7, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(vmawriter::WriteFile(env_.Native("Server/" + FileName(kShort)), {1, 2, 3, 4, 5, 6, 7}));
  Serve();

  const std::string date = Ask(std::string("MUP01") + std::string(5, '\0'));
  ASSERT_EQ(date.size(), 18u);
  EXPECT_EQ(date.substr(0, 6), std::string("MUP01\0", 6));
  EXPECT_EQ(Le32At(date, 6), kServerDate);
  EXPECT_EQ(Le32At(date, 10), kGeneration);

  struct Case {
    const char* what;
    std::string body;
    std::vector<std::pair<ParcelId, const std::vector<uint8_t>*>> answered;
  };
  const Case cases[] = {
      {"both held, in request order", DownloadBody({kJeju, kSeoul}), {{kJeju, &jeju}, {kSeoul, &seoul}}},
      {"one held, one not", DownloadBody({kWest, kSeoul}), {{kSeoul, &seoul}}},
      {"an id asked twice", DownloadBody({kSeoul, kSeoul}), {{kSeoul, &seoul}}},
      {"none held (work file, short file)", DownloadBody({kWest, kShort}), {}},
      {"no id", DownloadBody({}), {}},
      {"more ids stated than sent", DownloadBody({kSeoul, kJeju}, 3), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string r = Ask(c.body);
    std::string expected = std::string("MUP02\0", 6);
    expected.push_back(static_cast<char>(c.answered.size()));
    expected.push_back('\0');
    ASSERT_GE(r.size(), 20u);
    EXPECT_EQ(r.substr(0, 8), expected);
    EXPECT_EQ(Le32At(r, 8), kServerDate);
    EXPECT_EQ(Le32At(r, 12), kGeneration);
    EXPECT_EQ(r.substr(16, 4), std::string(4, '\0'));
    std::string entries;
    std::string data;
    for (const auto& [id, block] : c.answered) {
      entries += IdBytes(id);
      for (int i = 0; i < 4; ++i) entries.push_back(static_cast<char>(block->size() >> (8 * i)));
      data += AsString(*block);
    }
    EXPECT_EQ(r.substr(20), entries + data);
  }
}

// Through Tessel's worker: what it writes is byte for byte the server's file (the
// reply's date is the files' stamp); an id the server lacks gets no file.
TEST_F(MapUpdateServerTest, TheWorkerWritesTheServersParcelFiles) {
  const std::vector<uint8_t> seoul = BlockOf(HeavyBlock(2, 300, 1));
  const std::vector<uint8_t> jeju = BlockOf(dalfix::SeoulBlock());
  Hold(kSeoul, seoul);
  Hold(kJeju, jeju);
  Serve();
  ASSERT_EQ(OpenWithUpdates(dalfix::BuildOrDie(dalfix::BaseMap()).bytes), 1);
  ASSERT_TRUE(ReadUntilFiles({kSeoul, kJeju, kWest}, 2));
  EXPECT_EQ(Downloaded(kSeoul), AsString(vmawriter::ParcelFile(kServerDate, kGeneration, seoul)));
  EXPECT_EQ(Downloaded(kJeju), AsString(vmawriter::ParcelFile(kServerDate, kGeneration, jeju)));
  EXPECT_EQ(Downloaded(kWest), "(none)");
  // The cache reads the downloaded block in place of the archive's.
  ops_->ClearCache(dal_);
  const uint8_t* b = ops_->GetParcelById(dal_, &kSeoul, nullptr, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::memcmp(b, seoul.data(), seoul.size()), 0);
  ops_->ReleaseParcel(dal_, b);
}

// The build's sample server folder: the update is newer than every parcel of the
// sample map, each changed parcel keeps the old block's features and adds to them,
// and the worker takes the files in place of the sample map's parcels.
TEST_F(MapUpdateServerTest, TheSampleUpdateIsNewerThanTheSampleMapAndIsTaken) {
  std::string error;
  ASSERT_TRUE(server_->LoadSample(kSampleServer, &error)) << error;
  tovira_test::MapUpdateService sample;
  ASSERT_TRUE(tovira_test::MapUpdateServiceFromFolder(kSampleServer + "/mapupdate", &sample, &error)) << error;
  EXPECT_EQ(sample.generation, 10000u);
  const std::string date = Ask(std::string("MUP01") + std::string(5, '\0'));
  ASSERT_EQ(date.size(), 18u);
  EXPECT_EQ(Le32At(date, 6), sample.date);
  EXPECT_EQ(Le32At(date, 10), 10000u);

  std::vector<uint8_t> archive;
  ASSERT_TRUE(vmawriter::ReadFile(std::string(TOVIRA_DATA_DIR) + "/Korea.vma", &archive));
  json map;
  ASSERT_TRUE(vmawriter::Dump(archive, {}, &map, &error)) << error;
  int y = 0, mo = 0, d = 0, h = 0;
  ASSERT_EQ(std::sscanf(map["date"].get<std::string>().c_str(), "%d/%d/%d/%d", &y, &mo, &d, &h), 4);
  const uint32_t mapStamp = vmawriter::PackStamp(y, mo, d, h, 0);
  std::map<std::string, json> oldBlocks;  // by file name
  for (const json& level : map["levels"]) {
    for (const json& p : level["parcels"]) {
      EXPECT_LT(p.value("stamp", mapStamp), sample.date) << p["cell"];
      const json& c = p["cell"];
      const ParcelId id{level["level"].get<uint8_t>(), c[0].get<uint8_t>(), c[1].get<uint8_t>(), c[2].get<uint8_t>(),
                        c[3].get<uint8_t>(),           c[4].get<uint8_t>(), c[5].get<uint8_t>()};
      oldBlocks[FileName(id)] = p["block"];
    }
  }

  std::vector<ParcelId> changed;
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(kSampleServer + "/mapupdate")) {
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    ASSERT_EQ(oldBlocks.count(name), 1u) << "not a parcel of the sample map";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(vmawriter::ReadFile(e.path().string(), &bytes));
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(dalfix::Get32(bytes.data()), sample.date);
    json updated;
    ASSERT_TRUE(vmawriter::DumpBlock(bytes.data() + 8, static_cast<uint32_t>(bytes.size() - 8), map.value("flags", 0u),
                                     &updated, &error))
        << error;
    // Every old feature is still there, in its slot and order; something was added.
    const json& old = oldBlocks[name];
    size_t added = 0;
    ASSERT_GE(updated["layers"].size(), old["layers"].size());
    for (size_t slot = 0; slot < updated["layers"].size(); ++slot) {
      const json& n = updated["layers"][slot];
      const json o = slot < old["layers"].size() ? old["layers"][slot] : json();
      if (o.is_null()) {
        if (!n.is_null()) ++added;
        continue;
      }
      ASSERT_FALSE(n.is_null()) << slot;
      EXPECT_EQ(n["class"], o["class"]) << slot;
      for (size_t g = 0; g < o["groups"].size(); ++g) {
        const json& of = o["groups"][g]["features"];
        const json& nf = n["groups"][g]["features"];
        ASSERT_GE(nf.size(), of.size()) << slot;
        for (size_t f = 0; f < of.size(); ++f) EXPECT_EQ(nf[f], of[f]) << slot << "/" << f;
        added += nf.size() - of.size();
      }
    }
    EXPECT_GT(added, 0u);
    unsigned v[7];
    ASSERT_EQ(std::sscanf(name.c_str(), "%u_%u_%u_%u_%u_%u_%u.pc", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]), 7);
    const ParcelId id{static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
                      static_cast<uint8_t>(v[3]), static_cast<uint8_t>(v[4]), static_cast<uint8_t>(v[5]),
                      static_cast<uint8_t>(v[6])};
    changed.push_back(id);
    files[name] = AsString(bytes);
  }
  EXPECT_GE(changed.size(), 2u);
  EXPECT_LE(changed.size(), 3u);

  ASSERT_EQ(OpenWithUpdates(archive), 1);
  ASSERT_TRUE(ReadUntilFiles(changed, static_cast<int>(changed.size())));
  for (const ParcelId& id : changed) EXPECT_EQ(Downloaded(id), files[FileName(id)]) << FileName(id);
}

// The server program started on the build's sample folder, as the sample setup runs
// it, answers the map update service; a sample folder whose "mapupdate" holds no
// parcel file is refused.
TEST_F(MapUpdateServerTest, TheServerProgramServesTheSampleFolder) {
  tovira_test::MapUpdateService sample;
  std::string error;
  ASSERT_TRUE(tovira_test::MapUpdateServiceFromFolder(kSampleServer + "/mapupdate", &sample, &error)) << error;
  std::vector<ParcelId> held;
  for (const auto& e : std::filesystem::directory_iterator(kSampleServer + "/mapupdate")) {
    unsigned v[7];
    ASSERT_EQ(std::sscanf(e.path().filename().c_str(), "%u_%u_%u_%u_%u_%u_%u.pc", &v[0], &v[1], &v[2], &v[3], &v[4],
                          &v[5], &v[6]),
              7);
    held.push_back({static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
                    static_cast<uint8_t>(v[3]), static_cast<uint8_t>(v[4]), static_cast<uint8_t>(v[5]),
                    static_cast<uint8_t>(v[6])});
  }

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> args = {std::string(TOVIRA_TESTBIN_DIR) + "/tovira-testserver", "--sample", kSampleServer,
                                   "--lifetime-ms", "60000"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  FILE* out = fdopen(fds[0], "r");
  char line[64] = {};
  const int port = fgets(line, sizeof line, out) ? atoi(line) : 0;
  fclose(out);
  if (port > 0) {
    ASSERT_EQ(Remote().SetServer(u"127.0.0.1", port), 1);
    const std::string date = Ask(std::string("MUP01") + std::string(5, '\0'));
    EXPECT_EQ(date.size() >= 10 ? Le32At(date, 6) : 0u, sample.date);
    const std::string parcels = Ask(DownloadBody(held));
    EXPECT_EQ(parcels.size() >= 8 ? static_cast<size_t>(static_cast<uint8_t>(parcels[6])) : 0u, held.size());
  }
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_GT(port, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::filesystem::create_directories(env_.Native("Sample/mapupdate"));
  std::filesystem::copy_file(kSampleServer + "/accounts.json", env_.Native("Sample/accounts.json"));
  ASSERT_TRUE(vmawriter::WriteFile(env_.Native("Sample/mapupdate/7_0_0_bad.pc"), {1, 2, 3, 4, 5, 6, 7, 8, 9}));
  tovira_test::TestServer other;
  EXPECT_FALSE(other.LoadSample(env_.Native("Sample"), &error));
  EXPECT_NE(error.find("no parcel file"), std::string::npos) << error;
}

// A download killed at random moments: every parcel file is either absent or the
// whole file (a work file may stay behind).
TEST_F(MapUpdateServerTest, AKilledDownloadLeavesEachParcelFileAbsentOrWhole) {
  // 16 parcels of a level-7 grid, each with a block of some ten thousand vertices.
  json map = dalfix::BaseMap();
  json& parcels = map["levels"][1]["parcels"];
  parcels = json::array();
  std::vector<ParcelId> ids;
  std::map<std::string, std::string> whole;  // by file name
  for (uint8_t k = 0; k < 16; ++k) {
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
    const std::vector<uint8_t> block = BlockOf(HeavyBlock(6, 2000, k));
    Hold(id, block);
    whole[FileName(id)] = AsString(vmawriter::ParcelFile(kServerDate, kGeneration, block));
  }
  Serve();
  const std::vector<uint8_t> archive = dalfix::BuildOrDie(map).bytes;

  // A child downloads all of them: 0 once every file is there.
  const auto download = [&] {
    const pid_t pid = fork();
    if (pid == 0) {
      const bool done = OpenWithUpdates(archive) == 1 && ReadUntilFiles(ids, static_cast<int>(ids.size()));
      _exit(done ? 0 : 1);
    }
    return pid;
  };
  const auto check = [&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(env_.Native("Data/map"), ec)) {
      const std::string name = e.path().filename().string();
      if (e.path().extension() == ".tmp") continue;
      ASSERT_EQ(whole.count(name), 1u) << name;
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(vmawriter::ReadFile(e.path().string(), &bytes));
      EXPECT_TRUE(AsString(bytes) == whole[name]) << name << ": " << bytes.size() << " bytes";
    }
    std::filesystem::remove_all(env_.Native("Data/map"));
    std::filesystem::create_directories(env_.Native("Data/map"));
  };

  // The moments are counted from the download's request reaching the server; one
  // whole download sets their range (the rest of its run).
  using std::chrono::microseconds;
  const auto downloadRequested = [this] {
    const auto asked = [this] {
      size_t n = 0;
      for (const auto& r : server_->Requests()) n += r.message == "MUP02";
      return n;
    };
    const size_t before = asked();
    for (int i = 0; i < 20000 && asked() == before; ++i) std::this_thread::sleep_for(microseconds(500));
  };
  const pid_t first = download();
  downloadRequested();
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  const int64_t span = std::chrono::duration_cast<microseconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(env_.Native("Data/map"))) {
    files += e.path().extension() == ".pc";
  }
  EXPECT_EQ(files, ids.size());
  check();

  std::mt19937 random(20261217);
  std::uniform_int_distribution<int64_t> moment(0, span);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const pid_t pid = download();
    downloadRequested();
    std::this_thread::sleep_for(microseconds(moment(random)));
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    check();
  }
}

}  // namespace
