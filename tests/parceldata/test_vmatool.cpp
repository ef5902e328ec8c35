// The archive writer and vmatool: build then dump gives the input back, for the
// plain, enciphered, CP949 and 3-byte variants, in-process and through the CLI.
#include <gtest/gtest.h>

#include "tests/parceldata/DalFixture.h"

namespace {

using dalfix::json;

// Builds archives from JSON maps, dumps them again and expects equal JSON, then checks raw byte
// positions, refused input and the command-line tool. The tests start from dalfix::BaseMap and
// change a copy; WithNames takes its map by value, so the caller's map stays as it was. Data runs
// from the map through vmawriter::Build to bytes and through Dump back to a map. The key base is
// passed directly in-process, while the tool takes it from a setting that must be stored before it
// runs.
json WithNames(json map) {
  // A name table in the Seoul parcel, and extra records and header words.
  json& parcel = map["levels"][1]["parcels"][1];
  // The first name has no angle or value and the second has both, and the table's second entry is
  // null. As the dump must equal the input, absent fields must stay absent and the null entry must
  // keep its place.
  parcel["block"]["names"] = json::array(
      {{{"class", 4},
        {"groups",
         {{{"group", 0},
           {"names",
            {{{"class", 2001}, {"x", 10}, {"y", 20}, {"text", "강남역"}},
             {{"class", 2501}, {"x", 30}, {"y", 40}, {"angle", 45}, {"value", 1}, {"text", "테헤란로"}}}}}}}},
       nullptr});
  parcel["block"]["word12"] = 7;
  parcel["block"]["word11"] = 0x4100;
  parcel["extra"] = json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  // This stamp differs from the 2024/05/13 09 that ArchiveLayout finds on the parcels of the
  // unchanged map, so the parcel's own value has to survive.
  parcel["stamp"] = vmawriter::PackStamp(2024, 6, 1, 12, 30);
  map["word116"] = 0x1234;
  map["word144"] = 77;
  map["levels"][1]["parcels"][2]["block"]["layers"][0]["groups"][0]["features"][0]["items2"] = {1, 2, 3};
  // The value has its top bit set; read back as a signed 32-bit number it would turn negative and
  // no longer match.
  map["levels"][1]["parcels"][2]["block"]["layers"][0]["groups"][0]["features"][0]["items4"] = {0xDEADBEEF};
  return map;
}

// One row of the parameter table. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits or underscores.
struct Variant {
  const char* name;
  bool enciphered;
  uint32_t flags;
};

class RoundTrip : public ::testing::TestWithParam<Variant> {
 protected:
  TestEnv env_;
};

TEST_P(RoundTrip, BuildThenDumpGivesTheInput) {
  const Variant v = GetParam();
  json map = WithNames(dalfix::BaseMap());
  // The keys are set only when the variant asks for them, so the plain variant compares the map
  // just as BaseMap and WithNames made it.
  if (v.enciphered) map["enciphered"] = true;
  if (v.flags) map["flags"] = v.flags;
  const vmacipher::KeyBase base = {0xa5a5a5a5, 1, 2, 3};
  vmawriter::Archive archive = dalfix::BuildOrDie(map, base);
  json back;
  std::string error;
  ASSERT_TRUE(vmawriter::Dump(archive.bytes, base, &back, &error)) << error;
  EXPECT_EQ(back, map) << back.dump(1);
  if (v.enciphered) {
    // Another key base does not find the index.
    json wrong;
    // Under the wrong key the descriptor decodes to other numbers. Dump may then fail or return
    // something else; both are accepted, and only the true map counts as an error.
    EXPECT_FALSE(vmawriter::Dump(archive.bytes, {}, &wrong, &error) && wrong == map);
  }
}

// Flags 1 and 4 are separate bits, and the last variant sets both (5) together with the cipher.
INSTANTIATE_TEST_SUITE_P(Variants, RoundTrip,
                         ::testing::Values(Variant{"plain", false, 0}, Variant{"enciphered", true, 0},
                                           Variant{"cp949", false, 1}, Variant{"vertex3", false, 4},
                                           Variant{"all", true, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ArchiveLayout, FollowsTheWriterOrderAndFields) {
  TestEnv env;
  const json map = dalfix::BaseMap();
  vmawriter::Archive a = dalfix::BuildOrDie(map);
  const uint8_t* b = a.bytes.data();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 22), "FORMAT_VERSION_1.04.06");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 64), 26), "DATA_VERSION_2024/05/13/09");
  // The version text is 26 bytes long and starts at 64, so byte 90 is the zero that ends it.
  EXPECT_EQ(b[90], 0);
  EXPECT_EQ(dalfix::Get32(b + 112), vmacipher::ProtectionWord(vmacipher::DateTie(2024, 5, 13, 9), 0));
  // Descriptor plain: index offset right after the area table, index then directories.
  EXPECT_EQ(dalfix::Get32(b + 408), a.indexOffset);
  // The area table starts at 468 and is padded to an even length: a size of 5 would put the index
  // at 468 + 5 + 1 = 474.
  EXPECT_EQ(a.indexOffset, 468 + a.areaSize + (a.areaSize & 1));
  ASSERT_EQ(a.parcels.size(), 4u);
  // Holds the end of the previous piece. Each parcel must start at or after it, which leaves room
  // for a padding byte after an odd size but rules out overlap.
  uint32_t last = a.indexOffset + a.indexSize;
  for (const auto& p : a.parcels) {
    EXPECT_GT(p.recordPos, a.indexOffset + a.indexSize);
    EXPECT_GE(p.offset, last);  // ascending, after every directory block
    EXPECT_EQ(p.offset % 2, 0u);
    last = p.offset + p.size;
    EXPECT_EQ(p.generation, p.level == 7 && p.cell[0] == 1 ? 10200u : 10000u);
    // Year since 2000, month, day and hour, with the low 8 bits zero. This comes to 0x0615A900,
    // the same number as the protection word for that date with a low byte of 0.
    EXPECT_EQ(p.stamp, (24u << 22) | (5u << 18) | (13u << 13) | (9u << 8));
  }
  // The last parcel ends exactly at the end of the archive, with no padding or trailer after it.
  EXPECT_EQ(last, a.bytes.size());
  for (const auto& p : a.parcels) EXPECT_LT(p.recordPos, a.parcels.front().offset);
}

