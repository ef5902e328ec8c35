// The parcel cache through Tessel's table: locks, limits, memory mode, parcel files
// over the archive, broken blocks, exhausted memory, threads, and the private heap.
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "ceplat/System.h"
#include "ceplat/Vmem.h"
#include "tests/parceldata/DalFixture.h"
#include "tests/support/TestConsole.h"

namespace {

using dalfix::DalTest;
using dalfix::json;

const ParcelId kSeoul{7, 0, 0, 1, 1, 1, 0};
// Differs from kSeoul in the sixth number alone, one less: the cell that the neighbour lookup
// finds in direction 6.
const ParcelId kWest{7, 0, 0, 1, 1, 0, 0};
const ParcelId kJeju{7, 1, 1, 1, 1, 1, 1};

bool EndsWith(const std::u16string& s, const std::u16string& tail) {
  // The length is compared first, since the unsigned subtraction would wrap for a text shorter
  // than the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

size_t CountEnding(const std::vector<std::u16string>& texts, const std::u16string& tail) {
  size_t n = 0;
  // The comparison adds 1 for a match and 0 otherwise. Tails are used because console texts can
  // carry a varying front part.
  for (const auto& t : texts) n += EndsWith(t, tail);
  return n;
}

// A block of about `kilobytes` KB (a multiple of 100): line features carrying
// 2-byte items.
json BigBlock(int kilobytes) {
  json items = json::array();
  // 51200 items of 2 bytes make 102400 bytes, or 100 KB, for each link.
  for (int i = 0; i < 100 * 512; ++i) items.push_back(i & 0xFFFF);
  json link = dalfix::Link(1, json::array({{0, 0}, {10, 10}}));
  link["items2"] = items;
  json links = json::array();
  // One link per 100 KB, so 600 gives six. The division drops any remainder: 250 would give two
  // links, not two and a half.
  for (int k = 0; k < kilobytes / 100; ++k) links.push_back(link);
  return dalfix::Block(json::array({dalfix::Layer(3, false, "lines", links)}));
}

class DalCache : public DalTest {
 protected:
  // Each result that is not null holds one lock, which the test must give back with ReleaseParcel.
  // The rectangle may be left out.
  const uint8_t* Get(const ParcelId& id, MapRect* r = nullptr) { return ops_->GetParcelById(dal_, &id, r, 1); }
  // Counts locks, not parcels: one parcel fetched twice adds 2 here and 1 to Count.
  int32_t Locks() { return ops_->GetCacheStatistics(dal_, 2); }
  int32_t Count() { return ops_->GetCacheStatistics(dal_, 1); }

  TestConsole console_;
};

TEST_F(DalCache, BlocksAreTheWritersBytesAndLockTwice) {
  const vmawriter::Archive a = dalfix::BuildOrDie(dalfix::BaseMap());
  ASSERT_EQ(OpenBytes(a.bytes), 1);
  // The writer lists the parcels of all levels in one row, so Seoul, entry 1 of the second level,
  // is entry 2 here. West is 1 and Jeju 3.
  const vmawriter::ParcelPlace& seoul = a.parcels[2];
  MapRect r{};
  const uint8_t* b1 = Get(kSeoul, &r);
  ASSERT_NE(b1, nullptr);
  // The cache hands out the block exactly as it stands in the archive, so offsets read from the
  // block can be used directly.
  EXPECT_EQ(std::memcmp(b1, a.bytes.data() + seoul.offset, seoul.size), 0);
  EXPECT_EQ(r.left, 45727200);
  EXPECT_EQ(r.top, 13504800);
  // The same parcel by a point of its cell.
  const MapPoint inCell{45727800 + 5, 13504800 + 2399};
  MapRect r2{};
  ParcelId at{};
  const uint8_t* b2 = ops_->GetParcelAt(dal_, 7, &inCell, &r2, &at, 1);
  // The second fetch gives the same address: the lookup by point ends at the same cache entry as
  // the one by id and adds a lock to it.
  EXPECT_EQ(b1, b2);
  EXPECT_EQ(std::memcmp(&at, &kSeoul, sizeof at), 0);
  EXPECT_EQ(r2.right, r.right);
  EXPECT_EQ(Locks(), 2);
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(ops_->GetCachedBytes(dal_), seoul.size);
  EXPECT_EQ(ops_->GetCachedParcelSize(dal_, seoul.offset), seoul.size);
  // Cached parcels are found by the exact archive offset of their block. An offset inside the
  // block does not match.
  EXPECT_EQ(ops_->GetCachedParcelSize(dal_, seoul.offset + 2), 0u);
  // Locked: neither dropped nor cleared.
  EXPECT_EQ(ops_->DropCachedParcel(dal_, kSeoul), 0);
  // Emptying the console first makes the ClearCache message the first text, so it can be read at
  // index 0.
  console_.Clear();
  ops_->ClearCache(dal_);
  // The message may arrive some time after the call returns, so the test waits for it.
  ASSERT_TRUE(console_.WaitForCount(1));
  EXPECT_TRUE(EndsWith(console_.Texts()[0],
                       u"\n{DAL} ClearCache All count 1 size " + ceplat::FromUtf8(std::to_string(seoul.size)) + u"\n"));
  // ClearCache passed over the locked parcel, so b1 and b2 still point at live memory.
  EXPECT_EQ(Count(), 1);

  // The neighbour of a cached block: west has a parcel, east has none.
  ParcelId id{};
  // The neighbour is found from the address of a cached block alone, which is why b1 must still be
  // locked here. Success adds a lock to the west parcel.
  const uint8_t* west = ops_->GetNeighbourParcel(dal_, b1, 6, &r, &id, 1);
  ASSERT_NE(west, nullptr);
  EXPECT_EQ(id.col3, 0);
  // Direction 2 is the opposite side, where the map has no parcel. A failed lookup takes no lock,
  // so one release for west is enough.
  EXPECT_EQ(ops_->GetNeighbourParcel(dal_, b1, 2, &r, &id, 1), nullptr);
  EXPECT_EQ(ops_->GetNeighbourParcel(dal_, west + 1, 2, &r, &id, 1), nullptr);  // not a block start
  ops_->ReleaseParcel(dal_, west);

  ops_->ReleaseParcel(dal_, b1);
  ops_->ReleaseParcel(dal_, b2);
  EXPECT_EQ(Locks(), 0);
  // With both locks gone the drop succeeds and gives 1. The second drop finds no entry and gives
  // 0.
  EXPECT_EQ(ops_->DropCachedParcel(dal_, kSeoul), 1);
  EXPECT_EQ(ops_->DropCachedParcel(dal_, kSeoul), 0);
  EXPECT_EQ(Count(), 1);  // the west parcel stays until cleared
  ops_->ClearCache(dal_);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(ops_->GetCachedBytes(dal_), 0u);
  EXPECT_EQ(ops_->CheckMemory(dal_, 0x7FFFFFFF), 0);
}

// Misuse of a lock ends the program: run in a child process, which reports to the
// console of this one.
TEST_F(DalCache, ReleasingTooOftenOrAForeignBlockEndsTheProgram) {
  ASSERT_EQ(OpenMap(dalfix::BaseMap()), 1);
  char self[PATH_MAX] = {};
  // readlink does not end the text with a zero. The array starts zeroed and its last byte is kept
  // out of the call, so the path is always terminated.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The digits are those that end the assertion text: 1546 for one release too many, 1561 for an
  // address that is not the start of a block.
  for (const char* kind : {"1546", "1561"}) {
    console_.Clear();
    std::string output;
    // The child is this same test program, told by the environment variable to misuse a lock
    // instead of running tests.
    const int code = RunProgram(std::string("TESSEL_CHILD=") + kind + " " + self, &output);
    // 3 is the module ending the program. 0 would mean that the misuse went unnoticed, and 10 to
    // 12 that the child failed before it got that far.
    EXPECT_EQ(code, 3) << output;
    ASSERT_TRUE(console_.WaitForPart(u"assertion failed at DalMgr:")) << kind;
    bool exact = false;
    for (const auto& t : console_.Texts()) {
      // The tail runs from the bracket to the line end, so a longer number that merely begins with
      // the same digits does not pass.
      exact = exact || EndsWith(t, u"] assertion failed at DalMgr:" + ceplat::FromUtf8(kind) + u"\n");
    }
    EXPECT_TRUE(exact) << kind;
  }
}

// The child half of the test above, run before the tests when TESSEL_CHILD names
// the misuse: the archive and the console are the parent's.
struct MisuseChild {
  // Runs while the program's global objects are being built, before main. kSeoul stands earlier in
  // the same source, so it is ready for use here.
  MisuseChild() {
    const char* kind = std::getenv("TESSEL_CHILD");
    // In an ordinary test run the variable is not set and nothing happens.
    if (!kind) return;
    mModule* m = mModule::Load(u"\\Tovira\\Tessel.dll");
    // Each failed step has its own exit code. _Exit leaves at once, without running main or the
    // destructors of globals.
    if (!m) std::_Exit(10);
    const DalOps* ops = DalTable(m->interface);
    DalOpenParams params{};
    params.archivePath = u"\\Data\\Korea.vma";
    if (ops->Open(m->interface, &params) != 1) std::_Exit(11);
    const uint8_t* block = ops->GetParcelById(m->interface, &kSeoul, nullptr, 0);
    if (!block) std::_Exit(12);
    if (std::string(kind) == "1546") {
      // The first release is correct and takes the lock count from 1 to 0. The second has no lock
      // left to give back.
      ops->ReleaseParcel(m->interface, block);
      ops->ReleaseParcel(m->interface, block);
    } else {
      // The address is inside the held block but two bytes past its start, so it matches no cached
      // parcel.
      ops->ReleaseParcel(m->interface, block + 2);
    }
    std::_Exit(0);  // not reached when the module ends the program
  }
} g_misuseChild;

TEST_F(DalCache, LimitModeClearsUnlockedParcelsFirst) {
  json map = dalfix::BaseMap();
  json& parcels = map["levels"][1]["parcels"];
  parcels[0]["block"] = BigBlock(600);  // west
  parcels[2]["block"] = BigBlock(600);  // Jeju
  const vmawriter::Archive a = dalfix::BuildOrDie(map);
  ASSERT_EQ(OpenBytes(a.bytes), 1);
  // The setter returns the limit it replaces, here 0x200000. The new one is 1048576 bytes: one
  // block of 600 KB fits beside the small Seoul block, two do not.
  EXPECT_EQ(ops_->SetCacheLimit(dal_, 0x100000), 0x200000);
  const uint8_t* west = Get(kWest);
  ASSERT_NE(west, nullptr);
  // West becomes the one parcel without a lock, so it is the one that can be cleared when room is
  // needed.
  ops_->ReleaseParcel(dal_, west);
  const uint8_t* seoul = Get(kSeoul);
  ASSERT_NE(seoul, nullptr);
  EXPECT_EQ(Count(), 2);
  const uint8_t* jeju = Get(kJeju);  // 600 KB more would pass the limit
  ASSERT_NE(jeju, nullptr);
  // Still two, but not the same two: west went out and Jeju came in, while Seoul kept its place
  // because it is locked.
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(ops_->GetCachedBytes(dal_), a.parcels[2].size + a.parcels[3].size);
  EXPECT_EQ(ops_->GetCachedParcelSize(dal_, a.parcels[1].offset), 0u);
  // A lower limit clears at once; the locked parcels stay.
  EXPECT_EQ(ops_->SetCacheAndBufferSize(dal_, 100, 0), 0x100000);
  EXPECT_EQ(Count(), 2);
  ops_->ReleaseParcel(dal_, jeju);
  // The same value is set again, so the old limit returned is 100 as well. The call still clears,
  // and Jeju, now unlocked, goes.
  EXPECT_EQ(ops_->SetCacheLimit(dal_, 100), 100);
  EXPECT_EQ(Count(), 1);
  ops_->ReleaseParcel(dal_, seoul);
  EXPECT_EQ(Locks(), 0);
}

TEST_F(DalCache, MemoryModeClearsWhenTheProviderRunsLow) {
  const vmawriter::Archive a = dalfix::BuildOrDie(dalfix::BaseMap());
  ASSERT_EQ(OpenBytes(a.bytes), 1);
  // The first number is the memory that must stay free after a load. The return value is the
  // earlier limit.
  EXPECT_EQ(ops_->SetMemoryLimits(dal_, 0x300000, 0x200000), 0x200000);
  const uint32_t seoulSize = a.parcels[2].size;
  // Loading Seoul needs its own size plus the 3145728 bytes kept free. The forced figure equals
  // that sum, and equality counts as enough.
  ceplat::SetMemoryStatusForTest(0x300000 + seoulSize, -1);  // exactly enough
  const uint8_t* west = Get(kWest);
  ASSERT_NE(west, nullptr);
  ops_->ReleaseParcel(dal_, west);
  const uint8_t* seoul = Get(kSeoul);
  ASSERT_NE(seoul, nullptr);
  // Nothing was cleared for Seoul, so west is still there although it holds no lock.
  EXPECT_EQ(Count(), 2);
  ops_->ReleaseParcel(dal_, seoul);
  // Without this drop the next fetch would find Seoul in the cache and would not look at the free
  // memory.
  ops_->DropCachedParcel(dal_, kSeoul);
  ceplat::SetMemoryStatusForTest(0x300000 + seoulSize - 1, -1);  // one byte short
  seoul = Get(kSeoul);
  // Short memory does not refuse the parcel. It clears what is unlocked and the load then goes
  // ahead.
  ASSERT_NE(seoul, nullptr);
  EXPECT_EQ(Count(), 1);  // the unlocked west parcel went first
  ops_->ReleaseParcel(dal_, seoul);
  // The forced figure is not tied to this archive, so it is taken back before other tests run.
  ceplat::SetMemoryStatusForTest(-1, -1);
}

TEST_F(DalCache, ParcelFilesOverTheArchive) {
  const vmawriter::Archive a = dalfix::BuildOrDie(dalfix::BaseMap());
  const vmawriter::ParcelPlace& seoul = a.parcels[2];
  std::vector<uint8_t> newer;
  std::string error;
  // Jeju's block serves as the file content for Seoul's cell, so a comparison of bytes tells at
  // once which source was used.
  ASSERT_TRUE(vmawriter::BuildBlock(dalfix::JejuBlock(), 0, &newer, &error)) << error;
  std::vector<uint8_t> broken = newer;
  // The sum is 14, the place of the layer table's offset. The value points 10 bytes past the end
  // of the block.
  dalfix::Put32(broken, 2 + 4 + 8, static_cast<uint32_t>(broken.size() + 10));  // layer table past the end

  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    // Null means that the file was chosen and then found broken. There is no falling back to the
    // archive in that case.
    enum { Archive, File, Null } result;
  };
  // A file is used when its stamp is not older than the archive's and the hundreds of its second
  // number are not lower: 10000 / 100 = 100 and 10199 / 100 = 101 pass, 9999 / 100 = 99 does not,
  // even with a newer stamp. The number 0 passes as well. A file too short for a head is ignored,
  // but a head without a block counts as chosen.
  const Case cases[] = {
      {"same stamp", vmawriter::ParcelFile(seoul.stamp, 10000, newer), Case::File},
      {"newer stamp, generation 0", vmawriter::ParcelFile(seoul.stamp + 4, 0, newer), Case::File},
      {"higher hundreds", vmawriter::ParcelFile(seoul.stamp, 10199, newer), Case::File},
      {"older stamp", vmawriter::ParcelFile(seoul.stamp - 4, 10000, newer), Case::Archive},
      {"lower hundreds", vmawriter::ParcelFile(seoul.stamp + 4, 9999, newer), Case::Archive},
      {"5-byte file", {1, 2, 3, 4, 5}, Case::Archive},
      {"head only", vmawriter::ParcelFile(seoul.stamp, 10000, {}), Case::Null},
      {"broken block", vmawriter::ParcelFile(seoul.stamp, 10000, broken), Case::Null},
  };
  ASSERT_EQ(OpenBytes(a.bytes), 1);
  for (const Case& c : cases) {
    // The name is the parcel's seven numbers. Each case overwrites the same file, which is why one
    // file is counted at the end.
    Write("map/7_0_0_1_1_1_0.pc", c.file);
    console_.Clear();
    const uint8_t* b = Get(kSeoul);
    if (c.result == Case::Null) {
      EXPECT_EQ(b, nullptr) << c.what;
      EXPECT_EQ(Count(), 0) << c.what;
      EXPECT_TRUE(console_.WaitForPart(u"{DAL} GetParcel - Broken parcel block")) << c.what;
      // Nothing was locked or cached, so there is nothing to release or clear.
      continue;
    }
    ASSERT_NE(b, nullptr) << c.what;
    if (c.result == Case::File) {
      // A block taken from a file is still kept under the archive offset of its parcel, with the
      // size of the file's block.
      EXPECT_EQ(ops_->GetCachedParcelSize(dal_, seoul.offset), newer.size()) << c.what;
      EXPECT_EQ(std::memcmp(b, newer.data(), newer.size()), 0) << c.what;
    } else {
      EXPECT_EQ(std::memcmp(b, a.bytes.data() + seoul.offset, seoul.size), 0) << c.what;
    }
    ops_->ReleaseParcel(dal_, b);
    // Without this the next case would get the cached block and its file would not be read.
    ops_->ClearCache(dal_);
  }
  EXPECT_EQ(ops_->CountUpdateFiles(dal_), 1);
  // Keep = 1 leaves the parcel files; keep = 0 removes them.
  ops_->RemoveUpdateFiles(dal_, 1);
  EXPECT_EQ(ops_->CountUpdateFiles(dal_), 1);
  ops_->RemoveUpdateFiles(dal_, 0);
  EXPECT_EQ(ops_->CountUpdateFiles(dal_), 0);
}

// The update folder is looked at through a kept listing: a parcel file written or a
// folder made after a fetch is found by the next fetch, whether it comes at once
// (the folder's time stamp may not have moved) or after the folders settled.
TEST_F(DalCache, ParcelFilesWrittenAfterAFetchAreFound) {
  const vmawriter::Archive a = dalfix::BuildOrDie(dalfix::BaseMap());
  const vmawriter::ParcelPlace& seoul = a.parcels[2];
  std::vector<uint8_t> newer;
  std::string error;
  ASSERT_TRUE(vmawriter::BuildBlock(dalfix::JejuBlock(), 0, &newer, &error)) << error;
  const std::vector<uint8_t> file = vmawriter::ParcelFile(seoul.stamp, 10000, newer);
  ASSERT_EQ(OpenBytes(a.bytes), 1);
  // Fetches Seoul once, tells by the bytes where it came from, and leaves the cache empty so that
  // the next call has to look at the folder again.
  const auto fetch = [&](bool fromFile, const char* what) {
    const uint8_t* b = Get(kSeoul);
    ASSERT_NE(b, nullptr) << what;
    if (fromFile) EXPECT_EQ(std::memcmp(b, newer.data(), newer.size()), 0) << what;
    else EXPECT_EQ(std::memcmp(b, a.bytes.data() + seoul.offset, seoul.size), 0) << what;
    ops_->ReleaseParcel(dal_, b);
    ops_->ClearCache(dal_);
  };
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
  for (bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "settled" : "at once");
    std::filesystem::remove_all(env_.Native("Data/map"));
    // The first pass ends with the folder in capitals. Both spellings are removed so that the
    // second pass starts from the same state.
    std::filesystem::remove_all(env_.Native("Data/MAP"));
    std::filesystem::create_directories(env_.Native("Data/map"));
    if (settled) settle();
    fetch(false, "no file yet");
    Write("map/7_0_0_1_1_1_0.pc", file);
    // There is no pause between the write and this fetch, even in the settled pass: the kept
    // listing must not hide the new file.
    fetch(true, "file written");
    std::filesystem::remove(env_.Native("Data/map/7_0_0_1_1_1_0.pc"));
    if (settled) settle();
    fetch(false, "file removed");
    // No update folder at all, then one spelled in capitals.
    std::filesystem::remove_all(env_.Native("Data/map"));
    if (settled) settle();
    fetch(false, "no folder");
    std::filesystem::create_directories(env_.Native("Data/MAP"));
    // The fetch below must find the folder under this spelling, although the earlier ones were
    // made in small letters.
    Write("MAP/7_0_0_1_1_1_0.pc", file);
    fetch(true, "folder made");
  }
}

