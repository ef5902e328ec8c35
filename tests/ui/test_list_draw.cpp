// Drawing of list layers on the graphics surface: thumbnails, item icons, window-mode
// rows, buttons, rating stars in the row layouts and the scroll bar; row presses.
#include <gtest/gtest.h>

#include <vector>

#include "tests/ui/ScreenFixture.h"
#include "ui/ListLayer.h"
#include "ui/ListRowWidget.h"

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
      list.widgets.push_back(
          FilledBox(static_cast<uint8_t>(2 * r + 1), 700, 110 + 60 * r, 780, 150 + 60 * r, 0x303030));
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

// A list between fixed parts of its page: a title bar (0..100) and a footer
// (400..480) in layer 0, the content band from 100 to 400, and a list of five
// 60-pixel rows (plus the spare row, 400..460) with 100 items in layer 1.
class ListInBand : public UiTest {
 protected:
  static constexpr uint32_t kTitle = 0x302010;
  static constexpr uint32_t kFooter = 0x103020;
  static constexpr uint32_t kRowLine = 0x00C800;

  void SetUp() override {
    UiTest::SetUp();
    skinw::Skin skin;
    skinw::Page page;
    page.name = u"List";
    page.bandTop = 100;
    page.bandBottom = 400;
    skinw::Layer fixedParts;
    for (skinw::Widget w : {FilledBox(0, 0, 0, 800, 100, kTitle), FilledBox(1, 0, 400, 800, 480, kFooter)}) {
      w.fixed = 1;
      w.touchable = 0;
      fixedParts.widgets.push_back(w);
    }
    skinw::Layer list;
    list.id = 1;
    list.type = 1;
    for (int r = 0; r <= 5; ++r) {
      skinw::Widget row = skinw::ListRowWidget();
      row.id = static_cast<uint8_t>(2 * r);
      row.style.left = 0, row.style.right = 800;
      row.style.top = static_cast<uint16_t>(100 + 60 * r), row.style.bottom = static_cast<uint16_t>(160 + 60 * r);
      list.widgets.push_back(row);
      list.widgets.push_back(
          FilledBox(static_cast<uint8_t>(2 * r + 1), 700, 110 + 60 * r, 780, 150 + 60 * r, 0x303030));
    }
    page.layers = {fixedParts, list};
    skin.pages.push_back(page);
    LoadSkin(skin);
    page_ = Show(u"List");
    ASSERT_NE(nullptr, page_);
    list_ = page_->listLayer;
    ASSERT_NE(nullptr, list_);
    for (int i = 0; i < 100; ++i) list_->AddItem(u"Item", static_cast<uint32_t>(i));
    list_->SetItemCount(100);
    ASSERT_TRUE(page_->scrollingAllowed);
  }

  // A drag of 40 pixels up from a row and a fast release: the list flicks on.
  void Flick() {
    ceplat::AdvanceClock(1000);
    doc().OnPenDown(300, 350);
    doc().OnPenMove(300, 310);
    doc().OnPenUp(300, 310);
    ASSERT_TRUE(page_->flickRunning);
  }
  void Tick() {
    ceplat::AdvanceClock(100);
    frame->Pump();
  }

  // Lines of the surface from y0 to y1 with a pixel that differs from `colour`.
  std::vector<int> SurfaceRowsNotOf(int y0, int y1, uint32_t colour) {
    std::vector<int> rows;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 800; x += 7)
        if (frame->SurfacePixel(x, y) != colour) {
          rows.push_back(y);
          break;
        }
    return rows;
  }
  // The window's pixels above and below the band.
  std::vector<uint32_t> WindowOutsideBand() {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 480; ++y)
      if (y < 100 || y >= 400)
        for (int x = 0; x < 800; x += 7) pixels.push_back(WindowPixel(x, y));
    return pixels;
  }

  CLayoutPage* page_ = nullptr;
  CListLayer* list_ = nullptr;
};

