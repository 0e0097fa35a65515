#!/bin/bash
# The whole game beside its peers, all measured in the same run:
#   floor      the emptiest SDL2 + OpenGL frame loop (clear and swap at 60 Hz)
#   quadfloor  the least a program can do to show a letterboxed 288x256 picture at 60 Hz
#   quadal     quadfloor with an OpenAL Soft context open (bench/openal_context.c, preloaded):
#              the least resident memory a picture loop with sound takes here, for the peak's goal
#   game0      korvane --script: intro, menu, a one-player game with fire held, 960x640, hq2x
#              (filter 3) and scanlines, 60 core steps a second ("hertz" 0), sound through OpenAL
#              Soft's null output
#   game1      the same at 50 core steps a second ("hertz" 1)
#   idle       the game resting on the title menu's main page
#   demo       the attract demo (two ships playing) in the software picture, as game0 is drawn
#   polygon    the same demo drawn by the polygon path ("highquality" 2): its CPU per frame against
#              demo's is the polygon path's cost ratio
#
#   bench/play_speed.sh [--build DIR] [--rounds N] [--play FRAMES] [--swaps]
#
# For each program, over FRAMES frames of play (default 600, ten seconds at 60 Hz; the idle menu
# is measured over 420 frames once it is at rest, as its page goes to the attract demo after ten seconds):
#   cpu/s      CPU seconds (user + system, all threads) per second of play. The peers pace
#              themselves to 60 Hz and are watched by bench/swapwatch.c (preloaded: every buffer
#              swap is a frame). Under --script the game runs as fast as it can with its clock fixed
#              at 1/60 s a pass, so a second of play is 60 passes of its loop: the script's `mark`
#              lines give the passes, the frames presented and the process's CPU time.
#   swaps/s    frames presented per second of play: 60 for the peers; the game presents only when
#              something on the screen changed (one frame per core step in play, almost none on a
#              still menu)
#   launch     launch to the first frame on the screen, milliseconds (swapwatch)
#   peak       peak resident memory, MB (swapwatch)
# The audio threads run on the wall clock, which the script's passes outrun, so the game's audio
# mixing counts for less than it would at 60 passes a second.
#
# --swaps measures a build that presents on every pass and has no `mark` command (an older
# build, for a before/after figure): its scripts carry no marks and a second of play is 60 swaps.
#
# Rounds alternate the programs so they share the machine's load; medians are printed with the
# ratios of the goals: game cpu/s < quadfloor's, the idle menu near floor's, launch within
# 1.3 x floor's, peak within 25 MB of floor's.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
rounds=3
play=600
swaps=0
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --play) play=$2; shift 2 ;;
    --swaps) swaps=1; shift ;;
    *) echo "usage: $0 [--build DIR] [--rounds N] [--play FRAMES] [--swaps]" >&2; exit 2 ;;
    esac
done
idle=420
# The team's shared folder sits beside the main checkout (../shared) or beside the worktrees.
peers=$here/../shared/bench
[ -f "$peers/floor.c" ] || peers=$here/../../shared/bench
for f in "$peers/floor.c" "$peers/quadfloor.c" "$build/bin/korvane"; do
    [ -e "$f" ] || { echo "$0: missing $f" >&2; exit 2; }
done
# One private display for the whole run.
if [ -z "${PLAY_SPEED_DISPLAY:-}" ]; then
    command -v xvfb-run > /dev/null || { echo "$0: needs xvfb-run" >&2; exit 2; }
    extra=()
    [ "$swaps" = 1 ] && extra+=(--swaps)
    exec env PLAY_SPEED_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --build "$build" --rounds "$rounds" \
        --play "$play" "${extra[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -Wall -o "$work/floor" "$peers/floor.c" $(sdl2-config --cflags --libs) -lGL
