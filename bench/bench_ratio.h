// The benchmarks' ratio table: console output as usual, and after the run the time
// per iteration of each measured case divided by its reference case's, both timed
// in the same process.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Pairs of (measured, reference) benchmark names.
  explicit RatioReporter(std::vector<std::pair<std::string, std::string>> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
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

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::map<std::string, double> seconds_;
};
