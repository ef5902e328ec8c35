/*
 * Lays out a theme place file from a JSON model: head, theme name and data, then the place
 * records, then one detail block per place with its attachment bytes behind it. Records precede
 * the details they point to, so offsets are first written as zero and patched once the target's
 * position is known. The head's two offsets count from the start of the file, while detail and
 * attachment offsets count from the detail base. Head overrides, raw bytes and the cut are applied
 * in that order after the layout. A Failure thrown on the way becomes the error text in
 * BuildThemePoiFile.
 */
#include "tools/contentwriter/ThemePoiWriter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "content/ThemePoiFormat.h"
#include "tools/common/ByteOut.h"
#include "tools/common/Utf16.h"

namespace contentwriter {
namespace {

using nlohmann::json;
using namespace zef::themepoi;

// Not derived from std::exception, so BuildThemePoiFile needs a separate catch clause for it.
struct Failure {
  std::string message;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what) { throw Failure{path + ": " + what}; }

std::u16string Utf16(const std::string& s, const std::string& path) {
  std::u16string out;
  if (!Utf8ToUtf16(s, &out)) Fail(path, "not UTF-8");
  return out;
}

// Pairs digits into bytes, with high at -1 while no first digit is waiting. Spaces are skipped
// even inside a pair, so "FF D8" and "F FD 8" both give the bytes FF D8.
std::string Hex(const std::string& text, const std::string& path) {
  std::string out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c == ' ') continue;
    else Fail(path, "not hex digits");
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high * 16 + v);
      high = -1;
    }
  }
  if (high >= 0) Fail(path, "an odd number of hex digits");
  return out;
}

// ---- model access with paths

std::string Text(const json& object, const std::string& path, const char* key, bool required) {
  // An absent optional key gives the same empty text as a key holding "", so callers cannot tell
  // the two apart.
  auto it = object.find(key);
  if (it == object.end()) {
    if (required) Fail(path + "/" + key, "missing");
    return {};
  }
  if (!it->is_string()) Fail(path + "/" + key, "not a text");
  return it->get<std::string>();
}

// The range applies only to a value found in the model; fallback is returned unchecked. A key set
// to null counts as present and is refused.
int64_t Number(const json& object, const std::string& path, const char* key, int64_t fallback, int64_t low,
               int64_t high) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_number_integer()) Fail(path + "/" + key, "not a whole number");
  const int64_t v = it->get<int64_t>();
  if (v < low || v > high) Fail(path + "/" + key, "out of range");
  return v;
}

// The limit counts UTF-16 units, as the stored length fields do, so a character outside the basic
// plane uses two of them.
std::u16string LimitedText(const json& object, const std::string& path, const char* key, size_t limit, bool required) {
  std::u16string t = Utf16(Text(object, path, key, required), path + "/" + key);
  if (t.size() > limit) Fail(path + "/" + key, "longer than " + std::to_string(limit) + " characters");
  return t;
}

// ---- bytes

using Out = ByteOut;

// Overwrites four bytes that must already exist, low byte first: 0x1234 becomes 34 12 00 00.
void Patch32(std::string* bytes, uint32_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) (*bytes)[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

struct Phone {
  uint32_t prefix = kNoPrefix;
  uint32_t exchange = 0;
  uint32_t line = 0;
};

uint32_t PhoneNumber(const std::string& part, const std::string& path) {
  if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos)
    Fail(path, "\"" + part + "\" is not a number of up to five digits");
  // Five digits at most keep stoul from overflowing, and the check below refuses 65536 to 99999.
  // Leading zeros are lost: "0123" gives 123.
  const uint32_t v = static_cast<uint32_t>(std::stoul(part));
  if (v > 0xFFFF) Fail(path, "\"" + part + "\" does not fit 16 bits");
  return v;
}

