# Debian packages of the game and the score server, made in the build folder after a build with
#   cpack -G DEB
# korvane holds the install components game and game_debian, korvane-scores the components scores
# and scores_debian (dist/CMakeLists.txt says which file is in which). Their dependencies are
# worked out from the programs' libraries by dpkg-shlibdeps.

set(KORVANE_PACKAGE_MAINTAINER "The Korvane developers <korvane@drumlin.invalid>"
    CACHE STRING "Maintainer field of the Debian packages: name <mail address>")
# Debian's revision of a release: raise it for a new package of the same program.
set(KORVANE_PACKAGE_REVISION 1 CACHE STRING "Debian revision of the packages")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "The Korvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KORVANE_PACKAGE_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Installed with DESTDIR, so the files with absolute destinations (/etc/default) land in the
# package's tree rather than on the machine that makes it; the prefix is /usr whatever the
# build's own install prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game game_debian scores scores_debian)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENT_GAME_GROUP game)
set(CPACK_COMPONENT_GAME_DEBIAN_GROUP game)
set(CPACK_COMPONENT_SCORES_GROUP scores)
set(CPACK_COMPONENT_SCORES_DEBIAN_GROUP scores)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KORVANE_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE korvane)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME korvane)
set(CPACK_DEBIAN_GAME_DESCRIPTION "vertically scrolling shoot-'em-up for one or two players
Fly a delta-wing fighter over a hostile planet, down into its three
underworlds and into the fortress at its heart: an arcade shoot-'em-up in the
old home-computer style, with a scrolling map, waves of fighters, ground guns
and tanks, bosses, 24 weapons and the Nova bomb. One player, or two side by
side at one machine; keyboard, mouse and game controllers; local score tables,
an optional online score service, 36 achievements and replays.")
# xdg-open shows the pages the game links to.
set(CPACK_DEBIAN_GAME_PACKAGE_RECOMMENDS xdg-utils)

set(CPACK_DEBIAN_SCORES_PACKAGE_NAME korvane-scores)
set(CPACK_DEBIAN_SCORES_DESCRIPTION "online score server for the game Korvane
Keeps the players, their scores and achievements of the shoot-'em-up Korvane
in SQLite or PostgreSQL, answers the game's online requests, checks uploaded
replays, and serves the score tables as web pages. The package runs it as a
systemd service configured in /etc/default/korvane-scores.")
set(CPACK_DEBIAN_SCORES_PACKAGE_SECTION net)
# The server plays the games sent with scores again on the game's own data files, which the game's
# package installs: the same version, so both play by the same rules. Recommended rather than
# required: without it (a minimal machine, or --data-dir elsewhere) the server still runs, and
# says at start that scores sent with a game are kept unverified.
set(CPACK_DEBIAN_SCORES_PACKAGE_RECOMMENDS "korvane (= ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
# /etc/default/korvane-scores is the administrator's: an upgrade keeps their changes.
set(CPACK_DEBIAN_SCORES_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/dist/debian/conffiles)

include(CPack)
