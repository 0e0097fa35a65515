#!/bin/bash
# The whole game in play beside its peers, all measured in the same run by the same ruler
# (bench/swapwatch.c, preloaded: every buffer swap is a frame):
#   floor      the emptiest SDL2 + OpenGL frame loop (clear and swap at 60 Hz)
#   quadfloor  the least a program can do to show a letterboxed 288x256 picture at 60 Hz
#   game       korvane --script: intro, menu, a one-player game with fire held, 960x640,
#              hq2x (filter 3) and scanlines, sound through OpenAL Soft's null output
#
#   bench/play_speed.sh [--build DIR] [--rounds N] [--play FRAMES]
#
# For each program, over the last FRAMES frames of play (default 600, ten seconds at 60 Hz):
#   cpu/s      CPU seconds (user + system, all threads) per second of play (60 frames). The
#              peers pace themselves to 60 Hz; under --script the game runs as fast as it can
#              with its clock fixed at 1/60 s a frame, so this is its cost per 60 frames.
#   f/cpu-s    frames per CPU second
#   launch     launch to the first frame on the screen, milliseconds
#   peak       peak resident memory, MB
# Rounds alternate the three programs so they share the machine's load; medians are printed
# with the ratios of the goals: game cpu/s < quadfloor's, launch within 1.3 x floor's, peak
# within 25 MB of floor's.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
rounds=3
play=600
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --play) play=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--rounds N] [--play FRAMES]" >&2; exit 2 ;;
    esac
done
# The team's shared folder sits beside the main checkout (../shared) or beside the worktrees.
peers=$here/../shared/bench
[ -f "$peers/floor.c" ] || peers=$here/../../shared/bench
for f in "$peers/floor.c" "$peers/quadfloor.c" "$build/bin/korvane"; do
    [ -e "$f" ] || { echo "$0: missing $f" >&2; exit 2; }
done
# One private display for the whole run.
if [ -z "${PLAY_SPEED_DISPLAY:-}" ]; then
    command -v xvfb-run > /dev/null || { echo "$0: needs xvfb-run" >&2; exit 2; }
    exec env PLAY_SPEED_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --build "$build" --rounds "$rounds" --play "$play"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -Wall -o "$work/floor" "$peers/floor.c" $(sdl2-config --cflags --libs) -lGL
gcc -O2 -Wall -o "$work/quadfloor" "$peers/quadfloor.c" $(sdl2-config --cflags --libs) -lGL
gcc -O2 -Wall -shared -fPIC -o "$work/swapwatch.so" "$here/bench/swapwatch.c" -ldl
printf "[general]\ndrivers=null\n" > "$work/alsoft.conf"
export ALSOFT_CONF=$work/alsoft.conf

# The peers run for the same frames of play plus two seconds to settle.
peer_seconds=$(( play / 60 + 3 ))
cat > "$work/play.ks" <<EOF
wait-state 0 120
wait 60
key Return
wait-state 2 300
wait 30
key Return
wait 150
key Return
wait 60
key Return
wait-state 7 300
wait-state 6 600
wait 120
keydown Right Ctrl
wait $play
quit
EOF

# Runs one program under the watch; its frame file is $work/<name>.frames.
watch() {
    local name=$1
    shift
    local t0
    t0=$(date +%s%N)
    SWAPWATCH_T0=$t0 SWAPWATCH_OUT=$work/$name.frames LD_PRELOAD=$work/swapwatch.so "$@" > /dev/null 2>&1
}

# One line for a frame file: cpu/s  f/cpu-s  launch_ms  peak_mb  fps (the window's wall rate).
# The window is the last $play frames, leaving out the last two (the game's closing passes).
measure() {
    awk -v play="$play" '
        NR == 1 {
            for (i = 2; i <= NF; i++) { split($i, kv, "="); h[kv[1]] = kv[2] }
            next
        }
        { wall[$1] = $2; cpu[$1] = $3; n = $1 + 1 }
        END {
            e = n - 3; s = e - play
            if (s < 0) { print "too-few-frames"; exit 1 }
            c = cpu[e] - cpu[s]; w = wall[e] - wall[s]
            printf "%.4f %.1f %.1f %.1f %.1f\n", c / (play / 60.0), play / c, (h["first_swap_ns"] - h["launch_ns"]) / 1e6,
                h["maxrss_kb"] / 1024.0, play / w
        }' "$1"
}

declare -A results
for round in $(seq "$rounds"); do
    watch floor "$work/floor" --seconds "$peer_seconds"
    watch quadfloor "$work/quadfloor" --seconds "$peer_seconds"
    rm -rf "$work/data"
    mkdir -p "$work/data/Drumlin/Korvane/dat"
    cat > "$work/data/Drumlin/Korvane/dat/settings.dat" <<EOF
<settings><fullscreen value="0"/><gfxfilter value="3"/><scanline value="1"/>
<window_left value="100"/><window_top value="100"/><window_right value="1060"/><window_bottom value="740"/></settings>
EOF
    XDG_DATA_HOME=$work/data watch game "$build/bin/korvane" --script "$work/play.ks" || {
        echo "$0: the game's script failed" >&2
        exit 1
    }
    echo "round $round:"
    for p in floor quadfloor game; do
        line=$(measure "$work/$p.frames")
        results[$p]+="$line;"
        set -- $line
        printf "  %-9s cpu/s %s  f/cpu-s %s  launch %s ms  peak %s MB  (wall fps %s)\n" $p "$1" "$2" "$3" "$4" "$5"
    done
done

# The median of column $2 over the rounds of program $1.
median() {
    echo "${results[$1]}" | tr ';' '\n' | awk -v c="$2" 'NF { print $c }' | sort -g |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
echo "medians over $rounds rounds ($play frames of play each):"
for p in floor quadfloor game; do
    printf "  %-9s cpu/s %s  f/cpu-s %s  launch %s ms  peak %s MB\n" $p "$(median $p 1)" "$(median $p 2)" \
        "$(median $p 3)" "$(median $p 4)"
done
awk -v gc="$(median game 1)" -v qc="$(median quadfloor 1)" -v gl="$(median game 3)" -v fl="$(median floor 3)" \
    -v gm="$(median game 4)" -v fm="$(median floor 4)" 'BEGIN {
    printf "game/quadfloor CPU per second of play = %.3f (goal < 1)\n", gc / qc
    printf "game/floor launch to first frame = %.3f (goal <= 1.3)\n", gl / fl
    printf "game - floor peak memory = %.1f MB (goal <= 25)\n", gm - fm
}'
