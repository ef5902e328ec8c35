/*
 * Runs a keyword through place and post searches and shows the results in a list that holds only a
 * window of them. StartSearch launches a worker with a shared SearchJob; the worker copies the
 * request from the screen under the UI lock, makes the blocking call without it, then stores the
 * counts and calls ShowResults under it. The results stay in the search module behind a cursor,
 * from which the list's rows are read as it scrolls. The first search moves on through the types
 * until one finds something. Type, page and cascade fields must be set before StartSearch, and the
 * worker must be stopped before results or rows are released.
 */
#include "screens/Search1.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "app/AppHelpers.h"
#include "app/ExchangeTurn.h"
#include "app/PlaceRecord_fill.h"
#include "app/ProfileStore.h"
#include "base/MapMath.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "include/ZefApi.h"
#include "screens/RoutePlanner.h"
#include "screens/ScreenWorker.h"
#include "ui/DrawHelpers.h"
#include "ui/LayoutDocument.h"
#include "ui/ListLayer.h"
#include "ui/Widget.h"

namespace {

constexpr char16_t kPage[] = u"Search1";
constexpr char16_t kPostIcon[] = u"icon_post2";
constexpr char16_t kMoreText[] = u"검색결과 더 보기..";
// Layer 1.
enum : uint32_t { kTitle = 0, kBack = 1, kShowFirst = 3, kOnlineMark = 4, kCountText = 5 };
// Layer 2: the tabs and the sort button.
enum : uint32_t { kKeywordTab = 1, kNameTab = 2, kWordTab = 3, kSortButton = 4, kPostTab = 5 };
constexpr int32_t kPlaceDetailScreen = 3;
constexpr int32_t kPostEditorScreen = 4;
constexpr int32_t kWriterWidth = 80;  // pixels of a post's writer name in its row
// Result kinds: local results are below the first online kind.
constexpr int32_t kFirstOnlineKind = 17;
constexpr int32_t kAreaKind = 18;  // an area found by name: its address is its name
constexpr int32_t kLocalKeywordKind = 5;
constexpr int32_t kLastPlaceKind = 23;

// Writes the low 16 bits, low byte first; higher bits are dropped.
void Put16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
// Low half first, so 0x12345678 is stored as 78 56 34 12.
void Put32(uint8_t* at, uint32_t v) {
  Put16(at, v);
  Put16(at + 2, v >> 16);
}

// Reads a fixed-size text field that may be filled to its last unit and then has no terminator:
// the array's size ends the scan.
template <size_t N>
std::u16string Field(const char16_t (&text)[N]) {
  size_t n = 0;
  while (n < N && text[n]) ++n;
  return std::u16string(text, n);
}

}  // namespace

// What the screen and its worker share. The worker reads the screen's fields and writes
// its results only under the UI lock, and only while `stop` is not set (the screen sets
// it under the UI lock before it goes).
struct SearchJob {
  std::atomic<bool> stop{false};
  std::atomic<bool> inRequest{false};  // the worker holds the instance's turn
  // True from the job's creation, so Searching() already answers true before the thread has run
  // its first line.
  std::atomic<bool> running{true};
  Search1* screen = nullptr;
  // The handles, the keyword and the centre are copied when the search starts, so Run can use them
  // without the UI lock.
  ZefClient zef;
  RelavoClient remote;  // the exchange's turn and its cancel
  ZefPoiDb* poiDb = nullptr;
  ZefAddressDb* addressDb = nullptr;
  ZefMemoStore* memoStore = nullptr;
  ZefHistoryList* inputHistory = nullptr;
  HWND window = nullptr;
  std::u16string keyword;
  MapPoint centre{0, 0};
  // Not copied at the start like the rest: read from the profile before each search, since a login
  // may have changed it.
  int32_t session = -1;
};

// One search call as the worker makes it: what it asks (copied from the screen under the
// UI lock) and what the search module answered.
struct SearchCall {
  int32_t type = SearchResultSource::kKeywordSearch;
  bool append = false;
  int32_t kind = 0;
  // For a further page this goes in as the number of results held, from which the page number is
  // derived; it comes out as the new number.
  int32_t loaded = 0;
  int32_t total = 0;
  int32_t sortOrder = 1;
  int32_t result = 1;
};

// The worker's code, all static. Thread is the loop, Run makes one call without a lock, and Finish
// decides under the lock whether another search follows.
struct SearchJobRunner {
  // The post search's parameter block (24 bytes; the search module writes its code into
  // the first bytes and builds the rest of the request head itself).
  static void PostBlock(const SearchJob& job, const SearchCall& call, uint8_t* block) {
    std::memset(block, 0, 24);
    // Without a session the request carries 0, on every page.
    Put32(block + 6, job.session == -1 ? 0u : static_cast<uint32_t>(job.session));
    Put32(block + 10, static_cast<uint32_t>(job.centre.x));
    Put32(block + 14, static_cast<uint32_t>(job.centre.y));
    // 16-bit field at bytes 18 and 19; the three 32-bit values before it fill bytes 6 to 17.
    Put16(block + 18, Search1::kSearchRadius);
    block[20] = static_cast<uint8_t>(call.sortOrder);
    block[21] = Search1::kPageSize;
    // Post pages count from 1: with two full pages held, the next is 2 + 1 = 3. A new search asks
    // for page 1.
    block[22] = static_cast<uint8_t>(call.append ? call.loaded / Search1::kPageSize + 1 : 1);
    // The length has one byte, so a longer keyword is reported as 255 instead of wrapping round to
    // a small number.
    block[23] = static_cast<uint8_t>(std::min<size_t>(job.keyword.size(), 255));
  }

