/*
 * Fills a device folder for a test with links to, or copies of, built libraries, a font and sample
 * data. The methods that take lists of names turn each into a source path and a place below the
 * device root and hand both to AddFile. A failure comes back as an assertion result naming the
 * file. The library methods finish by adding the platform library, once per tree.
 */
#include "tests/support/device_tree.h"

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
  fs::create_directories(to.parent_path(), ec);
  if (ec) return ::testing::AssertionFailure() << "cannot make the folder of " << to << ": " << ec.message();
  if (mode == Mode::kLink) {
    // Linking and copying both fail when the name is already there, so adding the same file twice
    // is reported as a failure.
    fs::create_symlink(native, to, ec);
  } else {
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
  // symlink_status looks at the link itself, so even a link with a missing target counts as there.
  // Without this check a second call would fail in AddFile.
  if (fs::exists(fs::symlink_status(Native("Tovira/libceplat.so"), ec))) return ::testing::AssertionSuccess();
  return AddFile(TOVIRA_PROGRAM_DIR "/libceplat.so", "Tovira/libceplat.so");
}

::testing::AssertionResult DeviceTree::AddLibraries(std::initializer_list<std::string> names, Mode mode) const {
  for (const std::string& name : names) {
    ::testing::AssertionResult r = AddFile(std::string(TOVIRA_PROGRAM_DIR "/") + name, "Tovira/" + name, mode);
    // Files placed before the failure stay.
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
