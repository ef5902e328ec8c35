#include "content/FriendClient.h"

#include <cstring>
#include <new>
#include <utility>

#include "search/ZefUtil.h"

namespace zef {

void FreeFriendRecord(FriendRecord* record) {
  if (record == nullptr) return;
  delete[] record->blob;
  record->blob = nullptr;
}

bool CopyFriendRecord(FriendRecord* to, const FriendRecord& from) {
  uint8_t* blob = nullptr;
  if (from.blob != nullptr && from.blobSize != 0) {
    blob = new (std::nothrow) uint8_t[from.blobSize];
    if (blob == nullptr) return false;
    std::memcpy(blob, from.blob, from.blobSize);
  }
  *to = from;
  to->blob = blob;
  if (blob == nullptr) to->blobSize = 0;
  return true;
}

CFriendClient::CFriendClient() : ZefObject(ObjectKind::FriendClient) {}

CFriendClient::~CFriendClient() {
  for (FriendRecord& f : friends_) FreeFriendRecord(&f);
}

CFriendClient* CFriendClient::Create() { return new (std::nothrow) CFriendClient; }

ListCursor* CFriendClient::Cursor(int32_t type, size_t* count) {
  if (type == 1) {
    *count = order_.size();
    return &friendCursor_;
  }
  if (type == 2) {
    *count = nearby_.size();
    return &nearbyCursor_;
  }
  return nullptr;
}

int CFriendClient::First(int32_t type) {
  size_t count = 0;
  ListCursor* cursor = Cursor(type, &count);
  return cursor != nullptr ? cursor->First(count) : 0;
}
int CFriendClient::Next(int32_t type) {
  size_t count = 0;
  ListCursor* cursor = Cursor(type, &count);
  return cursor != nullptr ? cursor->Next(count) : 0;
}
int CFriendClient::Prev(int32_t type) {
  size_t count = 0;
  ListCursor* cursor = Cursor(type, &count);
  return cursor != nullptr ? cursor->Prev(count) : 0;
}
int CFriendClient::Go(int32_t index, int32_t type) {
  size_t count = 0;
  ListCursor* cursor = Cursor(type, &count);
  return cursor != nullptr ? cursor->Go(count, index) : 0;
}
int CFriendClient::Last(int32_t type) {
  size_t count = 0;
  ListCursor* cursor = Cursor(type, &count);
  return cursor != nullptr ? cursor->Last(count) : 0;
}

int CFriendClient::GetItem(void* out, int32_t type) {
  if (out == nullptr) return 0;
  size_t count = 0;
  ListCursor* cursor = Cursor(type, &count);
  if (cursor == nullptr || cursor->position < 0 || static_cast<size_t>(cursor->position) >= count) return 0;
  if (type == 2) {
    std::memcpy(out, &nearby_[cursor->position], sizeof(FriendPosition));
    return 1;
  }
  uint32_t item = order_[cursor->position];
  if (item >= friends_.size()) return 0;
  return CopyFriendRecord(static_cast<FriendRecord*>(out), friends_[item]) ? 1 : 0;
}

int CFriendClient::Sort(int32_t order) {
  std::vector<uint32_t> positions(friends_.size());
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<uint32_t>(i);
  auto before = [&](uint32_t a, uint32_t b) {
    if (order == 1) return friends_[a].distance < friends_[b].distance;
    return CompareTexts(friends_[a].name, friends_[b].name) < 0;
  };
  // Exchange sort (not stable), like the memo lists.
  for (size_t i = 0; i < positions.size(); ++i) {
    for (size_t j = i + 1; j < positions.size(); ++j) {
      if (before(positions[j], positions[i])) std::swap(positions[i], positions[j]);
    }
  }
  order_.swap(positions);
  friendCursor_.position = 0;
  return 1;
}

}  // namespace zef
