/*
 * Gives modules do-nothing defaults and deletion through their operations table.
 */
#include "include/ModuleInterface.h"

int32_t ModuleQueryDefault(ModuleInterface* self, int32_t code) { return 0; }

void ModuleReservedDefault(ModuleInterface* self) {}

void ModuleDestroyObject(void* object) {
  if (!object) return;
  // The cast is unchecked: object must really point to a ModuleInterface.
  auto* module = static_cast<ModuleInterface*>(object);
  ModuleOps(module)->DeleteModule(module, 1);
}
