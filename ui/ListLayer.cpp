// The list layer: rows formed from the layer's widget pairs, the item array, window
// mode, page-wise navigation, selection and the row shift while the page scrolls.
// Worker threads fill lists while the UI thread draws: every operation that screens
// call takes the UI lock.
#include "ui/ListLayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/DebugPrint.h"
#include "ceplat/Thread.h"
#include "ui/ListRowWidget.h"
#include "ui/RecordReader.h"

using ceplat::UiLockGuard;

namespace {

// A null text stays null rather than becoming an empty string. The drawing counts a row's lines by
// which texts are null, so an empty string still takes a line: it is stored as a lone terminator.
std::unique_ptr<char16_t[]> OwnedText(const char16_t* text) {
  if (!text) return nullptr;
  const size_t n = ui::Length16(text);
  std::unique_ptr<char16_t[]> copy(new char16_t[n + 1]);
  if (n) memcpy(copy.get(), text, n * sizeof(char16_t));
  copy[n] = 0;
  return copy;
}

ListLayerItem MakeItem(const char16_t* text1, const char16_t* text2, const char16_t* text3, uintptr_t value) {
  ListLayerItem item;
  item.Text1 = OwnedText(text1);
  item.Text2 = OwnedText(text2);
  item.Text3 = OwnedText(text3);
  item.Value = value;
  return item;
}

int32_t ClampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

CListLayer::CListLayer() { type = 1; }

CListLayer::~CListLayer() = default;

// Each row takes two widgets and the last pair is the spare row, so 12 widgets give RowCount 5 and
// no widgets give -1. Loops that run to row <= RowCount therefore reach the spare row too, and
// code that divides by RowCount first checks that it is at least 1.
int CListLayer::Load(CLayoutDocument* doc, IFrameServices* frameServices, mFile* stream) {
  const int result = CLayer::Load(doc, frameServices, stream);
  RowCount = widgetCount / 2 - 1;
  return result;
}

void CListLayer::AfterLoad() {
  if (widgetCount > 0 && widgets[0]) {
    RECT r{};
    widgets[0]->GetRect(&r);
    ItemHeight = r.bottom - r.top;
  }
  // The box loses one row height, which leaves the spare row outside the visible area. Each call
  // takes off another row height, so this must run once per load.
  boundingBox.bottom -= ItemHeight;
  // Row buttons start hidden, the spare row's included; drawing a row that has an item and text
  // shows its button again.
  for (int32_t row = 0; row <= RowCount; ++row) {
    const int index = 2 * row + 1;
    if (index >= widgetCount) break;
    if (widgets[index]) widgets[index]->SetVisible(0);
  }
  if (RowCount < 1)
    DebugPrint(u"list layer %d has %d widgets: no rows\n", static_cast<int>(id), static_cast<int>(widgetCount));
}

const ListLayerItem* CListLayer::GetItem(int32_t index) const {
  return BadIndex(index) ? nullptr : &Items[static_cast<size_t>(index)];
}

// A text that is cut still returns 1. With capacity 5, "abcdefg" gives "abcd" and the terminator.
// Capacity 0 is refused first because capacity - 1 would wrap to a huge length.
int CListLayer::GetItemText(int32_t index, char16_t* buffer, uint32_t capacity) {
  UiLockGuard lock;
  if (BadIndex(index) || !buffer || capacity == 0) return 0;
  const char16_t* text = Items[static_cast<size_t>(index)].Text1.get();
  if (!text) return 0;
  size_t n = ui::Length16(text);
  if (n > capacity - 1) n = capacity - 1;
  memcpy(buffer, text, n * sizeof(char16_t));
  buffer[n] = 0;
  return 1;
}

// A bad index gives 0, which a caller cannot tell from a stored value of 0.
uintptr_t CListLayer::GetItemValue(int32_t index) {
  UiLockGuard lock;
  return BadIndex(index) ? 0 : Items[static_cast<size_t>(index)].Value;
}

int32_t CListLayer::AddItem(const char16_t* text1, uintptr_t value) { return AddItem(text1, nullptr, nullptr, value); }

int32_t CListLayer::AddItem(const char16_t* text1, const char16_t* text2, uintptr_t value) {
  return AddItem(text1, text2, nullptr, value);
}

// Storing an item does not change ItemCount. Rows are drawn only for positions below ItemCount, so
// new items appear once SetItemCount covers them.
int32_t CListLayer::AddItem(const char16_t* text1, const char16_t* text2, const char16_t* text3, uintptr_t value) {
  UiLockGuard lock;
  Items.push_back(MakeItem(text1, text2, text3, value));
  return static_cast<int32_t>(Items.size() - 1);
}

int32_t CListLayer::AddItem(uint16_t number, const char16_t* text1, const char16_t* text2, const char16_t* text3,
                            uintptr_t value) {
  UiLockGuard lock;
  ListLayerItem item = MakeItem(text1, text2, text3, value);
  item.Number = number;
  Items.push_back(std::move(item));
  return static_cast<int32_t>(Items.size() - 1);
}

int32_t CListLayer::AddItem(const uint8_t* pixels, const uint32_t* header, const char16_t* text1, const char16_t* text2,
                            const char16_t* text3, uintptr_t value) {
  UiLockGuard lock;
  ListLayerItem item = MakeItem(text1, text2, text3, value);
  if (header) {
    memcpy(item.PixelHeader, header, sizeof(item.PixelHeader));
    // The thumbnail is drawn as 24-bit rows of the header's width and height: keep
    // exactly that much, whatever the header's image byte count says.
    const int64_t width = static_cast<int32_t>(header[1]);
    // A negative height marks a top-down bitmap, so only its size counts here. Widening before abs
    // keeps the lowest 32-bit value from overflowing.
    const int64_t height = std::abs(static_cast<int64_t>(static_cast<int32_t>(header[2])));
    // Bitmap rows are padded to whole 32-bit words: a width of 50 needs 1200 bits, which makes 38
    // words or 152 bytes.
    const int64_t stride = ((width * 24 + 31) / 32) * 4;
    const int64_t rows = stride * height;
    // A thumbnail over 1 GiB or without a positive width and a non-zero height is refused, but the
    // item is still added with its texts and no picture.
    if (pixels && width > 0 && height > 0 && rows <= (int64_t{1} << 30)) {
      const size_t size = static_cast<size_t>(rows);
      // No more is read than the caller's header says it supplied. If that is less than the
      // drawing needs, the rest of the buffer stays zero, and the stored header gets the full
      // size.
      const size_t given = std::min<size_t>(header[5], size);
      item.Pixels.reset(new uint8_t[size]());
      memcpy(item.Pixels.get(), pixels, given);
      item.PixelHeader[5] = static_cast<uint32_t>(size);
    } else if (pixels) {
      DebugPrint(u"list item thumbnail refused: %d x %d\n", static_cast<int>(width), static_cast<int>(height));
    }
  }
  Items.push_back(std::move(item));
  return static_cast<int32_t>(Items.size() - 1);
}

// The whole item is replaced, so its number, thumbnail, rating, icon frame and centred flag return
// to their defaults and must be set again afterwards.
int CListLayer::SetItem(int32_t index, const char16_t* text1, const char16_t* text2, const char16_t* text3,
                        uintptr_t value) {
  UiLockGuard lock;
  if (BadIndex(index)) return 0;
  Items[static_cast<size_t>(index)] = MakeItem(text1, text2, text3, value);
  return 1;
}

int32_t CListLayer::PushItem(int32_t atEnd, const char16_t* text1, const char16_t* text2, const char16_t* text3,
                             uintptr_t value) {
  UiLockGuard lock;
  if (!atEnd) {
    // Fullness is measured before the insert, against the row slots with the spare one. With
    // RowCount 5, a push onto 6 items makes 7 and drops the last; a push onto 4 just makes 5.
    const bool full = static_cast<int64_t>(Items.size()) >= static_cast<int64_t>(RowCount) + 1;
    Items.insert(Items.begin(), MakeItem(text1, text2, text3, value));
    // The size check keeps the new item when RowCount is -1, where even an empty list counts as
    // full.
    if (full && Items.size() > 1) Items.pop_back();  // the last item drops out
    return 0;
  }
  if (Items.empty()) return -1;  // an end push needs an item to drop
  // An end push slides the window: one item leaves the front for each that joins the end, so the
  // stored count does not change and RowCount plays no part.
  Items.erase(Items.begin());
  Items.push_back(MakeItem(text1, text2, text3, value));
  return static_cast<int32_t>(Items.size() - 1);
}

int32_t CListLayer::RemoveFirstItem() {
  UiLockGuard lock;
  if (!Items.empty()) Items.erase(Items.begin());
  return static_cast<int32_t>(Items.size());
}

void CListLayer::SetItemRating(int32_t index, int32_t kind, int32_t line) {
  UiLockGuard lock;
  if (BadIndex(index)) return;
  Items[static_cast<size_t>(index)].RatingKind = static_cast<uint8_t>(kind);
  Items[static_cast<size_t>(index)].RatingLine = static_cast<uint8_t>(line);
}

void CListLayer::SetItemRatingValue(int32_t index, int32_t value) {
  UiLockGuard lock;
  if (!BadIndex(index)) Items[static_cast<size_t>(index)].RatingValue = static_cast<uint8_t>(value);
}

void CListLayer::SetItemIconFrame(int32_t index, int32_t frame) {
  UiLockGuard lock;
  if (!BadIndex(index)) Items[static_cast<size_t>(index)].IconFrame = static_cast<uint8_t>(frame);
}

void CListLayer::SetItemCentred(int32_t index, int32_t flag) {
  UiLockGuard lock;
  if (!BadIndex(index)) Items[static_cast<size_t>(index)].Centred = static_cast<uint8_t>(flag);
}

int32_t CListLayer::GetStoredCount() {
  UiLockGuard lock;
  return static_cast<int32_t>(Items.size());
}

// With scrolling off only the flag changes and the old limits stay. For 20 items, 5 rows and a
// height of 60 the maximum is (20 - 5 + 2) * 60 + 1 = 1021, worked out in 64 bits and then
// clamped.
void CListLayer::ApplyScrollRange(bool scroll, int32_t count) {
  if (!page) return;
  if (!scroll) {
    page->scrollingAllowed = 0;
    return;
  }
  page->scrollingAllowed = 1;
  page->scrollMin = 0;
  page->scrollMax = ClampToInt32((static_cast<int64_t>(count) - RowCount + 2) * ItemHeight + 1);
}

void CListLayer::SetItemCount(int32_t count) {
  UiLockGuard lock;
  ItemCount = count;
  // With 5 rows, a count of 4 allows scrolling and 3 does not. The open-ended count -1 wraps to 0
  // here, which turns page scrolling off when the list has rows.
  const uint32_t next = static_cast<uint32_t>(count) + 1u;
  ApplyScrollRange(!(next < static_cast<uint32_t>(RowCount)), count);
}

int32_t CListLayer::DeleteItem(int32_t index) {
  UiLockGuard lock;
  if (BadIndex(index)) return ItemCount;
  Items.erase(Items.begin() + index);
  // An open-ended list stays open-ended.
  if (ItemCount == -1) return ItemCount;
  const int32_t old = ItemCount;
  --ItemCount;
  // The old count equals the new one plus 1, so this is the same test that SetItemCount makes.
  ApplyScrollRange(static_cast<uint32_t>(old) >= static_cast<uint32_t>(RowCount), ItemCount);
  return ItemCount;
}

void CListLayer::ClearItems() {
  UiLockGuard lock;
  FirstItem = 0;
  ItemCount = 0;
  // Swapping with an empty vector gives the memory back, which clear() need not do. CurrentPage is
  // left alone; ResetScroll is what returns it to 1.
  std::vector<ListLayerItem>().swap(Items);
  SelectedRow = -1;
  SelectedPage = -1;
  WindowPage = 0;
}

// Only the stored items go. The count, page and selection stay, so the list can be refilled in
// place; until then the rows draw as empty boxes.
void CListLayer::ClearItemsAndPictures() {
  UiLockGuard lock;
  std::vector<ListLayerItem>().swap(Items);
}

int32_t CListLayer::GetSelectedIndex() {
  UiLockGuard lock;
  if (SelectedRow == -1) return -1;
  return SelectedPage * RowCount + SelectedRow;
}

// Clearing with -1 and a bad index both return 0, but a bad index leaves the selection as it was.
// With 5 rows, index 13 becomes page 2, row 3, and GetSelectedIndex turns that back into 13.
int CListLayer::SetSelectedIndex(int32_t index) {
  UiLockGuard lock;
  if (index == -1) {
    SelectedRow = -1;
    SelectedPage = -1;
    return 0;
  }
  if (RowCount < 1 || static_cast<uint32_t>(index) >= Items.size()) return 0;
  SelectedPage = index / RowCount;
  SelectedRow = index % RowCount;
  return 1;
}

void CListLayer::ResetScroll() {
  UiLockGuard lock;
  // This call takes the UI lock again while it is held, so the lock has to allow nesting on one
  // thread. GoToPage relies on the same when it calls AdvanceWindowPage.
  SetSelectedIndex(-1);
  CurrentPage = 1;
  WindowPage = 0;
  FirstItem = 0;
}

int CListLayer::AdvanceWindowPage() {
  UiLockGuard lock;
  if (RowCount < 1) return 0;
  const int32_t stored = static_cast<int32_t>(Items.size());
  // Rounds up to whole pages: 11 items in 5 rows make 3 pages, so WindowPage can reach 2.
  const int32_t storedPages = stored == 0 ? 0 : (stored - 1) / RowCount + 1;
  if (WindowPage + 1 >= storedPages) return 0;
  const int32_t oldPage = WindowPage;
  ++WindowPage;
  // On a short last page the selected row may have no item, so it moves to the last stored one.
  // With 11 items and 5 rows, going from page 1 with row 3 selected tests 11 <= 13 and selects row
  // 11 - 10 - 1 = 0.
  if (SelectedRow != -1 && stored <= oldPage * RowCount + SelectedRow + RowCount)
    SelectedRow = stored - WindowPage * RowCount - 1;
  return 1;
}

void CListLayer::GoToPage(uint32_t target, int32_t) {
  UiLockGuard lock;
  if (target == static_cast<uint32_t>(CurrentPage)) return;
  // A list of known length jumps straight to the target. An open-ended one moves a single page
  // whatever the distance, so target 7 from page 2 gives page 3, and the window page follows where
  // it can.
  if (ItemCount != -1) {
    CurrentPage = static_cast<int32_t>(target);
  } else if (target > static_cast<uint32_t>(CurrentPage)) {
    ++CurrentPage;
    AdvanceWindowPage();
  } else {
    --CurrentPage;
    if (WindowPage != 0) --WindowPage;
  }
  // Pages count from 1, so page 3 with 5 rows starts at item 10.
  FirstItem = ClampToInt32((static_cast<int64_t>(CurrentPage) - 1) * RowCount);
}

// Reuses the fixed row widgets for an endless scroll: once the first row has left the box, the
// offset goes back one row height and FirstItem moves by one, so the picture does not jump. At
// most one row is shifted per call, and step matters only as zero or not.
void CListLayer::ShiftRows(int direction, int32_t step) {
  if (step == 0 || widgetCount == 0 || !widgets[0] || !page) return;
  RECT r{};
  widgets[0]->GetRect(&r);
  r.top += page->scrollOffset;
  r.bottom += page->scrollOffset;
  if (direction == 1) {
    // Take a box top of 100, a first row at 100..160 and an offset of -61. Its bottom is at 99, so
    // the offset becomes -1; the next item, drawn at 99 by the second row, is now drawn at 99 by
    // the first.
    if (r.bottom < boundingBox.top) {
      // The callback runs before the offset and FirstItem change, so it still sees the old
      // position.
      if (ScrollForwardCallback) ScrollForwardCallback();
      page->scrollOffset += ItemHeight;
      ++FirstItem;
    }
  } else if (direction == 3) {
    if (r.top > boundingBox.top) {
      if (ScrollBackCallback) ScrollBackCallback();
      page->scrollOffset -= ItemHeight;
      --FirstItem;
    }
  }
}

int CListLayer::ShowsLine(int32_t y) const {
  if (!page) return 1;
  // As drawn: the band's top limits the rows unless it is 0, its bottom unless it is
  // the page's height; the bottom line itself is outside.
  if (page->contentBand.top != 0 && y < page->contentBand.top) return 0;
  if (page->contentBand.bottom != page->height && y >= page->contentBand.bottom) return 0;
  return 1;
}

CWidget* CListLayer::OnPenDown(int32_t x, int32_t y) {
  if (!ShowsLine(y)) return nullptr;
  return CLayer::OnPenDown(x, y);
}

int CListLayer::OnPenUp(int32_t x, int32_t y) {
  if (ShowsLine(y)) return CLayer::OnPenUp(x, y);
  // The pressed widget still gets its release (it drops its pressed look), at a point
  // that lies left of every widget, so that it answers -1 and raises no click.
  CLayer::OnPenUp(std::numeric_limits<int32_t>::min(), y);
  return -1;
}

void CListLayer::SetRowButtonMode(uint8_t mode) {
  UiLockGuard lock;
  for (int32_t row = 0; row <= RowCount; ++row) {
    const int index = 2 * row + 1;
    if (index >= widgetCount || !widgets[index]) break;
    // The mask keeps the doubled value within a byte: mode 1 gives state 2 and mode 127 gives 254.
    widgets[index]->SetState(static_cast<uint8_t>((mode & 0x7F) * 2));
    widgets[index]->SetTouchable(mode != 0 ? 1 : 0);
  }
  RowButtonMode = mode;
}

// On failure the two sizes keep their earlier values, so callers must test the returned handle
// before using them.
PixovaHandle CListLayer::FetchIcon(const IconStrip& strip, int32_t* frameWidth, int32_t* height) {
  if (strip.name.empty() || !document || !Pix()) return 0;
  ImageEntry* entry = document->FindImage(strip.name.c_str());
  if (!entry || entry->size == 0) return 0;
  // Entry offsets count from the directory's image base. The sum is made in 64 bits so that one
  // too large for the 32-bit argument is refused instead of wrapping.
  const uint64_t offset = static_cast<uint64_t>(entry->offset) + document->header.directoryImageBase;
  if (offset > 0xFFFFFFFFull) return 0;
  const PixovaHandle handle = document->GetImage(entry->name, static_cast<uint32_t>(offset), entry->size, 1, strip.pin);
  if (handle == 0 || handle == kPixovaNoObject) return 0;
  int32_t w = 0, h = 0;
  if (!Pix()->GetPixelMapInfo(g_PixovaInterface, handle, &w, &h)) return 0;
  *frameWidth = w / (entry->frameCount ? entry->frameCount : 1);
  *height = h;
  return handle;
}

void CListLayer::SetItemIcon(const char16_t* name, uint8_t pin) {
  UiLockGuard lock;
  itemIconStrip_.name = name ? name : u"";
  itemIconStrip_.pin = pin;
  ItemIcon = FetchIcon(itemIconStrip_, &ItemIconFrameWidth, &ItemIconHeight);
  if (!ItemIcon) {
    if (name) DebugPrint(u"list item icon \"%s\" is not in the skin\n", name);
    // Forgetting a name that failed spares a lookup for every row drawn. It also means the icon
    // must be set once the document and the graphics module are available. A null name removes the
    // icon without a message.
    itemIconStrip_.name.clear();
  }
}

// One rating icon serves the whole list, while SetItemRating picks the kind for each item, so the
// two have to be set to match.
void CListLayer::SetRatingIcon(int32_t kind, uint8_t pin) {
  UiLockGuard lock;
  ratingIconStrip_.name = kind == 1 ? u"icon_aligo" : (kind == 2 ? u"icon_star_s" : u"");
  ratingIconStrip_.pin = pin;
  RatingIcon = FetchIcon(ratingIconStrip_, &RatingFrameWidth, &RatingIconHeight);
  if (!RatingIcon) {
    DebugPrint(u"list rating icon of kind %d is not available\n", static_cast<int>(kind));
    ratingIconStrip_.name.clear();
  }
}

void CListLayer::ClearItemIcon() {
  UiLockGuard lock;
  ItemIcon = 0;
  // The name must go as well as the handle, since the next row drawn would otherwise fetch the
  // icon again.
  itemIconStrip_.name.clear();
}
