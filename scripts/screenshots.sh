#!/usr/bin/env bash
# Makes the pictures of the user guide anew in docs/images/, from the programs
# built in build/ and build-windows/ (nothing is built here):
#   qt-run.png       the Qt window after a run over a copy of the ESP samples
#   qt-notes.png     its page "说明"
#   windows-run.png  the Windows window, left by its smoke test under Wine
#                    and Xvfb (skipped, saying so, when build-windows/ lacks it)
# Run it after a change to the window, and look at the pictures before
# committing them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build}
windows=${QX_WINDOWS_BUILD_DIR:-$build-windows}
images=$root/docs/images
shot=$build/app/qxconvert-gui-screenshot
[ -x "$shot" ] || { echo "screenshots.sh: $shot is not built (bash scripts/build.sh)" >&2; exit 1; }
mkdir -p "$images"

work=$(mktemp -d /tmp/qx-XXXX)
trap 'rm -rf "$work"' EXIT
# The tree under a name an operator would give it.
tree=$work/服务端
cp -r "$root/samples/esp" "$tree"
export QT_QPA_PLATFORM=offscreen
"$shot" --run "$tree" --dialect esp "$images/qt-run.png"
"$shot" --page 1 "$images/qt-notes.png"

if [ -f "$windows/app/win32/gui_test_run.exe" ]; then
  ctest --test-dir "$windows" -R '^gui_smoke$' --output-on-failure
  # The picture is of the whole virtual screen: the window is cut out of its
  # plain background.
  convert "$windows/app/win32/qxconvert-gui.png" -fuzz 2% -trim +repage "$images/windows-run.png"
else
  echo "screenshots.sh: $windows is not built; docs/images/windows-run.png is left as it is" >&2
fi
ls -l "$images"
