#!/bin/sh
# Runs a Windows program of the cross build under Wine, without a display:
#   wine-run.sh PREFIX PROGRAM [ARGS...]
# The Wine prefix PREFIX is created on first use (once, even when several
# tests start at the same time). Its drive Q: is an empty scratch folder that
# the drive-root tests may fill and empty again; they find it through
# QX_TEST_SCRATCH_DRIVE.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
if [ ! -e "$prefix/.qx-ready" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -e "$prefix/.qx-ready" ]; then
      wineboot --init >/dev/null 2>&1 || true
      wineserver --wait || true
      mkdir -p "$prefix/scratch-q"
      ln -sfn ../scratch-q "$prefix/dosdevices/q:"
      touch "$prefix/.qx-ready"
    fi
  ) 9>"$prefix.lock"
fi
export QX_TEST_SCRATCH_DRIVE=Q:
exec wine "$@"
