/*
 * Turns a JSON description into the bytes of a route file or a route reply, well formed or damaged
 * in chosen ways. FromJson fills a Route, then BuildFile or BuildReply copies zeroed structs and
 * tables one after another into a string. Both builders share the text, bounds, summary, segment
 * and point helpers, so a change in one of these reaches both formats. Count changes only what the
 * headers say, not the tables, and Finish runs last because it extends and cuts the complete
 * output.
 */
#include "tools/routewriter/RouteWriter.h"

#include <algorithm>
#include <cstring>

#include "screens/RouteFormat.h"
#include "tools/common/JsonModel.h"
#include "tools/common/Utf16.h"

namespace routewriter {

namespace {

// Fills a fixed field from text. Normally at most N - 1 units are copied over zeroes, so the last
// unit stays zero as the terminator: 25 units into a field of 20 keep 19. The cut counts UTF-16
// units and can split a surrogate pair.
template <size_t N>
void PutText(char16_t (&field)[N], const std::u16string& text, bool unterminated) {
  std::memset(field, 0, sizeof field);
  if (unterminated) {
    // The whole field, the text repeated; never a zero unit.
    const std::u16string fill = text.empty() ? std::u16string(u"가") : text;
    // The modulo wraps the text, so "ab" in a field of 5 gives a, b, a, b, a. The substitute for
    // empty text keeps the divisor above zero.
    for (size_t i = 0; i < N; ++i) field[i] = fill[i % fill.size()] ? fill[i % fill.size()] : u'x';
    return;
  }
  const size_t n = std::min(text.size(), N - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), field);
}

RouteSummary Summary(const Route& r) {
  alignas(8) RouteSummary s;
  std::memset(&s, 0, sizeof s);
  s.lengthMetres = r.metres;
  s.minutes = r.minutes;
  s.tollWon = r.toll;
  PutText(s.viaRoad1, r.via1, r.unterminated);
  PutText(s.viaRoad2, r.via2, r.unterminated);
  return s;
}

// Copies the object's memory as it stands, so layout, padding and byte order are those of the type
// on this machine. T must be trivially copyable; the structs passed are zeroed before they are
// filled.
template <typename T>
void Append(std::string* out, const T& record) {
  out->append(reinterpret_cast<const char*>(&record), sizeof(T));
}

void AppendSegments(std::string* out, const Route& r) {
  for (const Segment& g : r.segments) {
    alignas(8) RouteSegment s;
    std::memset(&s, 0, sizeof s);
    s.x = g.x;
    s.y = g.y;
    PutText(s.name, g.name, r.unterminated);
    PutText(s.fromName, g.from, r.unterminated);
    PutText(s.toName, g.to, r.unterminated);
    s.lengthMetres = g.metres;
    s.kind = g.kind;
    std::memset(s.padding, g.padding, sizeof s.padding);
    Append(out, s);
  }
}

void AppendPoints(std::string* out, const Route& r) {
  for (const Point& p : r.points) {
    Append(out, p.x);
    Append(out, p.y);
  }
}

// The extra bytes go on before the cut, so the cut counts them too: 100 bytes with 4 extra and
// truncateTo 102 keep 2 of the extra ones. A length at or above the size changes nothing.
std::string Finish(std::string bytes, const Route& r) {
  bytes += r.extra;
  if (r.truncateTo >= 0 && static_cast<uint64_t>(r.truncateTo) < bytes.size())
    bytes.resize(static_cast<size_t>(r.truncateTo));
  return bytes;
}

// A negative override means none, so 0 is a real override and writes a count of zero over a full
// table.
uint32_t Count(int64_t override, size_t actual) {
  return override >= 0 ? static_cast<uint32_t>(override) : static_cast<uint32_t>(actual);
}

}  // namespace

void Bounds(const Route& r, int32_t* minX, int32_t* minY, int32_t* maxX, int32_t* maxY) {
  // Without points the stored fields are passed on even when hasBounds is false. Otherwise the
  // first point seeds both corners, so a box far from the origin is not stretched to 0.
  if (r.hasBounds || r.points.empty()) {
    *minX = r.minX, *minY = r.minY, *maxX = r.maxX, *maxY = r.maxY;
    return;
  }
  *minX = *maxX = r.points[0].x;
  *minY = *maxY = r.points[0].y;
  for (const Point& p : r.points) {
    *minX = std::min(*minX, p.x), *maxX = std::max(*maxX, p.x);
    *minY = std::min(*minY, p.y), *maxY = std::max(*maxY, p.y);
  }
}

std::string BuildFile(const Route& r) {
  // The written count also sets pointsOffset, while AppendSegments writes the real table. With two
  // segments and segmentCount 3 the offset says 384 + 672 * 3 = 2400, but the points begin at
  // 1728.
  const uint32_t s = Count(r.segmentCount, r.segments.size());
  RouteFileHeader head;
  std::memset(&head, 0, sizeof head);
  head.format = kRouteFileFormat;
  head.date = r.date;
  head.segmentCount = s;
  head.pointCount = Count(r.pointCount, r.points.size());
  head.infoOffset = sizeof(RouteFileHeader);
  head.segmentsOffset = kRouteFileHeadSize;
  head.pointsOffset = static_cast<uint32_t>(kRouteFileHeadSize + sizeof(RouteSegment) * s);
  alignas(8) RouteInfoBlock info;
  std::memset(&info, 0, sizeof info);
  PutText(info.name, r.name, r.unterminated);
  Bounds(r, &info.minX, &info.minY, &info.maxX, &info.maxY);
  info.startX = r.startX, info.startY = r.startY, info.goalX = r.goalX, info.goalY = r.goalY;
  info.summary = Summary(r);
  std::string out;
  // The order must match the offsets set above: header, info block, segments, points.
  Append(&out, head);
  Append(&out, info);
  AppendSegments(&out, r);
  AppendPoints(&out, r);
  return Finish(std::move(out), r);
}

