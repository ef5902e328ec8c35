// Slots of the memo store and the friend client.
#include "content/FriendClient.h"
#include "content/MemoStore.h"
#include "search/PoiDatabase.h"
#include "search/ZefSlots.h"

namespace zef {
namespace {

// Turns the caller's handle into the store it names. The kind is checked too, so a friend client's
// handle passed here is not taken for a store.
CMemoStore* Store(ZefMemoStore* handle) { return ObjectOf<CMemoStore>(handle, ObjectKind::MemoStore); }
CFriendClient* Client(ZefFriendClient* handle) { return ObjectOf<CFriendClient>(handle, ObjectKind::FriendClient); }

// The slots' one shape: `method` on the object behind the handle with the slot's
// arguments, `absent` where the handle names no object of its kind.
template <class Object, class Method, class... Args>
int32_t CallOn(Object* object, int32_t absent, Method method, Args... args) {
  // The arguments are copied and passed on unexamined, so null pointers and odd list types reach
  // the method itself. Only the object is tested here, and without one no output pointer is
  // touched.
  return object != nullptr ? (object->*method)(args...) : absent;
}

}  // namespace

// Hands one remote-access object to every object that exists. Each handle is tested on its own, so
// a missing database does not keep the store or the client from being attached. The parcel data
// goes to the database alone.
void AttachModules(ZefModule* /*module*/, ModuleInterface* remote, ModuleInterface* parcelData, ZefPoiDb* db,
                   ZefMemoStore* store, ZefFriendClient* client) {
  if (PoiDatabase* d = ObjectOf<PoiDatabase>(db, ObjectKind::PoiDatabase)) d->AttachModules(remote, parcelData);
  if (CMemoStore* s = Store(store)) s->SetRemoteAccess(remote);
  if (CFriendClient* c = Client(client)) c->SetRemoteAccess(remote);
}

// The same attachment for the two content objects only, for callers that leave the database's
// modules as they are.
void AttachRemoteAccessToContent(ZefModule* /*module*/, ModuleInterface* remote, ZefMemoStore* store,
                                 ZefFriendClient* client) {
  if (CMemoStore* s = Store(store)) s->SetRemoteAccess(remote);
  if (CFriendClient* c = Client(client)) c->SetRemoteAccess(remote);
}

// ---- memo store

ZefMemoStore* OpenMemoStore(ZefModule* /*module*/, const char16_t* path) {
  return ToHandle<ZefMemoStore>(CMemoStore::Open(path));
}

// A handle that names no store yields null here, and deleting null does nothing. A closed handle
// must not be used again, since the object behind it is gone.
void CloseMemoStore(ZefModule* /*module*/, ZefMemoStore* store) { delete Store(store); }

// A missing store answers 0 here and in every other memo slot that returns a number.
int32_t AddMemo(ZefModule* /*module*/, ZefMemoStore* store, MemoRecordBuffer* record) {
  return CallOn(Store(store), 0, &CMemoStore::AddMemo, record);
}

int32_t UpdateMemo(ZefModule* /*module*/, ZefMemoStore* store, MemoRecordBuffer* record) {
  return CallOn(Store(store), 0, &CMemoStore::UpdateMemo, record);
}

int32_t DeleteMemo(ZefModule* /*module*/, ZefMemoStore* store, uint32_t memoId) {
  return CallOn(Store(store), 0, &CMemoStore::DeleteMemo, memoId);
}

// Without a store `out` is left as it was, so the caller must look at the result before reading
// the record.
int32_t ReadMemo(ZefModule* /*module*/, ZefMemoStore* store, uint32_t memoId, MemoRecordBuffer* out) {
  return CallOn(Store(store), 0, &CMemoStore::ReadMemo, memoId, out);
}

int32_t ReadMemoSummary(ZefModule* /*module*/, ZefMemoStore* store, uint32_t memoId, MemoPreview* out) {
  return CallOn(Store(store), 0, &CMemoStore::ReadMemoSummary, memoId, out);
}

int32_t MemoViewFirst(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  return CallOn(Store(store), 0, &CMemoStore::ViewFirst, type);
}

int32_t MemoViewNext(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  return CallOn(Store(store), 0, &CMemoStore::ViewNext, type);
}

int32_t MemoViewPrev(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  return CallOn(Store(store), 0, &CMemoStore::ViewPrev, type);
}

// The index comes before the list type, in the order of the method's own parameters. Both are
// int32_t, so swapping them would still compile.
int32_t MemoViewGo(ZefModule* /*module*/, ZefMemoStore* store, int32_t index, int32_t type) {
  return CallOn(Store(store), 0, &CMemoStore::ViewGo, index, type);
}

int32_t MemoViewLast(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  return CallOn(Store(store), 0, &CMemoStore::ViewLast, type);
}

// `out` is untyped, so the compiler cannot check that the buffer fits the list `type` selects.
int32_t GetMemoViewItem(ZefModule* /*module*/, ZefMemoStore* store, void* out, int32_t type) {
  return CallOn(Store(store), 0, &CMemoStore::GetViewItem, out, type);
}

int32_t BuildMemoView(ZefModule* /*module*/, ZefMemoStore* store, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t type) {
  return CallOn(Store(store), 0, &CMemoStore::BuildView, x1, y1, x2, y2, type);
}

int32_t ServerMemoListFirst(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  return CallOn(Store(store), 0, &CMemoStore::ServerListFirst, type);
}

int32_t ServerMemoListNext(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  return CallOn(Store(store), 0, &CMemoStore::ServerListNext, type);
}

int32_t ServerMemoListPrev(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  return CallOn(Store(store), 0, &CMemoStore::ServerListPrev, type);
}

int32_t ServerMemoListGo(ZefModule* /*module*/, ZefMemoStore* store, int32_t index, int32_t type) {
  return CallOn(Store(store), 0, &CMemoStore::ServerListGo, index, type);
}

int32_t ServerMemoListLast(ZefModule* /*module*/, ZefMemoStore* store, int32_t type) {
  return CallOn(Store(store), 0, &CMemoStore::ServerListLast, type);
}

int32_t GetServerMemoListItem(ZefModule* /*module*/, ZefMemoStore* store, void* out, int32_t type) {
  return CallOn(Store(store), 0, &CMemoStore::GetServerListItem, out, type);
}

int32_t SortMemoList(ZefModule* /*module*/, ZefMemoStore* store, int32_t type, int32_t order) {
  return CallOn(Store(store), 0, &CMemoStore::SortList, type, order);
}

// ---- friend client

ZefFriendClient* CreateFriendClient(ZefModule* /*module*/) {
  // Create answers null when memory runs out, and it is that null which is then converted.
  return ToHandle<ZefFriendClient>(CFriendClient::Create());
}

// The client's destructor releases the blobs of its own friend list. Records fetched earlier
// through GetFriendListItem hold their own copies and stay valid.
void DestroyFriendClient(ZefModule* /*module*/, ZefFriendClient* client) { delete Client(client); }

// Type 1 moves in the friend list and type 2 in the nearby list. Any other type answers 0, the
// same as a missing client.
int32_t FriendListFirst(ZefModule* /*module*/, ZefFriendClient* client, int32_t type) {
  return CallOn(Client(client), 0, &CFriendClient::First, type);
}

int32_t FriendListNext(ZefModule* /*module*/, ZefFriendClient* client, int32_t type) {
  return CallOn(Client(client), 0, &CFriendClient::Next, type);
}

int32_t FriendListPrev(ZefModule* /*module*/, ZefFriendClient* client, int32_t type) {
  return CallOn(Client(client), 0, &CFriendClient::Prev, type);
}

int32_t FriendListGo(ZefModule* /*module*/, ZefFriendClient* client, int32_t index, int32_t type) {
  return CallOn(Client(client), 0, &CFriendClient::Go, index, type);
}

int32_t FriendListLast(ZefModule* /*module*/, ZefFriendClient* client, int32_t type) {
  return CallOn(Client(client), 0, &CFriendClient::Last, type);
}

// `out` must have room for a FriendRecord with type 1 and a FriendPosition with type 2. A
// FriendRecord comes with its own copy of the blob, which the caller has to free.
int32_t GetFriendListItem(ZefModule* /*module*/, ZefFriendClient* client, void* out, int32_t type) {
  return CallOn(Client(client), 0, &CFriendClient::GetItem, out, type);
}

// Order 1 sorts by distance and any other value by name. Only the friend list is sorted, and its
// cursor goes back to the first entry.
int32_t SortFriendList(ZefModule* /*module*/, ZefFriendClient* client, int32_t order) {
  return CallOn(Client(client), 0, &CFriendClient::Sort, order);
}

// The request buffer is written to as well as read: it must hold 30 bytes for type 2 and 14 for
// type 1. The x and y given here serve type 1 only, since type 2 measures from the rectangle
// inside the request.
int32_t RequestFriends(ZefModule* /*module*/, ZefFriendClient* client, uint8_t* request, int32_t x, int32_t y,
                       int32_t type, int32_t* countOut) {
  // Cleared here as well as in RequestList, because without a client that method never runs and
  // the caller would read an old count.
  if (countOut != nullptr) *countOut = 0;
  // A missing client gives -2000, the value of kNoRemoteAccess, so callers see the same result as
  // for a client with no remote object.
  return CallOn(Client(client), -2000, &CFriendClient::RequestList, request, x, y, type, countOut);
}

// The request must have room for 18 bytes, of which the first six and the last four are
// overwritten. `out` is filled only when the result is 1, and its tail then belongs to the caller.
int32_t RequestUserProfile(ZefModule* /*module*/, ZefFriendClient* client, uint8_t* request, UserProfile* out) {
  return CallOn(Client(client), -2000, &CFriendClient::RequestProfile, request, out);
}

// Follows the rules of the profile request. The summary's blob is a new[] buffer the caller
// releases, or null when the reply carries none.
int32_t RequestUserSummary(ZefModule* /*module*/, ZefFriendClient* client, uint8_t* request, UserSummary* out) {
  return CallOn(Client(client), -2000, &CFriendClient::RequestSummary, request, out);
}

// On success the caller owns three buffers, the two long texts and the data. The texts are
// allocated even when empty, while empty data is null.
int32_t RequestUserDetail(ZefModule* /*module*/, ZefFriendClient* client, uint8_t* request, UserDetail* out) {
  return CallOn(Client(client), -2000, &CFriendClient::RequestDetail, request, out);
}

}  // namespace zef
