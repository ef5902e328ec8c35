#!/usr/bin/env bash
# A long session: tools/soak.sh [MINUTES] (default 60) runs the program headless for
# that long on its own copy of the build's device, with the sample server (no lifetime
# or connection bound) misbehaving now and then through a fault script (a dropped
# connection, a reply slower than the program waits, a cut reply, a garbled reply) and
# the sample drive fed to the GPS in a loop. The data is the country-sized set of
# bigdata when one was made (SOAK_DATA names its tree; else the largest under
# build-bench/bigdata or build/bigdata), otherwise the sample data, which it says.
# Through the test control it pans, zooms, changes screens, searches every few seconds,
# has the overlay fetched again every 30 seconds and posts a comment each minute; the
# position send runs on its own timer (every 5 minutes in the sample settings). Each
# minute it writes the program's resident memory (kB), open descriptors, threads and
# the GDI objects it holds (the test control's "gdi") to out/soak.csv; the messages
# the program showed go to
# out/soak-messages.txt, its log to out/soak-console.log. A map update cycle comes
# first: the program starts at zoom 7, zooms in once it has the server's map date and
# downloads the sample update's parcels, which are still there for the archive's
# rebuild when it starts again at the end. At the end it closes the
# program, reads the memo store and the history lists back through ZEF and starts the
# program once more on the settings it left. It fails when the program died, when memory
# at the end is more than 2 MB above minute 5 (runs under 6 minutes are not judged on
# memory), when descriptors, threads or GDI objects grew (from minute 5, or 1 in
# shorter runs), when the map update downloaded nothing or its parcel files were gone
# at the next start, or when user content does not read back whole.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/ci/common.sh
minutes=${1:-60}
case "$minutes" in '' | *[!0-9]*) echo "usage: tools/soak.sh [MINUTES]" >&2 && exit 2 ;; esac
[ "$minutes" -ge 1 ] || { echo "usage: tools/soak.sh [MINUTES]" >&2 && exit 2; }

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
# Everything the device runs (the modules and the debug console too), as run.sh builds it.
cmake --build build -j "${SOAK_JOBS:-4}" --target "${TOVIRA_RUN_TARGETS[@]}" bigdata >/dev/null

bin=build/testbin
tovira_run_folder tovira-soak
cp -a build/device "$device"
mkdir -p out
csv=out/soak.csv
messages=out/soak-messages.txt
: >"$messages"

# The data: the largest bigdata tree there is, else the sample's.
data=${SOAK_DATA:-}
if [ -z "$data" ]; then
  for size in 100 10 1; do
    for d in build-bench/bigdata/s*-p"$size" build/bigdata/s*-p"$size"; do
      [ -f "$d/report.txt" ] && data=$d && break 2
    done
  done
fi
if [ -n "$data" ]; then
  [ -f "$data/report.txt" ] || { echo "soak.sh: $data is no complete bigdata tree" >&2 && exit 1; }
  echo "soak.sh: data of $data: $(head -n 1 "$data/report.txt")"
  for f in Korea.vpi Korea.vpd Korea.vad; do ln -sf "$(realpath "$data/Data/$f")" "$device/Data/$f"; done
  # A rebuild after the map update puts a new archive in place: the run has a copy of its own.
  cp "$data/Data/Korea.vma" "$device/Data/Korea.vma"
  mkdir -p "$device/UserData"
  cp -a "$data/UserData/." "$device/UserData/"
else
  echo "soak.sh: no country-sized data (bash tools/bench.sh or build/testbin/bigdata makes it): the sample data"
fi


# The server's faults: some n-th requests of the overlay's posts (MME01), the people
# nearby and the friends (MPS01, MPS02), the position send (ZEF04) and the comments
# (MME16) are answered wrongly, one kind of fault after another; the rest as the sample
# server answers.
python3 - "$run_dir/faults.json" <<'EOF'
import json, sys
faults = [
    {"handler_body": True, "close_after_bytes": 0},            # the connection dropped
    {"handler_body": True, "delay_ms": 45000},                 # slower than the program waits
    {"handler_body": True, "close_after_bytes": 20},           # the reply cut
    {"handler_body": True, "patches": [{"at": 0, "hex": "5A5A5A5A5A5A"}]},  # garbled
]
script = []
plan = (("KAV01", "MME01", 3, 4), ("KAV02", "MPS01", 3, 4), ("KAV02", "MPS02", 3, 4), ("KAV07", "ZEF04", 2, 2),
        ("KAV01", "MME16", 4, 6))
