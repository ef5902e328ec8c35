#!/usr/bin/env bash
# Installs what the project needs, builds what it runs, and runs the program on the
# sample data with the sample server (accounts, posts, friends) on a free loopback port
# and a GPS drive fed to its serial port: in a window when a display is there,
# otherwise headless, where it writes the map screen after the first fix, with the
# posts and friends of the sample server over it, to out/tovira-800x480.png through
# its test control, drives the map by pen (out/tovira-800x480-drag, -zoom, -pins and
# -gps.png), searches "카페" and routes to the first result (out/search- and
# out/route-800x480.png) and closes again, then starts once more to show the map
# update's downloaded parcels in out/tovira-800x480-update.png, and a third time on a
# fresh device to log in with the sample account and write the account and settings
# screens, a post's comments, a sample post, the theme shop and the lists' theme tab
# after a download.
#
# The program runs on a device of its own, a copy of the build's device tree in this
# run's folder (removed when the run ends): its settings, downloads, posts and route
# files never reach the build, another run or a test, and every run starts from the
# sample state.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/ci/common.sh
bash tools/setup.sh
tovira_configure_plain
cmake --build build -j "$(nproc)" --target "${TOVIRA_RUN_TARGETS[@]}"

bin=build/testbin
tovira_run_folder tovira-run

# The sample server (accounts, posts, friends, map updates) over the sample folder the
# build lays out from data/sample/server, on a free port, with no connection count and
# no lifetime: it serves a window session for as long as the window is open.
"$bin/tovira-testserver" --sample build/sample/server --lifetime-ms 0 --max-connections 0 >"$run_dir/server.port" &
server=$!
for _ in $(seq 100); do [ -s "$run_dir/server.port" ] && break; sleep 0.1; done
port=$(head -n 1 "$run_dir/server.port")
[ -n "$port" ] || { echo "run.sh: the sample server did not start" >&2; exit 1; }

# The run's device: a copy of the build's device tree with its settings: the server, a
# network interface file showing Ethernet up, and the sample user.
cp -R build/device "$device"
tovira_device_settings "$port"

# The GPS: the sample drive on a pseudo-terminal linked as the device's COM5.
tovira_start_gps

# The debug console shows the program's log (kept in the run folder as well).
"$device/Tovira/DebugConsole" > >(tee "$run_dir/console.log") &
console=$!
sleep 0.3

if [ -n "${DISPLAY:-}" ] && [ "${TOVIRA_HEADLESS:-0}" != 1 ]; then
  echo "The program runs on the device $device, removed when it ends."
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
# The content overlay (the server's posts and friends of hong) has been fetched once.
for _ in $(seq 600); do
  case "$("$ctl" "$run_dir/control" overlay)" in "loaded 1 "*" running 0") break ;; esac
  sleep 0.1
done
echo "Overlay (loaded, own posts, others' posts, friends, worker): $("$ctl" "$run_dir/control" overlay)"
sleep 0.5
mkdir -p out
"$ctl" "$run_dir/control" surface "$PWD/out/tovira-800x480.png"
echo "The map screen as the program showed it: out/tovira-800x480.png"

