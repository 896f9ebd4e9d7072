#!/usr/bin/env bash
# Screenshots of the disk player for the README and docs/player.md, from
# the program as `make run` starts it (under xvfb-run, on the sample disk),
# driven by user-path-driver: the first recording double-clicked in the
# panel, then "Synchronised play" of its day in four panes.
#   scripts/screenshot-orvane.sh [BUILD_DIR]   (default: build; the driver's build)
# Writes docs/screenshots/orvane-panel.png and orvane-main-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath -m -- "${1:-build}")
cmake --build "$build" --target user-path-driver
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

LSAN_OPTIONS="suppressions=$PWD/sanitizers/lsan.supp:print_suppressions=0" \
  xvfb-run -a -s '-screen 0 1280x800x24' "$build/test-bin/user-path-driver" "$PWD" "$work" --shots || {
  echo "the driver did not get through; its steps:" >&2
  cat "$work/steps.txt" >&2
  exit 1
}
mkdir -p docs/screenshots
cp "$work/orvane.png" docs/screenshots/orvane-panel.png
cp "$work/orvane-sync.png" docs/screenshots/orvane-main-window.png
echo "docs/screenshots/orvane-panel.png docs/screenshots/orvane-main-window.png"
