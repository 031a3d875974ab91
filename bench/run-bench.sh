#!/usr/bin/env bash
# Runs every benchmark; each prints "<name>: <ratio>x (<figures>)" against a
# baseline measured in the same run.
set -uo pipefail
build="${1:-build}"
shopt -s nullglob
benches=(bench/*.bench.sh)
if [ ${#benches[@]} -eq 0 ]; then
  echo "no benchmarks yet"
  exit 0
fi
for b in "${benches[@]}"; do
  bash "$b" "$build"
done
