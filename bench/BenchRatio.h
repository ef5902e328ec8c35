// The benchmarks' ratio table: console output as usual, and after the run the time
// per iteration of each measured case divided by its reference case's, both timed
// in the same process.
#pragma once
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ceplat/System.h"

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Pairs of (measured, reference) benchmark names.
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) failed_ = true;
      if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
        seconds_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\n%-26s %-18s %10s\n", "measured", "reference", "ratio");
    for (const auto& [measured, reference] : pairs_) {
      const auto m = seconds_.find(measured);
      const auto r = seconds_.find(reference);
      if (m == seconds_.end() || r == seconds_.end() || r->second <= 0) continue;
      std::printf("%-26s %-18s %10.3f\n", measured.c_str(), reference.c_str(), m->second / r->second);
    }
  }

  // True when a benchmark of the run ended with an error (SkipWithError).
  bool AnyFailed() const { return failed_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> seconds_;
  bool failed_ = false;
};

// The main of a benchmark program that works under a device root of its own: a fresh
// temporary root (in *root), `prepare` (false: the program ends with 1, saying so), the
// benchmarks with the ratio table of `pairs`, `finish` (also after a failed prepare),
// and the root removed.
inline int RunInTemporaryDeviceRoot(int* argc, char** argv, const char* program, std::string* root,
                                    const std::function<bool()>& prepare,
                                    std::vector<std::pair<std::string, std::string>> pairs,
                                    const std::function<void()>& finish) {
  benchmark::Initialize(argc, argv);
  char tmpl[] = "/tmp/tovira-bench-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::perror("mkdtemp");
    return 1;
  }
  *root = tmpl;
  ceplat::SetDeviceRoot(*root);
  int rc = 0;
  if (!prepare()) {
    std::fprintf(stderr, "%s: cannot prepare its files or the module below %s\n", program, root->c_str());
    rc = 1;
  } else {
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
  }
  finish();
  std::error_code ec;
  std::filesystem::remove_all(*root, ec);
  benchmark::Shutdown();
  return rc;
}
