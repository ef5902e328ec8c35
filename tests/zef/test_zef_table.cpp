// The ZEF module through its real boundary: ZEF.so loaded through the module binding,
// the two exports found by name, every operation called through the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

#include "tests/support/DeviceTree.h"
#include "tests/support/TestConsole.h"
#include "tests/zef/ZefTestSupport.h"

namespace {

// Covers the slots that need no content object. A second module is created while the one in
// ZefLibrary lives on; it loses its table pointer, gets it back through slot 4 and is freed last.
// The steps on it depend on one another and have to stay in this order.
TEST(ZefModuleTest, ExportsAndCommonSlots) {
  DeviceTree env;
  ZefLibrary lib(env);
  ASSERT_TRUE(lib.ok());
  ZefModule* m = lib.module();
  // The module keeps the number given at its creation unchanged. For this module the expected
  // number is the library handle as an integer; for the second one below it is 7.
  EXPECT_EQ(m->createValue, reinterpret_cast<uintptr_t>(lib.library()));
  // Asked three times, since the answer may not depend on whether it was asked before.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lib.ops()->GetVersion(m), 0x50001u);
  EXPECT_EQ(std::u16string(lib.ops()->GetDescription(m)), u"module Description");
  // The codes include a negative one and both ends of the int32_t range, so an answer that
  // depended on sign or size would show.
  for (int32_t code : {0, 1, -1, 12345, INT_MIN, INT_MAX}) EXPECT_EQ(lib.ops()->Query(m, code), 0) << code;
  EXPECT_EQ(lib.ops()->Reserved(m), m);
  // A zeroed module on the stack, which the create export never saw. Getting its own address back
  // shows that the slot returns its argument and not a module remembered by the library.
  ZefModule other{};
  EXPECT_EQ(lib.ops()->Reserved(&other), &other);
  lib.destroy()(nullptr);  // ignored

  // Slot 4 without bit 0 keeps the object and puts the table back into it.
  auto* second = static_cast<ZefModule*>(lib.create()(7));
  ASSERT_NE(second, nullptr);
  // Saved before the pointer in the module is cleared. Slot 4 is then called through this copy,
  // because going through second->ops would follow a null pointer.
  const ZefOps* table = second->ops;
  second->ops = nullptr;
  // With flags 0 the call hands the object back alive, so the reads of its fields after it are
  // valid. The object still has to be freed by the destroy call at the end.
  EXPECT_EQ(table->DeleteModule(second, 0), second);
  EXPECT_EQ(second->ops, table);
  // Putting the table back must not reset the rest of the module; the creation value has to
  // survive the call.
  EXPECT_EQ(second->createValue, 7u);
  lib.destroy()(second);  // frees it (the sanitizer build sees a leak or a double free)
}

// Checks the table in both directions: slots in one group hold the same function pointer, and two
// slots that share no group hold different ones. The second half catches an entry put into the
// wrong place by a copied line, which the first half would let pass.
TEST(ZefModuleTest, SharedSlotsHoldOneEntry) {
  DeviceTree env;
  ZefLibrary lib(env);
  ASSERT_TRUE(lib.ok());
  // Looks at the table as an array of pointers, so that a slot number is simply an index. This
  // holds only as long as ZefOps consists of nothing but pointer-sized function pointers, in slot
  // order.
  const void* const* slots = reinterpret_cast<const void* const*>(lib.ops());
  // Each inner list names slots that are one function under several numbers. In the table's member
  // names the later ones carry their number, as GetFileVersion_111 for slot 111 beside slot 5. A
  // slot may stand in one list only, or the lists would have to be merged.
  const std::vector<std::vector<int>> groups = {
      {5, 111, 156},   {6, 112, 157},   {115, 200},      {116, 201},      {117, 202},      {118, 203}, {119, 204},
      {122, 134, 146}, {124, 136, 148}, {125, 137, 149}, {127, 139, 151}, {128, 140, 152}, {65, 188},  {66, 189, 190}};
  for (const auto& group : groups) {
    // Comparing with the first slot of the group is enough, since equality with it makes all
    // members equal.
    for (int slot : group) EXPECT_EQ(slots[slot], slots[group[0]]) << "slot " << slot;
  }
  // Every other slot has an entry of its own.
  for (int i = 0; i < kZefSlotCount; ++i) {
    // Fatal on purpose: comparing an empty slot with the others would bury the one real finding
    // under many follow-up failures.
    ASSERT_NE(slots[i], nullptr) << i;
    // Starting at i + 1 looks at each pair once. For i = 5, the pair with 111 is shared and passed
    // over, while the pair with 6 has to differ.
    for (int j = i + 1; j < kZefSlotCount; ++j) {
      // True when a single group holds both slots. It isn't enough that each stands in some group:
      // 5 and 6 do, but in different ones, and so must differ.
      bool shared = false;
      for (const auto& group : groups) {
        shared |= std::find(group.begin(), group.end(), i) != group.end() &&
                  std::find(group.begin(), group.end(), j) != group.end();
      }
      if (!shared) {
        EXPECT_NE(slots[i], slots[j]) << i << " and " << j;
      }
    }
  }
  // A constant that needs neither an object nor a module, so the null module in the next call gets
  // the same 19.
  EXPECT_EQ(lib.ops()->GetThemeHeaderSize(lib.module()), 19);
  EXPECT_EQ(lib.ops()->GetThemeHeaderSize(nullptr), 19);
}

// Out-parameters of the null-object table, pre-set to a sentinel before each call.
struct Outs {
  // The order of the members counts: the test fills the struct by position.
  int32_t kind, loaded, total, count;
  uint32_t offset;
  // The narrowest member. The sentinel 0x7777 fits into its 16 bits, so it reads back unchanged in
  // every member, and a slot that leaves its output alone is noticed.
  uint16_t length;
};
// Names a member of Outs as data, so that a row can say which outputs to check along with their
// values. A new member needs an entry here and a case in OutValue.
enum class Out { kKind, kLoaded, kTotal, kCount, kOffset, kLength };
// Below anything a 32-bit result can become when widened, so a row for a slot without a result
// can't be confused with one that really answered.
constexpr int64_t kNone = INT64_MIN;  // the slot returns nothing

// Widens any of the outputs to one type, so a row can store its expected values side by side.
// int64_t holds both the signed counts and the full range of the unsigned offset without changing
// a value.
int64_t OutValue(const Outs& o, Out which) {
  switch (which) {
    case Out::kKind: return o.kind;
    case Out::kLoaded: return o.loaded;
    case Out::kTotal: return o.total;
    case Out::kCount: return o.count;
    case Out::kOffset: return o.offset;
    case Out::kLength: return o.length;
  }
  // Reached only for a value that is none of the enumerators; the switch returns for each of
  // those.
  return 0;
}

// A row is one call with its expected answer. Keeping the slot number beside the call lets the
// test check that no slot was left out and name the slot when a row fails.
struct NullRow {
  // Written by hand and not derived from the call. The call goes through a named member, so the
  // number serves the coverage check and the failure text; it doesn't choose the function.
  int slot;
  // Pointer results are turned into 0 for null and 1 for anything else, which lets them share this
  // field with counts and error codes.
  int64_t expected;  // 0 also stands for a null pointer
  // A plain function pointer, so the lambdas in the rows can't capture anything; module, table and
  // outputs all come in as arguments.
  int64_t (*call)(ZefModule*, const ZefOps*, Outs&);
  // Only the outputs named here are checked after the call. An empty list means the row makes no
  // statement about outputs, not that the slot has none: several rows pass null for them.
  std::vector<std::pair<Out, int64_t>> outs;
};

// Every slot from 5 on that takes an object, called with none: the row's value,
// with its out-parameters set to their empty values first.
const std::vector<NullRow>& NullRows() {
  // Most rows expect 0, but not all. Slots that would go to the server answer -2000, and slot 105
  // answers 255. Slot 12 needs no object: its row creates a database, closes it again and expects
  // 1. Slots 41 to 44 set their kind output to 5, 1, 20 and 22 even on failure, while the counts
  // become 0. A slot without a result runs inside a comma expression whose value is kNone.
  static const std::vector<NullRow> rows = {
      {5, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetFileVersion(m, nullptr)); }, {}},
      {6, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetFileDate(m, nullptr)); }, {}},
      {7, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetPoiContentFlags(m, nullptr)); }, {}},
      {8, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->AttachModules(m, nullptr, nullptr, nullptr, nullptr, nullptr), kNone); }, {}},
      {9, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->AttachModulesToPoiDatabase(m, nullptr, nullptr, nullptr), kNone); }, {}},
      {10, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->AttachRemoteAccessToContent(m, nullptr, nullptr, nullptr), kNone); }, {}},
      {11, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->OpenPoiDatabase(m, nullptr, nullptr) == nullptr ? 0 : 1; }, {}},
      {12, 1, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { ZefPoiDb* db = ops->CreatePoiDatabase(m); ops->ClosePoiDatabase(m, db); return db == nullptr ? 0 : 1; }, {}},
      {13, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetCategoryGroupCount(m, nullptr)); }, {}},
      {14, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->GetCategoryGroupList(m, nullptr, nullptr), kNone); }, {}},
      {15, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetCategoryClassCount(m, nullptr, 0)); }, {}},
      {16, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->GetCategoryClassList(m, nullptr, nullptr, 0), kNone); }, {}},
      {17, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetCategoryKindCount(m, nullptr, 0)); }, {}},
      {18, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->GetCategoryKindList(m, nullptr, nullptr, 0), kNone); }, {}},
      {19, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetCategoryByCode(m, nullptr, nullptr, 0)); }, {}},
      {20, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->GetGroupTable(m, nullptr) == nullptr ? 0 : 1; }, {}},
      {21, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SelectGroup(m, nullptr, 0)); }, {}},
      {22, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetGroupEntry(m, nullptr, nullptr)); }, {}},
      {23, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->SelectCategory(m, nullptr, 0), kNone); }, {}},
      {24, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->SelectCategories(m, nullptr, 0, nullptr), kNone); }, {}},
      {25, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->SetAreaFilter(m, nullptr, 0), kNone); }, {}},
      {26, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SetSpareFilterByte(m, nullptr, 0)); }, {}},
      {27, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ClearAreaFilter(m, nullptr), kNone); }, {}},
      {28, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ClearCategoryFilter(m, nullptr), kNone); }, {}},
      {29, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ClearSpareFilterByte(m, nullptr)); }, {}},
      {30, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchPoiAround(m, nullptr, 0, 0, 0, 0, 0)); }, {}},
      {31, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchPoiInRect(m, nullptr, 0, 0, 0, 0)); }, {}},
      {32, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->IsPoiAreaChanged(m, nullptr, 0, 0, 0, 0)); }, {}},
      {33, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ResetPoiArea(m, nullptr)); }, {}},
      {34, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->MatchPoiKeyword(m, nullptr, 0, nullptr, nullptr, nullptr)); }, {}},
      {35, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->MatchPoiKeywordFull(m, nullptr, 0, nullptr)); }, {}},
      {36, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchPoiNameIncremental(m, nullptr, 0, nullptr)); }, {}},
      {37, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchPoiName(m, nullptr, 0, nullptr)); }, {}},
      {38, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchPoiByInitials(m, nullptr, nullptr)); }, {}},
      {39, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchPoiNameWords(m, nullptr, nullptr, nullptr)); }, {}},
      {40, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchPoiFirstWord(m, nullptr, nullptr)); }, {}},
      {41, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchPoiByKeyword(m, nullptr, nullptr, nullptr, 0, 0, 0, 0, &o.kind, &o.loaded, &o.total, 0)); }, {{Out::kKind, 5}, {Out::kLoaded, 0}, {Out::kTotal, 0}}},
      {42, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchPoiByName(m, nullptr, 0, nullptr, &o.kind, &o.loaded, &o.total, 0)); }, {{Out::kKind, 1}, {Out::kLoaded, 0}, {Out::kTotal, 0}}},
      {43, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchPoiOnline(m, nullptr, nullptr, nullptr, &o.kind, &o.count, 0, 0, 0, 0, 0, 0)); }, {{Out::kKind, 20}, {Out::kCount, 0}}},
      {44, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchPoiOnlineByName(m, nullptr, 0, nullptr, &o.kind, &o.count, 0, 0)); }, {{Out::kKind, 22}, {Out::kCount, 0}}},
      {45, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->LoadPoiResultPage(m, nullptr, 0, &o.count, 0, 0)); }, {{Out::kCount, 0}}},
      {46, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->SetSearchCentre(m, nullptr, 0, 0, 0), kNone); }, {}},
      {47, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ClearSearchCentre(m, nullptr), kNone); }, {}},
      {48, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FindCategoryByName(m, nullptr, nullptr, nullptr)); }, {}},
      {49, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchPoiByCategory(m, nullptr, 0, 0)); }, {}},
      {50, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchPoiByCategoryName(m, nullptr, nullptr, nullptr, nullptr)); }, {}},
      {51, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FindCategoryCode(m, nullptr, nullptr)); }, {}},
      {52, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetPoiResult(m, nullptr, nullptr, 0)); }, {}},
      {53, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->NextPoiResult(m, nullptr, 0)); }, {}},
      {54, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->PreviousPoiResult(m, nullptr, 0)); }, {}},
      {55, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FirstPoiResult(m, nullptr, 0)); }, {}},
      {56, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->LastPoiResult(m, nullptr, 0)); }, {}},
      {57, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->MoveToPoiResult(m, nullptr, 0, 0)); }, {}},
      {58, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ApplyPoiFilters(m, nullptr, 0)); }, {}},
      {59, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->NextGroupEntry(m, nullptr)); }, {}},
      {60, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->PreviousGroupEntry(m, nullptr)); }, {}},
      {61, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FirstGroupEntry(m, nullptr)); }, {}},
      {62, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->LastGroupEntry(m, nullptr)); }, {}},
      {63, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->MoveToGroupEntry(m, nullptr, 0)); }, {}},
      {64, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ReleasePoiResults(m, nullptr), kNone); }, {}},
      {65, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ReleaseNameResults(m, nullptr, 0), kNone); }, {}},
      {66, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ReleaseKeywordResults(m, nullptr, 0), kNone); }, {}},
      {67, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ReleasePoiRecordResults(m, nullptr), kNone); }, {}},
      {68, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ReleaseCategoryResults(m, nullptr), kNone); }, {}},
      {69, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SortPoiResultsByDistance(m, nullptr, 0, 0)); }, {}},
      {70, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SortPoiResultsByIndex(m, nullptr, 0, 0)); }, {}},
      {71, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetLinkedPois(m, nullptr, nullptr, 0)); }, {}},
      {72, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetLinkedPoints(m, nullptr, nullptr, 0)); }, {}},
      {73, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetLinkedPointsOffset(m, nullptr, &o.offset, 0)); }, {{Out::kOffset, 0}}},
      {74, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ClosePoiDatabase(m, nullptr), kNone); }, {}},
      {75, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->OpenCameraSet(m, nullptr) == nullptr ? 0 : 1; }, {}},
      {76, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->AddCameraFile(m, nullptr, nullptr)); }, {}},
      {77, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->DeleteCameraFile(m, nullptr, nullptr)); }, {}},
      {78, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->RenameCameraFile(m, nullptr, nullptr, nullptr)); }, {}},
      {79, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->AddCamera(m, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0)); }, {}},
      {80, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->DeleteCamera(m, nullptr, nullptr, 0)); }, {}},
      {81, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->UpdateCamera(m, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr)); }, {}},
      {82, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SaveCameraFile(m, nullptr, nullptr)); }, {}},
      {83, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->CompactCameraFile(m, nullptr, nullptr)); }, {}},
      {84, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->CloseCameraSet(m, nullptr), kNone); }, {}},
      {85, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetCameraFileVersion(m, nullptr, nullptr)); }, {}},
      {86, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetCameraFileDate(m, nullptr, nullptr)); }, {}},
      {87, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetCameraFileCount(m, nullptr)); }, {}},
      {88, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetCameraFileName(m, nullptr, 0, nullptr)); }, {}},
      {89, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->ListAllCameras(m, nullptr, 0) == nullptr ? 0 : 1; }, {}},
      {90, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->ListCamerasByKind(m, nullptr, 0, 0) == nullptr ? 0 : 1; }, {}},
      {91, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->FindCamerasByName(m, nullptr, nullptr, 0, 0) == nullptr ? 0 : 1; }, {}},
      {92, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->ListCamerasOfFile(m, nullptr, nullptr, 0) == nullptr ? 0 : 1; }, {}},
      {93, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->FindCamerasAround(m, nullptr, 0, 0, 0, 0) == nullptr ? 0 : 1; }, {}},
      {94, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->FindCamerasInRect(m, nullptr, 0, 0, 0, 0) == nullptr ? 0 : 1; }, {}},
      {95, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetCameraListCount(m, nullptr)); }, {}},
      {96, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetCameraListItem(m, nullptr, nullptr)); }, {}},
      {97, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->CameraListNext(m, nullptr)); }, {}},
      {98, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->CameraListPrevious(m, nullptr)); }, {}},
      {99, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->FreeCameraList(m, nullptr), kNone); }, {}},
      {100, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->OpenAddressDatabase(m, nullptr) == nullptr ? 0 : 1; }, {}},
      {101, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ResetAddressBrowser(m, nullptr), kNone); }, {}},
      {102, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->EnterAddressItem(m, nullptr, 0)); }, {}},
      {103, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FindAddressItemById(m, nullptr, 0)); }, {}},
      {104, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->LeaveAddressLevel(m, nullptr)); }, {}},
      {105, 255, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetAddressLevel(m, nullptr)); }, {}},
      {106, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetAddressItemCount(m, nullptr)); }, {}},
      {107, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetAddressItem(m, nullptr, nullptr)); }, {}},
      {108, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetAddressText(m, nullptr, nullptr, 0, 0)); }, {}},
      {109, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetAddressCode(m, nullptr)); }, {}},
      {110, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->CloseAddressDatabase(m, nullptr), kNone); }, {}},
      {111, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetFileVersion_111(m, nullptr)); }, {}},
      {112, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetFileDate_112(m, nullptr)); }, {}},
      {113, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->SelectAddressGroup(m, nullptr, 0), kNone); }, {}},
      {114, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->GetAddressGroupTable(m, nullptr) == nullptr ? 0 : 1; }, {}},
      {115, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->NextAddressItem(m, nullptr)); }, {}},
      {116, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->PreviousAddressItem(m, nullptr)); }, {}},
      {117, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FirstAddressItem(m, nullptr)); }, {}},
      {118, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->LastAddressItem(m, nullptr)); }, {}},
      {119, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->MoveToAddressItem(m, nullptr, 0)); }, {}},
      {120, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->OpenRecentList(m, nullptr) == nullptr ? 0 : 1; }, {}},
      {121, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->AddRecentPlace(m, nullptr, nullptr, 0, 0, 0, 0, 0, nullptr)); }, {}},
      {122, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetHistoryCount(m, nullptr)); }, {}},
      {123, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetRecentItem(m, nullptr, nullptr)); }, {}},
      {124, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->HistoryNext(m, nullptr)); }, {}},
      {125, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->HistoryPrev(m, nullptr)); }, {}},
      {126, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->RecentFirst(m, nullptr)); }, {}},
      {127, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->HistoryLast(m, nullptr)); }, {}},
      {128, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->HistorySetPosition(m, nullptr, 0)); }, {}},
      {129, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ClearRecentList(m, nullptr)); }, {}},
      {130, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->DeleteRecentItem(m, nullptr, 0)); }, {}},
      {131, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->CloseRecentList(m, nullptr), kNone); }, {}},
      {132, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->OpenInputHistory(m, nullptr) == nullptr ? 0 : 1; }, {}},
      {133, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->AddInputHistory(m, nullptr, 0, nullptr, nullptr)); }, {}},
      {134, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetHistoryCount_134(m, nullptr)); }, {}},
      {135, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetInputHistoryItem(m, nullptr, nullptr)); }, {}},
      {136, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->HistoryNext_136(m, nullptr)); }, {}},
      {137, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->HistoryPrev_137(m, nullptr)); }, {}},
      {138, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->InputHistoryFirst(m, nullptr)); }, {}},
      {139, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->HistoryLast_139(m, nullptr)); }, {}},
      {140, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->HistorySetPosition_140(m, nullptr, 0)); }, {}},
      {141, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ClearInputHistory(m, nullptr)); }, {}},
      {142, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->DeleteInputHistoryItem(m, nullptr, 0)); }, {}},
      {143, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->CloseInputHistory(m, nullptr), kNone); }, {}},
      {144, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->OpenPlaceList(m, nullptr) == nullptr ? 0 : 1; }, {}},
      {145, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->AddPlaceListItem(m, nullptr, 0, 0, 0, 0, 0, nullptr, 0)); }, {}},
      {146, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetHistoryCount_146(m, nullptr)); }, {}},
      {147, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetPlaceListItem(m, nullptr, nullptr)); }, {}},
      {148, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->HistoryNext_148(m, nullptr)); }, {}},
      {149, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->HistoryPrev_149(m, nullptr)); }, {}},
      {150, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->PlaceListFirst(m, nullptr)); }, {}},
      {151, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->HistoryLast_151(m, nullptr)); }, {}},
      {152, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->HistorySetPosition_152(m, nullptr, 0)); }, {}},
      {153, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ClearPlaceList(m, nullptr)); }, {}},
      {154, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->DeletePlaceListItem(m, nullptr, 0)); }, {}},
      {155, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ClosePlaceList(m, nullptr), kNone); }, {}},
      {156, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetFileVersion_156(m, nullptr)); }, {}},
      {157, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetFileDate_157(m, nullptr)); }, {}},
      {158, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->OpenPoiDetailDatabase(m, nullptr) == nullptr ? 0 : 1; }, {}},
      {159, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetDetailCategoryGroupCount(m, nullptr)); }, {}},
      {160, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->GetDetailCategoryGroupList(m, nullptr, nullptr), kNone); }, {}},
      {161, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetDetailCategoryClassCount(m, nullptr, 0)); }, {}},
      {162, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->GetDetailCategoryClassList(m, nullptr, nullptr, 0), kNone); }, {}},
      {163, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetDetailCategoryKindCount(m, nullptr, 0)); }, {}},
      {164, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->GetDetailCategoryKindList(m, nullptr, nullptr, 0), kNone); }, {}},
      {165, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetDetailCategoryByCode(m, nullptr, nullptr, 0)); }, {}},
      {166, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->SelectDetailCategory(m, nullptr, 0), kNone); }, {}},
      {167, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->SetDetailAreaFilter(m, nullptr, 0), kNone); }, {}},
      {168, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ClearDetailAreaFilter(m, nullptr), kNone); }, {}},
      {169, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ClearDetailCategoryFilter(m, nullptr), kNone); }, {}},
      {170, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchDetailAround(m, nullptr, 0, 0, 0, 0, 0, 0)); }, {}},
      {171, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchDetailInRect(m, nullptr, 0, 0, 0, 0)); }, {}},
      {172, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->IsDetailAreaChanged(m, nullptr, 0, 0, 0, 0)); }, {}},
      {173, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ResetDetailArea(m, nullptr)); }, {}},
      {174, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->MatchDetailKeyword(m, nullptr, 0, nullptr, nullptr, nullptr)); }, {}},
      {175, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->MatchDetailKeywordFull(m, nullptr, 0, nullptr)); }, {}},
      {176, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchDetailNameIncremental(m, nullptr, 0, nullptr)); }, {}},
      {177, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchDetailByInitials(m, nullptr, 0, nullptr)); }, {}},
      {178, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchDetailByCategory(m, nullptr, 0, 0)); }, {}},
      {179, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetDetailResult(m, nullptr, nullptr, 0)); }, {}},
      {180, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetDetailText(m, nullptr, nullptr, 0, nullptr, nullptr, 0)); }, {}},
      {181, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->NextDetailResult(m, nullptr, 0)); }, {}},
      {182, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->PreviousDetailResult(m, nullptr, 0)); }, {}},
      {183, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FirstDetailResult(m, nullptr, 0)); }, {}},
      {184, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->LastDetailResult(m, nullptr, 0)); }, {}},
      {185, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->MoveToDetailResult(m, nullptr, 0, 0)); }, {}},
      {186, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ApplyDetailFilters(m, nullptr, 0)); }, {}},
      {187, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ReleaseDetailResults(m, nullptr, 0), kNone); }, {}},
      {188, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ReleaseNameResults_188(m, nullptr, 0), kNone); }, {}},
      {189, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ReleaseKeywordResults_189(m, nullptr, 0), kNone); }, {}},
      {190, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ReleaseKeywordResults_190(m, nullptr, 0), kNone); }, {}},
      {191, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ReleaseDetailCategoryResults(m, nullptr, 0), kNone); }, {}},
      {192, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->SortDetailResultsByDistance(m, nullptr), kNone); }, {}},
      {193, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->SortDetailResultsByIndex(m, nullptr), kNone); }, {}},
      {194, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ClosePoiDetailDatabase(m, nullptr), kNone); }, {}},
      {195, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchAddressPrefix(m, nullptr, nullptr)); }, {}},
      {196, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchAddress(m, nullptr, nullptr, 0)); }, {}},
      {197, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchAddressNamePrefix(m, nullptr, nullptr)); }, {}},
      {198, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchAddressByName(m, nullptr, nullptr)); }, {}},
      {199, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetAddressSearchHit(m, nullptr, nullptr)); }, {}},
      {200, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->NextAddressItem_200(m, nullptr)); }, {}},
      {201, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->PreviousAddressItem_201(m, nullptr)); }, {}},
      {202, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FirstAddressItem_202(m, nullptr)); }, {}},
      {203, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->LastAddressItem_203(m, nullptr)); }, {}},
      {204, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->MoveToAddressItem_204(m, nullptr, 0)); }, {}},
      {205, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->OpenThemeFile(m, nullptr, nullptr) == nullptr ? 0 : 1; }, {}},
      {206, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->OpenThemeFileAlone(m, nullptr) == nullptr ? 0 : 1; }, {}},
      {207, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FindThemePois(m, nullptr, nullptr)); }, {}},
      {208, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetThemePoi(m, nullptr, nullptr)); }, {}},
      {209, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetThemePoiDetail(m, nullptr, nullptr, 0, nullptr, nullptr)); }, {}},
      {210, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ThemePoiNext(m, nullptr)); }, {}},
      {211, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ThemePoiPrev(m, nullptr)); }, {}},
      {212, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ThemePoiFirst(m, nullptr)); }, {}},
      {213, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ThemePoiLast(m, nullptr)); }, {}},
      {214, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ThemePoiGo(m, nullptr, 0)); }, {}},
      {215, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->ClearThemeResults(m, nullptr), kNone); }, {}},
      {216, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ListAllThemePois(m, nullptr)); }, {}},
      {217, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->CloseThemeFile(m, nullptr), kNone); }, {}},
      {219, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->ReadThemeData(m, nullptr, &o.length) == nullptr ? 0 : 1; }, {{Out::kLength, 0}}},
      {220, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FreeThemeData(m, nullptr, nullptr)); }, {}},
      {221, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->CompleteKeyword(m, nullptr, nullptr, nullptr, 0, nullptr)); }, {}},
      {222, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return ops->OpenMemoStore(m, nullptr) == nullptr ? 0 : 1; }, {}},
      {223, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->CloseMemoStore(m, nullptr), kNone); }, {}},
      {224, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->AddMemo(m, nullptr, nullptr)); }, {}},
      {225, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->UpdateMemo(m, nullptr, nullptr)); }, {}},
      {226, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->DeleteMemo(m, nullptr, 0)); }, {}},
      {227, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->DownloadMemo(m, nullptr, 0, 0, nullptr)); }, {}},
      {228, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FetchMemoSummary(m, nullptr, nullptr, nullptr)); }, {}},
      {229, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ReadMemo(m, nullptr, 0, nullptr)); }, {}},
      {230, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ReadMemoSummary(m, nullptr, 0, nullptr)); }, {}},
      {231, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SendMemoText(m, nullptr, nullptr)); }, {}},
      {232, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SendMemoCommand(m, nullptr, nullptr)); }, {}},
      {233, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->MemoViewFirst(m, nullptr, 0)); }, {}},
      {234, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->MemoViewNext(m, nullptr, 0)); }, {}},
      {235, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->MemoViewPrev(m, nullptr, 0)); }, {}},
      {236, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->MemoViewGo(m, nullptr, 0, 0)); }, {}},
      {237, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->MemoViewLast(m, nullptr, 0)); }, {}},
      {238, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetMemoViewItem(m, nullptr, nullptr, 0)); }, {}},
      {239, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->BuildMemoView(m, nullptr, 0, 0, 0, 0, 0)); }, {}},
      {240, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ServerMemoListFirst(m, nullptr, 0)); }, {}},
      {241, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ServerMemoListNext(m, nullptr, 0)); }, {}},
      {242, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ServerMemoListPrev(m, nullptr, 0)); }, {}},
      {243, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ServerMemoListGo(m, nullptr, 0, 0)); }, {}},
      {244, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->ServerMemoListLast(m, nullptr, 0)); }, {}},
      {245, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetServerMemoListItem(m, nullptr, nullptr, 0)); }, {}},
      {246, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->RequestUserMemos(m, nullptr, nullptr, 0, 0, &o.count, &o.total)); }, {{Out::kCount, 0}, {Out::kTotal, 0}}},
      {247, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->RequestMoreUserMemos(m, nullptr, nullptr, 0, 0, &o.count)); }, {{Out::kCount, 0}}},
      {248, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->CommentListFirst(m, nullptr)); }, {}},
      {249, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->CommentListNext(m, nullptr)); }, {}},
      {250, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->CommentListPrev(m, nullptr)); }, {}},
      {251, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->CommentListGo(m, nullptr, 0)); }, {}},
      {252, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->CommentListLast(m, nullptr)); }, {}},
      {253, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetComment(m, nullptr, nullptr)); }, {}},
      {254, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->RequestComments(m, nullptr, nullptr, nullptr, &o.count)); }, {{Out::kCount, 0}}},
      {255, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SortMemoList(m, nullptr, 0, 0)); }, {}},
      {256, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SyncMemos(m, nullptr, 0, nullptr)); }, {}},
      {257, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->UploadMemo(m, nullptr, 0, 0)); }, {}},
      {258, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->RequestMapMemos(m, nullptr, 0, 0, 0, 0, 0, 0, nullptr, &o.count, &o.total)); }, {{Out::kCount, 0}, {Out::kTotal, 0}}},
      {259, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->RequestMoreMapMemos(m, nullptr, 0, 0, 0, 0, 0, 0, nullptr, &o.count)); }, {{Out::kCount, 0}}},
      {260, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchServerMemos(m, nullptr, nullptr, nullptr, &o.count, &o.total)); }, {{Out::kCount, 0}, {Out::kTotal, 0}}},
      {261, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SearchMoreServerMemos(m, nullptr, nullptr, nullptr, &o.count)); }, {{Out::kCount, 0}}},
      {263, kNone, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return (ops->DestroyFriendClient(m, nullptr), kNone); }, {}},
      {264, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->RequestUserProfile(m, nullptr, nullptr, nullptr)); }, {}},
      {265, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->RequestUserSummary(m, nullptr, nullptr, nullptr)); }, {}},
      {266, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->RequestUserDetail(m, nullptr, nullptr, nullptr)); }, {}},
      {267, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FriendListFirst(m, nullptr, 0)); }, {}},
      {268, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FriendListNext(m, nullptr, 0)); }, {}},
      {269, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FriendListPrev(m, nullptr, 0)); }, {}},
      {270, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FriendListGo(m, nullptr, 0, 0)); }, {}},
      {271, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->FriendListLast(m, nullptr, 0)); }, {}},
      {272, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->GetFriendListItem(m, nullptr, nullptr, 0)); }, {}},
      {273, -2000, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->RequestFriends(m, nullptr, nullptr, 0, 0, 0, &o.count)); }, {{Out::kCount, 0}}},
      {274, 0, [](ZefModule* m, const ZefOps* ops, Outs& o) -> int64_t { return static_cast<int64_t>(ops->SortFriendList(m, nullptr, 0)); }, {}},
  };
  return rows;
}

