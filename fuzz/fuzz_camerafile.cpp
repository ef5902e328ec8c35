// libFuzzer target: a user camera file (".ucf") through the search library's table.
// Byte 0 of the input gives the number of calls (its low four bits) and of further
// files (bits 4-5); that many call bytes follow, and the rest is the file "기본.ucf" of a
// camera folder, with each further file ("f1.ucf"...) a copy of it whose byte at the
// file's number is flipped. The set is opened, every list and search is built and
// walked, a record is added, one changed (with data taken from the input) and one
// deleted, the file is saved and compacted. Then the calls run on the set's files: add,
// delete and rename a file (of four names, and refused names), add a record to one,
// delete its first record, save it, and read its version and date; after each the
// set's files and records are checked against what the call may change. After a
// reopen the set must show exactly what it showed before it was closed.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/MemoryRoot.h"
#include "include/ZefApi.h"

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

constexpr size_t kNameUnits = 32;  // a file name of at most 31 characters and its 0
constexpr const char16_t* kNames[4] = {u"기본", u"f1", u"f2", u"f3"};
constexpr const char16_t* kRefused[4] = {u"", u"a/b", u"..", u"c:d"};

// The set's file names in order.
std::vector<std::u16string> Files(ZefCameraSet* set) {
  std::vector<std::u16string> names;
  const int32_t n = Z()->GetCameraFileCount(g_zef, set);
  Require(n >= 0, "a file count");
  for (int32_t i = 0; i < n; ++i) {
    char16_t name[kNameUnits];
    std::fill(std::begin(name), std::end(name), u'#');
    Require(Z()->GetCameraFileName(g_zef, set, i, name) == 1, "every file has a name");
    Require(std::find(std::begin(name), std::end(name), u'\0') != std::end(name), "a name is terminated");
    names.emplace_back(name);
  }
  char16_t past[kNameUnits] = {};
  Require(Z()->GetCameraFileName(g_zef, set, n, past) == 0, "no name past the files");
  return names;
}

bool Holds(const std::vector<std::u16string>& files, const char16_t* name) {
  return std::find(files.begin(), files.end(), name) != files.end();
}

