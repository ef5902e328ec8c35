// libFuzzer target: the three theme reply readers ("MTH01", "MTH02", "MTH03") on the
// input, from an allocation of exactly its size, and the details text of what the
// details reader keeps. Checks: the list reads only entries lying wholly inside the
// reply, each name at most 100 units; a download is read only from a reply holding
// 220 + P + S bytes, its parts inside the reply; the details are read only from a reply
// holding 71 + D bytes with a name; a name that passes the check holds no separator,
// colon or control character.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/content_fuzz_support.h"
#include "screens/ThemeDownload.h"

using contentfuzz::Require;

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void CheckName(const std::u16string& name) {
  if (!IsValidThemeName(name)) return;
  Require(!name.empty() && name != u"." && name != u"..", "no empty or dot name passes");
  for (char16_t c : name) Require(c != u'\\' && c != u'/' && c != u':' && c >= 0x20, "no separator passes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* reply = bytes.data();

  uint16_t count = 0;
  std::vector<ThemeListEntry> entries;
  const int list = ReadThemeListReply(reply, size, &count, &entries);
  Require(list == (size < 12 ? -1 : 1), "a list reply is refused only for a short head");
  if (list == 1) Require(count == Le16(data + 6), "the declared count is kept");
  Require(entries.size() <= count, "no more entries than declared");
  size_t at = 12;
  for (const ThemeListEntry& e : entries) {
    Require(at + 212 + e.previewLength <= size, "an entry lies inside the reply");
    Require(e.previewLength == 0 || e.preview == reply + at + 212, "the preview follows its record");
    Require(e.name.size() <= 100, "a name is cut to 100 units");
    CheckName(e.name);
    at += 212 + e.previewLength;
  }

  ThemeDownloadData download;
  const int got = ReadThemeDownloadReply(reply, size, &download);
  if (size < 220) {
    Require(got == kThemeDownloadFailed, "a short download reply is refused");
  } else {
    const uint64_t needed = 220ull + Le16(data + 210) + Le32(data + 212);
    Require(got == (needed <= size ? 1 : kThemeDownloadFailed), "a download is read only when whole");
  }
  if (got == 1) {
    Require(download.file + download.fileLength <= reply + size, "the file lies inside the reply");
    Require(download.name.size() <= 100, "a file name is cut to 100 units");
    CheckName(download.name);
  }

  ThemeDetail detail;
  const int details = ReadThemeDetailReply(reply, size, &detail);
  if (size < 71 || 71u + Le16(data + 65) > size || data[10] == 0) {
    Require(details == kThemeDownloadFailed, "a short or nameless details reply is refused");
  } else {
    Require(details == 1, "a whole details reply is read");
    Require(detail.description.size() == Le16(data + 65), "the description is copied whole");
    Require(!ThemeDetailText(detail).empty(), "the details text is built");
  }
  return 0;
}
