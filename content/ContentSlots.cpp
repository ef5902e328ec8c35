// Slots of the memo store and the friend client.
#include "content/FriendClient.h"
#include "content/MemoStore.h"
#include "search/PoiDatabase.h"
#include "search/ZefSlots.h"

namespace zef {
namespace {

CMemoStore* Store(ZefMemoStore* handle) { return ObjectOf<CMemoStore>(handle, ObjectKind::MemoStore); }
CFriendClient* Client(ZefFriendClient* handle) { return ObjectOf<CFriendClient>(handle, ObjectKind::FriendClient); }

}  // namespace

void AttachModules(ZefModule* /*module*/, ModuleInterface* remote, ModuleInterface* parcelData, ZefPoiDb* db,
                   ZefMemoStore* store, ZefFriendClient* client) {
  if (PoiDatabase* d = ObjectOf<PoiDatabase>(db, ObjectKind::PoiDatabase)) d->AttachModules(remote, parcelData);
  if (CMemoStore* s = Store(store)) s->SetRemoteAccess(remote);
  if (CFriendClient* c = Client(client)) c->SetRemoteAccess(remote);
}

void AttachRemoteAccessToContent(ZefModule* /*module*/, ModuleInterface* remote, ZefMemoStore* store,
                                 ZefFriendClient* client) {
  if (CMemoStore* s = Store(store)) s->SetRemoteAccess(remote);
  if (CFriendClient* c = Client(client)) c->SetRemoteAccess(remote);
}

// ---- memo store

ZefMemoStore* OpenMemoStore(ZefModule* /*module*/, const char16_t* path) {
  return ToHandle<ZefMemoStore>(CMemoStore::Open(path));
}

void CloseMemoStore(ZefModule* /*module*/, ZefMemoStore* store) { delete Store(store); }

int32_t AddMemo(ZefModule* /*module*/, ZefMemoStore* store, MemoRecordBuffer* record) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->AddMemo(record) : 0;
}

int32_t UpdateMemo(ZefModule* /*module*/, ZefMemoStore* store, MemoRecordBuffer* record) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->UpdateMemo(record) : 0;
}

int32_t DeleteMemo(ZefModule* /*module*/, ZefMemoStore* store, uint32_t memoId) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->DeleteMemo(memoId) : 0;
}

int32_t ReadMemo(ZefModule* /*module*/, ZefMemoStore* store, uint32_t memoId, MemoRecordBuffer* out) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->ReadMemo(memoId, out) : 0;
}

int32_t ReadMemoSummary(ZefModule* /*module*/, ZefMemoStore* store, uint32_t memoId, MemoPreview* out) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->ReadMemoSummary(memoId, out) : 0;
}

int32_t MemoViewFirst(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->ViewFirst(type) : 0;
}

int32_t MemoViewNext(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->ViewNext(type) : 0;
}

int32_t MemoViewPrev(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->ViewPrev(type) : 0;
}

int32_t MemoViewGo(ZefModule* /*module*/, ZefMemoStore* store, int32_t index, int32_t type) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->ViewGo(index, type) : 0;
}

int32_t MemoViewLast(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->ViewLast(type) : 0;
}

int32_t GetMemoViewItem(ZefModule* /*module*/, ZefMemoStore* store, void* out, int32_t type) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->GetViewItem(out, type) : 0;
}

int32_t BuildMemoView(ZefModule* /*module*/, ZefMemoStore* store, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t type) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->BuildView(x1, y1, x2, y2, type) : 0;
}

int32_t ServerMemoListFirst(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->ServerListFirst(type) : 0;
}

int32_t ServerMemoListNext(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->ServerListNext(type) : 0;
}

int32_t ServerMemoListPrev(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->ServerListPrev(type) : 0;
}

int32_t ServerMemoListGo(ZefModule* /*module*/, ZefMemoStore* store, int32_t index, int32_t type) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->ServerListGo(index, type) : 0;
}

int32_t ServerMemoListLast(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->ServerListLast(type) : 0;
}

int32_t GetServerMemoListItem(ZefModule* /*module*/, ZefMemoStore* store, void* out, int32_t type) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->GetServerListItem(out, type) : 0;
}

int32_t SortMemoList(ZefModule* /*module*/, ZefMemoStore* store, int32_t type, int32_t order) {
  CMemoStore* s = Store(store);
  return s != nullptr ? s->SortList(type, order) : 0;
}

// ---- friend client

ZefFriendClient* CreateFriendClient(ZefModule* /*module*/) {
  return ToHandle<ZefFriendClient>(CFriendClient::Create());
}

void DestroyFriendClient(ZefModule* /*module*/, ZefFriendClient* client) { delete Client(client); }

int32_t FriendListFirst(ZefModule* /*module*/, ZefFriendClient* client, int32_t type) {
  CFriendClient* c = Client(client);
  return c != nullptr ? c->First(type) : 0;
}

int32_t FriendListNext(ZefModule* /*module*/, ZefFriendClient* client, int32_t type) {
  CFriendClient* c = Client(client);
  return c != nullptr ? c->Next(type) : 0;
}

int32_t FriendListPrev(ZefModule* /*module*/, ZefFriendClient* client, int32_t type) {
  CFriendClient* c = Client(client);
  return c != nullptr ? c->Prev(type) : 0;
}

int32_t FriendListGo(ZefModule* /*module*/, ZefFriendClient* client, int32_t index, int32_t type) {
  CFriendClient* c = Client(client);
  return c != nullptr ? c->Go(index, type) : 0;
}

int32_t FriendListLast(ZefModule* /*module*/, ZefFriendClient* client, int32_t type) {
  CFriendClient* c = Client(client);
  return c != nullptr ? c->Last(type) : 0;
}

int32_t GetFriendListItem(ZefModule* /*module*/, ZefFriendClient* client, void* out, int32_t type) {
  CFriendClient* c = Client(client);
  return c != nullptr ? c->GetItem(out, type) : 0;
}

int32_t SortFriendList(ZefModule* /*module*/, ZefFriendClient* client, int32_t order) {
  CFriendClient* c = Client(client);
  return c != nullptr ? c->Sort(order) : 0;
}

int32_t RequestFriends(ZefModule* /*module*/, ZefFriendClient* client, uint8_t* request, int32_t x, int32_t y,
                       int32_t type, int32_t* countOut) {
  if (countOut != nullptr) *countOut = 0;
  CFriendClient* c = Client(client);
  return c != nullptr ? c->RequestList(request, x, y, type, countOut) : -2000;
}

int32_t RequestUserProfile(ZefModule* /*module*/, ZefFriendClient* client, uint8_t* request, UserProfile* out) {
  CFriendClient* c = Client(client);
  return c != nullptr ? c->RequestProfile(request, out) : -2000;
}

int32_t RequestUserSummary(ZefModule* /*module*/, ZefFriendClient* client, uint8_t* request, UserSummary* out) {
  CFriendClient* c = Client(client);
  return c != nullptr ? c->RequestSummary(request, out) : -2000;
}

int32_t RequestUserDetail(ZefModule* /*module*/, ZefFriendClient* client, uint8_t* request, UserDetail* out) {
  CFriendClient* c = Client(client);
  return c != nullptr ? c->RequestDetail(request, out) : -2000;
}

}  // namespace zef
