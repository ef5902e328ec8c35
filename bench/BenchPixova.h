// A private device root for the graphics benchmarks: its program folder links this
// build's PixovaU.so and libceplat.so and its data folder the build's font, and the
// module is loaded and initialised on a surface of the given size.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/mModule.h"
#include "ceplat/System.h"
#include "include/PixovaApi.h"

class PixovaBenchDevice {
 public:
  PixovaBenchDevice(const char* name, int width, int height) : name_(name) {
    char tmpl[] = "/tmp/tovira-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
      std::perror("mkdtemp");
      return;
    }
    base_ = tmpl;
    program_ = std::filesystem::path(ceplat::ProgramDir()).parent_path().string() + "/device/Tovira";
    fontFile_ = std::filesystem::weakly_canonical(program_ + "/../Data/font/Quellant_GTB.ttf").string();
    std::filesystem::create_directories(base_ + "/Tovira");
    std::filesystem::create_directories(base_ + "/Data/font");
    if (symlink((program_ + "/PixovaU.so").c_str(), (base_ + "/Tovira/PixovaU.so").c_str()) != 0 ||
        symlink((program_ + "/libceplat.so").c_str(), (base_ + "/Tovira/libceplat.so").c_str()) != 0 ||
        symlink(fontFile_.c_str(), (base_ + "/Data/font/Quellant_GTB.ttf").c_str()) != 0) {
      std::perror("symlink");
      return;
    }
    ceplat::SetDeviceRoot(base_);
    loaded_ = mModule::Load(u"\\Tovira\\PixovaU.dll");
    if (!loaded_) {
      std::fprintf(stderr, "%s: cannot load %s/PixovaU.so\n", name_, program_.c_str());
      return;
    }
    auto* module = reinterpret_cast<PixovaModule*>(loaded_->interface);
    PixovaInitParams params{24, width, height, 24, nullptr, u"\\Data\\font\\Quellant_GTB.ttf"};
    if (module->ops->Init(module, &params) != 1) {
      std::fprintf(stderr, "%s: Init failed\n", name_);
      return;
    }
    module_ = module;
  }
  ~PixovaBenchDevice() {
    if (loaded_) mModule::Unload(loaded_);
    if (!base_.empty()) std::filesystem::remove_all(base_);
  }
  PixovaBenchDevice(const PixovaBenchDevice&) = delete;
  PixovaBenchDevice& operator=(const PixovaBenchDevice&) = delete;

  // The initialised module, or null when any step failed (already reported).
  PixovaModule* module() const { return module_; }
  const std::string& fontFile() const { return fontFile_; }

 private:
  const char* name_;
  std::string base_;
  std::string program_;
  std::string fontFile_;
  mModule* loaded_ = nullptr;
  PixovaModule* module_ = nullptr;
};
