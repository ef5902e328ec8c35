#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs it.
# The program itself arrives with the application shell; until then this shows the
# pieces that run on their own: the debug console, with a text sent to it from
# another program through the platform layer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"

device=build/device
run_dir=$(mktemp -d /tmp/tovira-run-XXXXXX)
chmod 700 "$run_dir"
export TOVIRA_ROOT=$PWD/$device TOVIRA_RUNTIME_DIR=$run_dir
trap 'kill "$console" 2>/dev/null || true; rm -rf "$run_dir"' EXIT

"$device/Tovira/DebugConsole" &
console=$!
for _ in $(seq 50); do
  if build/testbin/wmsend --class _DEBUG_CONSOLE_CLASS --title "Debug Console" \
       --copydata 0 --data-text $'Tovira: the debug console is reachable from another program.\n' >/dev/null 2>&1; then
    break
  fi
  sleep 0.1
done
sleep 0.2
echo "Device tree: $device (Tovira/, Data/, UserData/)"
ls "$device/Tovira"
