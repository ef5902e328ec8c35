#!/usr/bin/env bash
# Installs what the project needs, checks the include rule and the layout of the files
# the last change touched (tools/ci/style.sh), then builds and runs the whole test suite:
#  - the plain build (build/, the same configuration tools/run.sh uses) with every test,
#    then the user interface driven in a virtual X display (tools/ci/uidemo.sh);
#  - an AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/, clang, UBSan
#    not recovering) of every test and what the tests start or load, with every test;
#  - a ThreadSanitizer build of the UI runtime's worker test and of the program panned
#    and zoomed during map overlay refreshes (tools/ci/tsan.sh);
#  - every fuzz target for about 20 seconds each, as many at once as there are cores
#    (tools/ci/fuzz.sh).
# Each step prints its wall time and the CPU time it used ("time: ..." lines).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/ci/common.sh
bash tools/setup.sh
bash tools/ci/style.sh
jobs=$(nproc)
# Many tests wait on sockets, timers and child processes: run more at once than cores.
test_jobs=$(( jobs < 8 ? 8 : jobs ))

plain_build() { tovira_configure_plain && cmake --build build -j "$jobs"; }
tovira_step "plain build" plain_build
tovira_step "plain suite" ctest --test-dir build -j "$test_jobs" --output-on-failure --timeout 300
tovira_step "uidemo" bash tools/ci/uidemo.sh build

# The sanitized build keeps line tables only and builds the test programs with what they
# start or load; the benchmarks and the tools no test runs are left out. It is made with
# clang, which compiles sanitized code in about half the time GCC takes (and so checks the
# tree with a second compiler).
asan_build() {
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DTOVIRA_SANITIZE=ON -DTOVIRA_BENCH=OFF >/dev/null
  cmake --build build-asan -j "$jobs" --target tovira_tests
}
tovira_step "asan build" asan_build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  tovira_step "asan suite" ctest --test-dir build-asan -j "$test_jobs" --output-on-failure --timeout 300

tovira_step "tsan" env JOBS="$jobs" bash tools/ci/tsan.sh
tovira_step "fuzz" env FUZZ_BUILD_JOBS="$jobs" bash tools/ci/fuzz.sh
