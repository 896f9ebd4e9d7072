#!/usr/bin/env bash
# make run-remote: starts recorder-sim on loopback (a recorder with a live
# channel, user admin with an empty password) and Quillet logged into it.
# Every command Quillet sends is logged; the log's path is printed. When the
# last Quillet window is gone (closing it, or a logout's new instance
# closed too) the simulator is stopped; the command's status is the first
# Quillet's (non-zero when it crashed or aborted).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(realpath -m -- "${BUILD:-build}")
JOBS=${JOBS:-$(nproc)}
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run-remote: Quillet needs a desktop session (DISPLAY or WAYLAND_DISPLAY is not set)" >&2
  exit 1
fi
cmake --build "$BUILD" -j"$JOBS" --target Quillet recorder-sim
BIN="$BUILD/bin"
export LSAN_OPTIONS="suppressions=$PWD/sanitizers/lsan.supp:print_suppressions=0"

work=$(mktemp -d /tmp/quillet-run-remote.XXXXXX)
sim=""
cleanup() {
  [[ -n "$sim" ]] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

"$BIN/recorder-sim" --port 0 --p2p-port 0 --log "$work/commands.log" > "$work/recorder-sim.out" 2>&1 &
sim=$!
for _ in $(seq 600); do
  grep -q 'peer-to-peer server' "$work/recorder-sim.out" && break
  kill -0 "$sim" 2>/dev/null || { cat "$work/recorder-sim.out" >&2; exit 1; }
  sleep 0.1
done
grep 'recorder-sim: ' "$work/recorder-sim.out"
port=$(sed -n 's/.* on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$work/recorder-sim.out" | head -1)
if [[ -z "$port" ]]; then
  echo "run-remote: recorder-sim did not start" >&2
  exit 1
fi
echo "run-remote: the commands Quillet sends are logged in $work/commands.log"

# The seven arguments: login by address, 127.0.0.1, no serial, the port,
# user admin, the simulator's empty password, English.
mark="QUILLET_RUN_REMOTE=$$"
status=0
env "$mark" "$BIN/quillet/Quillet" 0 127.0.0.1 "" "$port" admin "" English || status=$?
# A logout or a lost connection starts Quillet again as a new process:
# wait for every instance started from here.
while grep -qsxz "$mark" /proc/[0-9]*/environ; do sleep 1; done
# Quillet ends with 0 when closed, logged out or asked to end (SIGTERM,
# SIGINT); anything else (a crash, an abort) is the command's failure too.
if (( status != 0 )); then
  echo "run-remote: Quillet ended with status $status" >&2
  exit "$status"
fi
