// The archive rebuild from parcel files (slots 83, 84, 87), the parcel export (78) and
// the single-file merge (79), through Tessel's table on archives and parcel files the
// archive writer made; the expected archive is the writer's own build of the updated
// map, so a rebuild must match it byte for byte.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "ceplat/Fault.h"
#include "ceplat/System.h"
#include "tests/parceldata/DalFixture.h"

namespace {

using namespace dalfix;

constexpr ParcelId kFirst7{7, 0, 0, 1, 1, 0, 0};
constexpr ParcelId kSeoul{7, 0, 0, 1, 1, 1, 0};
constexpr ParcelId kJeju{7, 1, 1, 1, 1, 1, 1};
constexpr ParcelId kNoRecord{7, 0, 0, 1, 1, 0, 1};  // a cell of a directory block without a parcel

const uint32_t kOldStamp = vmawriter::PackStamp(2024, 5, 13, 9, 0);
const uint32_t kNewStamp = vmawriter::PackStamp(2024, 6, 2, 14, 30);
constexpr const char* kNewDate = "2024/06/02/14";

std::vector<int32_t> g_steps;
volatile int32_t g_cancel = 0;
size_t g_cancelOnCall = 0;  // sets the cancel flag at this progress call (1-based); 0 never

void Record(int32_t step) {
  g_steps.push_back(step);
  if (g_steps.size() == g_cancelOnCall) g_cancel = 1;
}

std::string PcName(const ParcelId& id) {
  char name[64];
  std::snprintf(name, sizeof name, "%d_%d_%d_%d_%d_%d_%d.pc", id.level, id.col1, id.row1, id.col2, id.row2, id.col3,
                id.row3);
  return name;
}

bool SameCell(const json& parcel, const ParcelId& id) {
  return parcel.at("cell") == json::array({id.col1, id.row1, id.col2, id.row2, id.col3, id.row3});
}

// The fixture map with every stamp written out (a new date must not move them) and a
// protection word the date does not decide, as the rebuild keeps an unenciphered one.
json BaseMap2() {
  json map = BaseMap();
  map["protection"] = 0;
  for (json& level : map["levels"]) {
    for (json& parcel : level["parcels"]) {
      if (!parcel.contains("stamp")) parcel["stamp"] = kOldStamp;
    }
  }
  return map;
}

// The map with one parcel's block, stamp and generation replaced and the new date.
json Updated(json map, const ParcelId& id, const json& block, uint32_t stamp, uint32_t generation,
             const char* date = kNewDate) {
  map["date"] = date;
  for (json& level : map["levels"]) {
    if (level["level"] != id.level) continue;
    for (json& parcel : level["parcels"]) {
      if (!SameCell(parcel, id)) continue;
      parcel["block"] = block;
      parcel["stamp"] = stamp;
      parcel["generation"] = generation;
    }
  }
  return map;
}

// The Seoul parcel with a new road: a larger block.
json NewSeoulBlock() {
  json block = SeoulBlock();
  block["layers"].push_back(Layer(4, false, "lines", json::array({Link(7, json::array({{0, 0}, {2400, 2400}}))})));
  return block;
}

std::vector<uint8_t> BlockBytes(const json& block) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(vmawriter::BuildBlock(block, 0, &bytes, &error)) << error;
  return bytes;
}

class ArchiveRebuildTest : public DalTest {
 protected:
  void SetUp() override {
    DalTest::SetUp();
    g_steps.clear();
    g_cancel = 0;
    g_cancelOnCall = 0;
  }
  void TearDown() override {
    ceplat::SetFreeSpaceForTest(-1);
    ceplat::SetFileFaultHook(nullptr, nullptr);
    DalTest::TearDown();
  }

