/*
 * Converts map units to cell units and on to screen units for each display level. A display level
 * points to a data level, whose parcel size, extent and metres are combined with the display
 * level's scale and the screen density. The setters only store their input; the factors follow at
 * the next Recompute, which the constructor runs on the defaults and ReadParcelGeometry runs after
 * asking the data module. Results are kept as doubles and as scaled integers, and the integer form
 * is what DispParcel::UpdateProjection uses.
 */
#include "display/LevelTable.h"

#include <cstring>

#include "base/DebugPrint.h"
#include "include/TesselApi.h"

namespace {

// The size, extent and metre tables are indexed by data level, unlike the tables further down,
// which are indexed by display level.
constexpr int32_t kDefaultSizeX[kDalLevels] = {23040000, 5760000, 2880000, 720000, 360000, 90000, 45000, 11250, 5625};
constexpr int32_t kDefaultSizeY[kDalLevels] = {15360000, 3840000, 1920000, 480000, 240000, 60000, 30000, 7500, 3750};
constexpr int32_t kDefaultExtentX[kDalLevels] = {22500, 22500, 22500, 22500, 22500, 22500, 22500, 11250, 5625};
constexpr int32_t kDefaultExtentY[kDalLevels] = {15000, 15000, 15000, 15000, 15000, 15000, 15000, 7500, 3750};
constexpr int32_t kDefaultMetresX[kDalLevels] = {5760000, 1440000, 720000, 180000, 90000, 22000, 11000, 2750, 1375};
constexpr int32_t kDefaultMetresY[kDalLevels] = {4480000, 1120000, 560000, 140000, 70000, 18000, 9000, 2250, 1125};
// Index 0 holds nothing.
constexpr int16_t kDefaultDalLevel[kMaxDisplayLevels + 1] = {0, 2, 3, 3, 4, 5, 6, 6, 7, 7, 7, 7, 7};
constexpr int32_t kDefaultScale[kMaxDisplayLevels + 1] = {0,   67200, 25200, 8400, 4200, 2100, 1050,
                                                          560, 280,   140,   70,   35,   17};
constexpr int32_t kNameGroupCount[kMaxDisplayLevels + 1] = {0, 2, 2, 2, 2, 2, 1, 2, 1, 2, 2, 3, 3};
constexpr int32_t kMinNameGroup[kMaxDisplayLevels + 1] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 2, 2};

// All-zero entries let factors() and scaled() return a reference for a level out of range. The
// inverses are zero as well, so a caller must not divide by them.
const LevelTable::Factors kNoFactors = {};
const LevelTable::ScaledFactors kNoScaled = {};

}  // namespace

// The count is capped because levels index arrays of kMaxDisplayLevels + 1 entries from 1 upwards.
// A null dal is allowed: the defaults then stay in use.
LevelTable::LevelTable(uint16_t levelCount, ModuleInterface* dal)
    : levelCount_(levelCount > kMaxDisplayLevels ? kMaxDisplayLevels : levelCount), dal_(dal) {
  std::memcpy(sizeX_, kDefaultSizeX, sizeof sizeX_);
  std::memcpy(sizeY_, kDefaultSizeY, sizeof sizeY_);
  std::memcpy(extentX_, kDefaultExtentX, sizeof extentX_);
  std::memcpy(extentY_, kDefaultExtentY, sizeof extentY_);
  std::memcpy(metresX_, kDefaultMetresX, sizeof metresX_);
  std::memcpy(metresY_, kDefaultMetresY, sizeof metresY_);
  std::memcpy(dalLevel_, kDefaultDalLevel, sizeof dalLevel_);
  std::memcpy(scale_, kDefaultScale, sizeof scale_);
  Recompute();
}

void LevelTable::SetDalLevel(int32_t level, int32_t dalLevel) {
  if (!InLevels(level) || !InDal(dalLevel)) return;
  dalLevel_[level] = static_cast<int16_t>(dalLevel);
}

// Recompute divides by the scale, so zero and negative values are refused and the old one is kept.
void LevelTable::SetScale(int32_t level, int32_t scale) {
  if (!InLevels(level) || scale <= 0) return;
  scale_[level] = scale;
}

// Density is resolution times 1000 over dimension: 800 over 160 gives 5000. The product is formed
// in 64 bits, and a dimension of 0 or less keeps the previous density for that axis.
void LevelTable::SetScreen(int32_t resX, int32_t resY, int32_t dimX, int32_t dimY) {
  if (dimX > 0) ppmX_ = static_cast<int32_t>(static_cast<int64_t>(resX) * 1000 / dimX);
  if (dimY > 0) ppmY_ = static_cast<int32_t>(static_cast<int64_t>(resY) * 1000 / dimY);
}

