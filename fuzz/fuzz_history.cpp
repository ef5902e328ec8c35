// libFuzzer target: the history list files through the search library's table. The
// input is a row of calls and a list file: byte 0 gives the number of calls (its low
// five bits) and the list they run on (the rest, modulo 3), that many bytes the calls,
// and the rest the file. The file is opened as the chosen list (recent places, keywords,
// the third list; the first and the last make a file of another version anew). The
// list is walked with its cursor and every item read, a completion run on the
// keywords, an entry added, added again and deleted; after a reopen the list must show
// what it showed before it was closed.
// Then the calls run on that list, the file written anew: each call byte's low two
// bits pick an add (twice as often; of one of 32 names, so that a name already listed
// moves to the front and a full list reuses its oldest slot), a delete (of the position
// the other bits give, modulo the count plus one), or a reopen (one time in eight a
// clear instead). After each call the list is walked and compared with the list before
// it: an add puts the entry in front of the others as they were, less the one found
// (which keeps its fields) or, on a full list, the oldest; a delete takes out exactly
// its position; a refused call changes nothing; a clear leaves nothing; a reopen shows
// the same.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/ContentFuzzSupport.h"
#include "fuzz/MemoryRoot.h"
#include "include/ZefApi.h"
#include "include/ZefRecords.h"

using contentfuzz::Require;

namespace {

constexpr const char16_t* kPaths[3] = {u"\\UserData\\RecentData.bin", u"\\UserData\\InputHistory.bin",
                                       u"\\UserData\\Places.bin"};
constexpr const char* kFiles[3] = {"UserData/RecentData.bin", "UserData/InputHistory.bin", "UserData/Places.bin"};
constexpr int kSlots[3] = {40, 20, 20};

mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;

const ZefOps* Z() { return g_zef->ops; }

ZefHistoryList* Open(int kind) {
  switch (kind) {
    case 0: return Z()->OpenRecentList(g_zef, kPaths[0]);
    case 1: return Z()->OpenInputHistory(g_zef, kPaths[1]);
    default: return Z()->OpenPlaceList(g_zef, kPaths[2]);
  }
}

void Close(int kind, ZefHistoryList* list) {
  switch (kind) {
    case 0: Z()->CloseRecentList(g_zef, list); break;
    case 1: Z()->CloseInputHistory(g_zef, list); break;
    default: Z()->ClosePlaceList(g_zef, list);
  }
}

int First(int kind, ZefHistoryList* list) {
  return kind == 0   ? Z()->RecentFirst(g_zef, list)
         : kind == 1 ? Z()->InputHistoryFirst(g_zef, list)
                     : Z()->PlaceListFirst(g_zef, list);
}

// The item at the cursor as text (its name or keyword and the fields handed out).
bool Item(int kind, ZefHistoryList* list, std::string* out) {
  if (kind == 1) {
    InputHistoryEntry e;
    std::memset(&e, 0, sizeof e);
    if (Z()->GetInputHistoryItem(g_zef, list, &e) != 1) return false;
    Require(e.keyword[30] == 0, "a keyword is terminated");
    out->assign(reinterpret_cast<const char*>(&e), sizeof e);
    return true;
  }
  PoiRecord r;
  std::memset(&r, 0, sizeof r);
  const int got = kind == 0 ? Z()->GetRecentItem(g_zef, list, &r) : Z()->GetPlaceListItem(g_zef, list, &r);
  if (got != 1) return false;
  Require(r.name[31] == 0, "a name is terminated");
  out->assign(reinterpret_cast<const char*>(&r), sizeof r);
  return true;
}

// Every item, newest first, walked with the cursor.
std::vector<std::string> Walk(int kind, ZefHistoryList* list) {
  std::vector<std::string> items;
  const int count = Z()->GetHistoryCount(g_zef, list);
  Require(count >= 0 && count <= kSlots[kind], "a count within the slots");
  for (int ok = First(kind, list); ok; ok = Z()->HistoryNext(g_zef, list)) {
    std::string item;
    Require(Item(kind, list, &item), "an item under the cursor");
    items.push_back(item);
    Require(items.size() <= static_cast<size_t>(count), "the walk ends at the count");
  }
  Require(items.size() == static_cast<size_t>(count), "the walk sees every entry");
  return items;
}

int Add(int kind, ZefHistoryList* list, const char16_t* name, int32_t x) {
  if (kind == 0) return Z()->AddRecentPlace(g_zef, list, u"02-345-6789", x, 13000000, 0, 0, 0, name);
  if (kind == 1) return Z()->AddInputHistory(g_zef, list, 0, nullptr, name);
  return Z()->AddPlaceListItem(g_zef, list, x, 1, 2, 3, 4, name, 0);
}

int Delete(int kind, ZefHistoryList* list, int32_t position) {
  if (kind == 0) return Z()->DeleteRecentItem(g_zef, list, position);
  if (kind == 1) return Z()->DeleteInputHistoryItem(g_zef, list, position);
  return Z()->DeletePlaceListItem(g_zef, list, position);
}

void RunList(int kind, const uint8_t* data, size_t size) {
  const std::string file = contentfuzz::Native(kFiles[kind]);
  if (!contentfuzz::WriteFile(file, data, size)) return;
  ZefHistoryList* list = Open(kind);
  Require(list != nullptr, "a list opens on any file in a writable folder");

  std::vector<std::string> before = Walk(kind, list);
  Z()->HistoryLast(g_zef, list);
  Z()->HistoryPrev(g_zef, list);
  Z()->HistorySetPosition(g_zef, list, static_cast<uint32_t>(before.size() / 2));
  std::string item;
  Item(kind, list, &item);
  if (kind == 1) {
    char16_t out[20][31];
    const int n = Z()->CompleteKeyword(g_zef, nullptr, list, u"S", 20, &out[0][0]);
    Require(n >= 0 && n <= 20, "completions within the maximum");
    for (int i = 0; i < n; ++i) Require(out[i][30] == 0 && out[i][0] == u'S', "a completion begins with the text");
  }

  // A new entry becomes the newest; adding it again keeps the count; deleting it
  // leaves the others as they were.
  const int count = Z()->GetHistoryCount(g_zef, list);
  if (Add(kind, list, u"FUZZ", 12345) == 1) {
    const int added = Z()->GetHistoryCount(g_zef, list);
    Require(added == count || added == count + 1, "an add grows the list by at most one");
    Require(Add(kind, list, u"FUZZ", 12345) == 1, "the same entry again");
    Require(Z()->GetHistoryCount(g_zef, list) == added, "a found entry is not added twice");
    Require(!Walk(kind, list).empty(), "the new entry is listed");
    if (added == count + 1) {
      Require(Delete(kind, list, 0) == 1, "the newest entry deletes");
      Require(Walk(kind, list) == before, "the others as they were");
    }
  }
  Require(Delete(kind, list, kSlots[kind]) == 0, "no entry past the slots");
  before = Walk(kind, list);
  Close(kind, list);

  list = Open(kind);
  Require(list != nullptr, "the list opens again");
  Require(Walk(kind, list) == before, "the reopened list shows the same entries");
  Close(kind, list);
}

using Items = std::vector<std::string>;

// `items` without the entry at `at`.
Items Without(const Items& items, size_t at) {
  Items rest = items;
  rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(at));
  return rest;
}

