#!/usr/bin/env bash
# Builds the Corvane Notes demo setup and runs its installation wizard under
# Wine on the virtual display:
#   1. stages the product files, assembles demo/setup.kva and builds the
#      setup folder with kvmedia (build/demo/setup);
#   2. runs the setup once in a real window, recording the answers to
#      setup.kvs, while kvdrive goes through the wizard as a user would:
#      Welcome, the licence, the destination (through Browse), the setup
#      type (Custom), the components, the program folder, "Ready to
#      install" (a custom dialog from the demo's own _KVUSER.DLL), the
#      transfer under the status window with a billboard behind it (held by
#      a read-only file's question) and the finish page (restart later);
#      a screenshot of every page goes to build/demo/shots, the first
#      showing the backdrop's gradient, title and logo;
#   3. notes what that run installed, removes it and plays the recording
#      back silently;
#   4. prints the result code from setup.log, the installed tree, the
#      program's INI settings, its registry keys, the program folder's
#      shortcuts as the shell reads them back and a summary of the
#      uninstall log;
#   5. checks that the playback installed the same files, registry values
#      and program folder as the interactive run.
# Each step is a function called from the list at the end, so further steps
# can be appended there.
set -uo pipefail
build="$(realpath "${1:-build}")"
win="$build/win64"
host="$build/host"
demo="$build/demo"
src="$demo/src"
setup="$demo/setup"
shots="$demo/shots"
run="$win/wine-run.sh"
drive() { "$run" "$win/bin/kvdrive.exe" "$@"; }
wine_path() { echo "Z:$(realpath -m "$1" | tr / '\\')"; }
fail() { echo "demo: $*" >&2; exit 1; }

prefix="$win/wine/wineprefix"
target="$prefix/drive_c/Program Files/Corvane Notes"
target_wine='C:\Program Files\Corvane Notes'
windir="$prefix/drive_c/windows"
folder_name="Corvane Notes"
keys=('HKCU\Software\Corvane Demo Software'
      'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\CorvNote.exe'
      'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\CorvaneNotes')

# Writes a 24-bit bitmap file drawn by a small rule, so the demo's pictures
# are generated here and nothing binary is kept in the repository:
#   logo W H              a note page on a teal disc, on magenta (the
#                         backdrop's see-through colour)
#   board W H R G B DIGIT a billboard: a shaded panel of that colour with a
#                         large digit and a white rule
bitmap() {
  LC_ALL=C awk -v kind="$1" -v w="$2" -v h="$3" -v cr="${4:-0}" -v cg="${5:-0}" -v cb="${6:-0}" -v digit="${7:-1}" '
    function le(v, n,   i) { for (i = 0; i < n; i++) { printf "%c", v % 256; v = int(v / 256) } }
    function px(r, g, b) { printf "%c%c%c", b, g, r }
    BEGIN {
      font[1] = "00100 01100 00100 00100 00100 00100 01110"
      font[2] = "01110 10001 00001 00010 00100 01000 11111"
      font[3] = "11110 00001 00001 01110 00001 00001 11110"
      split(font[digit], rows, " ")
      row = w * 3; pad = (4 - row % 4) % 4; size = 54 + (row + pad) * h
      printf "BM"; le(size, 4); le(0, 4); le(54, 4)
      le(40, 4); le(w, 4); le(h, 4); le(1, 2); le(24, 2); le(0, 4); le(size - 54, 4)
      le(2835, 4); le(2835, 4); le(0, 4); le(0, 4)
      for (y = h - 1; y >= 0; y--) {
        for (x = 0; x < w; x++) {
          if (kind == "logo") {
            dx = x - w / 2 + 0.5; dy = y - h / 2 + 0.5; d = sqrt(dx * dx + dy * dy); R = w / 2 - 2
            if (d > R) px(255, 0, 255)
            else if (d > R - 4) px(255, 255, 255)
            else if (x >= w * 0.32 && x < w * 0.68 && y >= h * 0.22 && y < h * 0.78) {
              if (y > h * 0.3 && (y - int(h * 0.3)) % 8 < 2 && x > w * 0.36 && x < w * 0.64) px(40, 90, 170)
              else px(255, 255, 255)
            } else px(32, 150, 140)
          } else {
            s = 0.55 + 0.45 * (h - y) / h
            cell = int(h / 10); ox = x - int(w * 0.62); oy = y - int(h * 0.15); gx = ox < 0 ? -1 : int(ox / cell); gy = oy < 0 ? -1 : int(oy / cell)
            if (gx >= 0 && gx < 5 && gy >= 0 && gy < 7 && substr(rows[gy + 1], gx + 1, 1) == "1") px(255, 255, 255)
            else if (y >= h * 0.86 && y < h * 0.86 + 4 && x > w * 0.08 && x < w * 0.92) px(255, 255, 255)
            else if (x < 6 || y < 6 || x >= w - 6 || y >= h - 6) px(255, 255, 255)
            else px(int(cr * s), int(cg * s), int(cb * s))
          }
        }
        for (i = 0; i < pad; i++) printf "%c", 0
      }
    }'
}

