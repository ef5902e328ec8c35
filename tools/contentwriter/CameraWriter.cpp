/*
 * Builds the bytes of a camera file from a JSON model: a 24-byte header of six 32-bit fields, then
 * the records back to back. The header is reserved as zeros first and filled in last, because its
 * totals are gathered while the records are appended. Lengths and totals default to what was
 * really written, but the model can state others, so a file can disagree with itself. The
 * converters only return false; the field readers turn that into a message with the JSON path.
 */
#include "tools/contentwriter/CameraWriter.h"

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace contentwriter {
namespace {

// The version written when the model names none; every value but kOlder gets this same record
// layout.
constexpr uint32_t kCurrent = 0x20000;
constexpr uint32_t kOlder = 0x10000;

// Low byte first on any host: 0x20000 is stored as 00 00 02 00.
void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Overwrites four bytes already present, so at + 4 must not exceed the size.
void Set32(std::string* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// UTF-8 to UTF-16LE bytes; false when the text is not UTF-8.
bool Utf16(const std::string& text, std::string* out) {
  out->clear();
  if (text.empty()) return true;
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = text;
  // Ample room: one UTF-8 byte becomes at most two bytes of UTF-16, so iconv cannot stop for lack
  // of space.
  out->assign(text.size() * 4 + 4, '\0');
  char* src = in.data();
  size_t srcLeft = in.size();
  char* dst = out->data();
  size_t dstLeft = out->size();
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) && srcLeft == 0;
  iconv_close(cd);
  out->resize(out->size() - dstLeft);
  return ok;
}

// Two digits a byte, high half first: "1aF0" gives 0x1A, 0xF0. On a refusal the bytes before the
// bad digit stay in *out.
bool Hex(const std::string& text, std::string* out) {
  out->clear();
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi << 4 | lo));
  }
  return true;
}

// A non-negative integer field of at most `max`, or `fallback` when absent.
bool Number(const nlohmann::json& object, const char* key, uint64_t max, uint64_t fallback, uint64_t* out,
            const std::string& where, std::string* error) {
  if (!object.contains(key)) {
    *out = fallback;
    return true;
  }
  const nlohmann::json& v = object[key];
  // A signed value is tested for below zero before the cast, or -1 would turn into a huge unsigned
  // number.
  const bool ok = v.is_number_unsigned() ? v.get<uint64_t>() <= max
                                         : v.is_number_integer() && v.get<int64_t>() >= 0 &&
                                               static_cast<uint64_t>(v.get<int64_t>()) <= max;
  if (!ok) {
    *error = where + "/" + key + ": not an integer from 0 to " + std::to_string(max);
    return false;
  }
  *out = v.get<uint64_t>();
  return true;
}

// Has no fallback, unlike Number: a record without x or y is refused.
bool Signed(const nlohmann::json& object, const char* key, int32_t* out, const std::string& where, std::string* error) {
  if (!object.contains(key) || !object[key].is_number_integer() || object[key].get<int64_t>() < INT32_MIN ||
      object[key].get<int64_t>() > INT32_MAX) {
    *error = where + "/" + key + ": missing or not a 32-bit integer";
    return false;
  }
  *out = static_cast<int32_t>(object[key].get<int64_t>());
  return true;
}

bool Text(const nlohmann::json& object, const char* key, std::string* utf16, const std::string& where,
          std::string* error) {
  std::string text;
  if (object.contains(key)) {
    if (!object[key].is_string()) {
      *error = where + "/" + key + ": not a text";
      return false;
    }
    text = object[key].get<std::string>();
  }
  // The length is stored in one byte and counts units, not characters; one beyond U+FFFF takes two
  // of the 255. An absent key gives an empty text.
  if (!Utf16(text, utf16) || utf16->size() / 2 > 255) {
    *error = where + "/" + key + ": not UTF-8, or longer than 255 UTF-16 units";
    return false;
  }
  return true;
}

}  // namespace

