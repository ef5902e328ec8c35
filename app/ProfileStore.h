// The user's account data, the settings the Setting screen edits, the map view to
// restore at the next start, and the program's three folders, held in the settings
// file "ToviraConfig.bin" in the user data folder.
#pragma once
#include <cstdint>
#include <functional>

#include "include/RelavoApi.h"

#pragma pack(push, 1)
struct ProfileHead {
  uint16_t zero;
  uint16_t valid;     // 1 when the file was written completely
  uint32_t date;      // day + month * 256 + year * 65536 (local time)
  uint32_t reserved;  // written back as read
};
struct ProfileMap {
  int32_t x;  // map centre, 1/360000 degree
  int32_t y;
  double zoom;
  uint8_t mapUpdate;  // 0 off, 1 on
  uint8_t reserved[39];
};
struct ProfileUserInfo {
  char16_t userId[41];
  char16_t password[13];
  char16_t status[31];
  uint32_t statusTime;  // seconds since 1970
  uint8_t kept[580];
};
struct ProfileScreen {
  uint8_t postDisplay;     // 1 mine, 2 others' web posts, 3 all, 4 none
  uint8_t friendPosition;  // 1 show, 2 hide
  uint8_t kept[42];
};
struct ProfileGps {
  uint8_t kept0[2];
  uint8_t follow;  // 1 no, 2 the map follows the GPS position
  uint8_t kept3;
};
struct ProfileMisc {
  uint8_t locationInterval;  // 1 5 min, 2 10 min, 3 30 min, 4 1 h, 5 never
  uint8_t kept[43];
};
// The file image, sections in file order.
struct ProfileImage {
  ProfileHead head;
  ProfileMap map;
  ProfileUserInfo user;
  ProfileScreen screen;
  ProfileGps gps;
  ProfileMisc misc;
  char16_t pictureFolder[260];
};
#pragma pack(pop)
static_assert(sizeof(ProfileHead) == 12 && sizeof(ProfileMap) == 56 && sizeof(ProfileUserInfo) == 754);
static_assert(sizeof(ProfileScreen) == 44 && sizeof(ProfileGps) == 4 && sizeof(ProfileMisc) == 44);
static_assert(sizeof(ProfileImage) == 1434);

inline constexpr int32_t kDefaultCentreX = 45728050;
inline constexpr int32_t kDefaultCentreY = 13504710;

class ProfileStore {
 public:
  ProfileStore();

  // The map view's centre and zoom for Save; answers false when there is no view.
  using ViewReader = std::function<bool(int32_t& x, int32_t& y, double& zoom)>;
  void SetViewReader(ViewReader reader) { viewReader_ = std::move(reader); }

  void SetDefaults();
  // The folders from the running program's folder; creates the user data folder and its
  // "Route", "Theme" and "Memo" folders (0700). 0 when the program folder is unknown.
  int CreateAppFolders();
  // The same from a given program folder (device path).
  int CreateAppFoldersFrom(const char16_t* programFolder);

  int Load();  // always 1
  int Save();  // 1, or 0 when the file cannot be written

  // Account requests to the application server's user service, each over its own
  // connection of the first remote access module object.
  // The start-up login with the stored id and password; sets the session and login
  // numbers when the server accepts them.
  void AutoLogin();
  // The login with a typed id and password: 1 logged in; else 0 after a message box,
  // with the session number -1. The first login on this device (login number -1)
  // sends the device identifier along.
  int Login(const char16_t* id, const char16_t* password);
  // The session number, logging in with the stored account check when there is none;
  // -1 when none could be had (a message box says why). `unused` is not looked at.
  int32_t EnsureSession(int32_t unused);
  // The account check with a typed id and password: 1 accepted (the session number is
  // set); else 0 after a message box, with the session number -1.
  int VerifyAccount(const char16_t* id, const char16_t* password);
  // Reports the GPS position: the request's result, -5 when the link is down, -2000
  // when the receiver has no fix.
  int32_t SendMyLocation(int32_t session);

  int32_t sessionNumber = -1;
  int32_t loginNumber = -1;
  char16_t programFolder[260] = {};
  char16_t dataFolder[260] = {};
  char16_t userDataFolder[260] = {};
  ProfileImage image{};

 private:
  void LoadMap(int fd);
  void SaveMap();
  void SaveHead();
  ViewReader viewReader_;
};

// What the account requests go through, answered by the module manager (which reads
// the store's folders and settings, so the store reaches the modules through these two
// only): the first remote access module object, null while it is not loaded; and the
// area code of the map view's centre, 0 without the map display and parcel data modules.
RaObject* AccountRemoteAccess();
int32_t ViewCentreAreaCode();

// 0 when the folder exists, 1 when it was made (mode 0700), else 0 with a log line.
int CreateAppFolder(const char16_t* path);

extern ProfileStore g_ProfileStore;
