// User camera files through the ZEF table: ZEF.so loaded through the module binding,
// camera files made by the content writer (sound and damaged), the set's files, record
// work, lists and searches, and save, compact, conversion and add under failing file
// steps and with the process ending after each step.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/support/DeviceTree.h"
#include "tests/zef/ZefTestSupport.h"
#include "tools/contentwriter/ContentWriter.h"

namespace {

using nlohmann::json;

constexpr char kFolder[] = "UserData/Camera";
constexpr char16_t kFolderPath[] = u"\\UserData\\Camera";
const std::string kDefault = "UserData/Camera/기본.ucf";
const std::string kUser = "UserData/Camera/사용자카메라.ucf";

// A point in Seoul and points around it (map units of 1/360000 degree).
constexpr int32_t kX = 45709200;
constexpr int32_t kY = 13518000;

uint32_t Today() {
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return static_cast<uint32_t>((local.tm_year % 100) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
}

std::string Build(const json& model) {
  std::string bytes, error;
  EXPECT_TRUE(contentwriter::Build(model, &bytes, &error)) << error;
  return bytes;
}

json Record(uint32_t id, const std::string& name, int32_t x, int32_t y, int kind = 1, int state = 0) {
  return json{{"id", id}, {"state", state}, {"name", name}, {"text", "t" + std::to_string(id)},
              {"x", x},   {"y", y},         {"kind", kind}, {"second", 7}};
}

json CameraModel(const json& records, uint32_t version = 0x20000) {
  return json{{"format", "camera"}, {"version", version}, {"date", 261001}, {"records", records}};
}

class CameraFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.ok());
    std::filesystem::create_directories(env_.Native(kFolder));
  }
  void TearDown() override {
    FaultPlan::Remove();
    Close();
  }

  ZefModule* m() { return lib_.module(); }
  const ZefOps* z() { return lib_.ops(); }
  ZefCameraSet* Open() { return set_ = z()->OpenCameraSet(m(), kFolderPath); }
  void Close() {
    if (set_ != nullptr) z()->CloseCameraSet(m(), set_);
    set_ = nullptr;
  }
  // The folder's entries, names only.
  std::set<std::string> Listing() {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(env_.Native(kFolder)))
      names.insert(e.path().filename().string());
    return names;
  }
  std::vector<std::u16string> FileNames() {
    std::vector<std::u16string> names;
    for (int i = 0; i < z()->GetCameraFileCount(m(), set_); ++i) {
      char16_t name[32];
      EXPECT_EQ(z()->GetCameraFileName(m(), set_, i, name), 1);
      names.emplace_back(name);
    }
    char16_t name[32];
    EXPECT_EQ(z()->GetCameraFileName(m(), set_, static_cast<int32_t>(names.size()), name), 0);
    return names;
  }
  // The records of a list walked with its cursor; the list is freed.
  std::vector<CameraRecord> Walk(ZefCameraList* list, std::vector<std::string>* data = nullptr) {
    std::vector<CameraRecord> out;
    EXPECT_NE(list, nullptr);
    if (list == nullptr) return out;
    const int n = z()->GetCameraListCount(m(), list);
    for (int i = 0; i < n; ++i) {
      if (i > 0) {
        EXPECT_EQ(z()->CameraListNext(m(), list), 1);
      }
      CameraRecord r;
      EXPECT_EQ(z()->GetCameraListItem(m(), list, &r), 1);
      EXPECT_EQ(r.data == nullptr, r.dataSize == 0);
      if (data != nullptr) data->push_back(Bytes(r.data, r.dataSize));
      delete[] r.data;
      r.data = nullptr;
      out.push_back(r);
    }
    EXPECT_EQ(z()->CameraListNext(m(), list), 0);  // at the last item, or empty
    z()->FreeCameraList(m(), list);
    return out;
  }
  std::vector<uint32_t> Ids(ZefCameraList* list) {
    std::vector<uint32_t> ids;
    for (const CameraRecord& r : Walk(list)) ids.push_back(r.recordId);
    return ids;
  }
  // Everything the set shows of its records, as text.
  std::string Shown() {
    std::vector<std::string> data;
    const std::vector<CameraRecord> records = Walk(z()->ListAllCameras(m(), set_, 0), &data);
    std::string text;
    for (size_t i = 0; i < records.size(); ++i) {
      const CameraRecord& r = records[i];
      text += std::to_string(r.recordId) + ":" + std::to_string(r.x) + "," + std::to_string(r.y) + ":" +
              std::to_string(r.kind) + ":" + Bytes(r.name, sizeof(r.name)) + Bytes(r.text, sizeof(r.text)) + ":" +
              data[i] + ";";
    }
    return text;
  }
  std::string ShownAfterReopen() {
    Close();
    EXPECT_NE(Open(), nullptr);
    std::string shown = Shown();
    Close();
    return shown;
  }
  int Add(const char16_t* file, const char16_t* name, int32_t x, int32_t y, int kind = 1) {
    return z()->AddCamera(m(), set_, file, name, u"text", kind, 9, x, y, 0, 0);
  }

  DeviceTree env_;
  ZefLibrary lib_{env_};
  ZefCameraSet* set_ = nullptr;
};

