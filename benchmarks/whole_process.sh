#!/usr/bin/env bash
# Times tmstack as a whole process with hyperfine and reports the median wall
# time, the peak resident memory (GNU time) and the instructions executed
# (callgrind, all threads together) of:
#   - the 1,000,000-point, 10-media sweep of benchmarks/sweep1e6/a.txt, on
#     every processor, on two and on one (taskset). Each run replaces the
#     18 MB results file of the run before, which costs the file system time
#     of its own (freeing the old file while its pages may still be on their
#     way to the disk, writing the new one back); on every processor the
#     case is also timed with the old file on disk (sync before each run,
#     untimed) and into a new file (the old one removed, untimed),
#   - the 32767-point, 10-media sweep of benchmarks/sweep32767/a.txt,
#   - the 100-point example examples/spr/a.txt,
#   - an empty C++ program (int main() {} built with g++ -O2), the floor for
#     any process start.
# Usage: whole_process.sh [TMSTACK [BASELINE_TMSTACK]]
#   (default: build/bench/run/tmstack). With a baseline, each case is timed
#   for both programs in the same run, side by side.
# WHOLE_PROCESS_RUNS (default 200) sets the runs of the short cases; the
# 1e6 cases take a tenth of them. WHOLE_PROCESS_ROUNDS (default 5): the
# commands of a case take turns in that many rounds, a share of the runs
# each. WHOLE_PROCESS_CALLGRIND=0 skips the instruction counts (valgrind).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/bench/run/tmstack}")
baseline=${2:+$(realpath "$2")}
runs=${WHOLE_PROCESS_RUNS:-200}
long_runs=$(((runs + 9) / 10))
callgrind=${WHOLE_PROCESS_CALLGRIND:-1}
for tool in hyperfine /usr/bin/time g++ python3 taskset; do
  command -v "$tool" >/dev/null || { echo "whole_process.sh: needs $tool" >&2; exit 1; }
done
if [ "$callgrind" = 1 ] && ! command -v valgrind >/dev/null; then
  echo "whole_process.sh: no valgrind, no instruction counts" >&2
  callgrind=0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/sweep1e6" "$work/sweep32767" "$work/spr" "$work/empty"
cp "$root/benchmarks/sweep1e6/a.txt" "$work/sweep1e6/"
cp "$root/benchmarks/sweep32767/a.txt" "$work/sweep32767/"
cp "$root/examples/spr/a.txt" "$work/spr/"
echo 'int main() {}' >"$work/empty/empty.cpp"
g++ -O2 -o "$work/empty/empty" "$work/empty/empty.cpp"