# ---- 1. The setup folder --------------------------------------------------
build_setup() {
  rm -rf "$demo"
  mkdir -p "$src/samples" "$shots"
  cp -r demo/payload "$src/payload"
  cp demo/demo.json "$src/"
  cp "$win/bin/CorvNote.exe" "$src/"
  # The support media (demo.json lists them): the engine's _KVRES.DLL and
  # uninstaller, the demo's own dialog template library _KVUSER.DLL, the
  # backdrop's logo and the billboards data1.bmp to data3.bmp, shown during
  # the transfer of media "data".
  [ -f "$win/bin/_KVUSER.DLL" ] || fail "no _KVUSER.DLL (the demo's dialog library) in $win/bin"
  bitmap logo 96 96 >"$src/logo.bmp"
  bitmap board 360 220 24 120 150 1 >"$src/data1.bmp"
  bitmap board 360 220 200 110 30 2 >"$src/data2.bmp"
  bitmap board 360 220 120 60 160 3 >"$src/data3.bmp"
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
  # kvmedia puts the engine, VPAK51.DLL and _PFOLD.DLL beside the script.
  "$host/tools/kvmedia" build "$src/demo.json" -o "$setup" --engine-dir "$win/bin" || fail "kvmedia build failed"
  "$host/tools/kvmedia" verify "$setup" >/dev/null || fail "kvmedia verify found faults"
  echo "== setup folder $setup"
  ls -l "$setup" | awk 'NR > 1 {printf "  %-12s %8d\n", $9, $5}'
}

start_session() {
  "$win/wine-session.sh" start >/dev/null || fail "no Wine session"
  trap '"$win/wine-session.sh" stop >/dev/null' EXIT
  display="$(cat "$win/wine/display")"
  setup_wine="$(wine_path "$setup")\\"
  # Recording and playback use the response file in the setup folder; the
  # result file setup.log is written beside it.
  response="$(wine_path "$setup")\\setup.kvs"
}

# The personal Programs folder's program folder of the demo (found by name:
# the user folder's name depends on the account).
program_folder() {
  find "$prefix/drive_c/users" -maxdepth 8 -type d -path "*/Start Menu/Programs/$folder_name" 2>/dev/null | head -1
}

# Removes what a run installed.  The plain way for now (files, the INI,
# the registry keys, the program folder); the product's uninstaller takes
# this over once it exists.
remove_install() {
  rm -rf "$target" "$windir/CORVNOTE.INI" "$windir/corvnote.ini"
  for key in "${keys[@]}"; do
    "$run" reg delete "$key" /f >/dev/null 2>&1
  done
  local f
  f="$(program_folder)"
  [ -n "$f" ] && rm -rf "$f"
  return 0
}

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

# ---- 2. The interactive run, recorded -------------------------------------
shot_count=0
shot() {
  shot_count=$((shot_count + 1))
  local file
  file="$shots/$(printf %02d "$shot_count")-$1.png"
  if xwd -root -display "$display" 2>/dev/null | convert xwd:- "$file" 2>/dev/null; then
    echo "  screenshot: $file"
  else
    echo "  (no screenshot of $1: xwd or convert failed)"
  fi
}
# Waits for the page one of whose controls shows `text`; sets $page (its
# window handle) and keeps its records in $demo/page.txt.
page() {
  drive wait --text-contains "$1" --exe-contains "$setup_wine" --timeout 30000 >"$demo/page.txt" ||
    { echo "  no page showing \"$1\"" >&2; return 1; }
  page=$(awk -F'\t' '$1 == "window" {print $2; exit}' "$demo/page.txt")
  echo "-- page: $2"
}
# The text of control `id` on the current page (kvdrive's escapes undone).
control_text() {
  awk -F'\t' -v id="$1" '$1 == "control" && $3 == id {print $7; exit}' "$demo/page.txt" | sed 's/\\\\/\\/g'
}
click() { drive click "$page" "$1" >/dev/null || echo "  could not press button $1" >&2; }

