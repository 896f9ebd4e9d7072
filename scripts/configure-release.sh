#!/usr/bin/env bash
# Configures an optimised build folder without the sanitizers, as
# `make release` does (the folder of `make run` and `make run-remote`), when
# it has no build yet; the screenshot scripts take their programs from it.
#
#   scripts/configure-release.sh build-folder
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:?build folder}
[ -f "$BUILD/CMakeCache.txt" ] && exit 0
LAUNCHERS=()
if command -v ccache >/dev/null; then
  LAUNCHERS=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$BUILD" -DORVANE_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release "${LAUNCHERS[@]}"
