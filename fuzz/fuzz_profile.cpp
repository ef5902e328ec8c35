// libFuzzer target: the settings file "ToviraConfig.bin" through the program's profile
// store, called directly. The input is the file: it is loaded, saved, and loaded again
// by a second store, which must hold exactly what the first one saved; the saved file
// is the image byte for byte and is open to its owner only.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "fuzz/ContentFuzzSupport.h"

using contentfuzz::Require;

namespace {

std::string g_file;

void LoadInto(ProfileStore& store) {
  Require(store.CreateAppFoldersFrom(u"\\Tovira") != 0, "the folders are set");
  Require(store.Load() == 1, "Load answers 1");
  // Texts come out terminated inside their fields, whatever the file held.
  Require(wcsnlen(store.image.user.userId, 41) < 41, "user id terminated");
  Require(wcsnlen(store.image.user.password, 13) < 13, "password terminated");
  Require(wcsnlen(store.image.user.status, 31) < 31, "status terminated");
  Require(wcsnlen(store.image.pictureFolder, 260) < 260, "picture folder terminated");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("profilefuzz");
  contentfuzz::MakeFolders("Tovira");
  contentfuzz::MakeFolders("UserData");
  g_file = contentfuzz::Native("UserData/ToviraConfig.bin");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unlink(contentfuzz::Native("UserData/ToviraConfig_err.bin").c_str());
  if (!contentfuzz::WriteFile(g_file, data, size)) return 0;

  ProfileStore first;
  LoadInto(first);
  Require(first.Save() == 1, "the file is saved");

  std::string saved;
  Require(contentfuzz::ReadFile(g_file, &saved), "the saved file is there");
  Require(saved.size() == sizeof(ProfileImage), "the saved file is one image");
  Require(std::memcmp(saved.data(), &first.image, sizeof(ProfileImage)) == 0, "the file is the image");
  struct stat st;
  Require(stat(g_file.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600, "the file is mode 0600");

  ProfileStore second;
  LoadInto(second);
  Require(second.loginNumber == -2, "a saved file counts as read");
  Require(std::memcmp(&second.image, &first.image, sizeof(ProfileImage)) == 0, "a reload gives back what was saved");
  return 0;
}
