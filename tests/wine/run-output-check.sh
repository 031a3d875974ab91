#!/usr/bin/env bash
# wine-run.sh must return, with the program's output, as soon as the program
# ends, even when something the program started still runs with its output
# streams (as Wine's own helper processes do).  Here the program starts a
# child that lives about 30 seconds; reading wine-run.sh's output to its end
# must take far less.
run="$1"
start=$(date +%s)
out=$("$run" cmd /c "start /b ping -n 30 127.0.0.1 & echo program-done" 2>&1 | tr -d '\r')
rc=${PIPESTATUS[0]}
elapsed=$(( $(date +%s) - start ))
echo "output read to its end after ${elapsed} s (exit code ${rc})"
if ! grep -q '^program-done' <<<"$out"; then
  echo "FAIL: the program's output is missing: [$out]"
  exit 1
fi
if [ "$elapsed" -ge 20 ]; then
  echo "FAIL: the output stayed open until the program's child ended"
  exit 1
fi
exit 0
