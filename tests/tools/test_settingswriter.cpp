// The settings writer: the program's own ProfileStore reads back what it writes, in
// process and from the settingswriter program; bad descriptions are refused with a
// message that names the key and never shows the value.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "app/ProfileStore.h"
#include "tests/support/TestEnv.h"
#include "tools/settingswriter/SettingsWriter.h"

namespace {

// Only the last test starts this program; the others call the library in process. The directory
// comes in as a compile definition.
const std::string kWriter = std::string(TOVIRA_TESTBIN_DIR) + "/settingswriter";
// Relative to the test's private root. It has to be the very file that store.Load() reads, or the
// round trips below would see defaults instead of what was written.
const char* const kFile = "UserData/ToviraConfig.bin";

// Every test starts with the application folders in place but no settings file. The order is
// fixed: SetUp makes the folders, Write or the program fills the file, and only then does
// store.Load() read it back. `env` is declared before `store`, so it is built first and outlives
// it.
class SettingsWriter : public ::testing::Test {
 protected:
  void SetUp() override { store.CreateAppFoldersFrom(u"\\Tovira"); }
  // Writes through the library; false with the message in `error`.
  bool Write(const nlohmann::json& desc) {
    ProfileImage image;
    // The && stops at the first failure, so a refused description never reaches the disk and
    // `error` holds the message of the step that failed.
    return settings::BuildProfile(desc, &image, &error) && settings::SaveProfile(env.Native(kFile), image, &error);
  }
  TestEnv env;
  ProfileStore store;
  std::string error;
};

TEST_F(SettingsWriter, TheProgramLoadsEveryFieldWritten) {
  ASSERT_TRUE(Write(nlohmann::json::parse(R"({
    "userId": "hong.gildong", "password": "s3cret-pw!", "status": "한강 가는 중 🚗",
    "statusTime": 4294967295, "mapX": 45727812, "mapY": 13504788, "zoom": 11.5, "mapUpdate": true,
    "postDisplay": "others", "friendPosition": "hide", "followGps": true, "locationInterval": "never",
    "pictureFolder": "\\UserData\\Pictures", "date": "2009-03-14"})")))
      << error;
  struct stat st;
  ASSERT_EQ(stat(env.Native(kFile).c_str(), &st), 0);
  // Pins the size of the file on disk, so a field added, removed or resized in the image shows up
  // here.
  EXPECT_EQ(st.st_size, 1434);
  // The file holds the password in readable form, so only its owner may read or write it. The mask
  // drops the file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(store.Load(), 1);
  EXPECT_EQ(store.loginNumber, -2);       // a settings file was read
  const ProfileImage& img = store.image;  // packed: fields are read by value
  // The unary plus makes a temporary copy. EXPECT_EQ takes its arguments by reference, which must
  // not be bound to a misaligned packed field; double{} does the same job for the zoom.
  EXPECT_EQ(+img.head.zero, 0);
  EXPECT_EQ(+img.head.valid, 1);
  // Day in the low byte, month in the next, year from bit 16 up: 2009-03-14 gives 14 + 768 +
  // 131661824 = 131662606.
  EXPECT_EQ(+img.head.date, 14u + 3u * 256u + 2009u * 65536u);
  EXPECT_EQ(std::u16string(img.user.userId), u"hong.gildong");
  EXPECT_EQ(std::u16string(img.user.password), u"s3cret-pw!");
  EXPECT_EQ(std::u16string(img.user.status), u"한강 가는 중 \U0001F697");
  EXPECT_EQ(+img.user.statusTime, 4294967295u);
  EXPECT_EQ(+img.map.x, 45727812);
  EXPECT_EQ(+img.map.y, 13504788);
  EXPECT_EQ(double{img.map.zoom}, 11.5);
  EXPECT_EQ(img.map.mapUpdate, 1);
  EXPECT_EQ(img.screen.postDisplay, 2);
  EXPECT_EQ(img.screen.friendPosition, 2);
  // Switches are not all stored alike: true becomes 2 here, but 1 for mapUpdate above.
  EXPECT_EQ(img.gps.follow, 2);
  EXPECT_EQ(img.misc.locationInterval, 5);
  EXPECT_EQ(std::u16string(img.pictureFolder), u"\\UserData\\Pictures");
}

TEST_F(SettingsWriter, AnEmptyDescriptionGivesWhatANewProgramStartsWith) {
  ASSERT_TRUE(Write(nlohmann::json::object())) << error;
  ASSERT_EQ(store.Load(), 1);
  ProfileStore fresh;  // no file: defaults
  fresh.CreateAppFoldersFrom(u"\\Elsewhere");
  // Load returns 1 without a file too, so its result alone does not prove that a file was read.
  ASSERT_EQ(fresh.Load(), 1);
  // Without this copy, a midnight between the two dates would fail the byte comparison.
  fresh.image.head.date = store.image.head.date;  // today, in either
  // Compares whole images, so the unused bytes behind each text's terminator must match as well.
  EXPECT_EQ(std::memcmp(&store.image, &fresh.image, sizeof(ProfileImage)), 0);
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // The date was levelled out above, so this is the one check on the default date. tm_year counts
  // from 1900.
  EXPECT_EQ(store.image.head.date >> 16, static_cast<uint32_t>(local.tm_year + 1900));
}

TEST_F(SettingsWriter, BadValuesAreRefusedByKeyWithoutShowingThem) {
  struct Case {
    std::string json;
    bool ok;
    // Empty for accepted cases, where it is not looked at.
    const char* key;  // in the message
  };
  const std::string emoji = "\xF0\x9F\x9A\x97";  // two UTF-16 units
  std::string twentyEmoji, twentyOneEmoji;
  for (int i = 0; i < 20; ++i) twentyEmoji += emoji;
  twentyOneEmoji = twentyEmoji + emoji;
  // Most cases sit on either side of a limit. Text is measured in UTF-16 units, not bytes or
  // characters: 20 emoji are 80 bytes but 40 units and fit userId, 21 make 42 and do not; 15 emoji
  // fill the 30 units of status. 4294967296 would wrap to 0 in 32 bits, and 18446744073709551615
  // would turn into -1 as a signed 64-bit number.
  const Case cases[] = {
      {R"({"colour": "blue"})", false, "colour"},
      {R"({"userId": ")" + std::string(40, 'u') + "\"}", true, ""},
      {R"({"userId": ")" + std::string(41, 'u') + "\"}", false, "userId"},
      {R"({"status": ")" + twentyEmoji.substr(0, 15 * 4) + "\"}", true, ""},
      {R"({"userId": ")" + twentyEmoji + "\"}", true, ""},
      {R"({"userId": ")" + twentyOneEmoji + "\"}", false, "userId"},
      {R"({"password": "thirteen-char"})", false, "password"},
      {R"({"password": "hunter2\u0000"})", false, "password"},
      {R"({"password": 12345})", false, "password"},
      {R"({"status": ")" + std::string(31, 's') + "\"}", false, "status"},
      {R"({"pictureFolder": ")" + std::string(260, 'p') + "\"}", false, "pictureFolder"},
      {R"({"statusTime": -1})", false, "statusTime"},
      {R"({"statusTime": 4294967296})", false, "statusTime"},
      {R"({"statusTime": 18446744073709551615})", false, "statusTime"},
      {R"({"mapX": 43999999})", false, "mapX"},
      {R"({"mapX": 47000000, "mapY": 11000000})", true, ""},
      {R"({"mapY": 14500001})", false, "mapY"},
      {R"({"mapY": 13500000.5})", false, "mapY"},
      {R"({"zoom": 0.5})", false, "zoom"},
      {R"({"zoom": "9"})", false, "zoom"},
      {R"({"zoom": 12})", true, ""},
      {R"({"mapUpdate": 1})", false, "mapUpdate"},
      {R"({"followGps": "yes"})", false, "followGps"},
      {R"({"postDisplay": "some"})", false, "postDisplay"},
      {R"({"friendPosition": 1})", false, "friendPosition"},
      {R"({"locationInterval": "2h"})", false, "locationInterval"},
      {R"({"date": "2009-02-29"})", false, "date"},
      {R"({"date": "2008-02-29"})", true, ""},
      {R"({"date": "2009-3-14"})", false, "date"},
      {"[]", false, "object"},
  };
  for (const Case& c : cases) {
    ProfileImage image;
    // Keeps the message of an earlier case from satisfying the search for this one's key.
    error.clear();
    EXPECT_EQ(settings::BuildProfile(nlohmann::json::parse(c.json), &image, &error), c.ok) << c.json;
    if (c.ok) continue;
    EXPECT_NE(error.find(c.key), std::string::npos) << c.json << " -> " << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    EXPECT_EQ(error.find("thirteen"), std::string::npos) << error;
  }
  // Text that is no UTF-8 (the JSON reader refuses it; a description built in code does not).
  for (const char* bad : {"hunter2\xC0\xAF", "hunter2\xED\xA0\x80", "hunter2\xF0\x9F"}) {
    ProfileImage image;
    error.clear();
    // The three endings are an overlong form, an encoded surrogate and a sequence cut short; each
    // must be refused, not replaced or dropped.
    EXPECT_FALSE(settings::BuildProfile(nlohmann::json{{"password", bad}}, &image, &error)) << bad;
    EXPECT_NE(error.find("password"), std::string::npos) << error;
  }
}

