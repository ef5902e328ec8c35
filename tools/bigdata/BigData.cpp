// The country-sized data set (see BigData.h).
#include "tools/bigdata/BigData.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include <nlohmann/json.hpp>

#include "tools/addresswriter/AddressWriter.h"
#include "tools/contentwriter/CameraWriter.h"
#include "tools/contentwriter/HistoryWriter.h"
#include "tools/imgwriters/ImgWriters.h"
#include "tools/poiwriter/DetailWriter.h"
#include "tools/poiwriter/PoiWriter.h"
#include "tools/vmatool/VmaWriter.h"

namespace bigdata {
namespace {

using nlohmann::json;

// The integer coordinates made here count 1/360000 degrees: 127 degrees is 45720000.
constexpr double kUnitsPerDegree = 360000.0;

// A fixed generator so that the files are the same on every library.
class Random {
 public:
  // Seed 0 still gives a non-zero state, which matters because the shifts and XORs below would
  // keep a zero state at zero.
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  // Returns 0 to n - 1, and 0 for n = 0. The state moves on in either case, so adding or dropping
  // a draw anywhere changes the rest of that stream.
  uint32_t Next(uint32_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return n == 0 ? 0u : static_cast<uint32_t>(state_ % n);
  }
  // Both ends are possible: 0 to 1 in steps of a millionth.
  double Unit() { return static_cast<double>(Next(1000001)) / 1000000.0; }

