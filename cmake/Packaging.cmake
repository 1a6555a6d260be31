# Installing Korvalo on a Linux desktop, and its Debian package (cpack -G DEB).
#
#   cmake --install <build> [--prefix /usr/local]
#     bin/korvalo
#     share/applications/org.korvalo.Korvalo.desktop
#     share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/korvalo.png
#     share/icons/hicolor/scalable/apps/korvalo.svg
#     share/metainfo/org.korvalo.korvalo.metainfo.xml
#     share/man/man1/korvalo.1.gz, share/man/ja/man1/korvalo.1.gz
#     share/doc/korvalo/{copyright,changelog.gz}
if(NOT KORVALO_WITH_GUI)
  return()
endif()

include(GNUInstallDirs)

if(TARGET korvalo)
  install(TARGETS korvalo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compiler's version strings (.comment) are of no use in an installed program; the
  # version note (.note.korvalo) stays.
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/korvalo\"
                COMMAND_ERROR_IS_FATAL ANY)")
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

# The manual page, in English and Japanese, and the package's changelog: filled in with the
# versions, then compressed as Debian wants them (gzip -9, no name or time stamp inside, so the
# same sources give the same bytes).
set(KORVALO_MAINTAINER "Korvalo developers <developers@korvalo.org>")
set(korvalo_compressed_docs)
foreach(doc man/korvalo.1 man/korvalo.ja.1 changelog)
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
install(FILES ${PROJECT_BINARY_DIR}/packaging/man/korvalo.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/packaging/man/korvalo.ja.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/ja/man1 RENAME korvalo.1.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvalo)

# The Debian package: korvalo_<version>_<arch>.deb. dpkg-shlibdeps works out the shared
# libraries the program needs (Qt 6, libmount, the C++ run-time); the Japanese font the
# windows are drawn in, the Japanese texts of Qt's own dialogs and the SVG plugins that draw the
# drive icons are not linked, so they are named here. Qt's Wayland platform is recommended:
# without it a Wayland session runs the program through XWayland.
set(CPACK_PACKAGE_NAME korvalo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korvalo developers")
set(CPACK_PACKAGE_CONTACT "${KORVALO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multi-threaded disk benchmark with a Japanese interface")
# One line per line of the package's description: Debian's tools show it as written.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Korvalo measures up to four drives at once, one thread per drive: each\n"
    "writes and reads a work file sequentially and, if asked, at random\n"
    "positions, and the window lists the times and rates in MB/s. The list\n"
    "can be saved as a Shift-JIS text file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-translations-l10n, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_GENERATOR DEB)
include(CPack)