TEST(ArchiveWriter, RefusesWhatTheFormatCannotHold) {
  TestEnv env;
  struct Case {
    const char* what;
    std::function<void(json&)> change;
  };
  // Each change breaks one rule on a fresh copy of the base map, so a refusal can be put down to
  // that rule. The date is refused because its month and hour lack the leading zero.
  const std::vector<Case> cases = {
      {"open polygon",
       [](json& m) {
         m["levels"][1]["parcels"][1]["block"]["layers"][0]["groups"][0]["features"][0]["vertices"] =
             json::array({{0, 0}, {5, 5}, {9, 0}});
       }},
      {"level 9", [](json& m) { m["levels"][1]["level"] = 9; }},
      {"inexact grid", [](json& m) { m["bounds"][2] = dalfix::kMinX + dalfix::kSpan + 1; }},
      {"cell outside", [](json& m) { m["levels"][1]["parcels"][0]["cell"][4] = 2; }},
      {"3-byte vertex over 4095",
       [](json& m) {
         m["flags"] = 4;
         // Three bytes leave 12 bits for each of two coordinates, so 4095 is the largest value and
         // 4096 the first that does not fit.
         m["levels"][1]["parcels"][1]["block"]["layers"][2]["groups"][0]["features"][0]["vertices"][1][0] = 4096;
       }},
      {"long name",
       [](json& m) {
         m["levels"][1]["parcels"][1]["block"]["layers"][0]["groups"][0]["features"][0]["name"] = std::string(128, 'a');
       }},
      {"enciphered old format",
       [](json& m) {
         m["enciphered"] = true;
         m["format"] = "1.04.04";
       }},
      {"bad date", [](json& m) { m["date"] = "2024/5/13/9"; }},
  };
  for (const Case& c : cases) {
    json map = dalfix::BaseMap();
    c.change(map);
    vmawriter::Archive a;
    std::string error;
    EXPECT_FALSE(vmawriter::Build(map, {}, &a, &error)) << c.what;
    // A refusal must also explain itself, so an empty message fails the test.
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(Vmatool, BuildAndDumpThroughTheCommandLineWithTheKeySetting) {
  TestEnv env;
  // Stored before the tool starts, because the tool runs as a separate process and cannot be
  // handed a KeyBase.
  dalfix::SetKeyBase(u"00112233445566778899aabbccddeeff");
  json map = dalfix::BaseMap();
  map["enciphered"] = true;
  env.WriteFile("map.json", map.dump());
  const std::string tool = std::string(TOVIRA_TESTBIN_DIR) + "/vmatool";
  ASSERT_EQ(RunProgram(tool + " build " + env.Native("map.json") + " " + env.Native("out.vma")), 0);
  std::string out;
  ASSERT_EQ(RunProgram(tool + " dump " + env.Native("out.vma"), &out), 0) << out;
  // The whole output is parsed, so the tool may print nothing but the JSON here.
  EXPECT_EQ(json::parse(out), map);
  // The archive is enciphered under the setting: the in-process dump needs it too.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(vmawriter::ReadFile(env.Native("out.vma"), &bytes));
  json back;
  std::string error;
  // These are the words of the setting text, each group of eight digits read lowest byte first.
  EXPECT_TRUE(vmawriter::Dump(bytes, {0x33221100, 0x77665544, 0xbbaa9988, 0xffeeddcc}, &back, &error)) << error;

  // A parcel file: stamp, generation, block.
  env.WriteFile("p.json", json({{"stamp", 5}, {"generation", 10100}, {"block", dalfix::JejuBlock()}}).dump());
  ASSERT_EQ(RunProgram(tool + " parcel " + env.Native("p.json") + " " + env.Native("p.pc")), 0);
  std::vector<uint8_t> pc;
  ASSERT_TRUE(vmawriter::ReadFile(env.Native("p.pc"), &pc));
  // Guards the subtraction below: the file must be longer than its two leading 32-bit words, or
  // size() - 8 would be zero or wrap around.
  ASSERT_GT(pc.size(), 8u);
  EXPECT_EQ(dalfix::Get32(pc.data()), 5u);
  EXPECT_EQ(dalfix::Get32(pc.data() + 4), 10100u);
  json block;
  ASSERT_TRUE(vmawriter::DumpBlock(pc.data() + 8, static_cast<uint32_t>(pc.size() - 8), 0, &block, &error)) << error;
  EXPECT_EQ(block, dalfix::JejuBlock());

  // A malformed setting and bad input are refused with a message.
  dalfix::SetKeyBase(u"not hex");
  // The tool gives up with exit code 1 instead of carrying on without a key, and its message names
  // the setting.
  EXPECT_EQ(RunProgram(tool + " dump " + env.Native("out.vma"), &out), 1);
  EXPECT_NE(out.find("MapIndexKeyBase"), std::string::npos);
  env.WriteFile("bad.json", "{");
  EXPECT_EQ(RunProgram(tool + " build " + env.Native("bad.json") + " " + env.Native("x.vma")), 1);
  // An unknown command returns 2, which tells wrong usage apart from the 1 of a failed job.
  EXPECT_EQ(RunProgram(tool + " frobnicate"), 2);
}

}  // namespace
