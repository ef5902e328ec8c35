// One place as the screens show and pass it (292 bytes): copied whole, owned by
// whoever holds it. Handed between screens and with the frame command that shows a
// place on the map.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlaceRecord {
  int32_t x;  // map point, 1/360000 degree
  int32_t y;
  uint32_t reserved8;         // left 0 by the fill functions
  char16_t name[50];          // zero-terminated
  char16_t address[50];       // zero-terminated
  uint32_t distance;          // metres
  char16_t distanceText[10];  // "%dm" or "%0.1fkm"
  int32_t areaCode;
  uint32_t reserved236;
  int32_t categoryCode;
  char16_t phone[14];  // "정보없음" when the place has no phone
  int32_t listIndex;   // position in the result list it came from
  uint32_t reserved276;
  int32_t sourceKind;   // 0 none, 1 keyword result, 2 name result, 3/5 from the map label,
                        // 4 recent place, 6 theme place, 7 server post
  uint8_t detailFlag;   // 1 when the search result has details
  uint8_t moreResults;  // 1 only in the record of a result list's more-results row

  // Zero-fills the record and sets the phone text to "정보없음" (the program defines it).
  static void Clear(PlaceRecord* record);
};
static_assert(sizeof(PlaceRecord) == 292);
static_assert(offsetof(PlaceRecord, detailFlag) == 288 && offsetof(PlaceRecord, moreResults) == 289);
