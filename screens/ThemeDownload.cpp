/*
 * Fetches the theme list, one theme's details or a whole theme from the server, and keeps
 * downloaded themes as files in the Theme folder under the user data folder. Each request builds a
 * fixed-size body, sends it through ThemeExchange, which copies the reply out of the remote's
 * buffer, and gives that copy to a reader that checks lengths before it uses them. List entries
 * and download data point into the copy, so it must stay alive and unchanged while they are used.
 * Files are written under work names and then moved in, and names too long for the file system are
 * shortened, with the whole name stored beside them.
 */
#include "screens/ThemeDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/AppHelpers.h"
#include "app/ExchangeTurn.h"
#include "base/DebugPrint.h"
#include "ceplat/Fault.h"
#include "ceplat/FileIo.h"
#include "ceplat/Text.h"
#include "include/RelavoApi.h"

namespace {

constexpr size_t kListHead = 12;
constexpr size_t kNameField = 200;
// The detail head is packed without gaps: the name at 10 takes 41 bytes up to the count at 51, the
// one-byte count is followed by the size at 52, the four-byte size by the date at 56, and the
// nine-byte date by the description's length at 65. Changing one width moves every offset after
// it.
constexpr size_t kDetailNameField = 41;
constexpr size_t kDetailNameAt = 10;
constexpr size_t kDetailCountAt = 51;
constexpr size_t kDetailSizeAt = 52;
constexpr size_t kDetailDateAt = 56;
constexpr size_t kDetailDateField = 9;
constexpr size_t kDetailLengthAt = 65;

// Built from single bytes, so a field may lie at an odd address and the host's byte order plays no
// part.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The code must have at least five characters; its terminator is not sent. A value of 0x01020304
// goes out as 04 03 02 01.
void Body(uint8_t out[kThemeBodySize], const char* code, uint8_t byte5, uint32_t value) {
  std::memset(out, 0, kThemeBodySize);
  std::memcpy(out, code, 5);
  out[5] = byte5;
  // Written as two 16-bit halves, low half first: the bytes of one little-endian word.
  out[6] = static_cast<uint8_t>(value);
  out[7] = static_cast<uint8_t>(value >> 8);
  out[8] = static_cast<uint8_t>(value >> 16);
  out[9] = static_cast<uint8_t>(value >> 24);
}

// A text field of the system code page, read no further than the field, to at most
// `units` UTF-16 units.
std::u16string FieldText(const uint8_t* field, size_t size, size_t units) {
  if (!field || size == 0 || size > 0xFFFF) return std::u16string();
  // The field may fill its whole width without a terminator, so the copy gets one extra zero byte
  // for the conversion to stop at.
  std::vector<char> copy(size + 1, 0);
  std::memcpy(copy.data(), field, size);
  std::vector<char16_t> wide(size + 2, 0);
  WideFromMultiByte(copy.data(), wide.data(), wide.size() * sizeof(char16_t));
  // Takes the text up to its first zero, which drops the padding of a short field.
  std::u16string text(wide.data());
  if (text.size() > units) text.resize(units);
  return text;
}

// Writes the whole buffer to a new work file and syncs it; false (the work file gone)
// when a step fails.
bool WriteWorkFile(const std::u16string& path, const uint8_t* data, size_t size) {
  // O_EXCL makes the open fail on an existing file, so nothing is overwritten, and the early
  // return has no file of its own to delete.
  const int fd = ceplat::OpenFile(path.c_str(), O_WRONLY | O_CREAT | O_EXCL);
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < size) {
    if (!ceplat::FileStepAllowed(ceplat::FileStep::Write)) {
      ok = false;
      break;
    }
    // A write may take only part of the data, so the loop goes on from what is done. An
    // interrupted call is repeated from the same place; a result of zero counts as failure, as the
    // loop might otherwise never end.
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  // Synced before the caller moves the file in, so that the final name does not come to stand for
  // data that has not reached the disk. An error from close also spoils the file.
  if (ok && (!ceplat::FileStepAllowed(ceplat::FileStep::Sync) || fsync(fd) != 0)) ok = false;
  if (close(fd) != 0) ok = false;
  if (!ok) DeleteFileW(path.c_str());
  return ok;
}

// Work files are named ".<name>.tmp-<...>": they match neither "*.bin" nor "*.jpg".
bool IsWorkFileName(const char16_t* name) {
  return ceplat::MatchPattern(u".*.tmp-*", name) && !ceplat::MatchPattern(u"*.bin", name) &&
         !ceplat::MatchPattern(u"*.jpg", name);
}

// Clears what interrupted downloads left behind. Names are collected first and deleted after the
// search is closed, so the folder does not change while it is being listed.
void RemoveWorkFiles(const std::u16string& folder) {
  std::vector<std::u16string> stale;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW((folder + u"\\.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE || !find) return;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsWorkFileName(data.cFileName))
      stale.emplace_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  for (const std::u16string& name : stale) DeleteFileW((folder + u"\\" + name).c_str());
}

// Work files are named by their extension alone, so that they fit the file name limit
// whatever the theme's name: ".bin.tmp-<pid>-<n>".
std::u16string WorkFileName(const std::u16string& folder, const char16_t* extension) {
  // The process id keeps processes apart and the atomic counter keeps calls and threads within one
  // apart; the first preview of process 412 could be ".jpg.tmp-412-1".
  static std::atomic<uint32_t> counter{0};
  return ceplat::FormatString(u"%s\\.%s.tmp-%d-%u", folder.c_str(), extension, static_cast<int>(getpid()),
                              static_cast<unsigned>(++counter));
}

// A file name's bytes on the device's file system (UTF-8) and their limit.
constexpr size_t kFileNameBytes = 255;
// The longest extension a theme's files take (".name"; ".bin" and ".jpg" are shorter).
constexpr size_t kLongestExtension = 5;
constexpr size_t kPlainExtension = 4;
// "~" and eight hexadecimal digits after a shortened name.
constexpr size_t kShortMarkBytes = 9;

// The file name limit counts bytes, not UTF-16 units: a Hangul syllable is one unit but three
// bytes.
size_t Utf8Bytes(const std::u16string& text) { return ceplat::ToUtf8(text).size(); }

// FNV-1a over the name's UTF-16 units: what tells apart long names that start alike.
uint32_t NameHash(const std::u16string& name) {
  // The multiplication is meant to wrap at 32 bits. The result becomes part of file names on disk,
  // so another start value, factor or byte order would cut existing shortened files off from their
  // names.
  uint32_t h = 2166136261u;
  for (char16_t c : name) {
    h = (h ^ (c & 0xFFu)) * 16777619u;
    h = (h ^ (c >> 8)) * 16777619u;
  }
  return h;
}

// A theme's whole name written beside its files when they carry a shortened name.
bool WriteWholeName(const std::u16string& folder, const std::u16string& base, const std::u16string& name) {
  const std::string bytes = ceplat::ToUtf8(name);
  const std::u16string work = WorkFileName(folder, u"name");
  if (!WriteWorkFile(work, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return false;
  // Replaces a name file left by an earlier download of the same theme, so downloading again
  // works.
  if (!ceplat::ReplaceFile(work.c_str(), (folder + u"\\" + base + u".name").c_str())) {
    DeleteFileW(work.c_str());
    return false;
  }
  return true;
}

}  // namespace

void BuildThemeListBody(uint8_t out[kThemeBodySize], int32_t session) {
  // A session of -1 is sent as zero.
  Body(out, "MTH01", 0, session == -1 ? 0u : static_cast<uint32_t>(session));
}

void BuildThemeDownloadBody(uint8_t out[kThemeBodySize], int32_t themeId) {
  Body(out, "MTH02", 0, static_cast<uint32_t>(themeId));
}

void BuildThemeDetailBody(uint8_t out[kThemeBodySize], int32_t themeId) {
  // Differs from the other two bodies in its byte 5, which is 1; an id of -1 is sent as zero.
  Body(out, "MTH03", 1, themeId == -1 ? 0u : static_cast<uint32_t>(themeId));
}

// Returns 1 even when the reply ends in the middle of a record. The count is the number the head
// states, while entries holds only the records that arrived whole, so the two can differ and
// entries must be walked by its own size.
int ReadThemeListReply(const uint8_t* reply, size_t length, uint16_t* count, std::vector<ThemeListEntry>* entries) {
  if (count) *count = 0;
  if (entries) entries->clear();
  if (!reply || length < kListHead) return -1;
  const uint16_t n = Le16(reply + 6);
  if (count) *count = n;
  size_t at = kListHead;
  for (uint16_t i = 0; i < n && at < length; ++i) {
    // Both checks compare with what is left instead of adding to the position. The loop condition
    // keeps at below length, and this check keeps the next subtraction from going below zero.
    if (length - at < kThemeRecordSize) break;
    const uint8_t* record = reply + at;
    const uint16_t previewLength = Le16(record + 210);
    if (length - at - kThemeRecordSize < previewLength) break;
    ThemeListEntry entry;
    entry.id = static_cast<int32_t>(Le32(record));
    entry.name = FieldText(record + 4, kNameField, kThemeNameUnits);
    // Points into the reply and is null when the record has no preview.
    entry.preview = previewLength ? record + kThemeRecordSize : nullptr;
    entry.previewLength = previewLength;
    if (entries) entries->push_back(std::move(entry));
    // Records vary in length: each preview directly follows its fixed part, and the next record
    // follows the preview.
    at += kThemeRecordSize + previewLength;
  }
  return 1;
}

int ReadThemeDownloadReply(const uint8_t* reply, size_t length, ThemeDownloadData* out) {
  *out = ThemeDownloadData();
  if (!reply || length < kThemeDownloadHead) return kThemeDownloadFailed;
  const uint32_t previewLength = Le16(reply + 210);
  const uint32_t fileLength = Le32(reply + 212);
  // Summed in 64 bits because the file length comes from the reply: 0xFFFFFFFF plus 100 would wrap
  // to 99 in 32 bits and pass the check.
  const uint64_t needed = uint64_t{kThemeDownloadHead} + previewLength + fileLength;
  if (needed > length) return kThemeDownloadFailed;
  out->name = FieldText(reply + 10, kNameField, kThemeNameUnits);
  out->preview = reply + kThemeDownloadHead;
  out->previewLength = previewLength;
  // The file follows the preview directly, so its start depends on the preview's length.
  out->file = reply + kThemeDownloadHead + previewLength;
  out->fileLength = fileLength;
  return 1;
}

// Unlike the download reader, this one copies what it keeps, so the detail stays usable after the
// reply is gone. The head is stored raw and decoded later by ThemeDetailName and ThemeDetailText.
int ReadThemeDetailReply(const uint8_t* reply, size_t length, ThemeDetail* out) {
  *out = ThemeDetail();
  if (!reply || length < kThemeDetailHead) return kThemeDownloadFailed;
  const uint16_t d = Le16(reply + kDetailLengthAt);
  if (uint64_t{kThemeDetailHead} + d > length) return kThemeDownloadFailed;
  // A detail without a name counts as failed even when its lengths fit.
  if (reply[kDetailNameAt] == 0) return kThemeDownloadFailed;
  std::memcpy(out->head, reply, kThemeDetailHead);
  out->description.assign(reply + kThemeDetailHead, reply + kThemeDetailHead + d);
  return 1;
}

std::u16string ThemeDetailName(const ThemeDetail& detail) {
  return FieldText(detail.head + kDetailNameAt, kDetailNameField, kDetailNameField);
}

// Units change at powers of 1024: 1023 gives "1023Bytes", 1536 gives "1.5KB" and 1048576 gives
// "1.0MB".
std::u16string ThemeSizeText(uint32_t bytes) {
  if (bytes < 1024) return ceplat::FormatString(u"%dBytes", static_cast<int>(bytes));
  if (bytes < 1048576) return ceplat::FormatString(u"%.1fKB", static_cast<double>(static_cast<float>(bytes) / 1024.0f));
  if (bytes < 1073741824)
    return ceplat::FormatString(u"%.1fMB", static_cast<double>(static_cast<float>(bytes) / 1048576.0f));
  return ceplat::FormatString(u"%.1fGB", static_cast<double>(static_cast<float>(bytes) / 1073741824.0f));
}

std::u16string ThemeDetailText(const ThemeDetail& detail) {
  const std::u16string name = ThemeDetailName(detail);
  const std::u16string date = FieldText(detail.head + kDetailDateAt, kDetailDateField, kDetailDateField);
  std::u16string year, month, day;
  // "20240315" is split into 2024, 03 and 15. A shorter date leaves all three parts empty, and the
  // check keeps substr from throwing on a start beyond the end.
  if (date.size() >= 8) {
    year = date.substr(0, 4);
    month = date.substr(4, 2);
    day = date.substr(6, 2);
  }
  // The description's length was a 16-bit field, so it stays within FieldText's limit of 65535
  // bytes, and the unit limit of size plus one cuts nothing.
  const std::u16string description =
      FieldText(detail.description.data(), detail.description.size(), detail.description.size() + 1);
  return u"파일이름: " + name + u"\n장소갯수: " +
         ceplat::FormatString(u"%d개", static_cast<int>(detail.head[kDetailCountAt])) + u"\n파일크기: " +
         ThemeSizeText(Le32(detail.head + kDetailSizeAt)) + u"\n작성일: " + year + u"년 " + month + u"월 " + day +
         u"일\n설명: " + description;
}

// The name comes from the server and becomes part of a path, so separators, the colon, control
// characters and the two dot names are refused. Dots inside a name, as in "a.b", are allowed.
bool IsValidThemeName(const std::u16string& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (c == u'\\' || c == u'/' || c == u':' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::u16string ThemeFileBase(const std::u16string& name) {
  // A name of 251 bytes still fits with ".bin" and is kept; one of 252 is shortened. The result
  // depends on the name alone, which lets later calls find the same files again.
  if (Utf8Bytes(name) + kPlainExtension <= kFileNameBytes) return name;
  // The longest start of the name, in whole characters, that leaves room for the mark
  // and the longest extension.
  const size_t room = kFileNameBytes - kLongestExtension - kShortMarkBytes;
  // The room is 255 - 5 - 9 = 241 bytes. Of three-byte characters 80 fit, making 240 bytes, since
  // one more would make 243.
  size_t units = 0, bytes = 0;
  while (units < name.size()) {
    // A surrogate pair is taken in one step, so the cut cannot fall between its halves.
    const bool pair = name[units] >= 0xD800 && name[units] <= 0xDBFF && units + 1 < name.size();
    const size_t step = pair ? 2 : 1;
    const size_t more = Utf8Bytes(name.substr(units, step));
    if (bytes + more > room) break;
    bytes += more;
    units += step;
  }
  // The hash covers the whole name, including the part cut off. Padding to eight digits keeps the
  // mark at the nine characters that IsShortenedThemeBase looks for.
  return name.substr(0, units) + ceplat::FormatString(u"~%08x", static_cast<unsigned>(NameHash(name)));
}

// Tests the form only: a theme really called "x~0123abcd" passes too, so callers cannot take this
// as proof that a name was cut. Capital digits fail because the mark is written in lower case.
bool IsShortenedThemeBase(const std::u16string& base) {
  if (base.size() < kShortMarkBytes || base[base.size() - kShortMarkBytes] != u'~') return false;
  for (size_t i = base.size() - kShortMarkBytes + 1; i < base.size(); ++i) {
    const char16_t c = base[i];
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

// Applies the same shortening for writing and for looking up, so both reach the same file. Pass
// the theme's whole name, without extension.
std::u16string ThemeFilePath(const char16_t* userDataFolder, const std::u16string& name, const char16_t* extension) {
  return ceplat::FormatString(u"%s\\Theme\\%s.%s", userDataFolder ? userDataFolder : u"", ThemeFileBase(name).c_str(),
                              extension);
}

// Turns a file name from the folder into the name to show. Only the last extension is removed, so
// "a.b.bin" gives "a.b", and a name whose only dot comes first stays whole. Whatever goes wrong
// with the name file, the shortened base is shown instead.
std::u16string ThemeShownName(const char16_t* userDataFolder, const std::u16string& fileName) {
  const size_t dot = fileName.rfind(u'.');
  const std::u16string base = dot == std::u16string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
  if (!IsShortenedThemeBase(base)) return base;
  const std::u16string path =
      ceplat::FormatString(u"%s\\Theme\\%s.name", userDataFolder ? userDataFolder : u"", base.c_str());
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES || ReadWholeFile(path.c_str(), &bytes, &size) != 1)
    return base;
  // Only a name that leads to this very file is taken (not a stray or damaged one).
  std::u16string name =
      size <= 4 * kThemeNameUnits ? ceplat::FromUtf8({reinterpret_cast<const char*>(bytes), size}) : std::u16string();
  delete[] bytes;
  // Computing the base again from the stored name ties the two together: both the kept start and
  // the hash must agree with the file.
  if (name.size() > kThemeNameUnits || !IsValidThemeName(name) || ThemeFileBase(name) != base) return base;
  return name;
}

// The theme file alone decides: a preview without its ".bin" does not count, nor does a folder of
// that name.
bool ThemeFileExists(const char16_t* userDataFolder, const std::u16string& name) {
  if (!IsValidThemeName(name)) return false;
  const DWORD attributes = GetFileAttributesW(ThemeFilePath(userDataFolder, name, u"bin").c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Takes a file name with its extension, not a theme's name. The first deletion decides the result:
// if it fails, the preview and name file stay with the theme; once it succeeds, failures on those
// two are ignored, as they may not exist.
bool DeleteThemeFiles(const char16_t* userDataFolder, const std::u16string& fileName) {
  const char16_t* folder = userDataFolder ? userDataFolder : u"";
  if (!DeleteFileW(ceplat::FormatString(u"%s\\Theme\\%s", folder, fileName.c_str()).c_str())) return false;
  const size_t dot = fileName.rfind(u'.');
  const std::u16string base = dot == std::u16string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
  DeleteFileW(ceplat::FormatString(u"%s\\Theme\\%s.jpg", folder, base.c_str()).c_str());
  if (IsShortenedThemeBase(base))
    DeleteFileW(ceplat::FormatString(u"%s\\Theme\\%s.name", folder, base.c_str()).c_str());
  return true;
}

// The theme file goes in last because ThemeFileExists looks for it: a download that stops earlier
// does not make a new theme appear as present. A preview that cannot be written is only logged,
// and the theme is still stored.
int WriteThemeFiles(const char16_t* userDataFolder, const ThemeDownloadData& data) {
  if (!IsValidThemeName(data.name)) {
    DebugPrint(u"theme download: refused name\n");
    return kThemeDownloadFailed;
  }
  const std::u16string folder = ceplat::FormatString(u"%s\\Theme", userDataFolder ? userDataFolder : u"");
  RemoveWorkFiles(folder);

  // A name too long for the file system: the files take a shortened one, and the whole
  // name is kept beside them for the lists.
  const std::u16string base = ThemeFileBase(data.name);
  // Written before the theme file, so that a shortened file does not turn up in the lists without
  // its whole name.
  if (base != data.name && !WriteWholeName(folder, base, data.name)) {
    DebugPrint(u"theme download: name not written\n");
    return kThemeDownloadFailed;
  }

  // The preview goes in only when there is none: the move fails on an existing file.
  const std::u16string jpg = ThemeFilePath(userDataFolder, data.name, u"jpg");
  // A preview already there is kept, even when the theme file below is replaced.
  if (GetFileAttributesW(jpg.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const std::u16string work = WorkFileName(folder, u"jpg");
    if (!WriteWorkFile(work, data.preview, data.previewLength)) {
      DebugPrint(u"theme download: preview not written\n");
    } else if (!MoveFileW(work.c_str(), jpg.c_str())) {
      DeleteFileW(work.c_str());
      DebugPrint(u"theme download: preview not moved in\n");
    }
  }

  // The theme file replaces the old one only once it is whole.
  const std::u16string bin = ThemeFilePath(userDataFolder, data.name, u"bin");
  const std::u16string work = WorkFileName(folder, u"bin");
  if (!WriteWorkFile(work, data.file, data.fileLength)) return kThemeDownloadFailed;
  // Until this step an older theme file is untouched. WriteWorkFile removes its own file on
  // failure, so only a failed replacement needs the deletion here.
  if (!ceplat::ReplaceFile(work.c_str(), bin.c_str())) {
    DeleteFileW(work.c_str());
    return kThemeDownloadFailed;
  }
  return 1;
}

// Gives 1 with the reply copied, or another non-zero code with the reply empty. Both stop and
// inRequest may be left null by callers that do not need them, as far as this function uses
// inRequest.
int ThemeExchange(const RelavoClient& remote, const uint8_t body[kThemeBodySize], std::vector<uint8_t>* reply,
                  const std::atomic<bool>* stop, std::atomic<bool>* inRequest) {
  reply->clear();
  if (!remote) return kNetLinkDown;
  // The instance serves one exchange at a time; the map's overlay and the account
  // requests use it too.
  ExchangeTurn turn = remote.TakeTurn(ExchangeTurn::kWaitMs, stop);
  if (!turn.held()) return RA_BUSY;
  remote.SetServiceCode(kThemeService);
  remote.Connect();
  uint8_t* data = nullptr;
  int32_t length = 0;
  // Raised only around the request itself, not while waiting for the turn, so another thread can
  // tell the two apart.
  if (inRequest) *inRequest = true;
  int32_t result = remote.Request(body, static_cast<int32_t>(kThemeBodySize), &data, &length, 1);
  if (inRequest) *inRequest = false;
  // Copied before FreeBuffer releases the data. A result of 1 without data leaves the vector
  // empty, which the readers then refuse as too short.
  if (result == 1 && data && length > 0) reply->assign(data, data + length);
  // Zero is turned into a failure code, so callers need to test only for 1 and can pass the rest
  // on.
  if (result == 0) result = RA_FAILED;
  remote.FreeBuffer(data);
  remote.Disconnect();
  return result;
}

// The caller supplies the reply vector because the entries' previews point into it. Exchange
// failures all become -1 here, and count and entries are then left as they were, so they should be
// read only after a 1.
int RequestThemeListReply(const RelavoClient& remote, int32_t session, uint16_t* count, std::vector<uint8_t>* reply,
                          std::vector<ThemeListEntry>* entries, const std::atomic<bool>* stop,
                          std::atomic<bool>* inRequest) {
  uint8_t body[kThemeBodySize];
  BuildThemeListBody(body, session);
  if (ThemeExchange(remote, body, reply, stop, inRequest) != 1) return -1;
  return ReadThemeListReply(reply->data(), reply->size(), count, entries);
}

int DownloadThemeFiles(const RelavoClient& remote, const char16_t* userDataFolder, int32_t themeId,
                       const std::atomic<bool>* stop, std::atomic<bool>* inRequest) {
  uint8_t body[kThemeBodySize];
  BuildThemeDownloadBody(body, themeId);
  std::vector<uint8_t> reply;
  const int result = ThemeExchange(remote, body, &reply, stop, inRequest);
  if (result != 1) return result;
  ThemeDownloadData data;
  if (ReadThemeDownloadReply(reply.data(), reply.size(), &data) != 1) return kThemeDownloadFailed;
  // The data points into the local reply, so the files are written before this function returns.
  return WriteThemeFiles(userDataFolder, data);
}

int RequestThemeDetail(const RelavoClient& remote, int32_t themeId, ThemeDetail* out, const std::atomic<bool>* stop,
                       std::atomic<bool>* inRequest) {
  uint8_t body[kThemeBodySize];
  BuildThemeDetailBody(body, themeId);
  std::vector<uint8_t> reply;
  *out = ThemeDetail();
  const int result = ThemeExchange(remote, body, &reply, stop, inRequest);
  if (result != 1) return result;
  // The reader copies the description and head, so the local reply may go. Since the detail was
  // emptied before the exchange, a failure leaves no values from an earlier theme.
  return ReadThemeDetailReply(reply.data(), reply.size(), out);
}