 private:
  uint64_t state_;
};

struct Province {
  // Two digits that become the millions of an area code; Phone and the address tree get back to
  // the province by dividing by 1000000.
  int code;
  const char* name;
  const char* shortName;
  double lon, lat, spread;  // centre and the spread of its districts (degrees)
  double weight;            // share of the places and addresses
  std::vector<const char*> districts;
};

// Built once and never changed, so Generate can keep pointers to the entries while it sorts them.
const std::vector<Province>& Provinces() {
  static const std::vector<Province> p = {
      {11,
       "서울특별시",
       "서울",
       126.978,
       37.566,
       0.08,
       19.0,
       {"강남구", "서초구", "용산구", "종로구", "마포구", "송파구", "강서구", "노원구"}},
      {26,
       "부산광역시",
       "부산",
       129.075,
       35.180,
       0.08,
       7.0,
       {"해운대구", "부산진구", "동래구", "남구", "사하구", "금정구"}},
      {27, "대구광역시", "대구", 128.601, 35.871, 0.07, 5.0, {"중구", "수성구", "달서구", "북구", "동구", "달성군"}},
      {28,
       "인천광역시",
       "인천",
       126.705,
       37.456,
       0.08,
       6.0,
       {"연수구", "남동구", "부평구", "서구", "미추홀구", "계양구"}},
      {29, "광주광역시", "광주", 126.851, 35.160, 0.06, 3.0, {"동구", "서구", "남구", "북구", "광산구"}},
      {30, "대전광역시", "대전", 127.385, 36.351, 0.06, 3.0, {"유성구", "서구", "중구", "동구", "대덕구"}},
      {31, "울산광역시", "울산", 129.311, 35.539, 0.07, 2.0, {"남구", "중구", "동구", "북구", "울주군"}},
      {36, "세종특별자치시", "세종", 127.289, 36.480, 0.04, 0.8, {"세종시"}},
      {41,
       "경기도",
       "경기",
       127.100,
       37.400,
       0.35,
       26.0,
       {"수원시", "성남시", "고양시", "용인시", "부천시", "안산시", "화성시", "남양주시"}},
      {42, "강원도", "강원", 128.300, 37.650, 0.45, 3.0, {"춘천시", "원주시", "강릉시", "속초시", "동해시", "평창군"}},
      {43, "충청북도", "충북", 127.700, 36.750, 0.30, 3.0, {"청주시", "충주시", "제천시", "음성군", "진천군"}},
      {44,
       "충청남도",
       "충남",
       126.900,
       36.600,
       0.30,
       4.0,
       {"천안시", "아산시", "서산시", "공주시", "논산시", "당진시"}},
      {45,
       "전라북도",
       "전북",
       127.100,
       35.750,
       0.30,
       3.5,
       {"전주시", "익산시", "군산시", "정읍시", "남원시", "김제시"}},
      {46,
       "전라남도",
       "전남",
       126.900,
       34.900,
       0.35,
       4.0,
       {"여수시", "순천시", "목포시", "광양시", "나주시", "해남군"}},
      {47,
       "경상북도",
       "경북",
       128.800,
       36.300,
       0.45,
       5.0,
       {"포항시", "구미시", "경주시", "안동시", "김천시", "경산시"}},
      {48,
       "경상남도",
       "경남",
       128.400,
       35.300,
       0.35,
       6.0,
       {"창원시", "김해시", "진주시", "양산시", "거제시", "통영시"}},
      {50, "제주특별자치도", "제주", 126.530, 33.420, 0.15, 1.3, {"제주시", "서귀포시"}},
  };
  return p;
}

const char* const kSyllables[] = {"가", "강", "개", "경", "고", "관", "광", "구", "금", "남", "내", "노", "다", "대",
                                  "덕", "도", "동", "두", "마", "명", "목", "문", "미", "반", "방", "백", "범", "보",
                                  "봉", "부", "사", "산", "삼", "상", "서", "석", "선", "성", "송", "수", "신", "안",
                                  "양", "연", "영", "오", "옥", "용", "우", "원", "월", "유", "은", "의", "이", "인",
                                  "일", "장", "전", "정", "제", "조", "주", "중", "지", "진", "창", "천", "청", "초",
                                  "충", "태", "평", "포", "하", "학", "한", "해", "행", "현", "호", "화", "효", "흥"};
constexpr uint32_t kSyllableCount = sizeof(kSyllables) / sizeof(kSyllables[0]);

// The sample's categories (codes, names) and how many of its POIs each has.
struct Kind {
  int code;
  const char* name;
  // A relative share; MakePlaces raises 0 to 1, so a kind listed with 0 can still turn up.
  int weight;
  std::vector<const char*> brands;  // empty: names of syllables with the suffix
  // An empty text for none, never null: MakePlaces reads its first character.
  const char* suffix;
};

const std::vector<Kind>& Kinds() {
  static const std::vector<Kind> k = {
      {30101, "백화점", 1, {"롯데백화점", "신세계백화점", "현대백화점", "갤러리아"}, ""},
      {30201, "대형마트", 1, {"이마트", "홈플러스", "롯데마트", "코스트코"}, ""},
      {30202, "편의점", 2, {"CU", "GS25", "세븐일레븐", "이마트24", "미니스톱"}, ""},
      {40101,
       "커피전문점",
       28,
       {"스타벅스", "이디야커피", "투썸플레이스", "메가커피", "빽다방", "할리스", "커피빈", "카페"},
       ""},
      {40102, "디저트카페", 10, {"파리바게뜨", "뚜레쥬르", "배스킨라빈스", "설빙", "디저트카페"}, ""},
      {40201, "한정식", 2, {}, "한정식"},
      {40299, "기타한식", 0, {}, "식당"},
      {50102, "지하철역", 3, {}, "역"},
      {50301, "주유소", 2, {"SK엔크린", "현대오일뱅크"}, "주유소"},
      {50302, "셀프주유소", 1, {"셀프"}, "주유소"},
      {50303, "SK주유소", 2, {"SK"}, "주유소"},
      {50304, "GS칼텍스", 1, {"GS칼텍스"}, ""},
      {50305, "S-OIL", 1, {"S-OIL"}, ""},
      {50306, "알뜰주유소", 1, {"알뜰"}, "주유소"},
      {50307, "LPG충전소", 1, {"LPG"}, "충전소"},
      {50308, "수소충전소", 1, {"수소"}, "충전소"},
      {50309, "급속충전소", 1, {"급속"}, "충전소"},
      {50310, "완속충전소", 1, {"완속"}, "충전소"},
      {50311, "전기충전소", 2, {"환경부", "한국전력", "차지비"}, "전기충전소"},
      {50312, "CNG충전소", 1, {"CNG"}, "충전소"},
      {50313, "충전소", 1, {}, "충전소"},
      {50401, "공영주차장", 1, {}, "공영주차장"},
      {50402, "민영주차장", 1, {}, "주차장"},
      {60301, "종합병원", 2, {}, "병원"},
      {60302, "병원", 1, {}, "병원"},
      {60303, "의원", 1, {"내과", "치과", "소아과", "정형외과", "피부과"}, "의원"},
      {60901, "은행", 2, {"국민은행", "신한은행", "우리은행", "하나은행", "농협은행", "기업은행"}, ""},
      {60902, "ATM", 2, {"ATM"}, ""},
      {70101, "초등학교", 1, {}, "초등학교"},
      {80101, "주민센터", 1, {}, "주민센터"},
  };
  return k;
}

struct Leaf {
  uint32_t code;
  std::string province, provinceShort, district, town;
  double lon, lat;
};

// The three-level area structure: provinces, their districts and generated towns.
struct Areas {
  std::vector<Leaf> leaves;
  std::vector<double> leafWeight;  // cumulative
};

std::string Syllables(Random& r, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kSyllables[r.Next(kSyllableCount)];
  return s;
}

// Makes townsPerDistrict towns around a random centre for each district. The XOR constant gives
// this step a stream of its own, apart from those of the places, the map and the memos, so a
// change in one step leaves the draws of the others alone.
Areas MakeAreas(uint32_t seed, int townsPerDistrict) {
  Random r(seed ^ 0xA11CE);
  Areas a;
  double total = 0;
  for (const Province& p : Provinces()) {
    for (size_t d = 0; d < p.districts.size(); ++d) {
      // Up to `spread` degrees east or west of the province's centre, and 0.7 of that north or
      // south.
      const double dlon = p.lon + (r.Unit() * 2 - 1) * p.spread, dlat = p.lat + (r.Unit() * 2 - 1) * p.spread * 0.7;
      // Town names are unique within a district; the loop below draws again until it finds a new
      // one.
      std::set<std::string> names;
      for (int t = 0; t < townsPerDistrict; ++t) {
        std::string town;
        do {
          // Codes from 41 up can have rural towns, one in four. For lower codes the second test is
          // skipped and no number is drawn.
          const bool rural = p.code >= 41 && r.Next(4) == 0;
          town = Syllables(r, 2) + (rural ? (r.Next(2) ? "읍" : "면") : "동");
          // One in five of the others is drawn anew with a number, as in "신안3동"; Stem takes that
          // digit off again.
          if (!rural && r.Next(5) == 0) town = Syllables(r, 2) + std::to_string(1 + r.Next(4)) + "동";
        } while (!names.insert(town).second);
        Leaf leaf;
        // The third district (d = 2) and second town (t = 1) of province 11 give 11000000 + 130000
        // + 102 = 11130102. The town part must stay below 1000 to keep clear of the district's
        // digits.
        leaf.code = static_cast<uint32_t>(p.code) * 1000000u + static_cast<uint32_t>(110 + 10 * d) * 1000u +
                    static_cast<uint32_t>(101 + t);
        leaf.province = p.name;
        leaf.provinceShort = p.shortName;
        leaf.district = p.districts[d];
        leaf.town = town;
        leaf.lon = dlon + (r.Unit() * 2 - 1) * 0.03;
        leaf.lat = dlat + (r.Unit() * 2 - 1) * 0.02;
        // The province's weight is shared equally among its towns. The running total goes into
        // leafWeight, which therefore rises from leaf to leaf, as the binary search in PickLeaf
        // requires.
        total += p.weight / static_cast<double>(p.districts.size() * townsPerDistrict);
        a.leaves.push_back(leaf);
        a.leafWeight.push_back(total);
      }
    }
  }
  // Scaled so that the last entry is 1, the top of what Unit returns.
  for (double& w : a.leafWeight) w /= total;
  return a;
}

// Picks a town in proportion to its weight: the first whose cumulative share reaches the drawn
// number. With shares 0.5, 0.8 and 1, a draw of 0.6 picks the second. `a` must hold at least one
// town.
const Leaf& PickLeaf(const Areas& a, Random& r) {
  const double u = r.Unit();
  size_t i = std::lower_bound(a.leafWeight.begin(), a.leafWeight.end(), u) - a.leafWeight.begin();
  return a.leaves[std::min(i, a.leaves.size() - 1)];
}

// Used to name stations, branches and roads after the town: "신안3동" loses its last three bytes,
// then the digit, and gives "신안".
std::string Stem(const std::string& town) {
  // The town's name without its last syllable (동, 읍, 면) and digits: 3 bytes a syllable.
  std::string s = town.substr(0, town.size() >= 3 ? town.size() - 3 : 0);
  while (!s.empty() && s.back() >= '0' && s.back() <= '9') s.pop_back();
  return s;
}

// Area prefixes the detail database can hold (Sejong's numbers take Chungnam's).
std::string Phone(Random& r, const Leaf& leaf) {
  static const std::map<int, const char*> prefix = {{11, "02"},  {26, "051"}, {27, "053"}, {28, "032"}, {29, "062"},
                                                    {30, "042"}, {31, "052"}, {36, "041"}, {41, "031"}, {42, "033"},
                                                    {43, "043"}, {44, "041"}, {45, "063"}, {46, "061"}, {47, "054"},
                                                    {48, "055"}, {50, "064"}};
  // at() throws for a province that has no prefix, so a province added to the table needs one here
  // too.
  return std::string(prefix.at(static_cast<int>(leaf.code / 1000000))) + "-" + std::to_string(200 + r.Next(800)) + "-" +
         std::to_string(1000 + r.Next(9000));
}

json AreaList(const Areas& areas) {
  json list = json::array();
  for (const Leaf& l : areas.leaves)
    list.push_back({{"code", l.code}, {"name", l.provinceShort + " " + l.district + " " + l.town}});
  return list;
}

// The category set of the sample: groups, classes and kinds, with the dictionary words.
void Categories(json* model) {
  (*model)["groups"] = json::parse(R"([{"code":30000,"name":"쇼핑"},{"code":40000,"name":"음식점"},
    {"code":50000,"name":"교통"},{"code":60000,"name":"생활편의"},{"code":70000,"name":"교육"},
    {"code":80000,"name":"공공기관"}])");
  (*model)["classes"] = json::parse(R"([{"code":30100,"name":"백화점"},{"code":30200,"name":"마트"},
    {"code":40100,"name":"카페"},{"code":40200,"name":"한식"},{"code":50100,"name":"지하철"},
    {"code":50300,"name":"주유충전"},{"code":50400,"name":"주차장"},{"code":60300,"name":"병원"},
    {"code":60900,"name":"금융"},{"code":70100,"name":"학교"},{"code":80100,"name":"행정기관"}])");
  json kinds = json::array();
  for (const Kind& k : Kinds()) kinds.push_back({{"code", k.code}, {"name", k.name}});
  // Station exits are made by MakePlaces beside their station and have no entry in Kinds, so their
  // category is added by hand.
  kinds.push_back({{"code", 50103}, {"name", "지하철출구"}});
  (*model)["kinds"] = kinds;
  (*model)["dictionary"] = json::parse(R"([{"name":"주유소","code":50301},{"name":"셀프주유소","code":50302},
    {"name":"충전소","code":50307},{"name":"전기충전소","code":50311},{"name":"병원","code":60302},
    {"name":"종합병원","code":60301},{"name":"의원","code":60303},{"name":"카페","code":40101},
    {"name":"커피","code":40101},{"name":"디저트","code":40102},{"name":"은행","code":60901},
    {"name":"ATM","code":60902},{"name":"지하철역","code":50102},{"name":"역","code":50102},
    {"name":"주차장","code":50401},{"name":"편의점","code":30202},{"name":"마트","code":30201},
    {"name":"백화점","code":30101}])");
}