TEST_F(SettingsWriter, TheProgramWritesAtomicallyAndNeverPrintsThePassword) {
  env.WriteFile("ok.json", R"({"userId": "kim", "password": "hunter2", "zoom": 7})");
  std::string out;
  ASSERT_EQ(RunProgram(kWriter + " " + env.Native("ok.json") + " -o " + env.Native(kFile), &out), 0) << out;
  EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
  ASSERT_EQ(store.Load(), 1);
  EXPECT_EQ(std::u16string(store.image.user.userId), u"kim");
  EXPECT_EQ(double{store.image.map.zoom}, 7.0);
  // Taken after the good run; the failed runs below must leave exactly these bytes.
  const std::string before = env.ReadFile(kFile);

  // A refused description, or a folder that cannot be written, leaves the old file and no
  // work file.
  env.WriteFile("bad.json", R"({"userId": "lee", "password": "hunter2", "zoom": 13})");
  // Status 1 covers a refused description as well as a failed write; 2 is kept for a wrong command
  // line. Zoom 13 is just past the accepted 12.
  EXPECT_EQ(RunProgram(kWriter + " " + env.Native("bad.json") + " -o " + env.Native(kFile), &out), 1);
  EXPECT_NE(out.find("\"zoom\""), std::string::npos) << out;
  EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
  // The description is good here, so only the absent folder can cause the failure; the program
  // does not create it.
  EXPECT_EQ(RunProgram(kWriter + " " + env.Native("ok.json") + " -o " + env.Native("UserData/missing/x.bin"), &out), 1);
  EXPECT_NE(out.find("cannot write"), std::string::npos) << out;
  EXPECT_EQ(env.ReadFile(kFile), before);
  // Counts regular files only, so subfolders do not matter, while a work file left behind would
  // make it 2.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(env.Native("UserData"))) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);

  EXPECT_EQ(RunProgram(kWriter + " " + env.Native("ok.json"), &out), 2);
  EXPECT_NE(out.find("usage"), std::string::npos);
}

}  // namespace
