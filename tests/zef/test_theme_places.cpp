// Theme place files through the ZEF table, on files the content writer made: the
// search by name prefix, the listing in name order and its cursor, the place details
// (phone, address, description, attachments), the theme's data block, the area
// indexes and the area filter of a POI database from the POI writer, and damaged
// copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ceplat/Text.h"
#include "tests/zef/ZefTestSupport.h"
#include "tools/contentwriter/ThemePoiWriter.h"
#include "tools/poiwriter/PoiWriter.h"

namespace {

using nlohmann::json;

// Two spellings of one file. Write stores it under this path, relative to the device tree, while
// Open hands the module the backslash path below. Both have to name the same file, or a test
// writes one file and opens another.
constexpr const char* kThemeFile = "UserData/Theme/seoul.bin";
constexpr const char16_t* kThemePath = u"\\UserData\\Theme\\seoul.bin";

// The tests compare in UTF-16 because the module returns its texts as char16_t, while the fixture
// and the JSON model hold UTF-8.
std::u16string U16(const std::string& text) { return ceplat::FromUtf8(text); }

// A place of the Seoul fixture and what its detail must show.
struct Place {
  std::string name;
  // The first five digits are the sigungu number. The area test cuts them off and passes them to
  // std::stoi, so 1168010500 counts as 11680.
  std::string code;
  // Either a printed number as a string or an object of prefix, exchange and line, which can hold
  // values that no printed number has, such as 65535.
  json phone;  // null: none
  std::string address;
  std::string description;
  std::vector<std::string> attachments;  // bytes
  // This text and the two after it are filled in by SeoulPlaces once the list stands, which is why
  // the initialisers stop at the attachments.
  std::u16string phoneText;
  std::u16string addressText;
  std::u16string descriptionText;
};

// 35 UTF-16 units long, so it doesn't fit the 31 units a listing shows: the last four are cut off
// there. The search still compares all 35, which the prefix test checks with the whole name and
// with one unit more.
const std::string kLongName = "가나다라마바사아자차카타파하거너더러머버서어저처커터퍼허고노도로모보소";

// The position in this list carries meaning. ThemeModel derives kind, x and y from it, the phone
// texts below are matched to it, and other tests pick the first place, the first three, or move
// those three to the end. A new place belongs at the end and needs its phone text too.
std::vector<Place> SeoulPlaces() {
  std::vector<Place> p = {
      {"경복궁", "1111010100", "02-3700-3900", "서울 종로구 사직로 161", "조선의 법궁", {"\xFF\xD8\x01\x02", "AB"}},
      {"창덕궁", "1111010200", "02-3668-2300", "서울 종로구 율곡로 99", "", {}},
      {"광장시장", "1111010300", "2267-0291", "서울 종로구 창경궁로 88", "먹자골목", {}},
      {"서울타워", "1114010100", "02-3455-9277", "", "남산 전망대", {}},
      {"서울역", "1114010200", nullptr, "서울 중구 한강대로 405", "", {}},
      {"서", "1114010300", "02-318-0000", "서울 중구", "한 글자", {}},
      {"명동성당", "1114010400", "02-774-1784", "서울 중구 명동길 74", "", {"xyz"}},
      {"코엑스", "1168010500", "02-6000-0114", "서울 강남구 영동대로 513", "전시장", {}},
      {"봉은사", "1168010600", "02-3218-4800", "서울 강남구 봉은사로 531", "", {}},
      {"가로수길", "1168010700", "010-1234-5678", "서울 강남구 신사동", "", {}},
      {"선릉", "1168010800", "02-568-1291", "", "", {}},
      {"홍대거리", "1144010100", "02-330-1234", "서울 마포구 서교동", "", {}},
      {"망원시장", "1144010200", "02-335-3591", "서울 마포구 망원동", "", {}},
      {"예술의전당", "1165010100", "02-580-1300", "서울 서초구 남부순환로 2406", "", {}},
      {"Seoul Forest", "1120010100", "02-460-2905", "서울 성동구 뚝섬로 273", "", {}},
      {"63빌딩", "1156010100", "02-789-5663", "서울 영등포구 63로 50", "", {}},
      {"롯데월드", "1171010100", "1661-2000", "서울 송파구 올림픽로 240", "", {}},
      {kLongName, "1130510100", "02-1-2", "서울 강북구", "", {}},
      {"북한산", "9999910100", json{{"prefix", 200}, {"exchange", 909}, {"line", 7}}, "서울 강북구", "", {}},
      {"한라산", "5011010100", json{{"prefix", 15}, {"exchange", 65535}, {"line", 65535}}, "", "", {}},
  };
  for (Place& place : p) {
    // The two placeholders differ by a space: an empty address shows one between the words, an
    // empty description doesn't. A place without a phone shows the same text as an empty
    // description.
    place.addressText = place.address.empty() ? u"정보 없음" : U16(place.address);
    place.descriptionText = place.description.empty() ? u"정보없음" : U16(place.description);
  }
  const std::u16string phones[] = {u"02-3700-3900", u"02-3668-2300",  u"2267-0291",   u"02-3455-9277",
                                   u"정보없음",     u"02-318-0000",   u"02-774-1784", u"02-6000-0114",
                                   u"02-3218-4800", u"010-1234-5678", u"02-568-1291", u"02-330-1234",
                                   u"02-335-3591",  u"02-580-1300",   u"02-460-2905", u"02-789-5663",
                                   u"1661-2000",    u"02-1-0002",     u"909-0007",    u"064-65535-6553"};
  // The loop runs over the places and not over the texts, so the array must have at least as many
  // entries as the list.
  for (size_t i = 0; i < p.size(); ++i) p[i].phoneText = phones[i];
  return p;
}

// Turns the places into the writer's JSON. Numbers follow from the position i: the third place (i
// = 2) gets kind 0x1202, x 45702000 and y 13498000. That lets a test tell from a listed item which
// place its numbers were stored for.
json ThemeModel(const std::vector<Place>& places, const std::string& data = "theme data block") {
  json m = {{"format", "themepoi"}, {"version", 0x10000}, {"date", 91130}, {"name", "서울 명소"}, {"data", data}};
  m["places"] = json::array();
  int i = 0;
  for (const Place& p : places) {
    json place = {
        {"name", p.name},           {"code", p.code},       {"kind", 0x1200 + i},          {"x", 45700000 + i * 1000},
        {"y", 13500000 - i * 1000}, {"address", p.address}, {"description", p.description}};
    // A place without a phone has no key at all in the model, rather than a null value.
    if (!p.phone.is_null()) place["phone"] = p.phone;
    for (const std::string& a : p.attachments) {
      std::string hex;
      // The unsigned type matters: with a signed char the byte 0xFF would be negative and index in
      // front of the digit table. Here it gives 15 and 15, so "FF".
      for (unsigned char c : a) {
        static const char* digits = "0123456789ABCDEF";
        hex += digits[c >> 4];
        hex += digits[c & 15];
      }
      // The array comes into being with the first push_back, so a place without attachments has no
      // such key.
      place["attachments"].push_back({{"hex", hex}});
    }
    m["places"].push_back(place);
    ++i;
  }
  return m;
}

// The same cut that a listed name gets, so that expected and listed names can be compared
// directly. Shorter texts come back whole.
std::u16string Cut(const std::u16string& text, size_t n) { return text.substr(0, std::min(text.size(), n)); }

class ThemePlacesTest : public ::testing::Test {
 protected:
  // A failure here skips the test body, but TearDown still runs. Both handles are null by then, so
  // it closes nothing.
  void SetUp() override { ASSERT_TRUE(lib_.ok()); }
  void TearDown() override {
    Close();
    // The theme file may have been opened with this database, so it is closed first and the
    // database after it.
    if (db_ != nullptr) z()->ClosePoiDatabase(m(), db_);
  }