TEST_F(CameraFileTest, EmptyFolderGetsTwoEmptyFilesAndFilesAreAddedRenamedAndDeleted) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(FileNames(), (std::vector<std::u16string>{u"기본", u"사용자카메라"}));
  for (const std::string& file : {kDefault, kUser}) {
    const std::string bytes = env_.ReadFile(file);
    ASSERT_EQ(bytes.size(), 24u) << file;
    EXPECT_EQ(Word(bytes, 0), 0x20000u);
    EXPECT_EQ(Word(bytes, 4), Today());
    EXPECT_EQ(Word(bytes, 8), 24u);
    EXPECT_EQ(bytes.substr(12), std::string(12, '\0'));
  }
  EXPECT_EQ(z()->GetCameraFileVersion(m(), set_, u"기본"), 0x20000u);
  EXPECT_EQ(z()->GetCameraFileDate(m(), set_, u"사용자카메라"), Today());
  EXPECT_EQ(z()->GetCameraFileVersion(m(), set_, u"none"), 0u);

  // A name that exists is not opened twice; hostile names create nothing.
  EXPECT_EQ(z()->AddCameraFile(m(), set_, u"기본"), 1);
  const std::set<std::string> before = Listing();
  for (const char16_t* bad :
       {u"", u"../x", u"a/b", u"a\\b", u"c:x", u"..", u"x\u0001", u"12345678901234567890123456789012"}) {
    EXPECT_EQ(z()->AddCameraFile(m(), set_, bad), 0);
  }
  EXPECT_EQ(z()->AddCameraFile(m(), set_, nullptr), 0);
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(z()->GetCameraFileCount(m(), set_), 2);

  EXPECT_EQ(z()->AddCameraFile(m(), set_, u"drive"), 1);
  EXPECT_EQ(env_.ReadFile("UserData/Camera/drive.ucf").size(), 24u);
  EXPECT_EQ(z()->AddCameraFile(m(), set_, u"DRIVE"), 1);  // the same file: not opened twice
  EXPECT_EQ(z()->GetCameraFileCount(m(), set_), 3);
  ASSERT_EQ(Add(u"drive", u"a", kX, kY), 1);
  EXPECT_EQ(z()->RenameCameraFile(m(), set_, u"drive", u"../route"), 0);
  EXPECT_EQ(z()->RenameCameraFile(m(), set_, u"drive", u"기본"), 0);
  EXPECT_EQ(z()->RenameCameraFile(m(), set_, u"none", u"route"), 0);
  EXPECT_EQ(z()->RenameCameraFile(m(), set_, u"drive", u"route"), 1);
  EXPECT_FALSE(FileExists(env_, "UserData/Camera/drive.ucf"));
  EXPECT_EQ(FileNames(), (std::vector<std::u16string>{u"기본", u"사용자카메라", u"route"}));
  // The renamed file keeps its records and takes more.
  ASSERT_EQ(Add(u"route", u"b", kX, kY), 1);
  EXPECT_EQ(Ids(z()->ListCamerasOfFile(m(), set_, u"route", 2)), (std::vector<uint32_t>{1, 2}));

  EXPECT_EQ(z()->DeleteCameraFile(m(), set_, u"route"), 1);
  EXPECT_FALSE(FileExists(env_, "UserData/Camera/route.ucf"));
  EXPECT_EQ(z()->DeleteCameraFile(m(), set_, u"route"), 0);
  EXPECT_EQ(z()->ListCamerasOfFile(m(), set_, u"route", 0), nullptr);
  EXPECT_EQ(FileNames(), (std::vector<std::u16string>{u"기본", u"사용자카메라"}));

  // A folder that cannot hold files gives no set.
  EXPECT_EQ(z()->OpenCameraSet(m(), u"\\UserData\\Missing"), nullptr);
  EXPECT_EQ(z()->OpenCameraSet(m(), u""), nullptr);
}

