#!/usr/bin/env bash
# Installs every Debian 12 package the build and the tests need.
# Packages already present are skipped; apt-get runs only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake make pkg-config git python3
  libgtest-dev libgmock-dev googletest
  qtbase5-dev qtmultimedia5-dev libqt5multimedia5-plugins qttools5-dev-tools
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libjsoncpp-dev libsimpleini-dev libsodium-dev
  ffmpeg xvfb xauth xdotool x11-utils openbox libxcb1-dev
  fonts-wqy-zenhei  # a font with the Chinese characters of the two Chinese languages
  clang libclang-rt-14-dev
)

# One dpkg-query for all of them: asking package by package took seconds on
# every `make run` and `make test`.
declare -A installed=()
while read -r name state; do
  [[ "$state" == "install ok installed" ]] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [[ -n "${installed[$p]:-}" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
