/*
 * Builds and runs a four-tab list page whose rows each carry a pointer to a heap record as their
 * value. A load or synchronisation leaves its results in the search module's lists, and ShowRows
 * copies them into records that AddPostRow, AddMoreRow and AddFriendRow attach to rows. OnCommand
 * casts a touched row's value back to the type of its tab, and popupContext carries a pending
 * question from there to OnPopupButton. Rows, counts and widgets are touched under the UI lock,
 * and the records must be freed before the list is filled for another tab.
 */
#include "screens/ScreenList.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "app/AppHelpers.h"
#include "app/ExchangeTurn.h"
#include "app/ProfileStore.h"
#include "base/jpeg/mJpeg.h"
#include "ceplat/FileIo.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "include/ZefApi.h"
#include "screens/Profile.h"
#include "screens/ScreenWorker.h"
#include "screens/ThemeDownload.h"
#include "ui/DrawHelpers.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"
#include "ui/Widget.h"

namespace {

constexpr char16_t kPage[] = u"ScreenList";
constexpr int32_t kPageSize = 30;  // posts nearby a page
// The writer's name in a nearby post's second line is cut to this width, so the two counters and
// the distance after it keep their room.
constexpr int32_t kWriterWidth = 80;
// A server picture claiming more pixels than 4096 x 4096 is not decoded.
constexpr uint32_t kPictureLimit = 4096u * 4096u * 3u;
constexpr uint32_t kTextEditOff = 5, kTextEditOn = 6;

// Widget ids of layer 1. They overlap those of layer 2 (5 is kShop here and kSync there), so a
// widget id means something only together with its layer.
enum : uint8_t { kBack = 1, kEditPosts = 3, kEditThemes = 4, kShop = 5, kCounter = 6 };
// Widget ids of layer 2, where 1 to 4 are the tabs.
enum : uint8_t { kSync = 5, kSort = 6 };

constexpr char16_t kAskConnectText[] = u"인터넷 접속이 가능하지 않습니다.\n연결하시겠습니까?";
constexpr char16_t kMoreRowText[] = u"검색결과 더 보기..";

// Text of a fixed-size record field. The length is bounded by the array, so a field filled to its
// last unit without a terminator is still read correctly.
template <size_t N>
std::u16string Field(const char16_t (&text)[N]) {
  return std::u16string(text, ::wcsnlen(text, N));
}

}  // namespace

void BuildNearbyRequest(uint8_t out[41], int32_t session, int32_t x, int32_t y, int32_t sortOrder, int32_t rowsLoaded) {
  std::memset(out, 0, 41);
  // A session of -1 means not logged in and goes out as 0.
  PutLittleEndian32(out + 6, static_cast<uint32_t>(session == -1 ? 0 : session));
  PutLittleEndian32(out + 10, static_cast<uint32_t>(x));
  PutLittleEndian32(out + 14, static_cast<uint32_t>(y));
  // The area follows as left, top, right, bottom, with y growing upwards: the centre (10000,
  // 20000) gives 7000, 23000, 13000, 17000.
  PutLittleEndian32(out + 18, static_cast<uint32_t>(x - ScreenList::kArea));
  PutLittleEndian32(out + 22, static_cast<uint32_t>(y + ScreenList::kArea));
  PutLittleEndian32(out + 26, static_cast<uint32_t>(x + ScreenList::kArea));
  PutLittleEndian32(out + 30, static_cast<uint32_t>(y - ScreenList::kArea));
  // The request counts sort orders from 1, the tab from 0.
  out[34] = static_cast<uint8_t>(sortOrder + 1);
  out[35] = kPageSize;
  // Pages count from 1: no rows loaded asks for page 1, 30 rows for page 2, 60 rows for page 3.
  out[36] = static_cast<uint8_t>(rowsLoaded / kPageSize + 1);
}

std::u16string ThemeRowText(const std::u16string& fileName) {
  const size_t dot = fileName.rfind(u'.');
  // Only the last extension goes, so "a.b.bin" shows as "a.b". A name such as ".bin" stays whole,
  // as cutting it would leave an empty row.
  if (dot == std::u16string::npos || dot == 0) return fileName;
  return fileName.substr(0, dot);
}

std::vector<std::u16string> ListThemeFiles(const char16_t* folder, size_t limit) {
  std::vector<std::u16string> names;
  // A limit of 0 has to leave here, because the loop below adds a name before it compares with the
  // limit.
  if (!folder || limit == 0) return names;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(ceplat::FormatString(u"%s\\Theme\\*.bin", folder).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE || !find) return names;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(data.cFileName);
  } while (names.size() < limit && FindNextFileW(find, &data));
  FindClose(find);
  // std::u16string compares by char16_t values, which are the code units.
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------- the screen

