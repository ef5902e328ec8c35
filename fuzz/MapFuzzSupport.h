// Set-up shared by the map and display fuzz targets: a private device root whose
// program folder links the fuzz build's libraries and whose data folder holds the
// build's sample files, the input written as a device file, and the check that stops
// the fuzzer when a result contradicts its input.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/mModule.h"
#include "ceplat/System.h"

namespace mapfuzz {

// A result that contradicts the input: report it the way a crash is reported.
#define MAPFUZZ_CHECK(cond)                                                          \
  do {                                                                               \
    if (!(cond)) {                                                                   \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      abort();                                                                       \
    }                                                                                \
  } while (0)

inline std::string& Root() {
  static std::string root;
  return root;
}

// The device root: $TOVIRA_ROOT when set, else a new private folder under /tmp.
// Its Tovira folder links the libraries of the fuzz build, Data the sample files asked
// for (copied: a target may overwrite its own).
inline void SetUp(std::initializer_list<const char*> libraries, std::initializer_list<const char*> data = {}) {
  namespace fs = std::filesystem;
  const char* env = std::getenv("TOVIRA_ROOT");
  if (env && *env) {
    Root() = env;
  } else {
    char pattern[] = "/tmp/tovira-mapfuzz-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) abort();
    Root() = dir;
  }
  std::error_code ec;
  fs::create_directories(Root() + "/Tovira", ec);
  fs::create_directories(Root() + "/Data/font", ec);
  fs::create_directories(Root() + "/UserData", ec);
  for (const char* name : {"libceplat.so"}) {
    fs::remove(Root() + "/Tovira/" + name, ec);
    fs::create_symlink(std::string(TOVIRA_PROGRAM_DIR "/") + name, Root() + "/Tovira/" + name, ec);
  }
  for (const char* name : libraries) {
    fs::remove(Root() + "/Tovira/" + name, ec);
    fs::create_symlink(std::string(TOVIRA_PROGRAM_DIR "/") + name, Root() + "/Tovira/" + name, ec);
  }
  for (const char* name : data) {
    fs::copy_file(std::string(TOVIRA_DATA_DIR "/") + name, Root() + "/Data/" + name,
                  fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "fuzz set-up: no %s in " TOVIRA_DATA_DIR "\n", name);
      abort();
    }
  }
  ceplat::SetDeviceRoot(Root());
}

// Loads a library of the device's program folder ("Tessel" for \Tovira\Tessel.dll).
inline mModule* Load(const char16_t* path) {
  mModule* m = mModule::Load(path);
  if (!m) {
    std::fprintf(stderr, "fuzz set-up: cannot load a module library\n");
    abort();
  }
  return m;
}

// Writes the input as <root>/<relative>; false when it cannot.
inline bool WriteInput(const std::string& relative, const uint8_t* data, size_t size) {
  const std::string path = Root() + "/" + relative;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && written;
}

}  // namespace mapfuzz