void LevelTable::ReadParcelGeometry() {
  if (dal_) {
    const DalOps* t = DalTable(dal_);
    // Data level 0 is not queried and keeps its default geometry.
    for (int32_t d = 1; d < kDalLevels; ++d) {
      // Starting from the current values means a call that writes nothing leaves the sizes
      // unchanged.
      int32_t size[2] = {sizeX_[d], sizeY_[d]};
      t->GetParcelSize(dal_, d, size);
      sizeX_[d] = size[0];
      sizeY_[d] = size[1];
      // Metres are derived from the size with a separate divisor for each axis: 45000 gives 11002
      // in x and 30000 gives 9009 in y.
      metresX_[d] = static_cast<int32_t>(size[0] / 4.09);
      metresY_[d] = static_cast<int32_t>(size[1] / 3.33);
      // Pre-filled so that a level the archive does not describe keeps its defaults.
      int32_t a[2] = {extentX_[d], extentY_[d]};
      int32_t b[2] = {0, 0};
      t->GetLevelCellSizes(dal_, d, a, b);
      extentX_[d] = a[0];
      extentY_[d] = a[1];
    }
  }
  Recompute();
}

void LevelTable::Recompute() {
  for (int32_t i = 1; i <= levelCount_; ++i) {
    const int32_t a = dalLevel_[i];
    // Sizes, extents and the scale are divisors below, and zero metres would make the inverses
    // infinite. A level that fails keeps its earlier factors and the loop goes on with the next.
    if (!InDal(a) || sizeX_[a] == 0 || sizeY_[a] == 0 || extentX_[a] == 0 || extentY_[a] == 0 || scale_[i] == 0 ||
        metresX_[a] == 0 || metresY_[a] == 0) {
      DebugPrint(u"{Disp} level %d keeps its factors (size, extent or scale 0)\n", i);
      continue;
    }
    Factors& f = factors_[i];
    // Cell units per map unit. By default display level 6 uses data level 6, giving 22500 / 45000
    // = 0.5.
    f.ux = static_cast<double>(extentX_[a]) / sizeX_[a];
    f.uy = static_cast<double>(extentY_[a]) / sizeY_[a];
    const double h = static_cast<double>(static_cast<float>(scale_[i]) * 100.0f);
    // Screen units per cell unit. For display level 6 with a density of 5000 this is 11000 * 5000
    // / 22500 / 105000, about 0.0233.
    f.px = static_cast<double>(metresX_[a]) * ppmX_ / extentX_[a] / h;
    f.py = static_cast<double>(metresY_[a]) * ppmY_ / extentY_[a] / h;
    // Chaining both steps gives map units straight to screen units, about 0.0116 in the same
    // example.
    f.mx = f.ux * f.px;
    f.my = f.uy * f.py;
    f.invUx = 1.0 / f.ux;
    f.invUy = 1.0 / f.uy;
    f.invPx = 1.0 / f.px;
    f.invPy = 1.0 / f.py;
    f.invMx = 1.0 / f.mx;
    f.invMy = 1.0 / f.my;
    // The integer copies are cut towards zero and use different scales: 10000 for u and p, 100000
    // for m, 1 for the inverse of u and 100 for the other inverses. In the example ux becomes
    // 5000, px 232, mx 1164 and invMx 8590. Code that uses them must divide by the matching scale.
    ScaledFactors& s = scaled_[i];
    s.ux = static_cast<int32_t>(f.ux * 10000);
    s.uy = static_cast<int32_t>(f.uy * 10000);
    s.px = static_cast<int32_t>(f.px * 10000);
    s.py = static_cast<int32_t>(f.py * 10000);
    s.mx = static_cast<int32_t>(f.mx * 100000);
    s.my = static_cast<int32_t>(f.my * 100000);
    s.invUx = static_cast<int32_t>(1 / f.ux);
    s.invUy = static_cast<int32_t>(1 / f.uy);
    s.invPx = static_cast<int32_t>(100 / f.px);
    s.invPy = static_cast<int32_t>(100 / f.py);
    s.invMx = static_cast<int32_t>(100 / f.mx);
    s.invMy = static_cast<int32_t>(100 / f.my);
  }
}

int32_t LevelTable::GetScale(int32_t level) const { return InLevels(level) ? scale_[level] : 0; }

// Failure is -1 here, not 0 as in GetScale, because 0 is a valid array index for a data level.
int32_t LevelTable::GetDalLevel(int32_t level) const { return InLevels(level) ? dalLevel_[level] : -1; }

// Either pointer may be null when only one axis is wanted; an invalid data level writes 0.
void LevelTable::GetParcelSize(int32_t dalLevel, int32_t* x, int32_t* y) const {
  if (x) *x = InDal(dalLevel) ? sizeX_[dalLevel] : 0;
  if (y) *y = InDal(dalLevel) ? sizeY_[dalLevel] : 0;
}

// The limit is the table's capacity, not levelCount_, so a level above the count returns an entry
// that Recompute does not fill.
const LevelTable::Factors& LevelTable::factors(int32_t level) const {
  return (level >= 1 && level <= kMaxDisplayLevels) ? factors_[level] : kNoFactors;
}

const LevelTable::ScaledFactors& LevelTable::scaled(int32_t level) const {
  return (level >= 1 && level <= kMaxDisplayLevels) ? scaled_[level] : kNoScaled;
}

// Reads a fixed table, independent of the levels configured in an instance; a level out of range
// gives 0.
int32_t LevelTable::NameGroupCount(int32_t level) {
  return (level >= 1 && level <= kMaxDisplayLevels) ? kNameGroupCount[level] : 0;
}

int32_t LevelTable::MinNameGroup(int32_t level) {
  return (level >= 1 && level <= kMaxDisplayLevels) ? kMinNameGroup[level] : 0;
}
