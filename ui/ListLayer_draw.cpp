// Drawing of the list layer: white background, row boxes, thumbnails or item icons,
// the item texts and rating through the row widget, row buttons and the scroll bar.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/DebugPrint.h"
#include "ui/DrawHelpers.h"
#include "ui/ListLayer.h"
#include "ui/ListRowWidget.h"

namespace {

uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

// The lines the list may paint: from the content band's top (when it is not 0) down to
// its bottom (when it is not the page's height), the edges ClipToContentBand uses.
void BandLimits(const CLayoutPage* page, int32_t* top, int32_t* bottom) {
  *top = INT32_MIN;
  *bottom = INT32_MAX;
  if (!page) return;
  if (page->contentBand.top != 0) *top = page->contentBand.top;
  if (page->contentBand.bottom != page->height) *bottom = page->contentBand.bottom;
}

// Rows scrolled partly past the band (and the spare row below it) draw on the surface
// beyond the band, over the page's fixed parts. The keeper copies the surface lines
// outside the band that the rows can reach before they draw and puts them back after.
class OutsideBandKeeper {
 public:
  OutsideBandKeeper(const CLayoutPage* page, int32_t reachTop, int32_t reachBottom) {
    const PixovaOps* ops = Pix();
    if (!page || !ops) return;
    PixovaModule* px = g_PixovaInterface;
    bits_ = ops->GetBuffer(px);
    stride_ = ops->GetStride(px);
    height_ = ops->GetHeight(px);
    const int64_t size = ops->GetBufferSize(px);
    if (!bits_ || stride_ <= 0 || height_ <= 0 || static_cast<int64_t>(stride_) * height_ > size) {
      bits_ = nullptr;
      return;
    }
    int32_t top, bottom;
    BandLimits(page, &top, &bottom);
    Keep(reachTop, std::min(top, reachBottom));
    Keep(std::max(bottom, reachTop), reachBottom);
  }
  ~OutsideBandKeeper() {
    for (const Strip& s : strips_)
      memcpy(bits_ + static_cast<size_t>(height_ - s.to) * stride_, s.bytes.data(), s.bytes.size());
  }
  OutsideBandKeeper(const OutsideBandKeeper&) = delete;
  OutsideBandKeeper& operator=(const OutsideBandKeeper&) = delete;

 private:
  struct Strip {
    int32_t to;  // the lines from..to (exclusive) from the top; stored bottom-up
    std::vector<uint8_t> bytes;
  };
  // Lines y0..y1 (from the top, exclusive), cut to the surface.
  void Keep(int64_t y0, int64_t y1) {
    y0 = std::max<int64_t>(y0, 0);
    y1 = std::min<int64_t>(y1, height_);
    if (!bits_ || y1 <= y0) return;
    // The surface is bottom-up: line y is buffer row height - 1 - y.
    const uint8_t* first = bits_ + static_cast<size_t>(height_ - y1) * stride_;
    strips_.push_back(
        Strip{static_cast<int32_t>(y1), std::vector<uint8_t>(first, first + static_cast<size_t>(y1 - y0) * stride_)});
  }

  uint8_t* bits_ = nullptr;
  int32_t stride_ = 0;
  int32_t height_ = 0;
  std::vector<Strip> strips_;
};

}  // namespace

// The lines the list's widgets can reach at the current scroll offset, with a margin
// for texts that stand out of their rows.
void CListLayer::RowReach(int32_t* top, int32_t* bottom) {
  const int32_t offset = page ? page->scrollOffset : 0;
  int64_t t = boundingBox.top, b = boundingBox.bottom;
  for (int i = 0; i < widgetCount; ++i) {
    if (!widgets[i]) continue;
    RECT r{};
    widgets[i]->GetRect(&r);
    t = std::min<int64_t>(t, std::min<int64_t>(r.top, static_cast<int64_t>(r.top) + offset));
    b = std::max<int64_t>(b, std::max<int64_t>(r.bottom, static_cast<int64_t>(r.bottom) + offset));
  }
  const int64_t margin = std::max<int64_t>(ItemHeight < 0 ? -static_cast<int64_t>(ItemHeight) : ItemHeight, 32);
  *top = static_cast<int32_t>(std::clamp<int64_t>(t - margin, INT32_MIN, INT32_MAX));
  *bottom = static_cast<int32_t>(std::clamp<int64_t>(b + margin, INT32_MIN, INT32_MAX));
}

void CListLayer::Draw(HDC dc, HDC memoryDc, int32_t direct, int32_t flush) {
  if (!visible || inactive || !Pix()) return;
  int32_t reachTop, reachBottom;
  RowReach(&reachTop, &reachBottom);
  OutsideBandKeeper keeper(page, reachTop, reachBottom);
  HDC surface = Pix()->GetDeviceContext(g_PixovaInterface);
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  if (surface) FillRect(surface, &boundingBox, white);
  if (direct && dc) {
    int32_t top, bottom;
    BandLimits(page, &top, &bottom);
    RECT inBand = boundingBox;
    inBand.top = std::max(inBand.top, top);
    inBand.bottom = std::min(inBand.bottom, bottom);
    if (inBand.bottom > inBand.top) FillRect(dc, &inBand, white);
  }
  if (RowCount >= 1) {
    for (int32_t r = 0; r <= RowCount; ++r) {
      const int index = 2 * r;
      if (index >= widgetCount || !widgets[index]) break;
      auto* row = dynamic_cast<CListRowWidget*>(widgets[index]);
      if (!row) continue;  // only list rows make rows
      CWidget* button = index + 1 < widgetCount ? widgets[index + 1] : nullptr;
      row->SetHasFill(0);
      DrawRowInBand(row, button, dc, memoryDc, static_cast<uint8_t>(direct != 0), static_cast<uint8_t>(flush != 0));
    }
  }
  if (ScrollBarVisible) DrawScrollBar(dc, memoryDc);
}

