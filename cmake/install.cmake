# Installing the program (`make install`) and the Debian package (`make package`).
include(GNUInstallDirs)

# The version lives once, in the source the program reports it from.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/core/version.hpp ORV_VERSION_LINE REGEX "kVersion = \"")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" ORV_VERSION "${ORV_VERSION_LINE}")

install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The applications-menu entry and its icon in the hicolor theme.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/linux/com.halcyra.orvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/web/icon-256.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME com.halcyra.orvane.png)
# The tray's symbolic icon, where panels look it up by name.
foreach(folder scalable symbolic)
  install(FILES ${ORV_TRAY_ICON} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${folder}/apps)
endforeach()

# The manual page and the package's changelog, compressed as Debian keeps them
# (gzip -9n: no file name or time stamp inside), and the copyright file.
set(ORV_DOCUMENTS ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/orvane.1.in ${ORV_DOCUMENTS}/orvane.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/linux/changelog ${ORV_DOCUMENTS}/changelog COPYONLY)
add_custom_command(
  OUTPUT ${ORV_DOCUMENTS}/orvane.1.gz ${ORV_DOCUMENTS}/changelog.gz
  COMMAND gzip -9nkf orvane.1 changelog
  WORKING_DIRECTORY ${ORV_DOCUMENTS}
  DEPENDS ${ORV_DOCUMENTS}/orvane.1 ${ORV_DOCUMENTS}/changelog
  COMMENT "Compressing the manual page and the changelog")
add_custom_target(orv_documents ALL DEPENDS ${ORV_DOCUMENTS}/orvane.1.gz ${ORV_DOCUMENTS}/changelog.gz)
install(FILES ${ORV_DOCUMENTS}/orvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ORV_DOCUMENTS}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/linux/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${ORV_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Touch keys for this computer on a tablet or phone")
# Lines of the description stay within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "Orvane turns a tablet or phone on the local network into a panel of touch\n\
keys for this computer: key combinations, media keys, typed text, apps, files,\n\
web calls, Home Assistant and Philips Hue. It serves a small web app to paired\n\
devices and sits in the tray.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)  # debugging symbols stay in the build
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orvane <support@orvane.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Libraries (X11, XTest, GTK 3, Ayatana AppIndicator, libcurl, libqrencode,
# libpng, Boost) come from dpkg-shlibdeps; the tools the program starts are
# named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xclip, xdg-utils, zenity, libglib2.0-bin")
# GNOME shows tray icons only with this extension.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
include(CPack)