TEST_F(ListInBand, RowsStayInsideTheBandWhileAFlickRunsAndAfterATapStopsIt) {
  Flick();
  for (int ticks = 1; ticks <= 8; ++ticks) {
    Tick();
    ASSERT_TRUE(page_->flickRunning);
    // Every tick's redraw: rows partly scrolled past the band's top, the spare row
    // partly below its bottom.
    DrawDocument();
    const int32_t offset = page_->scrollOffset;
    EXPECT_EQ(std::vector<int>{}, SurfaceRowsNotOf(0, 100, kTitle)) << "tick " << ticks << " offset " << offset;
    EXPECT_EQ(std::vector<int>{}, SurfaceRowsNotOf(400, 480, kFooter)) << "tick " << ticks << " offset " << offset;
  }
  // A tap in the band stops the list where it is, between two rows, and asks for the
  // redraw that shows it at rest (no scroll bar).
  const int redraws = frame->redraws;
  ASSERT_EQ(0, doc().OnPenDown(300, 250));
  doc().OnPenUp(300, 250);
  ASSERT_FALSE(page_->flickRunning);
  EXPECT_EQ(redraws + 1, frame->redraws);
  EXPECT_FALSE(list_->ScrollBarVisible);
  const int32_t offset = page_->scrollOffset;
  ASSERT_LT(offset, 0);
  ASSERT_GT(offset, -60);
  DrawDocument();
  EXPECT_EQ(std::vector<int>{}, SurfaceRowsNotOf(0, 100, kTitle)) << "offset " << offset;
  EXPECT_EQ(std::vector<int>{}, SurfaceRowsNotOf(400, 480, kFooter)) << "offset " << offset;
  // Inside the band the rows are drawn at the offset: row 1's line, row 0's remainder.
  EXPECT_EQ(kRowLine, frame->SurfacePixel(300, 160 + offset));
  EXPECT_EQ(kWhite, frame->SurfacePixel(600, 100));
}

TEST_F(ListInBand, APressedRowReachesTheWindowOnlyInsideTheBand) {
  struct Case {
    int32_t offset;
    int32_t y;              // the press, on the row that stands out of the band
    int32_t visibleInBand;  // a line of the row inside the band, or -1
  };
  const Case cases[] = {
      {0, 430, -1},     // the spare row at rest, wholly below the band: not hit
      {-36, 110, 110},  // row 0, partly above the band
      {-50, 390, 390},  // the spare row, partly below the band
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " press at " << c.y);
    page_->scrollOffset = page_->listPosition = c.offset;
    DrawDocument();
    const std::vector<uint32_t> before = WindowOutsideBand();
    ceplat::AdvanceClock(1000);
    // Outside the band nothing touchable is shown (the footer takes no taps here).
    ASSERT_EQ(c.visibleInBand >= 0 ? 0 : -1, doc().OnPenDown(300, c.y));
    if (c.visibleInBand >= 0) {
      EXPECT_EQ(0x009696u, WindowPixel(300, c.visibleInBand));  // pressed, on the window
    }
    EXPECT_TRUE(before == WindowOutsideBand());
    // The surface keeps the fixed parts too.
    EXPECT_EQ(std::vector<int>{}, SurfaceRowsNotOf(0, 100, kTitle));
    EXPECT_EQ(std::vector<int>{}, SurfaceRowsNotOf(400, 480, kFooter));
    doc().OnPenUp(300, c.y);
    EXPECT_TRUE(before == WindowOutsideBand());
    EXPECT_EQ(std::vector<int>{}, SurfaceRowsNotOf(0, 100, kTitle));
    EXPECT_EQ(std::vector<int>{}, SurfaceRowsNotOf(400, 480, kFooter));
  }
}