  // The blocking call of the search module (no lock held).
  static void Run(SearchJob& job, SearchCall& call) {
    const ZefClient& zef = job.zef;
    if (!zef) {
      call.result = -2000;  // without the search module, as its own requests fail
      return;
    }
    const char16_t* keyword = job.keyword.c_str();
    // Place pages count from 0, so the number of full pages held is already the index of the next
    // one.
    const int32_t page = call.loaded / Search1::kPageSize;
    const int32_t mode = call.type == Search1::kWordSearch ? 1 : 0;
    // A further page of local results is read from the database alone.
    if (call.append && call.kind < kFirstOnlineKind && call.type != SearchResultSource::kPostSearch) {
      // Works on a copy, so a failed read leaves call.loaded at the count the screen already
      // shows.
      int32_t loaded = call.loaded;
      call.result = zef.LoadPoiResultPage(job.poiDb, call.kind, &loaded, Search1::kPageSize, page) == 1 ? 1 : 0;
      if (call.result == 1) call.loaded = loaded;
      return;
    }
    // Everything else may ask the server on the first remote-access instance, one
    // exchange at a time.
    ExchangeTurn turn = job.remote.TakeTurn(ExchangeTurn::kWaitMs, &job.stop);
    // A wait ended by stop also comes here; Thread then finds stop set and drops the result.
    if (!turn.held()) {
      call.result = -7;
      return;
    }
    job.inRequest = true;
    uint8_t block[24];
    if (call.append) {
      // Copies again: the count is taken over only on success, and a kind changed by the call is
      // dropped, because a further page keeps the kind of the first.
      int32_t kind = call.kind, loaded = call.loaded;
      if (call.type == SearchResultSource::kPostSearch) {
        PostBlock(job, call, block);
        call.result = zef.SearchMoreServerMemos(job.memoStore, keyword, block, &loaded);
      } else if (call.type == SearchResultSource::kKeywordSearch) {
        call.result = zef.SearchPoiOnline(job.poiDb, nullptr, keyword, &kind, &loaded, job.centre.x, job.centre.y,
                                          Search1::kSearchRadius, call.sortOrder, Search1::kPageSize, page);
      } else {
        call.result = zef.SearchPoiOnlineByName(job.poiDb, mode, keyword, &kind, &loaded, Search1::kPageSize, page);
      }
      // A failed further page leaves the results held as they were.
      if (call.result == 1) call.loaded = loaded;
    } else if (call.type == SearchResultSource::kPostSearch) {
      // The post search reports no kind of its own, so it is set here. The screen uses it for the
      // online mark and for handling further pages.
      call.kind = SearchResultSource::kPostSearch;
      call.loaded = call.total = 0;
      PostBlock(job, call, block);
      call.result = zef.SearchServerMemos(job.memoStore, keyword, block, &call.loaded, &call.total);
    } else if (call.type == SearchResultSource::kKeywordSearch) {
      call.result =
          zef.SearchPoiByKeyword(job.poiDb, job.addressDb, keyword, job.centre.x, job.centre.y, Search1::kSearchRadius,
                                 call.sortOrder, &call.kind, &call.loaded, &call.total, Search1::kPageSize);
    } else {
      call.result =
          zef.SearchPoiByName(job.poiDb, mode, keyword, &call.kind, &call.loaded, &call.total, Search1::kPageSize);
    }
    job.inRequest = false;
    // A failed new search must not leave counts behind, as ShowResults would build rows from them.
    // A failed further page keeps its count, since those results are still held.
    if (call.result != 1 && !call.append) call.loaded = call.total = 0;
  }

  static DWORD Thread(void* param) {
    auto* held = static_cast<std::shared_ptr<SearchJob>*>(param);
    std::shared_ptr<SearchJob> job = *held;
    delete held;
    // One pass is one search. The loop lets the first search try several types on the same thread
    // and under the same busy popup.
    for (;;) {
      SearchCall call;
      {
        ceplat::UiLockGuard ui;
        // The break also releases the guard, so the thread never ends holding the lock.
        if (job->stop.load()) break;
        Search1* s = job->screen;
        call.type = s->searchType;
        call.append = s->appendPage != 0;
        call.kind = s->resultKind;
        // The count held matters only for a further page; a new search starts from 0.
        call.loaded = call.append ? s->loadedCount : 0;
        call.sortOrder = s->SortOrder(s->searchType);
        job->session = s->ctx.profile ? s->ctx.profile->sessionNumber : -1;
      }
      Run(*job, call);
      int32_t shown = 0;
      {
        ceplat::UiLockGuard ui;
        // The screen may have gone during the call, so stop is tested again before the pointer is
        // followed.
        if (job->stop.load()) break;
        Search1* s = job->screen;
        s->outcome = call.result;
        // A further page changes only the number loaded. The kind and the total stay those of the
        // first page.
        if (call.append) {
          s->loadedCount = call.loaded;
        } else {
          s->resultKind = call.kind;
          s->loadedCount = call.loaded;
          s->totalCount = call.total;
        }
        shown = s->ShowResults(call.append, call.result);
      }
      // A search that found something goes into the input history.
      if (shown != 0 && !call.append && job->zef && job->inputHistory)
        job->zef.AddInputHistory(job->inputHistory, 0, nullptr, job->keyword.c_str());
      bool again = false;
      {
        ceplat::UiLockGuard ui;
        if (job->stop.load()) break;
        // Decides and prepares the next search in one locked step, so the next pass reads a
        // consistent type and page.
        again = Finish(*job->screen);
      }
      // Posted, not sent: the UI thread may be waiting in a join for this thread, and a post does
      // not wait for it.
      PostMessageW(job->window, WM_FRAME_REDRAW, 0, 0);
      if (!again) break;
    }
    // Reached after a stop as well as after a finished search. Until then the screen ignores
    // touches and scrolling.
    job->running = false;
    return 0;
  }

