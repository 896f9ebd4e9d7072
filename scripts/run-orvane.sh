#!/usr/bin/env bash
# Starts the disk player from an optimised build (no sanitizers).
#   scripts/run-orvane.sh RUN_BUILD_DIR SAMPLE_DIR
# Without RECFS_DISKS the player reads a sample recorder disk, made on first
# use with recfs-mksample (4 channels, 10 minutes) into SAMPLE_DIR; a
# RECFS_DISKS of the user's own wins. Paths may be relative to the current
# folder: they are made absolute before anything starts.
set -euo pipefail
if [[ $# -ne 2 ]]; then
  echo "usage: scripts/run-orvane.sh RUN_BUILD_DIR SAMPLE_DIR" >&2
  exit 2
fi
run_build=$(realpath -m -- "$1")
sample_dir=$(realpath -m -- "$2")
program="$run_build/bin/orvane/Orvane"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && "${QT_QPA_PLATFORM:-}" != offscreen ]]; then
  echo "No display to show the player on: run it from a desktop session, or under a virtual display with 'xvfb-run make run'." >&2
  exit 1
fi
if [[ ! -x "$program" ]]; then
  echo "run-orvane: $program is missing (build the target Orvane in $run_build first)" >&2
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

# The program finds its skin, language files and settings in its own folder,
# wherever it is started from; the current folder stays the user's, so that a
# relative path in RECFS_DISKS still names the same file.
exec "$program"