  ZefModule* m() { return lib_.module(); }
  const ZefOps* z() { return lib_.ops(); }

  // Builds the file and puts it into the device tree under one fixed path, replacing the one
  // before. The returned bytes let a test look up offsets, and the layout tells where the writer
  // put records, details and the data block.
  std::string Write(const json& model, json* layout = nullptr) {
    std::string bytes, error;
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(contentwriter::BuildThemePoiFile(model, &bytes, layout, &error)) << error;
    env_.WriteFile(kThemeFile, bytes);
    return bytes;
  }
  // Closes the file of an earlier call first, so the fixture holds one theme file at a time. When
  // the open fails, file_ is null and the later Close has nothing to do.
  ZefThemeFile* Open(ZefPoiDb* db = nullptr) {
    Close();
    file_ = db != nullptr ? z()->OpenThemeFile(m(), kThemePath, db) : z()->OpenThemeFileAlone(m(), kThemePath);
    return file_;
  }
  void Close() {
    if (file_ != nullptr) z()->CloseThemeFile(m(), file_);
    file_ = nullptr;
  }

  // The listing walked with the cursor.
  std::vector<ThemePoiItem> Walk() {
    // Needs a listing made by ListAllThemePois; with an empty one ThemePoiFirst doesn't answer 1
    // and the result is empty. The cursor ends on the last item.
    std::vector<ThemePoiItem> items;
    if (z()->ThemePoiFirst(m(), file_) != 1) return items;
    do {
      ThemePoiItem item;
      // The filler shows which bytes GetThemePoi writes: a byte that still reads 0xEE afterwards
      // was left alone.
      std::memset(&item, 0xEE, sizeof(item));
      EXPECT_EQ(z()->GetThemePoi(m(), file_, &item), 1);
      // The limit of 1000 ends the loop should the cursor never report its end, so the test fails
      // on the size and doesn't hang.
      items.push_back(item);
    } while (z()->ThemePoiNext(m(), file_) == 1 && items.size() < 1000);
    return items;
  }
  std::vector<std::u16string> ListedNames(const char16_t* text) {
    // Hits pile up over searches until they are cleared, so without this call a second search
    // would be listed together with what the first one left.
    z()->ClearThemeResults(m(), file_);
    z()->FindThemePois(m(), file_, text);
    z()->ListAllThemePois(m(), file_);
    std::vector<std::u16string> names;
    for (const ThemePoiItem& item : Walk()) names.emplace_back(item.name);
    return names;
  }

