# Installs the server's systemd unit and configuration file; run by
# cmake --install and by the packages' build. Where they go depends on the
# prefix of that install, not the configured one: a package's /usr puts the
# configuration into /etc, another prefix keeps it under itself.
# SF_SOURCE_DIR and SF_BINARY_DIR are set by the install rule before it;
# file(INSTALL) puts DESTDIR before the destinations itself.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(sf_etc "/etc")
else()
  set(sf_etc "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(SF_BINDIR "${CMAKE_INSTALL_PREFIX}/bin")
set(SF_CONFIG "${sf_etc}/shardfall/server.conf")
configure_file("${SF_SOURCE_DIR}/dist/shardfall-server.service.in"
               "${SF_BINARY_DIR}/dist/shardfall-server.service" @ONLY)
file(INSTALL "${SF_BINARY_DIR}/dist/shardfall-server.service"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
file(INSTALL "${SF_SOURCE_DIR}/dist/server.conf" DESTINATION "${sf_etc}/shardfall")
