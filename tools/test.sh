#!/usr/bin/env bash
# Installs what the project needs, checks the include rule and the layout of the files
# the last change touched (tools/ci/style.sh), then builds and runs the whole test suite:
#  - a plain build (build/) with every test, then the user interface driven in a
#    virtual X display (tools/ci/uidemo.sh);
#  - an AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/, UBSan not
#    recovering) with every test;
#  - a ThreadSanitizer build of the UI runtime's worker test and of the program panned
#    and zoomed during map overlay refreshes (tools/ci/tsan.sh);
#  - every fuzz target for about 20 seconds each (tools/ci/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/ci/style.sh
jobs=$(nproc)
# Many tests wait on sockets, timers and child processes: run more at once than cores.
test_jobs=$(( jobs < 8 ? 8 : jobs ))

# Both builds optimise lightly (-O1) and the sanitized one keeps line tables only:
# the suite checks behaviour, the benchmarks are run apart with a Release build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
  -DTOVIRA_SANITIZE=OFF
cmake --build build -j "$jobs"
ctest --test-dir build -j "$test_jobs" --output-on-failure --timeout 300
bash tools/ci/uidemo.sh build

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" \
  -DTOVIRA_SANITIZE=ON -DTOVIRA_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan -j "$test_jobs" --output-on-failure --timeout 300

JOBS=$jobs bash tools/ci/tsan.sh
FUZZ_BUILD_JOBS=$jobs bash tools/ci/fuzz.sh