# The map driven by pen through the test control: a drag, the zoom-in button held
# 1.2 s, the position marker dragged and pressed with a start and a goal pin, and the
# current position button with the map following the drive.
map_ask() { "$ctl" "$run_dir/control" "$@"; }
map_settled() { # the view once no animation runs
  for _ in $(seq 100); do
    case "$(map_ask view)" in *" animating 0 "*) break ;; esac
    sleep 0.1
  done
  sleep 0.5
}
map_pen() { # X Y [HOLD-SECONDS [UP-X UP-Y]]: a pen down and up, spaced from the one before
  sleep 0.4
  map_ask pen down "$1" "$2" >/dev/null
  [ -n "${3:-}" ] && sleep "$3"
  map_ask pen up "${4:-$1}" "${5:-$2}" >/dev/null
  sleep 0.4
}
map_widget() { # LAYER WIDGET [HOLD-SECONDS]: a pen at the map screen widget's centre
  set -- $(map_ask widget MapScreen "$1" "$2" | awk '{print int(($8 + $10) / 2), int(($9 + $11) / 2)}') "${3:-}"
  map_pen "$1" "$2" "$3"
}
map_free() { # X Y ...: the first of these points that no overlay icon covers (pens there
  # move the map rather than open a post), else the first
  local icons="" list i item
  for list in 0 1 2; do
    for i in $(seq 0 200); do
      item=$(map_ask overlay item "$list" "$i")
      case "$item" in rect*) icons="$icons ${item#rect }" ;; *) break ;; esac
    done
  done
  echo "$icons" | awk -v points="$*" 'BEGIN { RS = "user [0-9]+" } NF >= 4 { l[n] = $1; t[n] = $2; r[n] = $3; b[n++] = $4 }
    END { k = split(points, p, " "); for (j = 1; j < k; j += 2) { free = 1
      for (i = 0; i < n; i++) if (p[j] >= l[i] - 8 && p[j] <= r[i] + 8 && p[j + 1] >= t[i] - 8 && p[j + 1] <= b[i] + 8) free = 0
      if (free) { print p[j], p[j + 1]; exit } } print p[1], p[2] }'
}
map_shot() { # NAME
  map_settled
  map_ask surface "$PWD/out/tovira-800x480-$1.png" >/dev/null
  echo "out/tovira-800x480-$1.png: $(map_ask view)"
}
# A drag of (-160, -80) from a point off the icons.
set -- $(map_free 400 240 440 320 560 380 360 380 600 160 300 120)
map_ask pen down "$1" "$2" >/dev/null
for step in 1 2 3 4; do map_ask pen move $(($1 - 40 * step)) $(($2 - 20 * step)) >/dev/null; done
map_ask pen up $(($1 - 160)) $(($2 - 80)) >/dev/null
map_shot drag
# Zoom in held 1.2 s: 9 + 1 + 1200 / 500 = 12; zoom out held as long goes back to 9.
map_widget 1 8 1.2
map_shot zoom
map_widget 1 9 1.2
map_settled
# The marker mode; the marker dragged 100 px to the right, pressed (the map recentres on
# it), pressed again for its menu: the start pin there. A tap moves the map on, and the
# marker's menu sets the goal pin in the middle.
map_widget 1 6
map_ask pen down 400 220 >/dev/null
for step in 1 2 3 4; do map_ask pen move $((400 + 25 * step)) 220 >/dev/null; done
map_ask pen up 500 220 >/dev/null
sleep 0.4
map_widget 4 0
map_settled
map_widget 4 0
map_widget 4 1
map_pen 560 330
map_settled
map_widget 1 6
map_widget 4 0
map_widget 4 2
map_shot pins
map_widget 1 0
sleep 3
map_shot gps
# The results of a keyword search for "카페" at the map's centre, then a route from the
# start pin to the first result (its details' route button) and the route's summary.
map_until() { # COMMAND PREFIX
  for _ in $(seq 300); do
    case "$(map_ask $1)" in "$2"*) return 0 ;; esac
    sleep 0.1
  done
  echo "run.sh: '$1' never answered '$2'" >&2
  return 1
}
set -- $(map_ask view)
map_ask open 2 카페 "$2" "$3" >/dev/null
map_until screen "id 2 " && map_until popup "shown 0"
sleep 0.5
echo "Search results: $(map_ask widget Search1 1 5 | sed 's/.* text //'): out/search-800x480.png"
map_ask surface "$PWD/out/search-800x480.png" >/dev/null
sleep 0.4 && map_ask tap 0 1 >/dev/null
map_until screen "id 3 "
sleep 0.4 && map_ask tap 0 7 >/dev/null
if map_until screen "id 0 " && map_until popup "shown 0"; then
  map_ask open 17 >/dev/null
  map_until screen "id 17 "
  sleep 0.5
  echo "Route: $(map_ask widget RouteInfo 1 1 | sed 's/.* text //'): out/route-800x480.png"
  map_ask surface "$PWD/out/route-800x480.png" >/dev/null