bool ScreenList::InsideArea(const MemoSummary& s, int32_t x, int32_t y) {
  // 64-bit sums keep the centre ± kArea from overflowing near the ends of the int32_t range. The
  // borders count as inside.
  const int64_t sx = s.x, sy = s.y;
  return sx >= int64_t{x} - kArea && sx <= int64_t{x} + kArea && sy >= int64_t{y} - kArea && sy <= int64_t{y} + kArea;
}

uint8_t* ScreenList::DecodePicture(const uint8_t* data, uint32_t size, BITMAPINFOHEADER* header) {
  if (!data || size == 0) return nullptr;
  // The size limit is passed to the decoder because the picture's dimensions come from the data
  // itself. The pixels belong to the caller, and `header` describes them.
  return mJpeg::DecodeToDib(data, size, header, 24, 0, kPictureLimit);
}

ScreenList::ScreenList(const ScreenContext& context) : ctx(context) {}

ScreenList::~ScreenList() {
  // Set first, so that a Redraw reached during the teardown returns at once.
  closing_ = true;
  // The threads are joined before the lock is taken and the rows are freed: they need that lock
  // for their work on the screen, and nothing may still use a row afterwards.
  StopThreads();
  ceplat::UiLockGuard lock;
  FreeRows();
  // The chosen friend's picture is the screen's own copy, not one of the records FreeRows deletes.
  delete[] chosenFriend.blob;
  chosenFriend.blob = nullptr;
}

HWND ScreenList::Window() { return ctx.frame ? ctx.frame->GetWindow() : ownerWindow; }

bool ScreenList::LinkUp() { return ctx.frame && ctx.frame->IsNetworkUp(); }

void ScreenList::AskConnect() {
  // The context is set before the popup shows, since OnPopupButton decides by it what the answer
  // means.
  popupContext = kAskConnect;
  ctx.layout->ShowPopup(POPUP_MESSAGE, kAskConnectText, 1, 0);
  Redraw();
}

// Looks the layer up on each call and refreshes `list`, which the Add...Row methods read without a
// lookup of their own. They therefore count on List() having run since the page was loaded.
CListLayer* ScreenList::List() {
  list = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0));
  return list;
}

void ScreenList::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  // Three numbers are copied, so the caller's array need not outlive this call; OnEnter takes the
  // first two as the centre. Without the flag or a pointer the earlier values stay.
  if (flag && parameter) std::memcpy(openParameters, reinterpret_cast<const int32_t*>(parameter), 3 * sizeof(int32_t));
  Activate(1);
  page = ctx.layout->currentPage;
  if (CListLayer* l = List()) {
    if (tab == 0 || tab == 1) l->SetItemIcon(u"icon_post2", 1);
    else l->ClearItemIcon();
  }
}

void ScreenList::SetSortText() {
  // The button names the order a press switches to, not the present one: at sortOrder 0 (distance)
  // it reads "by name".
  ctx.layout->SetWidgetText(kPage, 2, kSort, tabs[tab].sortOrder == 0 ? u"명칭순" : u"거리순");
}

void ScreenList::ApplyRowButtons() {
  CListLayer* l = List();
  if (!l) return;
  // Edit mode wins over the tab. Outside it the theme tab has a mode of its own, as a theme row's
  // button has no separate action there.
  l->SetRowButtonMode(editMode ? 2 : (tab == 3 ? 0 : 1));
}

// The widgets that follow the selected tab (a page shown again is loaded fresh).
void ScreenList::ApplyTabWidgets() {
  CLayoutDocument* doc = ctx.layout;
  SetSortText();
  doc->SetWidgetEnabled(kPage, 1, kEditPosts, tab == 0 ? 1 : 0);
  doc->SetWidgetEnabled(kPage, 2, kSync, tab == 0 ? 1 : 0);
  const bool themes = tab == 3;
  doc->SetWidgetEnabled(kPage, 2, kSort, themes ? 0 : 1);
  doc->SetWidgetVisible(kPage, 1, kEditPosts, themes ? 0 : 1);
  doc->SetWidgetVisible(kPage, 1, kEditThemes, themes ? 1 : 0);
  doc->SetWidgetVisible(kPage, 1, kShop, themes ? 1 : 0);
  const char16_t* label = doc->GetText(editMode ? kTextEditOn : kTextEditOff);
  doc->SetWidgetText(kPage, 1, themes ? kEditThemes : kEditPosts, label ? label : u"");
  // The four tab widgets are all deselected first, then one is selected: tab 0 is widget 1, tab 3
  // is widget 4, and a tab value of 4 is held to widget 4 as well.
  if (CLayer* tabsLayer = doc->GetLayer(kPage, 2)) tabsLayer->SetWidgetsSelected(1, 4, 0);
  doc->SetWidgetSelected(kPage, 2, static_cast<uint32_t>(std::min(tab, 3) + 1), 1);
  if (CListLayer* l = List()) {
    if (tab == 0 || tab == 1) l->SetItemIcon(u"icon_post2", 1);
    else l->ClearItemIcon();
    l->SetRowButtonsVisible(1);
    l->SetRatingIcon(2, 1);
  }
  ApplyRowButtons();
}

