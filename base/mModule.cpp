/*
 * Pairs a loaded library with the object its create export returns, and undoes both in reverse
 * order; a load that fails after the library is open frees it again.
 */
#include "base/mModule.h"

#include <new>

#include "base/DebugPrint.h"

mModule* mModule::Load(const char16_t* path) {
  HMODULE library = LoadLibraryW(path);
  if (!library) return nullptr;

  auto create = reinterpret_cast<mModuleCreateFn>(GetProcAddressW(library, u"mModuleCreate"));
  MASSERT(create != nullptr);

  void* object = create(reinterpret_cast<uintptr_t>(library));
  if (!object) {
    FreeLibrary(library);
    return nullptr;
  }

  auto* record = new (std::nothrow) mModule{static_cast<ModuleInterface*>(object), library};
  if (!record) {
    // Without a record nobody could destroy the object later: destroy it now.
    auto destroy = reinterpret_cast<mModuleDestroyFn>(GetProcAddressW(library, u"mModuleDestroy"));
    if (destroy) destroy(object);
    FreeLibrary(library);
    return nullptr;
  }
  return record;
}

void mModule::Unload(mModule* module) {
  if (!module) return;
  auto destroy = reinterpret_cast<mModuleDestroyFn>(GetProcAddressW(module->library, u"mModuleDestroy"));
  MASSERT(destroy != nullptr);
  // The object's code lives in the library, so it must be destroyed before FreeLibrary may unmap
  // that code. The record goes last because it holds both handles.
  destroy(module->interface);
  FreeLibrary(module->library);
  delete module;
}
