// The image picker in-process on the sample skin, over the recording screen: folders
// first and ".jpg" files (any case) after, each sorted without regard to case; the
// root without a way up; folders opened and left; a chosen picture handed to the
// screen below unless it is smaller than 64 x 58; previous and next over the files.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ceplat/Text.h"
#include "screens/SelectImage.h"
#include "tests/screens/PhotoFiles.h"
#include "tests/screens/ScreenFixture.h"
#include "ui/ListLayer.h"

namespace {

constexpr char16_t kPage[] = u"SelectImage";

TEST(ImageEntries, CompareLowerCasedByCodeUnits) {
  struct Case {
    std::u16string a, b;
    bool less;
  } cases[] =
      {
          {u"a.jpg", u"B.JPG", true},  {u"B.JPG", u"a.jpg", false}, {u"B.JPG", u"b.jpg", false},
          {u"b.jpg", u"B.JPG", false}, {u"x", u"x.Jpg", true},      {u"Z", u"a", false},
          {u"_", u"a", true},  // '_' (0x5F) before 'a', though after 'A'
          {u"가", u"z", false},
      };
  for (const Case& c : cases) {
    SCOPED_TRACE(ceplat::ToUtf8(c.a) + " / " + ceplat::ToUtf8(c.b));
    ImageFileEntry a, b;
    a.name = c.a;
    b.name = c.b;
    EXPECT_EQ(CompareImageEntries(a, b), c.less);
  }
}

class SelectImageTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    env_.WriteFile("Pics/a.jpg", photofiles::JpegBytes(1000, 500));
    env_.WriteFile("Pics/B.JPG", photofiles::JpegBytes(63, 58));
    env_.WriteFile("Pics/x.Jpg", photofiles::JpegBytes(64, 58));
    env_.WriteFile("Pics/c.jpeg", photofiles::JpegBytes(100, 100));
    env_.WriteFile("Pics/notes.txt", "text");
    env_.WriteFile("Pics/sub/inner.jpg", photofiles::JpegBytes(80, 60));
  }
  void OpenAt(const char16_t* folder) {
    // The platform's own folders at the root, as a device tree with its settings has them.
    env_.WriteFile("dev/COM5", "");
    env_.WriteFile("registry/HKEY_LOCAL_MACHINE/SOFTWARE/Quellant/Network.reg", "InterfaceFile=sz:\\net\\if.txt\n");
    env_.WriteFile("net/if.txt", "1 6 5\n");
    Open(29, folder);
    ASSERT_NE(Screen(), nullptr);
  }
  SelectImage* Screen() { return dynamic_cast<SelectImage*>(Top()); }
  CListLayer* List() { return dynamic_cast<CListLayer*>(g_LayoutDocument.GetLayer(kPage, 0)); }
  std::vector<std::u16string> Rows() {
    std::vector<std::u16string> rows;
    CListLayer* list = List();
    for (int32_t i = 0; list && i < list->GetStoredCount(); ++i) {
      char16_t text[300];
      if (list->GetItemText(i, text, 300)) rows.emplace_back(text);
    }
    return rows;
  }
  std::vector<int> Frames() {
    std::vector<int> frames;
    for (int32_t i = 0; i < List()->GetStoredCount(); ++i) frames.push_back(List()->GetItem(i)->IconFrame);
    return frames;
  }
  bool Enabled(uint32_t layer, uint32_t index) { return Widget(kPage, layer, index)->IsEnabled() != 0; }
  bool Shown(uint32_t layer, uint32_t index) { return Widget(kPage, layer, index)->IsVisible() != 0; }
  // Taps row `row` of the list (the rows shown from the first).
  void TapRow(int row) { Tap(kPage, 0, static_cast<uint32_t>(row * 2)); }
};

TEST_F(SelectImageTest, FoldersThenJpegFilesSortedWithTheWayUpFirst) {
  OpenAt(u"\\Pics");
  EXPECT_EQ(Screen()->currentFolder, u"\\Pics\\");
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"상위폴더", u"sub", u"a.jpg", u"B.JPG", u"x.Jpg"}));
  EXPECT_EQ(Frames(), (std::vector<int>{0, 1, 2, 2, 2}));
  EXPECT_EQ(List()->ItemCount, 5);
  EXPECT_EQ(Text(kPage, 1, 0), u"Pics");
  EXPECT_EQ(Text(kPage, 1, 4), u"이미지 파일 이름");
  EXPECT_EQ(Screen()->depth, 1);
  EXPECT_EQ(Screen()->parentFolder, u"\\");

  // Into "sub" and back up.
  TapRow(1);
  EXPECT_EQ(Screen()->currentFolder, u"\\Pics\\sub\\");
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"상위폴더", u"inner.jpg"}));
  EXPECT_EQ(Text(kPage, 1, 0), u"sub");
  TapRow(0);
  EXPECT_EQ(Screen()->currentFolder, u"\\Pics\\");
  EXPECT_EQ(Rows().size(), 5u);
  TapRow(0);
  EXPECT_EQ(Screen()->currentFolder, u"\\");
}

