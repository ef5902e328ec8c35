/*
 * Keeps the settings as one in-memory image that mirrors the file byte for byte. The constructor
 * sets defaults, the folder calls fix the paths, and Load then overlays whatever sections the file
 * can supply. Save refreshes the map view and head in the image before writing it whole. Load and
 * Save both build their path from the user data folder, so the folders must be set before either
 * runs.
 */
#include "app/ProfileStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "base/DebugPrint.h"
#include "ceplat/FileIo.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"

ProfileStore g_ProfileStore;

namespace {

constexpr long kMinFileSize = 10;
constexpr long kMaxFileSize = 10000;

// Reads exactly `size` bytes at the current position into a scratch copy; the section
// changes only when all of them arrived.
bool ReadSection(int fd, void* section, size_t size) {
  // Load passes -1 after dropping a file, which makes every later section fail here and keep its
  // values.
  if (fd < 0) return false;
  std::string buf(size, '\0');
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, buf.data() + done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  std::memcpy(section, buf.data(), size);
  return true;
}

// Text read from the file may fill its field without a 0, so the last character is given up for
// one.
template <size_t N>
void Terminate(char16_t (&text)[N]) {
  text[N - 1] = 0;
}

std::u16string Path(const char16_t* folder, const char16_t* name) {
  return ceplat::FormatString(u"%s\\%s", folder, name);
}

}  // namespace

int CreateAppFolder(const char16_t* path) {
  if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return 0;
  if (CreateDirectoryW(path, nullptr)) {
    std::string native;
    // Sets the mode explicitly, since the one given at creation is not chosen here. A failed chmod
    // does not change the result.
    if (ceplat::ResolvePath(path, native)) chmod(native.c_str(), 0700);
    return 1;
  }
  DWORD error = GetLastError();
  // Reached when the folder appeared between the attribute check and the creation.
  if (error == ERROR_ALREADY_EXISTS) DebugPrint(u"Folder Exist.[%s]\n", path);
  else if (error == ERROR_PATH_NOT_FOUND) DebugPrint(u"App Directory Error.[%s]\n", path);
  else DebugPrint(u"Folder Create Failed.[%d][%s]\n", static_cast<int>(error), path);
  return 0;
}

ProfileStore::ProfileStore() {
  // The folders follow once the device root is known (the program's start-up calls
  // CreateAppFolders after reading its command line).
  SetDefaults();
  sessionNumber = -1;
  loginNumber = -1;
}

// Resets the image but not the folders or the session and login numbers. The map centre stays 0
// here; Load supplies it.
void ProfileStore::SetDefaults() {
  std::memset(&image, 0, sizeof image);
  image.head.valid = 1;
  image.map.zoom = 9.0;
  image.screen.postDisplay = 3;
  image.screen.friendPosition = 1;
  image.gps.follow = 1;
  image.misc.locationInterval = 4;
}

int ProfileStore::CreateAppFolders() {
  char16_t module[260];
  DWORD n = GetModuleFileNameW(nullptr, module, 260);
  if (n == 0) return 0;
  // Cuts the file name off: "\Card\Prog\app.exe" leaves "\Card\Prog".
  char16_t* cut = const_cast<char16_t*>(wcsrchr(module, u'\\'));
  if (!cut) return 0;
  *cut = 0;
  return CreateAppFoldersFrom(module);
}

int ProfileStore::CreateAppFoldersFrom(const char16_t* folder) {
  if (!folder || !folder[0]) return 0;
  ceplat::CopyText(programFolder, 260, folder);
  // The data and user data folders lie beside the program folder.
  std::u16string parent(programFolder);
  // For "\Card\Prog" the parent is "\Card", giving "\Card\Data" and "\Card\UserData". Without a
  // backslash the parent is empty and both folders land at the root.
  size_t cut = parent.rfind(u'\\');
  parent = cut == std::u16string::npos ? std::u16string() : parent.substr(0, cut);
  ceplat::CopyText(dataFolder, 260, (parent + u"\\Data").c_str());
  ceplat::CopyText(userDataFolder, 260, (parent + u"\\UserData").c_str());
  // The parent comes first because CreateDirectoryW makes just the last part of a path. The
  // results are not checked, so 1 means the paths were set.
  CreateAppFolder(userDataFolder);
  CreateAppFolder(Path(userDataFolder, u"Route").c_str());
  CreateAppFolder(Path(userDataFolder, u"Theme").c_str());
  CreateAppFolder(Path(userDataFolder, u"Memo").c_str());
  return 1;
}

