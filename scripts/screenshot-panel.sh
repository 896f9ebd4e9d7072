#!/usr/bin/env bash
# Screenshot of the copy's progress for docs/player.md: the real program under
# xvfb-run on a sample disk of one channel (nine hours, about 1 GB), driven
# by the panel's end-to-end driver (expand, play, cut, copy).
# The program, the sample maker and the driver are built first, optimised as
# `make run` builds them.
#   scripts/screenshot-panel.sh [BUILD_DIR]   (default: build/release)
# Writes docs/screenshots/orvane-copy-progress.png (the panel's picture comes
# from scripts/screenshot-orvane.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bash scripts/configure-release.sh "$build"
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target Orvane recfs-mksample orvane-panel-e2e-driver
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/recfs-mksample" --repeat-one-second --channels 1 --hours 9 --size 1920x1080 \
  --start "2024-05-19 10:00:00" "$work/disk.img" 2>/dev/null
mkdir -p "$work/prog" "$work/out" "$work/cut"
cp "$build/bin/orvane/Orvane" "$work/prog/"
cp -r "$build/bin/orvane/Language" "$build/bin/orvane/Skin" "$work/prog/"
sed -e "s|^CutPath=.*|CutPath=$work/cut/|" -e "s|^CopyPath=.*|CopyPath=$work/copy|" \
  "$build/bin/orvane/Config.ini" >"$work/prog/Config.ini"

RECFS_DISKS="$work/disk.img" LSAN_OPTIONS="suppressions=$PWD/sanitizers/lsan.supp" \
  xvfb-run -a -s '-screen 0 1280x800x24' \
  "$build/test-bin/orvane-panel-e2e-driver" "$work/prog/Orvane" "$work/out" "$work/cut" >/dev/null 2>&1 || {
  echo "the driver did not get through; its steps:" >&2
  cat "$work/out/steps.txt" >&2
  exit 1
}
mkdir -p docs/screenshots
if [ -f "$work/out/copy.png" ]; then
  cp "$work/out/copy.png" docs/screenshots/orvane-copy-progress.png
  echo "docs/screenshots/orvane-copy-progress.png"
else
  echo "the copy's bar was not seen part-way; no copy-progress screenshot" >&2
  exit 1
fi
