// The photo screen in-process on the sample skin, over a post the test owns as the
// post editor would: pictures added at their two sizes, refused when unreadable or
// past five, deleted with the later ones moving down, PNGs converted through a
// private temporary file, the launcher asked through its handle file, and the picker
// opened from an empty slot.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/ProfileStore.h"
#include "ceplat/FileIo.h"
#include "ceplat/Text.h"
#include "include/AppMessages.h"
#include "screens/Photo.h"
#include "screens/SelectImage.h"
#include "tests/screens/PhotoFiles.h"
#include "tests/screens/ScreenFixture.h"

namespace {

// Drives the photo screen by tapping widgets and handing it picture paths, then checks the
// screen's fields, the widgets shown and the post buffer the screen edits. PhotoTest owns that
// buffer, the changed flag and the request; OpenPhoto lends them to the screen, so they have to
// outlive it. Most tests write a source picture with Jpeg, pass its path to Hand and measure the
// stored result with ExpectSizes. The profile store's picture folder and g_launcher are globals
// that carry over between steps, so they are cleared or set before they matter.
constexpr char16_t kPage[] = u"Photo";

// The side that overshoots its limit more sets the scale, and the other follows with the fraction
// dropped: 600 x 900 is held by its height, giving 600 * 348 / 900 = 232, and 2000 x 100 by its
// width, giving 23. For 465 x 400 both sides are over, and height decides: 348 * 465 / 400 = 404.
// Pictures that already fit, such as 64 x 58, are not enlarged.
TEST(PhotoSizes, LargePictureFitsInto464By348) {
  struct Case {
    int w, h, ew, eh;
  } cases[] = {
      {1000, 500, 464, 232},
      {600, 900, 232, 348},
      {400, 300, 400, 300},
      {464, 348, 464, 348},
      {2000, 100, 464, 23},
      {500, 2000, 87, 348},
      {465, 400, 348 * 465 / 400, 348},
      {64, 58, 64, 58},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    int32_t w = 0, h = 0;
    PhotoPreviewSize(c.w, c.h, &w, &h);
    EXPECT_EQ(w, c.ew);
    EXPECT_EQ(h, c.eh);
  }
  // The extension is compared without regard to case, must match to its end and needs a name
  // before the dot.
  EXPECT_TRUE(PathHasExtension(u"\\a\\b.JPG", u".jpg"));
  EXPECT_TRUE(PathHasExtension(u"x.Png", u".png"));
  EXPECT_FALSE(PathHasExtension(u".jpg", u".jpg"));
  EXPECT_FALSE(PathHasExtension(u"a.jpeg", u".jpg"));
}

// The pointers are nulled so that a second call on the same post is harmless: one test frees the
// post halfway and TearDown frees it again. The sizes and the count in the record are left as they
// were.
void FreePost(MemoRecordBuffer* post) {
  for (int i = 0; i < 5; ++i) {
    delete[] post->images[i];
    delete[] post->thumbs[i];
    post->images[i] = post->thumbs[i] = nullptr;
  }
}

// A file that cannot be opened reads as an empty string.
std::string ReadNative(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Records every message the launcher's window gets.
struct LauncherMessage {
  UINT msg;
  WPARAM w;
  LPARAM l;
};
// Global because a window procedure is a plain function with no access to the fixture. The
// launcher test clears it before each phase it counts.
std::vector<LauncherMessage> g_launcher;
// Messages below WM_USER, such as those sent while the window is created, go to the default
// handler and are not recorded, so the size of g_launcher counts application messages alone.
LRESULT RecordLauncher(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg >= WM_USER) {
    g_launcher.push_back({msg, w, l});
    return 1;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

class PhotoTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so it has to be checked
    // before its environment is used.
    if (HasFatalFailure()) return;
    std::filesystem::create_directories(env_.Native("Pictures"));
    // The store is global, so a folder left by an earlier test would otherwise decide where this
    // one starts.
    g_ProfileStore.image.pictureFolder[0] = 0;
  }
  // The base teardown runs before the buffers are freed, because an open screen still reaches
  // post_ through request_.
  void TearDown() override {
    ScreenFixture::TearDown();
    FreePost(&post_);
  }
  // An edit value of 1 opens the screen for editing and 0 for viewing. The request holds pointers
  // to members, so what the screen writes can be read straight from post_ and changed_.
  void OpenPhoto(uint8_t edit) {
    request_.post = &post_;
    request_.changed = &changed_;
    request_.editMode = edit;
    Open(7, &request_);
    ASSERT_NE(Screen(), nullptr);
  }
  // Null while another screen, such as the picker, is on top.
  Photo* Screen() { return dynamic_cast<Photo*>(Top()); }
  // Writes the file in the test's device tree and returns its device path: "a.jpg" becomes
  // "\Pictures\a.jpg".
  std::u16string Jpeg(const std::string& name, int w, int h) {
    env_.WriteFile("Pictures/" + name, photofiles::JpegBytes(w, h));
    return u"\\Pictures\\" + ceplat::FromUtf8(name);
  }
  // On layer 0, slot i has its placeholder at widget 6 + 3 * i and its image at 7 + 3 * i, so slot
  // 1 uses 9 and 10. The preview's placeholder is widget 1 and its image widget 2. A widget that
  // does not exist counts as not shown.
  bool Shown(uint32_t layer, uint32_t index) {
    CWidget* w = Widget(kPage, layer, index);
    return w && w->IsVisible();
  }
  // Despite its name, thumbs holds the larger preview picture, whose size varies with the source.
  // images holds the small slot picture, expected at 64 x 58 whatever the shape of the source.
  void ExpectSizes(int i, int tw, int th) {
    int w = 0, h = 0;
    ASSERT_TRUE(photofiles::JpegSize(post_.thumbs[i], post_.record.thumbSize[i], &w, &h));
    EXPECT_EQ(w, tw);
    EXPECT_EQ(h, th);
    ASSERT_TRUE(photofiles::JpegSize(post_.images[i], post_.record.imageSize[i], &w, &h));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 58);
  }
  // Gives an empty string when no popup is open, so one comparison covers both the text and the
  // closed state.
  std::u16string PopupText() {
    CWidget* t = g_LayoutDocument.GetWidget(u"System", 0, 1);
    return g_LayoutDocument.popupState >= 0 && t && t->GetTextPointer() ? std::u16string(t->GetTextPointer())
                                                                        : std::u16string();
  }
  // The folder may not exist before a first conversion, so a missing folder counts the same as an
  // empty one.
  bool NoTemporaryFile() {
    const std::string temp = env_.Native("UserData/Temp");
    return !std::filesystem::exists(temp) || std::filesystem::is_empty(temp);
  }
  void Hand(const std::u16string& path) { Screen()->OnResult(ScreenResult::PicturePath(path.c_str())); }

