#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: natively, then the
# same sources cross-built for Windows with their tests run under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

windows=${QX_WINDOWS_BUILD_DIR:-$build-windows}
QX_BUILD_DIR=$windows "$root/scripts/build.sh" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
ctest --test-dir "$windows" --output-on-failure -j"$(nproc)"