  void PutParcel(const ParcelId& id, uint32_t stamp, uint32_t generation, const std::vector<uint8_t>& block,
                 const std::string& folder = "Data/map") {
    ASSERT_TRUE(
        vmawriter::WriteFile(env_.Native(folder + "/" + PcName(id)), vmawriter::ParcelFile(stamp, generation, block)));
  }
  std::vector<uint8_t> ReadData(const std::string& name) {
    std::vector<uint8_t> bytes;
    vmawriter::ReadFile(env_.Native("Data/" + name), &bytes);
    return bytes;
  }
  bool Exists(const std::string& relative) { return std::filesystem::exists(env_.Native(relative)); }
  int ParcelFiles() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(env_.Native("Data/map"))) {
      n += e.path().extension() == ".pc";
    }
    return n;
  }
  int32_t Apply() {
    ops_->SetProgressCallback(dal_, Record);
    return ops_->ApplyUpdates(dal_, &g_cancel);
  }
  // The block the module hands out for the parcel, copied.
  std::vector<uint8_t> Read(const ParcelId& id, uint32_t offset) {
    const uint8_t* block = ops_->GetParcelById(dal_, &id, nullptr, 0);
    if (!block) return {};
    std::vector<uint8_t> copy(block, block + ops_->GetCachedParcelSize(dal_, offset));
    ops_->ReleaseParcel(dal_, block);
    return copy;
  }
  static const vmawriter::ParcelPlace& Place(const vmawriter::Archive& a, const ParcelId& id) {
    for (const auto& p : a.parcels) {
      if (p.level == id.level && p.cell[0] == id.col1 && p.cell[1] == id.row1 && p.cell[2] == id.col2 &&
          p.cell[3] == id.row2 && p.cell[4] == id.col3 && p.cell[5] == id.row3) {
        return p;
      }
    }
    ADD_FAILURE() << "no such parcel";
    return a.parcels.front();
  }
};

void ExpectProgressShape(const std::vector<int32_t>& steps) {
  ASSERT_GE(steps.size(), 5u);
  EXPECT_EQ(steps[0], 1);
  EXPECT_EQ(steps[1], 5);
  EXPECT_EQ(steps[2], 10);
  EXPECT_EQ(steps[steps.size() - 2], 95);
  EXPECT_EQ(steps.back(), 100);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_LE(steps[i - 1], steps[i]) << "at " << i;
}

TEST_F(ArchiveRebuildTest, NewerParcelReplacesItsBlockAndMovesEveryLaterOne) {
  const json base = BaseMap2();
  const auto old = BuildOrDie(base);
  ASSERT_EQ(OpenBytes(old.bytes), 1);
  const json seoul = NewSeoulBlock();
  PutParcel(kSeoul, kNewStamp, 10050, BlockBytes(seoul));
  // Not newer, and another generation in the hundreds: neither is applied.
  PutParcel(kJeju, kOldStamp, 10200, BlockBytes(JejuBlock()));
  PutParcel(kFirst7, kNewStamp + 4, 10100, BlockBytes(Block(json::array())));
  const auto expected = BuildOrDie(Updated(base, kSeoul, seoul, kNewStamp, 10050));
  ASSERT_GT(Place(expected, kSeoul).size, Place(old, kSeoul).size);
  ASSERT_GT(Place(expected, kJeju).offset, Place(old, kJeju).offset);

  ASSERT_EQ(Apply(), 1);
  EXPECT_EQ(ReadData("Korea.vma"), expected.bytes);
  ExpectProgressShape(g_steps);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ReadData("Korea.vma").data()) + 64, 27),
            std::string("DATA_VERSION_") + kNewDate + '\0');

  // The module serves the new archive: the new block, the moved old one, the new date.
  EXPECT_EQ(ops_->GetDataVersion(dal_), 2024060214);
  EXPECT_EQ(Read(kSeoul, Place(expected, kSeoul).offset), BlockBytes(seoul));
  EXPECT_EQ(Read(kJeju, Place(expected, kJeju).offset), BlockBytes(JejuBlock()));
  EXPECT_EQ(ParcelFiles(), 0);
  EXPECT_FALSE(Exists("Data/_Korea.vma"));
  EXPECT_FALSE(Exists("Data/map/__korea.vma"));
  // The callback stays with the module for the next rebuild.
  PutParcel(kJeju, kNewStamp, 10200, BlockBytes(Block(json::array())));
  g_steps.clear();
  ASSERT_EQ(ops_->ApplyUpdates(dal_, nullptr), 1);
  EXPECT_EQ(g_steps.back(), 100);
}

