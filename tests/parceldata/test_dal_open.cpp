// Tessel through its exports: open errors on damaged copies of a written archive,
// the header accessors, and every slot's answer without a manager.
#include <functional>

#include "ceplat/System.h"
#include "ceplat/Window.h"
#include "tests/parceldata/DalFixture.h"
#include "tests/support/TestConsole.h"

namespace {

using dalfix::DalTest;
using dalfix::json;

class DalOpen : public DalTest {};

// The first round runs before an archive is opened and the second after it, so neither answer may
// depend on a manager.
TEST_F(DalOpen, VersionAndDescriptionWithOrWithoutAnArchive) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ops_->common.GetVersion(dal_), 0x20008u);
    EXPECT_EQ(std::u16string(ops_->common.GetDescription(dal_)), u"Parcel Data Access Library");
    if (round == 0) {
      ASSERT_EQ(OpenMap(dalfix::BaseMap()), 1);
    }
  }
  // The destroy function is looked up by its exported name and must accept a null module.
  auto destroy = reinterpret_cast<mModuleDestroyFn>(GetProcAddressW(module_->library, u"mModuleDestroy"));
  ASSERT_NE(destroy, nullptr);
  destroy(nullptr);
}

TEST_F(DalOpen, AccessorsGiveTheHeaderValues) {
  json map = dalfix::BaseMap();
  map["word116"] = 0xABCD;
  map["word144"] = 0x1234567;
  map["flags"] = 4;
  ASSERT_EQ(OpenMap(map), 1);
  EXPECT_NE(ops_->GetManager(dal_), nullptr);
  // Major * 10000 + minor * 100 + patch, so 10406 stands for 1.4.6.
  EXPECT_EQ(ops_->GetFormatVersion(dal_), 10406);
  // Year, month, day and hour packed in decimal: 2024 * 1000000 + 5 * 10000 + 13 * 100 + 9.
  EXPECT_EQ(ops_->GetDataVersion(dal_), 2024051309);
  EXPECT_EQ(ops_->GetHeaderField116(dal_), 0xABCDu);
  EXPECT_EQ(ops_->GetHeaderField144(dal_), 0x1234567u);
  // The second argument is 0 for a plain archive and 1 for an enciphered one.
  EXPECT_EQ(ops_->GetHeaderField112(dal_), vmacipher::ProtectionWord(vmacipher::DateTie(2024, 5, 13, 9), 0));
  EXPECT_EQ(ops_->GetMapFlags(dal_), 4);
  EXPECT_EQ(ops_->GetCoordSize(dal_), 3);
  MapRect r{};
  // The bounds go to the output argument; the return value is the module handle itself.
  EXPECT_EQ(ops_->GetMapBounds(dal_, &r), dal_);
  EXPECT_EQ(r.left, dalfix::kMinX);
  EXPECT_EQ(r.bottom, dalfix::kMinY + dalfix::kSpan);
  const uint8_t* d7 = ops_->GetLevelDescriptor(dal_, 7);
  ASSERT_NE(d7, nullptr);
  // The level sits in the top five bits of the first little-endian word: 7 << 11 is 0x3800, stored
  // as the bytes 00 38.
  EXPECT_EQ(d7[0] | d7[1] << 8, 7 << 11);
  // Level 3 has no descriptor and 9 is no level at all. Both give null here, but GetParcelSize
  // below tells them apart.
  EXPECT_EQ(ops_->GetLevelDescriptor(dal_, 3), nullptr);
  EXPECT_EQ(ops_->GetLevelDescriptor(dal_, 9), nullptr);
  int32_t size[2] = {-1, -1};
  ops_->GetParcelSize(dal_, 7, size);
  EXPECT_EQ(size[0], dalfix::kCell7);
  ops_->GetParcelSize(dal_, 3, size);  // no descriptor: the whole map
  EXPECT_EQ(size[0], dalfix::kSpan);
  // Reset so that the next check can see that level 9 leaves the output untouched.
  size[0] = -1;
  ops_->GetParcelSize(dal_, 9, size);
  EXPECT_EQ(size[0], -1);
  int32_t a[2] = {}, b[2] = {};
  // Either output may be null, so each size can be asked for alone. Level 2 splits the map into
  // four along each axis: 19200 / 4 = 4800.
  ops_->GetLevelCellSizes(dal_, 2, a, nullptr);
  ops_->GetLevelCellSizes(dal_, 2, nullptr, b);
  EXPECT_EQ(a[0], 4800);
  EXPECT_EQ(b[1], 4800);
}

