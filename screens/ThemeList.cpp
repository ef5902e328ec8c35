/*
 * Lists the places of one theme file and opens a chosen one on the map or in its detail screen.
 * OnEnter starts a worker that fills a shared ThemeListLoad, marks it loaded under the UI lock and
 * sends a redraw. The next Redraw, row press or relayout then moves the places into the screen and
 * lays the rows. List rows hold raw pointers to the records in `places`, so rows and records have
 * to change together, under that lock.
 */
#include "screens/ThemeList.h"

#include <atomic>
#include <cstring>
#include <new>

#include "app/AppHelpers.h"
#include "app/ProfileStore.h"
#include "base/MapMath.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "include/ZefApi.h"
#include "screens/MapScreen.h"
#include "screens/ScreenList.h"
#include "screens/ScreenWorker.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"

// The worker's side: the places it read, handed to the screen under the UI lock.
struct ThemeListLoad {
  // Goes one way: the worker sets kLoaded when it is done, and the screen sets kTaken when it
  // moves the places out, so they are taken once.
  enum State : uint8_t { kRunning, kLoaded, kTaken };
  std::atomic<bool> stop{false};
  State state = kRunning;
  bool busyShown = false;
  // The inputs from here to `dal` are set before the thread starts, so the worker never reads the
  // screen's own fields.
  std::u16string path;
  int32_t centreX = 0;
  int32_t centreY = 0;
  CLayoutDocument* layout = nullptr;
  HWND window = nullptr;
  ZefClient zef;
  DalClient dal;
  int32_t count = 0;
  std::vector<std::unique_ptr<PlaceRecord>> places;
};

namespace {

constexpr char16_t kPage[] = u"ThemeList";
enum : uint8_t { kBack = 1, kCount = 3 };

// Reads the open theme file's places in name order (at most the listed count).
void ReadPlaces(ThemeListLoad* load) {
  const ZefClient& zef = load->zef;
  ZefThemeFile* file = nullptr;
  {
    // The module manager keeps the one open theme file; it changes under the UI lock.
    ceplat::UiLockGuard ui;
    // A file that does not open leaves no places and a count of 0; the load still ends as kLoaded,
    // and the list is shown empty.
    if (zef.OpenThemeFile(load->path.c_str()) != 1) return;
    file = zef.ThemeFile();
    if (!zef || !file) return;
    zef.ClearThemeResults(file);
    if (ZefPoiDb* poiDb = zef.PoiDatabase()) zef.ClearCategoryFilter(poiDb);
  }
  // From here the file is read without the UI lock, so the screen can go on drawing. The
  // destructor ends this worker before it closes the file.
  zef.FindThemePois(file, u"");
  const int32_t count = zef.ListAllThemePois(file);
  load->count = count > 0 ? count : 0;
  if (count <= 0 || zef.ThemePoiFirst(file) != 1) return;
  const MapPoint centre{load->centreX, load->centreY};
  // The bound counts places stored, not steps taken: an item that cannot be read is skipped, and
  // the walk ends when ThemePoiNext finds no further one. `stop` is checked before each place.
  while (!load->stop.load() && static_cast<int32_t>(load->places.size()) < count) {
    ThemePoiItem item{};
    if (zef.GetThemePoi(file, &item) == 1) {
      auto record = std::make_unique<PlaceRecord>();
      PlaceRecord::Clear(record.get());
      size_t n = 0;
      // At most 49 units are copied, which leaves the last of the record's 50 for the terminator.
      while (n < 49 && n < 64 && item.name[n]) {
        record->name[n] = item.name[n];
        ++n;
      }
      record->x = item.x;
      record->y = item.y;
      char16_t area[50] = {};
      load->dal.GetAreaName(MapPoint{item.x, item.y}, area, 50);
      ceplat::CopyText(record->address, 50, area);
      record->listIndex = static_cast<int32_t>(load->places.size());
      record->areaCode = item.areaIndex;
      const MapPoint at{item.x, item.y};
      const int32_t millimetres = MapDistance(&centre, &at);
      // Whole metres, rounded down: 2,345,678 mm becomes 2345. Zero or a negative distance gives
      // 0, so the cast to unsigned cannot turn it into a huge number.
      FormatDistance(millimetres > 0 ? static_cast<uint32_t>(millimetres / 1000) : 0, record->distanceText, 10);
      load->places.push_back(std::move(record));
    }
    if (zef.ThemePoiNext(file) != 1) break;
  }
}

DWORD LoadThread(void* param) {
  std::shared_ptr<ThemeListLoad> load = screenworker::Begin<ThemeListLoad>(param);
  if (!load) return 0;
  PostMessageW(load->window, WM_FRAME_REDRAW, 0, 0);
  if (!load->path.empty()) ReadPlaces(load.get());
  {
    ceplat::UiLockGuard ui;
    // A stopped worker publishes nothing and leaves busyShown set; StopWorker closes the popup
    // once the thread has ended.
    if (load->stop.load()) return 0;
    if (load->busyShown) load->layout->ClosePopup(POPUP_BUSY);
    load->busyShown = false;
    load->state = ThemeListLoad::kLoaded;
  }
  // The UI thread lays the rows at this redraw.
  SendMessageW(load->window, WM_FRAME_REDRAW, 0, 0);
  return 0;
}

}  // namespace

