// Integer square root and map distance.
#pragma once
#include <cstdint>
#include "include/MapTypes.h"

// Floor of the square root.
uint32_t ISqrt(uint32_t x);
// Distance in millimetres for a coordinate difference {dx, dy}; saturates at
// 2147483647 for differences too large for the map.
int32_t MapDeltaDistance(const int32_t* delta);
int32_t MapDistance(const MapPoint* a, const MapPoint* b);
