#!/usr/bin/env bash
# Plain copy speed: the engine's XCopyFiles (FileXCopy with subdirectories,
# run by script_runner.exe) copies a generated tree of about 222 MB (a few
# large files and about a thousand small ones in nested folders) against
# copy_baseline.exe, which walks the same tree and copies each file with
# CopyFileA, under the same Wine in the same run.  Also reports the engine's
# peak working set over the whole run.
set -euo pipefail
build="$(realpath "${1:-build}")"
win="$build/win64"
host="$build/host"
work="$build/bench/copy"
run="$win/wine-run.sh"
wine_path() { echo "Z:$(realpath "$1" | tr / '\\')"; }

rm -rf "$work"
mkdir -p "$work/tree/large" "$work/tree/medium" "$work/runner"
# Four large files of 40 MiB, eight of 4 MiB, and 960 small files of 4, 16
# and 32 KiB (20 MiB) spread over 24 folders two levels deep.
for i in 1 2 3 4; do head -c 41943040 /dev/urandom >"$work/tree/large/blob$i.bin"; done
head -c 33554432 /dev/urandom | split -a 1 -b 4194304 - "$work/tree/medium/part"
for d in 1 2 3 4 5 6; do
  for s in a b c d; do
    dir="$work/tree/small$d/$s"
    mkdir -p "$dir"
    case $s in a) size=4096 ;; b) size=16384 ;; c|d) size=32768 ;; esac
    head -c $((size * 40)) /dev/urandom | split -a 2 -b "$size" - "$dir/f"
  done
done
tree_bytes=$(du -sb --apparent-size "$work/tree" | cut -f1)
tree_files=$(find "$work/tree" -type f | wc -l)
cp "$win/bin/script_runner.exe" "$win/bin/_KVRES.DLL" "$work/runner/"

out_engine="$(wine_path "$work")\\out-engine"
# kvasm string literals double their backslashes.
esc() { printf '%s' "$1" | sed 's/\\/\\\\/g'; }
times_ini="$(esc "$(wine_path "$work")")\\\\times.ini"
{
  # The 25 predefined strings: SRCDIR is $0, TARGETDIR $3.
  for i in $(seq 1 25); do echo ".string 260"; done
  cat <<KVA
.string sNum 32
.number nResult
.number nCommand
.number nSpare
.number nRestart
.number nRunMode
.number nLogHandle
.number nSelector
.number nStart
.number nEnd
.number nCopy
.library Tick "KERNEL32" "GetTickCount" () returns=0
.segment main
  StringAssign &\$0, "$(esc "$(wine_path "$work/tree")")"
  StringAssign &\$3, "$(esc "$out_engine")"
  LibraryCall Tick
  NumberAssign &%nStart, %nResult
  FileXCopy "*.*", "", 0x1000000
  NumberAssign &%nCopy, %nResult
  LibraryCall Tick
  NumberAssign &%nEnd, %nResult
  NumberToString &\$sNum, %nCopy
  IniStringWrite "$times_ini", "Copy", "result", \$sNum
  NumberToString &\$sNum, %nStart
  IniStringWrite "$times_ini", "Copy", "start", \$sNum
  NumberToString &\$sNum, %nEnd
  IniStringWrite "$times_ini", "Copy", "end", \$sNum
  ScriptExit
KVA
} >"$work/copy.kva"
"$host/tools/kvasm" build "$work/copy.kva" -o "$work/runner/SETUP.INS"

"$win/wine-session.sh" start >/dev/null
trap '"$win/wine-session.sh" stop >/dev/null' EXIT

# Each run starts after the previous run's writes have reached the disk.
baseline() {
  rm -rf "$work/out-base"
  sync
  "$run" "$win/bin/copy_baseline.exe" "$(wine_path "$work/tree")" "$(wine_path "$work")\\out-base" |
    tr -d '\r' | awk '/^ELAPSED_US/ {print $2}'
}
engine() {
  rm -rf "$work/out-engine" "$work/times.ini"
  sync
  "$run" "$win/bin/peak_memory.exe" "$(wine_path "$work/runner")\\script_runner.exe" \
    "$(wine_path "$work/runner")\\SETUP.INS" -so | tr -d '\r' | awk '/^PEAK_WS/ {print $2}'
  result=$(sed -n 's/\r$//; s/^result=//p' "$work/times.ini" 2>/dev/null)
  if [ "$result" != "0" ]; then
    echo "copy: engine copy failed with ${result:-no result}" >&2
    exit 1
  fi
}
engine_ms() {
  start=$(sed -n 's/\r$//; s/^start=//p' "$work/times.ini")
  end=$(sed -n 's/\r$//; s/^end=//p' "$work/times.ini")
  echo $((end - start))
}
# Three runs of each, taken in turn so that both see the same cache and the
# same load; the best run of each is compared.  The first baseline run also
# brings the tree into the file cache.
base=""; ms=""; peak=0
for round in 1 2 3; do
  b=$(baseline)
  p=$(engine)
  m=$(engine_ms)
  if [ -z "$base" ] || [ "$b" -lt "$base" ]; then base=$b; fi
  if [ -z "$ms" ] || [ "$m" -lt "$ms" ]; then ms=$m; fi
  if [ "$p" -gt "$peak" ]; then peak=$p; fi
done
if ! diff -rq "$work/tree" "$work/out-engine" >/dev/null || ! diff -rq "$work/tree" "$work/out-base" >/dev/null; then
  echo "copy: copied files differ from the tree" >&2
  exit 1
fi
awk -v bytes="$tree_bytes" -v files="$tree_files" -v ms="$ms" -v bus="$base" -v peak="$peak" 'BEGIN {
  if (ms < 1) ms = 1;
  engine = bytes / (ms / 1000) / 1e6; baseline = bytes / (bus / 1e6) / 1e6;
  printf "copy: %.2fx (engine %.0f MB/s, CopyFileA walk %.0f MB/s, best of 3 each, %.0f MB in %d files, peak %.0f MiB)\n",
         engine / baseline, engine, baseline, bytes / 1e6, files, peak / 1048576
}'
rm -rf "$work/tree" "$work/out-engine" "$work/out-base"
