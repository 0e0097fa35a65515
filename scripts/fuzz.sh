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
  extra=()
  if [ "$name" = fuzz_core_data ]; then
    # Seeded with every real data file (written by the target itself), inputs long enough
    # to hold the largest of them (115,200 bytes) from the start, and the seeds kept
    # although they all reach the same code (data files differ in bytes, not in paths).
    mkdir -p build-fuzz/seeds/core_data
    KORVANE_FUZZ_WRITE_SEEDS=build-fuzz/seeds/core_data "$t" >"build-fuzz/$name.log" 2>&1 ||
      { cat "build-fuzz/$name.log"; echo "fuzz: $name could not write its seeds"; exit 1; }
    seeds+=("build-fuzz/seeds/core_data")
    extra+=(-max_len=131072 -len_control=0 -keep_seed=1)
  fi
  echo "fuzz: $name for ${secs}s"
  "$t" -max_total_time="$secs" -rss_limit_mb=2048 -print_final_stats=0 -artifact_prefix="build-fuzz/$name-" \
    "${extra[@]}" "$corpus" "${seeds[@]}" \
    >"build-fuzz/$name.log" 2>&1 || { tail -n 60 "build-fuzz/$name.log"; echo "fuzz: $name FAILED"; exit 1; }
done
echo "fuzz: all ${#targets[@]} targets ran clean"