  // Value-initialised so that the picture pointers start null and FreePost can run even if no
  // picture was added.
  MemoRecordBuffer post_{};
  uint8_t changed_ = 0;
  PhotoRequest request_;
};

TEST_F(PhotoTest, PicturesTakeTheirTwoSizesAndTheirNames) {
  OpenPhoto(1);
  EXPECT_TRUE(Shown(0, 1));  // no preview yet
  Hand(Jpeg("a.jpg", 1000, 500));
  Hand(Jpeg("b.jpg", 600, 900));
  Hand(Jpeg("c.jpg", 400, 300));
  ASSERT_EQ(Screen()->pictureCount, 3);
  EXPECT_EQ(post_.record.pictureCount, 3);
  ExpectSizes(0, 464, 232);
  ExpectSizes(1, 232, 348);
  ExpectSizes(2, 400, 300);
  EXPECT_EQ(Screen()->current, 2);
  EXPECT_EQ(Text(kPage, 1, 3), u"c.jpg");
  EXPECT_FALSE(Shown(0, 1));
  // With three pictures the placeholders 6, 9 and 12 are hidden, while 15 and 18 still mark the
  // free slots.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Shown(0, 6 + 3 * i), i >= 3) << i;
  EXPECT_EQ(changed_, 1);
  // The picture folder: a leading '\\' and no trailing one.
  EXPECT_EQ(std::u16string(g_ProfileStore.image.pictureFolder), u"\\Pictures\\c.jpg");

  // A slot selects its picture; its name goes under the preview.
  Tap(kPage, 0, 7);
  EXPECT_EQ(Screen()->current, 0);
  EXPECT_EQ(Text(kPage, 1, 3), u"a.jpg");

  // Back writes the count and leaves.
  post_.record.pictureCount = 0;
  // The count in the post was just overwritten with 0, so finding 3 afterwards shows that leaving
  // stored the screen's own count again.
  Tap(kPage, 1, 1);
  Pump();
  EXPECT_EQ(Top(), recorder_);
  EXPECT_EQ(post_.record.pictureCount, 3);
}