void ScreenList::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  centreX = openParameters[0];
  centreY = openParameters[1];
  ceplat::UiLockGuard lock;
  // After a relayout the tab, counts and sort orders are kept, and post and friend rows are
  // rebuilt from the module's lists without a new load. Otherwise the screen starts over on the
  // first tab.
  if (ctx.frame && ctx.frame->IsRelayoutActive()) {
    ShowRows();
    if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
    if (CListLayer* l = List()) l->FirstItem = 0;
    ApplyTabWidgets();
    return;
  }
  // This also puts each tab's sort order back to distance and drops a pending append.
  for (TabState& t : tabs) t = TabState();
  tab = 0;
  editMode = 0;
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
  if (CListLayer* l = List()) {
    l->ResetScroll();
    l->FirstItem = 0;
    l->SetItemCount(0);
  }
  ApplyTabWidgets();
  StartWorker();
}

void ScreenList::Show(intptr_t parameter) {
  CScreen::Show(parameter);
  // An action left from an earlier popup would otherwise be carried out by the next popup's
  // button.
  popupContext = kMessage;
  ceplat::UiLockGuard lock;
  page = ctx.layout->currentPage;
  ApplyTabWidgets();
  if (parameter == 3 || tab == 3) {
    // Back from the theme shop after a download (or above the theme tab, whose rows
    // went with the page): the tab is read again.
    if (parameter == 3) {
      if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
    }
    ResetTab();
    StartWorker();
    return;
  }
  // The other tabs need no new load: their rows are made again from the lists the module still
  // holds.
  ShowRows();
}

void ScreenList::OnRelayout() {
  {
    ceplat::UiLockGuard lock;
    // The lock covers only the list change; Redraw takes it for itself.
    ApplyRowButtons();
  }
  Redraw();
}

void ScreenList::UnloadPage() {
  // The threads go first, because the rows, the list pointer and the page they work on disappear
  // below.
  StopThreads();
  {
    ceplat::UiLockGuard lock;
    ctx.layout->ReleaseImage(u"icon_post2");
    ctx.layout->ReleaseImage(u"icon_star_s");
    FreeRows();
    // Only the counts are cleared; the selected tab and the sort orders stay.
    for (TabState& t : tabs) t.rows = t.total = 0;
    // The base class unloads the page next, which would leave this pointer dangling.
    list = nullptr;
  }
  CScreen::UnloadPage();
}

void ScreenList::Redraw() {
  if (closing_) return;
  {
    ceplat::UiLockGuard lock;
    CListLayer* l = List();
    // The counter shows the first visible row, counted from 1, and the total: FirstItem 4 of 75
    // entries reads "5 / 75". With no rows it falls back to a plain caption.
    if (rowsShown > 0 && l) {
      ctx.layout->SetWidgetText(
          kPage, 1, kCounter,
          ceplat::FormatString(u"%ld / %ld", static_cast<long>(l->FirstItem + 1), static_cast<long>(tabs[tab].total))
              .c_str());
    } else {
      ctx.layout->SetWidgetText(kPage, 1, kCounter, u"검색건수");
    }
  }
  CScreen::Redraw();
}

// ---------------------------------------------------------------- rows

void ScreenList::FreeRows() {
  for (uintptr_t value : owned_) {
    // The values are bare numbers, so the tab they were made for decides how each is deleted. The
    // selected tab can't be used, as it may have changed since.
    switch (ownedTab_) {
      case 0:
      case 1: delete reinterpret_cast<MemoSummary*>(value); break;
      case 2:
      case 4: {
        auto* f = reinterpret_cast<FriendRecord*>(value);
        // A friend record owns its picture, which deleting the record alone would leak.
        delete[] f->blob;
        delete f;
        break;
      }
      case 3: delete[] reinterpret_cast<char16_t*>(value); break;
      default: break;
    }
  }
  owned_.clear();
  // With no owning tab, OnCommand refuses touches on rows until new ones are made.
  ownedTab_ = -1;
  // The list's items still hold the deleted addresses, so they are cleared in the same step.
  if (CListLayer* l = List()) l->ClearItemsAndPictures();
}

