#!/usr/bin/env bash
# Runs each fuzz target of build-san/ (see scripts/sanitize.sh) for a while,
# from its seeds, two at a time: $QX_FUZZ_SECONDS seconds each (60 unless
# set). A target that fails leaves its input in the log, as hex, to replay
# with: <target> <file holding those bytes>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_SAN_BUILD_DIR:-$root/build-san}
seconds=${QX_FUZZ_SECONDS:-60}
list="$build/fuzz_targets.txt"
[ -f "$list" ] || { echo "no fuzz targets in $build: run scripts/sanitize.sh first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# fuzz TARGET SEED_DIR...: new inputs go to a corpus of its own, crashes beside it.
fuzz() {
  local target=$1; shift
  local name; name=$(basename "$target")
  mkdir -p "$work/$name/corpus"
  if (cd "$work/$name" && "$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 corpus "$@") >"$work/$name/log" 2>&1; then
    echo "== $name: $(grep -Eo 'Done [0-9]+ runs' "$work/$name/log"), no failure"
  else
    echo "== $name: FAILED"
    tail -n 60 "$work/$name/log"
    for input in "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* "$work/$name"/oom-*; do
      [ -f "$input" ] && { echo "-- $(basename "$input"):"; od -An -tx1 -v "$input"; }
    done
    return 1
  fi
}

pids=(); failed=0
while read -r target seeds; do
  # shellcheck disable=SC2086 # the seed folders are separate words
  fuzz "$target" $seeds &
  pids+=($!)
  if ((${#pids[@]} >= $(nproc))); then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done <"$list"
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