TEST_F(DalOpen, NullPathMissingFileAndTheKeptThread) {
  DalOpenParams params{};
  // A null path is answered with 0, before any file is looked for; a path that names no file gives
  // -1 below.
  EXPECT_EQ(ops_->Open(dal_, &params), 0);
  EXPECT_EQ(ops_->Init(dal_, nullptr, nullptr, 0), 0);
  params.archivePath = u"\\Data\\missing.vma";
  EXPECT_EQ(ops_->Open(dal_, &params), -1);
  EXPECT_EQ(ops_->GetManager(dal_), nullptr);
  // A holder whose first word is null is taken as no remote-access object.
  ModuleInterface* none = nullptr;
  params.remoteAccessHolder = &none;
  EXPECT_EQ(ops_->Open(dal_, &params), -1);
  // Without a manager the call still returns the module handle.
  EXPECT_EQ(ops_->EnableUpdates(dal_, 1), dal_);
}

// Damaged copies of the plain base archive.
struct Damage {
  const char* what;
  // Edits a copy of the archive in place. The second argument is the intact archive, which
  // supplies the positions of its parts.
  std::function<void(std::vector<uint8_t>&, const vmawriter::Archive&)> apply;
  int32_t result;
};

// Each copy has one fault, and the result tells which stage of opening refused it: -2 a file
// shorter than the header, -3 the format text, -4 the other header data, -5 the area table, -7 the
// contents of the index.
TEST_F(DalOpen, DamagedCopiesGiveTheirErrors) {
  const vmawriter::Archive base = dalfix::BuildOrDie(dalfix::BaseMap());
  const uint32_t idx = base.indexOffset;
  // The header takes 408 bytes, followed by the index offset at 408 and its 16-bit size at 412. An
  // index that ends exactly at the end of the file is accepted, and one byte more is not. The
  // offset 0xFFFFFFF0 would wrap to a small number if the size were added in 32 bits. With maxX
  // only 7 past minX, halving three times for level 7 gives 3, 1 and then 0, a cell without width.
  const std::vector<Damage> cases = {
      {"407 bytes", [](auto& b, auto&) { b.resize(407); }, -2},
      {"header only", [](auto& b, auto&) { b.resize(408); }, -4},
      {"format text", [](auto& b, auto&) { b[3] = 'x'; }, -3},
      {"data text", [](auto& b, auto&) { b[70] = 'x'; }, -4},
      {"index ends at the end", [idx](auto& b, auto&) { dalfix::Put16(b, 412, static_cast<uint32_t>(b.size() - idx)); },
       1},
      {"index one byte past",
       [idx](auto& b, auto&) { dalfix::Put16(b, 412, static_cast<uint32_t>(b.size() - idx + 1)); }, -4},
      {"index offset past the end", [](auto& b, auto&) { dalfix::Put32(b, 408, 0xFFFFFFF0u); }, -4},
      {"9 descriptors", [idx](auto& b, auto&) { dalfix::Put16(b, idx + 8, 9); }, -7},
      {"level 9", [](auto& b, auto& a) { dalfix::Put16(b, a.descriptorPos[1], 9 << 11); }, -7},
      {"tier-1 entry size 7", [idx](auto& b, auto&) { dalfix::Put16(b, idx + 4, 7); }, -7},
      {"tier-2 entry size 5", [idx](auto& b, auto&) { dalfix::Put16(b, idx + 6, 5); }, -7},
      {"tier-1 table outside", [](auto& b, auto& a) { dalfix::Put16(b, a.descriptorPos[0] + 18, 0xFFF0); }, -7},
      {"tier-2 table outside",
       [](auto& b, auto& a) {
         // The word at 18 in a descriptor places its tier-1 table relative to the index start. The
         // 32-bit value two bytes into that table, overwritten next, places a tier-2 table.
         const uint32_t t1 = b[a.descriptorPos[1] + 18] | b[a.descriptorPos[1] + 19] << 8;
         dalfix::Put32(b, a.indexOffset + t1 + 2, 0xFFF0);
       },
       -7},
      {"descriptors outside", [](auto& b, auto&) { dalfix::Put16(b, 412, 20); }, -7},
      {"cell size 0", [](auto& b, auto&) { dalfix::Put32(b, 136, dalfix::kMinX + 7); }, -7},
      {"area table longer than the file", [](auto& b, auto&) { dalfix::Put32(b, 468, 2 | 0xFFFFF << 8); }, -5},
  };
  for (const Damage& c : cases) {
    // A fresh copy for each case, so that damage does not add up.
    std::vector<uint8_t> bytes = base.bytes;
    c.apply(bytes, base);
    EXPECT_EQ(OpenBytes(bytes, "damaged.vma"), c.result) << c.what;
    // A manager exists only after a successful open; a refused archive must not leave one behind.
    EXPECT_EQ(ops_->GetManager(dal_) != nullptr, c.result == 1) << c.what;
    ops_->Close(dal_);
  }
}

