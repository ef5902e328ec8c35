// The ZEF operation table, with the slots of the POI database, the theme place files
// and the memo store's synchronisation; the slots of the address and POI detail
// databases, the camera files and the history lists are in ZefTable_*.cpp, those of
// the memo store and the friend client in content/. Each slot checks its object
// first and forwards to it. Without the object a slot answers what the table
// promises for a missing one: out-parameters set to their empty values, then -2000
// for server requests, 255 for GetAddressLevel, 0 or null otherwise.
#include "search/ZefSlots.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "content/CameraSet.h"
#include "content/HistoryList.h"
#include "content/MemoRequests.h"
#include "content/MemoStore.h"
#include "content/MemoSync.h"
#include "content/ThemePoiFile.h"
#include "search/AddressDatabase.h"
#include "search/PlaceSearch.h"
#include "search/PoiDatabase.h"
#include "search/PoiDetailDatabase.h"

namespace zef {
namespace {

// Stores a value through an optional out-parameter; a null pointer is skipped, so callers may pass
// null for what they do not need. The cast fits the value to the target, as in ReadThemeData,
// where the int 0 becomes a uint16_t. The value is evaluated before the null test, so a call
// written in its place runs either way.
template <typename T, typename V>
void SetOut(T* out, V value) {
  if (out != nullptr) *out = static_cast<T>(value);
}

// Turns a handle into the database, or into null when the handle is null or carries another kind's
// tag; a detail database passed here is refused. The tag is read from the object itself, so the
// handle must still be open. The POI slots below rely on this one test and then call the database
// directly.
PoiDatabase* Db(ZefPoiDb* handle) { return ObjectOf<PoiDatabase>(handle, ObjectKind::PoiDatabase); }

// A refused handle gives the same 0 as a database with no flag set, so the result alone does not
// tell the two apart.
uint32_t GetPoiContentFlags(ZefModule* /*module*/, ZefPoiDb* db) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->contentFlags() : 0;
}

// A refused handle is ignored, and there is no result to say so. KeywordOnline and NameOnline
// answer -2000 as long as the database's remote_ is null.
void AttachModulesToPoiDatabase(ZefModule* /*module*/, ModuleInterface* remote, ModuleInterface* parcelData,
                                ZefPoiDb* db) {
  if (PoiDatabase* d = Db(db)) d->AttachModules(remote, parcelData);
}

// ToHandle takes a ZefObject pointer, so the database is converted to its base first and the
// handle holds the base's address, which is what FromHandle expects back. A null from Open stays
// null through both conversions. The caller ends the object with ClosePoiDatabase.
ZefPoiDb* OpenPoiDatabase(ZefModule* /*module*/, const char16_t* indexPath, const char16_t* dataPath) {
  return ToHandle<ZefPoiDb>(PoiDatabase::Open(indexPath, dataPath));
}

// Makes a database without file paths. The nothrow form turns a failed allocation into a null
// handle instead of std::bad_alloc. The handle goes back through ClosePoiDatabase, like one from
// OpenPoiDatabase.
ZefPoiDb* CreatePoiDatabase(ZefModule* /*module*/) { return ToHandle<ZefPoiDb>(new (std::nothrow) PoiDatabase); }

// The container's size is narrowed to the table's int32_t. Zero stands for no groups as well as
// for a refused handle.
int32_t GetCategoryGroupCount(ZefModule* /*module*/, ZefPoiDb* db) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? static_cast<int32_t>(d->groups().size()) : 0;
}

// The array has no length parameter, so the caller must bring enough room, going by
// GetCategoryGroupCount. With a refused handle the array keeps its contents.
void GetCategoryGroupList(ZefModule* /*module*/, ZefPoiDb* db, CategoryRecord* out) {
  if (PoiDatabase* d = Db(db)) d->GroupList(out);
}

int32_t GetCategoryClassCount(ZefModule* /*module*/, ZefPoiDb* db, int32_t code) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->ClassCount(code) : 0;
}

// The code follows the array here, while GetCategoryClassCount takes it directly after the
// database. Asking for the count with the same code first tells the caller how much room is
// needed.
void GetCategoryClassList(ZefModule* /*module*/, ZefPoiDb* db, CategoryRecord* out, int32_t code) {
  if (PoiDatabase* d = Db(db)) d->ClassList(out, code);
}

int32_t GetCategoryKindCount(ZefModule* /*module*/, ZefPoiDb* db, int32_t code) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->KindCount(code) : 0;
}

// Pairs with GetCategoryKindCount for the same code; again no array length is passed and a refused
// handle writes nothing.
void GetCategoryKindList(ZefModule* /*module*/, ZefPoiDb* db, CategoryRecord* out, int32_t code) {
  if (PoiDatabase* d = Db(db)) d->KindList(out, code);
}

// The whole && chain is the condition of the ?:, so the database is asked only when both pointers
// are there, and its answer becomes the table's 1 or 0. Several slots below are built the same
// way.
int32_t GetCategoryByCode(ZefModule* /*module*/, ZefPoiDb* db, CategoryRecord* out, int32_t code) {
  PoiDatabase* d = Db(db);
  return d != nullptr && out != nullptr && d->CategoryByCode(code, out) ? 1 : 0;
}

// The caller gets the database's own pointer, not a copy made here. A refused handle gives null,
// so the result has to be tested before it is indexed.
const CategoryIndexSlot* GetGroupTable(ZefModule* /*module*/, ZefPoiDb* db) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->groupTable() : nullptr;
}

// The slot number is passed on as given; no range is tested at this level.
int32_t SelectGroup(ZefModule* /*module*/, ZefPoiDb* db, int32_t slot) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->SelectGroup(slot) : 0;
}

// Writes through out only by way of the database, so with a refused handle the record keeps its
// old contents and the 0 is the only sign of it.
int32_t GetGroupEntry(ZefModule* /*module*/, ZefPoiDb* db, CategoryRecord* out) {
  PoiDatabase* d = Db(db);
  return d != nullptr && d->GetGroupEntry(out) ? 1 : 0;
}

void SelectCategory(ZefModule* /*module*/, ZefPoiDb* db, int32_t code) {
  if (PoiDatabase* d = Db(db)) d->SelectCategory(code);
}

// Count and codes belong together: count must not exceed the length of the array, since nothing
// else describes it.
void SelectCategories(ZefModule* /*module*/, ZefPoiDb* db, int32_t count, const int32_t* codes) {
  if (PoiDatabase* d = Db(db)) d->SelectCategories(count, codes);
}