TEST_F(CameraFileTest, AddDeleteSaveCompactRenumbers) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Add(u"기본", u"서울역", kX, kY), 1);
  ASSERT_EQ(Add(u"기본", u"시청", kX + 100, kY), 1);
  // The file, byte for byte, as the writer makes it.
  json first = Record(1, "서울역", kX, kY, 1);
  json second = Record(2, "시청", kX + 100, kY, 1);
  for (json* r : {&first, &second}) {
    (*r)["text"] = "text";
    (*r)["second"] = 9;
  }
  json model = CameraModel({first, second});
  model["date"] = Today();
  EXPECT_EQ(env_.ReadFile(kDefault), Build(model));

  // Deletion is queued: the list drops the record, the file keeps it until saved.
  EXPECT_EQ(z()->DeleteCamera(m(), set_, u"기본", 3), 0);
  EXPECT_EQ(z()->DeleteCamera(m(), set_, u"없음", 1), 0);
  ASSERT_EQ(z()->DeleteCamera(m(), set_, u"기본", 1), 1);
  EXPECT_EQ(z()->DeleteCamera(m(), set_, u"기본", 1), 0);
  EXPECT_EQ(Ids(z()->ListAllCameras(m(), set_, 2)), std::vector<uint32_t>{2});
  EXPECT_EQ(env_.ReadFile(kDefault), Build(model));

  ASSERT_EQ(z()->SaveCameraFile(m(), set_, u"기본"), 1);
  first["state"] = 1;
  json saved = model;
  saved["records"] = {first, second};
  EXPECT_EQ(env_.ReadFile(kDefault), Build(saved));
  EXPECT_EQ(Word(env_.ReadFile(kDefault), 16), 1u);

  ASSERT_EQ(z()->CompactCameraFile(m(), set_, u"기본"), 1);
  second["id"] = 1;
  json compacted = model;
  compacted["records"] = json::array({second});
  EXPECT_EQ(env_.ReadFile(kDefault), Build(compacted));
  EXPECT_EQ(Word(env_.ReadFile(kDefault), 20), 1u);
  EXPECT_EQ(Ids(z()->ListAllCameras(m(), set_, 2)), std::vector<uint32_t>{1});
  // Nothing deleted: compacting again changes nothing.
  EXPECT_EQ(z()->CompactCameraFile(m(), set_, u"기본"), 1);
  EXPECT_EQ(env_.ReadFile(kDefault), Build(compacted));

  // The next record continues after the last id; a reopened set shows the same.
  ASSERT_EQ(Add(u"기본", u"남대문", kX, kY + 100), 1);
  const std::string shown = Shown();
  EXPECT_EQ(ShownAfterReopen(), shown);
  Open();
  EXPECT_EQ(Ids(z()->ListAllCameras(m(), set_, 2)), (std::vector<uint32_t>{1, 2}));
}

