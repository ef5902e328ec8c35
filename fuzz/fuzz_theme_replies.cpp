// libFuzzer target: the three theme reply readers ("MTH01", "MTH02", "MTH03") on the
// input, from an allocation of exactly its size, and the details text of what the
// details reader keeps. Checks: the list reads only entries lying wholly inside the
// reply, each name at most 100 units; a download is read only from a reply holding
// 220 + P + S bytes, its parts inside the reply; the details are read only from a reply
// holding 71 + D bytes with a name; a name that passes the check holds no separator,
// colon or control character.
// A download that is read is then written into the "Theme" folder of a user-data folder
// in memory, as the download screen does; byte 5 of the reply (read by no reader)
// chooses what the folder holds before: bit 0 an older preview, bit 1 an older theme
// file, bit 2 a work file an interrupted download left; bit 3 writes the download a
// second time with its theme file cut to half. Checks: a name that passes the check is
// written; the theme file then holds exactly the reply's file, the preview the reply's
// preview unless one was there (then the old one stays), a shortened file name has the
// whole name beside it, the theme is listed under its whole name, and no work file is
// left; a refused write leaves the folder as it was. The download is made through the theme
// screen's exchange (a stand-in remote access object answering with the input), and so
// are the list and the details, which must read as the readers read the input.
#include <dirent.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/ModuleManager.h"
#include "ceplat/FileIo.h"
#include "ceplat/Text.h"
#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/MemoryRoot.h"
#include "fuzz/RemoteStandin.h"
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

contentfuzz::StandInRa g_ra;

constexpr const char16_t* kUserData = u"\\UserData";
std::string g_themeFolder;  // native

// The files of the theme folder, by native name, with their bytes.
std::map<std::string, std::string> Folder() {
  std::map<std::string, std::string> files;
  DIR* dir = opendir(g_themeFolder.c_str());
  Require(dir != nullptr, "the theme folder");
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string bytes;
    Require(contentfuzz::ReadFile(g_themeFolder + "/" + name, &bytes), "a file of the folder reads");
    files[name] = bytes;
  }
  closedir(dir);
  return files;
}

// ".<name>.tmp-<...>", not ending in ".bin" or ".jpg": what an interrupted write leaves.
bool IsWorkFile(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto endsWith = [&name](const char* tail) {
    const size_t n = std::strlen(tail);
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
  };
  return name.size() > 1 && name[0] == '.' && name.find(".tmp-", 1) != std::string::npos && !endsWith(".bin") &&
         !endsWith(".jpg");
}

void ClearFolder() {
  for (const auto& [name, bytes] : Folder()) unlink((g_themeFolder + "/" + name).c_str());
}

// The native name of a device path in the theme folder, "" when it has none.
std::string NativeName(const std::u16string& devicePath) {
  std::string native;
  if (!ceplat::ResolvePath(devicePath, native)) return std::string();
  const size_t slash = native.rfind('/');
  return native.substr(slash + 1);
}

