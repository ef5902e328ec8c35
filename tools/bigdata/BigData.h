// The country-sized data set: a POI database and its detail database over the 17
// provinces, an address database, a map archive filling the country's land cells at
// every level of the sample map, a memo store of posts with pictures, the history lists
// at their limits and a camera folder, all written through the project's own writers
// (and the memo store through ZEF's table). The same sizes and seed give the same files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "include/ZefApi.h"

namespace bigdata {

struct Sizes {
  uint32_t places = 0;         // POIs, each also a place of the detail database
  uint32_t addresses = 0;      // address search records
  uint32_t memos = 0;          // posts of the memo store
  uint32_t cameraFiles = 0;    // camera files in the camera folder
  uint32_t cameraRecords = 0;  // records per camera file
  double mapShare = 0;         // share (0-1] of the country's land cells filled at each level
};

// The sizes at a percentage of the country (1, 10 or 100): 2,000,000 places,
// 6,000,000 addresses, 10,000 posts and all land cells at 100 %.
Sizes ForPercent(int percent);

struct Options {
  Sizes sizes;
  uint32_t seed = 1;
  std::string root;           // native path of the device root; files go to Data/ and UserData/
  std::string mapTemplate;    // the sample map's archive description (mapgen's output); empty: no map
  std::string denseTemplate;  // the dense district's description (mapgen's output), may be empty
  // ZEF's table and module, loaded with the device root above; the memo store is
  // written through it. Null: no memo store.
  const ZefOps* zef = nullptr;
  ZefModule* zefModule = nullptr;
};

// One written file: its path under the root, its size and the time it took.
struct FileReport {
  std::string path;
  uint64_t bytes = 0;
  double seconds = 0;
  std::string note;  // counts
};

bool Generate(const Options& options, std::vector<FileReport>* report, std::string* error);

}  // namespace bigdata