TEST_F(SelectImageTest, RootHasNoWayUpAndIsTitledRoot) {
  OpenAt(u"\\");
  const std::vector<std::u16string> rows = Rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(std::count(rows.begin(), rows.end(), u"상위폴더"), 0);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), u"Pics"), 1);
  EXPECT_EQ(Text(kPage, 1, 0), u"Root");
  EXPECT_EQ(Screen()->depth, 0);
  // The platform's own folders (its devices, its registry, the folder of the network
  // table its settings name) are no user's folders: the root leaves them out, as a
  // device would; a folder of the same name further down is listed.
  for (const char16_t* own : {u"dev", u"registry", u"net"}) {
    SCOPED_TRACE(ceplat::ToUtf8(own));
    EXPECT_EQ(std::count(rows.begin(), rows.end(), own), 0);
  }
  Tap(kPage, 1, 1);
  Pump();
  env_.WriteFile("Pics/dev/d.jpg", photofiles::JpegBytes(80, 60));
  OpenAt(u"\\Pics\\");
  const std::vector<std::u16string> inPics = Rows();
  EXPECT_EQ(std::count(inPics.begin(), inPics.end(), u"dev"), 1);
  // No start folder at all starts at the root too.
  Tap(kPage, 1, 1);
  Pump();
  Open(29, nullptr);
  ASSERT_NE(Screen(), nullptr);
  EXPECT_EQ(Screen()->currentFolder, u"\\");
}

TEST_F(SelectImageTest, OddNamesAndUnlistableFolders) {
  // A name with '%' is listed and chosen by its own path; a 255-byte name whose path
  // no device path can hold is left out; a folder that cannot be listed (a link to
  // itself) shows only the way up.
  env_.WriteFile("Pics/odd/100%s%d.jpg", photofiles::JpegBytes(80, 60));
  env_.WriteFile("Pics/odd/" + std::string(251, 'n') + ".jpg", photofiles::JpegBytes(80, 60));
  ASSERT_EQ(symlink("loop", env_.Native("Pics/odd/loop").c_str()), 0);
  OpenAt(u"\\Pics\\odd\\");
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"상위폴더", u"100%s%d.jpg"}));
  TapRow(1);
  EXPECT_EQ(Screen()->selectedPath, u"\\Pics\\odd\\100%s%d.jpg");
  EXPECT_FALSE(Shown(2, 2));

  Screen()->currentFolder = u"\\Pics\\odd\\loop\\";
  Screen()->FreeList();
  Screen()->FillList();
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"상위폴더"}));
  TapRow(0);
  EXPECT_EQ(Screen()->currentFolder, u"\\Pics\\odd\\");
}

TEST_F(SelectImageTest, PreviousAndNextStepOverTheFiles) {
  OpenAt(u"\\Pics\\");
  EXPECT_FALSE(Enabled(2, 4));
  EXPECT_FALSE(Enabled(2, 5));
  TapRow(3);  // B.JPG
  EXPECT_EQ(Text(kPage, 1, 4), u"B.JPG");
  EXPECT_EQ(Screen()->selectedRow, 3);
  EXPECT_TRUE(Enabled(2, 4));
  EXPECT_TRUE(Enabled(2, 5));
  Tap(kPage, 2, 5);
  EXPECT_EQ(Screen()->selectedPath, u"\\Pics\\x.Jpg");
  EXPECT_EQ(Text(kPage, 1, 4), u"x.Jpg");
  EXPECT_FALSE(Enabled(2, 5));
  Tap(kPage, 2, 4);
  Tap(kPage, 2, 4);
  EXPECT_EQ(Screen()->selectedPath, u"\\Pics\\a.jpg");
  EXPECT_FALSE(Enabled(2, 4));  // "sub" is before it
  EXPECT_FALSE(Shown(2, 2));    // the preview stands
}

TEST_F(SelectImageTest, ChoosingHandsThePathBelowUnlessThePictureIsTooSmall) {
  OpenAt(u"\\Pics\\");
  TapRow(3);  // B.JPG, 63 x 58
  Tap(kPage, 1, 3);
  Pump();
  ASSERT_EQ(Top(), Screen());
  CWidget* text = g_LayoutDocument.GetWidget(u"System", 0, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text->GetTextPointer()),
            u"선택하신 이미지의 사이즈가\n너무 작습니다.\n64x58 (가로x세로) 이상의\n이미지를 선택해 주십시오.");
  Screen()->OnPopupButton(0, 0);
  EXPECT_TRUE(recorder_->kinds.empty());

  TapRow(4);  // x.Jpg, 64 x 58: just large enough
  Tap(kPage, 2, 3);
  Pump();
  EXPECT_EQ(Top(), recorder_);
  ASSERT_EQ(recorder_->kinds.size(), 1u);
  EXPECT_EQ(recorder_->kinds[0], ScreenResult::kPicturePath);
  EXPECT_EQ(recorder_->texts[0], u"\\Pics\\x.Jpg");

  // Without a choice, and by cancel, nothing is handed.
  OpenAt(u"\\Pics\\");
  Tap(kPage, 1, 3);
  Pump();
  EXPECT_EQ(Top(), recorder_);
  OpenAt(u"\\Pics\\");
  TapRow(2);
  Tap(kPage, 1, 1);
  Pump();
  EXPECT_EQ(Top(), recorder_);
  EXPECT_EQ(recorder_->kinds.size(), 1u);
}

TEST(SelectImageSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  std::vector<AddressedWidget> widgets = {{1, 0, false}, {1, 1, false}, {1, 3, false}, {1, 4, false}, {2, 1, false},
                                          {2, 2, false}, {2, 3, false}, {2, 4, false}, {2, 5, false}};
  for (uint32_t w = 0; w < 12; ++w) widgets.push_back({0, w, false});
  ExpectBothSkinsHold(kPage, widgets);
}

}  // namespace
