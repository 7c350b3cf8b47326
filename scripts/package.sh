#!/usr/bin/env bash
# Builds the programs (build/ and build-windows/, as the test command does) and
# packs them for release into dist/ (or $QX_DIST_DIR):
#   qxconvert-<version>-windows-x64.zip     qxconvert.exe, qxconvert-gui.exe,
#                                           使用说明.html, 说明.txt (GBK, CR LF)
#   qxconvert-<version>-linux-x64.tar.gz    qxconvert, qxconvert-gui, 使用说明.html
# each with a .sha256 file beside it (sha256sum's format). The version is the
# one of project() in CMakeLists.txt, which the programs are built with.
#   package.sh [--no-build]    --no-build packs what is built already
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BUILD_DIR:-$root/build}
windows=${QX_WINDOWS_BUILD_DIR:-$build-windows}
dist=${QX_DIST_DIR:-$root/dist}

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

case "${1:-}" in
  "") build_first=1 ;;
  --no-build) build_first=0 ;;
  *) fail "unknown argument: $1 (usage: package.sh [--no-build])" ;;
esac

version=$(sed -n 's/^project(qxconvert VERSION \([0-9][0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no version in the project() line of CMakeLists.txt"

if [ "$build_first" = 1 ]; then
  "$root/scripts/install-deps.sh"
  "$root/scripts/build.sh"
  QX_BUILD_DIR=$windows "$root/scripts/build.sh" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
fi

for tool in pandoc bsdtar sha256sum iconv strip x86_64-w64-mingw32-strip x86_64-w64-mingw32-objdump; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
programs=("$build/cli/qxconvert" "$build/app/qxconvert-gui"
          "$windows/cli/qxconvert.exe" "$windows/app/win32/qxconvert-gui.exe")
for program in "${programs[@]}"; do
  [ -f "$program" ] || fail "$program is not built (run package.sh without --no-build)"
done

# The Windows programs are single files: they may import the system's DLLs
# only, never a MinGW run-time library that a server would not have.
for exe in "$windows/cli/qxconvert.exe" "$windows/app/win32/qxconvert-gui.exe"; do
  while read -r dll; do
    case "${dll,,}" in
      advapi32.dll | bcrypt.dll | comctl32.dll | comdlg32.dll | gdi32.dll | kernel32.dll | msvcrt.dll | ntdll.dll) ;;
      ole32.dll | oleaut32.dll | shell32.dll | shlwapi.dll | user32.dll | uxtheme.dll | ws2_32.dll) ;;
      *) fail "$exe imports $dll, which is not a system DLL: it would not start on its own" ;;
    esac
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The user guide as one HTML page, its pictures inside it, the version under
# its title. A line break between Chinese characters is no space; quotes and
# dots stay as written, as the window's captions are quoted exactly ("浏览...").
# The language is a variable of the page only: as metadata pandoc would look
# for captions in a language it may not have. pandoc 2.19 renamed
# --self-contained to --embed-resources.
embed=(--self-contained)
pandoc_help=$(pandoc --help)
if [[ $pandoc_help == *--embed-resources* ]]; then embed=(--embed-resources --standalone); fi
guide=$stage/使用说明.html
(cd "$root/docs" && pandoc 使用说明.md --from markdown-smart+east_asian_line_breaks --to html5 "${embed[@]}" --toc \
  --css guide.css --variable lang=zh-CN --metadata subtitle="版本 $version" --output "$guide")

# The note beside the programs, for Notepad: GBK with CR LF line ends.
note=$stage/说明.txt
iconv -f UTF-8 -t GBK <<NOTE | sed 's/$/\r/' > "$note"
QX脚本替换 V$version

qxconvert-gui.exe  窗口程序：双击打开，选择服务端文件夹和脚本类型，先点“预览”，再点“替换”。
qxconvert.exe      命令行程序：在 cmd 或 PowerShell 中运行，例如
                   qxconvert.exe run --dialect esp --backup --report 转换.json D:\\服务端
使用说明.html      完整的使用说明，用浏览器打开。

转换前请先备份整个服务端文件夹。
NOTE

mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
win_name=qxconvert-$version-windows-x64
linux_name=qxconvert-$version-linux-x64

# Windows: the files at the top of the zip, so that "全部解压缩" makes one
# folder of them. bsdtar marks the Chinese names as UTF-8 (Info-ZIP's zip
# leaves the mark off, and Explorer would read them in the local code page).
mkdir "$stage/$win_name"
x86_64-w64-mingw32-strip -o "$stage/$win_name/qxconvert.exe" "$windows/cli/qxconvert.exe"
x86_64-w64-mingw32-strip -o "$stage/$win_name/qxconvert-gui.exe" \
  "$windows/app/win32/qxconvert-gui.exe"
cp "$guide" "$note" "$stage/$win_name/"
rm -f "$dist/$win_name.zip"
(cd "$stage/$win_name" && bsdtar --format zip --options zip:hdrcharset=UTF-8 \
  -cf "$dist/$win_name.zip" qxconvert.exe qxconvert-gui.exe 使用说明.html 说明.txt)

# Linux: one folder named after the package, as tarballs usually hold.
mkdir "$stage/$linux_name"
strip -o "$stage/$linux_name/qxconvert" "$build/cli/qxconvert"
strip -o "$stage/$linux_name/qxconvert-gui" "$build/app/qxconvert-gui"
cp "$guide" "$stage/$linux_name/"
tar -C "$stage" --owner=0 --group=0 --numeric-owner -czf "$dist/$linux_name.tar.gz" "$linux_name"

(cd "$dist" && for package in "$win_name.zip" "$linux_name.tar.gz"; do
  sha256sum "$package" > "$package.sha256"
done)
echo "$dist/$win_name.zip"
echo "$dist/$linux_name.tar.gz"
