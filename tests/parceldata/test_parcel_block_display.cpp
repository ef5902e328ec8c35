// The display's reading of parcel blocks through the shared reader, and the cache's
// check that refuses blocks the display would read outside of.
#include <gtest/gtest.h>

#include "parceldata/ParcelBlock.h"
#include "tests/parceldata/DalFixture.h"

namespace {

using dalfix::json;
using parcelblock::Span;

std::vector<uint8_t> Build(const json& block) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(vmawriter::BuildBlock(block, 0, &out, &error)) << error;
  return out;
}

Span SpanOf(const std::vector<uint8_t>& b) { return Span{b.data(), static_cast<uint32_t>(b.size())}; }

json NamedBlock() {
  json block = dalfix::SeoulBlock();
  block["names"] = json::array(
      {json{{"class", 3},
            {"groups",
             json::array({json{{"group", 0},
                               {"names", json::array({json{{"class", 2401}, {"x", 10}, {"y", 20}, {"text", "신사동"}},
                                                      json{{"class", 2501},
                                                           {"x", 30},
                                                           {"y", 40},
                                                           {"angle", 100},
                                                           {"value", 2},
                                                           {"text", "강남대로"}}})}},
                          json{{"group", 2},
                               {"names", json::array({json{{"class", 5}, {"x", 1}, {"y", 2}, {"text", ""}}})}}})}}});
  return block;
}

// Position of the first name record of the first group of the first name layer.
uint32_t FirstRecord(const Span& s) {
  parcelblock::Header h;
  EXPECT_TRUE(parcelblock::DisplayHeader(s, &h));
  parcelblock::NameTable t;
  EXPECT_TRUE(parcelblock::ReadNameTable(s, h.nameTable, &t));
  parcelblock::NameLayer l;
  EXPECT_TRUE(parcelblock::ReadNameLayer(s, t, 0, &l));
  parcelblock::NameGroup g;
  EXPECT_TRUE(parcelblock::ReadNameGroup(s, l, 0, &g));
  return g.firstRecord;
}

TEST(ParcelBlockDisplay, NameRecordsReadAsTheDisplayWalksThem) {
  const std::vector<uint8_t> b = Build(NamedBlock());
  const Span s = SpanOf(b);
  ASSERT_TRUE(parcelblock::Validate(s, 4));
  parcelblock::Header h;
  ASSERT_TRUE(parcelblock::DisplayHeader(s, &h));
  parcelblock::NameTable t;
  ASSERT_TRUE(parcelblock::ReadNameTable(s, h.nameTable, &t));
  EXPECT_EQ(t.count, 1u);
  parcelblock::NameLayer l;
  ASSERT_TRUE(parcelblock::ReadNameLayer(s, t, 0, &l));
  EXPECT_EQ(l.layerClass, 3);
  EXPECT_EQ(l.groupCount, 2u);
  parcelblock::NameGroup g;
  ASSERT_TRUE(parcelblock::ReadNameGroup(s, l, 1, &g));
  EXPECT_EQ(g.group, 2);
  EXPECT_EQ(g.count, 1u);
  parcelblock::NameRecord r;
  uint32_t pos = FirstRecord(s);
  ASSERT_TRUE(parcelblock::ReadNameRecord(s, pos, &r));
  EXPECT_EQ(r.code, 2401);
  EXPECT_EQ(r.textBytes, 6u);
  EXPECT_FALSE(r.hasAngle);
  ASSERT_TRUE(parcelblock::ReadNameRecord(s, pos + r.length, &r));
  EXPECT_EQ(r.code, 2501);
  EXPECT_TRUE(r.hasAngle);
  EXPECT_EQ(r.angleWord, 100);
  EXPECT_EQ(r.value, 2);
  EXPECT_EQ(r.textBytes, 8u);
  EXPECT_EQ(r.textPos, r.pos + 12);
}

