/*
 * Turns a JSON description into the bytes of a theme style file. FromJson fills a Theme from
 * scratch, Build puts it through Validate unless the theme is unchecked and then writes every
 * field front to back into one string, and SaveFile stores such a string on disk. Three tables
 * indexed by section number tie the steps together: names for parsing and messages, limits and
 * entry counts for validation. Nothing is remembered between calls, and failures come back as a
 * return value, in most cases with a message.
 */
#include "tools/themewriter/ThemeWriter.h"

#include <fstream>

namespace themewriter {

// The order must follow the Section enum: FromJson takes the position of a matching name as the
// section number, and Build writes the sections in that same order.
const char* const kSectionNames[kSectionCount] = {"road", "background", "route",   "traffic",
                                                  "font", "canvas",     "building"};
const int kClassLimit[kSectionCount] = {8, 128, 8, 4, 20, 32, 64};
// Only Validate reads these counts. Build writes as many entries as a record holds, so an
// unchecked theme can produce records of another length.
const int kEntryCount[kSectionCount] = {3, 3, 2, 2, 1, 1, 3};

// Parts that are too large are masked, not refused: bold 17 becomes 1. For bold 1, flag1 1 and
// edgeWeight 2 the result is 1 + 16 + 128 = 145. Bit 5 and bits 10 to 15 stay 0.
uint16_t FontFlags(int bold, int flag1, int edgeWeight) {
  return static_cast<uint16_t>((bold & 0xF) | ((flag1 & 1) << 4) | ((edgeWeight & 0xF) << 6));
}

namespace {

// Shifting instead of copying memory gives low byte first on any host. Bits above the sixteenth
// are dropped.
void U16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x00C08040 comes out as the bytes 40 80 C0 00.
void U32(std::string& out, uint32_t v) {
  U16(out, v & 0xFFFF);
  U16(out, v >> 16);
}
// A negative length selects the real text. Length 256 writes the bytes 00 01 and then 256 times
// 'd', whatever the text is.
void Desc(std::string& out, const std::string& text, int32_t length) {
  if (length >= 0) {
    U16(out, static_cast<uint32_t>(length));
    out.append(static_cast<size_t>(length), 'd');
  } else {
    U16(out, static_cast<uint32_t>(text.size()));
    out += text;
  }
}

// Palette that an entry of (section, pass) names and its size.
size_t PaletteSize(const Theme& t, int section, size_t pass, const char** name) {
  if (section == kFont) {
    *name = "font";
    return t.fonts.size();
  }
  // The single entry of a canvas record is pass 0 yet names a brush, so canvas is tested without
  // looking at the pass.
  if (section == kCanvas || (pass == 2 && (section == kRoad || section == kBackground || section == kBuilding))) {
    *name = "brush";
    return t.brushes.size();
  }
  *name = "pen";
  return t.pens.size();
}

}  // namespace

// Stops at the first problem and returns its text, so a theme with several needs several runs to
// show them all.
std::string Validate(const Theme& t) {
  if (t.levelCount > 12) return "level count " + std::to_string(t.levelCount) + " is above 12";
  if (t.pens.size() > 1024 || t.brushes.size() > 1024 || t.fonts.size() > 1024) return "palette above 1024 entries";
  // An override is refused even when it equals the real table size.
  if (t.penCountOverride >= 0 || t.brushCountOverride >= 0 || t.fontCountOverride >= 0)
    return "palette count overrides need unchecked mode";
  if (t.description.size() > 255 || t.descLength >= 0) return "description above 255 bytes or overridden";
  if (t.truncateTo >= 0 || !t.extra.empty()) return "cut or extra bytes need unchecked mode";
  for (int s = 0; s < kSectionCount; ++s) {
    const auto& blocks = t.sections[s];
    // Fewer blocks than levels are fine, because Build repeats the last one; surplus blocks would
    // never be written.
    if (blocks.size() > t.levelCount) return std::string(kSectionNames[s]) + ": more blocks than levels";
    for (size_t l = 0; l < blocks.size(); ++l) {
      const Block& b = blocks[l];
      const std::string where = std::string(kSectionNames[s]) + " level " + std::to_string(l + 1);
      if (b.countOverride >= 0) return where + ": class count override needs unchecked mode";
      if (b.records.size() > static_cast<size_t>(kClassLimit[s]))
        return where + ": " + std::to_string(b.records.size()) + " classes, limit " + std::to_string(kClassLimit[s]);
      for (const ClassRecord& r : b.records) {
        if (r.cls >= kClassLimit[s]) return where + ": class number " + std::to_string(r.cls) + " out of range";
        if (r.entries.size() != static_cast<size_t>(kEntryCount[s]))
          return where + ": class " + std::to_string(r.cls) + " needs " + std::to_string(kEntryCount[s]) + " entries";
        if (r.desc.size() > 255 || r.descLength >= 0) return where + ": description above 255 bytes or overridden";
        for (size_t p = 0; p < r.entries.size(); ++p) {
          const char* name = "";
          const size_t n = PaletteSize(t, s, p, &name);
          // Entries are 1-based, so with 3 pens entry 3 is the last valid one and 4 is refused,
          // while 0 passes even with an empty palette. The cap of 255 also applies when the
          // palette itself is larger.
          if (r.entries[p] > n || r.entries[p] > 255)
            return where + ": class " + std::to_string(r.cls) + " entry " + std::to_string(r.entries[p]) +
                   " is past the " + name + " palette (" + std::to_string(n) + ")";
        }
      }
    }
  }
  return "";
}

// The bytes are gathered in a local string and moved to the output at the end, so a refused theme
// leaves *out untouched. The error pointer may be null, the output pointer may not.
bool Build(const Theme& t, std::string* out, std::string* error) {
  if (!t.unchecked) {
    const std::string problem = Validate(t);
    if (!problem.empty()) {
      if (error) *error = problem;
      return false;
    }
  }
  std::string f;
  U16(f, t.version);
  U16(f, t.levelCount);
  U16(f, t.penCountOverride >= 0 ? static_cast<uint32_t>(t.penCountOverride) : t.pens.size());
  U16(f, t.brushCountOverride >= 0 ? static_cast<uint32_t>(t.brushCountOverride) : t.brushes.size());
  U16(f, t.reservedCount);
  U16(f, t.fontCountOverride >= 0 ? static_cast<uint32_t>(t.fontCountOverride) : t.fonts.size());
  for (const Pen& p : t.pens) {
    U32(f, p.colour);
    U16(f, p.width);
    U16(f, p.style);
  }
  for (const Brush& b : t.brushes) {
    U32(f, b.colour);
    U16(f, b.extra);
  }
  for (const Font& ft : t.fonts) {
    U32(f, ft.textColour);
    U32(f, ft.edgeColour);
    U16(f, ft.size);
    U16(f, ft.flags);
  }
  Desc(f, t.description, t.descLength);
  for (int s = 0; s < kSectionCount; ++s) {
    const auto& blocks = t.sections[s];
    for (uint32_t level = 0; level < t.levelCount; ++level) {
      // An absent section still needs one zero count per level (24 bytes for 12 levels), otherwise
      // a reader would take the next section's data for this one.
      if (blocks.empty()) {
        U16(f, 0);
        continue;
      }
      // With 12 levels and 2 blocks, level index 0 uses block 0 and indexes 1 to 11 use block 1.
      // The empty case is handled above, so size() - 1 cannot wrap.
      const Block& b = blocks[level < blocks.size() ? level : blocks.size() - 1];
      U16(f, b.countOverride >= 0 ? static_cast<uint32_t>(b.countOverride) : b.records.size());
      for (const ClassRecord& r : b.records) {
        U16(f, r.cls);
        for (uint16_t e : r.entries) U16(f, e);
        Desc(f, r.desc, r.descLength);
      }
    }
  }
  f += t.extra;
  // The cut comes after the extra bytes and counts them: 100 bytes plus 4 extra cut to 102 keep
  // two of the extra ones. A limit beyond the end changes nothing; the file is never padded.
  if (t.truncateTo >= 0 && static_cast<size_t>(t.truncateTo) < f.size()) f.resize(static_cast<size_t>(t.truncateTo));
  *out = std::move(f);
  return true;
}

namespace {

// Negative and fractional numbers fail here. Text is read as base 16, so "0000FF" gives 255; text
// that does not start as a hex number ends in the error message below, with *out unchanged.
bool Colour(const nlohmann::json& v, uint32_t* out, std::string* error) {
  if (v.is_number_unsigned()) {
    *out = v.get<uint32_t>();
    return true;
  }
  if (v.is_string()) {
    try {
      *out = static_cast<uint32_t>(std::stoul(v.get<std::string>(), nullptr, 16));
      return true;
    } catch (const std::exception&) {
    }
  }
  if (error) *error = "colour must be a number or a hex text \"BBGGRR\": " + v.dump();
  return false;
}

// The fallback stands in only for a missing key. A key with a value of the wrong type throws,
// which FromJson turns into its error.
template <typename T>
T Get(const nlohmann::json& j, const char* key, T fallback) {
  return j.contains(key) ? j.at(key).get<T>() : fallback;
}

// Hex text is taken two digits at a time, so "DEADBEEF" gives four bytes and a single digit left
// at the end is ignored.
std::string Filler(const nlohmann::json& j) {
  if (j.is_number()) return std::string(j.get<size_t>(), '\0');
  std::string hex = j.get<std::string>(), out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

// Resets the theme first, so a reused object carries nothing over. After a failure it may be
// partly filled and must not be used. Limits are not checked here; that is left to Build.
bool FromJson(const nlohmann::json& j, Theme* t, std::string* error) {
  try {
    *t = Theme{};
    t->version = Get<uint16_t>(j, "version", 1);
    t->levelCount = Get<uint16_t>(j, "levels", 12);
    t->reservedCount = Get<uint16_t>(j, "reserved", 0);
    t->unchecked = Get<bool>(j, "unchecked", false);
    t->penCountOverride = Get<int32_t>(j, "penCount", -1);
    t->brushCountOverride = Get<int32_t>(j, "brushCount", -1);
    t->fontCountOverride = Get<int32_t>(j, "fontCount", -1);
    t->description = Get<std::string>(j, "description", "");
    t->descLength = Get<int32_t>(j, "descLength", -1);
    t->truncateTo = Get<int64_t>(j, "truncate", -1);
    if (j.contains("extra")) t->extra = Filler(j.at("extra"));
    for (const auto& p : j.value("pens", nlohmann::json::array())) {
      Pen pen;
      if (!Colour(p.at("colour"), &pen.colour, error)) return false;
      pen.width = Get<uint16_t>(p, "width", 3);
      pen.style = Get<uint16_t>(p, "style", 0);
      // Copies take up palette numbers: after a first pen with repeat 3, the next pen is entry 4.
      // Repeat 0 adds none.
      t->pens.insert(t->pens.end(), Get<size_t>(p, "repeat", 1), pen);
    }
    for (const auto& b : j.value("brushes", nlohmann::json::array())) {
      Brush brush;
      if (!Colour(b.at("colour"), &brush.colour, error)) return false;
      brush.extra = Get<uint16_t>(b, "extra", 0);
      t->brushes.insert(t->brushes.end(), Get<size_t>(b, "repeat", 1), brush);
    }
    for (const auto& fj : j.value("fonts", nlohmann::json::array())) {
      Font font;
      if (!Colour(fj.at("text"), &font.textColour, error)) return false;
      if (fj.contains("edge") && !Colour(fj.at("edge"), &font.edgeColour, error)) return false;
      font.size = Get<uint16_t>(fj, "size", 12);
      // Raw flags win; bold, flag1 and edgeWeight are then not read.
      font.flags = fj.contains("flags")
                       ? fj.at("flags").get<uint16_t>()
                       : FontFlags(Get<int>(fj, "bold", 0), Get<int>(fj, "flag1", 0), Get<int>(fj, "edgeWeight", 0));
      t->fonts.insert(t->fonts.end(), Get<size_t>(fj, "repeat", 1), font);
    }
    // Kept in a local because value() returns a temporary, and begin() and end() must belong to
    // the same living object.
    const nlohmann::json sections = j.value("sections", nlohmann::json::object());
    for (auto it = sections.begin(); it != sections.end(); ++it) {
      int s = -1;
      for (int k = 0; k < kSectionCount; ++k)
        if (it.key() == kSectionNames[k]) s = k;
      if (s < 0) {
        if (error) *error = "unknown section \"" + it.key() + "\"";
        return false;
      }
      for (const auto& bj : it.value()) {
        Block block;
        // A block is either a bare array of records or an object holding them under "classes";
        // only the object form can force a count.
        const nlohmann::json records = bj.is_array() ? bj : bj.value("classes", nlohmann::json::array());
        if (bj.is_object()) block.countOverride = Get<int32_t>(bj, "count", -1);
        for (const auto& rj : records) {
          ClassRecord r;
          r.cls = rj.at("class").get<uint16_t>();
          r.entries = rj.at("entries").get<std::vector<uint16_t>>();
          r.desc = Get<std::string>(rj, "desc", "");
          r.descLength = Get<int32_t>(rj, "descLength", -1);
          block.records.push_back(std::move(r));
        }
        t->sections[s].push_back(std::move(block));
      }
    }
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

bool SaveFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state and the write does nothing, so this one test
  // covers both.
  return static_cast<bool>(out);
}

}  // namespace themewriter
