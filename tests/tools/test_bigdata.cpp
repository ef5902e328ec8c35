// The country-sized data set's generator at a tiny size: every file it writes opens
// with the real readers through ZEF's and Tessel's tables and holds what was asked
// for, and the same seed writes the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "include/TesselApi.h"
#include "include/ZefApi.h"
#include "include/ZefRecords.h"
#include "tests/support/DeviceTree.h"
#include "tests/support/ModuleLibrary.h"
#include "tools/bigdata/BigData.h"

namespace {

// Later checks rest on these numbers: 12 memos make id 13 the first missing one, and 2 camera
// files of 25 records make 50 cameras.
bigdata::Sizes Tiny() {
  bigdata::Sizes s;
  s.places = 400;
  s.addresses = 3000;
  s.memos = 12;
  s.cameraFiles = 2;
  s.cameraRecords = 25;
  s.mapShare = 0.003;
  return s;
}

// Runs built here differ in seed and root alone, so a difference in output comes from those. SetUp
// adds the ZEF module itself.
bigdata::Options OptionsFor(const std::string& root, uint32_t seed) {
  bigdata::Options o;
  o.sizes = Tiny();
  o.seed = seed;
  o.root = root;
  o.mapTemplate = TOVIRA_TESTBIN_DIR "/bigdata_sample_map.json";
  o.denseTemplate = TOVIRA_TESTBIN_DIR "/bigdata_district_map.json";
  return o;
}

// A file that cannot be opened reads as empty. Two missing files would therefore compare equal,
// but the seed test also demands a difference from the other seed.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Map units are 1/360000 of a degree: 124 degrees give 44640000. The fraction is cut off.
constexpr int32_t Units(double degrees) { return static_cast<int32_t>(degrees * 360000.0); }

// Each test gets a fresh device tree with a data set generated from seed 7.
class BigDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The generator is handed this module, so a failed load must stop the test first.
    ASSERT_TRUE(zef_.ok());
    bigdata::Options o = OptionsFor(tree_.Native(""), 7);
    o.zef = zef_.ops();
    o.zefModule = zef_.module();
    std::string error;
    ASSERT_TRUE(bigdata::Generate(o, &report_, &error)) << error;
  }
  ZefModule* m() { return zef_.module(); }
  const ZefOps* z() { return zef_.ops(); }

  // Must stay before zef_, whose initialiser takes tree_; the library is then also destroyed
  // before its tree.
  DeviceTree tree_;
  ModuleLibrary<ZefModule, ZefOps> zef_{tree_, "ZEF.so"};
  std::vector<bigdata::FileReport> report_;
};

TEST_F(BigDataTest, SearchDataOpensAndFindsTheGeneratedPlacesAndAddresses) {
  ZefPoiDb* db = z()->OpenPoiDatabase(m(), u"\\Data\\Korea.vpi", u"\\Data\\Korea.vpd");
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(z()->GetCategoryGroupCount(m(), db), 6);
  // Brand names with a branch: the name search finds them and the record is whole.
  int32_t kind = 0, loaded = 0, total = 0;
  ASSERT_EQ(z()->SearchPoiByName(m(), db, 0, u"스타벅스", &kind, &loaded, &total, 30), 1);
  EXPECT_GT(total, 0);
  ASSERT_EQ(z()->FirstPoiResult(m(), db, kind), 1);
  PoiRecord poi{};
  ASSERT_EQ(z()->GetPoiResult(m(), db, &poi, kind), 1);
  // rfind from position 0 tests the start of the name and nothing further on.
  EXPECT_EQ(std::u16string(poi.name).rfind(u"스타벅스 ", 0), 0u) << "a brand, a space, the branch";
  EXPECT_EQ(poi.categoryCode, 40101);
  // x lies between 44640000 and 47520000, y between 11880000 and 13932000. The ranges do not meet,
  // so swapped coordinates fail too.
  EXPECT_TRUE(poi.x > Units(124) && poi.x < Units(132) && poi.y > Units(33) && poi.y < Units(38.7));
  z()->ClosePoiDatabase(m(), db);

  ZefDetailDb* detail = z()->OpenPoiDetailDatabase(m(), u"\\Data\\Korea.vdd");
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(z()->GetDetailCategoryGroupCount(m(), detail), 6);
  z()->ClosePoiDetailDatabase(m(), detail);

  // The address tree: the 17 provinces, each with its districts and towns.
  ZefAddressDb* address = z()->OpenAddressDatabase(m(), u"\\Data\\Korea.vad");
  ASSERT_NE(address, nullptr);
  // Each list's items by initial-consonant group; entering takes the first item.
  auto listed = [&] {
    // Adds up the 19 initial-consonant groups; a missing table counts as an empty list.
    const AddressGroupTable* table = z()->GetAddressGroupTable(m(), address);
    int n = 0;
    for (int g = 0; table != nullptr && g < 19; ++g) n += table->entries[g].count;
    return n;
  };
  // Entering item 0 three times goes down the tree: 17 provinces at level 1, 6 districts of the
  // first province at level 2, 3 towns of its first district at level 3.
  for (int level = 1; level <= 3; ++level) {
    ASSERT_EQ(z()->EnterAddressItem(m(), address, 0), 1) << level;
    ASSERT_EQ(z()->GetAddressLevel(m(), address), level);
    EXPECT_EQ(listed(), level == 1 ? 17 : level == 2 ? 6 : 3) << level;  // 강원도 first: six districts
  }
  z()->CloseAddressDatabase(m(), address);
}

