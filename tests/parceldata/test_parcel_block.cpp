// The bounds-checked block reader on its own: header walks, features, vertices and
// the check every cached block passes.
#include <gtest/gtest.h>

#include "parceldata/ParcelBlock.h"
#include "tests/parceldata/DalFixture.h"

namespace {

using dalfix::json;
using parcelblock::Span;

std::vector<uint8_t> Build(const json& block, uint16_t flags = 0) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(vmawriter::BuildBlock(block, flags, &out, &error)) << error;
  return out;
}

TEST(ParcelBlock, FeatureLengthAndVertexForms) {
  // 3-byte vertices with H bit 8, two 2-byte items, one 4-byte item and a 5-byte name.
  const uint8_t feature[] = {
      14 | 0x20, 0x03,                         // H: head 14, type; bits 8 and 9: wide vertices, name
      2,         1 << 3,                       // 2 vertices, 1 four-byte item
      2,         0,                            // 2 two-byte items
      0xA0,      0x12,                         // type 4768
      5,         0,                            // name length
      0x34,      0x12,   0,    0,              // code 0x1234
      0x34,      0x12,   0xAB, 0xEE, 0xEE,     // vertex 0 and its 2 more bytes
      0xFF,      0xFF,   0xFF, 0xEE, 0xEE,     // vertex 1
      1,         0,      2,    0,              // 2-byte items
      9,         9,      9,    9,              // 4-byte item
      'a',       'b',    'c',  'd',  'e',  0,  // name and padding
  };
  const Span s{feature, sizeof feature};
  parcelblock::Feature f;
  ASSERT_TRUE(parcelblock::ReadFeature(s, 0, 3, &f));
  EXPECT_EQ(f.length, 14u + 2 * 5 + 4 + 4 + 5 + 1);
  EXPECT_EQ(f.type, 4768);
  EXPECT_EQ(f.code, 0x1234u);
  EXPECT_EQ(f.extraLength, 5u);
  EXPECT_EQ(f.vertexStride, 5u);
  int32_t x, y;
  parcelblock::Vertex(s, f, 3, 0, &x, &y);
  EXPECT_EQ(x, 0x234);
  EXPECT_EQ(y, 0xAB1);
  parcelblock::Vertex(s, f, 3, 1, &x, &y);
  EXPECT_EQ(x, 0xFFF);
  EXPECT_EQ(y, 0xFFF);
  // Read with 4-byte vertices the same bytes run one byte past the end.
  EXPECT_FALSE(parcelblock::ReadFeature(Span{feature, sizeof feature - 1}, 0, 4, &f));
  // Every cut before the name's end is refused.
  for (uint32_t n = 0; n < sizeof feature - 1; ++n) {
    EXPECT_FALSE(parcelblock::ReadFeature(Span{feature, n}, 0, 3, &f)) << n;
  }
  // A head length shorter than its fields is refused.
  uint8_t shortHead[sizeof feature];
  std::memcpy(shortHead, feature, sizeof feature);
  shortHead[0] = static_cast<uint8_t>((shortHead[0] & ~0x1F) | 12);
  EXPECT_FALSE(parcelblock::ReadFeature(Span{shortHead, sizeof shortHead}, 0, 3, &f));
}

TEST(ParcelBlock, HeaderWalksAgreeOnlyForTheBitsBothCountAlike) {
  struct Case {
    uint16_t F, E;
    bool agree;
  };
  const Case cases[] = {
      {0x0400, 0, true},
      {0x0400 | 0x1000 | 0x0800, 0, true},
      {0x0400 | 0x0100, 0, true},
      {0x0400 | 0x0200, 0, false},  // F bit 9: 3 words against 2
      {0x8400, 0x8000, false},      // E bit 15
      {0x8400, 0x4000 | 0x2000, true},
      {0x8400, 0x1000, false},  // E bits 12..10 are stepped over by this module only
      {0x2400, 0, true},        // no tables: nothing is read
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b(64, 0);
    dalfix::Put16(b, 0, c.F);
    dalfix::Put16(b, 2, c.E);
    parcelblock::Header mine, theirs;
    const Span s{b.data(), static_cast<uint32_t>(b.size())};
    // Table offsets "none" wherever either walk looks.
    for (size_t at = 2; at + 4 <= b.size(); at += 2) {
      if (at >= 10) dalfix::Put32(b, at, 0xFFFFFFFF);
    }
    ASSERT_TRUE(parcelblock::ModuleHeader(s, &mine));
    ASSERT_TRUE(parcelblock::DisplayHeader(s, &theirs));
    EXPECT_EQ(mine.tablePos == theirs.tablePos, c.agree) << std::hex << c.F << " " << c.E;
    EXPECT_EQ(parcelblock::Validate(s, 4), c.agree) << std::hex << c.F << " " << c.E;
    EXPECT_EQ(mine.tables, (c.F & 0x6000) == 0);
  }
}

