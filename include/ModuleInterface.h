// The binary contract between the program and its module libraries.
//
// A module object's first word points to the library's table of operations. Every
// table starts with the five common slots below; a library's own operations follow
// from slot 5 on. Tables are structs of typed function pointers whose positions are
// checked with static_assert. No C++ virtual functions cross the boundary.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

struct ModuleInterface;

struct ModuleInterfaceOps {
  uint32_t (*GetVersion)(ModuleInterface* self);                // slot 0
  const char16_t* (*GetDescription)(ModuleInterface* self);     // slot 1
  int32_t (*Query)(ModuleInterface* self, int32_t code);        // slot 2: 0 for every code
  void (*Reserved)(ModuleInterface* self);                      // slot 3: does nothing
  void (*DeleteModule)(ModuleInterface* self, uint32_t flags);  // slot 4: bit 0 frees the object
};
static_assert(offsetof(ModuleInterfaceOps, GetVersion) == 0 * sizeof(void*));
static_assert(offsetof(ModuleInterfaceOps, GetDescription) == 1 * sizeof(void*));
static_assert(offsetof(ModuleInterfaceOps, Query) == 2 * sizeof(void*));
static_assert(offsetof(ModuleInterfaceOps, Reserved) == 3 * sizeof(void*));
static_assert(offsetof(ModuleInterfaceOps, DeleteModule) == 4 * sizeof(void*));
static_assert(sizeof(ModuleInterfaceOps) == 5 * sizeof(void*));

// The base of every module object: the table pointer, then the value given to
// mModuleCreate (kept, unused). Libraries add their own fields after these.
struct ModuleInterface {
  const void* ops;
  uintptr_t createValue;
};

inline const ModuleInterfaceOps* ModuleOps(ModuleInterface* m) {
  return static_cast<const ModuleInterfaceOps*>(m->ops);
}

// The two exports of every library, found by name and called through these types.
using mModuleCreateFn = void* (*)(uintptr_t createValue);
using mModuleDestroyFn = void (*)(void* object);
#define MMODULE_EXPORT extern "C" __attribute__((visibility("default")))

// Placed after a library's two export definitions: the library does not compile when
// an export's type differs from the one the loader calls it through (a call through a
// mismatched function type is undefined behaviour, and -fsanitize=function stops there).
#define MMODULE_CHECK_EXPORTS()                                              \
  static_assert(std::is_same_v<decltype(&mModuleCreate), mModuleCreateFn>,   \
                "mModuleCreate must have the type mModuleCreateFn");         \
  static_assert(std::is_same_v<decltype(&mModuleDestroy), mModuleDestroyFn>, \
                "mModuleDestroy must have the type mModuleDestroyFn")

// Shared bodies for the common slots.
int32_t ModuleQueryDefault(ModuleInterface* self, int32_t code);  // returns 0
void ModuleReservedDefault(ModuleInterface* self);                // does nothing
// Body of mModuleDestroy: calls slot 4 with flags 1; a null object is ignored.
void ModuleDestroyObject(void* object);
