#!/usr/bin/env bash
# Times tmstack as a whole process with hyperfine and reports the median wall
# time and the peak resident memory (GNU time) of:
#   - the 32767-point, 10-media sweep of benchmarks/sweep32767/a.txt,
#   - the 100-point example examples/spr/a.txt,
#   - an empty C++ program (int main() {} built with g++ -O2), the floor for
#     any process start.
# Usage: whole_process.sh [TMSTACK]   (default: build/bench/run/tmstack)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/bench/run/tmstack}")
runs=${WHOLE_PROCESS_RUNS:-200}
for tool in hyperfine /usr/bin/time g++ python3; do
  command -v "$tool" >/dev/null || { echo "whole_process.sh: needs $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sweep32767" "$work/spr" "$work/empty"
cp "$root/benchmarks/sweep32767/a.txt" "$work/sweep32767/"
cp "$root/examples/spr/a.txt" "$work/spr/"
echo 'int main() {}' >"$work/empty/empty.cpp"
g++ -O2 -o "$work/empty/empty" "$work/empty/empty.cpp"

# One checked run each: the sweep must announce 32767 points.
announced=$(cd "$work/sweep32767" && "$program" >console.txt && head -n 1 console.txt)
[ "$announced" = "32767 data points will be written to: sweep32767.txt" ] ||
  { echo "whole_process.sh: the sweep announced: $announced" >&2; exit 1; }

median_ms() {  # hyperfine's JSON export -> median in ms
  python3 -c 'import json,sys; print("%.3f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$1"
}
peak_kib() {  # the largest "Maximum resident set size" of 5 runs
  local dir=$1; shift
  local max=0 kib
  for _ in 1 2 3 4 5; do
    kib=$(cd "$dir" && /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
    ((kib > max)) && max=$kib
  done
  echo "$max"
}

printf '%-34s %12s %14s\n' "case" "median ms" "peak RSS KiB"
measure() {  # name dir command...
  local name=$1 dir=$2; shift 2
  (cd "$dir" && hyperfine -N --warmup 20 --runs "$runs" --export-json "$work/$name.json" "$*" >/dev/null 2>&1)
  printf '%-34s %12s %14s\n' "$name" "$(median_ms "$work/$name.json")" "$(peak_kib "$dir" "$@")"
}
measure "sweep32767 (10 media, 32767 pts)" "$work/sweep32767" "$program"
measure "example spr (3 media, 100 pts)" "$work/spr" "$program"
measure "empty program (g++ -O2)" "$work/empty" "$work/empty/empty"
echo "hyperfine median of $runs runs each; $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