interactive_run() {
  remove_install
  rm -f "$setup/setup.kvs" "$setup/setup.log"
  # An old read-only copy of one sample table (as a previous version might
  # leave): the transfer asks before replacing it, which holds it on screen
  # long enough for a screenshot.  The silent run finds no such file.
  mkdir -p "$target/samples"
  echo "id,region" >"$target/samples/sales4.csv"
  touch -d 2001-01-01 "$target/samples/sales4.csv"
  chmod a-w "$target/samples/sales4.csv"
  echo "== interactive run, recorded (kvdrive plays the user)"
  "$run" "$setup/engine.exe" -r "-f1$response" &
  local engine=$!
  if ! drive_wizard; then
    kill $engine 2>/dev/null
    wait $engine
    fail "the wizard was not driven to its end"
  fi
  wait $engine
  echo "  engine exit code: $?"
  [ -f "$setup/setup.kvs" ] || fail "the recording run wrote no response file"
  echo "  recorded response file ($setup/setup.kvs):"
  sed 's/\r$//; s/^/    /' "$setup/setup.kvs"
}

drive_wizard() {
  page "Welcome to the" "Welcome" || return 1
  shot backdrop-welcome
  click 1
  page "Do you accept the licence" "licence (Yes/No)" || return 1
  shot licence
  click 6   # Yes
  page "in the following folder" "destination" || return 1
  echo "   destination: $(control_text 201)"
  shot destination
  # Browse: the folder browser, the folder typed in, Setup offers to create it.
  click 31
  if drive wait --title "Choose Folder" --exe-contains "$setup_wine" --timeout 20000 >"$demo/browse.txt"; then
    local browser
    browser=$(awk -F'\t' '$1 == "window" {print $2; exit}' "$demo/browse.txt")
    echo "-- page: Browse (folder browser)"
    drive settext "$browser" 1161 "$target_wine" >/dev/null
    shot browse
    drive click "$browser" 1 >/dev/null
    drive dismiss --text-contains "Do you want Setup to create it" --exe-contains "$setup_wine" --button 6 \
      --timeout 5000 >/dev/null 2>&1
    drive gone "$browser" --timeout 10000 >/dev/null || return 1
    page "in the following folder" "destination" || return 1
    echo "   destination after Browse: $(control_text 201)"
  else
    echo "  the folder browser did not open" >&2
  fi
  click 1
  page "type of setup you prefer" "setup type" || return 1
  click 303  # Custom
  shot setup-type
  click 1
  page "Select the components" "components" || return 1
  # The component list is a placeholder until the component view lands;
  # Custom's own selection is kept and recorded.
  shot components
  click 1
  page "Program Folder listed" "program folder" || return 1
  echo "   program folder: $(control_text 401)"
  shot program-folder
  click 1
  page "Ready to Install" "ready to install (the demo's own dialog template)" || return 1
  echo "   summary: $(control_text 101) | $(control_text 102) | $(control_text 103)"
  shot ready
  click 1   # Install
  # The transfer is short; the read-only copy of samples/sales4.csv left by
  # interactive_run stops it part way, under the status window and a
  # billboard, until the question is answered.
  local question
  if drive wait --class "#32770" --title "Read-only File" --exe-contains "$setup_wine" --timeout 30000 \
       >"$demo/question.txt"; then
    question=$(awk -F'\t' '$1 == "window" {print $2; exit}' "$demo/question.txt")
    echo "-- page: transfer (status window, billboard, read-only question)"
    sleep 1   # the billboard timer ticks every 500 ms
    shot transfer
    drive click "$question" 1 >/dev/null || echo "  could not answer the read-only question" >&2
  else
    echo "  the transfer asked nothing about the read-only file" >&2
  fi
  page "restart my computer later" "finish (restart choice)" || return 1
  shot finish
  click 1   # Finish, restart later (the default choice)
}

