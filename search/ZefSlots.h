// The functions behind the slots of the ZEF table that this module implements.
#pragma once
#include "include/zef_api.h"

namespace zef {

uint32_t GetVersion(ZefModule* module);
const char16_t* GetDescription(ZefModule* module);
int32_t Query(ZefModule* module, int32_t code);
ZefModule* Reserved(ZefModule* module);
ZefModule* DeleteModule(ZefModule* module, uint32_t flags);
uint32_t GetFileVersion(ZefModule* module, void* object);
uint32_t GetFileDate(ZefModule* module, void* object);
void AttachModules(ZefModule* module, ModuleInterface* remote, ModuleInterface* parcelData, ZefPoiDb* db,
                   ZefMemoStore* store, ZefFriendClient* client);
void AttachRemoteAccessToContent(ZefModule* module, ModuleInterface* remote, ZefMemoStore* store,
                                 ZefFriendClient* client);
int32_t GetThemeHeaderSize(ZefModule* module);
ZefMemoStore* OpenMemoStore(ZefModule* module, const char16_t* path);
void CloseMemoStore(ZefModule* module, ZefMemoStore* store);
int32_t AddMemo(ZefModule* module, ZefMemoStore* store, MemoRecordBuffer* record);
int32_t UpdateMemo(ZefModule* module, ZefMemoStore* store, MemoRecordBuffer* record);
int32_t DeleteMemo(ZefModule* module, ZefMemoStore* store, uint32_t memoId);
int32_t ReadMemo(ZefModule* module, ZefMemoStore* store, uint32_t memoId, MemoRecordBuffer* out);
int32_t ReadMemoSummary(ZefModule* module, ZefMemoStore* store, uint32_t memoId, MemoPreview* out);
int32_t MemoViewFirst(ZefModule* module, ZefMemoStore* store, int32_t type);
int32_t MemoViewNext(ZefModule* module, ZefMemoStore* store, int32_t type);
int32_t MemoViewPrev(ZefModule* module, ZefMemoStore* store, int32_t type);
int32_t MemoViewGo(ZefModule* module, ZefMemoStore* store, int32_t index, int32_t type);
int32_t MemoViewLast(ZefModule* module, ZefMemoStore* store, int32_t type);
int32_t GetMemoViewItem(ZefModule* module, ZefMemoStore* store, void* out, int32_t type);
int32_t BuildMemoView(ZefModule* module, ZefMemoStore* store, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t type);
int32_t ServerMemoListFirst(ZefModule* module, ZefMemoStore* store, int32_t type);
int32_t ServerMemoListNext(ZefModule* module, ZefMemoStore* store, int32_t type);
int32_t ServerMemoListPrev(ZefModule* module, ZefMemoStore* store, int32_t type);
int32_t ServerMemoListGo(ZefModule* module, ZefMemoStore* store, int32_t index, int32_t type);
int32_t ServerMemoListLast(ZefModule* module, ZefMemoStore* store, int32_t type);
int32_t GetServerMemoListItem(ZefModule* module, ZefMemoStore* store, void* out, int32_t type);
int32_t SortMemoList(ZefModule* module, ZefMemoStore* store, int32_t type, int32_t order);
ZefFriendClient* CreateFriendClient(ZefModule* module);
void DestroyFriendClient(ZefModule* module, ZefFriendClient* client);
int32_t FriendListFirst(ZefModule* module, ZefFriendClient* client, int32_t type);
int32_t FriendListNext(ZefModule* module, ZefFriendClient* client, int32_t type);
int32_t FriendListPrev(ZefModule* module, ZefFriendClient* client, int32_t type);
int32_t FriendListGo(ZefModule* module, ZefFriendClient* client, int32_t index, int32_t type);
int32_t FriendListLast(ZefModule* module, ZefFriendClient* client, int32_t type);
int32_t GetFriendListItem(ZefModule* module, ZefFriendClient* client, void* out, int32_t type);
int32_t SortFriendList(ZefModule* module, ZefFriendClient* client, int32_t order);
int32_t RequestUserProfile(ZefModule* module, ZefFriendClient* client, uint8_t* request, UserProfile* out);
int32_t RequestUserSummary(ZefModule* module, ZefFriendClient* client, uint8_t* request, UserSummary* out);
int32_t RequestUserDetail(ZefModule* module, ZefFriendClient* client, uint8_t* request, UserDetail* out);
int32_t RequestFriends(ZefModule* module, ZefFriendClient* client, uint8_t* request, int32_t x, int32_t y, int32_t type,
                       int32_t* countOut);

// The operation table.
extern const ZefOps kZefOps;

}  // namespace zef
