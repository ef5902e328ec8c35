// The common base of every object that the ZEF table hands out. Each object carries
// a tag naming its kind, so a slot given an object of another kind can refuse it.
#pragma once
#include <cstdint>

namespace zef {

class DataFile;

enum class ObjectKind : uint32_t {
  PoiDatabase = 0x5A450001,
  AddressDatabase,
  DetailDatabase,
  CameraSet,
  CameraList,
  RecentList,
  InputHistory,
  PlaceList,
  ThemeFile,
  MemoStore,
  FriendClient,
};

class ZefObject {
 public:
  explicit ZefObject(ObjectKind kind) : kind_(kind) {}
  virtual ~ZefObject() { kind_ = static_cast<ObjectKind>(0); }
  ZefObject(const ZefObject&) = delete;
  ZefObject& operator=(const ZefObject&) = delete;

  ObjectKind kind() const { return kind_; }
  // The object's data file when it is one (its header words answer slots 5 and 6).
  virtual DataFile* AsDataFile() { return nullptr; }

 private:
  ObjectKind kind_;
};

// The handle handed out for an object, and the way back from a handle.
template <typename Handle>
Handle* ToHandle(ZefObject* object) {
  return reinterpret_cast<Handle*>(object);
}
inline ZefObject* FromHandle(const void* handle) { return static_cast<ZefObject*>(const_cast<void*>(handle)); }
// The object of the given kind behind a handle, or null for null or another kind.
template <typename T>
T* ObjectOf(const void* handle, ObjectKind kind) {
  ZefObject* object = FromHandle(handle);
  if (object == nullptr || object->kind() != kind) return nullptr;
  return static_cast<T*>(object);
}

}  // namespace zef
