/*
 * Turns a JSON description of symbols into the bytes of one archive. FromJson takes each symbol's
 * bytes from hex, or draws it with Render and encodes it with WriteTga or WriteBmp, then applies
 * the symbol's patches. Build sorts the resulting entries, writes count, index and data, and lays
 * the overrides over them; SaveFile stores the string. Between Render and the encoders pixels are
 * 0xAARRGGBB with the top row first, and the encoders reverse the rows. Duplicate identifiers and
 * forbidden overrides are refused in Build, so a description that parses can still fail there.
 */
#include "tools/symwriter/SymWriter.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace symwriter {

namespace {

// Keeps the low byte only, so callers pass shifted values unmasked. U16 and U32 build on it, low
// byte first: 0x00012345 becomes 45 23 01 00.
void U8(std::string& out, uint32_t v) { out += static_cast<char>(v & 0xFF); }
void U16(std::string& out, uint32_t v) {
  U8(out, v);
  U8(out, v >> 8);
}
void U32(std::string& out, uint32_t v) {
  U16(out, v & 0xFFFF);
  U16(out, v >> 16);
}
// Overwrites four existing bytes and never grows the string; the caller must make sure that at + 4
// lies within it.
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Even-odd test: counts the edges crossed to the right of the point. For the square (0,0) (4,0)
// (4,4) (0,4) and the point (1.5, 1.5) only the edge at x = 4 counts, so the result is inside.
bool InsidePolygon(const std::vector<std::pair<int32_t, int32_t>>& pts, double x, double y) {
  bool inside = false;
  // j trails i and starts at the last point, which closes the outline.
  for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
    const double xi = pts[i].first, yi = pts[i].second, xj = pts[j].first, yj = pts[j].second;
    // The first test passes only edges with ends on different sides of y, so the division never
    // sees yj == yi, and a corner shared by two edges isn't counted twice.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

}  // namespace

// Shapes are painted in list order and replace the pixel whole, alpha included; nothing is
// blended. A negative size counts as zero and gives an empty result.
std::vector<uint32_t> Render(const Image& image) {
  const int32_t w = std::max(image.width, 0), h = std::max(image.height, 0);
  std::vector<uint32_t> px(static_cast<size_t>(w) * h, image.background);
  for (const Shape& s : image.shapes) {
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        bool in = false;
        if (s.kind == Shape::kRect) {
          in = x >= s.x && x < s.x + s.w && y >= s.y && y < s.y + s.h;
        } else if (s.kind == Shape::kCircle) {
          // Measured from the pixel's centre: with cx = cy = 2 and r = 1, pixel 1 is 0.5 away on
          // each axis (0.5 <= 1, drawn), pixel 0 is 1.5 away (not drawn). The circle covers a 2 x
          // 2 block, and r = 0 draws nothing.
          const double dx = x + 0.5 - s.cx, dy = y + 0.5 - s.cy;
          in = dx * dx + dy * dy <= static_cast<double>(s.r) * s.r;
        } else if (s.points.size() >= 3) {
          in = InsidePolygon(s.points, x + 0.5, y + 0.5);
        }
        if (in) px[static_cast<size_t>(y) * w + x] = s.colour;
      }
    }
  }
  return px;
}

std::string WriteTga(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
  std::string out;
  U8(out, 0);  // id length
  U8(out, 0);  // no colour map
  U8(out, 2);  // uncompressed true colour
  // Colour map fields and image origin, all zero; they bring the width to offset 12.
  out.append(9, '\0');
  U16(out, static_cast<uint32_t>(width));
  U16(out, static_cast<uint32_t>(height));
  U8(out, 32);
  U8(out, 0x08);  // 8 alpha bits, rows bottom-up
  for (int32_t row = height - 1; row >= 0; --row) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t c = pixels[static_cast<size_t>(row) * width + x];
      U8(out, c);        // blue
      U8(out, c >> 8);   // green
      U8(out, c >> 16);  // red
      U8(out, c >> 24);  // alpha
    }
  }
  return out;
}

