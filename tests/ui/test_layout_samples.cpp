// The shipped skins: both sizes load, every page shows, and the portrait archive
// replaces the landscape one by Reload keeping texts that screens set.
#include <filesystem>

#include "base/mFile.h"
#include "tests/ui/LayoutFixture.h"

namespace {
// Widens the name one char at a time, which is right only for ASCII names such as these.
std::u16string Device(const std::string& name) { return u"\\Data\\" + std::u16string(name.begin(), name.end()); }
}  // namespace

class SampleTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    for (const char* n : {"ToviraR61.skn", "ToviraR62.skn"}) {
      const std::string from = std::string(TOVIRA_DATA_DIR) + "/" + n;
      // A skip in SetUp also keeps the test body from running, so a build without the sample skins
      // reports a skip, not a failure.
      if (!std::filesystem::exists(from)) GTEST_SKIP() << "sample skins are not built";
      ASSERT_TRUE(env_.AddData({n}, DeviceTree::Mode::kCopy));
    }
  }
};

TEST_F(SampleTest, EveryPageOfBothSizesShows) {
  for (auto [name, w, h] : {std::tuple{"ToviraR61.skn", 800, 480}, std::tuple{"ToviraR62.skn", 480, 800}}) {
    // Each skin gets a frame of its own size, so the second is a first load and not a reload over
    // the landscape one.
    MakeFrame(w, h);
    ASSERT_EQ(frame_->LoadSkin(Device(name).c_str()), 1) << name;
    ASSERT_NE(doc().FindPage(u"System"), nullptr);
    for (uint32_t i = 0; i < doc().pageCount; ++i) EXPECT_EQ(doc().ShowPage(doc().pages[i]->name), 1) << name;
    ImageEntry* star = doc().FindImage(u"icon_star_s");
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->frameCount, 3);
    EXPECT_NE(doc().FindImage(u"icon_loading"), nullptr);
    ImageEntry* profile = doc().FindImage(u"image_resource_profile");
    ASSERT_NE(profile, nullptr);
    uint8_t* pixels = nullptr;
    BITMAPINFOHEADER header{};
    EXPECT_EQ(doc().GetJpegImage(profile->name, doc().DirectoryImageOffset(profile), profile->size, &pixels, &header),
              1);
    for (uint32_t id = 0; id <= 6; ++id) EXPECT_NE(doc().GetText(id), nullptr) << id;
  }
}

TEST_F(SampleTest, PortraitReloadKeepsScreenTexts) {
  ASSERT_EQ(frame_->LoadSkin(Device("ToviraR61.skn").c_str()), 1);
  ASSERT_EQ(doc().ShowPage(u"System"), 1);
  // Kept to compare after the reload: the widget must be the same object, since screens may hold
  // such pointers.
  CWidget* text = doc().GetWidget(u"System", 0, 1);
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(doc().SetWidgetText(u"System", 0, 1, u"message set by a screen"), 1);
  RECT before;
  text->GetRect(&before);
  mFile* portrait = mFile::Open(Device("ToviraR62.skn").c_str(), MFILE_READ_ONLY);
  ASSERT_NE(portrait, nullptr);
  // The document gets the new window size before Reload, and the page is expected to be 480 wide
  // afterwards.
  doc().windowWidth = 480;
  doc().windowHeight = 800;
  // An answer of 1 also shows that the two sample skins agree in structure; a mismatch in pages,
  // layers, widgets or images would give 0.
  ASSERT_EQ(doc().Reload(portrait), 1);
  EXPECT_EQ(doc().GetWidget(u"System", 0, 1), text);
  EXPECT_EQ(std::u16string(text->GetTextPointer()), u"message set by a screen");
  EXPECT_EQ(doc().FindPage(u"System")->width, 480);
  EXPECT_EQ(doc().header.designHeight, 800);
  // After the reload the document reads from the portrait archive, which this test opened and must
  // close itself. The frame goes first so that nothing still uses the file when it closes.
  frame_.reset();
  mFile::Close(portrait);
}
