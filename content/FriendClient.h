// CFriendClient: the friend list and the nearby-user list with their cursors, filled by
// the friend service's list requests, and the requests for the records about one user.
// The client's lock guards the lists and the reading of a reply, never an exchange: a
// second request while one runs gets the remote-access object's busy answer.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "content/MemoStore.h"
#include "include/ZefApi.h"
#include "search/ZefObject.h"

namespace zef {

// Frees the record's blob and sets the pointer to null.
void FreeFriendRecord(FriendRecord* record);
// Copies every field and makes a new copy of the blob; false when it cannot be made.
bool CopyFriendRecord(FriendRecord* to, const FriendRecord& from);

class CFriendClient : public ZefObject {
 public:
  static CFriendClient* Create();
  ~CFriendClient() override;

  void SetRemoteAccess(ModuleInterface* remote) { remote_ = remote; }
  ModuleInterface* remoteAccess() const { return remote_; }

  // List type 1: the friend list (through its display order), 2: the nearby list.
  int First(int32_t type);
  int Next(int32_t type);
  int Prev(int32_t type);
  int Go(int32_t index, int32_t type);
  int Last(int32_t type);
  int GetItem(void* out, int32_t type);
  // Order 1: by distance, otherwise by name.
  int Sort(int32_t order);

  // List type 1: the friend list ("MPS02", distances from (x, y)); 2: the users near
  // the rectangle the caller wrote into the request ("MPS01"). `request` is the
  // caller's buffer (14 or 30 bytes); the code, byte 5 and the zero tail are written
  // into it and a copy is sent. `countOut` gets the list's count, or 0.
  int32_t RequestList(uint8_t* request, int32_t x, int32_t y, int32_t type, int32_t* countOut);
  // The records about one user; `request` is the caller's 18-byte buffer. The reply
  // must add up exactly, else -17 and `out` is left as it was.
  int32_t RequestProfile(uint8_t* request, UserProfile* out);
  int32_t RequestSummary(uint8_t* request, UserSummary* out);
  int32_t RequestDetail(uint8_t* request, UserDetail* out);

 private:
  CFriendClient();
  ListCursor* Cursor(int32_t type, size_t* count);
  int SortLocked(int32_t order);
  // Replace the list from a reply with status 0 and give its count through `filled`.
  int32_t ReadNearby(const uint8_t* reply, size_t length, uint32_t centreX, uint32_t centreY, size_t* filled);
  int32_t ReadFriends(const uint8_t* reply, size_t length, int32_t x, int32_t y, size_t* filled);

  mutable std::mutex lock_;

  ModuleInterface* remote_ = nullptr;
  std::vector<FriendPosition> nearby_;
  std::vector<FriendRecord> friends_;  // blobs owned
  std::vector<uint32_t> order_;        // display order of the friend list
  ListCursor nearbyCursor_;
  ListCursor friendCursor_;
};

}  // namespace zef