void Put(const std::u16string& devicePath, const std::string& bytes) {
  std::string native;
  if (!ceplat::ResolvePath(devicePath, native)) return;
  contentfuzz::WriteFile(native, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string Bytes(const uint8_t* p, size_t n) { return n ? std::string(reinterpret_cast<const char*>(p), n) : ""; }

// One write of `download` (by `write`) and its checks against the folder before and after.
template <typename Write>
void WriteAndCheck(const ThemeDownloadData& download, Write write) {
  const auto before = Folder();
  const int written = write();
  const auto after = Folder();
  if (!IsValidThemeName(download.name)) {
    Require(written == kThemeDownloadFailed, "a refused name is not written");
    Require(after == before, "a refused write leaves the folder");
    return;
  }
  Require(written == 1, "a download under a valid name is written");
  const std::string bin = NativeName(ThemeFilePath(kUserData, download.name, u"bin"));
  const std::string jpg = NativeName(ThemeFilePath(kUserData, download.name, u"jpg"));
  Require(!bin.empty() && !jpg.empty() && bin != jpg, "the theme's files have names of their own");
  Require(ThemeFileExists(kUserData, download.name), "the theme file is found");
  auto expected = before;
  for (auto it = expected.begin(); it != expected.end();)
    it = IsWorkFile(it->first) ? expected.erase(it) : std::next(it);
  expected[bin] = Bytes(download.file, download.fileLength);
  if (!before.count(jpg)) expected[jpg] = Bytes(download.preview, download.previewLength);
  // A name too long for a file name is kept whole beside the shortened files.
  const std::u16string base = ThemeFileBase(download.name);
  if (base != download.name)
    expected[NativeName(ThemeFilePath(kUserData, download.name, u"name"))] = ceplat::ToUtf8(download.name);
  Require(after == expected, "the folder holds the reply's file, a preview, and nothing else new");
  Require(ThemeShownName(kUserData, base + u".bin") == download.name, "the theme is listed under its whole name");
}

void WriteDownload(const ThemeDownloadData& download, uint8_t choice) {
  ClearFolder();
  if (IsValidThemeName(download.name)) {
    if (choice & 1) Put(ThemeFilePath(kUserData, download.name, u"jpg"), "old preview");
    if (choice & 2) Put(ThemeFilePath(kUserData, download.name, u"bin"), "old theme file");
  }
  if (choice & 4) {
    const std::string stale = g_themeFolder + "/.left.bin.tmp-1-1";
    contentfuzz::WriteFile(stale, reinterpret_cast<const uint8_t*>("cut"), 3);
  }
  // The download as the theme screen makes it: the exchange answered with the reply.
  WriteAndCheck(download, [] { return DownloadThemeFiles(g_ModuleManager.remote(), kUserData, 7, nullptr, nullptr); });
  Require(g_ra.requests == 1 && g_ra.frees == 1 && g_ra.disconnects == 1, "one exchange, its reply released");
  if (choice & 8) {
    ThemeDownloadData again = download;
    again.fileLength /= 2;
    WriteAndCheck(again, [&again] { return WriteThemeFiles(kUserData, again); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpMemoryRoot("themereplies");
  g_ra.service = kThemeService;
  g_ra.bodyOk = [](const void*, int32_t length) { return length == static_cast<int32_t>(kThemeBodySize); };
  g_ra.bodyRule = "a theme body of 14 bytes, a reply wanted";
  g_ModuleManager.RA1 = reinterpret_cast<RaObject*>(&g_ra.base);
  contentfuzz::MakeFolders("UserData/Theme");
  g_themeFolder = contentfuzz::Native("UserData/Theme");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* reply = bytes.data();
  g_ra.reply = reply;
  g_ra.replySize = size;
  g_ra.connects = g_ra.disconnects = g_ra.requests = g_ra.frees = 0;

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
    WriteDownload(download, data[5]);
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

  // The list and the details as their screens ask for them: what the exchange gives
  // is what the readers read.
  uint16_t listed = 0;
  std::vector<uint8_t> kept;
  std::vector<ThemeListEntry> shown;
  Require(RequestThemeListReply(g_ModuleManager.remote(), 3, &listed, &kept, &shown, nullptr, nullptr) == list,
          "the list through the exchange");
  Require(listed == count && shown.size() == entries.size(), "the same list");
  for (size_t i = 0; i < shown.size(); ++i) {
    Require(shown[i].id == entries[i].id && shown[i].name == entries[i].name &&
                shown[i].previewLength == entries[i].previewLength,
            "the same entries");
  }
  ThemeDetail asked;
  Require(RequestThemeDetail(g_ModuleManager.remote(), 7, &asked, nullptr, nullptr) == details,
          "the details through the exchange");
  Require(std::memcmp(asked.head, detail.head, sizeof asked.head) == 0 && asked.description == detail.description,
          "the same details");
  return 0;
}