// First compares the list of rows with the table, then runs the rows. The first part is what makes
// the second worth something: a new slot can't be added to the table without also getting a row
// that says what it answers without an object.
TEST(ZefModuleTest, EverySlotWithoutObjectAnswersItsNoObjectValue) {
  DeviceTree env;
  ZefLibrary lib(env);
  ASSERT_TRUE(lib.ok());
  // The table covers every slot from 5 on but the two that take no object.
  for (int slot = 5; slot < kZefSlotCount; ++slot) {
    bool listed = false;
    // Stays true once a row matches, so the order of the rows doesn't matter here.
    for (const NullRow& row : NullRows()) listed |= row.slot == slot;
    // Works in both directions: a slot without a row fails, and so does a row for 218 or 262. A
    // slot with two rows would pass.
    EXPECT_EQ(listed, slot != 218 && slot != 262) << "slot " << slot;
  }
  for (const NullRow& row : NullRows()) {
    // Fresh for each row, so a value written by one slot can't be taken for the output of the
    // next. 0x7777 is neither 0 nor one of the kind values, so an expected output must have been
    // written by the call.
    Outs o{0x7777, 0x7777, 0x7777, 0x7777, 0x7777, 0x7777};
    // The call finishes before the outputs are looked at in the next statement. The slot number in
    // the message is needed, since all rows share this line.
    EXPECT_EQ(row.call(lib.module(), lib.ops(), o), row.expected) << "slot " << row.slot;
    // Rows without listed outputs pass through here without a check.
    for (const auto& [which, value] : row.outs) EXPECT_EQ(OutValue(o, which), value) << "slot " << row.slot;
  }
}

