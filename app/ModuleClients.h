// Typed clients over the libraries' operation tables, one per library the screens
// use: `disp.SetZoom(9.0)` instead of the table and the module object spelled out at
// each call. A client holds the module object; the table is read through the object's
// first word at each call, so a table the module swaps (or a test wraps) is the one
// called. A default client holds no module and tests false.
//
// The search and remote-access modules are loaded after the map screen is made, so their
// clients hold the program's slot of the module object and read it at each call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "app/ExchangeTurn.h"

#include "include/MapTypes.h"
#include "include/MirelApi.h"
#include "include/PixovaApi.h"
#include "include/RelavoApi.h"
#include "include/TesselApi.h"
#include "include/ZefApi.h"

// The map display module (Mirel).
class DispClient {
 public:
  DispClient() = default;
  explicit DispClient(ModuleInterface* module) : module_(module) {}
  // Test the client before using it: this looks at the pointer alone, and the calls below do not
  // repeat the check.
  explicit operator bool() const { return module_ != nullptr; }
  ModuleInterface* module() const { return module_; }
  // Dereferences module_, so a default client must not get here. The cast trusts the caller to
  // have passed the display module: ModuleInterface does not carry the table's type, and nothing
  // checks it at run time.
  const DispOps* ops() const { return reinterpret_cast<const DispOps*>(module_->ops); }

  // The pattern of the calls below: look up the table, pass the module object as the first
  // argument and hand the result back unchanged. They are const because the client itself does not
  // change, although the module may.
  int32_t GetZoom(double* zoom) const { return ops()->GetZoom(module_, zoom); }
  int32_t SetZoom(double zoom) const { return ops()->SetZoom(module_, zoom); }
  int32_t ZoomBySteps(int32_t steps) const { return ops()->ZoomBySteps(module_, steps); }
  int32_t GetLevelScale(uint16_t level) const { return ops()->GetLevelScale(module_, level); }
  int32_t GetCenter(int32_t* x, int32_t* y) const { return ops()->GetCenter(module_, x, y); }
  int32_t SetCenter(int32_t x, int32_t y, uint8_t flags) const { return ops()->SetCenter(module_, x, y, flags); }
  int32_t GetViewRect(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const {
    return ops()->GetViewRect(module_, x, y, width, height);
  }
  int32_t MapToScreenChecked(int32_t x, int32_t y, int32_t* sx, int32_t* sy) const {
    return ops()->MapToScreenChecked(module_, x, y, sx, sy);
  }
  // Declared void, so a caller learns nothing about success here, unlike SetCenter and MoveBy,
  // which hand back the module's result.
  void SetDistanceRingCentre(int32_t x, int32_t y) const { ops()->SetDistanceRingCentre(module_, x, y); }
  int32_t MoveBy(int32_t dx, int32_t dy) const { return ops()->MoveBy(module_, dx, dy); }
  int32_t MapToScreen(int32_t x, int32_t y, int32_t* sx, int32_t* sy) const {
    return ops()->MapToScreen(module_, x, y, sx, sy);
  }
  int32_t ScreenToMap(int32_t sx, int32_t sy, int32_t* x, int32_t* y) const {
    return ops()->ScreenToMap(module_, sx, sy, x, y);
  }
  int32_t ClearRoute(int32_t slot) const { return ops()->ClearRoute(module_, slot); }
  uint8_t IsDirty() const { return ops()->IsDirty(module_); }
  uint8_t Render(uint8_t force, uint8_t* target) const { return ops()->Render(module_, force, target); }
  HDC GetFrameDC() const { return ops()->GetFrameDC(module_); }
  // The two trailing values have no use for the caller but still fill their places in the table's
  // function signature, so they cannot be dropped here alone.
  int32_t FitToRect(int32_t minLevel, const MapRect* rect, int32_t unused1, int32_t unused2) const {
    return ops()->FitToRect(module_, minLevel, rect, unused1, unused2);
  }
  // Differs from FitToRect in taking a width and a height and in having two outputs, `level` and
  // `centre`, which the caller supplies as pointers.
  int32_t FitToRectEx(int32_t minLevel, const MapRect* rect, int32_t width, int32_t height, int32_t* level,
                      MapPoint* centre) const {
    return ops()->FitToRectEx(module_, minLevel, rect, width, height, level, centre);
  }
  // `unused` is passed on to keep the later arguments in position. `points` travels as a bare
  // pointer, so `count` must not exceed the number of points behind it.
  int32_t SetRoute(uintptr_t unused, const MapPoint* points, int32_t count, MapRect* bbox) const {
    return ops()->SetRoute(module_, unused, points, count, bbox);
  }

 private:
  // Not owned: the client has no destructor that releases it, and copying a client copies the
  // pointer. The module object must outlive the client and its copies.
  ModuleInterface* module_ = nullptr;
};

// The graphics module (PixovaU): the surface every screen draws on.
class PixovaClient {
 public:
  PixovaClient() = default;
  explicit PixovaClient(PixovaModule* module) : module_(module) {}
  explicit operator bool() const { return module_ != nullptr; }
  PixovaModule* module() const { return module_; }
  // No cast is needed here, as PixovaModule already declares its table with the right type. The
  // module must still be non-null.
  const PixovaOps* ops() const { return module_->ops; }

