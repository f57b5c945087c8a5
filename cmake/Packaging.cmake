# Installation (GNUInstallDirs) and the Debian package that scripts/package builds with CPack.
include(GNUInstallDirs)

# Installing (and CPack, which installs into its staging folder) takes what is built and
# builds nothing: a package test must not rebuild the tree while other tests run from it.
# scripts/package and the package test build what is installed first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
install(TARGETS vigilo vigilo-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/${VIGILO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VIGILO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${VIGILO_ICON_THEME} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${VIGILO_CLI_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VIGILO_CLI_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME vigilo-cli)
# The exporter as a service (installed, not enabled), its example settings and the alerting rules.
install(FILES ${PROJECT_SOURCE_DIR}/data/vigilo-exporter.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/data/vigilo-firebird.rules.yml ${PROJECT_SOURCE_DIR}/data/vigilo-exporter.default
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vigilo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vigilo)
set(CPACK_PACKAGE_VENDOR Ordwell)
set(CPACK_PACKAGE_CONTACT Ordwell)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Watch and administer a Firebird database server")
set(CPACK_PACKAGE_DESCRIPTION "\
Vigilo shows a Firebird server as a tree that refreshes itself: version,
configuration, log, attached databases with their header data and objects,
attached and registered users. Results open in a text window that highlights
SQL, saves, exports HTML and prints. The command-line tool vigilo-cli gives
the same core to scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
# The dependencies are read from the programs' shared libraries (dpkg-shlibdeps): the Qt 6,
# QScintilla and Firebird client runtime packages, never their -dev packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
include(CPack)
