# The Debian package `kelvaron` (`make package`, or cpack in the build
# folder): everything `cmake --install` puts in place, under /usr, with the
# binaries stripped. Its dependencies are the packages of the shared libraries
# the programs link (found by dpkg-shlibdeps) and the runtime packages that no
# library pulls in: a font with the Japanese captions' glyphs (Noto CJK, or
# any other Japanese Gothic font), the icon theme and MIME database behind the
# history's file-type icons. The Wayland platform plugin is only recommended:
# it pulls in QML and Quick, and without it the program runs through XWayland
# on the xcb plugin, which comes with libqt6gui6, a library dependency already.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvaron)
set(CPACK_PACKAGE_VENDOR "Kelvaron developers")
set(CPACK_PACKAGE_CONTACT "Kelvaron developers <kelvaron@users.noreply.github.io>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://github.com/kelvaron/kelvaron)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "calculator for durations that adds up media lengths")
set(CPACK_PACKAGE_DESCRIPTION
  "Kelvaron is a desktop calculator for durations such as 01:02:05.5, exact to\n"
  "a ten-thousandth of a second, with a Japanese user interface (English on an\n"
  "English desktop).\n"
  "\n"
  "Media files and folders dropped on its window are measured by a helper\n"
  "process and summed into the display as they are measured, and a history\n"
  "window lists every measured file with the total length of the selected\n"
  "rows. The helper, kelvaron-probe, measures files and folders from the\n"
  "command line too.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
find_program(CPACK_OBJCOPY objcopy REQUIRED)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStrip.cmake)
# The folders the package makes, whatever the umask of the one who builds it.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "fonts-noto-cjk | fonts-japanese-gothic, adwaita-icon-theme, shared-mime-info")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