for service, message, first, step in plan:
    for k, nth in enumerate(range(first, 5000, step)):
        reply = dict(faults[k % len(faults)])
        reply["nth"] = nth
        script.append({"service": service, "message": message, "reply": reply})
json.dump(script, open(sys.argv[1], "w"))
EOF
"$bin/tovira-testserver" --sample build/sample/server --lifetime-ms 0 --max-connections 0 \
  --script "$run_dir/faults.json" --log "$run_dir/server.log" >"$run_dir/server.port" &
server=$!
for _ in $(seq 100); do [ -s "$run_dir/server.port" ] && break; sleep 0.1; done
port=$(head -n 1 "$run_dir/server.port")
[ -n "$port" ] || { echo "soak.sh: the sample server did not start" >&2 && exit 1; }

tovira_device_settings "$port"
# The sample settings at zoom 7, where the map update cycle starts.
sed '0,/{/s//{"zoom": 7,/' data/sample/user/settings.json >"$run_dir/settings.json"
"$bin/settingswriter" "$run_dir/settings.json" -o "$device/UserData/ToviraConfig.bin"

tovira_start_gps

# The debug console keeps the program's log in out/soak-console.log (the program would
# start one of its own otherwise).
"$device/Tovira/DebugConsole" >out/soak-console.log 2>&1 &
console=$!
sleep 0.3

before=$("$bin/bigdata" check "$device" | tr '\n' ' ')
echo "soak.sh: user content at the start: $before"

control=$run_dir/control
"$device/Tovira/Tovira" --headless --test-control "$control" &
program=$!
ask() { "$bin/toviractl" "$control" "$@" 2>/dev/null || true; }
"$bin/toviractl" "$control" wait-started 120

alive() { kill -0 "$program" 2>/dev/null; }
logged() { grep -q "$1" out/soak-console.log; } # PATTERN: in the program's log
until_answer() { # COMMAND PREFIX: polls the answer, at most 15 s
  for _ in $(seq 150); do
    case "$(ask $1)" in "$2"*) return 0 ;; esac
    sleep 0.1
  done
  return 1
}
# A message box is noted and closed; a busy box is left to end on its own.
close_message() {
  local popup
  popup=$(ask popup)
  case "$popup" in
    "shown 1 kind 0"*)
      echo "$(date +%T) $popup" >>"$messages"
      ask popup-button 0 >/dev/null
      sleep 0.3
      ;;
  esac
}
home() { # back to the map screen
  for _ in 1 2 3 4; do
    close_message
    case "$(ask screen)" in "id 0 "*) return 0 ;; esac
    ask command 104 0 0 >/dev/null
    sleep 0.5
  done
}
pan() { # DX DY: a drag over the map's middle
  ask pen down 400 240 >/dev/null
  for step in 1 2 3 4; do ask pen move $((400 + $1 * step / 4)) $((240 + $2 * step / 4)) >/dev/null; done
  ask pen up $((400 + $1)) $((240 + $2)) >/dev/null
}
centre() { ask view | awk '{print $2, $3}'; }
search() { # WORD: the keyword search at the map's centre, then back
  set -- "$1" $(centre)
  ask open 2 "$1" "$2" "$3" >/dev/null
  until_answer screen "id 2 " && until_answer popup "shown 0" || true
  home
}
visit() { # ID [WORD...]: a screen opened and left
  ask open "$@" >/dev/null
  until_answer screen "id $1 " || true
  sleep 1
  home
}
comment() { # a comment on the sample post "신사역 카페"
  ask open 13 1003 3000002 신사역 카페 >/dev/null
  if until_answer screen "id 13 " && until_answer "list 0" "first 0 count "; then
    until_answer popup "shown 0" || true
    close_message
    sleep 0.5
    ask tap 1 3 >/dev/null
    if until_answer screen "id 14 "; then
      # The screen slides in, and its text entry comes a moment after the screen itself.
      sleep 1
      for _ in $(seq 50); do
        [ "$(ask type "soak $(date +%T)")" = ok ] && break
        sleep 0.1
      done
      ask tap 1 3 >/dev/null
      until_answer screen "id 13 " || true
      until_answer popup "shown 0" || true
    fi
  fi
  home
}
sample() { # MINUTE: one line of the table
  local status rss threads fds gdi
  status=/proc/$program/status
  rss=$(awk '/^VmRSS:/ {print $2}' "$status")
  threads=$(awk '/^Threads:/ {print $2}' "$status")
  fds=$(find "/proc/$program/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  gdi=$(ask gdi)
  echo "$1,$rss,$fds,$threads,$(echo "$gdi" | awk '$1 == "total" {print $2}')" >>"$csv"
  echo "minute $1: resident $rss kB, descriptors $fds, threads $threads, GDI objects: $gdi"
}

# The map update cycle: once the program has the server's map date, zooming in from 7
# reads the level's parcels afresh; they are asked for, the sample update's are
# downloaded as parcel files, and the map is drawn again with them.
updated=0
for _ in $(seq 300); do logged "get mapdate \[" && break; sleep 0.1; done
for zoom in 8 9; do
  ask key 107 up >/dev/null
  for _ in $(seq 100); do
    case "$(ask view)" in *"zoom $zoom.0 animating 0"*) break ;; esac
    sleep 0.1
  done
