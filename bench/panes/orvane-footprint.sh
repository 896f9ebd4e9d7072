#!/usr/bin/env bash
# Memory and threads of the disk player with N panes playing: the real
# program under xvfb-run on a recorder disk image, its panes opened as a user
# opens them, through the window (bench-panes-open: the first recording of
# the image's first channel, expanded in the recordings panel, double-clicked
# once into each of the N panes, the pane grid grown with the pane control's
# "+" key). Once all N play, after WARMUP seconds its resident memory (VmRSS)
# and thread count are read once a second for SECONDS seconds; then it gets
# SIGTERM and /usr/bin/time -v reports its peak. With N = 0 it measures the
# idle program (no pane playing) the same way.
#
#   bench/panes/orvane-footprint.sh ORVANE IMAGE [N] [SECONDS] [WARMUP]
#   (defaults: 64 panes, 20 s after 10 s). ORVANE is the release build's
#   program (build/release/bin/orvane/Orvane); bench-panes-open is taken
#   from the same build (build/release/bin/bench-panes-open, or OPEN=path).
#   An image to use (recordings of five minutes: the panel does not list
#   the three-minute ones of this pattern, under 4000 KB):
#   recfs-mksample --channels 64 --minutes 5 --size 704x576 /tmp/disk64.img
set -euo pipefail
orvane=$(realpath "$1")
image=$(realpath "$2")
panes=${3:-64}
seconds=${4:-20}
warmup=${5:-10}
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

build=$(dirname "$(dirname "$(dirname "$orvane")")")
open=$(realpath "${OPEN:-$build/bin/bench-panes-open}")
[ -x "$open" ] || { echo "no $open (cmake --build ... --target bench-panes-open)" >&2; exit 1; }

# The program (under time -v, from its own folder) and the driver that
# opens the panes share one X display.
RECFS_DISKS="$image" xvfb-run -a -s '-screen 0 1280x1024x24' sh -c '
  cd "$0"
  sh -c "cd \"$(dirname "$1")\"; echo \$\$ > \"$0/time.pid\"; exec /usr/bin/time -v -o \"$0/time.txt\" \"$1\" > \"$0/orvane.log\" 2>&1" &
  "$2" "$3" > "$0/open.log" 2>&1
  echo $? > "$0/open.rc"
  wait' "$work" "$orvane" "$open" "$panes" &
runner=$!
for _ in $(seq 100); do [ -s "$work/time.pid" ] && break; sleep 0.1; done
tpid=$(cat "$work/time.pid")
pid=""
for _ in $(seq 100); do pid=$(pgrep -P "$tpid" || true); [ -n "$pid" ] && break; sleep 0.1; done
[ -n "$pid" ] || { echo "the program did not start" >&2; exit 1; }
until [ -s "$work/open.rc" ]; do sleep 0.5; done
if [ "$(cat "$work/open.rc")" != 0 ]; then
  cat "$work/open.log" >&2
  kill -TERM "$pid"
  wait "$runner" || true
  echo "the panes could not be opened" >&2
  exit 1
fi

sleep "$warmup"
: > "$work/samples"
for ((s = 0; s < seconds; s++)); do
  awk '/^VmRSS:/ {rss = $2} /^Threads:/ {t = $2} END {print rss / 1024, t}' "/proc/$pid/status" >> "$work/samples"
  sleep 1
done
kill -TERM "$pid"
wait "$runner" || true

sort -n "$work/samples" | awk -v n="$panes" -v cpus="$(nproc)" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" '
  { rss[NR] = $1; if ($2 > tmax) tmax = $2; if (tmin == "" || $2 < tmin) tmin = $2 }
  END {
    printf "panes %d: resident MB median %.0f (%.0f-%.0f), threads %d-%d, %d processors, load %s\n",
           n, rss[int((NR + 1) / 2)], rss[1], rss[NR], tmin, tmax, cpus, load
  }'
awk -F': ' '/Maximum resident/ {printf "  peak resident (time -v): %.0f MB\n", $2 / 1024}
            /Exit status/ {print "  exit status: " $2}' "$work/time.txt"
