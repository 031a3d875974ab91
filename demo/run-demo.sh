#!/usr/bin/env bash
# Builds the Corvane Notes demo setup and runs it under Wine:
#   1. stages the product files, assembles demo/setup.kva and builds the
#      setup folder with kvmedia (build/demo/setup);
#   2. runs the setup once in a real window on the virtual display, recording
#      the user's choices to setup.kvs, and saves a screenshot;
#   3. removes what that run installed and plays the recording back silently;
#   4. prints the result code from setup.log, the installed tree, the
#      program's INI settings, its registry keys (settings, App Paths entry,
#      uninstall registration) and a summary of the uninstall log.
set -uo pipefail
build="$(realpath "${1:-build}")"
win="$build/win64"
host="$build/host"
demo="$build/demo"
src="$demo/src"
setup="$demo/setup"
run="$win/wine-run.sh"
drive() { "$run" "$win/bin/kvdrive.exe" "$@"; }
wine_path() { echo "Z:$(realpath "$1" | tr / '\\')"; }
fail() { echo "demo: $*" >&2; exit 1; }

prefix="$win/wine/wineprefix"
target="$prefix/drive_c/Program Files/Corvane Notes"
windir="$prefix/drive_c/windows"

# ---- 1. The setup folder --------------------------------------------------
rm -rf "$demo"
mkdir -p "$src/samples"
cp -r demo/payload "$src/payload"
cp demo/demo.json "$src/"
cp "$win/bin/CorvNote.exe" "$src/"
# Sample tables: a few hundred KB of generated, reproducible data.
for n in 1 2 3 4 5 6; do
  awk -v n="$n" 'BEGIN {
    print "id,region,product,units,price";
    split("north south east west", r, " ");
    for (i = 1; i <= 1600; i++)
      printf "%d,%s,item-%03d,%d,%d.%02d\n", i, r[(i * n) % 4 + 1], (i * 7 + n) % 250, (i * 13 + n) % 97, (i * n) % 400, (i * 31) % 100
  }' >"$src/samples/sales$n.csv"
done
(cd "$src/samples" && ls -1 *.csv) >"$src/samples-index.txt"
"$host/tools/kvasm" build demo/setup.kva -o "$src/SETUP.INS" || fail "the script does not assemble"
"$host/tools/kvmedia" build "$src/demo.json" -o "$setup" --engine-dir "$win/bin" || fail "kvmedia build failed"
"$host/tools/kvmedia" verify "$setup" >/dev/null || fail "kvmedia verify found faults"
echo "== setup folder $setup"
ls -l "$setup" | awk 'NR > 1 {printf "  %-12s %8d\n", $9, $5}'

"$win/wine-session.sh" start >/dev/null || fail "no Wine session"
trap '"$win/wine-session.sh" stop >/dev/null' EXIT
setup_wine="$(wine_path "$setup")\\"
# Recording and playback use the response file in the setup folder; the
# result file setup.log is written beside it.
response="$(wine_path "$setup")\\setup.kvs"

# The prefix as the uninstall comparison sees it: every file's name, size and
# time on drive_c, every directory's name, and the registry keys the demo
# touches.  Left out, with the reason: temporary folders (Wine and the
# engine's per-run support files come and go); the uninstaller in the Windows
# directory (shared by every product that registered it, so it stays); the
# times of directories (adding and removing an entry moves them).  The App
# Paths key and the user's settings key are written without a log record; the
# uninstaller removes them from the log's product information (App Paths
# when it points into the product, the product's own key when left empty),
# so none is expected to stay: any left is listed after the comparison.
demo_keys='HKLM\Software\Corvane Demo Software|HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\CorvaneNotes'
unlogged_keys='HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\CorvNote.exe|HKCU\Software\Corvane Demo Software'
prefix_state() {
  (cd "$prefix/drive_c" && find . -path './windows/temp' -prune -o -path './users/*/Temp' -prune -o \
     -ipath './windows/kvuninst.exe' -prune -o -type d -printf '%p\n' -o -printf '%p %s %T@\n' | sort)
  local IFS='|' key
  for key in $demo_keys; do
    echo "key $key"; "$run" reg query "$key" /s 2>&1 | tr -d '\r' | grep -v -F "Unable to find"
  done
}
# The demo's keys as they are before any install (earlier sections leave them).
forget_demo_keys() {
  local IFS='|' key
  for key in $demo_keys $unlogged_keys; do "$run" reg delete "$key" /f >/dev/null 2>&1; done
}

clean_install() {
  rm -rf "$target" "$windir/CORVNOTE.INI" "$windir/corvnote.ini"
  for key in 'HKCU\Software\Corvane Demo Software' \
             'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\CorvNote.exe'; do
    "$run" reg delete "$key" /f >/dev/null 2>&1
  done
}

