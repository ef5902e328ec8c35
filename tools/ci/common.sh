# Shared by tools/run.sh, tools/test.sh and .ci/run (sourced, from the tree's root).
#
# The plain build in build/: the one configuration both the main command and the test
# command use, so either finds the other's build up to date. It optimises lightly
# (-O1): the suite checks behaviour, the benchmarks are measured apart in build-bench/
# (tools/bench.sh), and it still compiles them here so they keep building.
tovira_configure_plain() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
    -DTOVIRA_SANITIZE=OFF -DTOVIRA_BENCH=ON >/dev/null
}

# What tools/run.sh runs: the program with its libraries and console, the sample data,
# the sample server (with the pictures and themes it serves) and the tools the script
# calls.
TOVIRA_RUN_TARGETS=(ceplat DebugConsole PixovaU Tessel Mirel ZEF Relavo Tovira tovira_sample_data
  tovira-testserver settingswriter nmeafeed toviractl)

# tovira_step NAME COMMAND...: runs the command and prints its wall time and the CPU
# time (user + system) of everything it ran, once it has ended; the command's status
# is returned.
tovira_step() {
  local name=$1 rc=0 tick start end before after
  shift
  tick=$(getconf CLK_TCK)
  before=$(tovira_children_ticks)
  start=$(date +%s.%N)
  "$@" || rc=$?
  end=$(date +%s.%N)
  after=$(tovira_children_ticks)
  awk -v n="$name" -v s="$start" -v e="$end" -v c=$((after - before)) -v t="$tick" -v rc="$rc" \
    'BEGIN { printf "time: %-24s %7.1f s wall %8.1f s CPU%s\n", n, e - s, c / t, rc ? " (failed)" : "" }' >&2
  return "$rc"
}
# The user and system time, in clock ticks, of the children this shell has waited for.
tovira_children_ticks() {
  local stat
  read -r stat </proc/$$/stat
  stat=${stat##*) }
  set -- $stat
  echo $((${14} + ${15}))
}

# tovira_run_folder NAME: a run folder of its own under /tmp, closed to others, with the
# path of the device the run lays out in it (run_dir, device); the program's root and
# runtime folder are there. When the script ends, the processes it started and named
# in program, feeder, server and console are ended and the folder removed.
tovira_run_folder() {
  run_dir=$(mktemp -d "/tmp/$1-XXXXXX")
  chmod 700 "$run_dir"
  device=$run_dir/device
  export TOVIRA_ROOT=$device TOVIRA_RUNTIME_DIR=$run_dir
  program="" feeder="" server="" console=""
  trap tovira_end_run EXIT
}
tovira_end_run() {
  for pid in $program $feeder $server $console; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$run_dir"
}

# tovira_device_settings PORT: the run's device set up as the sample user's: the sample
# server on 127.0.0.1:PORT, a network interface file showing Ethernet up, and the sample
# settings.
tovira_device_settings() {
  local key=$device/registry/HKEY_LOCAL_MACHINE/SOFTWARE
  mkdir -p "$key/Quellant" "$device/net" "$device/UserData"
  printf 'ServerHost=sz:127.0.0.1\nServerPort=dword:0x%08x\n' "$1" >"$key/Tovira.reg"
  printf 'InterfaceFile=sz:\\net\\if.txt\n' >"$key/Quellant/Network.reg"
  printf '1 6 5\n' >"$device/net/if.txt"
  build/testbin/settingswriter data/sample/user/settings.json -o "$device/UserData/ToviraConfig.bin"
}
# tovira_start_gps: the sample drive, looping, on a pseudo-terminal linked as the
# device's COM5 (its process in feeder).
tovira_start_gps() {
  build/testbin/nmeafeed --track data/sample/gps/track.json --rate 1 --loop >/dev/null &
  feeder=$!
  for _ in $(seq 50); do [ -L "$device/dev/COM5" ] && break; sleep 0.1; done
}