  HDC GetDeviceContext() const { return ops()->GetDeviceContext(module_); }
  void ClearSurface() const { ops()->ClearSurface(module_); }
  // The drawing calls below have no colour parameter, so colour is set in a separate call on the
  // module. Copies of this client share that module and therefore whatever it has been set to.
  void SetColour(PixovaColour colour) const { ops()->SetColour(module_, colour); }
  void SetTextSize(int32_t size) const { ops()->SetTextSize(module_, size); }
  int32_t GetTextWidth(PixovaText text) const { return ops()->GetTextWidth(module_, text); }
  // Takes four edges, while the blit calls below take a position and a size. All of them are
  // int32_t, so passing a width where `right` belongs compiles without complaint.
  int32_t DrawRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t fill) const {
    return ops()->DrawRectangle(module_, left, top, right, bottom, fill);
  }
  // The surface is the destination here: x, y, width and height describe the area on it, and sx,
  // sy the starting point in `source`.
  int32_t BitBltFrom(int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx, int32_t sy,
                     uint32_t rop) const {
    return ops()->BitBltFrom(module_, x, y, width, height, source, sx, sy, rop);
  }
  // Destination and source sizes are separate: 200 by 100 drawn from 100 by 50 doubles the picture
  // in both directions.
  int32_t StretchBltFrom(int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx, int32_t sy,
                         int32_t sw, int32_t sh, uint32_t rop) const {
    return ops()->StretchBltFrom(module_, x, y, width, height, source, sx, sy, sw, sh, rop);
  }
  // The opposite direction of BitBltFrom: the surface is the source, read from sx, sy, and
  // `target` receives the picture at x, y.
  int32_t BitBltTo(HDC target, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy,
                   uint32_t rop) const {
    return ops()->BitBltTo(module_, target, x, y, width, height, sx, sy, rop);
  }
  // A PNG file as bottom-up BGR pixels (new[]; 24 bits unless `keepAlpha` keeps a
  // fourth byte): 1, or 0 for a file the module refuses.
  int32_t ReadPngFile(FILE* file, int32_t* width, int32_t* height, int32_t* bitsPerPixel, uint8_t** pixels,
                      uint8_t keepAlpha) const {
    // The client keeps no record of the pixels, so after a result of 1 the caller has to release
    // them with delete[]. The FILE is passed as it is; this wrapper neither opens nor closes it.
    return ops()->ReadPngFile(module_, file, width, height, bitsPerPixel, pixels, keepAlpha);
  }

