// The list row widget: the three row layouts with icon and rating stars, and the
// press handling that redraws the row alone through its list layer.
#include "ui/ListRowWidget.h"

#include <string>

#include "ceplat/System.h"
#include "ui/DrawHelpers.h"
#include "ui/FrameServices.h"
#include "ui/WidgetHost.h"

namespace {

// Draws one list row as up to three text lines, with an optional icon or rating stars, and turns
// pen presses into redraws and document notifications. DrawRow only paints what it is given; the
// texts come from the list layer that owns the row. On a press or release the handlers change
// WF_PRESSED first and then call RedrawRow, which asks that list to paint the row again, so the
// new look is on screen before the document is told. The handlers return -1 for a point outside
// the row and 0 for one they took.
constexpr uint32_t kPressDebounceMs = 100;
constexpr int32_t kStarGap = 2;

bool ValidIcon(PixovaHandle icon) { return icon != 0 && icon != kPixovaNoObject; }

// Five stars from `x`: full (frame 0) for each whole ten, half (frame 1) for exactly
// five, empty (frame 2) otherwise. Returns the x after the last star.
int32_t DrawStars(PixovaHandle icon, int32_t x, int32_t y, int32_t iconWidth, int32_t rating) {
  int32_t v = rating;
  for (int k = 0; k < 5; ++k) {
    const int32_t frame = v >= 10 ? 0 : (v == 5 ? 1 : 2);
    if (ValidIcon(icon) && Pix())
      Pix()->DrawPixelmapList(g_PixovaInterface, x, y, icon, frame * iconWidth, iconWidth, 0);
    v -= 10;
    // The position advances even when nothing could be drawn, so text placed after the stars keeps
    // its place. Only four gaps are added, which makes the total 5 * iconWidth + 8, the width
    // DrawRow reserves for mode 2.
    x += iconWidth + (k < 4 ? kStarGap : 0);
  }
  return x;
}

}  // namespace

CListRowWidget::CListRowWidget() {
  kind = 9;
  typeCode = WIDGET_LIST_ROW;
}

void CListRowWidget::SetRowTextSize(int32_t index, int32_t size) {
  if (index < 0 || index > 2) return;
  rowTextSizes[index] = size;
}

void CListRowWidget::DrawRow(HDC, HDC, uint8_t, uint8_t, int32_t layout, uint8_t indent, int32_t textFlags,
                             const char16_t* text1, const char16_t* text2, const char16_t* text3, int32_t rightLimit,
                             int32_t iconMode, PixovaHandle icon, int32_t iconWidth, int32_t iconHeight, int32_t rating,
                             int32_t ratingOnSecondLine) {
  if (layout < 1 || layout > 3 || !Pix()) return;
  PixovaModule* px = g_PixovaInterface;
  RECT rc;
  GetRect(&rc);
  // The limit and the icon's space are taken off before ToScreenRect, while the rectangle is still
  // in the widget's own coordinates. The indent is added afterwards and moves the left edge alone.
  if (rightLimit != 0) rc.right = rightLimit - 20;
  if (iconMode == 1) rc.right -= iconWidth;
  if (iconMode == 2) rc.right -= 5 * iconWidth + 8;
  ToScreenRect(&rc);
  rc.left += indent;
  int32_t l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
  const int32_t h = b - t;
  auto text = [&](const char16_t* s, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t size,
                  int32_t bold, uint32_t colour) -> int32_t {
    // A missing text returns its left edge as the pen position, so in layout 2 an icon after an
    // absent first text starts at l + 5.
    if (!s) return left;
    return DrawTextInBox(px, s, left, top, right, bottom, textFlags, size, bold, colour, 0, 0);
  };

  if (layout == 1) {
    // All four edges move by one, so the pressed text shifts down and right without its box
    // changing size.
    if (flags & WF_PRESSED) ++l, ++t, ++r, ++b;
    // Mode 3 leaves the drawing colour yellow after the row.
    if (iconMode == 3) Pix()->SetColourComponents(px, 1.0f, 1.0f, 0.0f, 1.0f);
    text(text1, l, t, r, b, rowTextSizes[2], 0, primaryTextColour);
    return;
  }

  if (layout == 2) {
    const int32_t line1Bottom = t + static_cast<int32_t>(0.7 * h);
    const int32_t pen = text(text1, l, t, r, line1Bottom, rowTextSizes[1], 0, primaryTextColour);
    const int32_t x1 = pen + 5;
    const int32_t iconY = t + ((line1Bottom - t) - iconHeight) / 2;
    if (iconMode == 1 && ValidIcon(icon)) Pix()->DrawPixelmapList(px, x1, iconY, icon, 0, iconWidth, 0);
    else if (iconMode == 2 && ratingOnSecondLine == 0) DrawStars(icon, x1, iconY, iconWidth, rating);
    const int32_t line2Top = t + (rowTextSizes[1] * 4) / 3;
    const int32_t line2Bottom = line2Top + static_cast<int32_t>(0.5 * h);
    int32_t line2Left = l;
    // Declared outside the block below because secondText points into its buffer until the second
    // line is drawn.
    std::u16string second;
    const char16_t* secondText = text2;
    if (iconMode == 2 && ratingOnSecondLine == 1) {
      const int32_t starY = line2Top + ((line2Bottom - line2Top) - iconHeight) / 2;
      line2Left = DrawStars(icon, l, starY, iconWidth, rating);
      // Any length: a long text is abbreviated when it is drawn.
      second = u" /  ";
      if (text2) second += text2;
      secondText = second.c_str();
    }
    text(secondText, line2Left, line2Top, r, line2Bottom, rowTextSizes[0], 0, secondaryTextColour);
    return;
  }

  // Layout 3: three lines whose sizes follow the row height.
  const int32_t top1 = t - h / 17;
  const int32_t bottom1 = top1 + static_cast<int32_t>(0.6 * h);
  const int32_t top2 = bottom1 - h / 5;
  const int32_t bottom2 = top2 + static_cast<int32_t>(0.4 * h);
  const int32_t top3 = bottom2 - h / 13;
  const int32_t bottom3 = top3 + static_cast<int32_t>(0.3 * h);
  const bool small = document && (document->GetParagraphLineGap() == 2 || document->GetShortTextWidth() == 80);
  // Only the exact sizes 20 and 16 are reduced, and only for the first two lines; the third keeps
  // the size computed from its box.
  auto smallSize = [&](int32_t size) {
    if (!small) return size;
    if (size == 20) return 14;
    if (size == 16) return 12;
    return size;
  };
  const int32_t size1 = smallSize(FontSizeForHeight(l, top1, r, bottom1));
  const int32_t size2 = smallSize(FontSizeForHeight(l, top2, r, bottom2));
  const int32_t size3 = FontSizeForHeight(l, top3, r, bottom3);
  text(text1, l, top1, r, bottom1, size1, 0, 0x000000);
  text(text2, l, top2, r, bottom2, size2, 2, 0x000000);
  text(text3, l, top3, r, bottom3, size3, 1, 0x646464);
}