// A place without a phone keeps the struct's defaults. The object form stores its numbers
// directly, without the prefix table, so it can carry a prefix value that the text form cannot
// name.
Phone PhoneOf(const json& place, const std::string& path) {
  Phone phone;
  auto it = place.find("phone");
  if (it == place.end()) return phone;
  const std::string p = path + "/phone";
  if (it->is_object()) {
    phone.prefix = static_cast<uint32_t>(Number(*it, p, "prefix", kNoPrefix, 0, 255));
    phone.exchange = static_cast<uint32_t>(Number(*it, p, "exchange", 0, 0, 0xFFFF));
    phone.line = static_cast<uint32_t>(Number(*it, p, "line", 0, 0, 0xFFFF));
    return phone;
  }
  if (!it->is_string()) Fail(p, "neither a text nor an object");
  std::vector<std::string> parts;
  const std::string text = it->get<std::string>();
  size_t from = 0;
  // Each dash ends a part and the rest is added after the loop, so "02-3455-9277" gives three
  // parts. Neighbouring dashes give an empty part, which PhoneNumber refuses as an exchange or
  // line.
  for (size_t dash; (dash = text.find('-', from)) != std::string::npos; from = dash + 1)
    parts.push_back(text.substr(from, dash - from));
  parts.push_back(text.substr(from));
  if (parts.size() == 3) {
    // kPrefixCount is one past the last table index and serves as the "not found" mark. Prefixes
    // are compared as text, so a leading zero matters.
    phone.prefix = kPrefixCount;
    for (int i = 0; i < kPrefixCount; ++i)
      if (parts[0] == kPhonePrefixes[i]) phone.prefix = static_cast<uint32_t>(i);
    if (phone.prefix == kPrefixCount) Fail(p, "\"" + parts[0] + "\" is not in the prefix table");
    // Dropping the prefix leaves exchange and line at indexes 0 and 1, as in the two-part form,
    // which keeps kNoPrefix.
    parts.erase(parts.begin());
  } else if (parts.size() != 2) {
    Fail(p, "not \"prefix-exchange-line\" or \"exchange-line\"");
  }
  phone.exchange = PhoneNumber(parts[0], p);
  phone.line = PhoneNumber(parts[1], p);
  return phone;
}

// The index picks from "at": 0 is longitude, 1 is latitude. When "at" is present, the x and y keys
// are not read.
int32_t Coordinate(const json& place, const std::string& path, const char* key, int index) {
  if (place.contains("at")) {
    const json& at = place["at"];
    if (!at.is_array() || at.size() != 2 || !at[0].is_number() || !at[1].is_number())
      Fail(path + "/at", "not [longitude, latitude]");
    // Degrees become units of 1/360000 degree, a hundredth of an arc second: 37.5 gives 13500000.
    // Rounding keeps a product that falls just below a whole number from losing a unit.
    return static_cast<int32_t>(std::lround(at[index].get<double>() * 360000.0));
  }
  return static_cast<int32_t>(Number(place, path, key, 0, INT32_MIN, INT32_MAX));
}

// One attachment: bytes to place behind the detail block, or raw words.
struct Attachment {
  // When set, size and offset go into the table as the model gave them; otherwise both are worked
  // out from bytes when the attachment is placed.
  bool raw = false;
  std::string bytes;
  uint32_t size = 0;
  uint32_t offset = 0;
};

std::vector<Attachment> AttachmentsOf(const json& place, const std::string& path) {
  std::vector<Attachment> out;
  auto it = place.find("attachments");
  if (it == place.end()) return out;
  const std::string p = path + "/attachments";
  if (!it->is_array() || it->size() > static_cast<size_t>(kAttachments)) Fail(p, "not a list of up to four");
  for (size_t i = 0; i < it->size(); ++i) {
    const json& a = (*it)[i];
    const std::string ap = p + "/" + std::to_string(i);
    if (!a.is_object()) Fail(ap, "not an object");
    Attachment attachment;
    // "hex" is taken before "text" when both are given. An object with neither becomes raw words,
    // each zero unless named.
    if (a.contains("hex")) {
      attachment.bytes = Hex(Text(a, ap, "hex", true), ap + "/hex");
    } else if (a.contains("text")) {
      attachment.bytes = Text(a, ap, "text", true);
    } else {
      attachment.raw = true;
      attachment.size = static_cast<uint32_t>(Number(a, ap, "size", 0, 0, 0xFFFF));
      attachment.offset = static_cast<uint32_t>(Number(a, ap, "offset", 0, 0, UINT32_MAX));
    }
    // The table stores an attachment's size in 16 bits.
    if (!attachment.raw && attachment.bytes.size() > 0xFFFF) Fail(ap, "more than 65535 bytes");
    out.push_back(attachment);
  }
  return out;
}