void ScreenList::ResetTab() {
  FreeRows();
  TabState& t = tabs[tab];
  // The sort order is left alone, so a load started after a sort change still finds the new order.
  t.rows = t.total = 0;
  t.more = 0;
  rowsShown = 0;
  if (CListLayer* l = List()) {
    l->ResetScroll();
    l->FirstItem = 0;
    l->SetItemCount(0);
  }
}

void ScreenList::AddPostRow(const MemoSummary& s, bool nearby) {
  CListLayer* l = list;
  // The row needs a record that outlives `s`, which is a local of the caller's loop. The copy
  // belongs to this method until AddItem succeeds and to owned_ from then on.
  auto* copy = new (std::nothrow) MemoSummary(s);
  if (!l || !copy) {
    delete copy;
    return;
  }
  const std::u16string title = Field(s.title);
  const std::u16string distance = ProfileDistanceText(s.distance);
  std::u16string second;
  if (nearby) {
    std::u16string writer = Field(s.writer);
    if (ctx.pixova) {
      // The text size is set to that of the list's first widget before measuring, so the cut fits
      // the font the row is drawn in.
      if (l->widgetCount > 0 && l->widgets[0]) ctx.pixova.SetTextSize(l->widgets[0]->GetFontSize());
      std::u16string fitted;
      FitText(ctx.pixova.module(), kWriterWidth, writer.c_str(), &fitted);
      writer = fitted;
    }
    second = ceplat::FormatString(u"%s / [%d] / [%d] / %s", writer.c_str(), static_cast<int>(s.counter1),
                                  static_cast<int>(s.counter2), distance.c_str());
  } else {
    second = distance;
  }
  const int32_t index =
      l->AddItem(uint16_t{0}, title.c_str(), second.c_str(), nullptr, reinterpret_cast<uintptr_t>(copy));
  if (index < 0) {
    delete copy;
    return;
  }
  owned_.push_back(reinterpret_cast<uintptr_t>(copy));
  // Each icon has two frames, starting at icon 2: icon 2 gives frame 0 and icon 5 frame 6. An own
  // post marked as changed takes the odd one, 7 for icon 5.
  int32_t frame = ((static_cast<int32_t>(s.icon) - 2) * 2) & 0xFF;
  if (!nearby && s.changed == 1) frame = (frame + 1) & 0xFF;
  l->SetItemIconFrame(index, frame);
}

void ScreenList::AddMoreRow() {
  CListLayer* l = list;
  // The "more" row gets an otherwise empty post record, so OnCommand can read it like any post row
  // and tell it by moreRow, and FreeRows can delete it the same way.
  auto* more = new (std::nothrow) MemoSummary();
  if (!l || !more) {
    delete more;
    return;
  }
  std::memset(static_cast<void*>(more), 0, sizeof *more);
  more->moreRow = 1;
  const int32_t index = l->AddItem(uint16_t{1}, kMoreRowText, nullptr, nullptr, reinterpret_cast<uintptr_t>(more));
  if (index < 0) {
    delete more;
    return;
  }
  owned_.push_back(reinterpret_cast<uintptr_t>(more));
  l->SetItemCentred(index, 1);
}

void ScreenList::AddFriendRow(FriendRecord* f) {
  CListLayer* l = list;
  BITMAPINFOHEADER header{};
  // The decoded pixels last only until this method returns, so the list must be done with the
  // pointer by then.
  std::unique_ptr<uint8_t[]> decoded(DecodePicture(f->blob, f->blobSize, &header));
  const uint8_t* pixels = decoded.get();
  if (!pixels) {
    // The skin's default profile picture (the document keeps it).
    uint8_t* cached = nullptr;
    if (ImageEntry* e = ctx.layout->FindImage(u"image_resource_profile")) {
      const uint64_t offset = static_cast<uint64_t>(e->offset) + ctx.layout->header.directoryImageBase;
      // The stored offset counts from the image base and is widened before the sum. The call also
      // fills `header`, which must describe whichever pixels are passed on.
      if (ctx.layout->GetJpegImage(u"image_resource_profile", offset, e->size, &cached, &header) != 1) cached = nullptr;
    }
    pixels = cached;
  }
  std::u16string third;
  // A position of (0, 0) means none is known and is tested before the privacy flag, so a private
  // friend without a position reads as having no position.
  if (f->x == 0 && f->y == 0) third = u"위치정보없음";
  else if (f->locationPrivate == 1) third = u"위치정보 비공개";
  else third = ProfileDistanceText(f->distance);
  const std::u16string name = Field(f->name), status = Field(f->status);
  // The list takes the bitmap header as ten 32-bit words. Copying the bytes avoids reading the
  // structure through another type, and the assertion holds both sizes equal.
  uint32_t words[10] = {};
  static_assert(sizeof words == sizeof header);
  std::memcpy(words, &header, sizeof words);
  const uintptr_t value = reinterpret_cast<uintptr_t>(f);
  const int32_t index = pixels ? l->AddItem(pixels, words, name.c_str(), status.c_str(), third.c_str(), value)
                               : l->AddItem(uint16_t{0}, name.c_str(), status.c_str(), third.c_str(), value);
  if (index < 0) {
    delete[] f->blob;
    delete f;
    return;
  }
  owned_.push_back(value);
}