// Rows (and their buttons) take taps only on the lines the list shows: outside the band
// a tap reaches the title or footer under the list, never the spare row or a row that
// stands out of the band.
TEST_F(ListInBand, TapsOutsideTheBandReachTheFixedWidgetsShownThere) {
  page_->layers[0]->widgets[0]->SetTouchable(1);  // the title
  page_->layers[0]->widgets[1]->SetTouchable(1);  // the footer
  list_->SetRowButtonsVisible(1);
  list_->SetRowButtonMode(1);  // touchable buttons
  struct Case {
    int32_t offset;
    int32_t x, y;
    uint8_t layer, id;  // who gets WM_WIDGET_PRESSED; id 0xFF: nobody
  };
  const Case cases[] = {
      {0, 300, 430, 0, 1},       // below the band, on the spare row at rest
      {0, 740, 430, 0, 1},       // on the spare row's button at rest
      {-50, 300, 405, 0, 1},     // the spare row covers 350..410: its part below the band
      {-20, 740, 410, 0, 1},     // the spare row's button (now 390..430), below the band
      {-50, 300, 399, 1, 10},    // the spare row's last shown line
      {-50, 300, 400, 0, 0xFF},  // the band's bottom line: not shown by the list, the footer's edge
      {-50, 300, 401, 0, 1},     // the footer's first line inside
      {-36, 300, 101, 1, 0},     // row 0 covers 64..124: hit inside the band
      {-36, 300, 90, 0, 0},      // and above it the title gets the tap
      {0, 300, 101, 1, 0},       // row 0 at rest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " tap at " << c.x << ", " << c.y);
    page_->scrollOffset = page_->listPosition = c.offset;
    DrawDocument();
    frame->messages.clear();
    ceplat::AdvanceClock(1000);
    const int answer = c.id == 0xFF ? -1 : 0;
    EXPECT_EQ(answer, doc().OnPenDown(c.x, c.y));
    EXPECT_EQ(answer, doc().OnPenUp(c.x, c.y));
    frame->Pump();
    const std::vector<RecordedMessage> pressed = frame->MessagesOf(WM_WIDGET_PRESSED);
    if (c.id == 0xFF) {
      EXPECT_EQ(0u, pressed.size());
      EXPECT_EQ(0u, Count(WM_WIDGET_CLICKED));
      continue;
    }
    ASSERT_EQ(1u, pressed.size());
    EXPECT_EQ((static_cast<WPARAM>(c.layer) << 16) | c.id, pressed[0].wParam);
    const std::vector<RecordedMessage> clicked = frame->MessagesOf(WM_WIDGET_CLICKED);
    ASSERT_EQ(1u, clicked.size());
    EXPECT_EQ((static_cast<WPARAM>(c.layer) << 16) | c.id, clicked[0].wParam);
    for (int i = 0; i < list_->widgetCount; ++i) EXPECT_FALSE(list_->widgets[i]->GetFlags() & WF_PRESSED) << i;
  }
}

// A row or row button pressed inside the band and released below it, still on its
// rectangle but where the list shows nothing: the press ends, no click.
TEST_F(ListInBand, APressInsideTheBandReleasedBelowItIsNoClick) {
  list_->SetRowButtonsVisible(1);
  list_->SetRowButtonMode(1);
  page_->scrollOffset = page_->listPosition = -20;  // the spare row 380..440, its button 390..430
  struct Case {
    int32_t x;
    int index;  // the list widget pressed
  };
  for (const Case c : {Case{300, 10}, Case{740, 11}}) {
    SCOPED_TRACE(testing::Message() << "widget " << c.index);
    DrawDocument();
    frame->messages.clear();
    ceplat::AdvanceClock(1000);
    ASSERT_EQ(0, doc().OnPenDown(c.x, 395));
    EXPECT_TRUE(list_->widgets[c.index]->GetFlags() & WF_PRESSED);
    EXPECT_EQ(-1, doc().OnPenUp(c.x, 420));
    frame->Pump();
    ASSERT_EQ(1u, Count(WM_WIDGET_PRESSED));
    EXPECT_EQ((WPARAM{1} << 16) | static_cast<WPARAM>(c.index), frame->MessagesOf(WM_WIDGET_PRESSED)[0].wParam);
    EXPECT_EQ(0u, Count(WM_WIDGET_CLICKED));
    EXPECT_FALSE(list_->widgets[c.index]->GetFlags() & WF_PRESSED);
  }
}
