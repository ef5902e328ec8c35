// The detail texts of the POI detail database through the ZEF table (slot 180), on the
// sample area's file the detail writer made and on variants of it: exact UTF-16 texts
// of the record head and of every block kind, the telephone forms, the extras arrays,
// the bounds of every field and of the long text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/zef/ZefTestSupport.h"
#include "tools/poiwriter/DetailWriter.h"

namespace {

using nlohmann::json;

constexpr const char16_t* kPath = u"\\Data\\Detail.vdd";
constexpr char16_t kSentinel = 0xAAAA;

class DetailTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.ok());
    text_.assign(kDetailTextUnits + 1, kSentinel);
  }
  void TearDown() override { Close(); }

  ZefModule* m() { return lib_.module(); }
  const ZefOps* z() { return lib_.ops(); }

  // Builds and opens a model; `built` receives the model as built.
  ZefDetailDb* Open(const json& model) {
    Close();
    poiwriter::DetailFile file;
    std::string error;
    EXPECT_TRUE(poiwriter::BuildDetail(model, &file, &error)) << error;
    built_ = file.model;
    env_.WriteFile("Data/Detail.vdd", file.bytes);
    db_ = z()->OpenPoiDetailDatabase(m(), kPath);
    EXPECT_NE(db_, nullptr);
    return db_;
  }
  void Close() {
    if (db_ != nullptr) z()->ClosePoiDetailDatabase(m(), db_);
    db_ = nullptr;
  }
  int32_t PlaceAt(int place) { return built_["places"][place]["at"].get<int32_t>(); }

  // Slot 180 by the file offset of a place's record.
  int32_t ByOffset(int place) {
    std::memset(&record_, 0x55, sizeof(record_));
    record_.text = text_.data();
    for (int i = 0; i < 4; ++i) kinds_[i] = values_[i] = 0xEEEEEEEE;
    return z()->GetDetailText(m(), db_, &record_, PlaceAt(place), kinds_, values_, 1);
  }
  int32_t ByPosition(int32_t position) {
    std::memset(&record_, 0x55, sizeof(record_));
    record_.text = text_.data();
    return z()->GetDetailText(m(), db_, &record_, position, kinds_, values_, 0);
  }
  std::u16string Text() const { return std::u16string(text_.data()); }

  DeviceTree env_;
  ZefLibrary lib_{env_};
  ZefDetailDb* db_ = nullptr;
  json built_;
  DetailRecord record_{};
  std::vector<char16_t> text_;
  uint32_t kinds_[4]{}, values_[4]{};
};