// The places: brand and branch names, stations with their exits, the categories in the
// sample's proportions. `pois` takes the POI writer's entries, `places` the detail
// writer's; either may be null (the same seed makes the same places for both).
void MakePlaces(const Sizes& sizes, uint32_t seed, const Areas& areas, json* pois, json* places) {
  // Generate calls this twice with the same seed, once for each writer. The draws do not depend on
  // which output is wanted, so position n means the same place in both lists.
  Random r(seed ^ 0x9015);
  std::vector<int> cumulative;
  int total = 0;
  for (const Kind& k : Kinds()) cumulative.push_back(total += std::max(k.weight, 1));
  json unused;
  // An output that is not wanted is still filled, in a scratch value, so the code below needs no
  // null tests and pois->size() goes on giving positions.
  if (pois == nullptr) pois = &unused;
  if (places == nullptr) places = &unused;
  *pois = json::array();
  *places = json::array();
  std::set<std::string> stations;
  const uint32_t count = sizes.places;
  // `i` counts entries written, exits included; the station branch moves it on for its exits.
  for (uint32_t i = 0; i < count; ++i) {
    const int pick = static_cast<int>(r.Next(static_cast<uint32_t>(total)));
    // The running sums begin 1, 2, 4, 32, and upper_bound finds the first one above the pick: 3
    // gives the third kind, 4 the fourth. A kind thus gets as many of the possible picks as its
    // weight, and at least one.
    const Kind& kind = Kinds()[std::upper_bound(cumulative.begin(), cumulative.end(), pick) - cumulative.begin()];
    const Leaf& leaf = PickLeaf(areas, r);
    const double lon = leaf.lon + (r.Unit() * 2 - 1) * 0.012, lat = leaf.lat + (r.Unit() * 2 - 1) * 0.009;
    std::string name;
    const std::string stem = Stem(leaf.town);
    if (kind.code == 50102) {
      std::string base = r.Next(3) == 0 ? stem : Syllables(r, 2 + r.Next(2));
      name = base + "역";
      // A station name used before in the same district gets a number, as in "신안3가역".
      if (!stations.insert(name + leaf.district).second) name = base + std::to_string(1 + r.Next(9)) + "가역";
    } else if (!kind.brands.empty()) {
      const std::string brand = kind.brands[r.Next(static_cast<uint32_t>(kind.brands.size()))];
      // 0, 1 and 2 name the branch after the town or the district, whose last syllable is cut
      // ("강남구" becomes "강남"); 3 to 5, half of the draws, use invented syllables.
      const uint32_t branch = r.Next(6);
      std::string where = branch == 0   ? stem + "역"
                          : branch == 1 ? stem + "중앙"
                          : branch == 2 ? leaf.district.substr(0, leaf.district.size() - 3)
                                        : Syllables(r, 2);
      // The suffix is left out when the brand already contains it. Brand "SK" with suffix "주유소"
      // gives a name such as "SK주유소 강남점".
      name = brand + (kind.suffix[0] && brand.find(kind.suffix) == std::string::npos ? kind.suffix : "") + " " + where +
             "점";
    } else {
      name = (r.Next(2) ? stem : Syllables(r, 2 + r.Next(2))) + kind.suffix;
    }
    json poi{{"name", name}, {"code", kind.code}, {"area", leaf.code}, {"at", {lon, lat}}};
    if (r.Next(4) != 0) poi["phone"] = Phone(r, leaf);
    if (r.Next(4) != 0) poi["land"] = {{"kind", 0}, {"main", 1 + r.Next(1500)}, {"sub", r.Next(30)}};
    json place{{"name", name},
               {"code", kind.code},
               {"area", leaf.code},
               {"at", {lon, lat}},
               {"kind", 3},
               {"address",
                leaf.provinceShort + " " + leaf.district + " " + leaf.town + " " + std::to_string(1 + r.Next(900))}};
    // Copied, not drawn again, so both databases show the same number.
    if (poi.contains("phone")) place["phone"] = poi["phone"];
    // The detail blocks go to the place entry alone. Their random values are drawn even when
    // `places` is scratch, which keeps the two runs alike.
    if (kind.code == 40101 || kind.code == 40102 || kind.code == 40201) {
      place["details"] = {{"A", {{"flags", 1}, {"open", 480 + 30 * r.Next(6)}, {"close", 1260 + 30 * r.Next(6)}}},
                          {"B", {{"seat", 10 + r.Next(90)}, {"texts", {"창가석", "", "단체석"}}}}};
    } else if (kind.code == 50401 || kind.code == 50402) {
      place["details"] = {{"C",
                           {{"spaces", 20 + r.Next(400)},
                            {"free", r.Next(30)},
                            {"baseMinutes", 30},
                            {"baseFee", 500 * (1 + r.Next(6))},
                            {"text", "24시간"}}}};
    }
    // The place's position, taken before it is added; a station's exits will sit at index + 1,
    // index + 2 and so on.
    const size_t index = pois->size();
    if (kind.code == 50102) {
      json children = json::array(), points = json::array();
      // Its exits follow it, as many as the places left to make hold.
      const uint32_t exits = std::min<uint32_t>(2 + r.Next(7), count - 1 - i);
      // With 10 places asked for and the station at i = 7, two are left, so at most positions 8
      // and 9 become exits. A station at the last position gets none.
      for (uint32_t e = 1; e <= exits; ++e) {
        const double elon = lon + (r.Unit() - 0.5) * 0.002, elat = lat + (r.Unit() - 0.5) * 0.0015;
        children.push_back(index + e);
        points.push_back({{"at", {elon, elat}}, {"name", std::to_string(e) + "번 출구"}});
      }
      // A station without room for exits gets neither key, instead of empty lists.
      if (exits > 0) {
        poi["children"] = children;
        poi["points"] = points;
      }
      poi["detail"] = 2;
      pois->push_back(poi);
      places->push_back(place);
      // Writes the exits right behind the station, where the child positions point. `i` moves with
      // them, and the outer loop adds the station itself, so the total stays at `count`.
      for (uint32_t e = 1; e <= exits; ++e, ++i) {
        const json& at = points[e - 1]["at"];
        pois->push_back(
            {{"name", name + " " + std::to_string(e) + "번 출구"}, {"code", 50103}, {"area", leaf.code}, {"at", at}});
        places->push_back({{"name", name + " " + std::to_string(e) + "번 출구"},
                           {"code", 50103},
                           {"area", leaf.code},
                           {"at", at},
                           {"kind", 3}});
      }
      continue;
    }
    pois->push_back(poi);
    places->push_back(place);
  }
}

