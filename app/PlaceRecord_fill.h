// Filling place records from search results and post summaries.
#pragma once
#include <cstdint>

#include "include/ZefRecords.h"
#include "ui/PlaceRecord.h"

// Fills a (cleared) record from a search result; fields the result lacks keep their values.
void FillPlaceFromPoi(PlaceRecord* record, const PoiRecord* poi);
// Fills name, address, position and distance from a post summary; the rest is kept.
void FillPlaceFromMemo(PlaceRecord* record, const MemoSummary* summary);
