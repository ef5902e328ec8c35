/*
 * Turns a JSON model of a history list into a slotted file: a 12-byte head, then fixed-size slots
 * linked by one-byte slot numbers. The chosen row of the shape table sets slot size, slot count
 * and text position. Build assigns slot numbers first, because the links need the neighbours'
 * numbers, then fills the slots, drops the unused tail, and applies patches and the cut last so
 * that they override what was computed. A refused value is thrown as a Failure from any depth and
 * becomes the error text in BuildHistory.
 */
#include "tools/contentwriter/HistoryWriter.h"

#include <cstdint>
#include <vector>

#include "tools/common/Utf16.h"

namespace contentwriter {
namespace {

using nlohmann::json;

struct Failure {
  std::string message;
};

[[noreturn]] void Fail(const std::string& path, const std::string& what) { throw Failure{path + ": " + what}; }

// Slot bytes 0 to 2 hold the links, the list's own fields run up to lengthOffset, and the length
// byte there is followed by two bytes per UTF-16 unit. A change here must agree with the fixed
// offsets in FillSlot.
struct ListShape {
  const char* name;
  uint32_t version;
  uint32_t slots;
  uint32_t slotSize;
  uint32_t lengthOffset;
  const char* textKey;  // "name" or "keyword"
};

constexpr ListShape kShapes[] = {
    {"recent", 0x50000, 40, 96, 26, "name"},
    {"keywords", 0x10000, 20, 100, 36, "keyword"},
    {"places", 0x10005, 20, 91, 24, "name"},
};

std::u16string Utf16(const json& v, const std::string& path) {
  if (!v.is_string()) Fail(path, "not a text");
  std::u16string text;
  if (const char* why = Utf8ToUtf16Strict(v.get<std::string>(), &text)) Fail(path, why);
  return text;
}

// An absent key returns fallback without a range check, so callers must pass one that fits. A
// present key must hold a JSON integer: null and 3.0 are both refused.
int64_t Number(const json& object, const char* key, const std::string& path, int64_t fallback, int64_t low,
               int64_t high) {
  if (!object.contains(key)) return fallback;
  const json& v = object.at(key);
  const std::string where = path + "/" + key;
  if (!v.is_number_integer()) Fail(where, "not a whole number");
  const int64_t n = v.get<int64_t>();
  if (n < low || n > high) Fail(where, "out of range");
  return n;
}

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Low byte first: 0x00050000 is stored as 00 00 05 00.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v);
  Put16(b, at + 2, v >> 16);
}

