#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests, the
# large-input tests, the same sources cross-built for Windows with their tests
# run under Wine, then the whole suite again under ASan and UBSan (clang) and a
# bounded run of each fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE large
# Large inputs: a 200 MB script, 100,000 files, peak memory of a whole run.
ctest --test-dir "$build" --output-on-failure -L large

windows=${QX_WINDOWS_BUILD_DIR:-$build-windows}
QX_BUILD_DIR=$windows "$root/scripts/build.sh" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
ctest --test-dir "$windows" --output-on-failure -j"$(nproc)"

"$root/scripts/sanitize.sh"
"$root/scripts/fuzz.sh"
