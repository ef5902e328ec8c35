// The image widget: its record read and written back, the frame and geometry rules,
// and its pictures on the surface (BMP with the key colour, TGA state frames, the
// mirrored copy that follows the frame).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "base/mFile.h"
#include "tests/ui/ScreenFixture.h"
#include "ui/ImageWidget.h"

using namespace iutest;

namespace {

// Surface pixels read back as 0x00BBGGRR while pictures are built as ARGB, so a picture's
// 0xFFFF0000 (red) is expected as 0x0000FF below.
constexpr uint32_t kBackground = 0x804020;  // 0x00BBGGRR

// The frame is as large as the rectangle, so the widget shows one whole picture until a test
// lowers the frame size or raises the count. The sizes are unsigned: r must not be below l, nor b
// below t, or the cast wraps to a huge value.
skinw::Widget Image(uint8_t id, uint16_t l, uint16_t t, uint16_t r, uint16_t b) {
  skinw::Widget w = skinw::ImageWidget();
  w.id = id;
  w.style.left = l, w.style.top = t, w.style.right = r, w.style.bottom = b;
  w.frameWidth = static_cast<uint16_t>(r - l);
  w.frameHeight = static_cast<uint16_t>(b - t);
  return w;
}

// Two-colour frame: left half `a`, right half `b` (ARGB).
skinw::Picture Halves(int w, int h, uint32_t a, uint32_t b) {
  skinw::Picture p = Solid(w, h, a);
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) p.argb[y * w + x] = b;
  return p;
}

// Pixel maps are alpha-blended: an opaque channel may come out one step low.
bool Near(uint32_t a, uint32_t b) {
  // Compares the three low bytes only; bits 24 to 31 are ignored. Each channel may differ by 2 in
  // either direction.
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d < -2 || d > 2) return false;
  }
  return true;
}

// Gives the order left, top, right, bottom, so that one comparison checks all four edges.
std::vector<int32_t> Edges(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

class ImageTest : public UiTest {
 protected:
  // Puts the widgets into layer 0 of a single page and shows it, since widgets exist only after
  // the page is shown. Their position in the list is the index W() takes. The ASSERT ends this
  // helper only, so a test goes on after a failed load.
  void LoadImages(const std::vector<skinw::Widget>& widgets) {
    skinw::Skin skin;
    skinw::Page page;
    page.name = u"Pics";
    page.backgroundFlag = 1;
    page.backgroundColour = kBackground;
    skinw::Layer layer;
    layer.widgets = widgets;
    page.layers.push_back(layer);
    skin.pages.push_back(page);
    LoadSkin(skin);
    ASSERT_NE(nullptr, Show(u"Pics"));
  }
  // The cast is unchecked: it holds because the tests here load nothing but image records. A null
  // from GetWidget stays null.
  CImageWidget* W(uint32_t i) { return static_cast<CImageWidget*>(doc().GetWidget(u"Pics", 0, i)); }
};

TEST_F(ImageTest, RecordReadsAndWritesBackTheSameBytes) {
  skinw::Widget w = Image(4, 10, 20, 74, 84);
  w.text = u"label";
  w.frameCount = 3;
  w.stateFrames[1] = 1;
  w.anchorX = 5, w.anchorY = 60;
  w.imageName = u"icon_x";
  w.archiveOffset = 4, w.archiveSize = 0;
  w.isTga = 1;
  w.noMirror = 0;
  skinw::Widget unnamed = Image(5, 0, 0, 10, 10);
  LoadImages({w, unnamed});
  CImageWidget* img = W(0);
  ASSERT_NE(nullptr, img);
  EXPECT_EQ(std::u16string(u"icon_x"), img->GetImageName());
  EXPECT_EQ(3, img->GetFrameCount());
  EXPECT_EQ(0, img->GetNoMirror());
  EXPECT_EQ(nullptr, W(1)->GetImageName());  // a record without a name leaves none

  const std::string path = env.Native("Data/saved.bin");
  mFile* out = mFile::Create(u"\\Data\\saved.bin", MFILE_CREATE_ALWAYS);
  ASSERT_NE(nullptr, out);
  const uint32_t size = img->Save(out);
  // Closed before the stream below opens the same path, so the comparison sees the finished file.
  mFile::Close(out);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(skinw::WidgetRecord(w), bytes);
  EXPECT_EQ(skinw::RecordSize(w), size);
  // The name icon_x is six UTF-16 units, 12 bytes, so the record takes 22 + 12 + 14 = 48 bytes
  // beyond the common part.
  EXPECT_EQ(skinw::CommonRecordSize(w) + 22 + 2 * 6 + 14, size);
}

TEST_F(ImageTest, FrameAndTypeRules) {
  LoadImages({Image(0, 0, 0, 30, 30)});
  CImageWidget* img = W(0);
  // The comparison is case-sensitive: "TGA" leaves the flag at 0, and only the lower-case form
  // sets it.
  img->SetTypeByExtension(u"TGA");
  EXPECT_EQ(0, img->GetIsTga());
  img->SetTypeByExtension(u"tga");
  EXPECT_EQ(1, img->GetIsTga());
  img->SetTypeByExtension(u"bmp");
  EXPECT_EQ(0, img->GetIsTga());

  // The expected state is the number of entries before the first 0xFF: {0, 1, 0xFF, 0xFF} gives 2,
  // four used entries give 4, and a leading 0xFF gives 0 whatever follows it.
  struct Case {
    uint8_t frames[4];
    uint8_t selected;
  } cases[] = {{{0, 1, 0xFF, 0xFF}, 2}, {{0, 1, 2, 3}, 4}, {{0xFF, 1, 2, 3}, 0}};
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) img->SetStateFrame(i, c.frames[i]);
    img->SetSelected(1);
    EXPECT_EQ(c.selected, img->GetState());
    // Holds in the last case too, where the state is 0, so selection can't be read off the state.
    EXPECT_TRUE(img->IsSelected());
    img->SetSelected(0);
    EXPECT_EQ(0, img->GetState());
  }

  // The last case left entry 0 at 0xFF.
  img->SetStateFrame(0, 0);
  img->SetFrameCount(3);
  img->SetState(2);
  // One step on from state 2 of 3 frames wraps to 0. With a single frame, further down, the state
  // stays at 0.
  img->AdvanceFrame(1);
  EXPECT_EQ(0, img->GetState());
  img->SetFrameCount(1);
  img->AdvanceFrame(1);
  EXPECT_EQ(0, img->GetState());

  // The name is what lies between the last backslash and the extension.
  img->SetFileNameFromPath(u"\\Data\\skin\\button_ok.bmp");
  EXPECT_EQ(std::u16string(u"button_ok"), img->GetImageName());
  img->SetFileNameFromPath(u"\\Data\\.bmp");  // no name before the extension: kept
  EXPECT_EQ(std::u16string(u"button_ok"), img->GetImageName());
}