// Directory records are kept in memory with the open archive: those read before a
// rebuild give way to the new archive's, where the blocks moved.
TEST_F(ArchiveRebuildTest, DirectoryRecordsReadBeforeARebuildAreNotServedAfterIt) {
  const json base = BaseMap2();
  const auto old = BuildOrDie(base);
  ASSERT_EQ(OpenBytes(old.bytes), 1);
  EXPECT_EQ(Read(kSeoul, Place(old, kSeoul).offset), BlockBytes(SeoulBlock()));
  EXPECT_EQ(Read(kJeju, Place(old, kJeju).offset), BlockBytes(JejuBlock()));
  ops_->ClearCache(dal_);
  const json seoul = NewSeoulBlock();
  PutParcel(kSeoul, kNewStamp, 10050, BlockBytes(seoul));
  const auto expected = BuildOrDie(Updated(base, kSeoul, seoul, kNewStamp, 10050));
  ASSERT_NE(Place(expected, kJeju).offset, Place(old, kJeju).offset);
  ASSERT_EQ(Apply(), 1);
  EXPECT_EQ(Read(kSeoul, Place(expected, kSeoul).offset), BlockBytes(seoul));
  EXPECT_EQ(Read(kJeju, Place(expected, kJeju).offset), BlockBytes(JejuBlock()));
}

// Three parcels at once: the first keeps its size, Seoul grows, Jeju (the last)
// shrinks; the newest of their stamps dates the archive.
TEST_F(ArchiveRebuildTest, SeveralParcelsMoveTheBlocksBetweenThem) {
  const json base = BaseMap2();
  ASSERT_EQ(OpenBytes(BuildOrDie(base).bytes), 1);
  const json first = Block(json::array()), jeju = Block(json::array()), seoul = NewSeoulBlock();
  const uint32_t newest = vmawriter::PackStamp(2025, 1, 31, 23, 59);
  PutParcel(kFirst7, kNewStamp, 10000, BlockBytes(first));
  PutParcel(kSeoul, kNewStamp + 4, 10099, BlockBytes(seoul));
  PutParcel(kJeju, newest, 10201, BlockBytes(jeju));
  json updated = Updated(base, kFirst7, first, kNewStamp, 10000, "2025/01/31/23");
  updated = Updated(updated, kSeoul, seoul, kNewStamp + 4, 10099, "2025/01/31/23");
  updated = Updated(updated, kJeju, jeju, newest, 10201, "2025/01/31/23");

  ASSERT_EQ(Apply(), 1);
  EXPECT_EQ(ReadData("Korea.vma"), BuildOrDie(updated).bytes);
  EXPECT_EQ(ops_->GetDataVersion(dal_), 2025013123);
  ExpectProgressShape(g_steps);
}

TEST_F(ArchiveRebuildTest, EncipheredArchiveGetsTheNewDatesWordAndOpens) {
  SetKeyBase(u"00112233445566778899AABBCCDDEEFF");
  vmacipher::KeyBase key{};
  ASSERT_TRUE(vmacipher::ParseKeyBase(u"00112233445566778899AABBCCDDEEFF", &key));
  json base = BaseMap2();
  base.erase("protection");
  base["enciphered"] = true;
  const auto old = BuildOrDie(base, key);
  ASSERT_EQ(OpenBytes(old.bytes), 1);
  PutParcel(kSeoul, kNewStamp, 10000, BlockBytes(NewSeoulBlock()));
  const auto expected = BuildOrDie(Updated(base, kSeoul, NewSeoulBlock(), kNewStamp, 10000), key);

  ASSERT_EQ(Apply(), 1);
  EXPECT_EQ(ReadData("Korea.vma"), expected.bytes);
  EXPECT_EQ(ops_->GetHeaderField112(dal_), vmacipher::ProtectionWord(vmacipher::DateTie(2024, 6, 2, 14), 1));
  EXPECT_EQ(Read(kSeoul, Place(expected, kSeoul).offset), BlockBytes(NewSeoulBlock()));
}

