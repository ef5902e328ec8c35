// Drawing of list layers on the graphics surface: thumbnails, item icons, window-mode
// rows, buttons, rating stars in the row layouts and the scroll bar; row presses.
#include <gtest/gtest.h>

#include <vector>

#include "ListLayer.h"
#include "ListRowWidget.h"
#include "test_screen_fixture.h"

using namespace iutest;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
// Icon strip frames (0x00BBGGRR on the surface) and their ARGB sources.
constexpr uint32_t kFrameRgb[3] = {0x0000FF, 0x00FF00, 0xFF0000};
constexpr uint32_t kFrameArgb[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};

skinw::DirectoryImage Strip(const char16_t* name, int w, int h) {
  skinw::DirectoryImage img;
  img.name = name;
  img.format = skinw::kTga;
  img.frameCount = 3;
  img.bytes = skinw::EncodeTga32(
      skinw::SideBySide({Solid(w, h, kFrameArgb[0]), Solid(w, h, kFrameArgb[1]), Solid(w, h, kFrameArgb[2])}));
  return img;
}

class ListDraw : public UiTest {
 protected:
  // `rows` visible rows of 60 pixels from y = 100, full width, buttons at the right.
  CListLayer* LoadList(int rows) {
    skinw::Skin skin;
    skin.images = {Strip(u"icon_post2", 30, 30), Strip(u"icon_star_s", 12, 12)};
    skinw::Page page;
    page.name = u"List";
    skinw::Layer list;
    list.type = 1;
    for (int r = 0; r <= rows; ++r) {
      skinw::Widget row = skinw::ListRowWidget();
      row.id = static_cast<uint8_t>(2 * r);
      row.style.left = 0, row.style.right = 800;
      row.style.top = static_cast<uint16_t>(100 + 60 * r), row.style.bottom = static_cast<uint16_t>(160 + 60 * r);
      list.widgets.push_back(row);
      list.widgets.push_back(FilledBox(static_cast<uint8_t>(2 * r + 1), 700, 110 + 60 * r, 780, 150 + 60 * r, 0x303030));
    }
    page.layers = {list};
    skin.pages.push_back(page);
    LoadSkin(skin);
    CLayoutPage* p = Show(u"List");
    return p ? p->listLayer : nullptr;
  }
  bool Grey(uint32_t c) { return c != kWhite && (c & 0xFF) > 0x40 && (c & 0xFF) < 0xC0; }
};

// A 4 x 4 thumbnail, stored bottom-up: its two bottom rows blue, its two top rows red.
std::vector<uint8_t> Thumbnail() {
  std::vector<uint8_t> bits(48);
  for (int row = 0; row < 4; ++row)
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = &bits[row * 12 + x * 3];
      p[0] = row < 2 ? 0xFF : 0x00;  // blue
      p[2] = row < 2 ? 0x00 : 0xFF;  // red
    }
  return bits;
}

TEST_F(ListDraw, ThumbnailFillsItsSquareUprightAndTheSameTwice) {
  CListLayer* list = LoadList(3);
  ASSERT_NE(nullptr, list);
  const std::vector<uint8_t> bits = Thumbnail();
  const uint32_t header[10] = {40, 4, 4, (24u << 16) | 1, 0, 48, 0, 0, 0, 0};
  list->AddItem(bits.data(), header, u"", nullptr, nullptr, 1);
  list->SetItemCount(1);
  DrawDocument();
  // Square (10, 110) - (50, 150), side 40.
  EXPECT_EQ(0x0000FFu, frame->SurfacePixel(30, 115));  // red on top
  EXPECT_EQ(0xFF0000u, frame->SurfacePixel(30, 145));  // blue below
  EXPECT_EQ(0x0000FFu, frame->SurfacePixel(10, 110));
  EXPECT_EQ(0xFF0000u, frame->SurfacePixel(49, 149));
  EXPECT_EQ(kWhite, frame->SurfacePixel(9, 130));
  EXPECT_EQ(kWhite, frame->SurfacePixel(50, 130));
  EXPECT_EQ(54, list->TextOffset);
  const std::vector<uint8_t> first = frame->SurfaceRows();
  DrawDocument();
  EXPECT_EQ(first, frame->SurfaceRows());
}

