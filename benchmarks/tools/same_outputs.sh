#!/usr/bin/env bash
# Shows that two tmstack builds behave byte for byte the same: console,
# exit status and every file written, on the varied cases of make_cases.py.
# Standard error, help for people, is not compared.
#   same_outputs.sh REFERENCE_TMSTACK NEW_TMSTACK [CASE_COUNT]
# Keep the reference build from before a change (for instance a copy of the
# executable under build/), then check the new one against it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_cases.py" "$work/cases" "${3:-200}"
"$here/run_cases.sh" "$1" "$work/cases" "$work/reference"
"$here/run_cases.sh" "$2" "$work/cases" "$work/new"

# A keyboard break part-way through a long sweep (on every thread): the new
# build must stop with status 255, the console as far as "Calculating...",
# and a results file of complete lines that the reference writes too.
break_case() {  # END -> a.txt of 10 media swept from 0 to END by 0.00001 degrees
  printf 'brk\r\n10\r\n0.55\r\n0\r\n%s\r\n0.00001\r\n1.5\r\n0\r\n' "$1"
  for _ in 1 2 3 4; do printf '1.38\r\n0\r\n0.1\r\n2.3\r\n0.01\r\n0.07\r\n'; done
  printf '1.0\r\n0\r\n'
}
mkdir -p "$work/break" "$work/break_reference"
break_case 89 >"$work/break/a.txt"
new_program=$(realpath "$2")
(cd "$work/break" && exec "$new_program" >console.txt 2>/dev/null) &
pid=$!
# The break once the first MB of lines is in the file, so that it falls
# part-way however fast the build is (a fixed delay came after the end).
for _ in $(seq 1 1000); do
  [ "$(stat -c %s "$work/break/brk.txt" 2>/dev/null || echo 0)" -ge 1000000 ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.01
done
kill -INT "$pid" 2>/dev/null || true
break_status=0
wait "$pid" || break_status=$?
kept=$(($(wc -c <"$work/break/brk.txt") / 18))
expected_console=$(printf '8900000 data points will be written to: brk.txt\nCalculating...')
break_case "$(python3 -c "print('%.17g' % ($kept * 0.00001))")" >"$work/break_reference/a.txt"
(cd "$work/break_reference" && "$(realpath "$1")" >/dev/null 2>&1)
if [ "$break_status" != 255 ] || [ "$(cat "$work/break/console.txt")" != "$expected_console" ] ||
   ! cmp -s "$work/break/brk.txt" "$work/break_reference/brk.txt" || ((kept == 0 || kept >= 8900000)); then
  echo "KEYBOARD BREAK: status $break_status, $kept lines kept, console:" >&2
  head -c 300 "$work/break/console.txt" >&2
  exit 1
fi
echo "keyboard break after $kept of 8900000 points: status 255, the reference's first $kept lines"

if diff -r --exclude='*.errors' "$work/reference" "$work/new" >"$work/diff.txt"; then
  echo "same outputs: $(ls "$work/cases" | wc -l) cases, $(cat "$work"/new/*.status | sort | uniq -c | tr -s ' ' | tr '\n' ',' | sed 's/,$//') (count status)"
else
  head -n 40 "$work/diff.txt"
  echo "OUTPUTS DIFFER" >&2
  exit 1
fi