void SetAreaFilter(ZefModule* /*module*/, ZefPoiDb* db, int32_t areaCode) {
  if (PoiDatabase* d = Db(db)) d->SetAreaFilter(areaCode);
}

// Unlike SetAreaFilter this slot has a result, but the 1 says only that the handle was accepted.
// The value is passed on as a full int32_t; no narrowing happens here.
int32_t SetSpareFilterByte(ZefModule* /*module*/, ZefPoiDb* db, int32_t value) {
  PoiDatabase* d = Db(db);
  if (d == nullptr) return 0;
  d->SetSpareFilterByte(value);
  return 1;
}

void ClearAreaFilter(ZefModule* /*module*/, ZefPoiDb* db) {
  if (PoiDatabase* d = Db(db)) d->ClearAreaFilter();
}

void ClearCategoryFilter(ZefModule* /*module*/, ZefPoiDb* db) {
  if (PoiDatabase* d = Db(db)) d->ClearCategoryFilter();
}

// Answers 1 for any POI database, also when there was nothing to clear.
int32_t ClearSpareFilterByte(ZefModule* /*module*/, ZefPoiDb* db) {
  PoiDatabase* d = Db(db);
  if (d == nullptr) return 0;
  d->ClearSpareFilterByte();
  return 1;
}

// The arguments keep their order on the way to SearchAround, whose result is returned unchanged.
// Radius and the two flags are all int32_t, so the order is the only thing that keeps them apart.
int32_t SearchPoiAround(ZefModule* /*module*/, ZefPoiDb* db, int32_t x, int32_t y, int32_t radius, int32_t radiusFlag,
                        int32_t sortFlag) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->SearchAround(x, y, radius, radiusFlag, sortFlag) : 0;
}

// The sides come as right, top, left, bottom and are passed on in that order. This slot reaches
// the grid section directly, without a search method of the database in between, and therefore has
// to select the section itself.
int32_t SearchPoiInRect(ZefModule* /*module*/, ZefPoiDb* db, int32_t right, int32_t top, int32_t left, int32_t bottom) {
  PoiDatabase* d = Db(db);
  if (d == nullptr) return 0;
  // Comes before the grid test, so the grid becomes the current section even when there is none
  // yet and the answer is 0. KeywordOnline and NameOnline select the same section, but only when
  // they append records.
  d->SetCurrentSection(PoiDatabase::Section::Grid);
  return d->grid() != nullptr ? d->grid()->SearchInRect(right, top, left, bottom) : 0;
}

// Answers 0 in three cases: the handle is refused, there is no grid section, or the section
// reports no change. It leaves the current section alone, unlike SearchPoiInRect, so it can be
// asked between searches without redirecting them.
int32_t IsPoiAreaChanged(ZefModule* /*module*/, ZefPoiDb* db, int32_t right, int32_t top, int32_t left,
                         int32_t bottom) {
  PoiDatabase* d = Db(db);
  return d != nullptr && d->grid() != nullptr && d->grid()->CellsChanged(right, top, left, bottom) ? 1 : 0;
}

// The 1 means that the handle was accepted; a database without a grid section gets it too, as
// there are no cells to reset.
int32_t ResetPoiArea(ZefModule* /*module*/, ZefPoiDb* db) {
  PoiDatabase* d = Db(db);
  if (d == nullptr) return 0;
  if (d->grid() != nullptr) d->grid()->ResetCells();
  return 1;
}

// Answers 0 without reading its arguments, so tagOut and followOut keep whatever the caller had
// put in them. The parameters stay because the table's function type needs them.
int32_t MatchPoiKeyword(ZefModule* /*module*/, ZefPoiDb* /*db*/, int32_t /*mode*/, const uint8_t* /*keySymbols*/,
                        uint8_t* /*tagOut*/, uint8_t* /*followOut*/) {
  return 0;
}

// Answers 0 for every call, like MatchPoiKeyword.
int32_t MatchPoiKeywordFull(ZefModule* /*module*/, ZefPoiDb* /*db*/, int32_t /*mode*/, const uint8_t* /*keySymbols*/) {
  return 0;
}

// Despite its name this forwards to the prefix count, CountNamePrefix; the name search itself is
// SearchPoiName, which takes the same arguments. The trie number is passed on untested.
int32_t SearchPoiNameIncremental(ZefModule* /*module*/, ZefPoiDb* db, int32_t trie, const char16_t* keyword) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->CountNamePrefix(trie, keyword) : 0;
}

int32_t SearchPoiName(ZefModule* /*module*/, ZefPoiDb* db, int32_t trie, const char16_t* keyword) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->SearchName(trie, keyword) : 0;
}

// Forwards to the fuzzy name search, so its behaviour is to be looked up in SearchNameFuzzy. It
// has no trie parameter, unlike SearchPoiName.
int32_t SearchPoiByInitials(ZefModule* /*module*/, ZefPoiDb* db, const char16_t* keyword) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->SearchNameFuzzy(keyword) : 0;
}

// Only the second text is searched for. The first is there for the function type and may hold
// anything, null included.
int32_t SearchPoiNameWords(ZefModule* /*module*/, ZefPoiDb* db, const char16_t* /*ignored*/, const char16_t* keyword) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->SearchNameWords(keyword) : 0;
}

int32_t SearchPoiFirstWord(ZefModule* /*module*/, ZefPoiDb* db, const char16_t* keyword) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->SearchFirstWord(keyword) : 0;
}

// The three out-values are set before the handle is tested, so a caller who gets -2000 still reads
// kind 5 and two zeros rather than leftovers. A result of 1 means that the search was run, not
// that it found something; loaded and total tell that. The address database travels on as a
// handle, so its kind is not tested here.
int32_t SearchPoiByKeyword(ZefModule* /*module*/, ZefPoiDb* db, ZefAddressDb* addressDb, const char16_t* keyword,
                           int32_t x, int32_t y, int32_t radius, int32_t sortFlag, int32_t* kindOut, int32_t* loadedOut,
                           int32_t* totalOut, int32_t pageSize) {
  SetOut(kindOut, 5);
  SetOut(loadedOut, 0);
  SetOut(totalOut, 0);
  PoiDatabase* d = Db(db);
  if (d == nullptr) return -2000;
  // The search writes into a local record first. SetOut then copies the fields one by one, which
  // lets a caller pass null for any of the three.
  PoiDatabase::SearchOutcome outcome;
  d->SearchByKeyword(addressDb, keyword, x, y, radius, sortFlag, pageSize, &outcome);
  SetOut(kindOut, outcome.kind);
  SetOut(loadedOut, outcome.loaded);
  SetOut(totalOut, outcome.total);
  return 1;
}

