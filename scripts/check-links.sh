#!/usr/bin/env bash
# check-links.sh BUILD_DIR
# Holds every library and tool of the build to the rule "a folder links exactly what it
# includes": for each target listed in BUILD_DIR/korvane-links.txt (written by CMake), the
# layers and system libraries its own sources include must be the ones it links directly.
# Then holds the layers that must run without a window, GL or sound to what they reach through
# their links. Prints one line per difference and fails when there is any.
set -euo pipefail
build=${1:?usage: check-links.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
manifest=$build/korvane-links.txt
[ -f "$manifest" ] || { echo "check-links: $manifest is missing (configure the build first)" >&2; exit 2; }

# The system library a header comes from (by the name written in #include), as CMake names it.
system_library() {
  case $1 in
    SDL.h | SDL2/*) echo PkgConfig::SDL2 ;;
    GL/glew.h) echo PkgConfig::GLEW OpenGL::GL ;;
    GL/*) echo OpenGL::GL ;;
    AL/*) echo PkgConfig::OPENAL ;;
    X11/*) echo X11::X11 ;;
    vorbis/* | ogg/*) echo PkgConfig::VORBIS ;;
    mpg123.h) echo PkgConfig::MPG123 ;;
    png.h) echo PNG::PNG ;;
    jpeglib.h) echo JPEG::JPEG ;;
    ft2build.h) echo Freetype::Freetype ;;
    minizip/*) echo PkgConfig::MINIZIP ;;
    zip.h) echo PkgConfig::LIBZIP ;;
    hb.h | hb-*.h | harfbuzz/*) echo PkgConfig::HARFBUZZ ;;
    sndfile.h) echo PkgConfig::SNDFILE ;;
    enet/*) echo PkgConfig::ENET ;;
    zlib.h) echo ZLIB::ZLIB ;;
    # libcurl is loaded at run time (dlopen): its users compile against its headers only.
    curl/*) echo korvane_curl_headers ;;
    dlfcn.h) echo dl ;;
    expat.h) echo EXPAT::EXPAT ;;
    microhttpd.h) echo PkgConfig::MHD ;;
    sqlite3.h) echo SQLite::SQLite3 ;;
    libpq-fe.h) echo PostgreSQL::PostgreSQL ;;
    gnutls/*) echo PkgConfig::GNUTLS ;;
    thread | pthread.h) echo Threads::Threads ;;
  esac
}

declare -A owner      # source path (relative to the repository) -> target
declare -A links      # target -> direct links, space separated
targets=()
while read -r kind target rest; do
  case $kind in
    target) targets+=("$target"); links[$target]="" ;;
    source) owner[$rest]=$target ;;
    link) links[$target]+=" $rest" ;;
  esac
done <"$manifest"

failures=0
for t in "${targets[@]}"; do
  declare -A wanted=()
  for src in "${!owner[@]}"; do
    [ "${owner[$src]}" = "$t" ] || continue
    dir=$(dirname "$src")
    while IFS= read -r inc; do
      name=${inc:1:${#inc}-2}
      if [ "${inc:0:1}" = '"' ]; then
        # A project header: named from the repository root, or beside the including file. The
        # score catalogue is a header of its own (an interface library) that the server shares.
        if [ "$name" = engine/scores/ScoreCatalog.h ]; then
          wanted[korvane_score_catalog]="$src includes $name"
          continue
        fi
        for path in "$name" "$dir/$name"; do
          if [ -n "${owner[$path]:-}" ]; then
            [ "${owner[$path]}" = "$t" ] || wanted[${owner[$path]}]="$src includes $path"
            break
          fi
        done
      fi
      for lib in $(system_library "$name"); do wanted[$lib]="$src includes $name"; done
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*\([<"][^>"]*[>"]\).*/\1/p' "$root/$src")
  done
  declare -A linked=()
  for l in ${links[$t]}; do linked[$l]=1; done
  for l in "${!wanted[@]}"; do
    if [ -z "${linked[$l]:-}" ]; then
      echo "check-links: $t does not link $l although ${wanted[$l]}"
      failures=$((failures + 1))
    fi
  done
  for l in "${!linked[@]}"; do
    if [ -z "${wanted[$l]:-}" ]; then
      echo "check-links: $t links $l but none of its sources includes it"
      failures=$((failures + 1))
    fi
  done
  unset wanted linked
done

# Foreign libraries a layer may not reach, directly or through the libraries it links (static
# libraries pass their links on): the session, the headless runner and the score server build on
# the core without a window, and the tools that make data run where no display is.
#   window: SDL and X11 (and the OS platform library, which brings both)
#   gl:     OpenGL, GLEW and the render layer
#   sound:  OpenAL
family_members() {
  case $1 in
    window) echo PkgConfig::SDL2 X11::X11 korvane_platform_os ;;
    gl) echo OpenGL::GL OpenGL::OpenGL OpenGL::GLX OpenGL::EGL GL PkgConfig::GLEW korvane_platform_gl ;;
    sound) echo PkgConfig::OPENAL korvane_audio ;;
  esac
}
reach_rules=(
  "korvane_core window gl sound"
  "korvane_session window gl sound"
  "korvane_server window gl sound"
  "korvane-scores window gl sound"
  "korvane_forge window gl sound"
  "forge window gl sound"
  "korvane_runner gl sound"
  "runner gl sound"
  "korvane_net window gl sound"
  "korvane_lobby window gl sound"
)
reaches() {
  local t=$1 l
  for l in ${links[$t]:-}; do
    echo "$l"
    reaches "$l"
  done
}
for rule in "${reach_rules[@]}"; do
  read -r t families <<<"$rule"
  if [ -z "${links[$t]+set}" ]; then
    echo "check-links: the reach rule names $t, which the build does not have"
    failures=$((failures + 1))
    continue
  fi
  reached=" $(reaches "$t" | sort -u | tr '\n' ' ')"
  for family in $families; do
    for l in $(family_members "$family"); do
      if [[ $reached == *" $l "* ]]; then
        echo "check-links: $t reaches $l (no $family library below it)"
        failures=$((failures + 1))
      fi
    done
  done
