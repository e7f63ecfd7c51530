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
if diff -r --exclude='*.errors' "$work/reference" "$work/new" >"$work/diff.txt"; then
  echo "same outputs: $(ls "$work/cases" | wc -l) cases, $(cat "$work"/new/*.status | sort | uniq -c | tr -s ' ' | tr '\n' ',' | sed 's/,$//') (count status)"
else
  head -n 40 "$work/diff.txt"
  echo "OUTPUTS DIFFER" >&2
  exit 1
fi