// ---- the map archive

// A rough outline of the peninsula's south and Jeju, in degrees.
bool OnLand(double lon, double lat) {
  static const double outline[][2] = {
      {126.10, 34.40}, {126.40, 34.30}, {127.00, 34.50}, {127.60, 34.60}, {128.40, 34.80}, {129.00, 35.00},
      {129.40, 35.40}, {129.60, 36.00}, {129.45, 36.60}, {129.40, 37.10}, {129.10, 37.60}, {128.60, 38.30},
      {128.30, 38.60}, {127.50, 38.30}, {126.70, 37.90}, {126.50, 37.70}, {126.60, 37.20}, {126.50, 36.70},
      {126.50, 36.00}, {126.40, 35.50}, {126.30, 35.00}};
  const size_t n = sizeof(outline) / sizeof(outline[0]);
  bool inside = false;
  // Even-odd test: each outline edge crossed by a ray going east from the point flips `inside`.
  // `j` trails `i` by one corner and starts at the last one to close the shape.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = outline[i][0], yi = outline[i][1], xj = outline[j][0], yj = outline[j][1];
    // The first comparison holds only for edges whose ends lie on different sides of the latitude,
    // so yj - yi is not zero in the division.
    if ((yi > lat) != (yj > lat) && lon < (xj - xi) * (lat - yi) / (yj - yi) + xi) inside = !inside;
  }
  // Jeju is an ellipse with half-axes of 0.40 and 0.20 degrees: at longitude 126.55, latitude
  // 33.48 gives 0.25 and is land, 33.68 gives 2.25 and is not.
  const double jx = (lon - 126.55) / 0.40, jy = (lat - 33.38) / 0.20;
  return inside || jx * jx + jy * jy <= 1.0;
}

// Throws when the file cannot be opened or parsed; Generate turns both into an error text.
json ReadJson(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  return json::parse(in);
}

struct LevelGrid {
  int number;
  // Three tiers as pairs of columns and rows: even places are columns, odd ones rows.
  int t[6];
  int64_t cols, rows;
};

