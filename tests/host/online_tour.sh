#!/bin/bash
# Two real games meet through a local score server's lobby and play online: the first hosts and
# writes its room code, the second joins with it; both hold fire until agreed step 1500 (30 s of
# play), check that two ships are on screen, hold a pause of one side on both, take screenshots and write their final line, which
# must be the same on both sides. The guest keeps the game as a replay, which must play back
# as recorded, and leaves; the host plays on with one ship.
# Usage: online_tour.sh BUILD_DIR [OUTPUT_DIR]
set -u
build=$1
out=${2:-$build/online_tour}
scratch=$(mktemp -d)
server_pid= host_pid=
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "online_tour: $*" >&2
  for f in "$scratch"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; grep -v '^ALSA\|^AL lib' "$f" >&2; }; done
  exit 1
}
# Waits up to $2 seconds (in steps of 0.05 s) for the command in $1 to succeed.
wait_for() {
  local i
  for i in $(seq 1 $(($2 * 20))); do
    eval "$1" && return 0
    sleep 0.05
  done
  return 1
}
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.txt

# The lobby's UDP port is fixed on the command line: try a few until one is free.
for _ in 1 2 3 4 5; do
  lobby=$((20000 + RANDOM % 30000))
  "$build/bin/korvane-scores" --listen 127.0.0.1:0 --db "$scratch/scores.db" --lobby-port "$lobby" --quiet \
    2>"$scratch/server.log" &
  server_pid=$!
  wait_for "grep -q serving '$scratch/server.log' || ! kill -0 $server_pid 2>/dev/null" 10
  grep -q serving "$scratch/server.log" && break
  wait "$server_pid" 2>/dev/null
  server_pid=
done
[ -n "$server_pid" ] || fail "korvane-scores did not start a lobby"

play() {  # NAME SCRIPT: runs one game on its own display, with its own settings
  mkdir -p "$scratch/$1"
  XDG_DATA_HOME="$scratch/$1" XDG_CONFIG_HOME="$scratch/$1" HOME="$scratch/$1" ALSOFT_DRIVERS=null \
    timeout 240 xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/korvane" --script "$2" >"$scratch/$1.log" 2>&1
}

tail_of_tour() {  # NAME PAUSE: the part both games play once connected
  cat <<END
wait-online playing 60
keydown Left Ctrl
wait 900
expect-ships 2
shot $out/$1_play.png
$2
online-result $scratch/$1.txt 180
shot $out/$1_end.png
END
}

{
  echo "key Return"
  echo "wait-state 2 1200"
  echo "online-lobby 127.0.0.1:$lobby"
  echo "online-stop 1500"
  echo "online-host"
  echo "room-code $scratch/code.txt 30"
  echo "shot $out/host_room.png"
  # The host pauses; it waits until the guest, held by that pause, pauses too, then lets go.
  tail_of_tour host "nav 1
wait-paused there 1 60
shot $out/host_paused.png
nav 1
wait-paused here 0 10"
  # The guest leaves after its last line: the host plays on alone, its partner's ship retired.
  echo "online-stop 0"
  echo "expect-ships 1 60"
  echo "wait 60"
  echo "shot $out/host_alone.png"
  echo "quit"
} >"$scratch/host.ks"
play host "$scratch/host.ks" &
host_pid=$!

wait_for "[ -s '$scratch/code.txt' ] || ! kill -0 $host_pid 2>/dev/null" 90 || fail "the host gave no room code"
[ -s "$scratch/code.txt" ] || fail "the host stopped before it had a room code"
code=$(cat "$scratch/code.txt")
[[ $code =~ ^[A-Z0-9]{3}-[A-Z0-9]{3}-[A-Z0-9]{3}$ ]] || fail "the room code reads '$code'"
{
  echo "key Return"
  echo "wait-state 2 1200"
  echo "online-lobby 127.0.0.1:$lobby"
  echo "online-stop 1500"
  echo "online-join $code"
  # The guest is held by the host's pause, answers with its own, and lets go once the host did.
  tail_of_tour guest "wait-paused there 1 60
nav 1
wait-paused here 1 10
wait-paused there 0 60
shot $out/guest_paused.png
nav 1
wait-paused here 0 10"
  echo "online-keep $scratch/online.kvr"
  echo "quit"
} >"$scratch/guest.ks"
play guest "$scratch/guest.ks" || fail "the guest's tour failed"
wait "$host_pid" || { host_pid=; fail "the host's tour failed"; }
host_pid=

host_line=$(cat "$scratch/host.txt") || fail "no final line from the host"
guest_line=$(cat "$scratch/guest.txt") || fail "no final line from the guest"
[[ $host_line =~ ^step\ 1500\  ]] || fail "the host's final line is '$host_line'"
[ "$host_line" = "$guest_line" ] || fail "the two sides ended apart: '$host_line' against '$guest_line'"
for f in host_room host_play host_paused host_end host_alone guest_play guest_paused guest_end; do
  [ -s "$out/$f.png" ] || fail "no screenshot $f.png"
done
# The guest kept the game as a replay: played back alone, it must come out as recorded.
"$build/bin/runner" --res "$build/bin/res/" --replay "$scratch/online.kvr" >"$scratch/replay.log" 2>&1 ||
  fail "the kept online game does not replay: $(cat "$scratch/replay.log")"
echo "online_tour: both sides ended on: $host_line"
