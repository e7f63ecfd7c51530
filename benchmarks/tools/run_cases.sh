#!/usr/bin/env bash
# Runs a tmstack executable on every case folder made by make_cases.py and
# keeps, per case, the console output, the exit status and every file the run
# wrote, and apart from them its standard error (NAME.errors: messages for
# people, which a change may improve). Two such output folders of different
# builds must be identical but for the .errors files:
#   run_cases.sh OLD_TMSTACK CASES OUT_OLD; run_cases.sh NEW_TMSTACK CASES OUT_NEW
#   diff -r --exclude='*.errors' OUT_OLD OUT_NEW
set -euo pipefail
program=$(realpath "$1")
cases=$(realpath "$2")
out=$3
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for dir in "$cases"/*/; do
  name=$(basename "$dir")
  rm -rf "${work:?}"/*
  cp "$dir/a.txt" "$work/a.txt"
  status=0
  (cd "$work" && "$program" >"$out/$name.console" 2>"$out/$name.errors" </dev/null) || status=$?
  echo "$status" >"$out/$name.status"
  for file in "$work"/*; do
    [ "$(basename "$file")" = a.txt ] && continue
    cp "$file" "$out/$name.file.$(basename "$file")"
  done
  # a.txt itself must never change
  cmp -s "$dir/a.txt" "$work/a.txt" || echo "a.txt changed" >>"$out/$name.status"
done