  // After a search (under the UI lock): closes the busy popup, or moves on to the next
  // search type when the first search of the screen found nothing. True to search again.
  static bool Finish(Search1& s) {
    CLayoutDocument* doc = s.ctx.layout;
    bool again = false;
    // Outside the first search, or once something was found, the work ends here. A tab the user
    // picked therefore stays chosen even when it finds nothing.
    if (!s.cascade || s.loadedCount > 0) {
      s.cascade = 0;
      doc->ClosePopup(POPUP_BUSY);
    } else if (s.searchType == SearchResultSource::kPostSearch) {
      s.cascade = 0;
      doc->ClosePopup(POPUP_BUSY);
      // Posts are the last type tried, so now nothing was found at all. After a failure
      // ShowResults has already put up its message, which this one would replace.
      if (s.outcome == 1) {
        s.popupContext = Search1::kMessage;
        doc->ShowPopup(POPUP_MESSAGE, u"검색결과가 없습니다", 0, 0);
      }
    } else if (s.outcome == 1) {
      // Nothing found: the next type, under the same busy popup.
      const int32_t next = s.searchType == SearchResultSource::kKeywordSearch ? Search1::kNameSearch
                           : s.searchType == Search1::kNameSearch             ? Search1::kWordSearch
                                                                              : SearchResultSource::kPostSearch;
      // The order is keyword, name, word, posts. SelectType also writes searchType, which the loop
      // reads at its next pass.
      s.SelectType(next);
      if (next == SearchResultSource::kPostSearch && s.list) {
        s.list->SetItemIcon(kPostIcon);
        s.postIcon = 1;
      }
      // The next type starts with its first page.
      s.appendPage = 0;
      again = true;
    } else {
      // The failure's message stands already (ShowResults).
      s.cascade = 0;
      doc->ClosePopup(POPUP_BUSY);
    }
    // SelectType enabled the sort button by type alone; with an empty result there is nothing to
    // sort, so it is disabled.
    if (s.searchType == SearchResultSource::kKeywordSearch || s.searchType == SearchResultSource::kPostSearch)
      doc->SetWidgetEnabled(kPage, 2, kSortButton, s.totalCount != 0);
    return again;
  }
};

Search1::Search1(const ScreenContext& context) : ctx(context) {
  PlaceRecord::Clear(&chosenPlace);
  if (ctx.frame) {
    zef = ctx.zef;
    memoStore = ctx.frame->GetMemoStore();
    poiDb = ctx.frame->GetPoiDatabase();
  }
}

Search1::~Search1() {
  // Set first, so that a redraw arriving during the teardown leaves the layout alone.
  closing_ = true;
  StopWorker();
  // The row records hang on the list's items as plain numbers and the list does not delete them,
  // so the screen must.
  FreeRowRecords();
}

HWND Search1::Window() const { return ctx.frame ? ctx.frame->GetWindow() : ownerWindow; }

// Returns a reference, so the sort button can flip the stored order in place. Each type keeps its
// own, and unknown types share the keyword search's.
int32_t& Search1::SortOrder(int32_t type) {
  switch (type) {
    case kNameSearch: return sortOrders[1];
    case kWordSearch: return sortOrders[2];
    case kPostSearch: return sortOrders[3];
    default: return sortOrders[0];
  }
}

bool Search1::Searching() const { return job_ && job_->running.load(); }

void Search1::StopWorker() {
  std::shared_ptr<SearchJob> job = std::move(job_);
  job_.reset();
  if (job) {
    ceplat::UiLockGuard lock;
    // Set under the UI lock: the worker is then either outside its locked steps or has finished
    // one, and its next test sees the flag. The lock is released again before the join.
    job->stop = true;
  }
  if (worker) screenworker::Join(&worker, job.get(), ctx.remote);
}

// Starts a worker for the type, page and order now set in the screen's fields. Returns 1 when it
// runs and 0 otherwise.
int32_t Search1::StartSearch() {
  // The earlier worker is joined before a new one starts, so two workers never use the module's
  // cursor and the screen's counts at once.
  StopWorker();
  auto job = std::make_shared<SearchJob>();
  job->screen = this;
  job->zef = zef;
  job->remote = ctx.remote;
  job->poiDb = poiDb;
  job->addressDb = ctx.frame ? ctx.frame->GetAddressDatabase() : nullptr;
  job->memoStore = memoStore;
  job->inputHistory = ctx.frame ? ctx.frame->GetInputHistory() : nullptr;
  job->window = Window();
  job->keyword = keyword;
  job->centre = searchCentre;
  auto* param = new (std::nothrow) std::shared_ptr<SearchJob>(job);
  if (!param) return 0;
  // Stored before the thread exists, so touches count as arriving during a search from the first
  // moment.
  job_ = job;
  worker = CreateThread(nullptr, 0, SearchJobRunner::Thread, param, 0, nullptr);
  if (!worker) {
    // No thread took the heap copy over, so it is deleted here, and the popup goes because no
    // worker will close it.
    delete param;
    job_.reset();
    ctx.layout->ClosePopup(POPUP_BUSY);
    return 0;
  }
  return 1;
}

