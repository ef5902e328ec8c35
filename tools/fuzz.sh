#!/usr/bin/env bash
# Runs one fuzz target longer from its corpus, building first:
#   bash tools/fuzz.sh TARGET [SECONDS]     (TARGET as in fuzz_TARGET; default 600 s)
# Same build folder, corpus and out/fuzz/TARGET/ as tools/ci/fuzz.sh.
set -euo pipefail
if (( $# < 1 || $# > 2 )); then
  echo "usage: bash tools/fuzz.sh TARGET [SECONDS]" >&2
  exit 2
fi
name=${1#fuzz_}
FUZZ_TARGETS=$name FUZZ_SECONDS=${2:-600} exec bash "$(dirname "$0")/ci/fuzz.sh"
