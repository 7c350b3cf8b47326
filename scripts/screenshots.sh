#!/usr/bin/env bash
# Makes the pictures of the user guide anew in docs/images/, from the programs
# built in build/ and build-windows/ (nothing is built here):
#   window-start.png      the Qt window as it opens
#   window-after-run.png  the Qt window after a run over a copy of the ESP samples
#   window-changes.png    the changes view of the first converted file
#   window-notes.png      the page "说明"
#   windows-run.png       the Windows window, left by its smoke test under Wine
#   windows-changes.png   and its changes view,
#   windows-notes.png     its page "说明" at the window's first size,
#   windows-notes-maximised.png  and maximised (all four skipped, saying so,
#                         when build-windows/ lacks them)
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
export QT_QPA_PLATFORM=offscreen
"$shot" "$images/window-start.png"
cp -r "$root/samples/esp" "$tree"
"$shot" --run "$tree" --dialect esp "$images/window-after-run.png"
rm -rf "$tree" && cp -r "$root/samples/esp" "$tree"
"$shot" --run "$tree" --dialect esp --changes 0 "$images/window-changes.png"
"$shot" --page 1 "$images/window-notes.png"

if [ -z "${QX_SCREENSHOTS_QT_ONLY:-}" ] && [ -f "$windows/app/win32/gui_test_run.exe" ]; then
  ctest --test-dir "$windows" -R '^gui_smoke$' --output-on-failure
  # The picture is of the whole virtual screen: the window is cut out of its
  # plain background.
  convert "$windows/app/win32/qxconvert-gui.png" -fuzz 2% -trim +repage "$images/windows-run.png"
  for picture in changes notes notes-maximised; do
    if [ -f "$windows/app/win32/qxconvert-gui-$picture.png" ]; then
      convert "$windows/app/win32/qxconvert-gui-$picture.png" -fuzz 2% -trim +repage \
        "$images/windows-$picture.png"
    fi
  done
else
  echo "screenshots.sh: $windows is not built; docs/images/windows-run.png is left as it is" >&2
fi
ls -l "$images"
