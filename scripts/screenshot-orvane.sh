#!/usr/bin/env bash
# Screenshot of the disk player for the README: the real program under
# xvfb-run on a sample disk of four channels, one recording playing in each
# of the four panes.
#   scripts/screenshot-orvane.sh [BUILD_DIR]   (default: build)
# Writes docs/screenshots/orvane-main-window.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/recfs-mksample" --channels 4 --minutes 2 --size 704x576 \
  --start "2024-05-19 10:00:00" "$work/disk.img" >/dev/null
recordings=$(cut -d' ' -f1 "$work/disk.img.manifest" | head -4 | paste -sd:)

RECFS_DISKS="$work/disk.img" ORVANE_OPEN_AT_START="$recordings" \
  xvfb-run -a -s '-screen 0 1280x800x24' \
  "$build/test-bin/orvane-e2e-driver" "$PWD/$build/bin/Orvane" "$work" >/dev/null 2>&1 || {
  echo "the program did not show pictures; its log:" >&2
  cat "$work/orvane.log" >&2
  exit 1
}
mkdir -p docs/screenshots
cp "$work/window.png" docs/screenshots/orvane-main-window.png
echo "docs/screenshots/orvane-main-window.png"
