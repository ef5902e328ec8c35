// libFuzzer target over the skin archive reader of the layout document.
#include <cstdlib>

#include "fuzz/SkinFuzzEntry.h"

// The input file goes to $TOVIRA_ROOT when it is set (tools/ci/fuzz.sh), else to a
// private folder under /tmp.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* root = std::getenv("TOVIRA_ROOT");
  skinfuzz::SetUp(root ? root : "");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  skinfuzz::RunArchive(data, size);
  return 0;
}