// Follows the same course as SearchPoiByKeyword, but the kind preset for a refused handle is 1
// instead of 5. The 1 returned at the end again says only that the search was run.
int32_t SearchPoiByName(ZefModule* /*module*/, ZefPoiDb* db, int32_t trie, const char16_t* keyword, int32_t* kindOut,
                        int32_t* loadedOut, int32_t* totalOut, int32_t pageSize) {
  SetOut(kindOut, 1);
  SetOut(loadedOut, 0);
  SetOut(totalOut, 0);
  PoiDatabase* d = Db(db);
  if (d == nullptr) return -2000;
  PoiDatabase::SearchOutcome outcome;
  d->SearchByName(trie, keyword, pageSize, &outcome);
  SetOut(kindOut, outcome.kind);
  SetOut(loadedOut, outcome.loaded);
  SetOut(totalOut, outcome.total);
  return 1;
}

// The first text is ignored. The kind is set to 20 and stays so whatever the server answers,
// because KeywordOnline reports none. The result is passed through: -2000 can mean a refused
// handle or no attached remote object, other values up to 0 are the status of the exchange, and 1
// means that the request went through.
int32_t SearchPoiOnline(ZefModule* /*module*/, ZefPoiDb* db, const char16_t* /*ignored*/, const char16_t* keyword,
                        int32_t* kindOut, int32_t* countOut, int32_t x, int32_t y, int32_t radius, int32_t sortFlag,
                        int32_t pageSize, int32_t page) {
  SetOut(kindOut, 20);
  SetOut(countOut, 0);
  PoiDatabase* d = Db(db);
  if (d == nullptr) return -2000;
  // KeywordOnline writes both counts without a null test, so it gets locals here. The total is
  // dropped, as this slot has no parameter for it.
  int32_t count = 0, total = 0;
  // The false is fromSearch, which makes KeywordOnline pass kKeywordBodySize instead of
  // kPlaceReplyHead to the exchange.
  const int32_t result = d->KeywordOnline(keyword, x, y, radius, sortFlag, pageSize, page, false, &count, &total);
  SetOut(countOut, count);
  return result;
}

// The server's reply can change the kind, so it is copied out after the call and not only preset.
// As NameOnline stores a kind before it tests the status, the caller may get a new kind together
// with a result of 0 or less; the count is then 0.
int32_t SearchPoiOnlineByName(ZefModule* /*module*/, ZefPoiDb* db, int32_t wordMode, const char16_t* keyword,
                              int32_t* kindOut, int32_t* countOut, int32_t pageSize, int32_t page) {
  SetOut(kindOut, 22);
  SetOut(countOut, 0);
  PoiDatabase* d = Db(db);
  if (d == nullptr) return -2000;
  // Kind starts at 22 because NameOnline leaves it alone when the reply has none; without that
  // start value an undefined number would be copied out.
  int32_t kind = 22, count = 0, total = 0;
  const int32_t result = d->NameOnline(wordMode, keyword, pageSize, page, false, &kind, &count, &total);
  SetOut(kindOut, kind);
  SetOut(countOut, count);
  return result;
}

// Uses 0, not -2000, for a refused handle, although the kind may belong to an online search. The
// number of records is reported only through countOut; the result just confirms the handle.
int32_t LoadPoiResultPage(ZefModule* /*module*/, ZefPoiDb* db, int32_t kind, int32_t* countOut, int32_t pageSize,
                          int32_t page) {
  SetOut(countOut, 0);
  PoiDatabase* d = Db(db);
  if (d == nullptr) return 0;
  // The page is loaded while the argument is evaluated, so this happens even when countOut is null
  // and the count is dropped.
  SetOut(countOut, d->LoadResultPage(kind, pageSize, page));
  return 1;
}

// The centre is kept by the database and not by this module object, so two open databases can have
// different ones. There is no result, and a refused handle changes nothing.
void SetSearchCentre(ZefModule* /*module*/, ZefPoiDb* db, int32_t x, int32_t y, int32_t radius) {
  if (PoiDatabase* d = Db(db)) d->SetSearchCentre(x, y, radius);
}

void ClearSearchCentre(ZefModule* /*module*/, ZefPoiDb* db) {
  if (PoiDatabase* d = Db(db)) d->ClearSearchCentre();
}

// Writes codes through codesOut and returns the database's number unchanged, whereas
// FindCategoryCode below returns its answer directly. For a refused handle codesOut is not preset,
// so the caller should look at it only after a result other than 0.
int32_t FindCategoryByName(ZefModule* /*module*/, ZefPoiDb* db, const char16_t* word, int32_t* codesOut) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->FindCategoryCodes(word, codesOut) : 0;
}

// Takes the area code as an argument of this one search, beside the filter that SetAreaFilter
// stores.
int32_t SearchPoiByCategory(ZefModule* /*module*/, ZefPoiDb* db, int32_t code, int32_t areaCode) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->SearchByCategory(code, areaCode) : 0;
}

// The first text is ignored and only the last one reaches the search. The address database goes
// along as an unchecked handle, as in SearchPoiByKeyword.
int32_t SearchPoiByCategoryName(ZefModule* /*module*/, ZefPoiDb* db, ZefAddressDb* addressDb,
                                const char16_t* /*ignored*/, const char16_t* text) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->SearchByCategoryName(addressDb, text) : 0;
}

// The 0 for a refused handle shares the result with the code itself, so callers have to treat 0 as
// no category.
int32_t FindCategoryCode(ZefModule* /*module*/, ZefPoiDb* db, const char16_t* name) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->FindCategoryCode(name) : 0;
}

// Finds the result section for a kind; null means a refused handle or a kind for which the
// database has no section. GetPoiResult and the five moves after it go through here, so they need
// just one null test, and the kind passed to them must be that of the results being browsed.
PagedSection* Pages(ZefPoiDb* db, int32_t kind) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->PagesOf(kind) : nullptr;
}

// A null out is answered with 0 before the section is asked. On 0 the caller should not use the
// record, as the slot does not clear it beforehand.
int32_t GetPoiResult(ZefModule* /*module*/, ZefPoiDb* db, PoiRecord* out, int32_t kind) {
  PagedSection* p = Pages(db, kind);
  return p != nullptr && out != nullptr && p->GetResult(out) ? 1 : 0;
}

