// Shared set-up of the image, store, text and remote fuzz targets: a private device
// root (TOVIRA_ROOT when set, else a new folder under /tmp) whose program folder links
// the fuzz build's libraries, so mModule::Load finds them as the program does; small
// file helpers; and Require, which ends the run through abort() when a check fails.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/mModule.h"
#include "ceplat/System.h"

namespace contentfuzz {

// A check beyond "no crash": a failure is a finding, reported by libFuzzer as a crash.
inline void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

inline std::string& Root() {
  static std::string root;
  return root;
}

// The device root of this process: $TOVIRA_ROOT, or a new private folder.
inline const std::string& SetUpRoot(const char* tag) {
  if (!Root().empty()) return Root();
  const char* given = std::getenv("TOVIRA_ROOT");
  if (given && *given) {
    Root() = given;
    mkdir(given, 0700);
  } else {
    std::string pattern = std::string("/tmp/tovira-") + tag + "-XXXXXX";
    const char* dir = mkdtemp(pattern.data());
    Root() = dir ? dir : "/tmp";
  }
  while (Root().size() > 1 && Root().back() == '/') Root().pop_back();
  ceplat::SetDeviceRoot(Root());
  return Root();
}

inline std::string Native(const std::string& relative) { return Root() + "/" + relative; }

// mkdir -p below the root.
inline void MakeFolders(const std::string& relative) {
  std::string path = Root();
  size_t at = 0;
  while (at <= relative.size()) {
    size_t end = relative.find('/', at);
    if (end == std::string::npos) end = relative.size();
    path += "/" + relative.substr(at, end - at);
    mkdir(path.c_str(), 0700);
    at = end + 1;
  }
}

// Links <program folder>/<file> of the fuzz build into <root>/Tovira.
inline void LinkProgramFile(const char* file) {
  MakeFolders("Tovira");
  const std::string link = Native(std::string("Tovira/") + file);
  unlink(link.c_str());
  Require(symlink((std::string(TOVIRA_PROGRAM_DIR) + "/" + file).c_str(), link.c_str()) == 0, "link a library");
}

// Loads "\\Tovira\\<name>.dll" (the library <name>.so) the way the program does.
inline mModule* LoadModule(const char* name, const char16_t* devicePath) {
  LinkProgramFile("libceplat.so");
  LinkProgramFile((std::string(name) + ".so").c_str());
  mModule* module = mModule::Load(devicePath);
  Require(module != nullptr, "load the library");
  return module;
}

inline bool WriteFile(const std::string& native, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(native.c_str(), "wb");
  if (!out) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && ok;
}

inline bool ReadFile(const std::string& native, std::string* bytes) {
  FILE* in = std::fopen(native.c_str(), "rb");
  if (!in) return false;
  bytes->clear();
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes->append(buffer, n);
  std::fclose(in);
  return true;
}

// Takes bytes from the front of the input, for the choices a target makes.
struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint32_t Word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
};

}  // namespace contentfuzz
