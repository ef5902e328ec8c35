// The history lists: the recent places, the input history and the place list.
#include "content/HistoryList.h"
#include "search/ZefObject.h"
#include "search/ZefSlots.h"

namespace zef {

// Three list classes share the handle type ZefHistoryList, so the compiler can't tell a recent
// list from an input history or a place list. Functions that go through Of are written for one
// class, those that go through FromAny for their common base.
ZefHistoryList* OpenRecentList(ZefModule* /*module*/, const char16_t* path) {
  return ToHandle<ZefHistoryList>(CRecentList::Open(path));
}

int32_t AddRecentPlace(ZefModule* /*module*/, ZefHistoryList* list, const char16_t* phone, int32_t x, int32_t y,
                       int32_t categoryCode, int32_t areaCode, int32_t kind, const char16_t* name) {
  CRecentList* l = CRecentList::Of(list);
  return l != nullptr ? l->Add(phone, x, y, categoryCode, areaCode, kind, name) : 0;
}

// Goes through FromAny, so one count function serves the three kinds of list.
int32_t GetHistoryCount(ZefModule* /*module*/, ZefHistoryList* list) {
  CHistoryList* l = CHistoryList::FromAny(list);
  return l != nullptr ? l->count() : 0;
}

// Takes no position: the item is chosen by the list's own position, which the move functions
// change.
int32_t GetRecentItem(ZefModule* /*module*/, ZefHistoryList* list, PoiRecord* out) {
  CRecentList* l = CRecentList::Of(list);
  return l != nullptr ? l->GetItem(out) : 0;
}

int32_t HistoryNext(ZefModule* /*module*/, ZefHistoryList* list) {
  CHistoryList* l = CHistoryList::FromAny(list);
  return l != nullptr ? l->Next() : 0;
}

int32_t HistoryPrev(ZefModule* /*module*/, ZefHistoryList* list) {
  CHistoryList* l = CHistoryList::FromAny(list);
  return l != nullptr ? l->Prev() : 0;
}

// Moving to the first item is done per class, with InputHistoryFirst and PlaceListFirst as the
// counterparts, whereas moving to the last goes through the common base.
int32_t RecentFirst(ZefModule* /*module*/, ZefHistoryList* list) {
  CRecentList* l = CRecentList::Of(list);
  return l != nullptr ? l->First() : 0;
}

int32_t HistoryLast(ZefModule* /*module*/, ZefHistoryList* list) {
  CHistoryList* l = CHistoryList::FromAny(list);
  return l != nullptr ? l->Last() : 0;
}

// Position is unsigned here but signed in the delete functions. A negative value passed in would
// arrive as a very large position, and the range check is left to SetPosition.
int32_t HistorySetPosition(ZefModule* /*module*/, ZefHistoryList* list, uint32_t position) {
  CHistoryList* l = CHistoryList::FromAny(list);
  return l != nullptr ? l->SetPosition(position) : 0;
}

int32_t ClearRecentList(ZefModule* /*module*/, ZefHistoryList* list) {
  CRecentList* l = CRecentList::Of(list);
  return l != nullptr ? l->Clear() : 0;
}

// Deletes by the position given and not by the list's current one.
int32_t DeleteRecentItem(ZefModule* /*module*/, ZefHistoryList* list, int32_t position) {
  CRecentList* l = CRecentList::Of(list);
  return l != nullptr ? l->Delete(position) : 0;
}

// Deletes through the concrete class, so a list has to be closed by the function that matches the
// one that opened it.
void CloseRecentList(ZefModule* /*module*/, ZefHistoryList* list) { delete CRecentList::Of(list); }

ZefHistoryList* OpenInputHistory(ZefModule* /*module*/, const char16_t* path) {
  return ToHandle<ZefHistoryList>(CInputHistory::Open(path));
}

int32_t AddInputHistory(ZefModule* /*module*/, ZefHistoryList* list, int32_t kind, const uint8_t* block,
                        const char16_t* keyword) {
  CInputHistory* l = CInputHistory::Of(list);
  return l != nullptr ? l->Add(kind, block, keyword) : 0;
}

// Fills an InputHistoryEntry, while the recent and place lists fill a PoiRecord. The out pointer
// must match the kind of list.
int32_t GetInputHistoryItem(ZefModule* /*module*/, ZefHistoryList* list, InputHistoryEntry* out) {
  CInputHistory* l = CInputHistory::Of(list);
  return l != nullptr ? l->GetItem(out) : 0;
}

int32_t InputHistoryFirst(ZefModule* /*module*/, ZefHistoryList* list) {
  CInputHistory* l = CInputHistory::Of(list);
  return l != nullptr ? l->First() : 0;
}

int32_t ClearInputHistory(ZefModule* /*module*/, ZefHistoryList* list) {
  CInputHistory* l = CInputHistory::Of(list);
  return l != nullptr ? l->Clear() : 0;
}

int32_t DeleteInputHistoryItem(ZefModule* /*module*/, ZefHistoryList* list, int32_t position) {
  CInputHistory* l = CInputHistory::Of(list);
  return l != nullptr ? l->Delete(position) : 0;
}

void CloseInputHistory(ZefModule* /*module*/, ZefHistoryList* list) { delete CInputHistory::Of(list); }

ZefHistoryList* OpenPlaceList(ZefModule* /*module*/, const char16_t* path) {
  return ToHandle<ZefHistoryList>(CPlaceList::Open(path));
}

int32_t AddPlaceListItem(ZefModule* /*module*/, ZefHistoryList* list, int32_t v1, int32_t v2, int32_t v3, int32_t v4,
                         int32_t v5, const char16_t* name, int32_t kind) {
  CPlaceList* l = CPlaceList::Of(list);
  // Gathers the five numbers in the order given, because Add takes them as one array. The array
  // ends with this call, so its address must not be kept.
  const int32_t values[5] = {v1, v2, v3, v4, v5};
  return l != nullptr ? l->Add(values, name, kind) : 0;
}

int32_t GetPlaceListItem(ZefModule* /*module*/, ZefHistoryList* list, PoiRecord* out) {
  CPlaceList* l = CPlaceList::Of(list);
  return l != nullptr ? l->GetItem(out) : 0;
}

int32_t PlaceListFirst(ZefModule* /*module*/, ZefHistoryList* list) {
  CPlaceList* l = CPlaceList::Of(list);
  return l != nullptr ? l->First() : 0;
}

int32_t ClearPlaceList(ZefModule* /*module*/, ZefHistoryList* list) {
  CPlaceList* l = CPlaceList::Of(list);
  return l != nullptr ? l->Clear() : 0;
}

int32_t DeletePlaceListItem(ZefModule* /*module*/, ZefHistoryList* list, int32_t position) {
  CPlaceList* l = CPlaceList::Of(list);
  return l != nullptr ? l->Delete(position) : 0;
}

// As with the other two lists, deleting null does nothing and the handle is dead afterwards.
void ClosePlaceList(ZefModule* /*module*/, ZefHistoryList* list) { delete CPlaceList::Of(list); }

}  // namespace zef