done
for _ in $(seq 300); do
  case "$(ask updatefiles)" in [1-9]*) updated=$(ask updatefiles) && break ;; esac
  sleep 0.1
done
for _ in $(seq 100); do logged "CMD_REFRESH_UPDATEDMAP" && break; sleep 0.1; done
echo "soak.sh: map update: $updated parcel files downloaded$(logged CMD_REFRESH_UPDATEDMAP && echo ", the map drawn with them")"

echo "minute,rss_kb,fds,threads,gdi" >"$csv"
start=$(date +%s)
end=$((start + minutes * 60))
next_minute=1
last_comment=$start
last_refresh=$start
words=(카페 주유소 ㅅㅌㅂㅅ "신사역 카페" 은행 "스타벅스 강남" 주차장 편의점)
step=0
while [ "$(date +%s)" -lt "$end" ]; do
  alive || { echo "soak.sh: the program ended during the run" >&2 && exit 1; }
  now=$(date +%s)
  if [ "$now" -ge $((start + next_minute * 60)) ]; then
    sample "$next_minute"
    next_minute=$((next_minute + 1))
  fi
  # The overlay's lists fetched again, as the map does on coming back from a screen
  # that changed them (CMD_BACK_TO_MAP with all three lists in its mask).
  if [ "$now" -ge $((last_refresh + 30)) ]; then
    home
    ask command 109 7 0 >/dev/null
    last_refresh=$now
  fi
  if [ "$now" -ge $((last_comment + 60)) ]; then
    comment
    last_comment=$now
  fi
  home
  case $((step % 10)) in
    0) pan -160 -80 ;;
    1) search "${words[$((step / 10 % ${#words[@]}))]}" ;;
    2) ask key 107 down >/dev/null && ask key 107 up >/dev/null ;;
    3) visit 16 ;;
    4) search "${words[$(((step / 10 + 3) % ${#words[@]}))]}" ;;
    5) pan 120 60 ;;
    6) ask key 109 down >/dev/null && ask key 109 up >/dev/null ;;
    7) search "${words[$(((step / 10 + 5) % ${#words[@]}))]}" ;;
    8) visit 11 $(centre) ;;
    9) visit 12 $(centre) ;;
  esac
  step=$((step + 1))
  sleep 3
done
while [ "$next_minute" -le "$minutes" ]; do
  sample "$next_minute"
  next_minute=$((next_minute + 1))
done

alive || { echo "soak.sh: the program ended during the run" >&2 && exit 1; }
home
zoom=$(ask view | awk '{for (i = 1; i < NF; i++) if ($i == "zoom") print $(i + 1)}')
ask close >/dev/null
status=0
wait "$program" || status=$?
program=""
fail=0
[ "$status" -eq 0 ] || { echo "soak.sh: the program exited with $status" >&2 && fail=1; }

# The figures: minute 5 (or 1) against the last minute.
base=$((minutes >= 6 ? 5 : 1))
read -r rss0 fds0 threads0 gdi0 < <(awk -F, -v m="$base" '$1 == m {print $2, $3, $4, $5}' "$csv")
read -r rss1 fds1 threads1 gdi1 < <(tail -n 1 "$csv" | awk -F, '{print $2, $3, $4, $5}')
echo "soak.sh: minute $base to the end: resident $rss0 -> $rss1 kB, descriptors $fds0 -> $fds1, threads $threads0 -> $threads1, GDI objects $gdi0 -> $gdi1"
if [ "$minutes" -ge 6 ]; then
  [ $((rss1 - rss0)) -le 2048 ] || { echo "soak.sh: resident memory grew by $((rss1 - rss0)) kB" >&2 && fail=1; }
else
  echo "soak.sh: $minutes minutes are too few to judge memory (it settles in the first minutes)"