TEST_F(ListDraw, ItemIconsComeFromTheStripByFrame) {
  CListLayer* list = LoadList(3);
  list->SetItemIcon(u"icon_post2");
  for (int i = 0; i < 3; ++i) {
    list->AddItem(u" ", static_cast<uint32_t>(i));
    list->SetItemIconFrame(i, i);
  }
  list->SetItemCentred(2, 1);
  list->SetItemCount(3);
  DrawDocument();
  // Margin 15: icons at (7, top + 15), 30 x 30.
  EXPECT_EQ(kFrameRgb[0], frame->SurfacePixel(7, 115));
  EXPECT_EQ(kFrameRgb[1], frame->SurfacePixel(36, 175 + 29));
  EXPECT_EQ(kWhite, frame->SurfacePixel(6, 130));
  EXPECT_EQ(kWhite, frame->SurfacePixel(20, 250));  // the centred row has no icon
  EXPECT_EQ(40, list->TextOffset);
  // A name the skin lacks sets no icon.
  list->SetItemIcon(u"no_such_icon");
  EXPECT_EQ(0, list->ItemIcon);
}

TEST_F(ListDraw, WindowModeRowsShowStoredItemsByRow) {
  CListLayer* list = LoadList(3);
  list->SetItemIcon(u"icon_post2");
  list->IndexFromFirstItem = 0;
  list->FirstItem = 37;
  for (int i = 0; i < 4; ++i) list->AddItem(u" ", static_cast<uint32_t>(i));
  list->SetItemIconFrame(2, 2);
  list->SetItemCount(-1);
  DrawDocument();
  EXPECT_EQ(kFrameRgb[0], frame->SurfacePixel(20, 190));
  EXPECT_EQ(kFrameRgb[2], frame->SurfacePixel(20, 250));
}

TEST_F(ListDraw, ButtonsFollowTheirRowsItems) {
  CListLayer* list = LoadList(3);
  list->SetRowButtonsVisible(1);
  list->AddItem(u"a", 0);
  list->AddItem(u"b", 1);
  list->SetItemCentred(1, 1);
  list->SetItemCount(2);
  list->widgets[3]->SetVisible(0);
  list->widgets[5]->SetVisible(1);
  DrawDocument();
  EXPECT_TRUE(list->widgets[1]->IsVisible());   // row 0: shown for its item
  EXPECT_FALSE(list->widgets[3]->IsVisible());  // row 1: centred, neither shown nor hidden
  EXPECT_TRUE(list->widgets[5]->IsVisible());   // row 2: no item, left as it was
  EXPECT_EQ(0x303030u, frame->SurfacePixel(740, 130));
}

TEST_F(ListDraw, StarsShowTheRatingInHalves) {
  CListLayer* list = LoadList(3);
  list->SetRatingIcon(2);
  const int ratings[4] = {35, 34, 50, 0};
  const int expected[4][5] = {{0, 0, 0, 1, 2}, {0, 0, 0, 2, 2}, {0, 0, 0, 0, 0}, {2, 2, 2, 2, 2}};
  for (int i = 0; i < 4; ++i) {
    list->AddItem(u" ", u"", static_cast<uint32_t>(i));
    list->SetItemRating(i, 2, 1);
    list->SetItemRatingValue(i, ratings[i]);
  }
  list->SetItemCount(4);
  DrawDocument();
  // Layout 2, stars on the second line: from x = 10, 14 pixels apart; line 2 starts
  // 16 below the row's top (size 12) and is 30 high, so the stars' top is at +25.
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 5; ++k)
      EXPECT_EQ(kFrameRgb[expected[i][k]], frame->SurfacePixel(10 + 14 * k + 6, 100 + 60 * i + 25 + 6))
          << "rating " << ratings[i] << " star " << k;
}