std::string BuildReply(const Route& r) {
  RouteReplyHeader head;
  std::memset(&head, 0, sizeof head);
  std::memcpy(head.unread1, kRouteRequestCode, 5);
  head.unread1[5] = 1;
  // The reply's counts are 16 bits wide, so an override wraps: 65536 is written as 0.
  head.pointCount = static_cast<uint16_t>(Count(r.pointCount, r.points.size()));
  head.recordCount = static_cast<uint16_t>(Count(r.recordCount, r.records));
  head.segmentCount = static_cast<uint16_t>(Count(r.segmentCount, r.segments.size()));
  Bounds(r, &head.minX, &head.minY, &head.maxX, &head.maxY);
  std::string out;
  Append(&out, head);
  Append(&out, Summary(r));
  AppendPoints(&out, r);
  out.append(static_cast<size_t>(kRouteSkippedRecordSize) * r.records, '\0');
  AppendSegments(&out, r);
  return Finish(std::move(out), r);
}

namespace {

std::u16string Text(const nlohmann::json& j, const char* key) {
  std::u16string out;
  if (j.contains(key) && !Utf8ToUtf16(j.at(key).get<std::string>(), &out))
    throw std::runtime_error(std::string(key) + ": not UTF-8 text");
  return out;
}

void XY(const nlohmann::json& j, int32_t* x, int32_t* y) {
  if (!j.is_array() || j.size() != 2) throw std::runtime_error("a point is [x, y]");
  *x = j.at(0).get<int32_t>();
  *y = j.at(1).get<int32_t>();
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Missing keys fall back to defaults and unknown keys are ignored. Problems are thrown inside the
// lambda that Guarded runs.
bool FromJson(const nlohmann::json& j, Route* route, bool* reply, std::string* error) {
  return writermodel::Guarded(route, error, [&] {
    Route& r = *route;
    if (!j.is_object()) throw std::runtime_error("the description is not an object");
    const std::string kind = j.value("kind", std::string("file"));
    if (kind != "file" && kind != "reply") throw std::runtime_error("kind: \"file\" or \"reply\"");
    *reply = kind == "reply";
    r.name = Text(j, "name");
    r.date = j.value("date", 0u);
    if (j.contains("start")) XY(j.at("start"), &r.startX, &r.startY);
    if (j.contains("goal")) XY(j.at("goal"), &r.goalX, &r.goalY);
    if (j.contains("bounds")) {
      const auto& b = j.at("bounds");
      if (!b.is_array() || b.size() != 4) throw std::runtime_error("bounds: [minX, minY, maxX, maxY]");
      r.hasBounds = true;
      r.minX = b.at(0).get<int32_t>(), r.minY = b.at(1).get<int32_t>();
      r.maxX = b.at(2).get<int32_t>(), r.maxY = b.at(3).get<int32_t>();
    }
    r.metres = j.value("metres", 0u);
    r.minutes = j.value("minutes", 0u);
    r.toll = j.value("toll", 0u);
    r.via1 = Text(j, "via1");
    r.via2 = Text(j, "via2");
    if (j.contains("points")) {
      for (const auto& p : j.at("points")) {
        Point q;
        XY(p, &q.x, &q.y);
        r.points.push_back(q);
      }
    }
    if (j.contains("segments")) {
      for (const auto& s : j.at("segments")) {
        Segment g;
        if (s.contains("at")) XY(s.at("at"), &g.x, &g.y);
        g.name = Text(s, "name");
        g.from = Text(s, "from");
        g.to = Text(s, "to");
        g.metres = s.value("metres", 0u);
        g.kind = s.value("kind", static_cast<uint8_t>(0));
        g.padding = s.value("padding", static_cast<uint8_t>(0));
        r.segments.push_back(g);
      }
    }
    r.records = j.value("records", 0u);
    if (r.records > kRouteMaxCount) throw std::runtime_error("records: at most 65535");
    r.segmentCount = j.value("segmentCount", int64_t{-1});
    r.pointCount = j.value("pointCount", int64_t{-1});
    r.recordCount = j.value("recordCount", int64_t{-1});
    r.unterminated = j.value("unterminated", false);
    r.truncateTo = j.value("truncate", int64_t{-1});
    if (j.contains("extra")) {
      const auto& e = j.at("extra");
      // An unsigned number asks for that many zero bytes. Anything else is read as a string, so a
      // negative number or an array makes get throw.
      if (e.is_number_unsigned()) {
        r.extra.assign(e.get<size_t>(), '\0');
      } else {
        const std::string hex = e.get<std::string>();
        if (hex.size() % 2) throw std::runtime_error("extra: an even number of hex digits");
        for (size_t i = 0; i < hex.size(); i += 2) {
          const int hi = Hex(hex[i]), lo = Hex(hex[i + 1]);
          if (hi < 0 || lo < 0) throw std::runtime_error("extra: not hex digits");
          r.extra += static_cast<char>(hi * 16 + lo);
        }
      }
    }
    // A reply's counts hold only 16 bits. The limit applies to the real tables; the count
    // overrides are not checked against it.
    const size_t limit = *reply ? 0xFFFF : kRouteMaxCount;
    if (r.points.size() > limit || r.segments.size() > limit)
      throw std::runtime_error("more points or segments than the counts hold");
  });
}

}  // namespace routewriter
