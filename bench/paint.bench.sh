#!/usr/bin/env bash
# Backdrop repaint: the engine's main window with a red gradient, the title
# with its shadow and three images (one of them see-through) is repainted in
# full, synchronously, many times by the script (RedrawWindow through the
# script's library calls, timed with GetTickCount), against a minimal program
# that paints the same gradient with FillRect bands on a window of the same
# size, under the same Wine in the same run (each the fastest of three
# rounds).  Target: at most 2x.
set -euo pipefail
build="${1:-build}"
win="$build/win64"
kvasm="$build/host/tools/kvasm"
work="$build/bench/paint"
runs=300
rm -rf "$work"
mkdir -p "$work"
cp "$win/bin/script_runner.exe" "$win/bin/_KVRES.DLL" "$win/bin/paint_baseline.exe" "$work/"
wine_path() { echo "Z:$(realpath "$1" | tr / '\\')"; }

# Three 24-bit pictures of 256 x 192: a colour ramp, one with a magenta
# (see-through) surround, and a chequer.
python3 - "$work" <<'PY'
import struct, sys
def bmp(path, pixel):
    w, h = 256, 192
    row = (w * 3 + 3) & ~3
    data = bytearray()
    for y in range(h):
        line = bytearray()
        for x in range(w):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        data += line + bytes(row - len(line))
    head = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    open(path, 'wb').write(head + info + data)
d = sys.argv[1]
bmp(d + '/ramp.bmp', lambda x, y: (x, y, 128))
bmp(d + '/spot.bmp', lambda x, y: (255, 0, 255) if (x - 128) ** 2 + (y - 96) ** 2 > 80 ** 2 else (0, 200, 0))
bmp(d + '/check.bmp', lambda x, y: (240, 240, 240) if (x // 32 + y // 32) % 2 else (40, 40, 160))
PY

path() { echo "\"$(wine_path "$work/$1" | sed 's/\\/\\\\/g')\""; }
cat >"$work/paint.kva" <<KVA
.number nResult
.number nWindow
.number nCount
.number nStart
.number nEnd
.library ShowWindow "USER32" "ShowWindow" (number, number) returns=0
.library UpdateWindow "USER32" "UpdateWindow" (number) returns=0
.library RedrawWindow "USER32" "RedrawWindow" (number, number, number, number) returns=0
.library GetTickCount "KERNEL32" "GetTickCount" () returns=0
.segment main
  ObjectColorSet 12, -1040187137
  BackdropFontSet 1, 0x4040, "Arial"
  BackdropTitleSet "Paint benchmark", 40, 0xFFFFFF
  BackdropImagePlace $(path ramp.bmp), 1, 20, 90, 2
  BackdropImagePlace $(path spot.bmp), 2, 20, 90, 0x21
  BackdropImagePlace $(path check.bmp), 3, 20, 20, 4
  WindowHandleGet -2
  NumberAssign &%nWindow, %nResult
  LibraryCall ShowWindow, %nWindow, 5
  LibraryCall UpdateWindow, %nWindow
  LibraryCall GetTickCount
  NumberAssign &%nStart, %nResult
.segment loop
  LibraryCall RedrawWindow, %nWindow, 0, 0, 0x101
  NumberAdd &%nCount, 1
  JumpIfCompare @loop, @1, %nCount, $runs
  LibraryCall GetTickCount
  NumberAssign &%nEnd, %nResult
  ScriptExit
KVA
"$kvasm" build "$work/paint.kva" -o "$work/SETUP.INS"

"$win/wine-session.sh" start >/dev/null
trap '"$win/wine-session.sh" stop >/dev/null' EXIT
# Each side runs `rounds` times and keeps its fastest round, so a moment of
# load on a shared machine does not decide the figure.
rounds=3
engine_ms=""
for _ in $(seq "$rounds"); do
  out=$("$win/wine-run.sh" "$work/script_runner.exe" "$(wine_path "$work/SETUP.INS")" | tr -d '\r')
  # The numbers in declaration order: nResult 0, nWindow 1, nCount 2, nStart 3, nEnd 4.
  count=$(echo "$out" | awk '$1 == "N" && $2 == 2 {print $3}')
  if [ "${count:-0}" != "$runs" ]; then
    echo "paint: engine run failed (repaints ${count:-none})" >&2
    echo "$out" | tail -5 >&2
    exit 1
  fi
  ms=$(echo "$out" | awk '$1 == "N" && $2 == 3 {s = $3} $1 == "N" && $2 == 4 {e = $3} END {print e - s}')
  if [ -z "$engine_ms" ] || [ "$ms" -lt "$engine_ms" ]; then engine_ms=$ms; fi
done
base_us=""
for _ in $(seq "$rounds"); do
  us=$("$win/wine-run.sh" "$work/paint_baseline.exe" "$runs" 255 0 0 60 | tr -d '\r' | awk '/^ELAPSED_US/ {print $2}')
  if [ -z "$base_us" ] || [ "$us" -lt "$base_us" ]; then base_us=$us; fi
done
awk -v e="$engine_ms" -v b="$base_us" -v n="$runs" -v r="$rounds" 'BEGIN {
  if (b < 1) b = 1;
  printf "paint: %.2fx (engine %.2f ms per full repaint with gradient, title and three images, FillRect bands %.2f ms, %d repaints, best of %d rounds)\n",
         (e * 1000) / b, e / n, b / 1000 / n, n, r
}'