TEST_F(CameraFileTest, ChangesAreQueuedAndSavedWithTheirData) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Add(u"기본", u"a", kX, kY), 1);
  ASSERT_EQ(Add(u"기본", u"b", kX, kY), 1);
  ASSERT_EQ(Add(u"기본", u"c", kX, kY), 1);
  const std::u16string longName = u"0123456789012345678901234567890123456789";  // 40
  const std::string data("\x01\x02\x03\x00\xff", 5);
  EXPECT_EQ(z()->UpdateCamera(m(), set_, u"기본", 9, u"x", u"y", 1, 2, kX, kY, 0, nullptr), 0);
  EXPECT_EQ(z()->UpdateCamera(m(), set_, u"기본", 2, u"x", u"y", 1, 2, 0, 0, 0, nullptr), 0);  // no grid cell
  EXPECT_EQ(z()->UpdateCamera(m(), set_, u"기본", 2, u"x", u"y", 1, 2, kX, kY, 5, nullptr), 0);
  ASSERT_EQ(z()->UpdateCamera(m(), set_, u"기본", 2, longName.c_str(), u"text of twenty chars", 4, 5, kX + 1, kY + 2,
                              static_cast<uint32_t>(data.size()), data.data()),
            1);
  ASSERT_EQ(z()->DeleteCamera(m(), set_, u"기본", 3), 1);
  const std::string before = env_.ReadFile(kDefault);

  std::vector<std::string> datas;
  std::vector<CameraRecord> shown = Walk(z()->ListAllCameras(m(), set_, 2), &datas);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(std::u16string(shown[1].name), longName.substr(0, 31));
  EXPECT_EQ(std::u16string(shown[1].text), u"text of twenty ");
  EXPECT_EQ(shown[1].kind, 4);
  EXPECT_EQ(shown[1].second, 5);
  EXPECT_EQ(datas[1], data);

  ASSERT_EQ(z()->SaveCameraFile(m(), set_, u"기본"), 1);
  const std::string after = env_.ReadFile(kDefault);
  EXPECT_NE(after, before);
  EXPECT_EQ(Word(after, 16), 2u);  // count
  // Record 2 in place of the old one, whole: 40 name characters and the data.
  const size_t at = 24 + 21 + 2 + 8;
  EXPECT_EQ(Word(after, at), 2u);
  EXPECT_EQ(static_cast<uint8_t>(after[at + 5]), 40);
  EXPECT_EQ(static_cast<uint8_t>(after[at + 6]), 20);
  EXPECT_EQ(Word(after, at + 7), data.size());
  EXPECT_EQ(after.substr(at + 11 + 120, data.size()), data);
  EXPECT_EQ(Word(after, 8), after.size());
  Close();
  ASSERT_NE(Open(), nullptr);
  datas.clear();
  shown = Walk(z()->ListAllCameras(m(), set_, 2), &datas);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].x, kX + 1);
  EXPECT_EQ(datas[1], data);
}