TEST(ParcelBlockDisplay, DamagedNameRecordsAreRefused) {
  const std::vector<uint8_t> good = Build(NamedBlock());
  const uint32_t rec = FirstRecord(SpanOf(good));
  struct Case {
    const char* what;
    uint32_t at;
    uint32_t value;
  };
  const Case cases[] = {
      {"length shorter than the header", rec, 8},
      {"length shorter than header and text", rec, 10 + 4},
      {"length 0", rec, 0},
      {"odd text length", rec + 8, 5},
      {"text past the record", rec + 8, 200},
      {"record past the block", rec, 0xFFF},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    dalfix::Put16(bad, c.at, c.value);
    EXPECT_FALSE(parcelblock::Validate(SpanOf(bad), 4)) << c.what;
  }
  // A group whose first record lies past the block.
  std::vector<uint8_t> bad = good;
  parcelblock::Header h;
  ASSERT_TRUE(parcelblock::DisplayHeader(SpanOf(bad), &h));
  const uint32_t layer = h.nameTable + dalfix::Get32(&bad[h.nameTable + 2]);
  dalfix::Put32(bad, layer + 4, static_cast<uint32_t>(bad.size()));
  EXPECT_FALSE(parcelblock::Validate(SpanOf(bad), 4));
  // Groups that are not drawn (bits 00) are not walked.
  std::vector<uint8_t> skipped = good;
  dalfix::Put16(skipped, layer + 2, 0x3FFF);
  EXPECT_TRUE(parcelblock::Validate(SpanOf(skipped), 4));
  // Every cut of the block is refused.
  for (uint32_t n = 0; n + 1 < good.size(); ++n) EXPECT_FALSE(parcelblock::Validate(Span{good.data(), n}, 4)) << n;
}

TEST(ParcelBlockDisplay, NameLayersPastTheNinthAreNotRead) {
  json block = NamedBlock();
  for (int i = 0; i < 11; ++i) block["names"].push_back(block["names"][0]);
  std::vector<uint8_t> b = Build(block);
  ASSERT_TRUE(parcelblock::Validate(SpanOf(b), 4));
  parcelblock::Header h;
  ASSERT_TRUE(parcelblock::DisplayHeader(SpanOf(b), &h));
  parcelblock::NameTable t;
  ASSERT_TRUE(parcelblock::ReadNameTable(SpanOf(b), h.nameTable, &t));
  EXPECT_EQ(t.count, 12u);
  parcelblock::NameLayer l;
  EXPECT_TRUE(parcelblock::ReadNameLayer(SpanOf(b), t, 8, &l));
  EXPECT_FALSE(parcelblock::ReadNameLayer(SpanOf(b), t, 9, &l));
  // Damage in layer 10 does not matter to the display.
  dalfix::Put32(b, h.nameTable + 2 + 8 * 10, 0x7FFFFFF0);
  EXPECT_TRUE(parcelblock::Validate(SpanOf(b), 4));
}

TEST(ParcelBlockDisplay, FeaturesStepWithFourByteVertices) {
  const std::vector<uint8_t> good = Build(dalfix::SeoulBlock());
  const Span s = SpanOf(good);
  parcelblock::Header h;
  ASSERT_TRUE(parcelblock::DisplayHeader(s, &h));
  parcelblock::LayerTable t;
  ASSERT_TRUE(parcelblock::ReadLayerTable(s, h.layerTable, &t));
  parcelblock::Layer l;
  ASSERT_TRUE(parcelblock::ReadLayer(s, t, 0, &l));
  parcelblock::Group g;
  ASSERT_TRUE(parcelblock::ReadGroup(s, l, 0, &g));
  parcelblock::Feature mine;
  parcelblock::DisplayFeature theirs;
  ASSERT_TRUE(parcelblock::ReadFeature(s, g.firstFeature, 4, &mine));
  ASSERT_TRUE(parcelblock::ReadDisplayFeature(s, g.firstFeature, &theirs));
  EXPECT_EQ(theirs.length, mine.length);  // bit 8 clear, type word present: both walks agree
  EXPECT_EQ(theirs.vertexCount, 5u);
  uint16_t x = 0, y = 0;
  parcelblock::DisplayVertex(s, theirs, 2, &x, &y);
  int32_t mx = 0, my = 0;
  parcelblock::Vertex(s, mine, 4, 2, &mx, &my);
  EXPECT_EQ(x, mx);
  EXPECT_EQ(y, my);

  // Head bit 8 set: this module steps 6 bytes per vertex, the display 4; the display's
  // walk still has to stay inside, so a count that only fits at 4 bytes is fine for
  // it while a count running past the block is refused by both.
  std::vector<uint8_t> bad = good;
  dalfix::Put16(bad, g.firstFeature + 2, 0x7FF);
  EXPECT_FALSE(parcelblock::ReadDisplayFeature(SpanOf(bad), g.firstFeature, &theirs));
  EXPECT_FALSE(parcelblock::Validate(SpanOf(bad), 4));
}

}  // namespace
