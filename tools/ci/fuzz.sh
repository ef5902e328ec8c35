#!/usr/bin/env bash
# Builds the fuzz configuration (fuzz/CMakeLists.txt, clang-14 and libFuzzer, in
# build-fuzz/ or $FUZZ_BUILD_DIR, with $FUZZ_BUILD_JOBS jobs) and runs every fuzz target
# for FUZZ_SECONDS (default 20) each, as many at once as there are cores (FUZZ_JOBS).
# FUZZ_TARGETS (names without "fuzz_", space-separated) picks some targets only.
# Each target runs with a private device root and runtime folder, from its seeds
# (<build>/seeds/<name>) and its growing corpus (<build>/corpus/<name>); its log goes
# to out/fuzz/<name>/fuzz.log. A crash fails the step and leaves the crashing input
# beside that log.
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
seconds=${FUZZ_SECONDS:-20}
build=${FUZZ_BUILD_DIR:-build-fuzz}
build_jobs=${FUZZ_BUILD_JOBS:-$(nproc)}
run_jobs=${FUZZ_JOBS:-$(nproc)}

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
build=$(cd "$build" && pwd)

if [[ -n ${FUZZ_TARGETS:-} ]]; then
  read -r -a targets <<< "$FUZZ_TARGETS"
else
  mapfile -t targets < <(grep -v '^$' "$build/fuzz_targets.txt")
fi
if (( ${#targets[@]} == 0 )); then
  echo "fuzz: no targets" >&2
  exit 1
fi
cmake --build "$build" -j "$build_jobs" --target "${targets[@]/#/fuzz_}"

scratch=$(mktemp -d /tmp/tovira-fuzz-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# One target: fuzz for $seconds, then say how it went.
run_one() {
  local name=$1 out="$top/out/fuzz/$1" root="$scratch/$1/root" runtime="$scratch/$1/run"
  mkdir -p "$out" "$build/corpus/$name" "$build/seeds/$name" "$root" "$runtime"
  chmod 700 "$runtime"
  local rc=0
  ( cd "$build" && TOVIRA_ROOT="$root" TOVIRA_RUNTIME_DIR="$runtime" \
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1 \
      UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "./fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$out/" \
        "corpus/$name" "seeds/$name" ) > "$out/fuzz.log" 2>&1 || rc=$?
  if (( rc == 0 )); then
    echo "fuzz_$name: ok, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/fuzz.log" \
      | grep -o '[0-9]*$') runs"
  else
    echo "fuzz_$name: FAILED ($rc), input and log in out/fuzz/$name/"
    grep -E 'ERROR|SUMMARY|runtime error|#[0-9]+ 0x' "$out/fuzz.log" | head -40 || true
  fi
  return "$rc"
}

failed=0
running=0
for name in "${targets[@]}"; do
  if (( running >= run_jobs )); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
while (( running > 0 )); do
  wait -n || failed=1
  running=$((running - 1))
done
if (( failed )); then
  echo "fuzz: a target failed (see out/fuzz/)" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds}s each without a fault"