TEST_F(CameraFileTest, ListsAndSearches) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(z()->AddCameraFile(m(), set_, u"second"), 1);
  // Near the centre: 24 m east, 300 m north, 463 m east; a corner point inside the box
  // but 684 m away; one far off; and one in the second file.
  ASSERT_EQ(Add(u"기본", u"나비", kX + 1900, kY, 1), 1);        // 1: 463 m
  ASSERT_EQ(Add(u"기본", u"가나다", kX + 100, kY, 1), 1);       // 2: 24 m
  ASSERT_EQ(Add(u"기본", u"강남", kX, kY + 1000, 2), 1);        // 3: 300 m
  ASSERT_EQ(Add(u"기본", u"ABC", kX + 2000, kY + 1600, 3), 1);  // 4: 684 m
  ASSERT_EQ(Add(u"기본", u"가로등", kX + 50000, kY, 1), 1);     // 5: far
  ASSERT_EQ(Add(u"second", u"가", kX - 10, kY - 10, 2), 1);     // 1 of the second file
  EXPECT_EQ(Add(u"기본", u"outside", 100, 100), 0);             // no grid cell
  EXPECT_EQ(Add(u"없음", u"x", kX, kY), 0);
  const std::u16string tooLong(256, u'x');
  EXPECT_EQ(Add(u"기본", tooLong.c_str(), kX, kY), 0);
  EXPECT_EQ(Add(u"기본", tooLong.substr(1).c_str(), kX, kY), 1);  // 255 characters

  // Radius 500 m: filter 0 keeps every record of the covered cells, also the one 684 m
  // off; filter 1 only those within 500 m, with their distances, nearest first.
  std::vector<CameraRecord> all = Walk(z()->FindCamerasAround(m(), set_, kX, kY, 500, 0));
  std::multiset<std::u16string> names;
  for (const CameraRecord& r : all) {
    names.insert(r.name);
    EXPECT_EQ(r.distance, 0);
  }
  EXPECT_EQ(names.count(u"ABC"), 1u);
  EXPECT_EQ(names.count(u"가로등"), 0u);
  std::vector<CameraRecord> near = Walk(z()->FindCamerasAround(m(), set_, kX, kY, 500, 1));
  std::vector<std::pair<std::u16string, int>> got;
  for (const CameraRecord& r : near) got.emplace_back(r.name, r.distance);
  EXPECT_EQ(got, (std::vector<std::pair<std::u16string, int>>{
                     {tooLong.substr(0, 31), 0}, {u"가", 3}, {u"가나다", 24}, {u"강남", 300}, {u"나비", 463}}));
  EXPECT_EQ(Walk(z()->FindCamerasAround(m(), set_, kX, kY, -1, 1)).size(), 0u);

  // Rectangle: left, top, right, bottom.
  std::set<std::u16string> inRect;
  for (const CameraRecord& r : Walk(z()->FindCamerasInRect(m(), set_, kX - 5, kY + 1100, kX + 150, kY - 5)))
    inRect.insert(r.name);
  EXPECT_EQ(inRect, (std::set<std::u16string>{u"가나다", u"강남", tooLong.substr(0, 31)}));

  // Names: an initial consonant matches every syllable that begins with it.
  auto byName = [&](const char16_t* keyword, int order, int kind) {
    std::vector<std::u16string> out;
    for (const CameraRecord& r : Walk(z()->FindCamerasByName(m(), set_, keyword, order, kind))) out.push_back(r.name);
    return out;
  };
  EXPECT_EQ(byName(u"\u1100", 1, 255), (std::vector<std::u16string>{u"가", u"가나다", u"가로등", u"강남"}));
  EXPECT_EQ(byName(u"\u1100", 1, 1), (std::vector<std::u16string>{u"가나다", u"가로등"}));
  EXPECT_EQ(byName(u"\u1100", 2, 255), (std::vector<std::u16string>{u"가", u"가나다", u"강남", u"가로등"}));
  EXPECT_EQ(byName(u"가나", 0, 255), (std::vector<std::u16string>{u"가나다"}));
  EXPECT_EQ(byName(u"가나다라", 0, 255), (std::vector<std::u16string>{}));

  EXPECT_EQ(Ids(z()->ListCamerasByKind(m(), set_, 2, 0)), (std::vector<uint32_t>{3, 1}));
  EXPECT_EQ(Ids(z()->ListCamerasOfFile(m(), set_, u"second", 0)), (std::vector<uint32_t>{1}));
  EXPECT_EQ(Ids(z()->ListAllCameras(m(), set_, 0)), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 1}));

  // The cursor: previous at 0 and next at the end give 0 and keep it; the item copy
  // past a freed list is never read.
  ZefCameraList* list = z()->ListAllCameras(m(), set_, 2);
  EXPECT_EQ(z()->CameraListPrevious(m(), list), 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(z()->CameraListNext(m(), list), 1);
  EXPECT_EQ(z()->CameraListNext(m(), list), 0);
  CameraRecord r;
  EXPECT_EQ(z()->GetCameraListItem(m(), list, &r), 1);
  EXPECT_EQ(r.recordId, 6u);
  EXPECT_EQ(z()->CameraListPrevious(m(), list), 1);
  z()->FreeCameraList(m(), list);
  ZefCameraList* empty = z()->FindCamerasByName(m(), set_, u"zzz", 0, 255);
  EXPECT_EQ(z()->GetCameraListCount(m(), empty), 0);
  EXPECT_EQ(z()->GetCameraListItem(m(), empty, &r), 0);
  EXPECT_EQ(z()->CameraListNext(m(), empty), 0);
  EXPECT_EQ(z()->CameraListPrevious(m(), empty), 0);
  z()->FreeCameraList(m(), empty);
}

