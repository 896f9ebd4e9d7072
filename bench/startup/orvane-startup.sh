#!/usr/bin/env bash
# Time to the main window and resident memory of the disk player, with and
# without the toolkit's GL integration, in one run. The program chooses no
# GL integration for its windows (it paints pictures with QPainter); the
# reference is the same program with the integration the toolkit loads when
# left alone (QT_XCB_GL_INTEGRATION=xcb_glx), as it started before that
# choice. The two take turns, ROUNDS times each, on one X server (Xvfb).
#
# For each start: the seconds from exec to the main window mapped (its
# title "Orvane", at least 900 pixels wide: the panel and panes, not a box),
# the resident memory (VmRSS) 2 s after that, and whether a GL driver is
# mapped then (/proc/PID/maps: the toolkit's GLX integration, libGLX_*, a
# *_dri.so, libLLVM). Prints each start and then median and range of each
# kind. BUSY=N keeps N busy loops running meanwhile (a loaded machine).
#
#   bench/startup/orvane-startup.sh ORVANE IMAGE [ROUNDS]
#   (ORVANE: build/release/bin/orvane/Orvane; IMAGE: a recorder disk, e.g.
#   the sample disk of `make run`, build/sample/sample.img; ROUNDS: 5)
set -euo pipefail
if [[ "${1:-}" != --inside ]]; then
  [[ $# -ge 2 ]] || { sed -n '2,19p' "$0" >&2; exit 2; }
  exec xvfb-run -a -s '-screen 0 1280x1024x24' "$0" --inside "$(realpath "$1")" "$(realpath "$2")" "${3:-5}"
fi
orvane=$2
image=$3
rounds=$4
work=$(mktemp -d)
busy=()
cleanup() {
  [[ ${#busy[@]} -eq 0 ]] || kill "${busy[@]}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for ((i = 0; i < ${BUSY:-0}; i++)); do
  sh -c 'while :; do :; done' &
  busy+=($!)
done

main_window() {  # the id of the main window once mapped, or nothing
  local id
  for id in $(xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null); do
    [[ $(xdotool getwindowgeometry "$id" 2>/dev/null | awk '/Geometry/ {split($2, g, "x"); print g[1]}') -ge 900 ]] &&
      { echo "$id"; return; }
  done
}

one_start() {  # kind ("none" or "xcb_glx"): prints "kind seconds MB gl"
  local kind=$1 start pid id=""
  start=$(date +%s.%N)
  (
    cd "$(dirname "$orvane")"
    if [[ $kind == none ]]; then unset QT_XCB_GL_INTEGRATION; else export QT_XCB_GL_INTEGRATION=$kind; fi
    RECFS_DISKS=$image exec "$orvane" > "$work/orvane-$kind.log" 2>&1
  ) &
  pid=$!
  for _ in $(seq 6000); do
    id=$(main_window)
    [[ -n $id ]] && break
    sleep 0.01
  done
  local mapped
  mapped=$(date +%s.%N)
  [[ -n $id ]] || { echo "no main window in 60 s ($kind)" >&2; kill "$pid"; exit 1; }
  sleep 2
  local rss gl
  rss=$(awk '/^VmRSS:/ {print $2 / 1024}' "/proc/$pid/status")
  gl=$(grep -cE 'libqxcb-glx-integration|/libGLX_|_dri\.so|/libLLVM' "/proc/$pid/maps" || true)
  kill -TERM "$pid"
  wait "$pid" || true
  awk -v k="$kind" -v a="$start" -v b="$mapped" -v r="$rss" -v g="$gl" \
    'BEGIN {printf "%s %.3f %.0f %s\n", k, b - a, r, (g > 0 ? "yes" : "no")}'
}

echo "Orvane start-up on $(nproc) processors, ${BUSY:-0} busy loops, load $(cut -d' ' -f1-3 /proc/loadavg)"
: > "$work/runs"
for ((r = 1; r <= rounds; r++)); do
  for kind in xcb_glx none; do
    line=$(one_start "$kind")
    echo "  round $r: $line"
    echo "$line" >> "$work/runs"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
# median (range) of a column of numbers, one a line
median_range() { sort -n | awk '{v[NR] = $1} END {printf "%.*f (%.*f-%.*f)", p, v[int((NR + 1) / 2)], p, v[1], p, v[NR]}' p="$1"; }
for kind in xcb_glx none; do
  label="with the GL integration (reference, as before)"
  [[ $kind == none ]] && label="without (the program's default now)"
  printf '%s: window after %s s, resident %s MB, GL driver mapped in %s of %s starts\n' "$label" \
    "$(awk -v k="$kind" '$1 == k {print $2}' "$work/runs" | median_range 2)" \
    "$(awk -v k="$kind" '$1 == k {print $3}' "$work/runs" | median_range 0)" \
    "$(awk -v k="$kind" '$1 == k && $4 == "yes"' "$work/runs" | wc -l)" \
    "$(awk -v k="$kind" '$1 == k' "$work/runs" | wc -l)"
done