void Search1::Open(intptr_t parameter, int32_t flag) {
  SetPageName(kPage);
  // Only the pointer is kept, so the opener's query must stay alive while this screen may enter
  // again. Without the flag the earlier query stays.
  if (flag) query = reinterpret_cast<const SearchQuery*>(parameter);
  Activate(1);
  page = ctx.layout->currentPage;
  if (CListLayer* l = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0))) {
    if (searchType == kPostSearch) l->SetItemIcon(kPostIcon);
    else l->ClearItemIcon();
  }
}

void Search1::Activate(int32_t show) {
  StandardActivate(show, 3);
  if (show != 1) return;
  ceplat::UiLockGuard lock;
  // The list draws its own rows and buttons.
  for (uint32_t layer = 1; layer < 3; ++layer) ctx.layout->ShowLayerWidgets(kPage, layer, 1);
  // Shown for the kinds 17 to 23, so it comes back rightly when the page is activated again with
  // results held.
  ctx.layout->SetWidgetVisible(kPage, 1, kOnlineMark, resultKind >= kFirstOnlineKind && resultKind <= kLastPlaceKind);
}

void Search1::Show(intptr_t parameter) {
  CScreen::Show(parameter);
  PlaceRecord::Clear(&chosenPlace);
}

// Marks the tab, enables what the type allows and records the type; it starts no search. Name and
// word searches take no order, so their sort and show-first buttons are disabled.
void Search1::SelectType(int32_t type) {
  CLayoutDocument* doc = ctx.layout;
  doc->SetWidgetSelected(kPage, 2, kKeywordTab, type == kKeywordSearch);
  doc->SetWidgetSelected(kPage, 2, kNameTab, type == kNameSearch);
  doc->SetWidgetSelected(kPage, 2, kWordTab, type == kWordSearch);
  doc->SetWidgetSelected(kPage, 2, kPostTab, type == kPostSearch);
  const bool sortable = type == kKeywordSearch || type == kPostSearch;
  doc->SetWidgetEnabled(kPage, 2, kSortButton, sortable);
  doc->SetWidgetEnabled(kPage, 1, kShowFirst, sortable);
  // The label follows the type's stored order and must match the one OnCommand writes when it
  // flips the order.
  doc->SetWidgetText(kPage, 2, kSortButton, SortOrder(type) == 1 ? u"명칭순" : u"거리순");
  searchType = type;
}

void Search1::FitTitle() {
  CLayoutDocument* doc = ctx.layout;
  RECT back{}, map{}, mark{}, title{};
  doc->GetWidgetRect(kPage, 1, kBack, &back);
  doc->GetWidgetRect(kPage, 1, kShowFirst, &map);
  doc->GetWidgetRect(kPage, 1, kOnlineMark, &mark);
  doc->GetWidgetRect(kPage, 1, kTitle, &title);
  // The room between the two buttons, 10 pixels clear of each, less the online mark and its gap.
  // With back.right 60, map.left 400 and a mark 30 wide: 390 - 70 - 40 = 280.
  const int32_t width = (map.left - 10) - (back.right + 10) - ((mark.right - mark.left) + 10);
  std::u16string fitted = keyword;
  int32_t textWidth = 0;
  CWidget* titleWidget = doc->GetWidget(kPage, 1, kTitle);
  if (ctx.pixova && titleWidget) {
    // The font size must be set before measuring, or the text would be fitted for whatever size
    // was used last.
    ctx.pixova.SetTextSize(titleWidget->GetFontSize());
    // Buttons that leave no room give a negative width, which is passed as 0.
    FitText(ctx.pixova.module(), width > 0 ? width : 0, keyword.c_str(), &fitted);
    textWidth = ctx.pixova.GetTextWidth(fitted.c_str());
  }
  doc->SetWidgetText(kPage, 1, kTitle, fitted.c_str());
  // The online mark stands right of the centred title.
  const int32_t left = textWidth / 2 + title.right / 2 + 5;
  RECT moved{};
  // The mark keeps its size and height and only moves sideways. With title.right 480 and a text
  // 100 wide, left is 50 + 240 + 5 = 295.
  doc->SetWidgetRect(&moved, kPage, 1, kOnlineMark, left, mark.top, left + (mark.right - mark.left), mark.bottom);
}