TEST_F(PhotoTest, UnreadablePicturesAreNotAddedAndTheOthersStay) {
  OpenPhoto(1);
  Hand(Jpeg("good.jpg", 300, 200));
  ASSERT_EQ(Screen()->pictureCount, 1);
  // Comparing this pointer later shows that a refused picture neither replaces nor reallocates the
  // one already held.
  uint8_t* kept = post_.thumbs[0];
  // Adding the good picture set the flag; it is cleared so that a refusal that sets it would be
  // noticed.
  changed_ = 0;
  const std::string whole = photofiles::JpegBytes(300, 200);
  env_.WriteFile("Pictures/empty.jpg", "");
  env_.WriteFile("Pictures/x.jpg", "this is text named x.jpg");
  // Forty bytes keep the start of a real JPEG, so this file fails further in than the text file
  // does.
  env_.WriteFile("Pictures/cut.jpg", whole.substr(0, 40));
  ASSERT_TRUE(photofiles::WritePng(env_.Native("Pictures/palette.png"), 32, 32, photofiles::PngKind::kPalette));
  // A PNG header claiming 100000 x 1 pixels with no picture data after it.
  ASSERT_TRUE(photofiles::WritePng(env_.Native("Pictures/wide.png"), 100000, 1, photofiles::PngKind::kRgb));
  // The PNG signature and header chunk take 33 bytes, so cutting at 60 leaves the claimed width
  // readable.
  std::filesystem::resize_file(env_.Native("Pictures/wide.png"), 60);
  for (const char16_t* path : {u"\\Pictures\\empty.jpg", u"\\Pictures\\x.jpg", u"\\Pictures\\cut.jpg",
                               u"\\Pictures\\palette.png", u"\\Pictures\\wide.png", u"\\Pictures\\missing.jpg"}) {
    SCOPED_TRACE(ceplat::ToUtf8(path));
    Hand(path);
    EXPECT_EQ(Screen()->pictureCount, 1);
    EXPECT_EQ(post_.record.pictureCount, 1);
    EXPECT_EQ(post_.thumbs[0], kept);
    EXPECT_EQ(post_.thumbs[1], nullptr);
  }
  EXPECT_EQ(changed_, 0);
  EXPECT_TRUE(NoTemporaryFile());
}

TEST_F(PhotoTest, ASixthPictureIsRefusedWithAMessage) {
  OpenPhoto(1);
  // The widths run from 100 to 104, which lets the check below recognise the fifth picture by its
  // width and see that the 200-wide sixth did not replace it.
  for (int i = 0; i < 5; ++i) Hand(Jpeg("p" + std::to_string(i) + ".jpg", 100 + i, 80));
  ASSERT_EQ(Screen()->pictureCount, 5);
  Hand(Jpeg("six.jpg", 200, 100));
  EXPECT_EQ(Screen()->pictureCount, 5);
  EXPECT_EQ(PopupText(), u"사진은 5장까지 입력가능합니다.");
  int w = 0, h = 0;
  ASSERT_TRUE(photofiles::JpegSize(post_.thumbs[4], post_.record.thumbSize[4], &w, &h));
  EXPECT_EQ(w, 104);
  // Closes the message, so that the same text seen after the next tap must come from a new popup.
  Screen()->OnPopupButton(0, 0);
  EXPECT_EQ(PopupText(), u"");
  // Asking the launcher with five pictures shows the same message.
  Tap(kPage, 0, 3);
  EXPECT_EQ(PopupText(), u"사진은 5장까지 입력가능합니다.");
}

