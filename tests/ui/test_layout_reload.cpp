// Re-layout after a change of screen size: the archive of the new size replaces the
// old one when its structure matches; texts that screens set stay.
#include <fstream>

#include "base/mFile.h"
#include "tests/ui/LayoutFixture.h"

using skinw::Skin;

namespace {
// The same structure at two sizes: landscape 800 x 480 and portrait 480 x 800.
Skin SizedSkin(bool portrait) {
  Skin s;
  s.width = portrait ? 480 : 800;
  s.designHeight = portrait ? 800 : 480;
  // Only sizes and contents vary with the flag: the label ends at 790 or 470, the band at 400 or
  // 700. Page names, layer ids, widget types and image names must stay alike, because Reload
  // refuses an archive whose structure differs.
  skinw::Widget label = Box(10, 10, portrait ? 470 : 790, 60, 0);
  label.text = u"stored";
  skinw::Widget line = skinw::LineWidget();
  line.points = {{0, 70}, {portrait ? 480 : 800, 70}};
  skinw::Page p = OneLayerPage(u"Main", {label, line});
  p.bandBottom = portrait ? 700 : 400;
  s.pages.push_back(p);
  // The tests leave this page unshown until after the reload, so a bottom of 40 rather than 4
  // proves which archive it was read from.
  s.pages.push_back(OneLayerPage(u"Other", {Box(1, 2, 3, portrait ? 40 : 4)}));
  skinw::DirectoryImage im;
  im.name = u"icon_star_s";
  // Frame count and bitmap width grow together, so a frame stays 10 pixels wide: 30 / 3 and 40 /
  // 4.
  im.frameCount = portrait ? 4 : 3;
  im.bytes = skinw::EncodeBmp24(skinw::MakeFill({portrait ? 40 : 30, 10, 0xFF00FF00}));
  s.images.push_back(im);
  s.texts = {{0, portrait ? u"portrait" : u"landscape"}};
  return s;
}

class ReloadTest : public UiTest {
 protected:
  // Builds the skin into bytes, stores them under Data and opens the file by its device path. The
  // handle belongs to the fixture, whether or not Reload accepts it, so tests must not close it.
  mFile* Open(const Skin& s, const std::string& name) {
    std::string bytes, error;
    EXPECT_TRUE(skinw::Build(s, &bytes, &error)) << error;
    env_.WriteFile("Data/" + name, bytes);
    std::u16string path = u"\\Data\\" + std::u16string(name.begin(), name.end());
    mFile* f = mFile::Open(path.c_str(), MFILE_READ_ONLY);
    EXPECT_NE(f, nullptr);
    opened_.push_back(f);
    return f;
  }
  // The base teardown runs first, so a document that still reads from one of these archives is not
  // left with a closed file.
  void TearDown() override {
    UiTest::TearDown();
    for (mFile* f : opened_) mFile::Close(f);
  }
  std::vector<mFile*> opened_;
};
}  // namespace

TEST_F(ReloadTest, NewGeometryKeepsScreenTexts) {
  ASSERT_EQ(Load(SizedSkin(false)), 1);
  ASSERT_EQ(doc().ShowPage(u"Main"), 1);
  ASSERT_EQ(doc().SetWidgetText(u"Main", 0, 0, u"set by screen"), 1);
  CWidget* label = doc().GetWidget(u"Main", 0, 0);
  ImageEntry* entry = doc().FindImage(u"icon_star_s");
  // Copied now because Reload updates this same entry in place; reading it afterwards would give
  // only the new size.
  const uint32_t oldSize = entry->size;
  doc().windowWidth = 480;
  doc().windowHeight = 800;
  mFile* portrait = Open(SizedSkin(true), "ToviraR62.skn");
  ASSERT_EQ(doc().Reload(portrait), 1);
  EXPECT_EQ(doc().archive, portrait);
  EXPECT_EQ(doc().GetWidget(u"Main", 0, 0), label);  // the same objects
  // Both archives store "stored" for this label, so a reload that took texts from the archive
  // would show here.
  EXPECT_EQ(std::u16string(label->GetTextPointer()), u"set by screen");
  RECT r;
  label->GetRect(&r);
  EXPECT_EQ(r.right, 470);
  doc().GetWidgetRect(u"Main", 0, 1, &r);
  EXPECT_EQ(r.right, 480);
  CLayoutPage* main = doc().FindPage(u"Main");
  EXPECT_EQ(main->width, 480);
  EXPECT_EQ(main->height, 800);
  EXPECT_EQ(main->contentBand.bottom, 700);
  EXPECT_EQ(doc().FindImage(u"icon_star_s"), entry);  // widgets keep their entries
  EXPECT_EQ(entry->frameCount, 4);
  // Rows of 24-bit pixels are padded to 4 bytes: 30 pixels take 92 bytes and 40 take 120, so ten
  // rows grow from 920 to 1200 bytes.
  EXPECT_NE(entry->size, oldSize);
  EXPECT_EQ(std::u16string(doc().GetText(0)), u"portrait");
  EXPECT_NE(doc().GetBitmap(entry->name, doc().DirectoryImageOffset(entry), entry->size), nullptr);
  // The page that was not loaded reads the new archive when shown.
  ASSERT_EQ(doc().ShowPage(u"Other"), 1);
  doc().GetWidgetRect(u"Other", 0, 0, &r);
  EXPECT_EQ(r.bottom, 40);
}

// Each case makes one change to the portrait skin. Reload must then answer 0 and leave archive,
// geometry, texts and page size as they were, with nothing half applied.
TEST_F(ReloadTest, DifferentStructureChangesNothing) {
  struct Case {
    const char* what;
    std::function<void(Skin&)> change;
  } cases[] = {
      {"page name", [](Skin& s) { s.pages[1].name = u"Renamed"; }},
      {"page count", [](Skin& s) { s.pages.pop_back(); }},
      {"widget type", [](Skin& s) { s.pages[0].layers[0].widgets[1] = Box(0, 0, 1, 1); }},
      {"widget count", [](Skin& s) { s.pages[0].layers[0].widgets.push_back(Box(0, 0, 1, 1)); }},
      {"layer id", [](Skin& s) { s.pages[0].layers[0].id = 4; }},
      {"image name", [](Skin& s) { s.images[0].name = u"icon_other"; }},
      {"damaged", [](Skin& s) { s.truncate = 100; }},
  };
  for (auto& c : cases) {
    // Loading afresh gives each case the landscape state, whatever the case before it did.
    ASSERT_EQ(Load(SizedSkin(false)), 1);
    ASSERT_EQ(doc().ShowPage(u"Main"), 1);
    mFile* before = doc().archive;
    Skin other = SizedSkin(true);
    c.change(other);
    // The case label makes the file name unique, so no case overwrites an archive that an earlier
    // one still holds open until TearDown.
    EXPECT_EQ(doc().Reload(Open(other, std::string("bad_") + c.what + ".skn")), 0) << c.what;
    EXPECT_EQ(doc().archive, before);
    RECT r;
    doc().GetWidgetRect(u"Main", 0, 0, &r);
    EXPECT_EQ(r.right, 790) << c.what;
    EXPECT_EQ(std::u16string(doc().GetText(0)), u"landscape");
    EXPECT_EQ(doc().FindPage(u"Main")->width, 800);
  }
}
