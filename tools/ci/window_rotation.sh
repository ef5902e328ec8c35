#!/usr/bin/env bash
# Windowed check of the program's turn (Ctrl+Right) and keys: runs Tovira in its SDL
# window under Xvfb on the sample data (a device root of its own, the sample user's
# settings, no server), drives it with xdotool and reads it back through its test
# control. After Ctrl+Right the window is 480x800 and shows the whole program surface,
# a tap in its lower part reaches the map there; Ctrl+Right again restores 800x480;
# the keypad's + zooms in. Exit status 0 when every check passes, 1 otherwise.
#   tools/ci/window_rotation.sh [BUILD_DIR]        (default: build)
# Environment: ROTATION_OUT (output folder, default BUILD_DIR/rotation-ci).
set -u

BUILD=$(cd "${1:-build}" && pwd) || { echo "window_rotation.sh: no build folder ${1:-build}"; exit 1; }
if [ -z "${ROTATION_IN_XVFB:-}" ]; then
  # The screen holds the window in both of its shapes.
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env ROTATION_IN_XVFB=1 "$0" "$BUILD"
fi
SRC=$(cd "$(dirname "$0")/../.." && pwd)

OUT=${ROTATION_OUT:-$BUILD/rotation-ci}
mkdir -p "$OUT"
rm -f "$OUT"/*.png "$OUT"/tovira.log
LOG=$OUT/tovira.log
CTL=$BUILD/testbin/toviractl
[ -x "$BUILD/device/Tovira/Tovira" ] && [ -x "$CTL" ] || { echo "window_rotation.sh: Tovira or toviractl is not built"; exit 1; }

# A device root of its own: the built program and data, the sample user's settings.
ROOT=$(mktemp -d /tmp/tovira-rotation-XXXXXX)
RUN=$ROOT/run
mkdir -p "$ROOT/UserData" "$RUN"
chmod 700 "$RUN"
# Files linked one by one, as the tests lay a device; the program itself is copied.
cp -rs "$BUILD/device/Tovira" "$BUILD/device/Data" "$ROOT/"
rm "$ROOT/Tovira/Tovira"
cp "$BUILD/device/Tovira/Tovira" "$ROOT/Tovira/Tovira"
"$BUILD/testbin/settingswriter" "$SRC/data/sample/user/settings.json" -o "$ROOT/UserData/ToviraConfig.bin" >/dev/null \
  || { echo "window_rotation.sh: settingswriter failed"; exit 1; }

failures=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

TOVIRA_RUNTIME_DIR=$RUN "$ROOT/Tovira/Tovira" --root "$ROOT" --window --test-control "$RUN/control" >"$LOG" 2>&1 &
PID=$!
trap 'kill $PID 2>/dev/null; wait $PID 2>/dev/null; rm -rf "$ROOT"' EXIT

ask() { "$CTL" "$RUN/control" "$@"; }
ask wait-started 120 >/dev/null || { echo "window_rotation.sh: Tovira did not start:"; cat "$LOG"; exit 1; }
WID=$(xdotool search --sync --onlyvisible --name '^Tovira$' | head -1)
[ -n "$WID" ] || { echo "window_rotation.sh: no window"; exit 1; }
xdotool windowmove "$WID" 0 0

size() { xdotool getwindowgeometry "$WID" | awk '/Geometry:/ {print $2}'; }
# Waits up to 10 s for the window to be $1.
size_becomes() {
  for _ in $(seq 100); do
    [ "$(size)" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
# The map's view once no animation runs: "X Y ZOOM".
settled_view() {
  local v
  for _ in $(seq 100); do
    v=$(ask view)
    case "$v" in *"animating 0"*) echo "$v" | awk '{print $2, $3, $5}'; return 0 ;; esac
    sleep 0.1
  done
  return 1
}
# The window on the display and the program's surface agree pixel for pixel (the
# last drawing is shown once two surfaces in a row agree).
window_shows_surface() {
  local name=$1 previous=""
  for _ in $(seq 30); do
    ask surface "$OUT/$name-surface.png" >/dev/null
    local now
    now=$(md5sum <"$OUT/$name-surface.png")
    [ "$now" = "$previous" ] && break
    previous=$now
    sleep 0.3
  done
  import -window "$WID" "$OUT/$name-window.png"
  local differ
  differ=$(compare -metric AE "$OUT/$name-window.png" "$OUT/$name-surface.png" null: 2>&1)
  [ "$differ" = "0" ]
}
# Ctrl+Right as a quick key stroke: both keys down and up again at once.
turn() { xdotool key --window "$WID" ctrl+Right; }

size_becomes 800x480 && pass "the window opens at 800x480" || fail "the window opens at 800x480 (got $(size))"

for round in 1 2; do
  turn
  if size_becomes 480x800; then pass "Ctrl+Right ($round): the window is 480x800"; else
    fail "Ctrl+Right ($round): the window is 480x800 (got $(size))"
    continue
  fi
  window_shows_surface "portrait$round" && pass "the window shows the whole portrait surface" \
    || fail "the window shows the whole portrait surface (see $OUT/portrait$round-*.png)"
  # A tap low in the portrait window recentres the map on the point under it.
  settled_view >/dev/null
  point=$(ask view 240 700 | awk '{print $(NF-1), $NF}')
  xdotool mousemove --window "$WID" 240 700 click 1
  sleep 0.4
  centre=$(settled_view | awk '{print $1, $2}')
  [ -n "$point" ] && [ "$centre" = "$point" ] && pass "a tap at (240, 700) reaches the map" \
    || fail "a tap at (240, 700) reaches the map (centre $centre, point under the tap $point)"
  sleep 0.4
  turn
  size_becomes 800x480 && pass "Ctrl+Right again: the window is 800x480" \
    || fail "Ctrl+Right again: the window is 800x480 (got $(size))"
  window_shows_surface "landscape$round" && pass "the window shows the whole landscape surface" \
    || fail "the window shows the whole landscape surface (see $OUT/landscape$round-*.png)"
done

# The keypad's + zooms the map in by one level.
zoom=$(settled_view | awk '{print $3}')
xdotool key --window "$WID" KP_Add
sleep 0.5
after=$(settled_view | awk '{print $3}')
awk -v a="$zoom" -v b="$after" 'BEGIN { exit !(b == a + 1) }' && pass "keypad + zooms in ($zoom -> $after)" \
  || fail "keypad + zooms in (zoom $zoom -> $after)"
xdotool key --window "$WID" KP_Subtract
sleep 0.5
back=$(settled_view | awk '{print $3}')
awk -v a="$zoom" -v b="$back" 'BEGIN { exit !(b == a) }' && pass "keypad - zooms out ($after -> $back)" \
  || fail "keypad - zooms out (zoom $after -> $back)"

# Ctrl+Q ends the program.
xdotool key --window "$WID" ctrl+q
for _ in $(seq 100); do kill -0 $PID 2>/dev/null || break; sleep 0.1; done
if kill -0 $PID 2>/dev/null; then fail "Ctrl+Q ends the program"; else
  wait $PID && pass "Ctrl+Q ends the program" || fail "Ctrl+Q ends the program (exit status $?)"
fi

echo "log and screenshots: $OUT"
[ "$failures" -eq 0 ]
