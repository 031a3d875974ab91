#!/usr/bin/env bash
# Runs the demo setup under Wine on a virtual display and reports what it did.
# The setup folder holds the engine and its resource library; until the demo
# product's media is built, the engine reports that it cannot unpack its
# support files, and the demo shows that clean failure: the box, a screenshot,
# the exit code and the support directory removed again.
set -uo pipefail
build="${1:-build}"
win="$build/win64"
demo="$build/demo"
run="$win/wine-run.sh"
drive() { "$run" "$win/bin/kvdrive.exe" "$@"; }

rm -rf "$demo"
mkdir -p "$demo/setup"
cp "$win/bin/engine.exe" "$win/bin/_KVRES.DLL" "$demo/setup/"
setup_wine="Z:$(realpath "$demo/setup" | tr / '\\')\\"

"$win/wine-session.sh" start || exit 1
trap '"$win/wine-session.sh" stop' EXIT

echo "== running $demo/setup/engine.exe under Wine"
"$run" "$demo/setup/engine.exe" &
engine=$!

if drive wait --class '#32770' --exe-contains "$setup_wine" --timeout 30000 >"$demo/box.txt"; then
  display="$(cat "$win/wine/display")"
  if xwd -root -display "$display" | convert xwd:- "$demo/screenshot.png" 2>/dev/null; then
    echo "screenshot: $demo/screenshot.png"
  fi
  echo "== the engine's box"
  awk -F'\t' '$1=="window"{print "caption: " $7} $1=="control" && $7!=""{print "text:    " $7}' "$demo/box.txt"
  drive dismiss --class '#32770' --exe-contains "$setup_wine" --button 1 --timeout 10000 >/dev/null
else
  echo "the engine showed no box" >&2
fi

wait $engine
code=$?
echo "== engine exit code: $code"
left=$(find "$demo/setup" -maxdepth 1 -name '_KVTMP*' | wc -l)
echo "support directories left behind: $left"
echo "setup folder:"
ls -1 "$demo/setup" | sed 's/^/  /'