ThemeList::ThemeList(const ScreenContext& context) : ctx(context) {
  PlaceRecord::Clear(&openedPlace);
  PlaceRecord::Clear(&block.place);
}

ThemeList::~ThemeList() {
  // Set before the wait: StopWorker gives up the UI lock, and a redraw arriving meanwhile must not
  // work on a screen that is being destroyed.
  closing_ = true;
  StopWorker();
  ceplat::UiLockGuard lock;
  ctx.zef.CloseThemeFile();
}

void ThemeList::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  if (flag) {
    const auto* name = reinterpret_cast<const char16_t*>(parameter);
    fileName.clear();
    // Cut to 259 units, so that with its terminator the name fits the 260 units of block.fileName.
    for (size_t n = 0; name && n < 259 && name[n]; ++n) fileName.push_back(name[n]);
  }
  Activate(1);
  page = ctx.layout->currentPage;
}

void ThemeList::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  ceplat::UiLockGuard lock;
  if (ctx.frame && ctx.frame->IsRelayoutActive()) {
    // The places read stay; the list is laid again from the first, once each.
    if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
    // The relayout made new layers, so the old pointer is looked up again before rows are laid.
    // TakeLoaded may already lay them; LayRows clears the list first, so a second pass adds no
    // duplicates.
    list = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0));
    TakeLoaded();
    LayRows();
    return;
  }
  // The distances are measured from the screen list's centre when it opened this list,
  // else from the map's centre.
  const int32_t depth = ctx.frame ? ctx.frame->GetStackDepth() : 0;
  CScreen* below = depth >= 2 ? ctx.frame->GetStackScreen(depth - 2) : nullptr;
  if (auto* lists = below && below->GetId() == 11 ? dynamic_cast<ScreenList*>(below) : nullptr) {
    centreX = lists->centreX;
    centreY = lists->centreY;
  } else if (ctx.disp) {
    ctx.disp.GetCenter(&centreX, &centreY);
  }
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
  list = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0));
  if (list) {
    list->ClearItems();
    list->ResetScroll();
    list->FirstItem = 0;
    list->SetItemCount(0);
    list->SetRowButtonMode(1);
    list->SetRowButtonsVisible(1);
  }
  places.clear();
  placeCount = 0;
  shownCount = 0;
  StartWorker();
  // A row has two widgets, and one row fewer than the layer holds is counted: 14 widgets give 14 /
  // 2 - 1 = 6.
  if (list) list->RowCount = list->widgetCount / 2 - 1;
}

bool ThemeList::Loading() const {
  ceplat::UiLockGuard lock;  // the worker hands its places over under it
  return load_ && load_->state == ThemeListLoad::kRunning;
}

// Ends any earlier worker first, so one load at most is current. An empty file name leaves the
// path empty, and the worker then finishes without reading.
int32_t ThemeList::StartWorker() {
  StopWorker();
  auto load = std::make_shared<ThemeListLoad>();
  if (!fileName.empty()) {
    const char16_t* folder = ctx.profile ? ctx.profile->userDataFolder : u"";
    load->path = ceplat::FormatString(u"%s\\Theme\\%s", folder, fileName.c_str());
  }
  load->centreX = centreX;
  load->centreY = centreY;
  load->layout = ctx.layout;
  load->zef = ctx.zef;
  load->dal = ctx.dal;
  load->window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  // The thread gets its own shared_ptr on the heap, so the load lives on even if the screen drops
  // its reference. If no thread starts, nobody else would release it, hence the delete below.
  auto* param = new (std::nothrow) std::shared_ptr<ThemeListLoad>(load);
  if (!param) return 0;
  load_ = load;
  worker_ = CreateThread(nullptr, 0, LoadThread, param, 0, nullptr);
  if (!worker_) {
    delete param;
    load_.reset();
    return 0;
  }
  return 1;
}

