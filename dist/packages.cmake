# Two Debian packages from the build folder (cpack -G DEB, run by
# scripts/package-check): shardfall, the game and its tools, and
# shardfall-server, the server with its service. Their dependencies are
# found by dpkg-shlibdeps from the libraries each program links.
set(SF_DEB_VERSION "0.66~alpha")
set(SF_MAINTAINER "Shardfall Developers <dev@shardfall.invalid>")

# Each package's copyright and changelog (gzipped without a time stamp, as
# Debian wants them).
foreach(pkg shardfall shardfall-server)
  file(WRITE ${CMAKE_BINARY_DIR}/dist/${pkg}/changelog
"${pkg} (${SF_DEB_VERSION}) unstable; urgency=medium

  * Packaged from the build.

 -- ${SF_MAINTAINER}  Sun, 13 Dec 2026 12:00:00 +0000
")
  execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/dist/${pkg}/changelog)
endforeach()
install(FILES dist/copyright ${CMAKE_BINARY_DIR}/dist/shardfall/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/shardfall COMPONENT game)
install(FILES dist/copyright ${CMAKE_BINARY_DIR}/dist/shardfall-server/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/shardfall-server COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME shardfall)
set(CPACK_PACKAGE_VENDOR "The Shardfall developers")
set(CPACK_PACKAGE_VERSION ${SF_DEB_VERSION})
set(CPACK_PACKAGE_CONTACT ${SF_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL game server)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${SF_DEB_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SF_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${SHARDFALL_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ARCHIVE_TYPE gnutar)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME shardfall)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
set(CPACK_COMPONENT_GAME_DESCRIPTION
"brick-breaking arcade game with a two-dimensional paddle
Balls fall under a weak gravity; you keep them in play with a paddle that
the mouse steers in two dimensions, and the ball takes its bounce from the
paddle's own movement. Bricks may hold power-up capsules. Clear every brick
of the level with ten lives while the clock runs.
.
The package holds the game with its level editor, the level tool
shardfall-level and the replay checker shardfall-replay.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME shardfall-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
"game server for Shardfall: accounts and online highscores
The server keeps player accounts and the online highscore tables of the
Shardfall game, in SQLite or PostgreSQL, and serves a leaderboard page and
metrics over HTTP.
.
The package holds the server, its systemd service (not enabled on
installation) and its configuration file /etc/shardfall/server.conf.")
# The configuration file is the operator's: an upgrade keeps their changes.
file(WRITE ${CMAKE_BINARY_DIR}/dist/shardfall-server/conffiles "/etc/shardfall/server.conf\n")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/dist/shardfall-server/conffiles)

include(CPack)
