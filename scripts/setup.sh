#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need.
# Safe to run more than once: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libfreetype-dev libharfbuzz-dev libpng-dev zlib1g-dev libjpeg-dev libgif-dev libwebp-dev
  libssl-dev openssl libfltk1.3-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libmd4c-dev libmd4c-html0-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev pulldown-cmark  # the dump benchmarks' anchors
  fonts-dejavu-core fonts-noto-color-emoji
  libfontconfig-dev fontconfig  # the stand-in finds fallback faces as desktop programs do
  fonts-noto-core fonts-noto-cjk  # faces for the common scripts (12 + 56 MB to download)
  libharfbuzz-bin  # hb-shape and hb-view: the tests' references for shaped and drawn text
  xvfb xdotool xclip xauth x11-utils x11-apps desktop-file-utils
  xdg-utils  # the desktop opener every desktop has; the tests keep their own PATH without it
  libgtk2.0-0  # the desktop file dialog mdview opens with Ctrl+O (FLTK loads it at run time)
  fluid  # never run, but Debian's FLTK CMake package fails when its file is missing
)

# Given package names, it installs only those (scripts/cross.sh).
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