// The data date in the header: a date that cannot be is unreadable header data (error
// 4); the edges of each field open and give their version number.
TEST_F(DalOpen, DataDatesOutsideTheirRangesAreRefused) {
  const vmawriter::Archive base = dalfix::BuildOrDie(dalfix::BaseMap());
  struct Case {
    const char* date;
    int32_t result;
    int32_t version;
  };
  // The version has to fit an int32_t: 2147123123 does, but year 2148 would give 2148010100, above
  // 2147483647. The year 4294967295 would wrap to -1, and the other huge year is 4294967296 +
  // 2023, so both have to be refused before they are narrowed.
  const Case cases[] = {
      {"2147/12/31/23", 1, 2147123123},
      {"1/01/01/00", 1, 1010100},
      {"2148/01/01/00", -4, 0},
      {"9999/05/13/09", -4, 0},
      {"4294967295/05/13/09", -4, 0},
      {"4294969319/05/13/09", -4, 0},  // 2023 when wrapped to 32 bits
      {"0/05/13/09", -4, 0},
      {"-2024/05/13/09", -4, 0},
      {"2024/00/13/09", -4, 0},
      {"2024/13/13/09", -4, 0},
      {"2024/05/00/09", -4, 0},
      {"2024/05/32/09", -4, 0},
      {"2024/05/13/24", -4, 0},
      {"2024/05/13/-1", -4, 0},
      {"", -4, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = base.bytes;
    // The whole field is cleared first, so that no end of the old date stays behind a shorter one
    // and the text remains terminated. The empty case leaves only zeros.
    std::fill(bytes.begin() + 77, bytes.begin() + 112, 0);
    std::memcpy(bytes.data() + 77, c.date, std::strlen(c.date));
    EXPECT_EQ(OpenBytes(bytes, "dated.vma"), c.result) << c.date;
    // A refused archive has no manager, so its version reads as 0.
    EXPECT_EQ(ops_->GetDataVersion(dal_), c.version) << c.date;
    ops_->Close(dal_);
  }
}

// The format version in the header: a version number that does not fit 32 bits is an
// unreadable format (error 3); the largest one that fits opens.
TEST_F(DalOpen, FormatVersionsPastThirtyTwoBitsAreRefused) {
  const vmawriter::Archive base = dalfix::BuildOrDie(dalfix::BaseMap());
  struct Case {
    const char* format;
    int32_t result;
    int32_t version;
  };
  // 214748 * 10000 + 36 * 100 + 47 is exactly 2147483647, and a patch of 48 is one too many. The
  // middle part alone can overflow too: 21474837 * 100 = 2147483700. A part left out counts as 0,
  // so 1.4 gives 10400.
  const Case cases[] = {
      {"214748.36.47", 1, 2147483647}, {"1.4.4", 1, 10404},    {"1.4", 1, 10400},
      {"214749.0.0", -3, 0},           {"999999.0.0", -3, 0},  {"0.21474837.0", -3, 0},
      {"214748.36.48", -3, 0},         {"-214749.0.0", -3, 0}, {"1.4.9999999999", -3, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = base.bytes;
    // The field is cleared to its end, as the new text is copied without a terminator.
    std::fill(bytes.begin() + 15, bytes.begin() + 64, 0);
    std::memcpy(bytes.data() + 15, c.format, std::strlen(c.format));
    EXPECT_EQ(OpenBytes(bytes, "format.vma"), c.result) << c.format;
    EXPECT_EQ(ops_->GetFormatVersion(dal_), c.version) << c.format;
    ops_->Close(dal_);
  }
}

TEST_F(DalOpen, ProtectionWordTieAndKeySetting) {
  dalfix::SetKeyBase(u"0f1e2d3c4b5a69788796a5b4c3d2e1f0");
  vmacipher::KeyBase keyBase;
  // The key base is read back through the library's own setting reader, so the archive is
  // enciphered with the same key that Open will find.
  ASSERT_EQ(vmacipher::ReadKeyBaseSetting(&keyBase), vmacipher::SettingState::Ok);
  json map = dalfix::BaseMap();
  map["enciphered"] = true;
  const vmawriter::Archive a = dalfix::BuildOrDie(map, keyBase);
  const uint32_t word = vmacipher::ProtectionWord(vmacipher::DateTie(2024, 5, 13, 9), 1);
  ASSERT_EQ(OpenBytes(a.bytes), 1);
  EXPECT_EQ(ops_->GetHeaderField112(dal_), word);
  // Reaching a parcel record shows that the index was deciphered, not just that the header was
  // accepted.
  EXPECT_EQ(ops_->HasParcelData(dal_, 7, std::array<MapPoint, 1>{{{45727800, 13504800}}}.data()), 1);
  ops_->Close(dal_);

  // Bits 8-31 not tied to the date.
  std::vector<uint8_t> bytes = a.bytes;
  // Adding 0x100 leaves the low byte as it was, so the archive still counts as enciphered and only
  // the tie to the date is broken.
  dalfix::Put32(bytes, 112, word + 0x100);
  EXPECT_EQ(OpenBytes(bytes, "tie.vma"), -4);
  // A date that does not match the tie.
  bytes = a.bytes;
  bytes[88] = '4';  // day 14
  EXPECT_EQ(OpenBytes(bytes, "date.vma"), -4);
  // Another key base does not find the index.
  dalfix::SetKeyBase(u"00000000000000000000000000000000");
  // Only the sign is checked: the test does not fix which error a wrong key leads to.
  EXPECT_LT(OpenBytes(a.bytes, "key.vma"), 0);
  // A malformed setting refuses the enciphered archive but not a plain one.
  dalfix::SetKeyBase(u"zz");
  EXPECT_EQ(OpenBytes(a.bytes, "key.vma"), -4);
  // The malformed setting is still in force here, so a plain archive must open without needing a
  // key.
  EXPECT_EQ(OpenMap(dalfix::BaseMap()), 1);
  ops_->Close(dal_);

  // Format 1.04.04 keeps any word and reads the descriptor plain.
  json old = dalfix::BaseMap();
  old["format"] = "1.04.04";
  // The low byte is 1 and the upper bits are not tied to the date, yet this format version has to
  // open without deciphering anything.
  old["protection"] = 0x77777701;
  EXPECT_EQ(OpenMap(old), 1);
  EXPECT_EQ(ops_->GetHeaderField112(dal_), 0x77777701u);
  EXPECT_EQ(ops_->GetFormatVersion(dal_), 10404);
}

TEST_F(DalOpen, AreaTableSizeZeroOrBrokenStillOpens) {
  const vmawriter::Archive a = dalfix::BuildOrDie(dalfix::BaseMap());
  // A point 200 units in from the parcel's corner on both axes, inside an area polygon of the base
  // map.
  const MapPoint p{45727800 + 200, 13504800 + 200};
  char16_t text[kDalAddressTextMax];
  // Sanity: the intact archive names the point.
  ASSERT_EQ(OpenBytes(a.bytes), 1);
  EXPECT_EQ(ops_->GetAddressText(dal_, &p, text), 11680101);
  ops_->Close(dal_);

  // The area table starts with a word at 468 whose low byte counts the top entries and whose upper
  // 24 bits give the size.
  const uint32_t entries = a.bytes[468];  // two provinces
  ASSERT_EQ(entries, 2u);
  const size_t firstEntry = 468 + 4;
  // Name offsets count from the start of the table at 468, and the name begins with its 16-bit
  // length.
  const uint32_t firstName = dalfix::Get32(&a.bytes[firstEntry + 4]);
  // Writing 2 at 468 keeps the count and makes the size 0. The word at 8 in an entry is the index
  // of its first child: 1 points the first province at the second, and 0 at itself, so following
  // children without a check would never end.
  const std::vector<Damage> cases = {
      {"size 0", [](auto& b, auto&) { dalfix::Put32(b, 468, 2); }, 1},
      {"name of 256 bytes", [=](auto& b, auto&) { dalfix::Put16(b, 468 + firstName, 256); }, 1},
      {"name offset outside", [=](auto& b, auto&) { dalfix::Put32(b, firstEntry + 4, 0x7FFFF); }, 1},
      {"child index outside", [=](auto& b, auto&) { dalfix::Put16(b, firstEntry + 8, 0x7000); }, 1},
      {"cycle to a province", [=](auto& b, auto&) { dalfix::Put16(b, firstEntry + 8, 1); }, 1},
      {"self cycle", [=](auto& b, auto&) { dalfix::Put16(b, firstEntry + 8, 0); }, 1},
  };
  for (const Damage& c : cases) {
    std::vector<uint8_t> bytes = a.bytes;
    c.apply(bytes, a);
    // Unlike a table that runs past the end of the file, these faults do not stop the archive from
    // opening; only the names are lost.
    ASSERT_EQ(OpenBytes(bytes, "areas.vma"), 1) << c.what;
    // A non-zero start shows that the lookups clear the text themselves when they fail.
    text[0] = u'x';
    EXPECT_EQ(ops_->GetAddressText(dal_, &p, text), 0) << c.what;
    EXPECT_EQ(ops_->GetAddressByCode(dal_, 11680101, text), 0) << c.what;
    EXPECT_EQ(text[0], 0) << c.what;
    // The polygons themselves are still found.
    EXPECT_EQ(ops_->GetAreaCode(dal_, &p), 11680101) << c.what;
    ops_->Close(dal_);
  }
  // A chain deeper than 16 levels is refused as a whole.
  json deep = dalfix::BaseMap();
  json chain = dalfix::Area(11680101, "끝");
  // Each turn wraps the chain in one more parent. With the leaf and the province that makes 1 + 17
  // + 1 = 19 levels.
  for (int i = 0; i < 17; ++i) chain = dalfix::Area(11680000, "중간", json::array({chain}));
  deep["areas"] = json::array({dalfix::Area(11000000, "서울", json::array({chain}))});
  ASSERT_EQ(OpenMap(deep), 1);
  // The table itself is present and has a size, so the 0 below comes from refusing its contents.
  EXPECT_EQ(ops_->GetAreaTableSize(dal_) > 0, true);
  EXPECT_EQ(ops_->GetAddressText(dal_, &p, text), 0);
}

TEST_F(DalOpen, MappedArchiveReadsTheSameBlocks) {
  const vmawriter::Archive a = dalfix::BuildOrDie(dalfix::BaseMap());
  Write("Korea.vma", a.bytes);
  ASSERT_EQ(ops_->Init(dal_, u"\\Data\\Korea.vma", nullptr, 1), 1);
  // Setting the limit returns the one that was in force before.
  EXPECT_EQ(ops_->SetCacheLimit(dal_, 0x1000), 0x300000);  // the manager's default limit
  for (const vmawriter::ParcelPlace& p : a.parcels) {
    const ParcelId id{p.level, p.cell[0], p.cell[1], p.cell[2], p.cell[3], p.cell[4], p.cell[5]};
    const uint8_t* block = ops_->GetParcelById(dal_, &id, nullptr, 0);
    ASSERT_NE(block, nullptr);
    // The mapped block must match the file byte for byte at the offset and size that the writer
    // recorded.
    EXPECT_EQ(std::memcmp(block, a.bytes.data() + p.offset, p.size), 0);
    // Every block obtained has to be released again, as it is held until then.
    ops_->ReleaseParcel(dal_, block);
  }
  // Init again replaces the manager.
  ASSERT_EQ(ops_->Init(dal_, u"\\Data\\Korea.vma", nullptr, 0), 1);
  EXPECT_NE(ops_->GetManager(dal_), nullptr);
  // Statistics belong to the manager: after the second Init none of the reads above are counted.
  EXPECT_EQ(ops_->GetCacheStatistics(dal_, 1), 0);
}

TEST_F(DalOpen, NotifyPostsTheRefreshCommandToTheOpenWindow) {
  // The window has to exist before Open, because its handle is passed in the parameters and used
  // later by NotifyMapUpdated.
  TestWindow frame(u"DalNotifyFrame", u"frame");
  HWND hwnd = FindWindowW(u"DalNotifyFrame", u"frame");
  ASSERT_NE(hwnd, nullptr);
  Write("Korea.vma", dalfix::BuildOrDie(dalfix::BaseMap()).bytes);
  DalOpenParams params{};
  params.archivePath = u"\\Data\\Korea.vma";
  params.notifyWindow = hwnd;
  ASSERT_EQ(ops_->Open(dal_, &params), 1);
  ops_->NotifyMapUpdated(dal_);
  // The command is posted rather than sent, so it can arrive after the call has returned.
  ASSERT_TRUE(frame.WaitForCount(1));
  const auto got = frame.Snapshot();
  // 0x0400 is WM_USER, where messages private to a window class begin.
  EXPECT_EQ(got[0].message, 0x0400u + 1);
  EXPECT_EQ(got[0].wParam, 999u);
}

TEST_F(DalOpen, EverySlotAnswersItsValueWithoutAManager) {
  // Created before the calls, so that it collects the texts they write.
  TestConsole console;
  ASSERT_EQ(OpenMap(dalfix::BaseMap()), 1);
  EXPECT_EQ(ops_->GetLink(dal_, 1, 2), 0);  // with a manager: no text
  // Taken while there is a manager. After Close it is only an argument for the slots that expect a
  // parcel, and they must answer without using it.
  const uint8_t* held = ops_->GetParcelById(dal_, std::array<ParcelId, 1>{{{7, 0, 0, 1, 1, 1, 0}}}.data(), nullptr, 0);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(ops_->Close(dal_), 0);
  EXPECT_EQ(ops_->GetManager(dal_), nullptr);

  const MapPoint p{45727800, 13504800};
  const ParcelId id{7, 0, 0, 1, 1, 1, 0};
  ParcelId out[9]{};
  // The bounds, the pair and the text start with recognisable values, so that a slot that writes
  // without a manager is noticed.
  MapRect r{1, 2, 3, 4};
  int32_t pair[2] = {5, 6};
  char16_t text[kDalAddressTextMax] = {u'x'};
  uint8_t address[32] = {};
  DalParcelList list{};
  ModuleInterface* d = dal_;
  const DalOps* o = ops_;
  // Results are widened to 64 bits, which keeps a signed -1 apart from the unsigned 0xFFFFFFFF
  // that two header fields return.
  struct Slot {
    int slot;
    std::function<int64_t()> call;
    int64_t expected;
  };
  // The answer differs by slot: the setters of limits and the area queries by point give -1, while
  // lookups and counters mostly give 0. Slots without a usable return value are wrapped to report
  // their untouched output, or 0 to show that they came back. The order matters for slots 28, 63
  // and 72, whose console texts are compared in sequence below.
  const std::vector<Slot> slots = {
      {7, [&] { return o->SetCacheLimit(d, 5); }, -1},
      {8, [&] { return o->GetCachedBytes(d); }, 0},
      {9, [&] { return o->GetFormatVersion(d); }, 0},
      {10, [&] { return o->GetDataVersion(d); }, 0},
      {11, [&] { return o->GetHeaderField144(d); }, 0},
      {12, [&] { return o->GetMapBounds(d, &r) == d && r.left == 1 ? 1 : 0; }, 1},
      {13, [&] { return o->GetCoordSize(d); }, 0},
      {14, [&] { return o->GetMapFlags(d); }, 0},
      {15, [&] { return o->GetLevelDescriptor(d, 7) != nullptr; }, 0},
      {16,
       [&] {
         // The output keeps its starting 5, where the same call with a manager would write a size.
         o->GetParcelSize(d, 7, pair);
         return pair[0];
       },
       5},
      {17,
       [&] {
         o->GetLevelCellSizes(d, 7, pair, pair);
         return pair[1];
       },
       6},
      {18, [&] { return o->GetParcelAt(d, 7, &p, &r, out, 1) != nullptr; }, 0},
      {19, [&] { return o->GetParcelById(d, &id, &r, 1) != nullptr; }, 0},
      {20, [&] { return o->StepParcelId(d, &id, 2, out); }, 0},
      {21, [&] { return o->GetNeighbourParcel(d, held, 2, &r, out, 1) != nullptr; }, 0},
      {22, [&] { return o->StepParcelIdWithBounds(d, &id, 2, out, &r); }, 0},
      {23,
       [&] {
         // The parcel went away with its manager, so releasing it now has to do nothing.
         o->ReleaseParcel(d, held);
         return 0;
       },
       0},
      {24, [&] { return o->GetCachedParcelSize(d, 0); }, 0},
      {25, [&] { return o->GetParcelRings(d, &id, 1, out); }, 0},
      {26, [&] { return o->LocateParcel(d, 7, &p, &r, out); }, 0},
      {28, [&] { return o->GetLink(d, 1, 2); }, 0},
      {31, [&] { return o->Forward31(d, 1, 2, 3, 4, 5); }, 0},
      {34, [&] { return o->GetAreaCode(d, &p); }, -1},
      {35, [&] { return o->GetAddressText(d, &p, text); }, -1},
      {36, [&] { return o->GetAddressByCode(d, 11680101, text); }, 0},
      {37, [&] { return o->GetAreaTableSize(d); }, 0},
      {38, [&] { return o->ReadAreaTable(d, text, 4); }, 0},
      {39, [&] { return o->GetDistance(d, 7, &p, &p); }, 0},
      {40, [&] { return o->GetCacheStatistics(d, 1); }, 0},
      {42, [&] { return o->GetFullAddressByCode(d, 11680101, text); }, 0},
      {43, [&] { return o->HasParcelData(d, 7, &p); }, 0},
      {44, [&] { return o->SetCacheAndBufferSize(d, 1, 2); }, -1},
      {47, [&] { return o->SetMemoryLimits(d, 1, 2); }, -1},
      {48, [&] { return o->CheckMemory(d, 1); }, 0},
      {49, [&] { return o->SetMemoryCallback(d, nullptr, 1) == d; }, 1},
      {55, [&] { return o->GetHeaderField112(d); }, 0xFFFFFFFFll},
      {57, [&] { return o->CreateLinkSearch(d, 7, &p, 10, ~0u, ~0u, 1, 1) != nullptr; }, 0},
      {58, [&] { return o->NextLink(d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != nullptr; }, 0},
      {63, [&] { return o->GetLinkEx(d, 1, 2); }, 0},
      {65, [&] { return o->Stub65(d, 1); }, 0},
      {67,
       [&] {
         o->ClearCache(d);
         return 0;
       },
       0},
      {68, [&] { return o->GetHeaderField116(d); }, 0xFFFFFFFFll},
      {69, [&] { return o->IsInLayer56Area(d, &p); }, -1},
      {72, [&] { return o->GetLink3(d, 1, 2, 3); }, 0},
      {75, [&] { return o->GetAreaCodeInParcel(d, 7, held, r, &p); }, -1},
      {76, [&] { return o->IsInLayer56AreaInParcel(d, 7, held, r, &p); }, -1},
      {77, [&] { return o->GetParcelAddress(d, 7, &p, address, out); }, 0},
      {80, [&] { return o->ListAllParcels(d, &list); }, 0},
      {81, [&] { return o->FreeParcelList(d, &list); }, 1},
      {85, [&] { return o->CountUpdateFiles(d); }, 0},
      {86, [&] { return o->GetManager(d) != nullptr; }, 0},
      {90, [&] { return o->DropCachedParcel(d, id); }, 0},
  };
  for (const Slot& s : slots) EXPECT_EQ(s.call(), s.expected) << "slot " << s.slot;
  EXPECT_EQ(text[0], u'x');  // no text slot writes without a manager
  // These slots share one variadic signature, so one loop can call them all with the same
  // arguments.
  for (int32_t (*ni)(ModuleInterface*, ...) :
       {o->NotImplemented27, o->NotImplemented29, o->NotImplemented30, o->NotImplemented32, o->NotImplemented33,
        o->NotImplemented41, o->NotImplemented46, o->NotImplemented50, o->NotImplemented51, o->NotImplemented62,
        o->NotImplemented64, o->NotImplemented66, o->NotImplemented71, o->Stub73, o->NotImplemented74}) {
    EXPECT_EQ(ni(d, 1, 2, 3), 0);
  }
  EXPECT_EQ(o->common.Query(d, 5), 0);
  // The three link slots write one text each.
  ASSERT_TRUE(console.WaitForCount(3));
  std::vector<std::u16string> texts = console.Texts();
  std::vector<std::u16string> links;
  for (const auto& t : texts) {
    // Cuts off whatever precedes the tag and skips texts that do not carry it.
    const size_t at = t.find(u"{DAL} GetLink");
    if (at != std::u16string::npos) links.push_back(t.substr(at));
  }
  // Slot 72 writes the same text as slot 28, hence the repeat. Exactly three entries also prove
  // that the GetLink call made with a manager wrote none.
  EXPECT_EQ(links, (std::vector<std::u16string>{u"{DAL} GetLink-No DalMgr\n", u"{DAL} GetLinkEx-No DalMgr\n",
                                                u"{DAL} GetLink-No DalMgr\n"}));
  // Opening again brings the manager back.
  ASSERT_EQ(OpenMap(dalfix::BaseMap()), 1);
  // The module handle and its table stay usable after Close, so the same pointers serve the new
  // manager.
  EXPECT_EQ(o->GetFormatVersion(d), 10406);
}

}  // namespace
