// Map coordinates shared by the program and every module: 1/360000 degree units.
#pragma once
#include <cstdint>

struct MapPoint {
  int32_t x;  // longitude
  int32_t y;  // latitude
};
static_assert(sizeof(MapPoint) == 8);

struct MapRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
static_assert(sizeof(MapRect) == 16);