// Another process's changes to the update folder are found by the next fetch; an
// archive folder reached anew through a link changed above it (which no watch of the
// folders reports) is seen once a second has passed.
TEST_F(DalCache, UpdateFolderChangesOfOtherProcessesAreFound) {
  const vmawriter::Archive a = dalfix::BuildOrDie(dalfix::BaseMap());
  const vmawriter::ParcelPlace& seoul = a.parcels[2];
  std::vector<uint8_t> newer;
  std::string error;
  ASSERT_TRUE(vmawriter::BuildBlock(dalfix::JejuBlock(), 0, &newer, &error)) << error;
  const std::vector<uint8_t> file = vmawriter::ParcelFile(seoul.stamp, 10000, newer);
  // The file waits outside the Data folder, so preparing it does not touch the folders being
  // looked at.
  ASSERT_TRUE(vmawriter::WriteFile(env_.Native("staged.pc"), file));
  // The command runs in a shell of its own, so the module cannot learn of the change from calls
  // made in this process.
  const auto shell = [](const std::string& command) { return std::system(command.c_str()); };
  const std::string root = "'" + env_.Native("") + "'";
  // Data becomes a link before the archive is opened, so the module reaches its folders through
  // the link from the start.
  ASSERT_EQ(shell("cd " + root + " && mv Data DataA && ln -s DataA Data"), 0);
  ASSERT_EQ(OpenBytes(a.bytes), 1);
  const auto fetch = [&](bool fromFile, const char* what) {
    const uint8_t* b = Get(kSeoul);
    ASSERT_NE(b, nullptr) << what;
    if (fromFile) EXPECT_EQ(std::memcmp(b, newer.data(), newer.size()), 0) << what;
    else EXPECT_EQ(std::memcmp(b, a.bytes.data() + seoul.offset, seoul.size), 0) << what;
    ops_->ReleaseParcel(dal_, b);
    ops_->ClearCache(dal_);
  };
  const std::string target = "'" + env_.Native("Data/map/7_0_0_1_1_1_0.pc") + "'";
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  fetch(false, "no file yet");
  ASSERT_EQ(shell("cp '" + env_.Native("staged.pc") + "' " + target), 0);
  fetch(true, "copied by another process");
  ASSERT_EQ(shell("rm " + target), 0);
  fetch(false, "removed by another process");
  // The link turned to another folder whose update folder holds the file.
  std::filesystem::create_directories(env_.Native("DataB/map"));
  // DataB gets the parcel file and no archive. Reading goes on with the archive that is already
  // open.
  ASSERT_TRUE(vmawriter::WriteFile(env_.Native("DataB/map/7_0_0_1_1_1_0.pc"), file));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  fetch(false, "before the link changed");
  // With -n the link itself is replaced. Without it ln would follow the link and put a new one
  // inside DataA.
  ASSERT_EQ(shell("cd " + root + " && ln -sfn DataB Data"), 0);
  // 1200 ms is longer than the one second after which the folder is looked up anew.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  fetch(true, "link changed");
}