else
  echo "run.sh: no route to the first result: $(map_ask popup)" >&2
fi
"$ctl" "$run_dir/control" close
wait "$program"
program=""

# The map update (on in the sample settings): the sample server's map update service
# has a new park south-west of the centre. Parcels the program read before it knew the
# server's map date are not asked for, so it starts once more at zoom 7 and zooms in to
# 9 once the date is known: those parcels are downloaded and the map redraws with them.
sed '0,/{/s//{"zoom": 7,/' data/sample/user/settings.json >"$run_dir/update.json"
"$bin/settingswriter" "$run_dir/update.json" -o "$device/UserData/ToviraConfig.bin"
mark=$(wc -l <"$run_dir/console.log")
logged() { tail -n +"$((mark + 1))" "$run_dir/console.log" >"$run_dir/since.log" && grep -q "$1" "$run_dir/since.log"; }
"$device/Tovira/Tovira" --headless --test-control "$run_dir/control" &
program=$!
"$ctl" "$run_dir/control" wait-started 120
for _ in $(seq 300); do logged "get mapdate \[" && break; sleep 0.1; done
for zoom in 8 9; do
  "$ctl" "$run_dir/control" key 107 up >/dev/null
  for _ in $(seq 100); do
    case "$("$ctl" "$run_dir/control" view)" in *"zoom $zoom.0 animating 0"*) break ;; esac
    sleep 0.1
  done
done
for _ in $(seq 300); do
  case "$("$ctl" "$run_dir/control" updatefiles)" in [1-9]*) break ;; esac
  sleep 0.1
done
for _ in $(seq 100); do logged "CMD_REFRESH_UPDATEDMAP" && break; sleep 0.1; done
sleep 1
echo "Downloaded parcel files: $("$ctl" "$run_dir/control" updatefiles)"
"$ctl" "$run_dir/control" surface "$PWD/out/tovira-800x480-update.png"
"$ctl" "$run_dir/control" close
wait "$program"
program=""
echo "The map with the downloaded parcels: out/tovira-800x480-update.png"

# The account and settings screens: the program once more on a fresh device (the
# settings removed), which starts on the login screen. The sample account (hong,
# password hong1234) is typed through the text entry and logs in against the sample
# server; then the settings, a choice, help and the map information are written out.
rm "$device/UserData/ToviraConfig.bin"
ask() { "$ctl" "$run_dir/control" "$@"; }
wait_for() { # COMMAND PREFIX
  for _ in $(seq 150); do
    case "$(ask $1)" in "$2"*) return 0 ;; esac
    sleep 0.1
  done
  echo "run.sh: '$1' never answered '$2'" >&2
  return 1
}
tap() { sleep 0.4 && ask tap "$1" "$2" >/dev/null; }
"$device/Tovira/Tovira" --headless --test-control "$run_dir/control" &
program=$!
"$ctl" "$run_dir/control" wait-started 120
wait_for screen "id 32 "
for row in "1 hong" "4 hong1234"; do
  set -- $row
  tap 0 "$1"
  wait_for screen "id 6 "
  ask type "$2" >/dev/null
  tap 1 3
  wait_for screen "id 32 "
done
ask surface "$PWD/out/login-800x480.png" >/dev/null
tap 1 1
wait_for popup "shown 1 kind 0"
echo "Login: $(ask popup)"
sleep 0.4 && ask popup-button 0 >/dev/null
wait_for screen "id 0 "
sleep 1
ask surface "$PWD/out/tovira-800x480-login.png" >/dev/null
shot() { # SCREEN-ID NAME
  ask open "$1" >/dev/null
  wait_for screen "id $1 "
  sleep 1
  # A message the screen showed on entry is reported and closed first.
  case "$(ask popup)" in
    "shown 1 kind 0"*) echo "$2: $(ask popup)" && sleep 0.4 && ask popup-button 0 >/dev/null && sleep 0.5 ;;
  esac
  ask surface "$PWD/out/$2-800x480.png" >/dev/null
}
shot 16 setting
tap 0 13
wait_for screen "id 8 "
sleep 0.5
ask surface "$PWD/out/option-800x480.png" >/dev/null
echo "Option rows: $(ask widget Option 3 0 | sed 's/.* text //'), ... $(ask widget Option 3 4 | sed 's/.* text //')"
tap 4 1
wait_for screen "id 16 "
shot 19 help
ask command 104 0 0 >/dev/null
wait_for screen "id 16 "
shot 18 mapinfo
echo "Map data: $(ask widget MapInfo 0 4 | sed 's/.* text //'); $(ask widget MapInfo 0 8 | sed 's/.* text //')"
# The profile of the sample user seen 90 minutes ago (number 1007), fetched from the server.
ask command 104 0 0 >/dev/null
wait_for screen "id 16 "
ask open 15 0 session 1007 >/dev/null
wait_for screen "id 15 "
for _ in $(seq 150); do
  case "$(ask widget Profile 0 5)" in *" text "?*) break ;; esac
  sleep 0.1
