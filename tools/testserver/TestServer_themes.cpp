// The theme service ("KAV06") of the test server: the reply builders for "MTH01" (the
// list), "MTH02" (a download) and "MTH03" (a theme's details), sound or damaged, and
// the sample mode's service over DIR/themes.json with the theme files and previews the
// build made from it (samplethemes).
//
// Request bodies are 14 bytes: the message code, a byte, the 32-bit session number or
// theme id at 6. A body of the wrong length is recorded and answered with 0 bytes; a
// theme id the sample does not hold gets a reply with an empty name.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tools/testserver/SampleWire.h"
#include "tools/testserver/TestServer.h"

namespace tovira_test {

namespace {

using namespace wire;

// Builds little-endian reply bodies for three messages and serves them from themes held in memory.
// Each builder zero-fills a fixed header, writes its fields at set offsets and appends the
// variable-length bytes. ServeSampleThemes reads the descriptions and files first, then registers
// handlers that share the loaded list and pass its entries to those same builders. Tests can pass
// lengths or counts that disagree with the data, while the handlers send the real sizes.
constexpr char kThemeService[] = "KAV06";
constexpr size_t kBodySize = 14;

// `bytes` in a zero-filled field of `size` bytes (cut to it).
void PutField(std::string& out, size_t at, size_t size, const std::string& bytes) {
  // The bytes replaced and inserted are equal in number, so the buffer keeps its length and later
  // offsets hold. Three bytes in a 9-byte field leave six zeros; a value that fills the field
  // leaves no closing zero.
  out.replace(at, std::min(size, bytes.size()), bytes.substr(0, size));
}

// The code must be exactly five characters, since a longer or shorter one would change the size
// and shift every later field.
std::string Head(const char* code, size_t size) {
  std::string out(size, '\0');
  out.replace(0, 5, code);
  return out;
}

struct SampleTheme {
  int32_t id = 0;
  std::string name;         // CP949
  std::string date;         // as given
  std::string description;  // CP949
  uint8_t places = 0;
  std::string file;
  std::string preview;
};

}  // namespace

// Text that has no CP949 form comes back unchanged.
std::string ThemeNameBytes(const std::string& utf8) {
  std::string out;
  return Utf8ToCp949(utf8, &out) ? out : utf8;
}

std::string ThemeListReplyBody(const std::vector<ThemeListItem>& items, int declaredCount) {
  std::string out = Head("MTH01", 12);
  // A count of 0 or more is written as given, even when it differs from the items; a negative one
  // means the real count.
  PutLe16At(out, 6, static_cast<uint32_t>(declaredCount >= 0 ? declaredCount : static_cast<int>(items.size())));
  for (const ThemeListItem& item : items) {
    // The preview follows its record directly, so records have no fixed stride: two items with
    // previews of 100 and 0 bytes give 12 + 312 + 212 = 536 bytes.
    std::string record(212, '\0');
    PutLe32At(record, 0, static_cast<uint32_t>(item.id));
    PutField(record, 4, 200, item.name);
    PutLe16At(record, 210,
              item.previewLength >= 0 ? static_cast<uint32_t>(item.previewLength)
                                      : static_cast<uint32_t>(item.preview.size()));
    out += record + item.preview;
  }
  return out;
}

// The preview sits between the header and the file, so its length locates the file: with 100
// preview bytes the file starts at 320. A length of 0 or more changes only the header field, not
// the bytes sent.
std::string ThemeDownloadReplyBody(const std::string& name, const std::string& preview, const std::string& file,
                                   int64_t previewLength, int64_t fileLength) {
  std::string out = Head("MTH02", 220);
  PutField(out, 10, 200, name);
  PutLe16At(out, 210, static_cast<uint32_t>(previewLength >= 0 ? previewLength : static_cast<int64_t>(preview.size())));
  PutLe32At(out, 212, static_cast<uint32_t>(fileLength >= 0 ? fileLength : static_cast<int64_t>(file.size())));
  return out + preview + file;
}

std::string ThemeDetailReplyBody(const ThemeDetailItem& d) {
  std::string out = Head("MTH03", 71);
  PutField(out, 10, 41, d.name);
  out[51] = static_cast<char>(d.places);
  PutLe32At(out, 52, d.size);
  PutField(out, 56, 9, d.date);
  PutLe16At(
      out, 65,
      static_cast<uint32_t>(d.descriptionLength >= 0 ? d.descriptionLength : static_cast<int>(d.description.size())));
  return out + d.description;
}

// Handlers are registered only after every theme has loaded, so a failure returns false with the
// reason and adds none. A null error is allowed.
bool ServeSampleThemes(TestServer& server, const std::string& dir, const std::string& themeDir, std::string* error) {
  std::string ignored;
  std::string& why = error ? *error : ignored;
  const std::string path = dir + "/themes.json";
  std::ifstream in(path);
  if (!in) {
    why = "cannot read " + path;
    return false;
  }
  // With exceptions turned off, malformed JSON gives a discarded value, which the next check
  // catches.
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("themes") || !doc["themes"].is_array()) {
    why = path + ": not an object with a \"themes\" array";
    return false;
  }
  // Shared ownership keeps the themes alive in the handlers after this function returns.
  auto themes = std::make_shared<std::vector<SampleTheme>>();
  try {
    for (const auto& j : doc["themes"]) {
      SampleTheme t;
      // A missing id, name or places throws here too and ends in the catch below.
      t.id = j.at("id").get<int32_t>();
      if (!Utf8ToCp949(j.at("name").get<std::string>(), &t.name) ||
          !Utf8ToCp949(j.value("description", std::string()), &t.description)) {
        why = path + ": theme " + std::to_string(t.id) + " has a text without a CP949 form";
        return false;
      }
      t.date = j.value("date", std::string());
      t.places = static_cast<uint8_t>(j.at("places").size());
      const std::string base = themeDir + "/" + std::to_string(t.id);
      if (!ReadWholeFile(base + ".bin", &t.file)) {
        why = "cannot read " + base + ".bin (made by samplethemes)";
        return false;
      }
      // A missing preview is fine and stays empty; one that exists but cannot be read fails the
      // load.
      if (std::filesystem::exists(base + ".jpg") && !ReadWholeFile(base + ".jpg", &t.preview)) {
        why = "cannot read " + base + ".jpg";
        return false;
      }
      themes->push_back(std::move(t));
    }
  } catch (const nlohmann::json::exception&) {
    why = path + ": a field has the wrong type";
    return false;
  }
  // Callers check the body size first, because the id is read from bytes 6 to 9. With duplicate
  // ids the first theme wins. The returned pointer stays valid because the list no longer changes
  // after loading.
  auto find = [themes](const std::string& body) -> const SampleTheme* {
    const int32_t id = static_cast<int32_t>(Le32At(body, 6));
    for (const SampleTheme& t : *themes)
      if (t.id == id) return &t;
    return nullptr;
  };
  server.Handle(kThemeService, "MTH01", [themes](const RecordedRequest& r, SampleState&) -> std::string {
    if (r.body.size() != kBodySize) return {};
    std::vector<ThemeListItem> items;
    for (const SampleTheme& t : *themes) items.push_back(ThemeListItem{t.id, t.name, t.preview, -1});
    return ThemeListReplyBody(items);
  });
  server.Handle(kThemeService, "MTH02", [find](const RecordedRequest& r, SampleState&) -> std::string {
    if (r.body.size() != kBodySize) return {};
    const SampleTheme* t = find(r.body);
    return t ? ThemeDownloadReplyBody(t->name, t->preview, t->file) : ThemeDownloadReplyBody("", "", "");
  });
  server.Handle(kThemeService, "MTH03", [find](const RecordedRequest& r, SampleState&) -> std::string {
    if (r.body.size() != kBodySize) return {};
    const SampleTheme* t = find(r.body);
    ThemeDetailItem d;
    if (t) {
      // The limit is one below the 41-byte field, which leaves room for a closing zero; the date
      // likewise takes 8 of its 9 bytes.
      d.name = ClipCp949(t->name, 40);
      d.places = t->places;
      d.size = static_cast<uint32_t>(t->file.size());
      d.date = t->date.substr(0, 8);
      d.description = t->description;
    }
    return ThemeDetailReplyBody(d);
  });
  return true;
}

}  // namespace tovira_test
