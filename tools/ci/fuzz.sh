#!/usr/bin/env bash
# Builds the skin archive fuzz target with clang-14 and libFuzzer (fuzz/CMakeLists.txt,
# its own configuration in build-fuzz/, or $FUZZ_BUILD_DIR) and runs it for 60 seconds (FUZZ_SECONDS) from
# the seed corpus skinc made. New inputs collect in <build>/corpus; a crash leaves
# its input in <build>/ and fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$build" -j "$jobs" --target skin_fuzz

mkdir -p "$build/corpus"
root=$(mktemp -d /tmp/tovira-skinfuzz-XXXXXX)
trap 'rm -rf "$root"' EXIT
cd "$build"
TOVIRA_ROOT="$root" \
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ./skin_fuzz -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    corpus seeds
