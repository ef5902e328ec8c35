// The list layer's items and navigation: rows from the widget pairs, item count and
// the page's scroll range, selection, window mode, row shift, page-wise steps, and
// indices or sizes outside what the list holds.
#include <gtest/gtest.h>

#include <vector>

#include "tests/ui/ScreenFixture.h"
#include "ui/ListLayer.h"
#include "ui/ListRowWidget.h"

using namespace iutest;

namespace {

// A page "List" whose layer 1 is a list layer of `rows` + 1 pairs of 60-pixel rows
// from y = 100 (row widget 2r, button 2r + 1).
skinw::Page ListPage(int rows) {
  skinw::Page page;
  page.name = u"List";
  skinw::Layer title;
  title.widgets.push_back(Box(0, 0, 0, 800, 80));
  skinw::Layer list;
  list.id = 1;
  list.type = 1;
  for (int r = 0; r <= rows; ++r) {
    skinw::Widget row = skinw::ListRowWidget();
    row.id = static_cast<uint8_t>(2 * r);
    row.style.left = 0, row.style.right = 800;
    row.style.top = static_cast<uint16_t>(100 + 60 * r), row.style.bottom = static_cast<uint16_t>(160 + 60 * r);
    list.widgets.push_back(row);
    list.widgets.push_back(Box(static_cast<uint8_t>(2 * r + 1), 700, 110 + 60 * r, 780, 150 + 60 * r));
  }
  page.layers = {title, list};
  return page;
}

class ListTest : public UiTest {
 protected:
  CListLayer* LoadList(int rows) {
    skinw::Skin skin;
    skin.pages.push_back(ListPage(rows));
    LoadSkin(skin);
    page = Show(u"List");
    return page ? page->listLayer : nullptr;
  }
  void Fill(CListLayer* list, int n) {
    for (int i = 0; i < n; ++i) list->AddItem(u"item", static_cast<uint32_t>(i));
  }
  std::vector<uintptr_t> Values(CListLayer* list) {
    std::vector<uintptr_t> out;
    for (int32_t i = 0; i < list->GetStoredCount(); ++i) out.push_back(list->GetItemValue(i));
    return out;
  }
  CLayoutPage* page = nullptr;
};

TEST_F(ListTest, RowsComeFromWidgetPairsAndTheBoxLosesTheSpareRow) {
  CListLayer* list = LoadList(3);  // 8 widgets
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(3, list->RowCount);
  EXPECT_EQ(60, list->ItemHeight);
  EXPECT_EQ(280, list->boundingBox.bottom);  // 340 less one row
  for (int r = 0; r <= 3; ++r) EXPECT_FALSE(list->widgets[2 * r + 1]->IsVisible()) << r;
  EXPECT_EQ(5, static_cast<CListRowWidget*>(list->widgets[0])->typeCode);
}

TEST_F(ListTest, ItemCountSetsThePagesScrollRange) {
  CListLayer* list = LoadList(3);
  struct Case {
    int32_t count;
    bool scrolls;
    int32_t extent;
  } cases[] = {{1, false, 0}, {2, true, 61}, {10, true, 9 * 60 + 1}, {-1, false, 0}};
  for (const Case& c : cases) {
    page->scrollingAllowed = 0;
    page->scrollMax = 0;
    list->SetItemCount(c.count);
    EXPECT_EQ(c.scrolls, page->scrollingAllowed != 0) << c.count;
    EXPECT_EQ(c.extent, page->scrollMax) << c.count;
  }
}

TEST_F(ListTest, DeletingAnItemRecomputesTheRange) {
  CListLayer* list = LoadList(3);
  Fill(list, 3);
  list->SetItemCount(3);
  EXPECT_EQ(2, list->DeleteItem(0));
  EXPECT_TRUE(page->scrollingAllowed);
  EXPECT_EQ(61, page->scrollMax);
  EXPECT_EQ(1, list->DeleteItem(0));
  EXPECT_FALSE(page->scrollingAllowed);
  EXPECT_EQ((std::vector<uintptr_t>{2}), Values(list));
  EXPECT_EQ(1, list->DeleteItem(5));  // a bad index changes nothing
}

TEST_F(ListTest, AddAndSelect) {
  CListLayer* list = LoadList(3);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(i, list->AddItem(u"x", static_cast<uint32_t>(i)));
  EXPECT_EQ(10, list->GetStoredCount());
  EXPECT_EQ(1, list->SetSelectedIndex(7));
  EXPECT_EQ(2, list->SelectedPage);
  EXPECT_EQ(1, list->SelectedRow);
  EXPECT_EQ(7, list->GetSelectedIndex());
  EXPECT_EQ(0, list->SetSelectedIndex(10));
  EXPECT_EQ(7, list->GetSelectedIndex());
  EXPECT_EQ(0, list->SetSelectedIndex(-1));
  EXPECT_EQ(-1, list->GetSelectedIndex());
}

TEST_F(ListTest, WindowModePushes) {
  CListLayer* list = LoadList(3);
  Fill(list, 4);  // RowCount + 1
  list->SetItemRating(3, 2, 1);
  list->SetItemRatingValue(3, 35);
  list->SetItemIconFrame(3, 2);
  list->SetItemCentred(3, 1);
  EXPECT_EQ(0, list->PushItem(0, u"new", nullptr, nullptr, 99));
  EXPECT_EQ((std::vector<uintptr_t>{99, 0, 1, 2}), Values(list));
  list->ClearItems();
  Fill(list, 2);
  EXPECT_EQ(0, list->PushItem(0, u"new", nullptr, nullptr, 99));  // a smaller window grows
  EXPECT_EQ((std::vector<uintptr_t>{99, 0, 1}), Values(list));
  list->SetItemRating(2, 2, 1);
  list->SetItemRatingValue(2, 35);
  list->SetItemIconFrame(2, 2);
  list->SetItemCentred(2, 1);
  EXPECT_EQ(2, list->PushItem(1, u"end", nullptr, nullptr, 7));  // an end push never grows
  EXPECT_EQ((std::vector<uintptr_t>{0, 1, 7}), Values(list));
  // Moving an item keeps its five state bytes.
  const ListLayerItem* moved = list->GetItem(1);
  EXPECT_EQ(2, moved->RatingKind);
  EXPECT_EQ(1, moved->RatingLine);
  EXPECT_EQ(35, moved->RatingValue);
  EXPECT_EQ(2, moved->IconFrame);
  EXPECT_EQ(1, moved->Centred);
  EXPECT_EQ(2, list->RemoveFirstItem());
  list->ClearItems();
  EXPECT_EQ(-1, list->PushItem(1, u"end", nullptr, nullptr, 7));  // nothing to drop
  EXPECT_EQ(0, list->RemoveFirstItem());
  EXPECT_EQ(0, list->GetStoredCount());
}

int g_forward = 0;

TEST_F(ListTest, ShiftRowsMovesOneItemWhenARowPassedTheTop) {
  CListLayer* list = LoadList(3);
  g_forward = 0;
  list->ScrollForwardCallback = [] { ++g_forward; };
  list->ShiftRows(1, 0);
  EXPECT_EQ(0, g_forward);
  page->scrollOffset = -70;  // row 0 (100..160) now ends at 90, above the layer's top
  list->ShiftRows(1, 10);
  EXPECT_EQ(1, g_forward);
  EXPECT_EQ(-10, page->scrollOffset);
  EXPECT_EQ(1, list->FirstItem);
  list->ShiftRows(1, 10);
  EXPECT_EQ(1, g_forward);
}

TEST_F(ListTest, ScrollingTheListPageShiftsItsRows) {
  CListLayer* list = LoadList(3);
  Fill(list, 20);
  list->SetItemCount(20);
  for (int i = 0; i < 10; ++i) page->Scroll(1, 30);
  EXPECT_EQ(-300, page->listPosition);
  // A row passes the top every other step: the offset stays within a row of the position.
  EXPECT_EQ(4, list->FirstItem);
  EXPECT_EQ(-300 + 4 * 60, page->scrollOffset);
}

TEST_F(ListTest, PageWiseNavigation) {
  CListLayer* list = LoadList(4);
  Fill(list, 10);
  list->SetItemCount(30);
  list->GoToPage(3, 0);
  EXPECT_EQ(3, list->CurrentPage);
  EXPECT_EQ(8, list->FirstItem);
  list->FirstItem = 5;
  list->GoToPage(3, 0);
  EXPECT_EQ(5, list->FirstItem);

  // Open-ended: the requested page only gives the direction.
  list->ResetScroll();
  list->SetItemCount(-1);
  list->SelectedPage = 0;
  list->SelectedRow = 3;
  list->GoToPage(5, 0);
  EXPECT_EQ(2, list->CurrentPage);
  EXPECT_EQ(1, list->WindowPage);
  EXPECT_EQ(4, list->FirstItem);
  EXPECT_EQ(3, list->SelectedRow);  // item 7 exists
  list->GoToPage(9, 0);
  EXPECT_EQ(2, list->WindowPage);
  EXPECT_EQ(1, list->SelectedRow);  // item 9 is the last
  list->GoToPage(1, 0);
  EXPECT_EQ(2, list->CurrentPage);
  EXPECT_EQ(1, list->WindowPage);
}

TEST_F(ListTest, AListWithoutRowsRefusesSelection) {
  skinw::Skin skin;
  skinw::Page p = ListPage(0);
  p.layers[1].widgets.pop_back();  // one widget: no rows
  skin.pages.push_back(p);
  LoadSkin(skin);
  page = Show(u"List");
  CListLayer* list = page->listLayer;
  ASSERT_NE(nullptr, list);
  EXPECT_LT(list->RowCount, 1);
  Fill(list, 3);
  EXPECT_EQ(0, list->SetSelectedIndex(1));
  EXPECT_EQ(0, list->AdvanceWindowPage());
  list->SetItemCount(3);
  list->ScrollBarVisible = 1;
  DrawDocument();  // draws no rows
}

TEST_F(ListTest, ItemTextIsCutToTheBuffer) {
  CListLayer* list = LoadList(3);
  list->AddItem(u"abcdef", 1);
  char16_t buffer[4] = {u'z', u'z', u'z', u'z'};
  EXPECT_EQ(1, list->GetItemText(0, buffer, 4));
  EXPECT_EQ(std::u16string(u"abc"), std::u16string(buffer));
  char16_t untouched[2] = {u'q', 0};
  EXPECT_EQ(0, list->GetItemText(1, untouched, 2));
  EXPECT_EQ(0, list->GetItemText(-1, untouched, 2));
  EXPECT_EQ(u'q', untouched[0]);
  EXPECT_EQ(0u, list->GetItemValue(3));
  EXPECT_EQ(0, list->SetItem(3, u"a", nullptr, nullptr, 1));
  list->SetItemRating(-2, 1, 1);
  list->SetItemCentred(8, 1);
}

TEST_F(ListTest, RowValuesHoldAPointer) {
  // Screens keep a record they own in each row: the value must survive at full width.
  CListLayer* list = LoadList(3);
  static int record = 0;
  const auto pointer = reinterpret_cast<uintptr_t>(&record);
  list->AddItem(u"a", u"b", pointer);
  list->AddItem(u"c", pointer + 8);
  EXPECT_EQ(pointer, list->GetItemValue(0));
  EXPECT_EQ(1, list->SetItem(1, u"d", nullptr, nullptr, ~uintptr_t{0}));
  EXPECT_EQ(~uintptr_t{0}, list->GetItemValue(1));
}

TEST_F(ListTest, ThumbnailsAreOwnedAndBoundedByTheirRows) {
  CListLayer* list = LoadList(3);
  // 3 x 2 pixels of 24 bits: rows of 12 bytes (9 padded to 12), 24 bytes in all; the
  // header claims 4096, the buffer holds exactly 24.
  std::vector<uint8_t> pixels(24, 0x5A);
  const uint32_t header[10] = {40, 3, 2, (24u << 16) | 1, 0, 4096, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) list->AddItem(pixels.data(), header, u"t", nullptr, nullptr, 1);
  EXPECT_EQ(24u, list->GetItem(0)->PixelHeader[5]);
  // Items dropped or overwritten free their pictures (the leak checker sees the rest).
  list->PushItem(1, u"p", nullptr, nullptr, 2);
  list->PushItem(0, u"q", nullptr, nullptr, 3);
  list->SetItem(1, u"s", nullptr, nullptr, 4);
  list->DeleteItem(2);
  const uint32_t bad[10] = {40, 0, 2, (24u << 16) | 1, 0, 24, 0, 0, 0, 0};
  list->AddItem(pixels.data(), bad, u"none", nullptr, nullptr, 5);
  EXPECT_EQ(nullptr, list->GetItem(list->GetStoredCount() - 1)->Pixels);
}

}  // namespace