TEST_F(DalCache, BrokenArchiveBlocksAreNotCached) {
  const vmawriter::Archive a = dalfix::BuildOrDie(dalfix::BaseMap());
  const vmawriter::ParcelPlace& seoul = a.parcels[2];
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const uint32_t o = seoul.offset;
  // Offsets are nested: the layer table counts from the block, a layer from the table, a feature
  // from its layer. The sums below are therefore relative to the block, and o is added on each
  // access.
  const std::vector<Case> cases = {
      {"layer table past the end", [o, &seoul](auto& b) { dalfix::Put32(b, o + 14, seoul.size + 10); }},
      {"name table past the end", [o, &seoul](auto& b) { dalfix::Put32(b, o + 22, seoul.size); }},
      {"63 layers",
       [o](auto& b) {
         const uint32_t t = dalfix::Get32(&b[o + 14]);
         // The number of layers is in the upper seven bits of this word, hence the shift by 9.
         dalfix::Put16(b, o + t, 63 << 9);
       }},
      {"feature count",
       [o](auto& b) {
         const uint32_t t = dalfix::Get32(&b[o + 14]);
         const uint32_t layer = t + dalfix::Get32(&b[o + t + 2]);
         // The low 14 bits hold the number of features, here the largest possible, 16383, far more
         // than the block has room for.
         dalfix::Put16(b, o + layer + 2, 2 << 14 | 0x3FFF);
       }},
      {"vertex count",
       [o](auto& b) {
         const uint32_t t = dalfix::Get32(&b[o + 14]);
         const uint32_t layer = t + dalfix::Get32(&b[o + t + 2]);
         const uint32_t feature = layer + dalfix::Get32(&b[o + layer + 4]);
         dalfix::Put16(b, o + feature + 2, 2047);
       }},
      {"F bit 9: the two walks disagree", [o](auto& b) { b[o + 1] |= 0x02; }},
      {"record size past the archive", [&seoul](auto& b) { dalfix::Put32(b, seoul.recordPos + 4, 0xFFFFFF00u); }},
  };
  for (const Case& c : cases) {
    // Each case starts from an undamaged copy, so that one case's damage is not carried into the
    // next.
    std::vector<uint8_t> bytes = a.bytes;
    c.damage(bytes);
    // Opening succeeds even so: a block is checked when it is fetched, not when the archive is
    // opened.
    ASSERT_EQ(OpenBytes(bytes, "broken.vma"), 1) << c.what;
    EXPECT_EQ(Get(kSeoul), nullptr) << c.what;
    EXPECT_EQ(Count(), 0) << c.what;
    EXPECT_EQ(Locks(), 0) << c.what;
    const MapPoint p{45727800 + 200, 13504800 + 200};
    // A query over a broken parcel answers as it does for a cell without one. The point would
    // otherwise lie in a named polygon.
    EXPECT_EQ(ops_->GetAreaCode(dal_, &p), 0) << c.what;
    EXPECT_NE(Get(kWest), nullptr) << c.what;  // other parcels still read
    ops_->Close(dal_);
  }
}