TEST_F(PhotoTest, DeletingPictureTwoOfFourMovesThreeAndFourDown) {
  OpenPhoto(1);
  for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) Hand(Jpeg(n, 200, 150));
  ASSERT_EQ(Screen()->pictureCount, 4);
  // The four pictures are the same size, so their buffer addresses are what tells them apart after
  // the move.
  uint8_t* images[4];
  uint32_t sizes[4];
  for (int i = 0; i < 4; ++i) {
    images[i] = post_.images[i];
    sizes[i] = post_.record.thumbSize[i];
  }
  changed_ = 0;
  Tap(kPage, 0, 10);  // slot 1
  ASSERT_EQ(Screen()->current, 1);
  Tap(kPage, 0, 4);
  EXPECT_EQ(Screen()->pictureCount, 3);
  EXPECT_EQ(post_.record.pictureCount, 3);
  // Picture 1 was selected and deleted; the selection falls back to picture 0, whose name then
  // stands under the preview.
  EXPECT_EQ(Screen()->current, 0);
  EXPECT_EQ(post_.images[0], images[0]);
  EXPECT_EQ(post_.images[1], images[2]);
  EXPECT_EQ(post_.images[2], images[3]);
  EXPECT_EQ(post_.record.thumbSize[1], sizes[2]);
  // The vacated last entry must be null: its buffer now belongs to entry 2, and a leftover pointer
  // would make FreePost delete it twice.
  EXPECT_EQ(post_.images[3], nullptr);
  EXPECT_EQ(post_.record.imageSize[3], 0u);
  EXPECT_EQ(Screen()->fileNames[1], u"c.jpg");
  EXPECT_EQ(Screen()->fileNames[2], u"d.jpg");
  EXPECT_EQ(Screen()->fileNames[3], u"");
  EXPECT_EQ(Text(kPage, 1, 3), u"a.jpg");
  EXPECT_TRUE(Shown(0, 15));  // slot 3's placeholder
  EXPECT_FALSE(Shown(0, 12));
  EXPECT_EQ(changed_, 1);
}

TEST_F(PhotoTest, PngIsStoredAsJpegWithNothingWrittenBesideIt) {
  OpenPhoto(1);
  std::filesystem::create_directories(env_.Native("TABRIX/temp"));
  ASSERT_TRUE(photofiles::WritePng(env_.Native("TABRIX/temp/blog_reply.png"), 600, 900, photofiles::PngKind::kRgba));
  // This file has the name a conversion beside the PNG would use, so overwriting it would show in
  // its contents.
  env_.WriteFile("TABRIX/temp/blog_reply.jpg", "the user's own file");

  // The conversion alone: a private file in the temporary folder.
  std::u16string made;
  ASSERT_EQ(Screen()->ConvertPngToJpeg(u"\\TABRIX\\temp\\blog_reply.png", &made), 1);
  std::string native;
  // The conversion returns a device path, which has to be turned into a native one before stat can
  // read the file's mode.
  ASSERT_TRUE(ceplat::ResolvePath(made, native));
  EXPECT_EQ(std::filesystem::path(native).parent_path(), std::filesystem::path(env_.Native("UserData/Temp")));
  struct stat st {};
  ASSERT_EQ(stat(native.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A direct caller of the conversion owns the file it made. Left in place, it would fail the
  // temporary folder check at the end.
  DeleteFileW(made.c_str());
  EXPECT_EQ(Screen()->ConvertPngToJpeg(u"\\Pictures\\a.jpg", &made), 0);

  Hand(u"\\TABRIX\\temp\\blog_reply.png");
  ASSERT_EQ(Screen()->pictureCount, 1);
  ExpectSizes(0, 232, 348);
  // The stored name takes the extension of the stored format, while the picture folder checked
  // below keeps the path of the PNG that was chosen.
  EXPECT_EQ(Screen()->fileNames[0], u"blog_reply.jpg");
  EXPECT_EQ(ReadNative(env_.Native("TABRIX/temp/blog_reply.jpg")), "the user's own file");
  // Two entries, the PNG and the user's JPEG, mean that nothing was added to the source folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env_.Native("TABRIX/temp")),
                          std::filesystem::directory_iterator()),
            2);
  EXPECT_TRUE(NoTemporaryFile());
  EXPECT_EQ(std::u16string(g_ProfileStore.image.pictureFolder), u"\\TABRIX\\temp\\blog_reply.png");
}

