# Installation (GNUInstallDirs) and the two Debian packages that scripts/package builds with
# CPack, one for each install component:
#   cli      vigilo-cli: the command-line tool and the exporter, for database hosts without a
#            desktop (Qt Core and Network, the Firebird client)
#   desktop  vigilo: the desktop program and the print helper, on top of vigilo-cli
# `cmake --install` without a component installs both.

# Installing (and CPack, which installs into its staging folder) takes what is built and
# builds nothing: a package test must not rebuild the tree while other tests run from it.
# scripts/package builds what is installed first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The maintainer in the packages and their changelog. The address is a placeholder until the
# owners name the one to write to.
set(VIGILO_MAINTAINER "Ordwell <vigilo@ordwell.com>")

# The changelog's newest entry is this version: raising the version needs an entry.
file(STRINGS ${PROJECT_SOURCE_DIR}/data/debian/changelog VIGILO_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT VIGILO_CHANGELOG_TOP MATCHES "^vigilo \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "data/debian/changelog begins with '${VIGILO_CHANGELOG_TOP}', not with an entry for "
                      "version ${PROJECT_VERSION}: add one")
endif()
# Debian keeps the changelog of a package with a native version (no Debian revision) as
# changelog.gz, compressed with gzip -9n; the copyright file as it is.
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog ${PROJECT_BINARY_DIR}/debian/changelog COPYONLY)
set(VIGILO_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${VIGILO_CHANGELOG_GZ}
                   COMMAND ${GZIP_PROGRAM} -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
                   DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
                   COMMENT "Compressing the Debian changelog")
add_custom_target(vigilo-changelog ALL DEPENDS ${VIGILO_CHANGELOG_GZ})

# The desktop program's manual page.
configure_file(${PROJECT_SOURCE_DIR}/data/vigilo.1.in ${PROJECT_BINARY_DIR}/man/vigilo.1 @ONLY)
set(VIGILO_MANPAGE_GZ ${PROJECT_BINARY_DIR}/man/vigilo.1.gz)
add_custom_command(OUTPUT ${VIGILO_MANPAGE_GZ}
                   COMMAND ${GZIP_PROGRAM} -9nkf ${PROJECT_BINARY_DIR}/man/vigilo.1
                   DEPENDS ${PROJECT_BINARY_DIR}/man/vigilo.1
                   COMMENT "Compressing the manual page vigilo(1)")
add_custom_target(vigilo-manual ALL DEPENDS ${VIGILO_MANPAGE_GZ})

# A program of a package. Stripped (cmake --install --strip, and CPack, which strips) also of
# the .comment and .note sections, as dh_strip does: they only name the compilers that built it.
function(vigilo_install_program target destination component)
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} COMPONENT ${component})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
                  COMMAND_ERROR_IS_FATAL ANY)
endif()" COMPONENT ${component})
endfunction()

# What each package installs; each gets the copyright file and the changelog in its own
# documentation folder.
function(vigilo_install_package_docs component package)
  install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${VIGILO_CHANGELOG_GZ}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

# vigilo-cli
vigilo_install_program(vigilo-cli ${CMAKE_INSTALL_BINDIR} cli)
install(FILES ${VIGILO_CLI_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES ${VIGILO_CLI_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME vigilo-cli COMPONENT cli)
# The exporter as a service (installed, not enabled), its example settings and the alerting rules.
install(FILES ${PROJECT_SOURCE_DIR}/data/vigilo-exporter.service DESTINATION lib/systemd/system COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/data/vigilo-firebird.rules.yml ${PROJECT_SOURCE_DIR}/data/vigilo-exporter.default
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vigilo COMPONENT cli)
vigilo_install_package_docs(cli vigilo-cli)

# vigilo
vigilo_install_program(vigilo ${CMAKE_INSTALL_BINDIR} desktop)
vigilo_install_program(vigilo-print ${CMAKE_INSTALL_LIBEXECDIR}/vigilo desktop)
install(FILES ${VIGILO_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT desktop)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VIGILO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT desktop)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VIGILO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT desktop)
install(DIRECTORY ${VIGILO_ICON_THEME} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT desktop)
vigilo_install_package_docs(desktop vigilo)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli desktop)
set(CPACK_PACKAGE_NAME vigilo)
set(CPACK_PACKAGE_VENDOR Ordwell)
set(CPACK_PACKAGE_CONTACT ${VIGILO_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SOURCE vigilo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
# The dependencies are read from the programs' shared libraries (dpkg-shlibdeps): the Qt 6,
# QScintilla and Firebird client runtime packages, never their -dev packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)

# Each description's first line is its synopsis.
set(CPACK_DEBIAN_CLI_PACKAGE_NAME vigilo-cli)
set(CPACK_DEBIAN_CLI_DESCRIPTION "\
Watch and administer a Firebird server from the command line
vigilo-cli gives the core of Vigilo to scripts and to database hosts
without a desktop: the monitor tree, DDL and SQL templates, the server log
and database statistics with their analysis, transaction health and
sessions, backup, restore, validation, shutdown and online, user
administration, and metrics for Prometheus with an exporter that runs as a
systemd service (installed, not enabled). It needs Qt Core, Qt Network and
the Firebird client library, no display. Printing comes with the desktop
package vigilo.")
# Up to 1.2 the package vigilo held vigilo-cli and its files.
set(CPACK_DEBIAN_CLI_PACKAGE_REPLACES "vigilo (<< 1.3)")
set(CPACK_DEBIAN_CLI_PACKAGE_BREAKS "vigilo (<< 1.3)")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME vigilo)
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "\
Watch and administer a Firebird database server
Vigilo shows a Firebird server as a tree that refreshes itself: version,
configuration, log, attached databases with their header data and objects,
attached and registered users. Results open in a text window that
highlights SQL, saves, exports HTML and prints. The command-line tool
vigilo-cli, on which this package depends, gives the same core to scripts.")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "vigilo-cli (= ${PROJECT_VERSION})")
include(CPack)
