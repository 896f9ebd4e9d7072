#!/usr/bin/env bash
# Starts the disk player from an optimised build (no sanitizers).
#   scripts/run-orvane.sh RUN_BUILD_DIR SAMPLE_DIR
# Without RECFS_DISKS the player reads a sample recorder disk, made on first
# use with recfs-mksample (4 channels, 10 minutes) into SAMPLE_DIR.
set -euo pipefail
run_build=$1
sample_dir=$2

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
  echo "No display to show the player on: run it from a desktop session, or under a virtual display with 'xvfb-run make run'." >&2
  exit 1
fi

if [[ -z "${RECFS_DISKS:-}" ]]; then
  sample="$sample_dir/sample.img"
  if [[ ! -f "$sample" ]]; then
    mkdir -p "$sample_dir"
    rm -f "$sample.part" "$sample.part.manifest"
    echo "Making a sample recorder disk (4 channels, 10 minutes) in $sample ..."
    if ! out=$("$run_build/bin/recfs-mksample" --channels 4 --minutes 10 --size 704x576 \
      --start "2024-05-19 10:00:00" "$sample.part" 2>&1); then
      echo "$out" >&2
      exit 1
    fi
    mv "$sample.part" "$sample"
    [[ -f "$sample.part.manifest" ]] && mv "$sample.part.manifest" "$sample.manifest"
  fi
  echo "Orvane reads the sample disk $sample (set RECFS_DISKS=/dev/sdX:/path/disk.img for your own)."
  export RECFS_DISKS="$sample"
fi

cd "$run_build/bin"
exec ./Orvane
