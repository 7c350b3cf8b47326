#!/bin/sh
# Runs a Windows program of the cross build under Wine, without a display:
#   wine-run.sh PREFIX PROGRAM [ARGS...]
# The Wine prefix PREFIX is created on first use (once, even when several
# tests start at the same time). Its drive Q: is an empty scratch folder that
# the drive-root tests may fill and empty again; they find it through
# QX_TEST_SCRATCH_DRIVE. Windows are made with Wine's null graphics driver:
# the window's tests create and drive them, and nothing is drawn.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
ready="$prefix/.qx-ready-2"
if [ ! -e "$ready" ]; then
  mkdir -p "$prefix"
  (
    flock 9
    if [ ! -e "$ready" ]; then
      wineboot --init >/dev/null 2>&1 || true
      wineserver --wait || true
      mkdir -p "$prefix/scratch-q"
      ln -sfn ../scratch-q "$prefix/dosdevices/q:"
      # Read when the Wine session starts: the server must stop first.
      wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
      wineserver --wait || true
      touch "$ready"
    fi
  ) 9>"$prefix.lock"
fi
export QX_TEST_SCRATCH_DRIVE=Q:
exec wine "$@"
