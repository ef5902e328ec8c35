// The address database: browsing its levels and searching its names.
#include "search/AddressDatabase.h"
#include "search/ZefObject.h"
#include "search/ZefSlots.h"

namespace zef {

namespace {

// Flat functions over an AddressDatabase object, so that callers hold only an opaque handle.
// OpenAddressDatabase produces the handle, the browsing, text and search functions take it back,
// and CloseAddressDatabase ends its life. Each call turns the handle into an object pointer here,
// tests it for null, and then forwards its arguments to one method. The level, position and search
// state stay in the object, so calls on one handle build on each other. The module argument is
// ignored throughout.
AddressDatabase* Adb(ZefAddressDb* handle) { return ObjectOf<AddressDatabase>(handle, ObjectKind::AddressDatabase); }

}  // namespace

ZefAddressDb* OpenAddressDatabase(ZefModule* /*module*/, const char16_t* path) {
  return ToHandle<ZefAddressDb>(AddressDatabase::Open(path));
}

void ResetAddressBrowser(ZefModule* /*module*/, ZefAddressDb* db) {
  if (AddressDatabase* d = Adb(db)) d->ResetBrowser();
}

int32_t EnterAddressItem(ZefModule* /*module*/, ZefAddressDb* db, int32_t position) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->EnterItem(position) : 0;
}

int32_t FindAddressItemById(ZefModule* /*module*/, ZefAddressDb* db, int32_t itemId) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->FindItemById(itemId) : 0;
}

int32_t LeaveAddressLevel(ZefModule* /*module*/, ZefAddressDb* db) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->LeaveLevel() : 0;
}

// A null lookup gives 255 here, not the 0 its neighbours use, so callers must test for 255 before
// treating the result as a level.
int32_t GetAddressLevel(ZefModule* /*module*/, ZefAddressDb* db) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->level() : 255;
}

int32_t GetAddressItemCount(ZefModule* /*module*/, ZefAddressDb* db) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->ItemCount() : 0;
}

// With no database behind the handle, this returns 0 and leaves out unwritten, so check the result
// before reading the item.
int32_t GetAddressItem(ZefModule* /*module*/, ZefAddressDb* db, AddressItem* out) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->GetItem(out) : 0;
}

// The cast keeps the bit pattern of value: -1 reaches GetText as 4294967295.
int32_t GetAddressText(ZefModule* /*module*/, ZefAddressDb* db, AddressText* out, int32_t value, int32_t mode) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->GetText(out, static_cast<uint32_t>(value), mode) : 0;
}

uint32_t GetAddressCode(ZefModule* /*module*/, ZefAddressDb* db) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->PathCode() : 0;
}

// Deleting a null pointer does nothing, so no test is needed here. After a real delete the handle
// refers to a destroyed object and must not be passed to any function again.
void CloseAddressDatabase(ZefModule* /*module*/, ZefAddressDb* db) { delete Adb(db); }

// Returns nothing, so a caller cannot tell a null lookup, where no group is selected, from a call
// that was forwarded.
void SelectAddressGroup(ZefModule* /*module*/, ZefAddressDb* db, int32_t group) {
  if (AddressDatabase* d = Adb(db)) d->SelectGroup(group);
}

const AddressGroupTable* GetAddressGroupTable(ZefModule* /*module*/, ZefAddressDb* db) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->GroupTable() : nullptr;
}

int32_t NextAddressItem(ZefModule* /*module*/, ZefAddressDb* db) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->Next() : 0;
}

int32_t PreviousAddressItem(ZefModule* /*module*/, ZefAddressDb* db) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->Previous() : 0;
}

int32_t FirstAddressItem(ZefModule* /*module*/, ZefAddressDb* db) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->First() : 0;
}

int32_t LastAddressItem(ZefModule* /*module*/, ZefAddressDb* db) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->Last() : 0;
}

int32_t MoveToAddressItem(ZefModule* /*module*/, ZefAddressDb* db, int32_t index) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->MoveTo(index) : 0;
}

int32_t SearchAddressPrefix(ZefModule* /*module*/, ZefAddressDb* db, const char16_t* keyword) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->SearchPrefix(keyword) : 0;
}

int32_t SearchAddress(ZefModule* /*module*/, ZefAddressDb* db, const char16_t* keyword, int32_t mode) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->Search(keyword, mode) : 0;
}

// The keyword is passed on as char text with no conversion here, unlike the char16_t keyword of
// SearchAddressPrefix.
int32_t SearchAddressNamePrefix(ZefModule* /*module*/, ZefAddressDb* db, const char* keyword) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->SearchNamePrefix(keyword) : 0;
}

int32_t SearchAddressByName(ZefModule* /*module*/, ZefAddressDb* db, const char* keyword) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->SearchByName(keyword) : 0;
}

int32_t GetAddressSearchHit(ZefModule* /*module*/, ZefAddressDb* db, AddressHit* out) {
  AddressDatabase* d = Adb(db);
  return d != nullptr ? d->GetHit(out) : 0;
}

}  // namespace zef