// The calls the input chooses, each checked against the set before and after it.
void RunCalls(ZefCameraSet* set, const uint8_t* calls, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t call = calls[i];
    const char16_t* name = kNames[(call >> 3) & 3];
    const char16_t* other = kNames[(call >> 5) & 3];
    const auto files = Files(set);
    const auto all = Walk(Z()->ListAllCameras(g_zef, set, 2));
    const auto own = Walk(Z()->ListCamerasOfFile(g_zef, set, name, 2));
    switch (call & 7) {
      case 0: {
        const int r = Z()->AddCameraFile(g_zef, set, name);
        const auto now = Files(set);
        Require(r == 1 && Holds(now, name), "an allowed name is added or there");
        Require(now.size() == files.size() + (Holds(files, name) ? 0 : 1), "a file added once");
        Require(Walk(Z()->ListAllCameras(g_zef, set, 2)).size() == all.size(), "a new file holds no record");
        break;
      }
      case 1: {
        const int r = Z()->DeleteCameraFile(g_zef, set, name);
        const auto now = Files(set);
        Require(r == (Holds(files, name) ? 1 : 0), "a file of the set deletes");
        Require(!Holds(now, name) && now.size() == files.size() - static_cast<size_t>(r), "a deleted file leaves");
        Require(Walk(Z()->ListAllCameras(g_zef, set, 2)).size() == all.size() - (r ? own.size() : 0),
                "its records leave with it");
        break;
      }
      case 2: {
        const int r = Z()->RenameCameraFile(g_zef, set, name, other);
        const auto now = Files(set);
        if (r == 1) {
          Require(Holds(files, name) && !Holds(files, other), "only a held file renames, to a free name");
          Require(!Holds(now, name) && Holds(now, other) && now.size() == files.size(), "the file has its new name");
          Require(Walk(Z()->ListCamerasOfFile(g_zef, set, other, 2)) == own, "its records go with it");
        } else if (!Holds(files, name) || Holds(files, other)) {
          Require(now == files && Walk(Z()->ListAllCameras(g_zef, set, 2)) == all, "a refused rename changes nothing");
        }
        break;
      }
      case 3: {
        const int r = Z()->RenameCameraFile(g_zef, set, name, kRefused[(call >> 5) & 3]);
        Require(r == 0 && Files(set) == files, "a name with a separator or none is refused");
        Require(Z()->AddCameraFile(g_zef, set, kRefused[(call >> 5) & 3]) == 0 && Files(set) == files,
                "a refused name is not added");
        break;
      }
      case 4: {
        const int r = Z()->AddCamera(g_zef, set, name, u"새 카메라", u"t", call, 1, kX + call, kY - call, 0, 0);
        const size_t n = Walk(Z()->ListCamerasOfFile(g_zef, set, name, 2)).size();
        Require(r != 1 || n == own.size() + 1, "an added record is listed");
        Require(r == 1 || n == own.size(), "a refused record is not");
        break;
      }
      case 5: {
        const uint32_t id = FirstId(Z()->ListCamerasOfFile(g_zef, set, name, 0));
        const int r = Z()->DeleteCamera(g_zef, set, name, static_cast<int32_t>(id));
        const size_t n = Walk(Z()->ListCamerasOfFile(g_zef, set, name, 2)).size();
        Require(r != 1 || n + 1 == own.size(), "a deleted record leaves");
        Require(r == 1 || n == own.size(), "a refused delete keeps the records");
        break;
      }
      case 6:
        Z()->SaveCameraFile(g_zef, set, name);
        Require(Walk(Z()->ListAllCameras(g_zef, set, 2)) == all, "a save keeps the records");
        break;
      default: {
        const uint32_t version = Z()->GetCameraFileVersion(g_zef, set, name);
        Z()->GetCameraFileDate(g_zef, set, name);
        Require(Holds(files, name) || version == 0, "a file outside the set has no version");
        Require(Files(set) == files, "reading a version changes nothing");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpMemoryRoot("camerafuzz");
  g_module = contentfuzz::LoadModule("ZEF", u"\\Tovira\\ZEF.dll");
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  contentfuzz::MakeFolders("UserData/Camera");
  g_folder = contentfuzz::Native("UserData/Camera");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  if (inputSize == 0) return 0;
  const size_t calls = std::min<size_t>(input[0] & 15, inputSize - 1);
  const int further = (input[0] >> 4) & 3;
  const uint8_t* data = input + 1 + calls;
  const size_t size = inputSize - 1 - calls;
  ClearFolder();
  if (!contentfuzz::WriteFile(g_folder + "/기본.ucf", data, size)) return 0;
  for (int n = 1; n <= further; ++n) {
    std::vector<uint8_t> copy(data, data + size);
    if (static_cast<size_t>(n) < copy.size()) copy[n] ^= 0xFF;
    if (!contentfuzz::WriteFile(g_folder + "/f" + std::to_string(n) + ".ucf", copy.data(), copy.size())) return 0;
  }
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
  RunCalls(set, input + 1, calls);
  for (const std::u16string& name : Files(set)) Z()->SaveCameraFile(g_zef, set, name.c_str());
  std::vector<std::string> before = Walk(Z()->ListAllCameras(g_zef, set, 2));
  std::sort(before.begin(), before.end());
  Z()->CloseCameraSet(g_zef, set);

  set = Z()->OpenCameraSet(g_zef, kFolder);
  Require(set != nullptr, "the set opens again");
  // Records of several files may share an id: their order follows the files', which a
  // reopen takes from the folder.
  std::vector<std::string> after = Walk(Z()->ListAllCameras(g_zef, set, 2));
  std::sort(after.begin(), after.end());
  Require(after == before, "a reopened set shows what was saved");
  Z()->CloseCameraSet(g_zef, set);
  return 0;
}