// Rebuilds the rows from lists already loaded; it sends no request. The theme tab leaves before
// FreeRows, as otherwise the rows its load has just made would be lost.
void ScreenList::ShowRows() {
  if (tab < 0 || tab > 4) return;
  TabState& t = tabs[tab];
  // This has to be worked out before the next line overwrites the total. Nearby posts keep the
  // server's total: 30 rows of 75 set `more`, and the list is sized for 31 items.
  t.more = t.rows < t.total && t.total != 0 ? 1 : 0;
  if (tab != 1) t.total = t.rows;
  rowsShown = t.rows;
  if (tab == 3) return;  // the theme rows are made by the load itself
  // Freed before ownedTab_ changes below, because the old records must be deleted by their old
  // type.
  FreeRows();
  CListLayer* l = List();
  if (!l) return;
  l->SetItemCount(t.more ? t.rows + 1 : t.total);
  if (t.rows <= 0) return;
  const ZefClient& zef = ctx.zef;
  if (!zef) return;
  ownedTab_ = tab;
  if (tab == 0) {
    ZefMemoStore* store = ctx.frame->GetMemoStore();
    int32_t added = 0;
    if (zef.MemoViewFirst(store, 1) == 1) {
      do {
        MemoSummary s{};
        // The view can hold posts outside the area. These are passed over without counting, so the
        // loop ends once t.rows matching posts are added or the view runs out.
        if (zef.GetMemoViewItem(store, &s, 1) == 1 && InsideArea(s, centreX, centreY)) {
          AddPostRow(s, false);
          ++added;
        }
      } while (added < t.rows && zef.MemoViewNext(store, 1) == 1);
    }
  } else if (tab == 1) {
    ZefMemoStore* store = ctx.frame->GetMemoStore();
    if (zef.ServerMemoListFirst(store, 1) == 1) {
      for (int32_t i = 0;;) {
        MemoSummary s{};
        if (zef.GetServerMemoListItem(store, &s, 1) == 1) AddPostRow(s, true);
        ++i;
        // With 30 of 75 posts in the store, the step after the 30th fails and the "more" row
        // becomes the 31st. An entry that can't be read still counts towards the limits.
        if (zef.ServerMemoListNext(store, 1) != 1 || i >= t.total) {
          if (t.more) AddMoreRow();
          break;
        }
        if (i >= t.rows) break;
      }
    }
  } else {
    ZefFriendClient* client = ctx.frame->GetFriendClient();
    if (zef.FriendListFirst(client, 1) == 1) {
      int32_t i = 0;
      do {
        auto* f = new (std::nothrow) FriendRecord();
        if (!f) break;
        // The record starts zeroed, so its picture pointer is null until the module fills it in.
        std::memset(static_cast<void*>(f), 0, sizeof *f);
        // AddFriendRow takes over the record whether or not the row can be added; only an unread
        // one is deleted here.
        if (zef.GetFriendListItem(client, f, 1) == 1) AddFriendRow(f);
        else delete f;
        ++i;
      } while (i < t.rows && zef.FriendListNext(client, 1) == 1);
    }
  }
}

// ---------------------------------------------------------------- commands

void ScreenList::SelectTab(int32_t newTab, uint8_t) {
  tab = newTab;
  // Nearby posts and friends come from the server, so without a link the user is asked to connect
  // and no load starts.
  if ((tab == 1 || tab == 2) && !LinkUp()) {
    AskConnect();
    return;
  }
  // A tab chosen by touch starts with a fresh load; only the "more" row asks for a page to be
  // appended.
  tabs[tab].append = 0;
  ApplyTabWidgets();  // also selects the touched tab widget
  StartWorker();
}

