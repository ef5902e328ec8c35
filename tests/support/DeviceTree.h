// A device tree for one test: the private root of a TestEnv laid out as the device
// is, with the program folder \Tovira holding the module libraries the test picks
// (from the build's program folder, or fixture modules from the test binaries), the
// font under \Data\font, and the data files the test names under \Data.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "tests/support/TestEnv.h"

class DeviceTree : public TestEnv {
 public:
  enum class Mode { kLink, kCopy };

  DeviceTree();  // makes <root>/Tovira and <root>/Data

  // Puts each named library of the build's program folder into \Tovira, with
  // libceplat.so beside them (every module library finds it there).
  ::testing::AssertionResult AddLibraries(std::initializer_list<std::string> names, Mode mode = Mode::kLink) const;
  // The same for fixture modules from the test binaries folder.
  ::testing::AssertionResult AddFixtureLibraries(std::initializer_list<std::string> names) const;
  // Every library of the fake module build (one per module library, and the part they
  // share) into \Tovira, with libceplat.so beside them.
  ::testing::AssertionResult AddFakeLibraries() const;
  // The device as the build lays it out, for the program started as a process: the
  // program copied into \Tovira (it finds its folder through its own path), every
  // other file of the program folder linked beside it, and the data files the build
  // makes (the files at the top of its data folder, and the font) linked under \Data.
  ::testing::AssertionResult AddBuiltDevice() const;
  // The device font, \Data\font\Quellant_GTB.ttf.
  ::testing::AssertionResult AddFont() const;
  // Each named file of the build's data folder as \Data\<name>.
  ::testing::AssertionResult AddData(std::initializer_list<std::string> names, Mode mode = Mode::kLink) const;
  // Any file as the device-relative path `relative` ("Data/Korea.vma"), creating its
  // folders; fails when something is already there.
  ::testing::AssertionResult AddFile(const std::string& native, const std::string& relative,
                                     Mode mode = Mode::kLink) const;

 private:
  ::testing::AssertionResult AddPlatformLibrary() const;
};
