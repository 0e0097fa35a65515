#!/usr/bin/env bash
# Makes the Debian packages of a finished build with CPack and checks them without installing
# anything: both packages made with their dependencies worked out, every file in Debian's place,
# the score server's service and settings file; then, unpacked into a scratch folder with
# dpkg-deb -x, the game plays a short scripted tour from there (program in usr/games, resources
# in usr/share/games/korvane) and the score server starts with the packaged settings. lintian,
# when installed, must find no error.
#   check_packages.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
server_pid=
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The packages go to the scratch folder, so a run leaves the build's own packages/ alone.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
shopt -s nullglob
game=("$scratch"/out/korvane_"$version"-*.deb)
scores=("$scratch"/out/korvane-scores_"$version"-*.deb)
all=("$scratch"/out/*.deb)
[ ${#game[@]} -eq 1 ] || fail "no korvane package (made: ${all[*]##*/})"
[ ${#scores[@]} -eq 1 ] || fail "no korvane-scores package (made: ${all[*]##*/})"
[ ${#all[@]} -eq 2 ] || fail "packages other than the two: ${all[*]##*/}"

# Control fields: names, the MIT licence's home, dependencies from the programs' libraries.
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$game" Package)" = korvane ] || fail "the game's package is named $(field "$game" Package)"
[ "$(field "$scores" Package)" = korvane-scores ] || fail "the server's package is named $(field "$scores" Package)"
field "$game" Depends | grep -q 'libsdl2-2.0-0' || fail "korvane does not depend on SDL2: $(field "$game" Depends)"
field "$game" Depends | grep -q 'libopenal1' || fail "korvane does not depend on OpenAL"
field "$scores" Depends | grep -q 'libmicrohttpd' || fail "korvane-scores does not depend on libmicrohttpd"
field "$scores" Depends | grep -q 'libsdl2' && fail "korvane-scores depends on SDL2"
[ -n "$(field "$game" Maintainer)" ] || fail "no maintainer"

# Every file in Debian's place: nothing under /usr/local, configuration only in /etc.
listing() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
expect_files() {
  local deb=$1
  shift
  local files
  files=$(listing "$deb")
  for f in "$@"; do
    grep -qx -- "$f" <<<"$files" || fail "${deb##*/} lacks $f"
  done
  local stray
  stray=$(grep -v -x -e '/' -e '/etc/' -e '/etc/default/.*' -e '/usr/.*' <<<"$files" || true)
  [ -z "$stray" ] || fail "${deb##*/} has files outside /usr and /etc/default: $stray"
  if grep -q '^/usr/local' <<<"$files"; then fail "${deb##*/} has files under /usr/local"; fi
}
id=io.github.drumlin.Korvane
expect_files "$game" /usr/games/korvane /usr/share/games/korvane/res/res.xml /usr/share/games/korvane/res/STAGE0 \
  /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml \
  /usr/share/icons/hicolor/scalable/apps/$id.svg /usr/share/icons/hicolor/48x48/apps/$id.png \
  /usr/share/man/man6/korvane.6.gz /usr/share/doc/korvane/copyright /usr/share/doc/korvane/changelog.Debian.gz
expect_files "$scores" /usr/bin/korvane-scores /usr/share/man/man6/korvane-scores.6.gz \
  /usr/lib/systemd/system/korvane-scores.service /etc/default/korvane-scores \
  /usr/share/doc/korvane-scores/copyright /usr/share/doc/korvane-scores/changelog.Debian.gz
dpkg-deb -e "$scores" "$scratch/scores.control"
grep -qx /etc/default/korvane-scores "$scratch/scores.control/conffiles" ||
  fail "/etc/default/korvane-scores is not a conffile"

root="$scratch/root"
mkdir -p "$root"
dpkg-deb -x "$game" "$root"
dpkg-deb -x "$scores" "$root"
grep -q '^License: MIT$' "$root/usr/share/doc/korvane/copyright" || fail "the copyright file does not name MIT"
grep -qx 'Exec=/usr/games/korvane' "$root/usr/share/applications/$id.desktop" ||
  fail "the desktop entry does not start /usr/games/korvane"

# The service: the packaged program, its options from the settings file, its own user and state
# folder, sandboxed.
unit="$root/usr/lib/systemd/system/korvane-scores.service"
for line in 'ExecStart=/usr/bin/korvane-scores $KORVANE_SCORES_OPTIONS' \
            'EnvironmentFile=-/etc/default/korvane-scores' 'DynamicUser=yes' 'StateDirectory=korvane-scores' \
            'ProtectSystem=strict' 'ProtectHome=yes' 'PrivateTmp=yes' 'NoNewPrivileges=yes'; do
  grep -qxF -- "$line" "$unit" || fail "the unit lacks $line"
done
grep -q '^RestrictAddressFamilies=' "$unit" || fail "the unit does not restrict address families"
if command -v systemd-analyze >/dev/null; then
  # The program is not installed on this machine; everything else must pass.
  problems=$(SYSTEMD_LOG_LEVEL=err systemd-analyze verify --man=no "$unit" 2>&1 | grep -v 'is not executable' || true)
  [ -z "$problems" ] || fail "systemd-analyze: $problems"
fi

# The score server from the unpacked tree: its tables, then started with the packaged options,
# its database moved to the scratch folder and the port to a free one.
tables=$("$root/usr/bin/korvane-scores" --tables)
[ "$(wc -l <<<"$tables")" -eq 8 ] || fail "korvane-scores --tables printed: $tables"
options=$(sed -n 's/^KORVANE_SCORES_OPTIONS="\(.*\)"$/\1/p' "$root/etc/default/korvane-scores")
[ -n "$options" ] || fail "no KORVANE_SCORES_OPTIONS in /etc/default/korvane-scores"
grep -q -- '--db /var/lib/korvane-scores/' <<<"$options" || fail "the database is not in the state folder: $options"
options=${options//\/var\/lib\/korvane-scores\//$scratch\/}
options=$(sed 's/--listen \([0-9.]*\):[0-9]*/--listen \1:0/' <<<"$options")
# shellcheck disable=SC2086  # split into words as systemd splits $KORVANE_SCORES_OPTIONS
"$root/usr/bin/korvane-scores" $options 2>"$scratch/server.log" &
server_pid=$!
for _ in $(seq 1 200); do
  grep -q 'serving' "$scratch/server.log" && break
  kill -0 "$server_pid" 2>/dev/null || fail "korvane-scores stopped: $(cat "$scratch/server.log")"
  sleep 0.05
done
grep -q 'serving' "$scratch/server.log" || fail "korvane-scores did not start: $(cat "$scratch/server.log")"
kill "$server_pid"
wait "$server_pid" || fail "korvane-scores did not stop cleanly"
server_pid=

# The game from the unpacked tree, started from elsewhere: the intro, the title menu, a game
# started through the menu and flown by the autopilot, and a picture of it. Each screen is
# reached only when the resources were found.
cat >"$scratch/tour.ks" <<EOF
wait-state 0
key Return
wait-state 2 900
wait 30
key Return
wait 150
key Return
wait 60
key Return
wait-state 6 900
autopilot 240
shot $scratch/play.png
quit
EOF
export XDG_DATA_HOME="$scratch/data" ALSOFT_DRIVERS=null
run=("$root/usr/games/korvane" --script "$scratch/tour.ks")
[ -n "${DISPLAY:-}" ] || run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}")
(cd / && "${run[@]}") || fail "the unpacked game did not play its tour"
colours=$(identify -format '%k' "$scratch/play.png")
[ "$colours" -ge 16 ] || fail "the picture of play has $colours colours"

if command -v lintian >/dev/null; then
  # Root runs are allowed here (CI containers); errors fail, warnings are shown.
  lintian --allow-root --fail-on error "${game[0]}" "${scores[0]}" || fail "lintian found errors"
else
  echo "lintian is not installed: skipped"
fi
echo "packages OK: ${game[0]##*/} ${scores[0]##*/}"
