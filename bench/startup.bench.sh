#!/usr/bin/env bash
# Startup time: from process creation to the first script statement of a real
# setup (the engine unpacks its support files from the setup media, loads its
# resources, creates its windows and loads the script), against a minimal
# Win32 program that opens one window.  Both finish by calling the same signal
# library, timed by start_timer.exe (median of several runs) under the same
# Wine in the same run.
set -euo pipefail
build="$(realpath "${1:-build}")"
win="$build/win64"
host="$build/host"
work="$build/bench/startup"
run="$win/wine-run.sh"
wine_path() { echo "Z:$(realpath "$1" | tr / '\\')"; }
runs=7

rm -rf "$work"
mkdir -p "$work/baseline"
cp "$win/bin/window_baseline.exe" "$win/bin/bench_signal.dll" "$work/baseline/"

# The script's first statements load the signal library by its full path and
# call it (found by its name among the loaded libraries), as the baseline does
# right after showing its window.
signal="$(wine_path "$work/setup" | sed 's/\\/\\\\/g')\\\\bench_signal.dll"
cat >"$work/startup.kva" <<KVA
.number nResult
.library Signal "bench_signal" "BenchSignal" () returns=0
.segment main
  LibraryLoad "$signal"
  LibraryCall Signal
  ScriptExit
KVA
"$host/tools/kvasm" build "$work/startup.kva" -o "$work/SETUP.INS"
cat >"$work/startup.json" <<JSON
{
  "engine": {"dir": "."},
  "script": "SETUP.INS",
  "groups": [{"name": "Readme", "files": [{"text": "startup benchmark", "name": "readme.txt"}]}],
  "components": [{"name": "Main", "destination": "<SUPPORTDIR>", "selected": false, "groups": ["Readme"]}],
  "textSubstitution": [{"name": "<SUPPORTDIR>", "type": "builtin"}]
}
JSON
"$host/tools/kvmedia" build "$work/startup.json" -o "$work/setup" --engine-dir "$win/bin" >/dev/null
cp "$win/bin/bench_signal.dll" "$work/setup/"

"$win/wine-session.sh" start >/dev/null
trap '"$win/wine-session.sh" stop >/dev/null' EXIT
time_of() { "$run" "$win/bin/start_timer.exe" "$runs" "$@" | tr -d '\r' | awk '/^STARTUP_US/ {print $2}'; }
base=$(time_of "$(wine_path "$work/baseline")\\window_baseline.exe")
engine=$(time_of "$(wine_path "$work/setup")\\engine.exe")
awk -v e="$engine" -v b="$base" -v n="$runs" 'BEGIN {
  printf "startup: %.2fx (engine %.0f ms to its first statement, one-window program %.0f ms, median of %d runs)\n",
         e / b, e / 1000, b / 1000, n
}'
