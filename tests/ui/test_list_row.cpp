// The list row widget's layouts on the surface: nothing for unknown layouts, the
// pressed shift of layout 1, the right limit, the second line's place and the text
// sizes of layout 3 on small screens.
#include <gtest/gtest.h>

#include "tests/ui/ScreenFixture.h"
#include "ui/ListLayer.h"
#include "ui/ListRowWidget.h"

using namespace iutest;

namespace {

// Fixture with a page of four list rows. Row 0 is drawn directly through DrawRow on a white
// surface, and the tests then look for dark pixels, so no reference image is needed.
class RowTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    skinw::Skin skin;
    skinw::Page page;
    page.name = u"List";
    skinw::Layer list;
    list.type = 1;
    for (uint8_t i = 0; i < 4; ++i) {
      skinw::Widget row = skinw::ListRowWidget();
      // Even ids are the rows and odd ids their boxes: i = 3 gives row 6 at 280 to 340 and box 7.
      row.id = static_cast<uint8_t>(2 * i);
      row.style.left = 0, row.style.right = 800;
      row.style.top = static_cast<uint16_t>(100 + 60 * i), row.style.bottom = static_cast<uint16_t>(160 + 60 * i);
      list.widgets.push_back(row);
      list.widgets.push_back(Box(static_cast<uint8_t>(2 * i + 1), 700, 110, 780, 150));
    }
    page.layers.push_back(list);
    skin.pages.push_back(page);
    LoadSkin(skin);
    ASSERT_NE(nullptr, Show(u"List"));
    // Relies on Show having set currentPage. The pointer belongs to the document, so the fixture
    // does not delete it.
    row = static_cast<CListRowWidget*>(doc().currentPage->listLayer->widgets[0]);
    frame->ClearSurface(0xFFFFFF);
  }
  void Draw(int32_t layout, int32_t flags, const char16_t* t1, const char16_t* t2, const char16_t* t3,
            int32_t rightLimit = 0, int32_t iconMode = 0, int32_t iconWidth = 0) {
    row->DrawRow(nullptr, nullptr, 0, 0, layout, 0, flags, t1, t2, t3, rightLimit, iconMode, 0, iconWidth, 0, 0, 0);
  }
  static bool Dark(uint32_t c) { return (c & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && ((c >> 16) & 0xFF) < 0x80; }
  // Rows [top, bottom) of the surface holding dark pixels between x0 and x1.
  std::pair<int, int> InkRows(int x0, int x1, int y0, int y1) {
    // Both stay -1 when no dark pixel is found, so a caller can tell a blank area by a negative
    // first.
    int first = -1, last = -1;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (Dark(frame->SurfacePixel(x, y))) {
          if (first < 0) first = y;
          last = y;
          break;
        }
    return {first, last};
  }
  // Counts a column once however many dark pixels it holds, because the inner loop stops at the
  // first. The scan runs to the surface's right edge at 800.
  int InkColumnsFrom(int x0, int y0, int y1) {
    int count = 0;
    for (int x = x0; x < 800; ++x)
      for (int y = y0; y < y1; ++y)
        if (Dark(frame->SurfacePixel(x, y))) {
          ++count;
          break;
        }
    return count;
  }
  CListRowWidget* row = nullptr;
};

TEST_F(RowTest, UnknownLayoutsDrawNothing) {
  const auto before = frame->SurfaceRows();
  Draw(0, 0x10, u"text", u"more", u"last");
  Draw(4, 0x10, u"text", u"more", u"last");
  EXPECT_EQ(before, frame->SurfaceRows());
}

TEST_F(RowTest, APressedOneLineRowDrawsOnePixelRightAndDown) {
  Draw(1, 0x10, u"Pressed", nullptr, nullptr);
  const auto normal = frame->SurfaceRows();
  // Without this the unshifted text would still be there and mix with the pressed drawing.
  frame->ClearSurface(0xFFFFFF);
  row->SetFlags(WF_PRESSED, WF_PRESSED);
  Draw(1, 0x10, u"Pressed", nullptr, nullptr);
  row->SetFlags(WF_PRESSED, 0);
  const auto pressed = frame->SurfaceRows();
  // Counts dark samples in the normal drawing, since two blank surfaces would also match at every
  // shifted position.
  int ink = 0;
  for (int y = 100; y < 160; ++y)
    for (int x = 0; x < 300; ++x) {
      // Three bytes per pixel, 800 pixels per row: x = 0, y = 100 gives a = 240000, and its
      // partner one right and one down is b = 242403. Only the first byte of each pixel is
      // compared.
      const size_t a = (static_cast<size_t>(y) * 800 + x) * 3;
      const size_t b = (static_cast<size_t>(y + 1) * 800 + x + 1) * 3;
      ASSERT_EQ(normal[a], pressed[b]) << x << "," << y;
      ink += normal[a] < 0x80;
    }
  EXPECT_GT(ink, 20);
}

TEST_F(RowTest, TheRightLimitAndTheIconCutTheFirstText) {
  // Right limit 300 and one icon of 24: the texts end at 300 - 20 - 24 = 256.
  Draw(2, 0x10, u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", u"", nullptr, 300, 1, 24);
  // Ink beyond 200 proves that the text was drawn and came near the limit; otherwise the zero
  // below would also hold for an empty row.
  EXPECT_GT(InkColumnsFrom(200, 100, 160), 0);
  EXPECT_EQ(0, InkColumnsFrom(256, 100, 160));
}

TEST_F(RowTest, TheSecondLineStartsAThirdBelowTheFirstSize) {
  // Size 12: line 2 from 100 + 16 (top-aligned texts here).
  Draw(2, 0x00, nullptr, u"Second line", nullptr);
  const auto ink = InkRows(0, 400, 90, 170);
  ASSERT_GE(ink.first, 0);
  EXPECT_GE(ink.first, 116);
  // The glyphs may begin a little under the line's top of 116, so up to ten pixels are allowed.
  EXPECT_LT(ink.first, 126);
}

TEST_F(RowTest, SmallScreensDrawTheFirstTwoLinesOfLayoutThreeSmaller) {
  RECT previous;
  row->SetRect(&previous, 0, 100, 800, 150);  // 50 high: line sizes 20, 16, 16
  auto heights = [&](int32_t gap) {
    doc().paragraphLineGap = gap;
    frame->ClearSurface(0xFFFFFF);
    Draw(3, 0x10, u"HHHH", nullptr, nullptr);
    const auto first = InkRows(0, 400, 90, 160);
    frame->ClearSurface(0xFFFFFF);
    Draw(3, 0x10, nullptr, nullptr, u"HHHH");
    const auto third = InkRows(0, 400, 90, 160);
    return std::make_pair(first.second - first.first, third.second - third.first);
  };
  const auto large = heights(5);
  const auto small = heights(2);
  EXPECT_LT(small.first, large.first);    // 20 became 14
  EXPECT_EQ(small.second, large.second);  // line 3 keeps its size
  // The gap is a field of the document, not of the row, so it is set back after the small value.
  doc().paragraphLineGap = 5;
}

}  // namespace
