#!/bin/bash
# The way a player finds online play: Play, New game, Online. One game hosts from the Online page
# with no lobby set and must reach the online screen's waiting state (on the default port), then
# Escape leads back to the title menu. Another opens Join, types an address where nothing listens
# (127.0.0.1:9, a port only root may open), must reach the connecting state and leave the same
# way. Screenshots of the New game, Online, join and waiting pages are left in the output folder.
# Usage: online_menu_tour.sh BUILD_DIR [OUTPUT_DIR]
set -u
build=$1
out=${2:-$build/online_menu_tour}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out"
rm -f "$out"/*.png

fail() {
  echo "online_menu_tour: $*" >&2
  for f in "$scratch"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; grep -v '^ALSA\|^AL lib' "$f" >&2; }; done
  exit 1
}

play() {  # NAME SCRIPT: one game on its own display, with its own settings
  mkdir -p "$scratch/$1"
  (cd "$out" && XDG_DATA_HOME="$scratch/$1" XDG_CONFIG_HOME="$scratch/$1" HOME="$scratch/$1" ALSOFT_DRIVERS=null \
    timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/korvane" --script "$2" >"$scratch/$1.log" 2>&1)
}

# Title, Play, then the New game page's Online button (the page opens on Start; Online is next).
to_online_page() {
  cat <<END
wait-state 0
key Return
wait-state 2
wait 30
key Return
wait 150
key Return
wait 60
key Down
wait 10
shot newgame.png
key Return
wait-page 27 120
wait 40
END
}

{
  to_online_page
  cat <<END
shot online.png
key Return
wait-state 8 120
wait-online connecting 10
wait 30
shot waiting.png
key Escape
wait-state 2 300
quit
END
} >"$scratch/host.ks"

{
  to_online_page
  cat <<END
key Down
wait 10
key Return
wait-page 28 120
wait 40
key Return
wait 5
text 127.0.0.1:9
wait 5
key Return
wait 5
shot join.png
key Down
wait 10
key Return
wait-state 8 120
wait-online connecting 10
wait 10
shot connecting.png
key Escape
wait-state 2 300
quit
END
} >"$scratch/join.ks"

play host "$scratch/host.ks" || fail "hosting from the menu did not reach the waiting state and back (exit $?)"
play join "$scratch/join.ks" || fail "joining from the menu did not reach the connecting state and back (exit $?)"
for shot in newgame online waiting join connecting; do
  [ -s "$out/$shot.png" ] || fail "no picture $shot.png"
done
echo "online_menu_tour: hosted and joined from the menu; pictures in $out"
