#!/bin/bash
# CPU share of the game in play against quadfloor (the least a program can do to show a
# letterboxed 288x256 picture at 60 Hz), measured in alternating rounds on one private Xvfb, so
# both see the same machine load. The game starts from a settings file with hq2x (gfxfilter 3),
# scanlines and a 960x640 window, goes from the intro through the title menu into a one-player
# game, and plays with sound through OpenAL Soft's null output.
#
#   bench/cpu_share.sh [--build DIR] [--peer quadfloor.c] [--seconds S] [--rounds N] [--keys "K..."]
#                      [--settings '<key value="v"/>...'] [--shots DIR]
#
# --keys replaces what is pressed in the window: key names for xdotool, and numbers, which are
# pauses in seconds (default: skip the intro, first coin, Play, Start, then the scene before play).
# --settings adds settings to the file the game starts with (e.g. '<highquality value="2"/>' for
# the polygon path, '<scaling value="nearest"/>'). --shots writes the screen at the end of each
# game round to DIR/roundN.png (ImageMagick's import), to see that the game was in play.
#
# Prints each round's share of one core (user + system time over wall time) and the medians.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build
# The team's shared folder sits beside the main checkout (../shared) or beside the worktrees.
peer=$here/../shared/bench/quadfloor.c
[ -f "$peer" ] || peer=$here/../../shared/bench/quadfloor.c
xvfb=
seconds=10
rounds=3
keys="Return 2 Return 3 Return 1.5 Return 8"
settings=
shots=
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2; shift 2 ;;
    --peer) peer=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --keys) keys=$2; shift 2 ;;
    --settings) settings=$2; shift 2 ;;
    --shots) shots=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--peer quadfloor.c] [--seconds S] [--rounds N] [--keys K]" >&2; exit 2 ;;
    esac
done
for tool in Xvfb xdotool gcc; do
    command -v $tool > /dev/null || { echo "$0: needs $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'kill $xvfb 2> /dev/null || true; rm -rf "$work"' EXIT
gcc -O2 -Wall -o "$work/quadfloor" "$peer" $(sdl2-config --cflags --libs) -lGL
printf "[general]\ndrivers=${ALDRIVER:-null}\n" > "$work/alsoft.conf"

display=:$((90 + RANDOM % 100))
Xvfb $display -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY=$display ALSOFT_CONF=$work/alsoft.conf XDG_DATA_HOME=$work/data
# The window at quadfloor's size (without a stored rectangle the game picks its own on a large screen).
rect='<window_left value="100"/><window_top value="100"/><window_right value="1060"/><window_bottom value="740"/>'
# A fresh data folder each round: no state carries over from one round's game into the next.
start_settings() {
    rm -rf "$work/data"
    mkdir -p "$work/data/Drumlin/Korvane/dat"
    echo "<settings><fullscreen value=\"0\"/>$rect<gfxfilter value=\"3\"/><scanline value=\"1\"/>$settings</settings>" \
        > "$work/data/Drumlin/Korvane/dat/settings.dat"
}

ticks=$(getconf CLK_TCK)
# CPU seconds (user + system, every thread) of a process so far.
cpu() { awk -v t="$ticks" '{ print ($14 + $15) / t }' /proc/$1/stat; }
# Share of one core a running process uses over the next $seconds seconds.
share() {
    local c0 c1
    c0=$(cpu $1)
    sleep $seconds
    c1=$(cpu $1)
    awk -v a="$c0" -v b="$c1" -v s="$seconds" 'BEGIN { printf "%.1f", (b - a) * 100 / s }'
}

games=() floors=()
for round in $(seq $rounds); do
    "$work/quadfloor" > /dev/null &
    pid=$!
    sleep 2
    floors+=($(share $pid))
    kill $pid; wait $pid 2> /dev/null || true

    start_settings
    "$build/bin/korvane" > /dev/null 2>&1 &
    pid=$!
    sleep 4
    window=$(xdotool search --pid $pid | head -1)
    xdotool windowfocus $window 2> /dev/null || true
    for k in $keys; do
        case $k in
        [0-9]*) sleep $k ;;
        *) xdotool key $k ;;
        esac
    done
    games+=($(share $pid))
    [ -z "$shots" ] || import -window root "$shots/round$round.png"
    kill $pid; wait $pid 2> /dev/null || true
    echo "round $round: quadfloor ${floors[-1]} % of a core, game in play ${games[-1]} %"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
f=$(median "${floors[@]}")
g=$(median "${games[@]}")
awk -v f="$f" -v g="$g" 'BEGIN { printf "cpu share: quadfloor %.1f %%, game in play %.1f %%, game/quadfloor = %.3f (goal < 1)\n", f, g, g / f }'
