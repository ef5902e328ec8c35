// The memo store's lists: the views over its own memos (by distance, in a rectangle)
// and the server lists a request filled, with their cursors and sorting.
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "content/MemoStore.h"
#include "search/FileOps.h"
#include "search/ZefUtil.h"

namespace zef {

// Walks lists of memos through cursors, where a list is mostly a vector of positions, so that
// sorting moves numbers and not the memos. BuildView fills a view with positions in entries_, the
// cursor calls move within it, and GetViewItem follows the current position back to the entry. The
// server lists take the same path through ServerListSize, except that the area items are read
// directly, with no index between. View and ServerListSize only choose a list and its cursor and
// take no lock themselves, so the public calls hold lock_ before they use them.
std::vector<uint32_t>* CMemoStore::View(int32_t type, ListCursor** cursor) {
  if (type == 1) {
    *cursor = &distanceCursor_;
    return &distanceView_;
  }
  if (type == 2) {
    *cursor = &rectCursor_;
    return &rectView_;
  }
  return nullptr;
}

void CMemoStore::SortPositions(std::vector<uint32_t>& positions, const std::vector<const MemoSummary*>& items,
                               int32_t order) {
  // Exchange sort (not stable), as the lists have always been sorted.
  auto before = [&](uint32_t a, uint32_t b) {
    // A position past the items compares as not before anything, so it causes no swap and no read
    // outside the vector.
    const MemoSummary* sa = a < items.size() ? items[a] : nullptr;
    const MemoSummary* sb = b < items.size() ? items[b] : nullptr;
    if (sa == nullptr || sb == nullptr) return false;
    // Order 1 compares distances; every other value falls through to the titles. Both tests are
    // strict, so equal memos do not cause a swap by themselves.
    if (order == 1) return sa->distance < sb->distance;
    return CompareTexts(sa->title, sb->title) < 0;
  };
  // Each pass leaves the smallest remaining memo at i. Distances 30, 10, 20 become 10, 30, 20
  // after the first pass and 10, 20, 30 after the second. The work grows with the square of the
  // list's length.
  for (size_t i = 0; i < positions.size(); ++i) {
    for (size_t j = i + 1; j < positions.size(); ++j) {
      if (before(positions[j], positions[i])) std::swap(positions[i], positions[j]);
    }
  }
}

int CMemoStore::BuildView(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t type) {
  std::lock_guard<std::mutex> guard(lock_);
  ListCursor* cursor = nullptr;
  std::vector<uint32_t>* view = View(type, &cursor);
  if (view == nullptr) return 0;
  // This has to come before the loops below, which would otherwise walk entries_ without the
  // index.
  if (!loaded_) {
    FileGuard loadedFile(OpenFile());  // an index that failed to load is loaded now
  }
  view->clear();
  cursor->position = 0;
  if (type == 1) {
    // The centre of the rectangle is the point distances are measured from. The sum is unsigned
    // because a signed one could overflow, which is undefined; 100 and 301 give 200, the half
    // being dropped.
    uint32_t cx = (static_cast<uint32_t>(x1) + static_cast<uint32_t>(x2)) / 2;
    uint32_t cy = (static_cast<uint32_t>(y1) + static_cast<uint32_t>(y2)) / 2;
    std::vector<const MemoSummary*> items;
    for (size_t i = 0; i < entries_.size(); ++i) {
      MemoSummary& s = entries_[i].summary;
      // The distance is written into the stored entry itself, so GetViewItem can hand it out and
      // SortList can sort by it later without the centre.
      s.distance = MapDistanceMetres(static_cast<int32_t>(cx), static_cast<int32_t>(cy), s.x, s.y);
      view->push_back(static_cast<uint32_t>(i));
      items.push_back(&s);
    }
    SortPositions(*view, items, 1);
  } else {
    // A zero second corner stands for no rectangle and lists every memo.
    bool all = x2 == 0 && y2 == 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      uint32_t x = static_cast<uint32_t>(entries_[i].summary.x);
      uint32_t y = static_cast<uint32_t>(entries_[i].summary.y);
      // The edges count as inside, and y1 is the upper bound while y2 is the lower. With x1=10,
      // y1=50, x2=20, y2=40 the point (15, 45) is listed; with y1 and y2 exchanged nothing would
      // match.
      if (all || (static_cast<uint32_t>(x1) <= x && x <= static_cast<uint32_t>(x2) && static_cast<uint32_t>(y2) <= y &&
                  y <= static_cast<uint32_t>(y1)))
        view->push_back(static_cast<uint32_t>(i));
    }
  }
  // Only the low 16 bits of the count are returned, while the view keeps all its positions.
  return static_cast<int>(view->size() & 0xFFFF);
}

// The cursor is given the view's size at each move, read under the same lock, so it works with the
// current length. An unknown type gives 0.
#define ZEF_VIEW_CURSOR(Method, Call)                  \
  int CMemoStore::Method(int32_t type) {               \
    std::lock_guard<std::mutex> guard(lock_);          \
    ListCursor* cursor = nullptr;                      \
    std::vector<uint32_t>* view = View(type, &cursor); \
    if (view == nullptr) return 0;                     \
    return cursor->Call(view->size());                 \
  }