int CListRowWidget::HitTest(int32_t x, int32_t y) {
  if (!CBoxWidget::HitTest(x, y)) return 0;
  // The cast gives null for a missing owner as well as for one that is not a list; the box test
  // alone then decides.
  const auto* list = dynamic_cast<const IListRowHost*>(ownerLayer);
  return !list || list->ShowsLine(y) ? 1 : 0;
}

void CListRowWidget::RedrawRow() {
  auto* list = dynamic_cast<IListRowHost*>(ownerLayer);
  if (!list) return;
  HWND window = FrameWindow(ownerFrame);
  HDC dc = GetDC(window);
  if (!dc) return;
  HDC memory = CreateCompatibleDC(dc);
  SetHasFill(1);
  // The row has no item data of its own, so the list has to do the drawing. The memory DC may be
  // null here, which is why its deletion is checked.
  list->DrawRow(this, childCount > 0 ? children[0] : nullptr, dc, memory, 1, 0);
  if (memory) DeleteDC(memory);
  ReleaseDC(window, dc);
}

int CListRowWidget::OnPenDown(int32_t x, int32_t y) {
  if (!HitTest(x, y)) return -1;
  if (flags & WF_DISABLED) return 0;
  const uint32_t now = GetTickCount();
  // 0: no press yet. The difference is unsigned, so the tick count may wrap.
  if (lastPressTime != 0 && now - lastPressTime < kPressDebounceMs) return 0;
  // Set only for accepted presses, so ignored ones do not prolong the wait. With a last press at
  // 0xFFFFFFF0 and now at 0x10 the difference is 32 ms, and the press is ignored.
  lastPressTime = now;
  flags |= WF_PRESSED;
  RedrawRow();
  if (document)
    document->NotifyPressed(ownerLayer ? ownerLayer->GetLayerId() : 0, id, commandValues[0], commandValues[1]);
  return 0;
}

int CListRowWidget::OnPenUp(int32_t x, int32_t y) {
  // The pressed look is removed before the hit test, so a pen that slid off the row still restores
  // it. Such a release sends neither notification.
  if (flags & WF_PRESSED) {
    flags &= ~WF_PRESSED;
    RedrawRow();
  }
  if (!HitTest(x, y)) return -1;
  const uint8_t layerId = ownerLayer ? ownerLayer->GetLayerId() : 0;
  if (document) {
    document->NotifyReleased(layerId, id, commandValues[0], commandValues[1]);
    document->NotifyClicked(ownerPage ? ownerPage->GetPageName() : u"", layerId, id, commandValues[0],
                            commandValues[1]);
  }
  return 0;
}