TEST_F(CameraFileTest, TheThousandAndFirstRecordIsRefused) {
  json records = json::array();
  for (uint32_t i = 1; i <= 1000; ++i) records.push_back(Record(i, "r" + std::to_string(i), kX, kY));
  const std::string full = Build(CameraModel(records));
  env_.WriteFile(kDefault, full);
  ASSERT_NE(Open(), nullptr);
  ZefCameraList* list = z()->ListCamerasOfFile(m(), set_, u"기본", 0);
  EXPECT_EQ(z()->GetCameraListCount(m(), list), 1000);
  z()->FreeCameraList(m(), list);
  EXPECT_EQ(Add(u"기본", u"one more", kX, kY), 0);
  EXPECT_EQ(env_.ReadFile(kDefault), full);
  // Once one is deleted and saved there is room again.
  ASSERT_EQ(z()->DeleteCamera(m(), set_, u"기본", 500), 1);
  ASSERT_EQ(z()->SaveCameraFile(m(), set_, u"기본"), 1);
  EXPECT_EQ(Add(u"기본", u"one more", kX, kY), 1);
  EXPECT_EQ(Word(env_.ReadFile(kDefault), 20), 1001u);
}

TEST_F(CameraFileTest, OlderFilesAreConvertedKeepingTheirIds) {
  json records = {Record(5, "하나", kX, kY, 3), Record(7, "지운것", kX, kY, 3, 1), Record(9, "둘", kX + 10, kY, 4),
                  Record(11, "격자 밖", 5, 5, 4)};
  env_.WriteFile(kDefault, Build(CameraModel(records, 0x10000)));
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(z()->GetCameraFileVersion(m(), set_, u"기본"), 0x20000u);
  EXPECT_EQ(z()->GetCameraFileDate(m(), set_, u"기본"), Today());
  // The live records, ids kept, in the current layout; the one without a grid cell is
  // kept in the file though no list shows it.
  json expected = CameraModel({records[0], records[2], records[3]});
  expected["date"] = Today();
  EXPECT_EQ(env_.ReadFile(kDefault), Build(expected));
  EXPECT_FALSE(FileExists(env_, kDefault + "_tmp"));
  EXPECT_EQ(Ids(z()->ListAllCameras(m(), set_, 2)), (std::vector<uint32_t>{5, 9}));
  // New ids continue after the largest one.
  ASSERT_EQ(Add(u"기본", u"셋", kX, kY), 1);
  EXPECT_EQ(Ids(z()->ListAllCameras(m(), set_, 2)), (std::vector<uint32_t>{5, 9, 12}));
}

