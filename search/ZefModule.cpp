// The module object, its two exports and the common slots of the ZEF table.
#include <new>

#include "search/DataFile.h"
#include "search/ZefObject.h"
#include "search/ZefSlots.h"

namespace zef {

uint32_t GetVersion(ZefModule* /*module*/) { return kZefVersion; }

const char16_t* GetDescription(ZefModule* /*module*/) { return u"module Description"; }

int32_t Query(ZefModule* /*module*/, int32_t /*code*/) { return 0; }

ZefModule* Reserved(ZefModule* module) { return module; }

ZefModule* DeleteModule(ZefModule* module, uint32_t flags) {
  if (module == nullptr) return nullptr;
  module->ops = &kZefOps;
  if (flags & 1) delete module;
  return module;
}

uint32_t GetFileVersion(ZefModule* /*module*/, void* object) {
  if (object == nullptr) return 0;
  DataFile* file = FromHandle(object)->AsDataFile();
  return file != nullptr ? file->GetVersion() : 0;
}

uint32_t GetFileDate(ZefModule* /*module*/, void* object) {
  if (object == nullptr) return 0;
  DataFile* file = FromHandle(object)->AsDataFile();
  return file != nullptr ? file->GetDate() : 0;
}

int32_t GetThemeHeaderSize(ZefModule* /*module*/) { return 19; }

}  // namespace zef

MMODULE_EXPORT void* mModuleCreate(uintptr_t createValue) {
  ZefModule* module = new (std::nothrow) ZefModule;
  if (module == nullptr) return nullptr;
  module->ops = &zef::kZefOps;
  module->createValue = createValue;
  return module;
}

// Slot 4 of the object's own table with bit 0, which frees it; a null object is ignored.
MMODULE_EXPORT void mModuleDestroy(void* object) {
  if (object == nullptr) return;
  auto* module = static_cast<ZefModule*>(object);
  module->ops->DeleteModule(module, 1);
}

MMODULE_CHECK_EXPORTS();