struct FailSizes {
  uint32_t size;
  int remaining;  // failures left; -1 = always
};

// Returning true lets the allocation go ahead and false makes it fail. Matching on the exact size
// hits the parcel's buffer and leaves other allocations alone.
bool FailMatching(size_t size, void* context) {
  auto* f = static_cast<FailSizes*>(context);
  if (size != f->size || f->remaining == 0) return true;
  // A negative count is not reduced, so it fails every matching request.
  if (f->remaining > 0) --f->remaining;
  return false;
}

TEST_F(DalCache, ExhaustedMemoryClearsOnceAndRetries) {
  const vmawriter::Archive a = dalfix::BuildOrDie(dalfix::BaseMap());
  ASSERT_EQ(OpenBytes(a.bytes), 1);
  const uint32_t size = a.parcels[2].size;
  const uint8_t* west = Get(kWest);
  ASSERT_NE(west, nullptr);
  // West is left unlocked so that the clearing between the two attempts has something to remove.
  ops_->ReleaseParcel(dal_, west);

  // The hook keeps a pointer to this object, so it must live until another hook is set.
  FailSizes once{size, 1};
  ceplat::SetAllocFaultHook(FailMatching, &once);
  console_.Clear();
  const uint8_t* b = Get(kSeoul);
  // The first attempt fails, the cache is cleared, and the second attempt gets its memory.
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(Count(), 1);  // the retry cleared the unlocked west parcel
  ASSERT_TRUE(console_.WaitForPart(u"{DAL} ClearCache All"));
  std::vector<std::u16string> texts = console_.Texts();
  EXPECT_EQ(CountEnding(texts, u"{DAL} GetParcel - OutOfMemory\n"), 1u);
  ops_->ReleaseParcel(dal_, b);
  // An empty cache gives the fixed ending of the expected D01 text: locks and count 0/0, size 0.
  ops_->ClearCache(dal_);

  FailSizes always{size, -1};
  ceplat::SetAllocFaultHook(FailMatching, &always);
  console_.Clear();
  EXPECT_EQ(Get(kSeoul), nullptr);
  // Two attempts log a D01 text and an OutOfMemory text each, which makes four, and the clearing
  // between them adds the fifth.
  ASSERT_TRUE(console_.WaitForCount(5));
  texts = console_.Texts();
  const std::u16string d01 = u"D01 메모리 부족으로 파셀을 구하지 못했습니다. new " +
                             ceplat::FromUtf8(std::to_string(size)) +
                             u" size failed current cache lock/cnt 0/0 size 0\n";
  EXPECT_EQ(CountEnding(texts, d01), 2u);
  EXPECT_EQ(CountEnding(texts, u"{DAL} GetParcel - OutOfMemory\n"), 2u);
  // Taken out before the object it points to goes out of scope.
  ceplat::SetAllocFaultHook(nullptr, nullptr);
  EXPECT_EQ(Locks(), 0);
}

