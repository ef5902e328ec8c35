// libFuzzer target: friend service replies through the search library's table. The
// friend client's remote-access object is an in-process stand-in whose request answers
// with the input's reply bytes in a buffer of exactly their size, so a read past the
// reply shows.
//
// Input: byte 0 picks the request (modulo 5: friend list, nearby list, profile,
// summary, detail); the rest is the reply. Checks beyond "no crash": one connect,
// request, release and disconnect each; the out count is the list's length and every
// item is readable with a blob of its size; a user record is filled only on success
// (on -17 its bytes stay as they were) and its buffers hold their sizes, the long
// texts terminated within length + 1 units; nothing leaks (LeakSanitizer).
// After a list request the rest of byte 0 (byte 0 / 5) chooses how the lists are then
// used, as the friend screens do: bit 0 sorts the friend list by name instead of by
// distance, bits 1-7 give a position to go to. Checks: a friend list a reply replaced is
// sorted by distance;
// a sort keeps exactly the same friends, in distance order when asked for it; going to
// a position, to the last and back one shows the item of the walk at that place, and
// nothing is shown past either end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/RemoteStandin.h"
#include "include/RelavoApi.h"
#include "include/ZefApi.h"

using contentfuzz::Require;

namespace {

mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;
ZefFriendClient* g_client = nullptr;

const ZefOps* Z() { return g_zef->ops; }

contentfuzz::StandInRa g_ra;

bool FriendBody(const void*, int32_t length) { return length == 14 || length == 18 || length == 30; }

void Touch(const uint8_t* p, size_t size) {
  if (size == 0) return;
  volatile uint8_t first = p[0];
  volatile uint8_t last = p[size - 1];
  (void)first;
  (void)last;
}

size_t TextLength(const char16_t* text, size_t units) {
  size_t n = 0;
  while (n < units && text[n] != 0) ++n;
  Require(n < units, "a text ends within its field");
  return n;
}

// The item at the cursor as text; a friend's blob is copied into the text and freed.
std::string Item(int32_t type) {
  if (type == 1) {
    FriendRecord f;
    std::memset(&f, 0, sizeof f);
    Require(Z()->GetFriendListItem(g_zef, g_client, &f, 1) == 1, "an item under the cursor");
    // The fields up to the status: no padding among them.
    std::string text(reinterpret_cast<const char*>(&f), offsetof(FriendRecord, status) + sizeof f.status);
    if (f.blob) text.append(reinterpret_cast<const char*>(f.blob), f.blobSize);
    text.push_back(static_cast<char>(f.locationPrivate));
    delete[] f.blob;
    return text;
  }
  alignas(8) FriendPosition p;
  std::memset(&p, 0, sizeof p);
  Require(Z()->GetFriendListItem(g_zef, g_client, &p, 2) == 1, "an item under the cursor");
  return std::string(reinterpret_cast<const char*>(&p), sizeof p);
}

void CheckList(int32_t type, int32_t result, int32_t count) {
  Require(result == 1 || result == -17, "the result is 1 or -17");
  Require(count >= 0, "the out count is set");
  int32_t n = 0;
  for (int ok = Z()->FriendListFirst(g_zef, g_client, type); ok == 1;
       ok = Z()->FriendListNext(g_zef, g_client, type), ++n) {
    if (type == 1) {
      FriendRecord f;
      Require(Z()->GetFriendListItem(g_zef, g_client, &f, 1) == 1, "every friend readable");
      Require((f.blob != nullptr) == (f.blobSize != 0), "a blob for each blob size");
      Touch(f.blob, f.blobSize);
      TextLength(f.name, 21);
      TextLength(f.status, 31);
      Require(f.distance == 0 || (f.x != 0 && f.y != 0), "distance 0 without a position");
      delete[] f.blob;
    } else {
      alignas(8) FriendPosition p;
      Require(Z()->GetFriendListItem(g_zef, g_client, &p, 2) == 1, "every user readable");
      TextLength(p.name, 21);
    }
  }
  // A reply that replaced the list gives its length; others 0.
  Require(count == 0 || count == n, "the out count is the list's");
}

// Every item of a list, walked with the cursor, as text (a friend's blob included).
std::vector<std::string> Items(int32_t type) {
  std::vector<std::string> items;
  for (int ok = Z()->FriendListFirst(g_zef, g_client, type); ok == 1; ok = Z()->FriendListNext(g_zef, g_client, type))
    items.push_back(Item(type));
  return items;
}

uint32_t DistanceOf(const std::string& item) {
  uint32_t distance;
  std::memcpy(&distance, item.data() + offsetof(FriendRecord, distance), sizeof distance);
  return distance;
}

// Sorting and moving through the lists a request left.
void UseLists(uint8_t choice, bool replaced) {
  const std::vector<std::string> friends = Items(1);
  for (size_t i = 1; replaced && i < friends.size(); ++i)
    Require(DistanceOf(friends[i - 1]) <= DistanceOf(friends[i]), "a new friend list is sorted by distance");
  const int32_t order = (choice & 1) ? 0 : 1;
  Require(Z()->SortFriendList(g_zef, g_client, order) == 1, "a sort");
  const std::vector<std::string> sorted = Items(1);
  std::multiset<std::string> a(friends.begin(), friends.end()), b(sorted.begin(), sorted.end());
  Require(a == b, "a sort keeps the same friends");
  if (order == 1)
    for (size_t i = 1; i < sorted.size(); ++i)
      Require(DistanceOf(sorted[i - 1]) <= DistanceOf(sorted[i]), "sorted by distance");

  for (int32_t type : {1, 2}) {
    const std::vector<std::string> items = Items(type);
    const int32_t n = static_cast<int32_t>(items.size());
    const int32_t at = (choice >> 1) % (n + 1);
    const int went = Z()->FriendListGo(g_zef, g_client, at, type);
    Require(went == (at < n ? 1 : 0), "a position inside the list is reached");
    if (went == 1) Require(Item(type) == items[static_cast<size_t>(at)], "the item at a position is the walk's");
    Require(Z()->FriendListLast(g_zef, g_client, type) == (n > 0 ? 1 : 0), "the last item of a list");
    if (n == 0) continue;
    Require(Item(type) == items.back(), "the last item is the walk's last");
    Require(Z()->FriendListNext(g_zef, g_client, type) == 0, "nothing past the last");
    Require(Z()->FriendListPrev(g_zef, g_client, type) == (n > 1 ? 1 : 0), "back one from the last");
    if (n > 1) Require(Item(type) == items[items.size() - 2], "back one shows the one before");
    Require(Z()->FriendListFirst(g_zef, g_client, type) == 1 && Z()->FriendListPrev(g_zef, g_client, type) == 0,
            "nothing before the first");
  }
}

template <typename Record, typename Fn, typename Check>
void CheckRecord(Fn request, Check check) {
  uint8_t buffer[18] = {};
  alignas(8) Record out;
  std::memset(&out, 0xA5, sizeof out);
  const int32_t result = request(g_zef, g_client, buffer, &out);
  Require(result == 1 || result == -17, "the result is 1 or -17");
  if (result != 1) {
    alignas(8) Record untouched;
    std::memset(&untouched, 0xA5, sizeof untouched);
    Require(std::memcmp(&out, &untouched, sizeof out) == 0, "a refused reply leaves the record untouched");
    return;
  }
  check(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("friendreplies");
  g_module = contentfuzz::LoadModule("ZEF", u"\\Tovira\\ZEF.dll");
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  g_client = Z()->CreateFriendClient(g_zef);
  Require(g_client != nullptr, "create the client");
  g_ra.service = "KAV02";
  g_ra.bodyOk = FriendBody;
  g_ra.bodyRule = "a body of its request's size, a reply wanted";
  Z()->AttachRemoteAccessToContent(g_zef, &g_ra.base, nullptr, g_client);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int kind = data[0] % 5;
  g_ra.reply = data + 1;
  g_ra.replySize = size - 1;
  g_ra.connects = g_ra.disconnects = g_ra.requests = g_ra.frees = 0;

  switch (kind) {
    case 0:
    case 1: {
      uint8_t request[30] = {};
      int32_t count = -1;
      const int32_t type = kind == 0 ? 1 : 2;
      const int32_t result = Z()->RequestFriends(g_zef, g_client, request, 45720000, 13500000, type, &count);
      CheckList(type, result, count);
      UseLists(static_cast<uint8_t>(data[0] / 5), type == 1 && count > 0);
      break;
    }
    case 2:
      CheckRecord<UserProfile>(Z()->RequestUserProfile, [](const UserProfile& p) {
        Require((p.tail != nullptr) == (p.tailSize != 0), "a tail for each tail size");
        Require(p.tailSize == g_ra.replySize - 359, "the tail is the reply's rest");
        Touch(p.tail, p.tailSize);
        TextLength(p.name, 21);
        TextLength(p.text5, 51);
        delete[] p.tail;
      });
      break;
    case 3:
      CheckRecord<UserSummary>(Z()->RequestUserSummary, [](const UserSummary& s) {
        Require((s.blob != nullptr) == (s.blobSize != 0), "a blob for each blob size");
        Require(s.blobSize == g_ra.replySize - 120, "the blob is the reply's rest");
        Touch(s.blob, s.blobSize);
        TextLength(s.status, 31);
        delete[] s.blob;
      });
      break;
    default:
      CheckRecord<UserDetail>(Z()->RequestUserDetail, [](const UserDetail& d) {
        Require(size_t{d.length1} + d.length2 + d.dataSize == g_ra.replySize - 304, "the parts add up");
        Require((d.data != nullptr) == (d.dataSize != 0), "data for each data size");
        Touch(d.data, d.dataSize);
        TextLength(d.longText1, size_t{d.length1} + 1);
        TextLength(d.longText2, size_t{d.length2} + 1);
        TextLength(d.text4, 16);
        delete[] d.longText1;
        delete[] d.longText2;
        delete[] d.data;
      });
      break;
  }
  Require(g_ra.connects == 1 && g_ra.requests == 1 && g_ra.frees == 1 && g_ra.disconnects == 1,
          "one exchange, its reply released and the connection closed");
  return 0;
}
