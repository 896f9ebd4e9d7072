#!/usr/bin/env bash
# CI: the README's `make run` and `make run-remote` as a user runs them, on a
# copy of the project as a fresh clone has it (the tracked and the new,
# not ignored files; no build folder), under a virtual display, checked
# through the display's windows and pixels by user-path-driver
# (player/mainwin/tests/user_path_driver.cpp): once on a bare X server,
# once under a window manager (openbox). Both runs share the copy's one
# optimised build (build/release inside it), made by the first `make run`.
#
#   scripts/check-user-path.sh [build-folder]
# The driver comes from the build folder (default build); the copy, the
# commands' output, the steps and the screenshots go to
# <build-folder>/user-path/ (the copy is made afresh every time).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
BUILD=$(realpath -m -- "${1:-build}")
JOBS=${JOBS:-$(nproc)}
cmake --build "$BUILD" -j"$JOBS" --target user-path-driver
driver="$BUILD/test-bin/user-path-driver"

work="$BUILD/user-path"
rm -rf "$work"
mkdir -p "$work/tree" "$work/bare" "$work/openbox"
# A tracked file deleted in the working tree is left out; any other file
# that cannot be read fails the check (tar's status, through pipefail).
git ls-files -z --deleted >"$work/deleted.list"
git ls-files -z --cached --others --exclude-standard >"$work/listed.list"
declare -A deleted=()
while IFS= read -r -d '' f; do deleted[$f]=1; done <"$work/deleted.list"
: >"$work/copied.list"
while IFS= read -r -d '' f; do
  [[ -n ${deleted[$f]:-} ]] || printf '%s\0' "$f" >>"$work/copied.list"
done <"$work/listed.list"
[[ -s $work/copied.list ]] || { echo "check-user-path: no file to copy" >&2; exit 1; }
tar --null --files-from="$work/copied.list" -cf - | tar -xf - -C "$work/tree"

export JOBS LSAN_OPTIONS="suppressions=$root/sanitizers/lsan.supp:print_suppressions=0"
status=0
for run in bare openbox; do
  args=("$work/tree" "$work/$run")
  [[ $run == openbox ]] && args+=(--openbox)
  echo "check-user-path: make run and make run-remote, $run (steps in $work/$run/steps.txt)"
  if ! xvfb-run -a -s "-screen 0 1280x800x24" "$driver" "${args[@]}"; then
    echo "check-user-path: $run FAILED; see $work/$run/" >&2
    tail -n 30 "$work/$run"/make-*.log >&2 || true
    status=1
  fi
done
exit $status
