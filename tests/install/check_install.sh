#!/usr/bin/env bash
# Installs a finished build into a fresh prefix and checks the tree a Linux desktop expects:
# every file in its place (the game where Debian puts games: games/ and share/games/korvane/),
# icons at their sizes, the desktop entry and the AppStream metainfo valid, the manual pages
# clean, and the installed program finding its resources from its own folder (it shows the
# shooter core's screen, which needs the data files).
#   check_install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; fail "cmake --install"; }
rm -f "$prefix.log"

id=io.github.drumlin.Korvane
expect=(
  games/korvane
  share/games/korvane/res/res.xml
  share/games/korvane/res/AUTO.PAL
  share/games/korvane/res/STAGE0
  share/games/korvane/res/gfx/logo.png
  share/games/korvane/res/fonts/Play-Regular.ttf
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
  share/icons/hicolor/scalable/apps/$id.svg
  share/man/man6/korvane.6.gz
  share/doc/korvane/LICENSE
)
for size in 16 22 24 32 48 64 128 256 512; do
  expect+=(share/icons/hicolor/${size}x${size}/apps/$id.png)
done
for f in "${expect[@]}"; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
[ -x "$prefix/games/korvane" ] || fail "games/korvane is not executable"
# The whole resource folder travels, byte for byte.
diff -r "$build/bin/res" "$prefix/share/games/korvane/res" >/dev/null || fail "installed res/ differs from the build's"
# What only a package holds stays out of a plain install.
for f in share/doc/korvane/copyright share/doc/korvane/changelog.Debian.gz lib/systemd etc; do
  [ ! -e "$prefix/$f" ] || fail "a plain install has $f"
done

for size in 16 22 24 32 48 64 128 256 512; do
  got=$(identify -format '%wx%h' "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png")
  [ "$got" = "${size}x${size}" ] || fail "icon ${size}x${size} is $got"
done

desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop entry"
grep -qx "Exec=$prefix/games/korvane" "$prefix/share/applications/$id.desktop" ||
  fail "the desktop entry does not start $prefix/games/korvane"
appstreamcli validate --no-net --strict "$prefix/share/metainfo/$id.metainfo.xml" || fail "metainfo"
# The metainfo's launchable names the installed desktop entry.
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "metainfo does not launch $id.desktop"

man_clean() {
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$1: $warnings"
  LC_ALL=C.UTF-8 man -l "$1" 2>/dev/null | grep -q "$2" || fail "$1 does not render its NAME line"
}
man_clean "$prefix/share/man/man6/korvane.6.gz" "korvane - vertically scrolling"

# The score server comes with its page and a systemd unit pointing at the installed program.
if [ -e "$build/bin/korvane-scores" ]; then
  [ -x "$prefix/bin/korvane-scores" ] || fail "missing bin/korvane-scores"
  man_clean "$prefix/share/man/man6/korvane-scores.6.gz" "korvane-scores - the online score server"
  unit="$prefix/share/doc/korvane/korvane-scores.service"
  [ -e "$unit" ] || fail "missing the systemd unit"
  [ -e "$prefix/share/doc/korvane/korvane-scores.default" ] || fail "missing the unit's example settings"
  grep -q "^ExecStart=$prefix/bin/korvane-scores " "$unit" || fail "the unit does not start $prefix/bin/korvane-scores"
  if command -v systemd-analyze >/dev/null; then
    SYSTEMD_LOG_LEVEL=err systemd-analyze verify --man=no "$unit" 2>&1 | grep -v 'Command .* is not executable' || true
  fi
fi

# The installed program, started from elsewhere, finds share/games/korvane/res from its own folder:
# its intro plays through to the title menu (screen 2) only when the layouts were found (without
# them the intro waits for a press that never comes).
script="$prefix/check.ks"
printf 'wait-state 2 900\nquit\n' >"$script"
export XDG_DATA_HOME="$prefix/data"
run=("$prefix/games/korvane" --script "$script")
[ -n "${DISPLAY:-}" ] || run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}")
(cd / && "${run[@]}") || fail "the installed program did not reach the title menu"
echo "install tree OK: ${#expect[@]} files checked in $prefix"
