// Whole-degree integer trigonometry shared by the graphics module and the map
// display module. Values are scaled by 100000 and truncated toward zero.
#pragma once
#include <cstdint>

// sin(degrees) x 100000; a negative angle gives the negated value of its magnitude,
// so IntSinDeg(-30) = -49999 while IntSinDeg(330) = -50000.
int32_t IntSinDeg(int32_t degrees);
// cos(|degrees|) x 100000.
int32_t IntCosDeg(int32_t degrees);
// tan(k degrees) x 100000 for k = 0 .. 89 (entry 45 is exactly 100000); entry 90 is 0
// and never read.
extern const int32_t kIntTanTable[91];
// Whole degrees (0 .. 90) of an arc tangent given x 100000; not for negative values.
int32_t IntAtanDeg(int64_t tangent);
// Direction of (dx, dy) in whole degrees, clockwise on the screen (y down), -179 .. 180;
// dx 0 gives 90, or -90 for a negative dy.
int32_t IntAtan2Deg(int32_t dy, int32_t dx);
// IntAtan2Deg of the segment (x1, y1) -> (x2, y2) as a float.
float SegmentAngle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
