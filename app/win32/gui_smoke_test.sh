#!/bin/sh
# Smoke test of the window of qxconvert-gui.exe on a real (virtual) display:
# under Xvfb and Wine, the test driver gui_test_run.exe (the program's window
# and resources, clicked through by its own controls' messages) converts a copy
# of the ESP sample tree; the rows, log and status it shows, the converted
# scripts and its exit after being closed are checked; then the changes of the
# first row are opened in their window and its coloured lines checked, and the
# page "说明" shown at the window's first size and maximised. Screenshots of the
# window, at its first size and grown, of the changes and of the page "说明",
# are left in OUT for review; they are not compared with anything.
#   gui_smoke_test.sh DRIVER_EXE SAMPLES EXPECTED OUT
# EXPECTED holds the converted sample scripts (run/testdata). The Wine prefix
# OUT/wineprefix-gui is this test's own, kept between runs.
set -eu
exe=$1 samples=$2 expected=$3 out=$4

if [ "${QX_INSIDE_XVFB:-}" != 1 ]; then
  # A display of its own, ended with the test.
  QX_INSIDE_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" sh "$0" "$@"
fi

export WINEPREFIX="$out/wineprefix-gui" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
cleanup() {
  wineserver -k 2>/dev/null || true
  chmod -R u+w "$work"
  rm -rf "$work"
}
trap cleanup EXIT

ready="$WINEPREFIX/.qx-gui-ready"
if [ ! -e "$ready" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver --wait || true
  # Chinese text through the host's CJK font, and a desktop window that draws
  # the frame and title bar (Xvfb has no window manager).
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v Tahoma /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
  wineserver --wait || true
  touch "$ready"
fi

# The tree: the ESP samples as D:\服务端, the server folder the expected scripts
# were converted in, and a read-only script the run must report.
copy="$work/服务端"
cp -r "$samples/esp" "$copy"
printf 'DelMonHp 1 2 3 1 0\r\n' > "$copy/Envir/locked.txt"
chmod a-w "$copy/Envir/locked.txt"
ln -sfn "$work" "$WINEPREFIX/dosdevices/d:"
tree='D:\服务端'

# Waits for the window to leave FILE (tenths of a second, at most LIMIT),
# failing with MESSAGE when it ends or takes longer.
waitFor() {
  waited=0
  while [ ! -e "$1" ]; do
    if ! kill -0 "$gui" 2>/dev/null || [ "$waited" -ge "$2" ]; then
      echo "FAIL: $3" >&2
      exit 1
    fi
    sleep 0.2
    waited=$((waited + 1))
  done
  # The window has repainted before it wrote the file; the display may lag.
  sleep 0.5
}
# A picture of the whole screen, as OUT/NAME.
shoot() {
  if command -v import >/dev/null; then
    import -window root "$out/$1" && echo "screenshot: $out/$1"
  fi
}

wine "$exe" "$tree" --dialect esp --result 'D:\result.txt' &
gui=$!
waitFor "$work/result.txt" 600 "the window wrote no result"
shoot qxconvert-gui.png
# The window grown: it says so with a second result.
touch "$work/result.txt.grow"
waitFor "$work/result.txt.grown" 300 "the window did not grow"
shoot qxconvert-gui-large.png
# The changes of the first row, in their own window.
touch "$work/result.txt.changes"
waitFor "$work/result.txt.changed" 300 "the window did not show the changes"
shoot qxconvert-gui-changes.png
# The page "说明" at the window's first size, then maximised.
touch "$work/result.txt.notes"
waitFor "$work/result.txt.noted" 300 "the window did not show the page 说明"
shoot qxconvert-gui-notes.png
touch "$work/result.txt.maximise"
waitFor "$work/result.txt.maximised" 300 "the window was not maximised"
shoot qxconvert-gui-notes-maximised.png
wine taskkill /im "$(basename "$exe")" >/dev/null 2>&1
status=0
wait "$gui" || status=$?

cat > "$work/expected.txt" <<EXPECTED
编辑框1: $tree
row: Envir\\Market_Def\\商人.txt | Envir\\Market_Def\\商人.txt.bak1
row: Envir\\QuestDiary\\宝宝\\宝宝攻击.txt | Envir\\QuestDiary\\宝宝\\宝宝攻击.txt.bak1
row: Envir\\QuestDiary\\宝宝\\宝宝攻击_LF.txt | Envir\\QuestDiary\\宝宝\\宝宝攻击_LF.txt.bak1
log (red): $tree\\Envir\\QuestDiary\\宝宝\\宝宝攻击.txt 第 14 行: 配置文件 $tree\\Envir\\QuestDiary\\cfg.ini 不存在
log (red): $tree\\Envir\\QuestDiary\\宝宝\\宝宝攻击_LF.txt 第 14 行: 配置文件 $tree\\Envir\\QuestDiary\\cfg.ini 不存在
log (red): $tree\\Envir\\locked.txt 写入失败
标签2: *******************    替换完成     *******************************
标签7: 已检查 5 个脚本，已转换 3 个，失败 1 个，警告 2 个
EXPECTED
fail=0
# The line that opens the run holds the time of day: checked for its form only.
if [ "$(grep -c '^log: —— .* ——$' "$work/result.txt")" -ne 1 ]; then
  echo "FAIL: the log does not open the run with its time and folder" >&2
  fail=1
fi
grep -v '^log: —— ' "$work/result.txt" > "$work/result-lines.txt"
if ! diff -u "$work/expected.txt" "$work/result-lines.txt"; then
  echo "FAIL: the window shows other rows, log or status" >&2
  fail=1
fi
grep -v '^log: —— ' "$work/result.txt.grown" > "$work/grown-lines.txt"
if ! diff -u "$work/expected.txt" "$work/grown-lines.txt"; then
  echo "FAIL: the window grown shows other rows, log or status" >&2
  fail=1
fi
# The first row's changes: the two versions' names in bold, a line taken out
# in red and one put in in green.
changed="$work/result.txt.changed"
if ! grep -q '^(bold) --- ' "$changed" || ! grep -q '^(bold) +++ ' "$changed" ||
   ! grep -q '^(red) -' "$changed" || ! grep -q '^(green) +' "$changed"; then
  echo "FAIL: the changes window does not show the first row's diff coloured:" >&2
  cat "$changed" >&2
  fail=1
fi
for script in Market_Def/商人.txt QuestDiary/宝宝/宝宝攻击.txt QuestDiary/宝宝/宝宝攻击_LF.txt; do
  if ! cmp "$expected/esp/Envir/$script" "$copy/Envir/$script" ||
     ! cmp "$samples/esp/Envir/$script" "$copy/Envir/$script.bak1"; then
    echo "FAIL: $script is not converted as expected, or its backup is not the original" >&2
    fail=1
  fi
done
if ! cmp "$samples/esp/Envir/QuestDiary/普通.txt" "$copy/Envir/QuestDiary/普通.txt"; then
  echo "FAIL: a script without ESP commands was changed" >&2
  fail=1
fi
if [ "$status" -ne 0 ]; then
  echo "FAIL: closing the window ended the program with status $status" >&2
  fail=1
fi
[ "$fail" -eq 0 ] && echo "the window of qxconvert-gui.exe: one run through the window, rows and log as expected"
exit "$fail"
