// The POI detail database: its categories, filters, searches and results.
#include "search/PoiDetailDatabase.h"
#include "search/ZefObject.h"
#include "search/ZefSlots.h"

namespace zef {

namespace {

// Asks ObjectOf for an object of the kind DetailDatabase. Apart from the open call, the functions
// below all go through here and test the pointer for null before using it.
PoiDetailDatabase* Detail(ZefDetailDb* handle) {
  return ObjectOf<PoiDetailDatabase>(handle, ObjectKind::DetailDatabase);
}

}  // namespace

// The database lives until ClosePoiDetailDatabase deletes it, and filters and results are reached
// through this one object.
ZefDetailDb* OpenPoiDetailDatabase(ZefModule* /*module*/, const char16_t* path) {
  return ToHandle<ZefDetailDb>(PoiDetailDatabase::Open(path));
}

// Call this before GetDetailCategoryGroupList to size its buffer, because the list call is given
// no capacity.
int32_t GetDetailCategoryGroupCount(ZefModule* /*module*/, ZefDetailDb* db) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->GroupCount() : 0;
}

// Returns nothing, so a bad handle shows only in that out keeps its old content.
void GetDetailCategoryGroupList(ZefModule* /*module*/, ZefDetailDb* db, CategoryRecord* out) {
  if (PoiDetailDatabase* d = Detail(db)) d->GroupList(out);
}

// The count belongs to one code. Pass the same code to GetDetailCategoryClassList, or the buffer
// may not fit the list.
int32_t GetDetailCategoryClassCount(ZefModule* /*module*/, ZefDetailDb* db, int32_t code) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->ClassCount(code) : 0;
}

void GetDetailCategoryClassList(ZefModule* /*module*/, ZefDetailDb* db, CategoryRecord* out, int32_t code) {
  if (PoiDetailDatabase* d = Detail(db)) d->ClassList(out, code);
}

int32_t GetDetailCategoryKindCount(ZefModule* /*module*/, ZefDetailDb* db, int32_t code) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->KindCount(code) : 0;
}

// Here out comes before code, while the matching count call takes code alone. The buffer is sized
// with GetDetailCategoryKindCount.
void GetDetailCategoryKindList(ZefModule* /*module*/, ZefDetailDb* db, CategoryRecord* out, int32_t code) {
  if (PoiDetailDatabase* d = Detail(db)) d->KindList(out, code);
}

// The null test comes first, so CategoryByCode runs only on a real database. Its outcome is
// reduced to 1 or 0.
int32_t GetDetailCategoryByCode(ZefModule* /*module*/, ZefDetailDb* db, CategoryRecord* out, int32_t code) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr && d->CategoryByCode(code, out) ? 1 : 0;
}

// The choice is handed to the database object and nothing is reported back, so a call with a bad
// handle has no effect and no sign of it.
void SelectDetailCategory(ZefModule* /*module*/, ZefDetailDb* db, int32_t code) {
  if (PoiDetailDatabase* d = Detail(db)) d->SelectCategory(code);
}

void SetDetailAreaFilter(ZefModule* /*module*/, ZefDetailDb* db, int32_t areaCode) {
  if (PoiDetailDatabase* d = Detail(db)) d->SetAreaFilter(areaCode);
}

// Clears the area filter alone; the category filter has its own call below.
void ClearDetailAreaFilter(ZefModule* /*module*/, ZefDetailDb* db) {
  if (PoiDetailDatabase* d = Detail(db)) d->ClearAreaFilter();
}

void ClearDetailCategoryFilter(ZefModule* /*module*/, ZefDetailDb* db) {
  if (PoiDetailDatabase* d = Detail(db)) d->ClearCategoryFilter();
}

int32_t SearchDetailAround(ZefModule* /*module*/, ZefDetailDb* db, int32_t x, int32_t y, int32_t radius,
                           int32_t radiusFlag, int32_t sortFlag, int32_t mode) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->SearchAround(x, y, radius, radiusFlag, sortFlag, mode) : 0;
}

// The order is right, top, left, bottom, and it is kept as it stands down to SearchInRect. Four
// plain integers give the compiler no way to catch a swap.
int32_t SearchDetailInRect(ZefModule* /*module*/, ZefDetailDb* db, int32_t right, int32_t top, int32_t left,
                           int32_t bottom) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->SearchInRect(right, top, left, bottom) : 0;
}

// Takes the edges in the same order as SearchDetailInRect. A result of 0 also comes back when
// there is no database.
int32_t IsDetailAreaChanged(ZefModule* /*module*/, ZefDetailDb* db, int32_t right, int32_t top, int32_t left,
                            int32_t bottom) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->AreaChanged(right, top, left, bottom) : 0;
}

int32_t ResetDetailArea(ZefModule* /*module*/, ZefDetailDb* db) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->ResetArea() : 0;
}

// Without a database tagOut and followOut are left untouched, so read them only after checking the
// result. Their sizes are not passed, so the caller has to know how much room they need.
int32_t MatchDetailKeyword(ZefModule* /*module*/, ZefDetailDb* db, int32_t mode, const uint8_t* keySymbols,
                           uint8_t* tagOut, uint8_t* followOut) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->MatchKeyword(mode, keySymbols, tagOut, followOut) : 0;
}