// The entry's fields after the three link bytes; returns the slot bytes in use.
size_t FillSlot(const ListShape& shape, const json& e, const std::string& path, std::vector<uint8_t>& b, size_t at) {
  // The range spans signed and unsigned 32-bit values, so -1 and 4294967295 are both accepted and
  // give the same four FF bytes.
  constexpr int64_t kMin = INT32_MIN, kMax = UINT32_MAX;
  const std::string list = shape.name;
  if (list == "recent") {
    Put16(b, at + 3, static_cast<uint32_t>(Number(e, "phoneArea", path, 0, 0, 0xFFFF)));
    Put16(b, at + 5, static_cast<uint32_t>(Number(e, "phoneExchange", path, 0, 0, 0xFFFF)));
    Put16(b, at + 7, static_cast<uint32_t>(Number(e, "phoneLine", path, 0, 0, 0xFFFF)));
    Put32(b, at + 9, static_cast<uint32_t>(Number(e, "x", path, 0, kMin, kMax)));
    Put32(b, at + 13, static_cast<uint32_t>(Number(e, "y", path, 0, kMin, kMax)));
    Put32(b, at + 17, static_cast<uint32_t>(Number(e, "category", path, 0, kMin, kMax)));
    Put32(b, at + 21, static_cast<uint32_t>(Number(e, "area", path, 0, kMin, kMax)));
    b[at + 25] = static_cast<uint8_t>(Number(e, "kind", path, 0, 0, 255));
  } else if (list == "keywords") {
    b[at + 3] = static_cast<uint8_t>(Number(e, "kind", path, 0, 0, 255));
    // The block fills slot bytes 4 to 35, right up to the length byte at 36; without it they stay
    // zero.
    if (e.contains("block")) {
      const json& block = e.at("block");
      if (!block.is_array() || block.size() != 32) Fail(path + "/block", "not 32 bytes");
      for (size_t i = 0; i < 32; ++i) {
        if (!block[i].is_number_integer() || block[i].get<int64_t>() < 0 || block[i].get<int64_t>() > 255) {
          Fail(path + "/block/" + std::to_string(i), "not a byte");
        }
        b[at + 4 + i] = static_cast<uint8_t>(block[i].get<int64_t>());
      }
    }
  } else {
    b[at + 3] = static_cast<uint8_t>(Number(e, "kind", path, 0, 0, 255));
    if (e.contains("values")) {
      const json& values = e.at("values");
      if (!values.is_array() || values.size() != 5) Fail(path + "/values", "not five numbers");
      for (size_t i = 0; i < 5; ++i) {
        if (!values[i].is_number_integer()) Fail(path + "/values/" + std::to_string(i), "not a whole number");
        Put32(b, at + 4 + 4 * i, static_cast<uint32_t>(values[i].get<int64_t>()));
      }
    }
  }
  const std::u16string text =
      e.contains(shape.textKey) ? Utf16(e.at(shape.textKey), path + "/" + shape.textKey) : std::u16string();
  // Whole UTF-16 units that fit behind the length byte: (96 - 26 - 1) / 2 = 34 for recent, 31 for
  // keywords, 33 for places. Checking before the copy keeps a long text out of the next slot, or
  // inside the buffer for the last one.
  const size_t room = (shape.slotSize - shape.lengthOffset - 1) / 2;
  if (text.size() > room) Fail(path + "/" + shape.textKey, "more than " + std::to_string(room) + " characters");
  // A given nameLength changes only this byte; the characters written and the size returned still
  // follow the real text.
  b[at + shape.lengthOffset] =
      static_cast<uint8_t>(Number(e, "nameLength", path, static_cast<int64_t>(text.size()), 0, 255));
  for (size_t i = 0; i < text.size(); ++i) Put16(b, at + shape.lengthOffset + 1 + 2 * i, text[i]);
  return shape.lengthOffset + 1 + 2 * text.size();
}