 private:
  PixovaModule* module_ = nullptr;
};

// The parcel data module (Tessel).
class DalClient {
 public:
  DalClient() = default;
  explicit DalClient(ModuleInterface* module) : module_(module) {}
  explicit operator bool() const { return module_ != nullptr; }
  ModuleInterface* module() const { return module_; }
  // Unlike GetAreaName, which tests module_ first, the inline calls of this class come straight
  // here and need a module.
  const DalOps* ops() const { return reinterpret_cast<const DalOps*>(module_->ops); }

  // The administrative area's text of a point (kDalAddressTextMax units); its code, <= 0
  // outside every area.
  int32_t GetAddressText(const MapPoint* point, char16_t* out) const {
    // The module is not told the size of `out`, so a shorter buffer could be overrun. GetAreaName
    // avoids this by reading into a full-size local buffer and then copying within the caller's
    // capacity.
    return ops()->GetAddressText(module_, point, out);
  }
  // The area of a point as "<short province> <city> <town>", cut to `outCap` units: 1;
  // "행정계" and 0 outside every area and without a module.
  int GetAreaName(MapPoint point, char16_t* out, size_t outCap) const;
  int32_t GetAreaCode(const MapPoint* point) const { return ops()->GetAreaCode(module_, point); }
  // Two outputs beside the result: `bounds` and `id` are both filled through pointers the caller
  // provides.
  int32_t LocateParcel(int32_t level, const MapPoint* point, MapRect* bounds, ParcelId* id) const {
    return ops()->LocateParcel(module_, level, point, bounds, id);
  }
  // The map update: the files waiting, the progress callback, the rebuild, and whether
  // updates are taken at all.
  int32_t CountUpdateFiles() const { return ops()->CountUpdateFiles(module_); }
  // The returned pointer is whatever the table function gives back; the client does not store it
  // or replace module_ with it.
  ModuleInterface* SetProgressCallback(DalProgressCallback cb) const { return ops()->SetProgressCallback(module_, cb); }
  void RequestUpdate() const { ops()->RequestUpdate(module_); }
  ModuleInterface* EnableUpdates(uint8_t enabled) const { return ops()->EnableUpdates(module_, enabled); }

 private:
  ModuleInterface* module_ = nullptr;
};

// A forward declaration is enough, since the client stores just a pointer to the manager; this
// header need not include the manager's own.
struct ModuleManager;

// The search and content module (ZEF), with the theme file the program holds open.
class ZefClient {
 public:
  ZefClient() = default;
  // Stores the address of the slot, not the module in it. The slot may still be null at this
  // point, but it must live as long as the client and its copies.
  ZefClient(ModuleManager* manager, ZefModule* const* slot) : manager_(manager), slot_(slot) {}
  // Checks the table as well as the object, so a module whose table is not set also tests false.
  // The calls below make neither check.
  explicit operator bool() const { return module() && module()->ops; }
  // Because the slot is read here, a client made before loading starts to test true once the
  // module is stored, with no need to make it again.
  ZefModule* module() const { return slot_ ? *slot_ : nullptr; }
  const ZefOps* ops() const { return module()->ops; }