// A 0 can mean that the section did not move or that there is no section for this kind, so a loop
// over the results ends in both cases.
int32_t NextPoiResult(ZefModule* /*module*/, ZefPoiDb* db, int32_t kind) {
  PagedSection* p = Pages(db, kind);
  return p != nullptr && p->NextResult() ? 1 : 0;
}

// The counterpart of NextPoiResult; a loop from the last result backwards ends on the same 0.
int32_t PreviousPoiResult(ZefModule* /*module*/, ZefPoiDb* db, int32_t kind) {
  PagedSection* p = Pages(db, kind);
  return p != nullptr && p->PreviousResult() ? 1 : 0;
}

// Can serve as the test before reading: a 0 says that there is no first result to read, or no
// section for the kind.
int32_t FirstPoiResult(ZefModule* /*module*/, ZefPoiDb* db, int32_t kind) {
  PagedSection* p = Pages(db, kind);
  return p != nullptr && p->FirstResult() ? 1 : 0;
}

// Works on the section of the given kind only; the positions in other sections stay as they are.
int32_t LastPoiResult(ZefModule* /*module*/, ZefPoiDb* db, int32_t kind) {
  PagedSection* p = Pages(db, kind);
  return p != nullptr && p->LastResult() ? 1 : 0;
}

// Index comes before kind, and both are int32_t, so a swap compiles and asks the wrong section.
// The index is tested by the section, not here.
int32_t MoveToPoiResult(ZefModule* /*module*/, ZefPoiDb* db, int32_t index, int32_t kind) {
  PagedSection* p = Pages(db, kind);
  return p != nullptr && p->MoveToResult(index) ? 1 : 0;
}

// Goes to the database itself and not through Pages, so what an unknown kind means is decided in
// ApplyFilters.
int32_t ApplyPoiFilters(ZefModule* /*module*/, ZefPoiDb* db, int32_t kind) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->ApplyFilters(kind) : 0;
}

// The group entries are browsed in the database itself, not in a paged section, so this slot and
// the four moves below take no kind. Moving here does not touch the position of the search
// results.
int32_t NextGroupEntry(ZefModule* /*module*/, ZefPoiDb* db) {
  PoiDatabase* d = Db(db);
  return d != nullptr && d->NextGroupEntry() ? 1 : 0;
}

int32_t PreviousGroupEntry(ZefModule* /*module*/, ZefPoiDb* db) {
  PoiDatabase* d = Db(db);
  return d != nullptr && d->PreviousGroupEntry() ? 1 : 0;
}

int32_t FirstGroupEntry(ZefModule* /*module*/, ZefPoiDb* db) {
  PoiDatabase* d = Db(db);
  return d != nullptr && d->FirstGroupEntry() ? 1 : 0;
}

int32_t LastGroupEntry(ZefModule* /*module*/, ZefPoiDb* db) {
  PoiDatabase* d = Db(db);
  return d != nullptr && d->LastGroupEntry() ? 1 : 0;
}

// The index is passed on untested; the database's answer decides between 1 and 0.
int32_t MoveToGroupEntry(ZefModule* /*module*/, ZefPoiDb* db, int32_t index) {
  PoiDatabase* d = Db(db);
  return d != nullptr && d->MoveToGroupEntry(index) ? 1 : 0;
}

// One of several release slots: this one calls ReleaseResults, while slots 65, 67 and 68 each name
// a single part, the name, grid and category results. There is no result, so a refused handle goes
// unnoticed.
void ReleasePoiResults(ZefModule* /*module*/, ZefPoiDb* db) {
  if (PoiDatabase* d = Db(db)) d->ReleaseResults();
}

// Slots 65 and 188 share this function: on the POI database it releases the name
// section's results, on the detail database the keyword matcher's.
void ReleaseNameResults(ZefModule* /*module*/, void* db, int32_t /*value*/) {
  if (PoiDatabase* d = Db(static_cast<ZefPoiDb*>(db))) d->ReleaseNameResults();
  else if (auto* detail = ObjectOf<PoiDetailDatabase>(db, ObjectKind::DetailDatabase)) detail->ReleaseMatcher();
}

// Slots 66, 189 and 190 share this function: on the detail database it releases the
// record section's results.
void ReleaseKeywordResults(ZefModule* /*module*/, void* db, int32_t /*value*/) {
  if (auto* d = ObjectOf<PoiDetailDatabase>(db, ObjectKind::DetailDatabase)) d->ReleaseRecordSection();
}

// What the slot calls record results is the grid section, the one to which the online searches
// append their records.
void ReleasePoiRecordResults(ZefModule* /*module*/, ZefPoiDb* db) {
  if (PoiDatabase* d = Db(db)) d->ReleaseGridResults();
}

// Releases the results of the category search; the handle stays open and usable for new searches.
void ReleaseCategoryResults(ZefModule* /*module*/, ZefPoiDb* db) {
  if (PoiDatabase* d = Db(db)) d->ReleaseCategoryResults();
}

// Shares SortResults with the slot below; the true asks for the order by distance. The page size
// goes along with the kind, as in LoadPoiResultPage.
int32_t SortPoiResultsByDistance(ZefModule* /*module*/, ZefPoiDb* db, int32_t kind, int32_t pageSize) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->SortResults(kind, true, pageSize) : 0;
}

// The false asks SortResults for the order by index instead of by distance.
int32_t SortPoiResultsByIndex(ZefModule* /*module*/, ZefPoiDb* db, int32_t kind, int32_t pageSize) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->SortResults(kind, false, pageSize) : 0;
}

// Differs from GetLinkedPoints only in the database method it calls; both fill PoiRecord and have
// no parameter for the room at out, so the caller must provide enough.
int32_t GetLinkedPois(ZefModule* /*module*/, ZefPoiDb* db, PoiRecord* out, int32_t index) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->LinkedPois(out, index) : 0;
}

int32_t GetLinkedPoints(ZefModule* /*module*/, ZefPoiDb* db, PoiRecord* out, int32_t index) {
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->LinkedPoints(out, index) : 0;
}

// The offset is set to 0 first, so a refused handle leaves a defined value. After that the
// database receives the caller's pointer itself, not a local copy.
int32_t GetLinkedPointsOffset(ZefModule* /*module*/, ZefPoiDb* db, uint32_t* offsetOut, int32_t index) {
  SetOut(offsetOut, 0);
  PoiDatabase* d = Db(db);
  return d != nullptr ? d->LinkedPointsOffset(offsetOut, index) : 0;
}

// Db gives null for a null handle or another kind, and deleting null does nothing, so a handle of
// the wrong kind is not freed here. The handle must not be used again afterwards, since the kind
// test reads the object's memory.
void ClosePoiDatabase(ZefModule* /*module*/, ZefPoiDb* db) { delete Db(db); }

