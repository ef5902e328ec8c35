// Place records filled from search results and post summaries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/PlaceRecord_fill.h"
#include "ceplat/Text.h"

namespace {

// Checks how a place record is filled from a search result or a post summary: address, phone and
// distance texts, copied codes, and texts that lack a terminator. Poi builds a zeroed search
// result with a chosen area and land number, and Fill clears a record, fills it and returns the
// address, handing out the whole record on request. The expected texts come from tables.
PoiRecord Poi(const char16_t* area, uint8_t landKind, uint16_t main, uint16_t sub) {
  PoiRecord p;
  std::memset(&p, 0, sizeof p);
  ceplat::CopyText(p.name, 32, u"도산공원");
  ceplat::CopyText(p.areaName, 20, area);
  p.landKind = landKind;
  p.landMain = main;
  p.landSub = sub;
  // 0xFFFF means no phone number, so address tests are not affected by the zeroed phone fields.
  p.phoneArea = 0xFFFF;
  return p;
}

std::u16string Fill(const PoiRecord& p, PlaceRecord* out = nullptr) {
  PlaceRecord r;
  PlaceRecord::Clear(&r);
  FillPlaceFromPoi(&r, &p);
  if (out) *out = r;
  return r.address;
}

TEST(PlaceRecordTest, AddressByLandNumbers) {
  struct Case {
    uint8_t kind;
    uint16_t main, sub;
    const char16_t* want;
  } cases[] = {
      {0, 12, 0, u"서울 강남구 신사동 12"},   {0, 0, 0, u"서울 강남구 신사동"},
      {0, 12, 5, u"서울 강남구 신사동 12-5"}, {1, 3, 4, u"서울 강남구 신사동 (산)3-4"},
      {1, 3, 0, u"서울 강남구 신사동 (산)3"}, {1, 0, 0, u"서울 강남구 신사동"},
      {2, 3, 4, u"서울 강남구 신사동"},
  };
  // Kind 0 prints the plain number, kind 1 puts (산) before it, and kind 2 prints none. A main
  // number of 0 drops the number, and a sub number of 0 drops the dash part.
  for (const Case& c : cases) EXPECT_EQ(Fill(Poi(u"서울 강남구 신사동", c.kind, c.main, c.sub)), c.want);
  EXPECT_EQ(Fill(Poi(u"", 0, 12, 5)), u"주소정보 없음");
}

TEST(PlaceRecordTest, PhoneTextsAndCodes) {
  struct Case {
    uint16_t area, exchange, line;
    const char16_t* want;
  } cases[] = {
      {2, 0x0159, 6789, u"02-345-6789"},
      {2, 0xC000 | 1234, 6789, u"02-1234-6789"},
      {0, 0, 0, u"정보없음"},
      {0, 345, 6789, u"345-6789"},
      {0xFFFF, 345, 6789, u"정보없음"},
      {31, 0xC000 | 9999, 9999, u"031-9999-9999"},
      {1234, 0xC000 | 9999, 9999, u"01234-9999-99"},  // cut to the field
  };
  for (const Case& c : cases) {
    PoiRecord p = Poi(u"x", 0, 0, 0);
    // The area gets a leading 0, so 2 becomes 02. The exchange is read without its top two bits:
    // 0xC000 | 1234 prints 1234, while 0x0159 is simply 345.
    p.phoneArea = c.area;
    p.phoneExchange = c.exchange;
    p.phoneLine = c.line;
    PlaceRecord r;
    Fill(p, &r);
    EXPECT_EQ(std::u16string(r.phone), c.want);
  }
  PoiRecord p = Poi(u"x", 0, 0, 0);
  p.x = 45727800;
  p.y = 13504800;
  p.distance = 2500;
  p.areaCode = 1001001;
  p.categoryCode = 501;
  p.detailFlag = 2;
  PlaceRecord r;
  Fill(p, &r);
  EXPECT_EQ(r.x, 45727800);
  EXPECT_EQ(r.distance, 2500u);
  EXPECT_EQ(std::u16string(r.distanceText), u"2.5km");
  EXPECT_EQ(r.areaCode, 1001001);
  EXPECT_EQ(r.categoryCode, 501);
  // A source value of 2 arrives as 1, so the flag is reduced to 0 or 1.
  EXPECT_EQ(r.detailFlag, 1);
  EXPECT_EQ(std::u16string(r.name), u"도산공원");
}

TEST(PlaceRecordTest, UnterminatedResultTextsStayInTheirFields) {
  PoiRecord p;
  std::memset(&p, 0, sizeof p);
  for (auto& u : p.name) u = u'N';
  for (auto& u : p.areaName) u = u'A';
  p.phoneArea = 0xFFFF;
  p.phoneExchange = 0x4141;  // the bytes after the area text are not text
  PlaceRecord r;
  PlaceRecord::Clear(&r);
  FillPlaceFromPoi(&r, &p);
  // All 32 name units survive, so the target has room for them and a terminator. The address stops
  // at 20 instead of running on into the following fields.
  EXPECT_EQ(std::u16string(r.name), std::u16string(32, u'N'));
  EXPECT_EQ(std::u16string(r.address), std::u16string(20, u'A'));
}

TEST(PlaceRecordTest, FromPostSummary) {
  MemoSummary m;
  std::memset(&m, 0, sizeof m);
  for (auto& u : m.title) u = u'T';  // 51 units, no terminator
  m.x = 1;
  m.y = 2;
  struct Case {
    uint32_t distance;
    const char16_t* want;
  } cases[] = {{1500, u"1.5km"}, {999, u"999m"}, {1000, u"1.0km"}, {0, u"0m"}};
  for (const Case& c : cases) {
    m.distance = c.distance;
    PlaceRecord r;
    PlaceRecord::Clear(&r);
    // Set after Clear and before the fill, these two show that filling leaves the caller's fields
    // alone.
    r.listIndex = 7;
    r.sourceKind = 4;
    FillPlaceFromMemo(&r, &m);
    // Metres are used up to 999; from 1000 the text changes to kilometres with one decimal.
    EXPECT_EQ(std::u16string(r.distanceText), c.want);
    EXPECT_EQ(std::u16string(r.name), std::u16string(49, u'T'));  // a 50-character title is cut
    EXPECT_EQ(std::u16string(r.address), u"주소정보 없음");
    EXPECT_EQ(std::u16string(r.phone), u"정보없음");
    EXPECT_EQ(r.listIndex, 7);
    EXPECT_EQ(r.sourceKind, 4);
    EXPECT_EQ(r.y, 2);
  }
}

}  // namespace
