#!/bin/sh
# ThreadSanitizer check of the UI runtime under worker threads: a worker shows and
# closes the busy popup, fills a list and sends WM_FRAME_REDRAW 1000 times while the
# UI thread draws. Builds only what that test needs (tools/ci/tsan/CMakeLists.txt)
# with -fsanitize=thread in its own folder, then runs it; a report fails the step.
set -eu
TOP=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${TOVIRA_TSAN_BUILD:-$TOP/build-tsan}
JOBS=${JOBS:-3}
cmake -S "$TOP/tools/ci/tsan" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"
cmake --build "$BUILD" -j"$JOBS" --target test_popup_worker
# halt_on_error: the first race ends the run with a non-zero status.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" "$BUILD/test_popup_worker"