// Damaged files: a head that cannot be right is moved aside and replaced by an empty
// file; records that run past the end of the data end the reading there.
TEST_F(CameraFileTest, DamagedFiles) {
  const json two = {Record(1, "하나", kX, kY), Record(2, "둘", kX, kY)};
  json nameTooLong = two;
  nameTooLong[1]["nameLength"] = 200;
  json dataTooLong = two;
  dataTooLong[1]["dataLength"] = 0xFFFFFFFFu;
  json textTooLong = two;
  textTooLong[1]["textLength"] = 255;
  std::string olderHead = Build(CameraModel(two));
  olderHead[2] = 1;  // version 0x10000 over records of the current layout
  constexpr size_t kAny = ~size_t{0};
  struct Case {
    const char* what;
    std::string bytes;
    bool movedAside;
    size_t shown;  // records listed, or kAny
  };
  json m1 = CameraModel(two), m2 = CameraModel(two), m3 = CameraModel(two), m4 = CameraModel(two),
       m5 = CameraModel(two);
  m1["endOfData"] = 20;
  m2["endOfData"] = Build(m2).size() + 1;
  m3["count"] = 1001;
  m4["version"] = 0x30000;
  m5["cut"] = 10;
  const std::vector<Case> cases = {
      {"end of data below 24", Build(m1), true, 0},
      {"end of data past the file", Build(m2), true, 0},
      {"count 1001", Build(m3), true, 0},
      {"unknown version", Build(m4), true, 0},
      {"shorter than its head", Build(m5), true, 0},
      {"name runs past the end", Build(CameraModel(nameTooLong)), false, 1},
      {"text runs past the end", Build(CameraModel(textTooLong)), false, 1},
      {"data length 0xFFFFFFFF", Build(CameraModel(dataTooLong)), false, 1},
      {"older head over current records", olderHead, false, kAny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Close();
    std::filesystem::remove_all(env_.Native(kFolder));
    env_.WriteFile(kDefault, c.bytes);
    ASSERT_NE(Open(), nullptr);
    const size_t shown = Walk(z()->ListCamerasOfFile(m(), set_, u"기본", 0)).size();
    if (c.shown != kAny) {
      EXPECT_EQ(shown, c.shown);
    }
    if (c.movedAside) {
      EXPECT_EQ(env_.ReadFile(kDefault + ".bad"), c.bytes);
      EXPECT_EQ(env_.ReadFile(kDefault).size(), 24u);
    } else {
      EXPECT_FALSE(FileExists(env_, kDefault + ".bad"));
    }
    // The file takes new records, and a reopened set shows them.
    ASSERT_EQ(Add(u"기본", u"new", kX, kY), 1);
    EXPECT_EQ(Walk(z()->ListCamerasOfFile(m(), set_, u"기본", 0)).size(), shown + 1);
    Close();
    ASSERT_NE(Open(), nullptr);
    EXPECT_EQ(Walk(z()->ListCamerasOfFile(m(), set_, u"기본", 0)).size(), shown + 1);
  }

  // A folder named like a camera file is not one; an empty file gets its head.
  Close();
  std::filesystem::remove_all(env_.Native(kFolder));
  std::filesystem::create_directories(env_.Native(kFolder) + "/x.UCF");
  env_.WriteFile("UserData/Camera/empty.UCF", "");
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(FileNames(), (std::vector<std::u16string>{u"empty", u"기본", u"사용자카메라"}));
  EXPECT_EQ(env_.ReadFile("UserData/Camera/empty.UCF").size(), 24u);
  EXPECT_EQ(z()->AddCameraFile(m(), set_, u"x"), 0);
}

// A damaged file may give two records one id: the work on an id reaches only the
// record it was asked for, first the one in front.
TEST_F(CameraFileTest, RecordsSharingAnIdAreChangedOneAtATime) {
  env_.WriteFile(kDefault,
                 Build(CameraModel({Record(1, "a", kX, kY), Record(1, "b", kX, kY), Record(2, "c", kX, kY)})));
  ASSERT_NE(Open(), nullptr);
  auto names = [&] {
    std::vector<std::u16string> out;
    for (const CameraRecord& r : Walk(z()->ListAllCameras(m(), set_, 0))) out.push_back(r.name);
    return out;
  };
  ASSERT_EQ(z()->UpdateCamera(m(), set_, u"기본", 1, u"changed", u"", 1, 1, kX, kY, 0, nullptr), 1);
  ASSERT_EQ(z()->SaveCameraFile(m(), set_, u"기본"), 1);
  Close();
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"changed", u"b", u"c"}));
  ASSERT_EQ(z()->DeleteCamera(m(), set_, u"기본", 1), 1);
  ASSERT_EQ(z()->DeleteCamera(m(), set_, u"기본", 1), 1);
  EXPECT_EQ(z()->DeleteCamera(m(), set_, u"기본", 1), 0);
  ASSERT_EQ(z()->SaveCameraFile(m(), set_, u"기본"), 1);
  ASSERT_EQ(z()->CompactCameraFile(m(), set_, u"기본"), 1);
  Close();
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(names(), std::vector<std::u16string>{u"c"});
  EXPECT_EQ(Ids(z()->ListAllCameras(m(), set_, 0)), std::vector<uint32_t>{1});
}