fi
[ "$fds1" -le "$fds0" ] || { echo "soak.sh: descriptors grew" >&2 && fail=1; }
[ "$threads1" -le "$threads0" ] || { echo "soak.sh: threads grew" >&2 && fail=1; }
[ -n "$gdi0" ] && [ -n "$gdi1" ] || { echo "soak.sh: the GDI objects were not told" >&2 && fail=1; }
[ "${gdi1:-0}" -le "${gdi0:-0}" ] || { echo "soak.sh: GDI objects grew" >&2 && fail=1; }
[ "$updated" -ge 1 ] || { echo "soak.sh: the map update downloaded nothing" >&2 && fail=1; }
# The faults the server answered: the n-th requests of the script that came, and the
# messages they call for. The overlay's lists and the timed position send fail without
# a word; the comment list shows its failure: no reply (a dropped connection, a reply
# later than the wait) is "서버 응답이 정상적이지 않습니다.", a cut reply "인터넷 연결에
# 실패하였습니다."; a garbled status is a list the server refused, shown as no comments.
# A request the remote access module refuses while another runs (the overlay's, held by
# a slow reply) shows "인터넷 연결에 실패하였습니다." as well, without reaching the server.
python3 - "$run_dir/server.log" "$run_dir/faults.json" "$messages" <<'EOF' || fail=1
import collections, json, sys
counts = collections.Counter()
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    try:
        counts[json.loads(line).get("message", "")] += 1
    except ValueError:
        pass
script = json.load(open(sys.argv[2]))
faulted = collections.Counter(e["message"] for e in script if e["reply"]["nth"] <= counts[e["message"]])
print("soak.sh: requests " + ", ".join(f"{m} {n}" for m, n in sorted(counts.items())))
print("soak.sh: faults answered " + ", ".join(f"{m} {n}" for m, n in sorted(faulted.items())))
no_reply, cut = "서버 응답이 정상적이지 않습니다.", "인터넷 연결에 실패하였습니다."
wanted = collections.Counter()
for k, e in enumerate(x for x in script if x["message"] == "MME16"):
    if e["reply"]["nth"] <= counts["MME16"]:
        wanted[[no_reply, no_reply, cut, None][k % 4]] += 1
wanted.pop(None, None)
shown = collections.Counter(line.split(" text ", 1)[-1].rstrip("\n") for line in open(sys.argv[3], encoding="utf-8"))
print("soak.sh: messages the comment faults call for: " + ", ".join(f"{n} x {t}" for t, n in wanted.items()))
ok = True
for text, n in wanted.items():
    if shown[text] < n:
        print(f"soak.sh: {n - shown[text]} faults went without their message {text}", file=sys.stderr)
        ok = False
for text in shown:
    if text not in (no_reply, cut):
        print(f"soak.sh: a message no fault calls for: {text}", file=sys.stderr)
        ok = False
sys.exit(0 if ok else 1)
EOF
echo "soak.sh: $(wc -l <"$messages") messages shown (out/soak-messages.txt):"
sort -k2 "$messages" | cut -d' ' -f2- | sort | uniq -c | sed 's/^/  /'

# User content read back whole: every post the store held at the start, the history
# lists; the settings the program left start it again at the zoom it closed with.
after=$("$bin/bigdata" check "$device" | tr '\n' ' ') || { echo "soak.sh: user content unreadable: $after" >&2 && fail=1; }
echo "soak.sh: user content at the end: $after"
memos0=$(echo "$before" | awk '{print $2}')
memos1=$(echo "$after" | awk '{print $2}')
[ "${memos1:-0}" -ge "${memos0:-0}" ] || { echo "soak.sh: posts were lost ($memos0 -> $memos1)" >&2 && fail=1; }
"$device/Tovira/Tovira" --headless --test-control "$control" &
program=$!
if "$bin/toviractl" "$control" wait-started 120; then
  again=$(ask view | awk '{for (i = 1; i < NF; i++) if ($i == "zoom") print $(i + 1)}')
  echo "soak.sh: the settings start the program again at zoom $again (closed at $zoom)"
  [ "$again" = "$zoom" ] || { echo "soak.sh: the settings did not keep the zoom" >&2 && fail=1; }
  # The downloaded parcels still wait for the archive's rebuild.
  left=$(ask updatefiles)
  echo "soak.sh: parcel files waiting for the rebuild at the start again: $left (downloaded $updated)"
  [ "${left:-0}" -ge "$updated" ] 2>/dev/null || { echo "soak.sh: downloaded parcel files were lost" >&2 && fail=1; }
  ask close >/dev/null
else
  echo "soak.sh: the program did not start again on its settings" >&2
  fail=1
fi
wait "$program" || true
program=""
[ "$fail" -eq 0 ] && echo "soak.sh: green after $minutes minutes (out/soak.csv)"
exit "$fail"
