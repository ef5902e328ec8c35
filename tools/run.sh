#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs the program on the sample data:
# in a window when a display is there, otherwise headless, where it writes the map
# screen to out/tovira-800x480.png through its test control and closes again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"

device=build/device
run_dir=$(mktemp -d /tmp/tovira-run-XXXXXX)
chmod 700 "$run_dir"
export TOVIRA_ROOT=$PWD/$device TOVIRA_RUNTIME_DIR=$run_dir
console=""
program=""
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  [ -n "$console" ] && kill "$console" 2>/dev/null || true
  rm -rf "$run_dir"
}
trap cleanup EXIT

# The debug console shows the program's log.
"$device/Tovira/DebugConsole" &
console=$!
sleep 0.3

if [ -n "${DISPLAY:-}" ] && [ "${TOVIRA_HEADLESS:-0}" != 1 ]; then
  "$device/Tovira/Tovira" --window
  exit $?
fi

"$device/Tovira/Tovira" --headless --test-control "$run_dir/control" &
program=$!
ctl=build/testbin/toviractl
"$ctl" "$run_dir/control" wait-started 120
mkdir -p out
"$ctl" "$run_dir/control" surface "$PWD/out/tovira-800x480.png"
"$ctl" "$run_dir/control" close
wait "$program"
program=""
echo "The map screen as the program showed it: out/tovira-800x480.png"
