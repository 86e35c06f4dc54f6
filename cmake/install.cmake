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

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${ORV_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Touch keys for this computer on a tablet or phone")
set(CPACK_PACKAGE_DESCRIPTION "Orvane turns a tablet or phone on the local network into a panel of touch\n\
keys: key combinations, media keys, typed text, apps, files, web calls, Home\n\
Assistant and Hue. It serves a small web app to paired devices and sits in the tray.")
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
