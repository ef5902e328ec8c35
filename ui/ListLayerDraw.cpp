// Drawing of the list layer: white background, row boxes, thumbnails or item icons,
// the item texts and rating through the row widget, row buttons and the scroll bar.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ListLayer.h"
#include "ListRowWidget.h"
#include "base/DebugPrint.h"
#include "ui_helpers.h"

namespace {

// TextOffset is a single byte, so a wide picture's offset stops at 255; a plain cast would turn
// 300 into 44.
uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

}  // namespace

void CListLayer::Draw(HDC dc, HDC memoryDc, int32_t direct, int32_t flush) {
  if (!visible || inactive || !Pix()) return;
  HDC surface = Pix()->GetDeviceContext(g_PixovaInterface);
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  if (surface) FillRect(surface, &boundingBox, white);
  if (direct && dc) FillRect(dc, &boundingBox, white);
  if (RowCount >= 1) {
    for (int32_t r = 0; r <= RowCount; ++r) {
      const int index = 2 * r;
      // A missing widget ends the rows, while a widget of another kind is only skipped.
      if (index >= widgetCount || !widgets[index]) break;
      auto* row = dynamic_cast<CListRowWidget*>(widgets[index]);
      if (!row) continue;  // only list rows make rows
      CWidget* button = index + 1 < widgetCount ? widgets[index + 1] : nullptr;
      row->SetHasFill(0);
      DrawRow(row, button, dc, memoryDc, static_cast<uint8_t>(direct != 0), static_cast<uint8_t>(flush != 0));
    }
  }
  // The bar comes last: it lies over the rows, and at the end of the list it takes its position
  // from LastRowRect, which the rows set.
  if (ScrollBarVisible) DrawScrollBar(dc, memoryDc);
}

void CListLayer::DrawRow(CListRowWidget* row, CWidget* button, HDC dc, HDC memoryDc, uint8_t direct,
                         uint8_t flush) {
  if (!row || !Pix()) return;
  PixovaModule* px = g_PixovaInterface;
  const int32_t offset = page ? page->scrollOffset : 0;
  // Icon handles go stale when the cache evicts them: fetch them before each row.
  ItemIcon = FetchIcon(itemIconStrip_, &ItemIconFrameWidth, &ItemIconHeight);
  RatingIcon = FetchIcon(ratingIconStrip_, &RatingFrameWidth, &RatingIconHeight);
  row->DrawBox(dc, memoryDc, 0);
  RECT rect{};
  row->GetRect(&rect);
  rect.top += offset;
  rect.bottom += offset;

  // The slot comes from the widget's id, so ids must follow the layout order: row r has id 2r.
  const int32_t r = row->GetId() / 2;
  const int64_t logical = static_cast<int64_t>(FirstItem) + r;
  const ListLayerItem* item = nullptr;
  // The unsigned comparison serves two cases. An open-ended count of -1 becomes the largest value
  // and lets rows through, while a negative position becomes huge and fails against an ordinary
  // count.
  if (static_cast<uint32_t>(logical) < static_cast<uint32_t>(ItemCount) && !Items.empty()) {
    // The item comes either from its place in the whole list or, in window mode, from the slot
    // itself. With FirstItem 40, slot 2 shows stored item 42 or stored item 2.
    const int64_t stored = IndexFromFirstItem == 1 ? logical : r;
    if (stored >= 0 && stored < static_cast<int64_t>(Items.size())) item = &Items[static_cast<size_t>(stored)];
  }

  if (item) {
    // Thumbnail: a square 10 pixels in from the left, top and bottom edges.
    if (item->Pixels) {
      const int32_t x = rect.left + 10;
      const int32_t y = rect.top + 10;
      // A row 100 high gives a side of 80, and the text then starts at 10 + 80 + 8 = 98 from the
      // row's left edge.
      const int32_t side = (rect.bottom - 10) - y;
      TextOffset = ClampByte(static_cast<int64_t>(x) + side + side / 10 - rect.left);
      BITMAPINFOHEADER header;
      static_assert(sizeof(header) == sizeof(item->PixelHeader));
      memcpy(&header, item->PixelHeader, sizeof(header));
      HDC surface = Pix()->GetDeviceContext(px);
      if (surface && side > 0)
        StretchBitmap(surface, 24, &header, item->Pixels.get(), x, y, side, side, 0, 0, header.biWidth,
                      std::abs(header.biHeight));
    }
    // Item icon (a message row has none).
    if (ItemIcon && !item->Centred) {
      // Centres the icon vertically and leaves half that margin on its left. A row 100 high with
      // an icon 40 high and 40 wide puts it 30 down and 15 in, with the text at 15 + 40 + 4 = 59.
      // This replaces the offset a thumbnail has set.
      const int32_t m = ((rect.bottom - rect.top) - ItemIconHeight) / 2;
      const int32_t x = rect.left + m / 2;
      const int32_t y = rect.top + m;
      Pix()->DrawPixelmapList(px, x, y, ItemIcon, item->IconFrame * ItemIconFrameWidth, ItemIconFrameWidth, 0);
      TextOffset = ClampByte(static_cast<int64_t>(x) + ItemIconFrameWidth + ItemIconFrameWidth / 10 - rect.left);
    }
    // TextOffset outlives the row, so without this reset a plain row would keep the indent of an
    // earlier row's picture.
    if (!ItemIcon && !item->Pixels) TextOffset = 10;

    // The last text present decides the line count, so an item with Text3 but no Text2 still
    // counts three lines and passes a null among them.
    const int32_t n = item->Text3 ? 3 : (item->Text2 ? 2 : (item->Text1 ? 1 : 0));
    if (n > 0) {
      const int32_t textFlags = item->Centred ? 0x11 : 0x10;
      bool draw = true;
      int32_t rightLimit = 0;
      if (RowButtonsVisible) {
        if (button) {
          RECT b{};
          button->GetRect(&b);
          // The text's right limit is tied to the button's left edge. It stays 0 when buttons are
          // off, and a row that lacks its button while they are on draws no text.
          rightLimit = b.left + 10;
        } else {
          draw = false;
        }
      }
      if (draw)
        row->DrawRow(dc, memoryDc, direct, flush, n, TextOffset, textFlags, item->Text1.get(), item->Text2.get(),
                     item->Text3.get(), rightLimit, item->RatingKind, RatingIcon, RatingFrameWidth, RatingIconHeight,
                     item->RatingValue, item->RatingLine);
    }
    LastRowRect = rect;
    if (RowButtonsVisible && !item->Centred && button) {
      button->SetVisible(n > 0 ? 1 : 0);
      button->Draw(dc, memoryDc, 0, 0);
    }
  }

  if (direct && dc) {
    RECT clipped = rect;
    // The row was composed on the surface; only its part inside the page's content band is copied
    // to the window.
    if (page) page->ClipToContentBand(rect.left, rect.top, rect.right, rect.bottom, &clipped);
    Pix()->BitBltTo(px, dc, clipped.left, clipped.top, clipped.right - clipped.left, clipped.bottom - clipped.top,
                    clipped.left, clipped.top, SRCCOPY);
  }
}