ZEF_VIEW_CURSOR(ViewFirst, First)
ZEF_VIEW_CURSOR(ViewNext, Next)
ZEF_VIEW_CURSOR(ViewPrev, Prev)
ZEF_VIEW_CURSOR(ViewLast, Last)
#undef ZEF_VIEW_CURSOR

int CMemoStore::ViewGo(int32_t index, int32_t type) {
  std::lock_guard<std::mutex> guard(lock_);
  ListCursor* cursor = nullptr;
  std::vector<uint32_t>* view = View(type, &cursor);
  if (view == nullptr) return 0;
  return cursor->Go(view->size(), index);
}

int CMemoStore::GetViewItem(void* out, int32_t type) {
  if (out == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  ListCursor* cursor = nullptr;
  std::vector<uint32_t>* view = View(type, &cursor);
  // An empty view ends here too, since position 0 is not below size 0.
  if (view == nullptr || cursor->position < 0 || static_cast<size_t>(cursor->position) >= view->size()) return 0;
  uint32_t position = (*view)[cursor->position];
  // The view holds positions and not copies, so each is checked against entries_ as it is now.
  if (position >= entries_.size()) return 0;
  const MemoSummary& s = entries_[position].summary;
  if (type == 1) {
    // The caller's buffer must hold a whole MemoSummary for type 1; for type 2 the MemoAreaItem
    // layout applies.
    std::memcpy(out, &s, sizeof(s));
  } else {
    // The short form of a MemoAreaItem: bytes 0-3 of the output stay as they are.
    uint8_t* bytes = static_cast<uint8_t*>(out);
    std::memcpy(bytes + offsetof(MemoAreaItem, memoId), &s.memoId, 4);
    std::memcpy(bytes + offsetof(MemoAreaItem, x), &s.x, 4);
    std::memcpy(bytes + offsetof(MemoAreaItem, y), &s.y, 4);
    bytes[offsetof(MemoAreaItem, icon)] = s.icon;
    bytes[offsetof(MemoAreaItem, pictureKind)] = s.pictureKind;
  }
  return 1;
}

// ---------------------------------------------------------------- server lists

size_t CMemoStore::ServerListSize(int32_t type, ListCursor** cursor) {
  // For types 1 and 3 the length is that of the index, not of the items behind it. An unknown type
  // is told by the null cursor, because a size of 0 is also what an empty list gives.
  switch (type) {
    case 1: *cursor = &searchCursor_; return searchList_.index.size();
    case 2: *cursor = &areaCursor_; return areaItems_.size();
    case 3: *cursor = &userCursor_; return userList_.index.size();
    default: *cursor = nullptr; return 0;
  }
}

#define ZEF_SERVER_CURSOR(Method, Call)           \
  int CMemoStore::Method(int32_t type) {          \
    std::lock_guard<std::mutex> guard(lock_);     \
    ListCursor* cursor = nullptr;                 \
    size_t count = ServerListSize(type, &cursor); \
    if (cursor == nullptr) return 0;              \
    return cursor->Call(count);                   \
  }
ZEF_SERVER_CURSOR(ServerListFirst, First)
ZEF_SERVER_CURSOR(ServerListNext, Next)
ZEF_SERVER_CURSOR(ServerListPrev, Prev)
ZEF_SERVER_CURSOR(ServerListLast, Last)
#undef ZEF_SERVER_CURSOR

int CMemoStore::ServerListGo(int32_t index, int32_t type) {
  std::lock_guard<std::mutex> guard(lock_);
  ListCursor* cursor = nullptr;
  size_t count = ServerListSize(type, &cursor);
  if (cursor == nullptr) return 0;
  return cursor->Go(count, index);
}

int CMemoStore::GetServerListItem(void* out, int32_t type) {
  if (out == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  ListCursor* cursor = nullptr;
  size_t count = ServerListSize(type, &cursor);
  if (cursor == nullptr || cursor->position < 0 || static_cast<size_t>(cursor->position) >= count) return 0;
  if (type == 2) {
    std::memcpy(out, &areaItems_[cursor->position], sizeof(MemoAreaItem));
    return 1;
  }
  // Only types 1 and 3 get this far: 2 has returned and the others had no cursor.
  const SummaryList& list = type == 1 ? searchList_ : userList_;
  uint32_t item = list.index[cursor->position];
  if (item >= list.items.size()) return 0;  // an index entry past its list is no item
  std::memcpy(out, &list.items[item], sizeof(MemoSummary));
  return 1;
}

int CMemoStore::SortList(int32_t type, int32_t order) {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<const MemoSummary*> items;
  // The type numbers are this method's own: 1 is the distance view, and 2 is the search list,
  // which ServerListSize knows as 1.
  if (type == 1) {
    for (const MemoIndexEntry& e : entries_) items.push_back(&e.summary);
    SortPositions(distanceView_, items, order);
    distanceCursor_.position = 0;
    return 1;
  }
  if (type == 2) {
    for (const MemoSummary& s : searchList_.items) items.push_back(&s);
    // The index is built anew as 0, 1, 2 and so on, so the sorted list covers every item whatever
    // the old index held.
    std::vector<uint32_t> positions(searchList_.items.size());
    for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<uint32_t>(i);
    SortPositions(positions, items, order);
    searchList_.index.swap(positions);
    // The old position would now point at a different memo, so the cursor returns to the start.
    searchCursor_.position = 0;
    return 1;
  }
  return 0;
}

}  // namespace zef
