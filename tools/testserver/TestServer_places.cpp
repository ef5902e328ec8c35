// The place search service ("KAV04") of the test server's sample mode, answered from
// DIR/places.json: the sample POI database's places and a few only the server knows,
// the category names, and the sample areas with a point each.
//
// "MPO01" (96 bytes): 10-73 the keyword (CP949, zero-terminated), 74 x, 78 y, 82 the
// radius (low 16 bits, metres), 86 page size, 87 page (0-based), 91 sort (1 by
// distance, else by name). Places whose name or category name (kind, class or group)
// contains the keyword and that lie within the radius of the point.
// "MPO02" (84 bytes): 10-73 the keyword, 74 page size, 75 page, 79 word mode. Places
// whose name (word mode 1: any word of it) begins with the keyword, or, for a keyword
// in phone form, whose phone it is: result kind 17. A keyword that is the name of a
// sample area (its last word) answers that area as the one record, its address as the
// name: result kind 18.
//
// Reply: 0-4 the message code, 10-13 the total of matches, 14 the records in this
// reply, 15 the result kind, then 140-byte place records (name and area name in CP949,
// distance from the point in metres). A body of the wrong length or code is recorded
// and answered with 0 bytes.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "tools/testserver/SampleWire.h"
#include "tools/testserver/TestServer.h"

namespace tovira_test {

namespace {

using namespace wire;

constexpr char kPlaceService[] = "KAV04";
constexpr size_t kKeywordBody = 96;
constexpr size_t kNameBody = 84;
constexpr size_t kRecordSize = 140;
constexpr uint8_t kPlaceKind = 17;
constexpr uint8_t kAreaKind = 18;
constexpr uint16_t kNoPhone = 0xFFFF;
constexpr uint8_t kLandNone = 2;

struct Place {
  std::string name;  // UTF-8
  int32_t code = 0;
  int32_t area = 0;
  int32_t x = 0, y = 0;
  uint16_t phoneArea = kNoPhone, phoneExchange = 0, phoneLine = 0;
  std::string phone;  // as written, "02-3442-1234"
  uint8_t landKind = kLandNone;
  uint16_t landMain = 0, landSub = 0;
  uint8_t childCount = 0, pointCount = 0;
  uint8_t detail = 0;
};

struct Area {
  int32_t code = 0;
  std::string name;  // UTF-8, "서울 강남구 신사동"
  int32_t x = 0, y = 0;
};

struct Places {
  std::vector<Place> places;
  std::vector<Area> areas;
  std::map<int32_t, std::string> categories;  // code -> name, UTF-8
};

int32_t Units(double degrees) { return static_cast<int32_t>(std::llround(degrees * 360000.0)); }

void Point(const nlohmann::json& j, int32_t* x, int32_t* y) {
  const auto& at = j.at("at");
  *x = Units(at.at(0).get<double>());
  *y = Units(at.at(1).get<double>());
}

// "02-3442-1234": area number without its 0, exchange, line.
bool ParsePhone(const std::string& text, Place* p) {
  uint32_t part[3] = {};
  int n = 0;
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      part[n] = part[n] * 10 + static_cast<uint32_t>(c - '0');
      if (part[n] > 0xFFFE) return false;
      digit = true;
    } else if (c == '-' && digit && n < 2) {
      ++n;
      digit = false;
    } else {
      return false;
    }
  }
  if (n != 2 || !digit) return false;
  p->phoneArea = static_cast<uint16_t>(part[0]);
  p->phoneExchange = static_cast<uint16_t>(part[1]);
  p->phoneLine = static_cast<uint16_t>(part[2]);
  p->phone = text;
  return true;
}

