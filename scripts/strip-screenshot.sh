#!/usr/bin/env bash
# Makes docs/screenshots/strip-700.png from the real control strip: 700 pixels
# wide, below a pane whose player plays a recording, on an X server of its own
# (Xvfb), built optimised as `make run` builds the disk player.
#
#   scripts/strip-screenshot.sh [build-folder]   (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
bash scripts/configure-release.sh "$BUILD"
cmake --build "$BUILD" -j"${JOBS:-$(nproc)}" --target strip-shot
mkdir -p docs/screenshots
export LSAN_OPTIONS="suppressions=$PWD/sanitizers/lsan.supp:print_suppressions=0"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x600x24" \
  "$BUILD/bin/strip-shot" docs/screenshots/strip-700.png --width 700 --seconds 6
echo "wrote docs/screenshots/strip-700.png"