// Makes the store's view again after a deletion and recounts it. The caller holds the UI lock,
// which ShowRows requires.
void ScreenList::ReloadOwnPosts() {
  const ZefClient& zef = ctx.zef;
  ZefMemoStore* store = ctx.frame ? ctx.frame->GetMemoStore() : nullptr;
  TabState& t = tabs[0];
  t.rows = 0;
  if (zef && store) {
    // The corners go in as left, top, right, bottom, and only the low 16 bits of the result are
    // the count.
    viewCount =
        zef.BuildMemoView(store, centreX - kArea, centreY + kArea, centreX + kArea, centreY - kArea, 1) & 0xFFFF;
    // The 2 is sortOrder + 1, the same numbering the sort button passes.
    if (t.sortOrder == 1) zef.SortMemoList(store, 1, 2);
    if (viewCount > 0 && zef.MemoViewFirst(store, 1) == 1) {
      do {
        MemoSummary s{};
        // This must be the same test ShowRows applies, since t.rows tells its loop when to stop.
        if (zef.GetMemoViewItem(store, &s, 1) == 1 && InsideArea(s, centreX, centreY)) ++t.rows;
      } while (zef.MemoViewNext(store, 1) == 1);
    }
  }
  t.total = t.rows;
  ShowRows();
}

