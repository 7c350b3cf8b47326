#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the unit tests, the
# large-input tests, the same sources cross-built for Windows with their tests
# run under Wine, the release packages made and used, then the whole suite
# again under ASan and UBSan (clang) and a bounded run of each fuzz target.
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
# One Wine server serves the whole stage: without it each program may start or
# meet a server on its way out, and Wine then now and then ends a program
# before its first line runs. The prefix is made first (its set-up waits for
# the server to end), and the server that made it is let go. Then a program is
# run with its output going nowhere, so that the services Wine starts with a
# session (and keeps while the server lives) hold no test's output open:
# ctest would wait for them. Should the server not start, the stage runs as
# before, a server per program. A test that still fails is run once more and
# reported; a fault of ours fails both times.
prefix=$windows/wineprefix
sh "$root/cmake/wine-run.sh" "$prefix" cmd /c exit 0 >/dev/null 2>&1 || true
WINEPREFIX=$prefix wineserver -w || true
WINEPREFIX=$prefix wineserver -p || echo "note: no lasting Wine server; one per program"
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true' EXIT
sh "$root/cmake/wine-run.sh" "$prefix" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
ctest --test-dir "$windows" --output-on-failure -j"$(nproc)" --repeat until-pass:2 --timeout 600
WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
trap - EXIT

# The release packages, made from the programs built above, unpacked and used
# as the user guide tells (the zip's programs under Wine).
QX_BUILD_DIR=$build QX_WINDOWS_BUILD_DIR=$windows "$root/scripts/package_test.sh"

"$root/scripts/sanitize.sh"
"$root/scripts/fuzz.sh"
