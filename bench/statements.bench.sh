#!/usr/bin/env bash
# Statement speed: a long arithmetic and string loop run by the engine's
# executor (script_runner.exe) against the rate of bare PeekMessage
# calls on the same Wine in the same run.  A loop that looked at the queue
# once per statement could run no faster than the PeekMessage rate; the
# target is at least 40 times that.
set -euo pipefail
build="${1:-build}"
win="$build/win64"
kvasm="$build/host/tools/kvasm"
work="$build/bench/statements"
rm -rf "$work"
mkdir -p "$work"
cp "$win/bin/script_runner.exe" "$win/bin/_KVRES.DLL" "$work/"

iterations=40000
cat >"$work/loop.kva" <<KVA
.string sText 80
.string sCopy 80
.number nResult
.number nCount
.number nSum
.segment main
  NumberAssign &%nCount, 0
.segment loop
  NumberAdd &%nCount, 1
  NumberSum &%nSum, %nCount, 7
  NumberToString &\$sText, %nSum
  StringAssign &\$sCopy, \$sText
  JumpIfCompare @loop, @1, %nCount, $iterations
  ScriptExit
KVA
"$kvasm" build "$work/loop.kva" -o "$work/SETUP.INS"

"$win/wine-session.sh" start >/dev/null
trap '"$win/wine-session.sh" stop >/dev/null' EXIT
out=$("$win/wine-run.sh" "$work/script_runner.exe" "$(realpath "$work/SETUP.INS")" -so)
statements=$(echo "$out" | awk '/^STATEMENTS/ {print $2}')
micros=$(echo "$out" | awk '/^ELAPSED_US/ {print $2}')
peeks=$("$win/wine-run.sh" "$win/bin/peek_rate.exe" | tr -d '\r')
awk -v s="$statements" -v us="$micros" -v p="$peeks" 'BEGIN {
  rate = s / (us / 1e6);
  printf "statements: %.1fx (engine %.0f statements/s over %d statements, PeekMessage %.0f calls/s)\n", rate / p, rate, s, p
}'