// Layer 2 holds the tabs, synchronise and sort, layer 1 the header buttons and layer 0 the rows. A
// row touch is resolved to its record under the lock, then handled by tab.
int32_t ScreenList::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  HWND window = Window();
  const ZefClient& zef = ctx.zef;
  if (layer == 2) {
    // Every button of this layer except synchronise drops the rows and ends edit mode, so each
    // path below has to show or load rows again.
    if (widget != kSync) {
      ceplat::UiLockGuard lock;
      if (CListLayer* l = List()) l->ResetScroll();
      FreeRows();
      editMode = 0;
      const char16_t* off = ctx.layout->GetText(kTextEditOff);
      ctx.layout->SetWidgetText(kPage, 1, kEditPosts, off ? off : u"");
      ctx.layout->SetWidgetText(kPage, 1, kEditThemes, off ? off : u"");
    }
    if (widget >= 1 && widget <= 4) {
      SelectTab(widget - 1, widget);
      Redraw();
      return 1;
    }
    if (widget == kSync) {
      if (!LinkUp()) {
        AskConnect();
        return 1;
      }
      if (!ctx.profile || ctx.profile->sessionNumber == -1) {
        popupContext = kMessage;
        ctx.layout->ShowPopup(POPUP_MESSAGE, u"로그인되어 있지 않습니다.", 0, 0);
      } else {
        popupContext = kSynchronise;
        ctx.layout->ShowPopup(POPUP_MESSAGE, u"동기화를 하시겠습니까?", 1, 0);
      }
      Redraw();
      return 1;
    }
    if (widget == kSort) {
      {
        ceplat::UiLockGuard lock;
        TabState& t = tabs[tab];
        t.sortOrder = t.sortOrder == 0 ? 1 : 0;
        // Friends and own posts are sorted inside the module and shown again. Nearby posts are
        // loaded anew from the first page, as the server orders them across pages.
        if (tab == 2 || tab == 4) {
          if (zef) zef.SortFriendList(ctx.frame->GetFriendClient(), t.sortOrder + 1);
          ShowRows();
        } else if (tab == 1) {
          ResetTab();
          StartWorker();
        } else if (tab == 0) {
          if (zef) zef.SortMemoList(ctx.frame->GetMemoStore(), 1, t.sortOrder + 1);
          ShowRows();
        }
        SetSortText();
      }
      Redraw();
      return 1;
    }
    {
      ceplat::UiLockGuard lock;
      ShowRows();
    }
    Redraw();
    return 1;
  }

  if (layer == 1) {
    if (widget == kBack) {
      // Posted rather than called, so this method has returned before the frame acts on the
      // command.
      PostMessageW(window, WM_FRAME_COMMAND, static_cast<WPARAM>((1u << 16) | CMD_BACK), 0);
    } else if (widget == kEditPosts || widget == kEditThemes) {
      {
        ceplat::UiLockGuard lock;
        editMode = editMode ? 0 : 1;
        ApplyRowButtons();
        const char16_t* label = ctx.layout->GetText(editMode ? kTextEditOn : kTextEditOff);
        ctx.layout->SetWidgetText(kPage, 1, widget, label ? label : u"");
      }
      Redraw();
    } else if (widget == kShop) {
      if (LinkUp()) RequestScreen(21, 0);
      else AskConnect();
    }
    return 1;
  }

  if (layer != 0) return 1;
  // Each row has two widgets, the even one for its body and the odd one for its button. With
  // FirstItem 10, widget 5 is the button of row 12.
  const bool button = widget % 2 == 1;
  uintptr_t value = 0;
  std::u16string rowText;
  {
    ceplat::UiLockGuard lock;
    CListLayer* l = List();
    if (!l) return 1;
    const int32_t row = l->FirstItem + widget / 2;
    // Besides the bounds, the rows must have been made for the selected tab, or the value would be
    // cast to the wrong record type below.
    if (row < 0 || row >= l->GetStoredCount() || ownedTab_ != tab) return 1;
    touchedRow = static_cast<uint16_t>(row);
    value = l->GetItemValue(row);
    if (const ListLayerItem* item = l->GetItem(row); item && item->Text1) rowText = item->Text1.get();
  }
  if (!value) return 1;

  if (tab == 0 || tab == 1) {
    const MemoSummary& s = *reinterpret_cast<const MemoSummary*>(value);
    if (button) {
      if (editMode && tab == 0) {
        chosenPost = s;
        popupContext = kDeletePost;
        ctx.layout->ShowPopup(POPUP_MESSAGE,
                              ceplat::FormatString(u"[%s]를\n삭제하시겠습니까?", Field(s.title).c_str()).c_str(), 1, 0);
        Redraw();
      } else if (!s.moreRow) {
        // The request is handed on by address, so it lives in the screen rather than on the stack.
        // The same goes for profileRequest and themeName.
        memoOpen =
            MemoOpenRequest{1, tab == 0 ? 1 : 0, static_cast<int32_t>(s.userNumber), static_cast<int32_t>(s.memoId)};
        RequestScreen(4, reinterpret_cast<intptr_t>(&memoOpen));
      }
      return 1;
    }
    // Both uses of a nearby row, opening the post and loading more, need the server.
    if (tab == 1 && !LinkUp()) {
      AskConnect();
      return 1;
    }
    if (s.moreRow == 1) {
      {
        ceplat::UiLockGuard lock;
        tabs[tab].append = 1;
      }
      StartWorker();
      return 1;
    }
    chosenPost = s;
    // The message carries this copy, because the row's own record can be freed before the message
    // is handled. If posting fails nobody receives it, so it is deleted here.
    auto* copy = new (std::nothrow) MemoSummary(s);
    if (!copy) return 1;
    Activate(0);
    if (!PostMessageW(window, WM_FRAME_COMMAND, CMD_SHOW_MEMO, reinterpret_cast<LPARAM>(copy))) delete copy;
    return 1;
  }

  if (tab == 2 || tab == 4) {
    const FriendRecord& f = *reinterpret_cast<const FriendRecord*>(value);
    if (button) {
      profileRequest[0] = 0;
      profileRequest[1] = ctx.profile && ctx.profile->sessionNumber != -1 ? ctx.profile->sessionNumber : 0;
      profileRequest[2] = static_cast<int32_t>(f.userNumber);
      profileRequest[3] = f.locationPrivate;
      RequestScreen(15, reinterpret_cast<intptr_t>(profileRequest));
      return 1;
    }
    // Without a visible position the map has nothing to show, so a message explains why. Here the
    // privacy text wins when both reasons hold.
    if (f.locationPrivate == 1 || (f.x == 0 && f.y == 0)) {
      popupContext = kMessage;
      ctx.layout->ShowPopup(POPUP_MESSAGE,
                            f.locationPrivate == 1 ? u"해당 사용자의 위치가\n비공개로 설정되어 있습니다."
                                                   : u"해당 사용자의 위치가\n지정되어 있지 않습니다.",
                            0, 0);
      Redraw();
      return 1;
    }
    // The previous picture is freed before the assignment overwrites its pointer. After it, blob
    // points at the row's own picture and is nulled at once, or both would free the same memory.
    delete[] chosenFriend.blob;
    chosenFriend = f;
    chosenFriend.blob = nullptr;
    chosenFriend.blobSize = 0;
    // The frame frees the handed copy and its picture once the map has used it.
    auto* copy = new (std::nothrow) FriendRecord(f);
    if (!copy) return 1;
    copy->blob = nullptr;
    copy->blobSize = 0;
    // Each copy gets a picture of its own, since the screen and the receiver free theirs
    // separately. If an allocation fails, that copy goes without a picture and its size stays 0.
    if (f.blob && f.blobSize) {
      chosenFriend.blob = new (std::nothrow) uint8_t[f.blobSize];
      copy->blob = new (std::nothrow) uint8_t[f.blobSize];
      if (chosenFriend.blob) {
        std::memcpy(chosenFriend.blob, f.blob, f.blobSize);
        chosenFriend.blobSize = f.blobSize;
      }
      if (copy->blob) {
        std::memcpy(copy->blob, f.blob, f.blobSize);
        copy->blobSize = f.blobSize;
      }
    }
    Activate(0);
    if (!PostMessageW(window, WM_FRAME_COMMAND, CMD_SHOW_FRIEND, reinterpret_cast<LPARAM>(copy))) {
      delete[] copy->blob;
      delete copy;
    }
    return 1;
  }

  if (tab == 3) {
    // Rows keep their listed file name: the theme is opened and deleted by it.
    ceplat::CopyText(themeName, 260, reinterpret_cast<const char16_t*>(value));
    // Only the button in edit mode asks to delete; any other touch on a theme row opens it.
    if (button && editMode) {
      popupContext = kDeleteTheme;
      ctx.layout->ShowPopup(POPUP_MESSAGE, ceplat::FormatString(u"[%s]를 삭제하시겠습니까?", rowText.c_str()).c_str(),
                            1, 0);
      Redraw();
      return 1;
    }
    RequestScreen(22, reinterpret_cast<intptr_t>(themeName));
  }
  return 1;
}

