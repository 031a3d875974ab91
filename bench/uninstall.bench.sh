#!/usr/bin/env bash
# Uninstall speed: the engine installs the transfer benchmark's payload (about
# 220 MB in 22 files, logged), then KvUninst.exe -y removes it, against
# uninstall_baseline.exe, which deletes the same files and directories from a
# list with nothing around it, under the same Wine in the same run.  Each
# round puts the installed tree back from the host (files first, then the
# saved log, so the log stays the newest and no file counts as changed) and
# times the two programs from start to end on the host clock.
set -euo pipefail
build="$(realpath "${1:-build}")"
win="$build/win64"
host="$build/host"
work="$build/bench/uninstall"
run="$win/wine-run.sh"
wine_path() { echo "Z:$(realpath "$1" | tr / '\\')"; }
now_us() { echo $(($(date +%s%N) / 1000)); }

rm -rf "$work"
mkdir -p "$work/payload/text" "$work/payload/binary" "$work/logs"   # out/ is created by the install
for i in $(seq 1 12); do head -c 7864320 /dev/urandom | base64 -w 76 >"$work/payload/text/part$i.txt"; done
for i in $(seq 1 10); do head -c 10485760 /dev/urandom >"$work/payload/binary/blob$i.bin"; done
payload_bytes=$(du -sb "$work/payload" | cut -f1)

dq() { sed 's/\\/\\\\/g'; }
out_w="$(wine_path "$work/out")"
logs_k="$(wine_path "$work/logs" | dq)"
# The 25 predefined strings come first; the log's name is returned in sLog.
{ for i in $(seq 1 25); do echo ".string 260"; done; } >"$work/uninstall.kva"
cat >>"$work/uninstall.kva" <<KVA
.string sLog 260
.number nResult
.number nCommand
.number nSpare
.number nRestart
.number nRunMode
.number nLogHandle
.number nSelector
.number nDisk
.segment main
  AppInfoSet "Corvane", "BenchUninst", "1.0", "bench.exe"
  UninstallStart "$logs_k", &\$sLog, "KvBenchUninst", 0
  ComponentTransfer "data", &%nDisk, 0
  ScriptExit
KVA
"$host/tools/kvasm" build "$work/uninstall.kva" -o "$work/SETUP.INS"
cat >"$work/uninstall.json" <<JSON
{
  "engine": {"dir": "."},
  "script": "SETUP.INS",
  "volumeSize": 67108864,
  "groups": [{"name": "Payload", "files": [{"folder": "payload"}]}],
  "components": [{"name": "Main", "destination": "$(printf '%s' "$out_w" | dq)", "groups": ["Payload"]}]
}
JSON
"$host/tools/kvmedia" build "$work/uninstall.json" -o "$work/setup" --engine-dir "$win/bin" >/dev/null

"$win/wine-session.sh" start >/dev/null
trap '"$win/wine-session.sh" stop >/dev/null' EXIT
"$run" "$(wine_path "$work/setup")\\engine.exe" >/dev/null 2>&1 || true
log=$(ls "$work/logs"/*.kvu 2>/dev/null | head -1)
if [ -z "$log" ] || ! diff -rq "$work/payload" "$work/out" >/dev/null; then
  echo "uninstall: the engine did not install the payload" >&2
  exit 1
fi
cp -p "$log" "$work/saved.kvu"
# The baseline's list: every file, then the directories deepest first.
{
  (cd "$work/out" && find . -type f | sort) | while read -r f; do echo "F $out_w\\${f#./}" | tr / '\\'; done
  (cd "$work/out" && find . -mindepth 1 -type d | sort -r) | while read -r d; do echo "D $out_w\\${d#./}" | tr / '\\'; done
  echo "D $out_w"
} >"$work/list.txt"
files=$(grep -c '^F' "$work/list.txt")

restore() {
  rm -rf "$work/out"
  cp -r "$work/payload" "$work/out"
  cp "$work/saved.kvu" "$log"
  touch "$log"
}
uninst() {
  local t0 t1 code
  t0=$(now_us)
  "$run" "$win/bin/KvUninst.exe" -y "-f$(wine_path "$log")" >"$work/uninst.out" 2>&1 && code=0 || code=$?
  t1=$(now_us)
  if [ -e "$work/out" ] || [ "$code" != 0 ]; then
    echo "uninstall: KvUninst left files behind (exit $code)" >&2; cat "$work/uninst.out" >&2
    exit 1
  fi
  echo $((t1 - t0))
}
baseline() {
  local t0 t1
  t0=$(now_us)
  "$run" "$win/bin/uninstall_baseline.exe" "$(wine_path "$work/list.txt")" >/dev/null
  t1=$(now_us)
  if [ -e "$work/out" ]; then echo "uninstall: the baseline left files behind" >&2; exit 1; fi
  echo $((t1 - t0))
}
# The engine's install left the tree in place for the first uninstall; later
# rounds put it back.  Best of 3 of each, taken in turn.
base=""; un=""
for round in 1 2 3; do
  [ "$round" = 1 ] || restore
  u=$(uninst)
  restore
  b=$(baseline)
  if [ -z "$base" ] || [ "$b" -lt "$base" ]; then base=$b; fi
  if [ -z "$un" ] || [ "$u" -lt "$un" ]; then un=$u; fi
done
awk -v u="$un" -v b="$base" -v bytes="$payload_bytes" -v files="$files" 'BEGIN {
  printf "uninstall: %.2fx (KvUninst %.0f ms, baseline %.0f ms, best of 3 each, %d files, %.0f MB, process start included)\n",
         u / b, u / 1000, b / 1000, files, bytes / 1e6
}'
rm -rf "$work/payload" "$work/out"
