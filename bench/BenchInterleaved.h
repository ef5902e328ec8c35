// A measured operation and its reference timed alternately in one benchmark, each on
// the thread's CPU clock: a loaded machine slows both alike, and a time slice lost to
// another process counts for neither. The iteration time is the measured operation's;
// the counters are the ratio of the two totals ("ratio", what tools/bench.sh collects)
// and the reference's mean time in microseconds ("reference_us"). Register the
// benchmark with UseManualTime().
#pragma once
#include <benchmark/benchmark.h>
#include <time.h>

inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// `ours` and `reference` return false on failure, which ends the benchmark with an
// error naming the side that failed.
template <class Ours, class Reference>
void CompareInterleaved(benchmark::State& state, Ours ours, Reference reference) {
  double oursSeconds = 0.0;
  double referenceSeconds = 0.0;
  for (auto _ : state) {
    const double t0 = ThreadCpuSeconds();
    const bool oursDone = ours();
    const double t1 = ThreadCpuSeconds();
    const bool referenceDone = reference();
    const double t2 = ThreadCpuSeconds();
    if (!oursDone || !referenceDone) {
      state.SkipWithError(oursDone ? "the reference failed" : "the measured operation failed");
      return;
    }
    oursSeconds += t1 - t0;
    referenceSeconds += t2 - t1;
    state.SetIterationTime(t1 - t0);
  }
  state.counters["ratio"] = referenceSeconds > 0 ? oursSeconds / referenceSeconds : 0.0;
  state.counters["reference_us"] =
      state.iterations() > 0 ? referenceSeconds * 1e6 / static_cast<double>(state.iterations()) : 0.0;
}
