#!/usr/bin/env bash
# wine-run starts wine again only when wine itself failed to start; a
# failure of the program is passed on at once. A stand-in for wine counts
# its starts and fails as told.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/fake-wine" <<'FAKE'
#!/usr/bin/env bash
# Fails the first $FAIL_STARTS starts with $FAIL_TEXT on stderr and status $FAIL_STATUS.
starts=$(($(cat "$COUNT" 2>/dev/null || echo 0) + 1))
echo "$starts" >"$COUNT"
if ((starts <= FAIL_STARTS)); then
  printf '%b' "$FAIL_TEXT" >&2
  exit "$FAIL_STATUS"
fi
echo "ran $*"
FAKE
chmod +x "$work/fake-wine"
export TMSTACK_WINE="$work/fake-wine" COUNT="$work/count"
failures=0

# expect STARTS STATUS STDOUT FAIL_STARTS FAIL_STATUS FAIL_TEXT
expect() {
  local want_starts=$1 want_status=$2 want_out=$3
  rm -f "$COUNT"
  local out status=0
  out=$(FAIL_STARTS=$4 FAIL_STATUS=$5 FAIL_TEXT=$6 "$here/wine-run" prog.exe 2>"$work/err") || status=$?
  local starts
  starts=$(cat "$COUNT")
  if [[ $starts != "$want_starts" || $status != "$want_status" || $out != "$want_out" ]]; then
    echo "FAILED: [$6] x$4: starts $starts (want $want_starts), status $status (want $want_status), out [$out]"
    failures=$((failures + 1))
  else
    echo "ok: [$6] x$4: $starts start(s), status $status"
  fi
}

teb='0024:err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018\n'
expect 1 0 "ran prog.exe" 0 0 ''
expect 3 0 "ran prog.exe" 2 1 "$teb"
expect 2 0 "ran prog.exe" 1 1 'wine: could not load kernel32.dll, status c0000018\n'
expect 5 1 "" 9 1 "$teb"                       # gives up after five starts
expect 1 1 "" 1 1 ''                           # a silent failure is the program's
expect 1 106 "" 1 106 'tmstack: a.txt, line 3\n'
expect 1 1 "" 1 1 "tmstack: error\n$teb"       # the program had started
expect 1 3 "" 1 3 'wine: Unhandled page fault on read access\n'
((failures == 0))