int32_t MatchDetailKeywordFull(ZefModule* /*module*/, ZefDetailDb* db, int32_t mode, const uint8_t* keySymbols) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->MatchKeywordFull(mode, keySymbols) : 0;
}

int32_t SearchDetailNameIncremental(ZefModule* /*module*/, ZefDetailDb* db, int32_t mode, const char16_t* keyword) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->SearchNameIncremental(mode, keyword) : 0;
}

int32_t SearchDetailByInitials(ZefModule* /*module*/, ZefDetailDb* db, int32_t mode, const char16_t* keyword) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->SearchByInitials(mode, keyword) : 0;
}

// Code and area go in as arguments of this one search, without a call to SelectCategory or
// SetAreaFilter.
int32_t SearchDetailByCategory(ZefModule* /*module*/, ZefDetailDb* db, int32_t code, int32_t areaCode) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->SearchByCategory(code, areaCode) : 0;
}

int32_t GetDetailResult(ZefModule* /*module*/, ZefDetailDb* db, PoiRecord* out, int32_t kind) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->ReadResult(out, kind) : 0;
}

// Both extras are untyped here but are handed on as uint32_t pointers, so they must point to
// memory laid out and aligned for uint32_t. The byOffset value travels with positionOrOffset,
// which carries either meaning.
int32_t GetDetailText(ZefModule* /*module*/, ZefDetailDb* db, DetailRecord* out, int32_t positionOrOffset,
                      void* extras1, void* extras2, int32_t byOffset) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->DetailText(out, positionOrOffset, static_cast<uint32_t*>(extras1),
                                      static_cast<uint32_t*>(extras2), byOffset)
                      : 0;
}

// Two things can be null: the database and the result list that ResultsOf picks for kind. The move
// is tried only when both exist, and 1 means that it succeeded. The four moves below follow the
// same pattern.
int32_t NextDetailResult(ZefModule* /*module*/, ZefDetailDb* db, int32_t kind) {
  PoiDetailDatabase* d = Detail(db);
  DetailResults* r = d != nullptr ? d->ResultsOf(kind) : nullptr;
  return r != nullptr && r->Next() ? 1 : 0;
}

int32_t PreviousDetailResult(ZefModule* /*module*/, ZefDetailDb* db, int32_t kind) {
  PoiDetailDatabase* d = Detail(db);
  DetailResults* r = d != nullptr ? d->ResultsOf(kind) : nullptr;
  return r != nullptr && r->Previous() ? 1 : 0;
}

int32_t FirstDetailResult(ZefModule* /*module*/, ZefDetailDb* db, int32_t kind) {
  PoiDetailDatabase* d = Detail(db);
  DetailResults* r = d != nullptr ? d->ResultsOf(kind) : nullptr;
  return r != nullptr && r->First() ? 1 : 0;
}

int32_t LastDetailResult(ZefModule* /*module*/, ZefDetailDb* db, int32_t kind) {
  PoiDetailDatabase* d = Detail(db);
  DetailResults* r = d != nullptr ? d->ResultsOf(kind) : nullptr;
  return r != nullptr && r->Last() ? 1 : 0;
}

// Index comes first and kind second. The index is not checked here; MoveTo decides and its refusal
// becomes 0.
int32_t MoveToDetailResult(ZefModule* /*module*/, ZefDetailDb* db, int32_t index, int32_t kind) {
  PoiDetailDatabase* d = Detail(db);
  DetailResults* r = d != nullptr ? d->ResultsOf(kind) : nullptr;
  return r != nullptr && r->MoveTo(index) ? 1 : 0;
}

int32_t ApplyDetailFilters(ZefModule* /*module*/, ZefDetailDb* db, int32_t kind) {
  PoiDetailDatabase* d = Detail(db);
  return d != nullptr ? d->ApplyFilters(kind) : 0;
}

// The last argument is ignored, so its value can't limit what is released.
// ReleaseDetailCategoryResults is the narrower call.
void ReleaseDetailResults(ZefModule* /*module*/, ZefDetailDb* db, int32_t /*value*/) {
  if (PoiDetailDatabase* d = Detail(db)) d->ReleaseAll();
}

void ReleaseDetailCategoryResults(ZefModule* /*module*/, ZefDetailDb* db, int32_t /*value*/) {
  if (PoiDetailDatabase* d = Detail(db)) d->ReleaseCategorySection();
}

// The flag passed to SortRecordHits picks the order: true here for distance, false in the next
// function for index. There is no kind argument, so the caller can't choose another result list.
void SortDetailResultsByDistance(ZefModule* /*module*/, ZefDetailDb* db) {
  if (PoiDetailDatabase* d = Detail(db)) d->SortRecordHits(true);
}

void SortDetailResultsByIndex(ZefModule* /*module*/, ZefDetailDb* db) {
  if (PoiDetailDatabase* d = Detail(db)) d->SortRecordHits(false);
}

// Deleting null does nothing, so a handle without an object is harmless. After a real close the
// handle must not be used again.
void ClosePoiDetailDatabase(ZefModule* /*module*/, ZefDetailDb* db) { delete Detail(db); }

}  // namespace zef