TEST_F(PhotoTest, LauncherIsAskedForAPictureOrAMemoInEditModeOnly) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = RecordLauncher;
  wc.lpszClassName = u"PhotoTestLauncher";
  RegisterClassW(&wc);
  HWND launcher =
      CreateWindowExW(0, u"PhotoTestLauncher", u"Launcher", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(launcher, nullptr);
  // Both windows are published before their numbers are read: the launcher's goes into the handle
  // file, the frame's is expected back in each message.
  ASSERT_TRUE(ceplat::PublishWindow(launcher));
  ASSERT_TRUE(ceplat::PublishWindow(frame_->hwnd));
  env_.WriteFile("tabrix/temp/launcher_handle", std::to_string(ceplat::PublishedHandleNumber(launcher)) + "\n");
  const LPARAM frameNumber = static_cast<LPARAM>(ceplat::PublishedHandleNumber(frame_->hwnd));
  g_launcher.clear();

  OpenPhoto(1);
  // Widgets 0, 1 and 3 ask for a picture and 20 for a memo, so the order of taps fixes which
  // recorded message is which.
  for (uint32_t widget : {0u, 1u, 3u, 20u}) Tap(kPage, 0, widget);
  ASSERT_EQ(g_launcher.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_launcher[i].msg, static_cast<UINT>(WM_USER + 2));
    EXPECT_EQ(g_launcher[i].w, 1030u);
    EXPECT_EQ(g_launcher[i].l, frameNumber);
  }
  EXPECT_EQ(g_launcher[3].msg, static_cast<UINT>(WM_USER + 4));
  EXPECT_EQ(g_launcher[3].w, 4u);
  EXPECT_EQ(g_launcher[3].l, frameNumber);

  // A viewer asks for nothing: its buttons are disabled and taps do nothing.
  Tap(kPage, 1, 1);
  Pump();
  // Dropped here so that the final check sees just what the viewer sends.
  g_launcher.clear();
  OpenPhoto(0);
  EXPECT_FALSE(Widget(kPage, 0, 3)->IsEnabled());
  EXPECT_FALSE(Widget(kPage, 0, 4)->IsEnabled());
  EXPECT_FALSE(Widget(kPage, 0, 20)->IsEnabled());
  EXPECT_EQ(Text(kPage, 0, 3), u"사진 찾기");
  EXPECT_EQ(Text(kPage, 0, 20), u"메모 찾기");
  for (uint32_t widget : {0u, 1u}) Tap(kPage, 0, widget);
  // Calls the command handler directly, past the disabled buttons, to show that the handler
  // refuses a viewer by itself.
  Screen()->OnCommand(0, 3, 0, 0);
  Screen()->OnCommand(0, 20, 0, 0);
  EXPECT_TRUE(g_launcher.empty());
  // Nor is a picture handed to a viewer added.
  Hand(Jpeg("a.jpg", 200, 100));
  EXPECT_EQ(Screen()->pictureCount, 0);
  DestroyWindow(launcher);
}

TEST_F(PhotoTest, PostPicturesAreShownCutToTheirSlotsAndHugeOnesAreNotDecoded) {
  // Copies the bytes into an array allocated with new[], which post_ then owns and FreePost
  // releases with delete[].
  auto own = [](const std::string& bytes, uint8_t** at, uint32_t* size) {
    *at = new uint8_t[bytes.size()];
    std::copy(bytes.begin(), bytes.end(), *at);
    *size = static_cast<uint32_t>(bytes.size());
  };
  // Picture 0 came from the server larger than its slot; picture 1's thumbnail claims
  // more than 4096 x 4096 pixels.
  own(photofiles::JpegBytes(120, 100), &post_.images[0], &post_.record.imageSize[0]);
  own(photofiles::JpegBytes(464, 232), &post_.thumbs[0], &post_.record.thumbSize[0]);
  own(photofiles::JpegBytes(64, 58), &post_.images[1], &post_.record.imageSize[1]);
  // 4100 * 4100 is 16,810,000 pixels, just above the 16,777,216 of 4096 * 4096.
  own(photofiles::JpegBytes(4100, 4100), &post_.thumbs[1], &post_.record.thumbSize[1]);
  // The count is set before the screen opens, because the screen takes its pictures from the post
  // at that point.
  post_.record.pictureCount = 2;
  OpenPhoto(0);
  EXPECT_EQ(Screen()->pictureCount, 2);
  // Picture 1 fills its slot although its thumbnail is too large, because the slot draws the
  // separate small picture. The thumbnail matters once the picture is selected for the preview.
  EXPECT_FALSE(Shown(0, 6));
  EXPECT_FALSE(Shown(0, 9));
  EXPECT_TRUE(Shown(0, 12));
  EXPECT_FALSE(Shown(0, 1));
  auto* slot = dynamic_cast<CBoxWidget*>(Widget(kPage, 0, 7));
  ASSERT_NE(slot, nullptr);
  RECT r{};
  slot->GetRect(&r);
  // The stored picture is 120 x 100, so the bitmap held by the widget has to be cut down to stay
  // inside the slot.
  EXPECT_LE(slot->bitmapHeader.biWidth, r.right - r.left);
  EXPECT_LE(slot->bitmapHeader.biHeight, r.bottom - r.top);
  Tap(kPage, 0, 10);
  EXPECT_EQ(Screen()->current, 1);
  EXPECT_TRUE(Shown(0, 1));  // the huge thumbnail left the placeholder
  // A viewer's empty slot opens nothing.
  Tap(kPage, 0, 13);
  EXPECT_EQ(Top(), Screen());
}