TEST_F(BigDataTest, UserContentReadsBackWhole) {
  ZefMemoStore* store = z()->OpenMemoStore(m(), u"\\UserData\\Memo\\Memo.bin");
  ASSERT_NE(store, nullptr);
  // The first, a middle and the last of Tiny's 12 memos; id 13 below is just past the end.
  for (uint32_t id : {1u, 6u, 12u}) {
    MemoRecordBuffer out{};
    ASSERT_EQ(z()->ReadMemo(m(), store, id, &out), 1) << id;
    ASSERT_GE(out.record.pictureCount, 1) << id;
    for (int i = 0; i < out.record.pictureCount; ++i) {
      ASSERT_NE(out.images[i], nullptr);
      ASSERT_GT(out.record.imageSize[i], 1000u);
      EXPECT_EQ(out.images[i][0], 0xFF);  // a JPEG
      EXPECT_EQ(out.images[i][1], 0xD8);
    }
    // The caller owns the arrays ReadMemo fills. All five slots can be freed, as out starts zeroed
    // and delete[] ignores null.
    for (int i = 0; i < 5; ++i) {
      delete[] out.images[i];
      delete[] out.thumbs[i];
    }
  }
  MemoRecordBuffer none{};
  EXPECT_EQ(z()->ReadMemo(m(), store, 13, &none), 0);
  z()->CloseMemoStore(m(), store);

  // The history lists at their limits.
  ZefHistoryList* recent = z()->OpenRecentList(m(), u"\\UserData\\RecentData.bin");
  ZefHistoryList* input = z()->OpenInputHistory(m(), u"\\UserData\\InputHistory.bin");
  ZefHistoryList* places = z()->OpenPlaceList(m(), u"\\UserData\\PlaceList.bin");
  ASSERT_NE(recent, nullptr);
  ASSERT_NE(input, nullptr);
  ASSERT_NE(places, nullptr);
  EXPECT_EQ(z()->GetHistoryCount(m(), recent), 40);
  EXPECT_EQ(z()->GetHistoryCount(m(), input), 20);
  EXPECT_EQ(z()->GetHistoryCount(m(), places), 20);
  z()->CloseRecentList(m(), recent);
  z()->CloseInputHistory(m(), input);
  z()->ClosePlaceList(m(), places);

  ZefCameraSet* cameras = z()->OpenCameraSet(m(), u"\\UserData\\Camera");
  ASSERT_NE(cameras, nullptr);
  EXPECT_EQ(z()->GetCameraFileCount(m(), cameras), 2 + 2) << "ours and the set's two own files";
  ZefCameraList* list = z()->ListAllCameras(m(), cameras, 0);
  ASSERT_NE(list, nullptr);
  // 2 files of 25 records; the set's own two files add no cameras.
  EXPECT_EQ(z()->GetCameraListCount(m(), list), 50);
  z()->FreeCameraList(m(), list);
  z()->CloseCameraSet(m(), cameras);
}