gcc -O2 -Wall -o "$work/quadfloor" "$peers/quadfloor.c" $(sdl2-config --cflags --libs) -lGL
gcc -O2 -Wall -shared -fPIC -o "$work/swapwatch.so" "$here/bench/swapwatch.c" -ldl
gcc -O2 -Wall -shared -fPIC -o "$work/openal_context.so" "$here/bench/openal_context.c" -lopenal
printf "[general]\ndrivers=null\n" > "$work/alsoft.conf"
export ALSOFT_CONF=$work/alsoft.conf

# The peers run for the same frames of play plus three seconds to settle.
peer_seconds=$(( play / 60 + 3 ))
# A mark line, or nothing for a build without marks.
mark() { [ "$swaps" = 1 ] || echo "mark $1"; }
# From the intro to the title menu's main page, open and at rest (the logo's sweep is over).
main_page="wait-state 0 120
wait 60
key Return
wait-state 2 300
wait 30
key Return
wait 150"
cat > "$work/play.ks" <<EOF
$main_page
key Return
wait 60
key Return
wait-state 7 300
wait-state 6 600
wait 120
keydown Right Ctrl
$(mark start)
wait $play
$(mark end)
quit
EOF
# The main page at rest, then idle.
cat > "$work/idle.ks" <<EOF
$main_page
$(mark start)
wait $idle
$(mark end)
quit
EOF

# The main page, then the attract demo it goes to after ten seconds.
cat > "$work/demo.ks" <<EOF
$main_page
wait-state 5 1200
wait 120
$(mark start)
wait $play
$(mark end)
expect-state 5
quit
EOF

# Runs one program under the watch; its frame file is $work/<name>.frames, its output
# $work/<name>.out.
#   watch NAME [--with LIBRARY] PROGRAM ARGS...   (LIBRARY preloaded beside the watch)
watch() {
    local name=$1 preload=$work/swapwatch.so
    shift
    if [ "$1" = --with ]; then
        preload=$preload:$2
        shift 2
    fi
    local t0
    t0=$(date +%s%N)
    SWAPWATCH_T0=$t0 SWAPWATCH_OUT=$work/$name.frames LD_PRELOAD=$preload "$@" > "$work/$name.out" 2>&1
}

# One line for a program: cpu/s  swaps/s  launch_ms  peak_mb.
#   measure FRAMEFILE WINDOW [OUTFILE]
# With an output file (the game) holding the marks "start" and "end", the marks give the figures;
# otherwise the window is the last WINDOW swaps, leaving out the last two (the closing passes), a
# second of play being 60 swaps.
measure() {
    local marks=""
    [ -n "${3:-}" ] && marks=$(grep -E '^mark (start|end) ' "$3" || true)
    awk -v window="$2" -v marks="$marks" -v fixed="${3:+1}" '
        NR == 1 {
            for (i = 2; i <= NF; i++) { split($i, kv, "="); h[kv[1]] = kv[2] }
            next
        }
        { wall[$1] = $2; cpu[$1] = $3; n = $1 + 1 }
        END {
            launch = (h["first_swap_ns"] - h["launch_ns"]) / 1e6
            peak = h["maxrss_kb"] / 1024.0
            if (marks != "") {
                m = split(marks, line, "\n")
                for (i = 1; i <= m; i++) {
                    split(line[i], w, " ")
                    for (j = 3; j <= 5; j++) { split(w[j], kv, "="); v[w[2], kv[1]] = kv[2] }
                }
                seconds = (v["end", "passes"] - v["start", "passes"]) / 60.0
                if (seconds <= 0) { print "no-marks"; exit 1 }
                printf "%.4f %.1f %.1f %.1f\n", (v["end", "cpu"] - v["start", "cpu"]) / seconds,
                    (v["end", "presented"] - v["start", "presented"]) / seconds, launch, peak
                exit 0
            }
            e = n - 3; s = e - window
            if (s < 0) { print "too-few-frames"; exit 1 }
            # A peer paces itself: its swaps per second are its wall rate. A game measured by its
            # swaps presented one frame per pass, 60 per second of play.
            rate = fixed ? 60 : window / (wall[e] - wall[s])
            printf "%.4f %.1f %.1f %.1f\n", (cpu[e] - cpu[s]) / (window / 60.0), rate, launch, peak
        }' "$1"
}

