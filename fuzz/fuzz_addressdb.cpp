// libFuzzer target: the address database "Korea.vad" through the search library's
// table. The input is the file; the database is opened (or refused for a cut header),
// the browse tree is walked down its first items and back with every group selected,
// the texts are read by key and by path, and the character and byte index searches run
// with their hits walked by the cursor. Then the tree is browsed as the address screen
// lets a user do, into every item of every group of each level and back (at most 400
// steps down an input): after each step down the level is one deeper, and after the
// step back up the level, the group's count and the item under the cursor are as they
// were before it.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/ContentFuzzSupport.h"
#include "include/ZefApi.h"

using contentfuzz::Require;

namespace {

constexpr const char16_t* kPath = u"\\Data\\Korea.vad";

mModule* g_module = nullptr;
ZefModule* g_zef = nullptr;

const ZefOps* Z() { return g_zef->ops; }

bool Terminated(const char16_t* field) { return field[31] == 0; }

// Every group of the current level selected and walked with the cursor.
void WalkGroups(ZefAddressDb* db) {
  for (int32_t group = 0; group < 19; ++group) {
    Z()->SelectAddressGroup(g_zef, db, group);
    const int32_t count = Z()->GetAddressItemCount(g_zef, db);
    int32_t walked = 0;
    for (int ok = Z()->FirstAddressItem(g_zef, db); ok && walked <= count; ok = Z()->NextAddressItem(g_zef, db)) {
      AddressItem item;
      Require(Z()->GetAddressItem(g_zef, db, &item) == 1, "an item under the cursor");
      Require(Terminated(item.name) && Terminated(item.shortName), "item texts are cut and terminated");
      ++walked;
    }
    Require(walked == count, "the walk sees the selection's count");
    Require(Z()->MoveToAddressItem(g_zef, db, count) == 0, "no item past the selection");
  }
}

int g_steps = 0;  // steps down left for this input

std::string ItemText(ZefAddressDb* db) {
  AddressItem item;
  if (Z()->GetAddressItem(g_zef, db, &item) != 1) return std::string();
  Require(Terminated(item.name) && Terminated(item.shortName), "item texts are cut and terminated");
  return std::string(reinterpret_cast<const char*>(&item), sizeof item);
}

// Into every item of every group of the current level, and back.
void Browse(ZefAddressDb* db) {
  const int32_t level = Z()->GetAddressLevel(g_zef, db);
  Require(level >= 1 && level <= 4, "a level inside the tree");
  for (int32_t group = 0; group < 19; ++group) {
    Z()->SelectAddressGroup(g_zef, db, group);
    const int32_t count = Z()->GetAddressItemCount(g_zef, db);
    for (int32_t i = 0; i < count && g_steps > 0; ++i) {
      Z()->SelectAddressGroup(g_zef, db, group);
      Require(Z()->MoveToAddressItem(g_zef, db, i) == 1, "every item of the selection is reached");
      const std::string item = ItemText(db);
      Require(!item.empty(), "an item under the cursor");
      Z()->GetAddressCode(g_zef, db);
      --g_steps;
      if (Z()->EnterAddressItem(g_zef, db, i) != 1) {
        Require(Z()->GetAddressLevel(g_zef, db) == level, "a refused step down stays");
        continue;
      }
      Require(Z()->GetAddressLevel(g_zef, db) == level + 1, "a step down goes one level deeper");
      Browse(db);
      if (Z()->LeaveAddressLevel(g_zef, db) != 1) return;  // the level above cannot be read again
      Require(Z()->GetAddressLevel(g_zef, db) == level, "a step up goes back");
      Z()->SelectAddressGroup(g_zef, db, group);
      Require(Z()->GetAddressItemCount(g_zef, db) == count, "the group is as it was");
      Require(Z()->MoveToAddressItem(g_zef, db, i) == 1 && ItemText(db) == item, "the item is as it was");
    }
  }
}

void WalkHits(ZefAddressDb* db, int32_t count) {
  Require(count >= 0, "a hit count");
  int32_t walked = 0;
  for (int ok = Z()->FirstAddressItem(g_zef, db); ok && walked <= count; ok = Z()->NextAddressItem(g_zef, db)) {
    AddressHit hit;
    Require(Z()->GetAddressSearchHit(g_zef, db, &hit) == 1, "a hit under the cursor");
    Require(Terminated(hit.text), "hit texts are cut and terminated");
    ++walked;
  }
  Require(walked == count, "the walk sees every hit");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  contentfuzz::SetUpRoot("addressdbfuzz");
  g_module = contentfuzz::LoadModule("ZEF", u"\\Tovira\\ZEF.dll");
  g_zef = reinterpret_cast<ZefModule*>(g_module->interface);
  contentfuzz::MakeFolders("Data");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!contentfuzz::WriteFile(contentfuzz::Native("Data/Korea.vad"), data, size)) return 0;
  ZefAddressDb* db = Z()->OpenAddressDatabase(g_zef, kPath);
  Require((db != nullptr) == (size >= 37), "the database opens when its header is there");
  if (db == nullptr) return 0;
  Z()->GetFileVersion(g_zef, db);

  // Down the tree by the first item of each level, then back up.
  Z()->EnterAddressItem(g_zef, db, 0);
  for (int level = 1; level <= 4; ++level) {
    Require(Z()->GetAddressLevel(g_zef, db) <= 4, "a level");
    WalkGroups(db);
    Z()->SelectAddressGroup(g_zef, db, 0);
    if (Z()->EnterAddressItem(g_zef, db, level == 2 ? 1 : 0) != 1) break;
  }
  Z()->GetAddressCode(g_zef, db);
  while (Z()->LeaveAddressLevel(g_zef, db) == 1) WalkGroups(db);
  Z()->FindAddressItemById(g_zef, db, 11);
  Z()->ResetAddressBrowser(g_zef, db);

  AddressText text;
  for (uint32_t value : {11680107u, 0u, 0x01010200u, 0x01010101u, 0xFFFFFFFFu}) {
    for (int32_t mode : {0, 1}) {
      if (Z()->GetAddressText(g_zef, db, &text, static_cast<int32_t>(value), mode) == 1)
        Require(Terminated(text.textA) && Terminated(text.textB), "texts are cut and terminated");
    }
  }

  for (const char16_t* keyword : {u"ᄉ", u"ᄉᄉ", u"신ᄉ", u"ᄀ", u"신사동", u"강남구", u"신사동주민센", u"ᄉᄉᄃ"}) {
    Require(Z()->SearchAddressPrefix(g_zef, db, keyword) >= 0, "a prefix count");
    WalkHits(db, Z()->SearchAddress(g_zef, db, keyword, 0));
    WalkHits(db, Z()->SearchAddress(g_zef, db, keyword, 1));
  }
  for (const char* keyword : {"\xBD\xC5", "\xBD\xC5\xBB\xE7", "\xBD\xC5\xBB\xE7\xB5\xBF", "\x8C", "c", "\xBD"}) {
    Require(Z()->SearchAddressNamePrefix(g_zef, db, keyword) >= 0, "a byte prefix count");
    WalkHits(db, Z()->SearchAddressByName(g_zef, db, keyword));
  }
  Z()->ResetAddressBrowser(g_zef, db);
  g_steps = 400;
  if (Z()->EnterAddressItem(g_zef, db, 0) == 1) Browse(db);
  Z()->CloseAddressDatabase(g_zef, db);
  return 0;
}