TEST_F(PhotoTest, EmptySlotOpensThePickerWhoseChoiceIsAdded) {
  Jpeg("a.jpg", 1000, 500);
  const std::u16string stored = u"Pictures\\a.jpg";  // kept without its leading '\\'
  // copy writes no terminator, so the next line adds it.
  stored.copy(g_ProfileStore.image.pictureFolder, stored.size());
  g_ProfileStore.image.pictureFolder[stored.size()] = 0;
  OpenPhoto(1);
  // The folder is the stored path with its file name dropped and the missing leading backslash put
  // back.
  EXPECT_EQ(Screen()->currentFolder, u"\\Pictures\\");
  Photo* photo = Screen();
  Tap(kPage, 0, 8);  // slot 1: empty
  auto* picker = dynamic_cast<SelectImage*>(Top());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->currentFolder, u"\\Pictures\\");
  Tap(u"SelectImage", 0, 2);  // "a.jpg" below "상위폴더"
  EXPECT_EQ(picker->selectedPath, u"\\Pictures\\a.jpg");
  Tap(u"SelectImage", 1, 3);
  Pump();
  ASSERT_EQ(Top(), photo);
  // The empty slot tapped was slot 1, yet the picture becomes number 0: pictures fill the first
  // free place, not the slot that opened the picker.
  EXPECT_EQ(photo->pictureCount, 1);
  ExpectSizes(0, 464, 232);
  // Shown again on the page the picker's left: in its slot and in the preview.
  EXPECT_FALSE(Shown(0, 6));
  EXPECT_FALSE(Shown(0, 1));
  EXPECT_TRUE(Shown(0, 9));
  EXPECT_EQ(Text(kPage, 1, 3), u"a.jpg");

  // A picture folder that lists nothing starts the picker at the root.
  Tap(kPage, 1, 1);
  Pump();
  const std::u16string gone = u"\\Nowhere\\b.jpg";
  gone.copy(g_ProfileStore.image.pictureFolder, gone.size());
  g_ProfileStore.image.pictureFolder[gone.size()] = 0;
  // The first screen has been left by now. The buffers are freed before post_ is overwritten,
  // since the assignment would lose the pointers to them.
  FreePost(&post_);
  post_ = MemoRecordBuffer{};
  OpenPhoto(1);
  EXPECT_EQ(Screen()->currentFolder, u"\\");
}

TEST(PhotoSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  std::vector<AddressedWidget> widgets = {{1, 1, false}, {1, 3, false}};
  // Layer 0 is checked without gaps from 0 to 20, covering the preview, the five slots and the
  // buttons tapped above.
  for (uint32_t w = 0; w <= 20; ++w) widgets.push_back({0, w, false});
  ExpectBothSkinsHold(kPage, widgets);
  // The preview and the slots' images are boxes of kind 10, the kind that draws a bitmap.
  DeviceTree env;
  ASSERT_TRUE(env.AddData({"ToviraR61.skn", "ToviraR62.skn"}));
  for (const char16_t* path : {u"\\Data\\ToviraR61.skn", u"\\Data\\ToviraR62.skn"}) {
    mFile* archive = mFile::Open(path, MFILE_READ_ONLY);
    ASSERT_NE(archive, nullptr);
    CLayoutDocument doc;
    doc.windowWidth = 800;
    doc.windowHeight = 480;
    ASSERT_EQ(doc.Load(archive), 1);
    ASSERT_EQ(doc.ShowPage(kPage), 1);
    // Widget 2 is the preview image and the others are 7 + 3 * i for slots 0 to 4.
    for (uint32_t w : {2u, 7u, 10u, 13u, 16u, 19u}) {
      auto* box = dynamic_cast<CBoxWidget*>(doc.GetWidget(kPage, 0, w));
      ASSERT_NE(box, nullptr) << w;
      EXPECT_EQ(box->GetKind(), 10) << w;
    }
    // The document is destroyed while the archive it was loaded from is still open.
    doc.Destroy();
    mFile::Close(archive);
  }
}

}  // namespace