// Save, compact, conversion and add with each file step failing, and with the process
// ending after each step: the file is always the old or the new one (an add may leave
// bytes past the end of its data), and a reopened set shows the old or the new records.
class CameraFaultTest : public CameraFileTest {
 protected:
  void CheckEveryStep(const std::string& old, bool openFirst, const std::function<void()>& act,
                      bool appendOnly = false) {
    auto reset = [&] {
      Close();
      std::filesystem::remove_all(env_.Native(kFolder));
      env_.WriteFile(kDefault, old);
      env_.WriteFile(kUser, Build(CameraModel(json::array())));
    };
    reset();
    const std::string oldShown = openFirst ? ShownAfterReopen() : std::string();
    reset();
    if (openFirst) {
      ASSERT_NE(Open(), nullptr);
    }
    FaultPlan counter;
    counter.Install();
    act();
    FaultPlan::Remove();
    const int steps = counter.steps;
    const std::string fresh = env_.ReadFile(kDefault);
    ASSERT_NE(fresh, old);
    const std::string newShown = ShownAfterReopen();
    ASSERT_GT(steps, 3);

    auto check = [&](const std::string& now) {
      if (appendOnly) {
        // An add stopped before its head leaves the record past the end of the data.
        EXPECT_TRUE(now == fresh || (now.size() >= old.size() && now.substr(0, old.size()) == old))
            << "file is neither the old nor the new one";
      } else {
        EXPECT_TRUE(now == old || now == fresh) << "file is neither the old nor the new one";
      }
      const std::string shown = ShownAfterReopen();
      if (openFirst) {
        EXPECT_TRUE(shown == oldShown || shown == newShown);
      } else {
        EXPECT_EQ(shown, newShown);  // a failed conversion is done by the next open
      }
      EXPECT_FALSE(FileExists(env_, kDefault + "_tmp"));
    };
    for (int k = 1; k <= steps; ++k) {
      SCOPED_TRACE("failing step " + std::to_string(k) + " of " + std::to_string(steps));
      reset();
      if (openFirst) {
        ASSERT_NE(Open(), nullptr);
      }
      FaultPlan plan;
      plan.failAt = k;
      plan.Install();
      act();
      FaultPlan::Remove();
      check(env_.ReadFile(kDefault));
    }
    for (int k = 1; k <= steps; ++k) {
      SCOPED_TRACE("stopping after step " + std::to_string(k) + " of " + std::to_string(steps));
      reset();
      if (openFirst) {
        ASSERT_NE(Open(), nullptr);
      }
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        FaultPlan plan;
        plan.exitAfter = k;
        plan.Install();
        act();
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      check(env_.ReadFile(kDefault));
    }
  }
};

TEST_F(CameraFaultTest, SaveIsAllOrNothing) {
  const std::string old = Build(CameraModel({Record(1, "a", kX, kY), Record(2, "b", kX, kY), Record(3, "c", kX, kY)}));
  const std::string data = "data";
  CheckEveryStep(old, true, [&] {
    z()->DeleteCamera(m(), set_, u"기본", 2);
    z()->UpdateCamera(m(), set_, u"기본", 3, u"changed", u"t", 1, 2, kX, kY, 4, data.data());
    z()->SaveCameraFile(m(), set_, u"기본");
  });
}

TEST_F(CameraFaultTest, CompactIsAllOrNothing) {
  const std::string old = Build(CameraModel(
      {Record(1, "a", kX, kY, 1, 1), Record(2, "b", kX, kY), Record(3, "c", kX, kY, 1, 1), Record(4, "d", kX, kY)}));
  CheckEveryStep(old, true, [&] { z()->CompactCameraFile(m(), set_, u"기본"); });
}

TEST_F(CameraFaultTest, ConversionIsAllOrNothing) {
  const std::string old = Build(CameraModel({Record(3, "a", kX, kY), Record(8, "b", kX, kY)}, 0x10000));
  CheckEveryStep(old, false, [&] {
    Open();
    Close();
  });
}

TEST_F(CameraFaultTest, AddLeavesTheOldOrTheNewRecords) {
  const std::string old = Build(CameraModel(json::array({Record(1, "a", kX, kY)})));
  CheckEveryStep(
      old, true, [&] { Add(u"기본", u"b", kX, kY); }, true);
}

}  // namespace
