// MarkSet: the three marks and the three second marks drawn over the map, and the two
// blink bytes that every car position inverts. A mark at (0, 0) is unset.
#pragma once
#include <cstdint>

#include "include/MapTypes.h"

class MarkSet {
 public:
  MarkSet() = default;

  // Index 0..2; others are ignored (a read gives (0, 0)).
  void SetMark(int32_t index, int32_t x, int32_t y);
  MapPoint GetMark(int32_t index) const;
  void SetSecondMark(int32_t index, int32_t x, int32_t y);
  MapPoint GetSecondMark(int32_t index) const;
  void ToggleBlink() {
    blinkA_ = !blinkA_;
    blinkB_ = !blinkB_;
  }
  uint8_t blinkA() const { return blinkA_; }
  uint8_t blinkB() const { return blinkB_; }

 private:
  uint8_t blinkA_ = 1;
  uint8_t blinkB_ = 1;
  MapPoint second_[3] = {};
  MapPoint marks_[3] = {};
};
