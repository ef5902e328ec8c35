// A module library loaded as the program loads it: the library of the build's program
// folder put into a device tree's \Tovira and bound through mModule::Load of its device
// path, giving the module object and its typed table; unloaded in the destructor.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/mModule.h"
#include "ceplat/Text.h"
#include "tests/support/DeviceTree.h"

template <typename Module, typename Ops>
class ModuleLibrary {
 public:
  // `file` is the library's file name in the program folder ("ZEF.so"); it is linked
  // into the tree unless an earlier object of the same library put it there.
  ModuleLibrary(const DeviceTree& tree, const std::string& file) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(tree.Native("Tovira/" + file), ec))) {
      ::testing::AssertionResult added = tree.AddLibraries({file});
      if (!added) {
        ADD_FAILURE() << added.message();
        return;
      }
    }
    const std::u16string path = u"\\Tovira\\" + ceplat::FromUtf8(file);
    module_ = mModule::Load(path.c_str());
    if (module_ == nullptr) ADD_FAILURE() << "cannot load " << file << " from the device tree";
  }
  ~ModuleLibrary() { mModule::Unload(module_); }
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  bool ok() const { return module_ != nullptr; }
  Module* module() const { return reinterpret_cast<Module*>(module_->interface); }
  const Ops* ops() const { return static_cast<const Ops*>(static_cast<const void*>(module()->ops)); }
  HMODULE library() const { return module_->library; }
  // The two exports, found by name in the loaded library.
  mModuleCreateFn create() const {
    return reinterpret_cast<mModuleCreateFn>(GetProcAddressW(module_->library, u"mModuleCreate"));
  }
  mModuleDestroyFn destroy() const {
    return reinterpret_cast<mModuleDestroyFn>(GetProcAddressW(module_->library, u"mModuleDestroy"));
  }

 private:
  mModule* module_ = nullptr;
};
