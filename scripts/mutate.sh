#!/usr/bin/env bash
# Mutation testing, on demand (it takes long, so no CI step runs it).
#
#   bash scripts/mutate.sh [LIST] [ID-PATTERN]
#
# Each line of LIST (default scripts/mutations.txt) is one small fault: an id, a source file, an
# exact text that occurs once in it and the text to put in its place, separated by tabs; a fifth
# column may name the tests that cover it, as PROGRAM[:GTEST-FILTER] words separated by blanks
# (default: every test program of the file's folder, whole). The tool
# copies the working tree (tracked and new files) into a scratch folder, builds the test programs
# there once and runs them as they are, then for each mutation: writes the fault into the scratch
# copy, rebuilds only the test programs of the file's folder, runs them, and puts the file back.
# A mutation is "killed" when a program fails (or hangs past the time limit), "survived" when all
# pass; "invalid" when its text is not found exactly once, "broken" when the copy no longer builds.
# The summary goes to standard output and to $MUTATE_DIR/report.txt.
#
# Environment: MUTATE_DIR (scratch folder, kept between runs so the build is reused; default
# /tmp/korvane-mutate), MUTATE_JOBS (build jobs, default 2), MUTATE_TIMEOUT (seconds per program,
# default 900).
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
list=$(realpath "${1:-$src/scripts/mutations.txt}")
only=${2:-}
work=${MUTATE_DIR:-/tmp/korvane-mutate}
jobs=${MUTATE_JOBS:-2}
limit=${MUTATE_TIMEOUT:-900}
tree=$work/tree
build=$tree/build
logs=$work/logs

