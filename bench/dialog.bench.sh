#!/usr/bin/env bash
# Dialog time: from a wizard dialog's operation (Welcome) to the end of the
# dialog's first paint in a real setup, against a minimal program that
# creates a dialog from the same template of _KVRES.DLL.  Both sides call the
# same probe library right before the dialog; it times the first paint and
# presses Next.  Median of several dialogs each, under the same Wine in the
# same run.
set -euo pipefail
build="$(realpath "${1:-build}")"
win="$build/win64"
host="$build/host"
work="$build/bench/dialog"
run="$win/wine-run.sh"
wine_path() { echo "Z:$(realpath "$1" | tr / '\\')"; }
runs=9

rm -rf "$work"
mkdir -p "$work/baseline"
cp "$win/bin/dialog_baseline.exe" "$win/bin/dialog_probe.dll" "$win/bin/_KVRES.DLL" "$work/baseline/"

probe="$(wine_path "$work/setup" | sed 's/\\/\\\\/g')\\\\dialog_probe.dll"
{
  echo '.number nResult'
  echo '.library Start "dialog_probe" "BenchDialogStart" () returns=0'
  echo '.segment main'
  echo '  AppInfoSet "Corvane", "Widget Pro", "1.0", "Widget"'
  echo "  LibraryLoad \"$probe\""
  for _ in $(seq 1 $runs); do
    echo '  LibraryCall Start'
    echo '  Welcome "", 0'
  done
  echo '  ScriptExit'
} >"$work/dialog.kva"
"$host/tools/kvasm" build "$work/dialog.kva" -o "$work/SETUP.INS"
cat >"$work/dialog.json" <<JSON
{
  "engine": {"dir": "."},
  "script": "SETUP.INS",
  "groups": [{"name": "Readme", "files": [{"text": "dialog benchmark", "name": "readme.txt"}]}],
  "components": [{"name": "Main", "destination": "<SUPPORTDIR>", "selected": false, "groups": ["Readme"]}],
  "textSubstitution": [{"name": "<SUPPORTDIR>", "type": "builtin"}]
}
JSON
"$host/tools/kvmedia" build "$work/dialog.json" -o "$work/setup" --engine-dir "$win/bin" >/dev/null
cp "$win/bin/dialog_probe.dll" "$work/setup/"

"$win/wine-session.sh" start >/dev/null
trap '"$win/wine-session.sh" stop >/dev/null' EXIT
(cd "$work/baseline" && "$run" "$(wine_path "$work/baseline")\\dialog_baseline.exe" "$runs" >/dev/null 2>&1) || true
(cd "$work/setup" && "$run" "$(wine_path "$work/setup")\\engine.exe" >/dev/null 2>&1) || true
median() { [ -s "$1" ] && sort -n "$1" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}' || echo 0; }
base=$(median "$work/baseline/dialog_times.txt")
engine=$(median "$work/setup/dialog_times.txt")
if [ "$base" = 0 ] || [ "$engine" = 0 ]; then
  echo "dialog: failed (engine $(wc -l <"$work/setup/dialog_times.txt" 2>/dev/null || echo 0) dialogs timed, baseline $(wc -l <"$work/baseline/dialog_times.txt" 2>/dev/null || echo 0))"
  exit 1
fi
awk -v e="$engine" -v b="$base" -v n="$runs" 'BEGIN {
  printf "dialog: %.2fx (engine %.1f ms from the Welcome operation to its first paint, minimal program %.1f ms from the same template, median of %d dialogs)\n",
         e / b, e / 1000, b / 1000, n
}'