  // In this and the calls below, ops() and the first argument each read the slot. It must not
  // change between the two reads, or the table of one module would be called with the object of
  // another.
  int32_t AddInputHistory(ZefHistoryList* list, int32_t kind, const uint8_t* block, const char16_t* keyword) const {
    return ops()->AddInputHistory(module(), list, kind, block, keyword);
  }
  int32_t AddMemo(ZefMemoStore* store, MemoRecordBuffer* record) const {
    return ops()->AddMemo(module(), store, record);
  }
  // The area is given as x1, y1, x2, y2, not as a position and size. The client remembers neither
  // the area nor `type`, so `type` has to be given again to MemoViewFirst, MemoViewNext and
  // GetMemoViewItem.
  int32_t BuildMemoView(ZefMemoStore* store, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t type) const {
    return ops()->BuildMemoView(module(), store, x1, y1, x2, y2, type);
  }
  void ClearCategoryFilter(ZefPoiDb* db) const { ops()->ClearCategoryFilter(module(), db); }
  int32_t ClearInputHistory(ZefHistoryList* list) const { return ops()->ClearInputHistory(module(), list); }
  void ClearThemeResults(ZefThemeFile* file) const { ops()->ClearThemeResults(module(), file); }
  int32_t CommentListFirst(ZefMemoStore* store) const { return ops()->CommentListFirst(module(), store); }
  int32_t CommentListNext(ZefMemoStore* store) const { return ops()->CommentListNext(module(), store); }
  // Apart from `maximum`, nothing tells the module how much room `out` has, so the two must be
  // chosen together.
  int32_t CompleteKeyword(ZefPoiDb* db, ZefHistoryList* history, const char16_t* keyword, int32_t maximum,
                          char16_t* out) const {
    return ops()->CompleteKeyword(module(), db, history, keyword, maximum, out);
  }
  int32_t DeleteMemo(ZefMemoStore* store, uint32_t memoId) const { return ops()->DeleteMemo(module(), store, memoId); }
  int32_t DeleteRecentItem(ZefHistoryList* list, int32_t position) const {
    return ops()->DeleteRecentItem(module(), list, position);
  }
  int32_t DownloadMemo(ZefMemoStore* store, uint32_t userNumber, uint32_t memoId, MemoRecordBuffer* out) const {
    return ops()->DownloadMemo(module(), store, userNumber, memoId, out);
  }
  // `key` is passed without a length, so the caller must supply as many bytes as the module reads.
  int32_t FetchMemoSummary(ZefMemoStore* store, const uint8_t* key, MemoPreview* out) const {
    return ops()->FetchMemoSummary(module(), store, key, out);
  }
  int32_t FindThemePois(ZefThemeFile* file, const char16_t* keyword) const {
    return ops()->FindThemePois(module(), file, keyword);
  }
  int32_t FirstPoiResult(ZefPoiDb* db, int32_t kind) const { return ops()->FirstPoiResult(module(), db, kind); }
  int32_t FriendListFirst(ZefFriendClient* client, int32_t type) const {
    return ops()->FriendListFirst(module(), client, type);
  }
  int32_t FriendListNext(ZefFriendClient* client, int32_t type) const {
    return ops()->FriendListNext(module(), client, type);
  }
  int32_t GetComment(ZefMemoStore* store, CommentRecord* out) const { return ops()->GetComment(module(), store, out); }
  // `out` is untyped and carries no size. The compiler cannot check that the buffer fits the
  // `type` asked for; that is up to the caller, here and in GetMemoViewItem and
  // GetServerMemoListItem.
  int32_t GetFriendListItem(ZefFriendClient* client, void* out, int32_t type) const {
    return ops()->GetFriendListItem(module(), client, out, type);
  }
  int32_t GetHistoryCount(ZefHistoryList* list) const { return ops()->GetHistoryCount(module(), list); }
  int32_t GetMemoViewItem(ZefMemoStore* store, void* out, int32_t type) const {
    return ops()->GetMemoViewItem(module(), store, out, type);
  }
  int32_t GetPoiResult(ZefPoiDb* db, PoiRecord* out, int32_t kind) const {
    return ops()->GetPoiResult(module(), db, out, kind);
  }
  int32_t GetRecentItem(ZefHistoryList* list, PoiRecord* out) const {
    return ops()->GetRecentItem(module(), list, out);
  }
  int32_t GetServerMemoListItem(ZefMemoStore* store, void* out, int32_t type) const {
    return ops()->GetServerMemoListItem(module(), store, out, type);
  }
  int32_t GetThemePoi(ZefThemeFile* file, ThemePoiItem* out) const { return ops()->GetThemePoi(module(), file, out); }
  // Beside the detail record, two further arrays or values are written through `sizesOut` and
  // `offsetsOut`, which the caller owns.
  int32_t GetThemePoiDetail(ZefThemeFile* file, ThemePoiDetail* out, int32_t position, uint32_t* sizesOut,
                            uint32_t* offsetsOut) const {
    return ops()->GetThemePoiDetail(module(), file, out, position, sizesOut, offsetsOut);
  }
  int32_t HistoryNext(ZefHistoryList* list) const { return ops()->HistoryNext(module(), list); }
  int32_t HistorySetPosition(ZefHistoryList* list, uint32_t position) const {
    return ops()->HistorySetPosition(module(), list, position);
  }
  int32_t LastPoiResult(ZefPoiDb* db, int32_t kind) const { return ops()->LastPoiResult(module(), db, kind); }
  int32_t ListAllThemePois(ZefThemeFile* file) const { return ops()->ListAllThemePois(module(), file); }
  // `pageSize` stands before `page`, as in the online searches. Both are int32_t, so a swapped
  // pair compiles and asks for something else.
  int32_t LoadPoiResultPage(ZefPoiDb* db, int32_t kind, int32_t* countOut, int32_t pageSize, int32_t page) const {
    return ops()->LoadPoiResultPage(module(), db, kind, countOut, pageSize, page);
  }
  int32_t MemoViewFirst(ZefMemoStore* store, int32_t type) const { return ops()->MemoViewFirst(module(), store, type); }
  int32_t MemoViewNext(ZefMemoStore* store, int32_t type) const { return ops()->MemoViewNext(module(), store, type); }
  // `index` comes before `kind`, while the calls that step through the results take `kind` alone.
  // ServerMemoListGo uses the same order with `type`.
  int32_t MoveToPoiResult(ZefPoiDb* db, int32_t index, int32_t kind) const {
    return ops()->MoveToPoiResult(module(), db, index, kind);
  }
  int32_t NextPoiResult(ZefPoiDb* db, int32_t kind) const { return ops()->NextPoiResult(module(), db, kind); }
  int32_t PreviousPoiResult(ZefPoiDb* db, int32_t kind) const { return ops()->PreviousPoiResult(module(), db, kind); }
  int32_t ReadMemo(ZefMemoStore* store, uint32_t memoId, MemoRecordBuffer* out) const {
    return ops()->ReadMemo(module(), store, memoId, out);
  }
  int32_t ReadMemoSummary(ZefMemoStore* store, uint32_t memoId, MemoPreview* out) const {
    return ops()->ReadMemoSummary(module(), store, memoId, out);
  }
  int32_t RecentFirst(ZefHistoryList* list) const { return ops()->RecentFirst(module(), list); }
  void ReleasePoiResults(ZefPoiDb* db) const { ops()->ReleasePoiResults(module(), db); }
  int32_t RequestComments(ZefMemoStore* store, uint8_t* request, uint8_t* replyHead, int32_t* countOut) const {
    return ops()->RequestComments(module(), store, request, replyHead, countOut);
  }
  int32_t RequestFriends(ZefFriendClient* client, uint8_t* request, int32_t x, int32_t y, int32_t type,
                         int32_t* countOut) const {
    return ops()->RequestFriends(module(), client, request, x, y, type, countOut);
  }
  // Two counts come back through pointers, `countOut` and `totalOut`. The follow-up call has no
  // total, so a caller that needs it later must keep the one from here.
  int32_t RequestMapMemos(ZefMemoStore* store, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t sessionNumber,
                          int32_t type, uint8_t* request, int32_t* countOut, int32_t* totalOut) const {
    return ops()->RequestMapMemos(module(), store, x1, y1, x2, y2, sessionNumber, type, request, countOut, totalOut);
  }
  // The five ignored values are still passed on, because `type`, `request` and `countOut` must
  // arrive in the positions the table's function expects.
  int32_t RequestMoreMapMemos(ZefMemoStore* store, int32_t ignored1, int32_t ignored2, int32_t ignored3,
                              int32_t ignored4, int32_t ignored5, int32_t type, uint8_t* request,
                              int32_t* countOut) const {
    return ops()->RequestMoreMapMemos(module(), store, ignored1, ignored2, ignored3, ignored4, ignored5, type, request,
                                      countOut);
  }
  int32_t RequestMoreUserMemos(ZefMemoStore* store, uint8_t* request, int32_t x, int32_t y, int32_t* countOut) const {
    return ops()->RequestMoreUserMemos(module(), store, request, x, y, countOut);
  }
  int32_t RequestUserDetail(ZefFriendClient* client, uint8_t* request, UserDetail* out) const {
    return ops()->RequestUserDetail(module(), client, request, out);
  }
  int32_t RequestUserMemos(ZefMemoStore* store, uint8_t* request, int32_t x, int32_t y, int32_t* countOut,
                           int32_t* totalOut) const {
    return ops()->RequestUserMemos(module(), store, request, x, y, countOut, totalOut);
  }
  int32_t RequestUserSummary(ZefFriendClient* client, uint8_t* request, UserSummary* out) const {
    return ops()->RequestUserSummary(module(), client, request, out);
  }
  int32_t SearchMoreServerMemos(ZefMemoStore* store, const char16_t* keyword, uint8_t* request,
                                int32_t* countOut) const {
    return ops()->SearchMoreServerMemos(module(), store, keyword, request, countOut);
  }
  // Three results come back through pointers: `kindOut`, `loadedOut` and `totalOut`. The client
  // does not keep the kind, so the caller must hold on to it for the result calls that take a
  // `kind`.
  int32_t SearchPoiByKeyword(ZefPoiDb* db, ZefAddressDb* addressDb, const char16_t* keyword, int32_t x, int32_t y,
                             int32_t radius, int32_t sortFlag, int32_t* kindOut, int32_t* loadedOut, int32_t* totalOut,
                             int32_t pageSize) const {
    return ops()->SearchPoiByKeyword(module(), db, addressDb, keyword, x, y, radius, sortFlag, kindOut, loadedOut,
                                     totalOut, pageSize);
  }
  int32_t SearchPoiByName(ZefPoiDb* db, int32_t trie, const char16_t* keyword, int32_t* kindOut, int32_t* loadedOut,
                          int32_t* totalOut, int32_t pageSize) const {
    return ops()->SearchPoiByName(module(), db, trie, keyword, kindOut, loadedOut, totalOut, pageSize);
  }
  // `ignored` has the same type as `keyword` and stands right before it, so a keyword put in the
  // first place compiles but is not the one searched for.
  int32_t SearchPoiOnline(ZefPoiDb* db, const char16_t* ignored, const char16_t* keyword, int32_t* kindOut,
                          int32_t* countOut, int32_t x, int32_t y, int32_t radius, int32_t sortFlag, int32_t pageSize,
                          int32_t page) const {
    return ops()->SearchPoiOnline(module(), db, ignored, keyword, kindOut, countOut, x, y, radius, sortFlag, pageSize,
                                  page);
  }
  int32_t SearchPoiOnlineByName(ZefPoiDb* db, int32_t wordMode, const char16_t* keyword, int32_t* kindOut,
                                int32_t* countOut, int32_t pageSize, int32_t page) const {
    return ops()->SearchPoiOnlineByName(module(), db, wordMode, keyword, kindOut, countOut, pageSize, page);
  }
  int32_t SearchServerMemos(ZefMemoStore* store, const char16_t* keyword, uint8_t* request, int32_t* countOut,
                            int32_t* totalOut) const {
    return ops()->SearchServerMemos(module(), store, keyword, request, countOut, totalOut);
  }
  int32_t SendMemoText(ZefMemoStore* store, CommentPostRequest* request) const {
    return ops()->SendMemoText(module(), store, request);
  }
  int32_t ServerMemoListFirst(ZefMemoStore* store, int32_t type) const {
    return ops()->ServerMemoListFirst(module(), store, type);
  }
  // Takes a position directly, where the First, Last, Next and Prev calls take just the store and
  // `type`.
  int32_t ServerMemoListGo(ZefMemoStore* store, int32_t index, int32_t type) const {
    return ops()->ServerMemoListGo(module(), store, index, type);
  }
  int32_t ServerMemoListLast(ZefMemoStore* store, int32_t type) const {
    return ops()->ServerMemoListLast(module(), store, type);
  }
  int32_t ServerMemoListNext(ZefMemoStore* store, int32_t type) const {
    return ops()->ServerMemoListNext(module(), store, type);
  }
  int32_t ServerMemoListPrev(ZefMemoStore* store, int32_t type) const {
    return ops()->ServerMemoListPrev(module(), store, type);
  }
  int32_t SortFriendList(ZefFriendClient* client, int32_t order) const {
    return ops()->SortFriendList(module(), client, order);
  }
  int32_t SortMemoList(ZefMemoStore* store, int32_t type, int32_t order) const {
    return ops()->SortMemoList(module(), store, type, order);
  }
  // Needs the page size again, as does SortPoiResultsByIndex, since the client does not store the
  // one used for the search.
  int32_t SortPoiResultsByDistance(ZefPoiDb* db, int32_t kind, int32_t pageSize) const {
    return ops()->SortPoiResultsByDistance(module(), db, kind, pageSize);
  }
  int32_t SortPoiResultsByIndex(ZefPoiDb* db, int32_t kind, int32_t pageSize) const {
    return ops()->SortPoiResultsByIndex(module(), db, kind, pageSize);
  }
  // `doneFlag` is a pointer to the caller's byte, so that byte must stay valid at least for the
  // length of the call.
  int32_t SyncMemos(ZefMemoStore* store, uint32_t sessionNumber, uint8_t* doneFlag) const {
    return ops()->SyncMemos(module(), store, sessionNumber, doneFlag);
  }
  int32_t ThemePoiFirst(ZefThemeFile* file) const { return ops()->ThemePoiFirst(module(), file); }
  int32_t ThemePoiNext(ZefThemeFile* file) const { return ops()->ThemePoiNext(module(), file); }
  int32_t UpdateMemo(ZefMemoStore* store, MemoRecordBuffer* record) const {
    return ops()->UpdateMemo(module(), store, record);
  }
  int32_t UploadMemo(ZefMemoStore* store, uint32_t sessionNumber, uint32_t memoId) const {
    return ops()->UploadMemo(module(), store, sessionNumber, memoId);
  }

