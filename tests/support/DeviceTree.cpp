/*
 * Fills a test's private root with program, data and font files, by symbolic link or by copy. The
 * batch methods join file names to build folders fixed at compile time and hand one file at a time
 * to AddFile, which makes the parent folder and places the file. The first failure ends a batch
 * and is returned unchanged, with the files placed earlier left in the tree. The library batches
 * finish with AddPlatformLibrary, which may be repeated, while AddFile refuses a path that is
 * already taken.
 */
#include "tests/support/DeviceTree.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

DeviceTree::DeviceTree() {
  fs::create_directories(Native("Tovira"));
  fs::create_directories(Native("Data"));
}

::testing::AssertionResult DeviceTree::AddFile(const std::string& native, const std::string& relative,
                                               Mode mode) const {
  const fs::path to(Native(relative));
  std::error_code ec;
  // An existing folder is no error here, so many files can go into the same one.
  fs::create_directories(to.parent_path(), ec);
  if (ec) return ::testing::AssertionFailure() << "cannot make the folder of " << to << ": " << ec.message();
  if (mode == Mode::kLink) {
    // The link stores `native` as given: a relative path would be resolved from the link's folder,
    // not from the working directory.
    fs::create_symlink(native, to, ec);
  } else {
    // Without copy options an existing target is an error and is not overwritten.
    fs::copy_file(native, to, ec);
  }
  if (ec) {
    return ::testing::AssertionFailure() << "cannot " << (mode == Mode::kLink ? "link " : "copy ") << native << " as "
                                         << to << ": " << ec.message();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult DeviceTree::AddPlatformLibrary() const {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present; following it would send AddFile to a taken name.
  if (fs::exists(fs::symlink_status(Native("Tovira/libceplat.so"), ec))) return ::testing::AssertionSuccess();
  return AddFile(TOVIRA_PROGRAM_DIR "/libceplat.so", "Tovira/libceplat.so");
}

::testing::AssertionResult DeviceTree::AddLibraries(std::initializer_list<std::string> names, Mode mode) const {
  for (const std::string& name : names) {
    ::testing::AssertionResult r = AddFile(std::string(TOVIRA_PROGRAM_DIR "/") + name, "Tovira/" + name, mode);
    if (!r) return r;
  }
  return AddPlatformLibrary();
}

::testing::AssertionResult DeviceTree::AddFixtureLibraries(std::initializer_list<std::string> names) const {
  for (const std::string& name : names) {
    ::testing::AssertionResult r = AddFile(std::string(TOVIRA_TESTBIN_DIR "/") + name, "Tovira/" + name);
    if (!r) return r;
  }
  return AddPlatformLibrary();
}

::testing::AssertionResult DeviceTree::AddFakeLibraries() const {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(TOVIRA_TESTBIN_DIR "/fakemods", ec)) {
    ::testing::AssertionResult r = AddFile(e.path().string(), "Tovira/" + e.path().filename().string());
    if (!r) return r;
  }
  // ec holds the result of opening the folder: on failure the iterator equals the end, the loop
  // body is skipped and the error surfaces here.
  if (ec) return ::testing::AssertionFailure() << "cannot list the fake libraries: " << ec.message();
  return AddPlatformLibrary();
}

::testing::AssertionResult DeviceTree::AddBuiltDevice() const {
  std::error_code ec;
  // libceplat.so comes in with the rest of this folder, so AddPlatformLibrary is not needed.
  for (const fs::directory_entry& e : fs::directory_iterator(TOVIRA_PROGRAM_DIR, ec)) {
    const std::string name = e.path().filename().string();
    ::testing::AssertionResult r =
        AddFile(e.path().string(), "Tovira/" + name, name == "Tovira" ? Mode::kCopy : Mode::kLink);
    if (!r) return r;
  }
  if (ec) return ::testing::AssertionFailure() << "cannot list the program folder: " << ec.message();
  // The build writes the data files at the top of the data folder and the font under
  // font\; anything deeper (the map update's downloaded parcels under map\, say) is
  // what a program run on the build's device left there, which no test starts from.
  for (const fs::directory_entry& e : fs::directory_iterator(TOVIRA_DATA_DIR, ec)) {
    // This also passes over the font folder, which AddFont covers by name.
    if (!e.is_regular_file()) continue;
    ::testing::AssertionResult r = AddFile(e.path().string(), "Data/" + e.path().filename().string());
    if (!r) return r;
  }
  if (ec) return ::testing::AssertionFailure() << "cannot list the data folder: " << ec.message();
  return AddFont();
}

::testing::AssertionResult DeviceTree::AddFont() const {
  return AddFile(TOVIRA_DATA_DIR "/font/Quellant_GTB.ttf", "Data/font/Quellant_GTB.ttf");
}

::testing::AssertionResult DeviceTree::AddData(std::initializer_list<std::string> names, Mode mode) const {
  for (const std::string& name : names) {
    ::testing::AssertionResult r = AddFile(std::string(TOVIRA_DATA_DIR "/") + name, "Data/" + name, mode);
    if (!r) return r;
  }
  return ::testing::AssertionSuccess();
}