void BuildInto(const json& model, Out* file, json* layout) {
  if (!model.is_object()) Fail("", "the model is not an object");
  file->U32(static_cast<uint32_t>(Number(model, "", "version", 0x10000, 0, UINT32_MAX)));
  file->U32(static_cast<uint32_t>(Number(model, "", "date", 91130, 0, UINT32_MAX)));
  file->U8(static_cast<uint32_t>(Number(model, "", "flag", 0, 0, 255)));
  const json places = model.value("places", json::array());
  if (!places.is_array()) Fail("/places", "not a list");
  if (places.size() > 0xFFFF) Fail("/places", "more than 65535 places");
  file->U16(static_cast<uint32_t>(places.size()));
  file->U32(0);  // first record, set below
  file->U32(0);  // detail base, set below

  const std::u16string themeName = LimitedText(model, "", "name", kMaxTextLength, false);
  file->U8(static_cast<uint32_t>(themeName.size()));
  file->Chars(themeName);
  std::string data = Text(model, "", "data", false);
  // "dataHex" replaces "data" when both are given, but "data" must still be a text if present.
  if (model.contains("dataHex")) data = Hex(Text(model, "", "dataHex", true), "/dataHex");
  if (data.size() > 0xFFFF) Fail("/data", "more than 65535 bytes");
  file->U16(static_cast<uint32_t>(data.size()));
  const uint32_t dataOffset = file->size();
  file->bytes += data;

  // Place records, then the detail blocks each followed by its attachments' bytes.
  struct Pending {
    // Position of a record's detail offset field; entries stand in the same order as places, so
    // the second loop finds them by index.
    uint32_t offsetField;
  };
  std::vector<Pending> pending;
  const uint32_t firstOffset = file->size();
  json placeLayout = json::array();
  for (size_t i = 0; i < places.size(); ++i) {
    const json& place = places[i];
    const std::string path = "/places/" + std::to_string(i);
    if (!place.is_object()) Fail(path, "not an object");
    const uint32_t record = file->size();
    file->U16(static_cast<uint32_t>(Number(place, path, "kind", 0, 0, 0xFFFF)));
    const std::string code = Text(place, path, "code", true);
    // The size counts UTF-8 bytes, so a code with non-ASCII characters reaches ten sooner than its
    // character count suggests.
    if (code.size() != kCodeDigits) Fail(path + "/code", "not 10 characters");
    file->bytes += code;
    file->U32(static_cast<uint32_t>(Coordinate(place, path, "x", 0)));
    file->U32(static_cast<uint32_t>(Coordinate(place, path, "y", 1)));
    const std::u16string name = LimitedText(place, path, "name", kMaxTextLength, true);
    file->U8(static_cast<uint32_t>(name.size()));
    file->Chars(name);
    // The position must be taken before the zero is written, so that it names the field itself and
    // not the byte after it.
    pending.push_back({file->size()});
    file->U32(0);
    placeLayout.push_back({{"record", record}});
  }
  // Taken after the last record and before the first detail block, so the first place's detail
  // offset is 0.
  const uint32_t detailBase = file->size();
  for (size_t i = 0; i < places.size(); ++i) {
    const json& place = places[i];
    const std::string path = "/places/" + std::to_string(i);
    const uint32_t detail = file->size();
    Patch32(&file->bytes, pending[i].offsetField, detail - detailBase);
    const Phone phone = PhoneOf(place, path);
    file->U8(phone.prefix);
    file->U16(phone.exchange);
    file->U16(phone.line);
    const std::u16string address = LimitedText(place, path, "address", kMaxTextLength, false);
    file->U8(static_cast<uint32_t>(address.size()));
    file->Chars(address);
    const std::u16string description = LimitedText(place, path, "description", kMaxDescription, false);
    file->U16(static_cast<uint32_t>(description.size()));
    file->Chars(description);
    const std::vector<Attachment> attachments = AttachmentsOf(place, path);
    const uint32_t table = file->size();
    // The whole table is reserved before any attachment bytes, since those go behind it. Entries
    // beyond the given attachments stay zero.
    for (int k = 0; k < kAttachments; ++k) {
      file->U16(0);
      file->U32(0);
    }
    json attachmentLayout = json::array();
    for (size_t k = 0; k < attachments.size(); ++k) {
      const Attachment& a = attachments[k];
      uint32_t size = a.size, offset = a.offset;
      if (!a.raw) {
        size = static_cast<uint32_t>(a.bytes.size());
        // Measured before the bytes are appended, so it names their first byte. With a detail base
        // of 500 and a file of 560 bytes, the stored offset is 60.
        offset = file->size() - detailBase;
        file->bytes += a.bytes;
      }
      const uint32_t at = table + static_cast<uint32_t>(k) * kAttachmentSize;
      file->bytes[at] = static_cast<char>(size & 0xFF);
      file->bytes[at + 1] = static_cast<char>(size >> 8);
      Patch32(&file->bytes, at + 2, offset);
      // A stored offset of 0 is reported as 0 instead of the detail base. The sum is made in 64
      // bits because a raw offset may be as high as 4294967295.
      attachmentLayout.push_back({{"offset", offset != 0 ? uint64_t{detailBase} + offset : 0}, {"size", size}});
    }
    placeLayout[i]["detail"] = detail;
    placeLayout[i]["detailOffset"] = detail - detailBase;
    placeLayout[i]["attachments"] = attachmentLayout;
  }

  // These must precede the overrides below, which write to the same head fields and would
  // otherwise be lost.
  Patch32(&file->bytes, kFirstRecordOffset, firstOffset);
  Patch32(&file->bytes, kDetailBaseOffset, detailBase);
  // Words set after layout, then raw bytes, then the cut.
  if (model.contains("count")) {
    // Changes only the head's word; the records laid out still follow the places list.
    const auto count = static_cast<uint32_t>(Number(model, "", "count", 0, 0, 0xFFFF));
    file->bytes[kCountOffset] = static_cast<char>(count & 0xFF);
    file->bytes[kCountOffset + 1] = static_cast<char>(count >> 8);
  }
  if (model.contains("firstOffset"))
    Patch32(&file->bytes, kFirstRecordOffset,
            static_cast<uint32_t>(Number(model, "", "firstOffset", 0, 0, UINT32_MAX)));
  if (model.contains("detailBase"))
    Patch32(&file->bytes, kDetailBaseOffset, static_cast<uint32_t>(Number(model, "", "detailBase", 0, 0, UINT32_MAX)));
  if (model.contains("raw")) {
    const json& raw = model["raw"];
    if (!raw.is_array()) Fail("/raw", "not a list");
    for (size_t i = 0; i < raw.size(); ++i) {
      const std::string path = "/raw/" + std::to_string(i);
      if (!raw[i].is_object()) Fail(path, "not an object");
      const auto offset = static_cast<size_t>(Number(raw[i], path, "offset", 0, 0, UINT32_MAX));
      const std::string bytes = Hex(Text(raw[i], path, "hex", true), path + "/hex");
      // An offset equal to the size is allowed and appends. Earlier patches may have grown the
      // file, so a later one may start at the new end.
      if (offset > file->bytes.size()) Fail(path + "/offset", "past the end of the file");
      if (offset + bytes.size() > file->bytes.size()) file->bytes.resize(offset + bytes.size(), '\0');
      file->bytes.replace(offset, bytes.size(), bytes);
    }
  }
  if (model.contains("truncate")) {
    const auto size = static_cast<size_t>(Number(model, "", "truncate", 0, 0, UINT32_MAX));
    // Shortens only; a length at or beyond the end leaves the file as it is.
    if (size < file->bytes.size()) file->bytes.resize(size);
  }
  // Reports the positions as laid out, not the overridden head words, and takes no account of the
  // cut. It is set last, so a refused model leaves the caller's layout untouched.
  if (layout != nullptr) {
    *layout = {
        {"firstOffset", firstOffset}, {"detailBase", detailBase}, {"dataOffset", dataOffset}, {"places", placeLayout}};
  }
}

}  // namespace

bool BuildThemePoiFile(const nlohmann::json& model, std::string* bytes, nlohmann::json* layout, std::string* error) {
  try {
    // Built in a local buffer and moved out only on success, so a failure leaves the caller's
    // bytes as they were.
    Out file;
    BuildInto(model, &file, layout);
    *bytes = std::move(file.bytes);
    return true;
  } catch (const Failure& f) {
    *error = f.message;
  } catch (const std::exception& e) {
    *error = e.what();
  }
  return false;
}

// Matches the BuildFunction signature, which has no layout parameter.
bool BuildThemePoi(const nlohmann::json& model, std::string* bytes, std::string* error) {
  return BuildThemePoiFile(model, bytes, nullptr, error);
}

}  // namespace contentwriter
