// Loading the module libraries and binding their two exports.
#pragma once
#include "ceplat/System.h"
#include "include/ModuleInterface.h"

struct mModule {
  ModuleInterface* interface;  // first field: callers read the module object from here
  HMODULE library;

  // Loads the library at a device path ("%s\\PixovaU.dll" names PixovaU.so) and
  // creates its module object. Null when the library cannot be loaded or its create
  // returns null (no message). A library without mModuleCreate is an assertion.
  static mModule* Load(const char16_t* path);
  // Destroys the module object through mModuleDestroy and frees the library.
  static void Unload(mModule* module);
};
