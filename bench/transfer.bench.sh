#!/usr/bin/env bash
# Transfer speed: the engine installs a payload of about 220 MB (compressible
# and incompressible files, compressed into several volumes) from a setup
# folder built by kvmedia, against transfer_baseline.exe, which reads the same
# volumes, inflates the same streams and writes the same files with nothing
# around it, under the same Wine in the same run.  Also reports the engine's
# peak working set over the whole run (start-up, extraction and transfer).
set -euo pipefail
build="$(realpath "${1:-build}")"
win="$build/win64"
host="$build/host"
work="$build/bench/transfer"
run="$win/wine-run.sh"
wine_path() { echo "Z:$(realpath "$1" | tr / '\\')"; }

rm -rf "$work"
mkdir -p "$work/payload/text" "$work/payload/binary"
# 12 x 10 MiB of base64 text (compresses to about three quarters) and
# 10 x 10 MiB of random bytes (does not compress).
for i in $(seq 1 12); do head -c 7864320 /dev/urandom | base64 -w 76 >"$work/payload/text/part$i.txt"; done
for i in $(seq 1 10); do head -c 10485760 /dev/urandom >"$work/payload/binary/blob$i.bin"; done
payload_bytes=$(du -sb "$work/payload" | cut -f1)

mkdir -p "$work/out-engine"
out_engine="$(wine_path "$work/out-engine")"
# kvasm string literals double their backslashes.
times_ini="$(wine_path "$work" | sed 's/\\/\\\\/g')\\\\times.ini"
cat >"$work/transfer.kva" <<KVA
.string sNum 32
.number nResult
.number nCommand
.number nSpare
.number nRestart
.number nRunMode
.number nLogHandle
.number nSelector
.number nDisk
.number nStart
.number nEnd
.number nTransfer
.library Tick "KERNEL32" "GetTickCount" () returns=0
.segment main
  LibraryCall Tick
  NumberAssign &%nStart, %nResult
  ComponentTransfer "data", &%nDisk, 0
  NumberAssign &%nTransfer, %nResult
  LibraryCall Tick
  NumberAssign &%nEnd, %nResult
  NumberToString &\$sNum, %nTransfer
  IniStringWrite "$times_ini", "Transfer", "result", \$sNum
  NumberToString &\$sNum, %nStart
  IniStringWrite "$times_ini", "Transfer", "start", \$sNum
  NumberToString &\$sNum, %nEnd
  IniStringWrite "$times_ini", "Transfer", "end", \$sNum
  ScriptExit
KVA
"$host/tools/kvasm" build "$work/transfer.kva" -o "$work/SETUP.INS"
escaped_out=$(printf '%s' "$out_engine" | sed 's/\\/\\\\/g')
cat >"$work/transfer.json" <<JSON
{
  "engine": {"dir": "."},
  "script": "SETUP.INS",
  "volumeSize": 67108864,
  "groups": [{"name": "Payload", "files": [{"folder": "payload"}]}],
  "components": [{"name": "Main", "destination": "$escaped_out", "groups": ["Payload"]}]
}
JSON
"$host/tools/kvmedia" build "$work/transfer.json" -o "$work/setup" --engine-dir "$win/bin" >/dev/null
volumes=$(ls "$work/setup"/data*.cab | wc -l)

"$win/wine-session.sh" start >/dev/null
trap '"$win/wine-session.sh" stop >/dev/null' EXIT

baseline() {
  rm -rf "$work/out-base"
  mkdir -p "$work/out-base"
  "$run" "$win/bin/transfer_baseline.exe" "$(wine_path "$work/setup")\\data1.cab" "$(wine_path "$work/out-base")" |
    tr -d '\r' | awk '/^ELAPSED_US/ {print $2}'
}
engine() {
  rm -rf "$work/out-engine" "$work/times.ini"
  mkdir -p "$work/out-engine"
  "$run" "$win/bin/peak_memory.exe" "$(wine_path "$work/setup")\\engine.exe" | tr -d '\r' | awk '/^PEAK_WS/ {print $2}'
  result=$(sed -n 's/\r$//; s/^result=//p' "$work/times.ini")
  if [ "$result" != "0" ]; then
    echo "transfer: engine transfer failed with $result" >&2
    exit 1
  fi
}
engine_ms() {
  start=$(sed -n 's/\r$//; s/^start=//p' "$work/times.ini")
  end=$(sed -n 's/\r$//; s/^end=//p' "$work/times.ini")
  echo $((end - start))
}
# Three runs of each, taken in turn, so that both see the same cache and the
# same load; the best run of each is compared.  The first baseline run also
# brings the volumes into the file cache.
base=""; ms=""; peak=0
for round in 1 2 3; do
  b=$(baseline)
  p=$(engine)
  m=$(engine_ms)
  if [ -z "$base" ] || [ "$b" -lt "$base" ]; then base=$b; fi
  if [ -z "$ms" ] || [ "$m" -lt "$ms" ]; then ms=$m; fi
  if [ "$p" -gt "$peak" ]; then peak=$p; fi
done
if ! diff -rq "$work/payload" "$work/out-engine" >/dev/null || ! diff -rq "$work/payload" "$work/out-base" >/dev/null; then
  echo "transfer: installed files differ from the payload" >&2
  exit 1
fi
awk -v bytes="$payload_bytes" -v ms="$ms" -v bus="$base" -v peak="$peak" -v vols="$volumes" 'BEGIN {
  engine = bytes / (ms / 1000) / 1e6; baseline = bytes / (bus / 1e6) / 1e6;
  printf "transfer: %.2fx (engine %.0f MB/s, baseline %.0f MB/s, best of 3 each, %.0f MB in %d volumes, peak %.1f MiB)\n",
         engine / baseline, engine, baseline, bytes / 1e6, vols, peak / 1048576
}'
rm -rf "$work/payload" "$work/out-engine" "$work/out-base"
