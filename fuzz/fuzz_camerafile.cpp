// libFuzzer target: a user camera file (".ucf") through the search library's table.
// The input is the file "기본.ucf" of a camera folder; the set is opened, every list and
// search is built and walked, a record is added, one changed (with data taken from the
// input) and one deleted, the file is saved and compacted, and after a reopen the set
// must show exactly what it showed before it was closed.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/content_fuzz_support.h"
#include "include/zef_api.h"

using contentfuzz::Require;

namespace {

constexpr const char16_t* kFolder = u"\\UserData\\Camera";
constexpr int32_t kX = 45709200;
constexpr int32_t kY = 13518000;

mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;
std::string g_folder;

const ZefOps* Z() { return g_zef->ops; }

// A list walked with its cursor, each record as text with its data; the list is freed.
std::vector<std::string> Walk(ZefCameraList* list) {
  std::vector<std::string> out;
  if (list == nullptr) return out;
  const int32_t n = Z()->GetCameraListCount(g_zef, list);
  Require(n >= 0 && n <= 2002, "a list holds the records of the files");
  for (int32_t i = 0; i < n; ++i) {
    Require(i == 0 || Z()->CameraListNext(g_zef, list) == 1, "next moves inside the list");
    CameraRecord r;
    Require(Z()->GetCameraListItem(g_zef, list, &r) == 1, "an item under the cursor");
    Require((r.data == nullptr) == (r.dataSize == 0), "data for each data size");
    Require(r.name[31] == 0 && r.text[15] == 0, "texts are terminated");
    std::string text(reinterpret_cast<const char*>(&r), offsetof(CameraRecord, dataSize) + 4);
    // Each data copy holds the size the record gives: a short one shows under ASan.
    if (r.data != nullptr) text.append(reinterpret_cast<const char*>(r.data), r.dataSize);
    delete[] r.data;
    out.push_back(text);
  }
  Require(Z()->CameraListNext(g_zef, list) == 0, "next stops at the end");
  Z()->FreeCameraList(g_zef, list);
  return out;
}

void ClearFolder() {
  DIR* dir = opendir(g_folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(dir);
  for (const std::string& n : names) unlink((g_folder + "/" + n).c_str());
}

// The first record id of a list, or 0.
uint32_t FirstId(ZefCameraList* list) {
  uint32_t id = 0;
  CameraRecord r;
  if (list != nullptr && Z()->GetCameraListItem(g_zef, list, &r) == 1) {
    id = r.recordId;
    delete[] r.data;
  }
  Z()->FreeCameraList(g_zef, list);
  return id;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("camerafuzz");
  g_module = contentfuzz::LoadModule("ZEF", u"\\Tovira\\ZEF.dll");
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  contentfuzz::MakeFolders("UserData/Camera");
  g_folder = contentfuzz::Native("UserData/Camera");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ClearFolder();
  if (!contentfuzz::WriteFile(g_folder + "/기본.ucf", data, size)) return 0;
  ZefCameraSet* set = Z()->OpenCameraSet(g_zef, kFolder);
  Require(set != nullptr, "a folder with one bad file still gives a set");

  const std::vector<std::string> all = Walk(Z()->ListAllCameras(g_zef, set, 0));
  Require(Walk(Z()->ListAllCameras(g_zef, set, 1)).size() == all.size(), "ordered by name: every record");
  Require(Walk(Z()->ListAllCameras(g_zef, set, 2)).size() == all.size(), "ordered by id: every record");
  Walk(Z()->ListCamerasByKind(g_zef, set, size > 30 ? data[30] : 0, 1));
  Walk(Z()->FindCamerasByName(g_zef, set, u"\u1100", 1, 255));
  Walk(Z()->FindCamerasAround(g_zef, set, kX, kY, 3000, 1));
  Walk(Z()->FindCamerasAround(g_zef, set, kX, kY, 3000, 0));
  Walk(Z()->FindCamerasInRect(g_zef, set, kX - 20000, kY + 20000, kX + 20000, kY - 20000));

  // Add, change the first record (its data taken from the input), delete the second.
  Z()->AddCamera(g_zef, set, u"기본", u"추가", u"text", 1, 2, kX, kY, 0, 0);
  const uint32_t first = FirstId(Z()->ListCamerasOfFile(g_zef, set, u"기본", 0));
  ZefCameraList* list = Z()->ListCamerasOfFile(g_zef, set, u"기본", 0);
  uint32_t second = 0;
  if (list != nullptr && Z()->CameraListNext(g_zef, list) == 1) second = FirstId(list);
  else Z()->FreeCameraList(g_zef, list);
  if (first != 0) {
    const uint32_t dataSize = static_cast<uint32_t>(std::min<size_t>(size, 64));
    Z()->UpdateCamera(g_zef, set, u"기본", first, u"바뀐 이름", u"t", 3, 4, kX + 5, kY + 5, dataSize, data);
  }
  if (second != 0) Z()->DeleteCamera(g_zef, set, u"기본", second);
  Z()->SaveCameraFile(g_zef, set, u"기본");
  Z()->CompactCameraFile(g_zef, set, u"기본");
  const std::vector<std::string> before = Walk(Z()->ListAllCameras(g_zef, set, 2));
  Z()->CloseCameraSet(g_zef, set);

  set = Z()->OpenCameraSet(g_zef, kFolder);
  Require(set != nullptr, "the set opens again");
  Require(Walk(Z()->ListAllCameras(g_zef, set, 2)) == before, "a reopened set shows what was saved");
  Z()->CloseCameraSet(g_zef, set);
  return 0;
}