void CListLayer::DrawScrollBar(HDC dc, HDC) {
  if (!Pix() || RowCount < 1 || ItemHeight == 0) return;
  // An open-ended count of -1 compares as the largest value, so such a list gets a bar too, at the
  // minimum length.
  if (!(static_cast<uint32_t>(ItemCount) > static_cast<uint32_t>(RowCount))) return;
  PixovaModule* px = g_PixovaInterface;
  Pix()->SetLineWidth(px, 2.0f);
  Pix()->SetColourComponents(px, 0.0f, 0.0f, 0.0f, 1.0f);
  Pix()->SetAlpha(px, 0.5f);
  const int32_t x2 = boundingBox.right - 8;
  const int32_t x1 = x2 - (boundingBox.right - boundingBox.left) / 34;
  const int64_t height = boundingBox.bottom - boundingBox.top;
  const uint32_t count = static_cast<uint32_t>(ItemCount);
  // The bar's share of the height is the share of items in view: 5 rows of 20 items over a height
  // of 400 give 100.
  const int64_t length =
      static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(RowCount)) * static_cast<uint64_t>(height) /
                           count);
  const int32_t offset = page ? page->scrollOffset : 0;
  // The offset is negative while scrolled forward, so it adds a part of a row. FirstItem 7 with
  // offset -30 and row height 60 is position 7.5, which puts the bar 150 below the top in the same
  // example.
  const double position = FirstItem + -static_cast<double>(offset) / ItemHeight;
  int64_t top = boundingBox.top + static_cast<int64_t>(position * static_cast<double>(height) / count);
  int64_t bottom = top + length;
  // On the last page, from FirstItem 15 in that example, the bar is set to end exactly at the
  // bottom of the last filled row.
  if (static_cast<uint32_t>(FirstItem) >= count - static_cast<uint32_t>(RowCount)) {
    bottom = LastRowRect.bottom;
    top = bottom - length;
  }
  // Long lists would shrink the bar to nothing, so it keeps at least 10 lines.
  if (bottom - top <= 10) bottom = top + 10;
  const int32_t t = static_cast<int32_t>(top);
  const int32_t b = static_cast<int32_t>(bottom);
  if (bottom - top <= 20)
    Pix()->DrawRect(px, x1, t, x2, b, 1);
  else
    Pix()->DrawRoundRect(px, x1, t, x2, b, 4, 1);
  if (dc) Pix()->BitBltTo(px, dc, x1, t, x2 - x1, b - t, x1, t, SRCCOPY);
  // Alpha is state of the shared graphics module, so it goes back to opaque for later drawing. The
  // early returns all come before it is changed.
  Pix()->SetAlpha(px, 1.0f);
}