void ProfileStore::LoadMap(int fd) {
  if (!ReadSection(fd, &image.map, sizeof image.map)) {
    DebugPrint(u"[profile] LoadMap Read Faile!\n");
    image.map.x = kDefaultCentreX;
    image.map.y = kDefaultCentreY;
    return;
  }
  // Each coordinate is checked alone, so a bad x keeps a good y. In 1/360000 degree the limits are
  // about 122.2 to 130.6 for x and 30.6 to 40.3 for y.
  if (image.map.x < 44000000 || image.map.x > 47000000) image.map.x = kDefaultCentreX;
  if (image.map.y < 11000000 || image.map.y > 14500000) image.map.y = kDefaultCentreY;
}

int ProfileStore::Load() {
  const std::u16string path = Path(userDataFolder, u"ToviraConfig.bin");
  int fd = ceplat::OpenFile(path.c_str(), O_RDONLY);
  if (fd < 0) {
    image.map.x = kDefaultCentreX;
    image.map.y = kDefaultCentreY;
    return 1;
  }
  struct stat st;
  // A file of implausible size is set aside under the error name instead of being parsed, and the
  // defaults stay in force.
  if (fstat(fd, &st) != 0 || st.st_size < kMinFileSize || st.st_size > kMaxFileSize) {
    close(fd);
    ceplat::ReplaceFile(path.c_str(), Path(userDataFolder, u"ToviraConfig_err.bin").c_str());
    image.map.x = kDefaultCentreX;
    image.map.y = kDefaultCentreY;
    return 1;
  }
  // Any value but -1 tells Login that this is not the first login, so it leaves the device
  // identifier out. A settings file of plausible size is enough for that.
  loginNumber = -2;
  if (!ReadSection(fd, &image.head, sizeof image.head)) DebugPrint(u"[profile] LoadHead Read Faile!\n");
  if (image.head.valid == 0) {
    // An unfinished file: dropped, every section keeps its default.
    close(fd);
    fd = -1;
    DeleteFileW(path.c_str());
    image.head.valid = 1;
  }
  // The sections have no tags or offsets: each read starts where the last one ended, so this order
  // must match ProfileImage.
  LoadMap(fd);
  if (!ReadSection(fd, &image.user, sizeof image.user)) DebugPrint(u"[profile] LoadUserInfo Read Faile!\n");
  if (!ReadSection(fd, &image.screen, sizeof image.screen)) DebugPrint(u"[profile] LoadScreen Read Faile!\n");
  if (!ReadSection(fd, &image.gps, sizeof image.gps)) DebugPrint(u"[profile] LoadGps Read Faile!\n");
  if (!ReadSection(fd, &image.misc, sizeof image.misc)) DebugPrint(u"[profile] LoadMisc Read Faile!\n");
  if (!ReadSection(fd, &image.pictureFolder, sizeof image.pictureFolder))
    DebugPrint(u"[profile] LoadUserInfo Read Faile!\n");
  Terminate(image.user.userId);
  Terminate(image.user.password);
  Terminate(image.user.status);
  Terminate(image.pictureFolder);
  if (fd >= 0) close(fd);
  return 1;
}

void ProfileStore::SaveMap() {
  int32_t x = 0, y = 0;
  double zoom = 0;
  // Without a view the loaded centre and zoom are written back.
  if (viewReader_ && viewReader_(x, y, zoom)) {
    image.map.x = x;
    image.map.y = y;
    image.map.zoom = zoom;
  }
}

void ProfileStore::SaveHead() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // Day 5 of month 3 puts 773 in the low 16 bits, with the year above them.
  image.head.date = static_cast<uint32_t>(local.tm_mday) + static_cast<uint32_t>(local.tm_mon + 1) * 256u +
                    static_cast<uint32_t>(local.tm_year + 1900) * 65536u;
  image.head.zero = 0;
  image.head.valid = 1;
}

int ProfileStore::Save() {
  const std::u16string path = Path(userDataFolder, u"ToviraConfig.bin");
  int fd = ceplat::OpenFile(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    struct stat st;
    // The same size test as in Load, so a damaged file is set aside before the new one takes its
    // name.
    bool bad = fstat(fd, &st) != 0 || st.st_size < kMinFileSize || st.st_size > kMaxFileSize;
    close(fd);
    if (bad) ceplat::ReplaceFile(path.c_str(), Path(userDataFolder, u"ToviraConfig_err.bin").c_str());
  }
  // Both update the image and must run before it is written.
  SaveMap();
  SaveHead();
  // The whole image goes to a work file in the same folder, synced, then renamed over the
  // old file: a failure at any step leaves the old file as it was.
  if (!ceplat::AtomicReplaceData(path.c_str(), &image, sizeof image, 0600)) {
    DebugPrint(u"[profile] SaveHead write Faile!\n");
    return 0;
  }
  std::string native;
  if (ceplat::ResolvePath(path.c_str(), native)) chmod(native.c_str(), 0600);
  return 1;
}
