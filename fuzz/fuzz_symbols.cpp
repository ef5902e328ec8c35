// libFuzzer target over the symbol file (text, bitmap and pixel-map symbols), read by
// the map display module Mirel.so through its operation table: the input is
// MapSymbols.brs beside the sample theme when the display is initialised, then two
// frames over the sample map draw the POI symbols and the car from it.
#include "fuzz/DisplayFuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dispfuzz::SetUp({"Korea.vma", "MapThemeStyle.bin", "font/Quellant_GTB.ttf"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!mapfuzz::WriteInput("Data/MapSymbols.brs", data, size)) return 0;
  dispfuzz::Run();
  return 0;
}