std::string WriteBmp(const BmpOptions& o, int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
  std::vector<uint32_t> table;
  std::map<uint32_t, uint8_t> indexOf;
  // The table lists colours in order of first appearance. Alpha is dropped, so colours differing
  // only in alpha share an entry. With 24 bits the table stays empty.
  if (o.bits == 8) {
    for (uint32_t c : pixels) {
      const uint32_t rgb = c & 0xFFFFFF;
      if (!indexOf.count(rgb) && table.size() < 256) {
        indexOf[rgb] = static_cast<uint8_t>(table.size());
        table.push_back(rgb);
      }
    }
  }
  const uint32_t bytesPerPixel = o.bits == 8 ? 1 : 3;
  // Rounds the row up to a multiple of 4: 5 pixels at 24 bits are 15 bytes, (15 + 3) & ~3 = 16.
  const uint32_t stride = (static_cast<uint32_t>(width) * bytesPerPixel + 3) & ~3u;
  const uint32_t imageBytes = stride * static_cast<uint32_t>(height);
  // 54 is the 14-byte file header plus the 40-byte info header; each table entry adds 4.
  const uint32_t bitsOffset = 54 + static_cast<uint32_t>(table.size()) * 4;
  const uint32_t fileSize = bitsOffset + imageBytes + o.extraBytes;
  std::string out;
  out += "BM";
  // The overrides change header fields only; table, pixels and padding still follow the computed
  // sizes.
  U32(out, o.fileSize.value_or(fileSize));
  U32(out, 0);
  U32(out, o.bitsOffset.value_or(bitsOffset));
  U32(out, 40);
  U32(out, static_cast<uint32_t>(width));
  U32(out, static_cast<uint32_t>(height));
  U16(out, 1);
  U16(out, static_cast<uint32_t>(o.bits == 8 ? 8 : 24));
  U32(out, 0);  // no compression
  U32(out, o.imageSize.value_or(imageBytes));
  U32(out, 3780);
  U32(out, 3780);
  U32(out, o.colourTableSize.value_or(static_cast<uint32_t>(table.size())));
  U32(out, 0);
  for (uint32_t c : table) {
    U8(out, c);
    U8(out, c >> 8);
    U8(out, c >> 16);
    U8(out, 0);
  }
  for (int32_t row = height - 1; row >= 0; --row) {
    std::string line;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t c = pixels[static_cast<size_t>(row) * width + x];
      if (o.bits == 8) {
        auto it = indexOf.find(c & 0xFFFFFF);
        // A colour that came after the table reached 256 entries has no index and takes entry 0,
        // the first pixel's colour.
        U8(line, it == indexOf.end() ? 0 : it->second);
      } else {
        U8(line, c);
        U8(line, c >> 8);
        U8(line, c >> 16);
      }
    }
    line.resize(stride, '\0');
    out += line;
  }
  out.append(o.extraBytes, '\0');
  return out;
}

// On failure *out is left untouched. error may be null, out may not.
bool Build(const SymbolFile& f, std::string* out, std::string* error) {
  std::vector<Entry> entries = f.entries;
  // Stable, so that duplicates allowed by unchecked mode keep their given order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
  if (!f.unchecked) {
    // Sorting has made equal identifiers neighbours, so comparing adjacent pairs finds them all.
    for (size_t i = 1; i < entries.size(); ++i) {
      if (entries[i].id == entries[i - 1].id) {
        if (error) *error = "identifier " + std::to_string(entries[i].id) + " appears twice";
        return false;
      }
    }
    if (f.countOverride || !f.indexOverrides.empty() || f.truncateTo >= 0 || !f.extra.empty()) {
      if (error) *error = "overrides, cuts and extra bytes need unchecked mode";
      return false;
    }
  }
  std::string s;
  // An overridden count changes this field alone; the index still has one record for each entry.
  U32(s, f.countOverride.value_or(static_cast<uint32_t>(entries.size())));
  s.append(12, '\0');
  // Data starts right after the index: two entries of 10 and 20 bytes get offsets 16 + 24 = 40 and
  // 50.
  uint64_t offset = 16 + 12 * static_cast<uint64_t>(entries.size());
  for (const Entry& e : entries) {
    U32(s, e.id);
    U32(s, static_cast<uint32_t>(e.bytes.size()));
    U32(s, static_cast<uint32_t>(offset));
    offset += e.bytes.size();
  }
  // Positions refer to the sorted index, not to the order in the description. The bound check also
  // keeps Put32 inside the string.
  for (const IndexOverride& o : f.indexOverrides) {
    if (o.position >= entries.size()) {
      if (error) *error = "index override past the index";
      return false;
    }
    const size_t at = 16 + 12 * o.position;
    if (o.id) Put32(s, at, *o.id);
    if (o.size) Put32(s, at + 4, *o.size);
    if (o.offset) Put32(s, at + 8, *o.offset);
  }
  for (const Entry& e : entries) s += e.bytes;
  s += f.extra;
  // Cuts after the extra bytes are added, and only ever shortens; a negative value means no cut.
  if (f.truncateTo >= 0 && static_cast<size_t>(f.truncateTo) < s.size()) s.resize(static_cast<size_t>(f.truncateTo));
  *out = std::move(s);
  return true;
}