void CheckAdd(int kind, const Items& before, const Items& after, int result) {
  if (result != 1) {
    Require(after == before, "a refused add changes nothing");
    return;
  }
  Require(!after.empty(), "an added entry is listed");
  const Items rest(after.begin() + 1, after.end());
  if (after.size() == before.size() + 1) {
    Require(rest == before, "a new entry goes in front of the others");
    return;
  }
  Require(after.size() == before.size(), "an add grows the list by at most one");
  // The entry was there and moved to the front with its fields, or the list was full
  // and the oldest slot was reused.
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[0] && rest == Without(before, i)) return;
  }
  Require(before.size() == static_cast<size_t>(kSlots[kind]) && rest == Without(before, before.size() - 1),
          "an add moves the entry found to the front or reuses the oldest slot of a full list");
}

void RunCalls(int kind, const uint8_t* calls, size_t count, const uint8_t* file, size_t size) {
  if (!contentfuzz::WriteFile(contentfuzz::Native(kFiles[kind]), file, size)) return;
  ZefHistoryList* list = Open(kind);
  Require(list != nullptr, "a list opens on any file in a writable folder");
  Items before = Walk(kind, list);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t call = calls[i];
    const unsigned arg = call >> 2;
    switch (call & 3) {
      case 0:
      case 1: {
        const std::u16string name = u"P" + std::u16string(1, static_cast<char16_t>(u'A' + arg % 32));
        const int result = Add(kind, list, name.c_str(), static_cast<int32_t>(100 + arg % 32));
        const Items after = Walk(kind, list);
        CheckAdd(kind, before, after, result);
        before = after;
        break;
      }
      case 2: {
        const size_t at = arg % (before.size() + 1);
        const int result = Delete(kind, list, static_cast<int32_t>(at));
        const Items after = Walk(kind, list);
        if (at == before.size()) Require(result == 0, "no entry past the last");
        if (result == 1) Require(after == Without(before, at), "a delete takes out its entry only");
        else Require(after == before, "a refused delete changes nothing");
        before = after;
        break;
      }
      default:
        if (arg % 8 == 0) {
          const int result = kind == 0   ? Z()->ClearRecentList(g_zef, list)
                             : kind == 1 ? Z()->ClearInputHistory(g_zef, list)
                                         : Z()->ClearPlaceList(g_zef, list);
          const Items after = Walk(kind, list);
          Require(result != 1 || after.empty(), "a clear leaves nothing");
          Require(result == 1 || after == before, "a refused clear changes nothing");
          before = after;
        } else {
          Close(kind, list);
          list = Open(kind);
          Require(list != nullptr, "the list opens again");
          Require(Walk(kind, list) == before, "the reopened list shows the same entries");
        }
    }
  }
  Close(kind, list);
  list = Open(kind);
  Require(list != nullptr, "the list opens again");
  Require(Walk(kind, list) == before, "the reopened list shows the same entries");
  Close(kind, list);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpMemoryRoot("historyfuzz");
  g_module = contentfuzz::LoadModule("ZEF", u"\\Tovira\\ZEF.dll");
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  contentfuzz::MakeFolders("UserData");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t calls = std::min<size_t>(data[0] & 31, size - 1);
  const int kind = (data[0] >> 5) % 3;
  const uint8_t* file = data + 1 + calls;
  const size_t fileSize = size - 1 - calls;
  RunList(kind, file, fileSize);
  RunCalls(kind, data + 1, calls, file, fileSize);
  return 0;
}
