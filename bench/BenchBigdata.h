// The country-sized data tools/bigdata writes for the country benchmarks: one tree for
// each size (1, 10 and 100 % of the country) of seed BIGDATA_SEED (default 1) under
// TOVIRA_BIGDATA (default the build's bigdata folder, BIGDATA_FOLDER).
#pragma once
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

struct BigdataTree {
  int percent;
  std::string tree;  // holds report.txt and Data/Korea.vma
};

// The sizes that were made, smallest first; each one missing is named on stderr with
// the program's name `who`.
inline std::vector<BigdataTree> BigdataTrees(const char* who) {
  const char* folder = std::getenv("TOVIRA_BIGDATA");
  const char* seed = std::getenv("BIGDATA_SEED");
  const std::string base = folder ? folder : BIGDATA_FOLDER;
  std::vector<BigdataTree> trees;
  for (int percent : {1, 10, 100}) {
    const std::string tree = base + "/s" + (seed ? seed : "1") + "-p" + std::to_string(percent);
    if (!std::filesystem::exists(tree + "/report.txt") || !std::filesystem::exists(tree + "/Data/Korea.vma")) {
      std::fprintf(stderr, "%s: no data of %d %% in %s (bigdata --percent %d makes it)\n", who, percent, tree.c_str(),
                   percent);
      continue;
    }
    trees.push_back({percent, tree});
  }
  return trees;
}