# ---- 2. Recording run in a real window --------------------------------------
clean_install
rm -f "$setup/setup.kvs" "$setup/setup.log"
echo "== recording run (a real window on the virtual display)"
"$run" "$setup/engine.exe" -r "-f1$response" &
engine=$!
if drive wait --class '#32770' --exe-contains "$setup_wine" --timeout 60000 >"$demo/box.txt"; then
  display="$(cat "$win/wine/display")"
  if xwd -root -display "$display" | convert xwd:- "$demo/screenshot.png" 2>/dev/null; then
    echo "screenshot: $demo/screenshot.png"
  fi
  awk -F'\t' '$1=="window"{print "  box: " $7} $1=="control" && $7!=""{print "       " $7}' "$demo/box.txt"
  drive dismiss --class '#32770' --exe-contains "$setup_wine" --button 1 --timeout 10000 >/dev/null
else
  echo "  the recording run showed no box" >&2
fi
wait $engine
echo "  engine exit code: $?"
[ -f "$setup/setup.kvs" ] || fail "the recording run wrote no response file"
echo "  recorded response file:"
sed 's/\r$//; s/^/    /' "$setup/setup.kvs"

# ---- 3. Silent playback ---------------------------------------------------
clean_install
forget_demo_keys
prefix_state >"$demo/prefix-before.txt"   # compared after the uninstall (section 5)
echo "== silent playback of setup.kvs"
"$run" "$setup/engine.exe" -s "-f1$response"
echo "  engine exit code: $?"

# ---- 4. What the user got -------------------------------------------------
[ -f "$setup/setup.log" ] || fail "the silent run wrote no setup.log"
code=$(sed -n 's/\r$//; s/^ResultCode=//p' "$setup/setup.log")
echo "== result code (setup.log): $code"
echo "== installed files (C:\\Program Files\\Corvane Notes)"
if [ -d "$target" ]; then
  (cd "$target" && find . -type f | sort | while read -r f; do
     printf "  %-28s %8d bytes\n" "${f#./}" "$(stat -c %s "$f")"; done)
else
  echo "  (nothing installed)"
fi
ini=$(ls "$windir" | grep -i '^corvnote.ini$' | head -1)
echo "== C:\\windows\\$ini"
[ -n "$ini" ] && sed 's/\r$//; s/^/  /' "$windir/$ini"
echo "== registry"
for key in 'HKCU\Software\Corvane Demo Software\Corvane Notes\Settings' \
           'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\CorvNote.exe' \
           'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\CorvaneNotes'; do
  "$run" reg query "$key" 2>/dev/null | tr -d '\r' | sed '/^$/d; s/^/  /' || echo "  $key: missing"
done
log=$(find "$target" -maxdepth 1 -iname '*.kvu' 2>/dev/null | head -1)
echo "== uninstall log ${log:+$(basename "$log")}"
if [ -n "$log" ]; then
  # Product information, then every kind of change with its records (the
  # per-component tags left out).
  "$host/tools/kvlog" "$log" | awk '
    /^info (1|2|9|11) / {print; next}
    /^kind / {kind = $2; print; next}
    /^  record / && kind != "\"CMPT\"" {sub(/^  record [0-9]+ mask [0-9]+ /, "    "); print}
  ' | sed 's/^/  /'
fi
[ "$code" = "0" ] || fail "the silent run did not succeed"

# ---- 5. Silent uninstall ----------------------------------------------------
echo "== silent uninstall"
uninst=$(ls "$windir" | grep -i '^kvuninst.exe$' | head -1)
[ -n "$uninst" ] && [ -n "$log" ] || fail "no uninstaller or no log to uninstall with"
logw=$(printf '%s' "$log" | sed "s|^$prefix/drive_c|C:|" | tr '/' '\\')
"$run" "$windir/$uninst" -y "-f$logw" | sed 's/^/  /'
echo "  uninstaller exit code: ${PIPESTATUS[0]}"
prefix_state >"$demo/prefix-after.txt"
if diff -q "$demo/prefix-before.txt" "$demo/prefix-after.txt" >/dev/null; then
  echo "the prefix matches its state before the install"
  local_IFS=$IFS; IFS='|'
  for key in $unlogged_keys; do
    "$run" reg query "$key" >/dev/null 2>&1 && echo "  left (written without a log record): $key"
  done
  IFS=$local_IFS
else
  diff "$demo/prefix-before.txt" "$demo/prefix-after.txt" | head -20 | sed 's/^/  /'
  fail "the prefix differs from its state before the install"
fi
