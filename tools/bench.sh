#!/usr/bin/env bash
# Builds every benchmark program of bench/ (a Release build) and runs each of them
# BENCH_RUNS times pinned to one core, then prints the median of every ratio the
# programs report over those runs: the ratio tables printed after a run ("measured
# reference ratio") and every counter of a single benchmark named "ratio" or with
# "ratio" as a word of its name (named after its reference, e.g. "ratio_vs_socket").
# A program that runs its benchmarks in several child processes (one per map) writes
# one JSON file per child (<program>.<run>.<map>.json); all of them are read.
#
#   bash tools/bench.sh [bench_NAME...]     (default: every bench/bench_*.cpp program)
#
# BENCH_BUILD  build folder (default build-bench)
# BENCH_RUNS   runs of each program (default 5)
# BENCH_CPU    the core to run on (default the last one this shell may use; empty:
#              not pinned)
# BENCH_JOBS   build jobs (default: the number of cores)
# BENCH_ARGS   more arguments for every program (e.g. --benchmark_filter=...)
# BIGDATA_SEED the seed of the country-sized data (default 1)
#
# Each run's console output and JSON are kept in <build>/bench-results/. A program
# that ends with a non-zero status, or that reports no ratio at all, is named at the
# end and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BENCH_BUILD:-build-bench}
runs=${BENCH_RUNS:-5}
if [[ -z ${BENCH_CPU+set} ]]; then
  BENCH_CPU=$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -1 | sed 's/.*-//')
fi
read -r -a extra <<<"${BENCH_ARGS:-}"

if [[ $# -gt 0 ]]; then
  programs=("$@")
else
  programs=()
  for src in bench/bench_*.cpp; do programs+=("$(basename "$src" .cpp)"); done
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOVIRA_BENCH=ON >/dev/null
cmake --build "$build" -j "${BENCH_JOBS:-$(nproc)}" --target "${programs[@]}"

# The country-sized data every bench_country* program reads: made once for each seed and
# size (1, 10 and 100 % of the country) by tools/bigdata under <build>/bigdata, and kept
# (bench_country keeps its SQLite databases beside them).
if [[ " ${programs[*]} " == *" bench_country"* ]]; then
  cmake --build "$build" -j "${BENCH_JOBS:-$(nproc)}" --target bigdata
  for percent in 1 10 100; do
    "$build/testbin/bigdata" --percent "$percent" --seed "${BIGDATA_SEED:-1}" -o "$build/bigdata" >/dev/null
  done
fi

results="$build/bench-results"
rm -rf "$results"
mkdir -p "$results"
pin=()
[[ -n $BENCH_CPU ]] && pin=(taskset -c "$BENCH_CPU")

failed=()
for program in "${programs[@]}"; do
  for ((run = 1; run <= runs; run++)); do
    echo "== $program, run $run of $runs${BENCH_CPU:+, core $BENCH_CPU}"
    status=0
    "${pin[@]}" "$build/bench/$program" --benchmark_color=false \
      --benchmark_out="$results/$program.$run.json" --benchmark_out_format=json "${extra[@]}" \
      >"$results/$program.$run.txt" 2>&1 || status=$?
    cat "$results/$program.$run.txt"
    if [[ $status -ne 0 ]]; then
      failed+=("$program (run $run: exit status $status)")
      break
    fi
  done
done

python3 - "$results" "${programs[@]}" <<'EOF' || failed+=("(programs without ratios or with unreadable output, named above)")
import glob, json, os, re, statistics, sys

results, programs = sys.argv[1], sys.argv[2:]
rows = []
silent = []
unreadable = []
for program in programs:
    ratios = {}  # (measured, reference) -> [ratio of each run]
    run = 1
    while os.path.exists(os.path.join(results, f"{program}.{run}.txt")):
        table = False
        with open(os.path.join(results, f"{program}.{run}.txt"), errors="replace") as f:
            for line in f:
                words = line.split()
                if words[:3] == ["measured", "reference", "ratio"]:
                    table = True
                    continue
                if table and len(words) == 3 and re.fullmatch(r"[0-9.]+", words[2]):
                    ratios.setdefault((words[0], words[1]), []).append(float(words[2]))
        # One JSON file per run, or one per child process of the run.
        files = glob.glob(os.path.join(results, glob.escape(f"{program}.{run}") + ".json"))
        files += sorted(glob.glob(os.path.join(results, glob.escape(f"{program}.{run}.") + "*.json")))
        for path in files:
            try:
                with open(path, errors="replace") as f:
                    benchmarks = json.load(f).get("benchmarks", [])
            except (OSError, ValueError) as e:
                unreadable.append(f"{os.path.basename(path)}: {e}")
                continue
            for b in benchmarks:
                if b.get("run_type") != "iteration" or b.get("error_occurred"):
                    continue
                for key, value in b.items():
                    if re.fullmatch(r"(.+_)?ratio(_.+)?", key) and isinstance(value, (int, float)):
                        reference = "(its reference)" if key == "ratio" else key
                        ratios.setdefault((b["name"], reference), []).append(float(value))
        run += 1
    if not ratios:
        silent.append(program)
    for (measured, reference), values in ratios.items():
        rows.append((program, measured, reference, statistics.median(values), min(values), max(values), len(values)))

print()
print(f"{'program':<22} {'measured':<44} {'reference':<36} {'median':>8} {'min':>8} {'max':>8} runs")
for program, measured, reference, median, low, high, n in rows:
    print(f"{program:<22} {measured:<44} {reference:<36} {median:8.3f} {low:8.3f} {high:8.3f} {n:4d}")
for program in silent:
    print(f"{program}: reported no ratio")
for problem in unreadable:
    print(f"unreadable JSON output {problem}")
sys.exit(1 if silent or unreadable else 0)
EOF

if [[ ${#failed[@]} -gt 0 ]]; then
  printf 'FAILED: %s\n' "${failed[@]}"
  exit 1
fi