// A null or refused database does not stop the opening: Open then gets a null database, exactly as
// from OpenThemeFileAlone. The caller cannot see from the result which of the two happened.
ZefThemeFile* OpenThemeFile(ZefModule* /*module*/, const char16_t* path, ZefPoiDb* db) {
  return ToHandle<ZefThemeFile>(CThemePoiFile::Open(path, Db(db)));
}

// The form without a database, for callers that have none open. The handle is closed with
// CloseThemeFile, like that of OpenThemeFile.
ZefThemeFile* OpenThemeFileAlone(ZefModule* /*module*/, const char16_t* path) {
  return ToHandle<ZefThemeFile>(CThemePoiFile::Open(path, nullptr));
}

// The qualified FromHandle is the theme file's own static function, not the zef::FromHandle that
// returns a plain ZefObject. The theme slots below all take this way to their object.
int32_t FindThemePois(ZefModule* /*module*/, ZefThemeFile* file, const char16_t* keyword) {
  CThemePoiFile* f = CThemePoiFile::FromHandle(file);
  return f != nullptr ? f->Find(keyword) : 0;
}

// The name is emptied before the file is tested, so without a file the caller reads an empty name.
// Only the name is cleared; the other fields of the item keep their contents in that case.
int32_t GetThemePoi(ZefModule* /*module*/, ZefThemeFile* file, ThemePoiItem* out) {
  if (out != nullptr) std::memset(out->name, 0, sizeof(out->name));
  CThemePoiFile* f = CThemePoiFile::FromHandle(file);
  return f != nullptr ? f->GetItem(out) : 0;
}

// All three outputs are handed to ClearDetail before the file is looked up, so the clearing does
// not depend on the handle. The order must stay: after GetDetail it would wipe the answer.
int32_t GetThemePoiDetail(ZefModule* /*module*/, ZefThemeFile* file, ThemePoiDetail* out, int32_t position,
                          uint32_t* sizesOut, uint32_t* offsetsOut) {
  CThemePoiFile::ClearDetail(out, sizesOut, offsetsOut);
  CThemePoiFile* f = CThemePoiFile::FromHandle(file);
  return f != nullptr ? f->GetDetail(out, position, sizesOut, offsetsOut) : 0;
}

// The theme moves return the file's own number unchanged, where the POI result moves turn a
// condition into 1 or 0.
int32_t ThemePoiNext(ZefModule* /*module*/, ZefThemeFile* file) {
  CThemePoiFile* f = CThemePoiFile::FromHandle(file);
  return f != nullptr ? f->Next() : 0;
}

int32_t ThemePoiPrev(ZefModule* /*module*/, ZefThemeFile* file) {
  CThemePoiFile* f = CThemePoiFile::FromHandle(file);
  return f != nullptr ? f->Previous() : 0;
}

int32_t ThemePoiFirst(ZefModule* /*module*/, ZefThemeFile* file) {
  CThemePoiFile* f = CThemePoiFile::FromHandle(file);
  return f != nullptr ? f->First() : 0;
}

int32_t ThemePoiLast(ZefModule* /*module*/, ZefThemeFile* file) {
  CThemePoiFile* f = CThemePoiFile::FromHandle(file);
  return f != nullptr ? f->Last() : 0;
}

// Takes the index alone, without the kind that MoveToPoiResult needs, because a theme file is
// addressed as one object.
int32_t ThemePoiGo(ZefModule* /*module*/, ZefThemeFile* file, int32_t index) {
  CThemePoiFile* f = CThemePoiFile::FromHandle(file);
  return f != nullptr ? f->Go(index) : 0;
}

// Clears results but keeps the file open; FindThemePois or ListAllThemePois can follow on the same
// handle.
void ClearThemeResults(ZefModule* /*module*/, ZefThemeFile* file) {
  if (CThemePoiFile* f = CThemePoiFile::FromHandle(file)) f->Clear();
}

// Needs no keyword, unlike FindThemePois, and returns the file's result as it is.
int32_t ListAllThemePois(ZefModule* /*module*/, ZefThemeFile* file) {
  CThemePoiFile* f = CThemePoiFile::FromHandle(file);
  return f != nullptr ? f->ListAll() : 0;
}

// Like ClosePoiDatabase, this relies on delete ignoring null, so a handle that FromHandle refuses
// has no effect.
void CloseThemeFile(ZefModule* /*module*/, ZefThemeFile* file) { delete CThemePoiFile::FromHandle(file); }

// The length is set to 0 before the file is looked up, so a null result for a missing file comes
// with length 0. The length is a uint16_t and so cannot report more than 65535 bytes. The caller
// owns the block and returns it through FreeThemeData, which uses delete[]; free or a plain delete
// would not match.
uint8_t* ReadThemeData(ZefModule* /*module*/, ZefThemeFile* file, uint16_t* lengthOut) {
  SetOut(lengthOut, 0);
  CThemePoiFile* f = CThemePoiFile::FromHandle(file);
  return f != nullptr ? f->ReadThemeData(lengthOut) : nullptr;
}

// The block came from ReadThemeData; any owner that is not null may give it back.
int32_t FreeThemeData(ZefModule* /*module*/, void* owner, uint8_t* block) {
  if (owner == nullptr || block == nullptr) return 0;
  delete[] block;
  return 1;
}

// There is no early return here: a refused database becomes null and the completion is still
// called, with the history handle passed on untested. The out buffer comes without a length;
// maximum is the only limit given.
int32_t CompleteKeyword(ZefModule* /*module*/, ZefPoiDb* db, ZefHistoryList* history, const char16_t* keyword,
                        int32_t maximum, char16_t* out) {
  return CompleteFromHistoryAndCategories(Db(db), history, keyword, maximum, out);
}

// The MemoSync object is a temporary for this one call and is gone when the statement ends, so
// whatever must last between two runs has to be in the store. Without a store doneFlag is not
// written, and -2000 is the only sign.
int32_t SyncMemos(ZefModule* /*module*/, ZefMemoStore* store, uint32_t sessionNumber, uint8_t* doneFlag) {
  CMemoStore* s = ObjectOf<CMemoStore>(store, ObjectKind::MemoStore);
  return s != nullptr ? MemoSync(s).Run(sessionNumber, doneFlag) : -2000;
}