TEST_F(ImageTest, GeometryRules) {
  LoadImages({Image(0, 700, 380, 800, 480), Image(1, 100, 100, 140, 120)});
  CImageWidget* corner = W(0);
  // The widget is 100 by 100 and touches the right and bottom edges of 800 x 480. On 480 x 800 it
  // must touch them again: left 480 - 100 = 380, top 800 - 100 = 700. Plain scaling would give
  // left 350.
  corner->Rescale(0.5, 2.0, 800, 480, 480, 800, 1);  // keeps its size, stays in the corner
  RECT r;
  corner->GetRect(&r);
  EXPECT_EQ((std::vector<int32_t>{380, 700, 480, 800}), Edges(r));
  CImageWidget* img = W(1);
  img->Rescale(0.5, 0.5, 800, 480, 400, 240, 0);
  img->GetRect(&r);
  EXPECT_EQ((std::vector<int32_t>{50, 50, 70, 60}), Edges(r));

  img->SetNoMirror(0);
  // The new left is the width minus the old right: 800 - 70 = 730. The second call starts from
  // right 750 and returns to 800 - 750 = 50, and the mirrored flag toggles each time.
  img->Mirror(800);
  img->GetRect(&r);
  EXPECT_EQ(730, r.left);
  EXPECT_EQ(1, img->GetMirrored());
  img->Mirror(800);
  img->GetRect(&r);
  EXPECT_EQ(50, r.left);
  EXPECT_EQ(0, img->GetMirrored());

  // SetFrameCount on a 120-pixel bitmap the widget holds: frames of 30.
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 120, 10);
  ASSERT_NE(nullptr, bitmap);
  img->SetImageBitmap(bitmap);
  // The bitmap's width is shared out, 120 / 4 = 30, and the rectangle shrinks to one frame. A
  // count of 0 is ignored below and the 4 stays.
  img->SetFrameCount(4);
  EXPECT_EQ(30, img->GetFrameWidth());
  img->GetRect(&r);
  EXPECT_EQ(30, r.right - r.left);
  img->SetFrameCount(0);
  EXPECT_EQ(4, img->GetFrameCount());
}