TEST_F(ArchiveRebuildTest, NoParcelFileMeansNoRebuildAndNoCallback) {
  ASSERT_EQ(OpenMap(BaseMap2()), 1);
  Write("map/1_0_0_0_0_0_0.tmp", {1, 2, 3});
  EXPECT_EQ(Apply(), 0);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_TRUE(Exists("Data/map/1_0_0_0_0_0_0.tmp"));
}

// Files that are never taken: the archive stays as it was, they are deleted, and the
// callback hears 1 and 100.
TEST_F(ArchiveRebuildTest, FilesNotTakenAreDeletedAndTheArchiveStays) {
  const std::vector<uint8_t> good = BlockBytes(NewSeoulBlock());
  struct Case {
    const char* what;
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> broken = vmawriter::ParcelFile(kNewStamp, 10000, good);
  broken.resize(broken.size() / 2);
  const Case cases[] = {
      {"stamp not newer", PcName(kSeoul), vmawriter::ParcelFile(kOldStamp, 10000, good)},
      {"other hundreds", PcName(kSeoul), vmawriter::ParcelFile(kNewStamp, 10100, good)},
      {"no record", PcName(kNoRecord), vmawriter::ParcelFile(kNewStamp, 10000, good)},
      {"broken block", PcName(kSeoul), broken},
      {"head only", PcName(kSeoul), vmawriter::ParcelFile(kNewStamp, 10000, {})},
      {"under 8 bytes", PcName(kSeoul), {1, 2, 3, 4, 5}},
      {"leading zero", "07_0_0_1_1_1_0.pc", vmawriter::ParcelFile(kNewStamp, 10000, good)},
      {"number over 255", "7_0_0_1_1_1_256.pc", vmawriter::ParcelFile(kNewStamp, 10000, good)},
      {"six numbers", "7_0_0_1_1_1.pc", vmawriter::ParcelFile(kNewStamp, 10000, good)},
  };
  const auto old = BuildOrDie(BaseMap2());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_steps.clear();
    ASSERT_EQ(OpenBytes(old.bytes), 1);
    Write("map/" + c.name, c.bytes);
    EXPECT_EQ(Apply(), 1);
    EXPECT_EQ(g_steps, (std::vector<int32_t>{1, 100}));
    EXPECT_EQ(ReadData("Korea.vma"), old.bytes);
    EXPECT_EQ(ParcelFiles(), 0);
    EXPECT_FALSE(Exists("Data/_Korea.vma"));
  }
}

TEST_F(ArchiveRebuildTest, BrokenLayoutWritesNothing) {
  const json faults[] = {{{"directoryAfterParcels", true}}, {{"overlapParcel", 3}}};
  for (const json& f : faults) {
    SCOPED_TRACE(f.dump());
    json map = BaseMap2();
    map["layoutFaults"] = f;
    const auto old = BuildOrDie(map);
    ASSERT_EQ(OpenBytes(old.bytes), 1);
    PutParcel(kSeoul, kNewStamp, 10000, BlockBytes(NewSeoulBlock()));
    g_steps.clear();
    EXPECT_EQ(Apply(), 0);
    EXPECT_EQ(g_steps.back(), -1);
    EXPECT_EQ(ReadData("Korea.vma"), old.bytes);
    EXPECT_FALSE(Exists("Data/_Korea.vma"));
    EXPECT_FALSE(Exists("Data/map/__korea.vma"));
    EXPECT_EQ(ParcelFiles(), 1);
  }
}

TEST_F(ArchiveRebuildTest, TooLittleFreeSpaceWritesNothing) {
  const auto old = BuildOrDie(BaseMap2());
  ASSERT_EQ(OpenBytes(old.bytes), 1);
  PutParcel(kSeoul, kNewStamp, 10000, BlockBytes(NewSeoulBlock()));
  ceplat::SetFreeSpaceForTest(static_cast<int64_t>(old.bytes.size()) * 109 / 100);
  EXPECT_EQ(Apply(), 0);
  EXPECT_EQ(g_steps, std::vector<int32_t>{-2});
  EXPECT_FALSE(Exists("Data/_Korea.vma"));
  EXPECT_FALSE(Exists("Data/map/__korea.vma"));
  EXPECT_EQ(ParcelFiles(), 1);
}