TEST_F(DalCache, TwoThreadsReadAndReleaseConcurrently) {
  ASSERT_EQ(OpenMap(dalfix::BaseMap()), 1);
  ops_->SetCacheLimit(dal_, 600);  // small: parcels come and go while others hold them
  std::atomic<int> failures{0};
  // Each round holds two parcels at once. Seoul is used by both threads, so its lock count is
  // changed from two sides.
  const auto worker = [&](const ParcelId a, const ParcelId b) {
    for (int i = 0; i < 1000; ++i) {
      const uint8_t* x = ops_->GetParcelById(dal_, &a, nullptr, 1);
      const uint8_t* y = ops_->GetParcelById(dal_, &b, nullptr, 0);
      if (!x || !y) ++failures;
      if (x) ops_->ReleaseParcel(dal_, x);
      if (y) ops_->ReleaseParcel(dal_, y);
    }
  };
  std::thread t1(worker, kSeoul, kWest);
  std::thread t2(worker, kJeju, kSeoul);
  t1.join();
  t2.join();
  // The tiny limit may push parcels out between rounds, but it must not make a fetch fail.
  EXPECT_EQ(failures.load(), 0);
  // 4000 fetches and 4000 releases must cancel out. A lost update to the count would leave a
  // remainder.
  EXPECT_EQ(Locks(), 0);
}

