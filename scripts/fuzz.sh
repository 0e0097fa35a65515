#!/usr/bin/env bash
# Runs every fuzz target in build-fuzz/bin for SECONDS seconds each (default 20).
# A longer local run: bash scripts/fuzz.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-20}
shopt -s nullglob
targets=(build-fuzz/bin/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets built (cmake with -DKORVANE_FUZZ=ON into build-fuzz first)"
  exit 0
fi
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/${name#fuzz_}" ] && seeds=("fuzz/seeds/${name#fuzz_}")
  echo "fuzz: $name for ${secs}s"
  "$t" -max_total_time="$secs" -rss_limit_mb=2048 -print_final_stats=0 -artifact_prefix="build-fuzz/$name-" \
    "$corpus" "${seeds[@]}" \
    >"build-fuzz/$name.log" 2>&1 || { tail -n 60 "build-fuzz/$name.log"; echo "fuzz: $name FAILED"; exit 1; }
done
echo "fuzz: all ${#targets[@]} targets ran clean"