  DeviceTree env_;
  ZefLibrary lib_{env_};
  ZefThemeFile* file_ = nullptr;
  ZefPoiDb* db_ = nullptr;
};

TEST_F(ThemePlacesTest, EmptyTextFindsEveryPlaceListedByName) {
  const std::vector<Place> places = SeoulPlaces();
  Write(ThemeModel(places));
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(z()->GetFileVersion(m(), file_), 0x10000u);
  EXPECT_EQ(z()->GetFileDate(m(), file_), 91130u);
  EXPECT_EQ(z()->GetThemeHeaderSize(m()), 19);

  // The empty text is a prefix of every name. The search only collects hits; the walk needs the
  // listing made by the next call.
  EXPECT_EQ(z()->FindThemePois(m(), file_, u""), 20);
  EXPECT_EQ(z()->ListAllThemePois(m(), file_), 20);
  const std::vector<ThemePoiItem> items = Walk();
  ASSERT_EQ(items.size(), 20u);

  std::vector<std::u16string> expected;
  // Names are cut before they are sorted, as the listed ones are compared in their cut form.
  for (const Place& p : places) expected.push_back(Cut(U16(p.name), 31));
  // Plain code unit order: "63빌딩" comes first, then "Seoul Forest", then the Hangul names.
  std::sort(expected.begin(), expected.end());
  for (size_t i = 0; i < items.size(); ++i) {
    const ThemePoiItem& item = items[i];
    EXPECT_EQ(std::u16string(item.name), expected[i]) << "position " << i;
    // Beyond the terminator, the rest of the 64 units has to be zero as well, not the filler from
    // Walk.
    for (size_t k = expected[i].size(); k < 64; ++k) EXPECT_EQ(item.name[k], 0) << "name cleared";
    EXPECT_EQ(item.spare, 0xEE) << "left as it was";
    EXPECT_EQ(item.areaIndex, 0xFFFF) << "no database";
    // Kind, x and y are those of the place the name belongs to.
    const size_t at =
        static_cast<size_t>(std::find_if(places.begin(), places.end(),
                                         [&](const Place& p) { return Cut(U16(p.name), 31) == expected[i]; }) -
                            places.begin());
    // ThemeModel stored 0x1200 plus the position and the item keeps one byte of it. For 홍대거리 at
    // position 11 the stored kind is 0x120B and the item shows 0x0B, with x 45711000 and y
    // 13489000.
    EXPECT_EQ(item.kind, static_cast<uint8_t>(at)) << "the kind value's low byte";
    EXPECT_EQ(item.x, static_cast<int32_t>(45700000 + at * 1000));
    EXPECT_EQ(item.y, static_cast<int32_t>(13500000 - at * 1000));
  }
}

TEST_F(ThemePlacesTest, CursorStaysAtTheEnds) {
  Write(ThemeModel(SeoulPlaces()));
  ASSERT_NE(Open(), nullptr);
  ThemePoiItem item{};
  // Nothing listed yet.
  EXPECT_EQ(z()->ThemePoiFirst(m(), file_), 0);
  EXPECT_EQ(z()->ThemePoiLast(m(), file_), 0);
  EXPECT_EQ(z()->ThemePoiNext(m(), file_), 0);
  EXPECT_EQ(z()->GetThemePoi(m(), file_, &item), 0);

  // Two hits are enough to see both ends: 서울역 sorts before 서울타워. Listing puts the cursor on the
  // first of them, which the first step relies on.
  ASSERT_EQ(z()->FindThemePois(m(), file_, u"서울"), 2);
  ASSERT_EQ(z()->ListAllThemePois(m(), file_), 2);
  // Reads into a fresh item on each call, so a failed read shows as "(none)" and not as the name
  // read before.
  auto current = [&] {
    ThemePoiItem out{};
    return z()->GetThemePoi(m(), file_, &out) == 1 ? std::u16string(out.name) : u"(none)";
  };
  struct Step {
    std::function<int()> call;
    int result;
    std::u16string after;
  };
  // The steps are one sequence: each starts where the one before left the cursor. A move that
  // can't be made answers 0 and leaves the cursor in place, so after Next has failed at the end,
  // positions 2 and -1 still leave 서울타워 current.
  const Step steps[] = {
      {[&] { return z()->ThemePoiPrev(m(), file_); }, 0, u"서울역"},
      {[&] { return z()->ThemePoiNext(m(), file_); }, 1, u"서울타워"},
      {[&] { return z()->ThemePoiNext(m(), file_); }, 0, u"서울타워"},
      {[&] { return z()->ThemePoiGo(m(), file_, 2); }, 0, u"서울타워"},
      {[&] { return z()->ThemePoiGo(m(), file_, -1); }, 0, u"서울타워"},
      {[&] { return z()->ThemePoiGo(m(), file_, 0); }, 1, u"서울역"},
      {[&] { return z()->ThemePoiLast(m(), file_); }, 1, u"서울타워"},
      {[&] { return z()->ThemePoiPrev(m(), file_); }, 1, u"서울역"},
      {[&] { return z()->ThemePoiFirst(m(), file_); }, 1, u"서울역"},
  };
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    EXPECT_EQ(steps[i].call(), steps[i].result) << "step " << i;
    EXPECT_EQ(current(), steps[i].after) << "step " << i;
  }
  // Clearing empties hits and listing.
  z()->ClearThemeResults(m(), file_);
  EXPECT_EQ(z()->GetThemePoi(m(), file_, &item), 0);
  EXPECT_EQ(z()->ThemePoiFirst(m(), file_), 0);
  // The count of the last search is gone too: listing again without a new search gives nothing,
  // not the two places from before.
  EXPECT_EQ(z()->ListAllThemePois(m(), file_), 0);
}