TEST_F(ListDraw, ScrollBarThumbByPositionAndLength) {
  CListLayer* list = LoadList(5);  // layer 100..400: 300 high
  ASSERT_EQ(300, list->boundingBox.bottom - list->boundingBox.top);
  for (int i = 0; i < 20; ++i) list->AddItem(u" ", static_cast<uint32_t>(i));
  list->SetItemCount(20);
  list->FirstItem = 4;
  list->ScrollBarVisible = 1;
  DrawDocument();
  // x from 792 - 300/34... of the width: 792 - 800/34 = 769 to 792; length 75 from 160.
  EXPECT_TRUE(Grey(frame->SurfacePixel(780, 162)));
  EXPECT_TRUE(Grey(frame->SurfacePixel(780, 233)));
  EXPECT_EQ(kWhite, frame->SurfacePixel(780, 157));
  EXPECT_EQ(kWhite, frame->SurfacePixel(780, 237));
  EXPECT_EQ(kWhite, frame->SurfacePixel(766, 200));

  // At the end the thumb ends with the last row drawn (row 4 of items 15..19: 400).
  list->FirstItem = 15;
  DrawDocument();
  EXPECT_EQ(400, list->LastRowRect.bottom);
  EXPECT_TRUE(Grey(frame->SurfacePixel(780, 398)));
  EXPECT_TRUE(Grey(frame->SurfacePixel(780, 327)));
  EXPECT_EQ(kWhite, frame->SurfacePixel(780, 322));
}

TEST_F(ListDraw, ShortThumbsAreTenPixelRectanglesLongOnesRounded) {
  CListLayer* list = LoadList(5);
  for (int i = 0; i < 6; ++i) list->AddItem(u" ", static_cast<uint32_t>(i));
  list->ScrollBarVisible = 1;
  list->SetItemCount(250);  // 6 pixels long: drawn 10, square corners
  DrawDocument();
  EXPECT_TRUE(Grey(frame->SurfacePixel(769, 101)));
  EXPECT_TRUE(Grey(frame->SurfacePixel(780, 108)));
  EXPECT_EQ(kWhite, frame->SurfacePixel(780, 112));
  list->SetItemCount(71);  // 21 pixels: rounded
  DrawDocument();
  EXPECT_TRUE(Grey(frame->SurfacePixel(780, 118)));
  EXPECT_FALSE(Grey(frame->SurfacePixel(769, 101)));  // outside the rounded corner
}

TEST_F(ListDraw, NoScrollBarForAShortListOrWhileStill) {
  CListLayer* list = LoadList(5);
  for (int i = 0; i < 5; ++i) list->AddItem(u" ", static_cast<uint32_t>(i));
  list->SetItemCount(5);
  list->ScrollBarVisible = 1;
  DrawDocument();
  EXPECT_EQ(kWhite, frame->SurfacePixel(780, 150));
  list->SetItemCount(50);
  list->ScrollBarVisible = 0;
  DrawDocument();
  EXPECT_EQ(kWhite, frame->SurfacePixel(780, 105));
}

TEST_F(ListDraw, RowPressesCloserThan100MsAreIgnored) {
  CListLayer* list = LoadList(3);
  list->AddItem(u"a", 0);
  list->SetItemCount(1);
  ceplat::AdvanceClock(1000);
  EXPECT_EQ(0, doc().OnPenDown(300, 130));
  EXPECT_EQ(0x009696u, WindowPixel(300, 130));  // the row alone, pressed, straight on the window
  EXPECT_EQ(0, doc().OnPenUp(300, 130));
  ceplat::AdvanceClock(99);
  EXPECT_EQ(0, doc().OnPenDown(300, 130));
  doc().OnPenUp(300, 130);
  frame->Pump();
  EXPECT_EQ(1u, Count(WM_WIDGET_PRESSED));
  EXPECT_EQ(1u, Count(WM_WIDGET_CLICKED));
  ceplat::AdvanceClock(100);
  EXPECT_EQ(0, doc().OnPenDown(300, 130));
  frame->Pump();
  EXPECT_EQ(2u, Count(WM_WIDGET_PRESSED));
}

}  // namespace