// Builds its own temporary MemoSync like SyncMemos, but for the single memo with the given id. No
// flag is passed, so the result is all the caller learns.
int32_t UploadMemo(ZefModule* /*module*/, ZefMemoStore* store, uint32_t sessionNumber, uint32_t memoId) {
  CMemoStore* s = ObjectOf<CMemoStore>(store, ObjectKind::MemoStore);
  return s != nullptr ? MemoSync(s).Upload(sessionNumber, memoId) : -2000;
}

}  // namespace

// Module objects point at this one table through ops. The initialisers must follow the member
// order of ZefOps, and a member left out would be a null pointer. The number beside an entry is
// its slot, 0 to 274. Names ending in a number are further slots for a function already listed:
// GetFileVersion fills 5, 111 and 156, so changing it changes all three. The extern declaration in
// ZefSlots.h gives the constant external linkage, which ZefModule.cpp needs to set ops.
const ZefOps kZefOps = {
    .GetVersion = GetVersion,                                      // 0
    .GetDescription = GetDescription,                              // 1
    .Query = Query,                                                // 2
    .Reserved = Reserved,                                          // 3
    .DeleteModule = DeleteModule,                                  // 4
    .GetFileVersion = GetFileVersion,                              // 5
    .GetFileDate = GetFileDate,                                    // 6
    .GetPoiContentFlags = GetPoiContentFlags,                      // 7
    .AttachModules = AttachModules,                                // 8
    .AttachModulesToPoiDatabase = AttachModulesToPoiDatabase,      // 9
    .AttachRemoteAccessToContent = AttachRemoteAccessToContent,    // 10
    .OpenPoiDatabase = OpenPoiDatabase,                            // 11
    .CreatePoiDatabase = CreatePoiDatabase,                        // 12
    .GetCategoryGroupCount = GetCategoryGroupCount,                // 13
    .GetCategoryGroupList = GetCategoryGroupList,                  // 14
    .GetCategoryClassCount = GetCategoryClassCount,                // 15
    .GetCategoryClassList = GetCategoryClassList,                  // 16
    .GetCategoryKindCount = GetCategoryKindCount,                  // 17
    .GetCategoryKindList = GetCategoryKindList,                    // 18
    .GetCategoryByCode = GetCategoryByCode,                        // 19
    .GetGroupTable = GetGroupTable,                                // 20
    .SelectGroup = SelectGroup,                                    // 21
    .GetGroupEntry = GetGroupEntry,                                // 22
    .SelectCategory = SelectCategory,                              // 23
    .SelectCategories = SelectCategories,                          // 24
    .SetAreaFilter = SetAreaFilter,                                // 25
    .SetSpareFilterByte = SetSpareFilterByte,                      // 26
    .ClearAreaFilter = ClearAreaFilter,                            // 27
    .ClearCategoryFilter = ClearCategoryFilter,                    // 28
    .ClearSpareFilterByte = ClearSpareFilterByte,                  // 29
    .SearchPoiAround = SearchPoiAround,                            // 30
    .SearchPoiInRect = SearchPoiInRect,                            // 31
    .IsPoiAreaChanged = IsPoiAreaChanged,                          // 32
    .ResetPoiArea = ResetPoiArea,                                  // 33
    .MatchPoiKeyword = MatchPoiKeyword,                            // 34
    .MatchPoiKeywordFull = MatchPoiKeywordFull,                    // 35
    .SearchPoiNameIncremental = SearchPoiNameIncremental,          // 36
    .SearchPoiName = SearchPoiName,                                // 37
    .SearchPoiByInitials = SearchPoiByInitials,                    // 38
    .SearchPoiNameWords = SearchPoiNameWords,                      // 39
    .SearchPoiFirstWord = SearchPoiFirstWord,                      // 40
    .SearchPoiByKeyword = SearchPoiByKeyword,                      // 41
    .SearchPoiByName = SearchPoiByName,                            // 42
    .SearchPoiOnline = SearchPoiOnline,                            // 43
    .SearchPoiOnlineByName = SearchPoiOnlineByName,                // 44
    .LoadPoiResultPage = LoadPoiResultPage,                        // 45
    .SetSearchCentre = SetSearchCentre,                            // 46
    .ClearSearchCentre = ClearSearchCentre,                        // 47
    .FindCategoryByName = FindCategoryByName,                      // 48
    .SearchPoiByCategory = SearchPoiByCategory,                    // 49
    .SearchPoiByCategoryName = SearchPoiByCategoryName,            // 50
    .FindCategoryCode = FindCategoryCode,                          // 51
    .GetPoiResult = GetPoiResult,                                  // 52
    .NextPoiResult = NextPoiResult,                                // 53
    .PreviousPoiResult = PreviousPoiResult,                        // 54
    .FirstPoiResult = FirstPoiResult,                              // 55
    .LastPoiResult = LastPoiResult,                                // 56
    .MoveToPoiResult = MoveToPoiResult,                            // 57
    .ApplyPoiFilters = ApplyPoiFilters,                            // 58
    .NextGroupEntry = NextGroupEntry,                              // 59
    .PreviousGroupEntry = PreviousGroupEntry,                      // 60
    .FirstGroupEntry = FirstGroupEntry,                            // 61
    .LastGroupEntry = LastGroupEntry,                              // 62
    .MoveToGroupEntry = MoveToGroupEntry,                          // 63
    .ReleasePoiResults = ReleasePoiResults,                        // 64
    .ReleaseNameResults = ReleaseNameResults,                      // 65
    .ReleaseKeywordResults = ReleaseKeywordResults,                // 66
    .ReleasePoiRecordResults = ReleasePoiRecordResults,            // 67
    .ReleaseCategoryResults = ReleaseCategoryResults,              // 68
    .SortPoiResultsByDistance = SortPoiResultsByDistance,          // 69
    .SortPoiResultsByIndex = SortPoiResultsByIndex,                // 70
    .GetLinkedPois = GetLinkedPois,                                // 71
    .GetLinkedPoints = GetLinkedPoints,                            // 72
    .GetLinkedPointsOffset = GetLinkedPointsOffset,                // 73
    .ClosePoiDatabase = ClosePoiDatabase,                          // 74
    .OpenCameraSet = OpenCameraSet,                                // 75
    .AddCameraFile = AddCameraFile,                                // 76
    .DeleteCameraFile = DeleteCameraFile,                          // 77
    .RenameCameraFile = RenameCameraFile,                          // 78
    .AddCamera = AddCamera,                                        // 79
    .DeleteCamera = DeleteCamera,                                  // 80
    .UpdateCamera = UpdateCamera,                                  // 81
    .SaveCameraFile = SaveCameraFile,                              // 82
    .CompactCameraFile = CompactCameraFile,                        // 83
    .CloseCameraSet = CloseCameraSet,                              // 84
    .GetCameraFileVersion = GetCameraFileVersion,                  // 85
    .GetCameraFileDate = GetCameraFileDate,                        // 86
    .GetCameraFileCount = GetCameraFileCount,                      // 87
    .GetCameraFileName = GetCameraFileName,                        // 88
    .ListAllCameras = ListAllCameras,                              // 89
    .ListCamerasByKind = ListCamerasByKind,                        // 90
    .FindCamerasByName = FindCamerasByName,                        // 91
    .ListCamerasOfFile = ListCamerasOfFile,                        // 92
    .FindCamerasAround = FindCamerasAround,                        // 93
    .FindCamerasInRect = FindCamerasInRect,                        // 94
    .GetCameraListCount = GetCameraListCount,                      // 95
    .GetCameraListItem = GetCameraListItem,                        // 96
    .CameraListNext = CameraListNext,                              // 97
    .CameraListPrevious = CameraListPrevious,                      // 98
    .FreeCameraList = FreeCameraList,                              // 99
    .OpenAddressDatabase = OpenAddressDatabase,                    // 100
    .ResetAddressBrowser = ResetAddressBrowser,                    // 101
    .EnterAddressItem = EnterAddressItem,                          // 102
    .FindAddressItemById = FindAddressItemById,                    // 103
    .LeaveAddressLevel = LeaveAddressLevel,                        // 104
    .GetAddressLevel = GetAddressLevel,                            // 105
    .GetAddressItemCount = GetAddressItemCount,                    // 106
    .GetAddressItem = GetAddressItem,                              // 107
    .GetAddressText = GetAddressText,                              // 108
    .GetAddressCode = GetAddressCode,                              // 109
    .CloseAddressDatabase = CloseAddressDatabase,                  // 110
    .GetFileVersion_111 = GetFileVersion,                          // 111
    .GetFileDate_112 = GetFileDate,                                // 112
    .SelectAddressGroup = SelectAddressGroup,                      // 113
    .GetAddressGroupTable = GetAddressGroupTable,                  // 114
    .NextAddressItem = NextAddressItem,                            // 115
    .PreviousAddressItem = PreviousAddressItem,                    // 116
    .FirstAddressItem = FirstAddressItem,                          // 117
    .LastAddressItem = LastAddressItem,                            // 118
    .MoveToAddressItem = MoveToAddressItem,                        // 119
    .OpenRecentList = OpenRecentList,                              // 120
    .AddRecentPlace = AddRecentPlace,                              // 121
    .GetHistoryCount = GetHistoryCount,                            // 122
    .GetRecentItem = GetRecentItem,                                // 123
    .HistoryNext = HistoryNext,                                    // 124
    .HistoryPrev = HistoryPrev,                                    // 125
    .RecentFirst = RecentFirst,                                    // 126
    .HistoryLast = HistoryLast,                                    // 127
    .HistorySetPosition = HistorySetPosition,                      // 128
    .ClearRecentList = ClearRecentList,                            // 129
    .DeleteRecentItem = DeleteRecentItem,                          // 130
    .CloseRecentList = CloseRecentList,                            // 131
    .OpenInputHistory = OpenInputHistory,                          // 132
    .AddInputHistory = AddInputHistory,                            // 133
    .GetHistoryCount_134 = GetHistoryCount,                        // 134
    .GetInputHistoryItem = GetInputHistoryItem,                    // 135
    .HistoryNext_136 = HistoryNext,                                // 136
    .HistoryPrev_137 = HistoryPrev,                                // 137
    .InputHistoryFirst = InputHistoryFirst,                        // 138
    .HistoryLast_139 = HistoryLast,                                // 139
    .HistorySetPosition_140 = HistorySetPosition,                  // 140
    .ClearInputHistory = ClearInputHistory,                        // 141
    .DeleteInputHistoryItem = DeleteInputHistoryItem,              // 142
    .CloseInputHistory = CloseInputHistory,                        // 143
    .OpenPlaceList = OpenPlaceList,                                // 144
    .AddPlaceListItem = AddPlaceListItem,                          // 145
    .GetHistoryCount_146 = GetHistoryCount,                        // 146
    .GetPlaceListItem = GetPlaceListItem,                          // 147
    .HistoryNext_148 = HistoryNext,                                // 148
    .HistoryPrev_149 = HistoryPrev,                                // 149
    .PlaceListFirst = PlaceListFirst,                              // 150
    .HistoryLast_151 = HistoryLast,                                // 151
    .HistorySetPosition_152 = HistorySetPosition,                  // 152
    .ClearPlaceList = ClearPlaceList,                              // 153
    .DeletePlaceListItem = DeletePlaceListItem,                    // 154
    .ClosePlaceList = ClosePlaceList,                              // 155
    .GetFileVersion_156 = GetFileVersion,                          // 156
    .GetFileDate_157 = GetFileDate,                                // 157
    .OpenPoiDetailDatabase = OpenPoiDetailDatabase,                // 158
    .GetDetailCategoryGroupCount = GetDetailCategoryGroupCount,    // 159
    .GetDetailCategoryGroupList = GetDetailCategoryGroupList,      // 160
    .GetDetailCategoryClassCount = GetDetailCategoryClassCount,    // 161
    .GetDetailCategoryClassList = GetDetailCategoryClassList,      // 162
    .GetDetailCategoryKindCount = GetDetailCategoryKindCount,      // 163
    .GetDetailCategoryKindList = GetDetailCategoryKindList,        // 164
    .GetDetailCategoryByCode = GetDetailCategoryByCode,            // 165
    .SelectDetailCategory = SelectDetailCategory,                  // 166
    .SetDetailAreaFilter = SetDetailAreaFilter,                    // 167
    .ClearDetailAreaFilter = ClearDetailAreaFilter,                // 168
    .ClearDetailCategoryFilter = ClearDetailCategoryFilter,        // 169
    .SearchDetailAround = SearchDetailAround,                      // 170
    .SearchDetailInRect = SearchDetailInRect,                      // 171
    .IsDetailAreaChanged = IsDetailAreaChanged,                    // 172
    .ResetDetailArea = ResetDetailArea,                            // 173
    .MatchDetailKeyword = MatchDetailKeyword,                      // 174
    .MatchDetailKeywordFull = MatchDetailKeywordFull,              // 175
    .SearchDetailNameIncremental = SearchDetailNameIncremental,    // 176
    .SearchDetailByInitials = SearchDetailByInitials,              // 177
    .SearchDetailByCategory = SearchDetailByCategory,              // 178
    .GetDetailResult = GetDetailResult,                            // 179
    .GetDetailText = GetDetailText,                                // 180
    .NextDetailResult = NextDetailResult,                          // 181
    .PreviousDetailResult = PreviousDetailResult,                  // 182
    .FirstDetailResult = FirstDetailResult,                        // 183
    .LastDetailResult = LastDetailResult,                          // 184
    .MoveToDetailResult = MoveToDetailResult,                      // 185
    .ApplyDetailFilters = ApplyDetailFilters,                      // 186
    .ReleaseDetailResults = ReleaseDetailResults,                  // 187
    .ReleaseNameResults_188 = ReleaseNameResults,                  // 188
    .ReleaseKeywordResults_189 = ReleaseKeywordResults,            // 189
    .ReleaseKeywordResults_190 = ReleaseKeywordResults,            // 190
    .ReleaseDetailCategoryResults = ReleaseDetailCategoryResults,  // 191
    .SortDetailResultsByDistance = SortDetailResultsByDistance,    // 192
    .SortDetailResultsByIndex = SortDetailResultsByIndex,          // 193
    .ClosePoiDetailDatabase = ClosePoiDetailDatabase,              // 194
    .SearchAddressPrefix = SearchAddressPrefix,                    // 195
    .SearchAddress = SearchAddress,                                // 196
    .SearchAddressNamePrefix = SearchAddressNamePrefix,            // 197
    .SearchAddressByName = SearchAddressByName,                    // 198
    .GetAddressSearchHit = GetAddressSearchHit,                    // 199
    .NextAddressItem_200 = NextAddressItem,                        // 200
    .PreviousAddressItem_201 = PreviousAddressItem,                // 201
    .FirstAddressItem_202 = FirstAddressItem,                      // 202
    .LastAddressItem_203 = LastAddressItem,                        // 203
    .MoveToAddressItem_204 = MoveToAddressItem,                    // 204
    .OpenThemeFile = OpenThemeFile,                                // 205
    .OpenThemeFileAlone = OpenThemeFileAlone,                      // 206
    .FindThemePois = FindThemePois,                                // 207
    .GetThemePoi = GetThemePoi,                                    // 208
    .GetThemePoiDetail = GetThemePoiDetail,                        // 209
    .ThemePoiNext = ThemePoiNext,                                  // 210
    .ThemePoiPrev = ThemePoiPrev,                                  // 211
    .ThemePoiFirst = ThemePoiFirst,                                // 212
    .ThemePoiLast = ThemePoiLast,                                  // 213
    .ThemePoiGo = ThemePoiGo,                                      // 214
    .ClearThemeResults = ClearThemeResults,                        // 215
    .ListAllThemePois = ListAllThemePois,                          // 216
    .CloseThemeFile = CloseThemeFile,                              // 217
    .GetThemeHeaderSize = GetThemeHeaderSize,                      // 218
    .ReadThemeData = ReadThemeData,                                // 219
    .FreeThemeData = FreeThemeData,                                // 220
    .CompleteKeyword = CompleteKeyword,                            // 221
    .OpenMemoStore = OpenMemoStore,                                // 222
    .CloseMemoStore = CloseMemoStore,                              // 223
    .AddMemo = AddMemo,                                            // 224
    .UpdateMemo = UpdateMemo,                                      // 225
    .DeleteMemo = DeleteMemo,                                      // 226
    .DownloadMemo = DownloadMemo,                                  // 227
    .FetchMemoSummary = FetchMemoSummary,                          // 228
    .ReadMemo = ReadMemo,                                          // 229
    .ReadMemoSummary = ReadMemoSummary,                            // 230
    .SendMemoText = SendMemoText,                                  // 231
    .SendMemoCommand = SendMemoCommand,                            // 232
    .MemoViewFirst = MemoViewFirst,                                // 233
    .MemoViewNext = MemoViewNext,                                  // 234
    .MemoViewPrev = MemoViewPrev,                                  // 235
    .MemoViewGo = MemoViewGo,                                      // 236
    .MemoViewLast = MemoViewLast,                                  // 237
    .GetMemoViewItem = GetMemoViewItem,                            // 238
    .BuildMemoView = BuildMemoView,                                // 239
    .ServerMemoListFirst = ServerMemoListFirst,                    // 240
    .ServerMemoListNext = ServerMemoListNext,                      // 241
    .ServerMemoListPrev = ServerMemoListPrev,                      // 242
    .ServerMemoListGo = ServerMemoListGo,                          // 243
    .ServerMemoListLast = ServerMemoListLast,                      // 244
    .GetServerMemoListItem = GetServerMemoListItem,                // 245
    .RequestUserMemos = RequestUserMemos,                          // 246
    .RequestMoreUserMemos = RequestMoreUserMemos,                  // 247
    .CommentListFirst = CommentListFirst,                          // 248
    .CommentListNext = CommentListNext,                            // 249
    .CommentListPrev = CommentListPrev,                            // 250
    .CommentListGo = CommentListGo,                                // 251
    .CommentListLast = CommentListLast,                            // 252
    .GetComment = GetComment,                                      // 253
    .RequestComments = RequestComments,                            // 254
    .SortMemoList = SortMemoList,                                  // 255
    .SyncMemos = SyncMemos,                                        // 256
    .UploadMemo = UploadMemo,                                      // 257
    .RequestMapMemos = RequestMapMemos,                            // 258
    .RequestMoreMapMemos = RequestMoreMapMemos,                    // 259
    .SearchServerMemos = SearchServerMemos,                        // 260
    .SearchMoreServerMemos = SearchMoreServerMemos,                // 261
    .CreateFriendClient = CreateFriendClient,                      // 262
    .DestroyFriendClient = DestroyFriendClient,                    // 263
    .RequestUserProfile = RequestUserProfile,                      // 264
    .RequestUserSummary = RequestUserSummary,                      // 265
    .RequestUserDetail = RequestUserDetail,                        // 266
    .FriendListFirst = FriendListFirst,                            // 267
    .FriendListNext = FriendListNext,                              // 268
    .FriendListPrev = FriendListPrev,                              // 269
    .FriendListGo = FriendListGo,                                  // 270
    .FriendListLast = FriendListLast,                              // 271
    .GetFriendListItem = GetFriendListItem,                        // 272
    .RequestFriends = RequestFriends,                              // 273
    .SortFriendList = SortFriendList,                              // 274
};

}  // namespace zef
