// The theme exchanges with the application server (service "KAV06") and the files a
// download writes: the list of the server's themes ("MTH01"), the download of one theme
// ("MTH02") and its details ("MTH03"). The readers check every length against the reply
// before they read; the writers put a theme's files into the user-data folder's "Theme"
// folder only under a name that is a plain file name, and never leave half a file.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/ModuleClients.h"

inline constexpr char kThemeService[] = "KAV06";
inline constexpr size_t kThemeBodySize = 14;
inline constexpr size_t kThemeRecordSize = 212;    // a list entry's fixed part
inline constexpr size_t kThemeDownloadHead = 220;  // the download reply's fixed part
inline constexpr size_t kThemeDetailHead = 71;     // the details reply's fixed part
inline constexpr size_t kThemeNameUnits = 100;     // a server name is cut to this many units
inline constexpr int32_t kThemeDownloadFailed = -1000;

// The 14-byte bodies: "MTH01" with the session number (a negative one, no session, is
// sent as 0), "MTH02" with the theme id, "MTH03" with the theme id (-1 sent as 0).
void BuildThemeListBody(uint8_t out[kThemeBodySize], int32_t session);
void BuildThemeDownloadBody(uint8_t out[kThemeBodySize], int32_t themeId);
void BuildThemeDetailBody(uint8_t out[kThemeBodySize], int32_t themeId);

// One entry of the list reply; `preview` points into the reply.
struct ThemeListEntry {
  int32_t id = 0;
  std::u16string name;  // at most kThemeNameUnits units
  const uint8_t* preview = nullptr;
  uint16_t previewLength = 0;
};
// The list reply: 1 with the declared count and the entries that lie wholly inside the
// reply (reading stops at the first that does not); -1 for a reply shorter than its
// 12-byte head.
int ReadThemeListReply(const uint8_t* reply, size_t length, uint16_t* count, std::vector<ThemeListEntry>* entries);

// The download reply; the pointers point into the reply.
struct ThemeDownloadData {
  std::u16string name;  // the theme file name without extension, at most kThemeNameUnits units
  const uint8_t* preview = nullptr;
  uint32_t previewLength = 0;
  const uint8_t* file = nullptr;
  uint32_t fileLength = 0;
};
// 1, or kThemeDownloadFailed for a reply shorter than its head plus the lengths it declares.
int ReadThemeDownloadReply(const uint8_t* reply, size_t length, ThemeDownloadData* out);

// The details reply as the details screen keeps it: its first 71 bytes and a copy of the
// description.
struct ThemeDetail {
  uint8_t head[kThemeDetailHead] = {};
  std::vector<uint8_t> description;
};
// 1; kThemeDownloadFailed for a reply shorter than its head plus the description length
// it declares, or one whose name is empty (a theme the server does not know).
int ReadThemeDetailReply(const uint8_t* reply, size_t length, ThemeDetail* out);
// The name of a kept details reply (at most 41 units).
std::u16string ThemeDetailName(const ThemeDetail& detail);
// "1023Bytes", "1.0KB", "1.0MB", "1.0GB".
std::u16string ThemeSizeText(uint32_t bytes);
// "파일이름: …\n장소갯수: …개\n파일크기: …\n작성일: …년 …월 …일\n설명: …"; a date of fewer than
// eight characters gives empty year, month and day.
std::u16string ThemeDetailText(const ThemeDetail& detail);

// True when a name from the server may become a file name in the "Theme" folder: not
// empty, ".", "..", and free of '\\', '/', ':' and control characters.
bool IsValidThemeName(const std::u16string& name);
// The file name (without extension) a theme's files take: the name itself when
// "<name>.bin" fits the file system's 255 bytes (UTF-8); else the longest start of the
// name in whole characters that fits with "~" and eight hexadecimal digits of a hash of
// the whole name and the longest extension (".name", the file keeping the whole name).
std::u16string ThemeFileBase(const std::u16string& name);
// Whether a file name without extension has the shortened form ("...~hhhhhhhh").
bool IsShortenedThemeBase(const std::u16string& base);
// "<folder>\\Theme\\<file base of name>.bin" and ".jpg".
std::u16string ThemeFilePath(const char16_t* userDataFolder, const std::u16string& name, const char16_t* extension);
// The name a listed theme file ("<base>.bin") is shown under: its whole name when the
// base is a shortened one whose ".name" file holds a name that leads to it, else the
// file name cut at its last '.' (unless that is the first unit).
std::u16string ThemeShownName(const char16_t* userDataFolder, const std::u16string& fileName);
// Deletes a listed theme file, then its preview and its whole-name file; false (nothing
// deleted) when the theme file cannot be deleted.
bool DeleteThemeFiles(const char16_t* userDataFolder, const std::u16string& fileName);
// Whether the theme file "<name>.bin" is on the device; an invalid name is absent.
bool ThemeFileExists(const char16_t* userDataFolder, const std::u16string& name);
// Writes a downloaded theme: the preview only when none is there yet, the theme file
// replacing the old one (each written to a work file, synced, then moved in), both under
// ThemeFileBase of the name, with the whole name's file first when that is shortened.
// Work files an earlier, interrupted download left are removed first. 1 when the theme file is in
// place (a preview that cannot be written is logged); kThemeDownloadFailed when the name
// is refused or the theme file cannot be written, the old one then left as it was.
int WriteThemeFiles(const char16_t* userDataFolder, const ThemeDownloadData& data);

// The exchanges on the remote-access instance `remote`, each taking the instance's turn
// (given up when `stop` becomes true). The reply of a successful request is copied into
// `reply`. `inRequest` (may be null) is true while the request runs, so that whoever
// stops the caller may cancel it.
int ThemeExchange(const RelavoClient& remote, const uint8_t body[kThemeBodySize], std::vector<uint8_t>* reply,
                  const std::atomic<bool>* stop, std::atomic<bool>* inRequest);

// The list: 1 with the reply read, -1 for any failure.
int RequestThemeListReply(const RelavoClient& remote, int32_t session, uint16_t* count, std::vector<uint8_t>* reply,
                          std::vector<ThemeListEntry>* entries, const std::atomic<bool>* stop,
                          std::atomic<bool>* inRequest);
// The whole download procedure for one theme id: the request's result (1 when the files
// were written), kThemeDownloadFailed for a reply that is cut or names no valid file, or
// a theme file that cannot be written.
int DownloadThemeFiles(const RelavoClient& remote, const char16_t* userDataFolder, int32_t themeId,
                       const std::atomic<bool>* stop, std::atomic<bool>* inRequest);
// The details: 1 with `out` filled, the request's result, or kThemeDownloadFailed.
int RequestThemeDetail(const RelavoClient& remote, int32_t themeId, ThemeDetail* out, const std::atomic<bool>* stop,
                       std::atomic<bool>* inRequest);