std::string Build(const json& model) {
  if (!model.contains("list") || !model.at("list").is_string()) Fail("/list", "missing or not a text");
  const std::string list = model.at("list").get<std::string>();
  const ListShape* shape = nullptr;
  for (const ListShape& s : kShapes) {
    if (list == s.name) shape = &s;
  }
  if (shape == nullptr) Fail("/list", "not \"recent\", \"keywords\" or \"places\"");
  const json entries = model.contains("entries") ? model.at("entries") : json::array();
  if (!entries.is_array()) Fail("/entries", "not a list");
  // Also keeps the default slot numbers, which reach up to count, within the list, since Number
  // does not check a fallback.
  if (entries.size() > shape->slots) Fail("/entries", "more entries than the list has slots");

  // Slots: the oldest entry in slot 1 unless an entry names its own.
  const size_t count = entries.size();
  std::vector<uint32_t> slots(count);
  std::vector<bool> taken(shape->slots + 1, false);
  for (size_t i = 0; i < count; ++i) {
    const std::string path = "/entries/" + std::to_string(i);
    if (!entries[i].is_object()) Fail(path, "not an object");
    // Three entries without slots get 3, 2 and 1. An entry's own slot does not shift the others:
    // giving the first of three slot 2 collides with the second's default and is refused.
    slots[i] = static_cast<uint32_t>(
        Number(entries[i], "slot", path, static_cast<int64_t>(count - i), 1, static_cast<int64_t>(shape->slots)));
    if (taken[slots[i]]) Fail(path + "/slot", "slot used twice");
    taken[slots[i]] = true;
  }

  std::vector<uint8_t> bytes(12 + static_cast<size_t>(shape->slots) * shape->slotSize, 0);
  Put32(bytes, 0, static_cast<uint32_t>(Number(model, "version", "", shape->version, 0, UINT32_MAX)));
  Put32(bytes, 4, static_cast<uint32_t>(Number(model, "date", "", 91130, 0, UINT32_MAX)));
  size_t end = 12;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 12 + static_cast<size_t>(slots[i] - 1) * shape->slotSize;
    bytes[at] = static_cast<uint8_t>(slots[i]);
    // Byte 1 names the next older entry and byte 2 the next newer one; an entry without such a
    // neighbour names itself. Slots 3, 2, 1 give the triples 3 2 3, 2 1 3 and 1 1 2.
    bytes[at + 1] = static_cast<uint8_t>(i + 1 < count ? slots[i + 1] : slots[i]);
    bytes[at + 2] = static_cast<uint8_t>(i > 0 ? slots[i - 1] : slots[i]);
    const size_t used = FillSlot(*shape, entries[i], "/entries/" + std::to_string(i), bytes, at);
    // Entries may sit in any slot order, so the furthest used byte is kept rather than that of the
    // last entry filled.
    if (at + used > end) end = at + used;
  }
  json head = model.contains("head") ? model.at("head") : json::object();
  if (!head.is_object()) Fail("/head", "not an object");
  Put16(bytes, 8, static_cast<uint32_t>(Number(head, "count", "/head", static_cast<int64_t>(count), 0, 0xFFFF)));
  // Slots count from 1, so 0 here means that the list has no entry.
  bytes[10] = static_cast<uint8_t>(Number(head, "oldest", "/head", count ? slots[count - 1] : 0, 0, 255));
  bytes[11] = static_cast<uint8_t>(Number(head, "newest", "/head", count ? slots[0] : 0, 0, 255));
  // Unused slots below the highest used one remain as zeros; with no entries only the 12-byte head
  // is left.
  bytes.resize(end);

  if (model.contains("patch")) {
    const json& patches = model.at("patch");
    if (!patches.is_array()) Fail("/patch", "not a list");
    for (size_t i = 0; i < patches.size(); ++i) {
      const std::string path = "/patch/" + std::to_string(i);
      const json& p = patches[i];
      if (!p.is_object() || !p.contains("offset") || !p.contains("bytes") || !p.at("bytes").is_array()) {
        Fail(path, "needs \"offset\" and \"bytes\"");
      }
      const size_t offset = static_cast<size_t>(Number(p, "offset", path, 0, 0, 1 << 20));
      const json& b = p.at("bytes");
      // A patch beyond the end grows the file, with zeros in any gap. Patches apply in list order,
      // so the later one wins where two overlap.
      if (offset + b.size() > bytes.size()) bytes.resize(offset + b.size(), 0);
      for (size_t k = 0; k < b.size(); ++k) {
        if (!b[k].is_number_integer() || b[k].get<int64_t>() < 0 || b[k].get<int64_t>() > 255) {
          Fail(path + "/bytes/" + std::to_string(k), "not a byte");
        }
        bytes[offset + k] = static_cast<uint8_t>(b[k].get<int64_t>());
      }
    }
  }
  if (model.contains("truncate")) {
    const size_t length = static_cast<size_t>(Number(model, "truncate", "", 0, 0, 1 << 20));
    if (length < bytes.size()) bytes.resize(length);
  }
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// The caller's bytes are assigned only once Build has returned, so a refused model leaves them as
// they were.
bool BuildHistory(const nlohmann::json& model, std::string* bytes, std::string* error) {
  try {
    *bytes = Build(model);
    return true;
  } catch (const Failure& f) {
    *error = f.message;
  } catch (const nlohmann::json::exception& e) {
    *error = std::string("/: ") + e.what();
  }
  return false;
}

}  // namespace contentwriter
