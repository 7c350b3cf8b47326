#!/usr/bin/env bash
# Builds everything again with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets included, into build-san/ (or
# $QX_SAN_BUILD_DIR), and runs every test there but the large-input ones.
# Any finding of a sanitizer fails the test that made it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_SAN_BUILD_DIR:-$root/build-san}
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DQX_WERROR=ON \
  -DQX_SANITIZE=address,undefined -DQX_BUILD_FUZZERS=ON >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE large