// Entered in two ways. During a re-layout the results are kept and only the rows are rebuilt;
// otherwise everything is reset from the query and the first search starts.
void Search1::OnEnter(intptr_t parameter) {
  CScreen::OnEnter(parameter);
  ceplat::UiLockGuard lock;
  if (ctx.frame && ctx.frame->IsRelayoutActive()) {
    // Rows again from the module's cursor, at the new size.
    list = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0));
    if (!list) return;
    list->SetRatingIcon(1);
    list->SetRowButtonMode(1);
    list->ResetScroll();
    list->FirstItem = 0;
    list->IndexFromFirstItem = 0;
    // Two widgets make a row and one row is kept as reserve: 14 widgets give 7 - 1 = 6. The list
    // stores up to visibleRows + 1 rows, one more than this number.
    visibleRows = list->widgetCount / 2 - 1;
    list->SetItemCount(moreResults ? loadedCount + 1 : loadedCount);
    if (loadedCount > 0) {
      // The records go before the items, which hold the only pointers to them.
      FreeRowRecords();
      list->ClearItemsAndPictures();
      // The cursor starts at the first result because FirstItem was set back to 0. The loop ends
      // at a full window or at the last result.
      bool ok = FirstResult() == 1;
      for (int32_t n = 0; ok && n < visibleRows + 1; ++n) {
        AddResultRow(false, true);
        ok = NextResult() == 1;
      }
    }
    if (searchType == kPostSearch) list->SetItemIcon(kPostIcon);
    return;
  }
  loadedCount = 0;
  totalCount = 0;
  PlaceRecord::Clear(&chosenPlace);
  // A missing query or keyword gives an empty text instead of a null pointer.
  keyword = query && query->keyword ? std::u16string(query->keyword) : std::u16string();
  // Measures the keyword, so it must come after the keyword is set.
  FitTitle();
  searchCentre = query ? query->centre : MapPoint{0, 0};
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
  list = dynamic_cast<CListLayer*>(ctx.layout->GetLayer(kPage, 0));
  if (list) {
    list->ResetScroll();
    list->FirstItem = 0;
    // The list is a window over the results: row r shows stored item r.
    list->IndexFromFirstItem = 0;
    list->SetRowButtonMode(1);
    list->SetRowButtonsVisible(1);
    list->SetRatingIcon(1);
    visibleRows = list->widgetCount / 2 - 1;
    InstallScrollCallbacks(list);
  }
  ctx.layout->SetWidgetVisible(kPage, 1, kOnlineMark, 0);
  for (int32_t& order : sortOrders) order = 1;
  SelectType(kKeywordSearch);
  ShowBusy();
  appendPage = 0;
  // Set only here, so moving on to other types belongs to the screen's first search.
  cascade = 1;
  loadedCount = 0;
  // Last, because the worker reads the fields set above. The UI lock is still held, so its first
  // read waits until this method is done.
  StartSearch();
}

void Search1::ShowBusy() { ctx.layout->ShowPopup(POPUP_BUSY, nullptr, 0, 0); }

// Does nothing without a list or a record. The item's value is zeroed after the delete, so a
// second call for the same row frees nothing twice.
void Search1::FreeRowRecord(int32_t index) {
  if (!list) return;
  const uintptr_t value = list->GetItemValue(index);
  if (!value) return;
  delete reinterpret_cast<ResultRow*>(value);
  const ListLayerItem* item = list->GetItem(index);
  if (item) const_cast<ListLayerItem*>(item)->Value = 0;
}

void Search1::FreeRowRecords() {
  if (!list) return;
  ceplat::UiLockGuard lock;
  for (int32_t i = 0; i < list->GetStoredCount(); ++i) FreeRowRecord(i);
}

// Empties the list completely and scrolls it and the page back. The records are freed while the
// items still lead to them.
void Search1::FreeListItems() {
  ceplat::UiLockGuard lock;
  FreeRowRecords();
  if (list) {
    list->ClearItems();
    list->ResetScroll();
  }
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->ResetScroll();
}

