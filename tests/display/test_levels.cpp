// The level table: defaults, setters and their limits, the factor tables and the
// per-level name group tables.
#include <gtest/gtest.h>

#include <cstring>

#include "display/LevelTable.h"
#include "include/TesselApi.h"
#include "tests/support/TestConsole.h"
#include "tests/support/TestEnv.h"

namespace {

TEST(LevelTable, DefaultFactorsOfLevelOne) {
  LevelTable t(12, nullptr);
  const LevelTable::Factors& f = t.factors(1);
  // Level 1: Dal level 2, scale 67200, 3786 pixels per metre.
  const double ux = 22500.0 / 2880000.0;
  const double px = 720000.0 * 3786 / 22500 / (67200.0 * 100);
  EXPECT_DOUBLE_EQ(f.ux, ux);
  EXPECT_DOUBLE_EQ(f.px, px);
  EXPECT_DOUBLE_EQ(f.mx, ux * px);
  EXPECT_DOUBLE_EQ(f.invMx, 1 / (ux * px));
  const LevelTable::ScaledFactors& s = t.scaled(1);
  EXPECT_EQ(s.ux, static_cast<int32_t>(ux * 10000));
  EXPECT_EQ(s.px, static_cast<int32_t>(px * 10000));
  EXPECT_EQ(s.mx, static_cast<int32_t>(ux * px * 100000));
  EXPECT_EQ(s.invMx, static_cast<int32_t>(100 / (ux * px)));
  EXPECT_EQ(t.GetScale(1), 67200);
  EXPECT_EQ(t.GetScale(12), 17);
  EXPECT_EQ(t.GetScale(0), 0);
  EXPECT_EQ(t.GetDalLevel(1), 2);
  EXPECT_EQ(t.GetDalLevel(12), 7);
}

TEST(LevelTable, SettersIgnoreOutOfRangeValues) {
  LevelTable t(12, nullptr);
  t.SetScale(3, 0);
  t.SetScale(3, -5);
  EXPECT_EQ(t.GetScale(3), 8400);
  t.SetScale(13, 100);
  EXPECT_EQ(t.GetScale(13), 0);
  t.SetDalLevel(13, 5);  // beyond the level count
  t.SetDalLevel(1, 9);   // no Dal level 9
  t.SetDalLevel(0, 5);
  t.SetDalLevel(1, -1);
  EXPECT_EQ(t.GetDalLevel(1), 2);
  t.SetDalLevel(1, 8);  // every Dal level 0..8 is accepted
  EXPECT_EQ(t.GetDalLevel(1), 8);
  t.SetDalLevel(12, 0);
  EXPECT_EQ(t.GetDalLevel(12), 0);
}

TEST(LevelTable, ChangesTakeEffectAtTheNextRecomputation) {
  LevelTable t(12, nullptr);
  const double before = t.factors(2).px;
  t.SetScale(2, 12600);
  t.SetScreen(480, 272, 60, 34);
  EXPECT_EQ(t.pixelsPerMetreX(), 8000);
  EXPECT_EQ(t.pixelsPerMetreY(), 8000);
  EXPECT_DOUBLE_EQ(t.factors(2).px, before);
  t.ReadParcelGeometry();  // no parcel data module: recomputes from the current entries
  EXPECT_DOUBLE_EQ(t.factors(2).px, 180000.0 * 8000 / 22500 / (12600.0 * 100));
}

TEST(LevelTable, LevelCountLimits) {
  LevelTable big(20, nullptr);
  EXPECT_EQ(big.levelCount(), 12);
  LevelTable few(5, nullptr);
  EXPECT_EQ(few.levelCount(), 5);
  EXPECT_EQ(few.GetScale(6), 0);
  EXPECT_EQ(few.factors(6).mx, 0.0);  // levels past the count have no factors
  few.SetScale(6, 100);
  EXPECT_EQ(few.GetScale(6), 0);
}

TEST(LevelTable, NameGroupTables) {
  const int32_t counts[12] = {2, 2, 2, 2, 2, 1, 2, 1, 2, 2, 3, 3};
  const int32_t minimum[12] = {0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 2, 2};
  for (int level = 1; level <= 12; ++level) {
    EXPECT_EQ(LevelTable::NameGroupCount(level), counts[level - 1]) << level;
    EXPECT_EQ(LevelTable::MinNameGroup(level), minimum[level - 1]) << level;
  }
  EXPECT_EQ(LevelTable::NameGroupCount(0), 0);
  EXPECT_EQ(LevelTable::NameGroupCount(13), 0);
}

// A parcel data module that describes Dal level 7 with a zero size and level 3 with
// its own sizes; the other levels keep what they are given.
void FakeParcelSize(ModuleInterface*, int32_t level, int32_t* out2) {
  if (level == 7) out2[0] = out2[1] = 0;
  if (level == 3) {
    out2[0] = 409000;
    out2[1] = 333000;
  }
}
void FakeCellSizes(ModuleInterface*, int32_t level, int32_t* a2, int32_t* b2) {
  if (level == 3) {
    a2[0] = 1000;
    a2[1] = 2000;
    b2[0] = b2[1] = 77;  // the second pair is not used
  }
}

TEST(LevelTable, ParcelGeometryFromTheParcelDataModule) {
  TestEnv env;
  TestConsole console;
  DalOps ops;
  std::memset(&ops, 0, sizeof ops);
  ops.GetParcelSize = FakeParcelSize;
  ops.GetLevelCellSizes = FakeCellSizes;
  ModuleInterface dal{&ops, 0};
  LevelTable t(12, &dal);
  const LevelTable::Factors level8 = t.factors(8);  // Dal level 7
  t.ReadParcelGeometry();
  EXPECT_EQ(t.sizeX(3), 409000);
  EXPECT_EQ(t.metresX(3), 100000);  // size / 4.09
  EXPECT_EQ(t.metresY(3), 100000);  // size / 3.33
  EXPECT_EQ(t.extentX(3), 1000);
  EXPECT_EQ(t.extentY(3), 2000);
  EXPECT_EQ(t.extentX(4), 22500);  // undescribed: the default stays
  EXPECT_DOUBLE_EQ(t.factors(2).ux, 1000.0 / 409000);
  // Levels on Dal level 7 keep their factors, and say so.
  EXPECT_DOUBLE_EQ(t.factors(8).mx, level8.mx);
  EXPECT_TRUE(console.WaitForPart(u"{Disp} level 8 keeps its factors (size, extent or scale 0)\n"));
}

}  // namespace
