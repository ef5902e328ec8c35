// The camera files of a folder and the camera lists made from them.
#include "content/CameraFile.h"
#include "content/CameraSet.h"
#include "search/ZefObject.h"
#include "search/ZefSlots.h"

namespace zef {

// The set made here stays alive until CloseCameraSet deletes it. The module argument is unused
// here, as in the other functions of this file.
ZefCameraSet* OpenCameraSet(ZefModule* /*module*/, const char16_t* folder) {
  return ToHandle<ZefCameraSet>(CCameraSet::Open(folder));
}

// CameraSetOf turns the handle back into the object, and a null object ends the call with 0. The
// result of AddFile is passed on unchanged, so a caller who gets 0 can't tell a bad handle from a
// 0 that AddFile itself returned.
int32_t AddCameraFile(ZefModule* /*module*/, ZefCameraSet* set, const char16_t* fileName) {
  CCameraSet* s = CameraSetOf(set);
  return s != nullptr ? s->AddFile(fileName) : 0;
}

int32_t DeleteCameraFile(ZefModule* /*module*/, ZefCameraSet* set, const char16_t* fileName) {
  CCameraSet* s = CameraSetOf(set);
  return s != nullptr ? s->DeleteFile(fileName) : 0;
}

// The old name comes before the new one. Both are plain text pointers, so the compiler would not
// notice a swap.
int32_t RenameCameraFile(ZefModule* /*module*/, ZefCameraSet* set, const char16_t* oldName, const char16_t* newName) {
  CCameraSet* s = CameraSetOf(set);
  return s != nullptr ? s->RenameFile(oldName, newName) : 0;
}

// The two values after the position are not used.
int32_t AddCamera(ZefModule* /*module*/, ZefCameraSet* set, const char16_t* fileName, const char16_t* cameraName,
                  const char16_t* cameraText, int32_t kind, int32_t second, int32_t x, int32_t y, int32_t /*v5*/,
                  int32_t /*v6*/) {
  // Two lookups must succeed: the handle must give a set, and the set must already know the file.
  // A camera is never added to a file that Find doesn't return; the call ends with 0 instead.
  CCameraSet* s = CameraSetOf(set);
  CCameraFile* file = s != nullptr ? s->Find(fileName) : nullptr;
  if (file == nullptr) return 0;
  CameraValues values;
  values.name = cameraName;
  values.text = cameraText;
  // Kind and second are cut to their low 8 bits, so 256 becomes 0 and 257 becomes 1. Callers must
  // stay within 0 to 255 to get back what they passed.
  values.kind = static_cast<uint8_t>(kind);
  values.second = static_cast<uint8_t>(second);
  values.x = x;
  values.y = y;
  return file->Add(values);
}

// The id arrives signed and is converted to unsigned, so -1 would be looked up as 4294967295.
// UpdateCamera takes the same id as unsigned from the start.
int32_t DeleteCamera(ZefModule* /*module*/, ZefCameraSet* set, const char16_t* fileName, int32_t recordId) {
  CCameraSet* s = CameraSetOf(set);
  CCameraFile* file = s != nullptr ? s->Find(fileName) : nullptr;
  return file != nullptr ? file->Delete(static_cast<uint32_t>(recordId)) : 0;
}

int32_t UpdateCamera(ZefModule* /*module*/, ZefCameraSet* set, const char16_t* fileName, uint32_t recordId,
                     const char16_t* name, const char16_t* text, int32_t kind, int32_t second, int32_t x, int32_t y,
                     uint32_t dataSize, const void* data) {
  // Fills the same fields as AddCamera and also passes dataSize and data, which belong together:
  // dataSize has to describe the memory that data points to.
  CCameraSet* s = CameraSetOf(set);
  CCameraFile* file = s != nullptr ? s->Find(fileName) : nullptr;
  if (file == nullptr) return 0;
  CameraValues values;
  values.name = name;
  values.text = text;
  values.kind = static_cast<uint8_t>(kind);
  values.second = static_cast<uint8_t>(second);
  values.x = x;
  values.y = y;
  values.dataSize = dataSize;
  values.data = data;
  return file->Update(recordId, values);
}

// No other function here calls Save, so saving is a separate step for the caller.
int32_t SaveCameraFile(ZefModule* /*module*/, ZefCameraSet* set, const char16_t* fileName) {
  CCameraSet* s = CameraSetOf(set);
  CCameraFile* file = s != nullptr ? s->Find(fileName) : nullptr;
  return file != nullptr ? file->Save() : 0;
}

int32_t CompactCameraFile(ZefModule* /*module*/, ZefCameraSet* set, const char16_t* fileName) {
  CCameraSet* s = CameraSetOf(set);
  CCameraFile* file = s != nullptr ? s->Find(fileName) : nullptr;
  return file != nullptr ? file->Compact() : 0;
}

// A null object is harmless because delete ignores null. The handle must not be used again after
// this call.
void CloseCameraSet(ZefModule* /*module*/, ZefCameraSet* set) { delete CameraSetOf(set); }

// A missing set or file also gives 0, so 0 does not prove that the file holds version 0.
uint32_t GetCameraFileVersion(ZefModule* /*module*/, ZefCameraSet* set, const char16_t* fileName) {
  CCameraSet* s = CameraSetOf(set);
  CCameraFile* file = s != nullptr ? s->Find(fileName) : nullptr;
  return file != nullptr ? file->GetVersion() : 0;
}

uint32_t GetCameraFileDate(ZefModule* /*module*/, ZefCameraSet* set, const char16_t* fileName) {
  CCameraSet* s = CameraSetOf(set);
  CCameraFile* file = s != nullptr ? s->Find(fileName) : nullptr;
  return file != nullptr ? file->GetDate() : 0;
}

int32_t GetCameraFileCount(ZefModule* /*module*/, ZefCameraSet* set) {
  CCameraSet* s = CameraSetOf(set);
  return s != nullptr ? s->FileCount() : 0;
}

// The size of nameOut is not passed, so the caller must provide enough room for the name. The
// index goes to FileName unchecked.
int32_t GetCameraFileName(ZefModule* /*module*/, ZefCameraSet* set, int32_t index, char16_t* nameOut) {
  CCameraSet* s = CameraSetOf(set);
  return s != nullptr ? s->FileName(index, nameOut) : 0;
}

// A null return means the set was not available. A returned list is a separate object that the
// caller ends with FreeCameraList.
ZefCameraList* ListAllCameras(ZefModule* /*module*/, ZefCameraSet* set, int32_t order) {
  CCameraSet* s = CameraSetOf(set);
  return s != nullptr ? ToHandle<ZefCameraList>(s->ListAll(order)) : nullptr;
}

ZefCameraList* ListCamerasByKind(ZefModule* /*module*/, ZefCameraSet* set, int32_t kind, int32_t order) {
  CCameraSet* s = CameraSetOf(set);
  return s != nullptr ? ToHandle<ZefCameraList>(s->ListByKind(kind, order)) : nullptr;
}

// Keyword is followed by order and then kind, whereas ListCamerasByKind takes kind and then order.
// Both are int32_t, so a mix-up compiles silently.
ZefCameraList* FindCamerasByName(ZefModule* /*module*/, ZefCameraSet* set, const char16_t* keyword, int32_t order,
                                 int32_t kind) {
  CCameraSet* s = CameraSetOf(set);
  return s != nullptr ? ToHandle<ZefCameraList>(s->FindByName(keyword, order, kind)) : nullptr;
}

// The file name goes straight to the set here, without the Find step used by the functions that
// work on one file.
ZefCameraList* ListCamerasOfFile(ZefModule* /*module*/, ZefCameraSet* set, const char16_t* fileName, int32_t order) {
  CCameraSet* s = CameraSetOf(set);
  return s != nullptr ? ToHandle<ZefCameraList>(s->ListOfFile(fileName, order)) : nullptr;
}

ZefCameraList* FindCamerasAround(ZefModule* /*module*/, ZefCameraSet* set, int32_t x, int32_t y, int32_t radius,
                                 int32_t option) {
  CCameraSet* s = CameraSetOf(set);
  return s != nullptr ? ToHandle<ZefCameraList>(s->FindAround(x, y, radius, option)) : nullptr;
}

// The order is left, top, right, bottom. SearchDetailInRect for the detail database begins with
// right instead, so arguments can't be copied from one call to the other.
ZefCameraList* FindCamerasInRect(ZefModule* /*module*/, ZefCameraSet* set, int32_t left, int32_t top, int32_t right,
                                 int32_t bottom) {
  CCameraSet* s = CameraSetOf(set);
  return s != nullptr ? ToHandle<ZefCameraList>(s->FindInRect(left, top, right, bottom)) : nullptr;
}

int32_t GetCameraListCount(ZefModule* /*module*/, ZefCameraList* list) {
  CameraList* l = CameraListOf(list);
  return l != nullptr ? l->Count() : 0;
}

int32_t GetCameraListItem(ZefModule* /*module*/, ZefCameraList* list, CameraRecord* out) {
  // The record is reset before the handle is checked, so a failed call leaves an empty record and
  // not the values of an earlier item.
  if (out != nullptr) *out = CameraRecord{};
  CameraList* l = CameraListOf(list);
  return l != nullptr ? l->GetItem(out) : 0;
}

// The list keeps its own position: this call and CameraListPrevious take no index, and neither
// does GetCameraListItem.
int32_t CameraListNext(ZefModule* /*module*/, ZefCameraList* list) {
  CameraList* l = CameraListOf(list);
  return l != nullptr ? l->Next() : 0;
}

int32_t CameraListPrevious(ZefModule* /*module*/, ZefCameraList* list) {
  CameraList* l = CameraListOf(list);
  return l != nullptr ? l->Previous() : 0;
}

// Lists are freed on their own; CloseCameraSet deletes just the set object.
void FreeCameraList(ZefModule* /*module*/, ZefCameraList* list) { delete CameraListOf(list); }

}  // namespace zef