# The test programs that cover a source folder (the longest matching prefix wins).
programs_for() {
  case "$1" in
    platform/*) echo platform_tests platform_gl_tests ;;
    engine/core/*) echo core_tests ;;
    engine/resources/*) echo resources_tests resources_gl_tests ;;
    engine/audio/*) echo audio_tests ;;
    engine/input/*) echo input_tests ;;
    engine/scores/*) echo scores_tests ;;
    engine/layout/*) echo layout_tests layout_gl_tests ;;
    engine/manager/*) echo manager_tests ;;
    game/core/*) echo gamecore_tests ;;
    game/replay/*) echo replay_tests ;;
    game/runtime/*) echo runtime_tests ;;
    game/screens/play/*) echo playstates_tests ;;
    game/screens/*) echo screens_tests playstates_tests ;;
    host/*) echo host_tests ;;
    server/*) echo server_tests ;;
    tools/forge/* | tools/forgeaudio/*) echo forge_tests ;;
    tools/runner/*) echo runner_tests ;;
    tools/layoutview/*) echo layoutview_tests ;;
    *) return 1 ;;
  esac
}

mkdir -p "$tree" "$logs"
rm -f "$logs"/*.log
# Copy the working tree as it is now. Only files whose bytes differ from the copy's are written
# (with the time of writing), so the build redoes exactly what changed: the source's own times
# may be older than objects an earlier run built from an older copy.
(cd "$src" && git ls-files -z -co --exclude-standard) | python3 -c '
import os, shutil, sys
src, tree = sys.argv[1], sys.argv[2]
for name in sys.stdin.buffer.read().decode().split("\0"):
    a, b = os.path.join(src, name), os.path.join(tree, name)
    if not name or not os.path.isfile(a) or os.path.islink(a):
        continue
    with open(a, "rb") as f:
        data = f.read()
    if os.path.exists(b):
        with open(b, "rb") as f:
            if f.read() == data:
                continue
    os.makedirs(os.path.dirname(b), exist_ok=True)
    with open(b, "wb") as f:
        f.write(data)
    shutil.copymode(a, b)
' "$src" "$tree"

export CCACHE_BASEDIR=$tree CCACHE_NOHASHDIR=1
export XDG_DATA_HOME=$work/xdg
mkdir -p "$XDG_DATA_HOME"
cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_BENCH=OFF \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >"$logs/configure.log" 2>&1 ||
  { echo "configure failed, see $logs/configure.log"; exit 1; }

# The mutations to run: id, file, original, replacement, tests (tab-separated; # starts a comment).
ids=() files=() olds=() news=() covers=()
# (Tabs become unit separators first: a tab is blank space to read, so an empty replacement
# would vanish.)
while IFS=$'\037' read -r id file old new cover; do
  [[ -z "$id" || "$id" == \#* ]] && continue
  [[ -n "$only" && ! "$id" =~ $only ]] && continue
  [ -z "$cover" ] && cover=$(programs_for "$file")
  ids+=("$id") files+=("$file") olds+=("$old") news+=("$new") covers+=("$cover")
done < <(tr '\t' '\037' <"$list")

# Every test selection any listed mutation needs, built and run once on the unchanged copy: a
# selection that fails already cannot tell anything.
declare -A needed=() selections=() healthy=()
for s in "${covers[@]}"; do
  for w in $s; do selections[$w]=1 needed[${w%%:*}]=1; done
done
run_selection() { # PROGRAM[:FILTER] log -> exit status
  local program=${1%%:*} filter=*
  [[ "$1" == *:* ]] && filter=${1#*:}
  (cd "$build/bin" && timeout "$limit" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "./$program" --gtest_fail_fast --gtest_brief=1 "--gtest_filter=$filter") >"$2" 2>&1
}
logname() { echo "$1" | tr -c 'A-Za-z0-9_.\n-' '_'; }
echo "building ${!needed[*]}"
cmake --build "$build" -j"$jobs" --target "${!needed[@]}" >"$logs/baseline-build.log" 2>&1 ||
  { echo "the unchanged copy does not build, see $logs/baseline-build.log"; exit 1; }
for s in "${!selections[@]}"; do
  start=$SECONDS
  if run_selection "$s" "$logs/baseline-$(logname "$s").log"; then
    healthy[$s]=1
    echo "baseline: $s passes ($((SECONDS - start)) s)"
  else
    echo "baseline: $s fails already, see $logs/baseline-$(logname "$s").log"
  fi
done

killed=0 survived=0 other=0
report=()
for i in "${!ids[@]}"; do
  id=${ids[$i]} file=${files[$i]} old=${olds[$i]} new=${news[$i]}
  path=$tree/$file
  count=$(python3 -c 'import sys; print(open(sys.argv[1]).read().count(sys.argv[2]))' "$path" "$old" 2>/dev/null || echo 0)
  if [ "$count" != 1 ]; then
    report+=("invalid   $id  ($file: text found $count times)"); other=$((other + 1)); continue
  fi
  cp "$path" "$work/original"
  python3 -c 'import sys; p=sys.argv[1]; t=open(p).read(); open(p,"w").write(t.replace(sys.argv[2], sys.argv[3], 1))' \
    "$path" "$old" "$new"
  sels=() progs=()
  for s in ${covers[$i]}; do [ -n "${healthy[$s]:-}" ] && sels+=("$s") && progs+=("${s%%:*}"); done
  verdict=survived by=""
  if [ ${#sels[@]} = 0 ]; then
    verdict=invalid by="(no healthy test program)"
  elif ! cmake --build "$build" -j"$jobs" --target "${progs[@]}" >"$logs/$id-build.log" 2>&1; then
    verdict=broken by="(does not build, see $logs/$id-build.log)"
  else
    for s in "${sels[@]}"; do
      log="$logs/$id-$(logname "${s%%:*}").log"
      if ! run_selection "$s" "$log"; then
        verdict=killed
        by="by ${s%%:*}: $(grep -m1 -E '^\[  FAILED  \]' "$log" | sed 's/^\[  FAILED  \] //')"
        [ "$by" = "by ${s%%:*}: " ] && by="by ${s%%:*}: $(tail -n1 "$log")"
        break
      fi
    done
  fi
  # Put the file back with a new time, so the next build compiles the original again.
  cp "$work/original" "$path" && touch "$path"
  case $verdict in killed) killed=$((killed + 1)) ;; survived) survived=$((survived + 1)) ;; *) other=$((other + 1)) ;; esac
  line=$(printf '%-9s %s  %s' "$verdict" "$id" "$by")
  report+=("$line")
  echo "$line"
done

{
  echo "mutation report $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$src" rev-parse --short HEAD)"
  printf '%s\n' "${report[@]}"
  echo "killed $killed, survived $survived, other $other of ${#ids[@]}"
} | tee "$work/report.txt"