done
sleep 0.5
echo "Profile: $(ask widget Profile 0 3 | sed 's/.* text //'); $(ask widget Profile 0 5 | sed 's/.* text //')"
ask surface "$PWD/out/profile-800x480.png" >/dev/null
# The comments of the sample post "신사역 카페": two, the second by a writer without a picture.
ask command 104 0 0 >/dev/null
wait_for screen "id 16 "
ask open 13 1003 3000002 신사역 카페 >/dev/null
wait_for screen "id 13 "
wait_for "list 0" "first 0 count 2 "
sleep 0.5
echo "Comments: $(ask widget CommentList 1 11 | sed 's/.* text //'): out/comments-800x480.png"
ask surface "$PWD/out/comments-800x480.png" >/dev/null
# The sample post "논현역 주차" with its pictures, downloaded from the server.
ask command 104 0 0 >/dev/null
wait_for screen "id 16 "
ask open 4 1 0 1004 3000003 >/dev/null
wait_for screen "id 4 "
wait_for "widget MemoScreen 0 5" "visible 0"
sleep 0.5
echo "Post: $(ask widget MemoScreen 0 2 | sed 's/.* text //'): out/post-800x480.png"
ask surface "$PWD/out/post-800x480.png" >/dev/null
# The theme shop over the sample server's themes, their previews drawn from fills.
ask command 104 0 0 >/dev/null
wait_for screen "id 16 "
ask open 21 >/dev/null
wait_for screen "id 21 "
wait_for "list 0" "first 0 count 4 "
wait_for popup "shown 0"
sleep 0.5
echo "Themes: $(ask widget ThemeShop 1 3 | sed 's/.* text //'): out/themes-800x480.png"
ask surface "$PWD/out/themes-800x480.png" >/dev/null
ask command 104 0 0 >/dev/null
wait_for screen "id 16 "
# The lists screen at the map's centre: a sample theme downloaded from the theme shop
# (its back button tells the lists a theme came), then the theme tab with it.
set -- $(ask view)
ask open 11 "$2" "$3" >/dev/null
wait_for screen "id 11 "
wait_for popup "shown 0"
tap 2 4
wait_for popup "shown 0"
if tap 1 5 && wait_for screen "id 21 " && wait_for popup "shown 0" && tap 0 1 &&
  wait_for popup "shown 1 kind 0 buttons 1 2"; then
  sleep 0.4 && ask popup-button 1 >/dev/null
  wait_for popup "shown 1 kind 0 buttons 0 " && sleep 0.4 && ask popup-button 0 >/dev/null
  tap 1 1
else
  echo "run.sh: no theme downloaded from the shop; the lists show the device's theme files" >&2
  ask command 104 0 0 >/dev/null
fi
wait_for screen "id 11 "
wait_for popup "shown 0"
sleep 1
echo "Theme files: $(ask list 0 | cut -f2,6,11 | tr '\t' ' '): out/lists-800x480.png"
ask surface "$PWD/out/lists-800x480.png" >/dev/null
ask close >/dev/null
wait "$program"
program=""
echo "The account, settings and profile screens: out/login-, setting-, option-, help-, mapinfo- and profile-800x480.png"