// Turns the result at the module's cursor into a row; the caller has to place the cursor first.
// The record is owned here until the list accepts it and by the item afterwards, so each failure
// in between deletes it. False means no row was added.
bool Search1::AddResultRow(bool scrolling, bool atEnd) {
  if (!list) return false;
  auto* row = new (std::nothrow) ResultRow();
  if (!row) return false;
  std::u16string text1, text2;
  uint8_t iconFrame = 0;
  if (IsPostSearch()) {
    row->post = true;
    if (GetPostResult(&row->summary) != 1) {
      delete row;
      return false;
    }
    text1 = Field(row->summary.title);
    std::u16string writer = Field(row->summary.writer);
    if (ctx.pixova) {
      // Measured in the size of the list's first widget, so the writer's name is cut to fit as it
      // will be drawn.
      if (CWidget* w = list->widgetCount > 0 ? list->widgets[0] : nullptr) ctx.pixova.SetTextSize(w->GetFontSize());
      std::u16string fitted;
      FitText(ctx.pixova.module(), kWriterWidth, writer.c_str(), &fitted);
      writer = fitted;
    }
    const uint32_t metres = row->summary.distance;
    // Below 1000 the distance is shown in metres, from there in kilometres with one decimal: 950
    // gives 950m, 1500 gives 1.5Km.
    const std::u16string distance = metres < 1000 ? ceplat::FormatString(u"%dm", static_cast<int>(metres))
                                                  : ceplat::FormatString(u"%0.1fKm", metres / 1000.0);
    text2 = ceplat::FormatString(u"%s / [%d] / [%d] / %s", writer.c_str(), row->summary.counter1, row->summary.counter2,
                                 distance.c_str());
    // Two frames per icon, counted from icon 2: icon 3 with changed 1 gives (3 - 2) * 2 + 1 = 3.
    iconFrame = static_cast<uint8_t>((row->summary.icon - 2) * 2 + row->summary.changed);
  } else {
    PoiRecord poi{};
    poi.detailFlag = 2;
    if (GetPlaceResult(&poi) != 1) {
      delete row;
      return false;
    }
    // These two searches are not given a centre, so the distance is worked out here. A negative
    // value becomes 0 before it is stored as unsigned.
    if (searchType == kNameSearch || searchType == kWordSearch) {
      const MapPoint at{poi.x, poi.y};
      const int32_t d = MapDistance(&searchCentre, &at) / 1000;
      poi.distance = d > 0 ? static_cast<uint32_t>(d) : 0;
    }
    PlaceRecord::Clear(&row->place);
    FillPlaceFromPoi(&row->place, &poi);
    const std::u16string address = Field(row->place.address);
    // An area has its name in the address field, so the address serves as the first line too.
    text1 = resultKind == kAreaKind ? address : Field(row->place.name);
    text2 = ceplat::FormatString(u"[%s] %s", Field(row->place.distanceText).c_str(), address.c_str());
  }
  const uintptr_t value = reinterpret_cast<uintptr_t>(row);
  int32_t index;
  if (scrolling) {
    // A push at the end displaces the first row, so that row's record is freed beforehand, while
    // its index is still valid. In the other direction the last row goes, but only when the window
    // is full.
    if (atEnd) FreeRowRecord(0);
    else if (list->GetStoredCount() >= visibleRows + 1) FreeRowRecord(list->GetStoredCount() - 1);
    index = list->PushItem(atEnd ? 1 : 0, text1.c_str(), text2.c_str(), nullptr, value);
  } else {
    // A post goes through the form with an icon argument, since its icon frame is set below; a
    // place needs only its two lines.
    index = row->post ? list->AddItem(static_cast<uint16_t>(0), text1.c_str(), text2.c_str(), nullptr, value)
                      : list->AddItem(text1.c_str(), text2.c_str(), value);
  }
  // The list did not take the row, so its record is still owned here.
  if (index < 0) {
    delete row;
    return false;
  }
  if (row->post) list->SetItemIconFrame(index, iconFrame);
  else if (row->place.detailFlag != 0) list->SetItemRating(index, 1, 0);
  return true;
}

// Adds the row that loads the next page when touched. It has a record like the others, flagged in
// the row, its place and its summary, so that it cannot be mistaken for a result.
bool Search1::AddMoreRow(bool scrolling) {
  if (!list) return false;
  auto* row = new (std::nothrow) ResultRow();
  if (!row) return false;
  row->post = IsPostSearch();
  row->moreRow = true;
  PlaceRecord::Clear(&row->place);
  row->place.moreResults = 1;
  row->summary.moreRow = 1;
  const uintptr_t value = reinterpret_cast<uintptr_t>(row);
  int32_t index;
  if (scrolling) {
    // The push drops the first row, as in AddResultRow, so its record is freed first.
    FreeRowRecord(0);
    index = list->PushItem(1, kMoreText, nullptr, nullptr, value);
  } else {
    index = list->AddItem(kMoreText, value);
  }
  if (index < 0) {
    delete row;
    return false;
  }
  list->SetItemCentred(index, 1);
  return true;
}

// Builds the rows for the counts just stored and shows a failure's message; the caller holds the
// UI lock. Returns the number loaded, which tells the worker whether the keyword is worth
// remembering.
int32_t Search1::ShowResults(bool appended, int32_t callOutcome) {
  CLayoutDocument* doc = ctx.layout;
  if (list) {
    if (appended) {
      // The window is rebuilt where it stands.
      MoveToResult(list->FirstItem);
      // FirstItem is kept, unlike in FreeListItems, so a further page does not throw the user back
      // to the top.
      FreeRowRecords();
      list->ClearItemsAndPictures();
    } else {
      FreeListItems();
    }
  }
  const bool sortable = searchType == kKeywordSearch || searchType == kPostSearch;
  doc->SetWidgetEnabled(kPage, 1, kShowFirst, loadedCount > 0 && sortable);
  moreResults = 0;
  doc->SetWidgetVisible(kPage, 1, kOnlineMark, resultKind >= kFirstOnlineKind && resultKind <= kPostSearch);
  // More results exist than are loaded. The list then counts one item extra for the row that asks
  // for them.
  if (loadedCount < totalCount && totalCount != 0) moreResults = 1;
  if (list) {
    list->SetItemCount(moreResults ? loadedCount + 1 : loadedCount);
    if (loadedCount > 0) {
      const int32_t first = appended ? list->FirstItem : 0;
      // For a further page the cursor was already placed on the window's first result above; a new
      // result starts at the beginning.
      bool ok = appended ? true : FirstResult() == 1;
      int32_t added = 0;
      // Fills the window but stops at the last loaded result. With visibleRows 6, 30 loaded and
      // first 27, min(7, 3) = 3 rows are added, and since 27 + 3 is 30 the more-results row
      // follows.
      for (; ok && added < std::min(visibleRows + 1, loadedCount - first); ++added) {
        if (!AddResultRow(false, true)) break;
        ok = NextResult() == 1;
      }
      // A short window ends with the more-results row when it has room for it.
      if (moreResults && first + added == loadedCount && added < visibleRows + 1) AddMoreRow(false);
    }
  }
  // With rows to show, the outcome needs no message. A further online page is the exception: its
  // earlier rows keep the count above 0 even when the request failed, so the outcome is still
  // tested.
  if (loadedCount > 0 && (!appended || resultKind < kFirstOnlineKind)) return loadedCount;
  if (callOutcome != 1) {
    popupContext = kMessage;
    doc->ClosePopup(POPUP_BUSY);
    if (const char16_t* text = NetworkErrorText(callOutcome)) doc->ShowPopup(POPUP_MESSAGE, text, 0, 0);
  }
  return loadedCount;
}