TEST_F(ArchiveRebuildTest, CancelDuringTheCopyKeepsTheArchiveAndLeavesTheWorkFileToTheRemoval) {
  const auto old = BuildOrDie(BaseMap2());
  ASSERT_EQ(OpenBytes(old.bytes), 1);
  PutParcel(kSeoul, kNewStamp, 10000, BlockBytes(NewSeoulBlock()));
  g_cancelOnCall = 5;  // 1, 5, 10, the first chunk's 10, then the copy's progress
  EXPECT_EQ(Apply(), 0);
  EXPECT_EQ(g_steps.back(), -1);
  EXPECT_EQ(ReadData("Korea.vma"), old.bytes);
  EXPECT_TRUE(Exists("Data/_Korea.vma"));
  EXPECT_EQ(ops_->GetDataVersion(dal_), 2024051309);

  ops_->RemoveUpdateFiles(dal_, 1);
  EXPECT_FALSE(Exists("Data/_Korea.vma"));
  EXPECT_FALSE(Exists("Data/map/__korea.vma"));
  EXPECT_EQ(ParcelFiles(), 1);
}

TEST_F(ArchiveRebuildTest, RemovalTakesTheDirectoryWorkFileUnderAnySpelling) {
  ASSERT_EQ(OpenMap(BaseMap2()), 1);
  Write("map/__KOREA.vma", {1});
  Write("_Korea.vma", {1});
  ops_->RemoveUpdateFiles(dal_, 1);
  EXPECT_FALSE(Exists("Data/map/__KOREA.vma"));
  EXPECT_FALSE(Exists("Data/_Korea.vma"));
}