// A remote-access module object as the program hands it in.
struct FakeRemote {
  // The tests pass the address of this member, as the attach slots take the interface and not the
  // struct around it. The object has to outlive its attachment.
  ModuleInterface base{nullptr, 0};
};

// Follows the order of a program start: open the memo store, create the friend client, attach the
// remote access, then use the empty lists. The last part takes the remote access away again to see
// a request refused, and closes both objects while the library is still loaded.
TEST(ZefModuleTest, StartUpPathOpensStoreAndClientAndClosesThem) {
  DeviceTree env;
  // The folder is made by the test, so that opening the store has a place to create its file in.
  std::filesystem::create_directories(env.Native("UserData/Memo"));
  ZefLibrary lib(env);
  ASSERT_TRUE(lib.ok());
  ZefModule* m = lib.module();
  const ZefOps* z = lib.ops();

  // Taken right before and right after the open. The time stored in the file must lie between the
  // two, which holds even when the second changes during the call. Cast to 32 bits because the
  // file keeps the time in one word.
  uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  ZefMemoStore* store = z->OpenMemoStore(m, u"\\UserData\\Memo\\Memo.bin");
  uint32_t after = static_cast<uint32_t>(std::time(nullptr));
  ASSERT_NE(store, nullptr);
  // Read back from the disk while the store is open, so this also shows that the new file is
  // written by the open and not held back until the close.
  std::string file = env.ReadFile("UserData/Memo/Memo.bin");
  // Three words of four bytes: the number 2, the creation time and a zero. The size is a fatal
  // check because the reads below go up to byte 12.
  ASSERT_EQ(file.size(), 12u);
  EXPECT_EQ(Word(file, 0), 2u);
  EXPECT_GE(Word(file, 4), before);
  EXPECT_LE(Word(file, 4), after);
  EXPECT_EQ(Word(file, 8), 0u);

  // The client comes from the module alone, without a path. It belongs to the caller until
  // DestroyFriendClient takes it back.
  ZefFriendClient* client = z->CreateFriendClient(m);
  ASSERT_NE(client, nullptr);
  FakeRemote remote;
  // Attached in three ways: to both objects, to the client alone and to the store alone. A null in
  // either place must be skipped without stopping the other from being attached.
  z->AttachRemoteAccessToContent(m, &remote.base, store, client);
  z->AttachRemoteAccessToContent(m, &remote.base, nullptr, client);
  z->AttachRemoteAccessToContent(m, &remote.base, store, nullptr);
  // The wider attach call takes the store and the client too, with null for what this test doesn't
  // have. Attaching again replaces nothing here, since it is the same remote object.
  z->AttachModules(m, &remote.base, nullptr, nullptr, store, client);
  // No POI database files in this device tree.
  EXPECT_EQ(z->OpenPoiDatabase(m, u"\\Data\\Korea.vpi", u"\\Data\\Korea.vpd"), nullptr);

  // A new store: empty views and lists, every cursor operation 0.
  EXPECT_EQ(z->BuildMemoView(m, store, 0, 0, 0, 0, 1), 0);
  EXPECT_EQ(z->BuildMemoView(m, store, 0, 0, 0, 0, 2), 0);
  // On an empty view there is no position to stand on, so even moving to index 0 has to fail.
  for (int type : {1, 2}) {
    EXPECT_EQ(z->MemoViewFirst(m, store, type), 0);
    EXPECT_EQ(z->MemoViewNext(m, store, type), 0);
    EXPECT_EQ(z->MemoViewPrev(m, store, type), 0);
    EXPECT_EQ(z->MemoViewGo(m, store, 0, type), 0);
    EXPECT_EQ(z->MemoViewLast(m, store, type), 0);
  }
  MemoSummary summary{};
  // The server lists have a third type that the memo views in this test don't use. They are filled
  // by requests, and none has been sent, so all of them are empty.
  for (int type : {1, 2, 3}) {
    EXPECT_EQ(z->ServerMemoListFirst(m, store, type), 0);
    EXPECT_EQ(z->ServerMemoListNext(m, store, type), 0);
    EXPECT_EQ(z->ServerMemoListPrev(m, store, type), 0);
    EXPECT_EQ(z->ServerMemoListGo(m, store, 0, type), 0);
    EXPECT_EQ(z->ServerMemoListLast(m, store, type), 0);
    // Answers 0 because there is no current item. What the summary holds afterwards isn't checked.
    EXPECT_EQ(z->GetServerMemoListItem(m, store, &summary, type), 0);
  }
  FriendRecord record{};
  // The friend lists follow the same cursor rules as the memo lists above, but come from the
  // client.
  for (int type : {1, 2}) {
    EXPECT_EQ(z->FriendListFirst(m, client, type), 0);
    EXPECT_EQ(z->FriendListNext(m, client, type), 0);
    EXPECT_EQ(z->FriendListPrev(m, client, type), 0);
    EXPECT_EQ(z->FriendListGo(m, client, 0, type), 0);
    EXPECT_EQ(z->FriendListLast(m, client, type), 0);
    EXPECT_EQ(z->GetFriendListItem(m, client, &record, type), 0);
  }
  // Sorting an empty list counts as done and answers 1. The answer 0 is kept for a handle that
  // isn't a client, as the test after this one shows.
  EXPECT_EQ(z->SortFriendList(m, client, 1), 1);
  EXPECT_EQ(z->SortFriendList(m, client, 2), 1);
  // Without a remote-access object the friend requests answer -2000 and send nothing.
  z->AttachRemoteAccessToContent(m, nullptr, nullptr, client);
  // Any value but 0 would do; it shows that the request clears the count even though it fails.
  int32_t count = 99;
  uint8_t request[30] = {};
  // The client itself is valid here. The answer is still the one for no object, because what it
  // would send through is gone.
  EXPECT_EQ(z->RequestFriends(m, client, request, 0, 0, 1, &count), kZefNoObject);
  EXPECT_EQ(count, 0);

  // Both are closed while the module and the remote object still exist; the locals are destroyed
  // only after the last statement, the library before the device tree.
  z->CloseMemoStore(m, store);
  z->DestroyFriendClient(m, client);
}

