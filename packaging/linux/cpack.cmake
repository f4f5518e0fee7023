# The Debian package of the Linux client: `cpack -G DEB` in a build folder of the gtk backend
# writes hlasivo_{version}_amd64.deb and its debug symbols, hlasivo-dbgsym_{version}_amd64.ddeb.
# packaging/linux/package.sh runs it and then makes the bytes independent of the build machine.
# Included from the root CMakeLists.txt when the backend is gtk.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hlasivo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Hlasivo developers")
set(CPACK_PACKAGE_CONTACT "The Hlasivo developers <desktop@hlasivo.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of the Hlasivo communication service")
set(CPACK_PACKAGE_DESCRIPTION
    "Hlasivo is a communication service with voice. This program opens the
Hlasivo web app in a window of its own and keeps an icon in the system
tray, whose menu opens the window, mutes or deafens you, and quits. The
window shows the service's page in the system web view (WebKitGTK).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_FILE_NAME hlasivo)  # the DEB generator names the files itself (below)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME hlasivo)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://hlasivo.app")
# The libraries the binary links, as dpkg-shlibdeps finds them on the build machine.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the web engine needs at run time for calls and for the app's texts: GStreamer's elements
# for media and the microphone (PulseAudio's, which also reaches PipeWire's PulseAudio service,
# or PipeWire's own) and a colour emoji font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-pulseaudio | gstreamer1.0-pipewire, fonts-noto-color-emoji")
# The binary ships stripped; its symbols go to the debug package, found by build id.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
include(CPack)