TEST_F(DalCache, UseHeapLogsTheHeapTexts) {
  const vmawriter::Archive a = dalfix::BuildOrDie(dalfix::BaseMap());
  // The archive is written and opened by hand because OpenBytes takes no heap setting.
  Write("Korea.vma", a.bytes);
  DalOpenParams params{};
  params.archivePath = u"\\Data\\Korea.vma";
  params.useHeap = 1;
  params.reserve = 0x300000;
  params.limit = 0x200000;
  ASSERT_EQ(ops_->Open(dal_, &params), 1);
  ASSERT_TRUE(console_.WaitForCount(4));
  const std::vector<std::u16string> texts = console_.Texts();
  // The order matters: the two texts about creating the heap come between the two from Init.
  const std::u16string expected[4] = {
      u"{Dal::Init} Before SetMemPool\n", u"{Dal::CQLTMemPool::Create}Before CeHeapCreate\n",
      u"{Dal::CQLTMemPool::Create}After CeHeapCreate\n", u"{Dal::Init} After SetMemPool\n"};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(EndsWith(texts[i], expected[i])) << i;
  EXPECT_EQ(ops_->Close(dal_), 0);
  // After the close the same module opens again without the heap, so no setting of the first
  // opening stays behind.
  params.useHeap = 0;
  ASSERT_EQ(ops_->Open(dal_, &params), 1);
}

