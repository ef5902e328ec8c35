#!/usr/bin/env bash
# Installs what the project needs, builds it, and runs the program on the sample data
# with the sample server (accounts, posts, friends) on a free loopback port and a GPS drive fed to its
# serial port: in a window when a display is there, otherwise headless, where it
# writes the map screen after the first fix to out/tovira-800x480.png through its
# test control and closes again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"

device=build/device
bin=build/testbin
run_dir=$(mktemp -d /tmp/tovira-run-XXXXXX)
chmod 700 "$run_dir"
export TOVIRA_ROOT=$PWD/$device TOVIRA_RUNTIME_DIR=$run_dir
console=""
program=""
server=""
feeder=""
cleanup() {
  for pid in $program $feeder $server $console; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$run_dir"
}
trap cleanup EXIT

# The sample server (accounts, posts, friends, map updates) over the sample folder the
# build lays out from data/sample/server, on a free port.
"$bin/tovira-testserver" --sample build/sample/server --lifetime-ms 3600000 >"$run_dir/server.port" &
server=$!
for _ in $(seq 100); do [ -s "$run_dir/server.port" ] && break; sleep 0.1; done
port=$(head -n 1 "$run_dir/server.port")
[ -n "$port" ] || { echo "run.sh: the sample server did not start" >&2; exit 1; }

# The device's settings: the server, a network interface file showing Ethernet up,
# and the sample user when the device has no settings yet.
key=$device/registry/HKEY_LOCAL_MACHINE/SOFTWARE
mkdir -p "$key/Quellant" "$device/net" "$device/UserData"
printf 'ServerHost=sz:127.0.0.1\nServerPort=dword:0x%08x\n' "$port" >"$key/Tovira.reg"
printf 'InterfaceFile=sz:\\net\\if.txt\n' >"$key/Quellant/Network.reg"
printf '1 6 5\n' >"$device/net/if.txt"
if [ ! -f "$device/UserData/ToviraConfig.bin" ]; then
  "$bin/settingswriter" data/sample/user/settings.json -o "$device/UserData/ToviraConfig.bin"
fi

# The GPS: the sample drive on a pseudo-terminal linked as the device's COM5.
"$bin/nmeafeed" --track data/sample/gps/track.json --rate 1 --loop >/dev/null &
feeder=$!
for _ in $(seq 50); do [ -L "$device/dev/COM5" ] && break; sleep 0.1; done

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
ctl=$bin/toviractl
"$ctl" "$run_dir/control" wait-started 120
# The first fix enables the current position button.
for _ in $(seq 300); do
  case "$("$ctl" "$run_dir/control" gps)" in 1\ *) break ;; esac
  sleep 0.1
done
echo "GPS (fix x y): $("$ctl" "$run_dir/control" gps); logged in: $("$ctl" "$run_dir/control" loggedin)"
echo "Current position button: $("$ctl" "$run_dir/control" widget MapScreen 1 0)"
mkdir -p out
"$ctl" "$run_dir/control" surface "$PWD/out/tovira-800x480.png"
"$ctl" "$run_dir/control" close
wait "$program"
program=""
echo "The map screen as the program showed it: out/tovira-800x480.png"