void ThemeList::StopWorker() {
  // Detached from load_ before the wait, so a redraw during it finds no load and cannot take
  // places from a stopped one.
  std::shared_ptr<ThemeListLoad> load = std::move(load_);
  load_.reset();
  if (load) load->stop = true;
  if (worker_) {
    // The worker may be waiting for the UI lock, and waiting for the worker while holding it would
    // never end. All levels this thread holds are released, and the same number is restored
    // afterwards.
    const int released = ceplat::UiLockReleaseAll();
    WaitThreadEnd(&worker_);
    ceplat::UiLockRestore(released);
  }
  if (load) {
    ceplat::UiLockGuard lock;
    if (load->busyShown) ctx.layout->ClosePopup(POPUP_BUSY);
    load->busyShown = false;
  }
}

// Callers hold the UI lock, because `state` and `places` are handed over under it. Does nothing
// while the worker runs or once the places have been taken.
void ThemeList::TakeLoaded() {
  if (!load_ || load_->state != ThemeListLoad::kLoaded) return;
  load_->state = ThemeListLoad::kTaken;
  places = std::move(load_->places);
  placeCount = load_->count;
  LayRows();
}

void ThemeList::LayRows() {
  // The number displayed is the count the file listed, not the number of rows laid; it is 0 when
  // no place was read.
  shownCount = static_cast<int32_t>(places.size()) > 0 ? placeCount : 0;
  if (!list) return;
  list->ClearItems();
  list->FirstItem = 0;
  list->SetItemCount(static_cast<int32_t>(places.size()));
  // Each row's value is the address of its record. The records are allocated one by one, so these
  // addresses hold however the vector itself moves.
  for (const auto& place : places) list->AddItem(place->name, place->address, reinterpret_cast<uintptr_t>(place.get()));
}

void ThemeList::Redraw() {
  if (closing_) return;
  {
    ceplat::UiLockGuard lock;
    TakeLoaded();
    const std::u16string count =
        shownCount != 0 ? ceplat::FormatString(u"%ld 건", static_cast<long>(shownCount)) : std::u16string(u"검색건수");
    ctx.layout->SetWidgetText(kPage, 1, kCount, count.c_str());
  }
  // Called after the lock's scope has ended, once the rows and the count text are in place.
  CScreen::Redraw();
}

int32_t ThemeList::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  HWND window = ctx.frame ? ctx.frame->GetWindow() : ownerWindow;
  if (layer == 1) {
    if (widget == kBack) PostMessageW(window, WM_FRAME_COMMAND, CMD_BACK, 0);
    return 1;
  }
  if (layer != 0) return 1;
  PlaceRecord picked{};
  {
    ceplat::UiLockGuard lock;
    TakeLoaded();
    if (!list) return 1;
    // Two widgets make a row: with FirstItem 12, widgets 4 and 5 both mean row 14. The odd one
    // opens the detail screen, the even one shows the place on the map.
    const int32_t row = list->FirstItem + widget / 2;
    if (row < 0 || row >= list->GetStoredCount()) return 1;
    touchedRow = static_cast<int16_t>(row);
    const auto* place = reinterpret_cast<const PlaceRecord*>(list->GetItemValue(row));
    if (!place) return 1;
    // Copied while the lock is held, since the record may be freed once the list changes.
    picked = *place;
  }
  picked.sourceKind = 6;
  if (widget % 2 == 1) {
    // The request carries the block's address, so the data sits in a member that outlives this
    // call.
    block.place = picked;
    std::memset(block.fileName, 0, sizeof block.fileName);
    ceplat::CopyText(block.fileName, 260, fileName.c_str());
    RequestScreen(23, reinterpret_cast<intptr_t>(&block));
    return 1;
  }
  placeOpened = 1;
  RefreshMapOverlay();
  openedPlace = picked;
  OpenDetail(&openedPlace, 1);
  return 1;
}

void ThemeList::RefreshMapOverlay() {
  // The map's overlay fetches its lists again when it shows the place.
  CScreen* bottom = ctx.frame && ctx.frame->GetStackDepth() > 0 ? ctx.frame->GetStackScreen(0) : nullptr;
  if (auto* map = dynamic_cast<MapScreen*>(bottom)) map->overlay.forceRefetch = 1;
}

void ThemeList::UnloadPage() {
  StopWorker();
  ceplat::UiLockGuard lock;
  // Rows are cleared before the records they point to are freed. The comparison makes sure `list`
  // is still this page's layer and not a pointer left from an earlier layout.
  if (list && ctx.layout->GetLayer(kPage, 0) == list) list->ClearItems();
  places.clear();
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
  list = nullptr;
  CScreen::UnloadPage();
}