# Writes the game's settings for a run at the given "hertz" (and "highquality", 1 unless given).
game_data() {
    rm -rf "$work/data"
    mkdir -p "$work/data/Drumlin/Korvane/dat"
    cat > "$work/data/Drumlin/Korvane/dat/settings.dat" <<EOF
<settings><fullscreen value="0"/><gfxfilter value="3"/><scanline value="1"/><hertz value="$1"/><highquality value="${2:-1}"/>
<window_left value="100"/><window_top value="100"/><window_right value="1060"/><window_bottom value="740"/></settings>
EOF
}

run_game() {
    local name=$1 hertz=$2 script=$3
    game_data "$hertz" "${4:-1}"
    XDG_DATA_HOME=$work/data watch "$name" "$build/bin/korvane" --script "$script" || {
        echo "$0: the game's script failed ($name):" >&2
        tail -n 5 "$work/$name.out" >&2
        exit 1
    }
}

programs="floor quadfloor quadal game0 game1 idle demo polygon"
declare -A results
for round in $(seq "$rounds"); do
    watch floor "$work/floor" --seconds "$peer_seconds"
    watch quadfloor "$work/quadfloor" --seconds "$peer_seconds"
    watch quadal --with "$work/openal_context.so" "$work/quadfloor" --seconds "$peer_seconds"
    run_game game0 0 "$work/play.ks"
    run_game game1 1 "$work/play.ks"
    run_game idle 0 "$work/idle.ks"
    run_game demo 0 "$work/demo.ks"
    run_game polygon 0 "$work/demo.ks" 2
    echo "round $round:"
    for p in $programs; do
        case $p in
        floor | quadfloor | quadal) line=$(measure "$work/$p.frames" "$play") ;;
        idle) line=$(measure "$work/$p.frames" "$idle" "$work/$p.out") ;;
        *) line=$(measure "$work/$p.frames" "$play" "$work/$p.out") ;;
        esac
        results[$p]+="$line;"
        set -- $line
        printf "  %-9s cpu/s %s  swaps/s %s  launch %s ms  peak %s MB\n" $p "$1" "$2" "$3" "$4"
    done
done

# The median of column $2 over the rounds of program $1.
median() {
    echo "${results[$1]}" | tr ';' '\n' | awk -v c="$2" 'NF { print $c }' | sort -g |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
echo "medians over $rounds rounds ($play frames of play, $idle of the idle menu):"
for p in $programs; do
    printf "  %-9s cpu/s %s  swaps/s %s  launch %s ms  peak %s MB\n" $p "$(median $p 1)" "$(median $p 2)" \
        "$(median $p 3)" "$(median $p 4)"
done
awk -v g0="$(median game0 1)" -v g1="$(median game1 1)" -v qc="$(median quadfloor 1)" -v ic="$(median idle 1)" \
    -v fc="$(median floor 1)" -v gl="$(median game0 3)" -v fl="$(median floor 3)" -v gm="$(median game0 4)" \
    -v fm="$(median floor 4)" -v qm="$(median quadfloor 4)" -v am="$(median quadal 4)" \
    -v dc="$(median demo 1)" -v pc="$(median polygon 1)" 'BEGIN {
    printf "game/quadfloor CPU per second of play = %.3f at 60 steps/s, %.3f at 50 (goal < 1)\n", g0 / qc, g1 / qc
    printf "idle menu/floor CPU per second = %.3f (goal: near 1)\n", ic / fc
    printf "polygon/software CPU per frame of the attract demo = %.3f (goal <= 1.5)\n", pc / dc
    printf "game/floor launch to first frame = %.3f (goal <= 1.3)\n", gl / fl
    printf "game - floor peak memory = %.1f MB (goal <= 25)\n", gm - fm
    printf "  of which the least picture loop (quadfloor) %.1f, an OpenAL Soft context on top of it (quadal) %.1f more, the game itself %.1f\n", qm - fm, am - qm, gm - am
}'
