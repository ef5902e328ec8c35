#!/bin/sh
# ThreadSanitizer checks, built with -fsanitize=thread in their own folder from
# tools/ci/tsan/CMakeLists.txt (only the targets these tests need) and run in turn; a
# report fails the step:
#  - the UI runtime under worker threads: a worker shows and closes the busy popup,
#    fills a list and sends WM_FRAME_REDRAW 1000 times while the UI thread draws;
#  - the program on the sample data and the sample server, panned and zoomed across
#    zoom 6 for 30 s while the map overlay's worker refreshes; it must exit 0 after
#    WM_CLOSE with no report.
set -eu
TOP=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${TOVIRA_TSAN_BUILD:-$TOP/build-tsan}
JOBS=${JOBS:-3}
# Built with clang, as the sanitized and fuzz builds are: it compiles sanitized code faster.
cmake -S "$TOP/tools/ci/tsan" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$BUILD" -j"$JOBS" --target test_popup_worker tsan_overlay_pan_zoom
# halt_on_error: the first report ends the run with a non-zero status; suppressions.txt
# lists the reports that are not faults of ours, each with its reason.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$TOP/tools/ci/tsan/suppressions.txt ${TSAN_OPTIONS:-}"
"$BUILD/tests/test_popup_worker"
"$BUILD/tsan_overlay_pan_zoom"