void ScreenList::OnPopupButton(WPARAM button, LPARAM) {
  // The action is taken and cleared first, because a case may set a new one for the popup that
  // follows.
  const uint8_t action = popupContext;
  popupContext = kMessage;
  switch (action) {
    case kDeletePost: {
      ctx.layout->ClosePopup(POPUP_MESSAGE);
      const ZefClient& zef = ctx.zef;
      if (button == 1 && zef && zef.DeleteMemo(ctx.frame->GetMemoStore(), chosenPost.memoId) == 1) {
        ceplat::UiLockGuard lock;
        if (CListLayer* l = List()) l->ResetScroll();
        FreeRows();
        // The store's view is made again without the deleted post.
        ReloadOwnPosts();
      }
      Redraw();
      break;
    }
    case kDeleteTheme:
      ctx.layout->ClosePopup(POPUP_MESSAGE);
      Redraw();
      if (button == 1) {
        // Shown and drawn before the deletion, which runs on this thread and holds up drawing
        // until it ends.
        ctx.layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0);
        Redraw();
        const char16_t* folder = ctx.profile ? ctx.profile->userDataFolder : u"";
        const std::u16string listed(themeName);
        const bool deleted = DeleteThemeFiles(folder, listed);
        ctx.layout->ClosePopup(POPUP_BUSY);
        if (deleted) {
          popupContext = kThemeDeleted;
          ctx.layout->ShowPopup(POPUP_MESSAGE, u"성공적으로 삭제되었습니다.", 0, 0);
        } else {
          popupContext = kSynchronise;
          ctx.layout->ShowPopup(POPUP_MESSAGE, u"삭제에 실패하였습니다.", 0, 0);
        }
        Redraw();
      }
      break;
    case kThemeDeleted:
      ctx.layout->ClosePopup(POPUP_MESSAGE);
      Redraw();
      {
        ceplat::UiLockGuard lock;
        if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
        ResetTab();
        StartWorker();
      }
      break;
    case kSynchronise:
      ctx.layout->ClosePopup(POPUP_MESSAGE);
      Redraw();
      if (button == 1) {
        if (CListLayer* l = List()) l->ResetScroll();
        // The session is fetched before the lock is taken, so the threads aren't kept waiting for
        // it meanwhile.
        const int32_t session = ctx.profile ? ctx.profile->EnsureSession(0) : -1;
        ceplat::UiLockGuard lock;
        if (session == -1) {
          popupContext = kMessage;
          // No session could be had, so nothing is synchronised and the rows are shown as they
          // were.
          ShowRows();
        } else {
          ResetTab();
          StartSync();
        }
      }
      Redraw();
      break;
    case kAskConnect:
      ctx.layout->ClosePopup(POPUP_MESSAGE);
      Redraw();
      if (button == 1) {
        // A popup button that arrives while ConnectNetwork is still running finds this context and
        // is passed on to ConnectNetwork by the kConnecting case.
        popupContext = kConnecting;
        if (ctx.frame) ctx.frame->ConnectNetwork(3);
        popupContext = kMessage;
        Redraw();
      }
      break;
    case kConnecting:
      ctx.layout->ClosePopup(POPUP_MESSAGE);
      Redraw();
      if (ctx.frame) ctx.frame->ConnectNetwork(static_cast<int32_t>(button));
      Redraw();
      break;
    default:
      ctx.layout->ClosePopup(POPUP_MESSAGE);
      Redraw();
      break;
  }
}