TEST_F(ImageTest, BitmapLeavesOutItsKeyColour) {
  skinw::Picture pic = Solid(20, 20, 0xFFFF0000);  // red
  for (int y = 5; y < 15; ++y)
    for (int x = 5; x < 15; ++x) pic.argb[y * 20 + x] = 0;  // transparent: the key colour
  skinw::Widget w = Image(0, 100, 100, 120, 120);
  w.imageName = u"keyed";
  w.imageBytes = skinw::EncodeBmp24(pic);
  LoadImages({w});
  DrawDocument();
  // The picture starts at (100, 100), so (110, 110) falls in the hole at 5 to 14, while 101 and
  // 119 hit the red border. Column 120 is already outside, because the right edge is exclusive.
  EXPECT_EQ(0x0000FFu, frame->SurfacePixel(101, 101));
  EXPECT_EQ(kBackground, frame->SurfacePixel(110, 110));
  EXPECT_EQ(0x0000FFu, frame->SurfacePixel(119, 119));
  EXPECT_EQ(kBackground, frame->SurfacePixel(120, 110));
}

TEST_F(ImageTest, DrawnAloneItGoesStraightToTheWindow) {
  skinw::Widget w = Image(0, 100, 100, 120, 120);
  w.imageName = u"solid";
  w.transparency = 0;
  w.imageBytes = skinw::EncodeBmp24(Solid(20, 20, 0xFF00FF00));
  LoadImages({w});
  HDC dc = GetDC(frame->GetWindow());
  // Draws into the window's own DC, so the result is read with WindowPixel, not from the surface.
  EXPECT_EQ(1, doc().DrawWidget(dc, u"Pics", 0, 0));
  ReleaseDC(frame->GetWindow(), dc);
  EXPECT_EQ(0x00FF00u, WindowPixel(110, 110));
}

TEST_F(ImageTest, TgaStateFramesFollowPressedAndDisabled) {
  skinw::Widget w = Image(0, 100, 100, 130, 130);
  w.imageName = u"states";
  w.isTga = 1;
  w.frameCount = 3;
  w.stateFrames[0] = 0, w.stateFrames[1] = 1, w.stateFrames[2] = 2;
  w.imageBytes = skinw::EncodeTga32(
      skinw::SideBySide({Solid(30, 30, 0xFFFF0000), Solid(30, 30, 0xFF00FF00), Solid(30, 30, 0xFF0000FF)}));
  LoadImages({w});
  CImageWidget* img = W(0);
  struct Case {
    uint32_t flags;
    uint32_t colour;
  } cases[] = {{0, 0x0000FF}, {WF_PRESSED, 0x00FF00}, {WF_DISABLED, 0xFF0000}, {WF_PRESSED | WF_DISABLED, 0x00FF00}};
  // Pressed wins over disabled: with both flags set, frame 1 (green) is expected.
  for (const Case& c : cases) {
    // The mask names both flags, so each case also clears what the one before it set. A pressed
    // flag left over would turn the disabled case green.
    img->SetFlags(WF_PRESSED | WF_DISABLED, c.flags);
    DrawDocument();
    EXPECT_TRUE(Near(c.colour, frame->SurfacePixel(115, 115))) << c.flags << " " << frame->SurfacePixel(115, 115);
  }
}

TEST_F(ImageTest, MirroredPictureShowsTheCurrentFrameReversed) {
  skinw::Widget w = Image(0, 100, 100, 120, 120);
  w.imageName = u"mirror";
  w.noMirror = 0;
  w.frameCount = 2;
  // A strip of two 20-pixel frames: frame 0 is red then green, frame 1 blue then yellow.
  w.imageBytes = skinw::EncodeBmp24(
      skinw::SideBySide({Halves(20, 20, 0xFFFF0000, 0xFF00FF00), Halves(20, 20, 0xFF0000FF, 0xFFFFFF00)}));
  LoadImages({w});
  CImageWidget* img = W(0);
  DrawDocument();
  EXPECT_EQ(0x0000FFu, frame->SurfacePixel(102, 110));  // red left half
  img->Mirror(220);                                     // mirrored in place: 220 - 120 = 100
  DrawDocument();
  EXPECT_EQ(0x00FF00u, frame->SurfacePixel(102, 110));  // green now on the left
  EXPECT_EQ(0x0000FFu, frame->SurfacePixel(118, 110));
  img->SetState(1);  // the mirrored copy follows the frame
  DrawDocument();
  EXPECT_EQ(0x00FFFFu, frame->SurfacePixel(102, 110));  // yellow
  EXPECT_EQ(0xFF0000u, frame->SurfacePixel(118, 110));  // blue
  // Takes effect at the next draw without another Mirror call: frame 1 shows blue on the left
  // again.
  img->SetNoMirror(1);
  DrawDocument();
  EXPECT_EQ(0xFF0000u, frame->SurfacePixel(102, 110));
}

}  // namespace