  // The program's theme file: opened over the POI database (closing one held before):
  // 1, or 0 when the module refuses it or is not loaded.
  int OpenThemeFile(const char16_t* path) const;
  void CloseThemeFile() const;
  ZefThemeFile* ThemeFile() const;
  ZefPoiDb* PoiDatabase() const;

 private:
  // The inline calls above work through slot_ alone and do not read this pointer. Neither pointer
  // is owned.
  ModuleManager* manager_ = nullptr;
  ZefModule* const* slot_ = nullptr;
};

// A remote-access instance (Relavo); the program's services hand the screens the first
// one, the one their exchanges run on.
class RelavoClient {
 public:
  RelavoClient() = default;
  explicit RelavoClient(RaObject* const* slot) : slot_(slot) {}
  // Tests the object but not its table, which ZefClient tests too.
  explicit operator bool() const { return module() != nullptr; }
  RaObject* module() const { return slot_ ? *slot_ : nullptr; }
  // Reads the slot without a null check, so test the client first; CancelExchange is the call here
  // that checks for itself.
  const RaOps* ops() const { return reinterpret_cast<const RaOps*>(module()->ops); }

  int32_t SetServiceCode(const char* code) const { return ops()->SetServiceCode(module(), code); }
  // Does not take the turn by itself: the caller must already hold one from TakeTurn and keep it
  // until after Disconnect.
  int32_t Connect() const { return ops()->Connect(module()); }
  int32_t Disconnect() const { return ops()->Disconnect(module()); }
  // `reply` and `replyLength` are outputs. `length` counts the bytes behind `data`, which is
  // untyped, so nothing here can check the two against each other.
  int32_t Request(const void* data, int32_t length, uint8_t** reply, int32_t* replyLength, int32_t wantReply) const {
    return ops()->Request(module(), data, length, reply, replyLength, wantReply);
  }
  int32_t FreeBuffer(void* buffer) const { return ops()->FreeBuffer(module(), buffer); }
  // A status value, not a yes or no: the frame's own connection check compares it with LINK_UP.
  int32_t GetLinkStatus() const { return ops()->GetLinkStatus(module()); }

