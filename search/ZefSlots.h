// The functions behind the slots of the ZEF table that this module implements.
#pragma once
#include "include/ZefApi.h"

namespace zef {

// Answers the constant kZefVersion without looking at the module.
uint32_t GetVersion(ZefModule* module);
// The text is a literal with static storage, so the caller must not free it.
const char16_t* GetDescription(ZefModule* module);
// Answers 0 for every code.
int32_t Query(ZefModule* module, int32_t code);
// Gives the module pointer back unchanged, null included.
ZefModule* Reserved(ZefModule* module);
// Points the module's table back at kZefOps and frees the module only when bit 0 of flags is set:
// flags 1 frees it, flags 2 does not. The pointer comes back in both cases, but after freeing it
// no longer names an object. A null module gives null.
ZefModule* DeleteModule(ZefModule* module, uint32_t flags);
// Takes an untyped handle because slots 5, 111 and 156 share it for different kinds of object. It
// does not compare the kind tag but asks the object for its data file, so an object that has none
// gives 0, as null does.
uint32_t GetFileVersion(ZefModule* module, void* object);
// Works like GetFileVersion and is shared in the same way, by slots 6, 112 and 157.
uint32_t GetFileDate(ZefModule* module, void* object);
// Slot 8 takes a POI database, a memo store and a friend client in one call, while slot 9, in
// ZefTable.cpp, takes the POI database alone.
void AttachModules(ZefModule* module, ModuleInterface* remote, ModuleInterface* parcelData, ZefPoiDb* db,
                   ZefMemoStore* store, ZefFriendClient* client);
// Has neither the parcelData module nor a POI database among its parameters, unlike AttachModules.
void AttachRemoteAccessToContent(ZefModule* module, ModuleInterface* remote, ZefMemoStore* store,
                                 ZefFriendClient* client);
// Answers the fixed number 19 for every module; no theme file is asked.
int32_t GetThemeHeaderSize(ZefModule* module);
// The handle carries the MemoStore tag that SyncMemos and UploadMemo test for; it goes back
// through CloseMemoStore.
ZefMemoStore* OpenMemoStore(ZefModule* module, const char16_t* path);
void CloseMemoStore(ZefModule* module, ZefMemoStore* store);
int32_t AddMemo(ZefModule* module, ZefMemoStore* store, MemoRecordBuffer* record);
// Has the same parameters as AddMemo, with no separate id, so the record itself is all that can
// tell which memo is meant.
int32_t UpdateMemo(ZefModule* module, ZefMemoStore* store, MemoRecordBuffer* record);
int32_t DeleteMemo(ZefModule* module, ZefMemoStore* store, uint32_t memoId);
int32_t ReadMemo(ZefModule* module, ZefMemoStore* store, uint32_t memoId, MemoRecordBuffer* out);
int32_t ReadMemoSummary(ZefModule* module, ZefMemoStore* store, uint32_t memoId, MemoPreview* out);
int32_t MemoViewFirst(ZefModule* module, ZefMemoStore* store, int32_t type);
int32_t MemoViewNext(ZefModule* module, ZefMemoStore* store, int32_t type);
int32_t MemoViewPrev(ZefModule* module, ZefMemoStore* store, int32_t type);
// Index comes before type, and both are int32_t, so swapped arguments still compile.
int32_t MemoViewGo(ZefModule* module, ZefMemoStore* store, int32_t index, int32_t type);
int32_t MemoViewLast(ZefModule* module, ZefMemoStore* store, int32_t type);
// The untyped out pointer means the compiler cannot check which record the caller passes.
int32_t GetMemoViewItem(ZefModule* module, ZefMemoStore* store, void* out, int32_t type);
// The two corners come as x1, y1, x2, y2, not in the right, top, left, bottom order of the POI and
// detail rectangle searches.
int32_t BuildMemoView(ZefModule* module, ZefMemoStore* store, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t type);
// The server list has its own set of moves in slots 240 to 244, separate from the memo view's in
// 233 to 237, though the parameters are the same.
int32_t ServerMemoListFirst(ZefModule* module, ZefMemoStore* store, int32_t type);
int32_t ServerMemoListNext(ZefModule* module, ZefMemoStore* store, int32_t type);
int32_t ServerMemoListPrev(ZefModule* module, ZefMemoStore* store, int32_t type);
int32_t ServerMemoListGo(ZefModule* module, ZefMemoStore* store, int32_t index, int32_t type);
int32_t ServerMemoListLast(ZefModule* module, ZefMemoStore* store, int32_t type);
int32_t GetServerMemoListItem(ZefModule* module, ZefMemoStore* store, void* out, int32_t type);
// Type comes before order here; SortFriendList has order alone.
int32_t SortMemoList(ZefModule* module, ZefMemoStore* store, int32_t type, int32_t order);
// Slot 262 makes the client that the other friend slots take; slot 263, DestroyFriendClient, is
// its counterpart.
ZefFriendClient* CreateFriendClient(ZefModule* module);
void DestroyFriendClient(ZefModule* module, ZefFriendClient* client);
int32_t FriendListFirst(ZefModule* module, ZefFriendClient* client, int32_t type);
int32_t FriendListNext(ZefModule* module, ZefFriendClient* client, int32_t type);
int32_t FriendListPrev(ZefModule* module, ZefFriendClient* client, int32_t type);
int32_t FriendListGo(ZefModule* module, ZefFriendClient* client, int32_t index, int32_t type);
int32_t FriendListLast(ZefModule* module, ZefFriendClient* client, int32_t type);
int32_t GetFriendListItem(ZefModule* module, ZefFriendClient* client, void* out, int32_t type);
int32_t SortFriendList(ZefModule* module, ZefFriendClient* client, int32_t order);
// The request block is not const and has no length beside it, and the same holds for the summary,
// detail and friends requests below.
int32_t RequestUserProfile(ZefModule* module, ZefFriendClient* client, uint8_t* request, UserProfile* out);
int32_t RequestUserSummary(ZefModule* module, ZefFriendClient* client, uint8_t* request, UserSummary* out);
int32_t RequestUserDetail(ZefModule* module, ZefFriendClient* client, uint8_t* request, UserDetail* out);
int32_t RequestFriends(ZefModule* module, ZefFriendClient* client, uint8_t* request, int32_t x, int32_t y, int32_t type,
                       int32_t* countOut);

// Camera files and camera lists.
ZefCameraSet* OpenCameraSet(ZefModule* module, const char16_t* folder);
// Within a set, files are addressed by name; only GetCameraFileName goes by index.
int32_t AddCameraFile(ZefModule* module, ZefCameraSet* set, const char16_t* fileName);
int32_t DeleteCameraFile(ZefModule* module, ZefCameraSet* set, const char16_t* fileName);
// The old name comes first, and both have the same type, so the compiler does not catch a swap.
int32_t RenameCameraFile(ZefModule* module, ZefCameraSet* set, const char16_t* oldName, const char16_t* newName);
// The last two integers have no name here but belong to the function type, so callers still have
// to pass them.
int32_t AddCamera(ZefModule* module, ZefCameraSet* set, const char16_t* fileName, const char16_t* cameraName,
                  const char16_t* cameraText, int32_t kind, int32_t second, int32_t x, int32_t y, int32_t, int32_t);
// The record id is signed here and unsigned in UpdateCamera.
int32_t DeleteCamera(ZefModule* module, ZefCameraSet* set, const char16_t* fileName, int32_t recordId);
// dataSize precedes the data pointer and is the only length given for that block.
int32_t UpdateCamera(ZefModule* module, ZefCameraSet* set, const char16_t* fileName, uint32_t recordId,
                     const char16_t* name, const char16_t* text, int32_t kind, int32_t second, int32_t x, int32_t y,
                     uint32_t dataSize, const void* data);
int32_t SaveCameraFile(ZefModule* module, ZefCameraSet* set, const char16_t* fileName);
int32_t CompactCameraFile(ZefModule* module, ZefCameraSet* set, const char16_t* fileName);
void CloseCameraSet(ZefModule* module, ZefCameraSet* set);
uint32_t GetCameraFileVersion(ZefModule* module, ZefCameraSet* set, const char16_t* fileName);
uint32_t GetCameraFileDate(ZefModule* module, ZefCameraSet* set, const char16_t* fileName);
int32_t GetCameraFileCount(ZefModule* module, ZefCameraSet* set);
// No buffer length is passed with nameOut, so the caller has to bring room for the whole name and
// its terminator.
int32_t GetCameraFileName(ZefModule* module, ZefCameraSet* set, int32_t index, char16_t* nameOut);
// The list is an object of its own beside the set, and the caller gives it back through
// FreeCameraList. The other functions here that return a ZefCameraList follow the same rule.
ZefCameraList* ListAllCameras(ZefModule* module, ZefCameraSet* set, int32_t order);
ZefCameraList* ListCamerasByKind(ZefModule* module, ZefCameraSet* set, int32_t kind, int32_t order);
// Order comes before kind, the reverse of ListCamerasByKind; both are int32_t, so a mix-up
// compiles.
ZefCameraList* FindCamerasByName(ZefModule* module, ZefCameraSet* set, const char16_t* keyword, int32_t order,
                                 int32_t kind);
ZefCameraList* ListCamerasOfFile(ZefModule* module, ZefCameraSet* set, const char16_t* fileName, int32_t order);
ZefCameraList* FindCamerasAround(ZefModule* module, ZefCameraSet* set, int32_t x, int32_t y, int32_t radius,
                                 int32_t option);
// Takes left, top, right, bottom, whereas SearchPoiInRect and SearchDetailInRect begin with right.
// Arguments copied from one to the other would swap the two sides.
ZefCameraList* FindCamerasInRect(ZefModule* module, ZefCameraSet* set, int32_t left, int32_t top, int32_t right,
                                 int32_t bottom);
int32_t GetCameraListCount(ZefModule* module, ZefCameraList* list);
int32_t GetCameraListItem(ZefModule* module, ZefCameraList* list, CameraRecord* out);
int32_t CameraListNext(ZefModule* module, ZefCameraList* list);
int32_t CameraListPrevious(ZefModule* module, ZefCameraList* list);
void FreeCameraList(ZefModule* module, ZefCameraList* list);

// History lists: recent places, input history, place list.
ZefHistoryList* OpenRecentList(ZefModule* module, const char16_t* path);
int32_t AddRecentPlace(ZefModule* module, ZefHistoryList* list, const char16_t* phone, int32_t x, int32_t y,
                       int32_t categoryCode, int32_t areaCode, int32_t kind, const char16_t* name);
// One function serves all three history lists, in slots 122, 134 and 146, so a change here reaches
// recent places, input history and the place list alike.
int32_t GetHistoryCount(ZefModule* module, ZefHistoryList* list);
int32_t GetRecentItem(ZefModule* module, ZefHistoryList* list, PoiRecord* out);
// Shared by slots 124, 136 and 148.
int32_t HistoryNext(ZefModule* module, ZefHistoryList* list);
// Shared by slots 125, 137 and 149.
int32_t HistoryPrev(ZefModule* module, ZefHistoryList* list);
// Moving to the first item is not shared: each list has its own function, this one in slot 126,
// InputHistoryFirst in 138 and PlaceListFirst in 150.
int32_t RecentFirst(ZefModule* module, ZefHistoryList* list);
// Shared by slots 127, 139 and 151.
int32_t HistoryLast(ZefModule* module, ZefHistoryList* list);
// Shared by slots 128, 140 and 152. The position is unsigned here but signed in the three
// functions that delete an item.
int32_t HistorySetPosition(ZefModule* module, ZefHistoryList* list, uint32_t position);
int32_t ClearRecentList(ZefModule* module, ZefHistoryList* list);
int32_t DeleteRecentItem(ZefModule* module, ZefHistoryList* list, int32_t position);
void CloseRecentList(ZefModule* module, ZefHistoryList* list);
ZefHistoryList* OpenInputHistory(ZefModule* module, const char16_t* path);
// The block comes without a length, so its size has to be agreed on outside this signature.
int32_t AddInputHistory(ZefModule* module, ZefHistoryList* list, int32_t kind, const uint8_t* block,
                        const char16_t* keyword);
int32_t GetInputHistoryItem(ZefModule* module, ZefHistoryList* list, InputHistoryEntry* out);
int32_t InputHistoryFirst(ZefModule* module, ZefHistoryList* list);
int32_t ClearInputHistory(ZefModule* module, ZefHistoryList* list);
int32_t DeleteInputHistoryItem(ZefModule* module, ZefHistoryList* list, int32_t position);
void CloseInputHistory(ZefModule* module, ZefHistoryList* list);
ZefHistoryList* OpenPlaceList(ZefModule* module, const char16_t* path);
int32_t AddPlaceListItem(ZefModule* module, ZefHistoryList* list, int32_t v1, int32_t v2, int32_t v3, int32_t v4,
                         int32_t v5, const char16_t* name, int32_t kind);
// Fills a PoiRecord, the type GetRecentItem and the POI result slots use too.
int32_t GetPlaceListItem(ZefModule* module, ZefHistoryList* list, PoiRecord* out);
int32_t PlaceListFirst(ZefModule* module, ZefHistoryList* list);
int32_t ClearPlaceList(ZefModule* module, ZefHistoryList* list);
int32_t DeletePlaceListItem(ZefModule* module, ZefHistoryList* list, int32_t position);
void ClosePlaceList(ZefModule* module, ZefHistoryList* list);

// The POI detail database.
ZefDetailDb* OpenPoiDetailDatabase(ZefModule* module, const char16_t* path);
int32_t GetDetailCategoryGroupCount(ZefModule* module, ZefDetailDb* db);
// No array length is passed; GetDetailCategoryGroupCount tells how many groups there are. The
// class and kind lists below pair with their counts in the same way, given the same code.
void GetDetailCategoryGroupList(ZefModule* module, ZefDetailDb* db, CategoryRecord* out);
int32_t GetDetailCategoryClassCount(ZefModule* module, ZefDetailDb* db, int32_t code);
void GetDetailCategoryClassList(ZefModule* module, ZefDetailDb* db, CategoryRecord* out, int32_t code);
int32_t GetDetailCategoryKindCount(ZefModule* module, ZefDetailDb* db, int32_t code);
void GetDetailCategoryKindList(ZefModule* module, ZefDetailDb* db, CategoryRecord* out, int32_t code);
int32_t GetDetailCategoryByCode(ZefModule* module, ZefDetailDb* db, CategoryRecord* out, int32_t code);
void SelectDetailCategory(ZefModule* module, ZefDetailDb* db, int32_t code);
void SetDetailAreaFilter(ZefModule* module, ZefDetailDb* db, int32_t areaCode);
void ClearDetailAreaFilter(ZefModule* module, ZefDetailDb* db);
void ClearDetailCategoryFilter(ZefModule* module, ZefDetailDb* db);
// Has one parameter more than SearchPoiAround, the mode at the end.
int32_t SearchDetailAround(ZefModule* module, ZefDetailDb* db, int32_t x, int32_t y, int32_t radius, int32_t radiusFlag,
                           int32_t sortFlag, int32_t mode);
// The sides come as right, top, left, bottom, in the order of SearchPoiInRect; IsDetailAreaChanged
// takes them the same way.
int32_t SearchDetailInRect(ZefModule* module, ZefDetailDb* db, int32_t right, int32_t top, int32_t left,
                           int32_t bottom);
int32_t IsDetailAreaChanged(ZefModule* module, ZefDetailDb* db, int32_t right, int32_t top, int32_t left,
                            int32_t bottom);
int32_t ResetDetailArea(ZefModule* module, ZefDetailDb* db);
int32_t MatchDetailKeyword(ZefModule* module, ZefDetailDb* db, int32_t mode, const uint8_t* keySymbols, uint8_t* tagOut,
                           uint8_t* followOut);
int32_t MatchDetailKeywordFull(ZefModule* module, ZefDetailDb* db, int32_t mode, const uint8_t* keySymbols);
int32_t SearchDetailNameIncremental(ZefModule* module, ZefDetailDb* db, int32_t mode, const char16_t* keyword);
int32_t SearchDetailByInitials(ZefModule* module, ZefDetailDb* db, int32_t mode, const char16_t* keyword);
int32_t SearchDetailByCategory(ZefModule* module, ZefDetailDb* db, int32_t code, int32_t areaCode);
int32_t GetDetailResult(ZefModule* module, ZefDetailDb* db, PoiRecord* out, int32_t kind);
int32_t GetDetailText(ZefModule* module, ZefDetailDb* db, DetailRecord* out, int32_t positionOrOffset, void* extras1,
                      void* extras2, int32_t byOffset);
int32_t NextDetailResult(ZefModule* module, ZefDetailDb* db, int32_t kind);
int32_t PreviousDetailResult(ZefModule* module, ZefDetailDb* db, int32_t kind);
int32_t FirstDetailResult(ZefModule* module, ZefDetailDb* db, int32_t kind);
int32_t LastDetailResult(ZefModule* module, ZefDetailDb* db, int32_t kind);
int32_t MoveToDetailResult(ZefModule* module, ZefDetailDb* db, int32_t index, int32_t kind);
int32_t ApplyDetailFilters(ZefModule* module, ZefDetailDb* db, int32_t kind);
// The unnamed integer is part of the table's function type, as in ReleaseDetailCategoryResults
// below.
void ReleaseDetailResults(ZefModule* module, ZefDetailDb* db, int32_t);
void ReleaseDetailCategoryResults(ZefModule* module, ZefDetailDb* db, int32_t);
void SortDetailResultsByDistance(ZefModule* module, ZefDetailDb* db);
void SortDetailResultsByIndex(ZefModule* module, ZefDetailDb* db);
void ClosePoiDetailDatabase(ZefModule* module, ZefDetailDb* db);

// The address database.
ZefAddressDb* OpenAddressDatabase(ZefModule* module, const char16_t* path);
void ResetAddressBrowser(ZefModule* module, ZefAddressDb* db);
int32_t EnterAddressItem(ZefModule* module, ZefAddressDb* db, int32_t position);
int32_t FindAddressItemById(ZefModule* module, ZefAddressDb* db, int32_t itemId);
int32_t LeaveAddressLevel(ZefModule* module, ZefAddressDb* db);
int32_t GetAddressLevel(ZefModule* module, ZefAddressDb* db);
int32_t GetAddressItemCount(ZefModule* module, ZefAddressDb* db);
int32_t GetAddressItem(ZefModule* module, ZefAddressDb* db, AddressItem* out);
int32_t GetAddressText(ZefModule* module, ZefAddressDb* db, AddressText* out, int32_t value, int32_t mode);
uint32_t GetAddressCode(ZefModule* module, ZefAddressDb* db);
void CloseAddressDatabase(ZefModule* module, ZefAddressDb* db);
void SelectAddressGroup(ZefModule* module, ZefAddressDb* db, int32_t group);
const AddressGroupTable* GetAddressGroupTable(ZefModule* module, ZefAddressDb* db);
// This function and the four moves after it fill two runs of slots, 115 to 119 and 200 to 204, so
// a change here shows in both.
int32_t NextAddressItem(ZefModule* module, ZefAddressDb* db);
int32_t PreviousAddressItem(ZefModule* module, ZefAddressDb* db);
int32_t FirstAddressItem(ZefModule* module, ZefAddressDb* db);
int32_t LastAddressItem(ZefModule* module, ZefAddressDb* db);
int32_t MoveToAddressItem(ZefModule* module, ZefAddressDb* db, int32_t index);
int32_t SearchAddressPrefix(ZefModule* module, ZefAddressDb* db, const char16_t* keyword);
int32_t SearchAddress(ZefModule* module, ZefAddressDb* db, const char16_t* keyword, int32_t mode);
// Takes char text, like SearchAddressByName, while SearchAddressPrefix and SearchAddress take
// UTF-16.
int32_t SearchAddressNamePrefix(ZefModule* module, ZefAddressDb* db, const char* keyword);
int32_t SearchAddressByName(ZefModule* module, ZefAddressDb* db, const char* keyword);
// Fills an AddressHit, a different record from the AddressItem of GetAddressItem.
int32_t GetAddressSearchHit(ZefModule* module, ZefAddressDb* db, AddressHit* out);

// The operation table.
extern const ZefOps kZefOps;

}  // namespace zef