// *bytes is assigned only at the very end, so a refusal leaves the caller's string as it was.
bool BuildCameraFile(const nlohmann::json& model, std::string* bytes, std::string* error) {
  uint64_t version = 0, date = 0;
  if (!Number(model, "version", 0xFFFFFFFF, kCurrent, &version, "", error)) return false;
  if (!Number(model, "date", 0xFFFFFFFF, 0, &date, "", error)) return false;
  const bool old = version == kOlder;
  if (model.contains("records") && !model["records"].is_array()) {
    *error = "/records: not an array";
    return false;
  }
  std::string out(24, '\0');
  uint32_t live = 0, deleted = 0, largestId = 0;
  const nlohmann::json records = model.value("records", nlohmann::json::array());
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string where = "/records/" + std::to_string(i);
    const nlohmann::json& r = records[i];
    if (!r.is_object()) {
      *error = where + ": not an object";
      return false;
    }
    uint64_t id = 0, state = 0, kind = 0, second = 0, nameLength = 0, textLength = 0, dataLength = 0;
    std::string name, text, data;
    int32_t x = 0, y = 0;
    if (!Number(r, "id", 0xFFFFFFFF, 0, &id, where, error) || !Number(r, "state", 255, 0, &state, where, error) ||
        !Number(r, "kind", 255, 0, &kind, where, error) || !Number(r, "second", 255, 0, &second, where, error) ||
        !Text(r, "name", &name, where, error) || !Text(r, "text", &text, where, error) ||
        !Signed(r, "x", &x, where, error) || !Signed(r, "y", &y, where, error)) {
      return false;
    }
    if (r.contains("data") && (!r["data"].is_string() || !Hex(r["data"].get<std::string>(), &data))) {
      *error = where + "/data: not a text of hex digits";
      return false;
    }
    if (old && !data.empty()) {
      *error = where + "/data: records of version 65536 have no data";
      return false;
    }
    // A stated length changes only the length field, not the bytes that follow it. By default a
    // name "abc" is 6 bytes with length 3.
    if (!Number(r, "nameLength", 255, name.size() / 2, &nameLength, where, error) ||
        !Number(r, "textLength", 255, text.size() / 2, &textLength, where, error) ||
        !Number(r, "dataLength", 0xFFFFFFFF, data.size(), &dataLength, where, error)) {
      return false;
    }
    // Marks the record's start to measure it: 21 fixed bytes, or 17 in the older layout, plus its
    // contents. A current record with only the name "abc" takes 27.
    const size_t start = out.size();
    Put32(&out, static_cast<uint32_t>(id));
    out.push_back(static_cast<char>(state));
    out.push_back(static_cast<char>(nameLength));
    out.push_back(static_cast<char>(textLength));
    if (!old) Put32(&out, static_cast<uint32_t>(dataLength));
    out += name + text + data;
    Put32(&out, static_cast<uint32_t>(x));
    Put32(&out, static_cast<uint32_t>(y));
    out.push_back(static_cast<char>(kind));
    out.push_back(static_cast<char>(second));
    // Only state 1 counts as deleted; its whole size goes into the deleted bytes and it is left
    // out of the count.
    if (state == 1) {
      deleted += static_cast<uint32_t>(out.size() - start);
    } else {
      ++live;
    }
    // Deleted records count here too, so lastId covers their ids.
    largestId = std::max(largestId, static_cast<uint32_t>(id));
  }
  uint64_t end = 0, deletedBytes = 0, count = 0, lastId = 0;
  // The default end includes the header: 24 + 27 = 51 for that single record.
  if (!Number(model, "endOfData", 0xFFFFFFFF, out.size(), &end, "", error) ||
      !Number(model, "deletedBytes", 0xFFFFFFFF, deleted, &deletedBytes, "", error) ||
      !Number(model, "count", 0xFFFFFFFF, live, &count, "", error) ||
      !Number(model, "lastId", 0xFFFFFFFF, largestId, &lastId, "", error)) {
    return false;
  }
  Set32(&out, 0, static_cast<uint32_t>(version));
  Set32(&out, 4, static_cast<uint32_t>(date));
  Set32(&out, 8, static_cast<uint32_t>(end));
  Set32(&out, 12, static_cast<uint32_t>(deletedBytes));
  Set32(&out, 16, static_cast<uint32_t>(count));
  Set32(&out, 20, static_cast<uint32_t>(lastId));
  // Cutting comes after the header is filled in, so a file of 51 bytes cut to 30 still states 51.
  // The limit is the current size, so a cut never lengthens the file.
  if (model.contains("cut")) {
    uint64_t cut = 0;
    if (!Number(model, "cut", out.size(), 0, &cut, "", error)) return false;
    out.resize(cut);
  }
  *bytes = std::move(out);
  return true;
}

}  // namespace contentwriter