# One checked run each: the sweeps must announce their points, and the
# baseline must write the same results.
for p in "$program" ${baseline:+"$baseline"}; do
  for case in sweep1e6:1000000 sweep32767:32767; do
    name=${case%%:*} count=${case#*:}
    announced=$(cd "$work/$name" && "$p" >console.txt && head -n 1 console.txt)
    [ "$announced" = "$count data points will be written to: $name.txt" ] ||
      { echo "whole_process.sh: $p announced: $announced" >&2; exit 1; }
    cp "$work/$name/$name.txt" "$work/$name.$(basename "$(dirname "$p")")-$RANDOM.out"
  done
done
if [ -n "$baseline" ]; then
  for name in sweep1e6 sweep32767; do
    first=""
    for out in "$work/$name".*.out; do
      [ -z "$first" ] && first=$out && continue
      cmp -s "$first" "$out" || { echo "whole_process.sh: $name: the results differ" >&2; exit 1; }
    done
    echo "$name: the same results file from both programs ($(wc -c <"$first") bytes)"
  done
fi
rm -f "$work"/*.out

# The processors this shell may use: the first one, and the first two.
read -r cpu_one cpu_two < <(python3 -c 'import os; c = sorted(os.sched_getaffinity(0)); print(c[0], ",".join(map(str, c[:2])))')

# Medians over every run of every round: the commands of one case take
# turns, a few runs at a time, so that a change in the machine's load (other
# processes, the disk still writing the run before) reaches them alike.
rounds=${WHOLE_PROCESS_ROUNDS:-5}
median_ms() {  # hyperfine JSON exports -> the median of all their runs, in ms
  python3 -c 'import json, statistics, sys
times = [t for f in sys.argv[1:] for t in json.load(open(f))["results"][0]["times"]]
print("%.2f" % (statistics.median(times) * 1000))' "$@"
}
peak_kib() {  # the largest "Maximum resident set size" of 3 runs
  local dir=$1; shift
  local max=0 kib
  for _ in 1 2 3; do
    kib=$(cd "$dir" && /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
    ((kib > max)) && max=$kib
  done
  echo "$max"
}
instructions() {  # callgrind's total over all threads, in millions
  [ "$callgrind" = 1 ] || { echo "-"; return; }
  local dir=$1; shift
  local pin=()
  # taskset runs valgrind, which runs the program, on the given processors.
  if [ "$1" = taskset ]; then pin=("$1" "$2" "$3"); shift 3; fi
  (cd "$dir" && "${pin[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null) |
    awk '/Collected :/ {printf "%.1f", $4 / 1e6}'
}
row() {  # name median peak instructions
  printf '%-44s %11s %13s %14s\n' "$@"
}

printf '%-44s %11s %13s %14s\n' "case" "median ms" "peak RSS KiB" "instructions M"
# cases name dir runs prepare label:command... -- a row for each command,
# named after the case (label ""), "baseline: " the case, or the label; prepare
# (a command run untimed before each run, or "") applies to all of them.
# The commands are split at blanks.
cases() {
  local name=$1 dir=$2 n=$3 prepare=$4; shift 4
  local per=$(((n + rounds - 1) / rounds)) i r
  local -a labels=() commands=()
  for entry in "$@"; do labels+=("${entry%%:*}"); commands+=("${entry#*:}"); done
  rm -f "$work"/t-*.json
  for ((r = 0; r < rounds; ++r)); do
    for i in "${!commands[@]}"; do
      (cd "$dir" && hyperfine -N --warmup 1 --runs "$per" ${prepare:+--prepare "$prepare"} \
        --export-json "$work/t-$i-$r.json" "${commands[i]}" >/dev/null 2>&1)
    done
  done
  for i in "${!commands[@]}"; do
    local label="$name"
    [ "${labels[i]}" != baseline ] || label="  baseline: $name"
    [ -z "${labels[i]}" ] || [ "${labels[i]}" = baseline ] || label=${labels[i]}
    # shellcheck disable=SC2086 # the command's words
    if [ -n "$prepare" ]; then
      row "$label" "$(median_ms "$work"/t-"$i"-*.json)" "-" "-"
    else
      row "$label" "$(median_ms "$work"/t-"$i"-*.json)" "$(peak_kib "$dir" ${commands[i]})" \
        "$(instructions "$dir" ${commands[i]})"
    fi
  done
}
both() {  # name dir runs prepare [taskset...] -- the program and the baseline side by side
  local name=$1 dir=$2 n=$3 prepare=$4; shift 4
  local -a entries=(":$* $program")
  [ -z "$baseline" ] || entries+=("baseline:$* $baseline")
  cases "$name" "$dir" "$n" "$prepare" "${entries[@]}"
}
both "sweep1e6 (10 media, 1e6 pts), all $(nproc) cores" "$work/sweep1e6" "$long_runs" ""
both "sweep1e6, all cores, old file on disk" "$work/sweep1e6" "$long_runs" sync
both "sweep1e6, all cores, new results file" "$work/sweep1e6" "$long_runs" "rm -f $work/sweep1e6/sweep1e6.txt"
both "sweep1e6, 2 cores (taskset -c $cpu_two)" "$work/sweep1e6" "$long_runs" "" taskset -c "$cpu_two"
both "sweep1e6, 1 core (taskset -c $cpu_one)" "$work/sweep1e6" "$long_runs" "" taskset -c "$cpu_one"
both "sweep32767 (10 media, 32767 pts)" "$work/sweep32767" "$runs" ""
# The example and the empty program take turns too: their ratio is a target.
example_entries=(":$program")
[ -z "$baseline" ] || example_entries+=("baseline:$baseline")
example_entries+=("empty program (g++ -O2):$work/empty/empty")
cases "example spr (3 media, 100 pts)" "$work/spr" "$runs" "" "${example_entries[@]}"
echo "hyperfine: median of $runs runs each ($long_runs for sweep1e6) in $rounds rounds taken in turn; $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
