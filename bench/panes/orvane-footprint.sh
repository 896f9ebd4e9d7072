#!/usr/bin/env bash
# Memory and threads of the disk player with N panes playing: the real
# program under xvfb-run on a recorder disk image, recording k of the image's
# manifest (repeated when it lists fewer than N) in pane k, started through
# ORVANE_OPEN_AT_START. After WARMUP seconds its resident memory (VmRSS) and
# thread count are read once a second for SECONDS seconds; then it gets
# SIGTERM and /usr/bin/time -v reports its peak. With N = 0 it measures the
# idle program (no pane playing) the same way.
#
#   bench/panes/orvane-footprint.sh ORVANE IMAGE [N] [SECONDS] [WARMUP]
#   (defaults: 64 panes, 20 s after 10 s). An image to use:
#   recfs-mksample --channels 64 --minutes 3 --size 704x576 /tmp/disk64.img
set -euo pipefail
orvane=$(realpath "$1")
image=$(realpath "$2")
panes=${3:-64}
seconds=${4:-20}
warmup=${5:-10}
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

recordings=""
if [ "$panes" -gt 0 ]; then
  mapfile -t paths < <(cut -d' ' -f1 "$image.manifest")
  [ "${#paths[@]}" -gt 0 ] || { echo "no recordings in $image.manifest" >&2; exit 1; }
  for ((k = 0; k < panes; k++)); do recordings+="${recordings:+:}${paths[k % ${#paths[@]}]}"; done
fi

RECFS_DISKS="$image" ORVANE_OPEN_AT_START="$recordings" xvfb-run -a -s '-screen 0 1280x1024x24' \
  sh -c 'echo $$ > "$0/time.pid"; exec /usr/bin/time -v -o "$0/time.txt" "$1" > "$0/orvane.log" 2>&1' \
  "$work" "$orvane" &
runner=$!
for _ in $(seq 100); do [ -s "$work/time.pid" ] && break; sleep 0.1; done
tpid=$(cat "$work/time.pid")
pid=""
for _ in $(seq 100); do pid=$(pgrep -P "$tpid" || true); [ -n "$pid" ] && break; sleep 0.1; done
[ -n "$pid" ] || { echo "the program did not start" >&2; exit 1; }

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