TEST_F(ThemePlacesTest, PrefixSearchComparesCodeUnits) {
  Write(ThemeModel(SeoulPlaces()));
  ASSERT_NE(Open(), nullptr);
  struct Case {
    std::u16string text;
    // In listing order, not in the order of the model: 서울역 stands before 서울타워 although it is
    // stored after it.
    std::vector<std::u16string> listed;
  };
  const Case cases[] = {
      {u"서울", {u"서울역", u"서울타워"}},
      {u"서", {u"서", u"서울역", u"서울타워"}},
      {u"서울역", {u"서울역"}},
      {u"서울역앞", {}},  // longer than the name
      {u"Seoul", {u"Seoul Forest"}},
      {u"seoul", {}},   // exact code units
      {u"\u1109", {}},  // an initial consonant is only itself here
      {u"63", {u"63빌딩"}},
      {U16(kLongName), {Cut(U16(kLongName), 31)}},
      {U16(kLongName) + u"가", {}},
      {u"없는곳", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ListedNames(c.text.c_str()), c.listed) << ceplat::ToUtf8(c.text);

  // Without clearing, a search appends to the hits and the listing takes as many
  // hits as the last search found.
  z()->ClearThemeResults(m(), file_);
  // Three hits are held after these two searches, but the last one found a single place, so the
  // listing returns 1.
  EXPECT_EQ(z()->FindThemePois(m(), file_, u"서울"), 2);
  EXPECT_EQ(z()->FindThemePois(m(), file_, u"경복궁"), 1);
  EXPECT_EQ(z()->ListAllThemePois(m(), file_), 1);
  EXPECT_EQ(z()->FindThemePois(m(), file_, nullptr), 20) << "no text: every place";
}

TEST_F(ThemePlacesTest, DetailsShowPhoneAddressDescriptionAndAttachments) {
  const std::vector<Place> places = SeoulPlaces();
  json layout;
  const std::string bytes = Write(ThemeModel(places), &layout);
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(z()->FindThemePois(m(), file_, u""), 20);
  ASSERT_EQ(z()->ListAllThemePois(m(), file_), 20);
  const std::vector<ThemePoiItem> items = Walk();
  ASSERT_EQ(items.size(), 20u);

  for (int32_t position = 0; position < 20; ++position) {
    const std::u16string name(items[static_cast<size_t>(position)].name);
    // Leads from the listing position back to the model position. Attachment offsets in the layout
    // are stored by model position, so the two must not be mixed up.
    const size_t at = static_cast<size_t>(
        std::find_if(places.begin(), places.end(), [&](const Place& p) { return Cut(U16(p.name), 31) == name; }) -
        places.begin());
    ASSERT_LT(at, places.size());
    const Place& p = places[at];
    SCOPED_TRACE(p.name);
    // Filled with 0xEE so that a text the call doesn't write shows up as wrong.
    ThemePoiDetail detail;
    std::memset(&detail, 0xEE, sizeof(detail));
    // There is room for four attachments. The value 9 in all of them proves below that the unused
    // entries are set to zero and not just skipped.
    uint32_t sizes[4] = {9, 9, 9, 9}, offsets[4] = {9, 9, 9, 9};
    ASSERT_EQ(z()->GetThemePoiDetail(m(), file_, &detail, position, sizes, offsets),
              static_cast<int32_t>(p.attachments.size()));
    EXPECT_EQ(std::u16string(detail.name), name);
    EXPECT_EQ(std::u16string(detail.phone), p.phoneText);
    EXPECT_EQ(std::u16string(detail.address), p.addressText);
    ASSERT_NE(detail.description, nullptr);
    EXPECT_EQ(std::u16string(detail.description), p.descriptionText);
    // The description comes in a buffer that the caller owns and frees with delete[]; the other
    // texts lie inside the detail itself.
    delete[] detail.description;
    EXPECT_EQ(detail.x, items[static_cast<size_t>(position)].x);
    EXPECT_EQ(detail.y, items[static_cast<size_t>(position)].y);
    const uint32_t detailBase = layout["detailBase"].get<uint32_t>();
    for (size_t k = 0; k < 4; ++k) {
      if (k < p.attachments.size()) {
        EXPECT_EQ(sizes[k], p.attachments[k].size());
        EXPECT_GT(offsets[k], detailBase);
        // The offset counts from the start of the file, not from the detail base, so the
        // attachment's bytes can be cut straight out of the written file.
        EXPECT_EQ(offsets[k], layout["places"][at]["attachments"][k]["offset"].get<uint32_t>());
        EXPECT_EQ(bytes.substr(offsets[k], sizes[k]), p.attachments[k]) << "the bytes at the offset";
      } else {
        EXPECT_EQ(sizes[k], 0u);
        EXPECT_EQ(offsets[k], 0u);
      }
    }
  }

  // Positions that are not listed.
  ThemePoiDetail detail;
  uint32_t sizes[4], offsets[4];
  // One before the first, one past the last of 20, and far outside. The answer is -1, which
  // differs from 0, the answer for a listed place without attachments.
  for (int32_t position : {-1, 20, 1000}) {
    std::memset(&detail, 0xEE, sizeof(detail));
    EXPECT_EQ(z()->GetThemePoiDetail(m(), file_, &detail, position, sizes, offsets), -1);
    // Set to null even on failure, so there is no buffer to free here.
    EXPECT_EQ(detail.description, nullptr);
    EXPECT_EQ(detail.name[0], 0);
    EXPECT_EQ(sizes[0] | sizes[3] | offsets[0] | offsets[3], 0u);
  }
}

TEST_F(ThemePlacesTest, AttachmentsOutsideTheFileAreNone) {
  json model = ThemeModel({SeoulPlaces()[0]});
  // Raw size and offset pairs take the place of real bytes; offsets count from the detail base.
  // The second wraps around in 32 bits when the base is added, the third starts inside the file
  // but is 65535 bytes long, and the fourth has no offset.
  model["places"][0]["attachments"] = json::array({{{"size", 4}, {"offset", 1}},
                                                   {{"size", 100}, {"offset", 0xFFFFFF00u}},
                                                   {{"size", 0xFFFF}, {"offset", 1}},
                                                   {{"size", 7}, {"offset", 0}}});
  json layout;
  const std::string bytes = Write(model, &layout);
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(z()->FindThemePois(m(), file_, u""), 1);
  ASSERT_EQ(z()->ListAllThemePois(m(), file_), 1);
  ThemePoiDetail detail{};
  uint32_t sizes[4], offsets[4];
  // Counted are the first and the fourth entry, the two that keep a size. The rejected ones
  // between them leave gaps, so the count doesn't say that the first two entries are filled.
  EXPECT_EQ(z()->GetThemePoiDetail(m(), file_, &detail, 0, sizes, offsets), 2);
  delete[] detail.description;
  const uint32_t base = layout["detailBase"].get<uint32_t>();
  EXPECT_EQ(sizes[0], 4u);
  EXPECT_EQ(offsets[0], base + 1);
  EXPECT_EQ(sizes[1], 0u) << "wraps past the end";
  EXPECT_EQ(offsets[1], 0u);
  EXPECT_EQ(sizes[2], 0u) << "runs past the end";
  EXPECT_EQ(sizes[3], 7u) << "offset 0: no place in the file, the size as stored";
  EXPECT_EQ(offsets[3], 0u);
}

TEST_F(ThemePlacesTest, ThemeDataBlock) {
  Write(ThemeModel(SeoulPlaces(), "data of the theme"));
  ASSERT_NE(Open(), nullptr);
  uint16_t length = 77;
  uint8_t* block = z()->ReadThemeData(m(), file_, &length);
  ASSERT_NE(block, nullptr);
  // The length bounds the text here; nothing in the test relies on a terminator after the block.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), length), "data of the theme");
  // The block stays valid after this refused call, and the next one, given its owner, frees it.
  EXPECT_EQ(z()->FreeThemeData(m(), nullptr, block), 0) << "no owner: nothing freed";
  EXPECT_EQ(z()->FreeThemeData(m(), file_, block), 1);
  EXPECT_EQ(z()->FreeThemeData(m(), file_, nullptr), 0);

  // An empty block still comes as a buffer of its own.
  Write(ThemeModel(SeoulPlaces(), ""));
  ASSERT_NE(Open(), nullptr);
  length = 77;
  // An empty block is told from a failed read by the pointer alone, since the length is 0 in both
  // cases. It has to be freed like a full one.
  block = z()->ReadThemeData(m(), file_, &length);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(z()->FreeThemeData(m(), file_, block), 1);
}

TEST_F(ThemePlacesTest, NoObjectGivesEmptyValues) {
  ThemePoiItem item;
  std::memset(&item, 0xEE, sizeof(item));
  EXPECT_EQ(z()->GetThemePoi(m(), nullptr, &item), 0);
  EXPECT_EQ(item.name[0], 0);
  EXPECT_EQ(item.name[63], 0);
  ThemePoiDetail detail;
  std::memset(&detail, 0xEE, sizeof(detail));
  uint32_t sizes[4] = {1, 1, 1, 1}, offsets[4] = {1, 1, 1, 1};
  // Without a file the answer is 0, while an open file answers -1 for a position that isn't
  // listed. The outputs are cleared in both cases.
  EXPECT_EQ(z()->GetThemePoiDetail(m(), nullptr, &detail, 0, sizes, offsets), 0);
  EXPECT_EQ(detail.description, nullptr);
  EXPECT_EQ(sizes[3] | offsets[3], 0u);
  uint16_t length = 5;
  EXPECT_EQ(z()->ReadThemeData(m(), nullptr, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(z()->FindThemePois(m(), nullptr, u""), 0);
  EXPECT_EQ(z()->ListAllThemePois(m(), nullptr), 0);
  EXPECT_EQ(z()->ThemePoiFirst(m(), nullptr), 0);
  EXPECT_EQ(z()->ThemePoiGo(m(), nullptr, 0), 0);
  // These two return nothing; the check is that they come back without touching the null object.
  z()->ClearThemeResults(m(), nullptr);
  z()->CloseThemeFile(m(), nullptr);
  EXPECT_EQ(z()->OpenThemeFileAlone(m(), u"\\UserData\\Theme\\missing.bin"), nullptr);
  EXPECT_EQ(z()->OpenThemeFileAlone(m(), u""), nullptr);
  EXPECT_EQ(z()->OpenThemeFileAlone(m(), nullptr), nullptr);
}

// Damaged copies of a three-place file: what the open, the search and the data block
// give. Places are written in model order; their details follow all the records.
TEST_F(ThemePlacesTest, DamagedFilesAreReadWithinBounds) {
  const std::vector<Place> all = SeoulPlaces();
  const std::vector<Place> three = {all[0], all[1], all[2]};
  json layout;
  // Written undamaged first, only for its layout: the offsets taken from it stay right for the
  // damaged copies, as each is built from the same three places.
  const std::string sound = Write(ThemeModel(three), &layout);
  const uint32_t lastRecord = layout["places"][2]["record"].get<uint32_t>();
  const uint32_t lastDetail = layout["places"][2]["detail"].get<uint32_t>();
  const uint32_t firstDetail = layout["places"][0]["detail"].get<uint32_t>();
  const uint32_t dataOffset = layout["dataOffset"].get<uint32_t>();
  // Low byte first, as the file stores its 16-bit numbers: 60000 is 0xEA60 and becomes "60EA".
  auto hex16 = [](uint32_t v) {
    char text[8];
    std::snprintf(text, sizeof(text), "%02X%02X", v & 0xFF, (v >> 8) & 0xFF);
    return std::string(text);
  };
  struct Case {
    const char* what;
    json patch;  // merged into the model
    bool opens;
    int32_t found;  // of an empty text
    bool data;      // the data block reads
  };
  // In a detail the address length is the byte at offset 5, the address follows at 6 with two
  // bytes a unit, and the description length comes after it. The third address has 14 units, so
  // this lies 6 + 28 = 34 bytes into the detail.
  const uint32_t lastDescriptionLength = lastDetail + 6 + 2 * static_cast<uint32_t>(U16(three[2].address).size());
  // A place counts as found only when both its record and its detail fit the file. So a bad last
  // detail leaves 2, while cutting within the last record leaves 0, because the details follow all
  // the records and go with the cut. The head alone, 19 bytes, is enough for the file to open.
  const Case cases[] = {
      {"sound", json::object(), true, 3, true},
      {"empty", {{"truncate", 0}}, false, 0, false},
      {"one byte", {{"truncate", 1}}, false, 0, false},
      {"18 bytes", {{"truncate", 18}}, false, 0, false},
      {"head only", {{"truncate", 19}}, true, 0, false},
      {"65535 places with 3 present", {{"count", 65535}}, true, 3, true},
      {"first record past the end", {{"firstOffset", sound.size() + 1}}, true, 0, true},
      {"first record wrapping", {{"firstOffset", 0xFFFFFFF0u}}, true, 0, true},
      {"detail base wrapping", {{"detailBase", 0xFFFFFFF0u}}, true, 0, true},
      {"detail base past the end", {{"detailBase", sound.size()}}, true, 0, true},
      {"last record cut, and every detail with it", {{"truncate", lastRecord + 30}}, true, 0, true},
      {"last record's name length 255", {{"raw", {{{"offset", lastRecord + 20}, {"hex", "FF"}}}}}, true, 2, true},
      {"last address length 255",
       {{"raw", {{{"offset", lastDetail + 5}, {"hex", "FF"}}}}, {"truncate", lastDetail + 40}},
       true,
       2,
       true},
      {"last description 65535 with 10 bytes left",
       {{"raw", {{{"offset", lastDescriptionLength}, {"hex", "FFFF"}}}}, {"truncate", lastDescriptionLength + 2 + 10}},
       true,
       2,
       true},
      {"first detail past the end", {{"truncate", firstDetail + 3}}, true, 0, true},
      {"theme name length 255", {{"raw", {{{"offset", 19}, {"hex", "FF"}}}}, {"truncate", 200}}, true, 0, false},
      {"data block past the end", {{"raw", {{{"offset", dataOffset - 2}, {"hex", hex16(60000)}}}}}, true, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json model = ThemeModel(three);
    // Replaces or adds keys at the top level of a fresh model, so no case carries over the damage
    // of another.
    model.update(c.patch);
    Write(model);
    if (!c.opens) {
      EXPECT_EQ(Open(), nullptr);
      continue;
    }
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(z()->FindThemePois(m(), file_, u""), c.found);
    const int32_t listed = z()->ListAllThemePois(m(), file_);
    EXPECT_EQ(listed, c.found);
    for (int32_t position = 0; position < listed; ++position) {
      ThemePoiDetail detail{};
      uint32_t sizes[4], offsets[4];
      // Whatever the search has let through must also give a detail, so a listed place may not
      // answer -1.
      EXPECT_GE(z()->GetThemePoiDetail(m(), file_, &detail, position, sizes, offsets), 0);
      delete[] detail.description;
    }
    uint16_t length = 5;
    uint8_t* block = z()->ReadThemeData(m(), file_, &length);
    // The data block is judged apart from the places: a file may list none and still give its
    // block, or list all three and give none.
    EXPECT_EQ(block != nullptr, c.data);
    if (block == nullptr) {
      EXPECT_EQ(length, 0);
    }
    z()->FreeThemeData(m(), file_, block);
  }
}

// ---- with a POI database

json PoiModel() {
  json m;
  m["version"] = 0x10000;
  m["date"] = 91130;
  m["groups"] = json::array({{{"code", 40000}, {"name", "음식"}}});
  m["classes"] = json::array({{{"code", 40100}, {"name", "카페"}}});
  m["kinds"] = json::array({{{"code", 40101}, {"name", "커피전문점"}}});
  // The areas are given out of code order. Sorted, 11110101 gets index 0 and 11680101 index 5,
  // which is what SigunguLeaf expects to find.
  m["areas"] = json::array({{{"code", 11680107}, {"name", "서울 강남구 신사동"}},
                            {{"code", 11110102}, {"name", "서울 종로구 신교동"}},
                            {{"code", 11680101}, {"name", "서울 강남구 역삼동"}},
                            {{"code", 11110101}, {"name", "서울 종로구 청운동"}},
                            {{"code", 11140101}, {"name", "서울 중구 무교동"}},
                            {{"code", 11440101}, {"name", "서울 마포구 아현동"}},
                            {{"code", 11650101}, {"name", "서울 서초구 방배동"}}});
  // Two of the three lie in sigungu 11680, so a filter on it must bring the category search down
  // from 3 to 2.
  m["pois"] =
      json::array({{{"name", "강남카페"}, {"code", 40101}, {"area", 11680101}, {"x", 45727308}, {"y", 13498668}},
                   {{"name", "신사카페"}, {"code", 40101}, {"area", 11680107}, {"x", 45727400}, {"y", 13498700}},
                   {{"name", "종로카페"}, {"code", 40101}, {"area", 11110101}, {"x", 45700000}, {"y", 13520000}}});
  return m;
}

// The area index of a sigungu: the first of its leaves in code order (the writer's).
uint16_t SigunguLeaf(const json& poiModel, int32_t areaNumber) {
  // Dividing a code by 1000 leaves the sigungu: 11680107 gives 11680, whose first leaf after
  // sorting is at 5. A sigungu without an area in the model gives 0xFFFF, the same value a theme
  // file without a database shows.
  std::vector<int32_t> codes;
  for (const json& a : poiModel["areas"]) codes.push_back(a["code"].get<int32_t>());
  std::sort(codes.begin(), codes.end());
  for (size_t i = 0; i < codes.size(); ++i)
    if (codes[i] / 1000 == areaNumber) return static_cast<uint16_t>(i);
  return 0xFFFF;
}

TEST_F(ThemePlacesTest, AreaIndexesAndTheDatabasesAreaFilter) {
  const json poiModel = PoiModel();
  poiwriter::PoiFiles files;
  std::string error;
  ASSERT_TRUE(poiwriter::Build(poiModel, &files, &error)) << error;
  env_.WriteFile("Data/Korea.vpi", files.index);
  env_.WriteFile("Data/Korea.vpd", files.data);
  db_ = z()->OpenPoiDatabase(m(), u"\\Data\\Korea.vpi", u"\\Data\\Korea.vpd");
  ASSERT_NE(db_, nullptr);

  // Record order ends with a place of 종로구, the last place a lookup would leave.
  std::vector<Place> places = SeoulPlaces();
  // Moves the three places of 11110 to the end. If every item got the area of the last place read,
  // they would all show index 0, and the comparison below would catch it.
  std::rotate(places.begin(), places.begin() + 3, places.end());
  ASSERT_EQ(places.back().code.substr(0, 5), "11110");
  Write(ThemeModel(places));
  ASSERT_NE(Open(db_), nullptr);

  ASSERT_EQ(z()->FindThemePois(m(), file_, u""), 20);
  ASSERT_EQ(z()->ListAllThemePois(m(), file_), 20) << "no area filter: every place";
  for (const ThemePoiItem& item : Walk()) {
    const auto p = std::find_if(places.begin(), places.end(),
                                [&](const Place& p) { return Cut(U16(p.name), 31) == std::u16string(item.name); });
    ASSERT_NE(p, places.end());
    EXPECT_EQ(item.areaIndex, SigunguLeaf(poiModel, std::stoi(p->code.substr(0, 5)))) << p->name;
  }

  // The database's filter on 강남구: its places only, in name order, and the filter
  // stays what it was for the database's own searches.
  z()->SetAreaFilter(m(), db_, 11680000);
  ASSERT_EQ(z()->SearchPoiByCategory(m(), db_, 40101, 0), 3);
  // This count is taken before the theme search and again after it. Both being 2 shows that the
  // theme listing borrows the filter without changing it.
  ASSERT_EQ(z()->ApplyPoiFilters(m(), db_, 5), 2);
  std::vector<std::u16string> gangnam;
  for (const Place& p : places)
    if (p.code.substr(0, 5) == "11680") gangnam.push_back(U16(p.name));
  std::sort(gangnam.begin(), gangnam.end());
  // Guards the comparison that follows against a fixture change: an empty list on both sides would
  // pass without testing the filter.
  ASSERT_EQ(gangnam.size(), 4u);
  EXPECT_EQ(ListedNames(u""), gangnam);
  EXPECT_EQ(ListedNames(u""), gangnam) << "a second search lists the same";
  EXPECT_EQ(ListedNames(u"코"), std::vector<std::u16string>{u"코엑스"});
  EXPECT_EQ(z()->ApplyPoiFilters(m(), db_, 5), 2) << "the database's filter list as it was";

  // Another sigungu, and the filter cleared.
  z()->ClearAreaFilter(m(), db_);
  z()->SetAreaFilter(m(), db_, 11440000);
  EXPECT_EQ(ListedNames(u""), (std::vector<std::u16string>{u"망원시장", u"홍대거리"}));
  z()->ClearAreaFilter(m(), db_);
  EXPECT_EQ(ListedNames(u"").size(), 20u);
}

}  // namespace