# What a run left behind: every installed file with its checksum (the
# uninstall log left out: it records times), the INI, the registry keys and
# the program folder's shortcuts as the shell reads them back.
snapshot() {
  echo "[files]"
  [ -d "$target" ] && (cd "$target" && find . -type f ! -iname '*.kvu' -print0 | sort -z | xargs -0 md5sum)
  echo "[ini]"
  local ini
  ini=$(ls "$windir" | grep -i '^corvnote.ini$' | head -1)
  [ -n "$ini" ] && sed 's/\r$//' "$windir/$ini"
  echo "[registry]"
  local key
  for key in "${keys[@]}"; do
    "$run" reg query "$key" /s 2>/dev/null | tr -d '\r' | sed '/^$/d' | grep -v 'InstallDate' || echo "$key: missing"
  done
  echo "[program folder]"
  folder_links
}

# The program folder's shortcuts through the shell's link object.
folder_links() {
  local f links=()
  f="$(program_folder)"
  [ -n "$f" ] || { echo "(no program folder \"$folder_name\")"; return; }
  while IFS= read -r -d '' l; do links+=("$(wine_path "$l")"); done < <(find "$f" -name '*.lnk' -print0 | sort -z)
  [ ${#links[@]} -gt 0 ] || { echo "(no shortcuts)"; return; }
  "$run" "$win/bin/lnkread.exe" "${links[@]}" | tr -d '\r' | awk -F'|' '
    /^LINK / {n = split($1, p, "\\"); printf "%s -> %s%s (in %s)\n", p[n], $2, ($3 == "" ? "" : " " $3), $4; next}
    {print}'
}

# ---- 3. Silent playback -----------------------------------------------------
playback() {
  snapshot >"$demo/interactive.txt"
  remove_install
  [ -z "$(program_folder)" ] && [ ! -d "$target" ] || fail "the interactive install was not removed"
  forget_demo_keys
  prefix_state >"$demo/prefix-before.txt"   # compared after the uninstall (uninstall_check)
  echo "== interactive install removed; silent playback of setup.kvs"
  "$run" "$setup/engine.exe" -s "-f1$response"
  echo "  engine exit code: $?"
}

# ---- 4. What the user got -------------------------------------------------
show_result() {
  [ -f "$setup/setup.log" ] || fail "the silent run wrote no setup.log"
  code=$(sed -n 's/\r$//; s/^ResultCode=//p' "$setup/setup.log")
  echo "== result code (setup.log): $code"
  echo "== installed files ($target_wine)"
  if [ -d "$target" ]; then
    (cd "$target" && find . -type f | sort | while read -r f; do
       printf "  %-28s %8d bytes\n" "${f#./}" "$(stat -c %s "$f")"; done)
  else
    echo "  (nothing installed)"
  fi
  local ini
  ini=$(ls "$windir" | grep -i '^corvnote.ini$' | head -1)
  echo "== C:\\windows\\$ini"
  [ -n "$ini" ] && sed 's/\r$//; s/^/  /' "$windir/$ini"
  echo "== registry"
  for key in 'HKCU\Software\Corvane Demo Software\Corvane Notes\Settings' "${keys[@]:1}"; do
    "$run" reg query "$key" 2>/dev/null | tr -d '\r' | sed '/^$/d; s/^/  /' || echo "  $key: missing"
  done
  echo "== program folder \"$folder_name\" (Start menu, read back through the shell)"
  folder_links | sed 's/^/  /'
  local log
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
}

# ---- 5. Playback installs what the interactive run installed ---------------
compare_runs() {
  snapshot >"$demo/playback.txt"
  if diff -u "$demo/interactive.txt" "$demo/playback.txt" >"$demo/runs.diff"; then
    echo "== playback installed the same files, registry values and program folder as the interactive run"
  else
    cat "$demo/runs.diff" >&2
    fail "the playback differs from the interactive run (see $demo/runs.diff)"
  fi
  [ -n "$(program_folder)" ] || fail "no program folder was created"
  echo "== screenshots of the wizard pages in $shots"
}

# ---- 6. Silent uninstall: the prefix is as it was before the install ------
uninstall_check() {
  echo "== silent uninstall"
  local log uninst logw
  log=$(find "$target" -maxdepth 1 -iname '*.kvu' 2>/dev/null | head -1)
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
}

build_setup
start_session
interactive_run
playback
show_result
compare_runs
uninstall_check
