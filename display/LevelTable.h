// LevelTable: for each display level the parcel data level that supplies its parcels
// and its map scale, and the conversion factors derived from them, the archive's
// parcel geometry and the screen's pixel density. Display levels are numbered from 1;
// entry 0 of the level-indexed tables holds nothing.
#pragma once
#include <cstdint>

#include "include/ModuleInterface.h"

inline constexpr int kMaxDisplayLevels = 12;
inline constexpr int kDalLevels = 9;

class LevelTable {
 public:
  // Level count above 12 is limited to 12 (the caller logs it); 0 stays 0.
  LevelTable(uint16_t levelCount, ModuleInterface* dal);

  // 1 <= level <= level count and 0 <= dalLevel <= 8; else nothing. No recomputation.
  void SetDalLevel(int32_t level, int32_t dalLevel);
  // 1 <= level <= level count and scale > 0; else nothing. No recomputation.
  void SetScale(int32_t level, int32_t scale);
  // Pixels per metre = Res * 1000 / Dim (integer division); a Dim <= 0 keeps that axis.
  void SetScreen(int32_t resX, int32_t resY, int32_t dimX, int32_t dimY);
  // Reads the parcel sizes and extents of Dal levels 1..8 from the parcel data module
  // and recomputes the factors.
  void ReadParcelGeometry();
  // Recomputes the factor tables from the current entries. A level whose Dal level
  // has a size, extent or scale of 0 keeps its previous factors (logged).
  void Recompute();

  int32_t GetScale(int32_t level) const;                               // 0 outside 1..level count
  int32_t GetDalLevel(int32_t level) const;                            // -1 outside 1..level count
  void GetParcelSize(int32_t dalLevel, int32_t* x, int32_t* y) const;  // 0, 0 outside 0..8
  uint16_t levelCount() const { return levelCount_; }
  int32_t pixelsPerMetreX() const { return ppmX_; }
  int32_t pixelsPerMetreY() const { return ppmY_; }

  // Factor tables, indexed by display level (1..12).
  struct Factors {
    double ux, uy;        // parcel units per map unit
    double px, py;        // pixels per parcel unit
    double mx, my;        // pixels per map unit
    double invUx, invUy;  // map units per parcel unit
    double invPx, invPy;  // parcel units per pixel
    double invMx, invMy;  // map units per pixel
  };
  struct ScaledFactors {
    int32_t ux, uy;        // ux * 10000
    int32_t px, py;        // px * 10000
    int32_t mx, my;        // mx * 100000
    int32_t invUx, invUy;  // 1 / ux
    int32_t invPx, invPy;  // 100 / px
    int32_t invMx, invMy;  // 100 / mx
  };
  const Factors& factors(int32_t level) const;       // zero record outside 1..12
  const ScaledFactors& scaled(int32_t level) const;  // zero record outside 1..12

  // Per Dal level entries (tests and the parcel set read them).
  int32_t sizeX(int32_t d) const { return InDal(d) ? sizeX_[d] : 0; }
  int32_t sizeY(int32_t d) const { return InDal(d) ? sizeY_[d] : 0; }
  int32_t extentX(int32_t d) const { return InDal(d) ? extentX_[d] : 0; }
  int32_t extentY(int32_t d) const { return InDal(d) ? extentY_[d] : 0; }
  int32_t metresX(int32_t d) const { return InDal(d) ? metresX_[d] : 0; }
  int32_t metresY(int32_t d) const { return InDal(d) ? metresY_[d] : 0; }

  // The name layer's per-level name group count and minimum name group (level 1..12;
  // 0 outside).
  static int32_t NameGroupCount(int32_t level);
  static int32_t MinNameGroup(int32_t level);

 private:
  static bool InDal(int32_t d) { return d >= 0 && d < kDalLevels; }
  bool InLevels(int32_t l) const { return l >= 1 && l <= levelCount_; }

  Factors factors_[kMaxDisplayLevels + 1] = {};
  ScaledFactors scaled_[kMaxDisplayLevels + 1] = {};
  uint16_t levelCount_;
  int32_t sizeX_[kDalLevels], sizeY_[kDalLevels];
  int32_t extentX_[kDalLevels], extentY_[kDalLevels];
  int16_t dalLevel_[kMaxDisplayLevels + 1];
  int32_t scale_[kMaxDisplayLevels + 1];
  int32_t metresX_[kDalLevels], metresY_[kDalLevels];
  int32_t ppmX_ = 3786;
  int32_t ppmY_ = 3792;
  ModuleInterface* dal_;
};