namespace {

// A number is taken as it stands, so 0x112233 has alpha 0, while the string "112233" is opaque.
uint32_t Colour(const nlohmann::json& v) {
  // "RRGGBB" (opaque) or "RRGGBBAA", or a number 0xAARRGGBB.
  if (v.is_number()) return v.get<uint32_t>();
  std::string hex = v.get<std::string>();
  if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
  if (hex.size() != 6 && hex.size() != 8) throw std::runtime_error("colour must be RRGGBB or RRGGBBAA: " + hex);
  const uint32_t value = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
  // Moves alpha from the low byte to the top: 11223344 becomes 0x44112233.
  return hex.size() == 6 ? (0xFF000000u | value) : ((value >> 8) | (value << 24));
}

std::string Hex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// An absent key stays distinct from a given 0, so a field can be overridden with zero. A value of
// the wrong type throws.
template <typename T>
std::optional<T> Opt(const nlohmann::json& j, const char* key) {
  if (!j.contains(key)) return std::nullopt;
  return j.at(key).get<T>();
}

Image ImageFromJson(const nlohmann::json& j) {
  Image im;
  im.width = j.at("width").get<int32_t>();
  im.height = j.at("height").get<int32_t>();
  // The upper limit keeps both sizes within the TGA header's 16-bit fields.
  if (im.width <= 0 || im.height <= 0 || im.width > 65535 || im.height > 65535)
    throw std::runtime_error("image size out of range");
  if (j.contains("background")) im.background = Colour(j.at("background"));
  for (const auto& sj : j.value("shapes", nlohmann::json::array())) {
    Shape s;
    const std::string type = sj.at("type").get<std::string>();
    if (type == "rect") {
      s.kind = Shape::kRect;
      s.x = sj.at("x").get<int32_t>();
      s.y = sj.at("y").get<int32_t>();
      s.w = sj.at("w").get<int32_t>();
      s.h = sj.at("h").get<int32_t>();
    } else if (type == "circle") {
      s.kind = Shape::kCircle;
      s.cx = sj.at("cx").get<int32_t>();
      s.cy = sj.at("cy").get<int32_t>();
      s.r = sj.at("r").get<int32_t>();
    } else if (type == "polygon") {
      s.kind = Shape::kPolygon;
      for (const auto& p : sj.at("points")) s.points.emplace_back(p.at(0).get<int32_t>(), p.at(1).get<int32_t>());
    } else {
      throw std::runtime_error("unknown shape type \"" + type + "\"");
    }
    s.colour = Colour(sj.at("colour"));
    im.shapes.push_back(std::move(s));
  }
  return im;
}

}  // namespace

// Errors in the helpers arrive here as exceptions and become the message. *f is reset first and
// may be partly filled after a failure, so use it only when true is returned.
bool FromJson(const nlohmann::json& j, SymbolFile* f, std::string* error) {
  try {
    *f = SymbolFile{};
    f->unchecked = j.value("unchecked", false);
    f->countOverride = Opt<uint32_t>(j, "count");
    f->truncateTo = j.value("truncate", static_cast<int64_t>(-1));
    if (j.contains("extra")) {
      const auto& e = j.at("extra");
      // A number asks for that many zero bytes, a string gives the bytes in hex.
      f->extra = e.is_number() ? std::string(e.get<size_t>(), '\0') : Hex(e.get<std::string>());
    }
    for (const auto& oj : j.value("index", nlohmann::json::array())) {
      IndexOverride o;
      o.position = oj.at("position").get<size_t>();
      o.id = Opt<uint32_t>(oj, "id");
      o.size = Opt<uint32_t>(oj, "size");
      o.offset = Opt<uint32_t>(oj, "offset");
      f->indexOverrides.push_back(o);
    }
    for (const auto& sj : j.at("symbols")) {
      Entry e;
      e.id = sj.at("id").get<uint32_t>();
      // Raw symbols skip drawing and the entry's "truncate", but patches below still apply to
      // them.
      if (sj.contains("raw")) {
        e.bytes = Hex(sj.at("raw").get<std::string>());
      } else {
        const std::string format = sj.value("format", "tga");
        const Image im = ImageFromJson(sj);
        const std::vector<uint32_t> px = Render(im);
        if (format == "tga") {
          e.bytes = WriteTga(im.width, im.height, px);
        } else if (format == "bmp") {
          BmpOptions o;
          o.bits = sj.value("bits", 24);
          if (o.bits != 24 && o.bits != 8) throw std::runtime_error("bmp bits must be 24 or 8");
          o.imageSize = Opt<uint32_t>(sj, "imageSize");
          o.fileSize = Opt<uint32_t>(sj, "fileSize");
          o.bitsOffset = Opt<uint32_t>(sj, "bitsOffset");
          o.colourTableSize = Opt<uint32_t>(sj, "colourTableSize");
          o.extraBytes = sj.value("extraBytes", 0u);
          e.bytes = WriteBmp(o, im.width, im.height, px);
        } else {
          throw std::runtime_error("unknown format \"" + format + "\"");
        }
        // The minimum stops resize from padding an entry that is already shorter.
        if (sj.contains("truncate")) e.bytes.resize(std::min(e.bytes.size(), sj.at("truncate").get<size_t>()));
      }
      if (sj.contains("patch")) {
        for (const auto& pj : sj.at("patch")) {
          const size_t at = pj.at("at").get<size_t>();
          const std::string bytes = Hex(pj.at("hex").get<std::string>());
          // Checked against the length after any cut. Patches replace bytes one for one, so the
          // entry's size stays: 4 bytes at 14 just fit into 18.
          if (at + bytes.size() > e.bytes.size()) throw std::runtime_error("patch past the entry");
          e.bytes.replace(at, bytes.size(), bytes);
        }
      }
      f->entries.push_back(std::move(e));
    }
  } catch (const std::exception& ex) {
    if (error) *error = ex.what();
    return false;
  }
  return true;
}

bool SaveFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps newline bytes in the data unconverted on Windows.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace symwriter