// Readers go on through the rebuild: each read gives the old or the new block or
// null, and a block held across the re-open stays readable until it is released.
TEST_F(ArchiveRebuildTest, ReadersSeeOldOrNewBlocksThroughTheManagerSwap) {
  const json base = BaseMap2();
  const auto old = BuildOrDie(base);
  ASSERT_EQ(OpenBytes(old.bytes), 1);
  const std::vector<uint8_t> oldSeoul = BlockBytes(SeoulBlock()), newSeoul = BlockBytes(NewSeoulBlock());
  const std::vector<uint8_t> jeju = BlockBytes(JejuBlock());
  PutParcel(kSeoul, kNewStamp, 10000, newSeoul);

  const uint8_t* held = ops_->GetParcelById(dal_, &kJeju, nullptr, 0);
  ASSERT_NE(held, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, reads{0};
  std::thread reader([&] {
    while (!stop.load() || reads.load() < 50) {
      const uint8_t* b = ops_->GetParcelById(dal_, &kSeoul, nullptr, 0);
      if (b) {
        const bool isOld = std::memcmp(b, oldSeoul.data(), oldSeoul.size()) == 0;
        const bool isNew = std::memcmp(b, newSeoul.data(), oldSeoul.size()) == 0;
        if (!isOld && !isNew) ++wrong;
        ops_->ReleaseParcel(dal_, b);
      }
      ++reads;
    }
  });
  EXPECT_EQ(Apply(), 1);
  stop = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(std::vector<uint8_t>(held, held + jeju.size()), jeju);
  ops_->ReleaseParcel(dal_, held);
  EXPECT_EQ(ops_->GetCacheStatistics(dal_, 2), 0);
  EXPECT_EQ(Read(kSeoul, Place(BuildOrDie(Updated(base, kSeoul, NewSeoulBlock(), kNewStamp, 10000)), kSeoul).offset),
            newSeoul);
}

TEST_F(ArchiveRebuildTest, ExportedParcelIsReadInPlaceOfTheArchivesBlock) {
  const auto archive = BuildOrDie(BaseMap2());
  ASSERT_EQ(OpenBytes(archive.bytes), 1);
  const auto& jeju = Place(archive, kJeju);
  // Jeju's bytes exported as the Seoul parcel: the cache then serves them for Seoul.
  ASSERT_EQ(ops_->ExportParcel(dal_, &kSeoul, jeju.offset, jeju.size, kNewStamp, u"\\Data\\map"), 1);
  const std::vector<uint8_t> jejuBlock = BlockBytes(JejuBlock());
  EXPECT_EQ(ReadData("map/" + PcName(kSeoul)), vmawriter::ParcelFile(kNewStamp, 10000, jejuBlock));
  EXPECT_EQ(Read(kSeoul, Place(archive, kSeoul).offset), jejuBlock);

  // Without a record the head's generation is 0; bytes outside the archive are refused.
  ASSERT_EQ(ops_->ExportParcel(dal_, &kNoRecord, jeju.offset, jeju.size, kNewStamp, u"\\Data\\map\\"), 1);
  EXPECT_EQ(ReadData("map/" + PcName(kNoRecord)), vmawriter::ParcelFile(kNewStamp, 0, jejuBlock));
  EXPECT_EQ(ops_->ExportParcel(dal_, &kFirst7, jeju.offset, static_cast<uint32_t>(archive.bytes.size()), kNewStamp,
                               u"\\Data\\map"),
            0);
  EXPECT_FALSE(Exists("Data/map/" + PcName(kFirst7)));
}

TEST_F(ArchiveRebuildTest, SingleFileMergeBuildsTheNewArchiveInTheGivenFolder) {
  const json base = BaseMap2();
  const auto old = BuildOrDie(base);
  ASSERT_EQ(OpenBytes(old.bytes), 1);
  std::filesystem::create_directories(env_.Native("Work/map"));
  const auto& seoul = Place(old, kSeoul);
  const uint32_t offsetSize[2] = {seoul.offset, seoul.size};
  PutParcel(kSeoul, kNewStamp, 10000, BlockBytes(NewSeoulBlock()), "Work/map");
  const auto expected = BuildOrDie(Updated(base, kSeoul, NewSeoulBlock(), kNewStamp, 10000));

  EXPECT_EQ(ops_->ApplyUpdateFile(dal_, &kSeoul, offsetSize, u"\\Work", &g_cancel), 1);
  std::vector<uint8_t> built;
  ASSERT_TRUE(vmawriter::ReadFile(env_.Native("Work/_Korea.vma"), &built));
  EXPECT_EQ(built, expected.bytes);
  EXPECT_EQ(ReadData("Korea.vma"), old.bytes);

  // Failures answer 0: no folder, a record that is not the one given, a failing merge.
  const uint32_t wrong[2] = {seoul.offset + 2, seoul.size};
  EXPECT_EQ(ops_->ApplyUpdateFile(dal_, &kSeoul, offsetSize, u"", nullptr), 0);
  EXPECT_EQ(ops_->ApplyUpdateFile(dal_, &kSeoul, wrong, u"\\Work", nullptr), 0);
  g_cancel = 1;
  EXPECT_EQ(ops_->ApplyUpdateFile(dal_, &kSeoul, offsetSize, u"\\Work", &g_cancel), 0);
  json broken = base;
  broken["layoutFaults"] = {{"directoryAfterParcels", true}};
  ASSERT_EQ(OpenBytes(BuildOrDie(broken).bytes), 1);
  EXPECT_EQ(ops_->ApplyUpdateFile(dal_, &kSeoul, nullptr, u"\\Work", nullptr), 0);
}

// ---- crash safety

// The hook of a child: fail file step `k`, or end the process once `k` steps passed.
struct StepPlan {
  int k = 0;
  bool end = false;
  int steps = 0;
  static bool Hook(ceplat::FileStep, void* context) {
    auto* plan = static_cast<StepPlan*>(context);
    ++plan->steps;
    if (plan->end && plan->steps > plan->k) _exit(70);
    return plan->end || plan->steps != plan->k;
  }
};

class RebuildCrashTest : public ArchiveRebuildTest {
 protected:
  // Lays out the old archive and its parcel file again, and opens it.
  void Reset(const std::vector<uint8_t>& archive, const std::vector<uint8_t>& block) {
    Write("Korea.vma", archive);
    PutParcel(kSeoul, kNewStamp, 10000, block);
    ASSERT_EQ(OpenArchive(dal_, path_.c_str()), 1);
  }
  // What a child left: the old or the new archive, which opens; the removal at the
  // next open leaves no work file.
  void ExpectOneOfTwo(const std::vector<uint8_t>& old, const std::vector<uint8_t>& finished) {
    const std::vector<uint8_t> now = ReadData("Korea.vma");
    EXPECT_TRUE(now == old || now == finished) << "an archive of " << now.size() << " bytes";
    ASSERT_EQ(OpenArchive(dal_, path_.c_str()), 1);
    ops_->RemoveUpdateFiles(dal_, 1);
    EXPECT_FALSE(Exists("Data/_Korea.vma"));
    EXPECT_FALSE(Exists("Data/map/__korea.vma"));
  }
  // Runs the rebuild in a child; its exit status: 70 ended by the plan, else 0 or 1
  // for the rebuild's result, plus 10 when the rebuild ran out before the plan's step.
  int Child(StepPlan plan) {
    const pid_t pid = fork();
    if (pid == 0) {
      ceplat::SetFileFaultHook(&StepPlan::Hook, &plan);
      const int32_t r = ops_->ApplyUpdates(dal_, nullptr);
      const bool reached = plan.end ? plan.steps > plan.k : plan.steps >= plan.k;
      _exit((r == 1 ? 0 : 1) + (reached ? 0 : 10));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
};

TEST_F(RebuildCrashTest, EveryFileStepFailingOrEndingTheProcessLeavesOneOfTheTwoArchives) {
  const json base = BaseMap2();
  const auto old = BuildOrDie(base);
  const std::vector<uint8_t> block = BlockBytes(NewSeoulBlock());
  const auto finished = BuildOrDie(Updated(base, kSeoul, NewSeoulBlock(), kNewStamp, 10000));
  ASSERT_EQ(OpenBytes(old.bytes), 1);
  for (const bool end : {false, true}) {
    bool completed = false;
    for (int k = 1; k < 1000 && !completed; ++k) {
      SCOPED_TRACE(testing::Message() << (end ? "end after step " : "fail step ") << k);
      Reset(old.bytes, block);
      const int status = Child(StepPlan{k, end});
      ASSERT_TRUE(WIFEXITED(status));
      const int code = WEXITSTATUS(status);
      if (end) ASSERT_TRUE(code == 70 || code == 10) << code;
      completed = code >= 10 && code != 70;
      ExpectOneOfTwo(old.bytes, finished.bytes);
    }
    EXPECT_TRUE(completed);
  }
}

// An archive of several copy chunks: unused bytes behind the last parcel block are
// copied as they are.
std::vector<uint8_t> WithTail(std::vector<uint8_t> archive) {
  const size_t size = archive.size();
  archive.resize(size + 6500000);
  for (size_t i = 0; i < archive.size() - size; ++i) archive[size + i] = static_cast<uint8_t>(i * 131 >> 3);
  return archive;
}

TEST_F(RebuildCrashTest, KilledAtRandomMomentsLeavesOneOfTheTwoArchives) {
  const json base = BaseMap2();
  const std::vector<uint8_t> old = WithTail(BuildOrDie(base).bytes);
  const std::vector<uint8_t> block = BlockBytes(NewSeoulBlock());
  const auto finished = WithTail(BuildOrDie(Updated(base, kSeoul, NewSeoulBlock(), kNewStamp, 10000)).bytes);
  ASSERT_EQ(OpenBytes(old), 1);

  // One whole rebuild sets the range of the moments.
  Reset(old, block);
  const auto start = std::chrono::steady_clock::now();
  const int whole = Child(StepPlan{1 << 30, true});
  ASSERT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 10);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(ReadData("Korea.vma"), finished);
  ExpectOneOfTwo(old, finished);

  std::mt19937 random(20261217);
  std::uniform_int_distribution<int64_t> moment(0, span.count());
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    Reset(old, block);
    const pid_t pid = fork();
    if (pid == 0) _exit(ops_->ApplyUpdates(dal_, nullptr) == 1 ? 0 : 1);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ExpectOneOfTwo(old, finished);
  }
}

}  // namespace