TEST_F(BigDataTest, MapArchiveHasLandParcelsAtEveryLevelAndNoneAtSea) {
  ModuleLibrary<ModuleInterface, DalOps> tessel(tree_, "Tessel.so");
  ASSERT_TRUE(tessel.ok());
  ModuleInterface* dal = reinterpret_cast<ModuleInterface*>(tessel.module());
  DalOpenParams params{};
  params.archivePath = u"\\Data\\Korea.vma";
  params.limit = 0x200000;
  ASSERT_EQ(tessel.ops()->Open(dal, &params), 1);
  // Seoul is filled first at every level; the Yellow Sea never is.
  for (int level = 2; level <= 7; ++level) {
    const MapPoint seoul{Units(126.978), Units(37.566)}, sea{Units(125.0), Units(36.0)};
    MapRect bounds{};
    ParcelId id{};
    const uint8_t* block = tessel.ops()->GetParcelAt(dal, level, &seoul, &bounds, &id, 1);
    EXPECT_NE(block, nullptr) << "level " << level;
    // A block that was handed out goes back before the archive is closed.
    if (block != nullptr) tessel.ops()->ReleaseParcel(dal, block);
    // The sea is checked from level 5 up; for levels 2 to 4 nothing is claimed.
    if (level >= 5) {
      EXPECT_EQ(tessel.ops()->GetParcelAt(dal, level, &sea, &bounds, &id, 1), nullptr) << level;
    }
  }
  tessel.ops()->Close(dal);
}

// A station takes the places after it for its exits; one drawn among the last places
// must not name exits past the end of the list.
TEST(BigDataPlaces, EveryCountBuildsWhereverTheStationsFall) {
  DeviceTree tree;
  int withStations = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    bigdata::Options o;
    // Gives 3 to 7 places: seed 4 makes 7 and seed 5 makes 3. In a list this short a station lies
    // near the end wherever it falls.
    o.sizes.places = 3 + seed % 5;
    o.sizes.addresses = 10;
    o.seed = seed;
    o.root = tree.Native("s" + std::to_string(seed));
    std::vector<bigdata::FileReport> report;
    std::string error;
    ASSERT_TRUE(bigdata::Generate(o, &report, &error)) << "seed " << seed << ": " << error;
    // The data file holds the exits' names when a station was drawn.
    const std::string data = Slurp(o.root + "/Data/Korea.vpd");
    const std::u16string exit = u"번 출구";
    // The names are UTF-16 in the file, so the four units are looked for as 8 raw bytes.
    if (data.find(std::string(reinterpret_cast<const char*>(exit.data()), exit.size() * 2)) != std::string::npos) {
      ++withStations;
    }
  }
  // Without this the test could pass with no station drawn in any run.
  EXPECT_GT(withStations, 0) << "no seed drew a station";
}

TEST_F(BigDataTest, TheSameSeedWritesTheSameFilesAndAnotherSeedOthers) {
  // An empty report would let the loop below check nothing.
  ASSERT_FALSE(report_.empty());
  for (const bigdata::FileReport& f : report_) EXPECT_GT(f.bytes, 0u) << f.path;
  const std::string again = tree_.Native("again"), other = tree_.Native("other");
  std::vector<bigdata::FileReport> unused;
  std::string error;
  // Seed 7 again, in another folder: equal bytes show that the path does not leak into the
  // compared files.
  ASSERT_TRUE(bigdata::Generate(OptionsFor(again, 7), &unused, &error)) << error;
  ASSERT_TRUE(bigdata::Generate(OptionsFor(other, 8), &unused, &error)) << error;
  for (const char* file : {"Data/Korea.vpi", "Data/Korea.vpd", "Data/Korea.vdd", "Data/Korea.vad", "Data/Korea.vma",
                           "UserData/RecentData.bin", "UserData/Camera/Camera1.ucf"}) {
    const std::string first = Slurp(tree_.Native(file));
    EXPECT_EQ(first, Slurp(again + "/" + file)) << file;
    // Shows that the seed reaches this file and that it is not just missing or constant.
    EXPECT_NE(first, Slurp(other + "/" + file)) << file;
  }
}

}  // namespace
