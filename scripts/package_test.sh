#!/usr/bin/env bash
# Test of the release packages, on the programs the test command has built
# (build/ and build-windows/, nothing is built again): scripts/package.sh packs
# them into a temporary folder; the zip is unpacked and its programs used as
# the user guide tells, under Wine; the tarball is unpacked and its program
# run natively. Checked: the sums, the files each package holds, one version
# everywhere (package names, --version of each program, the window's version
# resource, the guide), 说明.txt in GBK with CR LF, the guide as one HTML page
# with its pictures inside, and the sample trees converted as expected and
# restored from the report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build}
windows=${QX_WINDOWS_BUILD_DIR:-$build-windows}
prefix=$windows/wineprefix

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Stops at once: what follows needs it.
die() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d)
# The runs below are kept in a history of the test's own, never the user's.
export QXCONVERT_HISTORY_DIR="$work/history"
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

version=$(sed -n 's/^project(qxconvert VERSION \([0-9][0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || die "no version in the project() line of CMakeLists.txt"
dist=$work/dist
QX_DIST_DIR=$dist "$root/scripts/package.sh" --no-build >/dev/null ||
  die "scripts/package.sh --no-build failed"

win_name=qxconvert-$version-windows-x64
linux_name=qxconvert-$version-linux-x64
listing=$(cd "$dist" && ls)
expected_listing=$(printf '%s\n' "$linux_name.tar.gz" "$linux_name.tar.gz.sha256" \
  "$win_name.zip" "$win_name.zip.sha256" | LC_ALL=C sort)
[ "$(LC_ALL=C sort <<<"$listing")" = "$expected_listing" ] ||
  die "dist holds other files than the two packages and their sums:"$'\n'"$listing"
(cd "$dist" && sha256sum --check --quiet "$win_name.zip.sha256" "$linux_name.tar.gz.sha256") ||
  fail "a .sha256 file does not match its package"

# --- The Windows package ---------------------------------------------------
zip_dir=$work/zip
mkdir "$zip_dir"
unzip -q "$dist/$win_name.zip" -d "$zip_dir" || die "the zip cannot be unpacked"
[ "$(cd "$zip_dir" && ls | LC_ALL=C sort)" = "$(printf '%s\n' qxconvert-gui.exe qxconvert.exe \
  使用说明.html 说明.txt | LC_ALL=C sort)" ] ||
  fail "the zip holds other files than the two programs, 使用说明.html and 说明.txt: $(ls "$zip_dir")"
# Explorer reads a member's name as UTF-8 only when the member says so: bit
# 11 of the flags of its entry in the central directory. The entries are
# found from the end record (the zip has no comment, so it is the last 22
# bytes): their count at 10, the directory's offset at 16; an entry is 46
# bytes, then its name, extra field and comment, whose lengths stand at 28,
# 30 and 32; its flags at 8.
zip_file=$dist/$win_name.zip
le() { od -An -tu"$3" -j "$2" -N "$3" "$1" | tr -d ' '; }
zip_size=$(stat -c %s "$zip_file")
end=$((zip_size - 22))
[ "$(le "$zip_file" "$end" 4)" = $((0x06054b50)) ] || die "the zip does not end in its end record"
entries=$(le "$zip_file" $((end + 10)) 2)
at=$(le "$zip_file" $((end + 16)) 4)
for ((i = 0; i < entries; i++)); do
  [ "$(le "$zip_file" "$at" 4)" = $((0x02014b50)) ] || die "entry $i of the zip's directory is not where its directory says"
  name_length=$(le "$zip_file" $((at + 28)) 2)
  name=$(dd if="$zip_file" bs=1 skip=$((at + 46)) count="$name_length" status=none)
  flags=$(le "$zip_file" $((at + 8)) 2)
  if [[ $name = *[![:ascii:]]* ]] && ((!(flags & 0x800))); then
    fail "the zip does not mark the name $name as UTF-8; Explorer would garble it"
  fi
  at=$((at + 46 + name_length + $(le "$zip_file" $((at + 30)) 2) + $(le "$zip_file" $((at + 32)) 2)))
done
((entries == 4)) || fail "the zip's directory lists $entries entries, not 4"

note=$zip_dir/说明.txt
if ! iconv -f GBK -t UTF-8 "$note" >"$work/note.utf8"; then
  fail "说明.txt is not GBK"
else
  iconv -f UTF-8 -t UTF-8 "$note" >/dev/null 2>&1 && fail "说明.txt is UTF-8, Notepad wants GBK"
  lines=$(wc -l <"$note")
  crlf=$(grep -c $'\r$' "$note" || true)
  [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] && [ "$(tail -c 2 "$note" | od -An -c | tr -d ' ')" = '\r\n' ] ||
    fail "说明.txt does not end every line with CR LF ($crlf of $lines)"
  note_text=$(tr -d '\r' <"$work/note.utf8")
  grep -qx "QX脚本替换 V$version" <<<"$note_text" || fail "说明.txt does not name version $version"
fi

# The guide: one page, every picture inside it, no file or address it loads.
check_guide() {
  local page=$1
  [ -s "$page" ] || { fail "$page is missing or empty"; return; }
  grep -q "版本 $version" "$page" || fail "$page does not show version $version"
  grep -q 'data:image/png;base64,' "$page" || fail "$page holds no picture"
  grep -qF '“浏览...”' "$page" || fail "$page does not quote the button 浏览... as it is written"
  local outside
  outside=$(grep -oE '(src|href)="[^"#][^"]*"' "$page" | grep -vE '^(src|href)="data:' |
    grep -vE '^href="https?://' || true)
  [ -z "$outside" ] || fail "$page loads files from outside itself: $outside"
  grep -qE '<link[^>]*stylesheet[^>]*href=' "$page" && fail "$page links a style sheet"
  return 0
}
check_guide "$zip_dir/使用说明.html"
resource_version=$(strings -el "$zip_dir/qxconvert-gui.exe" | grep -A1 -x ProductVersion | tail -n 1 || true)
[ "$resource_version" = "$version" ] ||
  fail "qxconvert-gui.exe's version resource says '$resource_version', not $version"

# Wine: one lasting server for the programs below, its session's services
# started with their output going nowhere (as the test command's Windows stage).
sh "$root/cmake/wine-run.sh" "$prefix" cmd /c exit 0 >/dev/null 2>&1 || true
WINEPREFIX=$prefix wineserver -w || true
WINEPREFIX=$prefix wineserver -p || echo "note: no lasting Wine server; one per program"
sh "$root/cmake/wine-run.sh" "$prefix" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
wine_run() {
  sh "$root/cmake/wine-run.sh" "$prefix" "$@" </dev/null
}
# The Windows path of a path of this machine: Wine's drive Z: is the root.
windows_path() {
  printf 'Z:%s' "${1//\//\\}"
}

shown=$(wine_run "$zip_dir/qxconvert.exe" --version | tr -d '\r') ||
  fail "qxconvert.exe --version failed under Wine"
[ "$shown" = "qxconvert $version" ] || fail "qxconvert.exe --version says '$shown', not 'qxconvert $version'"

# Compares a converted sample tree with the expected scripts: each expected
# script converted, its backup the original, every other file untouched.
check_converted() {
  local dialect=$1 tree=$2 who=$3
  local samples=$root/samples/$dialect expected=$root/run/testdata/$dialect
  while IFS= read -r -d '' file; do
    local relative=${file#"$samples"/}
    if [ -e "$expected/$relative" ]; then
      cmp -s "$expected/$relative" "$tree/$relative" ||
        fail "$who: $dialect/$relative is not converted as expected"
      cmp -s "$file" "$tree/$relative.bak1" || fail "$who: $dialect/$relative.bak1 is not the original"
    else
      cmp -s "$file" "$tree/$relative" || fail "$who: $dialect/$relative changed, it has nothing to convert"
    fi
  done < <(find "$samples" -type f -print0)
}
# After restore every script is its original again.
check_restored() {
  local dialect=$1 tree=$2 who=$3
  while IFS= read -r -d '' file; do
    local relative=${file#"$root/samples/$dialect"/}
    cmp -s "$file" "$tree/$relative" || fail "$who: restore did not put back $dialect/$relative"
  done < <(find "$root/samples/$dialect" -type f -print0)
}

# The guide's command-line steps: a run with backups and a report, then a
# restore from that report.
win_tree=$work/wine/服务端
mkdir -p "$work/wine"
cp -r "$root/samples/esp" "$win_tree"
report=$(windows_path "$work/wine/转换.json")
status=0
wine_run "$zip_dir/qxconvert.exe" run --dialect esp --backup --server-dir 'D:\服务端' \
  --report "$report" "$(windows_path "$win_tree")" >"$work/wine-run.out" 2>"$work/wine-run.err" ||
  status=$?
[ "$status" = 0 ] || fail "qxconvert.exe run exited with $status: $(cat "$work/wine-run.err")"
checked=$(find "$root/samples/esp/Envir" -name '*.txt' | wc -l)
converted=$(find "$root/run/testdata/esp" -type f | wc -l)
run_out=$(tr -d '\r' <"$work/wine-run.out")
grep -qE "^已检查 $checked 个脚本, 转换 $converted 个, 失败 0 个, 警告 [0-9]+ 个\$" <<<"$run_out" ||
  fail "qxconvert.exe run printed another summary: $(tail -n 1 "$work/wine-run.out")"
check_converted esp "$win_tree" qxconvert.exe
wine_run "$zip_dir/qxconvert.exe" restore "$report" >"$work/wine-restore.out" 2>&1 ||
  fail "qxconvert.exe restore failed: $(cat "$work/wine-restore.out")"
check_restored esp "$win_tree" qxconvert.exe

# --- The Linux package -----------------------------------------------------
tar -xzf "$dist/$linux_name.tar.gz" -C "$work" || die "the tarball cannot be unpacked"
linux_dir=$work/$linux_name
[ "$(cd "$linux_dir" && ls | LC_ALL=C sort)" = "$(printf '%s\n' qxconvert qxconvert-gui 使用说明.html |
  LC_ALL=C sort)" ] || fail "the tarball holds other files than the two programs and the guide"
check_guide "$linux_dir/使用说明.html"
[ -x "$linux_dir/qxconvert-gui" ] || fail "qxconvert-gui in the tarball is not executable"
shown=$("$linux_dir/qxconvert" --version) || fail "qxconvert --version failed"
[ "$shown" = "qxconvert $version" ] || fail "qxconvert --version says '$shown', not 'qxconvert $version'"
for dialect in esp jixian gt; do
  tree=$work/linux/$dialect
  mkdir -p "$work/linux"
  cp -r "$root/samples/$dialect" "$tree"
  status=0
  "$linux_dir/qxconvert" run --dialect "$dialect" --backup --quiet --server-dir 'D:\服务端' \
    --report "$work/linux/$dialect.json" "$tree" >/dev/null 2>"$work/linux-run.err" || status=$?
  [ "$status" = 0 ] || fail "qxconvert run --dialect $dialect exited with $status: $(cat "$work/linux-run.err")"
  check_converted "$dialect" "$tree" qxconvert
  "$linux_dir/qxconvert" restore "$work/linux/$dialect.json" >/dev/null ||
    fail "qxconvert restore of the $dialect run failed"
  check_restored "$dialect" "$tree" qxconvert
done

if [ "$failures" -ne 0 ]; then
  echo "package test: $failures failure(s)" >&2
  exit 1
fi
echo "package test: $win_name.zip and $linux_name.tar.gz unpacked and used; version $version throughout"