void CListLayer::DrawRow(CListRowWidget* row, CWidget* button, HDC dc, HDC memoryDc, uint8_t direct, uint8_t flush) {
  if (!row || !Pix()) return;
  int32_t reachTop, reachBottom;
  RowReach(&reachTop, &reachBottom);
  OutsideBandKeeper keeper(page, reachTop, reachBottom);
  DrawRowInBand(row, button, dc, memoryDc, direct, flush);
}

void CListLayer::DrawRowInBand(CListRowWidget* row, CWidget* button, HDC dc, HDC memoryDc, uint8_t direct,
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

  const int32_t r = row->GetId() / 2;
  const int64_t logical = static_cast<int64_t>(FirstItem) + r;
  const ListLayerItem* item = nullptr;
  if (static_cast<uint32_t>(logical) < static_cast<uint32_t>(ItemCount) && !Items.empty()) {
    const int64_t stored = IndexFromFirstItem == 1 ? logical : r;
    if (stored >= 0 && stored < static_cast<int64_t>(Items.size())) item = &Items[static_cast<size_t>(stored)];
  }

  if (item) {
    // Thumbnail: a square 10 pixels in from the left, top and bottom edges.
    if (item->Pixels) {
      const int32_t x = rect.left + 10;
      const int32_t y = rect.top + 10;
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
      const int32_t m = ((rect.bottom - rect.top) - ItemIconHeight) / 2;
      const int32_t x = rect.left + m / 2;
      const int32_t y = rect.top + m;
      Pix()->DrawPixelmapList(px, x, y, ItemIcon, item->IconFrame * ItemIconFrameWidth, ItemIconFrameWidth, 0);
      TextOffset = ClampByte(static_cast<int64_t>(x) + ItemIconFrameWidth + ItemIconFrameWidth / 10 - rect.left);
    }
    if (!ItemIcon && !item->Pixels) TextOffset = 10;

    const int32_t n = item->Text3 ? 3 : (item->Text2 ? 2 : (item->Text1 ? 1 : 0));
    if (n > 0) {
      const int32_t textFlags = item->Centred ? 0x11 : 0x10;
      bool draw = true;
      int32_t rightLimit = 0;
      if (RowButtonsVisible) {
        if (button) {
          RECT b{};
          button->GetRect(&b);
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
    // Only the part inside the band reaches dc: a row can stand out of both of its
    // edges, or lie wholly outside (the spare row at rest).
    int32_t top, bottom;
    BandLimits(page, &top, &bottom);
    const int32_t clippedTop = std::max(rect.top, top);
    const int32_t clippedBottom = std::min(rect.bottom, bottom);
    if (clippedBottom > clippedTop)
      Pix()->BitBltTo(px, dc, rect.left, clippedTop, rect.right - rect.left, clippedBottom - clippedTop, rect.left,
                      clippedTop, SRCCOPY);
  }
}

void CListLayer::DrawScrollBar(HDC dc, HDC) {
  if (!Pix() || RowCount < 1 || ItemHeight == 0) return;
  if (!(static_cast<uint32_t>(ItemCount) > static_cast<uint32_t>(RowCount))) return;
  PixovaModule* px = g_PixovaInterface;
  Pix()->SetLineWidth(px, 2.0f);
  Pix()->SetColourComponents(px, 0.0f, 0.0f, 0.0f, 1.0f);
  Pix()->SetAlpha(px, 0.5f);
  const int32_t x2 = boundingBox.right - 8;
  const int32_t x1 = x2 - (boundingBox.right - boundingBox.left) / 34;
  const int64_t height = boundingBox.bottom - boundingBox.top;
  const uint32_t count = static_cast<uint32_t>(ItemCount);
  const int64_t length = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(RowCount)) *
                                              static_cast<uint64_t>(height) / count);
  const int32_t offset = page ? page->scrollOffset : 0;
  const double position = FirstItem + -static_cast<double>(offset) / ItemHeight;
  int64_t top = boundingBox.top + static_cast<int64_t>(position * static_cast<double>(height) / count);
  int64_t bottom = top + length;
  if (static_cast<uint32_t>(FirstItem) >= count - static_cast<uint32_t>(RowCount)) {
    bottom = LastRowRect.bottom;
    top = bottom - length;
  }
  if (bottom - top <= 10) bottom = top + 10;
  const int32_t t = static_cast<int32_t>(top);
  const int32_t b = static_cast<int32_t>(bottom);
  if (bottom - top <= 20) Pix()->DrawRect(px, x1, t, x2, b, 1);
  else Pix()->DrawRoundRect(px, x1, t, x2, b, 4, 1);
  if (dc) Pix()->BitBltTo(px, dc, x1, t, x2 - x1, b - t, x1, t, SRCCOPY);
  Pix()->SetAlpha(px, 1.0f);
}
