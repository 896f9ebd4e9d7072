#!/usr/bin/env bash
# Makes docs/screenshots/quillet-message-box.png from the real widgets: the
# title bar's Close confirmation over a window with a live picture, on an
# X server of its own (Xvfb, no compositor: the box over its veil), built
# optimised as `make run-remote` builds Quillet.
#
#   scripts/quillet-widgets-screenshot.sh [build-folder]   (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
bash scripts/configure-release.sh "$BUILD"
cmake --build "$BUILD" -j"${JOBS:-$(nproc)}" --target quillet-widgets-shot
mkdir -p docs/screenshots
export LSAN_OPTIONS="suppressions=$PWD/sanitizers/lsan.supp:print_suppressions=0"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1200x760x24" \
  "$BUILD/test-bin/quillet-widgets-shot" docs/screenshots/quillet-message-box.png
echo "wrote docs/screenshots/quillet-message-box.png"