TEST_F(DetailTextTest, EveryBlockKindAndTelephoneFormAsGoldens) {
  ASSERT_NE(Open(poiwriter::SampleDetailModel()), nullptr);
  struct Case {
    int place;
    std::u16string name, address, telephone, text;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {0, u"신사커피", u"서울 강남구 신사동 1", u"02-35-0007",
       u"▶평일:09:00 ~18:30 \n▶휴일:정보 없음 \n▶예약가능/좌석:20석\n▶창가석\n▶단체석\n", 0},
      {1, u"신사주유소", u"서울 강남구 신사동 2", u"35-0007",
       u"▶주차대수:20/무료주차(2시간30분)\n▶기본주차:30분1000원\n▶초과주차:1000원\n▶발렛\n", 0},
      {3, u"압구정급속충전", u"", u" ",
       u"▶[회원]회원의날:15일/평일:100000원/주말:120000원\n▶[일반]평일:150000원/주말:180000원\n▶예약필수\n", 0},
      {4, u"논현충전소", u"", u"031-123-4567", u"▶전동차(유) 카트(유) 캐디:3명\n▶그늘집:2곳\n▶락커\n", 0},
      {5, u"잠원세차장", u"", u" ", u"▶주말 휴무\n", 1},
      {6, u"반포병원", u"", u"02-590-1234", u"정보없음", 0},
      // A prefix index without a table entry: the number alone. The 24-hour word wins
      // over the opening time; seat byte 1; member fees without a member day.
      {7, u"한남병원", u"", u"795-1234",
       u"▶연중무휴 명절무휴 공휴일 쉼 \n▶평일:24시간 영업\n▶휴일:24시간 영업\n▶예약가능\n"
       u"▶[회원]평일:50000원/주말:70000원\n\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    text_.assign(kDetailTextUnits + 1, kSentinel);
    EXPECT_EQ(ByOffset(c.place), c.result);
    EXPECT_EQ(std::u16string(record_.name), c.name);
    EXPECT_EQ(std::u16string(record_.address), c.address);
    EXPECT_EQ(std::u16string(record_.telephone), c.telephone);
    EXPECT_EQ(Text(), c.text);
  }
  ByOffset(0);
  EXPECT_EQ(record_.kind, 1);
  EXPECT_EQ(record_.extraValue, 9u);
  EXPECT_EQ(record_.x, 45727308 + 100);
  EXPECT_EQ(record_.y, 13505868 + 100);
  EXPECT_EQ(record_.areaCode, 0x55555555) << "by offset: the codes are not filled";

  // Kind F {5, value} then kind 0: one pair.
  EXPECT_EQ(ByOffset(5), 1);
  EXPECT_EQ(std::vector<uint32_t>(kinds_, kinds_ + 4), (std::vector<uint32_t>{5, 0, 0, 0}));
  EXPECT_EQ(std::vector<uint32_t>(values_, values_ + 4), (std::vector<uint32_t>{777, 0, 0, 0}));
  EXPECT_EQ(record_.extraValue, 4u);

  // A "0505" number with a four-digit exchange is cut to the field's 13 characters; a
  // record without detail offsets leaves the caller's text as it was.
  text_.assign(kDetailTextUnits + 1, kSentinel);
  EXPECT_EQ(ByOffset(2), 0);
  EXPECT_EQ(std::u16string(record_.telephone), u"0505-1234-567");
  EXPECT_EQ(record_.telephone[13], 0);
  EXPECT_EQ(text_[0], kSentinel);
}

TEST_F(DetailTextTest, SeatsParkingAndOpeningVariants) {
  struct Case {
    const char* kind;
    json block;
    std::u16string text;
  };
  const std::vector<Case> cases = {
      {"B", {{"seat", 0}, {"texts", {"", "룸", ""}}}, u"▶룸\n"},
      {"B", {{"seat", 40}}, u"▶좌석:20석\n"},
      {"A",
       {{"flags", 2}, {"holidayOpen", 1000}, {"holidayClose", 2 * 1700}},
       u"▶명절무휴 \n▶평일:정보 없음 \n▶휴일:10:00 ~17:00 \n"},
      {"C", {{"spaces", 0xFFFF}, {"free", 1}, {"baseFee", 500}}, u"▶기본주차:500원\n"},
      {"C", {{"spaces", 8}, {"free", 1}, {"freeMinutes", 20}}, u"▶주차대수:8/무료주차(20분)\n"},
      {"C", {{"spaces", 8}, {"free", 2 * 3 + 1}, {"freeMinutes", 0x7FFF}}, u"▶주차대수:8/무료주차(3시간)\n"},
      {"C", {{"spaces", 8}, {"free", 0xFFFF}, {"freeMinutes", 10}}, u"▶주차대수:8/무료주차\n"},
      {"C", {{"spaces", 8}, {"extraMinutes", 10}, {"extraFee", 300}}, u"▶주차대수:8\n▶초과주차:10분300원\n"},
      {"D", {{"flags", 3 | (4 << 2)}, {"memberWeekday", 0}, {"memberWeekend", 9}}, u"\n"},
      {"E", {{"equipment", 0}}, u"▶\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.block.dump());
    json model = poiwriter::SampleDetailModel();
    model["places"][0]["details"] = {{c.kind, c.block}};
    ASSERT_NE(Open(model), nullptr);
    ByOffset(0);
    EXPECT_EQ(Text(), c.text);
  }
}

TEST_F(DetailTextTest, NoTelephoneTextDependsOnTheSection) {
  ASSERT_NE(Open(poiwriter::SampleDetailModel()), nullptr);
  // The name index: a blank.
  ASSERT_EQ(z()->SearchDetailByInitials(m(), db_, 0, u"압구정급속"), 1);
  EXPECT_EQ(ByPosition(0), 0);
  EXPECT_EQ(std::u16string(record_.telephone), u" ");
  EXPECT_EQ(record_.categoryCode, 50311);
  EXPECT_EQ(record_.areaCode, 11680110);
  EXPECT_EQ(ByPosition(1), -1);
  // The record section (its own list of the rectangle search): "정보없음".
  const int32_t n = z()->SearchDetailInRect(m(), db_, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0);
  ASSERT_EQ(n, static_cast<int32_t>(built_["places"].size()));
  bool seen = false;
  for (int32_t i = 0; i < n; ++i) {
    ByPosition(i);
    if (std::u16string(record_.name) != u"압구정급속충전") continue;
    seen = true;
    EXPECT_EQ(std::u16string(record_.telephone), u"정보없음");
    EXPECT_EQ(record_.kind, 2);
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(ByPosition(n), -1);
  EXPECT_EQ(ByPosition(-1), -1);
}

TEST_F(DetailTextTest, WithoutNameIndexByOffsetGivesZero) {
  json model = poiwriter::SampleDetailModel();
  model["sections"]["names"] = false;
  ASSERT_NE(Open(model), nullptr);
  EXPECT_EQ(ByOffset(5), 0);
  EXPECT_EQ(text_[0], kSentinel);
  // And no current section: nothing by position either.
  EXPECT_EQ(ByPosition(0), 0);
}

TEST_F(DetailTextTest, LongTextsAreCutAndTerminated) {
  json model = poiwriter::SampleDetailModel();
  std::string korean;
  for (int i = 0; i < 5000; ++i) korean += "가";
  model["places"][5]["details"]["F"]["text"] = korean;
  model["places"][5]["name"] = std::string(256, 'N');
  model["places"][5]["address"] = std::string(255, 'A');
  poiwriter::DetailFile file;
  std::string error;
  // Names and addresses hold at most 255 characters in the file.
  EXPECT_FALSE(poiwriter::BuildDetail(model, &file, &error));
  EXPECT_NE(error.find("/places/5/name"), std::string::npos) << error;
  model["places"][5]["name"] = std::string(255, 'N');
  ASSERT_NE(Open(model), nullptr);
  EXPECT_EQ(ByOffset(5), 1);
  EXPECT_EQ(std::u16string(record_.name), std::u16string(63, u'N'));
  EXPECT_EQ(std::u16string(record_.address), std::u16string(63, u'A'));
  EXPECT_EQ(text_[kDetailTextUnits - 1], 0);
  EXPECT_EQ(text_[kDetailTextUnits], kSentinel) << "nothing written past the caller's buffer";
  const std::u16string text = Text();
  ASSERT_EQ(text.size(), static_cast<size_t>(kDetailTextUnits - 1));
  EXPECT_EQ(text.substr(0, 2), u"▶가");
}

TEST_F(DetailTextTest, DamagedBlocksAndOffsetsStayBounded) {
  // Kind E without its empty label and kind F without its end word, each the file's
  // last bytes; detail offsets past the end of the file.
  json model = poiwriter::SampleDetailModel();
  model["places"][4]["details"]["E"]["end"] = false;
  model["places"][5]["details"]["F"] = {{"text", ""}, {"pairs", {{1, 10}, {2, 20}, {3, 30}, {4, 40}}}, {"end", false}};
  model["places"][6]["details"]["offsets"] = {0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u,
                                              0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u};
  ASSERT_NE(Open(model), nullptr);
  EXPECT_EQ(ByOffset(5), 4) << "four pairs; the missing word after them changes nothing";
  EXPECT_EQ(std::vector<uint32_t>(values_, values_ + 4), (std::vector<uint32_t>{10, 20, 30, 40}));
  EXPECT_EQ(ByOffset(6), 0);
  EXPECT_EQ(Text(), u"정보없음");

  // The E block cut: the file ends after its last pair.
  const uint64_t eAt = built_["places"][4]["blocks"][4].get<uint64_t>();
  model["truncate"] = eAt + 2 + (1 + 2 * 3) + (1 + 2 * 2) + (1 + 2 * 2) + 1;  // word, 그늘집, 2곳, 락커, empty value
  ASSERT_NE(Open(model), nullptr);
  EXPECT_EQ(ByOffset(4), 0);
  EXPECT_EQ(Text(), u"▶전동차(유) 카트(유) 캐디:3명\n▶그늘집:2곳\n▶락커\n");
  // A record cut in its name: nothing but the position is read.
  model["truncate"] = PlaceAt(0) + 9 + 2;
  ASSERT_NE(Open(model), nullptr);
  text_.assign(kDetailTextUnits + 1, kSentinel);
  EXPECT_EQ(ByOffset(0), 0);
  EXPECT_EQ(record_.name[0], 0);
  EXPECT_EQ(text_[0], kSentinel);
}

}  // namespace
