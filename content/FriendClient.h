// CFriendClient: the friend list and the nearby-user list with their cursors. The
// friend service requests fill the lists; until then they are empty.
#pragma once
#include <cstdint>
#include <vector>

#include "content/MemoStore.h"
#include "include/zef_api.h"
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

 private:
  CFriendClient();
  ListCursor* Cursor(int32_t type, size_t* count);

  ModuleInterface* remote_ = nullptr;
  std::vector<FriendPosition> nearby_;
  std::vector<FriendRecord> friends_;  // blobs owned
  std::vector<uint32_t> order_;        // display order of the friend list
  ListCursor nearbyCursor_;
  ListCursor friendCursor_;
};

}  // namespace zef