// Store and client are passed in each other's place. The module has to look at the object itself
// to tell them apart, as a pointer carries no type across the table. The wrong calls must answer
// as if they had been given null, and at the end both objects must still work.
TEST(ZefModuleTest, HandlesOfAnotherKindCountAsNoObject) {
  DeviceTree env;
  std::filesystem::create_directories(env.Native("UserData/Memo"));
  ZefLibrary lib(env);
  ASSERT_TRUE(lib.ok());
  ZefModule* m = lib.module();
  const ZefOps* z = lib.ops();
  ZefMemoStore* store = z->OpenMemoStore(m, u"\\UserData\\Memo\\Memo.bin");
  ZefFriendClient* client = z->CreateFriendClient(m);
  ASSERT_NE(store, nullptr);
  ASSERT_NE(client, nullptr);
  // Memo number 7. The calls on the wrong handle ask for the same number, so their failure can't
  // be put down to a memo that doesn't exist.
  TestMemo memo(7, 100, 200, u"t");
  ASSERT_EQ(z->AddMemo(m, store, &memo.buffer), 1);
  // View 2 now has one memo. The check near the end needs it: moving to the first item can answer
  // 1 only while the store still has its view.
  ASSERT_EQ(z->BuildMemoView(m, store, 0, 0, 0, 0, 2), 1);

  // Just another type for the same address. The test itself never reads through these two
  // pointers; it only hands them to the module.
  auto* storeAsClient = reinterpret_cast<ZefFriendClient*>(store);
  auto* clientAsStore = reinterpret_cast<ZefMemoStore*>(client);
  EXPECT_EQ(z->AddMemo(m, clientAsStore, &memo.buffer), 0);
  EXPECT_EQ(z->UpdateMemo(m, clientAsStore, &memo.buffer), 0);
  // If the wrong handle led to the real store, this would delete the memo, and the read of the
  // view after the closing calls could show it.
  EXPECT_EQ(z->DeleteMemo(m, clientAsStore, 7), 0);
  MemoRecordBuffer out{};
  EXPECT_EQ(z->ReadMemo(m, clientAsStore, 7, &out), 0);
  // Answers 0 although the same call on the real store gave 1 a few lines above.
  EXPECT_EQ(z->BuildMemoView(m, clientAsStore, 0, 0, 0, 0, 2), 0);
  EXPECT_EQ(z->MemoViewFirst(m, clientAsStore, 2), 0);
  EXPECT_EQ(z->SortMemoList(m, clientAsStore, 1, 1), 0);
  // Each wrong read gets a real output buffer, so that the 0 comes from the handle and not from a
  // null output.
  MemoPreview preview{};
  EXPECT_EQ(z->ReadMemoSummary(m, clientAsStore, 7, &preview), 0);
  // One raw buffer serves all three kinds of item. No item may be delivered in this loop, so its
  // type doesn't matter.
  uint8_t item[sizeof(MemoSummary)] = {};
  // Runs all three list types over all families of lists. The check of the handle has to come
  // before the choice of the list, so a type makes no difference to the answer.
  for (int type : {1, 2, 3}) {
    EXPECT_EQ(z->MemoViewNext(m, clientAsStore, type), 0);
    EXPECT_EQ(z->MemoViewPrev(m, clientAsStore, type), 0);
    EXPECT_EQ(z->MemoViewGo(m, clientAsStore, 0, type), 0);
    EXPECT_EQ(z->MemoViewLast(m, clientAsStore, type), 0);
    EXPECT_EQ(z->GetMemoViewItem(m, clientAsStore, item, type), 0);
    EXPECT_EQ(z->ServerMemoListFirst(m, clientAsStore, type), 0);
    EXPECT_EQ(z->ServerMemoListNext(m, clientAsStore, type), 0);
    EXPECT_EQ(z->ServerMemoListPrev(m, clientAsStore, type), 0);
    EXPECT_EQ(z->ServerMemoListGo(m, clientAsStore, 0, type), 0);
    EXPECT_EQ(z->ServerMemoListLast(m, clientAsStore, type), 0);
    EXPECT_EQ(z->GetServerMemoListItem(m, clientAsStore, item, type), 0);
    // From here on the store plays the client, the other direction of the mix-up.
    EXPECT_EQ(z->FriendListFirst(m, storeAsClient, type), 0);
    EXPECT_EQ(z->FriendListNext(m, storeAsClient, type), 0);
    EXPECT_EQ(z->FriendListPrev(m, storeAsClient, type), 0);
    EXPECT_EQ(z->FriendListGo(m, storeAsClient, 0, type), 0);
    EXPECT_EQ(z->FriendListLast(m, storeAsClient, type), 0);
    EXPECT_EQ(z->GetFriendListItem(m, storeAsClient, item, type), 0);
  }
  // 0 tells the wrong object from a real client with empty lists, for which the sort answers 1.
  EXPECT_EQ(z->SortFriendList(m, storeAsClient, 1), 0);
  FakeRemote remote;
  // Both handles are of the wrong kind, so the fake remote is attached to nothing and neither
  // object keeps its address.
  z->AttachRemoteAccessToContent(m, &remote.base, clientAsStore, storeAsClient);  // both skipped
  // Slots 5/6 (and their twins) answer 0 for objects without data file header words.
  for (void* object : {static_cast<void*>(store), static_cast<void*>(client)}) {
    // These slots take any object as an untyped pointer, so the module has to recognise the kinds
    // that carry a version and a date. The date is asked for through slot 157, the twin of slot 6,
    // to cover the shared entry under its other number.
    EXPECT_EQ(z->GetFileVersion(m, object), 0u);
    EXPECT_EQ(z->GetFileDate_157(m, object), 0u);
  }
  // Closing through the wrong slot frees nothing; the objects still work.
  z->CloseMemoStore(m, clientAsStore);
  z->DestroyFriendClient(m, storeAsClient);
  // The real proof that the store survived: its view from before the mix-up still has the memo.
  EXPECT_EQ(z->MemoViewFirst(m, store, 2), 1);
  // The friend list is empty, so 0 is the right answer for a working client as well. The line
  // counts because it uses the object after the wrong close.
  EXPECT_EQ(z->FriendListFirst(m, client, 1), 0);
  // Now each goes through its own slot, which frees them for good.
  z->CloseMemoStore(m, store);
  z->DestroyFriendClient(m, client);
}

}  // namespace
