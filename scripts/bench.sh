#!/usr/bin/env bash
# Measures speed and memory; prints figures, asserts nothing. Not part of the tests.
#   bash scripts/bench.sh            micro benchmarks, whole runs, instruction count
#   QX_BENCH_QUICK=1 bash ...        smaller generated tree, fewer repetitions
# The real tree (../shared/corpus/Envir, or $QX_CORPUS) is copied before it is converted; the
# copies are made writable, as a server's scripts are (the shared tree may have no write bits).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QX_BENCH_BUILD_DIR:-$root/build-bench}
corpus=${QX_CORPUS:-$root/../shared/corpus/Envir}
quick=${QX_BENCH_QUICK:-}
runs=5; files=20000; megabytes=300
if [ -n "$quick" ]; then runs=3; files=2000; megabytes=30; fi

"$root/scripts/install-deps.sh"
for p in libbenchmark-dev valgrind time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p"; }
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_TESTS=OFF \
  -DQX_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" >/dev/null
qx="$build/cli/qxconvert"

echo "== machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs), $(date -u +%F)"
echo "== micro benchmarks (bytes per second)"
QX_CORPUS="$corpus" "$build/bench/qx_bench" --benchmark_min_time=0.5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every real run keeps its report and log in the run history: the benchmark's
# are kept with its trees, and go with them.
export QXCONVERT_HISTORY_DIR="$work/history"
"$build/bench/qx_gen_tree" "$work/generated" --files "$files" --megabytes "$megabytes" --seed 1

# Median seconds of $runs runs of a command, each on a fresh copy of tree $1 in
# $work/copy (the tree keeps its folder name, so the copy of an Envir folder is
# still an Envir folder).
median() {
  local tree=$1; shift
  local times=()
  for _ in $(seq "$runs"); do
    rm -rf "$work/copy"; mkdir "$work/copy"; cp -r "$tree" "$work/copy/"; chmod -R u+w "$work/copy"; sync
    local start end
    start=$(date +%s.%N); "$@" >/dev/null; end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}
copy_median() {
  local tree=$1 times=()
  for _ in $(seq "$runs"); do
    rm -rf "$work/copy2"; sync
    local start end
    start=$(date +%s.%N); cp -r "$tree" "$work/copy2"; end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}
peak_kb() {
  local tree=$1; shift
  rm -rf "$work/copy"; mkdir "$work/copy"; cp -r "$tree" "$work/copy/"; chmod -R u+w "$work/copy"
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident/ {gsub(/ /, "", $2); print $2}'
}

for tree in "$corpus" "$work/generated"; do
  [ -d "$tree" ] || { echo "== $tree: missing, skipped"; continue; }
  size=$(du -sm "$tree" | cut -f1); count=$(find "$tree" -type f | wc -l)
  largest=$(find "$tree" -type f -printf '%s\n' | sort -n | tail -1)
  echo "== whole run over $tree ($count files, $size MB, largest file $largest bytes), median of $runs"
  cp_s=$(copy_median "$tree")
  for dialect in esp jixian gt; do
    off=$(median "$tree" "$qx" run --dialect "$dialect" "$work/copy")
    on=$(median "$tree" "$qx" run --dialect "$dialect" --backup "$work/copy")
    mem=$(peak_kb "$tree" "$qx" run --dialect "$dialect" --backup "$work/copy")
    printf '%-7s cp -r %6.3fs | run %6.3fs (%.2fx) | run --backup %6.3fs (%.2fx) | peak %d KB\n' \
      "$dialect" "$cp_s" "$off" "$(echo "$off / $cp_s" | bc -l)" "$on" "$(echo "$on / $cp_s" | bc -l)" "$mem"
  done
done

# Doubling the tree should double the time: the same generator at half the
# files and megabytes, each dialect's run (backups off) on both.
"$build/bench/qx_gen_tree" "$work/half" --files $((files / 2)) --megabytes $((megabytes / 2)) --seed 1
echo "== doubling: run over a generated tree of $((files / 2)) files, then of $files (median of $runs)"
for dialect in esp jixian gt; do
  half=$(median "$work/half" "$qx" run --dialect "$dialect" "$work/copy")
  full=$(median "$work/generated" "$qx" run --dialect "$dialect" "$work/copy")
  printf '%-7s %6.3fs -> %6.3fs (%.2fx)\n' "$dialect" "$half" "$full" "$(echo "$full / $half" | bc -l)"
done
rm -rf "$work/half"

if [ -d "$corpus" ]; then
  echo "== instructions of one run over a copy of the real tree (callgrind), per dialect"
  for dialect in esp jixian gt; do
    rm -rf "$work/copy"; mkdir "$work/copy"; cp -r "$corpus" "$work/copy/"; chmod -R u+w "$work/copy"
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$qx" run --dialect "$dialect" "$work/copy" \
      >/dev/null 2>"$work/cg.log"
    printf '%-7s %s instructions\n' "$dialect" "$(awk '/Collected/ {print $4}' "$work/cg.log")"
  done
fi
