#!/usr/bin/env bash
# Lists the system headers each source uses without including them itself,
# found by include-what-you-use (Debian's iwyu). Such a file builds today only
# because another header brings the declaration in, and breaks when a C
# library or compiler upgrade tidies its headers. The project's own headers,
# GoogleTest's and Qt's umbrella headers are left out: an upgrade of a system
# package cannot move what they declare.
#
#   bash scripts/check-includes.sh            # list what is missing
#   bash scripts/check-includes.sh --apply    # add it, then clang-format
#   bash scripts/check-includes.sh FILE...    # only these sources
#
# Exits 0 either way: this is a tool to run by hand, not a gate.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_IWYU_BUILD_DIR:-$root/build-iwyu}
apply=0
files=()
for a in "$@"; do
  case $a in
    --apply) apply=1 ;;
    *) files+=("$(realpath "$a")") ;;
  esac
done
command -v iwyu_tool >/dev/null || {
  echo "installing iwyu"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq iwyu
}
# iwyu is built on clang 14: the compile commands must be clang's.
CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
iwyu_tool -p "$build" -j"$(nproc)" "${files[@]}" -- \
  -Xiwyu --mapping_file=/usr/share/include-what-you-use/iwyu.gcc.imp -Xiwyu --no_fwd_decls \
  >"$out" 2>&1 || true
python3 "$root/scripts/missing_includes.py" --root "$root" $( ((apply)) && echo --apply) <"$out"
