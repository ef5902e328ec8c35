/*
 * Turns search results and post summaries into place records ready for display. Clear has to run
 * first: it zeroes the record and presets the phone text, which stays when a result carries no
 * usable number. Source texts are copied out with a length bound, formatted, then cut to the
 * record's fields. Null arguments leave the record untouched.
 */
#include "app/PlaceRecord_fill.h"

#include <cstring>

#include "app/AppHelpers.h"
#include "ceplat/Text.h"

namespace {

// Texts are cut to their fields, always terminated.
template <size_t N>
void Put(char16_t (&field)[N], const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::u16string s = ceplat::FormatStringV(fmt, ap);
  va_end(ap);
  ceplat::CopyText(field, N, s.c_str());
}

// A field that is full and has no terminator gives exactly N characters.
template <size_t N>
std::u16string Bounded(const char16_t (&field)[N]) {
  return std::u16string(field, wcsnlen(field, N));
}

}  // namespace

void PlaceRecord::Clear(PlaceRecord* record) {
  if (!record) return;
  std::memset(record, 0, sizeof *record);
  ceplat::CopyText(record->phone, 14, u"정보없음");
}

void FillPlaceFromPoi(PlaceRecord* record, const PoiRecord* poi) {
  if (!record || !poi) return;
  // The record's texts never read past a result's field, terminated or not.
  const std::u16string name = Bounded(poi->name);
  const std::u16string area = Bounded(poi->areaName);
  Put(record->name, u"%s", name.c_str());

  if (area.empty()) {
    Put(record->address, u"%s", u"주소정보 없음");
  } else if (poi->landKind == 0 || poi->landKind == 1) {
    const char16_t* mountain = poi->landKind == 1 ? u" (산)" : u" ";
    // With main 12 and sub 3, kind 0 gives "area 12-3" and kind 1 "area (산)12-3". Both numbers
    // zero leave the bare area name, without the mountain mark.
    if (poi->landMain == 0 && poi->landSub == 0) Put(record->address, u"%s", area.c_str());
    else if (poi->landSub == 0) Put(record->address, u"%s%s%d", area.c_str(), mountain, poi->landMain);
    else Put(record->address, u"%s%s%d-%d", area.c_str(), mountain, poi->landMain, poi->landSub);
  } else {
    Put(record->address, u"%s", area.c_str());
  }

  if (poi->phoneArea != 0xFFFF) {
    // The low 14 bits hold the exchange and the top two choose its width: 0xC4D2 splits into 1234
    // and 3, so it prints with four digits, while 0 to 2 pad to three.
    const int exchange = poi->phoneExchange & 0x3FFF;
    if (poi->phoneArea == 0) {
      if (poi->phoneExchange != 0) Put(record->phone, u"%d-%04d", exchange, poi->phoneLine);
    } else if ((poi->phoneExchange >> 14) <= 2) {
      Put(record->phone, u"0%d-%03d-%04d", poi->phoneArea, exchange, poi->phoneLine);
    } else {
      Put(record->phone, u"0%d-%04d-%04d", poi->phoneArea, exchange, poi->phoneLine);
    }
  }

  record->x = poi->x;
  record->y = poi->y;
  record->distance = poi->distance;
  FormatDistance(poi->distance, record->distanceText, 10);
  record->areaCode = poi->areaCode;
  record->categoryCode = poi->categoryCode;
  record->detailFlag = poi->detailFlag == 2 ? 1 : 0;
}

void FillPlaceFromMemo(PlaceRecord* record, const MemoSummary* summary) {
  if (!record || !summary) return;
  const std::u16string title = Bounded(summary->title);
  Put(record->name, u"%s", title.c_str());
  Put(record->address, u"%s", u"주소정보 없음");
  record->x = summary->x;
  record->y = summary->y;
  record->distance = summary->distance;
  // 999 gives "999m" and 1500 gives "1.5km".
  if (summary->distance > 999) Put(record->distanceText, u"%0.1fkm", summary->distance * 0.001);
  else Put(record->distanceText, u"%dm", static_cast<int>(summary->distance));
}
