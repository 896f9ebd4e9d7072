#!/usr/bin/env bash
# Makes docs/screenshots/quillet-login.png and quillet-live.png from the
# real program: the end-to-end test run on an X server of its own (Xvfb)
# keeps its screenshots of the login dialog and of the live view there.
#
#   scripts/quillet-screenshots.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
cmake --build "$BUILD" --target quillet_e2e_test
mkdir -p docs/screenshots
export LSAN_OPTIONS="suppressions=$PWD/sanitizers/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="suppressions=$PWD/sanitizers/asan.supp"
QUILLET_E2E_SHOTS="$PWD/docs/screenshots" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD/test-bin/quillet_e2e_test"
echo "wrote docs/screenshots/quillet-login.png and docs/screenshots/quillet-live.png"