bool Load(const std::string& path, Places* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("places") || !doc["places"].is_array()) {
    *error = path + ": not an object with a \"places\" array";
    return false;
  }
  size_t i = 0;
  std::string where;
  try {
    for (const auto& c : doc.value("categories", nlohmann::json::array()))
      out->categories[c.at("code").get<int32_t>()] = c.at("name").get<std::string>();
    for (const auto& a : doc.value("areas", nlohmann::json::array())) {
      Area area;
      area.code = a.at("code").get<int32_t>();
      area.name = a.at("name").get<std::string>();
      Point(a, &area.x, &area.y);
      out->areas.push_back(area);
    }
    for (const auto& j : doc["places"]) {
      where = "/places/" + std::to_string(i++);
      Place p;
      p.name = j.at("name").get<std::string>();
      p.code = j.at("code").get<int32_t>();
      p.area = j.at("area").get<int32_t>();
      Point(j, &p.x, &p.y);
      if (j.contains("phone") && !ParsePhone(j["phone"].get<std::string>(), &p)) {
        *error = path + where + "/phone: not area-exchange-line";
        return false;
      }
      if (j.contains("land")) {
        const auto& land = j["land"];
        p.landKind = static_cast<uint8_t>(land.value("kind", 0));
        if (p.landKind != kLandNone) {
          p.landMain = static_cast<uint16_t>(land.value("main", 0));
          p.landSub = static_cast<uint16_t>(land.value("sub", 0));
        }
      }
      p.childCount = static_cast<uint8_t>(j.value("childCount", 0));
      p.pointCount = static_cast<uint8_t>(j.value("pointCount", 0));
      p.detail = static_cast<uint8_t>(j.value("detail", 0));
      std::string cp;
      if (!Utf8ToCp949(p.name, &cp)) {
        *error = path + where + "/name: not CP949 text";
        return false;
      }
      out->places.push_back(std::move(p));
    }
  } catch (const nlohmann::json::exception&) {
    *error = path + where + ": a field is missing or has the wrong type";
    return false;
  }
  return true;
}

std::string Cp949ToUtf8(const std::string& text) {
  std::string out;
  return ConvertText("UTF-8", "CP949", text, &out) ? out : std::string();
}

std::string Cp949(const std::string& utf8) {
  std::string out;
  return Utf8ToCp949(utf8, &out) ? out : std::string();
}

// Metres between two points (1/360000 degree) on a local flat approximation.
uint32_t Metres(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const double latitude = (static_cast<double>(y1) + y2) / 2 / 360000.0 * M_PI / 180.0;
  const double dx = (static_cast<double>(x2) - x1) / 360000.0 * 111320.0 * std::cos(latitude);
  const double dy = (static_cast<double>(y2) - y1) / 360000.0 * 110940.0;
  return static_cast<uint32_t>(std::sqrt(dx * dx + dy * dy));
}

std::string AreaNameOf(const Places& data, int32_t code) {
  for (const Area& a : data.areas)
    if (a.code == code) return a.name;
  return {};
}

void PutField(std::string& record, size_t at, size_t size, const std::string& cp949) {
  const std::string t = ClipCp949(cp949, size - 1);
  record.replace(at, t.size(), t);
}

std::string Record(const Places& data, const Place& p, uint32_t distance) {
  std::string r(kRecordSize, '\0');
  PutField(r, 0, 64, Cp949(p.name));
  PutLe32At(r, 64, static_cast<uint32_t>(p.code));
  PutLe32At(r, 68, static_cast<uint32_t>(p.x));
  PutLe32At(r, 72, static_cast<uint32_t>(p.y));
  PutLe32At(r, 76, static_cast<uint32_t>(p.area));
  PutLe32At(r, 80, distance);
  PutField(r, 84, 40, Cp949(AreaNameOf(data, p.area)));
  PutLe16At(r, 124, p.phoneArea);
  PutLe16At(r, 126, p.phoneExchange);
  PutLe16At(r, 128, p.phoneLine);
  PutLe16At(r, 130, p.landMain);
  PutLe16At(r, 132, p.landSub);
  r[134] = static_cast<char>(p.landKind);
  r[135] = static_cast<char>(p.childCount);
  r[136] = static_cast<char>(p.pointCount);
  r[139] = static_cast<char>(p.detail);
  return r;
}

std::string Reply(const std::string& code, uint32_t total, uint8_t kind, const std::vector<std::string>& records) {
  std::string out = code;
  out.resize(20, '\0');
  PutLe32At(out, 10, total);
  out[14] = static_cast<char>(records.size());
  out[15] = static_cast<char>(kind);
  for (const std::string& r : records) out += r;
  return out;
}

