// Replays the skin fuzz target's seed corpus (fuzz/seeds/ and the sample skins, compiled
// by skinc at build time) through the same entry the fuzzer runs, so that the sanitized
// test run covers it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/SkinFuzzEntry.h"
#include "tests/support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Files(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Read(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

TEST(SkinFuzzReplay, SeedsLoadAndShowEveryPage) {
  TestEnv env;
  skinfuzz::SetUp(env.root());
  const auto seeds = Files(fs::path(TOVIRA_TESTBIN_DIR) / "skin_corpus");
  // The seeds of fuzz/seeds/ and the two sample skins.
  ASSERT_GE(seeds.size(), 5u);
  for (const auto& path : seeds) {
    const std::string bytes = Read(path);
    const auto outcome = skinfuzz::RunArchive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(outcome.loaded, 1) << path;
    EXPECT_EQ(outcome.pagesShown, outcome.pages) << path;
  }
}

}  // namespace