TEST(ParcelBlock, ValidateFollowsEverythingTheModuleWalks) {
  json block = dalfix::SeoulBlock();
  block["layers"].push_back(nullptr);  // an empty entry is skipped
  const std::vector<uint8_t> good = Build(block);
  const Span s{good.data(), static_cast<uint32_t>(good.size())};
  ASSERT_TRUE(parcelblock::Validate(s, 4));
  parcelblock::Header h;
  ASSERT_TRUE(parcelblock::ModuleHeader(s, &h));
  EXPECT_EQ(h.extentW, dalfix::kCell7);
  EXPECT_EQ(parcelblock::ExtentValue(h.extentW), 240000u);
  EXPECT_EQ(parcelblock::ExtentValue(0x8000 | 2400), 2400u);
  parcelblock::LayerTable table;
  ASSERT_TRUE(parcelblock::ReadLayerTable(s, h.layerTable, &table));
  EXPECT_EQ(table.count, 4u);
  parcelblock::Layer layer;
  ASSERT_TRUE(parcelblock::ReadLayer(s, table, 3, &layer));
  EXPECT_FALSE(layer.present);
  ASSERT_TRUE(parcelblock::ReadLayer(s, table, 0, &layer));
  EXPECT_TRUE(layer.area);
  EXPECT_EQ(layer.layerClass, 1);

  // Every cut of the block is refused, down to the header (the last byte may be padding).
  for (uint32_t n = 0; n + 1 < good.size(); ++n) EXPECT_FALSE(parcelblock::Validate(Span{good.data(), n}, 4)) << n;
  // Groups of kinds 00 and 11 are not walked, whatever their counts.
  std::vector<uint8_t> other = good;
  const uint32_t layerPos = h.layerTable + dalfix::Get32(&other[h.layerTable + 2]);
  for (uint32_t kind : {0u, 3u}) {
    dalfix::Put16(other, layerPos + 2, kind << 14 | 0x3FFF);
    EXPECT_TRUE(parcelblock::Validate(Span{other.data(), static_cast<uint32_t>(other.size())}, 4)) << kind;
  }
  // A layer table offset of 0xFFFFFFFF has no layers; the block is still good.
  std::vector<uint8_t> none = good;
  dalfix::Put32(none, h.tablePos + 8, 0xFFFFFFFF);
  EXPECT_TRUE(parcelblock::Validate(Span{none.data(), static_cast<uint32_t>(none.size())}, 4));
  // A name table offset at the end is outside.
  dalfix::Put32(none, h.tablePos + 16, static_cast<uint32_t>(none.size()));
  EXPECT_FALSE(parcelblock::Validate(Span{none.data(), static_cast<uint32_t>(none.size())}, 4));
}

// The block check steps over features without reading their fields; it must accept
// exactly what the full readers accept, with the same step, at every position of
// blocks whose heads hold small counts (so that many are whole) and random bytes.
TEST(ParcelBlock, FeatureStepsAgreeWithTheReaders) {
  uint32_t v = 12345;
  const auto next = [&v] {
    v = v * 1103515245u + 12345u;
    return v >> 16;
  };
  int accepted = 0, displayAccepted = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::vector<uint8_t> bytes(next() % 72);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(next());
    if (trial % 2 == 0) {
      // Heads of plausible features every 2 bytes: small vertex, item and extra counts.
      for (size_t at = 0; at + 10 <= bytes.size(); at += 2 + 2 * (next() % 8)) {
        dalfix::Put16(bytes, static_cast<uint32_t>(at), static_cast<uint16_t>(next() & 0x0F3F));
        dalfix::Put16(bytes, static_cast<uint32_t>(at + 2), static_cast<uint16_t>((next() % 4) | (next() % 2) << 11));
        dalfix::Put16(bytes, static_cast<uint32_t>(at + 4), static_cast<uint16_t>(next() % 3));
        dalfix::Put16(bytes, static_cast<uint32_t>(at + 8), static_cast<uint16_t>(next() % 5));
      }
    }
    const Span block{bytes.data(), static_cast<uint32_t>(bytes.size())};
    for (uint32_t pos = 0; pos <= block.size + 2; ++pos) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << " at " << pos);
      for (int vertexSize : {3, 4}) {
        parcelblock::Feature f;
        uint32_t step = 0;
        const bool read = parcelblock::ReadFeature(block, pos, vertexSize, &f);
        ASSERT_EQ(parcelblock::FeatureStep(block, pos, vertexSize, &step), read);
        if (read) ASSERT_EQ(step, f.length);
        accepted += read;
      }
      parcelblock::DisplayFeature d;
      uint32_t step = 0;
      const bool read = parcelblock::ReadDisplayFeature(block, pos, &d);
      ASSERT_EQ(parcelblock::DisplayFeatureStep(block, pos, &step), read);
      if (read) ASSERT_EQ(step, d.length);
      displayAccepted += read;
    }
  }
  // Both ways were taken often enough to mean something.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(displayAccepted, 1000);
}

}  // namespace
