#!/usr/bin/env bash
# Windowed check of the user interface: runs uidemo under Xvfb, drives it with
# xdotool and looks at ImageMagick screenshots. Exit status 0 when every check
# passes, 1 otherwise; the log and the screenshots stay in the output folder. Then
# runs the program's own windowed check (tools/ci/window_rotation.sh).
#   tools/ci/uidemo.sh [BUILD_DIR]        (default: build)
# Environment: UIDEMO_OUT (output folder, default BUILD_DIR/uidemo-ci).
set -u

BUILD=$(cd "${1:-build}" && pwd) || { echo "uidemo.sh: no build folder ${1:-build}"; exit 1; }
if [ -z "${UIDEMO_IN_XVFB:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" env UIDEMO_IN_XVFB=1 "$0" "$BUILD"
fi

OUT=${UIDEMO_OUT:-$BUILD/uidemo-ci}
mkdir -p "$OUT"
rm -f "$OUT"/*.png "$OUT"/uidemo.log
LOG=$OUT/uidemo.log
PROGRAM=$BUILD/device/Tovira/uidemo
[ -x "$PROGRAM" ] || { echo "uidemo.sh: $PROGRAM is not built"; exit 1; }

failures=0
pass() { echo "ok   $1"; }
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

"$PROGRAM" --window --root "$BUILD/device" >"$LOG" 2>&1 &
PID=$!
trap 'kill $PID 2>/dev/null' EXIT

# Waits up to $2 tenths of a second for a line matching $1 in the log.
wait_for() {
  local pattern=$1 tenths=${2:-50}
  for _ in $(seq "$tenths"); do
    grep -qE "$pattern" "$LOG" && return 0
    kill -0 $PID 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
count() { grep -cE "$1" "$LOG"; }

wait_for '^ready$' 100 || { echo "uidemo did not start:"; cat "$LOG"; exit 1; }
WID=$(xdotool search --sync --onlyvisible --name '^Tovira$' | head -1)
[ -n "$WID" ] || { echo "uidemo.sh: no window"; exit 1; }
xdotool windowmove "$WID" 0 0
sleep 0.3

click() { xdotool mousemove --window "$WID" "$1" "$2" click 1; sleep 0.3; }
shot() { import -window "$WID" "$OUT/$1.png"; }
# The colour of a pixel of a screenshot as "R,G,B".
colour() {
  convert "$OUT/$1.png" -format '%[fx:int(255*p{'"$2"','"$3"'}.r)],%[fx:int(255*p{'"$2"','"$3"'}.g)],%[fx:int(255*p{'"$2"','"$3"'}.b)]' info:
}

shot start

# Push button: pressed and clicked.
click 110 110
wait_for 'WM_WIDGET_CLICKED layer=0 widget=1 ' 30 && grep -q 'WM_WIDGET_PRESSED layer=0 widget=1 ' "$LOG" \
  && pass "button logs pressed and clicked" || fail "button logs pressed and clicked"

# Toggle: clicked, and its selected colour in the screenshot.
before=$(colour start 30 170)
click 110 190
wait_for 'WM_WIDGET_CLICKED layer=0 widget=2 ' 30 && pass "toggle logs its click" || fail "toggle logs its click"
shot toggle
after=$(colour toggle 30 170)
[ "$after" = "216,60,60" ] && pass "toggle shows its selected colour ($before -> $after)" \
  || fail "toggle shows its selected colour (expected 216,60,60, got $after; before $before)"

# List: a drag and a fast release scroll it.
xdotool mousemove --window "$WID" 590 360 mousedown 1
for y in 340 310 270 220 170 130 100; do xdotool mousemove --window "$WID" 590 $y; sleep 0.02; done
xdotool mouseup 1
sleep 1.5
first=$(grep -E '^FirstItem ' "$LOG" | tail -1 | awk '{print $2}')
[ -n "$first" ] && [ "$first" -gt 0 ] && pass "drag and release on the list advance FirstItem to $first" \
  || fail "drag and release on the list advance FirstItem (log: $(grep -cE '^FirstItem ' "$LOG") lines)"
shot list
# The flick runs on to the end of the list; the first tap in its band only stops it.
click 590 240

# Text field: typed "abc" is three changes.
click 190 400
changes_before=$(count '^text changed: ')
xdotool type --delay 100 abc
sleep 0.5
changes=$(( $(count '^text changed: ') - changes_before ))
[ "$changes" -eq 3 ] && grep -q '^text changed: "abc"$' "$LOG" && pass "typed abc logs three changes" \
  || fail "typed abc logs three changes (got $changes)"
shot text

# Message box: its button answers 0.
click 110 330
sleep 0.5
shot msgbox
click 400 312
wait_for '^WM_POPUP_BUTTON 0$' 30 && pass "message box button logs WM_POPUP_BUTTON 0" \
  || fail "message box button logs WM_POPUP_BUTTON 0"
shot end

# Closing the window ends the program (WM_DELETE_WINDOW, as a window manager sends it).
python3 - "$WID" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
d = x.XOpenDisplay(None)
class Ev(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_char * 96)]
e = Ev()
e.type = 33  # ClientMessage
e.window = int(sys.argv[1])
e.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.format = 32
e.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XSendEvent(d, e.window, 0, 0, ctypes.byref(e))
x.XFlush(d)
x.XCloseDisplay(d)
PY
for _ in $(seq 50); do kill -0 $PID 2>/dev/null || break; sleep 0.1; done
if kill -0 $PID 2>/dev/null; then
  fail "closing the window ends uidemo"
else
  wait $PID && grep -q '^closing$' "$LOG" && pass "closing the window ends uidemo" || fail "closing the window ends uidemo"
fi
trap - EXIT

echo "log and screenshots: $OUT"

# The program in its own window: the turn with Ctrl+Right, taps after it, the keys.
bash "$(dirname "$0")/window_rotation.sh" "$BUILD" || failures=$((failures + 1))
[ "$failures" -eq 0 ]