int32_t Search1::ShowSortedResults() {
  ceplat::UiLockGuard lock;
  // The sort covers the first kPageSize results only, so the screen falls back to that first page
  // and offers the rest through the more-results row.
  loadedCount = std::min(loadedCount, kPageSize);
  return ShowResults(false, 1);
}

void Search1::Redraw() {
  if (closing_) return;
  {
    ceplat::UiLockGuard lock;
    // Shown counting from 1: FirstItem 4 of 120 reads 5 / 120. Without results the first number is
    // 0.
    const int32_t first = list && totalCount > 0 ? list->FirstItem + 1 : 0;
    ctx.layout->SetWidgetText(
        kPage, 1, kCountText,
        ceplat::FormatString(u"%ld / %ld", static_cast<long>(first), static_cast<long>(totalCount)).c_str());
  }
  CScreen::Redraw();
}

// Brings in the row after the window when the list moves down by one. Returns 1 when a row was
// added.
int32_t Search1::OnListScrollForward() {
  ceplat::UiLockGuard lock;
  // While a search runs, its worker uses the module's cursor and is about to rebuild the rows, so
  // scrolling adds nothing.
  if (!list || Searching()) return 0;
  // The stored window ends at FirstItem + visibleRows. With FirstItem 4 and visibleRows 6 it holds
  // 4 to 10, and next is 11.
  const int32_t next = list->FirstItem + visibleRows + 1;
  // The cursor may stand anywhere, so it is set on the window's last result and moved one on
  // before the row is read.
  if (MoveToResult(next - 1) == 1 && NextResult() == 1 && AddResultRow(true, true)) return 1;
  // Past the last loaded result comes the more-results row, if there is more to load.
  if (moreResults && next == loadedCount && AddMoreRow(true)) return 1;
  // Nothing is left to add, so the window shortens from the top. The record must go before its
  // item does.
  FreeRowRecord(0);
  list->RemoveFirstItem();
  return 0;
}

int32_t Search1::OnListScrollBack() {
  ceplat::UiLockGuard lock;
  if (!list || Searching()) return 0;
  // The same in the other direction: the cursor goes to the window's first result and one back,
  // and the new row is put in front.
  if (MoveToResult(list->FirstItem) == 1 && PreviousResult() == 1 && AddResultRow(true, false)) return 1;
  return 0;
}

// Takes a row of the window, not a position among all results. Null for a row the list does not
// hold, which callers take as nothing touched.
const ResultRow* Search1::RowAt(int32_t widgetRow) const {
  if (!list || widgetRow < 0 || widgetRow >= list->GetStoredCount()) return nullptr;
  return reinterpret_cast<const ResultRow*>(list->GetItemValue(widgetRow));
}

// Copies the row into the screen's own record, so the choice outlives the row when the list is
// emptied or scrolls.
void Search1::ChoosePlace(const ResultRow* row, int32_t position) {
  PlaceRecord::Clear(&chosenPlace);
  if (row->post) {
    FillPlaceFromMemo(&chosenPlace, &row->summary);
    chosenPlace.sourceKind = 7;
  } else {
    chosenPlace = row->place;
    chosenPlace.sourceKind = searchType == kKeywordSearch ? 1 : 2;
  }
  chosenPlace.listIndex = position;
}

void Search1::OpenChosenOnMap(bool pointSearchHandling) {
  if (pointSearchHandling && ctx.route && ctx.route->pointSearch) {
    // The place was chosen as a route point: the map takes it, the search chain goes.
    OpenDetail(&chosenPlace, 1);
    // The choice is a copy, so the rows can go once the map has been opened with it.
    FreeListItems();
    ctx.route->pointSearch = 0;
    PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK_TO_MAP, 0);
    return;
  }
  // Remembered until UnloadPage, which then has the map fetch its posts again.
  openedOnMap = 1;
  OpenDetail(&chosenPlace, 1);
}

void Search1::LoadNextPage() {
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->StopFlick();
  ShowBusy();
  Redraw();
  // Tells the worker to continue from loadedCount; the type and the kind stay as they are.
  appendPage = 1;
  StartSearch();
}