// Every land cell of each of the template's levels (nearest to Seoul first, the share
// asked for) gets a copy of one of the template's blocks of that level; cells near a
// town centre on the most detailed level get the dense district's blocks.
json MakeMap(const Options& o, const Areas& areas, size_t* parcelCount) {
  // The template is the starting point and its parcel lists are replaced level by level, so the
  // bounds and the other keys carry over.
  json map = ReadJson(o.mapTemplate);
  json dense = o.denseTemplate.empty() ? json() : ReadJson(o.denseTemplate);
  const json bounds = map.at("bounds");
  const double minX = bounds[0].get<double>(), minY = bounds[1].get<double>();
  const double maxX = bounds[2].get<double>(), maxY = bounds[3].get<double>();
  int topLevel = 0;
  for (const json& l : map.at("levels")) topLevel = std::max(topLevel, l.at("level").get<int>());
  // Holds pointers into `dense`, which must stay alive and unchanged until the cells are filled.
  std::map<int, std::vector<const json*>> denseBlocks;
  if (dense.is_object()) {
    for (const json& l : dense.at("levels")) {
      for (const json& p : l.at("parcels")) denseBlocks[l.at("level").get<int>()].push_back(&p.at("block"));
    }
  }
  Random r(o.seed ^ 0x3A9);
  *parcelCount = 0;
  for (json& l : map.at("levels")) {
    LevelGrid g;
    g.number = l.at("level").get<int>();
    for (int k = 0; k < 2; ++k) {
      g.t[k] = l.at("tier1")[k].get<int>();
      g.t[2 + k] = l.at("tier2")[k].get<int>();
      g.t[4 + k] = l.at("tier3")[k].get<int>();
    }
    g.cols = static_cast<int64_t>(g.t[0]) * g.t[2] * g.t[4];
    g.rows = static_cast<int64_t>(g.t[1]) * g.t[3] * g.t[5];
    // A copy, because the level's own list is replaced at the end of the loop. A level without
    // parcels has nothing to repeat and stays as it is.
    const json templates = l.at("parcels");
    if (templates.empty()) continue;
    const double w = (maxX - minX) / static_cast<double>(g.cols), h = (maxY - minY) / static_cast<double>(g.rows);
    struct Cell {
      double distance;
      int64_t col, row;
      bool dense;
    };
    std::vector<Cell> cells;
    for (int64_t row = 0; row < g.rows; ++row) {
      for (int64_t col = 0; col < g.cols; ++col) {
        const double lon = (minX + (col + 0.5) * w) / kUnitsPerDegree, lat = (minY + (row + 0.5) * h) / kUnitsPerDegree;
        // Small cells take land by their centre; large ones when any of 9 points is on land.
        bool land = false;
        // The nine points are tried for every cell, whatever its size: k % 3 - 1 and k / 3 - 1 run
        // over -1, 0 and 1, so the points lie at 5, 50 and 95 percent of the width and height. The
        // search stops at the first one on land.
        for (int k = 0; k < 9 && !land; ++k) {
          land = OnLand((minX + (col + 0.5 + (k % 3 - 1) * 0.45) * w) / kUnitsPerDegree,
                        (minY + (row + 0.5 + (k / 3 - 1) * 0.45) * h) / kUnitsPerDegree);
        }
        if (!land) continue;
        bool nearTown = false;
        if (g.number == topLevel) {
          // Tests every twelfth town, which limits the work per cell: with 12 towns a district,
          // that is the first one of each.
          for (size_t i = 0; i < areas.leaves.size() && !nearTown; i += 12) {
            nearTown = std::fabs(areas.leaves[i].lon - lon) < 0.02 && std::fabs(areas.leaves[i].lat - lat) < 0.015;
          }
        }
        cells.push_back({std::hypot(lon - 126.978, lat - 37.566), col, row, nearTown});
      }
    }
    std::sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.distance < b.distance; });
    // Rounded up and at least 1: a quarter of 10 cells keeps 3. The min below covers a level with
    // no land cell, where 1 would enlarge the list.
    const size_t keep = std::max<size_t>(1, static_cast<size_t>(std::ceil(cells.size() * o.sizes.mapShare)));
    cells.resize(std::min(keep, cells.size()));
    // Back to row order after the cut, so the parcels and the random draws follow the grid.
    std::sort(cells.begin(), cells.end(),
              [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; });
    // A level the dense template lacks gets an empty list here and falls back to the ordinary
    // blocks.
    const std::vector<const json*>& denseHere = denseBlocks[g.number];
    json parcels = json::array();
    for (const Cell& c : cells) {
      // Blocks may come from either template; all take the extent of the level's first one, so
      // they agree within the level.
      const json& extent = templates[0].at("block").at("extent");
      json block = c.dense && !denseHere.empty()
                       ? *denseHere[r.Next(static_cast<uint32_t>(denseHere.size()))]
                       : templates[r.Next(static_cast<uint32_t>(templates.size()))].at("block");
      block["extent"] = extent;
      // Splits the column into tiers, innermost first. With 4, 8 and 4 columns, column 45 gives c3
      // = 45 % 4 = 1, c2 = 11 % 8 = 3 and c1 = 45 / 32 = 1; back again, 1 * 32 + 3 * 4 + 1 = 45.
      const int64_t c3 = c.col % g.t[4], c2 = (c.col / g.t[4]) % g.t[2], c1 = c.col / (g.t[4] * g.t[2]);
      const int64_t r3 = c.row % g.t[5], r2 = (c.row / g.t[5]) % g.t[3], r1 = c.row / (g.t[5] * g.t[3]);
      parcels.push_back({{"cell", {c1, r1, c2, r2, c3, r3}}, {"block", std::move(block)}});
    }
    *parcelCount += parcels.size();
    l["parcels"] = std::move(parcels);
  }
  return map;
}

// ---- user content

void SetText(char16_t* field, size_t units, const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    // The lead byte gives the top bits and the length of its character, the others six bits each:
    // "가" (EA B0 80) runs through 0xA and 0x2B0 to 0xAC00.
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    int n;
    if (c < 0x80) cp = c, n = 1;
    else if (c < 0xE0) cp = c & 0x1F, n = 2;
    else if (c < 0xF0) cp = c & 0x0F, n = 3;
    else cp = c & 0x07, n = 4;
    for (int k = 1; k < n && i + k < utf8.size(); ++k) cp = cp << 6 | (utf8[i + k] & 0x3F);
    i += n;
    out.push_back(static_cast<char16_t>(cp));
  }
  size_t i = 0;
  // Leaves at least one unit for the terminator: a 51-unit field holds 50. The rest is zeroed, so
  // no old content stays behind.
  for (; i + 1 < units && i < out.size(); ++i) field[i] = out[i];
  for (; i < units; ++i) field[i] = 0;
}

// A picture of `width` x `height`: a fill with a band, varied by `variant`.
std::string Picture(int width, int height, uint32_t variant) {
  std::vector<uint8_t> px(static_cast<size_t>(width) * height * 3);
  // The remainder varies the fill while limiting the added part: variant 7 gives red 60 + 259 %
  // 180 = 139.
  const uint8_t fr = static_cast<uint8_t>(60 + variant * 37 % 180), fg = static_cast<uint8_t>(90 + variant * 53 % 150),
                fb = static_cast<uint8_t>(40 + variant * 71 % 200);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Diagonal stripes: for a width of 320, x + y is taken modulo 161 and the band covers
      // remainders 49 to 111.
      const bool band = std::abs((x + y) % (width / 2 + 1) - width / 4) < width / 10;
      uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = band ? 250 : static_cast<uint8_t>(fr + (x * 64 / width));
      p[1] = band ? 240 : static_cast<uint8_t>(fg + (y * 64 / height));
      p[2] = band ? 200 : fb;
    }
  }
  return imgw::WriteJpeg({}, width, height, px);
}

