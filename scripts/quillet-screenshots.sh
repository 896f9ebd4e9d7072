#!/usr/bin/env bash
# Makes docs/screenshots/quillet-login.png and quillet-live.png from the
# real program as `make run-remote` builds it (optimised, build/release,
# build/release/bin/quillet/Quillet): the end-to-end test, built in the same
# folder, runs that program and recorder-sim on an X server of its own
# (Xvfb) and keeps its screenshots of the live view and of the login dialog
# there.
#
#   scripts/quillet-screenshots.sh [build-folder]   (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
JOBS=${JOBS:-$(nproc)}
bash scripts/configure-release.sh "$BUILD"
cmake --build "$BUILD" -j"$JOBS" --target quillet_e2e_test
mkdir -p docs/screenshots
# Used only when the folder is a sanitizer build.
export LSAN_OPTIONS="suppressions=$PWD/sanitizers/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="suppressions=$PWD/sanitizers/asan.supp"
QUILLET_E2E_SHOTS="$PWD/docs/screenshots" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD/test-bin/quillet_e2e_test" \
  --gtest_filter='QuilletE2E.LiveClickDisconnectRestartAndLoginAgain'
echo "wrote docs/screenshots/quillet-login.png and docs/screenshots/quillet-live.png"
