# Installing Korvalo on a Linux desktop, and its Debian packages (cpack -G DEB): korvalo, the
# window, and korvalo-cli, the terminal program, which pulls in no Qt library.
#
#   cmake --install <build> [--prefix /usr/local]
#   korvalo-cli (component cli, also without the window's build):
#     bin/korvalo-cli
#     share/man/man1/korvalo-cli.1.gz, share/man/ja/man1/korvalo-cli.1.gz
#     share/bash-completion/completions/korvalo-cli
#     share/doc/korvalo-cli/{copyright,changelog.gz}
#   korvalo (component korvalo):
#     bin/korvalo
#     share/applications/org.korvalo.Korvalo.desktop
#     share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/korvalo.png
#     share/icons/hicolor/scalable/apps/korvalo.svg
#     share/metainfo/org.korvalo.korvalo.metainfo.xml
#     share/man/man1/korvalo.1.gz, share/man/ja/man1/korvalo.1.gz
#     share/doc/korvalo/{copyright,changelog.gz}
include(GNUInstallDirs)

# The manual pages and the packages' changelog: filled in with the versions, then compressed as
# Debian wants them (gzip -9, no name or time stamp inside, so the same sources give the same
# bytes).
set(KORVALO_MAINTAINER "Korvalo developers <developers@korvalo.org>")
set(korvalo_compressed_docs)
set(korvalo_docs man/korvalo-cli.1 man/korvalo-cli.ja.1 changelog)
if(KORVALO_WITH_GUI)
  list(APPEND korvalo_docs man/korvalo.1 man/korvalo.ja.1)
endif()
foreach(doc ${korvalo_docs})
  if(doc STREQUAL "changelog")
    set(source ${PROJECT_SOURCE_DIR}/packaging/changelog.in)
  else()
    set(source ${PROJECT_SOURCE_DIR}/packaging/${doc})
  endif()
  set(filled ${PROJECT_BINARY_DIR}/packaging/${doc})
  configure_file(${source} ${filled} @ONLY)
  add_custom_command(OUTPUT ${filled}.gz
                     COMMAND gzip -9 -n -c ${filled} > ${filled}.gz
                     DEPENDS ${filled}
                     COMMENT "Compressing ${doc}")
  list(APPEND korvalo_compressed_docs ${filled}.gz)
endforeach()
add_custom_target(korvalo_docs ALL DEPENDS ${korvalo_compressed_docs})

# The compiler's version strings (.comment) are of no use in an installed program.
function(korvalo_install_program target component)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${target}\"
                COMMAND_ERROR_IS_FATAL ANY)"
          COMPONENT ${component})
endfunction()

korvalo_install_program(korvalo-cli cli)
install(FILES ${PROJECT_BINARY_DIR}/packaging/man/korvalo-cli.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES ${PROJECT_BINARY_DIR}/packaging/man/korvalo-cli.ja.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1 RENAME korvalo-cli.1.gz COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/korvalo-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT cli)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvalo-cli COMPONENT cli)

if(KORVALO_WITH_GUI)
# Everything below is the window's package.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME korvalo)
if(TARGET korvalo)
  # The version note (.note.korvalo) stays.
  korvalo_install_program(korvalo korvalo)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/${KORVALO_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/ui/icons/korvalo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME korvalo.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/ui/icons/korvalo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# AppStream names a component in lower case; the desktop entry keeps the program's own name.
string(TOLOWER "${KORVALO_APP_ID}" KORVALO_COMPONENT_ID)
# Where the README's screenshots are published, for software centres to show.
set(KORVALO_SCREENSHOTS_URL "https://korvalo.org/screenshots")
configure_file(${PROJECT_SOURCE_DIR}/packaging/${KORVALO_COMPONENT_ID}.metainfo.xml.in
               ${PROJECT_BINARY_DIR}/packaging/${KORVALO_COMPONENT_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${KORVALO_COMPONENT_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${PROJECT_BINARY_DIR}/packaging/man/korvalo.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/packaging/man/korvalo.ja.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1 RENAME korvalo.1.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvalo)
endif()

# The Debian packages, one per component: korvalo_<version>_<arch>.deb and
# korvalo-cli_<version>_<arch>.deb, both of the source package korvalo. dpkg-shlibdeps works out
# the shared libraries each program needs (Qt 6 for the window; libmount, libudev and the C++
# run-time for both); the Japanese font the windows are drawn in, the Japanese texts of Qt's own
# dialogs and the SVG plugins that draw the drive icons are not linked, so they are named here.
# Qt's Wayland platform is recommended: without it a Wayland session runs the program through
# XWayland.
set(CPACK_PACKAGE_NAME korvalo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvalo developers")
set(CPACK_PACKAGE_CONTACT "${KORVALO_MAINTAINER}")
# The synopsis of both packages (CPack gives every component the same one).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multi-threaded disk benchmark of up to four drives at once")
# One line per line of the package's description: Debian's tools show it as written.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Korvalo measures up to four drives at once, one thread per drive: each\n"
    "writes and reads a work file sequentially and, if asked, at random\n"
    "positions, and the window, in Japanese, lists the times and rates in\n"
    "MB/s. The list can be saved as a Shift-JIS text file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(KORVALO_WITH_GUI)
  list(PREPEND CPACK_COMPONENTS_ALL korvalo)
endif()
set(CPACK_DEBIAN_KORVALO_PACKAGE_NAME korvalo)
set(CPACK_DEBIAN_KORVALO_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-translations-l10n, libqt6svg6")
set(CPACK_DEBIAN_KORVALO_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_KORVALO_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_CLI_PACKAGE_NAME korvalo-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SOURCE korvalo)
string(CONCAT CPACK_DEBIAN_CLI_DESCRIPTION
    "korvalo-cli, Korvalo's terminal program, measures drives as its window\n"
    "does, with the same worker, records and history, without a display or a\n"
    "session bus: over ssh, in scripts and in CI. It prints the report's\n"
    "lines or one JSON line per row, and lists, compares and exports the runs\n"
    "kept.")
set(CPACK_GENERATOR DEB)
include(CPack)