// The records of page `page` of `pageSize` (at most 255 in one reply).
template <typename Item, typename Make>
std::vector<std::string> Page(const std::vector<Item>& items, uint32_t pageSize, uint32_t page, Make make) {
  std::vector<std::string> out;
  const uint64_t from = uint64_t{pageSize} * page;
  for (uint64_t i = from; i < items.size() && i < from + std::min<uint32_t>(pageSize, 255); ++i)
    out.push_back(make(items[static_cast<size_t>(i)]));
  return out;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Keyword(const RecordedRequest& rq) { return Cp949ToUtf8(FieldText(rq.body, 10, 64)); }

std::string KeywordSearch(const RecordedRequest& rq, const Places& data) {
  if (rq.body.size() != kKeywordBody || rq.body.compare(0, 5, "MPO01") != 0) return {};
  const std::string keyword = Keyword(rq);
  const int32_t x = static_cast<int32_t>(Le32At(rq.body, 74)), y = static_cast<int32_t>(Le32At(rq.body, 78));
  const uint32_t radius = Le32At(rq.body, 82) & 0xFFFF;
  const uint32_t pageSize = static_cast<uint8_t>(rq.body[86]);
  const uint32_t page = Le32At(rq.body, 87);
  const bool byDistance = rq.body[91] == 1;
  struct Hit {
    const Place* place;
    uint32_t distance;
  };
  std::vector<Hit> hits;
  for (const Place& p : data.places) {
    bool match = !keyword.empty() && Contains(p.name, keyword);
    for (int32_t c : {p.code, p.code / 100 * 100, p.code / 10000 * 10000}) {
      auto it = data.categories.find(c);
      if (!keyword.empty() && it != data.categories.end() && Contains(it->second, keyword)) match = true;
    }
    const uint32_t d = Metres(x, y, p.x, p.y);
    if (match && d <= radius) hits.push_back({&p, d});
  }
  std::stable_sort(hits.begin(), hits.end(), [byDistance](const Hit& a, const Hit& b) {
    return byDistance ? a.distance < b.distance : Cp949(a.place->name) < Cp949(b.place->name);
  });
  return Reply("MPO01", static_cast<uint32_t>(hits.size()), 20,
               Page(hits, pageSize, page, [&](const Hit& h) { return Record(data, *h.place, h.distance); }));
}

// The words of a name, split at blanks.
std::vector<std::string> Words(const std::string& name) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= name.size()) {
    const size_t blank = name.find(' ', at);
    const size_t end = blank == std::string::npos ? name.size() : blank;
    if (end > at) out.push_back(name.substr(at, end - at));
    if (blank == std::string::npos) break;
    at = blank + 1;
  }
  return out;
}

std::string NameSearch(const RecordedRequest& rq, const Places& data) {
  if (rq.body.size() != kNameBody || rq.body.compare(0, 5, "MPO02") != 0) return {};
  const std::string keyword = Keyword(rq);
  const uint32_t pageSize = static_cast<uint8_t>(rq.body[74]);
  const uint32_t page = Le32At(rq.body, 75);
  const bool anyWord = rq.body[79] == 1;
  for (const Area& a : data.areas) {
    const std::vector<std::string> words = Words(a.name);
    if (keyword.empty() || words.empty() || words.back() != keyword) continue;
    Place area;
    area.name = a.name;
    area.area = a.code;
    area.x = a.x;
    area.y = a.y;
    return Reply("MPO02", 1, kAreaKind,
                 Page(std::vector<Place>{area}, pageSize, page, [&](const Place& p) { return Record(data, p, 0); }));
  }
  const bool phone = !keyword.empty() && keyword.find_first_not_of("0123456789-") == std::string::npos;
  std::vector<const Place*> hits;
  for (const Place& p : data.places) {
    bool match = false;
    if (keyword.empty()) match = false;
    else if (phone) match = p.phone == keyword;
    else if (anyWord) {
      for (const std::string& w : Words(p.name)) match = match || w.compare(0, keyword.size(), keyword) == 0;
    } else {
      match = p.name.compare(0, keyword.size(), keyword) == 0;
    }
    if (match) hits.push_back(&p);
  }
  return Reply("MPO02", static_cast<uint32_t>(hits.size()), kPlaceKind,
               Page(hits, pageSize, page, [&](const Place* p) { return Record(data, *p, 0); }));
}

}  // namespace

bool ServeSamplePlaces(TestServer& server, const std::string& dir, std::string* error) {
  std::string ignored;
  std::string& why = error ? *error : ignored;
  auto data = std::make_shared<Places>();
  if (!Load(dir + "/places.json", data.get(), &why)) return false;
  server.Handle(kPlaceService, "MPO01",
                [data](const RecordedRequest& rq, SampleState&) { return KeywordSearch(rq, *data); });
  server.Handle(kPlaceService, "MPO02",
                [data](const RecordedRequest& rq, SampleState&) { return NameSearch(rq, *data); });
  return true;
}

}  // namespace tovira_test