TEST(VirtualMemory, ReserveCommitDecommitRelease) {
  const size_t size = 4u << 20;
  // Reserving takes 4194304 bytes of address space without usable pages. They can be touched only
  // after a commit.
  auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(VirtualAlloc(base + 4096, 8192, MEM_COMMIT, PAGE_READWRITE), base + 4096);
  base[4096] = 7;
  // The last byte of the second committed page, so both pages are shown to be writable to their
  // ends.
  base[4096 + 8191] = 9;
  EXPECT_EQ(base[4096] + base[4096 + 8191], 16);
  EXPECT_TRUE(VirtualFree(base + 4096, 8192, MEM_DECOMMIT));
  // One of the two pages is committed again inside the same reservation, which the decommit left
  // in place.
  EXPECT_EQ(VirtualAlloc(base + 4096, 4096, MEM_COMMIT, PAGE_READWRITE), base + 4096);
  EXPECT_EQ(base[4096], 0);  // decommitted pages come back zeroed
  // Outside the range, or ranges it did not make: refused.
  EXPECT_EQ(VirtualAlloc(base + size - 4096, 8192, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  uint8_t local[16];
  EXPECT_FALSE(VirtualFree(local, 0, MEM_RELEASE));
  // A release covers the entire reservation and must be given size 0. The refused call leaves the
  // range intact, so the next one succeeds.
  EXPECT_FALSE(VirtualFree(base, 4096, MEM_RELEASE));
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));
}

}  // namespace