bool WriteMemos(const Options& o, const Areas& areas, std::string* error) {
  // A null `zef` or a count of 0 counts as success, and neither the folder nor an earlier store is
  // touched. Generate repeats this test before it reports the file.
  if (o.zef == nullptr || o.sizes.memos == 0) return true;
  std::filesystem::create_directories(o.root + "/UserData/Memo");
  // An earlier store goes first, so that a repeated run does not add to it.
  std::filesystem::remove(o.root + "/UserData/Memo/Memo.bin");
  ZefMemoStore* store = o.zef->OpenMemoStore(o.zefModule, u"\\UserData\\Memo\\Memo.bin");
  if (store == nullptr) {
    *error = "cannot open the memo store";
    return false;
  }
  // Eight pictures and thumbnails are made once and shared by the memos. The records point into
  // these strings, so both lists must be complete before the first memo and live until the last
  // has been added.
  std::vector<std::string> images, thumbs;
  for (uint32_t v = 0; v < 8; ++v) {
    images.push_back(Picture(320, 240, v));
    thumbs.push_back(Picture(64, 48, v));
  }
  Random r(o.seed ^ 0x3E30);
  static const char* const kTitles[] = {"맛집 발견", "주말 나들이", "출근길",    "오늘의 커피",
                                        "산책 코스", "주차 팁",     "야경 명소", "새로 생긴 가게"};
  bool ok = true;
  for (uint32_t i = 0; i < o.sizes.memos && ok; ++i) {
    const Leaf& leaf = PickLeaf(areas, r);
    MemoRecordBuffer b;
    // Leaves the picture slots beyond pictureCount, and the other fields not set below, at zero.
    std::memset(&b, 0, sizeof b);
    MemoRecord& m = b.record;
    m.memoId = i + 1;
    m.x = static_cast<int32_t>(std::lround((leaf.lon + (r.Unit() - 0.5) * 0.02) * kUnitsPerDegree));
    m.y = static_cast<int32_t>(std::lround((leaf.lat + (r.Unit() - 0.5) * 0.015) * kUnitsPerDegree));
    m.areaCode = leaf.code;
    m.revision = 1764547200u + i * 600u;
    SetText(m.writer, 21, "hong");
    SetText(m.title, 51, std::string(kTitles[r.Next(8)]) + " " + std::to_string(i + 1));
    SetText(
        m.body, 301,
        leaf.district + " " + leaf.town + "에서 남긴 글입니다. 사진과 함께 " + std::to_string(i + 1) + "번째 기록.");
    SetText(m.address, 51, leaf.provinceShort + " " + leaf.district + " " + leaf.town);
    m.period = 3;
    m.visibility = 3;
    m.icon = static_cast<uint8_t>(1 + r.Next(8));
    m.pictureCount = static_cast<uint8_t>(1 + r.Next(3));
    b.tail[0] = kMemoSlotLive;
    for (int k = 0; k < m.pictureCount; ++k) {
      // One number for both, so the thumbnail belongs to its picture.
      const uint32_t v = r.Next(8);
      m.imageSize[k] = static_cast<uint32_t>(images[v].size());
      m.thumbSize[k] = static_cast<uint32_t>(thumbs[v].size());
      b.images[k] = reinterpret_cast<uint8_t*>(images[v].data());
      b.thumbs[k] = reinterpret_cast<uint8_t*>(thumbs[v].data());
    }
    // A result other than 1 counts as refusal. The loop then ends through `ok`, so the store is
    // closed on this path too.
    if (o.zef->AddMemo(o.zefModule, store, &b) != 1) {
      *error = "the memo store refused post " + std::to_string(i + 1);
      ok = false;
    }
  }
  o.zef->CloseMemoStore(o.zefModule, store);
  return ok;
}

// Builds the model of one list; `list` also selects the shape of its entries. `pois` and `areas`
// must not be empty. One place is drawn for each slot even where it goes unused, as for keywords.
json HistoryModel(const char* list, const Areas& areas, const json& pois, uint32_t slots, Random& r) {
  json entries = json::array();
  for (uint32_t i = 0; i < slots; ++i) {
    const json& p = pois[r.Next(static_cast<uint32_t>(pois.size()))];
    const std::string name = p.at("name").get<std::string>();
    if (std::strcmp(list, "recent") == 0) {
      entries.push_back({{"name", name.substr(0, 45)},
                         {"x", std::lround(p["at"][0].get<double>() * kUnitsPerDegree)},
                         {"y", std::lround(p["at"][1].get<double>() * kUnitsPerDegree)},
                         {"category", p["code"]},
                         {"area", p["area"]},
                         {"kind", 1}});
    } else if (std::strcmp(list, "keywords") == 0) {
      static const char* const kWords[] = {"카페", "주유소", "ㅅㅌㅂㅅ", "신사역 카페", "은행",
                                           "병원", "주차장", "편의점",   "전기충전소",  "ㄱㄴ"};
      // The first ten are the bare words; from then on the slot number keeps repeats apart, so
      // slot 12 is "ㅅㅌㅂㅅ 12".
      entries.push_back(
          {{"keyword", std::string(kWords[i % 10]) + (i >= 10 ? " " + std::to_string(i) : "")}, {"kind", 0}});
    } else {
      const Leaf& l = areas.leaves[r.Next(static_cast<uint32_t>(areas.leaves.size()))];
      entries.push_back(
          {{"name", l.provinceShort + " " + l.district + " " + l.town},
           {"values", {l.code, std::lround(l.lon * kUnitsPerDegree), std::lround(l.lat * kUnitsPerDegree), 0, 0}},
           {"kind", 1}});
    }
  }
  return {{"format", "history"}, {"list", list}, {"entries", entries}};
}

std::string Hex(Random& r, size_t bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < bytes; ++i) {
    const uint32_t b = r.Next(256);
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

bool SaveBytes(const std::string& path, const void* data, size_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // flush comes before the state is read, so a failure to write out buffered bytes shows in the
  // result.
  return static_cast<bool>(out.flush());
}

}  // namespace

