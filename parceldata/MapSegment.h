// Distance from a map point to a segment, for the link search.
#pragma once
#include "include/MapTypes.h"

// The distance (MapDeltaDistance) from P to the nearest point of segment A-B; that
// point is written to `nearest` when given. The foot of the perpendicular is found
// with exact integer arithmetic (truncating toward A).
int32_t MapSegmentDistance(const MapPoint* p, const MapPoint* a, const MapPoint* b, MapPoint* nearest);