int32_t Search1::OnCommand(uint8_t layer, uint8_t widget, uint16_t, uint16_t) {
  if (Searching()) return 1;  // the busy popup stands until the search ends
  if (layer == 0) {
    const int32_t k = widget / 2;
    const ResultRow* row = RowAt(k);
    if (!row) return 1;
    const int32_t position = list->FirstItem + k;
    // Each row has two widgets: the even one is the row itself, the odd one its button. Widget 6
    // picks row 3, and widget 7 presses the button of row 3.
    if (widget % 2 == 0) {
      if (row->moreRow) {
        LoadNextPage();
        return 1;
      }
      ChoosePlace(row, position);
      OpenChosenOnMap(true);
      return 1;
    }
    if (row->moreRow) return 1;
    if (row->post) {
      memoRequest.kind = 1;
      // Compared in 64 bits, so that a large unsigned user number does not match the -1 that
      // stands for no session.
      memoRequest.ownPost =
          ctx.profile && static_cast<int64_t>(row->summary.userNumber) == ctx.profile->sessionNumber ? 1 : 0;
      memoRequest.userNumber = static_cast<int32_t>(row->summary.userNumber);
      memoRequest.postId = static_cast<int32_t>(row->summary.memoId);
      // The request is a member of the screen, so its address stays valid while the opened screen
      // reads it.
      RequestScreen(kPostEditorScreen, reinterpret_cast<intptr_t>(&memoRequest));
    } else {
      ChoosePlace(row, position);
      RequestScreen(kPlaceDetailScreen, reinterpret_cast<intptr_t>(&chosenPlace));
    }
    return 1;
  }
  if (layer == 1) {
    if (widget == kBack) {
      FreeListItems();
      PostMessageW(Window(), WM_FRAME_COMMAND, CMD_BACK, 0);
    } else if (widget == kShowFirst) {
      const ResultRow* row = list && list->GetStoredCount() > 0 ? RowAt(0) : nullptr;
      if (row && !row->moreRow) {
        ChoosePlace(row, 0);
        OpenChosenOnMap(false);
      }
    }
    return 1;
  }
  if (layer != 2) return 1;
  if (CLayoutPage* p = ctx.layout->FindPage(kPage)) p->StopFlick();
  bool clearIcon = true;
  if (widget == kKeywordTab || widget == kNameTab || widget == kWordTab) {
    SelectType(widget == kKeywordTab ? kKeywordSearch : widget == kNameTab ? kNameSearch : kWordSearch);
    ShowBusy();
    Redraw();
    appendPage = 0;
    // The icon belongs to post rows, so it is removed before place results come in.
    if (list) list->ClearItemIcon();
    postIcon = 0;
    clearIcon = false;
    StartSearch();
  } else if (widget == kPostTab) {
    clearIcon = false;
    // Posts come from the server alone. Without a network the chosen tab and its results stay, and
    // the user is asked whether to connect.
    if (ctx.frame && ctx.frame->IsNetworkUp()) {
      SelectType(kPostSearch);
      ShowBusy();
      Redraw();
      if (list) list->SetItemIcon(kPostIcon);
      postIcon = 1;
      appendPage = 0;
      StartSearch();
    } else {
      popupContext = kAskConnect;
      ctx.layout->ShowPopup(POPUP_MESSAGE, u"인터넷 접속이 가능하지 않습니다.\n연결하시겠습니까?", 1, 0);
      Redraw();
    }
  } else if (widget == kSortButton) {
    int32_t& order = SortOrder(searchType);
    order = order == 1 ? 2 : 1;
    ctx.layout->SetWidgetText(kPage, 2, kSortButton, order == 2 ? u"거리순" : u"명칭순");
    if (searchType == kPostSearch) clearIcon = false;
    // Local keyword results are sorted inside the module and shown at once, without a worker.
    // Other results are searched again, and the worker passes the new order on.
    if (resultKind == kLocalKeywordKind && zef && poiDb) {
      // Local keyword results are re-ordered where they are held.
      if (order == 2) zef.SortPoiResultsByIndex(poiDb, resultKind, kPageSize);
      else zef.SortPoiResultsByDistance(poiDb, resultKind, kPageSize);
      FirstResult();
      ShowSortedResults();
    } else {
      appendPage = 0;
      ShowBusy();
      StartSearch();
    }
    Redraw();
  } else {
    return 1;
  }
  // Of the branches above, only the sort button on a search other than posts arrives here with the
  // flag still set; the tabs handle the icon themselves.
  if (clearIcon && list) {
    list->ClearItemIcon();
    postIcon = 0;
  }
  return 1;
}

void Search1::OnPopupButton(WPARAM button, LPARAM) {
  ctx.layout->ClosePopup(POPUP_MESSAGE);
  Redraw();
  // Button 1 is the yes of the connect question. The context is tested before it is reset below,
  // so answering any other message connects nothing.
  if (popupContext == kAskConnect && button == 1 && ctx.frame) ctx.frame->ConnectNetwork(3);
  popupContext = kMessage;
  Redraw();
}

void Search1::UnloadPage() {
  // The worker comes first: it reads the module's results and fills the list, both of which are
  // released next.
  StopWorker();
  if (zef && poiDb) zef.ReleasePoiResults(poiDb);
  // Before the base class unloads the page, because the records can be reached only through the
  // page's list.
  FreeListItems();
  CScreen::UnloadPage();
  list = nullptr;
  // At shut-down the map screen may be gone already.
  if (openedOnMap && ctx.frame && !ctx.frame->IsShuttingDown()) {
    if (auto* map = dynamic_cast<MapScreen*>(ctx.frame->GetStackScreen(0))) {
      // Marks the map's posts as outdated, then asks for them, so that the map does not keep the
      // ones it had before.
      map->overlay.forceRefetch = 1;
      map->overlay.ReceiveMemoMap();
    }
  }
}
