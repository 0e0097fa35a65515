#!/usr/bin/env bash
# check-links.sh BUILD_DIR
# Holds every library and tool of the build to the rule "a folder links exactly what it
# includes": for each target listed in BUILD_DIR/korvane-links.txt (written by CMake), the
# layers and system libraries its own sources include must be the ones it links directly.
# Prints one line per difference and fails when there is any.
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
    enet/*) echo PkgConfig::ENET ;;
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

# The core's session is what the headless runner and the score server build on: nothing it
# reaches, directly or through the libraries it links, may bring a window, GL or sound in.
reaches() {
  local t=$1 l
  for l in ${links[$t]:-}; do
    echo "$l"
    reaches "$l"
  done
}
if [ -n "${links[korvane_session]+set}" ]; then
  for l in $(reaches korvane_session | sort -u); do
    case $l in
      PkgConfig::SDL2 | OpenGL::* | GL | PkgConfig::GLEW | PkgConfig::OPENAL | X11::X11 | korvane_platform_*)
        echo "check-links: korvane_session reaches $l (no window, GL or sound below the session)"
        failures=$((failures + 1))
        ;;
    esac
  done
fi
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

if [ "$failures" -ne 0 ]; then
  echo "check-links: $failures difference(s) between includes and links" >&2
  exit 1
fi
echo "check-links: ${#targets[@]} targets link exactly what they include"
