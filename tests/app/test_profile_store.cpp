// The settings file: defaults, the size and validity rules, clamped centres, and a save
// that never leaves a torn file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "app/ProfileStore.h"
#include "ceplat/Fault.h"
#include "ceplat/Text.h"
#include "tests/support/TestConsole.h"
#include "tests/support/TestEnv.h"

namespace {

// Checks the settings file through real files in a test directory: what Load accepts, repairs or
// rejects, and what Save leaves on disk. Sample gives a valid image with marked bytes, Write puts
// it in place as the settings file, and the tests compare the loaded image or the saved bytes with
// it. The folders are created before Load or Save is called. The last test makes single file steps
// fail, or ends a child process in the middle of a save, to show that the old file survives.
class Profile : public ::testing::Test {
 protected:
  void SetUp() override { store_.CreateAppFoldersFrom(u"\\Tovira"); }
  bool Exists(const std::string& rel) {
    struct stat st;
    // A failed stat counts as absent whatever the reason, and a folder counts as existing just
    // like a file.
    return stat(env_.Native(rel).c_str(), &st) == 0;
  }
  // A valid file image with recognisable bytes everywhere.
  static ProfileImage Sample() {
    ProfileImage img;
    std::memset(&img, 0, sizeof img);
    img.head.valid = 1;
    // Values like this one and the kept bytes are nonzero so that a save which cleared them,
    // instead of carrying them over, would be noticed.
    img.head.reserved = 0xA5A5A5A5u;
    img.map.x = 45700000;
    img.map.y = 13500000;
    img.map.zoom = 11.5;
    img.map.mapUpdate = 1;
    ceplat::CopyText(img.user.userId, 41, u"hong");
    ceplat::CopyText(img.user.password, 13, u"secret12");
    img.user.statusTime = 123456;
    // The pattern runs 1, 8, 15 and so on, cut to a byte. As 7 is odd, it repeats only after 256
    // bytes, so shifted or lost bytes show up in a comparison.
    for (size_t i = 0; i < sizeof img.user.kept; ++i) img.user.kept[i] = static_cast<uint8_t>(i * 7 + 1);
    img.screen.postDisplay = 2;
    img.screen.friendPosition = 2;
    img.screen.kept[41] = 0x42;
    img.gps.kept0[0] = 9;
    img.gps.follow = 2;
    img.gps.kept3 = 8;
    img.misc.locationInterval = 5;
    img.misc.kept[0] = 0x77;
    ceplat::CopyText(img.pictureFolder, 260, u"\\UserData\\Pictures");
    return img;
  }
  void Write(const void* data, size_t n) {
    env_.WriteFile("UserData/ToviraConfig.bin", std::string(static_cast<const char*>(data), n));
  }
  TestEnv env_;
  ProfileStore store_;
};

TEST_F(Profile, MissingFileKeepsDefaultsAndFoldersAreMadePrivate) {
  for (const char* d : {"UserData", "UserData/Route", "UserData/Theme", "UserData/Memo"}) {
    struct stat st;
    ASSERT_EQ(stat(env_.Native(d).c_str(), &st), 0) << d;
    // The mask removes the file type bits and leaves the permissions, which grant access to the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
  }
  EXPECT_FALSE(Exists("Data"));  // the data folder is never made
  EXPECT_EQ(std::u16string(store_.dataFolder), u"\\Data");
  EXPECT_EQ(std::u16string(store_.userDataFolder), u"\\UserData");
  EXPECT_EQ(CreateAppFolder(u"\\UserData\\Route"), 0);  // already there

  EXPECT_EQ(store_.Load(), 1);
  // -1 is the state without a usable file; the tests below expect -2 once a file of acceptable
  // size has been read, even if its valid flag is 0.
  EXPECT_EQ(store_.loginNumber, -1);
  EXPECT_EQ(store_.sessionNumber, -1);
  EXPECT_EQ(store_.image.map.x, 45728050);
  EXPECT_EQ(store_.image.map.y, 13504710);
  EXPECT_EQ(double{store_.image.map.zoom}, 9.0);  // a packed field: read by value
  EXPECT_EQ(store_.image.screen.postDisplay, 3);
  EXPECT_EQ(store_.image.screen.friendPosition, 1);
  EXPECT_EQ(store_.image.gps.follow, 1);
  EXPECT_EQ(store_.image.misc.locationInterval, 4);
}

TEST_F(Profile, RoundTripKeepsEveryByteAndTakesTheViewOnSave) {
  ProfileImage img = Sample();
  Write(&img, sizeof img);
  ASSERT_EQ(store_.Load(), 1);
  EXPECT_EQ(store_.loginNumber, -2);
  // Comparing the whole image works because the sample's centre lies within the limits and its
  // texts are terminated, so Load has nothing to correct.
  EXPECT_EQ(std::memcmp(&store_.image, &img, sizeof img), 0);

  // No view: the loaded centre and zoom stay.
  ASSERT_EQ(store_.Save(), 1);
  std::string bytes = env_.ReadFile("UserData/ToviraConfig.bin");
  ASSERT_EQ(bytes.size(), 1434u);
  ProfileImage saved;
  std::memcpy(&saved, bytes.data(), sizeof saved);
  EXPECT_EQ(saved.map.x, 45700000);
  EXPECT_EQ(double{saved.map.zoom}, 11.5);
  EXPECT_EQ(saved.head.reserved, 0xA5A5A5A5u);
  EXPECT_EQ(std::memcmp(&saved.user, &img.user, sizeof img.user), 0);
  // One comparison covers four sections because they lie next to each other in the image. The head
  // and map are checked field by field instead, since Save writes the date and may write the view.
  EXPECT_EQ(std::memcmp(&saved.screen, &img.screen,
                        sizeof img.screen + sizeof img.gps + sizeof img.misc + sizeof img.pictureFolder),
            0);
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // The date holds the day in the low byte and the full year in the upper 16 bits, so the year
  // 2009 is stored as 2009 << 16 plus the lower parts.
  EXPECT_EQ(saved.head.date & 0xFF, static_cast<uint32_t>(local.tm_mday));
  EXPECT_EQ(saved.head.date >> 16, static_cast<uint32_t>(local.tm_year + 1900));
  struct stat st;
  ASSERT_EQ(stat(env_.Native("UserData/ToviraConfig.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // With a view its centre and zoom are stored; a view that answers nothing changes nothing.
  store_.SetViewReader([](int32_t& x, int32_t& y, double& zoom) {
    x = 45800000;
    y = 13600000;
    zoom = 7.25;
    return true;
  });
  ASSERT_EQ(store_.Save(), 1);
  bytes = env_.ReadFile("UserData/ToviraConfig.bin");
  std::memcpy(&saved, bytes.data(), sizeof saved);
  EXPECT_EQ(saved.map.x, 45800000);
  EXPECT_EQ(saved.map.y, 13600000);
  EXPECT_EQ(double{saved.map.zoom}, 7.25);
  store_.SetViewReader([](int32_t&, int32_t&, double&) { return false; });
  ASSERT_EQ(store_.Save(), 1);
  bytes = env_.ReadFile("UserData/ToviraConfig.bin");
  std::memcpy(&saved, bytes.data(), sizeof saved);
  // The centre that stays is the one stored by the previous save, not the loaded 45700000, so a
  // save with a view also updates the store's own image.
  EXPECT_EQ(saved.map.x, 45800000);
}

TEST_F(Profile, CentreLimitsAndUnterminatedTexts) {
  struct Case {
    int32_t x, y, wantX, wantY;
  } cases[] = {
      {47000001, 13504800, 45728050, 13504800},
      {47000000, 13504800, 47000000, 13504800},
      {44000000, 11000000, 44000000, 11000000},
      {43999999, 14500001, 45728050, 13504710},
  };
  // The axes are judged separately: in the first row only x falls back to its default and y stays.
  // The limit itself is accepted, as 47000000 passes and 47000001 does not.
  for (const Case& c : cases) {
    ProfileImage img = Sample();
    img.map.x = c.x;
    img.map.y = c.y;
    for (auto& u : img.user.userId) u = u'A';
    for (auto& u : img.pictureFolder) u = u'B';
    Write(&img, sizeof img);
    ProfileStore s;
    s.CreateAppFoldersFrom(u"\\Tovira");
    s.Load();
    EXPECT_EQ(s.image.map.x, c.wantX) << c.x;
    EXPECT_EQ(s.image.map.y, c.wantY) << c.y;
    // The array is filled to its last unit, so Load has to give up one character for the
    // terminator: 41 units become 40 characters, and 260 become 259.
    EXPECT_EQ(wcsnlen(s.image.user.userId, 41), 40u);
    EXPECT_EQ(wcsnlen(s.image.pictureFolder, 260), 259u);
  }
}

TEST_F(Profile, DamagedFilesFallBackToDefaults) {
  TestConsole console;
  // Sizes outside 10..10000 are moved aside (an older damaged copy is replaced).
  for (size_t size : {size_t{0}, size_t{9}, size_t{10001}}) {
    env_.WriteFile("UserData/ToviraConfig_err.bin", "old");
    // The temporary string lives until the end of this statement, long enough for Write to copy
    // its bytes.
    Write(std::string(size, '\x01').data(), size);
    ProfileStore s;
    s.CreateAppFoldersFrom(u"\\Tovira");
    EXPECT_EQ(s.Load(), 1);
    EXPECT_EQ(s.loginNumber, -1) << size;
    EXPECT_EQ(s.image.map.x, 45728050);
    EXPECT_FALSE(Exists("UserData/ToviraConfig.bin"));
    // The planted copy is 3 bytes long, which matches none of the tested sizes, so the size alone
    // proves that it was replaced.
    EXPECT_EQ(env_.ReadFile("UserData/ToviraConfig_err.bin").size(), size);
    ASSERT_EQ(s.Save(), 1);
    EXPECT_EQ(env_.ReadFile("UserData/ToviraConfig.bin").size(), 1434u);
  }

  // Valid flag 0: the file is deleted and every section keeps its default.
  ProfileImage img = Sample();
  img.head.valid = 0;
  Write(&img, sizeof img);
  // Earlier messages are dropped so that the two waits below can be met only by the load that
  // follows.
  console.Clear();
  ProfileStore s;
  s.CreateAppFoldersFrom(u"\\Tovira");
  s.Load();
  EXPECT_FALSE(Exists("UserData/ToviraConfig.bin"));
  EXPECT_EQ(s.loginNumber, -2);
  EXPECT_EQ(s.image.screen.postDisplay, 3);
  EXPECT_EQ(s.image.user.userId[0], 0);
  EXPECT_EQ(s.image.map.x, 45728050);
  EXPECT_TRUE(console.WaitForPart(u"[profile] LoadMap Read Faile!\n"));
  EXPECT_TRUE(console.WaitForPart(u"[profile] LoadMisc Read Faile!\n"));

  // A short file: the sections it holds load, the rest keep their defaults.
  img = Sample();
  // These 168 bytes hold the head, the map and the first 100 bytes of the user section. That
  // section is incomplete, so it is not used in part and the user id stays empty.
  Write(&img, 12 + 56 + 100);
  ProfileStore t;
  t.CreateAppFoldersFrom(u"\\Tovira");
  t.Load();
  EXPECT_EQ(t.image.map.x, 45700000);
  EXPECT_EQ(t.image.user.userId[0], 0);
  EXPECT_EQ(t.image.screen.postDisplay, 3);
  // The password never reaches the log.
  for (const auto& text : console.Texts()) EXPECT_EQ(text.find(u"secret12"), std::u16string::npos);
}

TEST_F(Profile, AFailedSaveKeepsTheOldFile) {
  ProfileImage img = Sample();
  Write(&img, sizeof img);
  store_.Load();
  // The new centre differs from the 45700000 on disk, so a save that did get through would fail
  // the byte comparison.
  store_.image.map.x = 46000000;
  // A failing write or rename: the work file never replaces the good one.
  for (ceplat::FileStep failing : {ceplat::FileStep::Write, ceplat::FileStep::Rename}) {
    // The hook captures nothing, and a static local can be read without a capture where the loop
    // variable could not.
    static ceplat::FileStep s_failing;
    s_failing = failing;
    // The hook is asked before a step and its false makes that step fail. It is removed again
    // before the file is checked.
    ceplat::SetFileFaultHook([](ceplat::FileStep step, void*) { return step != s_failing; }, nullptr);
    EXPECT_EQ(store_.Save(), 0);
    ceplat::SetFileFaultHook(nullptr, nullptr);
    std::string bytes = env_.ReadFile("UserData/ToviraConfig.bin");
    ASSERT_EQ(bytes.size(), sizeof img);
    EXPECT_EQ(std::memcmp(bytes.data(), &img, sizeof img), 0);
  }
  // The process killed between the work file and the rename: the old file stays whole.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ceplat::SetFileFaultHook(
        [](ceplat::FileStep step, void*) {
          // _exit ends the child at once, without running exit handlers or flushing output buffers
          // inherited from the test process.
          if (step == ceplat::FileStep::Rename) _exit(9);
          return true;
        },
        nullptr);
    store_.Save();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // 9 shows that the child got as far as the rename. A 0 would mean that Save had returned without
  // reaching it.
  EXPECT_EQ(WEXITSTATUS(status), 9);
  std::string bytes = env_.ReadFile("UserData/ToviraConfig.bin");
  ASSERT_EQ(bytes.size(), sizeof img);
  EXPECT_EQ(std::memcmp(bytes.data(), &img, sizeof img), 0);
}

}  // namespace