done
# The online play layer takes only the engine's core (its LZ codec) besides the session, and
# no window, GL or sound library of its own.
if [ -n "${links[korvane_net]+set}" ]; then
  for l in ${links[korvane_net]}; do
    case $l in
      korvane_session | korvane_core | PkgConfig::ENET) ;;
      *)
        echo "check-links: korvane_net links $l (the online layer takes the session, the engine's core and ENet)"
        failures=$((failures + 1))
        ;;
    esac
  done
fi

# The core's state header: only the core, its session and the runtime (and their tests) include
# it; everything else goes through the session. The files below still include it and are being
# moved: none may be added, and one that no longer includes it must leave the list.
core_state_header=game/core/Core.h
core_state_still=(
  bench/core.cpp bench/filters.cpp fuzz/core_data.cpp
  game/autopilot/Autopilot.cpp game/replay/Recorder.cpp
  game/screens/AchievementPopup.cpp game/screens/Achievements.cpp game/screens/CoreGameState.cpp
  game/screens/InGame.cpp game/screens/InGameReplay.cpp game/screens/InGameScoreTable.cpp game/screens/OnlinePlay.cpp
  game/screens/PlayRecording.cpp game/screens/ScoreBoard.cpp
  host/MainWindow.cpp host/Script.cpp host/main.cpp
  tests/game/replay/ReplayTest.cpp tests/game/screens/AchievementsTest.cpp tests/game/screens/ScoreBoardTest.cpp
  tests/game/screens/play/PlayReplayTest.cpp tests/game/screens/play/PlayStatesTest.cpp
  tests/host/GamePadPlayTest.cpp tests/host/ReplayWatchTest.cpp tests/host/ScreenshotTest.cpp
  tests/tools/runner/RunnerTest.cpp
)
declare -A still=()
for f in "${core_state_still[@]}"; do still[$f]=1; done
while IFS= read -r f; do
  f=${f#"$root"/}
  case $f in
    game/core/* | game/session/* | game/runtime/* | tests/game/core/* | tests/game/session/* | tests/game/runtime/*) continue ;;
  esac
  if [ -n "${still[$f]:-}" ]; then
    unset "still[$f]"
  else
    echo "check-links: $f includes $core_state_header (outside the core, session and runtime: use the session)"
    failures=$((failures + 1))
  fi
done < <(grep -rlE --include='*.cpp' --include='*.h' "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$core_state_header\"" \
  "$root/game" "$root/host" "$root/tools" "$root/server" "$root/engine" "$root/tests" "$root/bench" "$root/fuzz" 2>/dev/null || true)
for f in "${!still[@]}"; do
  echo "check-links: $f no longer includes $core_state_header: take it off the list in $0"
  failures=$((failures + 1))
done

if [ "$failures" -ne 0 ]; then
  echo "check-links: $failures difference(s) between includes and links" >&2
  exit 1
fi
echo "check-links: ${#targets[@]} targets link exactly what they include"
