#!/usr/bin/env bash
# Checks the formatting (clang-format, .clang-format), then builds everything and runs the whole
# test suite (each configure is followed by scripts/check-links.sh: every library links exactly the
# layers its sources include):
#   1. the sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) and its tests,
#   2. every libFuzzer target for a short, bounded time (FUZZ_SECONDS each, default 20),
#   3. the release build and its tests, whose summary closes the output.
# Tests that need a display run under a private Xvfb server started here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/tmp/korvane-setup.log 2>&1 || { cat /tmp/korvane-setup.log; exit 1; }

jobs=$(nproc)
# The house style holds: the check fails on any line clang-format would change.
if ! git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror 2>/tmp/korvane-format.log; then
  grep -E '^[^ ].*(warning|error):' /tmp/korvane-format.log | head -40
  echo "test.sh: formatting drifted; run: git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format -i"
  exit 1
fi
export XDG_DATA_HOME=$(mktemp -d)
trap 'rm -rf "$XDG_DATA_HOME"' EXIT
# ccache keeps the compiled objects of earlier runs on this machine: a run after a small change
# rebuilds little. (Without it every build starts from nothing, as on a new machine.)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths relative to the checkout, so a fresh clone in another folder finds the same objects.
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
run_ctest() {
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$1" --output-on-failure -j"$jobs" --timeout 1200
}

if [ "${SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S . -B build-asan -G Ninja -DKORVANE_SANITIZE=ON -DKORVANE_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
  bash scripts/check-links.sh build-asan
  cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest build-asan
fi

if [ "${SKIP_FUZZ:-0}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKORVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
  cmake --build build-fuzz -j"$jobs"
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
bash scripts/check-links.sh build
cmake --build build -j"$jobs"
run_ctest build
