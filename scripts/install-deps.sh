#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev)
# The desktop window and its tests (Qt 6 Widgets and QtTest; the offscreen platform comes with them).
packages+=(qt6-base-dev)
# Qt's own texts in Chinese (the buttons of its message boxes).
packages+=(qt6-translations-l10n)
# A font with Chinese characters, so that the window's texts show on a bare machine.
packages+=(fonts-wqy-microhei)
# The diff library behind `qxconvert run --diff` (header only).
packages+=(libdtl-dev)
# The checksums a report keeps of what a run wrote and backed up (header only).
packages+=(libxxhash-dev)
# Windows: cross compiler, GoogleTest sources to build for it, Wine to run its tests.
packages+=(g++-mingw-w64-x86-64-posix googletest wine wine64)
# The Windows window's smoke test: a virtual display for Wine, and its screenshot.
packages+=(xvfb xauth imagemagick)
# The release packages: the user guide made into one HTML page (pandoc), the
# zip for Windows with its Chinese names marked UTF-8 (bsdtar), and its test.
packages+=(pandoc libarchive-tools unzip)
# The sanitizer build of the tests and the fuzz targets: clang with its
# sanitizer and libFuzzer run-time libraries.
packages+=(clang-14 libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