  // The turn on the instance an exchange takes around connect ... disconnect
  // (app/ExchangeTurn.h): held() tells whether it was had within `milliseconds`.
  ExchangeTurn TakeTurn(DWORD milliseconds = ExchangeTurn::kWaitMs, const std::atomic<bool>* stop = nullptr) const {
    // The turn does not involve slot_, so it can be taken before the module is loaded. The caller
    // must keep the returned object in a variable; a temporary is destroyed at the end of its
    // statement. Check held() before connecting.
    return ExchangeTurn(milliseconds, stop);
  }
  // Cuts short the exchange running on the instance, if any; nothing without a module.
  void CancelExchange() const {
    // Reads the slot once into a local, so the null test and the call use the same object; going
    // through ops() would read it again. It takes no turn, since the exchange to be cut short is
    // holding it.
    if (RaObject* ra = module()) reinterpret_cast<const RaOps*>(ra->ops)->Cancel(ra);
  }

 private:
  RaObject* const* slot_ = nullptr;
};

// Declared here without their headers, because ProgramServices holds just pointers to them.
class CLayoutDocument;
class GpsReceiver;
class ProfileStore;
class RoutePlanner;
struct UiFonts;

// What the running program hands every screen it makes (the screen factory copies it
// into the screen's context): the clients over its libraries, its stores and the
// screen size, which a re-layout changes and so is read where it is used.
struct ProgramServices {
  // The first three clients hold the module object itself, fixed when the structure is filled. The
  // search and remote clients hold slots, so copies of them see a module that is loaded later.
  DispClient disp;
  PixovaClient pixova;
  DalClient dal;
  ZefClient zef;
  RelavoClient remote;
  // Borrowed pointers that are null by default. Copying the structure copies the pointers, so the
  // copies share the same stores, and these must outlive the screens that use them.
  ProfileStore* profile = nullptr;
  UiFonts* fonts = nullptr;
  CLayoutDocument* layout = nullptr;
  GpsReceiver* gps = nullptr;
  RoutePlanner* route = nullptr;
  const uint32_t* mapDataVersion = nullptr;
  const uint32_t* searchDataDate = nullptr;
  // Pointers to the live values: a copy made at a width of 480 reads 800 through the same pointer
  // after the screen has changed. A width saved in a screen would stay at 480.
  const int32_t* screenWidth = nullptr;
  const int32_t* screenHeight = nullptr;
};
// Returned by value, so the caller may keep or copy the result without tying it to another
// object's lifetime.
ProgramServices TheProgramServices();

// The program's one route planner (screens/RoutePlanner.h), made at its first use and
// kept for the whole run; g_RoutePlanner is the program's name for it.
RoutePlanner& ProgramRoutePlanner();
// A reference cannot be bound again later. Static initialisers in other files should call
// ProgramRoutePlanner() instead, as the order of initialisation between files is not fixed and
// this name may not be bound yet.
extern RoutePlanner& g_RoutePlanner;
