// vmatool: builds map archives and parcel files from their JSON description and
// prints an archive back in that description.
//   vmatool build <map.json> <out.vma>
//   vmatool parcel <parcel.json> <out.pc>   ({"stamp", "generation", "flags", "block"})
//   vmatool dump <file.vma>
// The index key base comes from the setting MapIndexKeyBase, as for the reader.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "ceplat/System.h"
#include "tools/vmatool/VmaWriter.h"

namespace {

// Returns the exit code for a bad command line, so a caller can end with return Usage(). A failed
// read, build or write gives 1 instead.
int Usage() {
  std::fprintf(stderr,
               "usage: vmatool build <map.json> <out.vma>\n"
               "       vmatool parcel <parcel.json> <out.pc>\n"
               "       vmatool dump <file.vma>\n");
  return 2;
}

bool LoadJson(const std::string& path, nlohmann::json* out) {
  // The stream is tested before parsing, so an unreadable path and malformed JSON give different
  // messages.
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "vmatool: cannot read %s\n", path.c_str());
    return false;
  }
  // parse throws on malformed input. Catching it here puts the file name in the message and lets
  // callers test a plain bool.
  try {
    *out = nlohmann::json::parse(in);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vmatool: %s: %s\n", path.c_str(), e.what());
    return false;
  }
}

bool KeyBase(vmacipher::KeyBase* base) {
  // Only the Malformed state stops the command; any other state the call returns lets it go on
  // with base as the call left it.
  if (vmacipher::ReadKeyBaseSetting(base) == vmacipher::SettingState::Malformed) {
    std::fprintf(stderr, "vmatool: the setting MapIndexKeyBase is not 32 hex digits\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ceplat::ParseArgs(argc, argv)) return 2;
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  vmacipher::KeyBase base{};
  std::string error;
  // The argument count must match exactly. A known command with too few or too many arguments
  // matches no branch and ends in Usage().
  if (command == "build" && argc == 4) {
    nlohmann::json map;
    if (!LoadJson(argv[2], &map) || !KeyBase(&base)) return 1;
    vmawriter::Archive archive;
    if (!vmawriter::Build(map, base, &archive, &error)) {
      std::fprintf(stderr, "vmatool: %s\n", error.c_str());
      return 1;
    }
    if (!vmawriter::WriteFile(argv[3], archive.bytes)) {
      std::fprintf(stderr, "vmatool: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  // This command reads no key base, because neither BuildBlock nor ParcelFile takes one.
  if (command == "parcel" && argc == 4) {
    nlohmann::json parcel;
    if (!LoadJson(argv[2], &parcel)) return 1;
    std::vector<uint8_t> block;
    // The at() calls throw when "block" or "stamp" is missing, and a value of the wrong type
    // throws too; both end as exit code 1.
    try {
      // The flags default to 0 and keep their low 16 bits: 0x10004 becomes 4.
      if (!vmawriter::BuildBlock(parcel.at("block"), static_cast<uint16_t>(parcel.value("flags", 0u)), &block,
                                 &error)) {
        std::fprintf(stderr, "vmatool: %s\n", error.c_str());
        return 1;
      }
      const auto bytes =
          vmawriter::ParcelFile(parcel.at("stamp").get<uint32_t>(), parcel.value("generation", 10000u), block);
      if (!vmawriter::WriteFile(argv[3], bytes)) {
        std::fprintf(stderr, "vmatool: cannot write %s\n", argv[3]);
        return 1;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "vmatool: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  if (command == "dump" && argc == 3) {
    std::vector<uint8_t> file;
    if (!vmawriter::ReadFile(argv[2], &file)) {
      std::fprintf(stderr, "vmatool: cannot read %s\n", argv[2]);
      return 1;
    }
    if (!KeyBase(&base)) return 1;
    nlohmann::json out;
    if (!vmawriter::Dump(file, base, &out, &error)) {
      std::fprintf(stderr, "vmatool: %s\n", error.c_str());
      return 1;
    }
    // Only the JSON goes to standard output. Errors go to stderr, so the output can be redirected
    // to a file and used as input for build.
    std::cout << out.dump(2) << "\n";
    return 0;
  }
  return Usage();
}