// 100 percent gives 2000000 places, 6000000 addresses, 10000 memos and 30000 records in each
// camera file. The number of camera files stays at 4 whatever the percentage.
Sizes ForPercent(int percent) {
  Sizes s;
  s.places = 20000u * static_cast<uint32_t>(percent);
  s.addresses = 60000u * static_cast<uint32_t>(percent);
  s.memos = 100u * static_cast<uint32_t>(percent);
  s.cameraFiles = 4;
  s.cameraRecords = 300u * static_cast<uint32_t>(percent);
  s.mapShare = percent / 100.0;
  return s;
}

// Writes the data files one after another and reports each once it has been written. The first
// failure ends the run with false and a text in `error`; files written before it stay, and
// `report` still lists them.
bool Generate(const Options& o, std::vector<FileReport>* report, std::string* error) {
  using Clock = std::chrono::steady_clock;
  auto stamp = Clock::now();
  // Time is measured from the previous report, so it covers making the model as well as writing
  // the file. The error_code form of file_size keeps a missing file from throwing.
  auto done = [&](const std::string& path, const std::string& note) {
    const auto now = Clock::now();
    FileReport f;
    f.path = path;
    std::error_code ec;
    f.bytes = std::filesystem::file_size(o.root + "/" + path, ec);
    f.seconds = std::chrono::duration<double>(now - stamp).count();
    f.note = note;
    report->push_back(f);
    stamp = now;
  };
  try {
    std::filesystem::create_directories(o.root + "/Data");
    std::filesystem::create_directories(o.root + "/UserData");
    // About 2,400 addresses a town at full size, as many towns as a real province has.
    const Areas areas = MakeAreas(o.seed, o.sizes.addresses >= 1000000 ? 30 : o.sizes.addresses >= 10000 ? 12 : 3);

    // POI database and detail database, one after the other: the models of millions of
    // places are large.
    json pois, places;
    MakePlaces(o.sizes, o.seed, areas, &pois, nullptr);
    {
      json model{{"version", 0x10000}, {"date", 91130}};
      Categories(&model);
      model["areas"] = AreaList(areas);
      // Moved, so that the large list exists once.
      model["pois"] = std::move(pois);
      poiwriter::PoiFiles files;
      if (!poiwriter::Build(model, &files, error)) return false;
      if (!poiwriter::SaveFile(o.root + "/Data/Korea.vpi", files.index) ||
          !poiwriter::SaveFile(o.root + "/Data/Korea.vpd", files.data)) {
        *error = "cannot write the POI database";
        return false;
      }
      // The history lists take their entries from a few of the places; the rest is let go.
      const json& all = model["pois"];
      // 2000000 places give a step of 10000 and so 200 entries; below 400 places the step is 1 and
      // all are kept.
      const size_t step = std::max<size_t>(1, all.size() / 200);
      pois = json::array();
      for (size_t i = 0; i < all.size(); i += step) pois.push_back(all[i]);
      done("Data/Korea.vpi", std::to_string(all.size()) + " POIs (with Korea.vpd)");
      // No time of its own: the entry before it covers both files.
      report->push_back({"Data/Korea.vpd", std::filesystem::file_size(o.root + "/Data/Korea.vpd"), 0, ""});
    }
    // Same seed and areas as the first call, which gives the same places in the same order.
    MakePlaces(o.sizes, o.seed, areas, nullptr, &places);
    {
      json model{{"version", 0x10000}, {"date", 91130}};
      Categories(&model);
      json leafCodes = json::array();
      for (const Leaf& l : areas.leaves) leafCodes.push_back({{"code", l.code}});
      model["areas"] = leafCodes;
      model["places"] = std::move(places);
      poiwriter::DetailFile file;
      if (!poiwriter::BuildDetail(model, &file, error)) return false;
      if (!poiwriter::SaveFile(o.root + "/Data/Korea.vdd", file.bytes)) {
        *error = "cannot write the detail database";
        return false;
      }
      done("Data/Korea.vdd", std::to_string(model["places"].size()) + " places");
    }

    // Address database: provinces, districts, towns; addresses as search records.
    {
      json tree = json::array(), texts = json::array(), search = json::array();
      for (const Province& p : Provinces()) {
        texts.push_back({{"key", p.code * 1000000}, {"a", p.name}, {"b", p.shortName}});
      }
      // Path bytes follow the writer's order: names in UTF-16 order within each list.
      std::map<int, std::map<std::string, std::vector<const Leaf*>>> byProvince;
      for (const Leaf& l : areas.leaves) byProvince[static_cast<int>(l.code / 1000000)][l.district].push_back(&l);
      auto utf16Less = [](const std::string& a, const std::string& b) {
        // Hangul and ASCII: UTF-8 order is UTF-16 order for the BMP below the surrogates.
        return a < b;
      };
      std::vector<const Province*> provinces;
      for (const Province& p : Provinces()) provinces.push_back(&p);
      // addresswriter::Build sorts its lists by name. Sorting the same way here makes pi + 1 the
      // province's position in the written list; districts and towns are handled alike below.
      std::sort(provinces.begin(), provinces.end(),
                [&](const Province* a, const Province* b) { return utf16Less(a->name, b->name); });
      std::vector<std::pair<std::array<int, 3>, const Leaf*>> townPaths;
      for (size_t pi = 0; pi < provinces.size(); ++pi) {
        const Province& p = *provinces[pi];
        json districts = json::array();
        auto& byDistrict = byProvince[p.code];
        size_t di = 0;
        for (auto& [districtName, towns] : byDistrict) {  // std::map: byte order
          std::sort(towns.begin(), towns.end(), [](const Leaf* a, const Leaf* b) { return a->town < b->town; });
          json townItems = json::array();
          // Clears the town digits: 11130102 becomes 11130000, which is the key of the district's
          // text.
          const uint32_t districtCode = towns.front()->code / 1000 * 1000;
          for (size_t ti = 0; ti < towns.size(); ++ti) {
            const Leaf& t = *towns[ti];
            townItems.push_back({{"id", t.code % 1000}, {"name", t.town}, {"values", {0, 0}}});
            texts.push_back({{"key", t.code},
                             {"a", std::string(p.name) + " " + districtName + " " + t.town},
                             {"b", std::string(p.shortName) + " " + districtName + " " + t.town}});
            // Positions count from 1. They become bytes of the record id, and the address writer
            // refuses a path value above 255.
            townPaths.push_back({{static_cast<int>(pi + 1), static_cast<int>(di + 1), static_cast<int>(ti + 1)}, &t});
            search.push_back({{"path", {pi + 1, di + 1, ti + 1, 0}},
                              {"area", t.code},
                              {"at", {t.lon, t.lat}},
                              {"name", t.town},
                              {"text", std::string(p.shortName) + " " + districtName + " " + t.town}});
          }
          districts.push_back({{"id", districtCode / 1000 % 1000}, {"name", districtName}, {"children", townItems}});
          texts.push_back({{"key", districtCode},
                           {"a", std::string(p.name) + " " + districtName},
                           {"b", std::string(p.shortName) + " " + districtName}});
          ++di;
        }
        tree.push_back({{"id", p.code}, {"name", p.name}, {"short", p.shortName}, {"children", districts}});
      }
      // Text records are checked for 31 characters: keep the long province names' texts short.
      for (json& t : texts) {
        for (const char* k : {"a", "b"}) {
          std::string s = t[k].get<std::string>();
          size_t chars = 0, cut = s.size();
          for (size_t i = 0; i < s.size(); ++i) {
            // Bytes of the form 10xxxxxx continue a character, so counting the others counts
            // characters. The 32nd such byte marks the cut, which leaves 31 whole characters.
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++chars > 31) {
              cut = i;
              break;
            }
          }
          t[k] = s.substr(0, cut);
        }
      }
      Random r(o.seed ^ 0xADD7);
      static const char* const kRoads[] = {"대로", "로", "길"};
      // Towns count towards the number asked for: 60000 addresses with 1116 towns leave 58884 to
      // add. The comparison comes first because an unsigned difference would wrap.
      const uint32_t extra =
          o.sizes.addresses > search.size() ? o.sizes.addresses - static_cast<uint32_t>(search.size()) : 0;
      for (uint32_t i = 0; i < extra; ++i) {
        // Every town is equally likely here, unlike in PickLeaf, where the province's weight
        // counts.
        const auto& [path, leaf] = townPaths[r.Next(static_cast<uint32_t>(townPaths.size()))];
        std::string name;
        // About half are lot numbers such as "신안동 120-4", the others road names such as "신안대로 45".
        if (r.Next(2) == 0) {
          name = leaf->town + " " + std::to_string(1 + r.Next(1500)) +
                 (r.Next(2) ? "-" + std::to_string(1 + r.Next(40)) : "");
        } else {
          name = Stem(leaf->town) + kRoads[r.Next(3)] + " " + std::to_string(1 + r.Next(300));
        }
        // Takes the path of its town, so the addresses of one town share one id.
        search.push_back({{"path", {path[0], path[1], path[2], 0}},
                          {"area", leaf->code},
                          {"at", {leaf->lon + (r.Unit() - 0.5) * 0.02, leaf->lat + (r.Unit() - 0.5) * 0.015}},
                          {"name", name},
                          {"text", leaf->provinceShort + " " + leaf->district + " " + name}});
      }
      json model{
          {"version", 0x10000}, {"date", 91130}, {"tree", tree}, {"search", std::move(search)}, {"texts", texts}};
      addresswriter::AddressFile file;
      if (!addresswriter::Build(model, &file, error)) return false;
      if (!addresswriter::SaveFile(o.root + "/Data/Korea.vad", file.bytes)) {
        *error = "cannot write the address database";
        return false;
      }
      done("Data/Korea.vad",
           std::to_string(model["search"].size()) + " addresses in " + std::to_string(areas.leaves.size()) + " towns");
    }

    // Map archive (none without a template).
    if (!o.mapTemplate.empty()) {
      size_t parcels = 0;
      json map = MakeMap(o, areas, &parcels);
      vmawriter::Archive archive;
      if (!vmawriter::Build(map, {}, &archive, error)) return false;
      if (!vmawriter::WriteFile(o.root + "/Data/Korea.vma", archive.bytes)) {
        *error = "cannot write the map archive";
        return false;
      }
      std::string perLevel;
      for (const json& l : map["levels"]) {
        perLevel += " level " + std::to_string(l["level"].get<int>()) + ":" + std::to_string(l["parcels"].size());
      }
      done("Data/Korea.vma", std::to_string(parcels) + " parcels," + perLevel);
    }

    // Memo store.
    if (!WriteMemos(o, areas, error)) return false;
    // The same condition as in WriteMemos, which otherwise returns true without writing a file.
    if (o.zef != nullptr && o.sizes.memos > 0) done("UserData/Memo/Memo.bin", std::to_string(o.sizes.memos) + " posts");

    // History lists at their limits.
    Random r(o.seed ^ 0x415);
    // The three lists and the camera files draw from the same stream, so changing the slots of one
    // changes the content of those after it.
    for (const auto& [list, file, slots] :
         {std::tuple<const char*, const char*, uint32_t>{"recent", "RecentData.bin", 40},
          {"keywords", "InputHistory.bin", 20},
          {"places", "PlaceList.bin", 20}}) {
      std::string bytes;
      if (!contentwriter::BuildHistory(HistoryModel(list, areas, pois, slots, r), &bytes, error)) return false;
      if (!SaveBytes(o.root + "/UserData/" + file, bytes.data(), bytes.size())) {
        *error = std::string("cannot write ") + file;
        return false;
      }
      done(std::string("UserData/") + file, std::to_string(slots) + " entries");
    }

    // Camera folder.
    for (uint32_t f = 0; f < o.sizes.cameraFiles; ++f) {
      json records = json::array();
      for (uint32_t i = 0; i < o.sizes.cameraRecords; ++i) {
        const Leaf& l = PickLeaf(areas, r);
        records.push_back({{"id", i + 1},
                           {"state", 0},
                           {"name", "카메라 " + std::to_string(i + 1)},
                           {"text", l.district + " " + l.town},
                           {"x", std::lround((l.lon + (r.Unit() - 0.5) * 0.02) * kUnitsPerDegree)},
                           {"y", std::lround((l.lat + (r.Unit() - 0.5) * 0.015) * kUnitsPerDegree)},
                           {"kind", 1 + r.Next(4)},
                           {"second", r.Next(60)},
                           {"data", Hex(r, 64)}});
      }
      std::string bytes;
      json model{{"format", "camera"}, {"version", 0x20000}, {"date", 91130}, {"records", records}};
      if (!contentwriter::BuildCameraFile(model, &bytes, error)) return false;
      const std::string name = "UserData/Camera/Camera" + std::to_string(f + 1) + ".ucf";
      if (!SaveBytes(o.root + "/" + name, bytes.data(), bytes.size())) {
        *error = "cannot write " + name;
        return false;
      }
      done(name, std::to_string(o.sizes.cameraRecords) + " records");
    }
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  return true;
}

}  // namespace bigdata
