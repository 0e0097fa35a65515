#!/bin/bash
# CPU share of the game in play against quadfloor (the least a program can do to show a
# letterboxed 288x256 picture at 60 Hz), measured in alternating rounds on one private Xvfb, so
# both see the same machine load. The game runs its one-player game with the window's default
# filter (hq2x), scanlines on (F3) and sound through OpenAL Soft's null output.
#
#   bench/cpu_share.sh [--build DIR] [--peer quadfloor.c] [--seconds S] [--rounds N] [--keys "K..."]
#
# --keys replaces the keys pressed in the window (default "F3 Return": scanlines on, start a game;
# F2 cycles the filter, F5 the polygon path).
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
keys="F3 Return"
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2; shift 2 ;;
    --peer) peer=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --keys) keys=$2; shift 2 ;;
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

    "$build/bin/korvane" > /dev/null 2>&1 &
    pid=$!
    sleep 4
    window=$(xdotool search --pid $pid | head -1)
    xdotool windowfocus $window 2> /dev/null || true
    for k in $keys; do xdotool key $k; done
    sleep 4  # the opening curtain
    games+=($(share $pid))
    kill $pid; wait $pid 2> /dev/null || true
    echo "round $round: quadfloor ${floors[-1]} % of a core, game in play ${games[-1]} %"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
f=$(median "${floors[@]}")
g=$(median "${games[@]}")
awk -v f="$f" -v g="$g" 'BEGIN { printf "cpu share: quadfloor %.1f %%, game in play %.1f %%, game/quadfloor = %.3f (goal < 1)\n", f, g, g / f }'
