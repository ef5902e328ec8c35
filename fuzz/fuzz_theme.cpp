// libFuzzer target over the theme style file, read by the map display module Mirel.so
// through its operation table: the input is MapThemeStyle.bin when the display is
// initialised, then every drawn class selects its style and colours from it in two
// frames over the sample map (with the sample symbols), with adjusted colours between.
#include "fuzz/DisplayFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dispfuzz::SetUp({"Korea.vma", "MapSymbols.brs", "font/Quellant_GTB.ttf"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!mapfuzz::WriteInput("Data/MapThemeStyle.bin", data, size)) return 0;
  dispfuzz::Run();
  return 0;
}
