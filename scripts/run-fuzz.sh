#!/usr/bin/env bash
# Coverage-guided fuzzing campaign: configures and builds the fuzzing tree
# (clang, libraries instrumented for libFuzzer, ASan and UBSan) in
# BUILD/fuzz, then runs every target listed in BUILD/fuzz/fuzz-targets.txt
# for FUZZ_SECONDS seconds each (default 180) and prints, per target, the
# inputs run and the coverage reached (edges and features).
#
# Each target starts from its seed folders (written at build time or kept in
# tests/fuzz/seeds, plus tests/fuzz/regressions/<target>) and grows a working
# corpus in BUILD/fuzz/corpus/<target>, kept between campaigns.  A failing
# input is written to BUILD/fuzz/crashes/<target>/; copy it into
# tests/fuzz/regressions/<target>/ and fix the fault, so every later CI run
# replays it.  FUZZ_TARGETS (space-separated names) limits the run.
set -uo pipefail
build=${1:?usage: run-fuzz.sh BUILD-DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-180}
tree=$build/fuzz
cxx=${FUZZ_CXX:-clang++}
cc=${FUZZ_CC:-clang}

if ! command -v "$cxx" >/dev/null; then
  echo "run-fuzz: $cxx not found (install clang and libclang-rt-dev)" >&2
  exit 1
fi
if [ ! -f "$tree/build.ninja" ]; then
  CC=$cc CXX=$cxx cmake -G Ninja -S "$root" -B "$tree" -DKV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo || exit 1
fi
cmake --build "$tree" -j "${JOBS:-2}" || exit 1

list=$tree/fuzz-targets.txt
[ -f "$list" ] || { echo "run-fuzz: $list is missing" >&2; exit 1; }

summary=()
failed=0
while read -r name binary seeds; do
  [ -n "$name" ] || continue
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then continue; fi
  corpus=$tree/corpus/$name
  crashes=$tree/crashes/$name
  mkdir -p "$corpus" "$crashes"
  logfile=$tree/logs/$name.log
  mkdir -p "$(dirname "$logfile")"
  echo "== $name: ${seconds}s"
  # shellcheck disable=SC2086
  "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$crashes/" \
      -max_len=65536 -timeout=20 -rss_limit_mb=2048 "$corpus" $seeds >"$logfile" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$logfile" | grep -o '[0-9]*$' | tail -1)
  last=$(grep -E '^#[0-9]+.*cov: [0-9]+' "$logfile" | tail -1)
  edges=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$last")
  features=$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$last")
  corpus_size=$(find "$corpus" -type f | wc -l)
  line=$(printf '%-18s runs %10s  edges %6s  features %6s  corpus %5s' "$name" "${runs:-?}" "${edges:-?}" "${features:-?}" "$corpus_size")
  if [ $status -ne 0 ]; then
    line="$line  FAILED (exit $status, see $logfile; input in $crashes/)"
    failed=1
    grep -E 'ERROR|SUMMARY|fuzz:' "$logfile" | head -5
  fi
  echo "$line"
  summary+=("$line")
done <"$list"

echo
echo "fuzz summary (${seconds}s per target):"
printf '  %s\n' "${summary[@]}"
exit $failed
